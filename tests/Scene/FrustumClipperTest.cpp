/*
 * Checks FrustumClipper, which cuts a mesh's triangles against a camera's six frustum planes into
 * output buffers of its own. Each test builds a grid or a hand-made triangle list in managed
 * buffers, points a clipper at a camera, calls Init with the source buffers and then Clip with a
 * world matrix. Init sizes the output to one and a half times the source. Clip copies the source
 * vertices first, then appends cut vertices and indices. The checks read the output back in the
 * source's vertex layout: capacities and pool settings, positions inside every plane, attributes
 * that follow position, triangles kept in order, log lines when the buffers run out, and empty
 * output when input is missing.
 */
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Graphics/BufferManager.h"
#include "Graphics/GraphicsTest.h"
#include "Scene/FrustumClipper.h"
#include "TestSupport/TestLog.h"

namespace
{
// Position, normal and one two-component texture coordinate, in that order, as laid out in
// TVertex: eight floats, 32 bytes.
const DWORD Fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct TVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// A camera at z = -5 looking along +z with a 90-degree view: in the plane
// z = 0 it sees -5..5 on both axes. A camera looks along its local -Z: its
// node's z axis is turned round.
std::unique_ptr<Camera> MakeCamera()
{
    // The camera gets its world from UpdateTransform with an identity parent, and only then is the
    // view matrix taken from it.
    std::unique_ptr<Camera> pCamera(new Camera("Clipping"));
    D3DXMATRIX world, identity;
    // Mirroring z turns local -Z toward world +z, and _43 = -5 sets the eye at z = -5.
    D3DXMatrixScaling(&world, 1.0f, 1.0f, -1.0f);
    world._43 = -5.0f;
    D3DXMatrixIdentity(&identity);
    pCamera->SetMatrix(world);
    pCamera->UpdateTransform(identity);
    pCamera->UpdateViewMatrix();
    pCamera->SetNearPlane(1.0f);
    pCamera->SetFarPlane(100.0f);
    pCamera->SetAspectRatio(1.0f);
    return pCamera;
}

// A grid of cells x cells quads over [x0, x1] x [y0, y1] in the plane z = 0,
// texture coordinates (x, y) / 10, normals (x, y, -1) / 10.
struct TMesh
{
    std::vector<TVertex> vertices;
    std::vector<uint16_t> indices;
    std::shared_ptr<CManagedVertexBuffer> pVertices;
    std::shared_ptr<CManagedIndexBuffer> pIndices;

