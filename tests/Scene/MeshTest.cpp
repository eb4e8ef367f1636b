// Meshes on the CPU: loading from pack meshes, the reordering for the vertex
// cache, bounds and the visibility tests, vertex copies, clones, morph
// blending, the triangle sort and ray queries. The pooled buffers are made
// without a device here; their system-memory copies are what these tests read.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/OccluderManager.h"
#include "Graphics/StateManager.h"
#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using ScenePackTest::AddMesh;
using ScenePackTest::NormalFormat;

namespace
{
// Fvf112 is position, normal and one two-float texture set: eight floats, a 32-byte stride that
// TVertex112 matches. Fvf212 adds a second two-float set, for 40 bytes.
const DWORD Fvf112 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
const DWORD Fvf212 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

// Laid out byte for byte as an Fvf112 vertex, so a vector of these can be copied straight into a
// pack mesh's vertex string.
struct TVertex112
{
    float x, y, z, nx, ny, nz, u, v;
};

// A pack mesh of the given position-normal-uv vertices (0x112).
ScenePack::Mesh MakeMesh112(const std::vector<TVertex112>& vertices, const std::vector<uint16_t>& indices)
{
    // Every mesh made here carries the material "Bark". The counts come from the vector sizes, and
    // the indices go in as two bytes each, so they are 16-bit indices.
    ScenePack::Mesh mesh;
    mesh.set_materialname("Bark");
    mesh.set_vertexformat(Fvf112);
    mesh.set_numvertices(static_cast<int32_t>(vertices.size()));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(TVertex112)));
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

// A grid of n x n quads in the xy plane, every vertex distinct.
ScenePack::Mesh MakeGrid(int n)
{
    // (n + 1) * (n + 1) vertices in rows, with texture coordinates running 0..1 across the grid.
    // Each quad adds the triangles a, c, b and b, c, d. For n = 2 that is 9 vertices, 8 triangles
    // and 24 indices. The uint16_t casts limit n to grids whose vertex numbers fit 16 bits.
    std::vector<TVertex112> vertices;
    std::vector<uint16_t> indices;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({float(x), float(y), 0.0f, 0.0f, 0.0f, 1.0f, x / float(n), y / float(n)});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // a is a quad's lower-left vertex, b the one to its right, c the one above a and d the
            // one above b.
            const uint16_t a = static_cast<uint16_t>(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    return MakeMesh112(vertices, indices);
}

// Each triangle as the bytes of its three vertices, rotated so that the
// smallest vertex comes first: a set that ignores face and vertex order.
std::multiset<std::string> TriangleSet(const std::vector<uint8_t>& vertices, const std::vector<uint16_t>& indices,
                                       uint32_t stride, uint32_t triangles)
{
    // Each corner is its stride's bytes as a string, so two triangles match only if their vertices
    // match byte for byte. A multiset keeps repeated triangles counted.
    std::multiset<std::string> result;
    for (uint32_t t = 0; t < triangles; ++t)
    {
        std::array<std::string, 3> corners;
        for (int j = 0; j < 3; ++j)
            corners[j].assign(reinterpret_cast<const char*>(vertices.data()) + indices[3 * t + j] * stride, stride);
        // A cyclic rotation, not a sort, so winding still counts: a triangle listed in reverse
        // gives a different string. Among equal corners min_element takes the first.
        const int first = static_cast<int>(std::min_element(corners.begin(), corners.end()) - corners.begin());
        result.insert(corners[first] + corners[(first + 1) % 3] + corners[(first + 2) % 3]);
    }
    return result;
}

std::multiset<std::string> PackTriangleSet(const ScenePack::Mesh& pack)
{
    // Reads the pack through MeshDataFromMessage, the same decoding a load goes through.
    // indexCount / 3 drops any leftover indices, so seven indices give two triangles.
    TMeshData data;
    EXPECT_TRUE(MeshDataFromMessage(pack, "pack", 0, &data));
    std::vector<uint8_t> vertices(data.pVertices, data.pVertices + data.vertexCount * data.stride);
    std::vector<uint16_t> indices(data.indexCount);
    for (uint32_t i = 0; i < data.indexCount; ++i)
        indices[i] = data.GetIndex(i);
    return TriangleSet(vertices, indices, data.stride, data.indexCount / 3);
}

std::multiset<std::string> MeshTriangleSet(const Mesh& mesh)
{
    // GetTriangleCount bounds the walk, so a trailing index the mesh keeps is ignored here too.
    return TriangleSet(mesh.GetVertexData(), mesh.GetIndexData(), mesh.GetStride(), mesh.GetTriangleCount());
}

// The world transform the render-state cache holds (no device here).
void SetCachedWorld(const D3DXMATRIX& world)
{
    *CStateManager::Instance()->GetTransform(D3DTS_WORLD) = world;
}

// Each test gets a fresh owner named "Oak01", whose name shows up in buffer names and log lines.
// Both reordering hooks are put back to their defaults before and after each test, so a test that
// substitutes them cannot leak into the next. All frustum planes are zeroed and the cached world
// is set to identity.
class MeshTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pOwner = new GeomObject("Oak01");
        // Restores the hooks in case an earlier test left substitutes in place.
        Mesh::s_pOptimizeFaces = s_DefaultFaces;
        Mesh::s_pOptimizeVertices = s_DefaultVertices;
        // Every plane becomes (0, 0, 0, 0) until a test sets its own.
        for (D3DXPLANE& plane : CurrentFrustumPlanes)
            plane = D3DXPLANE(0, 0, 0, 0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        SetCachedWorld(identity);
    }
    void TearDown() override
    {
        Mesh::s_pOptimizeFaces = s_DefaultFaces;
        Mesh::s_pOptimizeVertices = s_DefaultVertices;
        // The meshes a test loads are locals of its body and are released before TearDown runs, so
        // the owner goes last.
        delete m_pOwner;
    }

    boost::intrusive_ptr<Mesh> Load(const ScenePack::Mesh& pack, bool optimise = true, uint32_t index = 0)
    {
        // Second argument null, the fixture's owner, and the mesh's index, which names its buffers
        // ("Oak01_mesh00" for 0). optimise asks for the vertex-cache reordering. A refused pack
        // gives a null pointer.
        return Mesh::FromScenePack(pack, nullptr, m_pOwner, index, optimise);
    }

    GeomObject* m_pOwner = nullptr;
    // Hold the hook values as they stand when this file's statics are initialized, before any test
    // substitutes its own.
    static Mesh::TOptimizeFaces s_DefaultFaces;
    static Mesh::TOptimizeVertices s_DefaultVertices;
};
Mesh::TOptimizeFaces MeshTest::s_DefaultFaces = Mesh::s_pOptimizeFaces;
Mesh::TOptimizeVertices MeshTest::s_DefaultVertices = Mesh::s_pOptimizeVertices;

// ---------------------------------------------------------------------------
// Loading

