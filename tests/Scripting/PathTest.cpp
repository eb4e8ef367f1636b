// Paths of every kind read by distance, their builds (also from node-net
// searches over grounds built in memory), what failed builds leave, the
// transitions from one path onto another and the overlay drawing.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CurveTestSupport.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/PackColor.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace CurveTest;

namespace
{
// Quiet NaN, one of the distances a lookup must reject.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Pi = 3.14159265f;
// A to B to C is two legs of 10 at a right angle, a polyline 20 long.
const D3DXVECTOR3 A(0, 0, 0), B(10, 0, 0), C(10, 10, 0);
// The output is filled with this value first, so a lookup that writes nothing leaves it in place.
const D3DXVECTOR3 Unwritten(-7.0f, -8.0f, -9.0f);

// Compares by the distance between the two points and prints both points on failure.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, double tolerance, const std::string& what = "")
{
    EXPECT_LT(Distance(actual, expected), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") against (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

// Builds a polyline through the points, expecting the build to succeed.
CPath Polyline(const std::vector<D3DXVECTOR3>& points)
{
    CPath path;
    EXPECT_TRUE(path.BuildCustomPathPolyline(points));
    return path;
}

// A gently bent curve through the Bezier spline.
CPath Curve()
{
    CPath path;
    // With five points BuildCustomPath makes a curve, unlike three points, which make a polyline.
    EXPECT_TRUE(path.BuildCustomPath(
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 5, 0), D3DXVECTOR3(30, 5, 0), D3DXVECTOR3(40, 0, 0)}));
    return path;
}

// The distance is passed in by reference, so distanceAfter is its value after the lookup.
// Direction is what GetDirection reports once the lookup is done.
struct TPolylineCase
{
    float distance;
    bool loop;
    bool expected;
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float distanceAfter;
};
}  // namespace

// Within the length, the position is found along the legs, and from B on the direction is BC's. At
// the length or beyond it, the answer is false with C and the distance is left as it was. With
// looping, a distance past the length wraps by whole lengths, 45 minus 2 times 20 giving 5, and
// the wrapped value is written back.
TEST(PathTest, APolylineIsReadAlongItsLegs)
{
    const D3DXVECTOR3 AB(1, 0, 0), BC(0, 1, 0);
    const TPolylineCase cases[] = {
        {5.0f, false, true, D3DXVECTOR3(5, 0, 0), AB, 5.0f},
        {10.0f, false, true, B, BC, 10.0f},
        {20.0f, false, false, C, BC, 20.0f},
        {25.0f, false, false, C, BC, 25.0f},
        {0.0f, false, true, A, AB, 0.0f},
        // Looping: beyond the length wraps (and is written back); the
        // length itself does not.
        {25.0f, true, true, D3DXVECTOR3(5, 0, 0), AB, 5.0f},
        {20.0f, true, false, C, BC, 20.0f},
        {45.0f, true, true, D3DXVECTOR3(5, 0, 0), AB, 5.0f},
    };
    for (const TPolylineCase& c : cases)
    {
        CPath path = Polyline({A, B, C});
        path.SetLoop(c.loop);
        // 10 plus 10.
        EXPECT_EQ(path.GetLength(), 20.0f);
        float d = c.distance;
        D3DXVECTOR3 out = Unwritten;
        EXPECT_EQ(path.GetPositionAt(d, &out), c.expected) << c.distance << (c.loop ? " looping" : "");
        ExpectNear(out, c.position, 1e-5, std::to_string(c.distance));
        ExpectNear(path.GetDirection(), c.direction, 1e-6, std::to_string(c.distance));
        EXPECT_EQ(d, c.distanceAfter);
    }
}

// NaN, both infinities and negative distances must fail on the line, the arc, the polyline and the
// curve, and leave the output untouched, even with looping on. The one exception is a finite
// negative distance on a curve, which succeeds and returns the path's current position.
TEST(PathTest, DistancesOffEveryPathGiveFalseAndWriteNothing)
{
    CPath line, arc, polyline = Polyline({A, B, C}), curve = Curve();
    line.SetUseSurface(false);
    line.BuildLine(A, B);
    const D3DXVECTOR3 from(2, 0, 0), centre(0, 0, 0);
    // A half turn of side 1 around the origin, starting 2 units out.
    arc.BuildArc(&from, &centre, 1, Pi);
    for (CPath* path : {&line, &arc, &polyline, &curve})
        for (float bad : {NaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -1e30f,
                          -0.5f})
        {
            path->SetLoop(true);
            float d = bad;
            D3DXVECTOR3 out = Unwritten;
            const bool found = path->GetPositionAt(d, &out);
            if (path == &curve && bad < 0.0f && std::isfinite(bad))
            {
                // Before a curve's start it stays where it was.
                EXPECT_TRUE(found);
                EXPECT_EQ(out, path->GetPosition());
                continue;
            }
            EXPECT_FALSE(found) << bad << " on kind " << path->GetKind();
            EXPECT_EQ(out, Unwritten) << bad << " on kind " << path->GetKind();
        }
    // A path that was never built has no kind, a length of 0, and answers false without writing
    // anything.
    CPath none;
    float d = 1.0f;
    D3DXVECTOR3 out = Unwritten;
    EXPECT_FALSE(none.GetPositionAt(d, &out));
    EXPECT_EQ(out, Unwritten);
    EXPECT_EQ(none.GetLength(), 0.0f);
}

