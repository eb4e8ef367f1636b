/*
 * Drives a scene's sun-ray billboards. CollectRays gives each ray object additive blending and a
 * material of its own, then moves it from the scene's render queue to the caller's; AddRay keeps
 * the qualifying ones as TSunRay entries. Each frame CSunRays::Update lights idle rays: a burst
 * when none are lit, then one every 1 to 3 seconds up to the maximum. It then updates every ray,
 * which fades in over its show time, fades out over its hide time and goes dark at its life time.
 * The camera's distance from the ray's axis scales its alpha further.
 */
#include "SunRays.h"

#include <cmath>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

// ---------------------------------------------------------------------------
// One ray

TSunRay::TSunRay(GeomObject* pObject)
    : m_Timer(1.0f, 0.0f, GetGlobalTimer()),
      m_pObject(pObject),
      m_bActive(false),
      m_fShowTime(0.0f),
      m_fHideTime(0.0f),
      m_fLifeTime(0.0f),
      m_fMaxOpacity(1.0f),
      m_fHideDistanceMin(0.0f),
      m_fHideDistanceMax(0.001f),
      m_fFade(0.0f)
{
}

// The distance from the camera to the line through the ray's position along the third row of its
// world matrix: |offset| times the sine of the angle. For an offset (3, 4, 0) and an axis along x,
// the cosine is 3/5, the sine squared 0.64, the sine 0.8 and the distance 4.
float TSunRay::GetAxisDistance(const Camera& camera) const
{
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    D3DXVECTOR3 axis(world._31, world._32, world._33);
    D3DXVec3Normalize(&axis, &axis);
    const D3DXVECTOR3 offset = *camera.GetWorldPosition() - *m_pObject->GetWorldPosition();
    const float length = static_cast<float>(std::sqrt(static_cast<double>(D3DXVec3Dot(&offset, &offset))));
    // On the ray's position, or a sine whose square rounding took below 0.
    if (!(length > 0.0f))
        return 0.0f;
    const float cosine = D3DXVec3Dot(&offset, &axis) / length;
    const float sineSquared = 1.0f - cosine * cosine;
    if (!(sineSquared > 0.0f))
        return 0.0f;
    return std::fabs(static_cast<float>(std::sqrt(static_cast<double>(sineSquared))) * length);
}

void TSunRay::Update(Camera* pCamera)
{
    // For show 4, hide 5 and life 20: t = 2 gives k = 0.5, t = 17.5 gives (20 − 17.5) / 5 = 0.5,
    // and t ≥ 20 turns the ray off; where the ramps overlap, the fade-out is checked second and
    // wins.
    float k = 1.0f;
    const float t = static_cast<float>(m_Timer.GetTime());
    if (t < m_fShowTime)
        k = t / m_fShowTime;
    if (t > m_fLifeTime - m_fHideTime)
    {
        if (t < m_fLifeTime)
            k = (m_fLifeTime - t) / m_fHideTime;
        else
            m_bActive = false;
    }
    m_fFade = k;
    // An inactive ray is hidden again on every frame; only Activate resets its timer.
    if (!m_bActive)
    {
        m_pObject->SetVisible(false, true);
        return;
    }

    const float strength = k * 255.0f * m_fMaxOpacity;
    float f = 1.0f;
    if (pCamera)
    {
        const float d = GetAxisDistance(*pCamera);
        // With hide distances 1000 and 4000, a camera 2500 from the axis gives f = 0.5; nearer
        // than 1000 gives 0 and beyond 4000 gives 1.
        const float range = m_fHideDistanceMax - m_fHideDistanceMin;
        if (range > 0.0f)
            f = (d - m_fHideDistanceMin) / range;
        else
            // Equal distances switch hard: transparent nearer, full from there on.
            f = d < m_fHideDistanceMin ? 0.0f : 1.0f;
        if (!(f > 0.0f))
            f = 0.0f;
        else if (f > 1.0f)
            f = 1.0f;
    }
    m_pObject->SetVisible(true, true);
    // Only the low eight bits reach the material: an opacity above 1 wraps.
    const BYTE alpha = static_cast<BYTE>(TuningTruncToInt(f * strength) & 0xFF);
    m_pObject->GetMesh(0)->GetMaterial()->GetMaterialEffect().GetDiffuseMap().SetFactorAlpha(alpha);
}

// ---------------------------------------------------------------------------
// The manager

CSunRays::CSunRays()
    : m_SpawnTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_fLifeTimeMin(0.0f),
      m_fLifeTimeMax(0.0f),
      m_fShowTimeMin(0.0f),
      m_fShowTimeMax(0.0f),
      m_fHideTimeMin(0.0f),
      m_fHideTimeMax(0.0f),
      m_iNumRaysMin(0),
      m_iNumRaysMax(0),
      m_iActiveRays(0),
      m_fNextSpawnTime(0.0f)
{
}

