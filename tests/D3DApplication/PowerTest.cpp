// Power and input: the power plan read at start, the monitor switched off
// when the countdown runs out and on again at the first input, the suspend
// request (answered by the test, never carried out), the screensaver
// manager's events, and the base window-message handling.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "D3DApplication/PowerSystem.h"
#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// The power source a test drives: the plan, the idle time, the monitor's
// state; suspend requests are recorded and refused or granted, never made.
class CTestPowerSystem : public IPowerSystem
{
public:
    // Reports the stored last-input tick even when it then returns m_bLastInputKnown as false, so
    // the application must decide from the return value alone whether the time can be used.
    BOOL GetLastInputInfo(LASTINPUTINFO* pInfo) override
    {
        pInfo->dwTime = m_dwLastInput;
        return m_bLastInputKnown;
    }
    // Together with m_dwLastInput this sets the idle time the application measures: now minus last
    // input, in milliseconds.
    DWORD GetTickCount() override { return m_dwNow; }
    // Always succeeds; a timeout of zero is passed through unchanged, which the set-up cases use
    // to mean no monitor power-off from this source.
    BOOL GetPowerOffTimeout(int* pSeconds) override
    {
        *pSeconds = m_nPowerOffTimeout;
        return TRUE;
    }
    // Fails with ERROR_ACCESS_DENIED until a plan is set, which the application logs as "Error
    // code: 5".
    BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY*, POWER_POLICY* pPolicy) override
    {
        if (!m_bPolicies)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        *pPolicy = m_Policy;
        return TRUE;
    }
    // Only the AC line field is filled in; on failure the error ERROR_NOT_SUPPORTED appears in the
    // log as code 50.
    BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* pStatus) override
    {
        if (!m_bStatus)
        {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        pStatus->ACLineStatus = m_byACLine;
        return TRUE;
    }
    // Records the three flags as digits, since std::to_string promotes each BOOLEAN to int: three
    // FALSE values give "SetSuspendState 000". The error is set even when m_bSuspendWorks makes
    // the call succeed.
    BOOLEAN SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled) override
    {
        m_Requests.push_back("SetSuspendState " + std::to_string(bHibernate) + std::to_string(bForce) +
                             std::to_string(bWakeupEventsDisabled));
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return m_bSuspendWorks;
    }
    // Always refuses, so a fallback after a failed SetSuspendState is recorded (for example
    // "SetSystemPowerState 10" for suspend TRUE, force FALSE) but never carried out.
    BOOL SetSystemPowerState(BOOL bSuspend, BOOL bForce) override
    {
        m_Requests.push_back("SetSystemPowerState " + std::to_string(bSuspend) + std::to_string(bForce));
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    // Records the first field of the setting GUID and the flags in decimal. The non-null handle
    // 0x4242 reappears as "Unregister 16962" when it is released.
    HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE, const GUID* pSetting, DWORD flags) override
    {
        m_Requests.push_back("Register " + std::to_string(pSetting->Data1) + " " + std::to_string(flags));
        return m_bNotifications ? reinterpret_cast<HPOWERNOTIFY>(static_cast<INT_PTR>(0x4242)) : nullptr;
    }
    // Records the handle in decimal and always reports success.
    BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY hNotify) override
    {
        m_Requests.push_back("Unregister " + std::to_string(reinterpret_cast<INT_PTR>(hNotify)));
        return TRUE;
    }
    // Returns a fresh event rather than a device, so the application gets a real handle it can
    // close; INVALID_HANDLE_VALUE stands for a failed open, not nullptr.
    HANDLE OpenMonitorDevice() override
    {
        if (!m_bMonitorDevice)
            return INVALID_HANDLE_VALUE;
        return CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    // The handle is ignored; m_bPowerStateKnown decides whether the application may trust the
    // written state.
    BOOL GetDevicePowerState(HANDLE, BOOL* pOn) override
    {
        *pOn = m_bMonitorOn;
        return m_bPowerStateKnown;
    }

    // With m_dwLastInput and m_dwNow equal by default, the measured idle time starts at zero
    // seconds.
    bool m_bLastInputKnown = true;
    DWORD m_dwLastInput = 1000;
    DWORD m_dwNow = 1000;
    int m_nPowerOffTimeout = 0;
    // No plan until SetPlan is called, so GetCurrentPowerPolicies fails by default.
    bool m_bPolicies = false;
    POWER_POLICY m_Policy = {};
    bool m_bStatus = true;
    BYTE m_byACLine = 1;
    bool m_bSuspendWorks = false;
    // Registration succeeds by default, so the monitor-device fallback is reached only when a test
    // clears this.
    bool m_bNotifications = true;
    bool m_bMonitorDevice = true;
    BOOL m_bMonitorOn = TRUE;
    bool m_bPowerStateKnown = true;
    // Every suspend, power-state and registration call in order, for tests to compare against.
    std::vector<std::string> m_Requests;

    // Enables the policies and sets only the four user timeouts plus the AC idle action;
    // everything else is zeroed, which is why the logged flags, event codes and DC action are all
    // 0 and the AC action (PowerActionSleep) logs as 2.
    void SetPlan(ULONG videoAc, ULONG idleAc, ULONG videoDc, ULONG idleDc)
    {
        m_bPolicies = true;
        memset(&m_Policy, 0, sizeof(m_Policy));
        m_Policy.user.VideoTimeoutAc = videoAc;
        m_Policy.user.IdleTimeoutAc = idleAc;
        m_Policy.user.VideoTimeoutDc = videoDc;
        m_Policy.user.IdleTimeoutDc = idleDc;
        m_Policy.user.IdleAc.Action = PowerActionSleep;
    }
    // Moves the clock rather than the last input: with the default 1000, SetIdleSeconds(100) gives
    // m_dwNow 101000, an idle time of 100 s.
    void SetIdleSeconds(DWORD seconds) { m_dwNow = m_dwLastInput + seconds * 1000; }
};

