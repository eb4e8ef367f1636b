// Catmull-Rom splines read by distance, checked against the tests' own
// Catmull-Rom formula and dense arc lengths.
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CurveTestSupport.h"
#include "Scripting/Spline.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace CurveTest;

namespace
{
// The exact message expected when a spline has fewer than two points.
const char* const TooFewPoints = "Error: spline must have more than one point!";
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

CSpline MakeSpline(const std::vector<D3DXVECTOR3>& points)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : points)
        spline.AddPoint(p);
    return spline;
}

// Four non-collinear control points in 3D, so the pieces actually bend.
const D3DXVECTOR3 A(1.0f, 2.0f, 0.5f), B(11.0f, 7.0f, 1.5f), C(15.0f, 20.0f, -2.0f), D(30.0f, 22.0f, 0.0f);
// A sentinel: `out` still equal to this shows that GetPosition wrote nothing.
const D3DXVECTOR3 Unwritten(-123.0f, 456.0f, -789.0f);

// Selects how a case's `value` becomes the lookup distance.
enum class EAt
{
    Distance,       // the value itself
    Fraction,       // the value times the length
    BeyondLength,   // the next float above the length
    PointDistance,  // the distance field of point number `value`
};

// Selects what a case checks after the lookup.
enum class EExpect
{
    OnCurve,    // true, a point of the reference curve at that arc length
    Point,      // true, control point number `point`
    Unchanged,  // false, out untouched
};

struct TLookupCase
{
    const char* name;
    std::vector<D3DXVECTOR3> points;
    EAt at;
    float value;
    EExpect expect;
    int point;
    const char* logged;  // text every such lookup logs, or null for none
};

// Each row runs as its own parameterised test. Cases at a point compare against a control point,
// and cases between points compare against the reference curve. NaN, the infinities, 1e30 and
// distances just outside [0, length] must leave `out` untouched.
const TLookupCase LookupCases[] = {
    {"two points, halfway", {A, B}, EAt::Fraction, 0.5f, EExpect::OnCurve, 0, nullptr},
    {"two points, start", {A, B}, EAt::Distance, 0.0f, EExpect::Point, 0, nullptr},
    {"two points, at the length", {A, B}, EAt::Fraction, 1.0f, EExpect::Point, 1, nullptr},
    {"two points, just beyond the length", {A, B}, EAt::BeyondLength, 0.0f, EExpect::Unchanged, 0, nullptr},
    {"two points, just below zero", {A, B}, EAt::Distance, -1e-6f, EExpect::Unchanged, 0, nullptr},
    {"not a number", {A, B, C}, EAt::Distance, NaN, EExpect::Unchanged, 0, nullptr},
    {"infinity", {A, B, C}, EAt::Distance, Infinity, EExpect::Unchanged, 0, nullptr},
    {"minus infinity", {A, B, C}, EAt::Distance, -Infinity, EExpect::Unchanged, 0, nullptr},
    {"1e30", {A, B, C}, EAt::Distance, 1e30f, EExpect::Unchanged, 0, nullptr},
    {"three points, the shared end", {A, B, C}, EAt::PointDistance, 1.0f, EExpect::Point, 1, nullptr},
    {"three points, in the first piece", {A, B, C}, EAt::Fraction, 0.2f, EExpect::OnCurve, 0, nullptr},
    {"three points, in the second piece", {A, B, C}, EAt::Fraction, 0.75f, EExpect::OnCurve, 0, nullptr},
    {"three points, at the length", {A, B, C}, EAt::Fraction, 1.0f, EExpect::Point, 2, nullptr},
    {"four points, inner piece", {A, B, C, D}, EAt::Fraction, 0.5f, EExpect::OnCurve, 0, nullptr},
    {"four points, last piece", {A, B, C, D}, EAt::Fraction, 0.9f, EExpect::OnCurve, 0, nullptr},
    {"one point", {A}, EAt::Distance, 0.0f, EExpect::Unchanged, 0, TooFewPoints},
    {"no point", {}, EAt::Distance, 0.0f, EExpect::Unchanged, 0, TooFewPoints},
    // A piece without length takes distance 0 and cannot map it. (Behind
    // two equal points a third one still bends the first piece out.)
    {"two equal points, at 0", {A, A}, EAt::Distance, 0.0f, EExpect::Point, 0, "Error! "},
    {"three equal points and one more, at 0", {A, A, A, B}, EAt::Distance, 0.0f, EExpect::Point, 0, "Error! "},
    {"two equal points and one more, at 0", {A, A, B}, EAt::Distance, 0.0f, EExpect::Point, 0, nullptr},
};

