#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Scene/MeshMender.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestLog.h"

namespace
{
typedef MeshMender::Vertex TVertex;

TVertex MakeVertex(float x, float y, float z, float s, float t, D3DXVECTOR3 normal = D3DXVECTOR3(0, 0, 1))
{
    TVertex v;
    v.position = D3DXVECTOR3(x, y, z);
    v.normal = normal;
    v.s = s;
    v.t = t;
    return v;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 XYZ(const D3DXVECTOR4& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

bool Finite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ExpectVector(const D3DXVECTOR3& v, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

struct TRun
{
    std::vector<TVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> map;
    std::vector<TVertex> before;
    std::vector<uint32_t> indicesBefore;

    bool Mend()
    {
        before = vertices;
        indicesBefore = indices;
        MeshMender mender;
        return mender.BuildTangentSpace(vertices, indices, map);
    }

    // What every run promises: the map has one entry per vertex, the
    // incoming vertices map to themselves, every copy descends from an
    // incoming vertex at its own position, and every index still names a
    // vertex at the position of the vertex it named before.
    void ExpectConsistent() const
    {
        ASSERT_EQ(map.size(), vertices.size());
        ASSERT_EQ(indices.size(), indicesBefore.size());
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(map[i], i);
        for (size_t i = before.size(); i < vertices.size(); ++i)
        {
            ASSERT_LT(map[i], before.size());
            const D3DXVECTOR3& p = vertices[i].position;
            const D3DXVECTOR3& q = before[map[i]].position;
            EXPECT_TRUE((p.x == q.x || (std::isnan(p.x) && std::isnan(q.x))) &&
                        (p.y == q.y || (std::isnan(p.y) && std::isnan(q.y))) &&
                        (p.z == q.z || (std::isnan(p.z) && std::isnan(q.z))))
                << "copy " << i;
        }
        for (size_t k = 0; k < indices.size(); ++k)
        {
            ASSERT_LT(indices[k], vertices.size());
            if (indices[k] != indicesBefore[k])
                EXPECT_EQ(map[indices[k]], indicesBefore[k]) << "index " << k;
        }
    }
};

// A grid of n x n quads in the plane z = 0, texture coordinates following
// the positions.
TRun Grid(int n)
{
    TRun run;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            run.vertices.push_back(MakeVertex(float(i), float(j), 0.0f, i / float(n), j / float(n)));
    for (int j = 0; j < n; ++j)
    {
        for (int i = 0; i < n; ++i)
        {
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            run.indices.insert(run.indices.end(), {a, b, d, a, d, c});
        }
    }
    return run;
}

// A fan of count triangles around a centre vertex (index 0) in the plane
// z = 0: sectors from flipFrom on have their s coordinate mirrored, so their
// tangents point the other way; the outer vertex where the mapping changes
// is doubled.
TRun Fan(int count, int flipFrom)
{
    TRun run;
    run.vertices.push_back(MakeVertex(0, 0, 0, 0, 0));
    std::map<std::pair<int, bool>, uint32_t> outer;
    const auto outerVertex = [&](int k, bool flipped) {
        const auto key = std::make_pair(k % count, flipped);
        auto it = outer.find(key);
        if (it != outer.end())
            return it->second;
        const float angle = 6.2831853f * key.first / count;
        const float x = std::cos(angle), y = std::sin(angle);
        run.vertices.push_back(MakeVertex(x, y, 0, flipped ? -x : x, y));
        return outer[key] = static_cast<uint32_t>(run.vertices.size() - 1);
    };
    for (int k = 0; k < count; ++k)
    {
        const bool flipped = k >= flipFrom;
        const uint32_t first = outerVertex(k, flipped);
        const uint32_t second = outerVertex(k + 1, flipped);
        run.indices.insert(run.indices.end(), {0, first, second});
    }
    return run;
}
}  // namespace

TEST(MeshMender, Vertex)
{
    static_assert(sizeof(TVertex) == 15 * sizeof(float), "fifteen floats");
    const TVertex v;
    const float* f = &v.position.x;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(f[i], 0.0f) << i;
    const MeshMender mender;
    EXPECT_EQ(mender.m_MinNormalCreaseCos, 0.3f);
    EXPECT_EQ(mender.m_MinTangentCreaseCos, 0.0f);
    EXPECT_EQ(mender.m_MinBinormalCreaseCos, 0.0f);
}

TEST(MeshMender, FlatGridGainsNoVertex)
{
    TRun run = Grid(4);
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    EXPECT_EQ(run.vertices.size(), run.before.size());
    EXPECT_EQ(run.indices, run.indicesBefore);
    for (size_t i = 0; i < run.vertices.size(); ++i)
    {
        ExpectVector(run.vertices[i].tangent, 1, 0, 0, "tangent " + std::to_string(i));
        ExpectVector(XYZ(run.vertices[i].binormal), 0, 1, 0, "binormal " + std::to_string(i));
        EXPECT_EQ(run.vertices[i].binormal.w, 1.0f);
    }
}

TEST(MeshMender, OppositeTangentsAcrossASeamSplit)
{
    // Two quads side by side sharing the vertices at x = 1; the second's s
    // runs backwards (a mirrored texture).
    TRun run;
    const float xs[3] = {0, 1, 2}, ss[3] = {0, 1, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            run.vertices.push_back(MakeVertex(xs[i], float(j), 0, ss[i], float(j)));
    run.indices = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    ASSERT_EQ(run.vertices.size(), 8u);
    // The first quad keeps the seam vertices; the second gets copies of them.
    EXPECT_EQ(run.map[6] + run.map[7], 1u + 4u);
    EXPECT_NE(run.map[6], run.map[7]);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(run.indices[k], run.indicesBefore[k]);
    for (int k = 6; k < 12; ++k)
    {
        const uint32_t v = run.indices[k];
        const bool seam = run.indicesBefore[k] == 1 || run.indicesBefore[k] == 4;
        EXPECT_EQ(v >= 6, seam) << k;
        ExpectVector(run.vertices[v].tangent, -1, 0, 0, "second quad, corner " + std::to_string(k));
        ExpectVector(XYZ(run.vertices[v].binormal), 0, 1, 0, "second quad, corner " + std::to_string(k));
    }
    for (int v : {0, 1, 3, 4})
        ExpectVector(run.vertices[v].tangent, 1, 0, 0, "first quad " + std::to_string(v));
}

TEST(MeshMender, VertexSplitTwiceMapsToTheIncomingVertex)
{
    // Three triangles around the centre vertex 0: A's tangent is opposite to
    // B1's and B2's, B2's binormal opposite to A's and B1's. The tangents
    // split B1 and B2 off to a copy; the binormals split B2 off that copy.
    TRun run;
    run.vertices = {
        MakeVertex(0, 0, 0, 0, 0),
        MakeVertex(1, 0, 0, -1, 0), MakeVertex(0, 1, 0, 0, 1),   // A: s = -x, t = y
        MakeVertex(0, 1, 0, 0, 1),  MakeVertex(-1, 0, 0, -1, 0), // B1: s = x, t = y
        MakeVertex(-1, 0, 0, -1, 0), MakeVertex(0, -1, 0, 0, 1), // B2: s = x, t = -y
    };
    run.indices = {0, 1, 2, 0, 3, 4, 0, 5, 6};
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    ASSERT_EQ(run.vertices.size(), 9u);
    EXPECT_EQ(run.indices[0], 0u);
    EXPECT_EQ(run.indices[3], 7u);
    EXPECT_EQ(run.indices[6], 8u);
    EXPECT_EQ(run.map[7], 0u);
    EXPECT_EQ(run.map[8], 0u);  // not 7
    ExpectVector(run.vertices[0].tangent, -1, 0, 0, "A");
    ExpectVector(XYZ(run.vertices[0].binormal), 0, 1, 0, "A");
    ExpectVector(run.vertices[7].tangent, 1, 0, 0, "B1");
    ExpectVector(XYZ(run.vertices[7].binormal), 0, 1, 0, "B1");
    ExpectVector(run.vertices[8].tangent, 1, 0, 0, "B2");
    ExpectVector(XYZ(run.vertices[8].binormal), 0, -1, 0, "B2");
    EXPECT_EQ(run.vertices[8].binormal.w, 1.0f);
}

TEST(MeshMender, TriangleJoiningTwoGroupsCountsTwice)
{
    // Three faces around a cube corner, each sharing an edge with both
    // others. The last one is grouped when both its neighbours already are:
    // it joins the group through each of them, and its face tangent (0.5, 0,
    // 0) counts twice in the corner's sum with (1, 0, 0) and (0, 1, 0).
    TRun run;
    run.vertices = {
        MakeVertex(0, 0, 0, 0, 0),
        MakeVertex(1, 0, 0, 1, 0), MakeVertex(0, 1, 0, 0, 1),  // tangent (1, 0, 0)
        MakeVertex(0, 1, 0, 1, 0), MakeVertex(0, 0, 1, 0, 1),  // tangent (0, 1, 0)
        MakeVertex(0, 0, 1, 0, 1), MakeVertex(1, 0, 0, 2, 0),  // tangent (0.5, 0, 0)
    };
    run.indices = {0, 1, 2, 0, 3, 4, 0, 5, 6};
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    EXPECT_EQ(run.vertices.size(), 7u);
    const float length = std::sqrt(5.0f);
    ExpectVector(run.vertices[0].tangent, 2 / length, 1 / length, 0, "corner");
}

TEST(MeshMender, AxisFallbacks)
{
    // An unreferenced vertex: no tangent or binormal reaches it, so the axis
    // fallback fills it and its w stays as the mesh gave it.
    const struct
    {
        D3DXVECTOR3 normal;
        D3DXVECTOR3 tangent;
        D3DXVECTOR3 binormal;
    } cases[] = {
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        TRun run = Grid(1);
        run.vertices.push_back(MakeVertex(7, 7, 7, 0.5f, 0.5f, c.normal));
        ASSERT_TRUE(run.Mend());
        const TVertex& v = run.vertices[4];
        ExpectVector(v.tangent, c.tangent.x, c.tangent.y, c.tangent.z, "tangent");
        ExpectVector(XYZ(v.binormal), c.binormal.x, c.binormal.y, c.binormal.z, "binormal");
        EXPECT_EQ(v.binormal.w, 0.0f);
    }
}

TEST(MeshMender, CollinearTextureCoordinatesGetTheFallback)
{
    // The second triangle's texture coordinates lie on one line: its face
    // vectors are infinite or undefined. Its own vertices get the axis
    // fallback; the first triangle's frame is untouched.
    TRun run;
    run.vertices = {MakeVertex(0, 0, 0, 0, 0), MakeVertex(1, 0, 0, 1, 0), MakeVertex(0, 1, 0, 0, 1),
                    MakeVertex(5, 0, 0, 0, 0), MakeVertex(6, 0, 0, 1, 1), MakeVertex(5, 1, 0, 2, 2)};
    run.indices = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    ASSERT_EQ(run.vertices.size(), 6u);
    for (int v = 0; v < 3; ++v)
        ExpectVector(run.vertices[v].tangent, 1, 0, 0, "good " + std::to_string(v));
    for (int v = 3; v < 6; ++v)
    {
        ExpectVector(run.vertices[v].tangent, -1, 0, 0, "collinear " + std::to_string(v));
        ExpectVector(XYZ(run.vertices[v].binormal), 0, -1, 0, "collinear " + std::to_string(v));
        EXPECT_EQ(run.vertices[v].binormal.w, 1.0f);
    }
}

TEST(MeshMender, AlmostParallelFrameGetsBinormalFromNormalAndTangent)
{
    // Face tangent (1, 0, 0), binormal (1, 0.01, 0), vertex normals (0, 1, 0):
    // taking the normal's share out of the binormal leaves nothing to
    // normalise, so the binormal stays almost along the tangent and is
    // replaced by normal x tangent.
    TRun run;
    const D3DXVECTOR3 up(0, 1, 0);
    run.vertices = {MakeVertex(0, 0, 0, 0, 0, up), MakeVertex(1, 0, 0, 1, 0, up), MakeVertex(1, 0.01f, 0, 0, 1, up)};
    run.indices = {0, 1, 2};
    ASSERT_TRUE(run.Mend());
    for (const TVertex& v : run.vertices)
    {
        ExpectVector(v.tangent, 1, 0, 0, "tangent");
        ExpectVector(XYZ(v.binormal), 0, 0, -1, "binormal = normal x tangent");
    }
}

TEST(MeshMender, UvSphereWithASeamGetsFiniteOrthogonalFrames)
{
    // Latitude and longitude rings around the y axis, normals pointing out,
    // one vertex per pole. The seam is either a doubled column (s = 0 and
    // s = 1 at one position), or one column whose last sectors run s
    // backwards from 15/16 to 0: their tangents oppose their neighbours', so
    // the seam's vertices split.
    for (bool sharedSeam : {false, true})
    {
        SCOPED_TRACE(sharedSeam ? "shared seam" : "doubled seam");
        const int stacks = 12, slices = 16, columns = sharedSeam ? slices : slices + 1;
        TRun run;
        const auto ring = [&](int i) { return 1 + (i - 1) * columns; };
        run.vertices.push_back(MakeVertex(0, 1, 0, 0.5f, 0, D3DXVECTOR3(0, 1, 0)));
        for (int i = 1; i < stacks; ++i)
        {
            const float theta = 3.14159265f * i / stacks;
            for (int j = 0; j < columns; ++j)
            {
                const float phi = 6.2831853f * (j % slices) / slices;
                const D3DXVECTOR3 p(std::sin(theta) * std::cos(phi), std::cos(theta),
                                    std::sin(theta) * std::sin(phi));
                run.vertices.push_back(MakeVertex(p.x, p.y, p.z, j / float(slices), i / float(stacks), p));
            }
        }
        const uint32_t south = static_cast<uint32_t>(run.vertices.size());
        run.vertices.push_back(MakeVertex(0, -1, 0, 0.5f, 1, D3DXVECTOR3(0, -1, 0)));
        for (int j = 0; j < slices; ++j)
        {
            const uint32_t next = sharedSeam ? (j + 1) % slices : j + 1;
            run.indices.insert(run.indices.end(), {0, ring(1) + next, ring(1) + uint32_t(j)});
            for (int i = 1; i < stacks - 1; ++i)
            {
                const uint32_t a = ring(i) + j, b = ring(i) + next, c = ring(i + 1) + j, d = ring(i + 1) + next;
                run.indices.insert(run.indices.end(), {a, b, c, b, d, c});
            }
            run.indices.insert(run.indices.end(), {ring(stacks - 1) + uint32_t(j), ring(stacks - 1) + next, south});
        }
        ASSERT_TRUE(run.Mend());
        run.ExpectConsistent();
        if (sharedSeam)
            EXPECT_GT(run.vertices.size(), run.before.size());
        for (size_t i = 0; i < run.vertices.size(); ++i)
        {
            const TVertex& v = run.vertices[i];
            ASSERT_TRUE(Finite(v.tangent) && Finite(XYZ(v.binormal))) << "vertex " << i;
            EXPECT_LT(std::fabs(Dot(v.tangent, v.normal)), 1e-4f) << "vertex " << i;
            EXPECT_LT(std::fabs(Dot(XYZ(v.binormal), v.normal)), 1e-4f) << "vertex " << i;
            EXPECT_EQ(v.binormal.w, 1.0f);
        }
    }
}

TEST(MeshMender, LongListsGroupAsShortOnes)
{
    // Fans of 40 (a plain scan finds neighbours) and of 100 triangles (an
    // edge index does): the mirrored half forms a second group at the centre
    // and gets one copy of it.
    for (int count : {40, 100})
    {
        SCOPED_TRACE(std::to_string(count) + " triangles");
        TRun run = Fan(count, count / 2);
        ASSERT_TRUE(run.Mend());
        run.ExpectConsistent();
        ASSERT_EQ(run.vertices.size(), run.before.size() + 1);
        EXPECT_EQ(run.map.back(), 0u);
        const uint32_t copy = static_cast<uint32_t>(run.vertices.size() - 1);
        for (int k = 0; k < count; ++k)
            EXPECT_EQ(run.indices[3 * k], k < count / 2 ? 0u : copy) << "triangle " << k;
        ExpectVector(run.vertices[0].tangent, 1, 0, 0, "centre");
        ExpectVector(run.vertices[copy].tangent, -1, 0, 0, "copy of the centre");
    }
}

TEST(MeshMender, PositionSharedBySixtyThousandTriangles)
{
    TRun run = Fan(60000, 60000);
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    EXPECT_EQ(run.vertices.size(), run.before.size());
    ExpectVector(run.vertices[0].tangent, 1, 0, 0, "centre");
    ExpectVector(XYZ(run.vertices[0].binormal), 0, 1, 0, "centre");
}

TEST(MeshMender, HostileMeshesStayInsideTheirArrays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TRun run;
    run.vertices = {
        MakeVertex(0, 0, 0, 0, 0),     MakeVertex(1, 0, 0, 1, 0),       MakeVertex(0, 1, 0, 0, 1),
        MakeVertex(nan, 0, 0, 0.5f, 0), MakeVertex(0, nan, nan, 0, 0.5f), MakeVertex(1, 1, 0, 1, 1),
        MakeVertex(0, 0, 0, 0, 0),     MakeVertex(-0.0f, 0, 0, 0.3f, 0.3f),  // repeated positions, -0
        MakeVertex(inf, 0, 0, 2, 2),   MakeVertex(9, 9, 9, 9, 9),             // an unreferenced vertex
    };
    run.indices = {
        0, 1, 2,  // fine
        1, 5, 2,  // fine
        3, 4, 5,  // NaN positions
        0, 0, 0,  // one vertex three times
        6, 7, 0,  // zero area at one position
        0, 1, 8,  // an infinite position
        2, 1, 5,  // a repeated triangle, reversed
        6, 1,     // two left over
    };
    ASSERT_TRUE(run.Mend());
    run.ExpectConsistent();
    EXPECT_EQ(run.indices[run.indices.size() - 2], 6u);
    EXPECT_EQ(run.indices.back(), 1u);
    for (size_t i = 0; i < run.vertices.size(); ++i)
    {
        const TVertex& v = run.vertices[i];
        EXPECT_TRUE(Finite(v.tangent) && Finite(XYZ(v.binormal))) << "vertex " << i;
    }

    // An index naming no vertex: refused, nothing changed.
    TRun bad = Grid(1);
    bad.indices[4] = 4;
    const size_t mark = TestLog::LogMark();
    std::vector<TVertex> vertices = bad.vertices;
    std::vector<uint32_t> indices = bad.indices;
    std::vector<uint32_t> map;
    MeshMender mender;
    EXPECT_FALSE(mender.BuildTangentSpace(vertices, indices, map));
    EXPECT_EQ(indices, bad.indices);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(TestLog::LogLinesSince(mark),
              std::vector<std::string>{"ERROR: MeshMender::BuildTangentSpace: index 4 of 4 vertices, no tangents"});

    // Nothing at all.
    TRun empty;
    ASSERT_TRUE(empty.Mend());
    EXPECT_TRUE(empty.vertices.empty() && empty.map.empty());
}

TEST(MeshMender, PositionsHashAsTheyCompare)
{
    const MeshMender::Position zero = {0.0f, 0.0f, 0.0f}, negativeZero = {-0.0f, 0.0f, -0.0f};
    EXPECT_TRUE(zero == negativeZero);
    EXPECT_EQ(MeshMender::HashPosition(zero), MeshMender::HashPosition(negativeZero));
    const MeshMender::Position p = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(MeshMender::HashPosition(p), 0x3F800000u ^ 0x40000000u ^ 0x40400000u);
}

TEST(MeshMender, WrappedTextureCoordinatesMoveAcrossTheSeam)
{
    // A triangle across the seam: s 0.9, 0.1, 0.9. The corner at 0.1 gets a
    // copy at 1.1 (moved once though two edges ask).
    std::vector<TVertex> vertices = {MakeVertex(0, 0, 0, 0.9f, 0), MakeVertex(1, 0, 0, 0.1f, 0),
                                     MakeVertex(0, 1, 0, 0.9f, 0.2f)};
    std::vector<uint32_t> indices = {0, 1, 2};
    std::vector<uint32_t> map;
    MeshMender mender;
    mender.FixWrappedTexCoords(vertices, indices, map);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3, 2}));
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 2, 1}));
    EXPECT_FLOAT_EQ(vertices[3].s, 1.1f);
    EXPECT_FLOAT_EQ(vertices[1].s, 0.1f);
}
