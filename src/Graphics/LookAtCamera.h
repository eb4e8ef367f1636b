// A camera given by its eye, the point it looks at and its up vector, with a
// perspective projection.
#pragma once

#include <windows.h>

#include <d3dx9.h>

class LookAtCamera
{
public:
    LookAtCamera();

    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up);
    void SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane);

    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    const D3DXVECTOR3& GetLookAt() const { return m_LookAt; }
    const D3DXVECTOR3& GetUp() const { return m_Up; }
    // From the eye towards the look-at point, of length 1.
    const D3DXVECTOR3& GetViewDirection() const { return m_Direction; }
    const D3DXMATRIX& GetViewMatrix() const { return m_View; }
    const D3DXMATRIX& GetInverseViewMatrix() const { return m_InverseView; }
    const D3DXMATRIX& GetProjMatrix() const { return m_Projection; }
    float GetFieldOfView() const { return m_fFieldOfView; }
    float GetAspect() const { return m_fAspect; }
    float GetNearPlane() const { return m_fNearPlane; }
    float GetFarPlane() const { return m_fFarPlane; }

private:
    D3DXVECTOR3 m_Eye;
    D3DXVECTOR3 m_LookAt;
    D3DXVECTOR3 m_Up;
    D3DXVECTOR3 m_Direction;
    D3DXMATRIX m_View;
    D3DXMATRIX m_InverseView;
    D3DXMATRIX m_Projection;
    float m_fFieldOfView = 0.0f;
    float m_fAspect = 0.0f;
    float m_fNearPlane = 0.0f;
    float m_fFarPlane = 0.0f;
};
