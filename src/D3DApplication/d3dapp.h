// The Direct3D 9 application base: the window, the device and the main loop.
//
// One application object exists per process, made on the stack of the
// program's entry point. The screensaver frame derives from it and the
// product's class from the frame; they fill in the virtual hooks below.
//
// Order of the hooks over a run:
//
//   constructor            "/TESTINGMODE=" switch, timers, the screensaver
//                          manager's events (opened, never created)
//   Create                 system log, adapters and monitors, the main window,
//     InitApplication        once, after the window exists; chooses the final
//                            windowed flag and display mode (failure is fatal)
//     InitDirect3D           the device with its fallbacks:
//       PrepareDevice          first step, result ignored
//       SelectDisplayMode      per other adapter of a multi-head device
//       InitDeviceObjects      once the device exists; failure undoes it with
//                              ReleaseDeviceObjects and DestroyDeviceObjects
//   Run                    the message loop; on idle turns:
//     CheckPause, CheckMonitorPower
//     DrawFrame              device checks (ResetDevice on a lost device),
//       UpdateFrame            while animating or single-stepping
//       Render                 the whole frame between BeginScene and EndScene
//       PostFrame              after the splash fade
//     IsFrameDue, CanRender  decide whether the drawn frame is presented now
//   WM_CLOSE -> Cleanup    ReleaseDeviceObjects, DestroyDeviceObjects, the
//                          device and Direct3D released, then FinalCleanup
//
// Everything here runs on the window thread.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/Direct3DCreate.h"
#include "D3DApplication/DisplayRecords.h"
#include "D3DApplication/VideoMemory.h"
#include "Graphics/ManagedTexture.h"

class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class GoogleAnalytics4;
class RenderToDesktop;
class IPowerSystem;
class IDesktopShell;

// ---------------------------------------------------------------------------
// Framework error codes: the start-up failures the user is told about.

const HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001);
const HRESULT D3DAPPERR_NOWINDOW = static_cast<HRESULT>(0x82000002);
const HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);
const HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004);
const HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005);
const HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006);
const HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007);
const HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008);
const HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009);
const HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A);
const HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B);
const HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C);
const HRESULT D3DAPPERR_NODESKTOPWINDOW = static_cast<HRESULT>(0x8200000D);

// The crash hook: set by the screensaver frame before Create runs. It does not
// return: it relaunches the program for a crash report or ends it.
extern void (*g_pCrashHook)();

// ---------------------------------------------------------------------------

class CD3DApplication
{
public:
    static constexpr DWORD MaxAdapters = 10;
    static constexpr DWORD MaxMonitors = 9;
    static constexpr DWORD MaxSwapChains = 10;
    static constexpr DWORD MaxCandidateModes = 100;
    static constexpr DWORD MaxCandidateFormats = 20;
    static constexpr DWORD DeviceStatsLength = 90;

    // Takes "/TESTINGMODE=n,n,n" from the command line.
    explicit CD3DApplication(const char* commandLine = "");

    // ---- Virtual operations, in slot order ---------------------------------

    virtual void PostFrame() {}
    virtual HRESULT PrepareDevice() { return S_OK; }
    virtual HRESULT ConfirmDevice(const D3DCAPS9*, DWORD /*behavior*/, D3DFORMAT) { return S_OK; }
    virtual HRESULT InitApplication() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    // On D3DERR_DEVICENOTRESET: must reset the device, restore the device
    // objects and, after a successful reset, resume the global timer.
    virtual HRESULT ResetDevice() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT Render() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DestroyDeviceObjects() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void CheckPause() {}
    virtual void SelectDisplayMode(DWORD /*adapter*/) {}
    virtual HRESULT Create(HINSTANCE hInstance);
    virtual int Run();
    virtual int RunTestingMode();
    virtual LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~CD3DApplication();
    virtual std::string Translate(const std::string& text) { return text; }
    virtual void OnMonitorPowerChanged(bool /*on*/) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetName() { return "Undefined"; }
    virtual std::string GetTitle() { return "Undefined"; }
    virtual std::string GetVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    // ---- Lifecycle -------------------------------------------------------

    // Device tear-down: device objects, device and Direct3D released, then
    // FinalCleanup, whose result it returns.
    HRESULT Cleanup();
    // The final release the entry point performs after Run.
    BOOL DestroyWindowAndDevice();
    // Sleep inside timeBeginPeriod / timeEndPeriod of the timer resolution.
    void SleepPrecise(DWORD milliseconds);

    // ---- Start-up (window, device) ---------------------------------------