// A line runs straight from start to end. From A to C it is 10√2 long, so a distance of 5 lands at
// 5/√2 on both x and y. Past the end, the lookup answers false but still writes the end point.
TEST(PathTest, ALineGoesStraightAndALineOfOnePointGoesNowhere)
{
    CPath path;
    EXPECT_TRUE(path.BuildLine(A, C));
    EXPECT_EQ(path.GetKind(), PathLine);
    EXPECT_NEAR(path.GetLength(), Distance(A, C), 1e-5);
    float d = 5.0f;
    D3DXVECTOR3 out;
    EXPECT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, D3DXVECTOR3(5 / std::sqrt(2.0f), 5 / std::sqrt(2.0f), 0), 1e-5);
    d = 100.0f;
    EXPECT_FALSE(path.GetPositionAt(d, &out));
    ExpectNear(out, C, 1e-5);

    // A line from a point to itself has a length of 0. Every lookup answers false and writes that
    // point.
    const D3DXVECTOR3 p(3, 4, 5);
    EXPECT_TRUE(path.BuildLine(p, p));
    EXPECT_EQ(path.GetLength(), 0.0f);
    for (float distance : {0.0f, 1.0f, 100.0f})
    {
        out = Unwritten;
        d = distance;
        EXPECT_FALSE(path.GetPositionAt(d, &out));
        EXPECT_EQ(out, p);
    }
    // Looping does not wrap by a length of 0.
    path.SetLoop(true);
    // With a length of 0, looping leaves the distance at 3 rather than wrapping it.
    d = 3.0f;
    EXPECT_FALSE(path.GetPositionAt(d, &out));
    EXPECT_EQ(d, 3.0f);
}

TEST(PathTest, AnArcRunsJustOutsideItsStartAroundTheCentre)
{
    const D3DXVECTOR3 centre(1, 1, 3), from(1, 3, 3);  // 2 units from the centre, along +y
    CPath path;
    ASSERT_TRUE(path.BuildArc(&from, &centre, 1, 1.0f));
    EXPECT_EQ(path.GetKind(), PathArc);
    EXPECT_NEAR(path.GetArcRadius(), 2.02f, 1e-6);
    EXPECT_NEAR(path.GetArcStartAngle(), Pi / 2, 1e-6);
    EXPECT_NEAR(path.GetLength(), 2.02f, 1e-6);
    // Without the surface, the lookup keeps the z that was in the output, 42 here.
    path.SetUseSurface(false);

    float d = 0.0f;
    D3DXVECTOR3 out(0, 0, 42);
    ASSERT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, D3DXVECTOR3(1, 3.02f, 42), 1e-5, "start");  // z as passed in
    // Side 1: the angle falls, heading +x at the top of the circle.
    ExpectNear(path.GetDirection(), D3DXVECTOR3(1, 0, 0), 1e-5, "direction");
    // Half of the length is 0.5 radians of travel. Side 1 lowers the angle from Pi/2 to Pi/2 minus
    // 0.5, which puts x at 1 plus 2.02 sin 0.5 and y at 1 plus 2.02 cos 0.5.
    d = 2.02f * 0.5f;
    ASSERT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, D3DXVECTOR3(1 + 2.02f * std::sin(0.5f), 1 + 2.02f * std::cos(0.5f), 42), 1e-5, "half");

    // Side 2 turns the other way.
    ASSERT_TRUE(path.BuildArc(&from, &centre, 2, Pi));
    path.SetUseSurface(false);
    // A quarter circle of travel on side 2 raises the angle from Pi/2 to Pi. That lands at (1 -
    // 2.02, 1) heading -y.
    d = 2.02f * Pi / 2;
    ASSERT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, D3DXVECTOR3(1 - 2.02f, 1, 42), 1e-5, "side 2");
    ExpectNear(path.GetDirection(), D3DXVECTOR3(0, -1, 0), 1e-5, "side 2 direction");

    // At the sweep the arc ends and writes nothing.
    d = path.GetLength();
    out = Unwritten;
    EXPECT_FALSE(path.GetPositionAt(d, &out));
    EXPECT_EQ(out, Unwritten);

    // A radius of 0: the build answers false but the kind is taken, and
    // every lookup fails.
    EXPECT_FALSE(path.BuildArc(&centre, &centre, 1, 1.0f));
    EXPECT_EQ(path.GetKind(), PathArc);
    d = 0.0f;
    EXPECT_FALSE(path.GetPositionAt(d, &out));
}

// A list of fewer than two points fails, logs one line for each builder, and leaves no kind. It
// also clears the loop flag that was set before. Three points make a polyline with running
// distances 0, 10 and 20. Four points make a curve whose control points are exactly those four.
TEST(PathTest, CustomPointListsMakePolylinesOrCurves)
{
    CPath path;
    path.SetLoop(true);
    CLogCapture log;
    EXPECT_FALSE(path.BuildCustomPath({A}));
    EXPECT_EQ(path.GetKind(), PathNone);
    // The failed build turned looping off.
    EXPECT_FALSE(path.GetLoop());
    EXPECT_FALSE(path.BuildCustomPathPolyline({}));
    EXPECT_EQ(log.GetLines(),
              (std::vector<std::string>{
                  "Error at function CPath::BuildCustomPath not enough points, must be at least 2.",
                  "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2."}));

    ASSERT_TRUE(path.BuildCustomPath({A, B, C}));
    EXPECT_EQ(path.GetKind(), PathPolyline);
    ASSERT_EQ(path.GetPolyline().size(), 3u);
    EXPECT_EQ(path.GetPolyline()[2].distance, 20.0f);

    const std::vector<D3DXVECTOR3> four = {A, B, C, D3DXVECTOR3(0, 10, 0)};
    ASSERT_TRUE(path.BuildCustomPath(four));
    EXPECT_EQ(path.GetKind(), PathCurve);
    EXPECT_EQ(path.GetCurve().GetControlPoints(), four);
    float d = 0.0f;
    D3DXVECTOR3 out;
    EXPECT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, A, 1e-5);
    // At its length the curve still answers true, within 1e-4 of the last point. Past the length
    // it answers false and writes the end.
    d = path.GetLength();
    EXPECT_TRUE(path.GetPositionAt(d, &out));
    ExpectNear(out, four.back(), 1e-4);
    d = path.GetLength() + 1.0f;
    EXPECT_FALSE(path.GetPositionAt(d, &out));
    ExpectNear(out, four.back(), 1e-4);

    ASSERT_TRUE(path.BuildCustomPathPolyline(four));
    EXPECT_EQ(path.GetKind(), PathPolyline);
    // The same four points as a polyline give three legs of 10.
    EXPECT_EQ(path.GetLength(), 30.0f);
}

