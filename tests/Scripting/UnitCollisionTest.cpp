// Units keeping apart without a ground: touching and nearness, pushes,
// detour arcs, crowding, head-on avoiding and the pair-pass operations.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "UnitTestSupport.h"

using namespace UnitTest;

namespace
{
// Rotates v about the Z axis by the given angle in degrees, counter-clockwise in the XY plane, and
// keeps z as it is. For example, (6, 0, 0) turned by 90 gives about (0, 6, 0). The tables below
// use it to put a unit a few degrees off a bearing, or to turn a heading a few degrees off
// head-on.
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, float degrees)
{
    const float a = degrees * Pi / 180.0f;
    // The plain 2D rotation: x' = x cos a - y sin a and y' = x sin a + y cos a, so the length in
    // the plane is kept.
    return D3DXVECTOR3(v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), v.z);
}
}  // namespace

class UnitCollisionTest : public UnitFixture
{
};

// Each unit has radius 1 here, so the sum of two radii is 2. The rows' notes show that near means
// a planar distance under 4 and touching means one under 2, with both limits strict. The last row
// stands B ten above A on Z with no planar distance, and it still counts as touching, so height is
// never measured.
TEST_F(UnitCollisionTest, NearnessAndTouchAreMeasuredInThePlane)
{
    const struct
    {
        D3DXVECTOR3 other;
        bool isNear, touching;
    } cases[] = {
        {D3DXVECTOR3(3.8f, 0, 0), true, false},   // 1.9 radii sums
        {D3DXVECTOR3(4.0f, 0, 0), false, false},  // two sums: not near
        {D3DXVECTOR3(2.0f, 0, 0), true, false},   // one sum: not touching
        {D3DXVECTOR3(1.99f, 0, 0), true, true},
        {D3DXVECTOR3(0, 0, 10), true, true},  // stacked
    };
    for (const auto& c : cases)
    {
        // Each case starts from a new manager and scene, joined before AddUnit is called, so the
        // units of earlier rows cannot add to the lists checked below.
        m_pManager.reset(new UnitManager(nullptr));
        m_pScene.reset(new Scene(nullptr));
        m_pManager->SetScene(m_pScene.get());
        CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0));
        CUnit* b = AddUnit("B", c.other);
        // DetectCollisions returns whether anything touches and fills the nearby and touching
        // lists that the next lines read. The streamed coordinates name the failing row.
        EXPECT_EQ(a->DetectCollisions(), c.touching) << c.other.x << ", " << c.other.z;
        EXPECT_EQ(a->WasCollisionDetected(), c.touching);
        EXPECT_EQ(a->IsNearOtherUnit(), c.isNear);
        // B must be in the nearby list exactly once when near, and not at all otherwise. A count,
        // not a find, so that a duplicate entry would fail.
        EXPECT_EQ(std::count(a->GetNearbyUnits().begin(), a->GetNearbyUnits().end(), b), c.isNear ? 1 : 0);
        EXPECT_EQ(a->GetTouchingUnits(), c.touching ? std::vector<CUnit*>{b} : std::vector<CUnit*>{});
    }
}

