// Bezier chains: the segments cut at their middles, evaluation on the
// segments, and the resampling into the inner spline.
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "CurveTestSupport.h"
#include "Scripting/BezierSpline.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace CurveTest;

namespace
{
// The points for the curves in these tests. With all five, the first segment ends at P3 and the
// second at P4.
const D3DXVECTOR3 P0(0.0f, 0.0f, 0.0f), P1(10.0f, 0.0f, 0.0f), P2(20.0f, 10.0f, 2.0f), P3(20.0f, 20.0f, 2.0f),
    P4(0.0f, 30.0f, 0.0f);
// Outputs are preset to this value so that a failed call can be shown to leave them unwritten.
const D3DXVECTOR3 Unwritten(-1.0f, -2.0f, -3.0f);

CBezierSpline MakeCurve(const std::vector<D3DXVECTOR3>& points)
{
    CBezierSpline curve;
    for (const D3DXVECTOR3& p : points)
        curve.AddControlPoint(p);
    return curve;
}

// The length of a cubic by dense chords.
double DenseLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& d)
{
    double sum = 0.0;
    TVec previous = ToVec(a);
    // A reference length from 10000 chords, against which the curve's own coarser length is
    // checked.
    for (int i = 1; i <= 10000; ++i)
    {
        const TVec q = Bezier(ToVec(a), ToVec(b), ToVec(c), ToVec(d), i / 10000.0);
        sum += Distance(previous, q);
        previous = q;
    }
    return sum;
}
}  // namespace

TEST(BezierSplineTest, FourPointsMakeOneSegmentSampledInThirds)
{
    CBezierSpline curve = MakeCurve({P0, P1, P2});
    // Three points make no segment yet.
    EXPECT_TRUE(curve.GetSegments().empty());
    curve.AddControlPoint(P3);
    ASSERT_EQ(curve.GetSegments().size(), 1u);
    const TBezierSegment& s = curve.GetSegments()[0];
    EXPECT_EQ(s.start, 0.0f);
    EXPECT_EQ(s.A, P0);
    EXPECT_EQ(s.B, P1);
    EXPECT_EQ(s.C, P2);
    EXPECT_EQ(s.D, P3);
    const double dense = DenseLength(P0, P1, P2, P3);
    // Twenty chords fall a little short of the curve.
    EXPECT_LT(s.end, dense);
    EXPECT_NEAR(s.end, dense, 2e-3 * dense);
    EXPECT_EQ(curve.GetTotalLength(), s.end);

    EXPECT_FALSE(curve.IsBuilt());
    curve.Sample();
    EXPECT_TRUE(curve.IsBuilt());
    const float L = s.end;
    const float step = L / 3.0f;
    const std::vector<TSplinePoint>& samples = curve.GetSpline().GetPoints();
    // 2L/3 stays only when rounding keeps it more than one step short of L.
    const bool third = L - (step + step) > step;
    // Sampling steps by L/3. The samples at 0 and L/3 always stay, while the one at 2L/3 depends
    // on rounding. The last sample is P3 itself.
    ASSERT_EQ(samples.size(), third ? 4u : 3u);
    for (size_t i = 0; i + 1 < samples.size(); ++i)
    {
        // Sample i sits at parameter i·step/L of the cubic, computed with the same float steps.
        const float t = (static_cast<float>(i) * step) / L;
        EXPECT_LT(Distance(samples[i].position, CBezierSpline::BezierPoint(P0, P1, P2, P3, t)), 1e-5) << i;
    }
    EXPECT_EQ(samples.back().position, P3);
}

TEST(BezierSplineTest, AFifthPointStartsASegmentAtTheMiddleOfTheFirst)
{
    CBezierSpline curve = MakeCurve({P0, P1, P2, P3, P4});
    ASSERT_EQ(curve.GetSegments().size(), 2u);
    const TBezierSegment& first = curve.GetSegments()[0];
    const TBezierSegment& second = curve.GetSegments()[1];
    // The second segment starts where the first reaches half its own length.
    EXPECT_EQ(second.start, first.end * 0.5f);
    const TVec r = Bezier(ToVec(P0), ToVec(P1), ToVec(P2), ToVec(P3), 0.5);
    // Its A is the point at parameter 0.5 on the first cubic.
    EXPECT_LT(Distance(ToVec(second.A), r), 1e-5);
    // B lies on the tangent at R, halfway between the first segment's third
    // quarter points.
    const TVec q2 = Scale(Add(Add(ToVec(P1), Scale(ToVec(P2), 2.0)), ToVec(P3)), 0.25);
    EXPECT_LT(Distance(ToVec(second.B), q2), 1e-5);
    EXPECT_EQ(second.C, P3);
    EXPECT_EQ(second.D, P4);
    const double secondLength = DenseLength(second.A, second.B, second.C, second.D);
    EXPECT_NEAR(second.end - second.start, secondLength, 2e-3 * secondLength);
    EXPECT_EQ(curve.GetTotalLength(), second.end);
    // The first segment keeps its record.
    EXPECT_EQ(first.start, 0.0f);
    EXPECT_EQ(first.D, P3);

    // The resampled curve ends at P4 and no longer passes through P3.
    D3DXVECTOR3 end;
    const float length = curve.GetLength();
    ASSERT_TRUE(curve.GetPosition(length, &end));
    EXPECT_LT(Distance(end, P4), 1e-4);
    double nearestToP3 = 1e300;
    for (int i = 0; i <= 1000; ++i)
    {
        D3DXVECTOR3 p;
        ASSERT_TRUE(curve.GetPosition(length * i / 1000.0f, &p));
        nearestToP3 = std::min(nearestToP3, Distance(p, P3));
    }
    // After the cut, the curve follows the second segment and stays more than 1 unit from P3.
    EXPECT_GT(nearestToP3, 1.0);
}

