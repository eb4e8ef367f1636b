// The application base: construction, destruction, device tear-down, the
// window procedure and the small desktop helpers.
#include "D3DApplication/d3dapp.h"

#include <mmsystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/DirectInput.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/PowerSystem.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/SystemInformation.h"
#include "Graphics/DXUtil.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

// The one application object of the process, set by the constructor and cleared by the destructor
// only while it still points at that object; StaticWndProc reads it for every message.
CD3DApplication* g_pApplication = nullptr;

namespace
{
// A decimal group of the testing switch as an int; false when it does not fit.
bool ParseSwitchNumber(const std::string& digits, int* pValue)
{
    // strtoll sets errno only on failure, so it is cleared first; a value left over from an
    // earlier call would otherwise reject a good number.
    errno = 0;
    char* pEnd = nullptr;
    const long long value = strtoll(digits.c_str(), &pEnd, 10);
    // The regex only passes digit runs, so there is no sign and no negative result; a run too long
    // for an int fails here, e.g. "3000000000" is above INT_MAX and makes the whole switch be
    // ignored.
    if (errno == ERANGE || *pEnd != '\0' || value > INT_MAX)
        return false;
    *pValue = static_cast<int>(value);
    return true;
}

// Opens an existing named event and does not create it; the result is null when no process has
// created that event.
HANDLE OpenManagerEvent(DWORD access, const char* name)
{
    return OpenEventA(access, FALSE, name);
}

// Closes a handle at most once and nulls it, so null handles from events that never opened are
// skipped.
void CloseHandleOnce(HANDLE* pHandle)
{
    if (*pHandle)
    {
        CloseHandle(*pHandle);
        *pHandle = nullptr;
    }
}
}  // namespace