TEST_F(MeshTest, PackMeshesLoadWithTheirCountsAndBuffers)
{
    // Seven indices still make two triangles. The seventh index is kept: the index data has seven
    // entries and the index buffer 14 bytes.
    struct TCase
    {
        const char* what;
        int indexCount;
        uint32_t triangles;
    } cases[] = {{"six indices", 6, 2}, {"seven indices", 7, 2}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScenePack::MeshFrame frame;
        std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3, 0};
        // Resizing to six drops the trailing 0. Seven keeps it as a leftover index.
        indices.resize(c.indexCount);
        // NormalFormat(1) is the layout this test expects back as FVF 0x112 with a 32-byte stride.
        const ScenePack::Mesh& pack = *AddMesh(&frame, "Bark", NormalFormat(1), 4, indices);
        boost::intrusive_ptr<Mesh> pMesh = Load(pack);
        ASSERT_TRUE(pMesh);
        EXPECT_EQ(0x112u, pMesh->GetFVF());
        EXPECT_EQ(32u, pMesh->GetStride());
        EXPECT_EQ(4u, pMesh->GetVertexCount());
        EXPECT_EQ(c.triangles, pMesh->GetTriangleCount());
        EXPECT_EQ(static_cast<size_t>(c.indexCount), pMesh->GetIndexData().size());
        EXPECT_TRUE(pMesh->GetSkinWeights().empty());
        EXPECT_EQ(0u, pMesh->GetBoneCount());
        ASSERT_TRUE(pMesh->GetManagedIndexBuffer());
        ASSERT_TRUE(pMesh->GetManagedVertexBuffer());
        // Two bytes per index, the leftover one included.
        EXPECT_EQ(2u * c.indexCount, pMesh->GetManagedIndexBuffer()->GetSize());
        EXPECT_EQ(4u * 32, pMesh->GetManagedVertexBuffer()->GetSize());
        // Unskinned meshes get write-only buffers. A skinned mesh's vertex buffer also gets
        // D3DUSAGE_DYNAMIC, as the next test shows.
        EXPECT_EQ(DWORD(D3DUSAGE_WRITEONLY), pMesh->GetManagedVertexBuffer()->GetUsage());
        EXPECT_EQ(DWORD(D3DUSAGE_WRITEONLY), pMesh->GetManagedIndexBuffer()->GetUsage());
        EXPECT_EQ(D3DFMT_INDEX16, pMesh->GetManagedIndexBuffer()->GetFormat());
        // The name is the owner's name, then "_mesh", then the index in two digits.
        EXPECT_EQ("Oak01_mesh00", pMesh->GetManagedVertexBuffer()->GetName());
        // The buffers' copies hold the mesh's data, in the same order.
        EXPECT_EQ(0, std::memcmp(pMesh->GetManagedVertexBuffer()->Lock(false), pMesh->GetVertexData().data(), 4 * 32));
        EXPECT_EQ(0, std::memcmp(pMesh->GetManagedIndexBuffer()->Lock(false), pMesh->GetIndexData().data(),
                                 2 * c.indexCount));
        EXPECT_EQ(PackTriangleSet(pack), MeshTriangleSet(*pMesh));
        // Only pMesh holds a reference.
        EXPECT_EQ(1, pMesh->GetRefCount());
    }
}

TEST_F(MeshTest, SkinnedMeshSplitsItsBlendBytesIntoSkinRecords)
{
    // XYZB4 | LASTBETA_UBYTE4 | TEX1: position, three weights, four bone
    // bytes, one set.
    struct TSkinned
    {
        // Matches XYZB4 | LASTBETA_UBYTE4 | TEX1: position, three float weights, four bone bytes
        // in the last beta slot, then u and v, 40 bytes in all.
        float x, y, z, w0, w1, w2;
        uint8_t bones[4];
        float u, v;
    };
    std::vector<TSkinned> vertices;
    for (int i = 0; i < 3; ++i)
        vertices.push_back({float(i), 1.0f, 2.0f, 0.5f, 0.25f, 0.125f, {uint8_t(i), 1, 2, 255}, 0.1f * i, 0.7f});
    ScenePack::Mesh pack;
    pack.set_materialname("Skin");
    // 0x100C is XYZB4 with LASTBETA_UBYTE4, and 0x100 is TEX1.
    pack.set_vertexformat(0x100C | 0x100);
    pack.set_numvertices(3);
    pack.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), sizeof(TSkinned) * 3));
    pack.set_numindices(3);
    const uint16_t indices[3] = {0, 1, 2};
    pack.set_indices(std::string(reinterpret_cast<const char*>(indices), 6));
    ScenePack::Bone* pBone = pack.add_bone();
    pBone->set_name("Bip01");
    // The test expects this bone to end up in slot 2.
    pBone->set_index(0x102);

    boost::intrusive_ptr<Mesh> pMesh = Load(pack);
    ASSERT_TRUE(pMesh);
    // After the split only position and texture set remain: XYZ | TEX1, 3 + 2 floats, a 20-byte
    // stride.
    EXPECT_EQ(0x102u, pMesh->GetFVF());
    EXPECT_EQ(20u, pMesh->GetStride());
    ASSERT_EQ(3u, pMesh->GetSkinWeights().size());
    for (int i = 0; i < 3; ++i)
    {
        // Each skin record is the 16 bytes starting at w0: three weights, then the four bone
        // bytes.
        EXPECT_EQ(0, std::memcmp(&pMesh->GetSkinWeights()[i], &vertices[i].w0, 16));
        const float* pVertex = reinterpret_cast<const float*>(pMesh->GetVertexData().data() + 20 * i);
        EXPECT_EQ(float(i), pVertex[0]);
        // In the 20-byte vertex, floats 3 and 4 are u and v, straight after the position.
        EXPECT_EQ(0.1f * i, pVertex[3]);
        EXPECT_EQ(0.7f, pVertex[4]);
    }
    // Skinned vertices get a dynamic, write-only buffer.
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), pMesh->GetManagedVertexBuffer()->GetUsage());
    // Skinned meshes keep their stored order.
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2}), pMesh->GetIndexData());
    ASSERT_EQ(1u, pMesh->GetBoneCount());
    EXPECT_EQ("Bip01", pMesh->GetBone(0).name);
    EXPECT_EQ(2, pMesh->GetBone(0).slot);
    // RenameBones appends its argument to each bone's name.
    pMesh->RenameBones("_2");
    EXPECT_EQ("Bip01_2", pMesh->GetBone(0).name);
}

TEST_F(MeshTest, LayoutsWithoutSixteenBlendBytesAreRefused)
{
    // XYZB2 and XYZRHW would pass the blend test of the split but hold no
    // 16-byte weight records.
    for (DWORD fvf : {DWORD(D3DFVF_XYZB2 | D3DFVF_NORMAL), DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1)})
    {
        // The FVF value goes into the trace so a failure names the layout.
        SCOPED_TRACE(fvf);
        ScenePack::Mesh pack;
        pack.set_materialname("m");
        pack.set_vertexformat(static_cast<int32_t>(fvf));
        pack.set_numvertices(3);
        // The vertex bytes are sized exactly for the layout, so the refusal rests on the layout
        // alone and not on a size mismatch.
        pack.set_vertices(std::string(3 * D3DXGetFVFVertexSize(fvf), '\0'));
        pack.set_numindices(3);
        // Indices 0, 1, 2 as little-endian 16-bit values. The length is given because the literal
        // holds NUL bytes.
        pack.set_indices(std::string("\0\0\1\0\2\0", 6));
        CLogCapture log;
        EXPECT_FALSE(Load(pack));
        // A refusal writes exactly one log line.
        EXPECT_EQ(1u, log.GetLines().size());
    }
}

