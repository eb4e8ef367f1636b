// Keeping units apart: the touch test, pushing a lower-priority unit aside,
// detour arcs, crowding, head-on avoiding, and the operations of the
// manager's pair pass.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "Ground/Surface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "Utils/Random.h"

using namespace UnitMath;

namespace
{
// CanAvoid's tests short of the angles, inlined where a pass over all units
// asks it for each: false for the many units that are out of reach, moving
// the same way, behind, or well away from either angle limit. v runs from
// the unit to the other one. Forced inline: left to itself the compiler
// calls it, and the call costs more than the tests.
__attribute__((always_inline)) inline bool MayAvoid(const D3DXVECTOR3& direction, const D3DXVECTOR3& otherDirection,
                                                    const D3DXVECTOR3& v, float reach)
{
    if (reach < 0.0f || D3DXVec3Dot(&v, &v) > reach * reach)
        return false;
    // Moving the same way, or standing behind: far from both angles.
    const float across = D3DXVec3Dot(&direction, &otherDirection);
    const float ahead = D3DXVec3Dot(&direction, &v);
    if (across >= 0.0f || ahead <= 0.0f)
        return false;
    // Well away from either limit by the cosines (20 degrees off head-on
    // needs a cosine of -0.94 at most, 10 degrees off straight ahead 0.98 at
    // least): only the units near both take the angles.
    const float own = D3DXVec3Dot(&direction, &direction);
    return !(across * across < 0.81f * own * D3DXVec3Dot(&otherDirection, &otherDirection) ||
             ahead * ahead < 0.9025f * own * D3DXVec3Dot(&v, &v));
}

// The planar distances below which another unit is near, and touching (its
// crowd radius against the unit's own).
inline float NearLimit(float radius, float otherRadius)
{
    return (otherRadius + radius) * 2.0f;
}

inline float TouchLimit(float crowdRadius, float otherRadius, float otherCrowdFactor)
{
    return otherRadius * otherCrowdFactor + crowdRadius;
}

// What a pass over all units needs to pass over the far ones quickly: the
// unit's position, direction, radius and crowd radius, the near and touch
// limits widened to limit x grow + add (grow 0 and add 0 leave them out), and
// a squared planar reach for the units it may avoid.
struct TReach
{
    __m128 x, y, z, directionX, directionY, directionZ, radius, crowdRadius, grow, add, reach2;

    TReach(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float ownRadius, float ownCrowdRadius,
           float growBy, float addTo, float reach)
        : x(_mm_set1_ps(position.x)), y(_mm_set1_ps(position.y)), z(_mm_set1_ps(position.z)),
          directionX(_mm_set1_ps(direction.x)), directionY(_mm_set1_ps(direction.y)),
          directionZ(_mm_set1_ps(direction.z)), radius(_mm_set1_ps(ownRadius)),
          crowdRadius(_mm_set1_ps(ownCrowdRadius)), grow(_mm_set1_ps(growBy)), add(_mm_set1_ps(addTo)),
          // No unit is avoided beyond a reach below 0; one that is not a
          // number lets the head-on test through: nothing is passed over then.
          reach2(_mm_set1_ps(std::isnan(reach) ? INFINITY
                                               : (reach < 0.0f ? -1.0f : (reach * 1.001f) * (reach * 1.001f))))
    {
    }

