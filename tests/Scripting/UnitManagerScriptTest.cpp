// The manager's custom paths, its collision pairs and the bad-argument
// behaviour of both Lua classes, driven by scripts where scripts reach it.
#include <cmath>
#include <limits>

#include "Scripting/Path.h"
#include "UnitScriptTestSupport.h"

using namespace UnitScriptTest;

namespace
{
// Compares each coordinate within 1e-3, and labels a failure with the point's name.
void ExpectPoint(const D3DXVECTOR3& actual, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, z, 1e-3f) << what;
}
}  // namespace

TEST_F(UnitScriptFixture, FilletRectOutlinesARoundedRectangleClockwise)
{
    // The first two points give the rectangle's axis from (0, 0) to (10, 0). In the third point, x
    // = 2 is the distance of each side from the axis, and y sets the point count, raised here to 5
    // from a smaller value as the note below shows.
    ASSERT_TRUE(Run("Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(10, 0, 0) "
                    "Units:AddCustomPathPoint(2, 5, 0) Units:BuildCustomPath('Rect', 'FilletRect')"));
    CPath* pPath = m_pManager->GetCustomPath("Rect");
    ASSERT_NE(pPath, nullptr);
    const std::vector<D3DXVECTOR3>& p = pPath->GetCurve().GetControlPoints();
    ASSERT_EQ(p.size(), 24u);
    // The outline starts at the middle of the upper side, (5, 2), and runs along +X. It then goes
    // round (10, 0) and back along y = -2: clockwise.
    ExpectPoint(p[0], 5, 2, 0, "first");
    ExpectPoint(p[1], 7.5f, 2, 0, "second");
    ExpectPoint(p[2], 10, 2, 0, "end of side one");
    // The arc around (10, 0): a = pi / 7 from the azimuth of -n = pi/2.
    bool upper = false, lower = false;
    // The arc has radius 2 and steps of pi/7 from pi/2 down to -pi/2. Its six inner points sit at
    // angles of ±pi/14, ±3pi/14 and ±5pi/14. Those at ±pi/14 are at (10 + 2cos(pi/14),
    // ±2sin(pi/14)), which is about (11.95, ±0.445).
    for (int i = 3; i <= 8; ++i)
    {
        if (std::fabs(p[i].x - 11.95f) < 0.01f && std::fabs(p[i].y - 0.445f) < 0.01f)
            upper = true;
        if (std::fabs(p[i].x - 11.95f) < 0.01f && std::fabs(p[i].y + 0.445f) < 0.01f)
            lower = true;
    }
    EXPECT_TRUE(upper && lower);
    // The lower side runs from x = 10 down to 0 in steps of 2, which gives six points.
    for (int k = 0; k <= 5; ++k)
        ExpectPoint(p[9 + k], 10.0f - 2.0f * k, -2, 0, "side two");
    ExpectPoint(p[21], 0, 2, 0, "end of the arc around P0");
    ExpectPoint(p[22], 2.5f, 2, 0, "side one again");
    // The last point repeats the first and closes the loop. That is 24 points in all.
    ExpectPoint(p[23], 5, 2, 0, "the first repeated");
    // A build that succeeds uses up the gathered points.
    EXPECT_TRUE(m_pManager->GetPathPoints().empty());

    // The count: 2.9 is raised to 5, 8.7 gives 8 (half 4): 2*4 + 24 + 5.
    const struct
    {
        float count;
        size_t points;
    } counts[] = {{2.9f, 24u}, {8.7f, 37u}};
    int i = 0;
    for (const auto& c : counts)
    {
        // Each count gets its own name, because building a name that already exists is refused, as
        // the next test shows.
        const std::string name = "Count" + std::to_string(i++);
        m_pManager->AddCustomPathPoint(0, 0, 0);
        m_pManager->AddCustomPathPoint(10, 0, 0);
        m_pManager->AddCustomPathPoint(2, c.count, 0);
        m_pManager->BuildCustomPath(name, "FilletRect");
        ASSERT_NE(m_pManager->GetCustomPath(name), nullptr) << c.count;
        EXPECT_EQ(m_pManager->GetCustomPath(name)->GetCurve().GetControlPoints().size(), c.points) << c.count;
    }
}

