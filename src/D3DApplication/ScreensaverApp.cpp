// The screensaver frame: construction, the interfaces of its extra bases, the
// program texts, and the small helpers the other parts share.
#include "D3DApplication/ScreensaverApp.h"

#include <cstring>

#include "D3DApplication/ProductLanguage.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Sound/MusicPlayer.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// "%u.%u" of the program file's version resource; false when it has none.
bool ReadProgramVersion(std::string* pVersion)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns MAX_PATH when the name was cut short, so both an error and a
    // truncated path give up here instead of reading the version of a wrong file.
    if (length == 0 || length >= MAX_PATH)
        return false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    // A size of 0 means the file carries no version resource or the query failed, so no empty
    // block is allocated and read.
    if (size == 0)
        return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data()))
        return false;
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT infoSize = 0;
    // "\\" asks for the root block, the fixed file info; the size check refuses a block too short
    // to hold it. A dwFileVersionMS of 0x00020005 then formats as "2.5".
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&pInfo), &infoSize) || !pInfo ||
        infoSize < sizeof(VS_FIXEDFILEINFO))
        return false;
    *pVersion = FormatString("%u.%u", static_cast<unsigned>(HIWORD(pInfo->dwFileVersionMS)),
                             static_cast<unsigned>(LOWORD(pInfo->dwFileVersionMS)));
    return true;
}
}  // namespace

std::string g_ProductTitle;
void (*g_pfnReportSentHook)() = nullptr;

// m_strVersion starts as one 0x01 character and keeps it when ReadProgramVersion fails;
// m_fLineScale holds the four values GetLineScale picks by back-buffer width.
CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine.c_str()),
      m_strName("Simple"),
      m_strTitle(m_strName + " 3D Screensaver"),
      m_strShortName("simple"),
      m_strVersion(1, '\x01'),
      m_hInstanceMutex(nullptr),
      m_bPausedByScreensaver(0),
      m_hQuitEvent(nullptr),
      m_hPauseEvent(nullptr),
      m_TextColour{0.0f, 0.0f, 0.0f, 0.0f},
      m_fTextScale(1.0f),
      m_pMainScene(nullptr),
      m_pMusicPlayer(nullptr),
      m_bMusicWanted(1),
      m_bMusicReady(0),
      m_bSoundsWanted(1),
      m_bSoundsReady(0),
      m_bSoundsMutedByPause(0),
      m_bMusicMutedByPause(0),
      m_bTraySoundsChecked(1),
      m_bTrayMusicChecked(1),
      m_fGamma(1.0f),
      m_bShowFPS(0),
      m_bShowFPSChanged(0),
      m_bWidescreenChanged(0),
      m_pStateManager(nullptr),
      m_FrameClock(1.0f, 0.0f, GetGlobalTimer()),
      m_bWideMonitor(0),
      m_bFPSKeyDisabled(0),
      m_nLoadingProgress(0),
      m_nLoadingTotal(0),
      m_fAspectRatio(4.0f / 3.0f),
      m_bWidescreen(0),
      m_fWidescreenAspect(1.6f),
      m_bSuperWide(0),
      m_FullViewport(),
      m_WidescreenViewport(),
      m_nHelpTop(0),
      m_fLineScale{1.5f, 1.35f, 1.2f, 1.1f},
      m_BackgroundColour(D3DCOLOR_ARGB(255, 0, 0, 0)),
      m_bFirstFrameRendered(0),
      m_bHighQualityTextures(1),
      m_bOpenSettingsOnExit(0),
      m_uReloadMessage(0),
      m_nFirstMouseX(-1),
      m_nFirstMouseY(-1),
      m_nFrameCount(0),
      m_fLowestFPS(0.0f),
      m_fHighestFPS(0.0f),
      m_fFirstFrameTime(0.0f),
      m_hTrayMenuWindow(nullptr),
      m_uTaskbarCreatedMessage(0),
      m_bAutorun(0),
      m_bAutorunChanged(0),
      m_hDesktopChangeEvent(nullptr),
      m_hDesktopKey(nullptr),
      m_bLanguageChosen(false),
      m_bFirstRender(true),
      m_bFPSMeasured(false),
      m_bOverlayTuningRead(false),
      m_bTuningPanelShown(false),
      m_fTextShadowShiftX(0.0f),
      m_fTextShadowShiftY(0.0f),
      m_FPSTextColour(0)
{
    // The tray icon's data is zeroed here before anything fills it.
    memset(&m_TrayIcon, 0, sizeof(m_TrayIcon));
    m_Text.SetFont(&m_Font);

    // Switches anywhere in the command line, inside a path too.
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    const bool bAutorunSwitch = commandLine.find("/a") != std::string::npos;

    // The window size is the primary screen's size in pixels.
    m_dwWindowWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    m_dwWindowHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));

    // Only the wallpaper mode gets the limit of WallpaperFrameRate, 25 frames per second.
    if (m_bWallpaperMode)
        m_fFrameRateLimit = WallpaperFrameRate;

    std::string text;
    // The FPS key starts disabled; only outside the wallpaper mode can an EnableShowFPS of exactly
    // "1" enable it, and any other value keeps it disabled.
    m_bFPSKeyDisabled = 1;
    if (!m_bWallpaperMode && ReadMakerFlag("EnableShowFPS", &text))
        m_bFPSKeyDisabled = text == "1" ? 0 : 1;
    // A present EnableVSync turns v-sync on for "1" and off for any other text; an absent one
    // leaves the base's value.
    if (ReadMakerFlag("EnableVSync", &text))
        m_bVSync = text == "1";

    // On failure the version keeps its initial value.
    ReadProgramVersion(&m_strVersion);

    // Both flags are set so WriteAutorun writes the log-on value, then cleared again, so for the
    // rest of the run they hold their initial 0.
    if (bAutorunSwitch && m_bWallpaperMode)
    {
        m_bAutorun = 1;
        m_bAutorunChanged = 1;
        WriteAutorun();
        m_bAutorun = 0;
        m_bAutorunChanged = 0;
    }
}