    // A bit for each of the four units that may be within a limit, or may be
    // avoided (in reach, avoiding too, and past MayAvoid's first two
    // rejections, summed in its order): a generous test (limits a thousandth
    // wider, what is not a number kept), which the exact tests then decide.
    __attribute__((always_inline)) int Mask(CUnit* const* ppUnits) const
    {
        const CUnit *a = ppUnits[0], *b = ppUnits[1], *c = ppUnits[2], *d = ppUnits[3];
        const D3DXVECTOR3 &pa = a->GetPosition(), &pb = b->GetPosition(), &pc = c->GetPosition(),
                          &pd = d->GetPosition();
        const __m128 otherRadius = _mm_setr_ps(a->GetRadius(), b->GetRadius(), c->GetRadius(), d->GetRadius());
        const __m128 otherCrowd =
            _mm_setr_ps(a->GetCrowdFactor(), b->GetCrowdFactor(), c->GetCrowdFactor(), d->GetCrowdFactor());
        const __m128 otherX = _mm_setr_ps(pa.x, pb.x, pc.x, pd.x), otherY = _mm_setr_ps(pa.y, pb.y, pc.y, pd.y);
        const __m128 dx = _mm_sub_ps(x, otherX), dy = _mm_sub_ps(y, otherY);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const __m128 nearLimit =
            _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(otherRadius, radius), _mm_set1_ps(2.0f)), grow), add);
        const __m128 touchLimit =
            _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(otherRadius, otherCrowd), crowdRadius), grow), add);
        const __m128 limits = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(d2, _mm_mul_ps(nearLimit, nearLimit)),
                                                  _mm_cmplt_ps(d2, _mm_mul_ps(touchLimit, touchLimit))),
                                        _mm_cmpunord_ps(d2, d2));
        int mask = _mm_movemask_ps(limits);
        const int reachable = _mm_movemask_ps(_mm_cmple_ps(d2, reach2)) &
                              (a->GetAllowAvoidingCollisions() | b->GetAllowAvoidingCollisions() << 1 |
                               c->GetAllowAvoidingCollisions() << 2 | d->GetAllowAvoidingCollisions() << 3);
        if (reachable & ~mask)
        {
            const D3DXVECTOR3 &da = a->GetDirection(), &db = b->GetDirection(), &dc = c->GetDirection(),
                              &dd = d->GetDirection();
            const __m128 across =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(directionX, _mm_setr_ps(da.x, db.x, dc.x, dd.x)),
                                      _mm_mul_ps(directionY, _mm_setr_ps(da.y, db.y, dc.y, dd.y))),
                           _mm_mul_ps(directionZ, _mm_setr_ps(da.z, db.z, dc.z, dd.z)));
            const __m128 ahead = _mm_add_ps(_mm_add_ps(_mm_mul_ps(directionX, _mm_sub_ps(otherX, x)),
                                                       _mm_mul_ps(directionY, _mm_sub_ps(otherY, y))),
                                            _mm_mul_ps(directionZ, _mm_sub_ps(_mm_setr_ps(pa.z, pb.z, pc.z, pd.z), z)));
            mask |= reachable & _mm_movemask_ps(_mm_and_ps(_mm_cmpnge_ps(across, _mm_setzero_ps()),
                                                           _mm_cmpnle_ps(ahead, _mm_setzero_ps())));
        }
        return mask;
    }
};

// visit(other) for each unit of the list but the unit itself and null
// entries, in list order; four at a time the units that `reach` shows beyond
// every limit are passed over. visit must not change the list: a block of
// four is read through one pointer into it. The callers force visit inline:
// left to itself the compiler calls it, and each call saves and restores
// vector registers.
template <class TVisit>
__attribute__((always_inline)) inline void ForUnitsInReach(const std::vector<CUnit*>& units, const CUnit* pSelf,
                                                           const TReach& reach, TVisit visit)
{
    const size_t n = units.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        CUnit* const* ppUnits = &units[i];
        int mask = 15;
        if (ppUnits[0] && ppUnits[1] && ppUnits[2] && ppUnits[3])
            mask = reach.Mask(ppUnits);
        for (; mask != 0; mask &= mask - 1)
        {
            CUnit* pOther = ppUnits[__builtin_ctz(mask)];
            if (pOther && pOther != pSelf)
                visit(pOther);
        }
    }
    for (; i < n; ++i)
    {
        CUnit* pOther = units[i];
        if (pOther && pOther != pSelf)
            visit(pOther);
    }
}
}  // namespace

bool CUnit::DetectCollisions(CUnit** ppAvoidTarget)
{
    return DetectCollisionsAmong(m_pManager ? &m_pManager->GetUnits() : nullptr, ppAvoidTarget);
}

