// Creation of the windows: the main window on its monitor, the frame limit
// from the refresh rate, the wallpaper window, and the window behind the
// desktop icons found among stand-in desktop shell windows.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/SystemInformation.h"
#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestDesktopShell.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MessageBoxAnswerer.h"

namespace
{
// The desktop shell's windows as they stand behind the icons: "Progman"
// ("Program Manager"), which answers message 0x52C, and the WorkerW windows,
// one holding the icons (SHELLDLL_DefView).
class CStandInDesktop
{
public:
    // bIconsInProgman: the icon view is Progman's child (the newest builds).
    explicit CStandInDesktop(bool bIconsInProgman = false)
    {
        // The class name is registered before any window is created, so that ProgmanProc already
        // receives the messages sent while the window is being created. A second instance finds
        // the three classes already registered, and the existing registrations stay in use.
        Register("Progman", ProgmanProc);
        Register("WorkerW", DefWindowProcA);
        Register("SHELLDLL_DefView", DefWindowProcA);
        // Set before the windows exist so that ProgmanProc can record messages from the start.
        // Only one instance can record at a time, because the pointer is static.
        s_pDesktop = this;
        // Made first, so that it lies below the icons' WorkerW in the z-order.
        m_hWallpaperWorker = CreateWindowA("WorkerW", "", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                                           nullptr, nullptr);
        // Created second, above the wallpaper WorkerW. Unless bIconsInProgman is set, it holds the
        // icon view.
        m_hIconsWorker = CreateWindowA("WorkerW", "", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                       nullptr);
        m_hProgman = CreateWindowA("Progman", "Program Manager", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
        // Its parent decides which layout the code under test must find: the icon view under this
        // WorkerW, or under Progman when bIconsInProgman is true.
        m_hIcons = CreateWindowA("SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1,
                                 bIconsInProgman ? m_hProgman : m_hIconsWorker, nullptr, nullptr, nullptr);
    }
    ~CStandInDesktop()
    {
        // The child icon view is destroyed first, then its possible parents. A test that has
        // already destroyed m_hIcons sets it to nullptr, so the loop does not destroy it a second
        // time.
        for (HWND hWnd : {m_hIcons, m_hProgman, m_hIconsWorker, m_hWallpaperWorker})
            DestroyWindow(hWnd);
        // Cleared so that a later instance, or a stray message, no longer reaches this object's
        // m_Messages.
        s_pDesktop = nullptr;
    }

    HWND m_hProgman;
    HWND m_hIconsWorker;
    HWND m_hWallpaperWorker;
    HWND m_hIcons;
    // Filled by ProgmanProc in arrival order. Each entry is the two parameters written in decimal
    // with a comma between them.
    std::vector<std::string> m_Messages;  // "wParam,lParam" of every 0x52C

private:
    // The return value of RegisterClassA is ignored, because a repeated registration of the same
    // class name by a later instance is expected.
    static void Register(const char* name, WNDPROC proc)
    {
        WNDCLASSA windowClass;
        // Zeroing the class first leaves every field that is not set here at zero: no style,
        // brush, cursor or extra bytes.
        memset(&windowClass, 0, sizeof(windowClass));
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
    static LRESULT CALLBACK ProgmanProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Recording needs a live instance. When none exists, the message falls through to
        // DefWindowProcA like any other message.
        if (message == 0x52C && s_pDesktop)
        {
            s_pDesktop->m_Messages.push_back(std::to_string(wParam) + "," + std::to_string(lParam));
            return 0;
        }
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    static CStandInDesktop* s_pDesktop;
};

CStandInDesktop* CStandInDesktop::s_pDesktop = nullptr;

// An overlay that takes every frame and shows none.
class CSilentOverlay : public DesktopRenderer
{
public:
    // Takes any frame pointer and reports success without drawing, so that wallpaper mode can run
    // without producing any output.
    HRESULT Draw(const void*) override { return S_OK; }
};

// This factory is passed to RenderToDesktop::SetOverlayRendererFactory. Both size arguments are
// ignored, and each call returns a new CSilentOverlay.
DesktopRenderer* MakeOverlay(int, int)
{
    return new CSilentOverlay;
}
}  // namespace

TEST(WindowCreation, TheMainWindowTakesTheWindowedSizeAtItsMonitorsCorner)
{
    CLogCapture log;
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    ASSERT_NE(app.m_hWnd, nullptr);

    char className[64] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    // The application registers its own window class, which the next lines inspect: the procedure,
    // a black stock brush and a cursor loaded by numeric resource id.
    EXPECT_STREQ(className, "Direct3D Window");
    WNDCLASSA windowClass;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "Direct3D Window", &windowClass));
    EXPECT_EQ(windowClass.lpfnWndProc, StaticWndProc);
    EXPECT_EQ(windowClass.hbrBackground, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(windowClass.hCursor, LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
    char title[64] = {};
    GetWindowTextA(app.m_hWnd, title, sizeof(title));
    EXPECT_STREQ(title, "Tarnholm test application");

    // Read back from the window, with what the system adds.
    EXPECT_EQ(app.m_dwWindowStyle & (WS_POPUP | WS_VISIBLE | WS_CHILD), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(app.m_rcMainWindow.left, 0);
    EXPECT_EQ(app.m_rcMainWindow.top, 0);
    // The expected 400 by 300 window sits at the monitor's corner (0, 0) in windowed mode, and the
    // client area has the same size.
    EXPECT_EQ(app.m_rcMainWindow.right, 400);
    EXPECT_EQ(app.m_rcMainWindow.bottom, 300);
    EXPECT_EQ(app.m_rcWindowClient.right, 400);
    EXPECT_EQ(app.m_rcWindowClient.bottom, 300);
    EXPECT_EQ(app.m_hWndFocus, app.m_hWnd);
    EXPECT_EQ(app.m_Monitors[0].hWnd, app.m_hWnd);
    EXPECT_TRUE(app.m_bWindowed);

    // Creation writes its blocks in this order.
    const char* const order[] = {"Multimedia timer resolution: ", "Local date/time: ", "Monitor 0 found.",
                                 "Adapter description: ", "Caps = ", "Using device: ", "PM: current idle timeout: "};
    int previous = -1;
    for (const char* prefix : order)
    {
        const int index = log.FindLineStarting(prefix);
        EXPECT_GT(index, previous) << prefix;
        previous = index;
    }
}

TEST(WindowCreation, TheFrameLimitFollowsTheRefreshRate)
{
    struct TCase
    {
        DWORD refresh;
        float limit;
    };
    // These are the expected limits for each refresh rate: 50, 75 and 100 Hz give 25, while 60,
    // 144 and 59 Hz give 30.
    const TCase cases[] = {{50, 25.0f}, {75, 25.0f}, {100, 25.0f}, {60, 30.0f}, {144, 30.0f}, {59, 30.0f}};
    for (const TCase& c : cases)
    {
        CTestApplication app;
        // Only the steps CreateMainWindow needs are run here: adapter and monitor enumeration. The
        // refresh rate of monitor 0 can then be overridden between enumeration and window
        // creation.
        app.m_hInstance = GetModuleHandleA(nullptr);
        app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        app.EnumerateMonitors();
        app.m_Monitors[0].dwRefreshRate = c.refresh;
        ASSERT_EQ(app.CreateMainWindow(), S_OK);
        ASSERT_NE(app.m_hWnd, nullptr);
        EXPECT_FLOAT_EQ(app.m_fFrameRateLimit, c.limit) << c.refresh;
        // The monitor's refresh rate is also kept as a float, unchanged.
        EXPECT_FLOAT_EQ(app.m_fRefreshRate, static_cast<float>(c.refresh));
    }
}

TEST(WindowCreation, AMonitorSettingBeyondTheMonitorsRendersOnTheFirstAdapter)
{
    CTestApplication app;
    // Monitor index 5 does not exist on the test machine, so creation must fall back to index 0
    // and still produce a window.
    app.m_dwCurrentMonitor = 5;
    ASSERT_EQ(app.CreateHere(), S_OK);
    EXPECT_EQ(app.m_dwCurrentMonitor, 0u);
    EXPECT_TRUE(IsWindow(app.m_hWnd));
}

TEST(WindowCreation, WallpaperWithoutCompositionIsAHiddenPopupOverTheFirstMonitor)
{
    // The silent overlay factory is installed for this test only. The inner scope destroys the
    // application before the factory is reset to nullptr.
    RenderToDesktop::SetOverlayRendererFactory(MakeOverlay);
    CTestDesktopShell shell;
    shell.m_bComposition = false;
    {
        CTestApplication app;
        app.SetDesktopShell(&shell);
        app.m_bWallpaperMode = true;
        app.m_bMultiMonitorMode = TRUE;
        // Without composition, wallpaper mode has to override these three settings: monitor 3
        // becomes 0, and multi-monitor mode and black screens are turned off.
        app.m_dwCurrentMonitor = 3;
        ASSERT_EQ(app.CreateHere(), S_OK);
        EXPECT_FALSE(app.m_bDesktopComposition);
        EXPECT_EQ(app.m_dwCurrentMonitor, 0u);
        EXPECT_FALSE(app.m_bMultiMonitorMode);
        EXPECT_FALSE(app.m_bShowBlackScreens);
        EXPECT_EQ(app.m_dwWindowStyle & (WS_POPUP | WS_VISIBLE | WS_CHILD), static_cast<DWORD>(WS_POPUP));
        // The window is a popup without WS_VISIBLE. Its rectangle matches the bounds of monitor 0
        // exactly.
        EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
        const MonitorRecord& monitor = app.m_Monitors[0];
        EXPECT_EQ(app.m_rcMainWindow.left, monitor.nLeft);
        EXPECT_EQ(app.m_rcMainWindow.top, monitor.nTop);
        EXPECT_EQ(app.m_rcMainWindow.right, monitor.nRight);
        EXPECT_EQ(app.m_rcMainWindow.bottom, monitor.nBottom);
    }
    RenderToDesktop::SetOverlayRendererFactory(nullptr);
}

TEST(WindowCreation, CompositionPutsTheWindowBehindTheDesktopIcons)
{
    CStandInDesktop desktop;
    CTestDesktopShell shell;
    CTestApplication app;
    app.SetDesktopShell(&shell);
    app.m_bWallpaperMode = true;
    app.m_bMultiMonitorMode = TRUE;
    app.m_bShowBlackScreens = TRUE;
    ASSERT_EQ(app.CreateHere(), S_OK);
    EXPECT_TRUE(app.m_bDesktopComposition);
    EXPECT_FALSE(app.m_bMultiMonitorMode);
    EXPECT_FALSE(app.m_bShowBlackScreens);
    EXPECT_FALSE(app.m_bLayeredWindow);
    // The application sends two Progman messages during creation. They are recorded in this order
    // with these parameters.
    EXPECT_EQ((desktop.m_Messages), (std::vector<std::string>{"13,0", "13,1"}));

    // Before Windows 8 the WorkerW behind the icons is hidden and Progman
    // takes the window; from Windows 8 on that WorkerW does.
    const bool bWindows8 = IsWindows8OrLater();
    EXPECT_EQ(app.m_hWndDesktopParent, bWindows8 ? desktop.m_hWallpaperWorker : desktop.m_hProgman);
    // From Windows 8 on, the wallpaper WorkerW is expected to be visible. Before that it stays
    // hidden, and Progman is the parent instead.
    EXPECT_EQ(IsWindowVisible(desktop.m_hWallpaperWorker) != FALSE, bWindows8);
    EXPECT_EQ(GetParent(app.m_hWnd), app.m_hWndDesktopParent);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(app.m_hWnd, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    // The device draws straight into the window: no wallpaper targets.
    EXPECT_TRUE(app.m_bWallpaperTarget);
    EXPECT_FALSE(app.m_pWallpaperTexture);
    EXPECT_EQ(app.RunFrames(2), 0);
    EXPECT_FALSE(app.m_bGaveUp);

    // The end redraws the desktop's wallpaper.
    desktop.m_Messages.clear();
    // Only the message sent on teardown is kept, because the list was cleared just before.
    app.DestroyWindowAndDevice();
    EXPECT_EQ(desktop.m_Messages, std::vector<std::string>{"13,1"});
}

TEST(WindowCreation, OnTheNewestBuildsTheWindowIsALayeredChildOfProgman)
{
    CStandInDesktop desktop(true);
    CTestDesktopShell shell;
    // A shell reporting this build number selects the newest layout, in which the icon view is
    // Progman's child.
    shell.m_dwBuild = 26100;
    CTestApplication app;
    app.SetDesktopShell(&shell);
    app.m_bWallpaperMode = true;
    ASSERT_EQ(app.CreateHere(), S_OK);
    EXPECT_TRUE(app.m_bLayeredWindow);
    EXPECT_EQ(app.m_hWndDesktopParent, desktop.m_hProgman);
    EXPECT_EQ(GetParent(app.m_hWnd), desktop.m_hProgman);
    EXPECT_NE(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    // Placed right after the icon view.
    EXPECT_EQ(GetWindow(desktop.m_hIcons, GW_HWNDNEXT), app.m_hWnd);
}

TEST(WindowCreation, WithoutADesktopWindowTheWallpaperCannotStart)
{
    CTestDesktopShell shell;
    CTestApplication app;
    app.SetDesktopShell(&shell);
    app.m_bWallpaperMode = true;
    // The answerer records the message box that the failure shows. CreateHere returns E_FAIL,
    // exactly one box appears, and no main window is left behind.
    CMessageBoxAnswerer answerer;
    EXPECT_EQ(app.CreateHere(), E_FAIL);
    ASSERT_EQ(answerer.GetBoxes().size(), 1u);
    EXPECT_EQ(answerer.GetBoxes()[0].text, "Could not initialize wallpaper mode. Please write us at "
                                           "support@velmora.com\n\nThis screensaver will now exit.");
    EXPECT_EQ(app.m_hWnd, nullptr);
}

TEST(WindowCreation, AShellWithoutTheIconViewGivesNoDesktopParent)
{
    CStandInDesktop desktop;
    // The icon view is destroyed so that neither WorkerW nor Progman holds it. Setting the member
    // to nullptr keeps the destructor from destroying it again.
    DestroyWindow(desktop.m_hIcons);
    desktop.m_hIcons = nullptr;
    CTestDesktopShell shell;
    CTestApplication app;
    app.SetDesktopShell(&shell);
    // Searches for a while, then gives up.
    app.FindDesktopWorkerW();
    EXPECT_EQ(app.m_hWndDesktopParent, nullptr);
    // The search still sends its two Progman messages before returning without a parent.
    EXPECT_EQ(desktop.m_Messages.size(), 2u);
}

TEST(WindowCreation, AChildOfTheDesktopNeverTakesFocusOrInput)
{
    CTestApplication app;
    // Any plain window can stand in for the target here. Only the composition flag decides how
    // HandleMessage answers.
    HWND hWnd = CreateWindowA("STATIC", "child", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    app.m_bDesktopComposition = true;
    struct TCase
    {
        UINT message;
        LRESULT result;
    };
    // With composition on, activation, focus and paint messages return 0, background erasing
    // reports 1, mouse activation is refused and swallowed, and hit tests fall through as
    // transparent.
    const TCase cases[] = {
        {WM_ACTIVATE, 0}, {WM_SETFOCUS, 0},      {WM_NCACTIVATE, 0},     {WM_PAINT, 0},
        {WM_ERASEBKGND, 1}, {WM_MOUSEACTIVATE, MA_NOACTIVATEANDEAT}, {WM_NCHITTEST, HTTRANSPARENT},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(app.HandleMessage(hWnd, c.message, 0, 0), c.result) << c.message;
    WINDOWPOS position;
    memset(&position, 0, sizeof(position));
    position.hwnd = hWnd;
    // The position starts zeroed. HandleMessage must return 0 and set exactly SWP_NOZORDER and
    // SWP_NOACTIVATE in its flags.
    EXPECT_EQ(app.HandleMessage(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    EXPECT_EQ(position.flags, static_cast<UINT>(SWP_NOZORDER | SWP_NOACTIVATE));
    DestroyWindow(hWnd);
}

TEST(Presentation, TheSecondaryMonitorGetsTheLargestCentredPartOfItsShape)
{
    struct TCase
    {
        UINT mainWidth, mainHeight, width, height;
        RECT expected;
    };
    // The fit keeps the secondary monitor's aspect ratio inside the main size, centred. For
    // 1920x1080 to 1280x1024, height 1080 gives width 1080*1280/1024 = 1350, so left =
    // (1920-1350)/2 = 285 and right = 1635. For 1280x1024 to 1920x1080, width 1280 gives height
    // 720, so top = 152. Equal ratios return the whole rectangle.
    const TCase cases[] = {
        {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}},
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},
        {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        {1600, 1200, 800, 600, {0, 0, 1600, 1200}},
        {1024, 768, 1920, 1200, {0, 64, 1024, 704}},
        {800, 600, 600, 800, {175, 0, 625, 600}},
    };
    for (const TCase& c : cases)
    {
        const RECT rect = GetAspectFitRect(c.mainWidth, c.mainHeight, c.width, c.height);
        EXPECT_EQ(rect.left, c.expected.left) << c.mainWidth << "x" << c.mainHeight << " to " << c.width << "x"
                                              << c.height;
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
    }
}
