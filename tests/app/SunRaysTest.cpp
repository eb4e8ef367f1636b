// The sun rays on the debug clock, with billboards of a small pack loaded on
// the test program's device: which objects become rays and how they are set
// up, the opacity from fade, maximum and camera distance, the order and
// number of activations, and the tuning keys.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EffectLibraryTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/RenderQueue.h"
#include "Engine/Scene.h"
#include "SceneTestSupport.h"
#include "SunRays.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

using namespace SceneTest;

namespace
{
// Quiet NaN and infinity feed the opacity, burst and count cases below, where the conversions to a
// byte or an int must give a defined result.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();
// The maximum opacity that the program's tuning text yields, as TheProgramsTuningTextDrivesTheRays
// expects it on every ray.
const float TunedOpacity = 0.4009999335f;

// Moves the global debug clock, which drives every timer created after EnableDebugTimer, including
// the rays' spawn timer.
void SetClock(double seconds)
{
    GetGlobalTimer()->SetTime(static_cast<float>(seconds));
}

// Reads the opacity that Update writes, as the byte alpha factor of the diffuse map on the ray's
// first mesh. So 1.0 reads as 255 and 0.5 as 127.
BYTE AlphaOf(const TSunRay& ray)
{
    return ray.m_pObject->GetMesh(0)->GetMaterial()->GetMaterialEffect().GetDiffuseMap().GetFactorAlpha();
}

// Scans every part of the queue and compares the part's owner, so an object with two meshes
// matches on either part.
bool Queued(const RenderQueue& queue, GeomObject* pObject)
{
    for (size_t i = 0; i < queue.GetPartCount(); ++i)
        if (static_cast<GeomObjectPart*>(queue.GetPart(i))->GetOwner() == pObject)
            return true;
    return false;
}

class SunRaysTest : public CEffectLibraryTest
{
protected:
    void SetUp() override
    {
        // EnableDebugTimer must run before CSunRays is built, so that its timers read the clock
        // that SetClock moves.
        CGraphicsTest::SetUp();
        // Timers made after this follow the debug clock.
        EnableDebugTimer();
        SetClock(0.0);
        m_pScene.reset(new Scene(m_pRealDevice));
        m_pEye.reset(new Camera("Eye"));
        // Built last, after the debug timer is on. Its spawn timer and the rays' timers therefore
        // follow SetClock.
        m_pRays.reset(new CSunRays());
    }
    void TearDown() override
    {
        // Rays hold pointers to the scene's objects, so they go first. The scene was built on
        // m_pRealDevice, so it goes before the base TearDown.
        m_pRays.reset();
        m_pEye.reset();
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    // `count` rays "bb_Ray01" ... of one square each, all with the material
    // "SunRay", collected into m_Queue.
    void LoadRays(int count)
    {
        ScenePack::Scene pack;
        AddPlainMaterial(&pack, "SunRay");
        for (int i = 1; i <= count; ++i)
            AddGeom(&pack, (i < 10 ? "bb_Ray0" : "bb_Ray") + std::to_string(i), "", 1, "SunRay");
        WritePack("rays.sss", pack);
        m_pScene->Load("rays.sss", nullptr);
        // Everything that later tests change is produced here: the per-ray materials, the queue
        // parts and the ray list.
        m_pRays->CollectRays(*m_pScene, m_Queue);
        ASSERT_EQ(m_pRays->m_Rays.size(), static_cast<size_t>(count));
    }
    void PlaceEye(float x, float y, float z)
    {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        m_pEye->SetWorldMatrix(m);
    }
    // The tuning text's ranges, and a burst and maximum of its own.
    void SetRanges(float burst, float most)
    {
        m_pRays->SetLifeTime(100.0f, 150.0f);
        m_pRays->SetShowTime(3.0f, 4.0f);
        m_pRays->SetHideTime(3.0f, 4.0f);
        m_pRays->SetNumRays(burst, most);
    }
    // Counts the flags directly, so tests can check that the m_iActiveRays counter agrees with the
    // rays themselves.
    int32_t CountActive() const
    {
        int32_t active = 0;
        for (const TSunRay& ray : m_pRays->m_Rays)
            active += ray.m_bActive ? 1 : 0;
        return active;
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Camera> m_pEye;
    std::unique_ptr<CSunRays> m_pRays;
    RenderQueue m_Queue;
};

TEST_F(SunRaysTest, OnlyGeometryWithAMaterialBecomesARay)
{
    ScenePack::Scene pack;
    AddPlainMaterial(&pack, "SunRay");
    // A pack material that happens to carry a ray material's name.
    AddPlainMaterial(&pack, "SunRay_bb_Ray02");
    AddGeom(&pack, "bb_Ray01", "", 1, "SunRay");
    AddGeom(&pack, "bb_Ray02", "", 2, "SunRay");
    AddGeom(&pack, "bb_Ray04", "", 1, "SunRay");
    // Several hostile inputs: a camera named like a ray, a geometry with no mesh, a ray with two
    // meshes, and a missing number, bb_Ray03.
    AddCamera(&pack, "bb_Ray05", "");
    AddGeom(&pack, "bb_Ray06", "", 0);
    AddGeom(&pack, "bb_Ray07", "", 1, "SunRay");
    // Drawn like a ray, but not one.
    AddGeom(&pack, "bb_RayGlow", "", 1, "SunRay");
    AddGeom(&pack, "Stone", "", 1, "SunRay_bb_Ray02");
    WritePack("hostile_rays.sss", pack);
    m_pScene->Load("hostile_rays.sss", nullptr);
    Material* pShared = m_pScene->FindMaterial("SunRay");
    Material* pStone = m_pScene->FindMaterial("SunRay_bb_Ray02");
    ASSERT_TRUE(pShared && pStone);
    // Cleared after loading, so that CollectRays meets a first mesh without a material and logs
    // the third warning.
    m_pScene->GetGeomObject("bb_Ray07")->GetMesh(0)->SetMaterial(nullptr);

    // Only CSunRays lines are kept, because loading the pack may log other lines that are not
    // under test.
    CLogCapture log;
    m_pRays->CollectRays(*m_pScene, m_Queue);
    std::vector<std::string> lines;
    for (const std::string& line : log.GetLines())
        if (line.find("CSunRays") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines,
              std::vector<std::string>({
                  "Warning: CSunRays::AddRay: bb_Ray05 is not a geometry object, no sun ray",
                  "Warning: CSunRays::AddRay: bb_Ray06 has no mesh, no sun ray",
                  "Warning: CSunRays::AddRay: the first mesh of bb_Ray07 has no material, no sun ray",
              }));

    const char* rays[] = {"bb_Ray01", "bb_Ray02", "bb_Ray04"};
    ASSERT_EQ(m_pRays->m_Rays.size(), 3u);
    std::set<Material*> own;
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(rays[i]);
        const TSunRay& ray = m_pRays->m_Rays[i];
        GeomObject* pObject = m_pScene->GetGeomObject(rays[i]);
        EXPECT_EQ(ray.m_pObject, pObject);
        EXPECT_FALSE(ray.m_bActive);
        EXPECT_FALSE(pObject->IsVisible());
        // Defaults a new ray has before any tuning is bound: full opacity and a hide distance of 0
        // to 0.001.
        EXPECT_EQ(ray.m_fMaxOpacity, 1.0f);
        EXPECT_EQ(ray.m_fHideDistanceMin, 0.0f);
        EXPECT_EQ(ray.m_fHideDistanceMax, 0.001f);
        Material* pMaterial = pObject->GetMesh(0)->GetMaterial();
        // Each ray gets a material of its own, named "SunRay_" plus the object's name, so per-ray
        // alpha does not leak into the shared "SunRay".
        EXPECT_EQ(pMaterial->GetName(), std::string("SunRay_") + rays[i]);
        EXPECT_NE(pMaterial, pShared);
        own.insert(pMaterial);
        // Further meshes keep what they had.
        if (pObject->GetMeshCount() > 1)
        {
            EXPECT_EQ(pObject->GetMesh(1)->GetMaterial(), pShared);
        }
        EXPECT_TRUE(Queued(m_Queue, pObject));
        EXPECT_FALSE(Queued(m_pScene->GetRenderQueue(), pObject));
    }
    EXPECT_EQ(own.size(), 3u);
    EXPECT_EQ(m_pScene->FindMaterial("SunRay_bb_Ray01"), m_pScene->GetGeomObject("bb_Ray01")->GetMesh(0)->GetMaterial());
    // The pack's own material of that name stays where it was, in use.
    EXPECT_EQ(m_pScene->FindMaterial("SunRay_bb_Ray02"), pStone);
    EXPECT_EQ(m_pScene->GetGeomObject("Stone")->GetMesh(0)->GetMaterial(), pStone);
    EXPECT_NE(m_pScene->GetGeomObject("bb_Ray02")->GetMesh(0)->GetMaterial(), pStone);

    // Every "bb_Ray" billboard moved to the product's queue, rays or not.
    GeomObject* pGlow = m_pScene->GetGeomObject("bb_RayGlow");
    EXPECT_TRUE(Queued(m_Queue, pGlow));
    EXPECT_TRUE(pGlow->IsVisible());
    EXPECT_EQ(pGlow->GetMesh(0)->GetMaterial()->GetName(), "SunRay_bb_RayGlow");
    EXPECT_TRUE(Queued(m_Queue, m_pScene->GetGeomObject("bb_Ray07")));
    EXPECT_TRUE(Queued(m_pScene->GetRenderQueue(), m_pScene->GetGeomObject("Stone")));
    // One part each for bb_Ray01, bb_Ray04, bb_Ray07 and bb_RayGlow, plus two for bb_Ray02.
    // bb_Ray06 has no mesh and adds nothing.
    EXPECT_EQ(m_Queue.GetPartCount(), 1u + 2u + 1u + 1u + 1u);

    // The skipped ones never shine.
    SetRanges(10.0f, 10.0f);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 3);
}

TEST_F(SunRaysTest, OpacityFollowsFadeMaximumAndCameraDistance)
{
    LoadRays(1);
    TSunRay& ray = m_pRays->m_Rays[0];
    struct TCase
    {
        const char* what;
        float t, show, hide, life, opacity, hideMin, hideMax;
        float eye[3];
        BYTE alpha;
        float fade;
        bool active;
    } const cases[] = {
        {"half way in, far", 2, 4, 4, 100, TunedOpacity, 1000, 4000, {5000, 0, 500}, 51, 0.5f, true},
        {"full strength", 10, 4, 4, 100, TunedOpacity, 1000, 4000, {5000, 0, 500}, 102, 1, true},
        {"2500 from the axis", 10, 4, 4, 100, 1, 1000, 4000, {0, 2500, 900}, 127, 1, true},
        {"nearer than the minimum", 10, 4, 4, 100, 1, 1000, 4000, {500, 0, 0}, 0, 1, true},
        {"on the axis", 10, 4, 4, 100, 1, 1000, 4000, {0, 0, 700}, 0, 1, true},
        {"on the position", 10, 4, 4, 100, 1, 1000, 4000, {0, 0, 0}, 0, 1, true},
        {"the fade-out wins", 2.5f, 4, 4, 6, 1, 1000, 4000, {5000, 0, 0}, 223, 0.875f, true},
        {"fading out", 98, 4, 4, 100, 1, 1000, 4000, {5000, 0, 0}, 127, 0.5f, true},
        {"above 1 wraps", 10, 4, 4, 100, 1.5f, 1000, 4000, {5000, 0, 0}, 126, 1, true},
        {"equal distances, nearer", 10, 4, 4, 100, 1, 2000, 2000, {1999, 0, 0}, 0, 1, true},
        {"equal distances, at", 10, 4, 4, 100, 1, 2000, 2000, {2000, 0, 0}, 255, 1, true},
        {"as created: visible from 0.001", 10, 4, 4, 100, 1, 0, 0.001f, {1, 0, 0}, 255, 1, true},
        {"no opacity at all", 10, 4, 4, 100, NaN, 1000, 4000, {5000, 0, 0}, 0, 1, true},
        {"an opacity beyond 32 bits", 10, 4, 4, 100, 1e12f, 1000, 4000, {5000, 0, 0}, 255, 1, true},
        {"infinite opacity", 10, 4, 4, 100, Infinity, 1000, 4000, {5000, 0, 0}, 255, 1, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The ray's state is rewritten in full for each case, because the cases share one ray.
        ray.m_bActive = true;
        ray.m_fShowTime = c.show;
        ray.m_fHideTime = c.hide;
        ray.m_fLifeTime = c.life;
        ray.m_fMaxOpacity = c.opacity;
        ray.m_fHideDistanceMin = c.hideMin;
        ray.m_fHideDistanceMax = c.hideMax;
        // Setting the ray's own timer directly gives its age without moving the global clock.
        ray.m_Timer.SetTime(c.t);
        PlaceEye(c.eye[0], c.eye[1], c.eye[2]);
        // Hidden before each Update, so the visibility check below shows that Update itself makes
        // an active ray visible.
        ray.m_pObject->SetVisible(false, true);
        // Worked cases: 0.401 × 0.5 × 255 truncates to 51; 2500 from the axis is (2500 − 1000) /
        // 3000 = 0.5, so 127. At t 2.5 the fade is (6 − 2.5) / 4 = 0.875, not 2.5 / 4, giving 223.
        // 1.5 × 255 = 382 wraps to 126.
        ray.Update(m_pEye.get());
        EXPECT_EQ(ray.m_bActive, c.active);
        EXPECT_NEAR(ray.m_fFade, c.fade, 1e-5f);
        EXPECT_EQ(AlphaOf(ray), c.alpha);
        // Transparent near the camera, but shown.
        EXPECT_TRUE(ray.m_pObject->IsVisible());
    }
}

TEST_F(SunRaysTest, ARayGoesOutAtTheEndOfItsLife)
{
    LoadRays(2);
    SetRanges(2.0f, 2.0f);
    m_pRays->SetLifeTime(6.0f, 6.0f);
    m_pRays->SetShowTime(4.0f, 4.0f);
    m_pRays->SetHideTime(4.0f, 4.0f);
    // A hide distance of 0 to 1 with the eye at 5000 leaves the distance factor full, so the alpha
    // depends only on the fade.
    m_pRays->SetHideDistance(0.0f, 1.0f);
    PlaceEye(5000.0f, 0.0f, 0.0f);
    m_pRays->Update(m_pEye.get());
    ASSERT_EQ(m_pRays->m_iActiveRays, 2);
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        EXPECT_TRUE(ray.m_bActive);
        EXPECT_TRUE(ray.m_pObject->IsVisible());
    }

    SetClock(2.5);
    m_pRays->Update(m_pEye.get());
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        // Same numbers as the "the fade-out wins" case: (6 − 2.5) / 4 = 0.875, and 0.875 × 255
        // truncates to 223.
        EXPECT_NEAR(ray.m_fFade, 0.875f, 1e-6f);
        EXPECT_EQ(AlphaOf(ray), 223);
    }
    // The life ends exactly at 6.0. At 5.99 both rays still count, and at 6.0 both are out and
    // hidden.
    SetClock(5.99);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 2);
    SetClock(6.0);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 0);
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        EXPECT_FALSE(ray.m_bActive);
        EXPECT_FALSE(ray.m_pObject->IsVisible());
    }
    // All out at once: the next frame bursts again.
    SetClock(6.01);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 2);
    EXPECT_EQ(CountActive(), 2);
}

