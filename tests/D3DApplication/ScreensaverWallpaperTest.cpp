// The wallpaper's commands on a frame without a device: the log-on start
// value, the sound and music switches, Start and Stop of the composition
// wallpaper, the watch for a wallpaper the user picked, the tray icon's
// record, messages and menu, and the desktop the renderers change and
// restore. Real registry, real desktop settings; the shell is the tests'.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/CrashReport.h"
#include "D3DApplication/RenderToDesktop.h"
#include "TestDesktopShell.h"
#include "TestFrame.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// The per-user Run key; the log-on tests set, remove and read the AutorunValue entry under it
// through CRegistryValue and ReadValue.
const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char AutorunValue[] = "VelmoraAnimatedWallpaper";
const char DesktopKey[] = "Control Panel\\Desktop";
// The frame's settings key under HKEY_LOCAL_MACHINE; the switch tests delete its whole tree before
// each case so that only the value a case writes is present.
const char FrameKey[] = "Software\\Velmora\\FrameTest 3D Screensaver";

// A value's bytes; "(missing)" when there is none. A REG_SZ loses its terminator.
std::string ReadValue(HKEY hRoot, const char* subKey, const char* name, DWORD* pType = nullptr)
{
    // The type is written to the caller only after a successful read, so when the value is missing
    // *pType keeps whatever the caller put there.
    DWORD type = 0;
    std::string bytes;
    if (!ReadRegistryValueBytes(hRoot, subKey, name, &type, &bytes))
        return "(missing)";
    // Only one trailing NUL is dropped, and only for REG_SZ. A value stored with its terminator
    // and one stored without it both come back as the same text, which lets the autorun tests
    // compare either form with GetAutorunCommand().
    if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    if (pType)
        *pType = type;
    return bytes;
}

std::string OwnProgramPath()
{
    char path[MAX_PATH] = {};
    // The returned length excludes the terminator and is 0 on failure, so a failed call gives an
    // empty string rather than garbage.
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// A wallpaper-mode frame without a device, on the tests' shell and a small
// hidden window of its own.
class CWallpaperFrame : public CTestFrame
{
public:
    // The "/w" switch makes this a wallpaper-mode frame, the same switch the autorun command
    // carries.
    CWallpaperFrame() : CTestFrame("/w")
    {
        // Every shell call (tray icon, refresh, composition query) goes to the recording test
        // shell, so the tests read m_Shell's counters and call lists instead of touching the real
        // taskbar.
        SetDesktopShell(&m_Shell);
        m_hInstance = GetModuleHandleA(nullptr);
        // The window has no WS_VISIBLE, so it starts hidden; the Start and Stop test shows it
        // itself before checking that Stop hides it.
        m_hWnd = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        // Starts as a running wallpaper, so Stop and the wallpaper watch have something to end.
        m_bActive = TRUE;
    }
    ~CWallpaperFrame() override
    {
        // The desktop change event and the desktop key are the handles StartWallpaperServices may
        // open; each is closed and cleared before the window goes.
        for (HANDLE* pHandle : {&m_hDesktopChangeEvent})
        {
            if (*pHandle)
                CloseHandle(*pHandle);
            *pHandle = nullptr;
        }
        if (m_hDesktopKey)
            RegCloseKey(m_hDesktopKey);
        m_hDesktopKey = nullptr;
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    CTestDesktopShell m_Shell;
};

// The desktop settings the wallpaper changes, put back after the test.
class CDesktopSnapshot
{
public:
    // The two registry texts are put back by the CRegistryValue members, whose destructors run
    // after this class's destructor body; the wallpaper path and background colour are taken
    // through the system calls here.
    CDesktopSnapshot()
        : m_Style(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle"),
          m_Wallpaper(HKEY_CURRENT_USER, DesktopKey, "WallPaper"),
          m_Colour(GetSysColor(COLOR_BACKGROUND))
    {
        // The buffer has one more byte than the size passed, so the text always keeps a
        // terminator.
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, m_Current, 0);
    }
    ~CDesktopSnapshot()
    {
        // Neither update flag is passed, so this restores the live setting only and leaves the
        // registry to m_Wallpaper.
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, m_Current, 0);
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &m_Colour);
    }

private:
    CRegistryValue m_Style;
    CRegistryValue m_Wallpaper;
    COLORREF m_Colour;
    char m_Current[MAX_PATH + 1] = {};
};

