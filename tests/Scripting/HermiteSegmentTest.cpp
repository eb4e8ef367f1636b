// The stand-alone Hermite piece: its table, lookups, the clamp at the end
// and the sample count held to what a table can be.
#include <windows.h>

#include <cmath>
#include <limits>

#include "CurveTestSupport.h"
#include "Scripting/HermiteSegment.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace CurveTest;

namespace
{
const D3DXVECTOR3 V1(0.0f, 0.0f, 0.0f), T1(10.0f, 0.0f, 0.0f), V2(10.0f, 5.0f, 1.0f), T2(0.0f, 10.0f, 0.0f);
const char* const CountMessage = "Warning: CHermiteSegment::Build:";

TVec Hermite(double t)
{
    const double t2 = t * t, t3 = t2 * t;
    const double h1 = 2 * t3 - 3 * t2 + 1, h2 = t3 - 2 * t2 + t, h3 = -2 * t3 + 3 * t2, h4 = t3 - t2;
    return Add(Add(Scale(ToVec(V1), h1), Scale(ToVec(T1), h2)), Add(Scale(ToVec(V2), h3), Scale(ToVec(T2), h4)));
}

// Arc length of the reference curve from 0 to t, by dense chords.
double ArcTo(double t)
{
    const int n = 20000;
    double sum = 0.0;
    TVec previous = Hermite(0.0);
    for (int i = 1; i <= n; ++i)
    {
        const TVec q = Hermite(t * i / n);
        sum += Distance(previous, q);
        previous = q;
    }
    return sum;
}

// The parameter of the point of the reference curve nearest to p.
double NearestParameter(const D3DXVECTOR3& p, double* pDistance)
{
    double best = 1e300, bestT = 0.0;
    for (int i = 0; i <= 20000; ++i)
    {
        const double d = Distance(Hermite(i / 20000.0), ToVec(p));
        if (d < best)
        {
            best = d;
            bestT = i / 20000.0;
        }
    }
    *pDistance = best;
    return bestT;
}
}  // namespace

TEST(HermiteSegmentTest, MapsFractionsOfItsLengthToPointsOfTheCurve)
{
    CLogCapture log;
    CHermiteSegment piece(V1, T1, V2, T2, 1.0f);
    const double length = ArcTo(1.0);
    EXPECT_NEAR(piece.GetLength(), length, 1e-3 * length);
    EXPECT_EQ(piece.GetSampleCount(), static_cast<uint32_t>(piece.GetLength() / 1.0f));
    EXPECT_EQ(piece.GetTable().size(), piece.GetSampleCount() + 1u);
    EXPECT_EQ(log.GetText(), "");

    // Looked up out of order: the search starts at the last interval and wraps.
    for (float fraction : {0.5f, 0.1f, 0.9f, 0.0f, 0.33f})
    {
        D3DXVECTOR3 out;
        EXPECT_EQ(piece.GetPosition(fraction, &out), &out);
        double distance = 0.0;
        const double t = NearestParameter(out, &distance);
        EXPECT_LT(distance, 1e-3 * length) << fraction;
        EXPECT_NEAR(ArcTo(t), fraction * length, 1e-2 * length) << fraction;
    }
}

TEST(HermiteSegmentTest, AFractionAboveTheTableIsClampedToTheEndOfThePiece)
{
    CHermiteSegment piece(V1, T1, V2, T2, 0.7f);
    for (float fraction : {1.0f, 1.5f, 100.0f})
    {
        D3DXVECTOR3 out;
        piece.GetPosition(fraction, &out);
        EXPECT_LT(Distance(out, V2), 1e-4) << fraction;
    }
    // The last entry is the coarse sum over the estimate, not forced to 1.
    EXPECT_NEAR(piece.GetTable().back(), 1.0f, 1e-2);
}

TEST(HermiteSegmentTest, TheDirectionIsNormalisedInPlaceWhenRead)
{
    CHermiteSegment piece(V1, T1, V2, T2, 1.0f);
    D3DXVECTOR3 out;
    piece.GetPosition(0.0f, &out);
    const D3DXVECTOR3 direction = piece.GetDirection();
    EXPECT_NEAR(D3DXVec3Length(&direction), 1.0f, 1e-5);
    // At the start the curve leaves along T1.
    EXPECT_GT(direction.x, 0.999f);
    EXPECT_EQ(piece.GetDirection(), direction);
}

TEST(HermiteSegmentTest, SpacingsThatGiveNoUsableTableAreHeldToOneToTheLimit)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Infinity = std::numeric_limits<float>::infinity();
    struct
    {
        float spacing;
        uint32_t expected;
    } const cases[] = {
        {0.0f, CHermiteSegment::MaxSampleCount}, {-1.0f, 1}, {NaN, 1}, {Infinity, 1}, {-Infinity, 1},
        {1e-30f, CHermiteSegment::MaxSampleCount}, {1e6f, 1},  // longer than the piece: no interval at all
    };
    for (const auto& c : cases)
    {
        CLogCapture log;
        CHermiteSegment piece(V1, T1, V2, T2, c.spacing);
        EXPECT_EQ(piece.GetSampleCount(), c.expected) << c.spacing;
        EXPECT_EQ(CountOf(log.GetText(), CountMessage), 1u) << c.spacing;
        EXPECT_EQ(piece.GetTable().size(), c.expected + 1u);
        D3DXVECTOR3 out;
        piece.GetPosition(0.5f, &out);
        double distance = 0.0;
        NearestParameter(out, &distance);
        EXPECT_LT(distance, 1e-2 * piece.GetLength()) << c.spacing;
    }
}

TEST(HermiteSegmentTest, APieceOfZeroLengthAnswersItsStartWithoutDirection)
{
    CLogCapture log;
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    CHermiteSegment piece(zero, zero, zero, zero, 1.0f);
    EXPECT_EQ(piece.GetLength(), 0.0f);
    EXPECT_EQ(CountOf(log.GetText(), CountMessage), 1u);
    for (float fraction : {0.0f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        D3DXVECTOR3 out(1, 2, 3);
        piece.GetPosition(fraction, &out);
        EXPECT_EQ(out, zero);
        EXPECT_EQ(piece.GetDirection(), zero);
    }
    // Away from the origin rounding leaves a trace of length: still a point.
    CHermiteSegment still(V2, zero, V2, zero, 1.0f);
    EXPECT_LT(still.GetLength(), 1e-4f);
    D3DXVECTOR3 out;
    still.GetPosition(0.5f, &out);
    EXPECT_LT(Distance(out, V2), 1e-4);
}
