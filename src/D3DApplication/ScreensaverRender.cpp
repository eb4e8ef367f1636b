// The frame's part of every frame (clear, the product's scene inside the
// letterbox, the overlay texts, the statistics) and the release of what the
// run made.
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Engine/EffectManager.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "Graphics/TuningPanelCanvas.h"
#include "Sound/DirectSound.h"
#include "Sound/MusicPlayer.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/TuningUtils.h"
#include "Utils/WindowsHelpers.h"

namespace
{
const float Megabyte = 1048576.0f;
// The frame-rate text's place in the 1024 x 768 design space.
const float FPSTextPosition = 8.0f;

// True only for the depth formats that carry stencil bits, so Render adds a stencil clear just for
// those; a D24X8 or D16 surface gets a depth-only clear.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D15S1 || format == D3DFMT_D24FS8;
}

// Reads a tuning value and keeps its low byte through TuningLowByte, giving one 0–255 colour
// channel; the pointer GetValuePtr returns is dereferenced as it is.
DWORD TuningByte(TuningControl& tuning, const char* key)
{
    return TuningLowByte(*tuning.GetValuePtr(key));
}

// The seconds the balloon of a stopped wallpaper shows.
const float WallpaperStoppedBalloonSeconds = 3.0f;
}  // namespace

// Render calls this every frame, but the flag lets the tuning be copied into these members only on
// the first call, so later tuning changes don't reach them while the flag stays set.
void CScreensaverApp::ReadOverlayTuning()
{
    if (m_bOverlayTuningRead)
        return;
    m_bOverlayTuningRead = true;
    // The tuning values are floats used as switches: the panel shows only when both are above 0.5.
    m_bTuningPanelShown =
        *m_Tuning.GetValuePtr("Tuning.EnableDraw") > 0.5f && *m_Tuning.GetValuePtr("EnableControl") > 0.5f;
    m_fTextShadowShiftX = *m_Tuning.GetValuePtr("NamesTextShadowShiftX");
    m_fTextShadowShiftY = *m_Tuning.GetValuePtr("NamesTextShadowShiftY");
    // The colour is packed opaque from the logo channels; Render unpacks its red, green and blue
    // bytes back into 0–1 floats for the FPS text.
    m_FPSTextColour = D3DCOLOR_ARGB(255, TuningByte(m_Tuning, "LogoColorR"), TuningByte(m_Tuning, "LogoColorG"),
                                    TuningByte(m_Tuning, "LogoColorB"));
}

// Takes the "Tuning" group's panel settings, overrides the background switch and multiplies the
// font by the frame's text scale. The canvas writes into m_Text, so the panel's text is drawn
// together with the other overlay text in Render's single m_Text.Draw.
void CScreensaverApp::DrawTuningPanel()
{
    TuningControl::CPanelSettings settings = m_Tuning.ReadPanelSettings("Tuning");
    settings.m_bEnableBackground = *m_Tuning.GetValuePtr("Tuning.EnableBackground") > 0.5f;
    settings.m_FontScale *= m_fTextScale;
    CTuningPanelCanvas canvas(m_Text);
    m_Tuning.DrawPanel(canvas, settings);
}

// The shadow shift is held in design units and scaled per axis into screen pixels; for example, a
// shift of 2 with m_fScaleX of 1.5 gives an offset of 3.
void CScreensaverApp::DrawOnScreenMessages()
{
    COnScreenMessages& messages = COnScreenMessages::GetInstance();
    messages.shadowOffsetX = m_fTextShadowShiftX * m_fScaleX;
    messages.shadowOffsetY = m_fTextShadowShiftY * m_fScaleY;
    messages.Draw(m_Text);
}