// Reads the wallpaper path the system currently uses, which the restore test compares with the
// renderer's bitmap path and the user's picks.
std::string GetDesktopWallpaper()
{
    char wallpaper[MAX_PATH + 1] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    return wallpaper;
}

// Takes the key colour as the overlay would; the desktop side is real.
class CKeyRecorder : public DesktopRenderer
{
public:
    // Draws nothing: only the key colour the desktop side hands over matters to the tests.
    HRESULT Draw(const void*) override { return S_OK; }
    HRESULT SetColorKey(COLORREF key) override
    {
        // Each call is kept, so a test can check both how many keys were set and their values.
        m_Keys.push_back(key);
        return S_OK;
    }
    std::vector<COLORREF> m_Keys;
};
}  // namespace

// ---------------------------------------------------------------------------
// Log-on start

TEST(WallpaperAutorun, TheCommandIsTheQuotedPathWithTheSwitch)
{
    // Worked: 1018 characters plus 2 quotes plus " /w" (3) gives 1023, which still fits; the next
    // case, 1019 characters, gives an empty command and exactly one log line.
    const std::string longest(1018, 'p');  // with quotes and " /w": 1023 characters
    struct TCase
    {
        const char* what;
        std::string path;
        std::string command;
        bool bLogged;
    } const cases[] = {
        {"a path with blanks", "C:\\Program Files\\Tarnholm\\Tarnholm 3D Screensaver.exe",
         "\"C:\\Program Files\\Tarnholm\\Tarnholm 3D Screensaver.exe\" /w", false},
        {"the longest that fits", longest, "\"" + longest + "\" /w", false},
        {"one character more, cut by the buffer", longest + "p", "", true},
        {"no path", "", "", true},
    };
    for (const TCase& c : cases)
    {
        // A fresh capture for each case, so the line count belongs to that case alone.
        CLogCapture log;
        EXPECT_EQ(FormatAutorunCommand(c.path), c.command) << c.what;
        EXPECT_EQ(log.GetLines().size(), c.bLogged ? 1u : 0u) << c.what << ": " << log.GetText();
    }
    // A Winelib test program's own path names its launcher script: the
    // command names the library that starts it.
    CWallpaperFrame frame;
    // The expected command is built from GetSelfStartPath of this program's own path, quoted,
    // followed by " /w".
    EXPECT_EQ(frame.GetAutorunCommand(), "\"" + GetSelfStartPath(OwnProgramPath()) + "\" /w");
#if defined(__WINE__)
    // Under Wine the path must name the ".exe.so" library, not the launcher script.
    EXPECT_NE(frame.GetAutorunCommand().find(".exe.so\" /w"), std::string::npos) << frame.GetAutorunCommand();
#endif
}

TEST(WallpaperAutorun, TheRunValueDecidesTheSwitch)
{
    // The tests below overwrite the real Run entry; every case writes or removes it before
    // reading.
    CRegistryValue run(HKEY_CURRENT_USER, RunKey, AutorunValue);
    CWallpaperFrame frame;
    const std::string command = frame.GetAutorunCommand();
    // An upper-case copy of the command, used to show the match ignores letter case.
    std::string upper = command;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct TCase
    {
        const char* what;
        bool bPresent;
        DWORD type;
        std::string bytes;
        BYTE before;
        BYTE after;
    } const cases[] = {
        {"missing: kept", false, 0, "", 1, 1},
        {"missing: kept off", false, 0, "", 0, 0},
        {"REG_DWORD: kept", true, REG_DWORD, std::string("\x01\0\0\0", 4), 1, 1},
        {"empty", true, REG_SZ, std::string("\0", 1), 1, 0},
        {"10 KB", true, REG_SZ, std::string(10240, 'x') + '\0', 1, 0},
        {"the command", true, REG_SZ, command + '\0', 0, 1},
        {"the command in other letter case", true, REG_SZ, upper + '\0', 0, 1},
        {"another path", true, REG_SZ, "\"C:\\Other\\Tarnholm 3D Screensaver.exe\" /w" + std::string(1, '\0'), 1, 0},
        {"without its terminator", true, REG_SZ, command, 0, 1},
    };
    // Rules the cases show: a missing value or one that is not REG_SZ leaves the switch as it was;
    // any REG_SZ decides it, on only when it equals the command ignoring case and a trailing
    // terminator; an empty, oversized or other path's text turns it off.
    for (const TCase& c : cases)
    {
        if (c.bPresent)
            run.Set(c.type, c.bytes);
        else
            run.Remove();
        // Each case sets the opposite of its expected result when the switch should change, so a
        // no-op ReadAutorun would fail the check.
        frame.m_bAutorun = c.before;
        frame.ReadAutorun();
        EXPECT_EQ(frame.m_bAutorun, c.after) << c.what;
    }
}

