// The product's names, its construction and destruction, the per-frame
// update, and the defaults and features chosen by the graphics hardware.
#include "Tarnholm.h"

#include <cmath>

#include "Engine/Scene.h"
#include "GrassController.h"
#include "HardwareDefaults.h"
#include "Sound/MusicPlayer.h"
#include "TuningColours.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace
{
// Seconds of the fade-in after the start.
const double FadeInSeconds = 3.0;
const float Pi = 3.14159265f;
}  // namespace

CTarnholm::CTarnholm(const std::string& commandLine)
    : CScreensaverApp(commandLine),
      m_pSkyboxScene(nullptr),
      m_bLeaves(true),
      m_bSkybox2048(true),
      m_bSunRays(true),
      m_pGrass(nullptr),
      m_pLeaves(nullptr),
      m_pAmbientSound(nullptr),
      m_pRiverSound(nullptr),
      m_bMusicStartPending(true),
      m_bAmbientStartPending(true),
      m_bRiverStartPending(true),
      m_bNoCameraLogged(false),
      m_QueryVideoMemory([this] { return GetVideoMemorySize(); })
{
    m_strName = "Tarnholm";
    m_strTitle = m_strName + " 3D Screensaver";
    m_strWallpaperTitle = m_strName + " 3D Animated Wallpaper";
    m_strShortName = "tarnholm";
    m_strVersion = "1.0";
}

CTarnholm::~CTarnholm()
{
    // After the device has gone: the scene's textures and buffers only drop
    // their last references, and its materials find no effect manager to
    // leave.
    delete m_pSkyboxScene;
    m_pSkyboxScene = nullptr;
    // Only when the frame's release did not run.
    DeleteSceneObjects();
}

HRESULT CTarnholm::UpdateFrame()
{
    const double t = m_FrameClock.GetTime();
    if (t < FadeInSeconds)
    {
        const float k = static_cast<float>(t / FadeInSeconds);
        m_fFade = sinf(k * Pi * 0.5f);
        if (m_bSoundsReady)
            SetSoundsVolume(static_cast<int>(k * 100.0f), false);
        if (m_bMusicReady && m_pMusicPlayer)
        {
            const unsigned musicVolume = m_Settings.GetValue("MusicVolumePercentage").GetUInt();
            m_pMusicPlayer->SetVolume(static_cast<int>(static_cast<float>(musicVolume) * m_fFade));
            if (m_bMusicStartPending)
            {
                m_bMusicStartPending = false;
                m_pMusicPlayer->SetVolume(0);
                m_pMusicPlayer->Play(m_Settings.GetValue("UsePlaylist").GetInt() == 0, false);
            }
        }
    }
    else if (!(*m_Tuning.GetValuePtr("ControlledCamera.Enable") > 0.0f))
    {
        // The ambience dips with every camera switch; the music does not.
        SetSoundsVolume(static_cast<int>(m_CameraSelector.GetFade() * 100.0f), false);
    }
    UpdateSounds();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Update();
    return S_OK;
}

void CTarnholm::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();

    // The first reading of the settings comes before the adapters are known;
    // the one that counts follows their enumeration.
    HardwareFacts facts = {0, 0, 0};
    if (m_dwNumAdapters > 0)
    {
        const DWORD adapter = m_dwCurrentMonitor < m_dwNumAdapters ? m_dwCurrentMonitor : 0;
        facts.nVideoMemoryMB = static_cast<unsigned>(m_QueryVideoMemory()) >> 20;
        const DWORD version = m_d3dCaps.PixelShaderVersion;
        facts.nPixelShader = static_cast<int>(D3DSHADER_VERSION_MAJOR(version) * 10 + D3DSHADER_VERSION_MINOR(version));
        facts.dwVendorId = m_Adapters[adapter].d3dAdapterIdentifier.VendorId;
    }
    const int quality = ApplyHardwareDefaults(facts, m_Settings);
    CLog::Printf(&g_Log, "Hardware defaults: video memory %u MB, pixel shader %i, vendor 0x%04X: graphics quality %i\n",
                 facts.nVideoMemoryMB, facts.nPixelShader, static_cast<unsigned>(facts.dwVendorId), quality);
}

void CTarnholm::ApplyGraphicsQuality()
{
    const int quality = m_Settings.GetValue("GraphicsQuality").GetInt();
    const QualityFeatures features = GetQualityFeatures(quality);
    // The scene loads after the frame's device set-up read HighQualityTextures:
    // the quality decides the texture size instead.
    m_bHighQualityTextures = features.bFullSizeTextures ? 1 : 0;
    m_bLeaves = features.bLeaves;
    m_bSkybox2048 = features.bSkybox2048;
    m_bSunRays = features.bSunRays;
}

void CTarnholm::SetBackgroundColour(float r, float g, float b)
{
    m_BackgroundColour = TuningColour(r, g, b);
}

void CTarnholm::RegenerateGrass(int quality)
{
    if (m_pGrass)
        m_pGrass->Regenerate(quality);
}