// Index order matters to the tests: 0 stop timer, 1 start timer, 2 restart timer, 3 monitor power
// off.
const char* const ManagerEvents[] = {
    "Velmora screensaver manager event stop timer",
    "Velmora screensaver manager event start timer",
    "Velmora screensaver manager event restart timer",
    "Velmora screensaver manager event monitor power off",
};

// The screensaver manager's four events, made by the test as the manager would.
struct CManagerEvents
{
    // Manual-reset and initially unset, so a SetEvent by the application stays visible until a
    // test resets it; the names let the application open these same events.
    CManagerEvents()
    {
        for (int i = 0; i < 4; ++i)
            hEvents[i] = CreateEventA(nullptr, TRUE, FALSE, ManagerEvents[i]);
    }
    ~CManagerEvents()
    {
        for (HANDLE hEvent : hEvents)
            CloseHandle(hEvent);
    }
    // A zero timeout polls the state without blocking.
    bool IsSet(int i) const { return WaitForSingleObject(hEvents[i], 0) == WAIT_OBJECT_0; }
    HANDLE hEvents[4];
};

// Keeps only lines with the "PM: " prefix, so other log output of the application does not affect
// the comparisons; shorter lines simply fail the compare.
std::vector<std::string> PowerLines(const CLogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.GetLines())
    {
        if (line.compare(0, 4, "PM: ") == 0)
            lines.push_back(line);
    }
    return lines;
}

// A window for the message handling, with an application that has no device.
struct CMessageWindow
{
    // A small popup with no parent and the stock STATIC class gives HandleMessage a real window to
    // work with.
    CMessageWindow() { hWnd = CreateWindowA("STATIC", "power", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); }
    ~CMessageWindow() { DestroyWindow(hWnd); }
    HWND hWnd;
};
}  // namespace