    HRESULT InitDirect3D();
    HRESULT InitWallpaperTargets();
    void FindDesktopWorkerW();
    // Shows the error box of a start-up failure and returns the code.
    HRESULT ShowErrorMessage(HRESULT hr);
    void StartAnalytics();

    // ---- Adapters, modes, monitors ---------------------------------------

    HRESULT EnumerateAdapters();
    void EnumerateMonitors();
    BOOL FindDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                D3DFORMAT* pDepthStencilFormat);
    // Order of the candidate modes (-1, 0, 1 as for qsort): width, then
    // height ascending, then format value descending.
    static int CompareDisplayModes(const void* pArg1, const void* pArg2);
    DWORD FindDisplayMode(DWORD adapter, DWORD width, DWORD height, DWORD refreshRate, D3DFORMAT format);
    DWORD FindLargestDisplayMode(DWORD adapter);
    int FindAdapterByName(const char* deviceName);
    int FindMonitorOfAdapter(DWORD adapter);
    BOOL HasDesktopModeChanged(DWORD adapter);
    int CountTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int CountDepthFormats(D3DFORMAT adapterFormat);
    DWORD GetVideoMemorySize();
    bool IsDepthFormatSupported(D3DFORMAT format);
    bool IsTextureFormatSupported(D3DFORMAT format, DWORD usage);

    // ---- System information ----------------------------------------------

    void LogSystemInformation();
    void LogAdapterDescription(D3DADAPTER_IDENTIFIER9 identifier);
    void LogDeviceCaps();

    // ---- Main loop and presentation ----------------------------------------

    HRESULT DrawFrame();
    HRESULT PresentFrame();
    HRESULT PresentToSecondaryMonitors();
    HRESULT PresentToDesktop();
    void DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DXCOLOR& color, float width, float height);

    // ---- Seams for tests (the real platform by default) -------------------

    // How Create makes the Direct3D object; null restores Direct3DCreate9.
    static void SetDirect3DCreate(TDirect3DCreate create);
    // Power management calls (policies, suspend, monitor state); null restores Windows'.
    void SetPowerSystem(IPowerSystem* pPowerSystem);
    // Desktop composition and the Windows build (for the wallpaper windows); null restores Windows'.
    void SetDesktopShell(IDesktopShell* pDesktopShell);

public:
    // ---- Window, mode and flags -------------------------------------------
    bool m_bWallpaperMode;
    bool m_bDesktopComposition;
    bool m_bWallpaperTarget;
    bool m_bWallpaperErrorLogged;
    bool m_bKeyColorSet;
    boost::intrusive_ptr<CManagedTexture> m_pWallpaperTexture;
    IDirect3DTexture9* m_pWallpaperLockTexture;
    boost::intrusive_ptr<CManagedTexture> m_pOverlayTexture;
    IDirect3DPixelShader9* m_pOverlayShader;
    RenderToDesktop* m_pRenderToDesktop;

    HINSTANCE m_hInstance;
    HWND m_hWnd;
    HWND m_hWndFocus;
    HWND m_hWndDesktopParent;
    bool m_bLayeredWindow;
    BOOL m_bWindowed;
    BOOL m_bActive;
    BOOL m_bReady;
    bool m_bResetBeforeRelease;
    DWORD m_dwWindowWidth;
    DWORD m_dwWindowHeight;
    std::string m_strWindowTitle;
    RECT m_rcMainWindow;
    DWORD m_dwWindowStyle;
    RECT m_rcWindowBounds;
    RECT m_rcWindowClient;

    bool m_bUseDepthBuffer;
    DWORD m_dwMinDepthBits;
    DWORD m_dwMinStencilBits;
    bool m_bShowCursor;
    bool m_bVSync;
    bool m_bMultisampling;
    DWORD m_dwMultisampleQuality;

    // ---- Direct3D ----------------------------------------------------------
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pd3dDevice;
    D3DPRESENT_PARAMETERS m_d3dpp;
    // &m_d3dpp, or one block per adapter of the group (multi-head device).
    D3DPRESENT_PARAMETERS* m_pAdapterPresentParams;
    D3DCAPS9 m_d3dCaps;
    D3DSURFACE_DESC m_BackBufferDesc;
    DWORD m_dwBehaviorFlags;
    float m_fScaleX;
    float m_fScaleY;
    char m_szDeviceStats[DeviceStatsLength];

    AdapterRecord m_Adapters[MaxAdapters];
    DWORD m_dwNumAdapters;
    MonitorRecord m_Monitors[MaxMonitors];
    DWORD m_dwNumMonitors;
    DWORD m_dwCurrentMonitor;   // adapter-table index to render on
    DWORD m_dwMinPixelShaderVersion;
    BOOL m_bRequireVertexShaders;
    DWORD m_dwVideoMemory;      // 0xFFFFFFFF or 0: not known

    BOOL m_bMultiMonitorMode;
    WORD m_wNumSwapChains;
    IDirect3DSwapChain9* m_pSwapChains[MaxSwapChains];
    BOOL m_bShowBlackScreens;

    // ---- Frame and time ------------------------------------------------------
    CTimer* m_pGlobalTimer;
    CMultimediaTimer* m_pFrameTimer;
    DWORD m_dwFrameCount;
    float m_fFPS;
    float m_fRefreshRate;
    float m_fFrameRateLimit;
    bool m_bAnimating;
    bool m_bSingleStep;
    UINT m_uTimerResolution;
    float m_fFade;
    D3DXCOLOR m_FadeColor;
    CRenderToTexture* m_pSplash;

    // ---- Testing mode --------------------------------------------------------
    bool m_bTestingMode;
    int m_nTestScreenshots;
    int m_nTestFirstDelay;
    int m_nTestInterval;

    // ---- Power management ----------------------------------------------------
    int m_nMonitorPowerOffTimeout;
    int m_nSleepTimeout;
    float m_fMonitorPowerOffCountdown;
    float m_fSleepCountdown;
    BOOL m_bMonitorPoweredOff;
    bool m_bMonitorOn;
    BOOL m_bDisableMonitorSleep;
    HPOWERNOTIFY m_hPowerNotify;
    HANDLE m_hMonitorDevice;
    HANDLE m_hMonitorPowerTimerStopEvent;
    HANDLE m_hMonitorPowerTimerStartEvent;
    HANDLE m_hMonitorPowerTimerRestartEvent;
    HANDLE m_hMonitorPowerOffEvent;

    // ---- Analytics -----------------------------------------------------------
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastKeepAliveTime;
    std::string m_strPageName;