TEST_F(UnitScriptFixture, CustomPathBuildsKeepOrDropTheirPoints)
{
    // A quiet NaN for the non-finite case below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CLogCapture log;
    // A bad type keeps the points for a second call.
    m_pManager->AddCustomPathPoint(1, 1, 0);
    m_pManager->AddCustomPathPoint(5, 1, 0);
    // Curvy is not a path type. Nothing is built, and the two points stay for the next call.
    m_pManager->BuildCustomPath("Line", "Curvy");
    EXPECT_EQ(m_pManager->GetPathPoints().size(), 2u);
    m_pManager->BuildCustomPath("Line", "Points");
    ASSERT_NE(m_pManager->GetCustomPath("Line"), nullptr);
    // Points builds a straight line from (1, 1) to (5, 1), length 4.
    EXPECT_FLOAT_EQ(m_pManager->GetCustomPathLength("Line"), 4.0f);

    // A failed rebuild leaves the name without a path, and refused.
    m_pManager->AddCustomPathPoint(1, 1, 0);
    // A rebuild with a single point fails. The name keeps its entry, with no path and a length of
    // 0.
    m_pManager->RebuildCustomPath("Line", "Points");
    EXPECT_TRUE(log.HasLine("Error at function UnitManager::BuildCustomPathPoints failed to build new path."));
    EXPECT_EQ(m_pManager->GetCustomPath("Line"), nullptr);
    EXPECT_TRUE(m_pManager->HasCustomPathEntry("Line"));
    EXPECT_FLOAT_EQ(m_pManager->GetCustomPathLength("Line"), 0.0f);
    m_pManager->AddCustomPathPoint(1, 1, 0);
    m_pManager->AddCustomPathPoint(3, 1, 0);
    // BuildCustomPath refuses a name that already has an entry, even an empty one. Only
    // RebuildCustomPath replaces it.
    m_pManager->BuildCustomPath("Line", "Points");
    EXPECT_TRUE(log.HasLine("Error at function UnitManager::BuildCustomPath failed to build new path, path with name Line already exist."));
    // A unit asked for it is told there is none.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle') A:SetCustomPath('Line')"));
    // SetCustomPath on the empty entry logs that the path does not exist.
    EXPECT_TRUE(log.HasLine("Failed to set custom path 'Line' (doesn't exist)"));

    // Non-finite points build nothing.
    m_pManager->AddCustomPathPoint(1, 1, 0);
    m_pManager->AddCustomPathPoint(nan, 1, 0);
    // A NaN coordinate builds no Polyline, and an infinite one builds no PointsSurface. The points
    // are dropped in both cases, so the list is empty afterwards.
    m_pManager->BuildCustomPath("NaN", "Polyline");
    EXPECT_EQ(m_pManager->GetCustomPath("NaN"), nullptr);
    m_pManager->AddCustomPathPoint(1, 1, 0);
    m_pManager->AddCustomPathPoint(1, std::numeric_limits<float>::infinity(), 0);
    m_pManager->BuildCustomPath("Inf", "PointsSurface");
    EXPECT_EQ(m_pManager->GetCustomPath("Inf"), nullptr);
    EXPECT_TRUE(m_pManager->GetPathPoints().empty());

    // FilletRect on a zero axis: one line, nothing built; too few points keep them.
    const size_t before = log.GetLines().size();
    m_pManager->AddCustomPathPoint(3, 3, 0);
    m_pManager->AddCustomPathPoint(3, 3, 0);
    m_pManager->AddCustomPathPoint(1, 5, 0);
    // Equal first and second points give an axis of zero length. Exactly one line is logged and
    // nothing is built.
    m_pManager->BuildCustomPath("Flat", "FilletRect");
    EXPECT_EQ(log.GetLines().size(), before + 1) << log.GetText();
    EXPECT_EQ(m_pManager->GetCustomPath("Flat"), nullptr);
    m_pManager->AddCustomPathPoint(3, 3, 0);
    // A single point is too few for FilletRect. It is kept, so the list still holds one point.
    m_pManager->BuildCustomPath("Few", "FilletRect");
    EXPECT_EQ(m_pManager->GetPathPoints().size(), 1u);
    m_pManager->ReversePathPoints();
    // Points with that one point, after the reverse, builds nothing.
    m_pManager->BuildCustomPath("Few", "Points");
    EXPECT_EQ(m_pManager->GetCustomPath("Few"), nullptr);
}

