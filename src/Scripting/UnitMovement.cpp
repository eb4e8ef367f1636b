// The unit's movement steps (one per frame, called by scripts), its speed
// profile, path building and placement.
#include <cmath>

#include "Graphics/DebugInfo.h"
#include "Ground/Surface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

using namespace UnitMath;

// Runs first in every movement step. It clears the collision flag even when acceleration is off,
// so a step only sees collisions found in its own frame. With automatic acceleration the speed
// comes straight from the ramp profile at the current path position and path length. Otherwise it
// moves toward m_fDestSpeed at a fixed rate each frame, and it does nothing once the speed equals
// that value.
void CUnit::UpdateSpeed()
{
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    const float length = m_Path.GetLength();
    if (m_nAccelerationType == AccelerationAutomatic)
    {
        m_fSpeed = RampProfile(m_fMaxSpeed, m_fMinSpeed, m_fAccelerationDistance, m_fDecelerationDistance,
                               m_fPathPosition, length);
        return;
    }
    if (m_fSpeed == m_fDestSpeed)
        return;
    // Worked rate: max 10 and min 2 give a diff of 8. With a distance of 16 the rate is 64 / 32 =
    // 2 speed units per second, so a 0.5 s frame changes the speed by 1.
    const float diff = m_fMaxSpeed - m_fMinSpeed, dt = FrameTime();
    // (max - min)^2 / (2 x distance) per second; no distance reaches the
    // destination speed at once.
    if (m_fSpeed > m_fDestSpeed)
    {
        if (m_fDecelerationDistance > 0.0f)
            m_fSpeed -= std::fabs(0.5f / m_fDecelerationDistance * diff * diff * dt);
        // An overshoot snaps to the destination speed. A zero or negative distance takes the speed
        // there in one step and never divides by zero.
        if (m_fSpeed < m_fDestSpeed || m_fDecelerationDistance <= 0.0f)
            m_fSpeed = m_fDestSpeed;
    }
    else
    {
        if (m_fAccelerationDistance > 0.0f)
            m_fSpeed += std::fabs(0.5f / m_fAccelerationDistance * diff * diff * dt);
        if (m_fSpeed > m_fDestSpeed || m_fAccelerationDistance <= 0.0f)
            m_fSpeed = m_fDestSpeed;
    }
}

// Only x and y are compared, so a goal that differs only in height counts as unchanged.
// Differences up to Epsilon also count as unchanged.
bool CUnit::IsGoalChanged(const D3DXVECTOR3& goal) const
{
    return std::fabs(goal.x - m_vGoal.x) > Epsilon || std::fabs(goal.y - m_vGoal.y) > Epsilon;
}

// A pause end of zero means there is no pause. Before the pause end this returns false. The first
// call after it clears the pause, so later calls do not read the clock.
bool CUnit::PauseOver()
{
    if (m_fPauseUntil == 0.0f)
        return true;
    if (Now() < m_fPauseUntil)
        return false;
    m_fPauseUntil = 0.0f;
    return true;
}

// Saves the path position, position and direction before moving, so collision handling can put the
// unit back. The distance is frame time times speed. Callers treat a false lookup result as the
// end of the path.
float CUnit::Advance(float& keptPathPosition, D3DXVECTOR3& keptPosition, D3DXVECTOR3& keptDirection, bool& more)
{
    keptPathPosition = m_fPathPosition;
    keptPosition = m_vPosition;
    keptDirection = m_vDirection;
    const float dist = FrameTime() * m_fSpeed;
    m_fPathPosition += dist;
    more = m_Path.GetPositionAt(m_fPathPosition, &m_vPosition);
    m_vDirection = m_Path.GetDirection();
    return dist;
}

namespace
{
bool IsUnset(const D3DXVECTOR3& p)
{
    // One unset coordinate is enough to mark the whole vector unset.
    return p.x == CUnit::Unset || p.y == CUnit::Unset || p.z == CUnit::Unset;
}
}  // namespace

