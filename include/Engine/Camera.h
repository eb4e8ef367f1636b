// A scene node that turns its world transform into the Direct3D view matrix
// and holds its projection. Applied, it becomes the active camera: it sets
// the device's view and projection and publishes its six frustum planes as
// CurrentFrustumPlanes for culling. The camera looks along its local -Z (the
// packs' world is Z-up; the view is Direct3D's left-handed camera space).
//
// The device layer uses GetFrustumPlanes and PointInFrustum without linking
// the scene library: both stay inline here.
#pragma once

#include "Engine/Object.h"

namespace ScenePack
{
class Camera;
}

class Camera : public Object
{
public:
    // Field of view pi/2, near 10, far 10000, aspect 4:3, perspective.
    explicit Camera(const std::string& name);
    // The node from the pack's object; near, far, aspect, field of view and
    // the projection kind from its projection matrix, the projection rebuilt
    // from them. A matrix that gives no usable parameters keeps the name
    // constructor's projection (one log line).
    explicit Camera(const ScenePack::Camera& data);
    // Every member under a new name (see Object's copy).
    Camera(const Camera& source, const std::string& name);
    ~Camera() override;

    ObjectType GetType() const override { return OBJECT_TYPE_CAMERA; }

    // Becomes the active camera, brings the view up to date, hands view and
    // projection to the device through the render-state cache and publishes
    // the frustum. The cache's device is used; the argument is not.
    virtual void Apply(IDirect3DDevice9* pDevice);
    // The local translation becomes the position, then the subtree updates.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // View := inverse of the world matrix with its third row negated; up and
    // right vectors from the view's second and first columns.
    virtual void UpdateViewMatrix();

    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspectRatio(float aspect);
    float GetNearPlane() const { return m_fNear; }
    float GetFarPlane() const { return m_fFar; }
    float GetAspectRatio() const { return m_fAspect; }
    float GetFieldOfView() const { return m_fFieldOfView; }
    bool IsOrthographic() const { return m_bOrthographic; }
    float GetOrthoWidth() const { return m_fOrthoWidth; }
    float GetOrthoHeight() const { return m_fOrthoHeight; }

    // The direction of sight in world space (the view updated first).
    void GetLookDirection(D3DXVECTOR3& out);
    // The up vector after updating the view; the right vector as last computed.
    void GetUpVector(D3DXVECTOR3& out);
    void GetRightVector(D3DXVECTOR3& out) const { out = m_RightVector; }
    const D3DXVECTOR3& GetUp() const { return m_UpVector; }

    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_Projection; }

    // The camera applied last; null before the first Apply.
    static Camera* GetActive() { return s_pActive; }

    // The six clip planes of view x projection, kept in the camera, in the
    // order left, right, top, bottom, near, far; not normalised. A point lies
    // inside a plane when a x + b y + c z + d >= 0. Direct3D clips depth at
    // 0, so the near plane is the third column alone.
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
        m_FrustumPlanes[2] = plane(1, -1.0f, 1.0f);
        m_FrustumPlanes[3] = plane(1, 1.0f, 1.0f);
        m_FrustumPlanes[4] = plane(2, 1.0f, 0.0f);
        m_FrustumPlanes[5] = plane(2, -1.0f, 1.0f);
        return m_FrustumPlanes;
    }

protected:
    void RebuildProjection();
    // View := inverse of the camera's world (a world without an inverse keeps
    // the last view); up and right vectors from the view's columns.
    void SetViewFromWorld(const D3DXMATRIX& world);

    D3DXPLANE m_FrustumPlanes[6];
    bool m_bOrthographic = false;
    D3DXMATRIX m_Projection;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_UpVector;
    D3DXVECTOR3 m_RightVector;
    float m_fFieldOfView = 1.5707964f;
    float m_fNear = 10.0f;
    float m_fFar = 10000.0f;
    float m_fAspect = 1.3333334f;
    float m_fOrthoWidth = 1.0f;
    float m_fOrthoHeight = 1.0f;
    // The controlled camera's mouse capture.
    bool m_bCursorCaptured = false;
    int m_nSavedCursorX = 0;
    int m_nSavedCursorY = 0;

    // Inline, so that the materials read it without the scene library.
    inline static Camera* s_pActive = nullptr;
};

// The planes of the camera applied last (Camera::Apply copies them here).
extern D3DXPLANE CurrentFrustumPlanes[6];

// The camera the scene's frame update published last, read by billboards,
// texture maps and modifiers; null until a scene publishes one. Defined here
// so that the device layer's texture maps read it without the scene library.
inline Camera* g_pCurrentCamera = nullptr;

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