// The draws of the first frames replayed: the burst draws life, hide and
// show, the timed spawn the next spawn time, then show, hide and life; an
// idle ray is the draw mod the idle count, counted among the idle ones.
TEST_F(SunRaysTest, DrawsComeInTheirOrderUnderAFixedSeed)
{
    LoadRays(5);
    SetRanges(2.0f, 4.0f);
    PlaceEye(5000.0f, 0.0f, 0.0f);

    struct TExpected
    {
        size_t ray;
        float life, show, hide;
    };
    std::vector<TExpected> expected;
    std::vector<size_t> idle = {0, 1, 2, 3, 4};
    // Mirrors the product's choice of ray. The draw as unsigned, modulo the idle count, picks a
    // slot, which is then removed. For example, five idle rays and a draw of 12 pick slot 2, that
    // is ray 2, leaving {0, 1, 3, 4}.
    const auto Pick = [&idle]() {
        const size_t j = static_cast<uint32_t>(RandomNext()) % static_cast<uint32_t>(idle.size());
        const size_t ray = idle[j];
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(j));
        return ray;
    };
    const unsigned seed = 99;
    SeedRandom(seed);
    // The burst of two draws life, then hide, then show. The timed spawn below draws its values in
    // the other order.
    for (int i = 0; i < 2; ++i)
    {
        TExpected e;
        e.ray = Pick();
        e.life = RandomFloat(100.0f, 150.0f);
        e.hide = RandomFloat(3.0f, 4.0f);
        e.show = RandomFloat(3.0f, 4.0f);
        expected.push_back(e);
    }
    const float nextSpawn = RandomFloat(1.0f, 3.0f);
    {
        TExpected e;
        e.ray = Pick();
        e.show = RandomFloat(3.0f, 4.0f);
        e.hide = RandomFloat(3.0f, 4.0f);
        e.life = RandomFloat(100.0f, 150.0f);
        expected.push_back(e);
    }
    // The draw that should follow Update. Matching it proves that Update made exactly these draws
    // and no others.
    const int after = RandomNext();

    SeedRandom(seed);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(RandomNext(), after);
    EXPECT_EQ(m_pRays->m_iActiveRays, 3);
    EXPECT_EQ(CountActive(), 3);
    // Exact equality holds because Update replays the same seed and the same draws.
    EXPECT_EQ(m_pRays->m_fNextSpawnTime, nextSpawn);
    for (const TExpected& e : expected)
    {
        SCOPED_TRACE(e.ray);
        const TSunRay& ray = m_pRays->m_Rays[e.ray];
        EXPECT_TRUE(ray.m_bActive);
        EXPECT_EQ(ray.m_fLifeTime, e.life);
        EXPECT_EQ(ray.m_fShowTime, e.show);
        EXPECT_EQ(ray.m_fHideTime, e.hide);
    }

    // Nothing before the spawn time; then one ray, and the next time drawn.
    SetClock(nextSpawn - 0.01);
    SeedRandom(seed);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 3);
    const int undrawn = RandomNext();
    SeedRandom(seed);
    EXPECT_EQ(undrawn, RandomNext());
    SetClock(nextSpawn);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 4);
    EXPECT_NE(m_pRays->m_fNextSpawnTime, nextSpawn);

    // At the maximum the spawn timer still restarts, without a ray.
    const float beforeFull = m_pRays->m_fNextSpawnTime;
    // The spawn timer restarted at nextSpawn, so it is due again after beforeFull. The maximum of
    // 4 is reached, so only the timer restarts.
    SetClock(nextSpawn + beforeFull + 0.01);
    m_pRays->Update(m_pEye.get());
    EXPECT_EQ(m_pRays->m_iActiveRays, 4);
    EXPECT_EQ(CountActive(), 4);
    EXPECT_NE(m_pRays->m_fNextSpawnTime, beforeFull);
    // The restart resets the spawn timer to zero and draws a new interval in the same range of 1
    // to 3.
    EXPECT_NEAR(m_pRays->m_SpawnTimer.GetTime(), 0.0, 1e-9);
    EXPECT_GE(m_pRays->m_fNextSpawnTime, 1.0f);
    EXPECT_LE(m_pRays->m_fNextSpawnTime, 3.0f);
}