bool CUnit::BuildNetPath()
{
    // The net indexes cells by the goal: an unset one never reaches it.
    if (IsUnset(m_vGoal) || !IsFinite(m_vGoal) || !IsFinite(m_vPosition))
        return false;
    // Only the goal's x and y go to the builder; the start is passed as the full position.
    const float target[2] = {m_vGoal.x, m_vGoal.y};
    return m_Path.Build(&m_vPosition, target);
}

bool CUnit::BuildLinePath()
{
    if (IsUnset(m_vGoal) || !IsFinite(m_vGoal) || !IsFinite(m_vPosition))
        return false;
    return m_Path.BuildLine(m_vPosition, m_vGoal);
}

bool CUnit::BuildRoundPath()
{
    // The centre and end are not checked for finiteness here. FollowRoundPathStep checks them with
    // CheckFinite before it stores them.
    if (IsUnset(m_vRoundCentre) || IsUnset(m_vRoundEnd) || !IsFinite(m_vPosition))
        return false;
    return m_Path.BuildRound(&m_vPosition, &m_vRoundCentre, &m_vRoundEnd);
}

void CUnit::FollowPathStep(const D3DXVECTOR3& goal)
{
    if (!CheckFinite("FollowPathStep", goal))
        return;
    // Speed is updated before the pause check, so it keeps ramping while paused, while crowding is
    // updated only after the pause. A new goal builds a path and returns without moving in this
    // frame.
    const float zBefore = m_vPosition.z;
    UpdateSpeed();
    if (!PauseOver())
        return;
    UpdateCrowding();

    if (IsGoalChanged(goal))
    {
        m_vGoal = goal;
        m_bOnPosition = false;
        if (BuildNetPath())
        {
            m_fPathPosition = 0.0f;
            m_State = UnitState::Moving;
            UpdateTransform(zBefore);
            return;
        }
        // On failure the overlay marks the start and the goal in red and joins them with a line.
        if (m_bOutputDebugInfo)
        {
            static const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            m_DebugStrings.push_back("___Debug_Error: Failed to build path");
            CDebugInfo* pOverlay = CDebugInfo::GetInstance();
            CPath::DrawPathMarker(pOverlay, m_vPosition, 10.0f, Red);
            CPath::DrawPathMarker(pOverlay, m_vGoal, 10.0f, Red);
            pOverlay->AddLine(m_vPosition, m_vGoal, Red);
        }
        // Reported as arrived, so that a script waiting for it goes on.
        ClearGoal();
        m_bOnPosition = true;
        return;
    }

    float keptPathPosition;
    D3DXVECTOR3 keptPosition, keptDirection;
    bool more;
    switch (m_State)
    {
    case UnitState::Moving:
    {
        const float dist = Advance(keptPathPosition, keptPosition, keptDirection, more);
        if (!more)
        {
            // At the end of the path the unit sits exactly on the goal, and the path position
            // restarts at zero for the next path.
            m_vPosition = m_vGoal;
            m_bOnPosition = true;
            m_fPathPosition = 0.0f;
        }
        if (!ManagerResolvedCollisions)
        {
            // Without a touch nothing moved since the pass that looked for
            // the avoid target too.
            CUnit* pAvoidTarget = nullptr;
            // A true result means a touch happened, so the avoid target is searched for again.
            // Otherwise the target filled in by the collision pass, which may be null, goes to
            // CheckAvoid.
            if (HandleStepCollision(keptPathPosition, keptPosition, keptDirection, dist, &pAvoidTarget))
                pAvoidTarget = FindAvoidTarget();
            CheckAvoid(pAvoidTarget);
        }
        break;
    }
    case UnitState::Resolve:
    {
        const float dist = Advance(keptPathPosition, keptPosition, keptDirection, more);
        if (!more)
        {
            // The detour is over: on toward the goal.
            if (!BuildNetPath())
            {
                m_State = UnitState::Moving;
                m_bOnPosition = false;
            }
            m_fPathPosition = 0.0f;
            m_fResolveTimeLeft = 0.0f;
        }
        if (!ManagerResolvedCollisions)
            HandleStepCollision(keptPathPosition, keptPosition, keptDirection, dist);
        m_fResolveTimeLeft -= FrameTime();
        // On timeout the state always becomes Moving. A successful build clears the goal, so the
        // next call sees a changed goal and builds again from where the unit stands.
        if (m_fResolveTimeLeft <= 0.0f)
        {
            const bool built = BuildNetPath();
            m_State = UnitState::Moving;
            m_fPathPosition = 0.0f;
            m_fResolveTimeLeft = 0.0f;
            // The next step sees a changed goal and builds from where it stands.
            if (built)
                ClearGoal();
        }
        break;
    }
    case UnitState::Avoid:
        AvoidStep();
        break;
    }
    UpdateTransform(zBefore);
}

