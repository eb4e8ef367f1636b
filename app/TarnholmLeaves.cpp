// The woodland's swaying leaves: made from "Leaves.txt" while the scene
// loads, bound to the tuning tree, drawn farthest first in a blended state
// frame every frame, and deleted before the main scene and the device.
#include <d3d9.h>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Leaves.h"
#include "LeavesSet.h"
#include "Tarnholm.h"
#include "TuningColours.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

namespace
{
const char* const LeavesFile = "Leaves.txt";
}  // namespace

void CTarnholm::InitLeaves()
{
    m_pLeaves = new LeavesSet(m_pMainScene);
    m_LeavesSections = LoadLeavesSections(*m_pMainScene, LeavesFile);
    for (const LeavesSection& section : m_LeavesSections)
    {
        for (const GeomObject* pObject : section.m_Objects)
        {
            // An object listed twice has left the registry with its first
            // Leaves: the second is refused with a log line and not bound.
            Leaves* pLeaves = m_pLeaves->AddLeaves(pObject->GetName());
            if (pLeaves)
                BindLeavesTuning(pLeaves, section.m_strName);
        }
    }

    // Each copies the set's record, changes its own fields and hands it back.
    m_Tuning.AddCallback4("Fog.ColorR", "Fog.ColorG", "Fog.ColorB", "Fog.Mode",
                          [this](float r, float g, float b, float mode) {
                              if (!m_pLeaves)
                                  return;
                              FogParams fog = m_pLeaves->GetFog();
                              fog.m_Color = TuningColour(r, g, b);
                              fog.m_nMode = TuningTruncToInt(mode);
                              m_pLeaves->SetFog(fog);
                          });
    m_Tuning.AddCallback3("Fog.Density", "Fog.LinearStart", "Fog.LinearEnd",
                          [this](float density, float start, float end) {
                              if (!m_pLeaves)
                                  return;
                              FogParams fog = m_pLeaves->GetFog();
                              fog.m_fDensity = density;
                              fog.m_fStart = start;
                              fog.m_fEnd = end;
                              m_pLeaves->SetFog(fog);
                          });
}

void CTarnholm::BindLeavesTuning(Leaves* pLeaves, const std::string& section)
{
    const std::string p = "Leaves." + section;
    // The callbacks outlive the set in the tree: they do nothing once it is gone.
    const auto Row = [&](const std::string& name, void (Leaves::*setter)(const D3DXVECTOR4&)) {
        m_Tuning.AddCallback4(p + name + ".X", p + name + ".Y", p + name + ".Z", p + name + ".W",
                              [this, pLeaves, setter](float x, float y, float z, float w) {
                                  if (m_pLeaves)
                                      (pLeaves->*setter)(D3DXVECTOR4(x, y, z, w));
                              });
    };
    Row(".WaveDistortX", &Leaves::SetWaveDistortX);
    Row(".WaveDistortY", &Leaves::SetWaveDistortY);
    Row(".WaveDistortZ", &Leaves::SetWaveDistortZ);
    Row(".WaveDirX", &Leaves::SetWaveDirX);
    Row(".WaveDirY", &Leaves::SetWaveDirY);
    Row(".WaveSpeed", &Leaves::SetWaveSpeed);
    Row(".LightingWaveScale", &Leaves::SetLightingWaveScale);
    Row(".LightingScaleBias", &Leaves::SetLightingScaleBias);
    m_Tuning.AddCallback(p + ".WaveFrequency", [this, pLeaves](float f) {
        if (m_pLeaves)
            pLeaves->SetWaveFrequency(f);
    });
    m_Tuning.AddCallback3(p + ".Wind.ChangeFrequency", p + ".Wind.MaxScale", p + ".Wind.MinScale",
                          [this, pLeaves](float change, float maxScale, float minScale) {
                              if (!m_pLeaves)
                                  return;
                              pLeaves->SetWindChangeFrequency(change);
                              pLeaves->SetWindMaxScale(maxScale);
                              pLeaves->SetWindMinScale(minScale);
                          });
}

void CTarnholm::RenderLeaves()
{
    CStateManager* pStates = CStateManager::Instance();
    pStates->PushStates();
    pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pLeaves->Render();
    pStates->PopStates();
    // What draws next sets its own vertex stage, but none may inherit a leaf
    // program by accident.
    m_pd3dDevice->SetVertexShader(nullptr);
}

void CTarnholm::DeleteSceneObjects()
{
    delete m_pLeaves;
    m_pLeaves = nullptr;
}
