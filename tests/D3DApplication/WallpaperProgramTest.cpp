// The wallpaper as a whole process: the wallpaper test program paused by a
// screensaver copy of the frame, and driven by the tray menu's commands
// posted to its window, with the registry and the desktop read back.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ReadyEvent.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/WindowsHelpers.h"
#include "WallpaperProgramDriver.h"

using WallpaperDriver::ReadSharedFile;
using WallpaperDriver::TFrame;
using WallpaperDriver::WaitForMenu;

namespace
{
const char MakerKey[] = "Software\\Velmora";
const char FrameKey[] = "Software\\Velmora\\FrameTest 3D Screensaver";
const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char AutorunValue[] = "VelmoraAnimatedWallpaper";
const char DesktopKey[] = "Control Panel\\Desktop";
const char ScreensaverQuitEvent[] = "Velmora Screensaver event";
const char WallpaperQuitEvent[] = "Velmora Animated Wallpaper event";
const DWORD StartBoundMs = 180000;
const DWORD EndBoundMs = 120000;

std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

std::string ReadText(HKEY hRoot, const char* subKey, const char* name)
{
    DWORD type = 0;
    std::string bytes;
    if (!ReadRegistryValueBytes(hRoot, subKey, name, &type, &bytes))
        return "(missing)";
    if (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

struct TProcess
{
    DWORD id;
    std::string name;
};

// Every other process of the prefix.
std::vector<TProcess> OtherProcesses()
{
    std::vector<TProcess> processes;
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return processes;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId())
            processes.push_back({entry.th32ProcessID, entry.szExeFile});
    CloseHandle(hSnapshot);
    return processes;
}

// Other processes of the prefix whose program name holds the name.
std::vector<DWORD> ProcessesNamed(const std::string& name)
{
    std::vector<DWORD> ids;
    for (const TProcess& process : OtherProcesses())
        if (process.name.find(name) != std::string::npos)
            ids.push_back(process.id);
    return ids;
}

// The wallpaper's log in a folder of the test's; the desktop settings, the
// Run value and the product key put back afterwards.
class WallpaperProgram : public ::testing::Test
{
protected:
    WallpaperProgram()
        : m_Logs(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir"),
          m_Run(HKEY_CURRENT_USER, RunKey, AutorunValue),
          m_Style(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle"),
          m_WallpaperValue(HKEY_CURRENT_USER, DesktopKey, "WallPaper"),
          m_Key(HKEY_LOCAL_MACHINE, FrameKey),
          m_Colour(GetSysColor(COLOR_BACKGROUND))
    {
        m_strFolder = FullPath(TestFiles::MakeCleanFolder("wallpaper-program"));
        m_Logs.SetText(m_strFolder);
        m_Run.Remove();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, FrameKey);
        // A known desktop to come back to.
        m_Style.SetText("10");
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, m_Current, 0);
        char original[] = "C:\\windows\\Original.bmp";
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, original, SPIF_SENDCHANGE);
        const INT element = COLOR_BACKGROUND;
        const COLORREF colour = OriginalColour;
        SetSysColors(1, &element, &colour);
    }
    ~WallpaperProgram() override
    {
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, m_Current, 0);
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &m_Colour);
    }

    // Started and drawing; a failure says how far the start came, with the
    // end of the program's log and the other processes of the prefix.
    testing::AssertionResult Start(CChildProcess& wallpaper, const std::string& extra = "")
    {
        const char* failure = nullptr;
        if (!WallpaperDriver::Start(wallpaper, GetSiblingProgramPath("WallpaperTestProgram.exe"), extra, StartBoundMs,
                                    &m_hWindow))
            failure = "no first frame or no window";
        // The key colour goes on with the second frame.
        else if (!WaitUntilFramesCome(0, 3))
            failure = "fewer than three frames in a minute";
        if (!failure)
            return testing::AssertionSuccess();
        testing::AssertionResult result = testing::AssertionFailure();
        result << failure << "; ";
        if (wallpaper.IsRunning())
        {
            result << "still running";
        }
        else
        {
            result << "ended";
            DWORD exitCode = 0;
            if (wallpaper.GetExitCode(&exitCode))
                result << " with " << exitCode;
        }
        result << "; frames logged " << Frames().size() << "; other processes:";
        for (const TProcess& process : OtherProcesses())
            result << " " << process.name;
        const std::vector<std::string> log = Log();
        result << "\nlast lines of its log:";
        for (size_t i = log.size() > 15 ? log.size() - 15 : 0; i < log.size(); ++i)
            result << "\n  " << log[i];
        return result;
    }

    std::vector<std::string> Log() { return CLogCapture::SplitLog(ReadSharedFile(m_strFolder + "\\WallpaperTest.log")); }

    std::vector<TFrame> Frames() { return WallpaperDriver::ReadFrames(m_strFolder + "\\WallpaperTest.log"); }

    // True once no frame came for the quiet span; false when frames kept coming.
    bool WaitUntilFramesStop(DWORD quietMs = 1500)
    {
        size_t count = Frames().size();
        DWORD quiet = 0;
        for (DWORD waited = 0; waited < 60000; waited += 100)
        {
            Sleep(100);
            const size_t now = Frames().size();
            quiet = now == count ? quiet + 100 : 0;
            count = now;
            if (quiet >= quietMs)
                return true;
        }
        return false;
    }

    bool WaitUntilFramesCome(size_t after, size_t more = 3)
    {
        for (DWORD waited = 0; waited < 60000; waited += 100)
        {
            if (Frames().size() >= after + more)
                return true;
            Sleep(100);
        }
        return false;
    }

    // A tray command as the menu thread sends it, handled by the time this returns.
    void Command(WPARAM wParam)
    {
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutA(m_hWindow, WM_COMMAND, wParam, 0, SMTO_BLOCK, 60000, &result)) << wParam;
    }

    // The desktop as a program started now sees it: this process keeps the
    // values it read once.
    std::string SeenDesktop()
    {
        const std::string file = m_strFolder + "\\desktop.txt";
        DeleteFileA(file.c_str());
        const TChildResult run =
            RunChildProgram(GetSiblingProgramPath("WallpaperTestProgram.exe"), "--print-desktop=" + file, "", EndBoundMs);
        EXPECT_TRUE(run.bStarted && run.bFinished && run.exitCode == 0) << run.startError;
        return ReadSharedFile(file);
    }

    void ExpectOwnDesktop(const char* what)
    {
        EXPECT_EQ(SeenDesktop(), "2|" + BackgroundPath() + "|100010") << what;
    }

    void ExpectUsersDesktop(const char* what)
    {
        EXPECT_EQ(SeenDesktop(), "10|C:\\windows\\Original.bmp|304050") << what;
    }

    static std::string BackgroundPath()
    {
        const std::string program = GetSiblingProgramPath("WallpaperTestProgram.exe");
        return program.substr(0, program.find_last_of('\\') + 1) + "Background.bmp";
    }

    static constexpr COLORREF OriginalColour = 0x00304050;
    CRegistryValue m_Logs;
    CRegistryValue m_Run;
    CRegistryValue m_Style;
    CRegistryValue m_WallpaperValue;
    CRegistryKeySnapshot m_Key;
    COLORREF m_Colour;
    char m_Current[MAX_PATH + 1] = {};
    std::string m_strFolder;
    HWND m_hWindow = nullptr;
};
}  // namespace