// The passes over all units take the far ones four at a time: every limit
// holds the same wherever the other unit stands in the list, and the touching
// units keep the list's order.
TEST_F(UnitCollisionTest, TheLimitsHoldWhereverTheOtherUnitStandsInTheList)
{
    // Unit A always looks along +X. A heading of -X faces it head-on.
    const D3DXVECTOR3 along(1, 0, 0), headOn(-1, 0, 0);
    // The head-on limits seen in these rows are within ten radii, a bearing within 10 degrees of
    // A's heading, and the other's heading within 20 degrees of straight back. A unit behind A, at
    // -6, is never a target even when near enough.
    const struct
    {
        D3DXVECTOR3 other, direction;
        bool isNear, touching, avoided;
    } cases[] = {
        {D3DXVECTOR3(3.99f, 0, 0), along, true, false, false},
        {D3DXVECTOR3(4.0f, 0, 0), along, false, false, false},  // two sums: not near
        {D3DXVECTOR3(0, -1.99f, 0), along, true, true, false},
        {D3DXVECTOR3(2.0f, 0, 0), along, true, false, false},  // one sum: not touching
        {D3DXVECTOR3(0, 0, 10), along, true, true, false},     // stacked
        {D3DXVECTOR3(9.99f, 0, 0), headOn, false, false, true},
        {D3DXVECTOR3(10.01f, 0, 0), headOn, false, false, false},  // beyond ten radii
        {D3DXVECTOR3(3, 0, 0), headOn, true, false, true},
        {Turned(D3DXVECTOR3(6, 0, 0), 9.99f), headOn, false, false, true},
        {Turned(D3DXVECTOR3(6, 0, 0), -11), headOn, false, false, false},
        {D3DXVECTOR3(6, 0, 0), Turned(headOn, 19.99f), false, false, true},
        {D3DXVECTOR3(6, 0, 0), Turned(headOn, -21), false, false, false},
        {D3DXVECTOR3(-6, 0, 0), along, false, false, false},  // behind
    };
    // Nine units with A fixed at index 4. B takes each other index k in turn, so it stands before
    // A, after A, and in every group of four that the passes take.
    const int Count = 9, Own = 4;
    for (const auto& c : cases)
    {
        for (int k = 0; k < Count; ++k)
        {
            if (k == Own)
                continue;
            m_pManager.reset(new UnitManager(nullptr));
            m_pScene.reset(new Scene(nullptr));
            m_pManager->SetScene(m_pScene.get());
            CUnit *a = nullptr, *b = nullptr;
            // Every unit except A and B is placed at x = 30 + 3i, so from 30 to 54, and faces
            // head-on. That is far past ten radii: they may neither be near nor become the avoid
            // target.
            for (int i = 0; i < Count; ++i)
            {
                // The others far away, head-on to the unit but out of its reach.
                CUnit* pUnit = AddUnit("U" + std::to_string(i),
                                       i == Own ? D3DXVECTOR3(0, 0, 0)
                                       : i == k ? c.other
                                                : D3DXVECTOR3(30.0f + 3.0f * i, 0.5f * i, 0));
                ASSERT_NE(pUnit, nullptr);
                // Avoiding must be allowed on both units for any target to be found, as the
                // head-on test below shows, so all of them allow it.
                pUnit->SetAllowAvoidingCollisions(true);
                pUnit->SetDirection(i == Own ? along : i == k ? c.direction : headOn);
                if (i == Own)
                    a = pUnit;
                else if (i == k)
                    b = pUnit;
            }
            // The output is preset to B, so a pass that left it unwritten would wrongly pass the
            // rows that expect nullptr.
            CUnit* pTarget = b;
            EXPECT_EQ(a->DetectCollisions(&pTarget), c.touching) << c.other.x << ", " << c.other.y << " at " << k;
            EXPECT_EQ(a->GetNearbyUnits(), c.isNear ? std::vector<CUnit*>{b} : std::vector<CUnit*>{});
            EXPECT_EQ(a->GetTouchingUnits(), c.touching ? std::vector<CUnit*>{b} : std::vector<CUnit*>{});
            EXPECT_EQ(pTarget, c.avoided ? b : nullptr) << c.other.x << ", " << c.other.y << " at " << k;
            EXPECT_EQ(a->FindAvoidTarget(), c.avoided ? b : nullptr) << c.other.x << ", " << c.other.y << " at " << k;
            // An avoid step's search keeps every unit near or touching, and
            // none of the far ones.
            std::vector<CUnit*> close;
            // With a step and an output vector, FindAvoidTarget also collects the units near or
            // touching A. The far ones must never be in it, so it holds at most B.
            EXPECT_EQ(a->FindAvoidTarget(0.1f, &close), c.avoided ? b : nullptr);
            EXPECT_LE(close.size(), 1u);
            // Only when B is near or touching must it be in the list. Otherwise just the size
            // limit above applies.
            if (c.isNear || c.touching)
            {
                EXPECT_EQ(close, std::vector<CUnit*>{b}) << c.other.x << ", " << c.other.y << " at " << k;
            }
        }
    }

    // Touching units on both sides of the unit and past the last four, in
    // the list's order; the nearest of two head-on units is the target.
    m_pManager.reset(new UnitManager(nullptr));
    m_pScene.reset(new Scene(nullptr));
    m_pManager->SetScene(m_pScene.get());
    // Unit 1 at (1, 1) is about 1.41 away, unit 3 is 1.5 away, unit 6 is 1 away behind A, and unit
    // 8 is about 1.12 away: all four touch. Units 2 at about 7 and 7 at about 5 are head-on,
    // within 10 degrees. Units 0 and 5 are 40 away.
    const D3DXVECTOR3 at[Count] = {D3DXVECTOR3(40, 0, 0),   D3DXVECTOR3(1, 1, 0),     D3DXVECTOR3(7, 0.1f, 0),
                                   D3DXVECTOR3(0, 1.5f, 0), D3DXVECTOR3(0, 0, 0),     D3DXVECTOR3(-40, 0, 0),
                                   D3DXVECTOR3(-1, 0, 0),   D3DXVECTOR3(5, -0.1f, 0), D3DXVECTOR3(0.5f, -1, 0)};
    std::vector<CUnit*> units;
    for (int i = 0; i < Count; ++i)
    {
        units.push_back(AddUnit("T" + std::to_string(i), at[i]));
        ASSERT_NE(units.back(), nullptr);
        units.back()->SetAllowAvoidingCollisions(true);
        units.back()->SetDirection(i == Own ? along : headOn);
    }
    CUnit* pTarget = nullptr;
    EXPECT_TRUE(units[Own]->DetectCollisions(&pTarget));
    // The touching units come in list order, on both sides of A and past index 4.
    EXPECT_EQ(units[Own]->GetTouchingUnits(), (std::vector<CUnit*>{units[1], units[3], units[6], units[8]}));
    // Of the two head-on units, unit 7 is the nearer at distance about 5, so it wins over unit 2
    // at about 7.
    EXPECT_EQ(pTarget, units[7]);
    EXPECT_EQ(units[Own]->FindAvoidTarget(), units[7]);
}

