// The woodland through the program's own path on the real device: the
// product loaded by the frame's device set-up and drawn by the frame's Render
// at 1280x720, read back before it would be presented. Pictures of three tour
// cameras are saved as PNG files in the working folder.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Graphics/TexMap.h"
#include "Leaves.h"
#include "LeavesSet.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "WoodlandHarness.h"

namespace
{
typedef CWoodlandHarness::TPixels TPixels;

// No part of the woodland or its sky has this colour.
const D3DCOLOR Magenta = D3DCOLOR_XRGB(255, 0, 255);
const char* const NoCameraLine = "Warning: the scene has no camera; nothing of it is drawn";

// Shows only the main scene's geometry whose names match the pattern (as far
// as it was shown), the crowns that left the registry for their leaves
// included, and puts every flag back afterwards.
class CShownOnly
{
public:
    CShownOnly(Scene& scene, const std::string& pattern, const LeavesSet* pLeaves)
    {
        const std::regex keep(pattern);
        for (int i = 0; pLeaves && i < pLeaves->GetLeavesCount(); ++i)
        {
            GeomObject* pObject = pLeaves->GetLeaves(i)->GetObject();
            m_Saved.emplace_back(pObject, pObject->IsVisible());
            pObject->SetVisible(pObject->IsVisible() && std::regex_match(pObject->GetName(), keep), false);
        }
        for (const auto& entry : scene.GetRegistry())
        {
            if (!entry.second || entry.second->GetType() != OBJECT_TYPE_GEOMETRY)
                continue;
            GeomObject* pObject = static_cast<GeomObject*>(entry.second);
            m_Saved.emplace_back(pObject, pObject->IsVisible());
            pObject->SetVisible(pObject->IsVisible() && std::regex_match(entry.first, keep), false);
        }
    }
    ~CShownOnly()
    {
        for (const auto& saved : m_Saved)
            saved.first->SetVisible(saved.second, false);
    }

private:
    std::vector<std::pair<GeomObject*, bool>> m_Saved;
};

int Distance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return sum;
}

uint32_t Luminance(uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114;
}

// The passes of every queued part that passed its visibility tests in the
// last frame.
uint32_t VisiblePasses(RenderQueue& queue)
{
    uint32_t passes = 0;
    for (size_t i = 0; i < queue.GetPartCount(); ++i)
    {
        GeomObjectPart* pPart = static_cast<GeomObjectPart*>(queue.GetPart(i));
        Mesh* pMesh = pPart->GetMesh();
        if (!pMesh || !pPart->GetOwner()->IsVisible() || (pMesh->GetCullTest() && !pMesh->IsInFrustum(false)))
            continue;
        Material* pMaterial = pMesh->GetMaterial();
        passes += pMaterial ? pMaterial->GetPassCount() : 1;
    }
    return passes;
}
}  // namespace

class CWoodlandRenderTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The debug clock, held still: the rays and paths stand where they
        // are, and the leaves sway only when a test moves the clock.
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0.0f);
        CLogCapture log;
        s_pHarness = new CWoodlandHarness;
        IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
        s_bReady = pDevice && s_pHarness->Create(pDevice, 3);
        s_pLoadLog = new std::vector<std::string>(log.GetLines());
    }
    static void TearDownTestSuite()
    {
        delete s_pHarness;
        s_pHarness = nullptr;
        delete s_pLoadLog;
        s_pLoadLog = nullptr;
        Material::EnableBumpMaps();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_bReady);
        m_pScene = App().m_pMainScene;
        ASSERT_NE(m_pScene, nullptr);
        m_pSavedCamera = m_pScene->GetActiveCamera();
        if (!App().m_FrameValues.bRead)
            App().ReadFrameValues();
        m_pSavedSkybox = App().m_FrameValues.pSkybox;
    }
    void TearDown() override
    {
        if (!s_bReady)
            return;
        m_pScene->SetActiveCamera(m_pSavedCamera);
        App().m_FrameValues.pSkybox = m_pSavedSkybox;
        SetBackground(0.3999999166f, 0.4899999201f, 0.5999999046f);
    }

    static CHarnessTarnholm& App() { return s_pHarness->App(); }
    static float& Tuning(const char* key) { return *App().m_Tuning.GetValuePtr(key); }

    // The clear colour through its tuning keys.
    static void SetBackground(float r, float g, float b)
    {
        Tuning("BackgroundColor.R") = r;
        Tuning("BackgroundColor.G") = g;
        Tuning("BackgroundColor.B") = b;
        App().m_Tuning.FireCallbacks("BackgroundColor.R");
    }

    static bool Draw(TPixels* pPixels) { return s_pHarness->DrawFrame(pPixels); }
    // Writes render target 0 of the real device.
    static void SaveTarget(const std::string& name) { SaveDeviceTarget(s_pHarness->GetRealDevice(), name); }

    static CWoodlandHarness* s_pHarness;
    static bool s_bReady;
    static std::vector<std::string>* s_pLoadLog;

    Scene* m_pScene = nullptr;
    Camera* m_pSavedCamera = nullptr;
    GeomObject* m_pSavedSkybox = nullptr;
};

