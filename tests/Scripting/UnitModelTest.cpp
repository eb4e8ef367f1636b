// The unit's model and turning without a ground: headings and their
// smoothing, the root dummy's matrix, the box, settings copies, deletion,
// linking, the speed profiles and the turning steps.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "Scripting/UnitMath.h"
#include "TestSupport/LogCapture.h"
#include "UnitTestSupport.h"

using namespace UnitTest;

TEST(UnitHeadingTest, ADirectionGivesItsAnglePlusAQuarterTurn)
{
    const struct
    {
        D3DXVECTOR3 direction;
        float heading;
    } cases[] = {
        {D3DXVECTOR3(1, 0, 0), Pi / 2},      {D3DXVECTOR3(0, 1, 0), Pi},
        {D3DXVECTOR3(-1, 0, 0), 3 * Pi / 2}, {D3DXVECTOR3(0, -1, 0), 0.0f},
        {D3DXVECTOR3(1, -1, 0), Pi / 4},     {D3DXVECTOR3(0, 0, 0), Pi / 2},  // a zero vector
        {D3DXVECTOR3(0, 0, 5), Pi / 2},
    };
    for (const auto& c : cases)
    {
        // The expected heading is the direction's planar angle plus a quarter turn, e.g. (0, -1)
        // has angle -pi/2 and so heading 0, and (1, -1) has -pi/4 and so pi/4. The z component
        // plays no part, so (0, 0, 5) counts as the zero vector, whose angle is 0 and heading
        // pi/2.
        EXPECT_NEAR(CUnit::HeadingFromDirection(c.direction), c.heading, 1e-5)
            << c.direction.x << ", " << c.direction.y;
        // The turning steps' target agrees, the zero vector included.
        EXPECT_NEAR(CUnit::TurnTarget(c.direction), c.heading, 1e-5) << c.direction.x << ", " << c.direction.y;
    }
}

// RampProfile is called with a maximum of 10, a minimum of 1 and both zones 10 long. Inside a zone
// the speed climbs linearly from the minimum, e.g. position 5 gives 1 + 9 * 5 / 10 = 5.5, and at
// 95 the remaining 5 gives the same.
TEST(UnitRampTest, SpeedProfilesOfALongAndAShortPath)
{
    const struct
    {
        float position, length, speed;
    } cases[] = {
        {0, 100, 1.0f},  {5, 100, 5.5f},  {10, 100, 10.0f}, {50, 100, 10.0f}, {90, 100, 10.0f},
        {95, 100, 5.5f}, {100, 100, 1.0f},
        // The zones meet at 5 on a 10-unit path; at 5 neither strict test holds.
        {4, 10, 4.6f},   {6, 10, 4.6f},   {5, 10, 10.0f},   {4.9f, 10, 5.41f},
    };
    // On the short path the slope still uses the 10-unit zones, so 4.9 gives 1 + 9 * 0.49 = 5.41
    // while 5 jumps to the maximum 10.
    for (const auto& c : cases)
        EXPECT_NEAR(RampProfile(10, 1, 10, 10, c.position, c.length), c.speed, 1e-4)
            << c.position << " of " << c.length;
    // Zones of length 0 divide by nothing.
    for (float position : {-1.0f, 0.0f, 0.5f, 1.0f})
    {
        // With both zones 0 the maximum comes back for every position, negative ones and a zero
        // length included.
        EXPECT_EQ(RampProfile(10, 1, 0, 0, position, 1), 10.0f) << position;
        EXPECT_EQ(RampProfile(10, 1, 0, 0, position, 0), 10.0f) << position;
    }
}

// Tests here use the fixture's scene and manager (m_pScene, m_pManager) and its AddUnit and Frame
// helpers.
class UnitModelTest : public UnitFixture
{
};