// Two units of radius 1 stand 1.53 apart, so they overlap. Pushing is refused until High is given
// leave, and Low may not push High even then.
TEST_F(UnitCollisionTest, APushMovesTheLowerUnitJustClearAndPausesIt)
{
    CUnit* pLow = AddUnit("Low", D3DXVECTOR3(1.5f, 0.3f, 0));
    CUnit* pHigh = AddUnit("High", D3DXVECTOR3(0, 0, 0));
    pLow->BuildPath(D3DXVECTOR3(20, 20, 0));
    EXPECT_FALSE(pHigh->PushFromPath(pLow));  // not allowed yet
    pHigh->SetPushLowerPriorityFromPath(true);
    EXPECT_FALSE(pLow->CanPush(pHigh));
    ASSERT_TRUE(pHigh->PushFromPath(pLow));
    const D3DXVECTOR3 pushed = pLow->GetPosition();
    // The push leaves the pair 2.02 apart, just over the sum of the radii. With x kept at 1.5, y
    // comes to sqrt(2.02^2 - 1.5^2), about 1.353.
    EXPECT_NEAR(UnitMath::PlanarDistance(pushed, pHigh->GetPosition()), 2.02f, 1e-4);
    EXPECT_NEAR(pushed.x, 1.5f, 1e-5);  // straight across the pusher's heading
    EXPECT_GT(pushed.y, 0.3f);          // to the side it stood on
    // The pushed unit's goal is cleared to all FLT_MAX and its path request dropped, though its
    // state stays Moving.
    EXPECT_EQ(pLow->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(pLow->GetState(), UnitState::Moving);

    // Half a second without moving, whatever the scripts ask.
    for (int i = 0; i < 14; ++i)
    {
        // For 14 frames, MoveToStep toward a new goal must leave the unit exactly where the push
        // put it.
        Frame();
        pLow->MoveToStep(D3DXVECTOR3(20, 0, 0));
        ASSERT_EQ(pLow->GetPosition(), pushed) << i;
    }
    // A few more frames let the pause run out, and then the same request moves the unit.
    for (int i = 0; i < 3; ++i)
    {
        Frame();
        pLow->MoveToStep(D3DXVECTOR3(20, 0, 0));
    }
    EXPECT_NE(pLow->GetPosition(), pushed);
}

TEST_F(UnitCollisionTest, AUnitThatCannotPushTakesADetourAndArrives)
{
    // Stander sits 0.2 off the straight line from the origin to (8, 0, 0). The walker may not push
    // it, so it has to go around.
    CUnit* pWalker = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    CUnit* pStander = AddUnit("Stander", D3DXVECTOR3(3, 0.2f, 0));
    bool resolved = false;
    float closest = FLT_MAX;
    // The check on i == 0 makes the first step run even if the walker reports being on position
    // before it has any goal. At most 300 frames are run.
    for (int i = 0; i < 300 && (i == 0 || !pWalker->IsOnPosition()); ++i)
    {
        Frame();
        pWalker->MoveToStep(D3DXVECTOR3(8, 0, 0));
        // The Resolve state is recorded if it is seen on any frame, because it may have ended by
        // the last frame.
        resolved = resolved || pWalker->GetState() == UnitState::Resolve;
        closest = std::min(closest, UnitMath::PlanarDistance(pWalker->GetPosition(), pStander->GetPosition()));
    }
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(pWalker->IsOnPosition());
    // The walker may come no closer than 1.9, a little under the sum of the radii of 2.
    EXPECT_GE(closest, 1.9f);
    EXPECT_EQ(pStander->GetPosition(), D3DXVECTOR3(3, 0.2f, 0));
}

TEST_F(UnitCollisionTest, DetourArcsSweepByTheAngleToTheOtherUnit)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    CUnit* pAhead = AddUnit("Ahead", D3DXVECTOR3(1.5f, 0, 0));
    CUnit* pBeside = AddUnit("Beside", D3DXVECTOR3(100, 100, 0));
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        // The arc's sweep has a random part, so twenty seeds cover its range.
        SeedRandom(seed);
        pUnit->BuildDetourArc(0.0f, pAhead, 1);
        EXPECT_EQ(pUnit->GetPath().GetKind(), PathArc);
        // With the other unit straight ahead, the sweep lies between 0.8 pi and 1.2 pi. With it
        // beside the walker, as below, the sweep lies between 0.4 and 0.6.
        EXPECT_GE(pUnit->GetPath().GetArcSweep(), 0.8f * Pi - 1e-5f) << seed;
        EXPECT_LE(pUnit->GetPath().GetArcSweep(), 1.2f * Pi + 1e-5f) << seed;
        // Half the arc's time at the current speed.
        EXPECT_NEAR(pUnit->GetResolveTimeLeft(),
                    pUnit->GetPath().GetArcRadius() * pUnit->GetPath().GetArcSweep() / 10.0f * 0.5f, 1e-5);

        // Beside alternates sides by the parity of the seed, at y = 1.5 or y = -1.5, so both sides
        // are covered.
        pBeside->SetPosition(D3DXVECTOR3(0, seed % 2 ? 1.5f : -1.5f, 0));
        pUnit->BuildDetourArc(0.0f, pBeside, 1);
        EXPECT_GE(pUnit->GetPath().GetArcSweep(), 0.4f - 1e-6f) << seed;
        EXPECT_LE(pUnit->GetPath().GetArcSweep(), 0.6f + 1e-6f) << seed;
        // Moved back far away, so that it cannot affect the next seed's arc toward Ahead.
        pBeside->SetPosition(D3DXVECTOR3(100, 100, 0));
    }
    // A halted unit gets no time rather than an endless one.
    pUnit->SetSpeed(0.0f);
    // At speed zero, the arc length divided by speed would be undefined. The resolve time is 0
    // instead.
    pUnit->BuildDetourArc(0.0f, pAhead, 2);
    EXPECT_EQ(pUnit->GetResolveTimeLeft(), 0.0f);
}