// BuildRound makes an 11-point curve from the start to the end. The middle point, index 5, lies
// halfway through the smaller turn at the mean of the two radii. The third case goes from radius 2
// at angle 0 to radius 4 at -Pi/2, giving -Pi/4 at radius 3. The fourth case crosses the -x axis,
// so the middle is at Pi, with radius √4.01 ≈ 2.0025.
TEST(PathTest, ARoundTurnsTheSmallerWayWithItsRadiusChangingEvenly)
{
    const D3DXVECTOR3 centre(5, 5, 1);
    struct
    {
        D3DXVECTOR3 from, to;
        float middleAngle;  // of control point 5, around the centre
        float middleRadius;
    } const cases[] = {
        {centre + D3DXVECTOR3(2, 0, 0), centre + D3DXVECTOR3(0, 2, 0), Pi / 4, 2.0f},
        {centre + D3DXVECTOR3(0, 2, 0), centre + D3DXVECTOR3(2, 0, 0), Pi / 4, 2.0f},
        {centre + D3DXVECTOR3(2, 0, 0), centre + D3DXVECTOR3(0, -4, 0), -Pi / 4, 3.0f},
        {centre + D3DXVECTOR3(-2, 0.1f, 0), centre + D3DXVECTOR3(-2, -0.1f, 0), Pi, 2.0025f},
    };
    for (const auto& c : cases)
    {
        CPath path;
        path.SetLoop(true);
        ASSERT_TRUE(path.BuildRound(&c.from, &centre, &c.to));
        // Building a round turns looping off.
        EXPECT_FALSE(path.GetLoop());
        EXPECT_EQ(path.GetKind(), PathCurve);
        const std::vector<D3DXVECTOR3>& points = path.GetCurve().GetControlPoints();
        ASSERT_EQ(points.size(), 11u);
        EXPECT_EQ(points.front(), c.from);
        EXPECT_EQ(points.back(), c.to);
        const D3DXVECTOR3 middle = points[5] - centre;
        EXPECT_NEAR(std::atan2(middle.y, middle.x), c.middleAngle, 1e-3) << c.to.x << ", " << c.to.y;
        EXPECT_NEAR(Vec2Length(middle), c.middleRadius, 1e-3);
    }
}

// A null end, or an end that is the centre itself, makes the build fail. The earlier polyline's
// kind is kept, but looping is still turned off. With a different end object, the curve ends at
// that object's position.
TEST(PathTest, RoundsAroundObjectsNeedTwoDifferentObjects)
{
    Object centre("Centre"), end("End");
    D3DXMATRIX m, identity;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&m, 5, 5, 0);
    centre.SetMatrix(m);
    // With an identity parent, each object's world position is just its own translation.
    centre.UpdateTransform(identity);
    D3DXMatrixTranslation(&m, 5, 7, 0);
    end.SetMatrix(m);
    end.UpdateTransform(identity);
    const D3DXVECTOR3 from(7, 5, 0);

    CPath path = Polyline({A, B});
    path.SetLoop(true);
    EXPECT_FALSE(path.BuildRoundFromObjects(&from, &centre, nullptr));
    EXPECT_FALSE(path.BuildRoundFromObjects(&from, &centre, &centre));
    EXPECT_EQ(path.GetKind(), PathPolyline);
    EXPECT_FALSE(path.GetLoop());
    ASSERT_TRUE(path.BuildRoundFromObjects(&from, &centre, &end));
    EXPECT_EQ(path.GetCurve().GetControlPoints().back(), D3DXVECTOR3(5, 7, 0));
}

// Fewer than three samples fail. Three samples of the 20-long polyline land at 0, 10 and 20,
// giving A, B and C. A looping source gives a looping curve of six control points that ends back
// on A.
TEST(PathTest, ResampledPathsTakeEvenlySpacedPointsAndTheSourcesLoop)
{
    CPath source = Polyline({A, B, C});
    CPath path;
    for (unsigned count : {0u, 1u, 2u})
        EXPECT_FALSE(path.BuildResampled(&source, count));
    ASSERT_TRUE(path.BuildResampled(&source, 3));
    EXPECT_EQ(path.GetKind(), PathPolyline);
    ASSERT_EQ(path.GetPolyline().size(), 3u);
    ExpectNear(path.GetPolyline()[1].position, B, 1e-5);
    // Out of the last lookup (false at the end) the end still comes.
    ExpectNear(path.GetPolyline()[2].position, C, 1e-5);

    source.SetLoop(true);
    ASSERT_TRUE(path.BuildResampled(&source, 5));
    EXPECT_TRUE(path.GetLoop());
    EXPECT_EQ(path.GetKind(), PathCurve);
    ASSERT_EQ(path.GetCurve().GetControlPoints().size(), 6u);
    EXPECT_EQ(path.GetCurve().GetControlPoints().back(), A);
}

