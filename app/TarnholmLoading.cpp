// Loading the woodland: the main scene and the sky box scene, the progress
// total, the cameras, the sounds, the sky box, the leaves, the grass, the sun
// rays and the two tuning bindings.
#include <d3d9.h>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/TexMap.h"
#include "GrassController.h"
#include "Tarnholm.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace
{
const char* const MainPack = "tarnholm.SSS";
const char* const Skybox2048Pack = "Skybox2048.sss";
const char* const Skybox1024Pack = "Skybox1024.sss";
const char* const SkyboxObject = "Skybox01";
// The progress steps of the woodland's sounds.
const unsigned SoundLoadingSteps = 403;
}  // namespace

void CTarnholm::LoadScene()
{
    ApplyGraphicsQuality();

    m_pMainScene = new Scene(m_pd3dDevice);
    Scene* pSkyboxScene = new Scene(m_pd3dDevice);
    delete m_pSkyboxScene;
    m_pSkyboxScene = pSkyboxScene;

    CLog::Printf(&g_Log, "Loading scene...\n");
    // The loading screen expects the 2048-pixel sky box whichever pack loads.
    m_nLoadingTotal += m_pMainScene->ParseSceneFile(MainPack);
    m_nLoadingTotal += m_pSkyboxScene->ParseSceneFile(Skybox2048Pack);
    if (!m_bSkybox2048)
        m_pSkyboxScene->DiscardParsedPack(Skybox2048Pack);
    m_nLoadingTotal += GetSoundLoadingSteps();

    Material::DisableBumpMaps();
    m_pMainScene->Load(MainPack, this);
    // Cameras, sounds and leaves look at world positions.
    m_pMainScene->GetRoot()->Update();

    CLog::Printf(&g_Log, "Init cameras\n");
    InitCameras();
    CLog::Printf(&g_Log, "Init sounds\n");
    InitSounds();
    CLog::Printf(&g_Log, "Init skybox\n");
    InitSkybox();
    if (m_bLeaves)
    {
        CLog::Printf(&g_Log, "Init leaves\n");
        InitLeaves();
    }
    CLog::Printf(&g_Log, "Init grass\n");
    InitGrass();
    CLog::Printf(&g_Log, "Init sun rays\n");
    if (m_bSunRays)
        InitSunRays();
    else
        HideSunRays();

    m_Tuning.AddCallback3("BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B",
                          [this](float r, float g, float b) { SetBackgroundColour(r, g, b); });
    m_pMainScene->RegisterTuning(&m_Tuning, "Scene.");
}

unsigned CTarnholm::GetSoundLoadingSteps()
{
    return m_Settings.GetValue("DisableSound").GetInt() == 0 ? SoundLoadingSteps : 0;
}

void CTarnholm::InitCameras()
{
    const float nearPlane = *m_Tuning.GetValuePtr("ControlledCamera.NearPlane");
    const float farPlane = *m_Tuning.GetValuePtr("ControlledCamera.FarPlane");
    for (Scene::ObjectIterator<Camera> it(m_pMainScene->GetRegistry(), ".*"); !it.IsEnd(); ++it)
    {
        it->SetAspectRatio(m_fAspectRatio);
        it->SetNearPlane(nearPlane);
        it->SetFarPlane(farPlane);
        TCameraInfo info;
        if (CCameraSelector::MakeCameraInfo(*it, &info))
            m_CameraSelector.AddCamera(info);
    }
    ReadCameraSelectorParameters();
}

void CTarnholm::ReadCameraSelectorParameters()
{
    m_CameraSelector.SetInitialGroup(*m_Tuning.GetValuePtr("CameraSelector.InitialCameraGroup"));
}

void CTarnholm::InitSkybox()
{
    // The sky box keeps its full size and a single level whatever the quality.
    MipLevelSettings& mipLevels = Map::GetMipLevelSettings();
    const int diffuseLevels = mipLevels.nDiffuse;
    mipLevels.nDiffuse = 1;
    Map::SetTextureSizeModifier(nullptr);

    const char* const pack = m_bSkybox2048 ? Skybox2048Pack : Skybox1024Pack;
    m_pSkyboxScene->Load(pack, this);
    CLog::Printf(&g_Log, "Loading %s\n", pack);

    mipLevels.nDiffuse = diffuseLevels;
    Map::SetTextureSizeModifier(this);

    GeomObject* pSkybox = m_pSkyboxScene->GetGeomObject(SkyboxObject);
    if (!pSkybox || pSkybox->GetMeshCount() == 0)
    {
        // A pack that did not load has said so already.
        if (m_pSkyboxScene->GetItemCount() > 0)
            CLog::Printf(&g_Log, "Warning: %s holds no sky box \"%s\" with meshes\n", pack, SkyboxObject);
        return;
    }
    // Drawn first and around everything: it hides nothing.
    pSkybox->SetZWrite(FALSE);
    for (int i = 0; i < pSkybox->GetMeshCount(); ++i)
        pSkybox->GetMesh(i)->SetCullTest(false);
}

void CTarnholm::InitGrass()
{
    m_pGrass = new GrassController(m_pMainScene, &m_d3dCaps, &m_Tuning, "Grass",
                                   m_Settings.GetValue("GraphicsQuality").GetInt(), "Ambient.Grass");
}

void CTarnholm::InitSunRays()
{
    m_SunRays.CollectRays(*m_pMainScene, m_RenderQueue);
    m_SunRays.BindTuning(m_Tuning);
}

void CTarnholm::HideSunRays()
{
    RenderQueue& queue = m_pMainScene->GetRenderQueue();
    for (Scene::ObjectIterator<GeomObject> it(m_pMainScene->GetRegistry(), "bb_Ray.*"); !it.IsEnd(); ++it)
    {
        it->SetVisible(false, true);
        queue.Remove(*it);
    }
}