CWoodlandHarness* CWoodlandRenderTest::s_pHarness = nullptr;
bool CWoodlandRenderTest::s_bReady = false;
std::vector<std::string>* CWoodlandRenderTest::s_pLoadLog = nullptr;

TEST_F(CWoodlandRenderTest, LoadsInItsOrderWithEveryStep)
{
    const std::vector<std::string>& log = *s_pLoadLog;
    size_t at = 0;
    for (const char* line : {"Loading scene...", "Init cameras", "Init sounds", "Init skybox", "Loading Skybox2048.sss",
                             "Init leaves", "Init grass", "Init sun rays"})
    {
        size_t found = at;
        while (found < log.size() && log[found] != line)
            ++found;
        EXPECT_LT(found, log.size()) << "\"" << line << "\" after line " << at;
        at = found < log.size() ? found + 1 : at;
    }
    // (The debug overlay looks for its font in the current folder, which
    // holds none here; the music player's optional library is nowhere.)
    for (const std::string& line : log)
    {
        if (line == "CDebugInfo: FAILED to find any fonts" || line == "Loading bass library FAILED!")
            continue;
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    }

    CTarnholm& app = App();
    // Both packs counted, the sounds' steps as DisableSound is 0.
    Scene counting(nullptr);
    const unsigned expected =
        counting.ParseSceneFile("tarnholm.SSS") + counting.ParseSceneFile("Skybox2048.sss") + 403u;
    EXPECT_EQ(app.m_nLoadingTotal, expected);
    EXPECT_FALSE(Material::AreBumpMapsEnabled());

    // Every camera for this screen and the tuned clip planes.
    int cameras = 0;
    for (Scene::ObjectIterator<Camera> it(m_pScene->GetRegistry(), ".*"); !it.IsEnd(); ++it, ++cameras)
    {
        EXPECT_FLOAT_EQ(it->GetAspectRatio(), 16.0f / 9.0f) << it.GetName();
        EXPECT_FLOAT_EQ(it->GetNearPlane(), 11.0f) << it.GetName();
        EXPECT_FLOAT_EQ(it->GetFarPlane(), 817000.0f) << it.GetName();
    }
    EXPECT_EQ(cameras, 12);
    ASSERT_NE(m_pScene->GetActiveCamera(), nullptr);
    EXPECT_EQ(m_pScene->GetActiveCamera()->GetName(), "Camera01_30c600_01");

    // The tour took every camera, and the rays moved to the product's own
    // queue, hidden until they shine.
    ASSERT_EQ(app.m_CameraSelector.m_Groups.size(), 2u);
    EXPECT_EQ(app.m_CameraSelector.m_Groups[0]->GetCount(), 2u);
    EXPECT_EQ(app.m_CameraSelector.m_Groups[1]->GetCount(), 10u);
    RenderQueue& queue = m_pScene->GetRenderQueue();
    size_t rays = 0, rayParts = 0;
    for (Scene::ObjectIterator<GeomObject> it(m_pScene->GetRegistry(), "bb_Ray.*"); !it.IsEnd(); ++it, ++rays)
    {
        EXPECT_FALSE(it->IsVisible()) << it.GetName();
        rayParts += it->GetPartCount();
        for (int i = 0; i < it->GetPartCount(); ++i)
            for (size_t p = 0; p < queue.GetPartCount(); ++p)
                EXPECT_NE(queue.GetPart(p), it->GetPart(i)) << it.GetName();
    }
    EXPECT_EQ(rays, 93u);
    EXPECT_EQ(app.m_SunRays.m_Rays.size(), 93u);
    EXPECT_EQ(app.m_RenderQueue.GetPartCount(), rayParts);

    // The sky box: its own scene, never culled, one level of full-size texture.
    ASSERT_NE(app.m_pSkyboxScene, nullptr);
    GeomObject* pSky = app.m_pSkyboxScene->GetGeomObject("Skybox01");
    ASSERT_NE(pSky, nullptr);
    for (int i = 0; i < pSky->GetMeshCount(); ++i)
        EXPECT_FALSE(pSky->GetMesh(i)->GetCullTest());
    for (const auto& entry : app.m_pSkyboxScene->GetTextureCache())
        EXPECT_EQ(entry.second->GetLevelCount(), 1u) << entry.first.first;
    EXPECT_EQ(Map::GetTextureSizeModifier(), static_cast<Map::CTextureSizeModifier*>(&app));

    EXPECT_EQ(app.m_BackgroundColour, D3DCOLOR_ARGB(255, 101, 124, 152));
    // The scene's lights became tunable.
    for (Light* pLight : m_pScene->GetLights())
        EXPECT_TRUE(app.m_Tuning.Exists("Scene." + SanitizeTuningName(pLight->GetName()) + ".Enable"))
            << pLight->GetName();
}