TEST_F(MeshTest, HostilePackMeshesAreRefusedWithOneLine)
{
    struct TCase
    {
        const char* what;
        // Each case spoils a valid pack in one way. Captureless lambdas convert to this function
        // pointer.
        void (*spoil)(ScenePack::Mesh* pPack);
    } cases[] = {
        {"vertex bytes one short", [](ScenePack::Mesh* p) { p->mutable_vertices()->pop_back(); }},
        {"vertex bytes one over", [](ScenePack::Mesh* p) { p->mutable_vertices()->push_back('\x7F'); }},
        {"index bytes cut in a value", [](ScenePack::Mesh* p) { p->mutable_indices()->pop_back(); }},
        {"more indices than bytes", [](ScenePack::Mesh* p) { p->set_numindices(9); }},
        {"an index past the vertices", [](ScenePack::Mesh* p) { (*p->mutable_indices())[10] = 4; }},
        {"negative vertex count", [](ScenePack::Mesh* p) { p->set_numvertices(-4); }},
        {"negative index count", [](ScenePack::Mesh* p) { p->set_numindices(-6); }},
        {"vertex count that overflows the byte size", [](ScenePack::Mesh* p) { p->set_numvertices(0x7FFFFFFF); }},
        {"transformed positions", [](ScenePack::Mesh* p) { p->set_vertexformat(D3DFVF_XYZRHW | D3DFVF_TEX1); }},
        {"three-float texture set",
         [](ScenePack::Mesh* p) { p->set_vertexformat(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)); }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScenePack::MeshFrame frame;
        // A copy, so spoiling it leaves the frame's mesh alone. Four Fvf112 vertices (128 bytes)
        // and six indices (12 bytes) load when untouched. Byte 10 is the low byte of the sixth
        // index, so writing 4 there names vertex 4 of four. Nine indices would need 18 bytes, and
        // 0x7FFFFFFF vertices of 32 bytes overflow a 32-bit size.
        ScenePack::Mesh pack = *AddMesh(&frame, "Bark", Fvf112, 4, {0, 1, 2, 2, 1, 3});
        c.spoil(&pack);
        {
            // Scoped, so this capture ends before the next begins and each counts only its own
            // line.
            CLogCapture log;
            EXPECT_FALSE(Load(pack));
            EXPECT_EQ(1u, log.GetLines().size());
        }
        CLogCapture log;
        // The same spoilt pack read as a morph frame is refused too: no vertices and one line.
        SoftwareMesh frameMesh(pack, "Oak01", 0);
        EXPECT_EQ(0u, frameMesh.GetVertexCount());
        EXPECT_EQ(1u, log.GetLines().size());
    }
}

TEST_F(MeshTest, VertexColoursGiveTheirNotice)
{
    ScenePack::MeshFrame frame;
    // Made as XYZ | NORMAL, then given a diffuse colour. Its bytes are replaced with 3 * 28 zeros,
    // since the colour adds 4 bytes to the 24.
    ScenePack::Mesh* pPack = AddMesh(&frame, "Bark", D3DFVF_XYZ | D3DFVF_NORMAL, 3, {0, 1, 2});
    // Position, normal and a diffuse colour.
    pPack->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    pPack->set_vertices(std::string(3 * 28, '\0'));
    CLogCapture log;
    // Index 3 shows in brackets in the notice. The mesh still loads.
    EXPECT_TRUE(Load(*pPack, true, 3));
    EXPECT_TRUE(log.HasLine("Object Oak01[3] have vertex color."));
}

TEST_F(MeshTest, MoreThan65535VerticesLogsAndKeepsTheStoredOrder)
{
    ScenePack::MeshFrame frame;
    // 70000 vertices do not fit 16-bit indices. Every index used is below 7.
    const ScenePack::Mesh& pack = *AddMesh(&frame, "Bark", NormalFormat(1), 70000, {5, 1, 2, 2, 1, 3, 0, 4, 6});
    CLogCapture log;
    boost::intrusive_ptr<Mesh> pMesh = Load(pack);
    ASSERT_TRUE(pMesh);
    EXPECT_TRUE(log.HasLine("ERROR: Object Oak01 contain more than 65535 vertices"));
    EXPECT_EQ(70000u, pMesh->GetFullVertexCount());
    // GetVertexCount gives the count cut to 16 bits, 70000 & 0xFFFF = 4464, while
    // GetFullVertexCount keeps 70000.
    EXPECT_EQ(uint16_t(70000 & 0xFFFF), pMesh->GetVertexCount());
    // No reordering happens: indices and vertex bytes stay as stored.
    EXPECT_EQ(std::vector<uint16_t>({5, 1, 2, 2, 1, 3, 0, 4, 6}), pMesh->GetIndexData());
    EXPECT_EQ(0, std::memcmp(pMesh->GetVertexData().data(), pack.vertices().data(), pack.vertices().size()));
}

// ---------------------------------------------------------------------------
// Reordering for the vertex cache

TEST(OrderVerticesByFirstUse, GivesEachVertexItsPlaceOfFirstUse)
{
    struct TCase
    {
        // remap is indexed by old vertex and gives its new place. For {4, 2, 0} with 6 vertices: 4
        // → 0, 2 → 1, 0 → 2, and the unused 1, 3, 5 take 3, 4, 5, so remap = {2, 3, 1, 4, 0, 5}.
        std::vector<uint16_t> indices;
        UINT vertexCount;
        std::vector<DWORD> remap;
    } cases[] = {
        {{0, 1, 2}, 3, {0, 1, 2}},
        {{2, 1, 0}, 3, {2, 1, 0}},
        {{3, 1, 2, 2, 1, 0}, 4, {3, 1, 2, 0}},
        // Unused vertices go last, in their own order.
        {{4, 2, 0}, 6, {2, 3, 1, 4, 0, 5}},
        {{}, 2, {0, 1}},
    };
    for (const TCase& c : cases)
    {
        // Filled with 77 so an entry left unwritten would show.
        std::vector<DWORD> remap(c.vertexCount, 77);
        EXPECT_EQ(D3D_OK, OrderVerticesByFirstUse(c.indices.data(), static_cast<UINT>(c.indices.size() / 3),
                                                  c.vertexCount, FALSE, remap.data()));
        EXPECT_EQ(c.remap, remap);
    }
    // With TRUE the indices are read as 32-bit. In {1, 0, 1} vertex 1 is used first, so 1 → 0 and
    // 0 → 1.
    const uint32_t wide[3] = {1, 0, 1};
    std::vector<DWORD> remap(2);
    EXPECT_EQ(D3D_OK, OrderVerticesByFirstUse(wide, 1, 2, TRUE, remap.data()));
    EXPECT_EQ(std::vector<DWORD>({1, 0}), remap);
    // Index 5 among three vertices makes the call fail with D3DERR_INVALIDCALL.
    const uint16_t outside[3] = {0, 1, 5};
    remap.resize(3);
    EXPECT_EQ(D3DERR_INVALIDCALL, OrderVerticesByFirstUse(outside, 1, 3, FALSE, remap.data()));
}

