// Noise-driven transform changes: a controller turns gradient noise over
// time into a vector (one noise sample per axis, each axis on a timer of its
// own), and an object modifier applies that vector to an object's world
// matrix every frame as a rotation, a translation or a scaling. An object
// filed as static is made dynamic again, since its world would otherwise not
// be rebuilt from its local matrix. Nothing in the screensaver attaches
// them; the scene scripting can.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include "Engine/ObjectModifier.h"
#include "Utils/Timer.h"

class NoiseController
{
public:
    // The axis timers and the fade follow pClock (the global timer when null).
    explicit NoiseController(CTimer* pClock = nullptr);

    // Axes 0, 1, 2 are x, y, z. A disabled axis gives 0.
    void SetAxisEnabled(int axis, bool enabled);
    void SetAxisSpeed(int axis, float speed);
    void SetFrequency(const D3DXVECTOR3& frequency) { m_Frequency = frequency; }
    // Added to each axis's time; taken at the first evaluation.
    void SetPhaseSeeds(const D3DXVECTOR3& seeds) { m_PhaseSeeds = seeds; }
    // Each sample times the strength of its axis...
    void SetStrength(const D3DXVECTOR3& strength);
    // ... or, in range mode, from minimum (sample 0) to maximum (sample 1).
    void SetRange(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum);
    // Signed samples run -1..1; unsigned ones are mapped to 0..1.
    void SetSigned(bool isSigned) { m_Signed = isSigned; }
    // The factor on the whole vector, from its present value to `to` over
    // `seconds` (at once below 1.1920929e-7).
    void FadeTo(float to, float seconds);
    float GetFade();
    // The position the noise is sampled around.
    void SetPosition(const D3DXVECTOR3& position) { m_Position = position; }

    // x = noise(p.y fy, p.z fz, time x + phase x), y = noise(p.x fx, time y +
    // phase y, p.z fz), z = noise(time z + phase z, p.x fx, p.y fy), mapped
    // and scaled as set, times the fade.
    D3DXVECTOR3 Evaluate();

private:
    CTimer* m_pClock;
    CLocalTimer m_AxisTimers[3];
    bool m_AxisEnabled[3] = {true, true, true};
    D3DXVECTOR3 m_Frequency;
    D3DXVECTOR3 m_PhaseSeeds;
    D3DXVECTOR3 m_Phases;
    bool m_PhasesTaken = false;
    bool m_UseRange = false;
    D3DXVECTOR3 m_Strength;
    D3DXVECTOR3 m_Minimum;
    D3DXVECTOR3 m_Maximum;
    bool m_Signed = true;
    CLocalTimer m_FadeTimer;
    float m_FadeFrom = 1.0f;
    float m_FadeTo = 1.0f;
    float m_FadeDuration = 0.0f;
    double m_FadeStart = 0.0;
    D3DXVECTOR3 m_Position;
};

// A controller's vector applied to an object's world matrix each frame:
// as angles, world = RotationY(y) RotationX(x) RotationZ(z) world, sampled
// around the object's world position; as an offset, world = world
// Translation(x, y, z); as factors, world = Scaling(x, y, z) world.
class NoiseTransformModifier : public ObjectModifier
{
public:
    enum class EKind
    {
        Rotation,
        Translation,
        Scaling
    };

    explicit NoiseTransformModifier(EKind kind, CTimer* pClock = nullptr) : m_Kind(kind), m_Controller(pClock) {}
    void Apply(Object* pObject) override;
    EKind GetKind() const { return m_Kind; }
    NoiseController& GetController() { return m_Controller; }

private:
    EKind m_Kind;
    NoiseController m_Controller;
};
