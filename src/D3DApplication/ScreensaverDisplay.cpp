// The frame around the device: the display mode of each adapter, and once
// the device exists its objects: overlay font, letterbox, gamma, texture
// quality and filtering, hot keys, frame-rate limit, the wallpaper's tray
// icon and desktop watch, the scene and the sounds.
#include <algorithm>

#include "D3DApplication/DisplayLayout.h"
#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/D3DFormats.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Sound/MusicPlayer.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// The overlay text is 15 pixels high on a 768-line screen.
const float OverlayLineHeight = 15.0f;
const float OverlayDesignHeight = 768.0f;
// Written to the red, green and blue channels of m_TextColour, with alpha 1.
const float OverlayGrey = 110.0f / 255.0f;
// Gamma 1.0 (GammaControl 50) leaves the system's ramp alone.
const int NeutralGammaControl = 50;
// Devices whose linear mip filter is not to be trusted.
const DWORD PointMipDevices[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};
// SetTextureFiltering writes its filters to sampler stages 0 to 7.
const int Samplers = 8;
// The tray icon.
const UINT TrayIconId = 15;
// Set as the tray icon's callback message in StartWallpaperServices, so events on the icon come to
// m_hWnd under this id.
const UINT TrayCallbackMessage = 0x7E8;
// Resource id of the icon that StartWallpaperServices loads at the system's small-icon size for
// the tray.
const WORD ApplicationIcon = 100;
// The step that completes the loading progress.
const unsigned LoadingFinished = 100000;

// The filter of the best kind the caps allow; 0 when none.
DWORD ChooseFilter(DWORD caps, bool bAnisotropic, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap)
{
    // Anisotropic filtering needs both the setting and the cap. Without them the choice falls to
    // linear, then to point.
    if (bAnisotropic && (caps & anisotropicCap))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linearCap)
        return D3DTEXF_LINEAR;
    if (caps & pointCap)
        return D3DTEXF_POINT;
    // A result of 0 makes SetTextureFiltering leave that sampler state untouched.
    return 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// Display mode

void CScreensaverApp::SelectDisplayMode(DWORD adapter)
{
    // Indexes outside the enumerated adapters or past the fixed array are ignored, so m_Adapters
    // is never read out of range.
    if (adapter >= m_dwNumAdapters || adapter >= MaxAdapters)
        return;
    AdapterRecord& record = m_Adapters[adapter];
    record.dwCurrentDevice = 0;

    // Each setting is read with the adapter index appended, such as "ModeWidth1" for adapter 1,
    // and the plain name is given as the second key.
    const std::string number = FormatString("%i", static_cast<int>(adapter));
    const int useDesktop = m_Settings.GetValueOr("UseDesktopRes" + number, "UseDesktopRes").GetInt();
    D3DDISPLAYMODE mode;
    mode.Width = static_cast<UINT>(m_Settings.GetValueOr("ModeWidth" + number, "ModeWidth").GetInt());
    mode.Height = static_cast<UINT>(m_Settings.GetValueOr("ModeHeight" + number, "ModeHeight").GetInt());
    // The refresh rate is never taken from the settings and is searched for as 0.
    mode.RefreshRate = 0;
    mode.Format = static_cast<D3DFORMAT>(m_Settings.GetValueOr("ModeFormat" + number, "ModeFormat").GetInt());
    // The desktop-resolution setting, and wallpaper mode in every case, replace the stored width,
    // height and format with the adapter's current mode.
    if (useDesktop != 0 || m_bWallpaperMode)
        m_pD3D->GetAdapterDisplayMode(record.uOrdinal, &mode);

    // The matching mode index becomes the current mode of device record 0, which dwCurrentDevice
    // was just set to.
    record.devices[0].dwCurrentMode = FindDisplayMode(adapter, mode.Width, mode.Height, 0, mode.Format);

    // A negative index means no monitor matched, and an empty name is logged.
    const int monitor = FindMonitorOfAdapter(adapter);
    CLog::Printf(&g_Log, "Monitor %s:\n", monitor >= 0 ? m_Monitors[monitor].szMonitorText : "");
    CLog::Printf(&g_Log, useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
                 mode.Width, mode.Height, GetD3DFormatName(mode.Format));

    const char* formatName = GetD3DFormatName(mode.Format);
    CLog::Printf(&g_Log, "Supported texture formats for %s:\n", formatName);
    // Each count runs under the log heading printed before it: plain textures, then depth/stencil
    // formats, then render-target textures, all for the chosen mode's format.
    CountTextureFormats(0, mode.Format);
    CLog::Printf(&g_Log, "\n");
    CLog::Printf(&g_Log, "Supported depth/stencil buffer formats for %s:\n", formatName);
    CountDepthFormats(mode.Format);
    CLog::Printf(&g_Log, "\n");
    CLog::Printf(&g_Log, "Supported render target texture formats for %s:\n", formatName);
    CountTextureFormats(D3DUSAGE_RENDERTARGET, mode.Format);
    CLog::Printf(&g_Log, "\n");
}