TEST_F(CWoodlandRenderTest, ThreeTourCamerasLeaveNoPixelToTheClearColour)
{
    SetBackground(1.0f, 0.0f, 1.0f);
    for (const char* name : {"Camera02_30_04", "Camera02_30_10", "Camera01_30c600_02"})
    {
        ASSERT_NE(s_pHarness->UseCamera(name), nullptr) << name;
        TPixels frame;
        ASSERT_TRUE(Draw(&frame));
        SaveTarget(name);
        EXPECT_EQ(CWoodlandHarness::CountColour(frame, Magenta), 0u) << name;
    }
}

TEST_F(CWoodlandRenderTest, TheOaksTrunkIsBarkAndGoesWithTheOak)
{
    ASSERT_NE(s_pHarness->UseCamera("Camera02_30_04"), nullptr);
    GeomObject* pOak = m_pScene->GetGeomObject("Tree001");
    ASSERT_NE(pOak, nullptr);
    const D3DXVECTOR3 base = *pOak->GetWorldPosition();
    const float trunk[3] = {base.x, base.y, base.z + 300.0f};

    TPixels wood, sky, hidden;
    ASSERT_TRUE(Draw(&wood));
    UINT x = 0, y = 0;
    ASSERT_TRUE(s_pHarness->Project(trunk, &x, &y));
    {
        CShownOnly none(*m_pScene, "", App().m_pLeaves);
        ASSERT_TRUE(Draw(&sky));
    }
    // Brown: more red than blue, darker than the sky behind it.
    const uint32_t bark = wood.At(x, y);
    EXPECT_GT((bark >> 16) & 0xFF, bark & 0xFF) << std::hex << bark;
    EXPECT_LT(Luminance(bark), Luminance(sky.At(x, y))) << std::hex << bark;

    pOak->SetVisible(false, false);
    const bool drawn = Draw(&hidden);
    pOak->SetVisible(true, false);
    ASSERT_TRUE(drawn);
    EXPECT_NE(hidden.At(x, y), bark);
}

TEST_F(CWoodlandRenderTest, WithoutTheScenePassTheSkyCoversEverything)
{
    SetBackground(1.0f, 0.0f, 1.0f);
    ASSERT_NE(s_pHarness->UseCamera("Camera01_30c600_02"), nullptr);
    CShownOnly none(*m_pScene, "", App().m_pLeaves);
    TPixels sky;
    ASSERT_TRUE(Draw(&sky));
    EXPECT_EQ(CWoodlandHarness::CountColour(sky, Magenta), 0u);

    // And with neither (nor the grass), the clear colour alone.
    App().m_FrameValues.pSkybox = nullptr;
    GrassController* pGrass = App().m_pGrass;
    App().m_pGrass = nullptr;
    TPixels empty;
    const bool drawn = Draw(&empty);
    App().m_pGrass = pGrass;
    ASSERT_TRUE(drawn);
    EXPECT_EQ(CWoodlandHarness::CountColour(empty, Magenta), empty.data.size());
}