TEST_F(UnitCollisionTest, AHaltedUnitInResolveRebuildsAtItsNextStep)
{
    CUnit* pWalker = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    // At 1.9 apart with radii of 1, the two units already touch.
    CUnit* pStander = AddUnit("Stander", D3DXVECTOR3(1.9f, 0, 0));
    Frame();
    pWalker->MoveToStep(D3DXVECTOR3(8, 0, 0));  // builds the line
    pWalker->SetSpeed(0.0f);
    Frame();
    pWalker->MoveToStep(D3DXVECTOR3(8, 0, 0));  // touching: a detour with no time
    ASSERT_EQ(pWalker->GetTouchingUnits(), std::vector<CUnit*>{pStander});
    ASSERT_EQ(pWalker->GetState(), UnitState::Resolve);
    EXPECT_EQ(pWalker->GetResolveTimeLeft(), 0.0f);
    // The detour's time has run out: the next step rebuilds toward the goal.
    Frame();
    pWalker->MoveToStep(D3DXVECTOR3(8, 0, 0));
    EXPECT_EQ(pWalker->GetState(), UnitState::Moving);
    EXPECT_EQ(pWalker->GetPath().GetKind(), PathLine);
    EXPECT_TRUE(IsFiniteMatrix(pWalker->GetRootDummy()->GetLocalMatrix()));
}