// Sets every field before any virtual hook can run, turns on testing mode only for a well-formed
// switch, registers the object as the process's application and opens the manager events.
CD3DApplication::CD3DApplication(const char* commandLine)
    : m_bWallpaperMode(false),
      m_bDesktopComposition(false),
      m_bWallpaperTarget(false),
      m_bWallpaperErrorLogged(false),
      m_bKeyColorSet(false),
      m_pWallpaperLockTexture(nullptr),
      m_pOverlayShader(nullptr),
      m_pRenderToDesktop(nullptr),
      m_hInstance(nullptr),
      m_hWnd(nullptr),
      m_hWndFocus(nullptr),
      m_hWndDesktopParent(nullptr),
      m_bLayeredWindow(false),
      m_bWindowed(FALSE),
      m_bActive(FALSE),
      m_bReady(FALSE),
      m_bResetBeforeRelease(false),
      m_dwWindowWidth(400),
      m_dwWindowHeight(300),
      m_strWindowTitle("D3D9 Application"),
      m_dwWindowStyle(0),
      m_bUseDepthBuffer(true),
      m_dwMinDepthBits(16),
      m_dwMinStencilBits(0),
      m_bShowCursor(false),
      m_bVSync(true),
      m_bMultisampling(false),
      m_dwMultisampleQuality(1),
      m_pD3D(nullptr),
      m_pd3dDevice(nullptr),
      m_pAdapterPresentParams(nullptr),
      m_dwBehaviorFlags(0),
      m_fScaleX(0.0f),
      m_fScaleY(0.0f),
      m_dwNumAdapters(0),
      m_dwNumMonitors(0),
      m_dwCurrentMonitor(0),
      m_dwMinPixelShaderVersion(0),
      m_bRequireVertexShaders(TRUE),
      m_dwVideoMemory(0xFFFFFFFF),
      m_bMultiMonitorMode(FALSE),
      m_wNumSwapChains(0),
      m_bShowBlackScreens(TRUE),
      m_pGlobalTimer(nullptr),
      m_pFrameTimer(nullptr),
      m_dwFrameCount(0),
      m_fFPS(0.0f),
      m_fRefreshRate(30.0f),
      m_fFrameRateLimit(100000.0f),
      m_bAnimating(true),
      m_bSingleStep(false),
      m_uTimerResolution(0),
      m_fFade(1.0f),
      m_FadeColor(0.0f, 0.0f, 0.0f, 0.0f),
      m_pSplash(nullptr),
      m_bTestingMode(false),
      m_nTestScreenshots(0),
      m_nTestFirstDelay(0),
      m_nTestInterval(0),
      m_nMonitorPowerOffTimeout(0),
      m_nSleepTimeout(0),
      m_fMonitorPowerOffCountdown(0.0f),
      m_fSleepCountdown(0.0f),
      m_bMonitorPoweredOff(FALSE),
      m_bMonitorOn(true),
      m_bDisableMonitorSleep(FALSE),
      m_hPowerNotify(nullptr),
      m_hMonitorDevice(nullptr),
      m_hMonitorPowerTimerStopEvent(nullptr),
      m_hMonitorPowerTimerStartEvent(nullptr),
      m_hMonitorPowerTimerRestartEvent(nullptr),
      m_hMonitorPowerOffEvent(nullptr),
      m_fLastKeepAliveTime(0.0f),
      m_pPowerSystem(GetWindowsPowerSystem()),
      m_pDesktopShell(GetWindowsDesktopShell()),
      m_bPresentedLastTurn(true),
      m_bFirstFrameDrawn(false),
      m_bFirstDesktopFrame(true),
      m_bPresentErrorLogged(false),
      m_dwFPSFrames(0),
      m_dLastFPSTime(0.0),
      m_pFrameLimitTimer(nullptr),
      m_pFPSTimer(nullptr),
      m_dIdleSeconds(0.0),
      m_fLastPowerOffTime(0.0f),
      m_bPowerOffClockStarted(false),
      m_dwLastSleepTick(0),
      m_bSleepClockStarted(false),
      m_bMousePositionKnown(false)
{
    // These structures, the tables and the swap-chain array are zeroed so later code can treat a
    // null pointer or zero count as "not made yet"; m_dwVideoMemory starts as 0xFFFFFFFF, which
    // the header treats as "not known".
    memset(&m_rcMainWindow, 0, sizeof(m_rcMainWindow));
    memset(&m_rcWindowBounds, 0, sizeof(m_rcWindowBounds));
    memset(&m_rcWindowClient, 0, sizeof(m_rcWindowClient));
    memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    memset(&m_d3dCaps, 0, sizeof(m_d3dCaps));
    memset(&m_BackBufferDesc, 0, sizeof(m_BackBufferDesc));
    memset(m_szDeviceStats, 0, sizeof(m_szDeviceStats));
    memset(m_Adapters, 0, sizeof(m_Adapters));
    memset(m_Monitors, 0, sizeof(m_Monitors));
    memset(m_pSwapChains, 0, sizeof(m_pSwapChains));
    m_LastMousePosition.x = 0;
    m_LastMousePosition.y = 0;
    // Set before any window exists, so messages sent while CreateWindowExA runs already reach
    // HandleMessage.
    g_pApplication = this;

    // "/TESTINGMODE=screenshots,first delay,interval": a reproducible run on
    // the fixed-step debug timer that saves numbered screenshots and ends.
    static const std::regex s_TestingSwitch("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
    std::cmatch match;
    // A null command line is searched as an empty one; the switch may appear anywhere in the line.
    const char* pLine = commandLine ? commandLine : "";
    if (std::regex_search(pLine, match, s_TestingSwitch))
    {
        int numbers[3];
        // All three groups must fit in an int, or none is used and the run stays normal;
        // "/TESTINGMODE=10,5,2" gives 10 screenshots, a first delay of 5 and an interval of 2.
        if (ParseSwitchNumber(match[1].str(), &numbers[0]) && ParseSwitchNumber(match[2].str(), &numbers[1]) &&
            ParseSwitchNumber(match[3].str(), &numbers[2]))
        {
            m_bTestingMode = true;
            m_nTestScreenshots = numbers[0];
            m_nTestFirstDelay = numbers[1];
            m_nTestInterval = numbers[2];
            // Switched before GetGlobalTimer is read below, so the application takes the
            // fixed-step timer rather than real time.
            EnableDebugTimer();
        }
    }

    m_pGlobalTimer = GetGlobalTimer();
    // Owned by the object and deleted in the destructor; StartAnalytics reads its time for the
    // start-up timing and the keep-alive clock.
    m_pFrameTimer = new CMultimediaTimer;

    // The screensaver manager, when it runs, owns these events; the program
    // only signals the first three and waits on the last.
    m_hMonitorPowerTimerStopEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Velmora screensaver manager event stop timer");
    m_hMonitorPowerTimerStartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Velmora screensaver manager event start timer");
    m_hMonitorPowerTimerRestartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Velmora screensaver manager event restart timer");
    // Opened with SYNCHRONIZE only, as it is waited on; each of the four handles stays null when
    // the manager is not running.
    m_hMonitorPowerOffEvent = OpenManagerEvent(SYNCHRONIZE, "Velmora screensaver manager event monitor power off");
}

CD3DApplication::~CD3DApplication()
{
    CloseHandleOnce(&m_hMonitorPowerTimerStopEvent);
    CloseHandleOnce(&m_hMonitorPowerTimerStartEvent);
    CloseHandleOnce(&m_hMonitorPowerTimerRestartEvent);
    CloseHandleOnce(&m_hMonitorPowerOffEvent);
    // The notification handle is cleared only when unregistering succeeds.
    if (m_hPowerNotify && m_pPowerSystem->UnregisterPowerSettingNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    // The monitor device handle may be null or INVALID_HANDLE_VALUE, and both mean nothing is
    // open.
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_hMonitorDevice);
        m_hMonitorDevice = INVALID_HANDLE_VALUE;
    }
    m_strPageName.clear();
    m_pAnalytics.reset();
    delete m_pFrameTimer;
    m_pFrameTimer = nullptr;
    delete m_pFrameLimitTimer;
    delete m_pFPSTimer;

    ReleaseWallpaperTargets();
    delete m_pRenderToDesktop;
    m_pRenderToDesktop = nullptr;

    // m_pAdapterPresentParams points either at the member m_d3dpp, which must not be freed, or at
    // an array made for a multi-head device.
    if (m_pAdapterPresentParams != &m_d3dpp)
        delete[] m_pAdapterPresentParams;
    m_pAdapterPresentParams = nullptr;

    // Another application object made later keeps its own registration.
    if (g_pApplication == this)
        g_pApplication = nullptr;
}

