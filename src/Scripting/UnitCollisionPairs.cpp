// The manager's pair-wise collision handling: meetings predicted 1.5 s
// ahead along both units' paths, then one unit slowed, one stepping aside
// or both held back until the pair has passed. Inert unless
// ManagerResolvedCollisions is set.
#include "Scripting/UnitManager.h"

#include <cmath>

#include "Graphics/DebugInfo.h"
#include "Ground/RegularNet.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitMath.h"

using namespace UnitMath;

namespace
{
// The prediction steps in thirtieths of a second, so about 45 steps cover the 1.5 s window.
const float PairStep = 0.033333335f;
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Z is treated as up everywhere below.
const D3DXVECTOR3 Up(0.0f, 0.0f, 1.0f);

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// Distance over speed; a halted unit needs no time (it waits in place).
float TimeTo(const D3DXVECTOR3& point, const CUnit* pUnit)
{
    const float speed = pUnit->GetSpeed();
    if (!(speed > 0.0f))
        return 0.0f;
    return Length(point - pUnit->GetPosition()) / speed;
}
}  // namespace

// Moves both units along their own paths in lockstep, each by its speed times the step, and
// reports a hit the first time their centres come closer than the sum of the radii. *pPoint
// receives the midpoint at that step. It returns false as soon as either path has no position at
// its parameter.
bool UnitManager::PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* pPoint, bool useUndisturbedSpeed)
{
    const float r = a->GetRadius() + b->GetRadius();
    // Pairs farther apart than 20 radius-sums are never sampled. With radii 0.5 and 0.5, any pair
    // beyond 20 is skipped.
    if (Length(a->GetPosition() - b->GetPosition()) > 20.0f * r)
        return false;
    float ta = a->GetPathPosition(), tb = b->GetPathPosition();
    // Undisturbed speeds ignore the slow-downs applied here, which answers whether the units would
    // still meet at their normal pace.
    const float speedA = useUndisturbedSpeed ? a->GetUndisturbedSpeed() : a->GetSpeed();
    const float speedB = useUndisturbedSpeed ? b->GetUndisturbedSpeed() : b->GetSpeed();
    float t = 0.0f;
    bool hit = false;
    while (!hit)
    {
        D3DXVECTOR3 pa, pb;
        if (!a->GetPath().GetPositionAt(ta, &pa) || !b->GetPath().GetPositionAt(tb, &pb))
            return hit;
        const D3DXVECTOR3 between = pb - pa;
        if (D3DXVec3Dot(&between, &between) < r * r)
        {
            hit = true;
            if (pPoint)
                *pPoint = (pa + pb) / 2.0f;
        }
        ta += speedA * PairStep;
        tb += speedB * PairStep;
        t += PairStep;
        if (!(t < 1.5f))
            break;
    }
    return hit;
}

// Each unordered pair is checked once, and pairs already in m_Collisions are not predicted again,
// so a pair has at most one record.
void UnitManager::DetectCollisions()
{
    for (size_t i = 0; i < m_Units.size(); ++i)
        for (size_t j = i + 1; j < m_Units.size(); ++j)
        {
            CUnit* a = m_Units[i];
            CUnit* b = m_Units[j];
            bool known = false;
            for (const auto& pPair : m_Collisions)
                if ((pPair->unitA == a && pPair->unitB == b) || (pPair->unitA == b && pPair->unitB == a))
                {
                    known = true;
                    break;
                }
            D3DXVECTOR3 point;
            if (!known && PredictCollision(a, b, &point, false))
                m_Collisions.push_back(std::make_shared<SimpleCollision>(SimpleCollision{a, b, point, 0, 0.0f, 0.0f}));
        }
}