// A goal on the unit's own x and y counts as arrival before anything else runs, speed included. A
// line move does not avoid: an Avoid state drops back to Moving.
void CUnit::MoveToStep(const D3DXVECTOR3& goal)
{
    if (!CheckFinite("MoveToStep", goal))
        return;
    if (goal.x == m_vPosition.x && goal.y == m_vPosition.y)
    {
        m_bOnPosition = true;
        return;
    }
    const float zBefore = m_vPosition.z;
    UpdateSpeed();
    if (m_State == UnitState::Avoid)
        m_State = UnitState::Moving;
    if (!PauseOver())
        return;

    // Compared exactly here, not within Epsilon as IsGoalChanged does.
    if (goal.x != m_vGoal.x || goal.y != m_vGoal.y)
    {
        m_vGoal = goal;
        m_bOnPosition = false;
        if (!BuildLinePath())
        {
            ClearGoal();
            return;
        }
        m_fPathPosition = 0.0f;
        m_State = UnitState::Moving;
    }
    else
        StepOnLineOrRound(false);
    UpdateTransform(zBefore);
}

void CUnit::FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    const float points[] = {centre.x, centre.y, centre.z, end.x, end.y, end.z};
    // All six coordinates of the centre and end are checked in one call.
    if (!CheckFinite("FollowRoundPathStep", points, 6))
        return;
    const float zBefore = m_vPosition.z;
    UpdateSpeed();
    if (m_State == UnitState::Avoid)
        m_State = UnitState::Moving;
    if (!PauseOver())
        return;

    const D3DXVECTOR3 unset(Unset, Unset, Unset);
    // All three coordinates of both points are compared exactly.
    if (centre != m_vRoundCentre || end != m_vRoundEnd)
    {
        m_vRoundCentre = centre;
        m_vRoundEnd = end;
        m_bOnPosition = false;
        if (!BuildRoundPath())
        {
            // Forgetting both points makes the next call with the same points count as new, so the
            // build is tried again.
            m_vRoundCentre = m_vRoundEnd = unset;
            return;
        }
        // A new round keeps the path position.
        m_State = UnitState::Moving;
    }
    else
        StepOnLineOrRound(true);
    UpdateTransform(zBefore);
}

