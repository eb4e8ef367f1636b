// Power and input: the program does what the system would do while the user
// is away (switch the monitor off, put the machine to sleep) and undoes the
// monitor part at the first input; in wallpaper mode it follows the monitor's
// power state instead. Also the base window-message handling.
#include <cstring>

#include "D3DApplication/PowerSystem.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXUtil.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace
{
// WM_POWERBROADCAST for a changed power setting, and its data; laid out here
// because not every header set declares them.
const WPARAM PowerSettingChange = 0x8013;
// Data is the first byte of a payload whose size DataLength gives, so only that many bytes may be
// read from it.
struct CPowerSetting
{
    GUID PowerSetting;
    DWORD DataLength;
    BYTE Data[1];
};

// GUID_MONITOR_POWER_ON
const GUID MonitorPowerOn = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// Only the monitor-power setting matches; all sixteen bytes must be equal.
bool IsMonitorPowerSetting(const GUID& setting)
{
    // Compared as four 32-bit words.
    return memcmp(&setting, &MonitorPowerOn, sizeof(GUID)) == 0;
}

// The power-timer events are optional, and a handle that was never opened is skipped.
void SetEventIfOpen(HANDLE hEvent)
{
    if (hEvent)
        SetEvent(hEvent);
}
}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void CD3DApplication::MeasureIdleTime()
{
    // Idle seconds are the tick count minus the tick of the last input: ticks 125000 ms apart give
    // 125 s. If the query fails, idle is 0, so the countdowns set up later start full.
    LASTINPUTINFO lastInput;
    lastInput.cbSize = sizeof(lastInput);
    lastInput.dwTime = 0;
    if (m_pPowerSystem->GetLastInputInfo(&lastInput))
    {
        m_dIdleSeconds = (m_pPowerSystem->GetTickCount() - lastInput.dwTime) * 0.001;
    }
    else
    {
        CLog::Printf(&g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n",
                     static_cast<unsigned>(GetLastError()));
        m_dIdleSeconds = 0.0;
    }
}