// Called for each matching object, with the manager as pUser. Objects that are not geometry, have
// no mesh or have no material on their first mesh are logged and skipped. A kept ray writes no
// depth and stays hidden until it is activated.
void CSunRays::AddRay(Object* pObject, void* pUser)
{
    const char* name = pObject->GetName().c_str();
    if (pObject->GetType() != OBJECT_TYPE_GEOMETRY)
    {
        CLog::Printf(&g_Log, "Warning: CSunRays::AddRay: %s is not a geometry object, no sun ray\n", name);
        return;
    }
    GeomObject* pRay = static_cast<GeomObject*>(pObject);
    if (pRay->GetMeshCount() == 0)
    {
        CLog::Printf(&g_Log, "Warning: CSunRays::AddRay: %s has no mesh, no sun ray\n", name);
        return;
    }
    if (!pRay->GetMesh(0)->GetMaterial())
    {
        CLog::Printf(&g_Log, "Warning: CSunRays::AddRay: the first mesh of %s has no material, no sun ray\n", name);
        return;
    }
    pRay->SetZWrite(FALSE);
    pRay->SetVisible(false, true);
    static_cast<CSunRays*>(pUser)->m_Rays.emplace_back(pRay);
}

void CSunRays::CollectRays(Scene& scene, RenderQueue& queue)
{
    // This loop and the call below use different patterns. Every object this loop reaches gets
    // blending, its own material and the caller's queue. Only those the second pattern reaches and
    // AddRay accepts become rays.
    for (Scene::ObjectIterator<GeomObject> it(scene.GetRegistry(), "bb_Ray.*"); !it.IsEnd(); ++it)
    {
        GeomObject* pRay = *it;
        pRay->SetAlphaBlendOn();
        pRay->SetAlphaTestOff();
        pRay->SetAdditiveBlend();
        // Its own material, so that the opacity written each frame changes
        // this ray only. A ray without one is refused by AddRay below.
        Material* pShared = pRay->GetMeshCount() > 0 ? pRay->GetMesh(0)->GetMaterial() : nullptr;
        if (pShared)
        {
            const std::string name = pShared->GetName() + "_" + pRay->GetName();
            auto pOwn = std::make_shared<Material>(*pShared, name);
            // A pack material of that name may be in use: never replace it.
            if (scene.FindMaterial(name))
                scene.KeepUnlistedMaterial(pOwn);
            else
                scene.AddMaterial(name, pOwn);
            pRay->GetMesh(0)->SetMaterial(pOwn.get());
        }
        // Taken out of the scene's own queue, so the ray is drawn only through the queue the
        // caller passed in.
        scene.GetRenderQueue().Remove(pRay);
        queue.Add(pRay);
    }
    scene.ForEachObjectMatching("bb_Ray\\d+", &CSunRays::AddRay, this);
}

void CSunRays::BindTuning(TuningControl& tuning)
{
    // The values the tuning text normally gives come first; these stand in
    // for keys it lacks. NumSimulateousRays is spelled so in every text.
    static const struct
    {
        const char* key;
        float fallback;
    } Keys[] = {
        {"SunRays.LifeTime.Min", 14.0f},
        {"SunRays.LifeTime.Max", 20.0f},
        {"SunRays.ShowTime.Min", 4.0f},
        {"SunRays.ShowTime.Max", 7.0f},
        {"SunRays.HideTime.Min", 4.0f},
        {"SunRays.HideTime.Max", 7.0f},
        {"SunRays.NumSimulateousRays.Min", 5.0f},
        {"SunRays.NumSimulateousRays.Max", 9.0f},
        {"SunRays.MaxOpacity", 1.0f},
        {"SunRays.HideCameraDistance.Min", 1000.0f},
        {"SunRays.HideCameraDistance.Max", 4000.0f},
    };
    for (const auto& entry : Keys)
        tuning.GetValue(entry.key, entry.fallback);

    // Each lambda holds this, so the manager must outlive the tuning tree's callbacks.
    tuning.AddCallback2("SunRays.LifeTime.Min", "SunRays.LifeTime.Max",
                        [this](float min, float max) { SetLifeTime(min, max); });
    tuning.AddCallback2("SunRays.ShowTime.Min", "SunRays.ShowTime.Max",
                        [this](float min, float max) { SetShowTime(min, max); });
    tuning.AddCallback2("SunRays.HideTime.Min", "SunRays.HideTime.Max",
                        [this](float min, float max) { SetHideTime(min, max); });
    tuning.AddCallback2("SunRays.NumSimulateousRays.Min", "SunRays.NumSimulateousRays.Max",
                        [this](float min, float max) { SetNumRays(min, max); });
    tuning.AddCallback("SunRays.MaxOpacity", [this](float opacity) { SetMaxOpacity(opacity); });
    tuning.AddCallback2("SunRays.HideCameraDistance.Min", "SunRays.HideCameraDistance.Max",
                        [this](float a, float b) { SetHideDistance(a, b); });
}