bool CUnit::DetectCollisionsAmong(const std::vector<CUnit*>* pUnits, CUnit** ppAvoidTarget)
{
    m_TouchingUnits.clear();
    const bool avoiding = ppAvoidTarget && m_bAllowAvoidingCollisions;
    const float avoidReach = m_fRadius * 10.0f;
    CUnit* pAvoidTarget = nullptr;
    float avoidDistance = 0.0f;
    if (pUnits)
    {
        // The unit's own fields held apart: nothing in the pass changes them,
        // and the list appends would make the compiler read them again for
        // every other unit.
        const D3DXVECTOR3 position = m_vPosition, direction = m_vDirection;
        const float radius = m_fRadius, crowdRadius = m_fRadius * m_fCrowdFactor;
        const float avoidReach2 = avoidReach * avoidReach;
        const TReach reach(position, direction, radius, crowdRadius, 1.001f, 0.0f, avoiding ? avoidReach : -1.0f);
        ForUnitsInReach(*pUnits, this, reach, [&](CUnit* pOther) __attribute__((always_inline)) {
            // Squared distances against squared limits: no limit below 0
            // holds, as no distance is below it.
            const D3DXVECTOR3 at = pOther->m_vPosition;
            const float dx = position.x - at.x, dy = position.y - at.y;
            const float d2 = dx * dx + dy * dy;
            const float nearLimit = NearLimit(radius, pOther->m_fRadius);
            if (nearLimit > 0.0f && d2 < nearLimit * nearLimit)
            {
                m_bNearOtherUnit = true;
                if (std::find(m_NearbyUnits.begin(), m_NearbyUnits.end(), pOther) == m_NearbyUnits.end())
                    m_NearbyUnits.push_back(pOther);
            }
            const float touchLimit = TouchLimit(crowdRadius, pOther->m_fRadius, pOther->m_fCrowdFactor);
            if (touchLimit > 0.0f && d2 < touchLimit * touchLimit)
                m_TouchingUnits.push_back(pOther);
            // As FindAvoidTarget: the nearest (strictly) of the units it may avoid.
            // CanAvoid's reach first, with the distances at hand.
            const float dz = position.z - at.z;
            if (!avoiding || !pOther->m_bAllowAvoidingCollisions || !(d2 + dz * dz <= avoidReach2))
                return;
            const D3DXVECTOR3 v = at - position;
            if (MayAvoid(direction, pOther->m_vDirection, v, avoidReach) && CanAvoid(pOther))
            {
                const float d = Length(v);
                if (!pAvoidTarget || d < avoidDistance)
                {
                    pAvoidTarget = pOther;
                    avoidDistance = d;
                }
            }
        });
    }
    if (ppAvoidTarget)
        *ppAvoidTarget = pAvoidTarget;
    if (!m_TouchingUnits.empty())
    {
        m_bCollisionDetected = true;
        return true;
    }
    if (m_bBlockedByCollision)
    {
        m_bBlockedByCollision = false;
        m_bRestoreUnblockedAnimation = true;
    }
    m_bCollisionDetected = false;
    return false;
}

bool CUnit::HandleStepCollision(float keptPathPosition, const D3DXVECTOR3& keptPosition,
                                const D3DXVECTOR3& keptDirection, float dist, CUnit** ppAvoidTarget)
{
    return HandleStepCollisionAmong(m_pManager ? &m_pManager->GetUnits() : nullptr, keptPathPosition, keptPosition,
                                    keptDirection, dist, ppAvoidTarget);
}

bool CUnit::HandleStepCollisionAmong(const std::vector<CUnit*>* pUnits, float keptPathPosition,
                                     const D3DXVECTOR3& keptPosition, const D3DXVECTOR3& keptDirection, float dist,
                                     CUnit** ppAvoidTarget)
{
    if (!DetectCollisionsAmong(pUnits, ppAvoidTarget))
        return false;
    if (PushFromPath(m_TouchingUnits.front()))
        return true;
    m_fPathPosition = keptPathPosition;
    m_vPosition = keptPosition;
    m_vDirection = keptDirection;
    ResolveCollision(dist);
    return true;
}

bool CUnit::CanPush(const CUnit* pOther) const
{
    return m_bPushLowerPriorityFromPath && pOther && m_nId >= pOther->m_nId;
}