// CopyFrom carries the kind, the loop and smoothing flags and the length. The spline's segments
// are shared by pointer, so the copy holds the same segment objects as the source.
TEST(PathTest, ACopyHoldsEverythingAndSharesTheCurvesPieces)
{
    CPath curve = Curve();
    curve.SetLoop(true);
    curve.SetSmoothNodePath(false);
    const float length = curve.GetLength();
    CPath copy;
    copy.CopyFrom(curve);
    EXPECT_EQ(copy.GetKind(), PathCurve);
    EXPECT_TRUE(copy.GetLoop());
    EXPECT_FALSE(copy.GetSmoothNodePath());
    EXPECT_EQ(copy.GetLength(), length);
    ASSERT_FALSE(copy.GetCurve().GetSpline().GetSegments().empty());
    EXPECT_EQ(copy.GetCurve().GetSpline().GetSegments()[0].get(), curve.GetCurve().GetSpline().GetSegments()[0].get());
}

TEST(PathTest, TheNearestSampleOfAPathCountsItsEnd)
{
    // The last of the 31 samples lies at the very end, where polylines and
    // lines answer false with their end: it counts.
    CPath polyline = Polyline({A, B, C});
    D3DXVECTOR3 out;
    // The starting value of -1 shows the nearest distance is really written.
    float distance = -1.0f;
    const D3DXVECTOR3 nearEnd(10, 12, 0);
    ASSERT_TRUE(polyline.FindNearestPosition(&out, &distance, &nearEnd));
    // (10, 12) is nearest to C, the last sample, which lies at distance 20.
    EXPECT_EQ(out, C);
    EXPECT_EQ(distance, 20.0f);
    CPath line;
    line.SetUseSurface(false);
    line.BuildLine(A, B);
    const D3DXVECTOR3 past(12, 1, 0);
    ASSERT_TRUE(line.FindNearestPosition(&out, &distance, &past));
    ExpectNear(out, B, 1e-5);
    // An arc answers nothing at its end: that sample is skipped.
    CPath arc;
    const D3DXVECTOR3 from(2, 0, 0), centre(0, 0, 0);
    // A side-2 quarter turn from (2, 0) rises to the top of the circle, so the nearest sample to
    // (0, 3) would be the end. Since that one is skipped, the nearest is sample 29 of 30.
    arc.BuildArc(&from, &centre, 2, Pi / 2);
    arc.SetUseSurface(false);
    const D3DXVECTOR3 top(0, 3, 0);
    ASSERT_TRUE(arc.FindNearestPosition(&out, &distance, &top));
    EXPECT_NEAR(distance, 29.0f * arc.GetLength() / 30.0f, 1e-4);
    // A path without positions finds nothing.
    CPath none;
    EXPECT_FALSE(none.FindNearestPosition(&out, &distance, &top));
}

// With a transition of 0 the result is a straight line. It runs from the point 5 along this path,
// (5, 0, 0), to the target's nearest sample, (5, 6, 0). outDistance is left unwritten.
TEST(PathTest, AZeroTransitionIsAStraightLineToTheNearestSample)
{
    CPath path;
    path.SetUseSurface(false);
    path.BuildLine(A, B);
    CPath target = Polyline({D3DXVECTOR3(5, 6, 0), D3DXVECTOR3(5, 36, 0)});
    float outDistance = 1234.0f;
    ASSERT_TRUE(path.BuildIntermediatePath(&target, &outDistance, 0.0f, 5.0f));
    EXPECT_EQ(outDistance, 1234.0f);
    EXPECT_EQ(path.GetKind(), PathLine);
    ExpectNear(path.GetStartPoint(), D3DXVECTOR3(5, 0, 0), 1e-5);
    ExpectNear(path.GetEndPoint(), D3DXVECTOR3(5, 6, 0), 1e-5);
}

// A transition of 6 gives a four-point curve. It starts where this path is at distance 5, with its
// first handle 6/3 = 2 along that heading. It joins the target 6 beyond the target's nearest
// sample, with its last handle 2 along the target's heading there. Looping is turned off, even
// though this path looped.
TEST(PathTest, ATransitionLeavesAlongThisPathAndJoinsTheNewOneFurtherOn)
{
    struct
    {
        const char* name;
        CPath target;
    } cases[] = {{"polyline", Polyline({D3DXVECTOR3(5, 6, 0), D3DXVECTOR3(5, 36, 0)})}, {"curve", Curve()}};
    for (auto& c : cases)
    {
        CPath path;
        path.SetUseSurface(false);
        path.BuildLine(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(10, -10, 0));
        path.SetLoop(true);
        const float transition = 6.0f;
        D3DXVECTOR3 leaving;
        float leavingAt = 5.0f;
        // The same distance 5 as passed to BuildIntermediatePath, read here to know where the
        // transition must start.
        path.GetPositionAt(leavingAt, &leaving);
        const D3DXVECTOR3 leavingDirection = path.GetDirection();

        // Where the target passes nearest, by its own samples.
        D3DXVECTOR3 nearest;
        float nearestDistance = 0.0f;
        // The expected join is worked out the same way the build does it, from the target's own
        // samples.
        ASSERT_TRUE(c.target.FindNearestPosition(&nearest, &nearestDistance, &leaving));

        float outDistance = -1.0f;
        ASSERT_TRUE(path.BuildIntermediatePath(&c.target, &outDistance, transition, 5.0f)) << c.name;
        EXPECT_FALSE(path.GetLoop());
        EXPECT_EQ(path.GetKind(), PathCurve);
        EXPECT_NEAR(outDistance, nearestDistance + transition, 1e-4) << c.name;

        // It starts where this path was, heading its way.
        float d = 0.0f;
        D3DXVECTOR3 out;
        ASSERT_TRUE(path.GetPositionAt(d, &out));
        ExpectNear(out, leaving, 1e-3, c.name);
        const std::vector<D3DXVECTOR3>& handles = path.GetCurve().GetControlPoints();
        ASSERT_EQ(handles.size(), 4u);
        ExpectNear(handles[1] - handles[0], leavingDirection * (transition / 3), 1e-3, c.name);

        // It ends where the target is at the join, heading the target's way.
        D3DXVECTOR3 join;
        float joinAt = outDistance;
        c.target.GetPositionAt(joinAt, &join);
        const D3DXVECTOR3 joinDirection = c.target.GetDirection();
        d = path.GetLength();
        path.GetPositionAt(d, &out);
        ExpectNear(out, join, 1e-3, c.name);
        ExpectNear(handles[3] - handles[2], joinDirection * (transition / 3), 1e-3, c.name);
    }
}

