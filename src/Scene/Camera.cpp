/*
 * Implements the scene camera. It keeps a projection rebuilt from near, far, aspect and either a
 * field of view or orthographic extents, and a view matrix found by inverting the node's world
 * matrix with its Z axis reversed. Constructors start from defaults, from another camera, or from
 * a scene-pack camera whose stored projection matrix is decoded back into those parameters. Apply
 * makes the camera the active one, sends the view and projection to the render-state cache and the
 * device, and copies the frustum planes into the process-wide CurrentFrustumPlanes. The destructor
 * clears the process-wide pointers that name the camera.
 */
#include "Engine/Camera.h"

#include <cmath>

#include "Engine/ObjectInformation.h"
#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"
#include "Scene/ScenePackData.h"
#include "Utils/Log.h"

// Camera::Apply fills this with the six frustum planes of the camera being applied.
D3DXPLANE CurrentFrustumPlanes[6];

namespace
{
bool Finite(double v)
{
    return std::isfinite(v);
}
}  // namespace

Camera::Camera(const std::string& name) : Object(name)
{
    // Starts with an identity view, Y up, X right and zeroed frustum planes, and builds the
    // projection from the members' defaults.
    D3DXMatrixIdentity(&m_View);
    m_UpVector = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    m_RightVector = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    RebuildProjection();
}

Camera::Camera(const ScenePack::Camera& data) : Object(data.object())
{
    D3DXMatrixIdentity(&m_View);
    m_UpVector = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    m_RightVector = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    for (D3DXPLANE& plane : m_FrustumPlanes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);

    // The stored matrix supplies only its parameters; the projection is
    // rebuilt from them. Parameters that give no projection keep the defaults.
    float p[16];
    if (MatrixFromMessage(p, data.projectionmatrix(), m_Name.c_str()))
    {
        // D3DX puts 1 in _44 of an orthographic matrix and 0 in a perspective one, so a positive
        // p[15] selects the orthographic decoding.
        const bool orthographic = p[15] > 0.0f;
        double aspect = 0.0, nearPlane = 0.0, farPlane = 0.0, fov = m_fFieldOfView, width = 1.0, height = 1.0;
        // Each of these diagonal terms is a divisor below.
        bool usable = p[0] != 0.0f && p[5] != 0.0f && p[10] != 0.0f;
        if (usable)
        {
            // _22 / _11 gives the aspect in both kinds of projection. For example, _22 = 1.732 and
            // _11 = 0.974 give 1.778.
            aspect = static_cast<double>(p[5]) / p[0];
            if (orthographic)
            {
                // OrthoLH stores 2 / w, 2 / h, 1 / (zf - zn) and -zn / (zf - zn), and these lines
                // invert them. For example, _33 = 0.01 and _43 = -0.1 give near 10 and far 110.
                height = 2.0 / p[5];
                width = 2.0 / p[0];
                nearPlane = -static_cast<double>(p[14]) / p[10];
                farPlane = 1.0 / p[10] + nearPlane;
            }
            else
            {
                // PerspectiveFovLH stores _33 = zf / (zf - zn), _43 = -zn * _33 and _22 = 1 /
                // tan(fov / 2). If _33 is 1, the division below is by zero. For example, _33 =
                // 1.001 and _43 = -1.001 decode to far 1001 and near 1.
                usable = 1.0f - p[10] != 0.0f;
                farPlane = p[14] / (1.0 - p[10]);
                nearPlane = (1.0 - 1.0 / p[10]) * farPlane;
                fov = 2.0 * std::atan(1.0 / p[5]);
                // A perspective needs its near plane in front of the camera.
                usable = usable && nearPlane > 0.0 && fov > 0.0;
            }
            // Any NaN or infinity, or a far plane that is not beyond the near one, rejects the
            // whole set.
            usable = usable && Finite(aspect) && Finite(nearPlane) && Finite(farPlane) && Finite(fov) &&
                     Finite(width) && Finite(height) && nearPlane < farPlane;
        }
        if (usable)
        {
            m_bOrthographic = orthographic;
            m_fAspect = static_cast<float>(aspect);
            m_fNear = static_cast<float>(nearPlane);
            m_fFar = static_cast<float>(farPlane);
            m_fFieldOfView = static_cast<float>(fov);
            if (orthographic)
            {
                m_fOrthoWidth = static_cast<float>(width);
                m_fOrthoHeight = static_cast<float>(height);
            }
        }
        else
        {
            CLog::Printf(&g_Log, "ERROR: Camera %s: the projection matrix gives no usable projection, defaults kept\n",
                         m_Name.c_str());
        }
    }
    RebuildProjection();
}

Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name),
      m_bOrthographic(source.m_bOrthographic),
      m_Projection(source.m_Projection),
      m_View(source.m_View),
      m_UpVector(source.m_UpVector),
      m_RightVector(source.m_RightVector),
      m_fFieldOfView(source.m_fFieldOfView),
      m_fNear(source.m_fNear),
      m_fFar(source.m_fFar),
      m_fAspect(source.m_fAspect),
      m_fOrthoWidth(source.m_fOrthoWidth),
      m_fOrthoHeight(source.m_fOrthoHeight),
      m_bCursorCaptured(source.m_bCursorCaptured),
      m_nSavedCursorX(source.m_nSavedCursorX),
      m_nSavedCursorY(source.m_nSavedCursorY)
{
    for (int i = 0; i < 6; ++i)
        m_FrustumPlanes[i] = source.m_FrustumPlanes[i];
}