TEST_F(UnitScriptFixture, PointsSurfaceJoinsNetSearchesAndSkipsPointsOffTheGround)
{
    CLogCapture log;
    // Every destination off the ground: nothing collected, the CPath text.
    m_pManager->AddCustomPathPoint(1.5f, 1.5f, 0);
    // (40, 40) is off the ground net, so its leg is skipped with a warning. That leaves fewer than
    // two points, and CPath refuses to build.
    m_pManager->AddCustomPathPoint(40, 40, 0);
    m_pManager->BuildCustomPath("Nowhere", "PointsSurface");
    EXPECT_TRUE(log.HasLine("Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found"));
    EXPECT_TRUE(log.HasLine("Error at function CPath::BuildCustomPath not enough points, must be at least 2."));
    EXPECT_EQ(m_pManager->GetCustomPath("Nowhere"), nullptr);

    // A closed request over the net, one leg skipped.
    m_pManager->AddCustomPathPoint(1.5f, 1.5f, 0);
    // Five points, with the loop closing back at (1.5, 1.5). The off-ground point is skipped. The
    // straight legs 4 + 4 + about 5.66 sum to about 13.7, and the path is only required to be
    // longer than 8.
    m_pManager->AddCustomPathPoint(5.5f, 1.5f, 0);
    m_pManager->AddCustomPathPoint(40, 40, 0);
    m_pManager->AddCustomPathPoint(5.5f, 5.5f, 0);
    m_pManager->AddCustomPathPoint(1.5f, 1.5f, 0);
    m_pManager->BuildCustomPath("Loop", "PointsSurface");
    CPath* pPath = m_pManager->GetCustomPath("Loop");
    ASSERT_NE(pPath, nullptr);
    EXPECT_GT(pPath->GetLength(), 8.0f);
    // Toward the island the search fails: nothing stored.
    m_pManager->AddCustomPathPoint(1.5f, 1.5f, 0);
    // (10.5, 10.5) is on ground the search cannot reach from the start, so the build fails. Unlike
    // the failed rebuild above, no entry for the name is left.
    m_pManager->AddCustomPathPoint(10.5f, 10.5f, 0);
    m_pManager->BuildCustomPath("Island", "PointsSurface");
    EXPECT_TRUE(log.HasLine("Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths."));
    EXPECT_EQ(m_pManager->GetCustomPath("Island"), nullptr);
    EXPECT_FALSE(m_pManager->HasCustomPathEntry("Island"));
}