// Picks uniformly among the idle rays: the draw modulo the idle count gives j, and the j-th idle
// ray in list order comes back. With idle rays at positions 1, 4 and 6, j = 2 picks position 6. At
// least one ray must be idle, and both callers check the idle count first.
TSunRay& CSunRays::ChooseIdleRay()
{
    const uint32_t j = static_cast<uint32_t>(RandomNext()) % static_cast<uint32_t>(GetIdleCount());
    uint32_t idle = 0;
    for (TSunRay& ray : m_Rays)
        if (!ray.m_bActive && idle++ == j)
            return ray;
    // Unreachable while the active count matches the flags.
    return m_Rays.back();
}

void CSunRays::Activate(TSunRay& ray, EDrawOrder order)
{
    // The two orders only decide which generator draw becomes which duration; the ranges are the
    // same.
    if (order == LifeHideShow)
    {
        ray.m_fLifeTime = RandomFloat(m_fLifeTimeMin, m_fLifeTimeMax);
        ray.m_fHideTime = RandomFloat(m_fHideTimeMin, m_fHideTimeMax);
        ray.m_fShowTime = RandomFloat(m_fShowTimeMin, m_fShowTimeMax);
    }
    else
    {
        ray.m_fShowTime = RandomFloat(m_fShowTimeMin, m_fShowTimeMax);
        ray.m_fHideTime = RandomFloat(m_fHideTimeMin, m_fHideTimeMax);
        ray.m_fLifeTime = RandomFloat(m_fLifeTimeMin, m_fLifeTimeMax);
    }
    // The ray passed in must be idle: the active count rises here and falls only when Update sees
    // the flag drop.
    ray.m_bActive = true;
    ray.m_Timer.SetTime(0.0f);
    ++m_iActiveRays;
}

void CSunRays::Update(Camera* pCamera)
{
    // A burst on the first frame and whenever every ray has gone out.
    if (m_iActiveRays == 0)
        for (int32_t i = 0; i < m_iNumRaysMin && GetIdleCount() > 0; ++i)
            Activate(ChooseIdleRay(), LifeHideShow);

    // m_fNextSpawnTime starts at 0, so the first frame also tries a spawn; after that the waits
    // are 1 to 3 seconds.
    if (m_SpawnTimer.GetTime() >= m_fNextSpawnTime)
    {
        m_SpawnTimer.SetTime(0.0f);
        m_fNextSpawnTime = RandomFloat(1.0f, 3.0f);
        if (m_iActiveRays < m_iNumRaysMax && GetIdleCount() > 0)
            Activate(ChooseIdleRay(), ShowHideLife);
    }

    for (TSunRay& ray : m_Rays)
    {
        const bool wasActive = ray.m_bActive;
        ray.Update(pCamera);
        // Counting the drop here keeps m_iActiveRays equal to the number of set flags, which the
        // burst and ChooseIdleRay rely on.
        if (wasActive && !ray.m_bActive)
            --m_iActiveRays;
    }
}

void CSunRays::SetLifeTime(float min, float max)
{
    m_fLifeTimeMin = min;
    m_fLifeTimeMax = max;
}

void CSunRays::SetShowTime(float min, float max)
{
    m_fShowTimeMin = min;
    m_fShowTimeMax = max;
}

void CSunRays::SetHideTime(float min, float max)
{
    m_fHideTimeMin = min;
    m_fHideTimeMax = max;
}

void CSunRays::SetNumRays(float min, float max)
{
    m_iNumRaysMin = TuningTruncToInt(min);
    m_iNumRaysMax = TuningTruncToInt(max);
}

void CSunRays::SetMaxOpacity(float opacity)
{
    // Only rays already collected take the value; a ray added later keeps its own 1.
    for (TSunRay& ray : m_Rays)
        ray.m_fMaxOpacity = opacity;
}

void CSunRays::SetHideDistance(float a, float b)
{
    // Either key may hold the smaller value, so (4000, 1000) still gives 1000 to 4000; as with the
    // opacity, only rays already collected take it.
    const float nearer = a < b ? a : b;
    const float farther = a < b ? b : a;
    for (TSunRay& ray : m_Rays)
    {
        ray.m_fHideDistanceMin = nearer;
        ray.m_fHideDistanceMax = farther;
    }
}
