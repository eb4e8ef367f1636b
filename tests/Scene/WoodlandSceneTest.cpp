// The woodland pack loaded and drawn end to end as the woodland program
// does it: the counting parse and the load with progress, then a 1280x720
// frame from a tour camera with the sky box drawn first, read back before it
// would be presented.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/LogCapture.h"

namespace
{
const UINT FrameWidth = 1280;
const UINT FrameHeight = 720;
const D3DCOLOR Magenta = 0xFFFF00FF;

class CProgress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int current, int total) override { calls.emplace_back(current, total); }
    std::vector<std::pair<int, int>> calls;
};

class WoodlandSceneTest : public CGraphicsTest
{
protected:
    // The library's shaders and the cube map go before the device.
    static void TearDownTestSuite()
    {
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
    }

    void SetUp() override
    {
        CGraphicsTest::SetUp();
        ASSERT_EQ(D3D_OK, m_pRealDevice->CreateRenderTarget(FrameWidth, FrameHeight, D3DFMT_X8R8G8B8,
                                                            D3DMULTISAMPLE_NONE, 0, FALSE, &m_pTarget, nullptr));
        ASSERT_EQ(D3D_OK, m_pRealDevice->CreateDepthStencilSurface(FrameWidth, FrameHeight, D3DFMT_D24S8,
                                                                   D3DMULTISAMPLE_NONE, 0, TRUE, &m_pDepth, nullptr));
        m_pRealDevice->GetRenderTarget(0, &m_pOldTarget);
        m_pRealDevice->GetDepthStencilSurface(&m_pOldDepth);
    }
    void TearDown() override
    {
        m_pSky.reset();
        m_pScene.reset();
        if (m_pOldTarget)
        {
            m_pRealDevice->SetRenderTarget(0, m_pOldTarget);
            m_pOldTarget->Release();
        }
        if (m_pOldDepth)
        {
            m_pRealDevice->SetDepthStencilSurface(m_pOldDepth);
            m_pOldDepth->Release();
        }
        if (m_pTarget)
            m_pTarget->Release();
        if (m_pDepth)
            m_pDepth->Release();
        CGraphicsTest::TearDown();
    }

    // Clears to a colour the woodland lacks, draws the sky box around the
    // camera (every mesh, no culling, no depth writes, a far plane beyond its
    // radius) and, unless skyOnly, the scene; reads the frame back.
    void DrawFrame(Camera* pCamera, bool skyOnly, CD3DTestDevice::TPixels* pPixels)
    {
        m_pRealDevice->SetRenderTarget(0, m_pTarget);
        m_pRealDevice->SetDepthStencilSurface(m_pDepth);
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Magenta, 1.0f, 0);
        m_pRealDevice->BeginScene();

        GeomObject* pSky = m_pSky->GetGeomObject("Skybox01");
        if (pSky)
        {
            D3DXMATRIX at;
            const D3DXVECTOR3& eye = *pCamera->GetWorldPosition();
            D3DXMatrixTranslation(&at, eye.x, eye.y, eye.z);
            pSky->SetMatrix(at);
            m_pSky->GetRoot()->Update();
            const float farPlane = pCamera->GetFarPlane();
            pCamera->SetFarPlane(4000000.0f);
            pCamera->Apply(m_pDevice);
            pSky->SetZWrite(FALSE);
            pSky->SetVisible(true, true);
            for (int i = 0; i < pSky->GetMeshCount(); ++i)
            {
                pSky->GetMesh(i)->SetCullTest(false);
                pSky->RenderMesh(m_pDevice, i);
            }
            pSky->SetVisible(false, true);
            pCamera->SetFarPlane(farPlane);
        }
        if (!skyOnly)
            m_pScene->Update();

