/*
 * Builds a fixed-function device light record from a scene-pack light and keeps it in step with
 * its node. The constructor fills colours, type, attenuation, range, cone and the excluded-object
 * names. UpdateTransform refreshes position and direction from the world matrix. The slot that the
 * light manager assigns decides which device light SetDeviceLightEnable switches.
 */
#include "Engine/Light.h"

#include <cstring>

#include "Graphics/StateManager.h"
#include "Scene/ScenePackData.h"

Light::Light(const ScenePack::Light& light) : Object(light.object()), m_pStateManager(CStateManager::Instance())
{
    // The record is zeroed first, so a directional light keeps zero attenuation, range and cone.
    std::memset(&m_Light, 0, sizeof(m_Light));
    ColorFromMessage(light.ambient(), m_Light.Ambient);
    ColorFromMessage(light.diffuse(), m_Light.Diffuse);
    ColorFromMessage(light.specular(), m_Light.Specular);
    switch (light.type())
    {
    case ScenePack::Light::POINT:
    case ScenePack::Light::SPOT:
        m_Light.Attenuation0 = light.attenconst();
        m_Light.Attenuation1 = light.attenlinear();
        m_Light.Attenuation2 = light.attenquad();
        m_Light.Range = light.range();
        // m_ShaderRange keeps its own copy of the range, and GeomObject's light-range culling
        // reads that copy.
        m_ShaderRange = light.range();
        m_Light.Type = D3DLIGHT_POINT;
        if (light.type() == ScenePack::Light::SPOT)
        {
            m_Light.Type = D3DLIGHT_SPOT;
            m_Light.Falloff = light.falloff();
            m_Light.Theta = light.theta();
            m_Light.Phi = light.phi();
        }
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    }
    m_ExcludedObjects.assign(light.excludedobject().begin(), light.excludedobject().end());
}

Light::~Light() = default;

void Light::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    // A disabled light keeps the position and direction from its last update.
    if (!m_Enabled)
        return;
    Object::UpdateTransform(parentWorld);
    const D3DXMATRIX& world = GetWorldMatrix();
    m_Light.Position = {world._41, world._42, world._43};
    // The position is the world translation row, and the direction is the negated third row, the
    // node's -z axis.
    m_Light.Direction = {-world._31, -world._32, -world._33};
}

void Light::SetDeviceLightEnable(bool enable)
{
    // Nothing happens for a disabled light or for a slot outside the state manager's light count,
    // such as the -1 that RenumberLights gives disabled lights.
    if (m_Enabled && m_Slot >= 0 && m_Slot < static_cast<int>(CStateManager::LightCount))
        m_pStateManager->LightEnable(static_cast<DWORD>(m_Slot), enable ? TRUE : FALSE);
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    m_Light.Attenuation0 = constant;
    m_Light.Attenuation1 = linear;
    m_Light.Attenuation2 = quadratic;
}

bool Light::IsObjectExcluded(const std::string& name) const
{
    // Names must match exactly, character for character.
    for (const std::string& excluded : m_ExcludedObjects)
    {
        if (excluded == name)
            return true;
    }
    return false;
}