TEST_F(UnitScriptFixture, AUnitFollowsACustomPathAndJoinsOneMidway)
{
    // Two custom polylines. The Lane coroutine puts the unit on Lane and calls Move every frame.
    // At speed 3 with no ground placement, the unit follows the line from (2.5, 2.5).
    ASSERT_TRUE(Run("Units:AddCustomPathPoint(2.5, 2.5, 0) Units:AddCustomPathPoint(6.5, 2.5, 0) "
                    "Units:BuildCustomPath('Lane', 'Polyline')\n"
                    "Units:AddCustomPathPoint(6.5, 2.5, 0) Units:AddCustomPathPoint(6.5, 6.5, 0) "
                    "Units:BuildCustomPath('Turn', 'Polyline')\n"
                    "function Unit:Lane() self:SetCustomPath('Lane') while true do self:Move() coroutine.yield() end end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Lane')\n"
                    "A:SetGetPositionFromSurface(false) A:SetSpeed(3)"));
    // 20 frames at speed 3 move the unit 2 along Lane, to about x = 4.5, assuming 30 frames a
    // second as the other frame counts here do.
    for (int i = 0; i < 20; ++i)
        Frame();
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    EXPECT_NEAR(pUnit->GetPosition().x, 4.5f, 0.11f);
    EXPECT_NEAR(pUnit->GetPosition().y, 2.5f, 1e-3f);
    // Joining the Turn path midway returns a number to the script, and an unknown name returns
    // nil.
    ASSERT_TRUE(Run("Joined = A:BuildIntermediatePath('Turn', 1)"));
    lua_getglobal(L, "Joined");
    EXPECT_TRUE(lua_isnumber(L, -1));
    lua_pop(L, 1);
    ASSERT_TRUE(Run("Missing = A:BuildIntermediatePath('NoSuchPath', 1)"));
    lua_getglobal(L, "Missing");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// ---------------------------------------------------------------------------
// Bad arguments: every row called with nothing logs its own text (and the
// unit-name line where the row has one) and leaves the stack as the row says.

struct BadCall
{
    const char* call;         // the Lua call on the unit A or the manager Units
    const char* firstLine;    // the first line logged, or "" for none
    bool unitLine;            // whether the unit-name line follows
};

// Parameterised over the BadCall rows listed below.
class UnitBadArgumentTest : public UnitScriptFixture, public testing::WithParamInterface<BadCall>
{
};

TEST_P(UnitBadArgumentTest, LogsItsTextAndGoesOn)
{
    // The unit A is added before the log capture starts, so its lines are not counted.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')"));
    CLogCapture log;
    // Run must still succeed: each bad call logs a message but raises nothing into the script.
    ASSERT_TRUE(Run(std::string("Result = ") + GetParam().call));
    const std::vector<std::string> lines = log.GetLines();
    // An empty firstLine means the call is expected to log nothing at all.
    if (*GetParam().firstLine == 0)
    {
        EXPECT_TRUE(lines.empty()) << log.GetText();
        return;
    }
    ASSERT_FALSE(lines.empty()) << GetParam().call;
    EXPECT_EQ(lines[0], GetParam().firstLine);
    if (GetParam().unitLine)
    {
        ASSERT_GE(lines.size(), 2u);
        // The unit-name line follows the error, with a leading tab, on rows that have it.
        EXPECT_EQ(lines[1], "\tUnit name: \"Deer\"");
    }
    // No row may produce a stack-size report, so each bad call leaves the Lua stack as it was.
    EXPECT_EQ(log.GetText().find("Stack size"), std::string::npos) << log.GetText();
}

// Each row pairs a call with its exact first logged line. Rows with an empty text are calls that
// are accepted or ignored with nothing logged, such as extra or missing arguments to getters.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnitBadArgumentTest,
    testing::Values(
        BadCall{"A:SetPosition()", "Units Error: bad parameters at function Unit::SetPosition", true},
        BadCall{"A:ForceSetPosition(1, 'x', 2)", "Units Error: bad parameters at function Unit::ForceSetPosition", true},
        BadCall{"A:SetRandomPosition(1, 2, 3)",
                "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.", true},
        BadCall{"A:StartUnblockedAnimation('a', 1, true)",
                "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation", true},
        BadCall{"A:StartUnblockedAnimation('a', 1, true, 0)",
                "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation", true},
        BadCall{"A:StartUnblockedAnimationBlending()",
                "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending", true},
        BadCall{"A:GetAnimationLength()",
                "Units Error: bad parameters at function AnimationController::GetAnimationLength", false},
        BadCall{"A:FollowPath(1, 2)", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)", true},
        BadCall{"A:FollowRoundPath()", "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. ", false},
        BadCall{"A:FollowRoundPathPos(1, 2, 3, 4, 5)",
                "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number", true},
        BadCall{"A:TurnToObject()", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)", true},
        BadCall{"A:c_TurnToUnit(5)", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)", true},
        BadCall{"A:TurnToPositionAtOnce(1, 2)",
                "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)", false},
        BadCall{"A:SetZPosChangeSpeed(-1)", "Units Error: Unable to set ZPosChangeSpeed as negative value. ", false},
        BadCall{"A:SetAnimationSpeed('walk')",
                "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number", true},
        BadCall{"A:SetAccelerationType('automatic')",
                "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).",
                false},
        BadCall{"A:GetRandomSurfacePosition('x')",
                "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number ", true},
        BadCall{"A:IsInFOV()", "Error at function CUnit::IsInfront bad parameter 1, expected unit.", true},
        BadCall{"A:SetVariable('k')", "Error at function CUnit::SetVariable bad parameter 1, expected string.", true},
        BadCall{"A:AddSetAnimationParameters('a', 1)",
                "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.", true},
        BadCall{"A:SetScale(true)", "Error at function CUnit::SetScale bad parameter 1, expected float.", true},
        BadCall{"A:AddCoroutine()", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.", true},
        BadCall{"A:SetUserAngles(1, 2)", "Units Error: bad parameters at function Unit::SetUserAngles", true},
        BadCall{"A:GetPosition()", "", false},
        BadCall{"A:GetNearestUnit()", "", false},
        BadCall{"A:LyingInFrustum()", "", false},
        BadCall{"Units:AddUnit('a', 'b', 'c')", "Units Error: bad parameters at function UnitManager::AddUnit", false},
        BadCall{"Units:AddUnit('NoDummy', 'DeerBody', 'New', 'Idle')",
                "Error while adding unit. Unit dummy name \"NoDummy\" is incorrect", false},
        BadCall{"Units:Clone('a', 'b')", "Error at function UnitManager::Clone() bad parameter 1 string expected.", false},
        BadCall{"Units:SetPathLoop('p', 1)", "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. ",
                false},
        BadCall{"Units:GetCustomPathLength(5)", "Error at function UnitManager::GetCustomPathLength no path with name 5", false},
        BadCall{"Units:GetUnit()", "Error at function UnitManager::GetUnit bad parameter 1 expected string.", false},
        BadCall{"Units:SetUsageFrustumCulling()",
                "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.", false},
        BadCall{"Units:SetBoundingBoxScale('2')", "", false},
        BadCall{"Units:AddNodesToCollectionByPosition('c', 1, 2)", "", false},
        BadCall{"Units:AddNodesToCollectionByBoundingBox('c')", "", false},
        BadCall{"Units:DeleteUnit()", "", false},
        BadCall{"Units:SetCloneUnitMeshes(0)",
                "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. ", false}));

TEST_F(UnitScriptFixture, GoodArgumentsLogNoStackReport)
{
    CLogCapture log;
    // One long script calls many methods with valid arguments. Run must succeed, and the checks
    // after it expect no stack report and an empty Lua stack.
    ASSERT_TRUE(Run(R"(
A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')
B = Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')
A:ForceSetPosition(2.5, 2.5, 0)
A:SetRandomPosition(3, 3, 0, 2)
A:BuildPath(5.5, 5.5, 0)
A:MoveTo(3, 3, 0)
A:TurnToPositionAtOnce(5, 5, 0)
A:TurnToPathDirection(5, 5, 0)
A:SetUseSmoothRotation(true)
A:SetMaxSpeed(9) A:SetMinSpeed(1) A:SetAccelerationDist(0.01) A:SetDecelerationDist(2)
A:SetUseAcceleration(true) A:SetUseAcceleration(false) A:SetAccelerationType('Manual') A:SetDestSpeed(4)
A:SetMaxRotSpeed(2) A:SetMinRotSpeed(0.1) A:SetRotAccelerationDist(1) A:SetRotDecelerationDist(1)
A:SetUseRotAcceleration(true)
A:IsValidSurfacePosition(1, 1, 0)
A:PushLowerPriorityFromPath(true) A:SetUsageFrustumCulling(false) A:LyingInFrustum()
A:SetBoundingBoxScale(1)
A:GetRandomSurfacePositionEx(3, 3, 0, 1, 2)
A:GetPathLength() A:GetPositionOnPath() A:SetPositionOnPath(0)
A:SetPathLoop(false) A:AddSpeedDependentAnimation('walk', 1)
A:GetNearestUnit() A:IsInFOV(B) A:SetFOV(1) A:GetGeomObjectName() A:GetRootDummyName()
A:SetVariable('mood', 'calm') A:GetVariable('mood')
A:SetCollisionExternalAnimation('hit', 1, 0.2, false, false) A:EnableCollisionExtarnalAnimation(false)
A:GetRandomSurfacePositionCollection('none') A:SetUseSmoothPath(true) A:SetScale(1)
A:SetUseAnimationSet(false) A:AddAnimationToSet('walk') A:ClearAnimationSet()
A:AddSetAnimationParameters('walk', 1, 2) A:GetAnimationSpeed('walk') A:SetAnimationSetLoop(false)
A:GetNumAnimationsInSet() A:GetNumAnimationsInSetName('walk') A:GetCurrentSetAnimation()
A:GetUnitState() A:WasCollisionDetected() A:SetUserAngles(0, 0, 0) A:SetUserAngleX(1) A:SetUserAngleY(1)
A:SetUserAngleZ(1) A:TurnByAngle(0.1) A:AddDebugString('x')
Units:SetUsageFrustumCulling(false) Units:SetBoundingBoxScale(1) Units:OutputDebugInfo(false)
Units:AddCustomPathPoint(1, 1, 0) Units:AddCustomPathPoint(3, 1, 0) Units:BuildCustomPath('P', 'Points')
Units:AddCustomPathPoint(1, 1, 0) Units:AddCustomPathPoint(3, 3, 0) Units:RebuildCustomPath('P', 'Polyline')
Units:SetPathLoop('P', true) Units:GetCustomPathLength('P') Units:GetUnit('Deer')
Units:AddNodesToCollectionByPosition('Meadow', 3, 3, 0, 2)
Units:Clone('Deer', '_c', 'Idle')
)"));
    EXPECT_EQ(log.GetText().find("Stack size"), std::string::npos) << log.GetText();
    EXPECT_EQ(log.GetText().find("Error: Stack"), std::string::npos) << log.GetText();
    EXPECT_EQ(lua_gettop(L), 0);
    // Edge cases of the rows: the accepted values.
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    // The capitalised 'Manual' is accepted, while the lower-case 'automatic' in the rows is
    // refused.
    EXPECT_EQ(pUnit->GetAccelerationType(), AccelerationManual);
    // A rotation speed set as 90 reads back as 90 within 1e-3.
    ASSERT_TRUE(Run("A:SetRotationSpeed(90) Rot = A:GetRotationSpeed()"));
    EXPECT_NEAR(GlobalNumber("Rot"), 90.0, 1e-3);
    // A Vector result stands for itself whatever arguments came with the call.
    ASSERT_TRUE(Run("P = A:GetPosition(7, 8) Px = P[1] Pn = #P"));
    // The extra arguments 7 and 8 are ignored. The result is a three-element table that holds the
    // unit's position.
    EXPECT_NEAR(GlobalNumber("Px"), pUnit->GetPosition().x, 1e-3);
    EXPECT_EQ(GlobalNumber("Pn"), 3.0);
    // A collection position is a "Vector" even with arguments left before it.
    ASSERT_TRUE(Run("V = A:GetRandomSurfacePositionCollection('Meadow') Len = V:Length()"));
    // The collection result has a Length method.
    EXPECT_GT(GlobalNumber("Len"), 0.0);
}

TEST_F(UnitScriptFixture, ReplacedGlobalsRaiseIntoTheScriptOrLogOneLine)
{
    // A is added before the capture, so only the lines below are counted.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')"));
    CLogCapture log;
    // Wrong-class arguments: the argument error reaches the script's call.
    EXPECT_FALSE(Run("A:IsInFOV(Units)"));
    // Passing an object of the wrong class makes Run fail, so the error reaches the script and is
    // not just logged.
    EXPECT_FALSE(Run("A:SetPositionFromObject(A)"));
    // A unit's global replaced: its coroutines are still resumed with the
    // unit itself, not the global's new value.
    ASSERT_TRUE(Run("function Unit:Record()\n"
                    "  local u = self\n"
                    "  while true do SelfIsA = rawequal(u, A) and 1 or 0 u = coroutine.yield() end\n"
                    "end\n"
                    "A:AddCoroutine('Record') SelfIsA = -1 Deer = 5"));
    // Each resume must hand the coroutine the unit itself, even though the global Deer, named
    // after the unit, now holds 5.
    Frame();
    EXPECT_EQ(GlobalNumber("SelfIsA"), 1.0);
    ASSERT_TRUE(Run("SelfIsA = -1"));
    Frame();
    EXPECT_EQ(GlobalNumber("SelfIsA"), 1.0);
    // "Vector" replaced by a number: results are plain tables.
    ASSERT_TRUE(Run("Vector = 7 P = A:GetPosition() Px = P[1]"));
    // With Vector no longer a class, GetPosition returns a plain table that still indexes from 1.
    EXPECT_NEAR(GlobalNumber("Px"), 2.5, 1e-3);
    // "coroutine" replaced: the next unit's coroutine cannot be made; one
    // report when it is made and one per frame.
    ASSERT_TRUE(Run("coroutine = nil B = Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')"));
    // With coroutine removed, making Stag's coroutine logs once when the unit is added, and once
    // more on the frame that tries to update it.
    EXPECT_TRUE(log.HasLine("Error in CUnit::CreateCoroutine (unit: Stag, coroutine: Idle).")) << log.GetText();
    Frame();
    EXPECT_EQ(log.CountLines("Error while updating units (coroutine Stag_coroutine)."), 1u) << log.GetText();
    // A replaced "Unit": AddUnit's argument error reaches the script, and
    // nothing is made.
    EXPECT_FALSE(Run("Unit = function() return 5 end Units:AddUnit('Deer_Root', 'DeerBody', 'X', 'Idle')"));
    // The failed AddUnit leaves only Deer and Stag, and the Lua stack is empty.
    EXPECT_EQ(m_pManager->GetUnitCount(), 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UnitScriptFixture, ManagerMadeByAScriptHasNoSceneAndRefusesUnits)
{
    CLogCapture log;
    // A manager made from a script has no scene, so no dummy name can be found. AddUnit logs the
    // error and returns nil.
    ASSERT_TRUE(Run("Other = UnitManager() Refused = Other:AddUnit('Deer_Root', 'DeerBody', 'X', 'Idle')"));
    EXPECT_TRUE(log.HasLine("Error while adding unit. Unit dummy name \"Deer_Root\" is incorrect"));
    lua_getglobal(L, "Refused");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// ---------------------------------------------------------------------------
// Collision pairs, with the switch set.

class UnitPairTest : public UnitScriptFixture
{
protected:
    // The base setup runs first, then ManagerResolvedCollisions is switched on, so each manager
    // update forms and handles collision pairs.
    void SetUp() override
    {
        UnitScriptFixture::SetUp();
        ManagerResolvedCollisions = true;
    }
    // A unit on a straight custom line from `from` to `to` at `speed`.
    CUnit* AddWalker(const char* name, const char* dummy, const char* mesh, const D3DXVECTOR3& from,
                     const D3DXVECTOR3& to, float speed)
    {
        // Returns nullptr when the manager cannot add the unit. The callers assert on that.
        CUnit* pUnit = m_pManager->AddUnit(dummy, mesh, name);
        if (!pUnit)
            return nullptr;
        // Placement and path both ignore the ground, so the unit moves exactly along the straight
        // line from `from` to `to`.
        pUnit->SetGetPositionFromSurface(false);
        pUnit->SetPosition(from);
        pUnit->GetPath().SetUseSurface(false);
        pUnit->GetPath().BuildLine(from, to);
        D3DXVECTOR3 d = to - from;
        // The heading is the unit vector from `from` to `to`.
        D3DXVec3Normalize(&d, &d);
        pUnit->SetDirection(d);
        pUnit->SetSpeed(speed);
        return pUnit;
    }
};

TEST_F(UnitPairTest, HeadOnTheFasterUnitSidestepsRight)
{
    // A at speed 4 along +X meets B at speed 2 along -X on y = 5.5. One update forms one pair, in
    // state 1.
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(3.5f, 5.5f, 0), D3DXVECTOR3(12.5f, 5.5f, 0), 4.0f);
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(7.5f, 5.5f, 0), D3DXVECTOR3(1.5f, 5.5f, 0), 2.0f);
    ASSERT_TRUE(a && b);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_EQ(m_pManager->GetCollisions().front()->state, 1);
    // A, the faster, looks along +X: its right is -Y. The step aside is a
    // detour through the point one unit beside it.
    EXPECT_EQ(a->GetState(), UnitState::Resolve);
    // Only the faster unit, A, sidesteps. Its curve has four control points, and the second of
    // them is one unit to its right, at (3.5, 4.5).
    EXPECT_NE(b->GetState(), UnitState::Resolve);
    ASSERT_EQ(a->GetPath().GetCurve().GetControlPoints().size(), 4u);
    const D3DXVECTOR3 side = a->GetPath().GetCurve().GetControlPoints()[1];
    EXPECT_NEAR(side.x, 3.5f, 1e-3f);
    EXPECT_NEAR(side.y, 4.5f, 1e-3f);
}

TEST_F(UnitPairTest, AtARightAngleTheLaterUnitRunsAtHalfSpeed)
{
    // Both units move at speed 3, and their paths cross at (6.5, 5.5). A reaches it in 1 s, and B
    // only in 3.5 / 3, about 1.17 s. B, the later, is cut to 1.5 while A keeps 3.
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(3.5f, 5.5f, 0), D3DXVECTOR3(12.5f, 5.5f, 0), 3.0f);
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(6.5f, 2.0f, 0), D3DXVECTOR3(6.5f, 12.5f, 0), 3.0f);
    ASSERT_TRUE(a && b);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_FLOAT_EQ(b->GetSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(a->GetSpeed(), 3.0f);
    // Deleting a unit drops its pairs.
    m_pManager->DeleteUnit("B");
    // Deleting either unit of a pair removes the pair.
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
}

TEST_F(UnitPairTest, FarApartOrHaltedPredictsNothingForEver)
{
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(0.5f, 0.5f, 0), D3DXVECTOR3(15.5f, 0.5f, 0), 3.0f);
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(0.5f, 0.5f + 25 * 0.8f, 0),
                         D3DXVECTOR3(0.5f, 0.5f, 0), 3.0f);
    ASSERT_TRUE(a && b);
    // PredictCollision is expected to find nothing for these two paths.
    EXPECT_FALSE(m_pManager->PredictCollision(a, b, nullptr, false));
    // A halted unit on a pair: its time to the point counts as 0.
    b->SetPosition(D3DXVECTOR3(2.5f, 0.5f, 0));
    // B, now halted on a line across A's path, forms a pair. Its time to the crossing counts as 0,
    // so the wait is finite.
    b->GetPath().BuildLine(D3DXVECTOR3(2.5f, 0.5f, 0), D3DXVECTOR3(2.5f, 8.5f, 0));
    b->SetSpeed(0.0f);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_TRUE(std::isfinite(m_pManager->GetCollisions().front()->waitTime));
}