TEST_F(UnitModelTest, TheConstructorDrawsYThenXAndSetsTheDefaults)
{
    // The same seed is set again before constructing, so the unit draws the same two numbers: y
    // first, then x, each divided by 32767 and normalised as (x, y, 0).
    SeedRandom(99);
    const float y = RandomNext() / 32767.0f, x = RandomNext() / 32767.0f;
    SeedRandom(99);
    CUnit unit(nullptr);
    const D3DXVECTOR3 expected = UnitMath::Normalized(D3DXVECTOR3(x, y, 0));
    EXPECT_NEAR(unit.GetDirection().x, expected.x, 1e-6);
    EXPECT_NEAR(unit.GetDirection().y, expected.y, 1e-6);
    EXPECT_EQ(unit.GetDirection().z, 0.0f);
    // FLT_MAX marks the heading, goal and turn start as not yet set; the first UpdateTransform
    // replaces the heading.
    EXPECT_EQ(unit.GetHeading(), FLT_MAX);
    EXPECT_EQ(unit.GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(unit.GetTurnStartDirection(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_FLOAT_EQ(unit.GetFieldOfView(), Pi / 2);
    EXPECT_FLOAT_EQ(unit.GetRotationSpeed(), Pi / 2);
    EXPECT_EQ(unit.GetAccelerationType(), AccelerationAutomatic);
    EXPECT_EQ(unit.GetLuaReference(), -1);
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    EXPECT_STREQ(unit.GetStateName(), "Moving");
    EXPECT_TRUE(unit.IsOnPosition());
}

TEST_F(UnitModelTest, StateNames)
{
    CUnit unit(nullptr);
    const struct
    {
        int state;
        const char* name;
    } cases[] = {{1, "Moving"}, {2, "Resolve"}, {3, "Avoid"}, {0, ""}, {4, ""}, {-1, ""}};
    // Only states 1 to 3 have names; 0, 4 and the cast -1 all give an empty string.
    for (const auto& c : cases)
    {
        unit.SetState(static_cast<UnitState>(c.state));
        EXPECT_STREQ(unit.GetStateName(), c.name) << c.state;
    }
}

TEST_F(UnitModelTest, TheFirstTransformSnapsTheHeadingAndWritesTheMatrix)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(pUnit);
    Object dummy("Loose");
    // The unit is built outside the manager on a dummy that is not in the scene, so only its own
    // UpdateTransform writes the dummy's matrix.
    CUnit fresh(nullptr);
    fresh.SetRootDummy(&dummy);
    // With surface lookup off, the position's z of 5 stays as given instead of being taken from a
    // ground.
    fresh.SetGetPositionFromSurface(false);
    fresh.SetDirection(D3DXVECTOR3(0, 1, 0));
    fresh.SetPosition(D3DXVECTOR3(3, 4, 5));
    fresh.SetScale(2.0f);
    // The heading starts unset, so this first call takes the target pi at once instead of
    // smoothing toward it.
    fresh.UpdateTransform(5.0f);
    EXPECT_FLOAT_EQ(fresh.GetHeading(), Pi);
    // Scaling x rotation about Z by the heading x translation.
    D3DXMATRIX expected, s, r, t;
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixRotationZ(&r, Pi);
    D3DXMatrixTranslation(&t, 3, 4, 5);
    // D3DX multiplies row vectors, so this product scales first, then rotates, then translates.
    expected = s * r * t;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(dummy.GetLocalMatrix()[i], expected[i], 1e-5) << i;
}

TEST_F(UnitModelTest, SmoothingOffTurnsAtOnceOnTurnsAQuarterInOneSecond)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(pUnit);
    ASSERT_FLOAT_EQ(pUnit->GetHeading(), Pi / 2);

    pUnit->SetUseSmoothRotation(false);
    pUnit->SetDirection(D3DXVECTOR3(-1, 0, 0));
    // With smoothing off the heading jumps from pi/2 to 3pi/2 in one call.
    pUnit->UpdateTransform(0);
    EXPECT_FLOAT_EQ(pUnit->GetHeading(), 3 * Pi / 2);

    pUnit->SetUseSmoothRotation(true);
    pUnit->SetDirection(D3DXVECTOR3(0, 1, 0));  // a quarter turn down to pi
    int steps = 0;
    float previous = pUnit->GetHeading();
    // The cap of 100 keeps a heading that never lands exactly on pi from hanging the test. Each
    // pass must lower the heading strictly.
    while (pUnit->GetHeading() != Pi && steps < 100)
    {
        Frame();
        pUnit->UpdateTransform(0);
        EXPECT_LT(pUnit->GetHeading(), previous);
        previous = pUnit->GetHeading();
        ++steps;
    }
    // At the default rotation speed of pi/2 a quarter turn takes one second, and 30 frames make up
    // that second.
    EXPECT_EQ(steps, 30);
}

TEST_F(UnitModelTest, ATargetHalfATurnAwayTurnsUpwardFromAbove)
{
    CUnit unit(nullptr);
    unit.SetHeading(Pi);
    // Frame gives the following SmoothTurn call its time step.
    Frame();
    // From pi the target 0 is exactly half a turn away either way, and the step goes upward past
    // pi.
    EXPECT_GT(unit.SmoothTurn(0.0f), Pi);
    // Below the target it goes down the short way over 0.
    unit.SetHeading(0.0f);
    // No Frame comes before this call, yet the heading still moves below 0, down the short way.
    const float heading = unit.SmoothTurn(Pi);
    EXPECT_LT(heading, 0.0f);
    // The next step brings it back into range.
    Frame();
    EXPECT_GT(unit.SmoothTurn(Pi), Pi);
}

TEST_F(UnitModelTest, ABoundingBoxScaleWidensAroundTheCentre)
{
    // The third argument gives the unit radius 1.
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0), 1.0f);
    ASSERT_TRUE(pUnit);
    EXPECT_FLOAT_EQ(pUnit->GetRadius(), 1.0f);
    const struct
    {
        float scale;
        D3DXVECTOR3 lo, hi;
    } cases[] = {
        {1.0f, D3DXVECTOR3(-1, -1, 0), D3DXVECTOR3(1, 1, 2)},
        {2.0f, D3DXVECTOR3(-2, -2, -1), D3DXVECTOR3(2, 2, 3)},
        {0.0f, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1)},
    };
    for (const auto& c : cases)
    {
        pUnit->SetBoundingBoxScale(c.scale);
        const std::vector<D3DXVECTOR3>& k = pUnit->GetBoundingBoxCorners();
        ASSERT_EQ(k.size(), 8u);
        // Corner order: the four bottom corners lo-lo, hi-lo, hi-hi, lo-hi, then the same four at
        // the top.
        const D3DXVECTOR3 expected[8] = {
            D3DXVECTOR3(c.lo.x, c.lo.y, c.lo.z), D3DXVECTOR3(c.hi.x, c.lo.y, c.lo.z),
            D3DXVECTOR3(c.hi.x, c.hi.y, c.lo.z), D3DXVECTOR3(c.lo.x, c.hi.y, c.lo.z),
            D3DXVECTOR3(c.lo.x, c.lo.y, c.hi.z), D3DXVECTOR3(c.hi.x, c.lo.y, c.hi.z),
            D3DXVECTOR3(c.hi.x, c.hi.y, c.hi.z), D3DXVECTOR3(c.lo.x, c.hi.y, c.hi.z),
        };
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(k[i], expected[i]) << "scale " << c.scale << " corner " << i;
    }
}

