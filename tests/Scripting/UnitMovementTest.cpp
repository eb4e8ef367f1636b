// Movement steps and placement over a small flat ground with an island that
// no path reaches, and on a tilted plane for the height rate.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Ground/Surface.h"
#include "TestSupport/LogCapture.h"
#include "UnitTestSupport.h"

using namespace UnitTest;

namespace
{
// A point on the island that MakeIslandGround builds. No path from the main ground reaches it, so
// the tests below use it to make path building fail.
const D3DXVECTOR3 Island(11.0f, 11.0f, 0.0f);
}

// Each test gets the island ground installed on the manager before any unit is added, so units
// made by AddGroundUnit read their heights and paths from it.
class UnitGroundTest : public UnitFixture
{
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        // The ground must be generated before the manager is pointed at it. If generation fails,
        // ASSERT_TRUE ends SetUp early and the surface is never handed over.
        ASSERT_TRUE(MakeIslandGround(*m_pScene, m_Surface));
        m_pManager->SetSurface(&m_Surface);
    }
    // AddUnit can return null, and the settings are then skipped. With node smoothing off, paths
    // stay straight between nodes, so the distances and frame counts the tests expect stay
    // predictable. The speed is 3 units a second.
    CUnit* AddGroundUnit(const std::string& name, const D3DXVECTOR3& at, float radius = 0.4f)
    {
        CUnit* pUnit = AddUnit(name, at, radius);
        if (pUnit)
        {
            pUnit->SetGetPositionFromSurface(true);
            pUnit->GetPath().SetSmoothNodePath(false);
            pUnit->SetSpeed(3.0f);
        }
        return pUnit;
    }

    // The ground is held by value, so the address given to the manager stays fixed for the whole
    // test.
    Surface m_Surface;
};

TEST_F(UnitGroundTest, AUnitOnANetPathArrivesAtItsGoal)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    ASSERT_TRUE(pUnit);
    // A freshly added unit starts with a height change rate of 1.
    EXPECT_FLOAT_EQ(pUnit->GetHeightChangeSpeed(), 1.0f);
    const D3DXVECTOR3 goal(5.2f, 12.4f, 0.0f);
    int frames = 0;
    // The `frames == 0` clause forces at least one step. Without it, the state before any path
    // exists could end the loop at once.
    while (!pUnit->IsOnPosition() || frames == 0)
    {
        Frame();
        pUnit->FollowPathStep(goal);
        // The loop stops after 600 frames even if the unit never arrives; the ASSERT below then
        // reports the failure.
        if (++frames > 600)
            break;
    }
    ASSERT_TRUE(pUnit->IsOnPosition());
    EXPECT_NEAR(pUnit->GetPosition().x, goal.x, 1e-4);
    EXPECT_NEAR(pUnit->GetPosition().y, goal.y, 1e-4);
    // The root dummy's translation follows the unit's position exactly after arrival.
    EXPECT_EQ(Translation(pUnit->GetRootDummy()), pUnit->GetPosition());
    // About the path's length at 3 units a second.
    EXPECT_GT(frames * Step, 11.0f / 3.0f);
}

TEST_F(UnitGroundTest, TowardTheIslandTheGoalIsClearedAndArrivalReported)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    const D3DXVECTOR3 start = pUnit->GetPosition();
    // One frame of time, then a single step toward a goal no path reaches.
    Frame();
    pUnit->FollowPathStep(Island);
    // A failed build reports arrival and clears the goal to the all-FLT_MAX marker, and the unit
    // stays where it started.
    EXPECT_TRUE(pUnit->IsOnPosition());
    EXPECT_EQ(pUnit->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(pUnit->GetPosition(), start);
    // BuildPath called directly fails the same way and leaves the goal cleared.
    EXPECT_FALSE(pUnit->BuildPath(Island));
    EXPECT_EQ(pUnit->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    // Turning toward the path's direction counts as done.
    EXPECT_TRUE(pUnit->TurnToPathDirectionStep(Island));
    EXPECT_EQ(pUnit->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));

    // With debug output the failure is drawn and named.
    pUnit->SetOutputDebugInfo(true);
    // With debug output on, the failed step leaves exactly one debug string naming the failure.
    Frame();
    pUnit->FollowPathStep(Island);
    EXPECT_EQ(pUnit->GetDebugStrings(), std::vector<std::string>{"___Debug_Error: Failed to build path"});
}