TEST(WallpaperAutorun, TheValueIsWrittenOnlyWhenChanged)
{
    CRegistryValue run(HKEY_CURRENT_USER, RunKey, AutorunValue);
    run.Remove();
    CWallpaperFrame frame;
    // With the switch on but not marked changed, WriteAutorun must leave the missing value
    // missing.
    frame.m_bAutorun = 1;
    frame.m_bAutorunChanged = 0;
    frame.WriteAutorun();
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, RunKey, AutorunValue), "(missing)");

    frame.m_bAutorunChanged = 1;
    frame.WriteAutorun();
    DWORD type = 0;
    // Written without its terminator, as the command's length counts.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, RunKey, AutorunValue, &type), frame.GetAutorunCommand());
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    // Off leaves the value with an empty text.
    frame.m_bAutorun = 0;
    frame.WriteAutorun();
    // Switching off writes an empty REG_SZ instead of deleting the entry.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, RunKey, AutorunValue, &type), "");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

// ---------------------------------------------------------------------------
// Sound and music switches

TEST(WallpaperSwitches, EnableSoundsFlipsTheStoredSwitch)
{
    // Snapshot of the settings key, so the deletes and writes in the loop do not outlive the test.
    CRegistryKeySnapshot key(HKEY_LOCAL_MACHINE, FrameKey);
    struct TCase
    {
        const char* stored;   // null: missing
        bool bActive;
        const char* written;
        // How the cases read: the stored switch is flipped and written back; a missing value
        // counts as off, so it becomes "2: 1"; "3: x" counts as off, while "2: 7" counts as on and
        // is written back as "2: 0".
        BYTE mutedByPause;    // after, from 0
    } const cases[] = {
        {nullptr, true, "2: 1", 0},  // off when missing
        {"2: 1", true, "2: 0", 0},
        {"2: 0", true, "2: 1", 0},
        {"2: 0", false, "2: 1", 1},  // the next Start unmutes them
        {"2: 1", false, "2: 0", 0},
        {"3: x", true, "2: 1", 0},   // not an integer: off
        {"2: 7", true, "2: 0", 0},
    };
    for (const TCase& c : cases)
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, FrameKey);
        if (c.stored)
        {
            ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, FrameKey, "SoundsInWallpaper", c.stored, true), S_OK);
        }
        // A new frame per case, so ReadSettings sees only this case's stored value.
        CWallpaperFrame frame;
        frame.ReadSettings();
        frame.m_bActive = c.bActive ? TRUE : FALSE;
        frame.ToggleSoundsInWallpaper();
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, FrameKey, "SoundsInWallpaper"), c.written)
            << (c.stored ? c.stored : "missing") << " " << c.bActive;
        EXPECT_EQ(frame.IsSoundsInWallpaper(), std::string(c.written) == "2: 1");
        // Only turning sounds on while stopped sets the mute-by-pause flag, so the next Start
        // unmutes them; turning them off while stopped leaves it 0.
        EXPECT_EQ(frame.m_bSoundsMutedByPause, c.mutedByPause) << (c.stored ? c.stored : "missing");
    }
    // Without a music player the music switch does nothing.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, FrameKey);
    CWallpaperFrame frame;
    frame.ReadSettings();
    // Without a music player the call must write nothing, so the value stays missing.
    frame.ToggleMusicInWallpaper();
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, FrameKey, "MusicInWallpaper"), "(missing)");
}

// ---------------------------------------------------------------------------
// Start and Stop