TEST_F(WallpaperProgram, AScreensaverPausesItUntilItEnds)
{
    CChildProcess wallpaper;
    ASSERT_TRUE(Start(wallpaper)) << "error " << wallpaper.GetStartError();
    const std::vector<std::string> log = Log();
    for (const char* line :
         {"Initializing overlay desktop renderer.", "Direct draw initialized correctly.", "Overlay initialized correctly."})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    ExpectOwnDesktop("running");

    CChildProcess screensaver;
    CReadyEvent ready("WallpaperProgramScreensaver");
    ASSERT_TRUE(screensaver.Start(GetSiblingProgramPath("FrameTestProgram.exe"), "--run " + ready.Switch(), ""))
        << "error " << screensaver.GetStartError();
    ASSERT_TRUE(ready.Wait(screensaver, StartBoundMs));
    EXPECT_TRUE(WaitUntilFramesStop());
    const std::vector<TFrame> before = Frames();
    ASSERT_FALSE(before.empty());
    // Neither ended the other.
    EXPECT_TRUE(wallpaper.IsRunning());
    EXPECT_TRUE(screensaver.IsRunning());

    HANDLE hQuit = OpenEventA(EVENT_MODIFY_STATE, FALSE, ScreensaverQuitEvent);
    ASSERT_NE(hQuit, nullptr);
    SetEvent(hQuit);
    CloseHandle(hQuit);
    const TChildResult ended = screensaver.Finish(EndBoundMs);
    EXPECT_TRUE(ended.bFinished);
    EXPECT_EQ(ended.exitCode, 0u);
    ASSERT_TRUE(WaitUntilFramesCome(before.size()));
    const std::vector<TFrame> after = Frames();
    // The paused seconds do not count: the clock goes on by about a frame.
    EXPECT_LT(after[before.size()].time - before.back().time, 1.0)
        << before.back().time << " then " << after[before.size()].time;

    Command(1001);
    const TChildResult result = wallpaper.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    ExpectUsersDesktop("after Exit");
}