// B is 3 away, near but not touching. The outer loop runs twice: once with B at full speed, and
// once with B already slowed, in which case A must never slow within 180 frames.
TEST_F(UnitCollisionTest, CrowdedUnitsSlowDownAfterAboutFourAndAHalfSeconds)
{
    for (bool otherSlowed : {false, true})
    {
        m_pManager.reset(new UnitManager(nullptr));
        m_pScene.reset(new Scene(nullptr));
        m_pManager->SetScene(m_pScene.get());
        CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0));
        CUnit* b = AddUnit("B", D3DXVECTOR3(3, 0, 0));
        if (otherSlowed)
            b->SlowDown(0.9f);
        int slowedAt = -1;
        for (int i = 0; i < 180 && slowedAt < 0; ++i)
        {
            Frame();
            a->DetectCollisions();
            a->UpdateCrowding();
            // Any change from the full speed of 10, however small, marks the frame when the
            // slowdown began.
            if (a->GetSpeed() != 10.0f)
                slowedAt = i;
        }
        if (otherSlowed)
        {
            EXPECT_EQ(slowedAt, -1);
            continue;
        }
        ASSERT_GE(slowedAt, 0);
        EXPECT_NEAR(slowedAt * Step, 4.6f, 0.1f);
        // The slowed speed lies between 50% and 75% of 10.
        EXPECT_GE(a->GetSpeed(), 5.0f);
        EXPECT_LE(a->GetSpeed(), 7.5f);
        const float slowed = a->GetSpeed();
        // Three seconds slow while near; then, alone, back to speed.
        for (int i = 0; i < 89; ++i)
        {
            // A must keep exactly the same slowed speed for 89 more frames while B stays near.
            Frame();
            a->DetectCollisions();
            a->UpdateCrowding();
            ASSERT_EQ(a->GetSpeed(), slowed) << i;
        }
        // B moved 50 away is no longer near, so within three frames A is back to speed 10 with a
        // crowd factor of 1.
        b->SetPosition(D3DXVECTOR3(50, 0, 0));
        for (int i = 0; i < 3; ++i)
        {
            Frame();
            a->DetectCollisions();
            a->UpdateCrowding();
        }
        EXPECT_EQ(a->GetSpeed(), 10.0f);
        EXPECT_EQ(a->GetCrowdFactor(), 1.0f);
    }
}

