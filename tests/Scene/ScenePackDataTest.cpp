/*
 * Checks the helpers that turn parsed ScenePack messages into engine data: matrices, colours, the
 * vertex sizes of formats and whole meshes. Each test builds its messages with the ScenePackTest
 * helpers and takes a TestLog mark around each call, so the lines that call logged can be compared
 * exactly: none on success, one error naming the object on refusal. Refusals also leave the
 * outputs in a known state, the identity for a matrix and empty data for a mesh.
 */
#include <windows.h>

#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestLog.h"

using namespace ScenePackTest;

TEST(ScenePackData, MatrixFromMessageCopiesSixteenValuesAndRefusesOtherCounts)
{
    // Only 16 passes; both fewer and more values are refused.
    for (int count : {0, 1, 15, 16, 17, 64})
    {
        SCOPED_TRACE(std::to_string(count) + " values");
        ScenePack::Matrix matrix;
        SetMatrix(&matrix, count, 2.0f);
        // Seventeen slots preset to -1, so any slot the call writes is visible.
        float out[17];
        for (float& value : out)
            value = -1.0f;
        const size_t mark = TestLog::LogMark();
        const bool ok = MatrixFromMessage(out, matrix, "Camera07");
        EXPECT_EQ(ok, count == 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], ok ? 2.0f + i : (i % 5 == 0 ? 1.0f : 0.0f)) << "value " << i;
        EXPECT_EQ(out[16], -1.0f);  // never a value past the sixteenth
        const std::vector<std::string> refusal = {"ERROR: Object Camera07: a matrix of " + std::to_string(count) +
                                                  " values instead of 16, identity used"};
        EXPECT_EQ(TestLog::LogLinesSince(mark), ok ? std::vector<std::string>() : refusal);
    }
}

TEST(ScenePackData, ColorFromMessageCopiesTheFourValuesAsStored)
{
    ScenePack::Color color;
    // Values outside 0 to 1 and a negative one, to show nothing is clamped or scaled.
    SetColor(&color, 255.0f, -0.5f, 0.25f, 7.0f);
    D3DCOLORVALUE out = {0, 0, 0, 0};
    D3DCOLORVALUE& result = ColorFromMessage(color, out);
    // The returned reference is out itself.
    EXPECT_EQ(&result, &out);
    EXPECT_EQ(out.r, 255.0f);
    EXPECT_EQ(out.g, -0.5f);
    EXPECT_EQ(out.b, 0.25f);
    EXPECT_EQ(out.a, 7.0f);
}

TEST(ScenePackData, VertexSizesOfTheFormatsMeshesAreReadIn)
{
    // Formats a mesh may come in: the sizes agree with Direct3D's own.
    const DWORD accepted[] = {
        D3DFVF_XYZ,
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2,
        D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX8,
        D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_TEX1,
        D3DFVF_XYZB4 | D3DFVF_NORMAL | D3DFVF_TEX1,
    };
    for (DWORD fvf : accepted)
    {
        EXPECT_NE(GetMeshVertexSize(fvf), 0u) << std::hex << fvf;
        EXPECT_EQ(GetMeshVertexSize(fvf), D3DXGetFVFVertexSize(fvf)) << std::hex << fvf;
    }
    // One texture set gives 32 bytes and two give 40, so the second set adds 8.
    EXPECT_EQ(GetMeshVertexSize(NormalFormat(1)), 32u);
    EXPECT_EQ(GetMeshVertexSize(NormalFormat(2)), 40u);

    // Formats whose layout the mesh code cannot take apart safely.
    const DWORD refused[] = {
        0,                                                  // no position
        D3DFVF_XYZRHW | D3DFVF_TEX1,                        // 16-byte positions
        D3DFVF_XYZW | D3DFVF_NORMAL,                        //
        D3DFVF_XYZB1 | D3DFVF_TEX1,                         // fewer than 16 blend bytes
        D3DFVF_XYZB5 | D3DFVF_TEX1,                         // more
        D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4,                // bone bytes without weights
        D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX1,            // a point size
        D3DFVF_XYZ | D3DFVF_NORMAL | (9 << D3DFVF_TEXCOUNT_SHIFT),  // nine sets
        D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0),  // a 3D set
        D3DFVF_XYZ | 0x80000000,                            // an unknown bit
    };
    // Size 0 stands for refusal, which is why the accepted list checks it is never 0 for a good
    // format.
    for (DWORD fvf : refused)
        EXPECT_EQ(GetMeshVertexSize(fvf), 0u) << std::hex << fvf;
}