TEST(WallpaperCommands, StopHidesAndStartShowsTheCompositionWallpaper)
{
    CRegistryKeySnapshot key(HKEY_LOCAL_MACHINE, FrameKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, FrameKey);
    CWallpaperFrame frame;
    frame.ReadSettings();
    // Sounds are switched on in memory only; the registry key was just deleted.
    frame.m_Settings.GetValue("SoundsInWallpaper") = Node::Value(1);
    frame.m_bDesktopComposition = true;
    frame.m_bSoundsReady = 1;
    // Shown without activation, so Stop's hiding of the window can be seen.
    ShowWindow(frame.m_hWnd, SW_SHOWNA);
    frame.m_pGlobalTimer->Update();
    const double stoppedAt = frame.m_pGlobalTimer->GetTime();

    // Stop makes the frame inactive, hides the window, refreshes the shell once and, with sounds
    // on, marks them muted by the pause.
    frame.StopWallpaper();
    EXPECT_FALSE(frame.m_bActive);
    EXPECT_FALSE(IsWindowVisible(frame.m_hWnd));
    EXPECT_EQ(frame.m_Shell.m_nRefreshes, 1);
    EXPECT_EQ(frame.m_bSoundsMutedByPause, 1);
    // Composition is not touched in this mode.
    EXPECT_TRUE(frame.m_Shell.m_Switches.empty());

    // 1.5 s stopped; if that time counted, the clock check after Start would exceed its 1.0 s
    // bound.
    Sleep(1500);
    CLogCapture log;
    frame.StartWallpaper();
    EXPECT_TRUE(log.HasLine("Start wallpaper: composition Enabled")) << log.GetText();
    EXPECT_TRUE(frame.m_bActive);
    EXPECT_TRUE(IsWindowVisible(frame.m_hWnd));
    // Start refreshes the shell again, so the count reaches 2.
    EXPECT_EQ(frame.m_Shell.m_nRefreshes, 2);
    EXPECT_EQ(frame.m_bSoundsMutedByPause, 0);
    // The stopped time does not count.
    frame.m_pGlobalTimer->Update();
    EXPECT_LT(frame.m_pGlobalTimer->GetTime() - stoppedAt, 1.0);

    // Switching sounds off while stopped keeps them muted at the next Start.
    frame.StopWallpaper();
    frame.ToggleSoundsInWallpaper();
    EXPECT_EQ(frame.m_bSoundsMutedByPause, 0);
    frame.StartWallpaper();
    EXPECT_EQ(frame.m_bSoundsMutedByPause, 0);
}