TEST_F(CWoodlandRenderTest, DrawCallsAreTheSkyPassesAndThoseOfTheVisibleParts)
{
    for (const char* name : {"Camera02_30_04", "Camera01_30c600_02"})
    {
        ASSERT_NE(s_pHarness->UseCamera(name), nullptr);
        // The first frame from a camera settles the queue's vertex-buffer groups.
        ASSERT_TRUE(Draw(nullptr));
        CD3DCountingDevice* pCounting = s_pHarness->GetCountingDevice();
        pCounting->ResetCounts();
        ASSERT_TRUE(Draw(nullptr));

        uint32_t skyPasses = 0;
        GeomObject* pSky = App().m_FrameValues.pSkybox;
        ASSERT_NE(pSky, nullptr);
        for (int i = 0; i < pSky->GetMeshCount(); ++i)
            skyPasses += pSky->GetMesh(i)->GetMaterial() ? pSky->GetMesh(i)->GetMaterial()->GetPassCount() : 1;
        const uint32_t sceneParts = VisiblePasses(m_pScene->GetRenderQueue());
        // The crowns, drawn by their leaves.
        uint32_t leafPasses = 0;
        for (int i = 0; i < App().m_pLeaves->GetLeavesCount(); ++i)
        {
            GeomObject* pObject = App().m_pLeaves->GetLeaves(i)->GetObject();
            for (int m = 0; m < pObject->GetMeshCount(); ++m)
            {
                Mesh* pMesh = pObject->GetMesh(m);
                if (!pObject->IsVisible() || (pMesh->GetCullTest() && !pMesh->IsInFrustum(false)))
                    continue;
                leafPasses += pMesh->GetMaterial() ? pMesh->GetMaterial()->GetPassCount() : 1;
            }
        }
        EXPECT_GT(sceneParts + leafPasses, 100u) << name;
        const uint32_t rayParts = VisiblePasses(App().m_RenderQueue);
        // The grass draws one call per sub-area it drew.
        uint32_t grassAreas = 0;
        for (const GrassField* pField : App().m_pGrass->GetFields())
            grassAreas += static_cast<uint32_t>(pField->GetDrawnSubAreas());
        EXPECT_EQ(pCounting->GetCount(ED3DCall::DrawIndexedPrimitive),
                  skyPasses + sceneParts + leafPasses + rayParts + grassAreas)
            << name;
        EXPECT_EQ(pCounting->GetCount(ED3DCall::DrawPrimitive), 0u) << name;
        EXPECT_EQ(pCounting->GetCount(ED3DCall::BeginScene), 1u) << name;
        EXPECT_EQ(pCounting->GetCount(ED3DCall::EndScene), 1u) << name;
    }
}

TEST_F(CWoodlandRenderTest, LinearFogDrawsTheTreeLineNearerTheFogColour)
{
    SetBackground(1.0f, 0.0f, 1.0f);
    ASSERT_NE(s_pHarness->UseCamera("Camera02_30_04"), nullptr);
    const float mode = Tuning("Fog.Mode");
    const D3DCOLOR fogColour = D3DCOLOR_XRGB(86, 109, 127);

    // The values a first frame reads, read again for each mode; the sky skipped.
    TPixels linear, none;
    {
        CShownOnly treeLine(*m_pScene, "TreeLine01", App().m_pLeaves);
        Tuning("Fog.Mode") = 3.0f;
        App().ReadFrameValues();
        App().m_FrameValues.pSkybox = nullptr;
        ASSERT_TRUE(Draw(&linear));
        Tuning("Fog.Mode") = 0.0f;
        App().ReadFrameValues();
        App().m_FrameValues.pSkybox = nullptr;
        ASSERT_TRUE(Draw(&none));
    }
    Tuning("Fog.Mode") = mode;
    App().ReadFrameValues();

    // (Where a blended edge lets the clear colour through, the fogged
    // picture may lie farther: the sums decide.)
    size_t treeLine = 0, nearer = 0;
    int64_t sumWithFog = 0, sumWithout = 0;
    for (size_t i = 0; i < none.data.size(); ++i)
    {
        if (none.data[i] == (Magenta & 0xFFFFFF))
            continue;
        ++treeLine;
        const int withFog = Distance(linear.data[i], fogColour);
        const int without = Distance(none.data[i], fogColour);
        nearer += withFog < without ? 1 : 0;
        sumWithFog += withFog;
        sumWithout += without;
    }
    EXPECT_GT(treeLine, 1000u);
    EXPECT_GT(nearer, treeLine / 2);
    EXPECT_LT(sumWithFog, sumWithout);
}