// One step along a line or a round, with the same Moving and Resolve handling as FollowPathStep
// but without avoidance. The lambda picks the builder that matches the path kind.
void CUnit::StepOnLineOrRound(bool round)
{
    const D3DXVECTOR3 unset(Unset, Unset, Unset);
    auto rebuild = [&] { return round ? BuildRoundPath() : BuildLinePath(); };
    float keptPathPosition;
    D3DXVECTOR3 keptPosition, keptDirection;
    bool more;
    const float dist = Advance(keptPathPosition, keptPosition, keptDirection, more);
    if (m_State != UnitState::Resolve)
    {
        if (!more)
        {
            // Arrival snaps the unit to the round's end or to the line's goal.
            m_vPosition = round ? m_vRoundEnd : m_vGoal;
            m_bOnPosition = true;
            m_fPathPosition = 0.0f;
        }
        HandleStepCollision(keptPathPosition, keptPosition, keptDirection, dist);
        return;
    }
    if (!more)
    {
        // The detour is over: on toward the end.
        if (!rebuild())
        {
            if (round)
                m_vRoundCentre = m_vRoundEnd = unset;
            m_bOnPosition = false;
            m_State = UnitState::Moving;
        }
        m_fPathPosition = 0.0f;
        // As in FollowPathStep, a zero resolve time sends the same step into the timeout branch
        // below.
        m_fResolveTimeLeft = 0.0f;
    }
    HandleStepCollision(keptPathPosition, keptPosition, keptDirection, dist);
    m_fResolveTimeLeft -= FrameTime();
    if (m_fResolveTimeLeft <= 0.0f)
    {
        const bool built = rebuild();
        m_State = UnitState::Moving;
        m_fPathPosition = 0.0f;
        m_fResolveTimeLeft = 0.0f;
        // A line builds again from where the unit stands at the next step;
        // a round that cannot be made is forgotten.
        if (round && !built)
            m_vRoundCentre = m_vRoundEnd = unset;
        else if (!round && built)
            ClearGoal();
    }
}

void CUnit::FollowRoundPathObjects(Object* pCentre, Object* pEnd)
{
    // If either object is null, nothing happens; otherwise their world positions are used.
    if (!pCentre || !pEnd)
        return;
    FollowRoundPathStep(*pCentre->GetWorldPosition(), *pEnd->GetWorldPosition());
}

// Moves along whatever path is set, with no goal handling and no pause check, and always forces
// the Moving state. At the end the direction is not refreshed, so the unit keeps its last facing.
// The arrival flag is the inverse of the lookup result.
void CUnit::MoveAlongPath()
{
    const float zBefore = m_vPosition.z;
    UpdateSpeed();
    m_State = UnitState::Moving;
    float d = m_fPathPosition + FrameTime() * m_fSpeed;
    const bool more = m_Path.GetPositionAt(d, &m_vPosition);
    if (more)
        m_vDirection = m_Path.GetDirection();
    m_bOnPosition = !more;
    // The lookup wraps the distance on a looping path.
    m_fPathPosition = d;
    UpdateTransform(zBefore);
}

bool CUnit::BuildPath(const D3DXVECTOR3& goal)
{
    if (!CheckFinite("BuildPath", goal))
        return false;
    // An unchanged goal reports success without rebuilding the path. A failed build clears the
    // goal.
    if (!IsGoalChanged(goal))
        return true;
    m_vGoal = goal;
    m_bOnPosition = false;
    if (BuildNetPath())
    {
        m_State = UnitState::Moving;
        m_fPathPosition = 0.0f;
        return true;
    }
    ClearGoal();
    return false;
}