        m_pRealDevice->EndScene();
        ASSERT_TRUE(CD3DTestDevice::ReadSurface(m_pRealDevice, m_pTarget, pPixels));
    }

    // The passes of every queued part that passed its visibility tests in
    // the last frame.
    uint32_t VisiblePasses()
    {
        uint32_t passes = 0;
        RenderQueue& queue = m_pScene->GetRenderQueue();
        for (size_t i = 0; i < queue.GetPartCount(); ++i)
        {
            GeomObjectPart* pPart = static_cast<GeomObjectPart*>(queue.GetPart(i));
            GeomObject* pOwner = pPart->GetOwner();
            Mesh* pMesh = pPart->GetMesh();
            if (!pMesh || !pOwner->IsVisible() || (pMesh->GetCullTest() && !pMesh->IsInFrustum(false)))
                continue;
            Material* pMaterial = pMesh->GetMaterial();
            passes += pMaterial ? pMaterial->GetPassCount() : 1;
        }
        return passes;
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Scene> m_pSky;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pOldTarget = nullptr;
    IDirect3DSurface9* m_pOldDepth = nullptr;
};

uint32_t Luminance(uint32_t argb)
{
    return ((argb >> 16) & 0xFF) * 299 + ((argb >> 8) & 0xFF) * 587 + (argb & 0xFF) * 114;
}

TEST_F(WoodlandSceneTest, LoadsAndDrawsTheWoodland)
{
    CLogCapture log;
    m_pScene.reset(new Scene(m_pRealDevice));
    const uint32_t items = m_pScene->ParseSceneFile("tarnholm.SSS");
    ASSERT_GT(items, 0u);
    CProgress progress;
    m_pScene->Load("tarnholm.SSS", &progress);
    ASSERT_EQ(items, progress.calls.size());
    for (uint32_t i = 0; i < items; ++i)
        ASSERT_EQ(std::make_pair(static_cast<int>(i), static_cast<int>(items)), progress.calls[i]);
    ASSERT_TRUE(m_pScene->GetActiveCamera());
    EXPECT_EQ("Camera01_30c600_01", m_pScene->GetActiveCamera()->GetName());
    ASSERT_TRUE(m_pScene->GetGeomObject("Tree001"));
    EXPECT_GT(m_pScene->GetRenderQueue().GetPartCount(), 300u);

    m_pSky.reset(new Scene(m_pRealDevice));
    m_pSky->Load("Skybox1024.sss", nullptr);
    ASSERT_TRUE(m_pSky->GetGeomObject("Skybox01"));
    for (const std::string& line : log.GetLines())
    {
        EXPECT_EQ(std::string::npos, line.find("FAILED")) << line;
        EXPECT_EQ(std::string::npos, line.find("mesh skipped")) << line;
    }

    Object* pTour = m_pScene->FindObject("Camera02_30_04");
    ASSERT_TRUE(pTour && pTour->GetType() == OBJECT_TYPE_CAMERA);
    Camera* pCamera = static_cast<Camera*>(pTour);
    m_pScene->SetActiveCamera(pCamera);
    pCamera->SetAspectRatio(16.0f / 9.0f);

    // The sun rays belong to the woodland, which draws them additively in a
    // queue of its own, or, with rays off, hides them and takes them out of
    // the scene's queue: the harness does the latter.
    m_pScene->ForEachObjectMatching(
        "bb_Ray.*",
        [](Object* pObject, void* pUser) {
            if (pObject->GetType() != OBJECT_TYPE_GEOMETRY)
                return;
            GeomObject* pRay = static_cast<GeomObject*>(pObject);
            pRay->SetVisible(false, true);
            static_cast<Scene*>(pUser)->GetRenderQueue().Remove(pRay);
        },
        m_pScene.get());

    // Every material has a ready technique to draw with.
    for (const auto& entry : m_pScene->GetMaterials())
    {
        ASSERT_TRUE(entry.second);
        EXPECT_TRUE(entry.second->GetTechnique()) << entry.first;
    }

    CD3DTestDevice::TPixels sky, wood, hidden;
    DrawFrame(pCamera, true, &sky);
    DrawFrame(pCamera, false, &wood);
    ASSERT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, "woodland.png"));

    size_t magenta = 0, changed = 0;
    for (size_t i = 0; i < wood.data.size(); ++i)
    {
        magenta += (wood.data[i] & 0xFFFFFF) == (Magenta & 0xFFFFFF) ? 1 : 0;
        changed += wood.data[i] != sky.data[i] ? 1 : 0;
    }
    EXPECT_EQ(0u, magenta);
    EXPECT_GE(changed * 4, wood.data.size());

    // The old oak's trunk, 300 units above its origin.
    GeomObject* pOak = m_pScene->GetGeomObject("Tree001");
    D3DXVECTOR3 trunk = *pOak->GetWorldPosition() + D3DXVECTOR3(0.0f, 0.0f, 300.0f);
    D3DVIEWPORT9 viewport = {0, 0, FrameWidth, FrameHeight, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &trunk, &viewport, &pCamera->GetProjectionMatrix(), &pCamera->GetViewMatrix(), &identity);
    ASSERT_TRUE(screen.x >= 0 && screen.x < FrameWidth && screen.y >= 0 && screen.y < FrameHeight && screen.z < 1);
    const UINT x = static_cast<UINT>(screen.x), y = static_cast<UINT>(screen.y);
    const uint32_t bark = wood.At(x, y);
    EXPECT_GT((bark >> 16) & 0xFF, bark & 0xFF) << std::hex << bark;
    EXPECT_LT(Luminance(bark), Luminance(sky.At(x, y))) << std::hex << bark;

    // The same frame again: one draw per pass of every part that passed.
    m_pDevice->ResetCounts();
    DrawFrame(pCamera, false, &wood);
    uint32_t skyDraws = 0;
    GeomObject* pSky = m_pSky->GetGeomObject("Skybox01");
    for (int i = 0; i < pSky->GetMeshCount(); ++i)
        skyDraws += pSky->GetMesh(i)->GetMaterial() ? pSky->GetMesh(i)->GetMaterial()->GetPassCount() : 1;
    EXPECT_EQ(VisiblePasses() + skyDraws, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));

    pOak->SetVisible(false, false);
    DrawFrame(pCamera, false, &hidden);
    EXPECT_NE(bark, hidden.At(x, y));
}