TEST_F(MeshTest, OptimisationKeepsTheTriangleSetAndOrdersVerticesByFirstUse)
{
    // 169 vertices and 288 triangles, all vertices distinct.
    const ScenePack::Mesh pack = MakeGrid(12);
    boost::intrusive_ptr<Mesh> pMesh = Load(pack);
    ASSERT_TRUE(pMesh);
    EXPECT_EQ(PackTriangleSet(pack), MeshTriangleSet(*pMesh));
    // Vertices stand in order of first use by the new index list.
    uint16_t next = 0;
    std::vector<bool> seen(pMesh->GetVertexCount(), false);
    for (uint16_t index : pMesh->GetIndexData())
        if (!seen[index])
        {
            EXPECT_EQ(next, index);
            seen[index] = true;
            ++next;
        }
    // The face order is D3DX's as this platform gives it.
    TMeshData data;
    ASSERT_TRUE(MeshDataFromMessage(pack, "grid", 0, &data));
    std::vector<uint16_t> stored(data.indexCount);
    for (uint32_t i = 0; i < data.indexCount; ++i)
        stored[i] = data.GetIndex(i);
    std::vector<DWORD> faceRemap(data.indexCount / 3);
    // Rebuilds the expected result: D3DXOptimizeFaces on the stored indices, faces gathered in its
    // order (faceRemap[k] is the old face placed k-th), then first-use vertex places. Each of the
    // mesh's indices must equal the place of the vertex it replaces, which pins loading to exactly
    // these two steps in this order.
    ASSERT_EQ(D3D_OK, D3DXOptimizeFaces(stored.data(), data.indexCount / 3, data.vertexCount, FALSE, faceRemap.data()));
    std::vector<DWORD> firstUse(data.vertexCount);
    std::vector<uint16_t> reordered;
    for (DWORD face : faceRemap)
        reordered.insert(reordered.end(), stored.begin() + 3 * face, stored.begin() + 3 * face + 3);
    ASSERT_EQ(D3D_OK, OrderVerticesByFirstUse(reordered.data(), data.indexCount / 3, data.vertexCount, FALSE,
                                              firstUse.data()));
    for (size_t k = 0; k < reordered.size(); ++k)
        EXPECT_EQ(firstUse[reordered[k]], pMesh->GetIndexData()[k]);
    // The buffers' copies hold the new order.
    EXPECT_EQ(0, std::memcmp(pMesh->GetManagedIndexBuffer()->Lock(false), pMesh->GetIndexData().data(),
                             2 * pMesh->GetIndexData().size()));
    EXPECT_EQ(0, std::memcmp(pMesh->GetManagedVertexBuffer()->Lock(false), pMesh->GetVertexData().data(),
                             pMesh->GetVertexData().size()));
}

TEST_F(MeshTest, OptimisationMovesWholeVerticesOfEverySize)
{
    // Sizes with a move of their own and sizes that take the general one.
    const uint32_t formats[] = {D3DFVF_XYZ | D3DFVF_TEX1,                  // 20
                                D3DFVF_XYZ | D3DFVF_NORMAL,                // 24
                                D3DFVF_XYZ | D3DFVF_TEX2,                  // 28
                                NormalFormat(1),                           // 32
                                NormalFormat(2),                           // 40
                                NormalFormat(3),                           // 48
                                NormalFormat(4)};                          // 56
    // 5 x 5 vertices, 16 quads, walked from the far corner. The first quad has a = 18, b = 19, c =
    // 23, d = 24, so the stored list starts at 24.
    std::vector<uint16_t> indices;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Quads visited against the vertex order.
            const uint16_t a = static_cast<uint16_t>((3 - y) * 5 + (3 - x)), b = a + 1, c = a + 5, d = c + 1;
            // Each quad gives the triangles d, c, b and b, c, a.
            indices.insert(indices.end(), {d, c, b, b, c, a});
        }
    for (uint32_t fvf : formats)
    {
        SCOPED_TRACE(fvf);
        ScenePack::MeshFrame frame;
        const ScenePack::Mesh& pack = *AddMesh(&frame, "Bark", fvf, 25, indices);
        boost::intrusive_ptr<Mesh> pMesh = Load(pack);
        ASSERT_TRUE(pMesh);
        EXPECT_EQ(D3DXGetFVFVertexSize(fvf), pMesh->GetStride());
        EXPECT_EQ(PackTriangleSet(pack), MeshTriangleSet(*pMesh));
        // Whatever face comes first, its first vertex is used first and so gets place 0.
        EXPECT_EQ(0, pMesh->GetIndexData()[0]);
        EXPECT_EQ(0, std::memcmp(pMesh->GetManagedVertexBuffer()->Lock(false), pMesh->GetVertexData().data(),
                                 pMesh->GetVertexData().size()));
    }
}

TEST_F(MeshTest, WithoutTheRequestTheStoredOrderStays)
{
    const ScenePack::Mesh pack = MakeGrid(6);
    // optimise false: vertex and index bytes equal the pack's.
    boost::intrusive_ptr<Mesh> pMesh = Load(pack, false);
    ASSERT_TRUE(pMesh);
    EXPECT_EQ(0, std::memcmp(pMesh->GetVertexData().data(), pack.vertices().data(), pack.vertices().size()));
    EXPECT_EQ(0, std::memcmp(pMesh->GetIndexData().data(), pack.indices().data(), pack.indices().size()));
}

// A face hook: new face k is old face faces - 1 - k.
HRESULT ReversedFaces(const void*, UINT faces, UINT, BOOL, DWORD* pRemap)
{
    for (UINT k = 0; k < faces; ++k)
        pRemap[k] = faces - 1 - k;
    return D3D_OK;
}
// A vertex hook: old vertex i moves to place i + 1, and the last vertex to place 0.
HRESULT RotatedVertices(const void*, UINT, UINT vertices, BOOL, DWORD* pRemap)
{
    for (UINT i = 0; i < vertices; ++i)
        pRemap[i] = (i + 1) % vertices;
    return D3D_OK;
}
// Fits both hook types and fails with E_OUTOFMEMORY.
HRESULT FailingCall(const void*, UINT, UINT, BOOL, DWORD*)
{
    return E_OUTOFMEMORY;
}
// The last entry equals the face count, one past the last face.
HRESULT FaceOutOfRange(const void*, UINT faces, UINT, BOOL, DWORD* pRemap)
{
    for (UINT k = 0; k < faces; ++k)
        pRemap[k] = k + 1;
    return D3D_OK;
}
// i / 2 gives two vertices each place, so the result is not a permutation.
HRESULT VertexTwice(const void*, UINT, UINT vertices, BOOL, DWORD* pRemap)
{
    for (UINT i = 0; i < vertices; ++i)
        pRemap[i] = i / 2;
    return D3D_OK;
}

