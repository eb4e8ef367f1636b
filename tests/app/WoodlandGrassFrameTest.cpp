// The woodland's grass through the program's own frame: the product loaded
// from the resources at quality 2 by the frame's device set-up, drawn by the
// frame's Render at 1280x720 with the camera held still and read back before
// it would be presented. Compares frames with and without grass, at two
// clock readings and without wind; saves grass-<camera>.png in screenshots.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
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

const char* const Samples[] = {"Grass_Sample01", "Grass_Sample02", "Grass_Sample03", "Grass_Sample04"};
const auto& WindKeys = CWoodlandHarness::GrassWindKeys;

class WoodlandGrassFrameTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(200.0f);
        CLogCapture log;
        s_pHarness = new CWoodlandHarness;
        IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
        s_bReady = pDevice && s_pHarness->Create(pDevice, 2);
        s_pLoadLog = new std::vector<std::string>(log.GetLines());
    }
    static void TearDownTestSuite()
    {
        delete s_pHarness;
        s_pHarness = nullptr;
        delete s_pLoadLog;
        s_pLoadLog = nullptr;
        g_nDebugTimer = 0;
    }
    void SetUp() override { ASSERT_TRUE(s_bReady); }

    static CHarnessTarnholm& App() { return s_pHarness->App(); }
    static GrassController& Grass() { return *App().m_pGrass; }
    static float& Tuning(const std::string& key) { return *App().m_Tuning.GetValuePtr(key); }

    // A change made in the tuning panel: the value, then the handler and
    // the key's callbacks.
    static void PanelChange(const std::string& key, float value)
    {
        Tuning(key) = value;
        App().m_Tuning.ApplyPanelChange(value, key);
    }

    static TPixels Frame(float time)
    {
        GetGlobalTimer()->SetTime(time);
        TPixels pixels;
        EXPECT_TRUE(s_pHarness->DrawFrame(&pixels));
        return pixels;
    }

    static CWoodlandHarness* s_pHarness;
    static bool s_bReady;
    static std::vector<std::string>* s_pLoadLog;
};

CWoodlandHarness* WoodlandGrassFrameTest::s_pHarness = nullptr;
bool WoodlandGrassFrameTest::s_bReady = false;
std::vector<std::string>* WoodlandGrassFrameTest::s_pLoadLog = nullptr;

TEST_F(WoodlandGrassFrameTest, TheShippedTextMakesFourFieldsOverTheFirstGround)
{
    for (const std::string& line : *s_pLoadLog)
        EXPECT_EQ(std::string::npos, line.find("Error while generating grass")) << line;
    std::vector<GrassField*> fields = Grass().GetFields();
    ASSERT_EQ(4u, fields.size());
    std::vector<std::string> samples;
    for (const GrassField* pField : fields)
    {
        const GrassGenParams& params = pField->GetParams();
        samples.push_back(params.m_pSample->GetName());
        EXPECT_EQ("Grass_Surface01", params.m_pSurfaceObject->GetName());
        EXPECT_EQ("Grass_Surface01_01.jpg", params.m_HeightMapName);
        EXPECT_EQ(60, params.m_nWidthCells);
        EXPECT_EQ(60, params.m_nHeightCells);
        EXPECT_EQ(2, params.m_nWidthSubAreas);
        EXPECT_EQ(2, params.m_nHeightSubAreas);
    }
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(std::vector<std::string>(std::begin(Samples), std::end(Samples)), samples);
    // Out of the registry, so neither found nor drawn by the scene.
    Scene& scene = *App().m_pMainScene;
    EXPECT_FALSE(scene.GetGeomObject("Grass_Surface01"));
    for (const char* sample : Samples)
        EXPECT_FALSE(scene.GetGeomObject(sample)) << sample;
    EXPECT_FALSE(Grass().GetGroundObjects().at(0)->IsVisible());
    // Sample 01 at quality 2 needs more blades than 16-bit indices reach.
    for (const GrassField* pField : fields)
    {
        if (pField->GetParams().m_pSample->GetName() == "Grass_Sample01")
        {
            EXPECT_EQ(D3DFMT_INDEX32, pField->GetIndexFormat());
        }
    }
}

TEST_F(WoodlandGrassFrameTest, OnlyGenerationKeysRegenerateThroughTheChangeHandler)
{
    // A mark that only a new field would lose.
    const auto mark = [] {
        for (GrassField* pField : Grass().GetFields())
            pField->SetWaveVector(GrassField::DistortX, D3DXVECTOR4(9, 9, 9, 9));
    };
    const auto regenerated = [] {
        return Grass().GetFields().at(0)->GetWaveVector(GrassField::DistortX).x != 9.0f;
    };
    const struct
    {
        const char* key;
        bool regenerates;
    } cases[] = {
        {"Grass.WaveSpeed.X", false},
        {"Grass.Render", false},
        {"Grass.Generation.Quality2.Grass_Surface01_01.GrassPerCell", true},
        {"Grass.Generation.Quality3.Grass_Surface01_01.GrassPerCell", true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.key);
        mark();
        PanelChange(test.key, Tuning(test.key));
        ASSERT_EQ(4u, Grass().GetFields().size());
        EXPECT_EQ(test.regenerates, regenerated());
        EXPECT_EQ(2, Grass().GetQuality());
    }
    // The regenerated fields took the current rendering values.
    Tuning("Grass.MaxDrawDistance") = 123456.0f;
    PanelChange("Grass.Generation.Quality2.Grass_Surface01_02.MinHeight", Tuning("Grass.Generation.Quality2.Grass_Surface01_02.MinHeight"));
    for (GrassField* pField : Grass().GetFields())
    {
        EXPECT_EQ(123456.0f, pField->GetMaxDrawDistance());
        EXPECT_EQ(Tuning("Grass.WaveDistort.Y"), pField->GetWaveVector(GrassField::DistortY).x);
        EXPECT_EQ(0.3f, pField->GetWaveVector(GrassField::WaveSpeed).y);
    }
    PanelChange("Grass.MaxDrawDistance", 1000000.0f);
}