TEST(WallpaperCommands, StartRestartsWhenTheDisplayOrCompositionChanged)
{
    // A real Direct3D 9 object supplies the adapter's current display mode; each case then makes
    // the frame's remembered mode differ by the given amount.
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(pD3D, nullptr);
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(pD3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
    struct TCase
    {
        const char* what;
        bool bCompositionMode;
        bool bCompositionNow;
        int widthChange;
        int heightChange;
        bool bRestart;
    } const cases[] = {
        {"nothing changed", true, true, 0, 0, false},
        {"composition went off", true, false, 0, 0, true},
        {"composition off without the composition wallpaper", false, false, 0, 0, false},
        {"another width", false, false, 16, 0, true},
        {"another height", true, true, 0, -16, true},
    };
    // The cases show a restart when the width or height differs, or when the frame runs the
    // composition wallpaper and composition is now off; composition off is no reason when the
    // frame never used it.
    for (const TCase& c : cases)
    {
        CWallpaperFrame frame;
        frame.m_pD3D = pD3D;
        frame.m_dwCurrentMonitor = 0;
        frame.m_Adapters[0].uOrdinal = 0;
        frame.m_Adapters[0].d3ddmDesktop = mode;
        frame.m_Adapters[0].d3ddmDesktop.Width += c.widthChange;
        frame.m_Adapters[0].d3ddmDesktop.Height += c.heightChange;
        frame.m_bDesktopComposition = c.bCompositionMode;
        frame.m_Shell.m_bComposition = c.bCompositionNow;
        EXPECT_EQ(frame.IsRestartNeeded(), c.bRestart) << c.what;
        // Cleared so the frame keeps no pointer to the object the test releases after the loop.
        frame.m_pD3D = nullptr;
    }
    pD3D->Release();
}

// ---------------------------------------------------------------------------
// The user's wallpaper and the tray icon

TEST(WallpaperDesktop, AWallpaperTheUserSetsStopsTheWallpaper)
{
    CDesktopSnapshot desktop;
    CWallpaperFrame frame;
    // Adds the tray icon once, with a single NIM_ADD record on the test shell.
    frame.StartWallpaperServices();

    // The icon record the shell got.
    ASSERT_EQ(frame.m_Shell.m_IconCalls.size(), 1u);
    const NOTIFYICONDATAA& icon = frame.m_Shell.m_IconCalls[0].data;
    EXPECT_EQ(frame.m_Shell.m_IconCalls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(icon.cbSize, static_cast<DWORD>(sizeof(NOTIFYICONDATAA)));
    EXPECT_EQ(icon.hWnd, frame.m_hWnd);
    EXPECT_EQ(icon.uID, 15u);
    EXPECT_EQ(icon.uFlags, 7u);
    EXPECT_EQ(icon.uCallbackMessage, 0x7E8u);
    EXPECT_STREQ(icon.szTip, "FrameTest 3D Animated Wallpaper");
    // Icon 100 of the program at the small-icon size.
    ASSERT_NE(icon.hIcon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon.hIcon, &info));
    BITMAP bitmap = {};
    // A monochrome icon has no colour bitmap; its mask has the same width, so either gives the
    // icon's width.
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
    // The check against the metric is only meaningful at the expected 16-pixel small-icon size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    // GetIconInfo makes bitmaps the caller must delete.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);

    // Nothing changed yet; other settings messages are not the wallpaper's.
    EXPECT_FALSE(frame.IsDesktopWallpaperChanged());
    // A wallpaper setting change is taken (0) even when nothing changed; other settings changes
    // are left to the caller (-1).
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0), -1);
    EXPECT_TRUE(frame.m_bActive);

    // The same text written again is no change.
    std::string saved;
    // Writing back the same text raises no change, so the wallpaper keeps running.
    ReadRegistryString(HKEY_CURRENT_USER, DesktopKey, "WallPaper", &saved, false);
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, DesktopKey, "WallPaper", saved, false), S_OK);
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_TRUE(frame.m_bActive);

    // As the user sets one: into the registry, with its notification.
    char chosen[] = "C:\\windows\\UserChoice.bmp";
    // SPIF_UPDATEINIFILE writes the registry value the frame watches; the handler is then called
    // directly rather than waiting for the broadcast.
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, chosen, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0), 0);
    EXPECT_FALSE(frame.m_bActive);
    ASSERT_EQ(frame.m_Shell.m_IconCalls.size(), 2u);
    const NOTIFYICONDATAA& balloon = frame.m_Shell.m_IconCalls[1].data;
    // Stopping for the user's wallpaper sends a second record, NIM_MODIFY with a balloon shown for
    // 3000 ms on the same icon id.
    EXPECT_EQ(frame.m_Shell.m_IconCalls[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(balloon.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(balloon.uTimeout, 3000u);
    EXPECT_STREQ(balloon.szInfo, "Wallpaper has been stopped.");
    EXPECT_STREQ(balloon.szInfoTitle, "FrameTest 3D Animated Wallpaper");
    EXPECT_EQ(balloon.uID, 15u);
    // Seen once.
    EXPECT_FALSE(frame.IsDesktopWallpaperChanged());
}

TEST(WallpaperTray, TheIconsMessages)
{
    CWallpaperFrame frame;
    frame.StartWallpaperServices();
    // The taskbar-created message is registered by StartWallpaperServices; the calls made so far
    // are cleared so only those below are counted.
    ASSERT_NE(frame.m_uTaskbarCreatedMessage, 0u);
    frame.m_Shell.m_IconCalls.clear();

    // The icon's other notifications are taken and start nothing.
    for (LPARAM lParam : {LPARAM(WM_MOUSEMOVE), LPARAM(WM_LBUTTONUP), LPARAM(WM_RBUTTONDOWN), LPARAM(0)})
        EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, 0x7E8, 15, lParam), 0) << lParam;
    EXPECT_EQ(frame.m_hTrayMenuWindow, nullptr);
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_DISPLAYCHANGE, 32, 0), -1);
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, WM_TIMER, 0, 0), -1);

    // After the shell restarted: modified, or added again when that fails.
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, frame.m_uTaskbarCreatedMessage, 0, 0), -1);
    frame.m_Shell.m_bIconResult = FALSE;
    EXPECT_EQ(frame.OnTrayMessage(frame.m_hWnd, frame.m_uTaskbarCreatedMessage, 0, 0), -1);
    ASSERT_EQ(frame.m_Shell.m_IconCalls.size(), 3u);
    EXPECT_EQ(frame.m_Shell.m_IconCalls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(frame.m_Shell.m_IconCalls[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(frame.m_Shell.m_IconCalls[2].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(frame.m_Shell.m_IconCalls[2].data.uID, 15u);
}

TEST(WallpaperTray, WinesShellTakesTheIcon)
{
    // Wine's explorer takes the record (no tray shows it).
    CWallpaperFrame frame;
    // The real desktop shell, unlike the other tests; Wine's explorer accepts the record even with
    // no visible tray.
    frame.SetDesktopShell(GetWindowsDesktopShell());
    frame.StartWallpaperServices();
    // A copy with only the tip flag, to check the icon exists without changing it.
    NOTIFYICONDATAA probe = frame.m_TrayIcon;
    probe.uFlags = NIF_TIP;
    EXPECT_TRUE(GetWindowsDesktopShell()->Shell_NotifyIconA(NIM_MODIFY, &probe));
    frame.ShowTrayBalloon(3.0f, "Wallpaper has been stopped.");
    // The icon is deleted so it does not outlive the test in the real shell.
    EXPECT_TRUE(GetWindowsDesktopShell()->Shell_NotifyIconA(NIM_DELETE, &frame.m_TrayIcon));
}

TEST(WallpaperTray, TheMenuFollowsTheState)
{
    // Brackets around each label show which items got text through this function.
    const auto Tagged = [](const std::string& text) { return "[" + text + "]"; };
    const UINT Grey = MF_GRAYED | MF_DISABLED;
    struct TCase
    {
        const char* what;
        bool bActive, bOfferSounds, bSounds, bOfferMusic, bMusic, bAutorun;
        std::vector<std::pair<UINT, UINT>> items;   // id (0: separator) and flags
    } const cases[] = {
        {"running, everything on", true, true, true, true, true, true,
         {{1002, Grey}, {1003, 0}, {0, MF_SEPARATOR}, {1007, 0}, {0, MF_SEPARATOR}, {1008, MF_CHECKED},
          {1009, MF_CHECKED}, {0, MF_SEPARATOR}, {1004, 0}, {0, MF_SEPARATOR}, {1006, MF_CHECKED},
          {0, MF_SEPARATOR}, {1001, 0}}},
        {"stopped, everything off", false, true, false, true, false, false,
         {{1002, 0}, {1003, Grey}, {0, MF_SEPARATOR}, {1007, 0}, {0, MF_SEPARATOR}, {1008, 0}, {1009, 0},
          {0, MF_SEPARATOR}, {1004, 0}, {0, MF_SEPARATOR}, {1006, 0}, {0, MF_SEPARATOR}, {1001, 0}}},
        {"without the sound items", true, false, true, false, true, false,
         {{1002, Grey}, {1003, 0}, {0, MF_SEPARATOR}, {1007, 0}, {0, MF_SEPARATOR}, {0, MF_SEPARATOR}, {1004, 0},
          {0, MF_SEPARATOR}, {1006, 0}, {0, MF_SEPARATOR}, {1001, 0}}},
    };
    // The cases show a running wallpaper greys Start and a stopped one greys Stop; without the
    // sound offers both sound items go but their separators stay, giving two adjacent separators
    // and 11 items instead of 13.
    for (const TCase& c : cases)
    {
        const std::vector<TrayMenuItem> items =
            BuildTrayMenu(c.bActive, c.bOfferSounds, c.bSounds, c.bOfferMusic, c.bMusic, c.bAutorun, Tagged);
        ASSERT_EQ(items.size(), c.items.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(items[i].id, c.items[i].first) << c.what << " " << i;
            EXPECT_EQ(items[i].flags, c.items[i].second) << c.what << " " << i;
            // Separators, and only they, have empty text.
            EXPECT_EQ(items[i].text.empty(), items[i].id == 0) << c.what << " " << i;
        }
    }
    const std::vector<TrayMenuItem> items = BuildTrayMenu(true, true, true, true, true, true, Tagged);
    const char* const texts[] = {"[Start]", "[Stop]", "", "[Restart]", "", "[Enable sounds]", "[Enable music]", "",
                                 "[Settings...]", "", "[Run at Windows startup]", "", "[Exit]"};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].text, texts[i]) << i;
}

// ---------------------------------------------------------------------------
// The desktop the renderers change

TEST(WallpaperDesktop, TheDesktopComesBackAsTheUserLeftIt)
{
    CDesktopSnapshot desktop;
    struct TCase
    {
        const char* what;
        bool bStylePresent;
        DWORD styleType;
        std::string style;       // as stored
        std::string restored;    // the style text afterwards
        bool bUserStyle;         // the user picks style "0" while it runs
        bool bUserWallpaper;     // the user picks another wallpaper while it runs
        bool bUserColour;        // the user picks another colour while it runs
    } const cases[] = {
        {"untouched", true, REG_SZ, std::string("10\0", 3), "10", false, false, false},
        {"style missing", false, REG_SZ, "", "", false, false, false},
        {"style empty", true, REG_SZ, std::string("\0", 1), "", false, false, false},
        {"style of 4 KB", true, REG_SZ, std::string(4096, '6') + '\0', std::string(4096, '6'), false, false, false},
        {"style of another type", true, REG_DWORD, std::string("\x02\0\0\0", 4), "", false, false, false},
        {"the user's style stays", true, REG_SZ, std::string("10\0", 3), "0", true, false, false},
        {"the user's wallpaper stays", true, REG_SZ, std::string("10\0", 3), "10", false, true, false},
        {"the user's colour stays", true, REG_SZ, std::string("10\0", 3), "10", false, false, true},
    };
    // A known colour set before each case, so the restore can be told apart from the renderer's
    // key colour.
    const COLORREF before = 0x00203040;
    const INT element = COLOR_BACKGROUND;
    char original[] = "C:\\windows\\Original.bmp";
    for (const TCase& c : cases)
    {
        // Each case's style is stored as given, including a missing value, an empty text, 4 KB of
        // text and a REG_DWORD.
        CRegistryValue style(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle");
        if (c.bStylePresent)
            style.Set(c.styleType, c.style);
        else
            style.Remove();
        ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, original, 0));
        ASSERT_TRUE(SetSysColors(1, &element, &before));

        // This local hides the outer snapshot of the same name inside the loop; the snapshot still
        // restores the desktop at the end of the test.
        RenderToDesktop desktop;
        CKeyRecorder* pRecorder = new CKeyRecorder;
        desktop.m_bUseBackgroundColor = true;
        // Saved before the renderer is set and before anything is changed, so the saved state is
        // the case's original desktop.
        desktop.SaveDesktop();
        desktop.m_pOverlayRenderer = desktop.m_pActiveRenderer = pRecorder;
        desktop.m_bReady = true;

        // Showing the background bitmap sets style "2", the renderer's bitmap as wallpaper, and
        // the background colour that SetKeyColor passes once to the renderer.
        EXPECT_EQ(desktop.ShowBackgroundBitmap(), S_OK);
        EXPECT_EQ(desktop.SetKeyColor(), S_OK);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle"), "2") << c.what;
        EXPECT_EQ(GetDesktopWallpaper(), desktop.m_strBackgroundBitmapPath) << c.what;
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), static_cast<COLORREF>(0x100010)) << c.what;
        ASSERT_EQ(pRecorder->m_Keys.size(), 1u);
        EXPECT_EQ(pRecorder->m_Keys[0], static_cast<COLORREF>(0x100010));

        char users[] = "C:\\windows\\UsersOwn.bmp";
        const COLORREF usersColour = 0x00405060;
        // The user's changes while running; the restore must keep each one instead of writing the
        // saved value over it.
        if (c.bUserStyle)
            WriteRegistryString(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle", "0", false);
        if (c.bUserWallpaper)
            SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, users, 0);
        if (c.bUserColour)
            SetSysColors(1, &element, &usersColour);

        EXPECT_EQ(desktop.RestoreDesktop(), S_OK) << c.what;
        // A missing, empty or REG_DWORD style comes back as an empty text, and the 4 KB style in
        // full.
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle"), c.restored) << c.what;
        EXPECT_EQ(GetDesktopWallpaper(), c.bUserWallpaper ? users : original) << c.what;
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), c.bUserColour ? usersColour : before) << c.what;
    }
    // Nothing saved: nothing to restore.
    RenderToDesktop unsaved;
    // Without SaveDesktop both the restore and the key colour fail, while the bitmap path already
    // names Background.bmp.
    EXPECT_EQ(unsaved.RestoreDesktop(), E_FAIL);
    EXPECT_EQ(unsaved.SetKeyColor(), E_FAIL);
    EXPECT_NE(unsaved.m_strBackgroundBitmapPath.find("\\Background.bmp"), std::string::npos);
}