TEST_F(UnitModelTest, AMeshWithoutMeshesHasRadiusZeroAndABoxAtItsOrigin)
{
    Object* pDummy = new Object("EmptyDummy");
    m_pScene->AddObject(pDummy);
    // The mesh object has no meshes, and its box sits at the origin rather than at the (5, 5, 5)
    // passed here.
    GroundTest::AddMeshObject(*m_pScene, "Empty", {}, D3DXVECTOR3(5, 5, 5));
    // Arguments are dummy name, mesh name, unit name.
    CUnit* pUnit = m_pManager->AddUnit("EmptyDummy", "Empty", "Ghost");
    ASSERT_TRUE(pUnit);
    EXPECT_EQ(pUnit->GetRadius(), 0.0f);
    for (const D3DXVECTOR3& corner : pUnit->GetBoundingBoxCorners())
        EXPECT_EQ(corner, D3DXVECTOR3(0, 0, 0));
}

TEST_F(UnitModelTest, ACloneTakesTheSettingsButNotTheAccelerationType)
{
    CUnit source(nullptr), clone(nullptr);
    source.SetAccelerationType(AccelerationManual);
    source.SetSpeed(3.0f);
    source.SetMaxSpeed(7.0f);
    source.SetScale(1.5f);
    source.SetRadius(4.0f);
    source.SetFieldOfView(1.0f);
    source.SetUseAcceleration(true);
    source.SetVariable("mood", "calm");
    // Speed and scale are copied. Acceleration type, radius, field of view and script variables
    // keep the clone's own values.
    clone.CopySettings(source);
    EXPECT_EQ(clone.GetAccelerationType(), AccelerationAutomatic);
    EXPECT_EQ(clone.GetSpeed(), 3.0f);
    EXPECT_EQ(clone.GetScale(), 1.5f);
    EXPECT_EQ(clone.GetRadius(), 0.0f);
    EXPECT_FLOAT_EQ(clone.GetFieldOfView(), Pi / 2);
    std::string value;
    EXPECT_FALSE(clone.GetVariable("mood", value));
    EXPECT_TRUE(source.GetVariable("mood", value));
    EXPECT_EQ(value, "calm");
}