// Releases each extra swap chain and nulls its slot, so a second call does nothing.
void CD3DApplication::ReleaseSwapChains()
{
    for (IDirect3DSwapChain9*& pSwapChain : m_pSwapChains)
    {
        if (pSwapChain)
        {
            pSwapChain->Release();
            pSwapChain = nullptr;
        }
    }
    // The count is reset even when no slot was filled.
    m_wNumSwapChains = 0;
}

void CD3DApplication::ReleaseDevice()
{
    // With no device there is nothing to release and the state cache is left as it is.
    if (!m_pd3dDevice)
        return;
    // Device objects let go of their resources (which hold the device) and
    // make them again on the next device; the cache keeps no device that is gone.
    CStateManager* pCache = CStateManager::ExistingInstance();
    // Only a cache bound to this very device is invalidated and unbound; a cache bound to another
    // device keeps its state.
    if (pCache && pCache->GetDevice() == m_pd3dDevice)
    {
        pCache->InvalidateDeviceObjects();
        pCache->SetDevice(nullptr);
    }
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
}

// Marks the application neither active nor ready, so the loop stops drawing before the device goes
// away.
HRESULT CD3DApplication::Cleanup()
{
    // Lines held back by a line limit reach the file now.
    g_Log.SetLineLimit(-1);
    m_bActive = FALSE;
    m_bReady = FALSE;

    // Without a device only FinalCleanup runs, and m_pD3D is then left for DestroyWindowAndDevice
    // to release.
    if (m_pd3dDevice)
    {
        ReleaseDeviceObjects();
        DestroyDeviceObjects();
        // The reset uses the single present parameters m_d3dpp, unlike DestroyWindowAndDevice,
        // which uses the per-adapter block.
        if (m_bResetBeforeRelease)
            m_pd3dDevice->Reset(&m_d3dpp);
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
        // The additional swap chains hold the device: without them going
        // first the device would outlive its release.
        ReleaseSwapChains();
        CLog::Printf(&g_Log, "Release m_pd3dDevice\n");
        ReleaseDevice();
        CLog::Printf(&g_Log, "Release m_pD3D\n");
        // Released after the device, which was made from it.
        if (m_pD3D)
        {
            m_pD3D->Release();
            m_pD3D = nullptr;
        }
    }

    CLog::Printf(&g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

// Safe to call after Cleanup: each release step checks its pointer first, so nothing is released
// twice.
BOOL CD3DApplication::DestroyWindowAndDevice()
{
    // Reset needs per-adapter parameters, so it is skipped when the block was never made.
    if (m_pd3dDevice && m_bResetBeforeRelease && m_pAdapterPresentParams)
        m_pd3dDevice->Reset(m_pAdapterPresentParams);
    ShowWindow(m_hWnd, SW_HIDE);
    UpdateWindow(m_hWnd);
    // With composition the program window is a child of the desktop, so once it hides the shell is
    // asked to refresh the desktop window.
    if (m_bDesktopComposition)
        m_pDesktopShell->RefreshDesktopWindow();
    ReleaseSwapChains();
    // Cleanup has usually released both already (the window closed first).
    if (m_pd3dDevice)
    {
        CLog::Printf(&g_Log, "Release m_pd3dDevice\n");
        ReleaseDevice();
    }
    if (m_pD3D)
    {
        CLog::Printf(&g_Log, "Release m_pD3D\n");
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
    // Returns DestroyWindow's result: nonzero when the window was destroyed.
    return DestroyWindow(m_hWnd);
}

// The timer period is raised only around the sleep, so the finer system timer does not stay set;
// m_uTimerResolution comes from Create and is 0 when the device caps could not be read.
void CD3DApplication::SleepPrecise(DWORD milliseconds)
{
    timeBeginPeriod(m_uTimerResolution);
    Sleep(milliseconds);
    timeEndPeriod(m_uTimerResolution);
}

void CD3DApplication::SetDirect3DCreate(TDirect3DCreate create)
{
    SetDirect3DCreateFunction(create);
}

void CD3DApplication::SetPowerSystem(IPowerSystem* pPowerSystem)
{
    // Passing null returns to the real Windows power calls, so a test can install a fake and
    // restore afterwards.
    m_pPowerSystem = pPowerSystem ? pPowerSystem : GetWindowsPowerSystem();
}

void CD3DApplication::SetDesktopShell(IDesktopShell* pDesktopShell)
{
    m_pDesktopShell = pDesktopShell ? pDesktopShell : GetWindowsDesktopShell();
}

// Checked against adapter 0's current display format on the HAL device; false when Direct3D does
// not exist yet or the display mode cannot be read.
bool CD3DApplication::IsDepthFormatSupported(D3DFORMAT format)
{
    D3DDISPLAYMODE mode;
    if (!m_pD3D || FAILED(m_pD3D->GetAdapterDisplayMode(0, &mode)))
        return false;
    return SUCCEEDED(
        m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format));
}

bool CD3DApplication::IsTextureFormatSupported(D3DFORMAT format, DWORD usage)
{
    D3DDISPLAYMODE mode;
    if (!m_pD3D || FAILED(m_pD3D->GetAdapterDisplayMode(0, &mode)))
        return false;
    return SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, usage, D3DRTYPE_TEXTURE, format));
}