// A null target keeps the line. A path with no positions, or a transition longer than the 10 of
// the target, leaves no kind. outDistance stays 5 in every case, and each failure logs exactly one
// line.
TEST(PathTest, AFailedTransitionSaysWhyAndLeavesWhatItMust)
{
    CPath target = Polyline({A, B});
    float outDistance = 5.0f;
    struct
    {
        const char* message;
        bool built;  // this path is a line before
        bool useTarget;
        float transition, distance;
        PathKind kindAfter;
    } const cases[] = {
        {"Error at function CPath::BuildIntermediatePath, new path is null.", true, false, 1.0f, 0.0f, PathLine},
        {"Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.", false, true,
         1.0f, 0.0f, PathNone},
        {"Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.", true, true,
         100.0f, 0.0f, PathNone},
    };
    for (const auto& c : cases)
    {
        CPath path;
        path.SetUseSurface(false);
        if (c.built)
            path.BuildLine(D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(10, 5, 0));
        CLogCapture log;
        EXPECT_FALSE(path.BuildIntermediatePath(c.useTarget ? &target : nullptr, &outDistance, c.transition, c.distance));
        EXPECT_EQ(log.GetLines(), std::vector<std::string>{c.message});
        EXPECT_EQ(path.GetKind(), c.kindAfter);
        EXPECT_EQ(outDistance, 5.0f);
    }
    CPath path;
    path.SetUseSurface(false);
    path.BuildLine(A, B);
    CPath nowhere;
    CLogCapture log;
    // A target with no positions fails at the nearest-position step and keeps this path's line.
    EXPECT_FALSE(path.BuildIntermediatePath(&nowhere, &outDistance, 1.0f, 1.0f));
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{
                                  "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path."});
    EXPECT_EQ(path.GetKind(), PathLine);
}

// On a polyline 10 long: from 5 a range of 5 does not reach the end; 20 and -1 do; a range of 0
// does not, even from 20. The check leaves the loop flag as it is.
TEST(PathTest, TheEndIsSeenWithinARangeWhateverTheLoop)
{
    CPath path = Polyline({A, B});
    path.SetLoop(true);
    EXPECT_FALSE(path.EndsWithin(5.0f, 5));
    EXPECT_TRUE(path.EndsWithin(20.0f, 5));
    EXPECT_TRUE(path.GetLoop());
    EXPECT_TRUE(path.EndsWithin(-1.0f, 5));
    EXPECT_FALSE(path.EndsWithin(20.0f, 0));
}

// ----------------------------------------------------------------------------
// Paths over the ground

class GroundPathTest : public testing::Test
{
protected:
    // The ground is 8 by 8 cells, which gives 9 by 9 = 81 nodes. Smoothing is turned off so node
    // builds keep every node unless a test turns it back on.
    void SetUp() override
    {
        // 8 x 8 cells of side 1 on the plane z = 0.5 x + 0.25 y + 3.
        GeomObject* pGround = GroundTest::AddGround(m_Scene, "Plane", 0, 0, 8, 1.0f, GroundTest::TiltedPlane);
        ASSERT_TRUE(m_Surface.Generate(pGround, 8, 8));
        ASSERT_EQ(m_Surface.GetNet().GetNodeCount(), 81u);
        m_Path.SetSurface(&m_Surface);
        m_Path.SetSmoothNodePath(false);
    }
    NetNode* Node(int r, int c) { return m_Surface.GetNode(r, c); }

    Scene m_Scene{nullptr};
    Surface m_Surface;
    CPath m_Path;
};

// A row of four nodes makes a polyline. Each one-cell step rises 0.5 in z, so the three steps
// total 3√1.25. Five nodes make a curve through the node positions, with Node(1, 3) in the middle.
// With thinning on, every other node is kept and the three that remain make a polyline.
TEST_F(GroundPathTest, NodePathsAreCurvesFromFiveNodesOnElsePolylines)
{
    // Along an inner row (the search keeps off the dearer border).
    ASSERT_TRUE(m_Path.BuildNodePath(Node(1, 1), Node(1, 4)));
    EXPECT_EQ(m_Path.GetKind(), PathPolyline);
    EXPECT_EQ(m_Path.GetPolyline().size(), 4u);
    EXPECT_EQ(m_Path.GetNodes().size(), 4u);
    EXPECT_NEAR(m_Path.GetLength(), 3 * std::sqrt(1.25f), 1e-4);

    ASSERT_TRUE(m_Path.BuildNodePath(Node(1, 1), Node(1, 5)));
    EXPECT_EQ(m_Path.GetKind(), PathCurve);
    ASSERT_EQ(m_Path.GetCurve().GetControlPoints().size(), 5u);
    EXPECT_EQ(m_Path.GetCurve().GetControlPoints()[2], Node(1, 3)->GetPosition());

    // Thinned, the row keeps every other node.
    m_Path.SetSmoothNodePath(true);
    ASSERT_TRUE(m_Path.BuildNodePath(Node(1, 1), Node(1, 5)));
    EXPECT_EQ(m_Path.GetKind(), PathPolyline);
    EXPECT_EQ(m_Path.GetNodes(), (std::vector<NetNode*>{Node(1, 1), Node(1, 3), Node(1, 5)}));
}

