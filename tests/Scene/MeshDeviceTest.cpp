// Meshes on the real device: draws per pass with the counting proxy, the
// tangent stream, a textured mesh read back from the render target, the
// occluder test on the device's world transform, tangent frames, and the
// scene's materials as the meshes find or make them.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/OccluderManager.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Graphics/TexMap.h"
#include "MeshEffectsTest.h"
#include "MeshTestEffects.h"
#include "ScenePackTestSupport.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Layout of D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1: position, normal and one uv pair, 8 floats
// or 32 bytes per vertex.
struct TVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

// Stores raw vertex and index bytes. The vertex bytes are numvertices times the 32-byte stride.
// The index bytes are numindices times two, since indices are 16-bit.
ScenePack::Mesh MakePack(const std::vector<TVertex>& vertices, const std::vector<uint16_t>& indices,
                         const char* material = "Bark")
{
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh.set_numvertices(static_cast<int32_t>(vertices.size()));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(TVertex)));
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

// A square of side 2 at z = 0 around the origin, facing +z, uv 0..1.
ScenePack::Mesh MakeSquare(const char* material = "Bark")
{
    // Triangles (0,1,2) and (2,1,3). u goes from 0 at x = -1 to 1 at x = 1, and v goes from 1 at y
    // = -1 to 0 at y = 1, so v grows along -y.
    return MakePack({{-1, -1, 0, 0, 0, 1, 0, 1}, {-1, 1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 1},
                     {1, 1, 0, 0, 0, 1, 1, 0}},
                    {0, 1, 2, 2, 1, 3}, material);
}

class MeshDeviceTest : public CMeshEffectsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // The owner and scene are made after the device exists, and the scene takes the real
        // device.
        m_pOwner = new GeomObject("Oak01");
        m_pScene.reset(new Scene(m_pRealDevice));
    }
    void TearDown() override
    {
        // Releases in dependency order: meshes first, then the scene they were loaded into, then
        // their owner, and the device last.
        m_pMeshes.clear();
        m_pScene.reset();
        delete m_pOwner;
        CGraphicsTest::TearDown();
    }

    Mesh* Load(const ScenePack::Mesh& pack, bool optimise = true)
    {
        // m_pMeshes keeps each mesh alive through an intrusive pointer, so the raw pointer
        // returned stays valid until TearDown. The 0 shows up as "mesh 0" in the log lines checked
        // below.
        m_pMeshes.push_back(Mesh::FromScenePack(pack, m_pScene.get(), m_pOwner, 0, optimise));
        return m_pMeshes.back().get();
    }
    Material* AddMaterial(const char* name)
    {
        // The scene keeps a shared_ptr to the material, so the returned raw pointer lives as long
        // as the scene.
        auto pMaterial = std::make_shared<Material>(name);
        m_pScene->AddMaterial(name, pMaterial);
        return pMaterial.get();
    }

    GeomObject* m_pOwner = nullptr;
    std::unique_ptr<Scene> m_pScene;
    std::vector<boost::intrusive_ptr<Mesh>> m_pMeshes;
};