TEST_F(CWoodlandRenderTest, CrownsHideNothingThroughTheirClearTexels)
{
    // The sky skipped and a clear colour the woodland lacks: wherever the
    // tree line or a crown's leaves would show by themselves, the whole
    // woodland shows something, never the clear colour.
    SetBackground(1.0f, 0.0f, 1.0f);
    ASSERT_NE(s_pHarness->UseCamera("Camera02_30_04"), nullptr);
    App().m_FrameValues.pSkybox = nullptr;

    TPixels treeLine, leaves, whole, unfiltered;
    {
        CShownOnly only(*m_pScene, "TreeLine.*", App().m_pLeaves);
        ASSERT_TRUE(Draw(&treeLine));
    }
    {
        CShownOnly only(*m_pScene, "Leaves.*", App().m_pLeaves);
        ASSERT_TRUE(Draw(&leaves));
    }
    ASSERT_TRUE(Draw(&whole));
    SaveTarget("CrownsWithoutSky");

    // The frame's device set-up tests alpha: without it a leaf card's clear
    // texels hide what lies behind them.
    CStateManager* pStates = CStateManager::Instance();
    pStates->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    const bool drawn = Draw(&unfiltered);
    pStates->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    ASSERT_TRUE(drawn);

    const uint32_t clear = Magenta & 0xFFFFFF;
    size_t covered = 0, lineBehindCrowns = 0, holes = 0, unfilteredHoles = 0;
    for (size_t i = 0; i < whole.data.size(); ++i)
    {
        const bool line = treeLine.data[i] != clear;
        const bool leaf = leaves.data[i] != clear;
        if (!line && !leaf)
            continue;
        ++covered;
        lineBehindCrowns += line && leaf ? 1 : 0;
        holes += whole.data[i] == clear ? 1 : 0;
        unfilteredHoles += unfiltered.data[i] == clear ? 1 : 0;
    }
    EXPECT_GT(lineBehindCrowns, 1000u);
    EXPECT_EQ(holes, 0u) << "of " << covered;
    EXPECT_GT(unfilteredHoles, 0u) << "of " << covered;
}

TEST_F(CWoodlandRenderTest, TwoFramesFromOneCameraAreIdentical)
{
    for (const char* name : {"Camera02_30_04", "Camera02_30_10"})
    {
        ASSERT_NE(s_pHarness->UseCamera(name), nullptr);
        TPixels first, second;
        ASSERT_TRUE(Draw(&first));
        ASSERT_TRUE(Draw(&second));
        size_t different = 0;
        for (size_t i = 0; i < first.data.size(); ++i)
            different += first.data[i] != second.data[i] ? 1 : 0;
        EXPECT_EQ(different, 0u) << name;
    }
}

TEST_F(CWoodlandRenderTest, TheTuningPanelShowsWhenDrawingAndControlAreOn)
{
    ASSERT_NE(s_pHarness->UseCamera("Camera02_30_10"), nullptr);
    struct TCase
    {
        float draw, control;
        bool shown;
    } const cases[] = {{1.0f, 1.0f, true}, {1.0f, 0.0f, false}, {0.0f, 1.0f, false}, {0.5f, 1.0f, false}};
    TPixels plain;
    ASSERT_TRUE(Draw(&plain));
    for (const TCase& c : cases)
    {
        Tuning("Tuning.EnableDraw") = c.draw;
        Tuning("EnableControl") = c.control;
        App().ForgetOverlayValues();
        TPixels frame;
        ASSERT_TRUE(Draw(&frame));
        if (c.shown)
            SaveTarget("TuningPanel");
        size_t different = 0;
        for (size_t i = 0; i < frame.data.size(); ++i)
            different += frame.data[i] != plain.data[i] ? 1 : 0;
        EXPECT_EQ(different > 500, c.shown) << c.draw << " " << c.control << ": " << different;
    }
    Tuning("Tuning.EnableDraw") = 0.0f;
    Tuning("EnableControl") = 0.0f;
    App().ForgetOverlayValues();
}

