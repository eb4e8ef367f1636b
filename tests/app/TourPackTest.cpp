// The generated woodland pack as the tour and the rays take it: every tour
// camera filed in its group with its speed, and every ray billboard a ray of
// its own material, shining in the first frame's burst.
#include <windows.h>

#include <d3d9.h>

#include <set>
#include <string>
#include <vector>

#include "CameraSelector.h"
#include "EffectLibraryTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "SunRays.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

namespace
{
// The fixture supplies m_pRealDevice, the device the scene loads with; the typedef gives these
// tests their own name.
typedef CEffectLibraryTest TourPackTest;

TEST_F(TourPackTest, TheWoodlandsCamerasAndRaysAreAllTaken)
{
    // The debug timer fixed at 0 gives the first ray update a known start time.
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    Scene scene(m_pRealDevice);
    scene.Load("tarnholm.SSS", nullptr);
    ASSERT_TRUE(scene.GetGeomObject("Tree001"));

    CLogCapture log;
    CCameraSelector selector;
    int cameras = 0;
    // The ".*" pattern visits every camera in the registry; only those for which MakeCameraInfo
    // succeeds are added to the selector.
    for (Scene::ObjectIterator<Camera> it(scene.GetRegistry(), ".*"); !it.IsEnd(); ++it)
    {
        ++cameras;
        TCameraInfo info;
        if (CCameraSelector::MakeCameraInfo(*it, &info))
            selector.AddCamera(info);
    }
    // 12 cameras seen and 2 + 10 filed, so none were dropped.
    EXPECT_EQ(cameras, 12);
    ASSERT_EQ(selector.m_Groups.size(), 2u);
    ASSERT_EQ(selector.m_Groups[0]->GetCount(), 2u);
    ASSERT_EQ(selector.m_Groups[1]->GetCount(), 10u);
    for (size_t g = 0; g < 2; ++g)
        for (size_t i = 0; i < selector.m_Groups[g]->GetCount(); ++i)
        {
            const TCameraInfo& info = selector.m_Groups[g]->GetItem(i);
            SCOPED_TRACE(info.m_pCamera->GetName());
            EXPECT_EQ(info.m_fShowTime, 30.0f);
            EXPECT_NEAR(info.m_fSpeed, g == 0 ? 0.0555f : 1.11f, 1e-6f);
            EXPECT_EQ(info.m_bRandomStart, g == 0);
        }
    EXPECT_EQ(selector.m_Groups[0]->GetItem(0).m_pCamera->GetName(), "Camera01_30c600_01");
    EXPECT_EQ(selector.m_Groups[1]->GetItem(6).m_pCamera->GetName(), "Camera02_30_07");
    // With the tuning text's start group the tour begins with group 2.
    selector.SetInitialGroup(2.0f);
    Camera* pFirst = selector.Update();
    ASSERT_TRUE(pFirst);
    EXPECT_EQ(pFirst->GetName().compare(0, 9, "Camera02_"), 0) << pFirst->GetName();

    RenderQueue queue;
    CSunRays rays;
    const size_t sceneParts = scene.GetRenderQueue().GetPartCount();
    // CollectRays moves each ray's part from the scene's render queue into queue, which is why the
    // scene's count falls by 93.
    rays.CollectRays(scene, queue);
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    rays.BindTuning(tuning);
    // The log is checked after both collecting and binding, so neither step may report an
    // unmatched camera name, a bad camera or a CSunRays problem.
    for (const std::string& line : log.GetLines())
    {
        EXPECT_EQ(line.find("FAILED to match camera name"), std::string::npos) << line;
        EXPECT_EQ(line.find("Bad camera"), std::string::npos) << line;
        EXPECT_EQ(line.find("CSunRays"), std::string::npos) << line;
    }
    ASSERT_EQ(rays.m_Rays.size(), 93u);
    EXPECT_EQ(queue.GetPartCount(), 93u);
    EXPECT_EQ(scene.GetRenderQueue().GetPartCount(), sceneParts - 93u);
    std::set<Material*> materials;
    for (const TSunRay& ray : rays.m_Rays)
    {
        Material* pMaterial = ray.m_pObject->GetMesh(0)->GetMaterial();
        EXPECT_EQ(pMaterial->GetName(), "SunRay_" + ray.m_pObject->GetName());
        EXPECT_EQ(scene.FindMaterial(pMaterial->GetName()), pMaterial);
        EXPECT_TRUE(pMaterial->GetTechnique()) << pMaterial->GetName();
        materials.insert(pMaterial);
    }
    // 93 distinct materials for 93 rays, so no two rays share one.
    EXPECT_EQ(materials.size(), 93u);
    EXPECT_EQ(rays.m_Rays.front().m_pObject->GetName(), "bb_Ray01");
    EXPECT_EQ(rays.m_Rays.back().m_pObject->GetName(), "bb_Ray093");

    // The first frame: the burst of 55 and the first timed spawn.
    rays.Update(pFirst);
    EXPECT_EQ(rays.m_iActiveRays, 56);
}
}  // namespace
