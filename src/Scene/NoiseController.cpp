/*
 * Implements the noise controller and the modifier that applies it to objects. The controller
 * samples gradient noise for each enabled axis at a time taken from that axis's own local timer
 * plus a phase fixed at the first evaluation. It maps and scales each sample as the strength or
 * range mode says, and multiplies the whole vector by a fade that interpolates linearly on a
 * separate timer. The modifier evaluates the controller and composes the result with the object's
 * world matrix.
 */
#include "Scene/NoiseController.h"

#include <cmath>

#include "Engine/Object.h"
#include "Scene/ImprovedPerlinNoise.h"

namespace
{
// This equals the float epsilon. It is the limit for a fade duration and for a rotation angle
// worth applying.
const float MinValue = 1.1920929e-7f;

CTimer* ClockOrGlobal(CTimer* pClock)
{
    // m_pClock is declared first, so it is already set when the axis and fade timers are built
    // from it.
    return pClock ? pClock : GetGlobalTimer();
}
}  // namespace

NoiseController::NoiseController(CTimer* pClock)
    : m_pClock(ClockOrGlobal(pClock)),
      m_AxisTimers{CLocalTimer(1.0f, 0.0f, m_pClock), CLocalTimer(1.0f, 0.0f, m_pClock),
                   CLocalTimer(1.0f, 0.0f, m_pClock)},
      m_Frequency(1.0f, 1.0f, 1.0f), m_PhaseSeeds(0.0f, 0.0f, 0.0f), m_Phases(0.0f, 0.0f, 0.0f),
      m_Strength(1.0f, 1.0f, 1.0f), m_Minimum(0.0f, 0.0f, 0.0f), m_Maximum(1.0f, 1.0f, 1.0f),
      m_FadeTimer(1.0f, 0.0f, m_pClock), m_Position(0.0f, 0.0f, 0.0f)
{
}

void NoiseController::SetAxisEnabled(int axis, bool enabled)
{
    if (axis >= 0 && axis < 3)
        m_AxisEnabled[axis] = enabled;
}

void NoiseController::SetAxisSpeed(int axis, float speed)
{
    if (axis >= 0 && axis < 3)
        m_AxisTimers[axis].SetSpeed(speed);
}

void NoiseController::SetStrength(const D3DXVECTOR3& strength)
{
    m_Strength = strength;
    m_UseRange = false;
}

void NoiseController::SetRange(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum)
{
    m_Minimum = minimum;
    m_Maximum = maximum;
    m_UseRange = true;
}

void NoiseController::FadeTo(float to, float seconds)
{
    // Starts from the present fade value, so a fade interrupted midway continues without a jump.
    m_FadeFrom = GetFade();
    m_FadeTo = to;
    m_FadeDuration = seconds;
    m_FadeStart = m_FadeTimer.GetTime();
}

float NoiseController::GetFade()
{
    // The negated test also sends a NaN duration straight to the target.
    if (!(m_FadeDuration >= MinValue))
        return m_FadeTo;
    const double elapsed = m_FadeTimer.GetTime() - m_FadeStart;
    if (elapsed >= m_FadeDuration)
        return m_FadeTo;
    if (elapsed <= 0.0)
        return m_FadeFrom;
    // For example, a fade from 1 to 0 over 2 s gives 0.75 after 0.5 s.
    return m_FadeFrom + (m_FadeTo - m_FadeFrom) * static_cast<float>(elapsed / m_FadeDuration);
}

D3DXVECTOR3 NoiseController::Evaluate()
{
    // Seeds are copied once, so calling SetPhaseSeeds after the first Evaluate changes nothing.
    if (!m_PhasesTaken)
    {
        m_Phases = m_PhaseSeeds;
        m_PhasesTaken = true;
    }
    const D3DXVECTOR3& p = m_Position;
    const D3DXVECTOR3& f = m_Frequency;
    float sample[3] = {0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!m_AxisEnabled[axis])
            continue;
        // The x, y and z components are read as three contiguous floats, indexed by axis.
        const float time = static_cast<float>(m_AxisTimers[axis].GetTime()) + (&m_Phases.x)[axis];
        float n;
        if (axis == 0)
            n = ImprovedPerlinNoise(p.y * f.y, p.z * f.z, time);
        else if (axis == 1)
            n = ImprovedPerlinNoise(p.x * f.x, time, p.z * f.z);
        else
            n = ImprovedPerlinNoise(time, p.x * f.x, p.y * f.y);
        if (!m_Signed)
            n = (n + 1.0f) / 2.0f;
        if (m_UseRange)
            n = (&m_Minimum.x)[axis] + n * ((&m_Maximum.x)[axis] - (&m_Minimum.x)[axis]);
        else
            n *= (&m_Strength.x)[axis];
        sample[axis] = n;
    }
    return D3DXVECTOR3(sample[0], sample[1], sample[2]) * GetFade();
}

void NoiseTransformModifier::Apply(Object* pObject)
{
    if (!pObject)
        return;
    // Only rotation samples around the object's world position, so objects in different places get
    // different angles.
    if (m_Kind == EKind::Rotation)
        m_Controller.SetPosition(*pObject->GetWorldPosition());
    const D3DXVECTOR3 v = m_Controller.Evaluate();
    const D3DXMATRIX& world = pObject->GetWorldMatrix();
    D3DXMATRIX change, result;
    switch (m_Kind)
    {
    case EKind::Rotation:
    {
        // An angle of no size leaves its axis alone.
        D3DXMATRIX x, y, z;
        D3DXMatrixIdentity(&x);
        D3DXMatrixIdentity(&y);
        D3DXMatrixIdentity(&z);
        if (std::fabs(v.x) > MinValue)
            D3DXMatrixRotationX(&x, v.x);
        if (std::fabs(v.y) > MinValue)
            D3DXMatrixRotationY(&y, v.y);
        if (std::fabs(v.z) > MinValue)
            D3DXMatrixRotationZ(&z, v.z);
        D3DXMatrixMultiply(&change, &y, &x);
        D3DXMatrixMultiply(&change, &change, &z);
        D3DXMatrixMultiply(&result, &change, &world);
        break;
    }
    case EKind::Translation:
        D3DXMatrixTranslation(&change, v.x, v.y, v.z);
        // The translation comes after the world, so the offset is in world space. The rotation and
        // scaling come before it, so they act in the object's own frame.
        D3DXMatrixMultiply(&result, &world, &change);
        break;
    case EKind::Scaling:
        D3DXMatrixScaling(&change, v.x, v.y, v.z);
        D3DXMatrixMultiply(&result, &change, &world);
        break;
    }
    // A static object's world is not rebuilt from its local matrix: made
    // dynamic, the changes do not pile up from frame to frame.
    pObject->SetWorldMatrix(result);
    if (pObject->IsStatic())
        pObject->Unfreeze();
}