TEST_F(UnitGroundTest, AGoalChangedOnlyInHeightDoesNotRebuild)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    // The first build sets up the path to (6, 2). Goals with the same x and y are compared against
    // it below.
    ASSERT_TRUE(pUnit->BuildPath(D3DXVECTOR3(6, 2, 0)));
    for (int i = 0; i < 10; ++i)
    {
        Frame();
        pUnit->FollowPathStep(D3DXVECTOR3(6, 2, 0));
    }
    const float travelled = pUnit->GetPathPosition();
    // At 3 units a second and 1/30 s a frame, ten steps cover about 10 × 0.1 = 1.0 along the path,
    // hence the 0.9 bound.
    EXPECT_GT(travelled, 0.9f);
    Frame();
    // Only z differs (25 against 0), so the path is kept and the path position keeps growing
    // instead of restarting.
    pUnit->FollowPathStep(D3DXVECTOR3(6, 2, 25));
    EXPECT_GT(pUnit->GetPathPosition(), travelled);
    // BuildPath with another z still returns true, and it too keeps the current path position.
    EXPECT_TRUE(pUnit->BuildPath(D3DXVECTOR3(6, 2, -4)));
    EXPECT_GT(pUnit->GetPathPosition(), travelled);
    // Beyond a float's epsilon it does.
    Frame();
    // An x shifted by 0.001, well past float epsilon, counts as a new goal. The path is rebuilt
    // and its position starts again at 0.
    pUnit->FollowPathStep(D3DXVECTOR3(6.001f, 2, 0));
    EXPECT_EQ(pUnit->GetPathPosition(), 0.0f);
}

TEST_F(UnitGroundTest, MoveToOntoItsOwnPlaceArrivesWithoutABuild)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    // This build leaves a path and a goal at (3, 3) that MoveToStep must not replace.
    pUnit->BuildPath(D3DXVECTOR3(3, 3, 0));
    ASSERT_FALSE(pUnit->IsOnPosition());
    const PathKind kind = pUnit->GetPath().GetKind();
    // The target has the unit's own x and y (z 9 is ignored), so the step reports arrival without
    // building. The earlier path kind and goal stay as they were.
    pUnit->MoveToStep(D3DXVECTOR3(1.5f, 1.5f, 9));
    EXPECT_TRUE(pUnit->IsOnPosition());
    EXPECT_EQ(pUnit->GetPath().GetKind(), kind);
    EXPECT_EQ(pUnit->GetGoal(), D3DXVECTOR3(3, 3, 0));
}

TEST_F(UnitGroundTest, APausedUnitIsLeftAlone)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    // The push target's z of 7 is dropped: the unit lands on the ground height at (2.5, 1.5).
    ASSERT_TRUE(pUnit->TryPushTo(D3DXVECTOR3(2.5f, 1.5f, 7)));
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(2.5f, 1.5f, 0));  // on the ground
    // The matrix is captured after the push, so the exact comparisons below catch any later change
    // to the transform.
    const D3DXMATRIX matrix = pUnit->GetRootDummy()->GetLocalMatrix();
    for (int i = 0; i < 10; ++i)
    {
        Frame();
        // After TryPushTo the test expects all three step kinds to leave position, goal and
        // transform exactly as they were on every one of the ten frames.
        pUnit->FollowPathStep(D3DXVECTOR3(6, 6, 0));
        pUnit->MoveToStep(D3DXVECTOR3(6, 6, 0));
        pUnit->FollowRoundPathStep(D3DXVECTOR3(4, 4, 0), D3DXVECTOR3(6, 4, 0));
        ASSERT_EQ(pUnit->GetPosition(), D3DXVECTOR3(2.5f, 1.5f, 0)) << i;
        ASSERT_EQ(pUnit->GetGoal(), D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX)) << i;
        ASSERT_EQ(pUnit->GetRootDummy()->GetLocalMatrix(), matrix) << i;
    }
}

