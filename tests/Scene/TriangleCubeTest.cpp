/*
 * Tests the triangle-against-cube test, the point-in-triangle test and the box form that maps a
 * box onto that cube. The cube has half-edge 0.5 at the origin, and a result of 0 means the
 * triangle meets it while 1 means it is apart. Each hand-picked cube case is also checked against
 * SeparatingAxisOverlap, an independent double-precision test over the thirteen separating axes.
 * The random test compares the two on 100000 seeded triangles and skips those within 1e-4 of
 * touching, where either answer is acceptable. The box cases are run with both corner orders and
 * through both the vector and the BoxCorners forms.
 */
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Scene/TriangleCube.h"
#include "TestSupport/GTest.h"

namespace
{
// Three vertices in a row, x, y and z each.
struct TTriangle
{
    float v[9];
};

int CubeTest(const TTriangle& t)
{
    // The three vertices start at floats 0, 3 and 6.
    return TriangleCubeIntersection(t.v, t.v + 3, t.v + 6);
}

// An independent separating-axis test in double: the triangle against the
// cube of half-edge h at the origin. True when no axis separates them.
bool SeparatingAxisOverlap(const float* v, double h)
{
    const double p[3][3] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
    const auto overlapsOn = [&](const double* axis) {
        // Axes are not normalised: the triangle's projections and the cube's radius scale by the
        // same length, so only a zero axis needs handling.
        const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A zero axis comes from a degenerate triangle or an edge parallel to a box axis and
        // cannot separate anything.
        if (length < 1e-12)
            return true;  // no axis
        double lo = 1e300, hi = -1e300;
        for (const auto& corner : p)
        {
            const double d = corner[0] * axis[0] + corner[1] * axis[1] + corner[2] * axis[2];
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // The cube projects onto the axis as [-r, r], e.g. axis (1, 1, 0) with h = 0.5 gives r =
        // 1.
        const double r = h * (std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]));
        // Touching, lo == r or hi == -r, counts as overlap.
        return !(lo > r || hi < -r);
    };
    // The thirteen axes: three box faces, the triangle normal, and the nine cross products of box
    // axes with edges.
    const double boxAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& axis : boxAxes)
        if (!overlapsOn(axis))
            return false;
    double edges[3][3];
    for (int e = 0; e < 3; ++e)
        for (int c = 0; c < 3; ++c)
            edges[e][c] = p[(e + 1) % 3][c] - p[e][c];
    // The triangle normal is edge 0 cross edge 1.
    const double normal[3] = {edges[0][1] * edges[1][2] - edges[0][2] * edges[1][1],
                              edges[0][2] * edges[1][0] - edges[0][0] * edges[1][2],
                              edges[0][0] * edges[1][1] - edges[0][1] * edges[1][0]};
    if (!overlapsOn(normal))
        return false;
    for (const auto& boxAxis : boxAxes)
    {
        for (const auto& edge : edges)
        {
            // Box axis cross edge; it is zero when the edge is parallel to that box axis.
            const double axis[3] = {boxAxis[1] * edge[2] - boxAxis[2] * edge[1],
                                    boxAxis[2] * edge[0] - boxAxis[0] * edge[2],
                                    boxAxis[0] * edge[1] - boxAxis[1] * edge[0]};
            if (!overlapsOn(axis))
                return false;
        }
    }
    return true;
}
}  // namespace

TEST(TriangleCube, CasesOfTheTest)
{
    const struct
    {
        const char* what;
        TTriangle triangle;
        int result;
    } cases[] = {
        {"a vertex inside", {{0.1f, 0.2f, 0.3f, 5, 5, 5, 5, -5, 5}}, 0},
        {"the last vertex inside", {{5, 5, 5, 5, -5, 5, 0, 0, 0}}, 0},
        {"a vertex on a face", {{0.5f, 0, 0, 3, 1, 0, 3, -1, 0}}, 0},
        {"a vertex on a corner", {{0.5f, 0.5f, 0.5f, 3, 3, 1, 3, 1, 3}}, 0},
        {"wholly inside", {{-0.1f, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0}}, 0},
        {"wholly beyond x = 0.5", {{0.51f, -3, -3, 0.6f, 3, 0, 2, 0, 3}}, 1},
        {"wholly beyond z = -0.5", {{-3, -3, -0.7f, 3, -3, -0.6f, 0, 3, -0.501f}}, 1},
        // No face rejects it, but x + y > 1 at every vertex.
        {"beyond the bevel x + y = 1", {{1.0f, 0.2f, 0, 0.2f, 1.0f, 0, 0.8f, 0.8f, 0.3f}}, 1},
        // Likewise beyond x + y + z = 1.5 only.
        {"beyond the corner plane", {{0.9f, 0.4f, 0.4f, 0.4f, 0.9f, 0.4f, 0.4f, 0.4f, 0.9f}}, 1},
        {"an edge through the cube", {{-3, 0, 0, 3, 0.1f, 0, 3, 5, 5}}, 0},
        {"an edge passing beside", {{-3, 0.6f, 0, 3, 0.6f, 0, 0, 5, 0}}, 1},
        // Vertices and edges far outside, the plane through the centre: the
        // diagonal step finds it.
        {"a large triangle around the cube", {{-10, -10, 0, 30, -10, 0, -10, 30, 0}}, 0},
        {"a large triangle beside the cube", {{-10, -10, 0.6f, 30, -10, 0.6f, -10, 30, 0.6f}}, 1},
        // Its plane x = y is parallel to two diagonals, which are skipped.
        {"parallel to two diagonals", {{-10, -10, -5, 10, 10, -5, 0, 0, 20}}, 0},
        {"parallel to two diagonals, missing", {{-10, -10, -5, 10, 10, -5, 0.5f, 0.5f, -1}}, 1},
        {"degenerate, a point outside", {{2, 2, 2, 2, 2, 2, 2, 2, 2}}, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CubeTest(c.triangle), c.result) << c.what;
        // The reference says overlap exactly when the expected result is 0.
        EXPECT_EQ(SeparatingAxisOverlap(c.triangle.v, 0.5), c.result == 0) << c.what << " (reference)";
    }
}