TEST_F(WallpaperProgram, TheTrayCommands)
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string settings = std::string(system) + "\\FrameTest 3D Screensaver.scr";
    DeleteFileA((std::string(system) + "\\FrameTest_3D_Screensaver.scr").c_str());
    ASSERT_TRUE(CopyFileA(GetSiblingProgramPath("FrameTestProgram.exe").c_str(), settings.c_str(), FALSE));

    CChildProcess wallpaper;
    ASSERT_TRUE(Start(wallpaper)) << "error " << wallpaper.GetStartError();
    const std::string command = "\"" + GetSiblingProgramPath("WallpaperTestProgram.exe") + "\" /w";

    // Sounds: off while the setting is missing, so the first switch writes on.
    Command(1008);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, FrameKey, "SoundsInWallpaper"), "2: 1");
    Command(1008);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, FrameKey, "SoundsInWallpaper"), "2: 0");
    Command(1009);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, FrameKey, "MusicInWallpaper"), "2: 1");
    Command(1009);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, FrameKey, "MusicInWallpaper"), "2: 0");

    // Stop gives the user's desktop back and the frames stop; Start takes it again.
    Command(1003);
    ExpectUsersDesktop("stopped");
    EXPECT_TRUE(WaitUntilFramesStop());
    const size_t stopped = Frames().size();
    Command(1002);
    ExpectOwnDesktop("started again");
    EXPECT_TRUE(WaitUntilFramesCome(stopped));

    // Log-on start on, then off (an empty text).
    Command(1006);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, RunKey, AutorunValue), command);
    Command(1006);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, RunKey, AutorunValue), "");

    // Nothing chosen, unknown ids, and a command with a high word change nothing.
    for (WPARAM wParam : {WPARAM(0), WPARAM(1005), WPARAM(4242), MAKEWPARAM(1001, 1), MAKEWPARAM(1003, 1)})
        Command(wParam);
    EXPECT_TRUE(wallpaper.IsRunning());
    ExpectOwnDesktop("after commands that are none");
    EXPECT_TRUE(WaitUntilFramesCome(Frames().size()));

    // Settings...: the settings program with "/c"; the wallpaper goes on.
    Command(1004);
    std::vector<std::string> log = Log();
    const std::string line = "\"" + settings + "\" /c ... succeeded";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_TRUE(wallpaper.IsRunning());

    Command(1001);
    const TChildResult result = wallpaper.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    ExpectUsersDesktop("after Exit");
    DeleteFileA(settings.c_str());
}