TEST_F(CWoodlandRenderTest, WithoutACameraTheClearColourAloneAndOneLine)
{
    // Neither the scene nor the tour has a camera.
    CCameraSelector& tour = App().m_CameraSelector;
    const TCameraInfo current = tour.m_Current;
    std::vector<std::shared_ptr<CRandomSelector<TCameraInfo>>> groups;
    groups.swap(tour.m_Groups);
    tour.m_Current = TCameraInfo();
    m_pScene->SetActiveCamera(nullptr);
    CLogCapture log;
    TPixels first, second;
    const bool drawn = Draw(&first) && Draw(&second);
    groups.swap(tour.m_Groups);
    tour.m_Current = current;
    ASSERT_TRUE(drawn);
    const D3DCOLOR clear = App().m_BackgroundColour;
    EXPECT_EQ(CWoodlandHarness::CountColour(first, clear), first.data.size());
    EXPECT_EQ(CWoodlandHarness::CountColour(second, clear), second.data.size());
    EXPECT_EQ(log.CountLines(NoCameraLine), 1u);
}

namespace
{
// The rays shining in the last frame: active, with some opacity.
std::vector<GeomObject*> ShiningRays(const CSunRays& rays)
{
    std::vector<GeomObject*> shining;
    for (const TSunRay& ray : rays.m_Rays)
    {
        Material* pMaterial = ray.m_pObject->GetMesh(0)->GetMaterial();
        if (ray.m_bActive && pMaterial && pMaterial->GetMaterialEffect().GetDiffuseMap().GetFactorAlpha() > 0)
            shining.push_back(ray.m_pObject);
    }
    return shining;
}
}  // namespace

// A fresh program on the debug clock, stepped through the tour's switches at
// 30 and 60 s: black at first, three cameras fully faded in at 15, 45 and
// 75 s, the rays added onto the picture and their set changing.
TEST(WoodlandTour, ThreeCamerasFadeInAndTheRaysShineOverThePicture)
{
    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    CWoodlandHarness harness;
    ASSERT_TRUE(harness.Create(pDevice, 3));
    CTarnholm& app = harness.App();
    Scene& scene = *app.m_pMainScene;

    TPixels first;
    ASSERT_TRUE(harness.DrawFrame(&first));
    EXPECT_EQ(CWoodlandHarness::CountColour(first, 0), first.data.size());
    EXPECT_EQ(app.m_fFade, 0.0f);

    std::vector<Camera*> cameras;
    std::vector<TPixels> pictures;
    std::vector<std::vector<GeomObject*>> shining;
    for (int seconds = 15; seconds <= 75; seconds += 15)
    {
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
        TPixels frame;
        ASSERT_TRUE(harness.DrawFrame(&frame));
        if (seconds % 30 == 0)
        {
            // A switch: black again.
            EXPECT_EQ(app.m_fFade, 0.0f) << seconds;
            EXPECT_EQ(CWoodlandHarness::CountColour(frame, 0), frame.data.size()) << seconds;
            continue;
        }
        EXPECT_EQ(app.m_fFade, 1.0f) << seconds;
        cameras.push_back(scene.GetActiveCamera());
        pictures.push_back(frame);
        shining.push_back(ShiningRays(app.m_SunRays));
        SaveDeviceTarget(pDevice, "Tour" + std::to_string(seconds) + "s");
    }
    ASSERT_EQ(cameras.size(), 3u);
    // Group 2, group 1, group 2 again with another of its cameras.
    ASSERT_TRUE(cameras[0] && cameras[1] && cameras[2]);
    EXPECT_EQ(cameras[0]->GetName().compare(0, 9, "Camera02_"), 0) << cameras[0]->GetName();
    EXPECT_EQ(cameras[1]->GetName().compare(0, 9, "Camera01_"), 0) << cameras[1]->GetName();
    EXPECT_EQ(cameras[2]->GetName().compare(0, 9, "Camera02_"), 0) << cameras[2]->GetName();
    EXPECT_NE(cameras[0], cameras[2]);
    for (size_t a = 0; a < 3; ++a)
        for (size_t b = a + 1; b < 3; ++b)
        {
            size_t different = 0;
            for (size_t i = 0; i < pictures[a].data.size(); ++i)
                different += Distance(pictures[a].data[i], pictures[b].data[i]) > 48 ? 1 : 0;
            EXPECT_GT(different, pictures[a].data.size() / 4) << a << " " << b;
        }
    EXPECT_FALSE(shining[0].empty());
    EXPECT_NE(shining[0], shining[2]);

    // The same instant with the product's queue and without it (its rays
    // hidden and left alone for one frame), the swaying held still.
    GetGlobalTimer()->SetSpeed(0.0f);
    TPixels with;
    ASSERT_TRUE(harness.DrawFrame(&with));
    app.m_bSunRays = false;
    for (TSunRay& ray : app.m_SunRays.m_Rays)
        ray.m_pObject->SetVisible(false, true);
    TPixels without;
    const bool drawn = harness.DrawFrame(&without);
    app.m_bSunRays = true;
    GetGlobalTimer()->SetSpeed(0.01f);
    ASSERT_TRUE(drawn);
    size_t darker = 0, brighter = 0;
    for (size_t i = 0; i < with.data.size(); ++i)
    {
        bool anyBrighter = false;
        for (int shift = 0; shift <= 16; shift += 8)
        {
            const uint32_t w = (with.data[i] >> shift) & 0xFF;
            const uint32_t o = (without.data[i] >> shift) & 0xFF;
            darker += w < o ? 1 : 0;
            anyBrighter = anyBrighter || w > o;
        }
        brighter += anyBrighter ? 1 : 0;
    }
    EXPECT_EQ(darker, 0u);
    EXPECT_GT(brighter, 0u);
    Material::EnableBumpMaps();
}