TEST_F(SunRaysTest, ABurstLargerThanTheRaysLightsThemAll)
{
    LoadRays(5);
    // Each of these bursts exceeds the five rays. The large and infinite values must still end at
    // five lit rays, not at an undefined count.
    for (float burst : {10.0f, 1e12f, Infinity})
    {
        SCOPED_TRACE(burst);
        // The state is reset by hand, so each burst starts with no active ray and an immediate
        // spawn time.
        for (TSunRay& ray : m_pRays->m_Rays)
            ray.m_bActive = false;
        m_pRays->m_iActiveRays = 0;
        m_pRays->m_fNextSpawnTime = 0.0f;
        SetRanges(burst, 10.0f);
        // Four draws per ray, one for the spawn time; no ray is left to spawn.
        SeedRandom(1);
        for (int i = 0; i < 5 * 4 + 1; ++i)
            RandomNext();
        const int next = RandomNext();
        SeedRandom(1);
        m_pRays->Update(m_pEye.get());
        EXPECT_EQ(m_pRays->m_iActiveRays, 5);
        EXPECT_EQ(CountActive(), 5);
        EXPECT_EQ(RandomNext(), next);
    }
}

TEST_F(SunRaysTest, NoBurstAndNoSpawnWithoutCounts)
{
    LoadRays(3);
    // Zero burst and zero maximum: across several clock times no ray is lit and every object stays
    // hidden.
    SetRanges(0.0f, 0.0f);
    for (double t : {0.0, 5.0, 10.0})
    {
        SetClock(t);
        m_pRays->Update(m_pEye.get());
        EXPECT_EQ(m_pRays->m_iActiveRays, 0);
    }
    for (const TSunRay& ray : m_pRays->m_Rays)
        EXPECT_FALSE(ray.m_pObject->IsVisible());
}