TEST_F(UnitGroundTest, PlacementChecksTheGroundAndOtherUnits)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    ASSERT_TRUE(AddGroundUnit("Other", D3DXVECTOR3(5, 5, 0)));
    // Each case gives a target, whether placement succeeds, and the log line expected on refusal.
    // Traced: (3, 3) is free. (5.5, 5) is 0.5 from Other at (5, 5), less than the two 0.4 radii
    // summed (0.8), so it is occupied. (40, 40) lies off the surface.
    const struct
    {
        D3DXVECTOR3 position;
        bool placed;
        const char* message;
    } cases[] = {
        {D3DXVECTOR3(3, 3, 4), true, nullptr},
        {D3DXVECTOR3(5.5f, 5, 0), false,
         "Error in function Unit:SetPosition. Failed to set new position, position already occupied."},
        {D3DXVECTOR3(40, 40, 0), false,
         "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface"},
    };
    for (const auto& c : cases)
    {
        const D3DXVECTOR3 before = pUnit->GetPosition();
        // A fresh capture for each case, so each case's lines are checked alone.
        CLogCapture log;
        EXPECT_EQ(pUnit->SetPositionChecked(c.position), c.placed) << c.position.x;
        if (c.placed)
        {
            // An accepted position takes its z from the ground; the z of 4 is dropped.
            EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(c.position.x, c.position.y, 0));
            EXPECT_EQ(log.GetText(), "");
        }
        else
        {
            EXPECT_EQ(pUnit->GetPosition(), before);
            // A refusal logs the error line followed by a tab-indented line with the unit's name.
            EXPECT_EQ(log.GetLines(), (std::vector<std::string>{c.message, "\tUnit name: \"Walker\""}));
        }
    }
    // Forced: no occupancy test.
    pUnit->SetPositionForced(D3DXVECTOR3(5.2f, 5, 3));
    // Forced placement lands 0.2 from Other, which a checked call would refuse. Its z is still
    // taken from the ground.
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(5.2f, 5, 0));
}

TEST_F(UnitGroundTest, ARandomPlaceOfRangeZeroOnAnOccupiedCentreFailsAfterTenDraws)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    ASSERT_TRUE(AddGroundUnit("Other", D3DXVECTOR3(5, 5, 0)));
    SeedRandom(3);
    // A range of 0 puts every draw on the occupied centre (5, 5), so every attempt fails.
    EXPECT_FALSE(pUnit->SetRandomPositionAround(D3DXVECTOR3(5, 5, 0), 0.0f));
    // The draw that follows the call is compared with the eleventh draw from a fresh seed of 3,
    // proving the failed call consumed exactly ten draws.
    const int next = RandomNext();
    SeedRandom(3);
    for (int i = 0; i < 10; ++i)
        RandomNext();
    EXPECT_EQ(RandomNext(), next);
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(1.5f, 1.5f, 0));

    // With range 1 the unit lands at planar distance 1 from (3, 3), on the circle and not inside
    // it. Its z comes from the ground, not from the 5 given.
    EXPECT_TRUE(pUnit->SetRandomPositionAround(D3DXVECTOR3(3, 3, 5), 1.0f));
    EXPECT_NEAR(UnitMath::PlanarDistance(pUnit->GetPosition(), D3DXVECTOR3(3, 3, 0)), 1.0f, 1e-5);
    EXPECT_EQ(pUnit->GetPosition().z, 0.0f);

    D3DXVECTOR3 point;
    // A random surface point, when one is found, is not occupied by any unit other than this one.
    ASSERT_TRUE(pUnit->FindRandomSurfacePosition(point));
    EXPECT_FALSE(m_pManager->IsPositionOccupied(point, pUnit));
}