// The library's bump effects declare the tangent frame in their vertex
// declarations: a mesh drawn with one builds its tangent frames.
TEST_F(WoodlandSceneTest, ALibraryBumpEffectMakesAMeshBuildItsTangentFrames)
{
    m_pScene.reset(new Scene(m_pRealDevice));
    auto pMaterial = std::make_shared<Material>("Bumpy");
    MaterialEffect& effect = pMaterial->GetMaterialEffect();
    effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE, true);
    effect.SetSlotPresent(MaterialEffect::SLOT_BUMP, true);
    pMaterial->MarkDirty();
    m_pScene->AddMaterial("Bumpy", pMaterial);
    ASSERT_TRUE(pMaterial->GetTechnique());
    EXPECT_EQ("BasicDiffuseBump", pMaterial->GetMaterialEffect().GetEffect().GetName());
    EXPECT_TRUE(pMaterial->NeedsTangents());

    // A square of side 2 facing +z: position, normal, one texture set.
    const float vertices[4][8] = {
        {-1, -1, 0, 0, 0, 1, 0, 1}, {-1, 1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 0, 1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ScenePack::Mesh pack;
    pack.set_materialname("Bumpy");
    pack.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    pack.set_numvertices(4);
    pack.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    pack.set_numindices(6);
    pack.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    GeomObject owner("Slab");
    {
        boost::intrusive_ptr<Mesh> pMesh = Mesh::FromScenePack(pack, m_pScene.get(), &owner, 0, false);
        ASSERT_TRUE(pMesh);
        ASSERT_EQ(pMaterial.get(), pMesh->GetMaterial());
        EXPECT_FALSE(pMesh->GetTangentBuffer());
        m_pRealDevice->BeginScene();
        pMesh->Render(m_pDevice);
        m_pRealDevice->EndScene();
        EXPECT_TRUE(pMesh->GetTangentBuffer());
    }
    m_pScene.reset();
}
}  // namespace