TEST_F(MeshTest, SubstitutedReorderingsAndTheirFailures)
{
    // 9 vertices and 8 triangles.
    const ScenePack::Mesh pack = MakeGrid(2);
    TMeshData data;
    ASSERT_TRUE(MeshDataFromMessage(pack, "grid", 0, &data));
    std::vector<uint16_t> stored(data.indexCount);
    for (uint32_t i = 0; i < data.indexCount; ++i)
        stored[i] = data.GetIndex(i);
    // The stored faces from last to first: what ReversedFaces yields.
    std::vector<uint16_t> reversed;
    for (uint32_t k = data.indexCount / 3; k-- > 0;)
        reversed.insert(reversed.end(), stored.begin() + 3 * k, stored.begin() + 3 * k + 3);
    const std::string faceLine = "FAILED to optimize mesh (parent object Oak01) index buffer: ";
    const std::string vertexLine = "FAILED to optimize mesh (parent object Oak01) vertex buffer: ";

    struct TCase
    {
        const char* what;
        Mesh::TOptimizeFaces faces;
        Mesh::TOptimizeVertices vertices;
        // logLine is the part after the shared "FAILED to optimize mesh (parent object Oak01) "
        // prefix. A failing hook's code is logged by name, and a remap that is out of range or not
        // a permutation is logged as D3DERR_INVALIDCALL. The cases show that a face failure leaves
        // the vertices unrotated too, while a vertex failure keeps the reversed faces.
        const char* logLine;  // null: no line
        bool facesReversed;
        bool verticesRotated;
    } cases[] = {
        {"a permutation of both", ReversedFaces, RotatedVertices, nullptr, true, true},
        {"faces fail", FailingCall, RotatedVertices, "index buffer: E_OUTOFMEMORY", false, false},
        {"a face out of range", FaceOutOfRange, RotatedVertices, "index buffer: D3DERR_INVALIDCALL", false, false},
        {"vertices fail", ReversedFaces, FailingCall, "vertex buffer: E_OUTOFMEMORY", true, false},
        {"a place taken twice", ReversedFaces, VertexTwice, "vertex buffer: D3DERR_INVALIDCALL", true, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh::s_pOptimizeFaces = c.faces;
        Mesh::s_pOptimizeVertices = c.vertices;
        CLogCapture log;
        boost::intrusive_ptr<Mesh> pMesh = Load(pack);
        // The mesh loads even when a reordering fails.
        ASSERT_TRUE(pMesh);
        if (c.logLine)
            EXPECT_TRUE(log.HasLine(std::string("FAILED to optimize mesh (parent object Oak01) ") + c.logLine))
                << log.GetText();
        else
            EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
        std::vector<uint16_t> expected = c.facesReversed ? reversed : stored;
        std::vector<uint8_t> vertices(data.pVertices, data.pVertices + data.vertexCount * data.stride);
        if (c.verticesRotated)
        {
            // Rotation: each index i becomes (i + 1) % 9, and vertex i's 32 bytes move to slot (i
            // + 1) % 9.
            for (uint16_t& index : expected)
                index = static_cast<uint16_t>((index + 1) % data.vertexCount);
            for (uint32_t i = 0; i < data.vertexCount; ++i)
                std::memcpy(&vertices[((i + 1) % data.vertexCount) * 32], data.pVertices + i * 32, 32);
        }
        EXPECT_EQ(expected, pMesh->GetIndexData());
        EXPECT_EQ(vertices, pMesh->GetVertexData());
        // The buffers' copies must show the same outcome as the mesh's own data.
        EXPECT_EQ(0, std::memcmp(pMesh->GetManagedIndexBuffer()->Lock(false), expected.data(), 2 * expected.size()));
        EXPECT_EQ(0, std::memcmp(pMesh->GetManagedVertexBuffer()->Lock(false), vertices.data(), vertices.size()));
    }
}

// ---------------------------------------------------------------------------
// Bounds and visibility

TEST_F(MeshTest, BoundsAndCorners)
{
    boost::intrusive_ptr<Mesh> pMesh = Load(MakeMesh112(
        {{-1, 2, 3, 0, 0, 1, 0, 0}, {4, -5, 6, 0, 0, 1, 0, 0}, {0, 0, -7, 0, 0, 1, 0, 0}}, {0, 1, 2}));
    ASSERT_TRUE(pMesh);
    // Per-axis minimum and maximum over the three positions.
    EXPECT_EQ(D3DXVECTOR3(-1, -5, -7), pMesh->GetLocalMin());
    EXPECT_EQ(D3DXVECTOR3(4, 2, 6), pMesh->GetLocalMax());
    // The corners in the order GetCorners gives them: minimum, maximum, then the six mixed
    // corners.
    const std::vector<D3DXVECTOR3> corners = {{-1, -5, -7}, {4, 2, 6}, {-1, -5, 6}, {-1, 2, 6},
                                              {4, -5, 6},   {4, -5, -7}, {4, 2, -7}, {-1, 2, -7}};
    EXPECT_EQ(corners, pMesh->GetCorners());
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    // A translation by 10 in x shifts both ends of the box by 10.
    EXPECT_EQ(D3DXVECTOR3(9, -5, -7), pMesh->GetBoundsMin(moved));
    EXPECT_EQ(D3DXVECTOR3(14, 2, 6), pMesh->GetBoundsMax(moved));

    // Matrices with rotation, scale and a projective column: the box is the
    // one of the positions as D3DX transforms them.
    D3DXMATRIX turned, projective;
    const D3DXQUATERNION rotation(0.2f, 0.4f, -0.1f, 0.9f);
    const D3DXVECTOR3 shift(1, -2, 3);
    D3DXMatrixAffineTransformation(&turned, 2.5f, nullptr, &rotation, &shift);
    D3DXMatrixPerspectiveFovLH(&projective, 1.1f, 1.3f, 0.5f, 90.0f);
    // The expected box comes from the three vertices transformed by D3DXVec3TransformCoord, not
    // from the eight box corners.
    projective._41 = 0.25f;
    for (const D3DXMATRIX& matrix : {turned, projective})
    {
        // Starting at FLT_MAX and -FLT_MAX lets the first point set both ends.
        D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (uint32_t i = 0; i < 3; ++i)
        {
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(
                &p, reinterpret_cast<const D3DXVECTOR3*>(pMesh->GetVertexData().data() + 32 * i), &matrix);
            D3DXVec3Minimize(&low, &low, &p);
            D3DXVec3Maximize(&high, &high, &p);
        }
        const D3DXVECTOR3 boundsMin = pMesh->GetBoundsMin(matrix), boundsMax = pMesh->GetBoundsMax(matrix);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_FLOAT_EQ(low[axis], boundsMin[axis]);
            EXPECT_FLOAT_EQ(high[axis], boundsMax[axis]);
        }
    }

    // No vertices: the starting values.
    ScenePack::Mesh empty = MakeMesh112({}, {});
    boost::intrusive_ptr<Mesh> pEmpty = Load(empty);
    ASSERT_TRUE(pEmpty);
    // With no vertices the minimum stays at FLT_MAX and the maximum at -FLT_MAX, so the minimum
    // exceeds the maximum.
    EXPECT_EQ(D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), pEmpty->GetLocalMin());
    EXPECT_EQ(D3DXVECTOR3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f), pEmpty->GetLocalMax());
    // Its copies, usage change and vertex copy have no bytes to move.
    boost::intrusive_ptr<Mesh> pEmptyClone(pEmpty->Clone());
    // The clone's vertex buffer has zero bytes.
    EXPECT_EQ(0u, pEmptyClone->GetManagedVertexBuffer()->GetSize());
    pEmpty->SetVertexUsage(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    EXPECT_EQ(DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), pEmpty->GetManagedVertexBuffer()->GetUsage());
    // A null destination with zero length, in its own format (0) and in Fvf212, must not be
    // written through.
    pEmpty->CopyVertices(nullptr, 0, 0);
    pEmpty->CopyVertices(nullptr, 0, Fvf212);
}