    // Upload may be called again after the vectors change. It makes new buffers and replaces the
    // old ones. Empty vectors still get a buffer, just not a copy.
    void Upload()
    {
        pVertices = CVertexBufferManager::Instance()->CreateBuffer(
            static_cast<uint32_t>(vertices.size() * sizeof(TVertex)), Fvf, 0, D3DPOOL_MANAGED, false, "Grid");
        if (!vertices.empty())
            std::memcpy(pVertices->Lock(true), vertices.data(), vertices.size() * sizeof(TVertex));
        pIndices = CIndexBufferManager::Instance()->CreateBuffer(
            static_cast<uint32_t>(indices.size() * 2), D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "Grid");
        if (!indices.empty())
            std::memcpy(pIndices->Lock(true), indices.data(), indices.size() * 2);
    }
};

// Vertices are row-major, (cells + 1) a row. Each cell becomes triangles a-c-b and b-c-d, so for
// cells = 1 the indices are {0, 2, 1, 1, 2, 3}. Attributes are linear in position, so a correctly
// interpolated cut vertex still satisfies u = x / 10.
TMesh Grid(int cells, float x0, float x1, float y0, float y1)
{
    TMesh mesh;
    for (int j = 0; j <= cells; ++j)
    {
        for (int i = 0; i <= cells; ++i)
        {
            // With cells = 3 over 0..1, i = 2 gives x = 2/3.
            const float x = x0 + (x1 - x0) * i / cells, y = y0 + (y1 - y0) * j / cells;
            mesh.vertices.push_back({x, y, 0, x / 10, y / 10, -0.1f, x / 10, y / 10});
        }
    }
    for (int j = 0; j < cells; ++j)
    {
        for (int i = 0; i < cells; ++i)
        {
            // 16-bit indices hold (cells + 1)² vertices only up to cells = 255.
            const uint16_t a = static_cast<uint16_t>(j * (cells + 1) + i), b = a + 1,
                           c = static_cast<uint16_t>(a + cells + 1), d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    mesh.Upload();
    return mesh;
}

const TVertex* OutputVertices(const FrustumClipper& clipper)
{
    // The clipper's output is read in the source's TVertex layout, since its vertex buffer takes
    // the source's FVF.
    return reinterpret_cast<const TVertex*>(clipper.GetVertexBuffer()->Lock(false));
}

const uint16_t* OutputIndices(const FrustumClipper& clipper)
{
    return reinterpret_cast<const uint16_t*>(clipper.GetIndexBuffer()->Lock(false));
}

// Sums half the absolute 2D cross product of each whole output triangle. This is the true area
// only because these meshes lie in z = 0.
float OutputArea(const FrustumClipper& clipper)
{
    const TVertex* v = OutputVertices(clipper);
    const uint16_t* index = OutputIndices(clipper);
    float area = 0.0f;
    // A trailing count that is not a multiple of three is left out.
    for (uint32_t k = 0; k + 3 <= clipper.GetIndexCount(); k += 3)
    {
        const TVertex &a = v[index[k]], &b = v[index[k + 1]], &c = v[index[k + 2]];
        area += 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return area;
}

// Every vertex the output indices name lies inside the six planes of the
// camera's frustum (normalised, 1e-4) and carries the attributes of its
// position.
void ExpectInsideAndInterpolated(const FrustumClipper& clipper, Camera& camera)
{
    const TVertex* v = OutputVertices(clipper);
    const uint16_t* index = OutputIndices(clipper);
    const D3DXPLANE* planes = camera.GetFrustumPlanes();
    for (uint32_t k = 0; k < clipper.GetIndexCount(); ++k)
    {
        // The index is bounds-checked before it is used to read a vertex.
        ASSERT_LT(index[k], clipper.GetVertexCount());
        const TVertex& p = v[index[k]];
        for (int i = 0; i < 6; ++i)
        {
            D3DXPLANE plane;
            // Planes are normalised, so the 1e-4 tolerance is a distance in world units.
            D3DXPlaneNormalize(&plane, &planes[i]);
            EXPECT_GE(plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d, -1e-4f) << "index " << k;
        }
        // Cut vertices must carry the source's attributes interpolated at their positions. Only
        // the attributes defined from position are checked.
        EXPECT_NEAR(p.u, p.x / 10, 1e-5f);
        EXPECT_NEAR(p.v, p.y / 10, 1e-5f);
        EXPECT_NEAR(p.nx, p.x / 10, 1e-5f);
        EXPECT_NEAR(p.nz, -0.1f, 1e-5f);
    }
}

class FrustumClipperTest : public CGraphicsTest
{
protected:
    CD3DTestDevice::TPixels Read()
    {
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    }

    // Clips the mesh placed where it is (identity world).
    void ClipInPlace(FrustumClipper& clipper, Camera& camera, const TMesh& mesh)
    {
        clipper.SetCamera(&camera);
        clipper.Init(mesh.pVertices, mesh.pIndices);
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        clipper.Clip(world);
    }
};
}  // namespace

TEST_F(FrustumClipperTest, OutputBuffersComeFromThePools)
{
    // For cells = 3: 4 × 4 = 16 vertices and 3 × 3 × 6 = 54 indices.
    TMesh mesh = Grid(3, 0, 1, 0, 1);  // 16 vertices, 54 indices
    FrustumClipper clipper;
    clipper.Init(mesh.pVertices, mesh.pIndices);
    // Capacities are one and a half times the source: 16 → 24 and 54 → 81.
    EXPECT_EQ(clipper.GetVertexCapacity(), 24u);
    EXPECT_EQ(clipper.GetIndexCapacity(), 81u);
    EXPECT_EQ(clipper.GetVertexBuffer()->GetName(), "FrustumClipping");
    EXPECT_EQ(clipper.GetIndexBuffer()->GetName(), "FrustumClipping");
    EXPECT_EQ(clipper.GetVertexBuffer()->GetSize(), 24u * sizeof(TVertex));
    EXPECT_EQ(clipper.GetIndexBuffer()->GetSize(), 81u * 2);
    EXPECT_EQ(clipper.GetVertexBuffer()->GetFormat(), Fvf);
    EXPECT_EQ(clipper.GetIndexBuffer()->GetFormat(), D3DFMT_INDEX16);
    for (DWORD usage : {clipper.GetVertexBuffer()->GetUsage(), clipper.GetIndexBuffer()->GetUsage()})
        EXPECT_EQ(usage, static_cast<DWORD>(D3DUSAGE_DYNAMIC));
    EXPECT_EQ(clipper.GetVertexBuffer()->GetPool(), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(clipper.GetIndexBuffer()->GetPool(), D3DPOOL_SYSTEMMEM);
    EXPECT_TRUE(clipper.GetVertexBuffer()->IsExclusive());
    EXPECT_TRUE(clipper.GetIndexBuffer()->IsExclusive());
    // 7 vertices: 10.5, truncated.
    TMesh odd = Grid(1, 0, 1, 0, 1);
    // Padding with copies of vertex 0 and index 0 gives odd counts of 7 without new geometry.
    odd.vertices.resize(7, odd.vertices[0]);
    odd.indices.resize(7, 0);
    odd.Upload();
    clipper.Init(odd.pVertices, odd.pIndices);
    EXPECT_EQ(clipper.GetVertexCapacity(), 10u);
    EXPECT_EQ(clipper.GetIndexCapacity(), 10u);
}

TEST_F(FrustumClipperTest, CutsAMeshHalfOutsideTheFrustum)
{
    // x from 0.35 to 9.95: the right plane x = 5 cuts it; y and depth fit.
    std::unique_ptr<Camera> pCamera = MakeCamera();
    Camera& camera = *pCamera;
    // Columns fall at 0.35, 1.55, 2.75, 3.95, 5.15 and so on, so the plane x = 5 falls inside the
    // fourth cell column. The expected area is the 4.65-wide, 6-high part left of it, 27.9.
    TMesh mesh = Grid(8, 0.35f, 9.95f, -3.0f, 3.0f);
    FrustumClipper clipper;
    const size_t mark = TestLog::LogMark();
    ClipInPlace(clipper, camera, mesh);
    // No log line means the output buffers held every piece of this cut.
    EXPECT_TRUE(TestLog::LogLinesSince(mark).empty());

    // The source comes first, unchanged; new vertices follow.
    EXPECT_GT(clipper.GetVertexCount(), mesh.vertices.size());
    // The output's leading vertices are the source's, byte for byte.
    EXPECT_EQ(std::memcmp(OutputVertices(clipper), mesh.vertices.data(), mesh.vertices.size() * sizeof(TVertex)), 0);
    ExpectInsideAndInterpolated(clipper, camera);
    EXPECT_NEAR(OutputArea(clipper), (5.0f - 0.35f) * 6.0f, 1e-3f);

    // Triangles wholly inside are kept as they were, in order.
    std::vector<uint16_t> kept;
    // A source triangle counts as inside only if all three corners have x ≤ 5, which leaves the
    // first three cell columns of every row.
    for (size_t k = 0; k < mesh.indices.size(); k += 3)
    {
        bool inside = true;
        for (int c = 0; c < 3; ++c)
            inside = inside && mesh.vertices[mesh.indices[k + c]].x <= 5.0f;
        if (inside)
            kept.insert(kept.end(), mesh.indices.begin() + k, mesh.indices.begin() + k + 3);
    }
    ASSERT_FALSE(kept.empty());
    std::vector<uint16_t> outputOld;
    const uint16_t* index = OutputIndices(clipper);
    // Output triangles naming only source indices must be exactly the untouched ones, in source
    // order.
    for (uint32_t k = 0; k + 3 <= clipper.GetIndexCount(); k += 3)
        if (index[k] < mesh.vertices.size() && index[k + 1] < mesh.vertices.size() &&
            index[k + 2] < mesh.vertices.size())
            outputOld.insert(outputOld.end(), index + k, index + k + 3);
    EXPECT_EQ(outputOld, kept);

    // Drawn, the clipped mesh covers the pixels the whole mesh covers.
    IDirect3DDevice9* pDevice = m_pRealDevice;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pDevice->SetTransform(D3DTS_WORLD, &identity);
    pDevice->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
    pDevice->SetTransform(D3DTS_PROJECTION, &camera.GetProjectionMatrix());
    pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    pDevice->SetFVF(Fvf);
    // Clears to black with no alpha, and draws white from the texture factor, straight from client
    // memory with DrawIndexedPrimitiveUP.
    const auto draw = [&](const void* pVertices, UINT vertexCount, const uint16_t* pIndices, UINT indexCount) {
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        pDevice->BeginScene();
        pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount, indexCount / 3, pIndices, D3DFMT_INDEX16,
                                        pVertices, sizeof(TVertex));
        pDevice->EndScene();
        return Read();
    };
    const CD3DTestDevice::TPixels whole =
        draw(mesh.vertices.data(), UINT(mesh.vertices.size()), mesh.indices.data(), UINT(mesh.indices.size()));
    const CD3DTestDevice::TPixels clipped =
        draw(OutputVertices(clipper), clipper.GetVertexCount(), OutputIndices(clipper), clipper.GetIndexCount());
    int covered = 0, differing = 0;
    for (size_t i = 0; i < whole.data.size(); ++i)
    {
        covered += whole.data[i] != 0 ? 1 : 0;
        differing += whole.data[i] != clipped.data[i] ? 1 : 0;
    }
    // The mesh covers a good part of the screen, so a match is not just two empty pictures.
    EXPECT_GT(covered, int(whole.data.size() / 5));
    // The cut is the right plane, which is the screen's right edge, so the pictures may differ by
    // at most about one pixel a row.
    EXPECT_LE(differing, int(CD3DTestDevice::Height));  // at most the cut's edge pixels
}

TEST_F(FrustumClipperTest, TrianglesOutsideVanishAndCornersMoveInside)
{
    // A grid reaching beyond the left plane, turned by a world matrix: only
    // what the camera sees is left.
    std::unique_ptr<Camera> pCamera = MakeCamera();
    Camera& camera = *pCamera;
    // x from -12 to -2, then turned 0.3 about y: the left plane x = -5 at z = 0 cuts it.
    TMesh mesh = Grid(4, -12.0f, -2.0f, -2.0f, 2.0f);
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    clipper.Init(mesh.pVertices, mesh.pIndices);
    D3DXMATRIX world;
    D3DXMatrixRotationY(&world, 0.3f);
    clipper.Clip(world);
    const TVertex* v = OutputVertices(clipper);
    const uint16_t* index = OutputIndices(clipper);
    const D3DXPLANE* planes = camera.GetFrustumPlanes();
    ASSERT_GT(clipper.GetIndexCount(), 0u);
    for (uint32_t k = 0; k < clipper.GetIndexCount(); ++k)
    {
        // Output positions stay in the mesh's own space, so they go through the world matrix
        // before the planes are tested.
        D3DXVECTOR3 p(v[index[k]].x, v[index[k]].y, v[index[k]].z), world_p;
        D3DXVec3TransformCoord(&world_p, &p, &world);
        for (int i = 0; i < 6; ++i)
        {
            D3DXPLANE plane;
            D3DXPlaneNormalize(&plane, &planes[i]);
            EXPECT_GE(plane.a * world_p.x + plane.b * world_p.y + plane.c * world_p.z + plane.d, -1e-4f);
        }
    }
    // Wholly outside: nothing.
    D3DXMATRIX away;
    // Moved 100 up, all of the mesh lies above the top plane.
    D3DXMatrixTranslation(&away, 0, 100, 0);
    clipper.Clip(away);
    EXPECT_EQ(clipper.GetIndexCount(), 0u);
}

TEST_F(FrustumClipperTest, NeverWritesPastItsBuffers)
{
    // Separate triangles across the frustum's upper right edge: each needs
    // four new vertices, and the buffers hold half a source vertex more per
    // source vertex. What fits is written, the rest is dropped with one line.
    std::unique_ptr<Camera> pCamera = MakeCamera();
    Camera& camera = *pCamera;
    TMesh mesh;
    // d moves each triangle slightly, so no two of the 40 are alike.
    for (int t = 0; t < 40; ++t)
    {
        const float d = 0.01f * t;
        for (const D3DXVECTOR2& p : {D3DXVECTOR2(4 - d, 4), D3DXVECTOR2(6, 4.5f + d), D3DXVECTOR2(4.5f, 6 - d)})
            mesh.vertices.push_back({p.x, p.y, 0, p.x / 10, p.y / 10, -0.1f, p.x / 10, p.y / 10});
        for (int k = 0; k < 3; ++k)
            mesh.indices.push_back(static_cast<uint16_t>(3 * t + k));
    }
    // 120 source vertices give a vertex capacity of 180, which leaves room for 60 new ones.
    mesh.Upload();
    FrustumClipper clipper;
    const size_t mark = TestLog::LogMark();
    ClipInPlace(clipper, camera, mesh);
    // 60 new vertices fit: 15 triangles of four each.
    EXPECT_EQ(TestLog::LogLinesSince(mark),
              std::vector<std::string>{"Warning: FrustumClipper::Clip: 25 triangles dropped, the output buffers are full"});
    EXPECT_EQ(clipper.GetVertexCount(), clipper.GetVertexCapacity());
    // Six indices for each written source triangle, 90 in all, well under the index capacity of
    // 180.
    EXPECT_EQ(clipper.GetIndexCount(), 15u * 6);
    ExpectInsideAndInterpolated(clipper, camera);

    // The same again gives the same: nothing is left over from the last clip.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // Clipping again with the same world, an identity again, restarts from the copied source with
    // no new vertices or indices, so the counts repeat.
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetVertexCount(), clipper.GetVertexCapacity());
    EXPECT_EQ(clipper.GetIndexCount(), 15u * 6);
}

TEST_F(FrustumClipperTest, DoesNothingWithoutWhatItNeeds)
{
    std::unique_ptr<Camera> pCamera = MakeCamera();
    Camera& camera = *pCamera;
    TMesh mesh = Grid(2, 0, 10, 0, 1);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);

    FrustumClipper noCamera;
    noCamera.Init(mesh.pVertices, mesh.pIndices);
    // Without a camera there are no planes, and Clip leaves both counts at zero.
    noCamera.Clip(world);
    EXPECT_EQ(noCamera.GetVertexCount(), 0u);
    EXPECT_EQ(noCamera.GetIndexCount(), 0u);

    FrustumClipper notInitialised;
    notInitialised.SetCamera(&camera);
    // Clip without Init has no source to cut and writes nothing.
    notInitialised.Clip(world);
    EXPECT_EQ(notInitialised.GetIndexCount(), 0u);

    // No vertices in the source, or no indices (an output buffer of nothing
    // cannot be locked).
    TMesh noVertices;
    noVertices.indices = {0, 1, 2};
    noVertices.Upload();
    TMesh noIndices = Grid(1, 0, 1, 0, 1);
    noIndices.indices.clear();
    noIndices.Upload();
    // Neither empty source yields any output, even with a camera set.
    for (TMesh* pMesh : {&noVertices, &noIndices})
    {
        FrustumClipper clipper;
        clipper.SetCamera(&camera);
        clipper.Init(pMesh->pVertices, pMesh->pIndices);
        clipper.Clip(world);
        EXPECT_EQ(clipper.GetVertexCount(), 0u);
        EXPECT_EQ(clipper.GetIndexCount(), 0u);
    }

    // Indices naming no vertex are skipped.
    TMesh hostile = Grid(1, 0, 1, 0, 1);
    // 60000 names no vertex, so the triangle {0, 60000, 1} is dropped. The other two lie within
    // the view and give six indices.
    hostile.indices = {0, 1, 2, 0, 60000, 1, 3, 2, 1};
    hostile.Upload();
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    clipper.Init(hostile.pVertices, hostile.pIndices);
    clipper.Clip(world);
    EXPECT_EQ(clipper.GetIndexCount(), 6u);
}