TEST(PowerSetUp, ReadsThePlanForTheLinePowerAndStartsTheCountdowns)
{
    struct TCase
    {
        const char* name;
        bool bPolicies, bStatus;
        BYTE acLine;
        bool bDisableMonitorSleep;
        int powerOffTimeout;
        int expectedVideo, expectedSleep;
        std::vector<std::string> lines;
    };
    // What SetPlan(300, 1200, 120, 600) logs when the policies can be read.
    const std::vector<std::string> policyLines = {
        "PM: IdleAc.Action: 2",    "PM: IdleDc.Action: 0",    "PM: IdleAc.Flags: 0",      "PM: IdleDc.Flags: 0",
        "PM: IdleAc.EventCode: 0", "PM: IdleDc.EventCode: 0", "PM: IdleTimeoutAc: 1200", "PM: IdleTimeoutDc: 600",
        "PM: VideoTimeoutAc: 300", "PM: VideoTimeoutDc: 120",
    };
    // Builds the expected log as the start lines, then the policy lines, then the case's own tail.
    auto With = [&policyLines](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), policyLines.begin(), policyLines.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The idle time is logged as a double, so SetIdleSeconds(100) appears as 100.000000; 900 is
    // each case's powerOffTimeout.
    const std::vector<std::string> start = {"PM: current idle timeout: 100.000000", "PM: MonitorPowerOffTimeOut: 900"};
    // On line power the plan's AC values (300, 1200) apply, on battery the DC ones (120, 600);
    // without a power status the AC ones are still used, without a plan the power-off timeout 900
    // is kept and sleep stays 0, and disabling monitor sleep zeroes the video timeout.
    const TCase cases[] = {
        {"on line power", true, true, 1, false, 900, 300, 1200, With(start, {"PM: ACLineStatus: 1"})},
        {"on battery", true, true, 0, false, 900, 120, 600, With(start, {"PM: ACLineStatus: 0"})},
        {"no power status", true, false, 0, false, 900, 300, 1200,
         With(start, {"PM: GetSystemPowerStatus call failed! Error code: 50"})},
        {"no plan", false, true, 1, false, 900, 900, 0,
         {start[0], start[1], "PM: GetCurrentPowerPolicies call failed! Error code: 5"}},
        {"monitor sleep off", true, true, 1, true, 900, 0, 1200,
         With(start, {"PM: ACLineStatus: 1", "PM: Disabling monitor sleep mode"})},
    };
    for (const TCase& c : cases)
    {
        CTestPowerSystem power;
        power.m_nPowerOffTimeout = c.powerOffTimeout;
        // The plan is always set first and then m_bPolicies overwritten, so the "no plan" case
        // fails only through the flag.
        power.SetPlan(300, 1200, 120, 600);
        power.m_bPolicies = c.bPolicies;
        power.m_bStatus = c.bStatus;
        power.m_byACLine = c.acLine;
        power.SetIdleSeconds(100);
        CTestApplication app;
        app.SetPowerSystem(&power);
        app.m_bDisableMonitorSleep = c.bDisableMonitorSleep ? TRUE : FALSE;
        CLogCapture log;
        // The idle time must be measured before the set-up, because both countdowns are started
        // from it.
        app.MeasureIdleTime();
        app.SetUpPowerManagement();
        EXPECT_EQ(PowerLines(log), c.lines) << c.name;
        EXPECT_EQ(app.m_nMonitorPowerOffTimeout, c.expectedVideo) << c.name;
        EXPECT_EQ(app.m_nSleepTimeout, c.expectedSleep) << c.name;
        // Both countdowns start at their timeouts less the idle time so far.
        EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, c.expectedVideo ? c.expectedVideo - 100.0f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(app.m_fSleepCountdown, c.expectedSleep ? c.expectedSleep - 100.0f : 0.0f) << c.name;
        EXPECT_TRUE(app.m_bReady) << c.name;
        // Outside wallpaper mode no suspend, notification or power-state call is made during
        // set-up.
        EXPECT_TRUE(power.m_Requests.empty()) << c.name;
    }
}