// ---------------------------------------------------------------------------
// Device objects

HRESULT CScreensaverApp::InitDeviceObjects()
{
    // Runs first, before anything below reads m_Tuning or the scene is loaded.
    BindDeviceTuning();
    // This object receives the loading progress before LoadScene reports any.
    g_pLoadingProgressHandler = this;

    D3DVIEWPORT9 viewport;
    memset(&viewport, 0, sizeof(viewport));
    m_pd3dDevice->GetViewport(&viewport);
    // An out-of-range m_dwCurrentMonitor falls back to adapter 0's desktop mode.
    const D3DDISPLAYMODE& desktop = m_Adapters[m_dwCurrentMonitor < MaxAdapters ? m_dwCurrentMonitor : 0].d3ddmDesktop;
    // A zero desktop height gives an aspect of 0 instead of dividing by zero.
    const float desktopAspect =
        desktop.Height ? static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) : 0.0f;
    // Every layout result is copied into members. The W hot key later toggles m_bWidescreen and
    // m_fAspectRatio between these stored values.
    const DisplayLayout layout =
        ComputeDisplayLayout(viewport, GetMonitorAspectRatio(), m_Settings, desktopAspect, m_bWallpaperMode);
    m_FullViewport = layout.fullViewport;
    m_WidescreenViewport = layout.widescreenViewport;
    m_fWidescreenAspect = layout.fWidescreenAspect;
    m_bSuperWide = layout.bSuperWide;
    m_bWidescreen = layout.bWidescreen;
    m_fAspectRatio = layout.fAspectRatio;
    m_bWideMonitor = layout.bWideMonitor;

    // Must come after the present parameters are known, because the text scale uses the
    // back-buffer height.
    LoadOverlayFont();
    m_pStateManager = CStateManager::Instance();

    ApplyGamma();
    ApplyTextureQuality();

    // Hides the pointer only for a full-screen screensaver without ShowCursor. WM_SETCURSOR
    // repeats this on every cursor update.
    if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursor)
        SetCursor(nullptr);

    SetTextureFiltering();
    AddHotKeys();

    // The wallpaper keeps its current frame-rate limit. CustomFPSLimit applies only outside
    // wallpaper mode.
    if (!m_bWallpaperMode)
        ApplyCustomFrameRateLimit();

    // The tray icon and the desktop watch are set up only when the wallpaper is really drawn to
    // the desktop.
    if (m_bWallpaperMode && m_bWallpaperTarget)
        StartWallpaperServices();

    // A back-buffer-sized render target. If Init fails it is deleted and m_pSplash stays null, so
    // later users must allow null.
    m_pSplash = new CRenderToTexture;
    if (FAILED(m_pSplash->Init(m_pd3dDevice, m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight)))
    {
        delete m_pSplash;
        m_pSplash = nullptr;
    }

    LoadScene();

    if (m_bMusicWanted || m_bSoundsWanted)
    {
        CLog::Printf(&g_Log, "Sound initialization...\n");
        InitSounds();
        CLog::Printf(&g_Log, "Sound initialization completed\n");
    }
    // Sounds and music are loaded unmuted and then toggled to muted when the user has not enabled
    // them in the wallpaper.
    if (m_bWallpaperMode)
    {
        if (m_bSoundsReady && !IsSoundsInWallpaper())
            SoundObject::ToggleMuteAll();
        if (m_bMusicReady && m_pMusicPlayer && !IsMusicInWallpaper())
            m_pMusicPlayer->ToggleMute();
    }

    // With the F key disabled the counter is never shown, whatever ShowFPS says.
    m_bShowFPS = m_bFPSKeyDisabled ? 0 : (m_Settings.GetValue("ShowFPS").GetInt() != 0);

    // A mismatch between counted and expected loading steps is only logged. For example, 950 of
    // 1000 wraps in unsigned arithmetic, and the cast to int prints diff. -50.
    if (m_nLoadingProgress != m_nLoadingTotal)
        CLog::Printf(&g_Log, "Loading index: %u of %u (diff. %i)\n", m_nLoadingProgress, m_nLoadingTotal,
                     static_cast<int>(m_nLoadingProgress - m_nLoadingTotal));
    // The finished step draws the loading screen at its end state.
    DrawLoadingScreen(LoadingFinished);
    return S_OK;
}