void CUnit::SetCustomPath(const std::string& name)
{
    CPath* pPath = m_pManager ? m_pManager->GetCustomPath(name) : nullptr;
    if (!pPath)
    {
        CLog::Printf(&g_Log, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        LogWithName("");
        return;
    }
    // Only the path is replaced; the path position is left as it was.
    m_Path.CopyFrom(*pPath);
    m_bOnPosition = false;
}

bool CUnit::BuildIntermediatePath(const std::string& pathName, float& value)
{
    CPath* pPath = m_pManager ? m_pManager->GetCustomPath(pathName) : nullptr;
    if (!pPath)
    {
        CLog::Printf(&g_Log, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n",
                     pathName.c_str());
        LogWithName("");
        return false;
    }
    // A non-finite value is rejected before it reaches the builder.
    if (!std::isfinite(value) ||
        !m_Path.BuildIntermediatePath(pPath, &value, value, m_fPathPosition))
    {
        LogWithName("Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        return false;
    }
    // The result of placing the unit at the new path's start is only logged, and success is still
    // returned.
    SetPositionOnPathChecked(0.0f);
    return true;
}

// Looks up a copy of the point, so a failed lookup or an occupied point leaves the position and
// path position untouched. d is a copy because the lookup may change it. Arrival means d equals
// the path length exactly, and the snap result is ignored.
bool CUnit::SetPositionOnPathChecked(float distance)
{
    D3DXVECTOR3 point = m_vPosition;
    float d = distance;
    if (!std::isfinite(distance) || !m_Path.GetPositionAt(d, &point))
    {
        LogWithName("Warning unable to set new path position, failed to get position from path.\n");
        return false;
    }
    if (IsOccupied(point))
    {
        LogWithName("Warning unable to set new path position, collisions detected.\n");
        return false;
    }
    m_fPathPosition = d;
    m_vPosition = point;
    m_vDirection = m_Path.GetDirection();
    m_bOnPosition = d == m_Path.GetLength();
    if (m_bGetPositionFromSurface)
        SnapToSurface(m_vPosition);
    UpdateTransform(m_vPosition.z);
    return true;
}

bool CUnit::SetPositionChecked(const D3DXVECTOR3& position)
{
    if (!CheckFinite("SetPositionChecked", position))
        return false;
    // Occupancy is tested on the unsnapped position. With surface placement on, the snap must
    // succeed.
    if (IsOccupied(position))
    {
        LogWithName("Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        return false;
    }
    D3DXVECTOR3 p = position;
    if (m_bGetPositionFromSurface && !SnapToSurface(p))
    {
        LogWithName(
            "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        return false;
    }
    m_vPosition = p;
    UpdateTransform(m_vPosition.z);
    return true;
}

void CUnit::SetPositionForced(const D3DXVECTOR3& position)
{
    // This setter skips the occupancy test, and a failed snap still keeps the position.
    if (!CheckFinite("SetPositionForced", position))
        return;
    m_vPosition = position;
    if (m_bGetPositionFromSurface)
        SnapToSurface(m_vPosition);
    UpdateTransform(m_vPosition.z);
}

bool CUnit::SetRandomPositionAround(const D3DXVECTOR3& centre, float range)
{
    const float values[] = {centre.x, centre.y, centre.z, range};
    if (!CheckFinite("SetRandomPositionAround", values, 4))
        return false;
    // Ten tries on the circle of radius range, not inside it. RandomNext() scaled by 1/32767 and
    // then by 2pi gives the angle, and the height is the centre's z unless it is snapped. After
    // ten misses the result is false and the position is unchanged.
    for (int i = 0; i < 10; ++i)
    {
        const float angle = RandomNext() / 32767.0f * TwoPi;
        D3DXVECTOR3 p(centre.x + std::cos(angle) * range, centre.y + std::sin(angle) * range, centre.z);
        if (IsOccupied(p))
            continue;
        if (m_bGetPositionFromSurface && !SnapToSurface(p))
            continue;
        m_vPosition = p;
        UpdateTransform(m_vPosition.z);
        return true;
    }
    return false;
}

bool CUnit::FindRandomSurfacePosition(D3DXVECTOR3& point)
{
    // A missing or uninitialised surface is checked inside the loop, so it just uses up the five
    // tries. Only point is written; the unit does not move.
    for (int i = 0; i < 5; ++i)
    {
        if (!m_pSurface || !m_pSurface->IsInitialized())
            continue;
        NetNode* pNode = m_pSurface->GetRandomNode();
        if (!pNode)
            continue;
        D3DXVECTOR3 p(pNode->m_fX, pNode->m_fY, pNode->m_fZ);
        if (IsOccupied(p))
            continue;
        if (m_bGetPositionFromSurface && !SnapToSurface(p))
            continue;
        point = p;
        return true;
    }
    return false;
}
