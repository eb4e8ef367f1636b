// Shafts of sunlight: billboards of the pack ("bb_Ray<digits>") of which a
// random selection shines at any time. A chosen ray fades in, shines, fades
// out and rests until it is chosen again; a ray whose axis passes close to
// the camera turns transparent, so the camera never flies through a visible
// shaft. The rays are drawn additively by the product's own render queue;
// their opacity is one byte in each ray's private material (the diffuse
// map's factor alpha), so nothing switches materials or states per ray.
//
// Each frame, with the current camera: CSunRays::Update starts rays (a burst
// whenever none shines, then one every 1 to 3 seconds up to the maximum) and
// updates every ray. The timers follow the global timer, so pausing the
// program freezes the rays. Nothing allocates after loading. Window thread
// only (the draws share the system's generator with the camera tour).
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Timer.h"

class Camera;
class GeomObject;
class Object;
class RenderQueue;
class Scene;
class TuningControl;

// One ray.
struct TSunRay
{
    // Idle, full opacity, visible at any distance from 0.001 on.
    explicit TSunRay(GeomObject* pObject);

    // The fade from the ray's clock (the fade-out wins over the fade-in), the
    // ray going out at the end of its life, then (while active) the opacity
    // from the fade, the maximum and the camera's distance from the ray's
    // axis, written into the ray's material. An inactive ray is hidden with
    // its geometry children.
    void Update(Camera* pCamera);
    // The camera's distance from the ray's axis (the billboard's world Z
    // through its position); 0 when the camera stands on the position.
    float GetAxisDistance(const Camera& camera) const;

    // ---- Fields, in this order ----------------------------------------------

    // Reset to 0 at each activation.
    CLocalTimer m_Timer;
    // Owned by the scene.
    GeomObject* m_pObject;
    bool m_bActive;
    // Seconds of the fade-in, of the fade-out, and from activation to the
    // end of the fade-out; drawn at activation.
    float m_fShowTime;
    float m_fHideTime;
    float m_fLifeTime;
    // Opacity at full strength ("SunRays.MaxOpacity").
    float m_fMaxOpacity;
    // Nearer to the axis than the minimum: transparent; from the maximum on:
    // full opacity ("SunRays.HideCameraDistance.Min", ".Max").
    float m_fHideDistanceMin;
    float m_fHideDistanceMax;
    // This frame's fade, 0 to 1.
    float m_fFade;
};

// The ray manager.
class CSunRays
{
public:
    // Every range zero, no rays.
    CSunRays();

    // Takes the scene's ray billboards: every geometry object named
    // "bb_Ray..." is drawn additively, weighted by its alpha, with a private
    // copy of its first mesh's material (owned by the scene), and moves from
    // the scene's render queue to the given one; then every "bb_Ray<digits>"
    // becomes a ray (AddRay).
    void CollectRays(Scene& scene, RenderQueue& queue);
    // Reads the "SunRays." keys (a missing one is created with its fallback)
    // and binds them: each is applied at once and again whenever it changes.
    // The ranges and counts reach rays activated afterwards, the opacity and
    // the distances every ray at once.
    void BindTuning(TuningControl& tuning);

    // The callback for Scene::ForEachObjectMatching (pUser: the CSunRays):
    // a geometry object whose first mesh has a material writes no depth, is
    // hidden with its geometry children and becomes an idle ray. Any other
    // object is skipped with one log line.
    static void AddRay(Object* pObject, void* pUser);

    // Once per frame with the scene's current camera.
    void Update(Camera* pCamera);

    // The tuning callbacks' setters: ranges of the times drawn at activation,
    // the burst and the most rays at once (truncated; NaN gives 0), and the
    // two values written into every ray (the distances in either order).
    void SetLifeTime(float min, float max);
    void SetShowTime(float min, float max);
    void SetHideTime(float min, float max);
    void SetNumRays(float min, float max);
    void SetMaxOpacity(float opacity);
    void SetHideDistance(float a, float b);

    // ---- Fields, in this order ----------------------------------------------

    // In the order of the scene's name registry.
    std::vector<TSunRay> m_Rays;
    // Time since the last timed spawn.
    CLocalTimer m_SpawnTimer;
    float m_fLifeTimeMin, m_fLifeTimeMax;
    float m_fShowTimeMin, m_fShowTimeMax;
    float m_fHideTimeMin, m_fHideTimeMax;
    // The size of the burst, and the most rays active at once.
    int32_t m_iNumRaysMin, m_iNumRaysMax;
    int32_t m_iActiveRays;
    // Spawn-timer reading at which the next single ray starts.
    float m_fNextSpawnTime;

private:
    // The order in which an activation draws the ray's three times.
    enum EDrawOrder
    {
        LifeHideShow,  // the burst
        ShowHideLife,  // the timed spawn
    };

    int32_t GetIdleCount() const { return static_cast<int32_t>(m_Rays.size()) - m_iActiveRays; }
    // A uniformly drawn idle ray; there must be one.
    TSunRay& ChooseIdleRay();
    void Activate(TSunRay& ray, EDrawOrder order);
};