void CScreensaverApp::BindDeviceTuning()
{
    CDebugInfo::GetInstance()->BindTextArea(m_Tuning);
    Mesh::RegisterTuning(m_Tuning);
    // The tuning text holds it; without one, the bias multi-pass materials want.
    m_Tuning.GetValue("MultipassDepthBias", -0.00001f);
    RegisterOmniDepthBias(m_Tuning);
}

void CScreensaverApp::ApplyGamma()
{
    const int gammaControl = m_Settings.GetValue("GammaControl").GetInt();
    // GammaControl maps linearly to gamma: 0 gives 0.5, 50 gives 1.0 and 100 gives 1.5.
    m_fGamma = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    // Gamma 1.0 and below use the scale ramp; above 1.0 the power ramp is used.
    if (gammaControl != NeutralGammaControl)
        DXUtil::SetGammaRamp(m_pd3dDevice, m_fGamma <= 1.0f ? DXUtil::GammaScale : DXUtil::GammaPower, m_fGamma);
}

void CScreensaverApp::ApplyTextureQuality()
{
    // An integer GraphicsQuality takes precedence, and a value of 2 or more means high-quality
    // textures. Otherwise the HighQualityTextures flag is used as stored.
    if (m_Settings.HasValue("GraphicsQuality", Node::TypeInt))
        m_bHighQualityTextures = m_Settings.GetValue("GraphicsQuality").GetInt() >= 2;
    else
        m_bHighQualityTextures = m_Settings.GetValue("HighQualityTextures").GetInt();
    Map::SetTextureSizeModifier(this);
}

void CScreensaverApp::AddHotKeys()
{
    // All keys share one handler, and each key's virtual-key code is its parameter, so OnHotKey
    // can switch on it.
    const auto handler = [this](void* pParam) { return OnHotKey(pParam); };
    const auto Add = [&](int vkey, const char* keyText, const char* description) {
        AddHotKey(vkey, 0, WM_KEYDOWN, keyText, Translate(description), handler, vkey);
    };
    Add(VK_F1, "F1", TRANSLATABLE("- Help"));
    // W is only offered without a wide monitor, F only when it is not disabled, and S only outside
    // the wallpaper. OnHotKey checks W and F again.
    if (!m_bWideMonitor)
        Add('W', "W", TRANSLATABLE("- Widescreen emulation"));
    if (!m_bFPSKeyDisabled)
        Add('F', "F", TRANSLATABLE("- Show FPS"));
    Add('M', "M", TRANSLATABLE("- Mute"));
    Add('P', "P", TRANSLATABLE("- Take a screenshot to My Pictures"));
    if (!m_bWallpaperMode)
        Add('S', "S", TRANSLATABLE("- Open settings"));
    if (IsMakerFlagOn("EnableVideoRecording"))
        Add(VK_F9, "F9", TRANSLATABLE("- Start/stop video recording"));
}

void CScreensaverApp::ApplyCustomFrameRateLimit()
{
    std::string text;
    if (!ReadMakerFlag("CustomFPSLimit", &text))
        return;
    int limit = 0;
    if (!ParseFrameRateLimit(text, &limit))
    {
        // Kept as if the value were missing.
        CLog::Printf(&g_Log, "Warning: CustomFPSLimit is not a frame rate: \"%.64s\"\n", text.c_str());
        return;
    }
    // 0 or less leaves the limit the window's monitor chose.
    if (limit > 0)
        m_fFrameRateLimit = static_cast<float>(limit);
}