TEST_F(UnitModelTest, DeletingAUnitTakesItOffTheListAndHidesItsGeometry)
{
    CUnit* pFirst = AddUnit("First", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(AddUnit("Second", D3DXVECTOR3(5, 0, 0)));
    ASSERT_TRUE(AddUnit("Third", D3DXVECTOR3(10, 0, 0)));
    // Ids count from 1 in order of adding.
    EXPECT_EQ(pFirst->GetId(), 1);
    GeomObject* pMesh = m_pScene->GetGeomObject("SecondMesh");
    ASSERT_TRUE(pMesh->IsVisible());
    // The fixture names each unit's mesh "<name>Mesh". Deleting the unit hides that mesh but keeps
    // the object in the scene.
    m_pManager->DeleteUnit("Second");
    EXPECT_FALSE(pMesh->IsVisible());
    ASSERT_EQ(m_pManager->GetUnitCount(), 2);
    // The list closes up after a deletion, so Third moves down to index 1. Any index outside
    // 0..count-1 yields nullptr.
    EXPECT_EQ(m_pManager->GetUnitByIndex(1)->GetName(), "Third");
    EXPECT_EQ(m_pManager->GetUnitByIndex(2), nullptr);
    EXPECT_EQ(m_pManager->GetUnitByIndex(-1), nullptr);
    // Ids are never reused.
    CUnit* pFourth = AddUnit("Fourth", D3DXVECTOR3(20, 0, 0));
    // After three units have been added, the next id is 4 even though Second's id 2 is free.
    EXPECT_EQ(pFourth->GetId(), 4);
    EXPECT_EQ(m_pManager->GetUnitByIndex(2), pFourth);

    CLogCapture log;
    // A second delete of the same name logs one error line.
    m_pManager->DeleteUnit("Second");
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Error while deleting unit. No unit with name. \"Second\""});
}

TEST_F(UnitModelTest, AddingNeedsADummyAMeshAndAFreeName)
{
    ASSERT_TRUE(AddUnit("Walker", D3DXVECTOR3(0, 0, 0)));
    const struct
    {
        const char *dummy, *mesh, *name, *message;
    } cases[] = {
        {"Nothing", "WalkerMesh", "A", "Error while adding unit. Unit dummy name \"Nothing\" is incorrect"},
        {"WalkerDummy", "WalkerDummy", "A", "Error while adding unit. Unit mesh name \"WalkerDummy\" is incorrect"},
        {"WalkerDummy", "WalkerMesh", "Walker", "Error while adding unit. Unit with name \"Walker\" already exist."},
    };
    for (const auto& c : cases)
    {
        CLogCapture log;
        // Each refusal returns nullptr and logs exactly one line.
        EXPECT_EQ(m_pManager->AddUnit(c.dummy, c.mesh, c.name), nullptr);
        EXPECT_EQ(log.GetLines(), std::vector<std::string>{c.message});
    }
    // A geometry object may be the dummy.
    EXPECT_NE(m_pManager->AddUnit("WalkerMesh", "WalkerMesh", "B"), nullptr);
    EXPECT_EQ(m_pManager->GetUnitCount(), 2);
}