protected:
    // Steps of Create and of the main loop (power and input handling).
    HRESULT CreateMainWindow();
    void MeasureIdleTime();
    void SetUpPowerManagement();
    void RunMonitorPowerOffCountdown();
    void RunSleepCountdown();
    void OnInputWakeUp(HWND hWnd);
    LRESULT HandleDesktopChildMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PumpMessages();
    void ReleaseSwapChains();
    void ReleaseWallpaperTargets();
    // Releases the device and unbinds it from the render-state cache.
    void ReleaseDevice();
    // The device cursor from the window class's cursor, shown.
    void ShowDeviceCursor();

    IPowerSystem* m_pPowerSystem;
    IDesktopShell* m_pDesktopShell;

    // State of the loop. There is one application per process; keeping these
    // in the object rather than in function-local statics lets a test run
    // several applications one after another.
    bool m_bPresentedLastTurn;
    bool m_bFirstFrameDrawn;
    bool m_bFirstDesktopFrame;
    bool m_bPresentErrorLogged;
    DWORD m_dwFPSFrames;
    double m_dLastFPSTime;
    CMultimediaTimer* m_pFrameLimitTimer;
    CMultimediaTimer* m_pFPSTimer;
    double m_dIdleSeconds;
    float m_fLastPowerOffTime;
    bool m_bPowerOffClockStarted;
    DWORD m_dwLastSleepTick;
    bool m_bSleepClockStarted;
    bool m_bMousePositionKnown;
    POINTS m_LastMousePosition;
    std::vector<BYTE> m_PackedFrame;

private:
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

};

// The application object of the process; StaticWndProc forwards every window
// message to its HandleMessage.
extern CD3DApplication* g_pApplication;
LRESULT CALLBACK StaticWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The source rectangle of the main image that fills a secondary back buffer
// with that buffer's aspect ratio: the largest centred rectangle.
RECT GetAspectFitRect(UINT mainWidth, UINT mainHeight, UINT secondaryWidth, UINT secondaryHeight);

// The device description of the log ("HAL (hw vp): <adapter>"), cut to the buffer.
void FormatDeviceStats(D3DDEVTYPE deviceType, DWORD behavior, const char* description, char* pBuffer, size_t size);

// Ends the process after a start-up failure the user has been told about.
void EndProcessAfterFatalError();


// Asks the desktop to redraw its wallpaper.
void RefreshDesktopWindow();
// Switches desktop composition; false when it already was in that state.
bool SetDesktopComposition(bool bOn);
