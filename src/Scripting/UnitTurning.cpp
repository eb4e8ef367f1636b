// The unit's turning steps: toward a point or a path's direction, at once,
// by an angle, with the rotation-speed ramp; the user angles and the field
// of view.
#include <cmath>

#include "Scene/GeometryHelpers.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitMath.h"
#include "Utils/Log.h"

using namespace UnitMath;

// The heading is yaw plus pi/2, brought to non-negative by one turn. For example, a yaw of -pi
// gives -pi/2, which becomes 3pi/2.
float CUnit::TurnTarget(const D3DXVECTOR3& direction)
{
    float yaw = 0.0f;
    DirectionToAngles(direction, &yaw, nullptr);
    float target = yaw + Pi / 2.0f;
    if (target < 0.0f)
        target += TwoPi;
    return target;
}

float CUnit::TurnStep(float target)
{
    if (!m_bUseRotationAcceleration)
        return SmoothTurn(target);
    // An unset heading starts at the target. If one frame at m_fRotationSpeed covers the gap, the
    // heading becomes exactly the target, and FinishTurnStep relies on that exact equality to
    // detect the end of the turn.
    if (m_fHeading == Unset)
        m_fHeading = target;
    float current = WrapOnce(m_fHeading);
    m_fHeading = current;
    target = WrapOnce(target);
    const float frameTime = FrameTime();
    if (m_fRotationSpeed * frameTime >= std::fabs(target - current))
        return m_fHeading = target;

    // Where the turn started.
    const D3DXVECTOR3& s = m_vTurnStartDirection;
    // The start angle follows TurnTarget's convention. A start direction with zero x and y gives
    // 0/0 = NaN, and then the start is taken as pi/2.
    float start;
    float a = std::asin(s.y / std::sqrt(s.x * s.x + s.y * s.y));
    if (std::isnan(a))
        start = Pi / 2.0f;
    else
    {
        if (s.x < 0.0f)
            a = Pi - a;
        start = a < -Pi / 2.0f ? a + 7.853982f : a + Pi / 2.0f;
    }

    // The turn's whole angle and the part covered, from its low end.
    float total, covered;
    // When start and target are at least pi apart, the turn crosses 0/2pi and the total is the
    // complement. For example, start 0.2 and target 6.0 differ by 5.8, so the total is 2pi - 5.8,
    // about 0.48.
    if (start > target)
    {
        total = start - target;
        if (total < Pi)
            covered = current - target;
        else
        {
            total = TwoPi - total;
            covered = WrapOnce(current - start);
        }
    }
    else
    {
        total = target - start;
        if (total < Pi)
            covered = current - start;
        else
        {
            total = TwoPi - total;
            covered = WrapOnce(current - target);
        }
    }
    // The ramp gives the angular speed at the covered part of the total. fabs keeps the step
    // positive because StepHeading chooses the direction.
    const float w = std::fabs(RampProfile(m_fMaxRotationSpeed, m_fMinRotationSpeed, m_fRotationAccelerationDistance,
                                          m_fRotationDecelerationDistance, covered, total));
    const float step = w * frameTime;
    // The rules of the smooth turn without its snap on the far side.
    return m_fHeading = StepHeading(current, target, step);
}

bool CUnit::TurnToPoint(const D3DXVECTOR3& point)
{
    // Nothing to turn to: done, so that a waiting script goes on.
    if (!CheckFinite("TurnToPoint", point))
        return true;
    if (point.x == m_vPosition.x && point.y == m_vPosition.y && point.z == m_vPosition.z)
        return true;
    const D3DXVECTOR3 v(point.x - m_vPosition.x, point.y - m_vPosition.y, 0.0f);
    // The start is recorded before the direction is overwritten, and the new direction is
    // flattened onto the ground plane.
    RememberTurnStart();
    m_vDirection = Normalized(v);
    return FinishTurnStep();
}

bool CUnit::TurnToPathDirectionStep(const D3DXVECTOR3& goal)
{
    if (!CheckFinite("TurnToPathDirectionStep", goal))
        return true;
    if (goal.x != m_vGoal.x || goal.y != m_vGoal.y)
    {
        m_vGoal = goal;
        m_bOnPosition = false;
        if (!BuildNetPath())
        {
            // Unreachable: the turn counts as done so that the script goes on.
            ClearGoal();
            return true;
        }
        m_State = UnitState::Moving;
    }
    RememberTurnStart();
    // Probes the path at distance 1 without moving along it. If the lookup fails, the current
    // direction stays.
    float d = 1.0f;
    D3DXVECTOR3 ahead;
    if (m_Path.GetPositionAt(d, &ahead))
        m_vDirection = Normalized(Flat(m_Path.GetDirection()));
    return FinishTurnStep();
}

void CUnit::RememberTurnStart()
{
    // Records the direction only when it is fully unset, so it stays the turn's start for every
    // frame until FinishTurnStep clears it.
    if (m_vTurnStartDirection.x == Unset && m_vTurnStartDirection.y == Unset && m_vTurnStartDirection.z == Unset)
        m_vTurnStartDirection = Normalized(Flat(m_vDirection));
}

bool CUnit::FinishTurnStep()
{
    const float target = TurnTarget(m_vDirection);
    const float heading = TurnStep(target);
    const bool done = heading == target;
    // At the end of the turn the start is reset, so the next turn records a new one.
    if (done)
        m_vTurnStartDirection = D3DXVECTOR3(Unset, Unset, Unset);
    WriteMatrix(heading);
    return done;
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& point)
{
    if (!CheckFinite("TurnToPositionAtOnce", point))
        return;
    if (point == m_vPosition)
        return;
    // The heading is set at once: no ramp, and the turn start is left as it is.
    m_vDirection = Normalized(D3DXVECTOR3(point.x - m_vPosition.x, point.y - m_vPosition.y, 0.0f));
    m_fHeading = TurnTarget(m_vDirection);
    WriteMatrix(m_fHeading);
}

void CUnit::TurnByAngle(float angle)
{
    const float values[] = {angle};
    if (!CheckFinite("TurnByAngle", values, 1))
        return;
    // Only the direction turns here; m_fHeading is left unchanged.
    m_vDirection = Normalized(RotatedAboutZ(m_vDirection, angle));
    UpdateTransform(m_vPosition.z);
}

void CUnit::SetUserAngles(float x, float y, float z)
{
    const float values[] = {x, y, z};
    if (!CheckFinite("SetUserAngles", values, 3))
        return;
    m_fUserAngleX = x;
    m_fUserAngleY = y;
    m_fUserAngleZ = z;
}

float CUnit::AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // atan2 of the cross product's length and the dot product gives an angle in [0, pi] for
    // vectors of any length.
    return std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
}

bool CUnit::IsInFieldOfView(const CUnit* pOther) const
{
    if (!pOther || pOther == this)
        return false;
    // A unit at the same position gives a zero vector, and atan2(0, 0) is 0, so it counts as in
    // view.
    const D3DXVECTOR3 v = Normalized(pOther->m_vPosition - m_vPosition);
    return AngleBetween(m_vDirection, v) <= m_fFieldOfView * 0.5f;
}

void CUnit::SetUseRotationAcceleration(bool use)
{
    // Switching the ramp off leaves the rotation speed at its maximum.
    if (m_bUseRotationAcceleration && !use)
        m_fRotationSpeed = m_fMaxRotationSpeed;
    m_bUseRotationAcceleration = use;
}