TEST(PowerSetUp, AnUnknownIdleTimeIsLoggedAndCountsAsNone)
{
    CTestPowerSystem power;
    power.m_bLastInputKnown = false;
    CTestApplication app;
    app.SetPowerSystem(&power);
    CLogCapture log;
    // The fake GetLastInputInfo sets no error itself, so the error logged (87 for
    // ERROR_INVALID_PARAMETER) is the one set here.
    SetLastError(ERROR_INVALID_PARAMETER);
    app.MeasureIdleTime();
    EXPECT_TRUE(log.HasLine("PM: GetLastInputInfo call failed! Error code: 87"));
    EXPECT_EQ(app.m_dIdleSeconds, 0.0);
}

TEST(PowerSetUp, FoundManagerEventsAreLogged)
{
    // The events must exist before set-up so the application can open them by name.
    CManagerEvents events;
    CTestPowerSystem power;
    CTestApplication app;
    app.SetPowerSystem(&power);
    CLogCapture log;
    app.SetUpPowerManagement();
    for (const char* line : {"PM: Found m_hMonitorPowerTimerStopEvent", "PM: Found m_hMonitorPowerTimerStartEvent",
                             "PM: Found m_hMonitorPowerTimerRestartEvent", "PM: Found m_hMonitorPowerOffEvent"})
        EXPECT_TRUE(log.HasLine(line)) << line;
}

TEST(PowerSetUp, WallpaperModeFollowsTheMonitorInsteadOfCountingDown)
{
    struct TCase
    {
        bool bNotifications, bMonitorDevice;
        std::vector<std::string> lines;
    };
    // Notifications are tried first; the monitor device is opened only when registration fails.
    const TCase cases[] = {
        {true, true, {"Register power setting notifications SUCCESSFUL"}},
        {false, true, {"Register power setting notifications FAILED", "Get monitor device handle SUCCESSFUL"}},
        {false, false, {"Register power setting notifications FAILED", "Get monitor device handle FAILED"}},
    };
    for (const TCase& c : cases)
    {
        CTestPowerSystem power;
        power.m_bNotifications = c.bNotifications;
        power.m_bMonitorDevice = c.bMonitorDevice;
        power.SetPlan(300, 1200, 120, 600);
        // A plan and power-off timeout are given so the zeroed timeouts show that wallpaper mode
        // ignores them.
        power.m_nPowerOffTimeout = 900;
        {
            CTestApplication app;
            app.SetPowerSystem(&power);
            app.m_bWallpaperMode = true;
            CLogCapture log;
            app.SetUpPowerManagement();
            EXPECT_EQ(log.GetLines(), c.lines);
            EXPECT_EQ(app.m_nMonitorPowerOffTimeout, 0);
            EXPECT_EQ(app.m_nSleepTimeout, 0);
            EXPECT_EQ(app.m_hPowerNotify != nullptr, c.bNotifications);
            if (!c.bNotifications)
                EXPECT_EQ(app.m_hMonitorDevice != INVALID_HANDLE_VALUE, c.bMonitorDevice);
        }
        // The notification goes with the application.
        if (c.bNotifications)
            EXPECT_EQ(power.m_Requests.back(), "Unregister 16962");
    }
}