TEST_F(SunRaysTest, TuningKeysReachTheRays)
{
    LoadRays(3);
    TuningControl tuning;
    // Without a loaded tuning text, binding registers the fallback values and pushes them into the
    // CSunRays fields and each ray.
    m_pRays->BindTuning(tuning);
    // Created with their fallbacks.
    EXPECT_EQ(m_pRays->m_fLifeTimeMin, 14.0f);
    EXPECT_EQ(m_pRays->m_fLifeTimeMax, 20.0f);
    EXPECT_EQ(m_pRays->m_fShowTimeMin, 4.0f);
    EXPECT_EQ(m_pRays->m_fShowTimeMax, 7.0f);
    EXPECT_EQ(m_pRays->m_fHideTimeMin, 4.0f);
    EXPECT_EQ(m_pRays->m_fHideTimeMax, 7.0f);
    EXPECT_EQ(m_pRays->m_iNumRaysMin, 5);
    EXPECT_EQ(m_pRays->m_iNumRaysMax, 9);
    EXPECT_EQ(*tuning.GetValuePtr("SunRays.NumSimulateousRays.Max"), 9.0f);
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        EXPECT_EQ(ray.m_fMaxOpacity, 1.0f);
        EXPECT_EQ(ray.m_fHideDistanceMin, 1000.0f);
        EXPECT_EQ(ray.m_fHideDistanceMax, 4000.0f);
    }

    // Each write goes through the value pointer and then fires that key's callbacks, which carry
    // the value into the rays.
    const auto Set = [&tuning](const char* key, float value) {
        *tuning.GetValuePtr(key) = value;
        tuning.FireCallbacks(key);
    };
    // Swapped distances act as sorted ones.
    Set("SunRays.HideCameraDistance.Min", 4000.0f);
    Set("SunRays.HideCameraDistance.Max", 1000.0f);
    Set("SunRays.MaxOpacity", 1.5f);
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        EXPECT_EQ(ray.m_fHideDistanceMin, 1000.0f);
        EXPECT_EQ(ray.m_fHideDistanceMax, 4000.0f);
        EXPECT_EQ(ray.m_fMaxOpacity, 1.5f);
    }
    // Changing only the maximum leaves the minimum untouched, so each key updates its own field.
    Set("SunRays.LifeTime.Max", 30.0f);
    EXPECT_EQ(m_pRays->m_fLifeTimeMin, 14.0f);
    EXPECT_EQ(m_pRays->m_fLifeTimeMax, 30.0f);

    // Counts are truncated, without undefined conversions.
    struct TCase
    {
        float value;
        int32_t count;
    } const counts[] = {{55.9f, 55}, {-3.5f, -3}, {NaN, 0}, {1e12f, INT_MAX}, {-Infinity, INT_MIN}, {Infinity, INT_MAX}};
    for (const TCase& c : counts)
    {
        Set("SunRays.NumSimulateousRays.Min", c.value);
        Set("SunRays.NumSimulateousRays.Max", c.value);
        EXPECT_EQ(m_pRays->m_iNumRaysMin, c.count) << c.value;
        EXPECT_EQ(m_pRays->m_iNumRaysMax, c.count) << c.value;
    }
}