TEST(BezierSplineTest, EvaluatesOnTheSegmentsWithinTheTotalLength)
{
    CBezierSpline curve = MakeCurve({P0, P1, P2, P3, P4});
    const float total = curve.GetTotalLength();
    D3DXVECTOR3 out = Unwritten;
    ASSERT_TRUE(curve.Evaluate(0.0f, &out));
    EXPECT_EQ(out, P0);
    const D3DXVECTOR3 along = curve.GetDirection();
    // From P0 toward P1 the direction points along +x.
    EXPECT_GT(along.x, 0.99f);
    ASSERT_TRUE(curve.Evaluate(total, &out));
    EXPECT_LT(Distance(out, P4), 1e-5);
    // In the overlap the later segment serves.
    const TBezierSegment& second = curve.GetSegments()[1];
    const float inOverlap = second.start + 0.1f * (curve.GetSegments()[0].end - second.start);
    ASSERT_TRUE(curve.Evaluate(inOverlap, &out));
    // The parameter is the fraction of the second segment's own length.
    const float t = (inOverlap - second.start) / (second.end - second.start);
    EXPECT_LT(Distance(out, CBezierSpline::BezierPoint(second.A, second.B, second.C, second.D, t)), 1e-6);

    // Just past the total, slightly negative, NaN, infinity and 1e30 must all fail without writing
    // the output.
    const float outside[] = {std::nextafter(total, FLT_MAX), -1e-6f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 1e30f};
    for (float d : outside)
    {
        out = Unwritten;
        EXPECT_FALSE(curve.Evaluate(d, &out)) << d;
        EXPECT_EQ(out, Unwritten);
    }
    CBezierSpline three = MakeCurve({P0, P1, P2});
    // With no segment yet, any distance fails.
    EXPECT_FALSE(three.Evaluate(0.0f, &out));
}

TEST(BezierSplineTest, AClearStartsAfreshButKeepsTheTotalLengthUntilTheFourthPoint)
{
    CBezierSpline curve = MakeCurve({P0, P1, P2, P3, P4});
    curve.GetLength();
    const float before = curve.GetTotalLength();
    curve.Clear();
    EXPECT_FALSE(curve.IsBuilt());
    EXPECT_TRUE(curve.GetControlPoints().empty());
    EXPECT_TRUE(curve.GetSegments().empty());
    EXPECT_EQ(curve.GetSpline().GetPointCount(), 0u);
    // The total length survives Clear and changes only when a new fourth point makes a segment.
    EXPECT_EQ(curve.GetTotalLength(), before);

    const D3DXVECTOR3 q[4] = {D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(6, 5, 0), D3DXVECTOR3(7, 5, 0),
                              D3DXVECTOR3(8, 5, 0)};
    for (int i = 0; i < 3; ++i)
        curve.AddControlPoint(q[i]);
    EXPECT_EQ(curve.GetTotalLength(), before);
    curve.AddControlPoint(q[3]);
    ASSERT_EQ(curve.GetSegments().size(), 1u);
    EXPECT_EQ(curve.GetSegments()[0].start, 0.0f);
    // Four points evenly spaced on a line from x = 5 to 8 give a length of 3. At 1.5 the point
    // lies near x = 6.5.
    EXPECT_NEAR(curve.GetTotalLength(), 3.0f, 1e-4);
    EXPECT_NEAR(curve.GetLength(), 3.0f, 1e-3);
    D3DXVECTOR3 p;
    ASSERT_TRUE(curve.GetPosition(1.5f, &p));
    EXPECT_NEAR(p.x, 6.5f, 1e-2);
}

TEST(BezierSplineTest, TooFewPointsLeaveAnInnerSplineThatCannotBeRead)
{
    CLogCapture log;
    CBezierSpline empty;
    empty.Sample();
    EXPECT_TRUE(empty.IsBuilt());
    // Sampling with no points still counts as built, with an empty inner spline.
    EXPECT_EQ(empty.GetSpline().GetPointCount(), 0u);

    CBezierSpline two = MakeCurve({P0, P1});
    D3DXVECTOR3 out = Unwritten;
    EXPECT_FALSE(two.GetPosition(0.0f, &out));
    EXPECT_EQ(out, Unwritten);
    // Two points leave one inner point, P1. Reading it fails and logs one error line.
    ASSERT_EQ(two.GetSpline().GetPointCount(), 1u);
    EXPECT_EQ(two.GetSpline().GetPoint(0).position, P1);
    EXPECT_EQ(CountOf(log.GetText(), "Error: spline must have more than one point!"), 1u);
}

TEST(BezierSplineTest, MoreSamplesPerSegmentGiveAFinerInnerSpline)
{
    CBezierSpline curve = MakeCurve({P0, P1, P2, P3, P4});
    curve.SetSamplesPerSegment(10);
    EXPECT_TRUE(curve.IsBuilt());
    // Ten samples on each of two segments give 20 or 21 points, depending on rounding.
    EXPECT_GE(curve.GetSpline().GetPointCount(), 20u);
    EXPECT_LE(curve.GetSpline().GetPointCount(), 21u);
    CLogCapture log;
    curve.SetSamplesPerSegment(-5);
    // A negative count is held at 1 with one warning, leaving at most 3 points.
    EXPECT_EQ(log.CountLines("Warning: CBezierSpline::SetSamplesPerSegment: -5 samples per segment held at 1"), 1u);
    EXPECT_LE(curve.GetSpline().GetPointCount(), 3u);
}