TEST_F(MeshDeviceTest, OneDrawPerPassAndTheStatesAsBefore)
{
    // The scene does not list this name. The mesh still gets a material named after it, which
    // FindMaterial does not return but which counts as unlisted.
    Mesh* pBare = Load(MakeSquare("Missing"));
    ASSERT_TRUE(pBare);
    // The private default material of the missing name: no passes yet, so
    // the mesh draws through no material.
    ASSERT_TRUE(pBare->GetMaterial());
    EXPECT_EQ("Missing", pBare->GetMaterial()->GetName());
    EXPECT_EQ(nullptr, m_pScene->FindMaterial("Missing"));
    EXPECT_EQ(1u, m_pScene->GetUnlistedMaterialCount());
    // Draws with no material and a clockwise cull mode. Afterwards the device's cull mode must
    // read counter-clockwise again, and stream 1 must be unbound.
    pBare->SetMaterial(nullptr);
    pBare->SetCullMode(D3DCULL_CW);

    m_pDevice->ResetCounts();
    pBare->Render(m_pDevice);
    EXPECT_EQ(1u, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));
    EXPECT_EQ(1u, m_pDevice->GetCount(ED3DCall::SetFVF));
    IDirect3DVertexBuffer9* pStream = nullptr;
    // Set to 7 so that the call must overwrite them.
    UINT offset = 7, stride = 7;
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetStreamSource(1, &pStream, &offset, &stride));
    EXPECT_EQ(nullptr, pStream);
    DWORD cull = 0;
    m_pRealDevice->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(DWORD(D3DCULL_CCW), cull);
    ExpectCacheMatchesDevice();

    Material* pMaterial = AddMaterial("Bark");
    Mesh* pMesh = Load(MakeSquare("Bark"));
    ASSERT_EQ(pMaterial, pMesh->GetMaterial());
    // One DrawIndexedPrimitive per effect pass, and none when the effect has zero passes.
    for (int passes : {1, 2, 4})
    {
        MeshTestEffects::Choose(*pMaterial, passes, false);
        m_pDevice->ResetCounts();
        pMesh->Render(m_pDevice);
        EXPECT_EQ(unsigned(passes), m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive)) << passes;
    }
    MeshTestEffects::Choose(*pMaterial, 0, false);
    m_pDevice->ResetCounts();
    pMesh->Render(m_pDevice);
    EXPECT_EQ(0u, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));
}

TEST_F(MeshDeviceTest, TangentPassesBindTheFramesBuiltOnce)
{
    Material* pMaterial = AddMaterial("Bark");
    // The two passes need tangents. The frames are not built at load but on the first render.
    MeshTestEffects::Choose(*pMaterial, 2, true);
    Mesh* pMesh = Load(MakeSquare("Bark"));
    ASSERT_TRUE(pMesh);
    EXPECT_FALSE(pMesh->GetTangentBuffer());
    pMesh->Render(m_pDevice);
    std::shared_ptr<CManagedVertexBuffer> pTangents = pMesh->GetTangentBuffer();
    ASSERT_TRUE(pTangents);
    EXPECT_EQ(0xA0200u, pTangents->GetFormat());
    // Four vertices with 32 bytes of tangent data each: the eight floats per vertex that
    // TangentTable reads.
    EXPECT_EQ(4u * 32, pTangents->GetSize());
    IDirect3DVertexBuffer9* pStream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetStreamSource(1, &pStream, &offset, &stride));
    EXPECT_EQ(pTangents->GetBuffer(), pStream);
    EXPECT_EQ(32u, stride);
    // GetStreamSource adds a reference to the buffer it returns, which is released here.
    if (pStream)
        pStream->Release();
    // A second render reuses the same buffer instead of building it again.
    pMesh->Render(m_pDevice);
    EXPECT_EQ(pTangents, pMesh->GetTangentBuffer());
}