// Reads the idle seconds that MeasureIdleTime left, which shorten each countdown. Wallpaper mode
// only watches the monitor's power. Otherwise the program takes over the system's monitor-off and
// sleep timeouts. At the end it sets m_bReady, which Run needs before it draws.
void CD3DApplication::SetUpPowerManagement()
{
    const float idle = static_cast<float>(m_dIdleSeconds);
    if (m_bWallpaperMode)
    {
        // Notifications arrive as WM_POWERBROADCAST. If registering fails, the monitor device is
        // opened instead so that CheckMonitorPower can poll it.
        m_hPowerNotify =
            m_pPowerSystem->RegisterPowerSettingNotification(m_hWnd, &MonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_hPowerNotify)
        {
            CLog::Printf(&g_Log, "Register power setting notifications SUCCESSFUL\n");
        }
        else
        {
            CLog::Printf(&g_Log, "Register power setting notifications FAILED\n");
            m_hMonitorDevice = m_pPowerSystem->OpenMonitorDevice();
            if (m_hMonitorDevice == INVALID_HANDLE_VALUE)
                CLog::Printf(&g_Log, "Get monitor device handle FAILED\n");
            else
                CLog::Printf(&g_Log, "Get monitor device handle SUCCESSFUL\n");
        }
    }
    else
    {
        // Marks a screensaver as running; the WM_CLOSE handler clears this flag again.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);

        int powerOffTimeout = 0;
        if (!m_pPowerSystem->GetPowerOffTimeout(&powerOffTimeout))
            powerOffTimeout = 0;
        // A timeout of 0 means the monitor is never switched off. Only a set timeout is shortened
        // by the idle time: 600 s with 125 s idle leaves 475 s.
        m_nMonitorPowerOffTimeout = powerOffTimeout;
        m_fMonitorPowerOffCountdown = static_cast<float>(m_nMonitorPowerOffTimeout);
        if (m_nMonitorPowerOffTimeout != 0)
            m_fMonitorPowerOffCountdown -= idle;
        CLog::Printf(&g_Log, "PM: current idle timeout: %f\n", m_dIdleSeconds);
        CLog::Printf(&g_Log, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeout);

        if (m_hMonitorPowerTimerStopEvent)
            CLog::Printf(&g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
        if (m_hMonitorPowerTimerStartEvent)
            CLog::Printf(&g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
        if (m_hMonitorPowerTimerRestartEvent)
            CLog::Printf(&g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
        if (m_hMonitorPowerOffEvent)
            CLog::Printf(&g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

        GLOBAL_POWER_POLICY globalPolicy;
        POWER_POLICY policy;
        memset(&globalPolicy, 0, sizeof(globalPolicy));
        memset(&policy, 0, sizeof(policy));
        // On failure only the monitor timeout read above applies; the sleep timeout and its
        // countdown keep the values they had.
        if (!m_pPowerSystem->GetCurrentPowerPolicies(&globalPolicy, &policy))
        {
            CLog::Printf(&g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n",
                         static_cast<unsigned>(GetLastError()));
        }
        else
        {
            const USER_POWER_POLICY& user = policy.user;
            CLog::Printf(&g_Log, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
            CLog::Printf(&g_Log, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
            CLog::Printf(&g_Log, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
            CLog::Printf(&g_Log, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
            CLog::Printf(&g_Log, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
            CLog::Printf(&g_Log, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
            CLog::Printf(&g_Log, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
            CLog::Printf(&g_Log, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
            CLog::Printf(&g_Log, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
            CLog::Printf(&g_Log, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
            // The power policy overrides the timeout read above: the AC values are taken first and
            // are replaced by the DC ones when ACLineStatus is 0, that is, on battery.
            m_nMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutAc);
            m_nSleepTimeout = static_cast<int>(user.IdleTimeoutAc);

            SYSTEM_POWER_STATUS status;
            memset(&status, 0, sizeof(status));
            if (m_pPowerSystem->GetSystemPowerStatus(&status))
            {
                CLog::Printf(&g_Log, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
                if (status.ACLineStatus == 0)
                {
                    m_nMonitorPowerOffTimeout = static_cast<int>(user.VideoTimeoutDc);
                    m_nSleepTimeout = static_cast<int>(user.IdleTimeoutDc);
                }
            }
            else
            {
                CLog::Printf(&g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n",
                             static_cast<unsigned>(GetLastError()));
            }
            m_fMonitorPowerOffCountdown = static_cast<float>(m_nMonitorPowerOffTimeout);
            if (m_nMonitorPowerOffTimeout != 0)
                m_fMonitorPowerOffCountdown -= idle;
            m_fSleepCountdown = static_cast<float>(m_nSleepTimeout);
            if (m_nSleepTimeout != 0)
                m_fSleepCountdown -= idle;
        }

        // This overrides both sources: with a timeout of 0, Run never runs the monitor countdown.
        if (m_bDisableMonitorSleep)
        {
            m_fMonitorPowerOffCountdown = 0.0f;
            m_nMonitorPowerOffTimeout = 0;
            CLog::Printf(&g_Log, "PM: Disabling monitor sleep mode\n");
        }
    }

    // The app timer starts only now, so the monitor countdown measures time from the end of
    // set-up.
    DXUtil::QueryTimer(DXUtil::TimerStart);
    m_bReady = TRUE;
}

// ---------------------------------------------------------------------------
// Countdowns (idle turns of the main loop)

void CD3DApplication::RunMonitorPowerOffCountdown()
{
    const float now = DXUtil::QueryTimer(DXUtil::TimerAppTime);
    // The first turn only records the time, so no time that passed before counting began is
    // subtracted.
    if (!m_bPowerOffClockStarted)
    {
        m_fLastPowerOffTime = now;
        m_bPowerOffClockStarted = true;
    }
    if (m_hMonitorPowerOffEvent)
    {
        // The screensaver manager decides alone while it runs.
        const DWORD wait = WaitForSingleObject(m_hMonitorPowerOffEvent, 0);
        // When the event is signalled, -1 forces the power-off below; when it is not, 1 holds the
        // countdown above zero. Any other wait result leaves the countdown unchanged.
        if (wait == WAIT_OBJECT_0)
        {
            CLog::Printf(&g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
            m_fMonitorPowerOffCountdown = -1.0f;
        }
        else if (wait == WAIT_TIMEOUT)
        {
            m_fMonitorPowerOffCountdown = 1.0f;
        }
    }
    else
    {
        // On its own, the countdown loses the app time since the last turn: 475 s minus 0.5 s
        // leaves 474.5 s.
        m_fMonitorPowerOffCountdown -= now - m_fLastPowerOffTime;
    }
    m_fLastPowerOffTime = now;

    // Acts once: while the monitor is already off, a negative countdown does nothing more until
    // input wakes it.
    if (m_bMonitorPoweredOff || m_fMonitorPowerOffCountdown >= 0.0f)
        return;

    CLog::Printf(&g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorPoweredOff = TRUE;
    // Black first: the monitor may show the last frame while it powers down.
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_bMultiMonitorMode)
        PresentToSecondaryMonitors();
    IDirect3DSwapChain9* pSwapChain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &pSwapChain)))
    {
        timeBeginPeriod(m_uTimerResolution);
        // Presents without blocking and retries every millisecond while the device is still
        // drawing; timeBeginPeriod brings Sleep(1) close to 1 ms.
        while (pSwapChain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) ==
               D3DERR_WASSTILLDRAWING)
            Sleep(1);
        timeEndPeriod(m_uTimerResolution);
        pSwapChain->Release();
    }
    SendMessageA(m_hWnd, WM_USER, 1, 0);
    DXUtil::QueryTimer(DXUtil::TimerStop);
    m_pGlobalTimer->Pause();
    // Broadcasting SC_MONITORPOWER with 2 asks for the display to power off. From here on
    // m_bActive is false, so drawing stops, and Run sleeps 500 ms per turn until OnInputWakeUp
    // clears the powered-off flag.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    m_bActive = FALSE;
    SetEventIfOpen(m_hMonitorPowerTimerStopEvent);
    OnMonitorPowerChanged(false);
}

void CD3DApplication::RunSleepCountdown()
{
    // While the monitor is off, each turn is slowed by a further 500 ms on top of the wait in Run.
    if (m_bMonitorPoweredOff)
        SleepPrecise(500);
    const DWORD now = timeGetTime();
    if (!m_bSleepClockStarted)
    {
        m_dwLastSleepTick = now;
        m_bSleepClockStarted = true;
    }
    // The DWORD difference stays correct across the wrap of timeGetTime: 1500 ms elapsed take 1.5
    // s off the countdown.
    m_fSleepCountdown -= static_cast<float>(static_cast<DWORD>(now - m_dwLastSleepTick) * 0.001);
    m_dwLastSleepTick = now;
    if (m_fSleepCountdown >= 0.0f)
        return;

    // The window is asked to close before the machine suspends; the posted WM_CLOSE is handled
    // once this call has returned.
    m_bActive = FALSE;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    CLog::Printf(&g_Log, "PM: executing SetSuspendState\n");
    if (!m_pPowerSystem->SetSuspendState(FALSE, FALSE, FALSE))
    {
        CLog::Printf(&g_Log, "PM: SetSuspendState call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));
        // Falls back to SetSystemPowerState with TRUE, which requests a suspend.
        if (!m_pPowerSystem->SetSystemPowerState(TRUE, FALSE))
        {
            CLog::Printf(&g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n",
                         static_cast<unsigned>(GetLastError()));
            // Neither call works here: asking again every turn would not help.
            m_nSleepTimeout = 0;
        }
    }
}

void CD3DApplication::OnInputWakeUp(HWND hWnd)
{
    // Input refills both countdowns to their full timeouts, with no idle time taken off, since the
    // user has just acted.
    m_fSleepCountdown = static_cast<float>(m_nSleepTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_nMonitorPowerOffTimeout);
    // If this program powered the monitor off, the monitor is marked on again, drawing and both
    // timers resume, and the start event is signalled; otherwise only the restart event is
    // signalled.
    if (m_bMonitorPoweredOff)
    {
        CLog::Printf(&g_Log, "PM: monitor power on\n");
        m_bActive = TRUE;
        m_bMonitorPoweredOff = FALSE;
        SendMessageA(hWnd, WM_USER, 0, 0);
        DXUtil::QueryTimer(DXUtil::TimerStart);
        m_pGlobalTimer->Resume();
        SetEventIfOpen(m_hMonitorPowerTimerStartEvent);
    }
    else
    {
        SetEventIfOpen(m_hMonitorPowerTimerRestartEvent);
    }
}

// ---------------------------------------------------------------------------
// Rendering permission and the wallpaper mode's monitor state

bool CD3DApplication::CanRender()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    // If the screensaver query fails, drawing is allowed.
    BOOL bRunning = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &bRunning, 0))
        return !bRunning;
    return true;
}

void CD3DApplication::CheckMonitorPower()
{
    // Only the wallpaper mode's fallback opens the device; without it there is
    // nothing to ask (and some systems answer "off" for no device at all).
    if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE)
        return;
    BOOL bOn = FALSE;
    if (!m_pPowerSystem->GetDevicePowerState(m_hMonitorDevice, &bOn))
        return;
    // Acts only on a change: an answer that equals the known state does nothing, and a failed
    // query keeps the state as it is.
    if (!bOn && m_bMonitorOn)
    {
        // Off stops the app timer, pauses scene time and stops drawing; On reverses all three.
        m_bMonitorOn = false;
        DXUtil::QueryTimer(DXUtil::TimerStop);
        m_pGlobalTimer->Pause();
        m_bActive = FALSE;
        CLog::Printf(&g_Log, "GetDevicePowerState: Monitor Off\n");
    }
    else if (bOn && !m_bMonitorOn)
    {
        m_bMonitorOn = true;
        DXUtil::QueryTimer(DXUtil::TimerStart);
        m_pGlobalTimer->Resume();
        m_bActive = TRUE;
        CLog::Printf(&g_Log, "GetDevicePowerState: Monitor On\n");
    }
}

// ---------------------------------------------------------------------------
// Window messages

LRESULT CD3DApplication::HandleDesktopChildMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A child of the desktop never takes focus or input.
    switch (message)
    {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
        return 0;
    case WM_PAINT:
        ValidateRect(hWnd, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        // A click on the window is discarded without activating it.
        return MA_NOACTIVATEANDEAT;
    case WM_WINDOWPOSCHANGING:
        // Whatever position change is requested, the window keeps its z-order and is not
        // activated.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        // Mouse hits go to the window beneath.
        return HTTRANSPARENT;
    default:
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
}

LRESULT CD3DApplication::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_CLOSE is handled in every mode, before the desktop-child branch: it cleans up, clears the
    // screensaver flag set during set-up, destroys the window and posts a quit with code 0, which
    // ends Run.
    if (message == WM_CLOSE)
    {
        Cleanup();
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
        DestroyWindow(hWnd);
        PostQuitMessage(0);
        return 0;
    }
    if (m_bDesktopComposition)
        return HandleDesktopChildMessage(hWnd, message, wParam, lParam);

    switch (message)
    {
    case WM_SETCURSOR:
        // The cursor is hidden only in full screen, outside wallpaper mode, and unless it was
        // asked to be shown. Returning TRUE keeps the default handler from setting the cursor
        // again.
        if (m_bActive && m_bReady && !m_bWindowed)
        {
            if (!m_bWallpaperMode && !m_bShowCursor)
                SetCursor(nullptr);
            return TRUE;
        }
        break;

    case WM_NCHITTEST:
        // In full screen every point counts as client area, so there are no borders to size or
        // move the window by.
        if (!m_bWindowed)
            return HTCLIENT;
        break;

    case WM_MOUSEMOVE:
    {
        POINTS position;
        // The values are signed, so positions left of or above the client area read as negative.
        position.x = static_cast<SHORT>(LOWORD(lParam));
        position.y = static_cast<SHORT>(HIWORD(lParam));
        // The first move only tells where the pointer is; a move to the same
        // place (sent when windows appear) is no input either.
        const bool bMoved = m_bMousePositionKnown &&
                            (position.x != m_LastMousePosition.x || position.y != m_LastMousePosition.y);
        m_LastMousePosition = position;
        m_bMousePositionKnown = true;
        if (!bMoved)
            break;
        OnInputWakeUp(hWnd);
        if (m_bActive && m_bReady && m_pd3dDevice)
        {
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(m_hWnd, &cursor);
        }
        break;
    }

    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnInputWakeUp(hWnd);
        break;

    case WM_SYSCOMMAND:
        // The low four bits of wParam are the system's own.
        switch (wParam & 0xFFF0)
        {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            // In full screen, returning without calling the default handler swallows sizing,
            // moving and the window menu.
            if (!m_bWindowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            CLog::Printf(&g_Log, "SC_MONITORPOWER received.\n");
            // Without the power-off event, this makes the next countdown turn power off the
            // monitor; the command still reaches the default handler.
            m_fMonitorPowerOffCountdown = -1.0f;
            break;
        default:
            break;
        }
        break;

    case WM_POWERBROADCAST:
        // A suspend query is always granted, and on a resume from suspend the class's own handler
        // runs.
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND)
        {
            OnResumeFromSuspend();
            return TRUE;
        }
        if (wParam == PowerSettingChange && lParam)
        {
            const CPowerSetting* pSetting = reinterpret_cast<const CPowerSetting*>(lParam);
            // The payload is read only when it holds a full DWORD, and memcpy reads it whatever
            // its alignment. 0 means off and 1 means on; other values, and repeats of the known
            // state, change nothing.
            if (IsMonitorPowerSetting(pSetting->PowerSetting) && pSetting->DataLength >= sizeof(DWORD))
            {
                DWORD state = 0;
                memcpy(&state, pSetting->Data, sizeof(state));
                if (state == 0 && m_bMonitorOn)
                {
                    CLog::Printf(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
                    m_bMonitorOn = false;
                    DXUtil::QueryTimer(DXUtil::TimerStop);
                    m_pGlobalTimer->Pause();
                    m_bActive = FALSE;
                    OnMonitorPowerChanged(false);
                }
                else if (state == 1 && !m_bMonitorOn)
                {
                    CLog::Printf(&g_Log, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
                    m_bMonitorOn = true;
                    DXUtil::QueryTimer(DXUtil::TimerStart);
                    m_pGlobalTimer->Resume();
                    m_bActive = TRUE;
                    OnMonitorPowerChanged(true);
                }
            }
        }
        break;

    default:
        break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}