// An empty fixture; each parameter is one row of LookupCases.
class SplineLookupTest : public testing::TestWithParam<TLookupCase>
{
};
}  // namespace

TEST_P(SplineLookupTest, GivesThePositionAtTheDistance)
{
    const TLookupCase& c = GetParam();
    CSpline spline = MakeSpline(c.points);
    const float length = spline.GetLength();
    float distance = c.value;
    // Turns the case into a distance. Fraction 0.75 on length L gives 0.75 L. BeyondLength takes
    // the smallest float above L, so the distance falls outside the curve by a single step.
    // PointDistance with value 1.0 uses the stored distance of control point 1.
    switch (c.at)
    {
    case EAt::Distance:
        break;
    case EAt::Fraction:
        distance = c.value * length;
        break;
    case EAt::BeyondLength:
        distance = std::nextafter(length, FLT_MAX);
        break;
    case EAt::PointDistance:
        distance = spline.GetPoint(static_cast<unsigned>(c.value)).distance;
        break;
    }

    // The capture starts after GetLength, so only messages from the lookup itself are counted.
    CLogCapture lookupLog;
    D3DXVECTOR3 out = Unwritten;
    const bool found = spline.GetPosition(distance, &out);
    const std::string logged = lookupLog.GetText();
    // Exactly one message when one is due, else nothing.
    EXPECT_EQ(c.logged ? CountOf(logged, c.logged) : logged.size(), c.logged ? 1u : 0u) << logged;

    switch (c.expect)
    {
    case EExpect::Unchanged:
        EXPECT_FALSE(found);
        EXPECT_EQ(out, Unwritten);
        break;
    case EExpect::Point:
        EXPECT_TRUE(found);
        // The tolerance grows with the length: for length 10 it is 1.1e-4.
        EXPECT_LT(Distance(out, c.points[c.point]), 1e-5 * (1.0 + length));
        break;
    case EExpect::OnCurve:
    {
        EXPECT_TRUE(found);
        const CReferenceSpline reference(c.points);
        double arc = 0.0;
        // The result must lie within 0.1% of the reference length from the reference curve, and
        // its arc length must match the requested distance within 0.5%.
        EXPECT_LT(reference.Nearest(out, &arc), 1e-3 * reference.GetLength());
        EXPECT_NEAR(arc, distance, 5e-3 * reference.GetLength());
        const TVec tangent = reference.TangentNear(out);
        const D3DXVECTOR3 direction = spline.GetDirection();
        // The spline's direction must agree with the reference tangent to a cosine above 0.999,
        // which is about 2.6 degrees.
        EXPECT_GT(tangent.x * direction.x + tangent.y * direction.y + tangent.z * direction.z, 0.999);
        break;
    }
    }
}