TEST_F(MeshDeviceTest, TangentTable)
{
    // A flat square: no split, the counts stay; one vertex with a zero normal.
    ScenePack::Mesh pack = MakePack({{-1, -1, 0, 0, 0, 1, 0, 1}, {-1, 1, 0, 0, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 1},
                                     {1, 1, 0, 0, 0, 1, 1, 0}},
                                    {0, 1, 2, 2, 1, 3});
    // Loaded with optimise false, so the counts and vertex bytes can be compared with the pack's.
    Mesh* pMesh = Load(pack, false);
    ASSERT_TRUE(pMesh);
    const std::vector<uint8_t> before = pMesh->GetVertexData();
    pMesh->BuildTangentFrames();
    EXPECT_EQ(4u, pMesh->GetVertexCount());
    EXPECT_EQ(2u, pMesh->GetTriangleCount());
    // Building frames changes neither the vertex count nor the vertex bytes; the frames go into
    // the separate tangent buffer.
    EXPECT_EQ(before, pMesh->GetVertexData());
    ASSERT_TRUE(pMesh->GetTangentBuffer());
    const float* pFrames = reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false));
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Each vertex's frame is eight floats: the tangent's x, y, z, w, then the binormal's. Both
        // w values must be 1, including for vertex 1, whose normal is zero.
        EXPECT_EQ(1.0f, pFrames[8 * i + 3]);
        // u grows along +x, v along -y: tangent +x; the generator writes 1
        // as the w of every binormal it makes.
        EXPECT_NEAR(1.0f, pFrames[8 * i + 0], 1e-5f);
        EXPECT_NEAR(0.0f, pFrames[8 * i + 2], 1e-5f);
        // The binormal lies along y; only its length is checked, not its sign.
        EXPECT_NEAR(1.0f, std::fabs(pFrames[8 * i + 5]), 1e-5f);
        EXPECT_EQ(1.0f, pFrames[8 * i + 7]);
    }
}

TEST_F(MeshDeviceTest, FramesBeyondSixteenBitIndicesKeepTheMeshAsItIs)
{
    // 70,000 vertices: the generator's output cannot be named by 16-bit
    // indices, so the mesh keeps its buffers and data and its own vertices
    // take the frames.
    ScenePack::MeshFrame frame;
    const ScenePack::Mesh& pack =
        *ScenePackTest::AddMesh(&frame, "Bark", ScenePackTest::NormalFormat(1), 70000, {0, 1, 2, 2, 1, 3});
    CLogCapture log;
    Mesh* pMesh = Load(pack);
    ASSERT_TRUE(pMesh);
    const std::vector<uint8_t> vertices = pMesh->GetVertexData();
    const std::vector<uint16_t> indices = pMesh->GetIndexData();
    const std::shared_ptr<CManagedVertexBuffer> pVertexBuffer = pMesh->GetManagedVertexBuffer();
    const std::shared_ptr<CManagedIndexBuffer> pIndexBuffer = pMesh->GetManagedIndexBuffer();
    pMesh->BuildTangentFrames();
    // Index 0: the error is the first of exactly two lines. The second line reports the
    // generator's vertex count and that the mesh kept 70000.
    EXPECT_EQ(0, log.FindLineStarting("ERROR: Object Oak01 contain more than 65535 vertices"));
    const std::vector<std::string> lines = log.GetLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[1].find("Object Oak01 mesh 0: ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(" vertices after the tangent frames, kept at 70000")) << lines[1];
    EXPECT_EQ(70000u, pMesh->GetFullVertexCount());
    EXPECT_EQ(2u, pMesh->GetTriangleCount());
    EXPECT_EQ(vertices, pMesh->GetVertexData());
    EXPECT_EQ(indices, pMesh->GetIndexData());
    EXPECT_EQ(pVertexBuffer, pMesh->GetManagedVertexBuffer());
    EXPECT_EQ(pIndexBuffer, pMesh->GetManagedIndexBuffer());
    ASSERT_TRUE(pMesh->GetTangentBuffer());
    // One 32-byte frame for each of the mesh's own 70,000 vertices.
    EXPECT_EQ(70000u * 32u, pMesh->GetTangentBuffer()->GetSize());
    EXPECT_EQ(1.0f, reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false))[3]);
}