TEST_F(UnitPairTest, WithNoGroundToTheRightTheFasterUnitStepsLeft)
{
    // Along the ground's lower edge: one unit to the right is off the net.
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(3.5f, 0.0f, 0), D3DXVECTOR3(12.5f, 0.0f, 0), 4.0f);
    // Both units walk along y = 0. A's right, -Y, is off the ground net, so the step aside goes to
    // its left, y = 1.
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(7.5f, 0.0f, 0), D3DXVECTOR3(1.5f, 0.0f, 0), 2.0f);
    ASSERT_TRUE(a && b);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(a->GetState(), UnitState::Resolve);
    const D3DXVECTOR3 side = a->GetPath().GetCurve().GetControlPoints()[1];
    EXPECT_NEAR(side.y, 1.0f, 1e-3f);
}

TEST_F(UnitPairTest, AResolvingUnitHaltsTheOtherUntilItIsDone)
{
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(3.5f, 5.5f, 0), D3DXVECTOR3(12.5f, 5.5f, 0), 3.0f);
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(6.5f, 2.0f, 0), D3DXVECTOR3(6.5f, 12.5f, 0), 3.0f);
    ASSERT_TRUE(a && b);
    // A is set to Resolve before the update. The pair takes state 2, and the manager halts B at
    // speed 0 while leaving A's speed alone.
    a->SetState(UnitState::Resolve);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_EQ(m_pManager->GetCollisions().front()->state, 2);
    EXPECT_TRUE(b->IsSpeedChangedByManager());
    EXPECT_FLOAT_EQ(b->GetSpeed(), 0.0f);
    EXPECT_FALSE(a->IsSpeedChangedByManager());
    // Resolve over and the paths apart: both restored, the pair gone.
    a->SetState(UnitState::Moving);
    // A's Resolve has ended and B's new path leads away from A. The next update drops the pair and
    // gives B back its speed of 3.
    b->GetPath().BuildLine(D3DXVECTOR3(6.5f, 2.0f, 0), D3DXVECTOR3(6.5f, 1.0f, 0));
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    EXPECT_FLOAT_EQ(b->GetSpeed(), 3.0f);
}