// The first frame's time is taken before anything else, and DestroyDeviceObjects measures its
// average FPS from it.
HRESULT CScreensaverApp::Render()
{
    if (m_bFirstRender)
        m_fFirstFrameTime = static_cast<float>(m_FrameClock.GetTime());
    ReadOverlayTuning();

    // All drawing, the frame count and the FPS extremes depend on BeginScene succeeding; the
    // first-render log and the wallpaper check below run either way.
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        CStateManager* pCache = CStateManager::Instance();
        // The clears run with all four channels writable (0xF), so alpha is cleared too; the mask
        // drops back to 7 before the scene.
        pCache->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);

        DWORD clearFlags = D3DCLEAR_TARGET;
        IDirect3DSurface9* pDepth = nullptr;
        // Depth is cleared only when a depth-stencil surface is bound; GetDepthStencilSurface adds
        // a reference, which is released once the format has been read.
        if (SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&pDepth)) && pDepth)
        {
            D3DSURFACE_DESC desc;
            clearFlags |= D3DCLEAR_ZBUFFER;
            if (SUCCEEDED(pDepth->GetDesc(&desc)) && HasStencil(desc.Format))
                clearFlags |= D3DCLEAR_STENCIL;
            pDepth->Release();
        }
        const bool bLetterbox = m_bWidescreen || m_bSuperWide;
        // With a letterbox and a non-black background, the whole target is cleared to black and
        // then only the letterbox viewport gets the background colour, which leaves black bars.
        // With a zero colour, one full clear gives the same picture.
        if (bLetterbox && m_BackgroundColour != 0)
        {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_WidescreenViewport);
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_BackgroundColour, 1.0f, 0);
            // Clear is limited to the current viewport, so the full viewport is restored before
            // the code that follows.
            m_pd3dDevice->SetViewport(&m_FullViewport);
        }
        else
        {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_BackgroundColour, 1.0f, 0);
        }
        // 7 keeps red, green and blue writes and turns alpha writes off for the rest of the frame.
        pCache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_bFirstFrameRendered = 1;

        // The scene is drawn inside the letterbox whenever either wide mode is on.
        if (bLetterbox)
            m_pd3dDevice->SetViewport(&m_WidescreenViewport);
        RenderScene();
        // Alone, the super-wide letterbox keeps the overlays inside it.
        if (m_bWidescreen)
            m_pd3dDevice->SetViewport(&m_FullViewport);

        // The listener follows the camera only once InitSounds has set m_bSoundsReady.
        if (m_bSoundsReady)
            UpdateSoundListener();
        if (m_bTuningPanelShown)
            DrawTuningPanel();

        // The text is queued twice: first black at the position, then in colour moved back by the
        // shadow shift. The black copy therefore shows as a shadow; with a shift of 2 and a scale
        // of 1, the colour is at 6 and the shadow at 8.
        if (m_bShowFPS)
        {
            const std::string text = FormatString("FPS: %4.1f", m_fFPS);
            const float x = FPSTextPosition * m_fScaleX;
            const float y = FPSTextPosition * m_fScaleY;
            m_Text.AddText(text, x, y, 0.0f, 0.0f, 0.0f, 0.0f, m_fTextScale);
            m_Text.AddText(text, x - m_fTextShadowShiftX * m_fScaleX, y - m_fTextShadowShiftY * m_fScaleY,
                           ((m_FPSTextColour >> 16) & 0xFF) / 255.0f, ((m_FPSTextColour >> 8) & 0xFF) / 255.0f,
                           (m_FPSTextColour & 0xFF) / 255.0f, 1.0f, m_fTextScale);
        }
        DrawOnScreenMessages();

        // All queued text is drawn in one pass and the queue is emptied, so nothing carries over
        // into the next frame.
        m_Text.Draw();
        m_Text.Clear();
        m_pd3dDevice->EndScene();

        ++m_nFrameCount;
        const float fps = m_fFPS;
        // Rates of 1 or less stay out of the extremes; the first rate that counts seeds both the
        // lowest and the highest.
        if (fps > 1.0f)
        {
            if (!m_bFPSMeasured)
            {
                m_bFPSMeasured = true;
                m_fLowestFPS = fps;
                m_fHighestFPS = fps;
            }
            m_fLowestFPS = fps < m_fLowestFPS ? fps : m_fLowestFPS;
            m_fHighestFPS = fps > m_fHighestFPS ? fps : m_fHighestFPS;
        }
    }

    // The memory report is written to the log once, after the first frame, whether or not its
    // scene began.
    if (m_bFirstRender)
    {
        m_bFirstRender = false;
        CStateManager* pCache = CStateManager::Instance();
        CLog::Printf(&g_Log, "Total video memory used: %.1f\n", pCache->GetTotalMemory() / Megabyte);
        CLog::Printf(&g_Log, " vertex buffers: %.1f\n", pCache->GetVertexBufferMemory() / Megabyte);
        CLog::Printf(&g_Log, " index buffers: %.1f\n", pCache->GetIndexBufferMemory() / Megabyte);
        CLog::Printf(&g_Log, " created textures: %.1f\n", pCache->GetCreatedTextureMemory() / Megabyte);
        CLog::Printf(&g_Log, " loaded textures: %.1f\n", pCache->GetLoadedTextureMemory() / Megabyte);
    }

    // While active, a wallpaper run stops itself when the desktop wallpaper has been changed, and
    // tells the user so in a tray balloon for three seconds.
    if (m_bWallpaperMode && IsDesktopWallpaperChanged() && m_bActive)
    {
        StopWallpaper();
        ShowTrayBalloon(WallpaperStoppedBalloonSeconds, TRANSLATABLE("Wallpaper has been stopped."));
    }
    return S_OK;
}