TEST_F(MeshDeviceTest, BumpMapOnTheSecondChannelReadsTheSecondSetWhereThereIsOne)
{
    // Set 0 runs u along y, set 1 runs u along x.
    struct TTwoSets
    {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    // Set 0: vertex 0 at (-1,-1) has u0 = 0 and vertex 1 at (-1,1) has u0 = 1, so u grows along
    // +y. Set 1: u1 goes from 0 at x = -1 to 1 at x = 1.
    const std::vector<TTwoSets> vertices = {{-1, -1, 0, 0, 0, 1, 0, 0, 0, 1},
                                            {-1, 1, 0, 0, 0, 1, 1, 0, 0, 0},
                                            {1, -1, 0, 0, 0, 1, 0, 1, 1, 1},
                                            {1, 1, 0, 0, 0, 1, 1, 1, 1, 0}};
    // Only the format and vertex bytes are replaced. The square's indices and counts stay, and
    // TEX2's 40-byte stride matches TTwoSets.
    ScenePack::Mesh twoSets = MakeSquare("Bumpy");
    twoSets.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    twoSets.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), sizeof(TTwoSets) * 4));
    Material* pMaterial = AddMaterial("Bumpy");
    // The bump map reads texture coordinates from channel 1.
    pMaterial->GetMap(MAP_BUMP)->SetTexCoordChannel(1);

    struct TCase
    {
        const char* what;
        ScenePack::Mesh pack;
        float tangentX, tangentY;
    } cases[] = {{"two sets: the second", twoSets, 1, 0}, {"one set: the first", MakeSquare("Bumpy"), 1, 0}};
    // The one-set square runs u along x in its only set as well, so both
    // give +x; reading past the one-set vertex would show under ASan.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh* pMesh = Load(c.pack, false);
        ASSERT_TRUE(pMesh);
        pMesh->BuildTangentFrames();
        ASSERT_TRUE(pMesh->GetTangentBuffer());
        // The first vertex's tangent x and y.
        const float* pFrame = reinterpret_cast<const float*>(pMesh->GetTangentBuffer()->Lock(false));
        EXPECT_NEAR(c.tangentX, pFrame[0], 1e-5f);
        EXPECT_NEAR(c.tangentY, pFrame[1], 1e-5f);
    }
    // Channel 0: the two-set mesh's first set, u along y.
    pMaterial->GetMap(MAP_BUMP)->SetTexCoordChannel(0);
    Mesh* pFirst = Load(twoSets, false);
    pFirst->BuildTangentFrames();
    const float* pFrame = reinterpret_cast<const float*>(pFirst->GetTangentBuffer()->Lock(false));
    EXPECT_NEAR(0.0f, pFrame[0], 1e-5f);
    EXPECT_NEAR(1.0f, pFrame[1], 1e-5f);
}