Camera::~Camera()
{
    // No process-wide pointer may outlive the camera it names.
    if (s_pActive == this)
        s_pActive = nullptr;
    if (g_pCurrentCamera == this)
        g_pCurrentCamera = nullptr;
    // Only a manager that GetExisting returns is told to forget this camera.
    if (CObjectInformationManager* pInformation = CObjectInformationManager::GetExisting())
        pInformation->ForgetCamera(this);
}

void Camera::RebuildProjection()
{
    // Each setter below changes one parameter and then calls this, so the matrix follows the
    // parameters they set.
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_Projection, m_fOrthoWidth, m_fOrthoHeight, m_fNear, m_fFar);
    else
        D3DXMatrixPerspectiveFovLH(&m_Projection, m_fFieldOfView, m_fAspect, m_fNear, m_fFar);
}

void Camera::SetNearPlane(float nearPlane)
{
    m_fNear = nearPlane;
    RebuildProjection();
}

void Camera::SetFarPlane(float farPlane)
{
    m_fFar = farPlane;
    RebuildProjection();
}

void Camera::SetAspectRatio(float aspect)
{
    m_fAspect = aspect;
    RebuildProjection();
}

void Camera::UpdateViewMatrix()
{
    // The node's Z axis turned round: the camera looks along its local -Z.
    D3DXMATRIX world = m_WorldMatrix;
    // Negating the third row flips the node's Z axis before the inversion. A node with an identity
    // world matrix therefore gives a view that looks along world -Z.
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    world._34 = -world._34;
    SetViewFromWorld(world);
}

void Camera::SetViewFromWorld(const D3DXMATRIX& world)
{
    D3DXMATRIX view;
    // A world without an inverse keeps the last view.
    if (D3DXMatrixInverse(&view, nullptr, &world))
        m_View = view;
    // The columns of the view matrix hold the camera's axes in world space: column 1 is right and
    // column 2 is up. Normalising them removes any scale carried in the world matrix.
    D3DXVECTOR3 up(m_View._12, m_View._22, m_View._32), right(m_View._11, m_View._21, m_View._31);
    D3DXVec3Normalize(&m_UpVector, &up);
    D3DXVec3Normalize(&m_RightVector, &right);
}

void Camera::Apply(IDirect3DDevice9*)
{
    s_pActive = this;
    UpdateViewMatrix();

    // The view goes into the cache's entry and straight to the device; the
    // projection through the cache.
    CStateManager* pStates = CStateManager::Instance();
    *pStates->GetTransform(D3DTS_VIEW) = m_View;
    if (IDirect3DDevice9* pDevice = pStates->GetDevice())
        D3DCheck(pDevice->SetTransform(D3DTS_VIEW, &m_View), "Camera::Apply: SetTransform(D3DTS_VIEW)");
    pStates->MarkClipPlaneNeedsTransform();
    pStates->SetTransform(D3DTS_PROJECTION, &m_Projection);

    // After this copy, the process-wide planes match the camera that was applied last.
    const D3DXPLANE* planes = GetFrustumPlanes();
    for (int i = 0; i < 6; ++i)
        CurrentFrustumPlanes[i] = planes[i];
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    Object::SetPosition(position);
    // Update runs right after the base class stores the new position.
    Update();
}

void Camera::GetLookDirection(D3DXVECTOR3& out)
{
    // The view is refreshed from the current world matrix first. Its third column is the camera's
    // forward axis in world space.
    UpdateViewMatrix();
    out = D3DXVECTOR3(m_View._13, m_View._23, m_View._33);
}

void Camera::GetUpVector(D3DXVECTOR3& out)
{
    UpdateViewMatrix();
    out = m_UpVector;
}