HRESULT CScreensaverApp::DestroyDeviceObjects()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);

    // The average is the frame count over the seconds since the first frame; for example, 600
    // frames in 20 seconds prints 30.0.
    if (m_nFrameCount > 0 && m_FrameClock.GetTime() - m_fFirstFrameTime > 0.0)
    {
        const double seconds = m_pFrameTimer->GetTime() - m_fFirstFrameTime;
        CLog::Printf(&g_Log, "\n");
        CLog::Printf(&g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                     seconds > 0.0 ? m_nFrameCount / seconds : 0.0, m_fLowestFPS, m_fHighestFPS);
        CLog::Printf(&g_Log, "\n");
    }

    // Only switches changed during the run are written back, as the typed texts "2: 0" or "2: 1"
    // in the product key.
    if (m_bShowFPSChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "ShowFPS",
                            FormatString("2: %u", m_bShowFPS != 0 ? 1u : 0u), true);
    if (m_bWidescreenChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "WidescreenMode",
                            FormatString("2: %u", m_bWidescreen != 0 ? 1u : 0u), true);

    CLog::Printf(&g_Log, "Deleting resources...\n");
    // Scene objects go before the scene itself, and the sounds before DirectSound is released.
    DeleteSceneObjects();
    CLog::Printf(&g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    CLog::Printf(&g_Log, "Delete sounds\n");
    DeleteSounds();
    CLog::Printf(&g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();

    CLog::Printf(&g_Log, "Releasing managers\n");
    EffectManager::DestroyInstance();
    ReleaseLoadingLogo();
    // The splash picture holds the device; a run closed before its fade ended
    // still has it.
    delete m_pSplash;
    m_pSplash = nullptr;
    // The state manager's device objects are invalidated only after the objects above that use
    // them have been deleted.
    CStateManager::Instance()->InvalidateDeviceObjects();
    // The texture maps' process-wide cubes and format checker hold the device.
    Map::ReleaseProcessResources();
    CLog::Printf(&g_Log, "Deleting resources completed\n");

    // Each handle is closed once and set to null, so a repeated call skips it; the desktop key
    // gets the same treatment below.
    for (HANDLE* pHandle : {&m_hQuitEvent, &m_hPauseEvent, &m_hDesktopChangeEvent})
    {
        if (*pHandle)
        {
            CloseHandle(*pHandle);
            *pHandle = nullptr;
        }
    }
    if (m_hDesktopKey)
    {
        RegCloseKey(m_hDesktopKey);
        m_hDesktopKey = nullptr;
    }
    return S_OK;
}