TEST(MonitorPower, TheCountdownSwitchesTheMonitorOffAndInputWakesIt)
{
    CManagerEvents events;
    // The manager's own order to switch off stays unset: the countdown decides.
    CloseHandle(events.hEvents[3]);
    events.hEvents[3] = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    CTestPowerSystem power;
    power.m_nPowerOffTimeout = 300;
    // One second past the 300 s timeout, so the countdown starts at 300 - 301 = -1 and expires on
    // the first frame.
    power.SetIdleSeconds(301);
    CTestApplication app;
    app.SetPowerSystem(&power);
    ASSERT_EQ(app.CreateHere(), S_OK);
    EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, -1.0f);

    unsigned framesWhenOff = 0;
    bool bStopSetWhenOff = false;
    // Starts true so the later EXPECT_FALSE passes only if the callback actually ran and read the
    // event.
    bool bStartSetWhenOff = true;
    // Runs when the application switches the monitor; the off call records the state at that
    // moment and then posts a key so the next message pump wakes the monitor.
    app.m_OnMonitorPower = [&](CTestApplication& a, bool bOn) {
        if (bOn)
            return;
        framesWhenOff = a.m_nFramesDrawn;
        bStopSetWhenOff = events.IsSet(0);
        bStartSetWhenOff = events.IsSet(1);
        // A key, once the monitor is off.
        PostMessageA(a.m_hWnd, WM_KEYDOWN, VK_SPACE, 0);
    };
    CLogCapture log;
    EXPECT_EQ(app.RunFrames(6), 0);
    EXPECT_FALSE(app.m_bGaveUp);

    const int off = log.FindLineStarting("PM: sending SC_MONITORPOWER");
    ASSERT_NE(off, -1);
    // The broadcast reached this program's window too.
    EXPECT_NE(log.FindLineStarting("SC_MONITORPOWER received."), -1);
    const int on = log.FindLineStarting("PM: monitor power on");
    ASSERT_NE(on, -1);
    EXPECT_GT(on, off);
    // The monitor is switched off once: the expired countdown does not send the command again
    // before the wake.
    EXPECT_EQ(log.CountLines("PM: sending SC_MONITORPOWER"), 1u);
    // Switching off sets the stop event and leaves start unset; the wake then sets start.
    EXPECT_TRUE(bStopSetWhenOff);
    EXPECT_FALSE(bStartSetWhenOff);
    EXPECT_TRUE(events.IsSet(1));
    EXPECT_EQ(app.m_UserMessages, (std::vector<WPARAM>{1, 0}));
    EXPECT_EQ(std::count(app.m_Hooks.begin(), app.m_Hooks.end(), "MonitorOff"), 1);
    // Frames were drawn again after the wake.
    EXPECT_GT(framesWhenOff, 0u);
    EXPECT_GT(app.m_nFramesDrawn, framesWhenOff);
    // The wake restarted the countdown from the full timeout.
    EXPECT_GT(app.m_fMonitorPowerOffCountdown, 250.0f);
}

TEST(MonitorPower, TheManagersEventDecidesWhileItRuns)
{
    for (bool bSignalled : {false, true})
    {
        CManagerEvents events;
        if (bSignalled)
            SetEvent(events.hEvents[3]);
        CTestPowerSystem power;
        power.m_nPowerOffTimeout = 300;
        // Long idle: the countdown alone would switch the monitor off at once.
        power.SetIdleSeconds(5000);
        CTestApplication app;
        app.SetPowerSystem(&power);
        ASSERT_EQ(app.CreateHere(), S_OK);
        app.m_OnMonitorPower = [](CTestApplication& a, bool bOn) {
            if (!bOn)
                PostMessageA(a.m_hWnd, WM_CLOSE, 0, 0);
        };
        CLogCapture log;
        // With the event signalled the monitor-off callback posts WM_CLOSE to end the run;
        // otherwise four frames are run and the expired countdown must not send SC_MONITORPOWER
        // while the manager's event exists.
        EXPECT_EQ(app.RunFrames(bSignalled ? 0 : 4), 0);
        EXPECT_FALSE(app.m_bGaveUp);
        EXPECT_EQ(log.HasLine("PM: m_hMonitorPowerOffEvent is signaling"), bSignalled);
        EXPECT_EQ(log.HasLine("PM: sending SC_MONITORPOWER"), bSignalled);
    }
}

