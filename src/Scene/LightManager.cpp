#include "Engine/LightManager.h"

#include "Engine/Light.h"
#include "Graphics/StateManager.h"

CLightManager::CLightManager() : m_pStateManager(CStateManager::Instance())
{
}

void CLightManager::UpdateDeviceLights()
{
    m_pStateManager->SetActiveLightList(this);

    // Only the slots the cache has on are switched off.
    for (DWORD slot = 0; slot < CStateManager::LightCount; ++slot)
    {
        if (m_pStateManager->GetLightEnable(slot))
            m_pStateManager->LightEnable(slot, FALSE);
    }

    // Every enabled light's record is set each frame without comparing it
    // with the cache: lights move with their nodes. A refused record leaves
    // the cache as it was, but the light keeps its slot.
    m_ActiveLights.clear();
    DWORD slot = 0;
    for (Light* pLight : m_Lights)
    {
        if (slot == CStateManager::LightCount)
            break;
        if (!pLight->m_Enabled)
            continue;
        pLight->m_Slot = static_cast<int>(slot);
        const D3DXVECTOR3& position = *pLight->GetWorldPosition();
        pLight->m_Light.Position = {position.x, position.y, position.z};
        m_pStateManager->SetLight(slot, &pLight->m_Light);
        if (!m_pStateManager->GetLightEnable(slot))
            m_pStateManager->LightEnable(slot, TRUE);
        m_ActiveLights.push_back(pLight);
        ++slot;
    }
}

void CLightManager::RenumberLights()
{
    int slot = 0;
    for (Light* pLight : m_Lights)
        pLight->m_Slot = pLight->m_Enabled ? slot++ : -1;
}
