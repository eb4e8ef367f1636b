// Values a script can pass: NaN, infinities, huge and tiny numbers,
// duplicate and collinear points. Builds and lookups over them stay inside
// their tables and lists, and a lookup that cannot answer leaves its output.
#include <windows.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Scripting/BezierSpline.h"
#include "Scripting/HermiteSegment.h"
#include "Scripting/Spline.h"
#include "TestSupport/GTest.h"
#include "Utils/Random.h"

namespace
{
// Quiet NaN and positive infinity feed the hostile table below.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// Mostly ordinary values, often hostile ones.
float AnyValue()
{
    // Besides NaN and the infinities: huge values of both signs, both zeros, a tiny value, -1 and
    // a value near the float maximum.
    static const float s_Hostile[] = {NaN, Infinity, -Infinity, 1e30f, -1e30f, 0.0f, -0.0f, 1e-30f, -1.0f, 3e38f};
    // About one draw in three picks a hostile value at random; the rest are ordinary values
    // between -50 and 50.
    if (RandomNext() % 3 == 0)
        return s_Hostile[RandomNext() % (sizeof(s_Hostile) / sizeof(s_Hostile[0]))];
    return RandomFloat(-50.0f, 50.0f);
}

std::vector<D3DXVECTOR3> AnyPoints()
{
    std::vector<D3DXVECTOR3> points;
    // Zero to six points, so empty and single-point lists come up often.
    const int count = RandomNext() % 7;
    for (int i = 0; i < count; ++i)
    {
        switch (RandomNext() % 4)
        {
        // A duplicate needs a previous point; without one it falls through to the collinear case,
        // which needs two, and then to a fresh point.
        case 0:  // a duplicate
            if (!points.empty())
            {
                points.push_back(points.back());
                break;
            }
            [[fallthrough]];
        case 1:  // on the line through the last two
            if (points.size() >= 2)
            {
                // 2 * last - previous extends the line by one more step: previous (0,0,0) and last
                // (1,0,0) give (2,0,0).
                points.push_back(points.back() * 2.0f - points[points.size() - 2]);
                break;
            }
            [[fallthrough]];
        default:
            // Half the fresh points lie in the plane z = 0.
            points.push_back(D3DXVECTOR3(AnyValue(), AnyValue(), RandomNext() % 2 ? 0.0f : AnyValue()));
        }
    }
    return points;
}

bool IsFinite(float f)
{
    return std::isfinite(f);
}
}  // namespace

TEST(CurvesBadInputTest, RandomBuildsAndLookupsStayInBounds)
{
    // A fixed seed makes every round repeat from run to run, so a failure can be replayed.
    SeedRandom(45);
    // A lookup that fails must leave this value in its output untouched.
    const D3DXVECTOR3 sentinel(7.0f, 8.0f, 9.0f);
    for (int round = 0; round < 10000; ++round)
    {
        const std::vector<D3DXVECTOR3> points = AnyPoints();
        // Rounds rotate between CSpline, CBezierSpline and CHermiteSegment.
        switch (round % 3)
        {
        case 0:
        {
            CSpline spline;
            for (const D3DXVECTOR3& p : points)
                spline.AddPoint(p);
            const float length = spline.GetLength();
            for (int i = 0; i < 4; ++i)
            {
                // The first lookup asks for exactly the spline's length, the end edge.
                const float d = i == 0 ? length : AnyValue();
                D3DXVECTOR3 out = sentinel;
                const bool found = spline.GetPosition(d, &out);
                if (!found)
                {
                    ASSERT_EQ(out, sentinel);
                }
                // A non-finite distance must never find a point.
                if (!IsFinite(d))
                {
                    ASSERT_FALSE(found);
                }
                // Only that this stays in bounds is tested; its answer is ignored.
                spline.GetPositionAtChordDistance(AnyValue(), AnyValue(), &out);
            }
            // The index can reach 7 while a list holds at most six points, so removal past the end
            // is exercised.
            if (!points.empty() && RandomNext() % 4 == 0)
                spline.RemovePoint(RandomNext() % 8);
            D3DXVECTOR3 out;
            spline.GetPosition(AnyValue(), &out);
            break;
        }
        case 1:
        {
            CBezierSpline curve;
            for (const D3DXVECTOR3& p : points)
                curve.AddControlPoint(p);
            for (int i = 0; i < 4; ++i)
            {
                const float d = AnyValue();
                D3DXVECTOR3 out = sentinel;
                if (!curve.Evaluate(d, &out))
                {
                    ASSERT_EQ(out, sentinel);
                }
                // Reset so the second lookup's failure is judged on its own.
                out = sentinel;
                if (!curve.GetPosition(d, &out))
                {
                    ASSERT_EQ(out, sentinel);
                }
                // For a non-finite distance GetPosition must fail, leaving the sentinel.
                if (!IsFinite(d))
                {
                    ASSERT_EQ(out, sentinel);
                }
            }
            curve.GetLength();
            if (RandomNext() % 8 == 0)
            {
                // Sampling right after Clear runs on a curve with no control points.
                curve.Clear();
                curve.Sample();
            }
            break;
        }
        default:
        {
            // With no points the sentinel serves as a, and with one point the piece starts and
            // ends at the same place.
            const D3DXVECTOR3 a = points.size() > 0 ? points[0] : sentinel;
            const D3DXVECTOR3 b = points.size() > 1 ? points[1] : a;
            const D3DXVECTOR3 ta(AnyValue(), AnyValue(), 0.0f), tb(AnyValue(), AnyValue(), 0.0f);
            // Half the pieces get a spacing from AnyValue, the rest a plain one between 0.01 and
            // 5.
            CHermiteSegment piece(a, ta, b, tb, RandomNext() % 2 ? AnyValue() : RandomFloat(0.01f, 5.0f));
            // Whatever the spacing, the sample count stays between 1 and MaxSampleCount.
            ASSERT_GE(piece.GetSampleCount(), 1u);
            ASSERT_LE(piece.GetSampleCount(), CHermiteSegment::MaxSampleCount);
            for (int i = 0; i < 4; ++i)
            {
                D3DXVECTOR3 out;
                // The fraction is hostile half the time, otherwise between 0 and 1; the direction
                // is read after each lookup.
                piece.GetPosition(RandomNext() % 2 ? AnyValue() : RandomFloat(0.0f, 1.0f), &out);
                piece.GetDirection();
            }
            break;
        }
        }
    }
}