TEST_F(SunRaysTest, TheProgramsTuningTextDrivesTheRays)
{
    LoadRays(3);
    TuningControl tuning;
    // Loads the tuning text built into the program, so the values checked below are the ones it
    // ships with.
    ASSERT_TRUE(tuning.LoadFromResource());
    m_pRays->BindTuning(tuning);
    EXPECT_EQ(m_pRays->m_fLifeTimeMin, 100.0f);
    EXPECT_EQ(m_pRays->m_fLifeTimeMax, 150.0f);
    EXPECT_EQ(m_pRays->m_fShowTimeMin, 3.0f);
    EXPECT_EQ(m_pRays->m_fShowTimeMax, 4.0f);
    EXPECT_EQ(m_pRays->m_fHideTimeMin, 3.0f);
    EXPECT_EQ(m_pRays->m_fHideTimeMax, 4.0f);
    EXPECT_EQ(m_pRays->m_iNumRaysMin, 55);
    EXPECT_EQ(m_pRays->m_iNumRaysMax, 85);
    for (const TSunRay& ray : m_pRays->m_Rays)
    {
        EXPECT_EQ(ray.m_fMaxOpacity, TunedOpacity);
        EXPECT_EQ(ray.m_fHideDistanceMin, 1000.0f);
        EXPECT_EQ(ray.m_fHideDistanceMax, 4000.0f);
    }
}

