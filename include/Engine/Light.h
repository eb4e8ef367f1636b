// A scene light: a node carrying one fixed-function light record built from
// a pack light, two values only shaders use (a range and an attenuation
// smoothing) and the names of the objects it does not light. Position and
// direction follow the node's world transform while the light is enabled: a
// light shines along its local -Z axis. The scene's CLightManager hands the
// enabled lights the device's light slots every frame.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Object.h"

class CLightManager;
class CStateManager;

namespace ScenePack
{
class Light;
}

class Light : public Object
{
public:
    // Colours from the record (its defaults when absent); point and spot
    // lights take range and attenuation, spot lights also falloff, theta and
    // phi (as stored); directional lights nothing more. Disabled until the
    // scene registers it.
    explicit Light(const ScenePack::Light& light);
    ~Light() override;

    ObjectType GetType() const override { return OBJECT_TYPE_LIGHT; }
    // Nothing while disabled: the light keeps the position and direction of
    // its last enabled frame.
    void UpdateTransform(const D3DXMATRIX& parentWorld) override;

    void Enable() { m_Enabled = true; }
    void Disable() { m_Enabled = false; }
    bool IsEnabled() const { return m_Enabled; }
    // Switches the light's device slot through the render-state cache, when
    // the light is enabled and holds a slot.
    void SetDeviceLightEnable(bool enable);

    void SetDiffuse(const D3DCOLORVALUE& color) { m_Light.Diffuse = color; }
    void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = {r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& color) { m_Light.Specular = color; }
    void SetSpecular(float r, float g, float b) { m_Light.Specular = {r, g, b, 1.0f}; }
    void SetAttenuation(float constant, float linear, float quadratic);
    // The Direct3D range only; shaders keep their own (SetShaderRange).
    void SetRange(float range) { m_Light.Range = range; }
    void SetShaderAttenuationSmooth(float smooth) { m_ShaderAttenuationSmooth = smooth; }
    float GetShaderAttenuationSmooth() const { return m_ShaderAttenuationSmooth; }
    void SetShaderRange(float range) { m_ShaderRange = range; }
    float GetShaderRange() const { return m_ShaderRange; }

    const D3DVECTOR& GetDirection() const { return m_Light.Direction; }
    const D3DLIGHT9& GetD3DLight() const { return m_Light; }
    // The device slot of the last update (meaningful while below 8).
    int GetSlot() const { return m_Slot; }
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }
    // Exact, case-sensitive comparison of the names.
    bool IsObjectExcluded(const std::string& name) const;

private:
    friend class CLightManager;

    D3DLIGHT9 m_Light;
    bool m_Enabled = false;
    int m_Slot = 0;
    std::vector<std::string> m_ExcludedObjects;
    CStateManager* m_pStateManager;
    float m_ShaderAttenuationSmooth = 0.0f;
    float m_ShaderRange = 0.0f;
};