bool CUnit::PushFromPath(CUnit* pOther)
{
    if (!CanPush(pOther))
        return false;
    D3DXVECTOR3 v(pOther->m_vPosition.x - m_vPosition.x, pOther->m_vPosition.y - m_vPosition.y, 0.0f);
    const float dist = Length(v);
    v = Normalized(v);
    const D3DXVECTOR3 f = Normalized(Flat(m_vDirection));
    const float a = AngleBetween(v, f);
    // Across the heading, toward the other unit's side.
    D3DXVECTOR3 p(f.y, -f.x, 0.0f);
    if (AngleBetween(p, v) > Pi / 2.0f)
        p = -p;
    const float along = std::cos(a) * dist;
    const float reach = (pOther->m_fRadius + m_fRadius) * 1.01f;
    const float across = std::sqrt(reach * reach - along * along);
    const D3DXVECTOR3 point(m_vPosition.x + f.x * along + p.x * across, m_vPosition.y + f.y * along + p.y * across,
                            m_vPosition.z);
    return pOther->TryPushTo(point);
}

bool CUnit::TryPushTo(const D3DXVECTOR3& point)
{
    if (!IsFinite(point))
        return false;
    D3DXVECTOR3 p = point;
    if (m_bGetPositionFromSurface)
        SnapToSurface(p);
    if (IsOccupied(p))
        return false;
    m_vPosition = p;
    m_State = UnitState::Moving;
    ClearGoal();
    m_fPauseUntil = Now() + 0.5f;
    m_fPathPosition = 0.0f;
    m_fResolveTimeLeft = 0.0f;
    UpdateTransform(m_vPosition.z);
    return true;
}

void CUnit::ResolveCollision(float dist)
{
    CUnit* pOther = m_TouchingUnits.front();
    const int32_t side = pOther->m_State == UnitState::Moving ? ComputeAvoidSide(pOther) : pOther->m_nAvoidSide;
    bool ok;
    if (m_bAllowPriorityWhileResolving && pOther->m_nId > m_nId)
    {
        ok = BuildDetourArc(0.0f, pOther, side);
        m_fPauseUntil = Now() + 0.3f;
    }
    else
        ok = BuildDetourArc(dist, pOther, side);
    m_State = UnitState::Resolve;
    if (m_bBlockedByCollision && ok)
        m_bRestoreUnblockedAnimation = true;
    m_bBlockedByCollision = !ok;
}

int32_t CUnit::ComputeAvoidSide(const CUnit* pOther)
{
    const D3DXVECTOR3 p(m_vDirection.y, -m_vDirection.x, 0.0f);
    m_nAvoidSide = AngleBetween(pOther->m_vPosition - m_vPosition, p) > Pi / 2.0f ? 2 : 1;
    return m_nAvoidSide;
}

bool CUnit::BuildDetourArc(float extra, const CUnit* pOther, int32_t side)
{
    m_fPathPosition = 0.0f;
    const D3DXVECTOR3 v = pOther->m_vPosition - m_vPosition;
    const float a = AngleBetween(m_vDirection, v);
    const float widest = Pi - 2.0f * a;
    const float sweep = (RandomNext() / 32767.0f * 0.4f + 0.8f) * (widest > 0.5f ? widest : 0.5f);
    m_Path.BuildArc(&m_vPosition, &pOther->m_vPosition, side, sweep);
    // Half the time the whole arc takes; a halted unit has none (the next
    // step rebuilds as when it runs out).
    m_fResolveTimeLeft = m_fSpeed > 0.0f ? m_Path.GetArcRadius() * sweep / m_fSpeed * 0.5f : 0.0f;

    const float keptPathPosition = m_fPathPosition;
    const D3DXVECTOR3 keptPosition = m_vPosition, keptDirection = m_vDirection;
    m_fPathPosition += extra;
    if (m_Path.GetPositionAt(m_fPathPosition, &m_vPosition))
    {
        m_vDirection = m_Path.GetDirection();
        if (!m_pManager || !m_pManager->IsOverlapping(this))
            return true;
    }
    m_fPathPosition = keptPathPosition;
    m_vPosition = keptPosition;
    m_vDirection = keptDirection;
    return false;
}

