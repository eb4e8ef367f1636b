// The woodland's tuning on the CPU: what the change handler does for each
// branch of the tree, in what order a change reaches handler and callbacks,
// and the values the program's tuning text gives every key the woodland uses.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Tarnholm.h"
#include "TestSupport/GTest.h"
#include "Utils/TuningControl.h"

namespace
{
// The product over a small scene without a device; the handler's calls are
// recorded with the tree's value at the time.
class CTuningApp : public CTarnholm
{
public:
    CTuningApp() : CTarnholm("")
    {
        m_pMainScene = new Scene(nullptr);
        m_Tuning.SetChangeHandler(this);
    }
    ~CTuningApp() override
    {
        delete m_pMainScene;
        m_pMainScene = nullptr;
    }
    void OnChange(const std::string& path, float& value) override
    {
        m_Events.push_back("handler " + path + " " + std::to_string(static_cast<int>(*m_Tuning.GetValuePtr(path))));
        CTarnholm::OnChange(path, value);
    }
    GeomObject* Add(const std::string& name, uint32_t flags)
    {
        GeomObject* pObject = new GeomObject(name);
        pObject->AddDebugFlags(flags);
        m_pMainScene->AddObject(pObject);
        return pObject;
    }
    // The panel's way: the value into the tree, then the change reported.
    void Change(const std::string& path, float value)
    {
        *m_Tuning.GetValuePtr(path) = value;
        m_Tuning.ApplyPanelChange(value, path);
    }
    std::vector<std::string> m_Events;
};
}  // namespace

TEST(WoodlandTuning, TheHandlerActsOnItsFourBranchesOnly)
{
    CTuningApp app;
    GeomObject* pLabelled = app.Add("Tree01", DebugAxes | DebugLabel | DebugBox);
    GeomObject* pPlain = app.Add("Stone01", DebugMesh);
    const uint32_t both = DebugAxes | DebugLabel;

    // Any "Debug" key re-reads the labels switch, made with 0 when missing.
    ASSERT_FALSE(app.m_Tuning.Exists("Debug.DrawLabels"));
    app.Change("Debug.TimerSpeed", 2.0f);
    ASSERT_TRUE(app.m_Tuning.Exists("Debug.DrawLabels"));
    EXPECT_EQ(*app.m_Tuning.GetValuePtr("Debug.DrawLabels"), 0.0f);
    EXPECT_TRUE(app.m_Tuning.GetLeaf("Debug.DrawLabels")->GetFirstElement().m_bUsed);
    EXPECT_EQ(pLabelled->GetDebugFlags(), static_cast<uint32_t>(DebugBox));
    EXPECT_EQ(pPlain->GetDebugFlags(), static_cast<uint32_t>(DebugMesh));

    app.Change("Debug.DrawLabels", 0.5f);
    EXPECT_EQ(pLabelled->GetDebugFlags(), both | DebugBox);
    EXPECT_EQ(pPlain->GetDebugFlags(), both | DebugMesh);

    // Shorter than the prefix, or in another case: nothing.
    *app.m_Tuning.GetValuePtr("Debug.DrawLabels") = 0.0f;
    for (const char* path : {"Debu", "debug.DrawLabels", "Sound", "sounds.Birds.MinTime", "Gras"})
        app.Change(path, 1.0f);
    EXPECT_EQ(pPlain->GetDebugFlags(), both | DebugMesh);
    EXPECT_FALSE(app.m_Tuning.Exists("Sounds.Birds.MinTime"));
    EXPECT_FALSE(app.m_Tuning.Exists("CameraSelector.InitialCameraGroup"));

    // The tour reads its first group again.
    app.Change("CameraSelector.BlackTime", 4.0f);
    EXPECT_TRUE(app.m_Tuning.Exists("CameraSelector.InitialCameraGroup"));

    // Grass: without a controller a "Grass.Generation" change walks nothing
    // (WoodlandGrassFrameTests regenerate the woodland's grass through it).
    app.Change("Grass.Render", 1.0f);
    app.Change("Grass.Generation.Quality4.X", 1.0f);
    EXPECT_EQ(app.m_pGrass, nullptr);

    // "Sounds": every key of the families is read, the loops (never made)
    // are left alone.
    app.Change("Sounds.Birds.MinTime", 12.0f);
    EXPECT_EQ(app.m_Birds.m_fMinDelay, 12.0f);
    EXPECT_TRUE(app.m_Tuning.Exists("Sounds.Crickets.MaxLoopRange"));
    EXPECT_EQ(app.m_pAmbientSound, nullptr);
    EXPECT_EQ(app.m_pRiverSound, nullptr);

    // Another branch: the handler does nothing, the callbacks still run,
    // after the tree holds the value and the handler has seen it.
    app.m_Tuning.AddCallback("Scene.Sun.Range", [&app](float value) {
        app.m_Events.push_back("callback " + std::to_string(static_cast<int>(value)));
    });
    app.m_Events.clear();
    app.Change("Scene.Sun.Range", 7.0f);
    const std::vector<std::string> expected = {"handler Scene.Sun.Range 7", "callback 7"};
    EXPECT_EQ(app.m_Events, expected);
}