// Six planes around the box -10..10 on every axis (positive inside).
void SetBoxFrustum(float extent)
{
    // A point passes a plane (a, b, c, d) when ax + by + cz + d > 0. With extent 10, plane 0
    // passes x > -10 and plane 1 passes x < 10.
    CurrentFrustumPlanes[0] = D3DXPLANE(1, 0, 0, extent);
    CurrentFrustumPlanes[1] = D3DXPLANE(-1, 0, 0, extent);
    CurrentFrustumPlanes[2] = D3DXPLANE(0, 1, 0, extent);
    CurrentFrustumPlanes[3] = D3DXPLANE(0, -1, 0, extent);
    CurrentFrustumPlanes[4] = D3DXPLANE(0, 0, 1, extent);
    CurrentFrustumPlanes[5] = D3DXPLANE(0, 0, -1, extent);
}

TEST_F(MeshTest, FrustumTestIsCachedAndStrict)
{
    // A unit box at the origin.
    boost::intrusive_ptr<Mesh> pMesh =
        Load(MakeMesh112({{0, 0, 0, 0, 0, 1, 0, 0}, {1, 1, 1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0}}, {0, 1, 2}));
    ASSERT_TRUE(pMesh);
    SetBoxFrustum(10);
    EXPECT_TRUE(pMesh->IsInFrustum(true));
    EXPECT_TRUE(pMesh->IsInFrustum(true));
    // The repeated call with nothing changed is served from the cache.
    EXPECT_EQ(1u, pMesh->GetFrustumComputeCount());

    // Moving the object (its world in the cache) computes again.
    D3DXMATRIX farWorld;
    D3DXMatrixTranslation(&farWorld, 50, 0, 0);
    // Both the object's matrix and the cached world move the box to x = 50..51, past plane 1's x <
    // 10.
    m_pOwner->SetMatrix(farWorld);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pOwner->UpdateTransform(identity);
    SetCachedWorld(farWorld);
    EXPECT_FALSE(pMesh->IsInFrustum(true));
    EXPECT_EQ(2u, pMesh->GetFrustumComputeCount());
    // Without the cache the answer is the same.
    EXPECT_FALSE(pMesh->IsInFrustum(false));

    // Back home; a plane through the box's face: the corners on it do not
    // pass, so a box lying wholly on the plane's zero side is outside.
    m_pOwner->SetMatrix(identity);
    m_pOwner->UpdateTransform(identity);
    SetCachedWorld(identity);
    SetBoxFrustum(10);
    // The plane gives -x > 0. The box's corners at x = 0 give exactly 0 and fail, the others give
    // less, so no corner passes.
    CurrentFrustumPlanes[0] = D3DXPLANE(-1, 0, 0, 0);  // x <= 0 passes only with x < 0
    EXPECT_FALSE(pMesh->IsInFrustum(true));
    // Now the corners at x = 0 give 0.0001 > 0 and pass.
    CurrentFrustumPlanes[0] = D3DXPLANE(-1, 0, 0, 0.0001f);
    EXPECT_TRUE(pMesh->IsInFrustum(true));
    // Across the six calls the count reaches 4, the repeat at the start having come from the
    // cache.
    EXPECT_EQ(4u, pMesh->GetFrustumComputeCount());
}

// ---------------------------------------------------------------------------
// Copies and clones

TEST_F(MeshTest, VertexCopiesConvertBetweenOneAndTwoSets)
{
    ScenePack::MeshFrame frame;
    // Loaded without reordering, so vertex i in each mesh is the pack's vertex i.
    boost::intrusive_ptr<Mesh> pTwo = Load(*AddMesh(&frame, "Bark", Fvf212, 3, {0, 1, 2}), false);
    boost::intrusive_ptr<Mesh> pOne = Load(*AddMesh(&frame, "Bark", Fvf112, 3, {0, 1, 2}), false);
    ASSERT_TRUE(pTwo && pOne);

    // 0xCD filler shows any byte the copy does not write.
    std::vector<uint8_t> out(3 * 32, 0xCD);
    // 212 to 112: the first 32 bytes of each 40-byte vertex, dropping the second texture set.
    pTwo->CopyVertices(out.data(), static_cast<uint32_t>(out.size()), Fvf112);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, std::memcmp(&out[32 * i], pTwo->GetVertexData().data() + 40 * i, 32)) << i;

    std::vector<uint8_t> back(3 * 40, 0xCD);
    // 112 to 212: each vertex's 32 bytes followed by a second set of eight zero bytes.
    pOne->CopyVertices(back.data(), static_cast<uint32_t>(back.size()), Fvf212);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(0, std::memcmp(&back[40 * i], pOne->GetVertexData().data() + 32 * i, 32)) << i;
        EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(&back[40 * i + 32], &back[40 * i + 40])) << i;
    }

    // Own format: the bytes as they are, at most the length.
    std::vector<uint8_t> same(200, 0xCD);
    // Format 0 means the mesh's own: a raw copy of the first 50 bytes, with byte 50 left alone.
    pOne->CopyVertices(same.data(), 50, 0);
    EXPECT_EQ(0, std::memcmp(same.data(), pOne->GetVertexData().data(), 50));
    EXPECT_EQ(0xCD, same[50]);
    // A destination shorter than the vertices: whole vertices within it and
    // nothing past it.
    std::vector<uint8_t> shortOut(100, 0xCD);
    // 70 bytes hold two whole 32-byte vertices (64 bytes). The 6 bytes left are zeroed and nothing
    // past 70 is touched.
    pTwo->CopyVertices(shortOut.data(), 70, Fvf112);
    EXPECT_EQ(0, std::memcmp(shortOut.data(), pTwo->GetVertexData().data(), 32));
    EXPECT_EQ(0, std::memcmp(&shortOut[32], pTwo->GetVertexData().data() + 40, 32));
    EXPECT_EQ(std::vector<uint8_t>(6, 0), std::vector<uint8_t>(&shortOut[64], &shortOut[70]));
    EXPECT_EQ(std::vector<uint8_t>(30, 0xCD), std::vector<uint8_t>(&shortOut[70], &shortOut[100]));
}