TEST(SystemSleep, TheSleepCountdownAsksToSuspendAndCloses)
{
    for (bool bSuspendWorks : {false, true})
    {
        CTestPowerSystem power;
        // No video timeout and 60 s until sleep on both AC and DC; 61 s idle has the sleep
        // countdown already expired.
        power.SetPlan(0, 60, 0, 60);
        power.SetIdleSeconds(61);
        power.m_bSuspendWorks = bSuspendWorks;
        CTestApplication app;
        app.SetPowerSystem(&power);
        ASSERT_EQ(app.CreateHere(), S_OK);
        CLogCapture log;
        EXPECT_EQ(app.RunFrames(0), 0);
        EXPECT_FALSE(app.m_bGaveUp);
        EXPECT_TRUE(log.HasLine("PM: executing SetSuspendState"));
        if (bSuspendWorks)
        {
            EXPECT_EQ(power.m_Requests, std::vector<std::string>{"SetSuspendState 000"});
            // A granted suspend keeps the timeout, so the request can be made again later.
            EXPECT_EQ(app.m_nSleepTimeout, 60);
        }
        else
        {
            EXPECT_EQ(power.m_Requests,
                      (std::vector<std::string>{"SetSuspendState 000", "SetSystemPowerState 10"}));
            // Both failures log ERROR_PRIVILEGE_NOT_HELD, which is 1314.
            EXPECT_TRUE(log.HasLine("PM: SetSuspendState call failed! Error code: 1314"));
            EXPECT_TRUE(log.HasLine("PM: SetSystemPowerState call failed! Error code: 1314"));
            // Not asked again.
            EXPECT_EQ(app.m_nSleepTimeout, 0);
        }
        // The application closes after the request whether or not it was granted.
        EXPECT_TRUE(log.HasLine("FinalCleanup"));
    }
}

TEST(InputMessages, OnlyRealInputRestartsTheCountdowns)
{
    CManagerEvents events;
    CMessageWindow window;
    CTestApplication app;
    app.m_hWnd = window.hWnd;
    // These timeouts are what real input resets the countdowns to.
    app.m_nMonitorPowerOffTimeout = 300;
    app.m_nSleepTimeout = 1200;

    struct TStep
    {
        UINT message;
        int x, y;
        bool bInput;
    };
    const TStep steps[] = {
        {WM_MOUSEMOVE, 10, 20, false},   // the first move only tells where the pointer is
        {WM_MOUSEMOVE, 10, 20, false},   // the same place again
        {WM_MOUSEMOVE, 11, 20, true},
        {WM_MOUSEMOVE, 11, -3, true},    // coordinates are signed
        {WM_KEYDOWN, 0, 0, true},
        {WM_LBUTTONDOWN, 0, 0, true},
        {WM_RBUTTONDOWN, 0, 0, true},
        {WM_MBUTTONDOWN, 0, 0, true},
        {WM_KEYUP, 0, 0, false},
    };
    for (const TStep& step : steps)
    {
        // The restart event is reset before each message so its state shows the effect of that
        // message alone.
        ResetEvent(events.hEvents[2]);
        // Values unequal to the timeouts, so a reset is distinguishable from no change.
        app.m_fMonitorPowerOffCountdown = 5.0f;
        app.m_fSleepCountdown = 7.0f;
        // MAKELPARAM keeps only the low 16 bits of each coordinate, so -3 is read back as negative
        // only if the handler treats the high word as signed.
        app.HandleMessage(window.hWnd, step.message, 0, MAKELPARAM(step.x, step.y));
        EXPECT_EQ(events.IsSet(2), step.bInput) << step.message << " " << step.x;
        EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, step.bInput ? 300.0f : 5.0f) << step.message;
        EXPECT_FLOAT_EQ(app.m_fSleepCountdown, step.bInput ? 1200.0f : 7.0f) << step.message;
    }
    // The window belongs to CMessageWindow; the application is left without it before its own
    // destructor runs.
    app.m_hWnd = nullptr;
}

