// Modifiers that move the vertices of a geometry object's meshes every
// frame around the positions they had when the modifier first ran: by
// noise (MaxNoiseModifier) or by a random back-and-forth flutter
// (VertexFlutter). Either makes the meshes' vertex buffers dynamic.
// Attach one with Object::AddModifier; the object does not own it.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <vector>

#include "Engine/ObjectModifier.h"
#include "Utils/Timer.h"

class GeomObject;

class MaxNoiseModifier : public ObjectModifier
{
public:
    // The phase runs on a timer following pClock.
    explicit MaxNoiseModifier(CTimer* pClock = GetGlobalTimer());

    void Apply(Object* pObject) override;

    void SetScale(float scale) { m_Scale = scale; }
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetPhaseOffset(float offset);
    // The largest offset on each axis (world units of the object's space).
    void SetStrength(float x, float y, float z);
    // Vertices far from the object's origin move more: weight (|r| / max)^2.
    void SetWeightByDistance(bool weight);
    // Fades the motion out between the distances from the current camera.
    void SetCameraFade(bool fade, float nearDistance, float farDistance);
    void SetDrift(const D3DXVECTOR3& velocity, float speed);

private:
    struct TMeshRest
    {
        std::vector<D3DXVECTOR3> positions;
        std::vector<float> weights;
    };
    void Initialise(GeomObject* pObject);

    float m_Scale = 1.0f;
    float m_Speed = 1.0f;
    float m_PhaseOffset = 0.0f;
    float m_Strength[3] = {0.0f, 0.0f, 0.0f};
    std::vector<TMeshRest> m_Rest;
    bool m_Initialised = false;
    bool m_WeightByDistance = false;
    float m_Phase = 0.0f;
    CLocalTimer m_Timer;
    bool m_CameraFade = false;
    float m_FadeNear = 0.0f;
    float m_FadeFar = 100.0f;
    double m_LastTime = 0.0;
    bool m_bTimed = false;
    D3DXVECTOR3 m_Drift = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_DriftVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_DriftSpeed = 0.0f;
};

class VertexFlutter : public ObjectModifier
{
public:
    // Offsets drawn between the amplitudes and speeds (units a millisecond)
    // between the speeds, both scaled by the vertex's distance from the
    // object's origin over the largest in its mesh; only the enabled axes.
    VertexFlutter(float amplitudeMin, float amplitudeMax, float speedMin, float speedMax, bool x, bool y, bool z,
                  CTimer* pClock = GetGlobalTimer());

    void Apply(Object* pObject) override;

private:
    struct TAxis
    {
        float offset;
        float speed;
        double lastStep;
    };
    struct TMesh
    {
        std::vector<D3DXVECTOR3> rest;
        std::vector<float> scale;
        std::vector<TAxis> axes;  // three per vertex
    };
    void Initialise(GeomObject* pObject);
    float DrawOffset(float k, float sign) const;
    float DrawSpeed(float k) const;

    float m_AmplitudeMin;
    float m_AmplitudeMax;
    float m_SpeedMin;
    float m_SpeedMax;
    bool m_Axes[3];
    CLocalTimer m_Timer;
    std::vector<TMesh> m_Meshes;
    bool m_Initialised = false;
};
