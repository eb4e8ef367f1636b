// The scene's light slots. Every frame the enabled lights, in the order the
// scene registered them, take the device's light slots 0 to 7 through the
// render-state cache, so that material code finds light i of the active list
// in device slot i; the ninth enabled light and later ones get none that
// frame. The manager does not own the lights.
#pragma once

#include <vector>

class CStateManager;
class Light;

class CLightManager
{
public:
    CLightManager();

    // The scene appends each light it registers.
    void AddLight(Light* pLight) { m_Lights.push_back(pLight); }
    // Numbers the enabled lights 0, 1, 2 ... in list order; disabled ones get -1.
    void RenumberLights();
    // Makes itself the cache's current light manager (the cache's
    // GetActiveLightList answers this CLightManager); switches off every slot
    // the cache has on; then sets each enabled light (at its world position)
    // into the next slot every frame and switches the slot on.
    void UpdateDeviceLights();

    const std::vector<Light*>& GetLights() const { return m_Lights; }
    // The lights that got a slot in the last update: index i is slot i.
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
    CStateManager* m_pStateManager;
};