TEST(InputMessages, SystemCommandsAreComparedWithoutTheirLowBits)
{
    CMessageWindow window;
    CTestApplication app;
    app.m_hWnd = window.hWnd;
    app.m_bWindowed = FALSE;
    // The low four bits of a system command are set by the system; each command is recognised
    // after masking and, with the window full screen, the handler returns 1.
    for (WPARAM command : {SC_SIZE | 0x8, SC_MOVE | 0x2, SC_KEYMENU | 0x1})
        EXPECT_EQ(app.HandleMessage(window.hWnd, WM_SYSCOMMAND, command, 0), 1) << command;

    CLogCapture log;
    app.m_fMonitorPowerOffCountdown = 50.0f;
    // An lParam of 2 asks for the monitor to switch off; the handler logs it and marks the
    // countdown as expired with -1.
    app.HandleMessage(window.hWnd, WM_SYSCOMMAND, SC_MONITORPOWER | 0x2, 2);
    EXPECT_TRUE(log.HasLine("SC_MONITORPOWER received."));
    EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, -1.0f);
    app.m_hWnd = nullptr;
}

TEST(InputMessages, AFullScreenWindowIsAllClientAndHidesThePointer)
{
    CMessageWindow window;
    CTestApplication app;
    app.m_hWnd = window.hWnd;
    app.m_bActive = TRUE;
    app.m_bReady = TRUE;
    app.m_bWindowed = FALSE;
    EXPECT_EQ(app.HandleMessage(window.hWnd, WM_NCHITTEST, 0, 0), HTCLIENT);
    // Sets a visible cursor first so that a null GetCursor afterwards proves the handler hid it.
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
    EXPECT_EQ(app.HandleMessage(window.hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hWnd), HTCLIENT), TRUE);
    EXPECT_EQ(GetCursor(), nullptr);
    // Unless the program shows one.
    app.m_bShowCursor = true;
    const HCURSOR hArrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    SetCursor(hArrow);
    EXPECT_EQ(app.HandleMessage(window.hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hWnd), HTCLIENT), TRUE);
    EXPECT_EQ(GetCursor(), hArrow);
    app.m_hWnd = nullptr;
}

