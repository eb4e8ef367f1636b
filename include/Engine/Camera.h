// What the device layer needs of a scene camera: its view and projection
// transforms and the six clip planes of their product, with the point test
// against them. The scene model's camera keeps these operations.
#pragma once

#include <d3dx9.h>

class Camera
{
public:
    Camera()
    {
        D3DXMatrixIdentity(&m_View);
        D3DXMatrixIdentity(&m_Projection);
    }

    void SetViewMatrix(const D3DXMATRIX& view) { m_View = view; }
    void SetProjectionMatrix(const D3DXMATRIX& projection) { m_Projection = projection; }
    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }

    // The six clip planes of view x projection (left, right, bottom, top,
    // near, far), kept in the camera; a point lies inside a plane when
    // a x + b y + c z + d >= 0. Direct3D clips depth at 0, so the near plane
    // is the third column alone.
    const D3DXPLANE* GetFrustumPlanes()
    {
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &m_View, &m_Projection);
        // Column 4 plus or minus another column, or the third alone.
        const auto plane = [&m](int column, float sign, float w) {
            return D3DXPLANE(w * m(0, 3) + sign * m(0, column), w * m(1, 3) + sign * m(1, column),
                             w * m(2, 3) + sign * m(2, column), w * m(3, 3) + sign * m(3, column));
        };
        m_FrustumPlanes[0] = plane(0, 1.0f, 1.0f);
        m_FrustumPlanes[1] = plane(0, -1.0f, 1.0f);
        m_FrustumPlanes[2] = plane(1, 1.0f, 1.0f);
        m_FrustumPlanes[3] = plane(1, -1.0f, 1.0f);
        m_FrustumPlanes[4] = plane(2, 1.0f, 0.0f);
        m_FrustumPlanes[5] = plane(2, -1.0f, 1.0f);
        return m_FrustumPlanes;
    }

private:
    D3DXMATRIX m_View;
    D3DXMATRIX m_Projection;
    D3DXPLANE m_FrustumPlanes[6];
};

// True when the point lies inside all six planes (on a plane counts as
// inside); stops at the first plane it lies outside.
inline bool PointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& point)
{
    for (int i = 0; i < 6; ++i)
    {
        const D3DXPLANE& p = planes[i];
        if (p.a * point.x + p.b * point.y + p.c * point.z + p.d < 0.0f)
            return false;
    }
    return true;
}