// A path from a position that passes six nodes makes a curve of five control points. These are the
// position and Nodes (2, 2) to (5, 5); neither Node(1, 1) nor Node(6, 6) is among them. With five
// nodes it is a polyline from the position through all of them, Node(1, 1) first.
TEST_F(GroundPathTest, SixNodesFromAPositionGiveFiveControlPoints)
{
    const D3DXVECTOR3 from(0.5f, 0.5f, 3.0f);
    ASSERT_TRUE(m_Path.BuildNodePathFromPosition(&from, Node(6, 6)));
    ASSERT_EQ(m_Path.GetNodes().size(), 6u);
    EXPECT_EQ(m_Path.GetKind(), PathCurve);
    const std::vector<D3DXVECTOR3>& points = m_Path.GetCurve().GetControlPoints();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], from);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(points[i], Node(i + 1, i + 1)->GetPosition()) << i;

    // Five nodes: a polyline from the position over all of them.
    ASSERT_TRUE(m_Path.BuildNodePathFromPosition(&from, Node(5, 5)));
    EXPECT_EQ(m_Path.GetKind(), PathPolyline);
    ASSERT_EQ(m_Path.GetPolyline().size(), 6u);
    EXPECT_EQ(m_Path.GetPolyline()[0].position, from);
    EXPECT_EQ(m_Path.GetPolyline()[1].position, Node(1, 1)->GetPosition());
}

TEST_F(GroundPathTest, APathToAPointEndsThereAtTheHeightOfItsNode)
{
    const D3DXVECTOR3 from(0.5f, 0.5f, 3.0f);
    const float target[2] = {2.4f, 2.3f};
    // The last point has the target's x and y and the height of the node FindNode gives for them.
    ASSERT_TRUE(m_Path.Build(&from, target));
    EXPECT_EQ(m_Path.GetKind(), PathPolyline);
    const TSplinePoint& last = m_Path.GetPolyline().back();
    NetNode* pGoal = m_Surface.FindNode(target[0], target[1]);
    EXPECT_EQ(last.position, D3DXVECTOR3(2.4f, 2.3f, pGoal->m_fZ));
    float d = m_Path.GetLength();
    D3DXVECTOR3 out;
    // At its length the path answers false but writes its last point.
    EXPECT_FALSE(m_Path.GetPositionAt(d, &out));
    EXPECT_EQ(out, last.position);

    // Far off, through the curve: the end point joins its control points.
    const float distant[2] = {7.2f, 7.4f};
    // A distant target makes a curve, whose last control point is the target at its node's height.
    ASSERT_TRUE(m_Path.Build(&from, distant));
    EXPECT_EQ(m_Path.GetKind(), PathCurve);
    EXPECT_EQ(m_Path.GetCurve().GetControlPoints().back(),
              D3DXVECTOR3(7.2f, 7.4f, m_Surface.FindNode(7.2f, 7.4f)->m_fZ));
}

// A unit builds again where it stands (after a detour, when its goal is
// cleared): the same build answers the same path, and whatever else came
// between, a thinning switched on or a changed net is searched anew.
TEST_F(GroundPathTest, ARepeatedBuildGivesTheSamePathUnlessSomethingChanged)
{
    // elsewhere is one cell along +y, 0.25 higher on the plane.
    const D3DXVECTOR3 from(0.5f, 0.5f, 3.0f), elsewhere(0.5f, 1.5f, 3.5f);
    const float target[2] = {6.4f, 6.3f};
    ASSERT_TRUE(m_Path.Build(&from, target));
    ASSERT_EQ(m_Path.GetKind(), PathCurve);
    const std::vector<NetNode*> diagonal = {Node(1, 1), Node(2, 2), Node(3, 3), Node(4, 4), Node(5, 5), Node(6, 6)};
    ASSERT_EQ(m_Path.GetNodes(), diagonal);
    const float length = m_Path.GetLength();
    float d = 3.0f;
    D3DXVECTOR3 expected;
    ASSERT_TRUE(m_Path.GetPositionAt(d, &expected));

    // Each case changes the path in some way. The same build then has to give the same nodes,
    // length and position at distance 3, with looping off, whatever the path held before.
    struct
    {
        const char* name;
        std::function<void(CPath&)> between;
    } const cases[] = {
        {"nothing", [](CPath&) {}},
        {"a line", [](CPath& p) { p.BuildLine(A, B); }},
        {"an arc", [](CPath& p) { p.BuildArc(&B, &A, 1, 1.0f); }},
        {"a custom path", [](CPath& p) { p.BuildCustomPath({A, B, C}); }},
        {"a build from elsewhere", [&](CPath& p) { p.Build(&elsewhere, target); }},
        {"a cleared path", [](CPath& p) { p.Clear(); }},
        {"a failed build", [&](CPath& p) { p.BuildNodePath(Node(0, 0), Node(0, 0)); }},
        {"a loop", [](CPath& p) { p.SetLoop(true); }},
    };
    // The cases run on the same path one after another, so each rebuild follows both the earlier
    // rebuild and its own change.
    for (const auto& c : cases)
    {
        c.between(m_Path);
        ASSERT_TRUE(m_Path.Build(&from, target)) << c.name;
        EXPECT_EQ(m_Path.GetKind(), PathCurve) << c.name;
        EXPECT_EQ(m_Path.GetNodes(), diagonal) << c.name;
        EXPECT_FALSE(m_Path.GetLoop()) << c.name;
        EXPECT_EQ(m_Path.GetLength(), length) << c.name;
        D3DXVECTOR3 p;
        d = 3.0f;
        ASSERT_TRUE(m_Path.GetPositionAt(d, &p)) << c.name;
        EXPECT_EQ(p, expected) << c.name;
    }

    // Thinning switched on between two alike builds along a row: the
    // answer of a path that thins from the start.
    CPath thinned;
    thinned.SetSurface(&m_Surface);
    const D3DXVECTOR3 rowStart = Node(1, 1)->GetPosition();
    const float rowEnd[2] = {6.0f, 1.0f};
    // A fresh path, with its default smoothing, gives other nodes than m_Path with smoothing off.
    // Turning it on and rebuilding has to give the fresh path's nodes.
    ASSERT_TRUE(thinned.Build(&rowStart, rowEnd));
    ASSERT_TRUE(m_Path.Build(&rowStart, rowEnd));
    ASSERT_NE(m_Path.GetNodes(), thinned.GetNodes());
    m_Path.SetSmoothNodePath(true);
    ASSERT_TRUE(m_Path.Build(&rowStart, rowEnd));
    EXPECT_EQ(m_Path.GetNodes(), thinned.GetNodes());
    m_Path.SetSmoothNodePath(false);

    // A node taken out of the net: the path goes round the hole.
    const D3DXVECTOR3 hole = Node(3, 3)->GetPosition();
    // The net is linked again after the removal so the search sees the hole.
    m_Surface.GetNet().RemoveNode(3, 3);
    m_Surface.GetNet().LinkNodes();
    ASSERT_TRUE(m_Path.Build(&from, target));
    // The path must pass round the hole and still start at Node(1, 1) and end at Node(6, 6).
    ASSERT_GT(m_Path.GetNodes().size(), 2u);
    for (const NetNode* pNode : m_Path.GetNodes())
        EXPECT_NE(pNode->GetPosition(), hole);
    EXPECT_EQ(m_Path.GetNodes().front(), Node(1, 1));
    EXPECT_EQ(m_Path.GetNodes().back(), Node(6, 6));
}