TEST(InputMessages, PowerBroadcastsAndTheMonitorOfTheWallpaper)
{
    CMessageWindow window;
    CTestApplication app;
    app.m_hWnd = window.hWnd;
    app.m_bWallpaperMode = true;
    app.m_bActive = TRUE;
    // A suspend query is allowed, and resuming calls the ResumeFromSuspend hook once.
    EXPECT_EQ(app.HandleMessage(window.hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(app.HandleMessage(window.hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
    EXPECT_EQ(app.m_Hooks, std::vector<std::string>{"ResumeFromSuspend"});

    // The power-setting notification's data: GUID_MONITOR_POWER_ON, one DWORD.
    struct
    {
        GUID setting;
        DWORD length;
        DWORD data;
    } change = {{0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}}, 4, 0};
    struct TStep
    {
        DWORD state;
        bool bOn;
        const char* line;
    };
    const TStep steps[] = {
        {0, false, "PBT_POWERSETTINGCHANGE received: Monitor Off"},
        {0, false, nullptr},  // already off
        {1, true, "PBT_POWERSETTINGCHANGE received: Monitor On"},
        {1, true, nullptr},
    };
    for (const TStep& step : steps)
    {
        change.data = step.state;
        CLogCapture log;
        // The setting change is passed by pointer in lParam, as the system does for power-setting
        // broadcasts.
        app.HandleMessage(window.hWnd, WM_POWERBROADCAST, 0x8013, reinterpret_cast<LPARAM>(&change));
        EXPECT_EQ(app.m_bMonitorOn, step.bOn);
        // The active flag follows the monitor, and a repeated state neither logs nor calls a hook
        // again.
        EXPECT_EQ(app.m_bActive != FALSE, step.bOn);
        EXPECT_EQ(log.GetLines(), step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
        EXPECT_EQ(app.CanRender(), step.bOn);
    }
    EXPECT_EQ(app.m_Hooks, (std::vector<std::string>{"ResumeFromSuspend", "MonitorOff", "MonitorOn"}));

    // Another setting leaves the monitor alone.
    change.setting.Data1 = 0x12345678;
    change.data = 0;
    app.HandleMessage(window.hWnd, WM_POWERBROADCAST, 0x8013, reinterpret_cast<LPARAM>(&change));
    EXPECT_TRUE(app.m_bMonitorOn);
    app.m_hWnd = nullptr;
}

TEST(InputMessages, RenderingWaitsForTheMonitorAndForAnyScreensaverInWallpaperMode)
{
    CTestApplication app;
    EXPECT_TRUE(app.CanRender());
    app.m_bMonitorOn = false;
    // Outside wallpaper mode the monitor state does not stop rendering.
    EXPECT_TRUE(app.CanRender());  // a screensaver draws whatever the monitor does

    app.m_bWallpaperMode = true;
    EXPECT_FALSE(app.CanRender());
    app.m_bMonitorOn = true;
    // A running screensaver stops wallpaper rendering even with the monitor on; the flag is set
    // system-wide, so it is cleared straight after.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    EXPECT_FALSE(app.CanRender());
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    EXPECT_TRUE(app.CanRender());
}

TEST(InputMessages, TheMonitorDeviceIsPolledOnlyAsTheNotificationsFallback)
{
    CTestPowerSystem power;
    CTestApplication app;
    app.SetPowerSystem(&power);
    app.m_bWallpaperMode = true;
    app.m_bActive = TRUE;
    struct TStep
    {
        HANDLE hDevice;
        bool bNotify;
        BOOL bDeviceOn;
        bool bKnown;
        bool bMonitorOn;
        const char* line;
    };
    // GetDevicePowerState of the test ignores the handle, so any valid handle lets the poll go
    // ahead.
    HANDLE hDevice = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const TStep steps[] = {
        {hDevice, false, FALSE, true, false, "GetDevicePowerState: Monitor Off"},
        {hDevice, false, FALSE, true, false, nullptr},
        {hDevice, false, TRUE, false, false, nullptr},  // the device would not tell
        {hDevice, true, TRUE, true, false, nullptr},    // notifications come instead
        {INVALID_HANDLE_VALUE, false, TRUE, true, false, nullptr},
        {nullptr, false, TRUE, true, false, nullptr},   // no device was ever opened
        {hDevice, false, TRUE, true, true, "GetDevicePowerState: Monitor On"},
    };
    for (const TStep& step : steps)
    {
        // Polling happens only with a valid device and no notification handle; a null or
        // INVALID_HANDLE_VALUE device is skipped, as is a failed query.
        app.m_hMonitorDevice = step.hDevice;
        app.m_hPowerNotify = step.bNotify ? reinterpret_cast<HPOWERNOTIFY>(static_cast<INT_PTR>(1)) : nullptr;
        power.m_bMonitorOn = step.bDeviceOn;
        power.m_bPowerStateKnown = step.bKnown;
        CLogCapture log;
        app.CheckMonitorPower();
        EXPECT_EQ(app.m_bMonitorOn, step.bMonitorOn);
        EXPECT_EQ(app.m_bActive != FALSE, step.bMonitorOn);
        EXPECT_EQ(log.GetLines(), step.line ? std::vector<std::string>{step.line} : std::vector<std::string>{});
    }
    // The notification handle is not a real registration, so it is cleared before the application
    // is destroyed.
    app.m_hPowerNotify = nullptr;
    // The device handle is the application's to close.
    app.m_hMonitorDevice = hDevice;
}