TEST(WoodlandTuning, ChangesBeforeTheSceneExistsFindNothingToWalk)
{
    CTarnholm app("");
    app.m_Tuning.SetChangeHandler(&app);
    for (const char* path : {"Debug.DrawLabels", "CameraSelector.BlackTime", "Grass.Generation.X", "Sounds.Ambient.MaxVolume"})
    {
        *app.m_Tuning.GetValuePtr(path) = 1.0f;
        app.m_Tuning.ApplyPanelChange(1.0f, path);
    }
    EXPECT_EQ(app.m_pMainScene, nullptr);
}

TEST(WoodlandTuning, TheTuningTextGivesEveryWoodlandKeyItsValue)
{
    CTarnholm app("");
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    struct TKey
    {
        const char* path;
        float value;
    } const keys[] = {
        {"BackgroundColor.R", 0.3999999166f}, {"BackgroundColor.G", 0.4899999201f},
        {"BackgroundColor.B", 0.5999999046f}, {"Fog.ColorR", 0.34f}, {"Fog.ColorG", 0.43f}, {"Fog.ColorB", 0.5f},
        {"Fog.Mode", 2.0f}, {"Fog.Density", 0.0f}, {"Fog.LinearStart", 15000.0f}, {"Fog.LinearEnd", 146000.0f},
        {"Leaves.Tree.WaveDistortX.X", 20.0f}, {"Leaves.Tree.WaveDistortZ.W", 20.0f},
        {"Leaves.Tree.WaveDirX.X", -0.0039999485f}, {"Leaves.Tree.WaveDirX.W", 0.048f},
        {"Leaves.Tree.WaveDirY.Y", -0.119f}, {"Leaves.Tree.WaveSpeed.X", 0.26f},
        {"Leaves.Tree.WaveSpeed.Y", 0.2000000179f}, {"Leaves.Tree.LightingWaveScale.X", 0.4f},
        {"Leaves.Tree.LightingScaleBias.Y", 0.8f}, {"Leaves.Tree.WaveFrequency", 0.0170699302f},
        {"Leaves.Tree.Wind.ChangeFrequency", 0.2f}, {"Leaves.Tree.Wind.MaxScale", 1.0f},
        {"Leaves.Tree.Wind.MinScale", 0.6f}, {"SunRays.LifeTime.Min", 100.0f}, {"SunRays.LifeTime.Max", 150.0f},
        {"SunRays.ShowTime.Min", 3.0f}, {"SunRays.ShowTime.Max", 4.0f}, {"SunRays.HideTime.Min", 3.0f},
        {"SunRays.HideTime.Max", 4.0f}, {"SunRays.NumSimulateousRays.Min", 55.0f},
        {"SunRays.NumSimulateousRays.Max", 85.0f}, {"SunRays.HideCameraDistance.Min", 1000.0f},
        {"SunRays.HideCameraDistance.Max", 4000.0f}, {"SunRays.MaxOpacity", 0.4009999335f},
        {"MipMapLODBias", 0.0f}, {"Ambient.r", 0.2114090472f}, {"Ambient.g", 0.2397985607f},
        {"Ambient.b", 0.2598038912f}, {"Fog.GrassDensity", 0.0f}, {"Fog.Color.r", 0.0f}, {"Fog.Color.g", 0.0f},
        {"Fog.Color.b", 0.0f}, {"CameraSelector.BlackTime", 3.0f}, {"ControlledCamera.Enable", 0.0f},
        {"CameraSelector.InitialCameraGroup", 2.0f}, {"Sounds.Ambient.MaxVolume", 50.0f},
        {"Sounds.River.MinDistance", 60.0f}, {"Sounds.Woodpecker.MinDistance", 200.0f},
        {"Sounds.Woodpecker.MinTime", 50.0f}, {"Sounds.Woodpecker.MaxTime", 210.0f},
        {"Sounds.Woodpecker.NumSimultaneousSounds", 1.0f}, {"Sounds.Cuckoo.MinDistance", 250.0f},
        {"Sounds.Cuckoo.MinTime", 50.0f}, {"Sounds.Cuckoo.MaxTime", 210.0f},
        {"Sounds.Cuckoo.NumSimultaneousSounds", 1.0f}, {"Sounds.Cuckoo.MaxLoopRange", 10.0f},
        {"Sounds.Birds.MinDistance", 250.0f}, {"Sounds.Birds.MinTime", 10.0f}, {"Sounds.Birds.MaxTime", 30.0f},
        {"Sounds.Birds.NumSimultaneousSounds", 2.0f}, {"Sounds.Birds.MaxLoopRange", 6.0f},
        {"Sounds.Crickets.MinDistance", 250.0f}, {"Sounds.Crickets.MinTime", 50.0f},
        {"Sounds.Crickets.MaxTime", 210.0f}, {"Sounds.Crickets.NumSimultaneousSounds", 1.0f},
        {"Sounds.Crickets.MaxLoopRange", 3.0f},
    };
    for (const TKey& key : keys)
    {
        EXPECT_TRUE(app.m_Tuning.Exists(key.path)) << key.path;
        EXPECT_EQ(*app.m_Tuning.GetValuePtr(key.path), key.value) << key.path;
    }
    // No active line: read as 0.
    EXPECT_EQ(*app.m_Tuning.GetValuePtr("Debug.DrawLabels"), 0.0f);
    // The woodpecker has no loop range.
    EXPECT_FALSE(app.m_Tuning.Exists("Sounds.Woodpecker.MaxLoopRange"));
}