TEST_F(MeshTest, CopiesShareAndClonesOwnTheirVertices)
{
    boost::intrusive_ptr<Mesh> pMesh = Load(MakeGrid(2), true, 0);
    ASSERT_TRUE(pMesh);
    // With the count raised to 2, the copy below shows it starts at 0 whatever the source's count.
    intrusive_ptr_add_ref(pMesh.get());
    Mesh copy(*pMesh);
    EXPECT_EQ(0, copy.GetRefCount());
    EXPECT_EQ(pMesh->GetManagedVertexBuffer(), copy.GetManagedVertexBuffer());
    // The copy shares the very vertex data object, not just equal bytes.
    EXPECT_EQ(&pMesh->GetVertexData(), &copy.GetVertexData());
    intrusive_ptr_release(pMesh.get());

    // The intrusive_ptr adds the only reference, so Clone hands back a mesh whose count is 0.
    boost::intrusive_ptr<Mesh> pClone(pMesh->Clone());
    EXPECT_EQ(1, pClone->GetRefCount());
    // A clone shares the index buffer but owns a vertex buffer named with "_clone".
    EXPECT_EQ("Oak01_mesh00_clone", pClone->GetManagedVertexBuffer()->GetName());
    EXPECT_EQ(pMesh->GetManagedIndexBuffer(), pClone->GetManagedIndexBuffer());
    EXPECT_NE(pMesh->GetManagedVertexBuffer(), pClone->GetManagedVertexBuffer());
    EXPECT_EQ(pMesh->GetVertexData(), pClone->GetVertexData());
    EXPECT_EQ(0, std::memcmp(pClone->GetManagedVertexBuffer()->Lock(false), pMesh->GetVertexData().data(),
                             pMesh->GetVertexData().size()));
    const std::vector<uint8_t> before(pMesh->GetManagedVertexBuffer()->Lock(false),
                                      pMesh->GetManagedVertexBuffer()->Lock(false) + pMesh->GetVertexData().size());
    // Filling the clone's buffer through Lock(true) must leave the original's bytes as they were.
    std::memset(pClone->GetManagedVertexBuffer()->Lock(true), 0x5A, pClone->GetManagedVertexBuffer()->GetSize());
    EXPECT_EQ(before, std::vector<uint8_t>(pMesh->GetManagedVertexBuffer()->Lock(false),
                                           pMesh->GetManagedVertexBuffer()->Lock(false) + before.size()));

    // A second mesh of the object names its buffers by its index.
    boost::intrusive_ptr<Mesh> pSecond = Load(MakeGrid(1), true, 7);
    ASSERT_TRUE(pSecond);
    // Index 7 gives "_mesh07".
    EXPECT_EQ("Oak01_mesh07", pSecond->GetManagedIndexBuffer()->GetName());
}

TEST_F(MeshTest, VertexUsageReplacesTheBufferAndStaysForLaterOnes)
{
    boost::intrusive_ptr<Mesh> pMesh = Load(MakeGrid(2));
    ASSERT_TRUE(pMesh);
    std::shared_ptr<CManagedVertexBuffer> pOld = pMesh->GetManagedVertexBuffer();
    // 0x208 is D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY. A new usage brings a new buffer with the old
    // name and bytes.
    pMesh->SetVertexUsage(0x208);
    std::shared_ptr<CManagedVertexBuffer> pNew = pMesh->GetManagedVertexBuffer();
    EXPECT_NE(pOld, pNew);
    EXPECT_EQ(0x208u, pNew->GetUsage());
    EXPECT_EQ("Oak01_mesh00", pNew->GetName());
    ASSERT_EQ(pOld->GetSize(), pNew->GetSize());
    EXPECT_EQ(0, std::memcmp(pOld->Lock(false), pNew->Lock(false), pOld->GetSize()));
    // The same usage again keeps the buffer.
    pMesh->SetVertexUsage(0x208);
    // Asking for the usage the buffer already has keeps it.
    EXPECT_EQ(pNew, pMesh->GetManagedVertexBuffer());
    boost::intrusive_ptr<Mesh> pClone(pMesh->Clone());
    // A clone takes over the mesh's current usage.
    EXPECT_EQ(0x208u, pClone->GetManagedVertexBuffer()->GetUsage());
}

// ---------------------------------------------------------------------------
// Morph frames

TEST_F(MeshTest, MorphBlendingWritesPositionsAndNormalsOnly)
{
    ScenePack::MeshFrame frame;
    const ScenePack::Mesh& first = *AddMesh(&frame, "Leaves", Fvf212, 3, {0, 1, 2});
    ScenePack::Mesh second = first;
    // The second frame's floats, uv included, become 2f + 1.
    std::vector<float> floats(second.vertices().size() / 4);
    std::memcpy(floats.data(), second.vertices().data(), second.vertices().size());
    for (float& f : floats)
        f = f * 2.0f + 1.0f;
    second.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    SoftwareMesh a(first, "Leaves01", 0), b(second, "Leaves01", 0);
    ASSERT_EQ(3u, a.GetVertexCount());

    // Loaded without reordering so vertex i lines up with frame vertex i.
    boost::intrusive_ptr<Mesh> pMesh = Load(first, false);
    ASSERT_TRUE(pMesh);
    const std::vector<uint8_t> original = pMesh->GetVertexData();
    for (float t : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(t);
        // The blend is written to the vertex buffer's copy.
        pMesh->BlendMorphFrames(t, a, b);
        const float* pOut = reinterpret_cast<const float*>(pMesh->GetManagedVertexBuffer()->Lock(false));
        for (int i = 0; i < 3; ++i)
        {
            const float* pA = reinterpret_cast<const float*>(&a.GetVertices()[i]);
            const float* pB = reinterpret_cast<const float*>(&b.GetVertices()[i]);
            // Position and normal, six floats, must equal (1 - t) * a + t * b exactly.
            for (int f = 0; f < 6; ++f)
                EXPECT_EQ((1.0f - t) * pA[f] + t * pB[f], pOut[10 * i + f]);
            // Each vertex is 10 floats. Its last 16 bytes, the two texture sets, keep the mesh's
            // own values.
            EXPECT_EQ(0, std::memcmp(pOut + 10 * i + 6, original.data() + 40 * i + 24, 16));
        }
    }
    // Frames shorter than the mesh: only the vertices all three hold.
    ScenePack::MeshFrame shortFrame;
    SoftwareMesh little(*AddMesh(&shortFrame, "Leaves", Fvf212, 1, {0, 0, 0}), "Leaves01", 0);
    ASSERT_EQ(1u, little.GetVertexCount());
    // t = 1 with a twice sets all three vertices to a's.
    pMesh->BlendMorphFrames(1.0f, a, a);
    // The one-vertex frame limits the blend to vertex 0, which takes b's values, while vertex 1
    // keeps a's from the call before.
    pMesh->BlendMorphFrames(1.0f, little, b);
    const float* pOut = reinterpret_cast<const float*>(pMesh->GetManagedVertexBuffer()->Lock(false));
    EXPECT_EQ(reinterpret_cast<const float*>(&b.GetVertices()[0])[0], pOut[0]);
    EXPECT_EQ(reinterpret_cast<const float*>(&a.GetVertices()[1])[0], pOut[10]);
}

TEST(SoftwareMesh, RefusesFormatsWithoutPositionAndNormal)
{
    ScenePack::MeshFrame frame;
    struct TCase
    {
        DWORD fvf;
        uint32_t vertices;
    } cases[] = {{D3DFVF_XYZ | D3DFVF_TEX1, 0}, {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 2}};
    for (const TCase& c : cases)
    {
        CLogCapture log;
        SoftwareMesh frameMesh(*AddMesh(&frame, "m", c.fvf, 2, {0, 1, 1}), "Leaves01", 0);
        EXPECT_EQ(c.vertices, frameMesh.GetVertexCount());
        EXPECT_EQ(c.vertices ? 0u : 1u, log.GetLines().size());
    }
    // What the checked read refuses: vertex bytes short of the count.
    ScenePack::Mesh cut = *AddMesh(&frame, "m", Fvf112, 4, {0, 1, 2});
    // 100 bytes, short of the 4 * 32 the count needs.
    cut.set_vertices(cut.vertices().substr(0, 100));
    CLogCapture log;
    SoftwareMesh refused(cut, "Leaves01", 1);
    EXPECT_EQ(0u, refused.GetVertexCount());
    EXPECT_EQ(1u, log.GetLines().size());
}