TEST_F(UnitCollisionTest, HeadOnUnitsAvoidWithinTwentyAndTenDegrees)
{
    const struct
    {
        float headingOff, bearingOff;
        bool avoid;
    } cases[] = {
        {0, 0, true},          {19.99f, 0, true}, {-19.99f, 0, true}, {21, 0, false},
        {0, 9.99f, true},      {0, -9.99f, true}, {0, 11, false},     {19.99f, 9.99f, true},
    };
    for (const auto& c : cases)
    {
        CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0));
        // B stands 5 from A, turned by the bearing offset. Its heading is straight back at A,
        // turned by the heading offset. The limits are 20 degrees for the heading and 10 degrees
        // for the bearing.
        const D3DXVECTOR3 at = Turned(D3DXVECTOR3(5, 0, 0), c.bearingOff);
        CUnit* b = AddUnit("B", at);
        b->SetDirection(Turned(D3DXVECTOR3(-1, 0, 0), c.headingOff));
        EXPECT_EQ(a->CanAvoid(b), c.avoid) << c.headingOff << " / " << c.bearingOff;
        // Both must allow it.
        EXPECT_EQ(a->FindAvoidTarget(), nullptr);
        // CanAvoid only judges the geometry. FindAvoidTarget also needs both units to allow
        // avoiding, so it returns nullptr until the second of them allows it.
        a->SetAllowAvoidingCollisions(true);
        EXPECT_EQ(a->FindAvoidTarget(), nullptr);
        b->SetAllowAvoidingCollisions(true);
        EXPECT_EQ(a->FindAvoidTarget(), c.avoid ? b : nullptr);
        // Both units are deleted, because the next row adds units with the same names.
        m_pManager->DeleteUnit("A");
        m_pManager->DeleteUnit("B");
    }
    // Too far: ten radii.
    CUnit* a = AddUnit("C", D3DXVECTOR3(0, 0, 0));
    // With radius 1, ten radii is 10, so a head-on unit at 10.5 is out of reach.
    CUnit* b = AddUnit("D", D3DXVECTOR3(10.5f, 0, 0));
    b->SetDirection(D3DXVECTOR3(-1, 0, 0));
    EXPECT_FALSE(a->CanAvoid(b));
}

TEST_F(UnitCollisionTest, AvoidingStepsAsideAndEndsAfterThreeSeconds)
{
    // The third argument is the radius, 0.5, so B at 4 is within ten radii (5) of A.
    CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0), 0.5f);
    CUnit* b = AddUnit("B", D3DXVECTOR3(4, 0, 0), 0.5f);
    b->SetDirection(D3DXVECTOR3(-1, 0, 0));
    a->SetAllowAvoidingCollisions(true);
    b->SetAllowAvoidingCollisions(true);
    a->SetSpeed(0.5f);
    ASSERT_TRUE(a->GetPath().BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)));
    // CheckAvoid finds B head-on and starts avoiding, with the end three seconds after the timer's
    // current time.
    a->CheckAvoid();
    ASSERT_EQ(a->GetState(), UnitState::Avoid);
    EXPECT_FLOAT_EQ(a->GetAvoidEndTime(), static_cast<float>(a->GetTimer().GetTime()) + 3.0f);
    int frames = 0;
    // Capped at 200 frames so that a state that never ends fails the test instead of hanging it.
    while (a->GetState() == UnitState::Avoid && frames < 200)
    {
        Frame();
        a->AvoidStep();
        ++frames;
    }
    EXPECT_EQ(a->GetState(), UnitState::Moving);
    EXPECT_NEAR(frames * Step, 3.0f, 0.1f);
    // Side 1 turns counter-clockwise: off to +Y.
    EXPECT_GT(a->GetPosition().y, 0.0f);
    // Avoiding, like a push, ends with the goal cleared to all FLT_MAX.
    EXPECT_EQ(a->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
}