// With a surface, the z given to the line is ignored. Two along x from (1, 1) lands at x 3, on the
// plane, and the end past the length is on the plane too. An arc inside the ground follows it. An
// arc far outside the ground cannot even give its start.
TEST_F(GroundPathTest, LinesAndArcsKeepToTheGround)
{
    ASSERT_TRUE(m_Path.BuildLine(D3DXVECTOR3(1, 1, 100), D3DXVECTOR3(7, 1, 100)));
    float d = 2.0f;
    D3DXVECTOR3 out;
    ASSERT_TRUE(m_Path.GetPositionAt(d, &out));
    EXPECT_NEAR(out.z, GroundTest::TiltedPlane(3, 1), 1e-4);
    d = 10.0f;
    EXPECT_FALSE(m_Path.GetPositionAt(d, &out));
    EXPECT_NEAR(out.z, GroundTest::TiltedPlane(7, 1), 1e-4);

    // An arc that leaves the ground ends there.
    const D3DXVECTOR3 centre(4, 4, 0), from(4, 6, 0);
    ASSERT_TRUE(m_Path.BuildArc(&from, &centre, 1, 2 * Pi));
    d = 0.0f;
    ASSERT_TRUE(m_Path.GetPositionAt(d, &out));
    EXPECT_NEAR(out.z, GroundTest::TiltedPlane(out.x, out.y), 1e-4);
    const D3DXVECTOR3 farCentre(4, 20, 0), farFrom(4, 40, 0);
    ASSERT_TRUE(m_Path.BuildArc(&farFrom, &farCentre, 1, 1.0f));
    d = 0.0f;
    EXPECT_FALSE(m_Path.GetPositionAt(d, &out));
}

// Every failed build turns looping off. Node builds with no goal, or to or from the goal itself,
// leave no kind, as does a one-point custom path. A target off the ground fails the Build and
// keeps the polyline from the node path built just before it.
TEST_F(GroundPathTest, WhatFailedBuildsLeave)
{
    const D3DXVECTOR3 from(0.5f, 0.5f, 3.0f);
    struct
    {
        const char* name;
        std::function<bool(CPath&)> build;
        PathKind kindAfter;  // the path was a polyline before
    } const cases[] = {
        {"node path without goal", [&](CPath& p) { return p.BuildNodePath(Node(0, 0), nullptr); }, PathNone},
        {"node path to itself", [&](CPath& p) { return p.BuildNodePath(Node(0, 0), Node(0, 0)); }, PathNone},
        {"node path from a position without goal",
         [&](CPath& p) { return p.BuildNodePathFromPosition(&from, nullptr); }, PathNone},
        {"node path from a position that is the goal's",
         [&](CPath& p) {
             const D3DXVECTOR3 at = Node(2, 2)->GetPosition();
             return p.BuildNodePathFromPosition(&at, Node(2, 2));
         },
         PathNone},
        {"a point off the ground",
         [&](CPath& p) {
             const float nowhere[2] = {NaN, 1.0f};
             // The && makes the NaN Build run only once the node path before it has been built.
             return p.BuildNodePathFromPosition(&from, Node(2, 2)) && p.Build(&from, nowhere);
         },
         PathPolyline},
        {"custom path of one point", [&](CPath& p) { return p.BuildCustomPath({from}); }, PathNone},
    };
    for (const auto& c : cases)
    {
        CPath path;
        path.SetSurface(&m_Surface);
        path.BuildCustomPathPolyline({A, B});
        path.SetLoop(true);
        EXPECT_FALSE(c.build(path)) << c.name;
        EXPECT_EQ(path.GetKind(), c.kindAfter) << c.name;
        EXPECT_FALSE(path.GetLoop()) << c.name;
    }
}