// gtest names allow only letters, digits and underscores. Every other character becomes '_', so
// "two points, halfway" becomes two_points__halfway.
INSTANTIATE_TEST_SUITE_P(Cases, SplineLookupTest, testing::ValuesIn(LookupCases),
                         [](const testing::TestParamInfo<TLookupCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Two points give one piece whose end points are repeated: A, A, B, B. An index past 3 is expected
// to give A.
TEST(SplineTest, TwoPointsMakeOneStraightPieceAsLongAsTheirDistance)
{
    CSpline spline = MakeSpline({A, B});
    const float length = spline.GetLength();
    ASSERT_EQ(spline.GetSegments().size(), 1u);
    const CCatmullRomSegment& piece = spline.GetSegments()[0]->segment;
    EXPECT_EQ(piece.GetPoint(0), A);
    EXPECT_EQ(piece.GetPoint(1), A);
    EXPECT_EQ(piece.GetPoint(2), B);
    EXPECT_EQ(piece.GetPoint(3), B);
    EXPECT_EQ(piece.GetPoint(7), A);
    EXPECT_NEAR(length, Distance(A, B), 1e-4 * Distance(A, B));

    D3DXVECTOR3 half;
    ASSERT_TRUE(spline.GetPosition(0.5f * length, &half));
    const D3DXVECTOR3 ab = B - A, ah = half - A;
    // The cross product length divided by |AB| is the distance of the halfway result from the line
    // AB.
    EXPECT_LT(CrossLength(ab, ah) / D3DXVec3Length(&ab), 1e-4f);
    EXPECT_NEAR(Distance(A, half), 0.5 * Distance(A, B), 1e-3 * Distance(A, B));
}

TEST(SplineTest, PiecesJoinEndToEndAndWriteTheirEndsIntoTheirPoints)
{
    const std::vector<D3DXVECTOR3> points = {A, B, C, D};
    CSpline spline = MakeSpline(points);
    const float length = spline.GetLength();
    const auto& pieces = spline.GetSegments();
    ASSERT_EQ(pieces.size(), 3u);
    // The control point indices of each piece. The first and last points are repeated at the
    // curve's ends: piece 0 uses A, A, B, C, and piece 2 uses B, C, D, D.
    const int expected[3][4] = {{0, 0, 1, 2}, {0, 1, 2, 3}, {1, 2, 3, 3}};
    const CReferenceSpline reference(points);
    EXPECT_EQ(pieces[0]->start, 0.0f);
    EXPECT_EQ(spline.GetPoint(0).distance, 0.0f);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(pieces[i]->segment.GetPoint(k), points[expected[i][k]]) << "piece " << i << " point " << k;
        // The pieces chain: each starts where the previous one ends. Point i + 1 stores the end
        // distance of piece i.
        EXPECT_EQ(pieces[i]->start, i > 0 ? pieces[i - 1]->end : 0.0f);
        EXPECT_EQ(spline.GetPoint(static_cast<unsigned>(i + 1)).distance, pieces[i]->end);
        EXPECT_NEAR(pieces[i]->end, reference.GetPieceEnds()[i], 1e-3 * reference.GetLength());
        const std::vector<float>& table = pieces[i]->segment.GetTable();
        // Eleven entries from 0 to 1.
        ASSERT_EQ(table.size(), 11u);
        EXPECT_EQ(table.front(), 0.0f);
        EXPECT_EQ(table.back(), 1.0f);
    }
    EXPECT_EQ(length, pieces.back()->end);
}

// The piece length is compared with a chord sum. The sum starts at p[1] (the curve at t = 0) and
// visits t = 0.1, 0.15, ..., 1.0, since k = 18 gives 0.1 + 0.9. That makes 19 chords, the first
// one spanning 0 to 0.1.
TEST(SplineTest, APieceLengthIsNineteenChordsFromATenthOn)
{
    const CCatmullRomSegment piece(A, B, C, D);
    const TVec p[4] = {ToVec(A), ToVec(B), ToVec(C), ToVec(D)};
    double sum = 0.0;
    TVec previous = p[1];
    for (int k = 0; k < 19; ++k)
    {
        const TVec q = CatmullRom(p[0], p[1], p[2], p[3], 0.1 + 0.05 * k);
        sum += Distance(previous, q);
        previous = q;
    }
    EXPECT_NEAR(piece.GetLength(), sum, 1e-5 * sum);
}

TEST(SplineTest, ARebuildIsDueAfterEveryChangeOfThePointsAndAClearKeepsThatState)
{
    CSpline spline;
    // A fresh spline is dirty. GetLength rebuilds it and clears the flag.
    EXPECT_TRUE(spline.IsDirty());
    spline.AddPoint(A);
    spline.AddPoint(B);
    const float first = spline.GetLength();
    EXPECT_FALSE(spline.IsDirty());
    D3DXVECTOR3 before;
    ASSERT_TRUE(spline.GetPosition(0.5f * first, &before));

    spline.Clear();
    // Clear removes points and pieces but leaves the flag clear.
    EXPECT_FALSE(spline.IsDirty());
    EXPECT_EQ(spline.GetPointCount(), 0u);
    EXPECT_TRUE(spline.GetSegments().empty());
    // Without pieces no distance is on the curve, not even the last one found.
    D3DXVECTOR3 cleared = Unwritten;
    EXPECT_FALSE(spline.GetPosition(0.5f * first, &cleared));
    EXPECT_EQ(cleared, Unwritten);
    // Points added after the clear make the next lookup rebuild.
    spline.AddPoint(A);
    spline.AddPoint(C);
    EXPECT_TRUE(spline.IsDirty());
    D3DXVECTOR3 out;
    ASSERT_TRUE(spline.GetPosition(0.0f, &out));
    EXPECT_NEAR(spline.GetLength(), Distance(A, C), 1e-4 * Distance(A, C));
    // The length now follows A to C, so it differs from the first length, which followed A to B.
    EXPECT_NE(spline.GetLength(), first);

    spline.AddPoint(D);
    spline.RemovePoint(1);
    EXPECT_TRUE(spline.IsDirty());
    EXPECT_NEAR(spline.GetLength(), Distance(A, D), 1e-4 * Distance(A, D));
    // Index 7 does not exist among two points, so the count stays 2.
    spline.RemovePoint(7);
    EXPECT_EQ(spline.GetPointCount(), 2u);
}

TEST(SplineTest, ASinglePointLogsAtEveryLookupAndHasNoLength)
{
    CSpline spline = MakeSpline({A});
    CLogCapture log;
    D3DXVECTOR3 out = Unwritten;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(spline.GetPosition(0.0f, &out));
    EXPECT_EQ(spline.GetLength(), 0.0f);
    EXPECT_EQ(out, Unwritten);
    // Four messages are expected: three from the lookups and one from GetLength. The spline stays
    // dirty because no pieces can be built.
    EXPECT_EQ(CountOf(log.GetText(), TooFewPoints), 4u);
    EXPECT_TRUE(spline.IsDirty());
}

// The copy is made after GetLength built the pieces. It holds the same piece objects, not
// duplicates, and is not dirty.
TEST(SplineTest, CopiesShareThePieces)
{
    CSpline spline = MakeSpline({A, B, C});
    spline.GetLength();
    const CSpline copy = spline;
    ASSERT_EQ(copy.GetSegments().size(), 2u);
    EXPECT_EQ(copy.GetSegments()[0].get(), spline.GetSegments()[0].get());
    EXPECT_FALSE(copy.IsDirty());
}

namespace
{
// The lookup written the plain way: the first piece whose span holds the
// distance, the first table entry from 1 on that reaches the fraction, and
// the position and backward-difference direction at the parameter there.
// Nothing is written when no piece holds the distance.
struct TPlainLookup
{
    bool found = false;
    // Stays false when no table entry reaches the fraction, for example when the fraction is NaN
    // on a piece without length.
    bool mapped = false;  // an entry reached the fraction
    D3DXVECTOR3 position = Unwritten;
    D3DXVECTOR3 direction = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The piece that held the distance, kept to compare its direction.
    const CCatmullRomSegment* piece = nullptr;
};

TPlainLookup PlainLookup(const CSpline& spline, float distance)
{
    TPlainLookup r;
    // Rejects NaN as well as both infinities, because any comparison with NaN is false.
    if (!(std::fabs(distance) <= FLT_MAX))
        return r;
    for (const auto& segment : spline.GetSegments())
    {
        // Both ends are inclusive, and the first matching piece wins. A distance equal to a shared
        // end therefore maps to the earlier piece, at fraction 1.
        if (!(segment->start <= distance && distance <= segment->end))
            continue;
        r.found = true;
        r.piece = &segment->segment;
        // A piece without length gives 0 / 0 = NaN here. No entry then satisfies >= NaN, so the
        // lookup falls through to the unmapped branch.
        const float fraction = (distance - segment->start) / (segment->end - segment->start);
        const std::vector<float>& table = segment->segment.GetTable();
        const uint32_t count = segment->segment.GetSampleCount();
        for (uint32_t i = 1; i <= count && i < table.size(); ++i)
        {
            if (!(table[i] >= fraction))
                continue;
            // Linear interpolation between table entries i - 1 and i, scaled by the sample count.
            // With count 10, table[3] = 0.3, table[4] = 0.5 and fraction 0.4, the result is t =
            // (0.5 + 3) / 10 = 0.35.
            const float t =
                ((fraction - table[i - 1]) / (table[i] - table[i - 1]) + static_cast<float>(i - 1)) /
                static_cast<float>(count);
            const CCatmullRomSegment& s = segment->segment;
            D3DXVECTOR3 behind;
            D3DXVec3CatmullRom(&r.position, &s.GetPoint(0), &s.GetPoint(1), &s.GetPoint(2), &s.GetPoint(3), t);
            // The direction is a backward difference over 0.01 in t, normalised.
            D3DXVec3CatmullRom(&behind, &s.GetPoint(0), &s.GetPoint(1), &s.GetPoint(2), &s.GetPoint(3), t - 0.01f);
            const D3DXVECTOR3 step = r.position - behind;
            D3DXVec3Normalize(&r.direction, &step);
            r.mapped = true;
            return r;
        }
        // When the fraction is unmapped, the result is the piece's end point (control point 2) and
        // the direction stays zero.
        r.position = segment->segment.GetPoint(2);
        return r;
    }
    return r;
}

// Compares bytes, not values, so +0 and -0 count as different.
bool SameBits(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}  // namespace

// Every float of the result, over curves with rounding-sensitive piece
// ends and tables, at random distances (pieces change from one lookup to
// the next), along walks (the same piece again and again), and at the
// floats around every piece end and every distance where the fraction
// passes a table entry.
TEST(SplineTest, LookupsGiveTheBitsOfThePlainSearch)
{
    // A fixed seed keeps the set of distances the same on every run.
    std::mt19937 random(4511);
    auto uniform = [&](float a, float b) {
        // The top 24 bits of the 32-bit output, times 2^-24, give values in [0, 1) that float
        // holds exactly.
        return a + (b - a) * static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
    };
    std::vector<D3DXVECTOR3> wandering, distant;
    // Near 1e5 adjacent floats are 2^-7, about 0.0078, apart, which is about as large as the steps
    // of up to 0.01. This makes piece ends and tables sensitive to rounding.
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f), q(1e5f, -3e4f, 250.0f);
    for (int i = 0; i < 16; ++i)
    {
        wandering.push_back(p);
        distant.push_back(q);
        p += D3DXVECTOR3(uniform(2.0f, 10.0f), uniform(-5.0f, 5.0f), uniform(-1.0f, 1.0f));
        q += D3DXVECTOR3(uniform(-0.01f, 0.01f), uniform(0.0f, 0.02f), uniform(-1e-3f, 1e-3f));
    }
    const struct
    {
        const char* name;
        std::vector<D3DXVECTOR3> points;
    } curves[] = {
        {"wandering", wandering},
        {"far out, tiny steps", distant},
        // Four equal points in a row make a piece without length, whose
        // lookup logs.
        {"repeated points", {A, A, A, B, C, C, C, C, D}},
        {"turning back", {A, B, A, B, C}},
        {"two points", {A, B}},
    };
    for (const auto& c : curves)
    {
        CSpline spline = MakeSpline(c.points);
        const float length = spline.GetLength();
        std::vector<float> distances;
        // Random distances reach 5% past each end of the curve.
        for (int i = 0; i < 20000; ++i)
            distances.push_back(uniform(-0.05f * length, 1.05f * length));
        // Walks from -0.5 to length + 0.5 in steps of length / 997, so consecutive lookups mostly
        // stay in the same piece.
        for (float walked = -0.5f; walked < length + 0.5f; walked += length / 997.0f)
            distances.push_back(walked);
        for (const auto& segment : spline.GetSegments())
        {
            for (const float end : {segment->start, segment->end})
            {
                distances.push_back(end);
                distances.push_back(std::nextafter(end, -FLT_MAX));
                distances.push_back(std::nextafter(end, FLT_MAX));
            }
            // Every float around each distance where the fraction passes a
            // table entry: the interval changes among them.
            for (const float entry : segment->segment.GetTable())
            {
                // Maps a table entry back to a distance. The 24 floats on each side of that
                // distance cover where the search changes interval.
                const float around = segment->start + entry * (segment->end - segment->start);
                float below = around, above = around;
                for (int i = 0; i < 24; ++i)
                {
                    distances.push_back(below = std::nextafter(below, -FLT_MAX));
                    distances.push_back(above = std::nextafter(above, FLT_MAX));
                }
                distances.push_back(around);
            }
        }
        // Signed zero, NaN, both infinities, and the largest and smallest normal floats.
        for (const float odd : {-0.0f, NaN, Infinity, -Infinity, FLT_MAX, FLT_MIN})
            distances.push_back(odd);

        CLogCapture log;
        size_t unmapped = 0, mismatches = 0;
        for (const float distance : distances)
        {
            const TPlainLookup expected = PlainLookup(spline, distance);
            D3DXVECTOR3 out = Unwritten;
            const bool found = spline.GetPosition(distance, &out);
            // The found flag and the exact bits must match. When mapped, both the spline's
            // direction and the piece's own direction must equal the expected one.
            bool same = found == expected.found && SameBits(out, expected.position);
            if (expected.mapped)
            {
                same = same && SameBits(spline.GetDirection(), expected.direction) &&
                       SameBits(expected.piece->GetDirection(), expected.direction);
            }
            else if (expected.found)
            {
                // The direction stays as the piece had it.
                ++unmapped;
                same = same && SameBits(spline.GetDirection(), expected.piece->GetDirection());
            }
            // At most five failures are reported per curve, but every mismatch is still counted.
            if (!same && ++mismatches <= 5)
            {
                ADD_FAILURE() << c.name << ": distance " << distance << " (length " << length << ") gives ("
                              << out.x << ", " << out.y << ", " << out.z << ") found " << found << ", expected ("
                              << expected.position.x << ", " << expected.position.y << ", "
                              << expected.position.z << ") found " << expected.found;
            }
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
        // Each found-but-unmapped lookup must log exactly one "Error! ", and nothing else may log
        // it.
        EXPECT_EQ(CountOf(log.GetText(), "Error! "), unmapped) << c.name;
    }
}

// ----------------------------------------------------------------------------
// The point a chord away

TEST(SplineChordTest, OnAStraightSplineTheChordIsMeasuredAlongTheLine)
{
    // The points are collinear and evenly spaced, so the chord and the arc coincide along x.
    CSpline spline = MakeSpline({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 0, 0),
                                 D3DXVECTOR3(30, 0, 0)});
    struct
    {
        float from, chord;
    } const cases[] = {{5.0f, 7.0f}, {0.0f, 1.0f}, {12.5f, 3.25f}, {0.0f, 29.0f}, {3.0f, 0.01f}};
    for (const auto& c : cases)
    {
        D3DXVECTOR3 start, out = Unwritten;
        ASSERT_TRUE(spline.GetPosition(c.from, &start));
        spline.GetPositionAtChordDistance(c.from, c.chord, &out);
        EXPECT_NEAR(out.x, start.x + c.chord, 1e-3) << c.from << " + " << c.chord;
        EXPECT_NEAR(out.y, 0.0f, 1e-3);
        EXPECT_NEAR(out.z, 0.0f, 1e-3);
    }
}

TEST(SplineChordTest, OnABentSplineTheResultLiesTheChordAwayFurtherOn)
{
    const std::vector<D3DXVECTOR3> points = {A, B, C, D};
    CSpline spline = MakeSpline(points);
    const CReferenceSpline reference(points);
    const float length = spline.GetLength();
    for (float from : {0.0f, 0.1f * length, 0.45f * length})
        for (float chord : {1.0f, 5.0f, 10.0f})
        {
            D3DXVECTOR3 origin, out;
            ASSERT_TRUE(spline.GetPosition(from, &origin));
            spline.GetPositionAtChordDistance(from, chord, &out);
            // The result lies a chord's length from the origin (within 1%), on the curve, and
            // further along it than `from`.
            EXPECT_NEAR(Distance(origin, out), chord, 1e-2 * chord) << from << " + " << chord;
            double arc = 0.0;
            EXPECT_LT(reference.Nearest(out, &arc), 1e-2 * chord);
            EXPECT_GT(arc, from);
        }
}

// Each case expects a fixed point: the point at `from`, the last control point D, or the point
// where the search stood.
TEST(SplineChordTest, ChordsThatCannotBeMeasuredEndAtAPointOfTheCurve)
{
    const std::vector<D3DXVECTOR3> points = {A, B, C, D};
    CSpline spline = MakeSpline(points);
    const float length = spline.GetLength();
    D3DXVECTOR3 atTen;
    ASSERT_TRUE(spline.GetPosition(10.0f, &atTen));
    struct
    {
        float from, chord;
        D3DXVECTOR3 expected;
    } const cases[] = {
        // Not positive and finite: the point at the distance itself.
        {10.0f, 0.0f, atTen},
        {10.0f, -3.0f, atTen},
        {10.0f, NaN, atTen},
        {10.0f, Infinity, atTen},
        {10.0f, -Infinity, atTen},
        // Past the end of the curve: its last point.
        {10.0f, 1e30f, D},
        {10.0f, 2.0f * length, D},
        {NaN, 1.0f, D},
        {length + 1.0f, 0.0f, D},
        // Too small to step along in single precision: where the search stood.
        {10.0f, 1e-30f, atTen},
        {10.0f, 1e-12f, atTen},
    };
    CLogCapture log;
    for (const auto& c : cases)
    {
        D3DXVECTOR3 out = Unwritten;
        spline.GetPositionAtChordDistance(c.from, c.chord, &out);
        EXPECT_LT(Distance(out, c.expected), 1e-4) << c.from << " + " << c.chord;
    }
    // None of these cases may log anything.
    EXPECT_EQ(log.GetText(), "");
}

TEST(SplineChordTest, TheCrossingOfAChordWithTheSphereAroundTheOrigin)
{
    // origin at 0, the step from (3, 0, 0) to (5, 0, 0): the sphere of
    // radius 4 is met at (4, 0, 0).
    const D3DXVECTOR3 origin(0, 0, 0), previous(3, 0, 0), current(5, 0, 0);
    // The arguments are the previous point and its distance from the origin, the current point and
    // its distance, the origin and the radius.
    const D3DXVECTOR3 out = FindChordCrossing(previous, 3.0f, current, 5.0f, origin, 4.0f);
    EXPECT_NEAR(out.x, 4.0f, 1e-5);
    // Off the line: origin 1 to the side; |(x, 1)| = 2 gives x = sqrt(3).
    const D3DXVECTOR3 side(0, 1, 0);
    const D3DXVECTOR3 p(1, 0, 0), q(3, 0, 0);
    const float dp = std::sqrt(2.0f), dq = std::sqrt(10.0f);
    // p lies at sqrt(2) from side and q at sqrt(10), so the radius-2 sphere meets the segment
    // between them.
    const D3DXVECTOR3 crossing = FindChordCrossing(p, dp, q, dq, side, 2.0f);
    EXPECT_NEAR(crossing.x, std::sqrt(3.0f), 1e-5);
    EXPECT_NEAR(crossing.y, 0.0f, 1e-6);
    // A sine carried past 1 by rounding is clamped, never NaN.
    const D3DXVECTOR3 grazing = FindChordCrossing(p, dp, q, dq, side, 0.99999994f);
    EXPECT_FALSE(std::isnan(grazing.x));
    // From the origin itself the chord is laid off along the step.
    const D3DXVECTOR3 fromOrigin = FindChordCrossing(origin, 0.0f, current, 5.0f, origin, 2.0f);
    EXPECT_NEAR(fromOrigin.x, 2.0f, 1e-6);
}