TEST_F(WallpaperProgram, RestartLeavesOneNewInstance)
{
    CChildProcess wallpaper;
    ASSERT_TRUE(Start(wallpaper)) << "error " << wallpaper.GetStartError();
    const std::vector<DWORD> running = ProcessesNamed("WallpaperTestProgram.exe");
    ASSERT_EQ(running.size(), 1u);

    Command(1007);
    const TChildResult result = wallpaper.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    // The new copy takes over: one instance, not the old one.
    std::vector<DWORD> after;
    for (int turn = 0; turn < 100; ++turn)
    {
        after = ProcessesNamed("WallpaperTestProgram.exe");
        if (after.size() == 1)
            break;
        Sleep(100);
    }
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], running[0]);
    const std::vector<std::string> log = Log();
    EXPECT_GE(log.size(), 1u);

    // Its own quit event ends it.
    HANDLE hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, after[0]);
    ASSERT_NE(hProcess, nullptr);
    bool bQuitSent = false;
    for (int turn = 0; turn < 1800 && !bQuitSent; ++turn)
    {
        HANDLE hQuit = OpenEventA(EVENT_MODIFY_STATE, FALSE, WallpaperQuitEvent);
        if (hQuit)
        {
            SetEvent(hQuit);
            CloseHandle(hQuit);
            bQuitSent = true;
        }
        else
        {
            Sleep(100);
        }
    }
    EXPECT_TRUE(bQuitSent);
    const bool bEnded = WaitForSingleObject(hProcess, EndBoundMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(bEnded);
    if (!bEnded)
        TerminateProcess(hProcess, 1);
    DWORD exitCode = 1;
    GetExitCodeProcess(hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(hProcess);
}

TEST_F(WallpaperProgram, TheLogOnSwitchWritesTheRunValueAtOnce)
{
    CChildProcess wallpaper;
    ASSERT_TRUE(Start(wallpaper, " /a")) << "error " << wallpaper.GetStartError();
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, RunKey, AutorunValue),
              "\"" + GetSiblingProgramPath("WallpaperTestProgram.exe") + "\" /w");
    Command(1001);
    const TChildResult result = wallpaper.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
}

TEST_F(WallpaperProgram, TheTrayMenu)
{
    // Wine keeps menus in the process that made them, so the items are read
    // by the table test of BuildTrayMenu; here the menu's thread and choice.
    CChildProcess wallpaper;
    ASSERT_TRUE(Start(wallpaper)) << "error " << wallpaper.GetStartError();
    const auto OpenMenu = [&]() { return WallpaperDriver::OpenTrayMenu(m_hWindow, wallpaper.GetId()); };

    // Open: the frames keep coming while it is.
    HWND hMenu = OpenMenu();
    ASSERT_NE(hMenu, nullptr);
    EXPECT_TRUE(WaitUntilFramesCome(Frames().size(), 10));
    // Escape chooses nothing: WM_COMMAND 0 changes nothing.
    WallpaperDriver::PressMenuKey(hMenu, VK_ESCAPE);
    EXPECT_NE(WaitForMenu(wallpaper.GetId(), false), nullptr);
    EXPECT_TRUE(wallpaper.IsRunning());
    ExpectOwnDesktop("after Escape");

    // Stop chosen with the keyboard: the first Down selects the (greyed) Start.
    hMenu = OpenMenu();
    ASSERT_NE(hMenu, nullptr);
    WallpaperDriver::PressMenuKey(hMenu, VK_DOWN);
    WallpaperDriver::PressMenuKey(hMenu, VK_DOWN);
    WallpaperDriver::PressMenuKey(hMenu, VK_RETURN);
    EXPECT_NE(WaitForMenu(wallpaper.GetId(), false), nullptr);
    // The command arrives posted, soon after the menu closed.
    std::string seen;
    for (int turn = 0; turn < 30; ++turn)
    {
        seen = SeenDesktop();
        if (seen == "10|C:\\windows\\Original.bmp|304050")
            break;
        Sleep(200);
    }
    EXPECT_EQ(seen, "10|C:\\windows\\Original.bmp|304050") << "after Stop from the menu";

    Command(1001);
    const TChildResult result = wallpaper.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
}