// PointInTriangle gives 0 for a point inside or on the triangle and 1 outside.
TEST(TriangleCube, PointInTriangle)
{
    // The plane z = (2x + y) / 4.
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 1}, c[3] = {0, 2, 0.5f};
    const struct
    {
        const char* what;
        float p[3];
        int result;
    } cases[] = {
        {"inside", {0.5f, 0.5f, 0.375f}, 0},
        {"a corner", {2, 0, 1}, 0},
        {"on an edge", {1, 1, 0.75f}, 0},
        {"within the tolerance of an edge", {1.00001f, 1.00001f, 0.7500075f}, 0},
        {"beyond an edge, inside the bounding box", {1.2f, 1.2f, 0.9f}, 1},
        {"beyond the bounding box", {2.1f, 0, 1.05f}, 1},
        {"below the bounding box", {0.5f, -0.1f, 0.225f}, 1},
    };
    // Every point lies on the plane z = (2x + y) / 4, e.g. (1.2, 1.2) gives 3.6 / 4 = 0.9; so only
    // the in-plane test decides, and x + y = 2.00002 against the edge x + y = 2 shows its
    // tolerance.
    for (const auto& t : cases)
        EXPECT_EQ(PointInTriangle(t.p, a, b, c), t.result) << t.what;
}

TEST(TriangleCube, BoxesMapOntoTheCube)
{
    // A 2 by 6 by 1 box; triangles touching its faces count as meeting.
    const D3DXVECTOR3 lo(10, 20, 30), hi(12, 26, 31);
    const struct
    {
        const char* what;
        D3DXVECTOR3 v[3];
        bool meets;
    } cases[] = {
        {"inside", {{11, 23, 30.5f}, {50, 50, 50}, {50, 60, 50}}, true},
        {"beside", {{13, 23, 30.5f}, {14, 22, 30.5f}, {14, 24, 30.5f}}, false},
        {"through", {{9, 23, 30.5f}, {13, 23.5f, 30.5f}, {13, 22.5f, 30.6f}}, true},
        {"touching the top", {{11, 26, 30.5f}, {11, 27, 30.5f}, {12, 27, 30.5f}}, true},
        {"above", {{11, 26.1f, 30.5f}, {11, 27, 30.5f}, {12, 27, 30.5f}}, false},
    };
    for (const auto& c : cases)
    {
        const float nine[9] = {c.v[0].x, c.v[0].y, c.v[0].z, c.v[1].x, c.v[1].y, c.v[1].z,
                               c.v[2].x, c.v[2].y, c.v[2].z};
        EXPECT_EQ(BoxTriangleIntersection(lo, hi, c.v[0], c.v[1], c.v[2]), c.meets) << c.what;
        // Swapping the corners must not change the answer.
        EXPECT_EQ(BoxTriangleIntersection(hi, lo, c.v[0], c.v[1], c.v[2]), c.meets) << c.what << ", reversed";
        EXPECT_EQ(BoxTriangleIntersection(BoxCorners{lo, hi}, nine), c.meets) << c.what << ", record";
        EXPECT_EQ(BoxTriangleIntersection(BoxCorners{hi, lo}, nine), c.meets) << c.what << ", record reversed";
    }
}

TEST(TriangleCube, AgreesWithSeparatingAxesOnRandomTriangles)
{
    // A fixed seed makes the 100000 triangles the same on every run.
    std::mt19937 random(19);
    std::uniform_real_distribution<float> centre(-1.3f, 1.3f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.02f, 1.5f);
    int compared = 0, meeting = 0, nearTouching = 0;
    for (int i = 0; i < 100000; ++i)
    {
        TTriangle t;
        const float c[3] = {centre(random), centre(random), centre(random)};
        const float s = size(random);
        for (int k = 0; k < 9; ++k)
            t.v[k] = c[k % 3] + s * unit(random);
        // Within 1e-4 of touching either answer is right.
        const bool grown = SeparatingAxisOverlap(t.v, 0.5 + 1e-4);
        const bool shrunk = SeparatingAxisOverlap(t.v, 0.5 - 1e-4);
        // The answers at half-edges 0.5 + 1e-4 and 0.5 - 1e-4 disagree only when the triangle is
        // within 1e-4 of touching, so it is not compared.
        if (grown != shrunk)
        {
            ++nearTouching;
            continue;
        }
        ++compared;
        meeting += grown ? 1 : 0;
        // ASSERT stops at the first mismatch and prints all nine coordinates to reproduce it.
        ASSERT_EQ(CubeTest(t), grown ? 0 : 1) << "triangle " << i << ": " << t.v[0] << " " << t.v[1] << " " << t.v[2]
                                          << ", " << t.v[3] << " " << t.v[4] << " " << t.v[5] << ", " << t.v[6]
                                          << " " << t.v[7] << " " << t.v[8];
    }
    // Both answers were exercised plentifully.
    EXPECT_GT(meeting, compared / 10);
    // Meeting triangles make up between 10% and 90% of those compared.
    EXPECT_LT(meeting, compared - compared / 10);
    // Fewer than 1% of the triangles fall within the tolerance band.
    EXPECT_LT(nearTouching, 1000);
}