void CScreensaverApp::StartWallpaperServices()
{
    // The background bitmap is shown only once the desktop renderer reports ready.
    if (m_pRenderToDesktop && m_pRenderToDesktop->m_bReady)
        m_pRenderToDesktop->ShowBackgroundBitmap();
    ReadAutorun();

    // Zeroed first so every field not set below, and the tip buffer, start empty.
    memset(&m_TrayIcon, 0, sizeof(m_TrayIcon));
    m_TrayIcon.cbSize = sizeof(m_TrayIcon);
    m_TrayIcon.hWnd = m_hWnd;
    m_TrayIcon.uID = TrayIconId;
    m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIcon.uCallbackMessage = TrayCallbackMessage;
    m_TrayIcon.uVersion = NOTIFYICON_VERSION;
    m_TrayIcon.hIcon = static_cast<HICON>(LoadImageA(m_hInstance, MAKEINTRESOURCEA(ApplicationIcon), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // Copies at most 127 characters plus the terminator into the 128-character tip.
    lstrcpynA(m_TrayIcon.szTip, m_strWallpaperTitle.c_str(), 128);
    m_pDesktopShell->Shell_NotifyIconA(NIM_ADD, &m_TrayIcon);

    // The registered id lets the window recognise the broadcast sent when the taskbar is
    // recreated.
    m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    // The user's current wallpaper path is read before the desktop is drawn over.
    ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", &m_strSavedWallpaper, false);

    // An auto-reset, unsignalled event. RegNotifyChangeKeyValue signals it once, asynchronously,
    // when a value under Control Panel\Desktop is written, and the watch must be armed again after
    // each signal.
    m_hDesktopChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A key that fails to open is stored as null, so the watch is simply not started.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_NOTIFY, &m_hDesktopKey) != ERROR_SUCCESS)
        m_hDesktopKey = nullptr;
    if (m_hDesktopKey && m_hDesktopChangeEvent)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hDesktopChangeEvent, TRUE);
}

void CScreensaverApp::LoadOverlayFont()
{
    // The Russian font comes only from resources. Other languages try a file first and fall back
    // to the resource of the same name.
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");
    // A font that never loaded leaves the scale (and draws no text).
    if (m_Font.GetLineHeight() > 0)
        m_fTextScale = static_cast<float>(m_d3dpp.BackBufferHeight) / OverlayDesignHeight * OverlayLineHeight /
                       static_cast<float>(m_Font.GetLineHeight()) * GetLineScale();
    m_TextColour[0] = OverlayGrey;
    m_TextColour[1] = OverlayGrey;
    m_TextColour[2] = OverlayGrey;
    m_TextColour[3] = 1.0f;
    m_Text.SetFont(&m_Font);
}

HRESULT CScreensaverApp::ResetDevice()
{
    // The global timer was paused when the device was lost.
    if (CStateManager::Instance()->ResetDevice(m_pAdapterPresentParams ? m_pAdapterPresentParams : &m_d3dpp))
        m_pGlobalTimer->Resume();
    // Sampler and render states are set again after the reset, since a Direct3D 9 device reset
    // discards them.
    SetTextureFiltering();
    return S_OK;
}

void CScreensaverApp::SetTextureFiltering()
{
    CStateManager* pCache = CStateManager::Instance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    const bool bAnisotropic = m_Settings.GetValue("DisableAnisotropicFiltering").GetInt() == 0;
    const DWORD magFilter = ChooseFilter(filterCaps, bAnisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                         D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD minFilter = ChooseFilter(filterCaps, bAnisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                         D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    for (int sampler = 0; sampler < Samplers; ++sampler)
    {
        if (magFilter)
            pCache->SetSamplerState(sampler, D3DSAMP_MAGFILTER, magFilter);
        if (minFilter)
            pCache->SetSamplerState(sampler, D3DSAMP_MINFILTER, minFilter);
    }

    // Mip filtering is set only if the card supports mipmaps. Devices listed in PointMipDevices
    // get point mip filtering even when linear is reported.
    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        const DWORD deviceId = m_Adapters[0].d3dAdapterIdentifier.DeviceId;
        const bool bPointDevice =
            std::find(std::begin(PointMipDevices), std::end(PointMipDevices), deviceId) != std::end(PointMipDevices);
        DWORD mipFilter = 0;
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !bPointDevice)
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        // When neither mip filter is supported, mipFilter stays 0 and the loop sets nothing.
        for (int sampler = 0; mipFilter && sampler < Samplers; ++sampler)
            pCache->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    }

    // These fixed states are sent on every call, so ResetDevice restores them along with the
    // filters.
    static const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } s_States[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& entry : s_States)
        pCache->SetRenderState(entry.state, entry.value);

    // The MipMapNumber tuning value is truncated to an int and used as the mip count for all four
    // map kinds.
    const int levels = static_cast<int>(*m_Tuning.GetValuePtr("MipMapNumber"));
    MipLevelSettings& settings = Map::GetMipLevelSettings();
    settings.nDiffuse = levels;
    settings.nLight = levels;
    settings.nDiffuseAlpha = levels;
    settings.nAlpha = levels;
}
