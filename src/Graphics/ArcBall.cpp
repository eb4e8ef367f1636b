/*
 * Turns mouse messages into a model rotation and translation. A left press stores the current
 * rotation and the point under the mouse on a virtual sphere; each move while dragging composes
 * that stored rotation with the turn from the press point to the current point. Right and middle
 * drags add screen-space or depth moves to a translation matrix. The rotation matrix is rebuilt
 * from the quaternion only when asked for.
 */
#include "Graphics/ArcBall.h"

#include <cmath>

ArcBall::ArcBall()
{
    Reset();
}

void ArcBall::Reset()
{
    D3DXQuaternionIdentity(&m_Down);
    D3DXQuaternionIdentity(&m_Now);
    D3DXMatrixIdentity(&m_Rotation);
    D3DXMatrixIdentity(&m_Translation);
    m_DragStart = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    m_bDrag = false;
}

void ArcBall::SetWindow(int width, int height, float radius)
{
    // Zero or negative sizes become 1 so the divisions in ScreenToSphere and HandleMessage never
    // divide by zero.
    m_nWidth = width > 0 ? width : 1;
    m_nHeight = height > 0 ? height : 1;
    m_fRadius = radius > 0.0f ? radius : 1.0f;
}

D3DXVECTOR3 ArcBall::ScreenToSphere(int x, int y) const
{
    // Scaled by half the smaller side. Example: 800 x 600 with radius 0.9 gives half 300, so the
    // window centre maps to (0, 0, 1), and x 700 gives 300 / 270, about 1.11, which lands on the
    // rim.
    const float half = 0.5f * static_cast<float>(m_nWidth < m_nHeight ? m_nWidth : m_nHeight);
    D3DXVECTOR3 point((x - 0.5f * m_nWidth) / (half * m_fRadius), -(y - 0.5f * m_nHeight) / (half * m_fRadius),
                      0.0f);
    const float square = point.x * point.x + point.y * point.y;
    if (square > 1.0f)
    {
        // Beyond the sphere: on its rim.
        const float scale = 1.0f / std::sqrt(square);
        point.x *= scale;
        point.y *= scale;
    }
    else
    {
        // Inside the disc the point is lifted onto the sphere's front, so every result has length
        // 1.
        point.z = std::sqrt(1.0f - square);
    }
    return point;
}

bool ArcBall::HandleMessage(HWND /*hWnd*/, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The casts through short keep coordinates left of or above the client area negative.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message)
    {
    case WM_LBUTTONDOWN:
        m_bDrag = true;
        // Later moves rotate relative to the orientation at this press, not to the previous move.
        m_Down = m_Now;
        m_DragStart = ScreenToSphere(x, y);
        return true;
    case WM_LBUTTONUP:
        m_bDrag = false;
        return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        m_nLastX = x;
        m_nLastY = y;
        return true;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) && m_bDrag)
        {
            // The turn that carries the start point to the current one.
            const D3DXVECTOR3 current = ScreenToSphere(x, y);
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &m_DragStart, &current);
            // Both points have length 1, so their cross and dot form a unit quaternion that turns
            // by twice the angle between them.
            const D3DXQUATERNION drag(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_DragStart, &current));
            D3DXQuaternionMultiply(&m_Now, &m_Down, &drag);
        }
        else if (wParam & (MK_RBUTTON | MK_MBUTTON))
        {
            // The move is a fraction of the window size since the last message, scaled by the
            // translation radius.
            const float dx = m_fTranslationRadius * (x - m_nLastX) / m_nWidth;
            const float dy = m_fTranslationRadius * (y - m_nLastY) / m_nHeight;
            D3DXMATRIX move;
            if (wParam & MK_RBUTTON)
                D3DXMatrixTranslation(&move, 2.0f * dx, -2.0f * dy, 0.0f);
            else
                D3DXMatrixTranslation(&move, 0.0f, 0.0f, 5.0f * dy);
            m_Translation *= move;
            m_nLastX = x;
            m_nLastY = y;
        }
        return true;
    default:
        return false;
    }
}

const D3DXMATRIX* ArcBall::GetRotationMatrix()
{
    // Rebuilt on each call so it always matches the latest quaternion.
    D3DXMatrixRotationQuaternion(&m_Rotation, &m_Now);
    return &m_Rotation;
}