// Window procedure of the program's window class; it forwards to the application object's
// HandleMessage.
LRESULT CALLBACK StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Before the application is constructed or after it is destroyed, messages get the default
    // handling.
    if (g_pApplication)
        return g_pApplication->HandleMessage(hWnd, message, wParam, lParam);
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

void RefreshDesktopWindow()
{
    HWND hProgman = FindWindowA("Progman", "Program Manager");
    // Sends the same message value as SpawnWorkerMessage with lParam 1, which that constant's
    // comment ties to a wallpaper redraw; nothing is sent when the Program Manager window is not
    // found.
    if (hProgman)
        SendMessageA(hProgman, 0x52C, 13, 1);
}

// Always uses the real Windows shell, never the one set with SetDesktopShell.
bool SetDesktopComposition(bool bOn)
{
    IDesktopShell* pShell = GetWindowsDesktopShell();
    // Nothing is switched when composition already matches the request.
    if (pShell->IsCompositionEnabled() == bOn)
        return false;
    pShell->EnableComposition(bOn);
    return true;
}

// ---------------------------------------------------------------------------
// Start-up

namespace
{
// Class registered by CreateMainWindow and used for every program window.
const char WindowClassName[] = "Direct3D Window";
// Icon resource of every program window.
const WORD ApplicationIcon = 100;
// Invalidate, internal paint, erase, all children, update now, frame.
const UINT RedrawWholeDesktop = RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW |
                                RDW_FRAME;
// Message to the desktop's Program Manager that makes it put a WorkerW window
// behind the icons (and, with lParam 1, redraw the wallpaper).
const UINT SpawnWorkerMessage = 0x52C;

}  // namespace

