// One frame of the woodland, inside the frame's Render: the fixed order of
// camera, fog, sky box, scene, grass, leaves and the product's own queue.
#include <d3d9.h>

#include <algorithm>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Tarnholm.h"
#include "TuningColours.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

namespace
{
const char* const SkyboxObject = "Skybox01";
// Just short of the far end of the depth range: 0x3F7FFFEF.
const float SkyboxDepth = 0.99999899f;
}  // namespace

D3DXMATRIX CTarnholm::MakeSkyboxProjection(const D3DXMATRIX& cameraProjection)
{
    D3DXMATRIX projection = cameraProjection;
    projection._33 = 0.0f;
    projection._43 = SkyboxDepth;
    return projection;
}

void CTarnholm::ReadFrameValues()
{
    FrameValues& values = m_FrameValues;
    values.bRead = true;
    const auto Value = [this](const char* key) { return *m_Tuning.GetValuePtr(key); };

    values.fLodBias = Value("MipMapLODBias");
    // In the order a frame first needs them.
    const float ambientR = Value("Ambient.r");
    const float ambientG = Value("Ambient.g");
    const float ambientB = Value("Ambient.b");
    values.dwAmbient = ClampedColour(ambientR, ambientG, ambientB, 1.0f);

    FogParams& fog = values.sceneFog;
    const float fogR = Value("Fog.ColorR");
    const float fogG = Value("Fog.ColorG");
    const float fogB = Value("Fog.ColorB");
    fog.m_Color = TuningColour(fogR, fogG, fogB);
    fog.m_nMode = TuningTruncToInt(Value("Fog.Mode"));
    fog.m_bRange = 0;
    fog.m_fDensity = Value("Fog.Density");
    fog.m_fStart = Value("Fog.LinearStart");
    fog.m_fEnd = Value("Fog.LinearEnd");

    values.pSkybox = m_pSkyboxScene ? m_pSkyboxScene->GetGeomObject(SkyboxObject) : nullptr;

    FogParams& grass = values.grassFog;
    grass.m_nMode = fog.m_nMode;
    grass.m_bRange = 0;
    grass.m_fDensity = Value("Fog.GrassDensity");
    grass.m_fStart = fog.m_fStart;
    grass.m_fEnd = fog.m_fEnd;
    const float grassR = Value("Fog.Color.r");
    const float grassG = Value("Fog.Color.g");
    const float grassB = Value("Fog.Color.b");
    grass.m_Color = ClampedColour(grassR, grassG, grassB, 1.0f);
}

void CTarnholm::RenderScene()
{
    CDebugInfo::GetInstance()->Clear();
    if (!m_FrameValues.bRead)
        ReadFrameValues();
    const FrameValues& values = m_FrameValues;
    CStateManager* pStates = CStateManager::Instance();

    for (DWORD sampler = 0; sampler < 2; ++sampler)
        pStates->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatStateValue(values.fLodBias));
    pStates->SetRenderState(D3DRS_AMBIENT, values.dwAmbient);

    // The camera tour: the camera it shows becomes the scene's current one,
    // and its fade covers the picture. A pack without tour cameras keeps the
    // scene's current camera and the start's fade-in (the tour's fade would
    // stay black: it has no show time to fade within).
    m_CameraSelector.m_fBlackTime = *m_Tuning.GetValuePtr("CameraSelector.BlackTime");
    Camera* pTourCamera = m_CameraSelector.Update();
    const float fade = m_CameraSelector.GetFade();
    if (pTourCamera && m_pMainScene)
    {
        m_fFade = fade;
        m_pMainScene->SetActiveCamera(pTourCamera);
    }
    Camera* pCamera = m_pMainScene ? m_pMainScene->GetActiveCamera() : nullptr;
    if (pCamera)
        pCamera->Apply(m_pd3dDevice);

    RenderStateValue fogStates[5];
    const int fogStateCount = GetFogRenderStates(values.sceneFog, fogStates);
    for (int i = 0; i < fogStateCount; ++i)
        pStates->SetRenderState(fogStates[i].state, fogStates[i].value);

    // Nothing to look through: the clear colour and the overlays alone.
    if (!pCamera)
    {
        if (!m_bNoCameraLogged)
        {
            m_bNoCameraLogged = true;
            CLog::Printf(&g_Log, "Warning: the scene has no camera; nothing of it is drawn\n");
        }
        return;
    }

    if (m_bSunRays)
        m_SunRays.Update(pCamera);

    pStates->PushStates();
    pStates->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pCamera->Apply(m_pd3dDevice);
    const D3DXMATRIX kept = *pStates->GetTransform(D3DTS_PROJECTION);
    const D3DXMATRIX skyProjection = MakeSkyboxProjection(pCamera->GetProjectionMatrix());
    pStates->SetTransform(D3DTS_PROJECTION, &skyProjection);
    RenderSkybox(m_pd3dDevice);
    pStates->SetTransform(D3DTS_PROJECTION, &kept);
    pStates->PopStates();

    m_pMainScene->Update();
    RenderGrass();
    if (m_pLeaves)
        RenderLeaves();
    m_RenderQueue.Render();
}

void CTarnholm::RenderGrass()
{
    if (!m_pGrass)
        return;
    m_pGrass->SetFog(m_FrameValues.grassFog);
    Camera* pCamera = m_pGrass->GetScene()->GetActiveCamera();
    if (!pCamera)
        return;
    const D3DXVECTOR3 eye = *pCamera->GetWorldPosition();
    std::vector<GrassField*>& fields = m_pGrass->GetFields();
    for (GrassField* pField : fields)
        pField->UpdateDistances(eye);
    // Stable: a distance that is not a number must not upset the sort.
    std::stable_sort(fields.begin(), fields.end(), GrassFieldFartherFirst);
    for (GrassField* pField : fields)
        pField->Render();
}

void CTarnholm::RenderSkybox(IDirect3DDevice9* pDevice)
{
    GeomObject* pSkybox = m_FrameValues.pSkybox;
    if (!pSkybox)
        return;
    pSkybox->SetVisible(true, true);
    for (int i = 0; i < pSkybox->GetMeshCount(); ++i)
        pSkybox->RenderMesh(pDevice, i);
    pSkybox->SetVisible(false, true);
}

void CTarnholm::DrawOverlayPicture(IDirect3DTexture9* pTexture, const std::string& prefix)
{
    const auto Value = [&](const char* name) { return *m_Tuning.GetValuePtr(prefix + name); };
    const float enable = Value("Enable");
    const int x = TuningTruncToInt(Value("X"));
    const int y = TuningTruncToInt(Value("Y"));
    const int width = TuningTruncToInt(Value("Width"));
    const int height = TuningTruncToInt(Value("Height"));
    const int alpha = TuningTruncToInt(Value("Alpha"));
    if (enable == 0.0f)
        return;
    const RECT rect = {x, y, TuningTruncToInt(static_cast<double>(x) + width),
                       TuningTruncToInt(static_cast<double>(y) + height)};
    DXUtil::DrawTexturedRect(m_pd3dDevice, rect, pTexture, static_cast<DWORD>(alpha) & 0xFF, D3DBLEND_SRCALPHA,
                             D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
}