TEST_F(UnitModelTest, ManagerQueriesArePlanarAndStrict)
{
    CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0), 1.0f);
    CUnit* b = AddUnit("B", D3DXVECTOR3(2, 0, 50), 1.0f);
    CUnit* c = AddUnit("C", D3DXVECTOR3(-2, 0, 50), 1.0f);
    // Exactly at the radii sum: free; heights do not count.
    EXPECT_FALSE(m_pManager->IsPositionOccupied(D3DXVECTOR3(0, 2, 0), a));
    EXPECT_FALSE(m_pManager->IsOverlapping(a));
    EXPECT_TRUE(m_pManager->IsPositionOccupied(D3DXVECTOR3(1.9f, 0, 0), a));
    // Equal distances: the earlier unit.
    EXPECT_EQ(m_pManager->FindNearestUnit(a), b);
    // From B, C is 4 away and A about 50.04, so C wins, unlike the planar occupancy test.
    EXPECT_EQ(m_pManager->FindNearestUnit(b), c);
    m_pManager->DeleteUnit("B");
    m_pManager->DeleteUnit("A");
    // With only C left there is no other unit to return.
    EXPECT_EQ(m_pManager->FindNearestUnit(c), nullptr);
    CLogCapture log;
    // Destroying the manager logs a single line.
    m_pManager.reset();
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Unit manager deleted. "});
}

TEST_F(UnitModelTest, LinkingKeepsTheWorldPlaceAndRefusesLoops)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(10, 0, 0));
    ASSERT_TRUE(pUnit);
    // World matrices are refreshed by Update on the root, so it is called before each world
    // position is read.
    m_pScene->GetRoot()->Update();
    Object* pHat = new Object("Hat");
    m_pScene->AddObject(pHat);
    pHat->SetMatrix(ObjectTest::Translation(12, 3, 0));
    m_pScene->GetRoot()->Update();

    // Link reparents the object under the unit's root dummy and recomputes its local matrix, so
    // its world place (12, 3) stays unchanged.
    ASSERT_TRUE(pUnit->Link(pHat));
    EXPECT_EQ(pHat->GetParent(), pUnit->GetRootDummy());
    m_pScene->GetRoot()->Update();
    const D3DXVECTOR3 world = *pHat->GetWorldPosition();
    EXPECT_NEAR(world.x, 12, 1e-4);
    EXPECT_NEAR(world.y, 3, 1e-4);

    // Unlink returns the object to the scene root, again keeping its world place.
    ASSERT_TRUE(pUnit->Unlink(pHat));
    EXPECT_EQ(pHat->GetParent(), m_pScene->GetRoot());
    m_pScene->GetRoot()->Update();
    EXPECT_NEAR(pHat->GetWorldPosition()->x, 12, 1e-4);

    // The root dummy itself, or one above it, would close a loop.
    for (Object* pBad : {pUnit->GetRootDummy(), static_cast<Object*>(m_pScene->GetRoot())})
    {
        CLogCapture log;
        EXPECT_FALSE(pUnit->Link(pBad));
        EXPECT_EQ(log.GetLines().size(), 1u);
    }
    EXPECT_EQ(pUnit->GetRootDummy()->GetParent(), m_pScene->GetRoot());
}

TEST_F(UnitModelTest, ManualAccelerationGrowsAtItsRateAndStopsAtTheDestination)
{
    CUnit unit(nullptr);
    unit.SetUseAcceleration(true);
    unit.SetAccelerationType(AccelerationManual);
    unit.SetSpeed(1.0f);
    unit.SetDestSpeed(10.0f);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
        unit.UpdateSpeed();
    }
    // Manual acceleration moves the speed toward the destination speed by a fixed rate per frame:
    // from 1 it reaches 5.05 after 30 frames.
    EXPECT_NEAR(unit.GetSpeed(), 5.05f, 1e-3);
    for (int i = 0; i < 60; ++i)
    {
        Frame();
        unit.UpdateSpeed();
    }
    // Sixty more frames would carry it past 10, but it stops at exactly 10.
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    // Down again; no distance reaches the destination at once.
    unit.SetDestSpeed(2.0f);
    // A deceleration distance of 0 drops the speed straight to the destination in one update.
    unit.SetDecelerationDistance(0.0f);
    Frame();
    unit.UpdateSpeed();
    EXPECT_EQ(unit.GetSpeed(), 2.0f);
}