// ---------------------------------------------------------------------------
// Triangle sort

TEST(SortTrianglesByDistance, OrdersByMeanDistanceAndRefusesBadIndices)
{
    // Vertices 0-2 at distance 1 from the eye, 3-5 at distance 2.
    const float positions[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 eye(0, 0, 0);
    for (bool farFirst : {true, false})
    {
        uint16_t triangles[6] = {0, 1, 2, 3, 4, 5};
        // Arguments: eye, matrix, order, positions, 6 vertices, a 12-byte stride, the indices and
        // 2 triangles. Triangle 0's mean distance is 1 and triangle 1's is 2.
        SortTrianglesByDistance(eye, identity, farFirst, positions, 6, 12, triangles, 2);
        // Indexed by farFirst: row 0 is nearest first, row 1 farthest first.
        const uint16_t expected[2][6] = {{0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}};
        EXPECT_EQ(0, std::memcmp(triangles, expected[farFirst], sizeof(triangles))) << farFirst;
    }
    // The matrix places the vertices before the distances are taken.
    D3DXMATRIX farWorld;
    D3DXMatrixTranslation(&farWorld, -10, 0, 0);
    uint16_t moved[6] = {3, 4, 5, 0, 1, 2};
    // The vertices move by -10 in x, and so does the eye, so the nearest triangle is again
    // triangle 0 and comes first.
    SortTrianglesByDistance(D3DXVECTOR3(-10, 0, 0), farWorld, false, positions, 6, 12, moved, 2);
    EXPECT_EQ(0, moved[0]);

    // A position that is not a number sorts as the farthest.
    float withNaN[6][3];
    std::memcpy(withNaN, positions, sizeof(withNaN));
    withNaN[1][0] = std::numeric_limits<float>::quiet_NaN();
    uint16_t nanFirst[6] = {3, 4, 5, 0, 1, 2};
    // NaN at vertex 1 makes triangle 0 sort farthest, so with farFirst it leads although its other
    // vertices are at distance 1.
    SortTrianglesByDistance(eye, identity, true, withNaN, 6, 12, nanFirst, 2);
    EXPECT_EQ(0, nanFirst[0]);

    uint16_t bad[6] = {3, 4, 5, 0, 1, 6};
    CLogCapture log;
    // Index 6 among six vertices: the list is left as it was and one line is logged.
    SortTrianglesByDistance(eye, identity, true, positions, 6, 12, bad, 2);
    const uint16_t unchanged[6] = {3, 4, 5, 0, 1, 6};
    EXPECT_EQ(0, std::memcmp(bad, unchanged, sizeof(bad)));
    EXPECT_EQ(1u, log.GetLines().size());
}

// ---------------------------------------------------------------------------
// Rays

TEST(IntersectRayTriangle, Cases)
{
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct TCase
    {
        const char* what;
        D3DXVECTOR3 origin, direction;
        bool hit;
        // The ray counts as a line through both directions, so a triangle behind the origin is
        // hit. The direction's length does not change the point.
        D3DXVECTOR3 point;
    } cases[] = {
        {"straight down", {0.25f, 0.25f, 5}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
        {"from below", {0.25f, 0.25f, -5}, {0, 0, 2}, true, {0.25f, 0.25f, 0}},
        {"behind the origin", {0.25f, 0.25f, 5}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},
        {"beside", {1, 1, 5}, {0, 0, -1}, false, {}},
        {"parallel", {0.25f, 0.25f, 5}, {1, 0, 0}, false, {}},
        {"almost parallel", {0.25f, 0.25f, 1e-8f}, {1, 0, 1e-8f}, false, {}},
        {"on an edge", {0.5f, 0, 1}, {0, 0, -1}, true, {0.5f, 0, 0}},
    };
    for (const TCase& t : cases)
    {
        SCOPED_TRACE(t.what);
        D3DXVECTOR3 hit(7, 7, 7);
        // The output point is written only on a hit.
        EXPECT_EQ(t.hit, IntersectRayTriangle(&hit, a, b, c, t.origin, t.direction));
        if (t.hit)
            EXPECT_EQ(t.point, hit);
        else
            EXPECT_EQ(D3DXVECTOR3(7, 7, 7), hit);
    }
}

TEST_F(MeshTest, RayQueriesTakeTheStrictlyNearestHit)
{
    // Triangles 0 and 1 at z = 0 (the same place), triangle 2 at z = 3.
    boost::intrusive_ptr<Mesh> pMesh = Load(MakeMesh112({{0, 0, 0, 0, 0, 1, 0, 0},
                                                         {1, 0, 0, 0, 0, 1, 0, 0},
                                                         {0, 1, 0, 0, 0, 1, 0, 0},
                                                         {0, 0, 3, 0, 0, 1, 0, 0},
                                                         {1, 0, 3, 0, 0, 1, 0, 0},
                                                         {0, 1, 3, 0, 0, 1, 0, 0}},
                                                        {0, 1, 2, 2, 1, 0, 3, 4, 5}),
                                            false);
    ASSERT_TRUE(pMesh);
    D3DXMATRIX world;
    // The world moves triangles 0 and 1 to z = 10 and triangle 2 to z = 13. The ray and the hit
    // point are in that moved space.
    D3DXMatrixTranslation(&world, 0, 0, 10);
    D3DXVECTOR3 hit;
    uint32_t triangle = 99;
    ASSERT_TRUE(pMesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.2f, 0.2f, 0), D3DXVECTOR3(0, 0, 1), world));
    // Triangles 0 and 1 lie at the same distance. Triangle 0 is met first and a later hit replaces
    // it only if strictly nearer.
    EXPECT_EQ(0u, triangle);
    EXPECT_EQ(D3DXVECTOR3(0.2f, 0.2f, 10), hit);
    ASSERT_TRUE(pMesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.2f, 0.2f, 20), D3DXVECTOR3(0, 0, 1), world));
    // From z = 20 both planes lie behind the origin. z = 13 is 7 away and z = 10 is 10 away, so
    // triangle 2 wins.
    EXPECT_EQ(2u, triangle);
    EXPECT_EQ(D3DXVECTOR3(0.2f, 0.2f, 13), hit);

    hit = D3DXVECTOR3(7, 7, 7);
    triangle = 99;
    EXPECT_FALSE(pMesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(5, 5, 0), D3DXVECTOR3(0, 0, 1), world));
    // One vertex and no indices: no triangle to hit.
    boost::intrusive_ptr<Mesh> pEmpty = Load(MakeMesh112({{0, 0, 0, 0, 0, 1, 0, 0}}, {}));
    ASSERT_TRUE(pEmpty);
    EXPECT_FALSE(pEmpty->IntersectRay(&hit, &triangle, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1), world));
    // Neither miss, the one at (5, 5) or this one, touches the outputs.
    EXPECT_EQ(D3DXVECTOR3(7, 7, 7), hit);
    EXPECT_EQ(99u, triangle);
}
}  // namespace