void CUnit::UpdateCrowding()
{
    if (ManagerResolvedCollisions)
        m_fCrowdFactor = 1.0f;
    else
    {
        const float now = Now();
        const float step = FrameTime() * 0.25f;
        if (m_bNearOtherUnit || m_State == UnitState::Resolve)
            m_fCrowdFactor -= step;
        else
            m_fCrowdFactor += step;
        if (m_fCrowdFactor < 0.1f)
        {
            if (m_fCrowdTimer < Epsilon)
                m_fCrowdTimer = now + 1.0f;
        }
        else
            m_fCrowdTimer = 0.0f;
        m_fCrowdFactor = m_fCrowdFactor < 0.0f ? 0.0f : (m_fCrowdFactor > 1.0f ? 1.0f : m_fCrowdFactor);

        if (m_fSlowDownTimer <= Epsilon && m_fCrowdTimer >= Epsilon && now > m_fCrowdTimer)
        {
            m_fCrowdTimer = 0.0f;
            if (NoUnitHalted(m_NearbyUnits.begin(), m_NearbyUnits.end()))
            {
                SlowDown(RandomNext() / 32767.0f * 0.25f + 0.5f);
                m_fSlowDownTimer = now + 3.0f;
            }
        }
        if (m_fSlowDownTimer > Epsilon && now > m_fSlowDownTimer && !m_bNearOtherUnit)
        {
            m_fSlowDownTimer = 0.0f;
            m_fCrowdFactor = 1.0f;
            RestoreSpeed();
        }
    }
    m_bNearOtherUnit = false;
    m_NearbyUnits.clear();
}

void CUnit::CheckAvoid(CUnit* pTarget)
{
    if (!pTarget)
        return;
    m_State = UnitState::Avoid;
    if (pTarget->m_nId < m_nId)
    {
        ComputeAvoidSide(pTarget);
        pTarget->m_nAvoidSide = m_nAvoidSide;
    }
    m_fAvoidEndTime = Now() + 3.0f;
}

CUnit* CUnit::FindAvoidTarget(float step, std::vector<CUnit*>* pClose) const
{
    if (pClose)
        pClose->clear();
    if (!m_pManager)
        return nullptr;
    if (!m_bAllowAvoidingCollisions)
    {
        // No pass here: the collision check looks at every unit.
        if (pClose)
            *pClose = m_pManager->GetUnits();
        return nullptr;
    }
    // A move of up to `step` from here brings no unit near or touching that
    // stands beyond its limit by the step: a thousandth more of the limit,
    // the step and the coordinates covers the rounding of both passes.
    const float slack =
        std::fabs(step) * 1.001f + 1e-3f * (1.0f + std::fabs(m_vPosition.x) + std::fabs(m_vPosition.y));
    const bool gathering = pClose && std::isfinite(slack);
    CUnit* pNearest = nullptr;
    float nearest = 0.0f;
    const float reach = m_fRadius * 10.0f;
    // Held apart, as in DetectCollisions.
    const D3DXVECTOR3 position = m_vPosition, direction = m_vDirection;
    const float radius = m_fRadius, crowdRadius = m_fRadius * m_fCrowdFactor;
    const std::vector<CUnit*>& units = m_pManager->GetUnits();
    // Widened once more for the quick test: its own rounding stays inside.
    const TReach quick(position, direction, radius, crowdRadius, gathering ? 1.002f : 0.0f,
                       gathering ? slack * 1.001f : 0.0f, reach);
    ForUnitsInReach(units, this, quick, [&](CUnit* pOther) __attribute__((always_inline)) {
        if (gathering)
        {
            // DetectCollisions' limits; a distance that is not a number is kept.
            const float dx = position.x - pOther->m_vPosition.x, dy = position.y - pOther->m_vPosition.y;
            const float d2 = dx * dx + dy * dy;
            const auto within = [d2, slack](float limit) {
                const float bound = limit * 1.001f + slack;
                return limit > 0.0f && !(d2 >= bound * bound);
            };
            if (within(NearLimit(radius, pOther->m_fRadius)) ||
                within(TouchLimit(crowdRadius, pOther->m_fRadius, pOther->m_fCrowdFactor)))
                pClose->push_back(pOther);
        }
        if (!pOther->m_bAllowAvoidingCollisions)
            return;
        const D3DXVECTOR3 v = pOther->m_vPosition - position;
        if (!MayAvoid(direction, pOther->m_vDirection, v, reach) || !CanAvoid(pOther))
            return;
        const float d = Length(v);
        if (!pNearest || d < nearest)
        {
            pNearest = pOther;
            nearest = d;
        }
    });
    if (pClose && !gathering)
        *pClose = units;
    return pNearest;
}