TEST_F(UnitModelTest, AutomaticAccelerationFollowsThePathPosition)
{
    CUnit unit(nullptr);
    unit.SetGetPositionFromSurface(false);
    unit.SetUseAcceleration(true);
    ASSERT_TRUE(unit.GetPath().BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0)));
    // Automatic acceleration reads the position along the 100-unit path and gives the same speeds
    // RampProfile(10, 1, 10, 10, ...) gives: 1 at 0 and 5.5 at 5 and at 95.
    for (const auto& c : {std::make_pair(0.0f, 1.0f), std::make_pair(5.0f, 5.5f), std::make_pair(95.0f, 5.5f)})
    {
        ASSERT_TRUE(unit.SetPositionOnPathChecked(c.first));
        unit.UpdateSpeed();
        EXPECT_NEAR(unit.GetSpeed(), c.second, 1e-4) << c.first;
    }
}

// ----------------------------------------------------------------------------
// Turning

class UnitTurningTest : public UnitFixture
{
};

TEST_F(UnitTurningTest, TowardItselfIsDoneAtOnceAndStraightAboveFacesTheZeroDirection)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(1, 2, 3));
    ASSERT_TRUE(pUnit);
    const D3DXMATRIX before = pUnit->GetRootDummy()->GetLocalMatrix();
    // A target at the unit's own position counts as reached. The matrix and the direction (1, 0,
    // 0) are left as they were.
    EXPECT_TRUE(pUnit->TurnToPoint(D3DXVECTOR3(1, 2, 3)));
    EXPECT_EQ(pUnit->GetRootDummy()->GetLocalMatrix(), before);
    EXPECT_EQ(pUnit->GetDirection(), D3DXVECTOR3(1, 0, 0));

    pUnit->SetUseSmoothRotation(false);
    // A point straight above differs only in z, so the planar direction becomes the zero vector.
    // Its heading is pi/2, the same as for +X, and the matrix stays finite.
    EXPECT_TRUE(pUnit->TurnToPoint(D3DXVECTOR3(1, 2, 30)));
    EXPECT_EQ(pUnit->GetDirection(), D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(pUnit->GetHeading(), Pi / 2);
    EXPECT_TRUE(IsFiniteMatrix(pUnit->GetRootDummy()->GetLocalMatrix()));
}

TEST_F(UnitTurningTest, WithoutSmoothingATurnToAPointCompletesInOneCall)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    pUnit->SetUseSmoothRotation(false);
    Frame();
    EXPECT_TRUE(pUnit->TurnToPoint(D3DXVECTOR3(-5, 0, 0)));
    EXPECT_FLOAT_EQ(pUnit->GetHeading(), 3 * Pi / 2);
    // Once the turn completes, the turn start direction is reset to the unset marker.
    EXPECT_EQ(pUnit->GetTurnStartDirection(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    // The matrix is written without moving the unit.
    EXPECT_EQ(Translation(pUnit->GetRootDummy()), D3DXVECTOR3(0, 0, 0));
}

TEST_F(UnitTurningTest, TheRotationRampSpeedsUpToTheMiddleAndSlowsDownToTheEnd)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    pUnit->SetUseRotationAcceleration(true);
    // From pi/2 (facing +X) up to pi (facing +Y).
    std::vector<float> headings{pUnit->GetHeading()};
    bool done = false;
    // With rotation acceleration on, each call advances the turn by one frame and returns true
    // once the heading lands on the target.
    for (int i = 0; i < 400 && !done; ++i)
    {
        Frame();
        done = pUnit->TurnToPoint(D3DXVECTOR3(0, 10, 0));
        headings.push_back(pUnit->GetHeading());
    }
    ASSERT_TRUE(done);
    EXPECT_FLOAT_EQ(headings.back(), Pi);
    const float minimum = Pi / 20, maximum = Pi / 2;
    // The first step turns at the minimum rate of pi/20 per second.
    EXPECT_NEAR((headings[1] - headings[0]) / Step, minimum, 1e-3);
    float fastest = 0.0f, atMiddle = 0.0f;
    for (size_t i = 1; i < headings.size(); ++i)
    {
        const float rate = (headings[i] - headings[i - 1]) / Step;
        EXPECT_GE(rate, 0.0f) << i;
        if (rate > fastest)
        {
            fastest = rate;
            // atMiddle records the heading at the start of the fastest step, which is expected
            // near 3pi/4, halfway from pi/2 to pi.
            atMiddle = headings[i - 1];
        }
    }
    EXPECT_NEAR(fastest, maximum, 0.06);
    EXPECT_NEAR(atMiddle, 3 * Pi / 4, 0.06);
    // The last full step before the snap is slow again.
    const float lastRate = (headings[headings.size() - 2] - headings[headings.size() - 3]) / Step;
    EXPECT_LT(lastRate, minimum + 0.1f);

    // Switched off, the rotation speed becomes the maximum.
    pUnit->SetRotationSpeed(0.1f);
    pUnit->SetUseRotationAcceleration(false);
    // Turning rotation acceleration off replaces the 0.1 just set with the maximum pi/2.
    EXPECT_FLOAT_EQ(pUnit->GetRotationSpeed(), maximum);
}