// Without a surface, each node build fails with one line and leaves no kind. The polyline built
// before is gone. A surface that was never generated makes the builds fail without logging
// anything.
TEST_F(GroundPathTest, NodeBuildsWithoutASurfaceFailWithOneLine)
{
    const D3DXVECTOR3 from(0.5f, 0.5f, 3.0f);
    const float target[2] = {2.0f, 2.0f};
    struct
    {
        std::function<bool(CPath&)> build;
        const char* message;
    } const cases[] = {
        {[&](CPath& p) { return p.BuildNodePath(Node(0, 0), Node(2, 2)); },
         "Error at function CPath::BuildNodePath, the path has no surface."},
        {[&](CPath& p) { return p.BuildNodePathFromPosition(&from, Node(2, 2)); },
         "Error at function CPath::BuildNodePathFromPosition, the path has no surface."},
        {[&](CPath& p) { return p.Build(&from, target); }, "Error at function CPath::Build, the path has no surface."},
    };
    for (const auto& c : cases)
    {
        CPath path = Polyline({A, B});
        CLogCapture log;
        EXPECT_FALSE(c.build(path));
        EXPECT_EQ(path.GetKind(), PathNone);
        EXPECT_EQ(log.GetLines(), std::vector<std::string>{c.message});
    }
    // Before the ground exists the builds fail quietly.
    Surface bare;
    CPath path;
    path.SetSurface(&bare);
    CLogCapture log;
    EXPECT_FALSE(path.BuildNodePath(Node(0, 0), Node(2, 2)));
    EXPECT_FALSE(path.Build(&from, target));
    EXPECT_EQ(log.GetText(), "");
}

// ----------------------------------------------------------------------------
// Drawing into a fresh overlay

namespace
{
// Alpha 1 in each colour.
const D3DCOLOR RedColor = PackColor(1, 0, 0, 1), BlueColor = PackColor(0, 0, 1, 1), GreenColor = PackColor(0, 1, 0, 1);

std::vector<D3DCOLOR> Repeat(D3DCOLOR color, size_t count)
{
    return std::vector<D3DCOLOR>(count, color);
}

// Joins the parts in the order given.
std::vector<D3DCOLOR> Join(std::initializer_list<std::vector<D3DCOLOR>> parts)
{
    std::vector<D3DCOLOR> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
}  // namespace

// The four-point polyline draws two red markers of seven lines each, with its three legs between
// them in blue, red, blue. A line draws one blue line. A half-turn arc draws nine green lines and
// leaves its loop flag alone. The curve draws 1000 plus 12 per spline point in blue, then 14 red.
// A path with no kind draws nothing.
TEST(PathDrawingTest, EveryKindDrawsItsLinesInItsColours)
{
    {
        CDebugInfo overlay;
        CPath path = Polyline({A, B, C, D3DXVECTOR3(0, 10, 0)});
        path.DrawDebug(&overlay);
        EXPECT_EQ(LineColors(overlay),
                  Join({Repeat(RedColor, 7), {BlueColor, RedColor, BlueColor}, Repeat(RedColor, 7)}));
        // A marker is a post 100 high (no surface) with a cross at its top.
        const auto& v = overlay.GetLines3D().GetVertices();
        // The first line's end is the top of the first marker's post.
        EXPECT_EQ(v[1].z, 100.0f);
        EXPECT_EQ(v[3].x, 25.0f);
    }
    {
        CDebugInfo overlay;
        CPath path;
        path.BuildLine(A, B);
        path.DrawDebug(&overlay);
        EXPECT_EQ(LineColors(overlay), Repeat(BlueColor, 1));
    }
    {
        CDebugInfo overlay;
        CPath path;
        const D3DXVECTOR3 from(2, 0, 0), centre(0, 0, 0);
        path.BuildArc(&from, &centre, 1, Pi);
        path.SetLoop(true);
        path.DrawDebug(&overlay);
        EXPECT_EQ(LineColors(overlay), Repeat(GreenColor, 9));
        EXPECT_TRUE(path.GetLoop());
        // Nine tenths: the last line ends at 0.9 of the sweep.
        const auto& v = overlay.GetLines3D().GetVertices();
        // Side 1 lowers the angle from 0, so 0.9 of a Pi sweep ends at -0.9 Pi on the 2.02 radius.
        const float angle = -0.9f * Pi;
        ExpectNear(D3DXVECTOR3(v.back().x, v.back().y, v.back().z),
                   D3DXVECTOR3(2.02f * std::cos(angle), 2.02f * std::sin(angle), 0), 1e-4);
    }
    {
        CDebugInfo overlay;
        CPath path = Curve();
        path.DrawDebug(&overlay);
        const size_t inner = path.GetCurve().GetSpline().GetPointCount();
        EXPECT_EQ(LineColors(overlay), Join({Repeat(BlueColor, 1000 + 12 * inner), Repeat(RedColor, 14)}));
    }
    {
        CDebugInfo overlay;
        CPath none;
        none.DrawDebug(&overlay);
        EXPECT_TRUE(overlay.GetLines3D().GetVertices().empty());
    }
}

// Over the ground, a marker's post is 1 high instead of 100.
TEST_F(GroundPathTest, MarkersOverTheGroundAreACellHigh)
{
    CDebugInfo overlay;
    ASSERT_TRUE(m_Path.BuildNodePath(Node(0, 0), Node(0, 2)));
    m_Path.DrawDebug(&overlay);
    const auto& v = overlay.GetLines3D().GetVertices();
    ASSERT_FALSE(v.empty());
    EXPECT_NEAR(v[1].z - v[0].z, 1.0f, 1e-6);
}