TEST_F(UnitCollisionTest, AnAvoidStepFindsTheUnitsItsMoveBringsNearOrTouching)
{
    // A steps 0.1 along +X; B, a little beyond a limit before the step, is
    // within it after. Both with A avoiding and without.
    const struct
    {
        // With radius 0.5, touching is under 1 and near is under 2. At speed 3, one frame's step
        // of 0.1 moves A to 0.1. B at 1.05 is then 0.95 away and touches, at 2.05 it is 1.95 away
        // and near, and at 2.15 it is 2.05 away and neither.
        bool avoiding;
        float otherX;
        bool isNear, touching;
    } cases[] = {
        {true, 1.05f, true, true},  {false, 1.05f, true, true},   // touch limit 1
        {true, 2.05f, true, false}, {false, 2.05f, true, false},  // near limit 2
        {true, 2.15f, false, false}, {false, 2.15f, false, false},
    };
    for (const auto& c : cases)
    {
        m_pManager.reset(new UnitManager(nullptr));
        m_pScene.reset(new Scene(nullptr));
        m_pManager->SetScene(m_pScene.get());
        CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0), 0.5f);
        // A far unit that both of A's lists must leave out.
        AddUnit("Far", D3DXVECTOR3(-30, 0, 0), 0.5f);
        CUnit* b = AddUnit("B", D3DXVECTOR3(c.otherX, 0, 0), 0.5f);
        a->SetAllowAvoidingCollisions(c.avoiding);
        b->SetAllowAvoidingCollisions(true);
        a->SetSpeed(3.0f);
        ASSERT_TRUE(a->GetPath().BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)));
        // A is put straight into Avoid, so AvoidStep runs without CheckAvoid having found a
        // target.
        a->SetState(UnitState::Avoid);
        Frame();
        a->AvoidStep();
        EXPECT_EQ(a->IsNearOtherUnit(), c.isNear) << c.avoiding << " " << c.otherX;
        EXPECT_EQ(a->GetNearbyUnits(), c.isNear ? std::vector<CUnit*>{b} : std::vector<CUnit*>{});
        EXPECT_EQ(a->GetTouchingUnits(), c.touching ? std::vector<CUnit*>{b} : std::vector<CUnit*>{});
        EXPECT_EQ(a->WasCollisionDetected(), c.touching);
        if (!c.touching)
        {
            // The full step of 0.1 is only checked when nothing touches.
            EXPECT_NEAR(a->GetPosition().x, 0.1f, 1e-5f);
        }
    }
}

TEST_F(UnitCollisionTest, PairPassOperations)
{
    // A unit made with no manager starts at speed 10.
    CUnit unit(nullptr);
    unit.SlowDown(0.5f);
    EXPECT_EQ(unit.GetSpeed(), 5.0f);
    EXPECT_EQ(unit.GetUndisturbedSpeed(), 10.0f);
    unit.SlowDown(0.5f);  // once only
    EXPECT_EQ(unit.GetSpeed(), 5.0f);
    unit.Halt();
    EXPECT_EQ(unit.GetSpeed(), 0.0f);
    // Halt keeps the speed it stopped, and RestoreSpeed brings it back. Afterwards the unit is no
    // longer marked as changed by the manager.
    EXPECT_EQ(unit.GetKeptSpeed(), 10.0f);
    unit.RestoreSpeed();
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    EXPECT_FALSE(unit.IsSpeedChangedByManager());

    // A side step: a detour of four points, ten seconds, once at a time.
    unit.SetGetPositionFromSurface(false);
    // The unit has no ground under it, so it is not placed from a surface. It looks along +X.
    unit.SetDirection(D3DXVECTOR3(1, 0, 0));
    // A sidestep through (0, 2, 0) builds a curve path and puts the unit in Resolve for 10
    // seconds.
    unit.Sidestep(D3DXVECTOR3(0, 2, 0));
    EXPECT_TRUE(unit.IsDetourActive());
    EXPECT_EQ(unit.GetState(), UnitState::Resolve);
    EXPECT_EQ(unit.GetResolveTimeLeft(), 10.0f);
    EXPECT_EQ(unit.GetPath().GetKind(), PathCurve);
    unit.Halt();  // not during a detour
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    // A second sidestep during the detour is ignored: control point 1 is still the first
    // sidestep's point.
    unit.Sidestep(D3DXVECTOR3(0, -2, 0));
    EXPECT_EQ(unit.GetPath().GetCurve().GetControlPoints()[1], D3DXVECTOR3(0, 2, 0));
    // RestoreSpeed also ends the detour and brings the state back to Moving.
    unit.RestoreSpeed();
    EXPECT_FALSE(unit.IsDetourActive());
    EXPECT_EQ(unit.GetState(), UnitState::Moving);
    CUnit other(nullptr);
    std::vector<CUnit*> units{&unit, &other};
    // NoUnitHalted is false as soon as any unit in the range has been halted.
    EXPECT_TRUE(NoUnitHalted(units.begin(), units.end()));
    other.Halt();
    EXPECT_FALSE(NoUnitHalted(units.begin(), units.end()));
}