TEST(ScenePackData, WholeMeshesReadAsTheyAreStored)
{
    // All cases add their meshes to this one frame.
    ScenePack::MeshFrame frame;
    // 65536 vertices make 65535 the last valid index; seven indices are accepted though they do
    // not make whole triangles.
    const struct
    {
        const char* what;
        uint32_t fvf;
        int vertices;
        std::vector<uint16_t> indices;
    } cases[] = {
        {"a quad", NormalFormat(1), 4, {0, 1, 2, 2, 1, 3}},
        {"two texture sets", NormalFormat(2), 3, {0, 1, 2}},
        {"an index past the last triangle", NormalFormat(1), 4, {0, 1, 2, 2, 1, 3, 3}},
        {"no vertices, no indices", NormalFormat(1), 0, {}},
        {"the highest 16-bit index", D3DFVF_XYZ, 65536, {65535, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ScenePack::Mesh* pMesh = AddMesh(&frame, "Bark", c.fvf, c.vertices, c.indices);
        TMeshData data;
        const size_t mark = TestLog::LogMark();
        ASSERT_TRUE(MeshDataFromMessage(*pMesh, "Tree01", 0, &data));
        EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());
        EXPECT_EQ(data.fvf, c.fvf);
        EXPECT_EQ(data.vertexCount, uint32_t(c.vertices));
        // The stride times the count must cover the stored vertex bytes exactly.
        EXPECT_EQ(size_t(data.vertexCount) * data.stride, pMesh->vertices().size());
        ASSERT_EQ(data.indexCount, c.indices.size());
        for (size_t i = 0; i < c.indices.size(); ++i)
            EXPECT_EQ(data.GetIndex(uint32_t(i)), c.indices[i]);
        // The last vertex's x equals its index, showing pVertices points at the stored bytes in
        // order.
        if (c.vertices > 0)
        {
            float x;
            memcpy(&x, data.pVertices + (c.vertices - 1) * data.stride, 4);
            EXPECT_EQ(x, float(c.vertices - 1));
        }
    }
}

TEST(ScenePackData, MeshesWhoseBytesDisagreeWithTheirCountsAreSkipped)
{
    ScenePack::MeshFrame frame;
    // The undamaged mesh: 4 vertices of 32 bytes make 128 vertex bytes, and 6 indices of 2 bytes
    // make 12.
    const ScenePack::Mesh good = *AddMesh(&frame, "Bark", NormalFormat(1), 4, {0, 1, 2, 2, 1, 3});
    const std::string vertices = good.vertices();
    const std::string indices = good.indices();

    // Each case damages one thing, and its reason gives the numbers compared: 5 vertices need 160
    // bytes but 128 are stored, and 0x7FFFFFFF times 32 does not fit 32 bits yet is still reported
    // with its counts.
    const struct
    {
        const char* what;
        std::function<void(ScenePack::Mesh*)> damage;
        const char* reason;
    } cases[] = {
        {"vertex bytes one short", [&](ScenePack::Mesh* m) { m->set_vertices(vertices.substr(1)); },
         "127 bytes of vertices for 4 vertices of 32 bytes"},
        {"vertex bytes one over", [&](ScenePack::Mesh* m) { m->set_vertices(vertices + "x"); },
         "129 bytes of vertices for 4 vertices of 32 bytes"},
        {"more vertices counted than stored", [](ScenePack::Mesh* m) { m->set_numvertices(5); },
         "128 bytes of vertices for 5 vertices of 32 bytes"},
        {"a count whose bytes overflow 32 bits", [](ScenePack::Mesh* m) { m->set_numvertices(0x7FFFFFFF); },
         "128 bytes of vertices for 2147483647 vertices of 32 bytes"},
        {"a negative vertex count", [](ScenePack::Mesh* m) { m->set_numvertices(-4); },
         "negative count (-4 vertices, 6 indices)"},
        {"a negative index count", [](ScenePack::Mesh* m) { m->set_numindices(-6); },
         "negative count (4 vertices, -6 indices)"},
        {"an odd number of index bytes", [&](ScenePack::Mesh* m) { m->set_indices(indices.substr(1)); },
         "11 bytes of indices for 6 indices"},
        {"more indices counted than stored", [](ScenePack::Mesh* m) { m->set_numindices(9); },
         "12 bytes of indices for 9 indices"},
        {"indices without their bytes", [](ScenePack::Mesh* m) { m->clear_indices(); }, "0 bytes of indices for 6 indices"},
        {"an index past the last vertex",
         [&](ScenePack::Mesh* m) {
             std::string bytes = indices;
             // Byte 10 is the low byte of index 5, so its value 3 becomes 4, one past the last of
             // 4 vertices.
             bytes[10] = 4;
             m->set_indices(bytes);
         },
         "index 4 at 5 names no vertex (4 vertices)"},
        {"a vertex format of 16-byte positions",
         [](ScenePack::Mesh* m) { m->set_vertexformat(D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_TEX1); },
         "vertex format 0x114 is not one meshes are read in"},
        {"no vertex format", [](ScenePack::Mesh* m) { m->clear_vertexformat(); },
         "vertex format 0x0 is not one meshes are read in"},
        {"a skinned format too short for its bone data",
         [](ScenePack::Mesh* m) { m->set_vertexformat(D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_TEX1); },
         "vertex format 0x116 is not one meshes are read in"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh copy of the good mesh.
        ScenePack::Mesh mesh = good;
        c.damage(&mesh);
        TMeshData data;
        // Preset so the check below shows a refusal resets the count to 0.
        data.vertexCount = 99;
        const size_t mark = TestLog::LogMark();
        EXPECT_FALSE(MeshDataFromMessage(mesh, "Tree01", 3, &data));
        // The line names the object and the mesh index 3 passed in, then the reason.
        EXPECT_EQ(TestLog::LogLinesSince(mark),
                  std::vector<std::string>{std::string("ERROR: Object Tree01[3]: ") + c.reason + ", mesh skipped"});
        EXPECT_EQ(data.pVertices, nullptr);
        EXPECT_EQ(data.pIndices, nullptr);
        EXPECT_EQ(data.vertexCount, 0u);
    }
}