TEST_F(SunRaysTest, TheAxisDistanceIsNeverNaN)
{
    LoadRays(1);
    TSunRay& ray = m_pRays->m_Rays[0];
    // A tilted axis, not of unit length in the matrix, through (10, 20, 30).
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    world._31 = 2.0f;
    world._32 = 2.0f;
    world._33 = 2.0f;
    world._41 = 10.0f;
    world._42 = 20.0f;
    world._43 = 30.0f;
    ray.m_pObject->SetWorldMatrix(world);
    for (float s : {0.0f, 0.1f, 1.0f, 3.7f, 1000.0f, -250.0f, 1e5f})
    {
        // Each eye lies on the axis. The tolerance grows with |s|, so large offsets may leave a
        // small rounding error but never a NaN.
        PlaceEye(10.0f + s, 20.0f + s, 30.0f + s);
        const float d = ray.GetAxisDistance(*m_pEye);
        EXPECT_FALSE(std::isnan(d)) << s;
        EXPECT_LE(d, 1e-3f * (1.0f + std::fabs(s))) << s;
    }
    // Across the axis.
    for (float k : {1.0f, 50.0f, 2500.0f})
    {
        // The offset (k, −k, 0) is perpendicular to (1, 1, 1), so the distance from the axis is
        // k√2. For example, k = 50 gives about 70.71.
        PlaceEye(10.0f + k, 20.0f - k, 30.0f);
        EXPECT_NEAR(ray.GetAxisDistance(*m_pEye), k * std::sqrt(2.0f), 1e-3f * k) << k;
    }
}
}  // namespace