CScreensaverApp::~CScreensaverApp() = default;

// ---------------------------------------------------------------------------
// Interfaces of the extra bases

void CScreensaverApp::OnLoadingProgress(int /*current*/, int /*total*/)
{
    // Each report adds one step, whatever current and total say.
    DrawLoadingScreen(1);
    MSG message;
    // All waiting messages are drained, so the window keeps answering during a long load.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_CLOSE)
        {
            // Closed while loading: nothing of the shut-down is worth its time.
            g_Log.SetLineLimit(-1);
            TerminateProcess(GetCurrentProcess(), 0);
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CScreensaverApp::ModifyTextureSize(const char* /*textureName*/, unsigned* pWidth, unsigned* pHeight)
{
    // With high-quality textures off, 1024 x 512 becomes 512 x 256; an odd size rounds down, so 5
    // becomes 2 and 1 becomes 0.
    if (m_bHighQualityTextures)
        return;
    *pWidth >>= 1;
    *pHeight >>= 1;
}

// ---------------------------------------------------------------------------
// Helpers

float CScreensaverApp::GetMonitorAspectRatio()
{
    // The setting's values 0 to 5 map to fixed ratios, except 4, which measures the desktop; any
    // other value falls back to m_fAspectRatio.
    switch (m_Settings.GetValue("MonitorAspectRatio").GetInt())
    {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4:
    {
        // An out-of-range monitor index reads adapter 0; a 1920 x 1080 desktop gives 1.777.
        const D3DDISPLAYMODE& desktop = m_Adapters[m_dwCurrentMonitor < MaxAdapters ? m_dwCurrentMonitor : 0].d3ddmDesktop;
        // A zero-sized desktop mode would divide by zero, so the stored ratio is used instead.
        if (desktop.Width == 0 || desktop.Height == 0)
            return m_fAspectRatio;
        return static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height);
    }
    case 5:
        return 7.0f / 3.0f;
    default:
        return m_fAspectRatio;
    }
}

float CScreensaverApp::GetLineScale()
{
    // The first width the back buffer does not exceed picks the scale: 1024 gives 1.2, 641 gives
    // 1.35, and anything above 1280 gives 1.0.
    static const unsigned s_Widths[4] = {640, 800, 1024, 1280};
    for (int i = 0; i < 4; ++i)
    {
        if (m_d3dpp.BackBufferWidth <= s_Widths[i])
            return m_fLineScale[i];
    }
    return 1.0f;
}

void CScreensaverApp::RequestClose()
{
    m_bActive = FALSE;
    // The message is posted, not sent, so the close runs later from the message loop.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

bool CScreensaverApp::IsSoundsInWallpaper()
{
    // Any positive value counts as on; 0 and negative values are off.
    return m_Settings.GetValue("SoundsInWallpaper").GetInt() > 0;
}

bool CScreensaverApp::IsMusicInWallpaper()
{
    return m_Settings.GetValue("MusicInWallpaper").GetInt() > 0;
}

// ---------------------------------------------------------------------------
// Program texts

std::string CScreensaverApp::Translate(const std::string& text)
{
    // The language is chosen once: a later change of the setting takes effect
    // at the next start.
    if (!m_bLanguageChosen)
    {
        // Only the first call sets the table's language and text block; every later call goes
        // straight to the lookup.
        CLanguageTable* pTable = GetLanguageTable();
        pTable->SetLanguage(GetLanguage().c_str());
        pTable->SetTextBlock("Screensaver");
        m_bLanguageChosen = true;
    }
    return ::Translate(text);
}

std::string CScreensaverApp::GetLanguage()
{
    // The language is read for the product key named by the title.
    return ::GetLanguage(GetProductKey(m_strTitle));
}

std::string CScreensaverApp::GetBuildHash()
{
    // The text is cached once found; when the resource is missing or empty the lookup repeats on
    // every call.
    if (m_strBuildHash.empty())
    {
        const void* pData = nullptr;
        DWORD size = 0;
        // Type 10 is RT_RCDATA, raw data, here named "BUILDHASH".
        if (FindModuleResource(nullptr, "BUILDHASH", MAKEINTRESOURCEA(10), &pData, &size))
            m_strBuildHash = ResourceText(pData, size);
    }
    return m_strBuildHash;
}

// ---------------------------------------------------------------------------
// Parts other subsystems fill: the least that keeps the frame running.

bool CScreensaverApp::OnCameraHotKey(HWND, UINT, WPARAM, LPARAM)
{
    // false reports the message as not handled.
    return false;
}

bool CScreensaverApp::OnTuningPanelKey(HWND, UINT, WPARAM, LPARAM)
{
    return false;
}

void CScreensaverApp::AddHotKey(int vkey, int /*ignored*/, int message, const std::string& keyText,
                                const std::string& description, const std::function<bool(void*)>& handler, int param)
{
    // The ignored argument is dropped; entries keep their call order and duplicates are kept.
    m_HotKeys.push_back(HotKey{vkey, message, handler, keyText, description, param});
}