// Runs the start-up order of the header: timers and logs, Direct3D and the adapter tables, the
// window, InitApplication, then InitDirect3D; a fatal failure ends the process instead of
// returning.
HRESULT CD3DApplication::Create(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    SetDirectInputInstance(hInstance);
    MeasureIdleTime();

    // wPeriodMin is the finest period the multimedia timer supports, which SleepPrecise then
    // requests.
    TIMECAPS timeCaps;
    if (timeGetDevCaps(&timeCaps, sizeof(timeCaps)) == TIMERR_NOERROR)
    {
        m_uTimerResolution = timeCaps.wPeriodMin;
        CLog::Printf(&g_Log, "Multimedia timer resolution: %u\n", m_uTimerResolution);
    }
    else
    {
        m_uTimerResolution = 0;
    }

    LogSystemInformation();

    m_pD3D = CreateDirect3D();
    if (!m_pD3D)
    {
        ShowErrorMessage(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    // Every adapter is logged before the process ends, so the log shows which devices were
    // rejected.
    if (EnumerateAdapters() == D3DAPPERR_NOCOMPATIBLEDEVICES)
    {
        CLog::Printf(&g_Log, "\nNo hardware-accelerated Direct3D devices");
        const UINT count = m_pD3D->GetAdapterCount();
        for (UINT i = 0; i < count; ++i)
        {
            D3DADAPTER_IDENTIFIER9 identifier;
            memset(&identifier, 0, sizeof(identifier));
            m_pD3D->GetAdapterIdentifier(i, 0, &identifier);
            CLog::Printf(&g_Log, "\n");
            CLog::Printf(&g_Log, "\nDevice %u:", i);
            CLog::Printf(&g_Log, "\n");
            LogAdapterDescription(identifier);
        }
        m_pD3D->Release();
        m_pD3D = nullptr;
        ShowErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
        EndProcessAfterFatalError();
    }

    EnumerateMonitors();
    // Caps of the first device of the first adapter; this needs the enumeration to have filled
    // that entry.
    m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    // Wallpaper mode keeps a chosen monitor only with composition on Windows 7 or later; otherwise
    // it draws on monitor 0, never across all heads, and never blacks the other screens.
    if (m_bWallpaperMode)
    {
        m_bDesktopComposition = IsWindows7OrLater() && m_pDesktopShell->IsCompositionEnabled();
        if (!m_bDesktopComposition)
            m_dwCurrentMonitor = 0;
        m_bMultiMonitorMode = FALSE;
        m_bShowBlackScreens = FALSE;
    }
    // Multi-monitor mode needs a device group of two or more adapters.
    if (m_d3dCaps.NumberOfAdaptersInGroup < 2)
        m_bMultiMonitorMode = FALSE;
    // The setting names an adapter-table entry: beyond the monitors, or beyond
    // the adapters that have one, the first adapter renders.
    if (m_dwCurrentMonitor >= m_dwNumMonitors || m_dwCurrentMonitor >= m_dwNumAdapters)
        m_dwCurrentMonitor = 0;

    // A window made earlier, such as one set by a derived class, is kept; CreateMainWindow can
    // return S_OK and still leave m_hWnd null, which the check below catches.
    if (!m_hWnd && FAILED(CreateMainWindow()))
        return E_FAIL;

    CLog::Printf(&g_Log, "\n");
    LogAdapterDescription(m_Adapters[0].d3dAdapterIdentifier);
    CLog::Printf(&g_Log, "\n");
    LogDeviceCaps();
    CLog::Printf(&g_Log, "\n");

    // Without a separate focus window the main window takes focus.
    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    if (!m_hWnd)
    {
        CLog::Printf(&g_Log, "Failed to create window.\n");
        EndProcessAfterFatalError();
    }

    // Read back from the real window, since CreateMainWindow may have changed the style to a child
    // style.
    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    HRESULT hr = InitApplication();
    if (FAILED(hr))
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
        CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, 1555u);
        if (g_pCrashHook)
            g_pCrashHook();
        // Without a crash hook the start ends here: Direct3D is gone.
        return hr;
    }

    // Every failure here ends the process; only the logging and the message box differ.
    hr = InitDirect3D();
    if (FAILED(hr))
    {
        // Switched to windowed and reset before the window closes, so an exclusive full-screen
        // mode is left.
        m_d3dpp.Windowed = TRUE;
        if (m_pd3dDevice)
            m_pd3dDevice->Reset(&m_d3dpp);
        CloseWindow(m_hWnd);
        // Memory shortages get the user message box; a lost device ends quietly; any other error
        // is logged and goes to the crash hook.
        if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
        {
            ShowErrorMessage(hr);
        }
        else if (hr != D3DERR_DEVICELOST)
        {
            CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, 1571u);
            if (g_pCrashHook)
                g_pCrashHook();
        }
        EndProcessAfterFatalError();
    }

    // Analytics starts after the device exists, as StartAnalytics reports the back-buffer size
    // from m_d3dpp.
    if (!IsAnalyticsDisabled())
        StartAnalytics();
    SetUpPowerManagement();
    // Started once: a start of a running clock sets application time back.
    DXUtil::QueryTimer(DXUtil::TimerStart);
    m_bReady = TRUE;
    return S_OK;
}

