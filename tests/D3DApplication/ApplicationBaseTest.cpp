// The application base's construction, its testing switch, the screensaver
// manager's events, Create on the real device and the tear-down.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Timer.h"
#include "Utils/Log.h"

namespace
{
// The index order matches the handle members: 0 stop, 1 start, 2 restart, 3 power off. The test
// below relies on index 2 being restart and index 3 being power off.
const char* const ManagerEvents[] = {
    "Velmora screensaver manager event stop timer",
    "Velmora screensaver manager event start timer",
    "Velmora screensaver manager event restart timer",
    "Velmora screensaver manager event monitor power off",
};

// Switches debug-timer mode off again after a test that switched it on.
struct CRealTimerAfterwards
{
    // Testing mode switches on the process-wide debug timer. Resetting it here keeps the
    // fixed-step clock from leaking into later cases and tests.
    ~CRealTimerAfterwards() { g_nDebugTimer = 0; }
};
}  // namespace

TEST(ApplicationBase, TestingSwitchNeedsThreeDecimalGroups)
{
    struct TCase
    {
        const char* commandLine;
        bool bTesting;
        int screenshots, firstDelay, interval;
    };
    // The switch counts only as upper-case "/TESTINGMODE=" followed by exactly three
    // comma-separated non-negative decimals that fit in a 32-bit int; it may appear anywhere in
    // the command line, and leading zeros are accepted ("007" gives 7). Any other form leaves
    // testing off and all three numbers at 0.
    const TCase cases[] = {
        {"", false, 0, 0, 0},
        {"/TESTINGMODE=3,10,5", true, 3, 10, 5},
        {"\"C:\\Program Files\\x.exe\" /w /TESTINGMODE=2,1,1 /a", true, 2, 1, 1},
        {"/TESTINGMODE=007,0,12", true, 7, 0, 12},
        {"/TESTINGMODE=3,10", false, 0, 0, 0},
        {"/TESTINGMODE=a,b,c", false, 0, 0, 0},
        {"/TESTINGMODE=-1,2,3", false, 0, 0, 0},
        {"/testingmode=1,1,1", false, 0, 0, 0},
        // Beyond a 32-bit int the switch is ignored rather than wrapped.
        {"/TESTINGMODE=4294967297,1,1", false, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        // Declared before the application, so it is destroyed after it, at the end of each
        // iteration.
        CRealTimerAfterwards realTimer;
        CD3DApplication app(c.commandLine);
        EXPECT_EQ(app.m_bTestingMode, c.bTesting) << c.commandLine;
        EXPECT_EQ(app.m_nTestScreenshots, c.screenshots) << c.commandLine;
        EXPECT_EQ(app.m_nTestFirstDelay, c.firstDelay) << c.commandLine;
        EXPECT_EQ(app.m_nTestInterval, c.interval) << c.commandLine;
        EXPECT_EQ(IsDebugTimerEnabled() != 0, c.bTesting) << c.commandLine;
        // In testing mode the application's clock is the fixed-step one.
        if (c.bTesting)
        {
            // The fixed-step clock advances exactly 0.01 seconds on each Update, whatever the real
            // time.
            const double before = app.m_pGlobalTimer->GetTime();
            app.m_pGlobalTimer->Update();
            EXPECT_NEAR(app.m_pGlobalTimer->GetTime() - before, 0.01, 1e-6) << c.commandLine;
        }
    }
}

TEST(ApplicationBase, StartValuesAndTheProcessPointer)
{
    {
        CD3DApplication app;
        // The constructor publishes itself in g_pApplication, and the destructor clears it again
        // after the scope closes.
        EXPECT_EQ(g_pApplication, &app);
        EXPECT_EQ(app.m_dwWindowWidth, 400u);
        EXPECT_EQ(app.m_dwWindowHeight, 300u);
        EXPECT_EQ(app.m_strWindowTitle, "D3D9 Application");
        EXPECT_TRUE(app.m_bUseDepthBuffer);
        EXPECT_EQ(app.m_dwMinDepthBits, 16u);
        EXPECT_EQ(app.m_dwMinStencilBits, 0u);
        EXPECT_TRUE(app.m_bVSync);
        EXPECT_EQ(app.m_dwMultisampleQuality, 1u);
        EXPECT_FLOAT_EQ(app.m_fRefreshRate, 30.0f);
        EXPECT_FLOAT_EQ(app.m_fFrameRateLimit, 100000.0f);
        EXPECT_FLOAT_EQ(app.m_fFade, 1.0f);
        EXPECT_TRUE(app.m_bShowBlackScreens);
        EXPECT_TRUE(app.m_bMonitorOn);
        EXPECT_EQ(app.m_dwVideoMemory, 0xFFFFFFFFu);
        EXPECT_TRUE(app.m_bRequireVertexShaders);
        EXPECT_NE(app.m_pGlobalTimer, nullptr);
        EXPECT_NE(app.m_pFrameTimer, nullptr);
        // No analytics client exists until something creates one.
        EXPECT_FALSE(app.m_pAnalytics);
        EXPECT_EQ(app.GetName(), "Undefined");
        EXPECT_EQ(app.GetVersion(), "0.0.0");
        EXPECT_EQ(app.GetLanguage(), "en");
        EXPECT_EQ(app.GetBuildHash(), "");
        EXPECT_EQ(app.Translate("Exit"), "Exit");
    }
    // No application, no dangling pointer for the window procedure.
    EXPECT_EQ(g_pApplication, nullptr);
}

TEST(ApplicationBase, OpensTheManagersEventsWithoutCreatingThem)
{
    {
        CD3DApplication app;
        // The manager's named events do not exist here, so the constructor leaves the four handles
        // null. OpenEventA below confirms that the constructor did not create the events either.
        EXPECT_EQ(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerOffEvent, nullptr);
        // Opening never made them.
        for (const char* name : ManagerEvents)
            EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name), nullptr) << name;
    }

    // The events are created manual-reset and unsignalled, so a signal stays set and a
    // zero-timeout wait can observe it.
    std::vector<HANDLE> events;
    for (const char* name : ManagerEvents)
        events.push_back(CreateEventA(nullptr, TRUE, FALSE, name));
    {
        CD3DApplication app;
        ASSERT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
        ASSERT_NE(app.m_hMonitorPowerTimerStartEvent, nullptr);
        ASSERT_NE(app.m_hMonitorPowerTimerRestartEvent, nullptr);
        ASSERT_NE(app.m_hMonitorPowerOffEvent, nullptr);
        // The first three are the program's to signal.
        EXPECT_TRUE(SetEvent(app.m_hMonitorPowerTimerRestartEvent));
        EXPECT_EQ(WaitForSingleObject(events[2], 0), static_cast<DWORD>(WAIT_OBJECT_0));
        // The last one the program waits on.
        SetEvent(events[3]);
        EXPECT_EQ(WaitForSingleObject(app.m_hMonitorPowerOffEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    // The test's handles are closed only after the application has released its own.
    for (HANDLE hEvent : events)
        CloseHandle(hEvent);
}

TEST(ApplicationBase, CleanupWithoutADeviceOnlyFinishes)
{
    CLogCapture log;
    CTestApplication app;
    // With no device, Cleanup runs only the FinalCleanup hook, logs it once, and leaves m_bActive
    // and m_bReady false.
    EXPECT_EQ(app.Cleanup(), S_OK);
    EXPECT_EQ(app.m_Hooks, std::vector<std::string>{"FinalCleanup"});
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{"FinalCleanup"}));
    EXPECT_FALSE(app.m_bActive);
    EXPECT_FALSE(app.m_bReady);
}