TEST_F(WoodlandGrassFrameTest, TheGrassIsGreenOnScreenAndMovesWithTheWind)
{
    // The sun rays fade at random and the crowns sway, and neither comes
    // back the same at the same moment once the sound families share the
    // one generator: the rays held and the crowns left out, what differs
    // between the pairs of frames compared below is the grass.
    const bool bSunRays = App().m_bSunRays;
    App().m_bSunRays = false;
    LeavesSet* pLeaves = App().m_pLeaves;
    App().m_pLeaves = nullptr;
    for (const char* camera : {"Camera02_30_10", "Camera02_30_03"})
    {
        SCOPED_TRACE(camera);
        ASSERT_NE(s_pHarness->UseCamera(camera), nullptr);
        const float t0 = 300.0f, t1 = 300.5f;
        const TPixels grass0 = Frame(t0);
        SaveDeviceTarget(s_pHarness->GetRealDevice(), std::string("grass-") + camera);
        const TPixels grass1 = Frame(t1);

        std::vector<float> wind;
        for (const char* key : WindKeys)
        {
            wind.push_back(Tuning(key));
            Tuning(key) = 0.0f;
            App().m_Tuning.FireCallbacks(key);
        }
        const TPixels still0 = Frame(t0);
        const TPixels still1 = Frame(t1);
        for (size_t i = 0; i < wind.size(); ++i)
        {
            Tuning(WindKeys[i]) = wind[i];
            App().m_Tuning.FireCallbacks(WindKeys[i]);
        }

        // Every pair off: regenerated with no fields.
        std::vector<float> pairs;
        for (const char* sample : Samples)
        {
            const std::string key = std::string("Grass.Generation.Grass_Surface01.") + sample;
            pairs.push_back(Tuning(key));
            Tuning(key) = 0.0f;
        }
        PanelChange("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f);
        ASSERT_TRUE(Grass().GetFields().empty());
        const TPixels bare0 = Frame(t0);
        SaveDeviceTarget(s_pHarness->GetRealDevice(), std::string("nograss-") + camera);
        const TPixels bare1 = Frame(t1);
        for (size_t i = 0; i < pairs.size(); ++i)
            Tuning(std::string("Grass.Generation.Grass_Surface01.") + Samples[i]) = pairs[i];
        PanelChange("Grass.Generation.Grass_Surface01.Grass_Sample01", pairs[0]);
        ASSERT_EQ(4u, Grass().GetFields().size());

        size_t grassPixels = 0, green = 0, moving = 0, movingStill = 0, unmasked = 0;
        for (size_t i = 0; i < grass0.data.size(); ++i)
        {
            if (grass0.data[i] == bare0.data[i])
                continue;
            ++grassPixels;
            const uint32_t p = grass0.data[i];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            green += g > r && g > b;
            // Other moving parts of the woodland are left out.
            if (bare0.data[i] != bare1.data[i])
                continue;
            ++unmasked;
            moving += grass0.data[i] != grass1.data[i];
            if (still0.data[i] != still1.data[i] && movingStill++ < 5)
            {
                std::printf("moved without wind: (%zu, %zu) %06X -> %06X, bare %06X, with wind %06X -> %06X\n",
                            i % grass0.width, i / grass0.width, still0.data[i], still1.data[i], bare0.data[i],
                            grass0.data[i], grass1.data[i]);
            }
        }
        const size_t total = grass0.data.size();
        std::printf("%s: grass covers %zu of %zu pixels (%.1f%%), %.1f%% of them green; %zu of %zu unmasked "
                    "move in 0.5 s, %zu without wind\n",
                    camera, grassPixels, total, 100.0 * grassPixels / total, 100.0 * green / (grassPixels ? grassPixels : 1),
                    moving, unmasked, movingStill);
        EXPECT_GT(grassPixels, total / 50) << "a clear share of the frame";
        EXPECT_GE(green * 10, grassPixels * 8) << "at least 80% green above red and blue";
        EXPECT_GE(moving * 100, unmasked) << "at least 1% moves in half a second";
        EXPECT_GT(moving, 0u);
        EXPECT_EQ(0u, movingStill) << "without wind the grass holds still";
    }
    App().m_bSunRays = bSunRays;
    App().m_pLeaves = pLeaves;
}
}  // namespace