TEST_F(UnitPairTest, APairNoLongerMeetingAfterOneSecondEndsEarly)
{
    CUnit* a = AddWalker("A", "Deer_Root", "DeerBody", D3DXVECTOR3(3.5f, 5.5f, 0), D3DXVECTOR3(14.5f, 5.5f, 0), 1.0f);
    // At speed 1, A reaches x = 4.5 in 1 s and B reaches y = 5.5 in 1.5 s. One pair forms with
    // some wait time.
    CUnit* b = AddWalker("B", "Stag_Root", "StagBody", D3DXVECTOR3(4.5f, 4.0f, 0), D3DXVECTOR3(4.5f, 14.5f, 0), 1.0f);
    ASSERT_TRUE(a && b);
    GetGlobalTimer()->Update();
    m_pManager->Update(L);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    const float wait = m_pManager->GetCollisions().front()->waitTime;
    // B turns away: nothing meets any more.
    b->GetPath().BuildLine(D3DXVECTOR3(4.5f, 4.0f, 0), D3DXVECTOR3(4.5f, 1.0f, 0));
    // Updates run until the pair is gone, for at most 300 frames.
    int frames = 0;
    while (!m_pManager->GetCollisions().empty() && frames < 300)
    {
        GetGlobalTimer()->Update();
        m_pManager->Update(L);
        ++frames;
    }
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    // Not before a second, and well before the wait was over.
    EXPECT_GE(frames, 30);
    // The pair lasts at least 30 frames, which is one second, and ends before the wait that was
    // first predicted. Neither unit is left marked as changed by the manager.
    EXPECT_LT(frames * Step, wait);
    EXPECT_FALSE(a->IsSpeedChangedByManager());
    EXPECT_FALSE(b->IsSpeedChangedByManager());
}