TEST_F(UnitTurningTest, AtOnceAndByAnAngle)
{
    CUnit* pUnit = AddUnit("Walker", D3DXVECTOR3(0, 0, 0));
    // The target's z is ignored: (0, -3) normalises to (0, -1), heading 0.
    pUnit->TurnToPositionAtOnce(D3DXVECTOR3(0, -3, 7));
    EXPECT_FLOAT_EQ(pUnit->GetHeading(), 0.0f);
    EXPECT_EQ(pUnit->GetDirection(), D3DXVECTOR3(0, -1, 0));
    pUnit->SetUseSmoothRotation(false);
    // Turning (0, -1) by +pi/2 counter-clockwise gives (1, 0), heading pi/2.
    pUnit->TurnByAngle(Pi / 2);
    EXPECT_NEAR(pUnit->GetDirection().x, 1.0f, 1e-6);
    EXPECT_NEAR(pUnit->GetHeading(), Pi / 2, 1e-5);
}

TEST_F(UnitTurningTest, TheFieldOfViewTakesHalfItsAngleEachWay)
{
    CUnit* pUnit = AddUnit("Watcher", D3DXVECTOR3(0, 0, 0));
    const struct
    {
        float degrees;
        bool seen;
    } cases[] = {{0, true}, {45, true}, {-45, true}, {46, false}, {-46, false}, {180, false}};
    for (const auto& c : cases)
    {
        const float a = c.degrees * Pi / 180.0f;
        CUnit other(nullptr);
        other.SetPosition(D3DXVECTOR3(10 * std::cos(a), 10 * std::sin(a), 0));
        EXPECT_EQ(pUnit->IsInFieldOfView(&other), c.seen) << c.degrees;
    }
    // The unit itself and a null pointer are never in view.
    EXPECT_FALSE(pUnit->IsInFieldOfView(pUnit));
    EXPECT_FALSE(pUnit->IsInFieldOfView(nullptr));
}

TEST_F(UnitModelTest, APathIsBlockedAheadWhereAnotherUnitStands)
{
    CUnit* a = AddUnit("A", D3DXVECTOR3(0, 0, 0));
    AddUnit("B", D3DXVECTOR3(5, 0.5f, 0));
    CPath path;
    path.SetUseSurface(false);
    ASSERT_TRUE(path.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    const struct
    {
        float range;
        int count;
        bool blocked;
    } cases[] = {
        {10, 10, true},  // a sample at 4, 5 and 6 is within two radii of B
        {3, 10, false},  // not that far
        {-1, 10, true},  // a negative range
        {10, 0, false},  // no samples
        {10, 1, true},   // the one sample, at the line's end, finds no position
    };
    for (const auto& c : cases)
        EXPECT_EQ(path.IsBlockedAhead(a, m_pManager.get(), c.range, c.count), c.blocked) << c.range << " " << c.count;
    // Without a manager only the path's end blocks.
    EXPECT_FALSE(path.IsBlockedAhead(a, nullptr, 9, 9));
    EXPECT_TRUE(path.IsBlockedAhead(a, nullptr, 10, 10));
}