// Below level 2: no leaves, the 1024-pixel sky box, no sun rays, and the
// woodland's textures at half size while the sky keeps its full size.
TEST(WoodlandQuality, LowQualityHalvesTexturesAndLeavesFeaturesOut)
{
    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    std::map<int, UINT> barkWidths;
    for (int quality : {1, 2})
    {
        CLogCapture log;
        CWoodlandHarness harness;
        ASSERT_TRUE(harness.Create(pDevice, quality));
        CTarnholm& app = harness.App();
        EXPECT_EQ(log.HasLine("Init leaves"), quality >= 2) << quality;
        EXPECT_TRUE(log.HasLine("Loading Skybox1024.sss")) << quality;
        EXPECT_FALSE(log.HasLine("Loading Skybox2048.sss")) << quality;
        EXPECT_TRUE(log.HasLine("Init sun rays")) << quality;
        EXPECT_EQ(app.m_bSunRays, quality >= 2);
        for (Scene::ObjectIterator<GeomObject> it(app.m_pMainScene->GetRegistry(), "bb_Ray.*"); !it.IsEnd(); ++it)
            EXPECT_FALSE(it->IsVisible()) << it.GetName();

        for (const auto& entry : app.m_pMainScene->GetTextureCache())
        {
            if (entry.first.first.find("Bark_Oak") == std::string::npos || !entry.second ||
                entry.second->GetType() != D3DRTYPE_TEXTURE)
                continue;
            D3DSURFACE_DESC desc;
            static_cast<IDirect3DTexture9*>(entry.second)->GetLevelDesc(0, &desc);
            barkWidths[quality] = desc.Width;
        }
        for (const auto& entry : app.m_pSkyboxScene->GetTextureCache())
        {
            ASSERT_EQ(entry.second->GetType(), D3DRTYPE_TEXTURE);
            D3DSURFACE_DESC desc;
            static_cast<IDirect3DTexture9*>(entry.second)->GetLevelDesc(0, &desc);
            EXPECT_EQ(desc.Width, 1024u) << entry.first.first;
            EXPECT_EQ(entry.second->GetLevelCount(), 1u) << entry.first.first;
        }
        TPixels frame;
        EXPECT_TRUE(harness.DrawFrame(&frame));
    }
    EXPECT_EQ(barkWidths[1], 256u);
    EXPECT_EQ(barkWidths[2], 512u);
    Material::EnableBumpMaps();
}