// Creates one window on the monitor whose adapter index equals m_dwCurrentMonitor, sets the
// refresh rate and frame limit from it, and records the window in that monitor's entry.
HRESULT CD3DApplication::CreateMainWindow()
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = StaticWndProc;
    windowClass.hInstance = m_hInstance;
    windowClass.hIcon = LoadIconA(m_hInstance, MAKEINTRESOURCEA(ApplicationIcon));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = WindowClassName;
    // The result is not checked: a second registration of the same class fails, and the class made
    // before keeps working.
    RegisterClassA(&windowClass);

    // Without composition the wallpaper window never shows: the frames go to
    // the desktop renderer.
    const DWORD style = (m_bWallpaperMode && !m_bDesktopComposition) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);
    m_dwWindowStyle = style;
    // The window size is the wanted client size; AdjustWindowRect grows it by any frame of the
    // style.
    RECT windowed = {0, 0, static_cast<LONG>(m_dwWindowWidth), static_cast<LONG>(m_dwWindowHeight)};
    AdjustWindowRect(&windowed, style, FALSE);

    // The origin is the smallest left and top of all monitors, never above 0; with monitors at x =
    // -1920 and x = 0 it is -1920, so child coordinates are shifted by +1920.
    int originX = 0;
    int originY = 0;
    if (m_bDesktopComposition)
    {
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            if (!m_Monitors[i].hMonitor)
                continue;
            originX = m_Monitors[i].nLeft < originX ? m_Monitors[i].nLeft : originX;
            originY = m_Monitors[i].nTop < originY ? m_Monitors[i].nTop : originY;
        }
    }

    // Only the first monitor entry matching the chosen adapter is used: each path below ends the
    // loop. When none matches no window is made and S_OK is still returned.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        MonitorRecord& record = m_Monitors[i];
        if (!record.hMonitor || record.nAdapter != static_cast<int>(m_dwCurrentMonitor))
            continue;
        RECT rect = {record.nLeft, record.nTop, record.nRight, record.nBottom};
        // The screensaver on adapter 0 uses the configured window size; every other case covers
        // the whole monitor.
        if (record.nAdapter == 0 && !m_bWallpaperMode)
        {
            rect.right = rect.left + (windowed.right - windowed.left);
            rect.bottom = rect.top + (windowed.bottom - windowed.top);
        }

        // Rates that are multiples of 25 get a 25 frame limit and any other rate 30: 50 Hz and 75
        // Hz give 25, 60 Hz gives 30.
        m_fFrameRateLimit = (record.dwRefreshRate % 25 == 0) ? 25.0f : 30.0f;
        m_fRefreshRate = static_cast<float>(record.dwRefreshRate);

        DWORD windowStyle = style;
        DWORD extendedStyle = 0;
        HWND hParent = nullptr;
        // With composition the window becomes a visible child of the desktop window found behind
        // the icons; that window must exist or start-up fails with its own error.
        if (m_bDesktopComposition)
        {
            FindDesktopWorkerW();
            if (!m_hWndDesktopParent)
            {
                ShowErrorMessage(D3DAPPERR_NODESKTOPWINDOW);
                return E_FAIL;
            }
            windowStyle = WS_CHILD | WS_VISIBLE;
            extendedStyle = m_bLayeredWindow ? WS_EX_LAYERED : 0;
            hParent = m_hWndDesktopParent;
            // Turns screen coordinates into coordinates of the desktop parent, whose top-left is
            // the virtual-screen origin computed above.
            OffsetRect(&rect, -originX, -originY);
        }

        HWND hWnd = CreateWindowExA(extendedStyle, WindowClassName, m_strWindowTitle.c_str(), windowStyle, rect.left,
                                    rect.top, rect.right - rect.left, rect.bottom - rect.top, hParent, nullptr,
                                    m_hInstance, nullptr);
        record.hWnd = hWnd;
        m_hWnd = hWnd;
        m_rcMainWindow = rect;
        // The failed handle is still stored; Create then sees the null m_hWnd and ends the
        // process.
        if (!hWnd)
            break;

        // A layered window gets full opacity and is ordered next to the icon view, then the whole
        // desktop is redrawn so it shows at once.
        if (m_bLayeredWindow)
        {
            SetLayeredWindowAttributes(hWnd, 0, 255, LWA_ALPHA);
            HWND hDefView = FindWindowExA(m_hWndDesktopParent, nullptr, "SHELLDLL_DefView", nullptr);
            SetWindowPos(hWnd, hDefView, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            RedrawWindow(nullptr, nullptr, nullptr, RedrawWholeDesktop);
        }
        SendMessageA(hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
        // Replaces the default video memory size with the value read for this monitor's
        // controller.
        if (record.hMonitor)
            QueryVideoControllerMemory(record.hMonitor, &m_dwVideoMemory);
        break;
    }
    return S_OK;
}