TEST_F(UnitScriptFixture, BoundObjectsLinkTurnAndPlaceUnits)
{
    // A scene object at (8.5, 2.5) to bind to a script object. The root is updated so that its
    // world matrix is current.
    Object* pPost = new Object("Post");
    m_pScene->AddObject(pPost);
    m_pScene->GetRoot()->AddChild(pPost);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 8.5f, 2.5f, 0.0f);
    pPost->SetMatrix(m);
    m_pScene->GetRoot()->Update();
    ASSERT_TRUE(Run("Post = lua_Object() Empty = lua_Object()\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "B = Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')"));
    lua_getglobal(L, "Post");
    // The Post script object gets the scene object, while Empty gets none.
    ScriptClass<lua_Object>::Check(L, -1)->SetObject(pPost);
    lua_pop(L, 1);
    CLogCapture log;
    ASSERT_TRUE(Run("D = A:GetDistanceToObject(Post) N = A:GetNearestUnit() NearestName = N:GetName()\n"
                    "A:Link(Post) A:Link(Empty) A:Link(5)"));
    // A distance of 6 from the post matches A at (2.5, 2.5). The nearest unit to A is Stag, the
    // only other unit.
    EXPECT_NEAR(GlobalNumber("D"), 6.0, 1e-3);
    lua_getglobal(L, "NearestName");
    EXPECT_STREQ(lua_tostring(L, -1), "Stag");
    lua_pop(L, 1);
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    EXPECT_EQ(pPost->GetParent(), pUnit->GetRootDummy());
    EXPECT_TRUE(log.HasLine("CUnit::Link lua_Object does not have attached Object"));
    EXPECT_TRUE(log.HasLine("Units Error: bad parameters at function Unit::Link"));
    ASSERT_TRUE(Run("A:Unlink(Post)"));
    // Unlink puts the object back under the scene root.
    EXPECT_EQ(pPost->GetParent(), m_pScene->GetRoot());
    m_pScene->GetRoot()->Update();
    // Placed on the object, facing where it faces (no turn: +Y).
    ASSERT_TRUE(Run("A:SetPositionFromObject(Post)"));
    // A takes the object's position, and its facing matches the object's untranslated axis, ±Y.
    EXPECT_NEAR(pUnit->GetPosition().x, 8.5f, 1e-3f);
    EXPECT_NEAR(pUnit->GetPosition().y, 2.5f, 1e-3f);
    EXPECT_NEAR(pUnit->GetDirection().x, 0.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(pUnit->GetDirection().y), 1.0f, 1e-3f);
}