TEST_F(MeshDeviceTest, ATexturedMeshShowsItsTextureAtItsCentre)
{
    Mesh* pMesh = Load(MakeSquare("Missing"));
    ASSERT_TRUE(pMesh);
    pMesh->SetMaterial(nullptr);
    IDirect3DTexture9* pTexture = nullptr;
    // A 4x4 texture of a single colour, so the centre pixel does not depend on filtering or on the
    // exact uv.
    ASSERT_EQ(D3D_OK, m_pRealDevice->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, pTexture->LockRect(0, &locked, nullptr, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0x0040A060;
    pTexture->UnlockRect(0);

    D3DXMATRIX identity, view, projection;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    // The camera is 5 units back with a 60-degree field. The side-2 square covers the centre but
    // not pixel (2, 2) near the corner, which keeps the cleared black.
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 1.0f, 1.0f, 100.0f);
    m_pCache->SetTransform(D3DTS_WORLD, &identity);
    m_pCache->SetTransform(D3DTS_VIEW, &view);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Stage 0 outputs the texture colour alone, and lighting is off, so the pixel equals the
    // texel.
    m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pRealDevice->SetTexture(0, pTexture);
    m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    m_pRealDevice->BeginScene();
    pMesh->Render(m_pDevice);
    m_pRealDevice->EndScene();
    m_pRealDevice->SetTexture(0, nullptr);
    pTexture->Release();
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
    // Alpha is masked off; only RGB is compared.
    EXPECT_EQ(0x0040A060u, pixels.At(pixels.width / 2, pixels.height / 2) & 0xFFFFFF);
    EXPECT_EQ(0u, pixels.At(2, 2) & 0xFFFFFF);
}

TEST_F(MeshDeviceTest, OccludersHideBoxesBehindAllFivePlanes)
{
    Mesh* pMesh = Load(MakeSquare());
    ASSERT_TRUE(pMesh);
    COccluderManager occluders;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pCache->SetTransform(D3DTS_WORLD, &identity);
    // No set: never occluded.
    EXPECT_FALSE(pMesh->IsOccluded(m_pDevice));
    pMesh->SetOccluders(&occluders);
    // Occluders are attached but there are no volumes yet, so the mesh is still visible.
    EXPECT_FALSE(pMesh->IsOccluded(m_pDevice));
    // A volume holding the box -1..1 (x, y) at z = 0: every corner on the
    // inner side of all five planes.
    OccluderQuad volume;
    // D3DXPLANE(a, b, c, d) evaluates to a·x + b·y + c·z + d, and "inside" means negative for
    // every plane. Plane 0 gives x - 2, which is -1 at x = 1. Plane 4 gives z - 1, which is -1 at
    // z = 0.
    volume.planes[0] = D3DXPLANE(1, 0, 0, -2);
    volume.planes[1] = D3DXPLANE(-1, 0, 0, -2);
    volume.planes[2] = D3DXPLANE(0, 1, 0, -2);
    volume.planes[3] = D3DXPLANE(0, -1, 0, -2);
    volume.planes[4] = D3DXPLANE(0, 0, 1, -1);
    OccluderQuad beside = volume;
    beside.planes[0] = D3DXPLANE(1, 0, 0, 0.5f);  // the box reaches past it
    occluders.GetVolumes() = {beside};
    EXPECT_FALSE(pMesh->IsOccluded(m_pDevice));
    occluders.GetVolumes() = {beside, volume};
    // The mesh is occluded once any one volume holds the whole box, even though beside alone did
    // not.
    EXPECT_TRUE(pMesh->IsOccluded(m_pDevice));
    // Moved by the device's world transform out of the volume.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 0, 0, 5);
    m_pCache->SetTransform(D3DTS_WORLD, &moved);
    // The world transform moves the box to z = 5, where plane 4 gives 4, outside the volume.
    EXPECT_FALSE(pMesh->IsOccluded(m_pDevice));
    m_pCache->SetTransform(D3DTS_WORLD, &identity);
    // A non-occludable owner is never reported occluded, whatever the volumes hold.
    m_pOwner->SetOccludable(false);
    EXPECT_FALSE(pMesh->IsOccluded(m_pDevice));
}

TEST_F(MeshDeviceTest, MaterialsFromTheScene)
{
    Material* pLit = AddMaterial("Lit");
    // Lit asks for its light map on channel 1, but the square has only channel 0. Loading resets
    // the channel to 0, as checked below.
    pLit->GetMap(MAP_LIGHT)->SetTexCoordChannel(1);
    pLit->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_LIGHT, true);
    Material* pLeaves = AddMaterial("Leaves");
    pLeaves->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_DIFFUSE_ALPHA, true);

    Mesh* pOneSet = Load(MakeSquare("Lit"));
    EXPECT_EQ(pLit, pOneSet->GetMaterial());
    EXPECT_EQ(0, pLit->GetMap(MAP_LIGHT)->GetTexCoordChannel());
    EXPECT_FALSE(pOneSet->IsBlended());
    // The diffuse-alpha slot makes the mesh blended.
    EXPECT_TRUE(Load(MakeSquare("Leaves"))->IsBlended());
    EXPECT_EQ(0u, m_pScene->GetUnlistedMaterialCount());
    // Each load of an unlisted name makes its own private material. Two loads give two unlisted
    // materials, and FindMaterial still returns neither.
    Load(MakeSquare("Nowhere"));
    Load(MakeSquare("Nowhere"));
    EXPECT_EQ(2u, m_pScene->GetUnlistedMaterialCount());
    EXPECT_EQ(nullptr, m_pScene->FindMaterial("Nowhere"));
}
}  // namespace