TEST_F(UnitGroundTest, APathPositionIsSetWhereItIsFree)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    ASSERT_TRUE(AddGroundUnit("Other", D3DXVECTOR3(4, 1.5f, 0)));
    // The straight path runs along y = 1.5 from x 1.5 to 6.5, a length of 5. Other stands on it at
    // x 4.
    ASSERT_TRUE(pUnit->GetPath().BuildLine(D3DXVECTOR3(1.5f, 1.5f, 0), D3DXVECTOR3(6.5f, 1.5f, 0)));
    // Path position 1 gives x 2.5. That point is 1.5 from Other, more than the 0.8 of the two
    // radii, so it is accepted.
    EXPECT_TRUE(pUnit->SetPositionOnPathChecked(1.0f));
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(2.5f, 1.5f, 0));
    // The unit sits partway along the path, so it has not arrived.
    EXPECT_FALSE(pUnit->IsOnPosition());
    CLogCapture log;
    // Path position 2.5 gives x 4.0, Other's own place, so the move is refused as a collision.
    // Path position −1 lies before the path's start, so no position can be read. Each refusal logs
    // a warning and the name line.
    EXPECT_FALSE(pUnit->SetPositionOnPathChecked(2.5f));
    EXPECT_FALSE(pUnit->SetPositionOnPathChecked(-1.0f));
    EXPECT_EQ(log.GetLines(),
              (std::vector<std::string>{"Warning unable to set new path position, collisions detected.",
                                        "\tUnit name: \"Walker\"",
                                        "Warning unable to set new path position, failed to get position from path.",
                                        "\tUnit name: \"Walker\""}));
}

TEST_F(UnitGroundTest, CustomPathsComeFromTheManager)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    CLogCapture log;
    // "Round" is not registered with the manager. SetCustomPath logs a failure, and
    // BuildIntermediatePath returns false and logs its own error.
    pUnit->SetCustomPath("Round");
    // `value` is a named variable rather than a literal, so it can be passed where the call takes
    // a reference.
    float value = 1.0f;
    EXPECT_FALSE(pUnit->BuildIntermediatePath("Round", value));
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{"Failed to set custom path 'Round' (doesn't exist)",
                                                        "\tUnit name: \"Walker\"",
                                                        "Error at function CUnit::BuildIntermediatePath, no path with "
                                                        "name Round.",
                                                        "\tUnit name: \"Walker\""}));
}

TEST_F(UnitGroundTest, WithoutHeightChangeSpeedAUnitKeepsItsHeightOnHigherGround)
{
    Surface tilted;
    // An 8 × 8 tilted plane, separate from the fixture's flat ground, so height changes show up as
    // the unit moves.
    GeomObject* pPlane = GroundTest::AddGround(*m_pScene, "Plane", 0, 0, 8, 1.0f, GroundTest::TiltedPlane);
    ASSERT_TRUE(tilted.Generate(pPlane, 8, 8));
    for (float rate : {0.0f, 1.0f})
    {
        Object dummy("Climber");
        // The unit has no manager; only its own dummy and the tilted surface are set.
        CUnit unit(nullptr);
        unit.SetRootDummy(&dummy);
        unit.SetSurface(&tilted);
        unit.SetHeightChangeSpeed(rate);
        // Forced placement snaps z to the plane's height at (1, 1), which the next check compares
        // with TiltedPlane directly.
        unit.SetPositionForced(D3DXVECTOR3(1, 1, 0));
        const float z0 = unit.GetPosition().z;
        EXPECT_NEAR(z0, GroundTest::TiltedPlane(1, 1), 1e-4);
        for (int i = 0; i < 15; ++i)
        {
            Frame();
            // Fifteen frames: the first only builds the line, so the unit moves on 14.
            unit.MoveToStep(D3DXVECTOR3(7, 1, 0));
        }
        EXPECT_GT(unit.GetPosition().x, 2.0f);
        // The first step only builds the line.
        EXPECT_NEAR(unit.GetPosition().z, z0 + (rate == 0.0f ? 0.0f : 14 * Step), rate == 0.0f ? 0.0 : 1e-3);
    }
}

// ----------------------------------------------------------------------------
// Bad input: the C++ side of what scripts may pass