TEST(ApplicationBase, CreatesItsDeviceAndDrawsFramesInItsColour)
{
    TestFiles::MakeCleanFolder("frames");
    CLogCapture log;
    CTestApplication app;
    app.m_ClearColor = D3DCOLOR_XRGB(0x30, 0xA0, 0x50);
    CD3DTestDevice::TPixels pixels;
    // The render target is read and saved while m_nFramesDrawn is 2, after the clear colour has
    // been drawn at least once.
    app.m_OnFrame = [&](CTestApplication& a) {
        if (a.m_nFramesDrawn == 2)
        {
            CD3DTestDevice::ReadRenderTarget(a.m_pd3dDevice, &pixels);
            CD3DTestDevice::SaveRenderTarget(a.m_pd3dDevice, "frames\\cleared.png");
        }
    };

    // CreateHere makes the window, the Direct3D object and the device. Its log must include the
    // device, CPU, monitor, adapter and texture-limit lines.
    ASSERT_EQ(app.CreateHere(), S_OK);
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bActive);
    ASSERT_NE(app.m_pd3dDevice, nullptr);
    EXPECT_TRUE(IsWindow(app.m_hWnd));
    EXPECT_EQ(app.m_dwNumAdapters, 1u);
    EXPECT_GE(app.m_dwNumMonitors, 1u);
    EXPECT_NE(log.FindLineStarting("Using device: HAL"), -1);
    EXPECT_NE(log.FindLineStarting("Local date/time: "), -1);
    EXPECT_NE(log.FindLineStarting("CPU: "), -1);
    EXPECT_NE(log.FindLineStarting("Monitor 0 found. l: 0 "), -1);
    EXPECT_NE(log.FindLineStarting("Adapter description: "), -1);
    EXPECT_NE(log.FindLineStarting("MaxTextureWidth = "), -1);

    // RunFrames(3) draws three frames and returns 0. After the run the device, the Direct3D object
    // and the window are gone.
    EXPECT_EQ(app.RunFrames(3), 0);
    EXPECT_EQ(app.m_nFramesDrawn, 3u);
    ASSERT_EQ(pixels.width, app.m_d3dpp.BackBufferWidth);
    ASSERT_GT(pixels.width, 0u);
    // Only every 13th column of every 17th row is checked. ASSERT stops at the first pixel that
    // differs from 0x30A050, the clear colour without its alpha.
    for (UINT y = 0; y < pixels.height; y += 17)
        for (UINT x = 0; x < pixels.width; x += 13)
            ASSERT_EQ(pixels.At(x, y), 0x30A050u) << x << "," << y;

    // The window's close tore the device down in the documented order.
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    // The hooks run in order: InitApplication, InitDeviceObjects, ReleaseDeviceObjects,
    // DestroyDeviceObjects, FinalCleanup.
    const std::vector<std::string> expectedHooks = {"InitApplication", "InitDeviceObjects", "ReleaseDeviceObjects",
                                                    "DestroyDeviceObjects", "FinalCleanup"};
    EXPECT_EQ(app.m_Hooks, expectedHooks);
    // The device is released, then the Direct3D object, then FinalCleanup runs, on three
    // consecutive log lines. ASSERT_GT keeps release + 2 inside the vector.
    const int release = log.FindLineStarting("Release m_pd3dDevice");
    ASSERT_NE(release, -1);
    const std::vector<std::string> lines = log.GetLines();
    ASSERT_GT(lines.size(), static_cast<size_t>(release + 2));
    EXPECT_EQ(lines[release + 1], "Release m_pD3D");
    EXPECT_EQ(lines[release + 2], "FinalCleanup");
}
