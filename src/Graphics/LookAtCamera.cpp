/*
 * Keeps the view and projection matrices in step with the values that build them: each setter
 * stores its inputs and rebuilds its matrices at once, so the getters only return stored results.
 */
#include "Graphics/LookAtCamera.h"

LookAtCamera::LookAtCamera()
{
    SetViewParams(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    SetProjParams(0.7853982f, 1.0f, 1.0f, 1000.0f);
}

void LookAtCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_Eye = eye;
    m_LookAt = lookAt;
    m_Up = up;
    D3DXMatrixLookAtLH(&m_View, &m_Eye, &m_LookAt, &m_Up);
    // The inverse is kept as well, mapping view space back to world space.
    D3DXMatrixInverse(&m_InverseView, nullptr, &m_View);
    const D3DXVECTOR3 direction = m_LookAt - m_Eye;
    D3DXVec3Normalize(&m_Direction, &direction);
}

void LookAtCamera::SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    m_fFieldOfView = fieldOfView;
    m_fAspect = aspect;
    m_fNearPlane = nearPlane;
    m_fFarPlane = farPlane;
    D3DXMatrixPerspectiveFovLH(&m_Projection, fieldOfView, aspect, nearPlane, farPlane);
}