bool CUnit::CanAvoid(const CUnit* pOther) const
{
    const D3DXVECTOR3 v = pOther->m_vPosition - m_vPosition;
    if (!MayAvoid(m_vDirection, pOther->m_vDirection, v, m_fRadius * 10.0f))
        return false;
    return std::fabs(AngleBetween(m_vDirection, pOther->m_vDirection) - Pi) <= 0.34906587f &&
           AngleBetween(m_vDirection, Normalized(v)) <= 0.17453294f;
}

void CUnit::AvoidStep()
{
    const float frameTime = FrameTime();
    const float dist = frameTime * m_fSpeed;
    // The search also keeps the units that the move below can reach: the
    // collision check after it looks at those alone.
    if (FindAvoidTarget(dist, &m_CloseUnits))
    {
        // Side 1 turns counter-clockwise, side 2 clockwise.
        const float angle = m_fRotationSpeed * frameTime * (m_nAvoidSide == 2 ? -1.0f : 1.0f);
        m_vDirection = Normalized(RotatedAboutZ(m_vDirection, angle));
    }
    const float keptPathPosition = m_fPathPosition;
    const D3DXVECTOR3 keptPosition = m_vPosition, keptDirection = m_vDirection;
    m_fPathPosition += dist;
    D3DXVECTOR3 reference = m_vPosition;
    m_Path.GetPositionAt(m_fPathPosition, &reference);
    m_vDirection = Normalized(m_vDirection);
    // Off the path, straight along the direction.
    m_vPosition += m_vDirection * dist;
    if (Length(m_vPosition - reference) > m_fRadius * 3.0f)
    {
        ClearGoal();
        m_State = UnitState::Moving;
        m_fPathPosition = 0.0f;
        m_fAvoidEndTime = 0.0f;
    }
    HandleStepCollisionAmong(m_pManager ? &m_CloseUnits : nullptr, keptPathPosition, keptPosition, keptDirection,
                             dist, nullptr);
    if (Now() > m_fAvoidEndTime)
    {
        ClearGoal();
        m_fAvoidEndTime = 0.0f;
        m_fPathPosition = 0.0f;
        m_State = UnitState::Moving;
    }
}

void CUnit::SlowDown(float factor)
{
    if (m_bSpeedChangedByManager || m_bDetourActive)
        return;
    m_fKeptSpeed = m_fSpeed;
    m_bSpeedChangedByManager = true;
    m_fSpeed *= factor;
}

void CUnit::Halt()
{
    if (m_bDetourActive)
        return;
    if (!m_bSpeedChangedByManager)
        m_fKeptSpeed = m_fSpeed;
    m_bSpeedChangedByManager = true;
    m_fSpeed = 0.0f;
}

void CUnit::RestoreSpeed()
{
    if (m_bSpeedChangedByManager)
        m_fSpeed = m_fKeptSpeed;
    if (m_bDetourActive)
    {
        BuildNetPath();
        m_State = UnitState::Moving;
        m_fPathPosition = 0.0f;
    }
    m_bSpeedChangedByManager = false;
    m_bDetourActive = false;
}

void CUnit::Sidestep(const D3DXVECTOR3& offset)
{
    const D3DXVECTOR3 side = m_vPosition + offset;
    SetDetourPath({m_vPosition, side, side + m_vDirection, side + 2.0f * m_vDirection});
}

void CUnit::SetDetourPath(const std::vector<D3DXVECTOR3>& points)
{
    if (m_bDetourActive)
        return;
    m_Path.BuildCustomPath(points);
    m_bDetourActive = true;
    m_State = UnitState::Resolve;
    m_fPathPosition = 0.0f;
    m_fResolveTimeLeft = 10.0f;
}