TEST_F(UnitGroundTest, NonFiniteNumbersChangeNothingAndLogOneLine)
{
    CUnit* pUnit = AddGroundUnit("Walker", D3DXVECTOR3(1.5f, 1.5f, 0));
    // A path and goal exist first, so the test can check that bad input does not clear or replace
    // them.
    pUnit->BuildPath(D3DXVECTOR3(3, 3, 0));
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Each vector has a single non-finite component, in a different place each time, and with a
    // different kind (NaN, +inf, −inf).
    const D3DXVECTOR3 bad[] = {D3DXVECTOR3(nan, 1, 1), D3DXVECTOR3(1, inf, 1), D3DXVECTOR3(1, 1, -inf)};
    for (const D3DXVECTOR3& p : bad)
    {
        const D3DXVECTOR3 position = pUnit->GetPosition(), goal = pUnit->GetGoal();
        const D3DXMATRIX matrix = pUnit->GetRootDummy()->GetLocalMatrix();
        // Thirteen entry points. For each one, a single bad vector must produce exactly one log
        // line and leave position, goal, transform and a finite speed.
        const std::vector<std::function<void()>> calls = {
            [&] { pUnit->FollowPathStep(p); },
            [&] { pUnit->MoveToStep(p); },
            [&] { pUnit->FollowRoundPathStep(p, D3DXVECTOR3(1, 1, 1)); },
            [&] { pUnit->BuildPath(p); },
            [&] { pUnit->SetPositionChecked(p); },
            [&] { pUnit->SetPositionForced(p); },
            [&] { pUnit->SetRandomPositionAround(p, 1.0f); },
            [&] { pUnit->TurnToPoint(p); },
            [&] { pUnit->TurnToPathDirectionStep(p); },
            [&] { pUnit->TurnToPositionAtOnce(p); },
            [&] { pUnit->TurnByAngle(p.x + p.y + p.z); },
            [&] { pUnit->SetUserAngles(p.x, p.y, p.z); },
            [&] { pUnit->SetSpeed(p.x + p.y + p.z); },
        };
        for (size_t i = 0; i < calls.size(); ++i)
        {
            // The log is captured per call, so the count of 1 belongs to that call alone.
            CLogCapture log;
            // A frame before each call gives the step methods time in which they would otherwise
            // move or turn.
            Frame();
            calls[i]();
            EXPECT_EQ(log.GetLines().size(), 1u) << "call " << i;
            EXPECT_EQ(pUnit->GetPosition(), position) << "call " << i;
            EXPECT_EQ(pUnit->GetGoal(), goal) << "call " << i;
            EXPECT_EQ(pUnit->GetRootDummy()->GetLocalMatrix(), matrix) << "call " << i;
            EXPECT_TRUE(std::isfinite(pUnit->GetSpeed()));
        }
    }
}

TEST_F(UnitGroundTest, ABareUnitNeedsNothing)
{
    // As a script's Unit(): no manager, surface, mesh or root dummy.
    CUnit bare(nullptr);
    CLogCapture log;
    // Without a surface, the checked placement keeps the z it is given (2 here).
    EXPECT_TRUE(bare.SetPositionChecked(D3DXVECTOR3(2, 2, 2)));
    EXPECT_EQ(bare.GetPosition(), D3DXVECTOR3(2, 2, 2));
    bare.SetVisible(false);
    bare.UpdateTransform(0.0f);
    bare.SetUseSmoothRotation(false);
    bare.TurnToPoint(D3DXVECTOR3(2, 2, 9));
    EXPECT_FLOAT_EQ(bare.GetHeading(), Pi / 2);
    Frame();
    // Without a surface, the path step reports arrival.
    bare.FollowPathStep(D3DXVECTOR3(5, 5, 0));
    EXPECT_TRUE(bare.IsOnPosition());
    Frame();
    // The first MoveToStep only sets up the line; the second moves the unit off x = 2.
    bare.MoveToStep(D3DXVECTOR3(5, 5, 0));
    Frame();
    bare.MoveToStep(D3DXVECTOR3(5, 5, 0));
    EXPECT_GT(bare.GetPosition().x, 2.0f);
    // With no manager, collision detection, random placement and linking each return false.
    EXPECT_FALSE(bare.DetectCollisions());
    D3DXVECTOR3 point;
    EXPECT_FALSE(bare.FindRandomSurfacePosition(point));
    EXPECT_FALSE(bare.Link(nullptr));
    EXPECT_FALSE(bare.Unlink(nullptr));
}