// Sets m_hWndDesktopParent to the window that will host the wallpaper, or leaves it null when none
// turns up within five seconds.
void CD3DApplication::FindDesktopWorkerW()
{
    DWORD build = 0;
    // When the build cannot be read, m_bLayeredWindow keeps its earlier value; builds from 26100
    // up use the layered path.
    if (m_pDesktopShell->GetWindowsBuild(&build))
        m_bLayeredWindow = build >= 26100;

    HWND hProgman = FindWindowA("Progman", "Program Manager");
    if (!hProgman)
        return;
    DWORD_PTR result = 0;
    // Sent with lParam 0 and then 1, each send waiting at most one second, so a busy shell cannot
    // hang start-up.
    SendMessageTimeoutA(hProgman, SpawnWorkerMessage, 13, 0, SMTO_NORMAL, 1000, &result);
    SendMessageTimeoutA(hProgman, SpawnWorkerMessage, 13, 1, SMTO_NORMAL, 1000, &result);

    // On the layered path the Program Manager window itself is the parent and no WorkerW search
    // runs.
    if (m_bLayeredWindow)
    {
        m_hWndDesktopParent = hProgman;
        return;
    }

    // The desktop icons live in a WorkerW; the one after it shows the wallpaper.
    HWND hCandidate = nullptr;
    HWND hPrevious = nullptr;
    bool bIconsFound = false;
    const DWORD start = GetTickCount();
    // Each turn moves to the next top-level WorkerW after the one seen last; past the last one the
    // search starts over from the first. It stops on a find or after 5000 ms, and the unsigned
    // tick subtraction also holds across a tick-count wrap.
    do
    {
        SleepPrecise(10);
        HWND hWorker = FindWindowExA(nullptr, hPrevious, "WorkerW", nullptr);
        if (hWorker && FindWindowExA(hWorker, nullptr, "SHELLDLL_DefView", nullptr))
        {
            bIconsFound = true;
            hCandidate = FindWindowExA(nullptr, hWorker, "WorkerW", nullptr);
        }
        hPrevious = hWorker;
    } while (!hCandidate && GetTickCount() - start < 5000);

    // If no WorkerW holds the icon view, or none follows it, the parent stays unset.
    if (!bIconsFound || !hCandidate)
        return;
    // Windows 8 and later parent to the WorkerW after the icons; earlier versions hide it and
    // parent to Program Manager.
    if (IsWindows8OrLater())
    {
        m_hWndDesktopParent = hCandidate;
    }
    else
    {
        ShowWindow(hCandidate, SW_HIDE);
        m_hWndDesktopParent = hProgman;
    }
}