// Per-pair state machine. State 0 decides a response, state 1 waits, and other states hold while a
// unit is in Resolve. A true return means both speeds were restored.
bool UnitManager::ProcessCollision(SimpleCollision& pair)
{
    CUnit* a = pair.unitA;
    CUnit* b = pair.unitB;
    const float now = static_cast<float>(m_Timer.GetTime());
    const bool resolving = a->GetState() == UnitState::Resolve || b->GetState() == UnitState::Resolve;
    switch (pair.state)
    {
    case 0:
    {
        // The unit that is not resolving halts, and the pair waits in state 2.
        if (resolving)
        {
            pair.state = 2;
            if (a->GetState() != UnitState::Resolve)
                a->Halt();
            if (b->GetState() != UnitState::Resolve)
                b->Halt();
            return false;
        }
        // Crossing the direction twice with Up drops its vertical part, so the angle compares
        // ground-plane headings only.
        const D3DXVECTOR3 ha = Normalized(Cross(Up, Cross(a->GetDirection(), Up)));
        const D3DXVECTOR3 hb = Normalized(Cross(Up, Cross(b->GetDirection(), Up)));
        // The clamp keeps acos valid when rounding pushes the dot product just past ±1.
        const float dot = std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&ha, &hb)));
        const float angle = std::acos(dot);
        const float ta = TimeTo(pair.point, a);
        const float tb = TimeTo(pair.point, b);
        // Inside this angle band the unit that reaches the point later is halved in speed, and a
        // tie slows a. Outside it, near-parallel or opposite headings, one unit sidesteps instead.
        if (angle >= 0.34906587f && angle <= 2.6179938f)
            (tb > ta ? b : a)->SlowDown(0.5f);
        else
        {
            const D3DXVECTOR3 sideA = Normalized(Cross(a->GetDirection(), Up));
            const D3DXVECTOR3 sideB = Normalized(Cross(b->GetDirection(), Up));
            // With no surface there is no net, so a never steps aside and b takes −sideB.
            RegularNet* pNet = m_pSurface ? &m_pSurface->GetNet() : nullptr;
            bool bSteps = true;
            // When a is at least as fast, a tries either side inside the net first. If neither
            // side fits, or b is faster, b steps to +sideB if that is inside, else to −sideB
            // unchecked.
            if (b->GetSpeed() <= a->GetSpeed())
            {
                bSteps = false;
                if (pNet && pNet->IsInside(a->GetPosition() + sideA))
                    a->Sidestep(sideA);
                else if (pNet && pNet->IsInside(a->GetPosition() - sideA))
                    a->Sidestep(-sideA);
                else
                    bSteps = true;
            }
            if (bSteps)
            {
                if (pNet && pNet->IsInside(b->GetPosition() + sideB))
                    b->Sidestep(sideB);
                else
                    b->Sidestep(-sideB);
            }
        }
        pair.state = 1;
        pair.startTime = now;
        // The wait lasts as long as the later of the two arrival times.
        pair.waitTime = std::max(ta, tb);
        return false;
    }
    case 1:
    {
        const float elapsed = now - pair.startTime;
        // The pair is done once the wait has passed, or after more than 1 s if the units would no
        // longer meet at their undisturbed speeds.
        if (elapsed > pair.waitTime || (elapsed > 1.0f && !PredictCollision(a, b, nullptr, true)))
        {
            a->RestoreSpeed();
            b->RestoreSpeed();
            return true;
        }
        return false;
    }
    default:
        if (resolving)
            return false;
        // Once no unit is resolving, a meeting that is still predicted sends the pair back to
        // state 0 for a fresh decision.
        if (PredictCollision(a, b, nullptr, true))
        {
            pair.state = 0;
            return false;
        }
        a->RestoreSpeed();
        b->RestoreSpeed();
        return true;
    }
}

// Draws every tracked pair as a circle at the predicted point, red while waiting in state 1 and
// yellow otherwise, plus white lines from both units lifted 0.5 above it.
void UnitManager::DrawCollisions() const
{
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const D3DXVECTOR3 lift = 0.5f * Up;
    for (const auto& pPair : m_Collisions)
    {
        pOverlay->AddCircle(pPair->point, Up, 1.0f, pPair->state == 1 ? red : yellow, 0.1f);
        pOverlay->AddLine(pPair->unitA->GetPosition() + lift, pPair->point + lift, White);
        pOverlay->AddLine(pPair->unitB->GetPosition() + lift, pPair->point + lift, White);
    }
}