// Starts a session only when a client identifier exists, sets the app and user properties, then
// sends the start-up timing and one screen view.
void CD3DApplication::StartAnalytics()
{
    const std::string buildHash = GetBuildHash();
    std::string name = GetName();
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string version = GetVersion();

    const TClientGuid clientGuid = GetOrCreateClientGuid();
    // With no identifier no analytics object is made and m_pAnalytics keeps its earlier value.
    if (clientGuid.text.empty())
        return;
    const int sessionCount = IncrementSessionCount();
    m_pAnalytics.reset();
    m_pAnalytics = std::make_shared<GoogleAnalytics4>(sessionCount, clientGuid.bCreated, clientGuid.text);
    GoogleAnalytics4& analytics = *m_pAnalytics;

    analytics.SetAppName(name);
    const size_t underscore = buildHash.rfind('_');
    analytics.SetAppVersion(version + "." +
                            (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1)));
    char text[64];
    snprintf(text, sizeof(text), "%ux%u", m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight);
    analytics.SetScreenResolution(text);
    const std::string language = GetLanguage();
    analytics.SetUserLanguage(language);
    analytics.SetUserProperty("language", language);

    const TMachineLocale locale = GetMachineLocale();
    if (!locale.osVersion.empty())
        analytics.SetUserProperty("os_version", locale.osVersion);
    analytics.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    snprintf(text, sizeof(text), "%u", static_cast<unsigned int>(m_dwNumMonitors));
    analytics.SetUserProperty("screen_count", text);
    // Names run "screen_size", "screen_size2", "screen_size3" and so on, capped at MaxMonitors
    // entries.
    for (DWORD i = 0; i < m_dwNumMonitors && i < MaxMonitors; ++i)
    {
        char propertyName[32];
        if (i == 0)
            snprintf(propertyName, sizeof(propertyName), "screen_size");
        else
            snprintf(propertyName, sizeof(propertyName), "screen_size%i", static_cast<int>(i + 1));
        snprintf(text, sizeof(text), "%ix%i", m_Monitors[i].nRight - m_Monitors[i].nLeft,
                 m_Monitors[i].nBottom - m_Monitors[i].nTop);
        analytics.SetUserProperty(propertyName, text);
    }
    if (!locale.country.empty())
        analytics.SetUserProperty("country", locale.country);
    if (!locale.osLanguage.empty())
        analytics.SetUserProperty("os_language", locale.osLanguage);

    // Spaces in the name were replaced by underscores: "My Saver" in wallpaper mode gives
    // "My_Saver/Wallpaper".
    m_strPageName = name + "/" + (m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    analytics.SendTiming(static_cast<int>(m_pFrameTimer->GetTime() * 1000.0));
    analytics.SendScreenView(m_strPageName);
    // The keep-alive clock starts at the time of this first screen view.
    m_fLastKeepAliveTime = static_cast<float>(m_pFrameTimer->GetTime());
}
