// One screensaver at a time and the wallpaper's pause: copies of the frame
// test program in screensaver mode, stand-ins named like the program, and a
// wallpaper-mode frame in this process that a screensaver copy pauses.
#include <windows.h>

#include <functional>
#include <string>

#include "ReadyEvent.h"
#include "TestFrame.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Timer.h"

namespace
{
const char MakerKey[] = "Software\\Velmora";
const char ScreensaverMutex[] = "Velmora Screensaver mutex";
const char ScreensaverQuitEvent[] = "Velmora Screensaver event";
const char PauseEvent[] = "Velmora Animated Wallpaper pause event";
// Generous bounds for a loaded machine: nothing here depends on them but a hang.
const DWORD StartBoundMs = 180000;
const DWORD EndBoundMs = 120000;

std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

bool NamedObjectExists(const char* mutexName)
{
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName);
    if (!hMutex)
        return false;
    CloseHandle(hMutex);
    return true;
}

void SignalEvent(const char* name)
{
    HANDLE hEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    ASSERT_NE(hEvent, nullptr) << name;
    SetEvent(hEvent);
    CloseHandle(hEvent);
}

// The copies log into the test's own folder rather than the system folder.
class FrameInstanceRun : public ::testing::Test
{
protected:
    FrameInstanceRun() : m_Logs(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir")
    {
        m_Logs.SetText(FullPath(TestFiles::MakeCleanFolder("instance-logs")));
    }

    bool StartCopy(CChildProcess& child, CReadyEvent& ready, const std::string& extra = "")
    {
        if (!child.Start(GetSiblingProgramPath("FrameTestProgram.exe"), "--run " + ready.Switch() + extra, ""))
            return false;
        return ready.Wait(child, StartBoundMs);
    }

    CRegistryValue m_Logs;
};

// A copy of the frame test program under another name, in a folder of the test's.
std::string CopyProgramAs(const std::string& name)
{
    const std::string folder = FullPath(TestFiles::MakeCleanFolder("instance-stand-ins"));
#if defined(__WINE__)
    const std::string path = folder + "\\" + name + ".so";
#else
    const std::string path = folder + "\\" + name;
#endif
    if (!CopyFileA(GetSiblingProgramPath("FrameTestProgram.exe").c_str(), path.c_str(), FALSE))
        return std::string();
    return path;
}
}  // namespace

TEST_F(FrameInstanceRun, TheQuitEventEndsARunningCopy)
{
    CChildProcess copy;
    CReadyEvent ready("FrameInstanceQuit");
    ASSERT_TRUE(StartCopy(copy, ready)) << "error " << copy.GetStartError();
    EXPECT_TRUE(NamedObjectExists(ScreensaverMutex));

    SignalEvent(ScreensaverQuitEvent);
    const TChildResult result = copy.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    // The mutex went with the process.
    EXPECT_FALSE(NamedObjectExists(ScreensaverMutex));
}

TEST_F(FrameInstanceRun, ASecondCopyTakesOver)
{
    CChildProcess first;
    CReadyEvent firstReady("FrameInstanceFirst");
    ASSERT_TRUE(StartCopy(first, firstReady)) << "error " << first.GetStartError();

    CChildProcess second;
    CReadyEvent secondReady("FrameInstanceSecond");
    ASSERT_TRUE(StartCopy(second, secondReady)) << "error " << second.GetStartError();
    const TChildResult firstResult = first.Finish(EndBoundMs);
    EXPECT_TRUE(firstResult.bFinished);
    // 9 only when its shut-down outlasted the second's wait.
    EXPECT_TRUE(firstResult.exitCode == 0u || firstResult.exitCode == 9u) << firstResult.exitCode;

    // The second is the instance now, and its own event ends it.
    EXPECT_TRUE(second.IsRunning());
    EXPECT_TRUE(NamedObjectExists(ScreensaverMutex));
    SignalEvent(ScreensaverQuitEvent);
    const TChildResult secondResult = second.Finish(EndBoundMs);
    EXPECT_TRUE(secondResult.bFinished);
    EXPECT_EQ(secondResult.exitCode, 0u);
}

TEST_F(FrameInstanceRun, AHungCopyAndEveryProgramNamedLikeOneAreEnded)
{
    struct TCase
    {
        const char* name;
        const char* holds;     // the mutex it holds ("_" for blanks)
        DWORD exitCode;        // 0: still running when the copy drew
    } const cases[] = {
        // Holds the mutex and never answers.
        {"Hung Screensaver.exe", "Velmora_Screensaver_mutex", 9},
        // Any mode, any product: the name alone decides.
        {"Other Screensaver.exe", "Unrelated_stand-in", 9},
        // Without the leading blank it is not one of them.
        {"OtherScreensaver.exe", "Unrelated_stand-in_2", 0},
    };
    CChildProcess standIns[3];
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string path = CopyProgramAs(cases[i].name);
        ASSERT_FALSE(path.empty()) << cases[i].name;
        CReadyEvent ready(std::string("FrameInstanceStandIn") + std::to_string(i));
        ASSERT_TRUE(standIns[i].Start(path, std::string("--hold-mutex=") + cases[i].holds + " " + ready.Switch(), ""))
            << cases[i].name << ": error " << standIns[i].GetStartError();
        ASSERT_TRUE(ready.Wait(standIns[i], StartBoundMs)) << cases[i].name;
    }

    CChildProcess copy;
    CReadyEvent ready("FrameInstanceAfterHung");
    ASSERT_TRUE(StartCopy(copy, ready)) << "error " << copy.GetStartError();
    for (size_t i = 0; i < 3; ++i)
    {
        if (cases[i].exitCode == 0)
        {
            EXPECT_TRUE(standIns[i].IsRunning()) << cases[i].name;
            continue;
        }
        const TChildResult result = standIns[i].Finish(EndBoundMs);
        EXPECT_TRUE(result.bFinished) << cases[i].name;
        EXPECT_EQ(result.exitCode, cases[i].exitCode) << cases[i].name;
    }
    SignalEvent(ScreensaverQuitEvent);
    const TChildResult result = copy.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
}

TEST(FrameInstance, ANameHeldByAnotherKindOfObjectFailsTheStart)
{
    // CreateMutexA gives no handle (ERROR_INVALID_HANDLE) when an object of
    // another kind holds the name: nobody's mutex, so no instance may run.
    HANDLE hSquatter = CreateEventA(nullptr, TRUE, FALSE, ScreensaverMutex);
    ASSERT_NE(hSquatter, nullptr);
    {
        CTestFrame frame;
        CLogCapture log;
        EXPECT_EQ(frame.CreateInstanceObjects(), E_FAIL);
        EXPECT_EQ(frame.m_hInstanceMutex, nullptr);
        EXPECT_EQ(frame.m_hQuitEvent, nullptr);
        EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
        EXPECT_EQ(log.FindLineStarting("Failed to take over \"Velmora Screensaver mutex\""), 0) << log.GetText();
    }
    CloseHandle(hSquatter);
}

TEST_F(FrameInstanceRun, AScreensaverPausesTheWallpaperUntilItEnds)
{
    CTestFrame wallpaper("/w");
    ASSERT_EQ(wallpaper.CreateInstanceObjects(), S_OK);
    ASSERT_NE(wallpaper.m_hPauseEvent, nullptr);
    wallpaper.m_bActive = TRUE;
    const auto PumpUntil = [&wallpaper](const std::function<bool()>& done) {
        for (int turn = 0; turn < 600; ++turn)
        {
            wallpaper.CheckPause();
            if (done())
                return true;
            Sleep(50);
        }
        return false;
    };

    CChildProcess screensaver;
    CReadyEvent ready("FrameInstancePause");
    ASSERT_TRUE(StartCopy(screensaver, ready)) << "error " << screensaver.GetStartError();
    EXPECT_TRUE(PumpUntil([&wallpaper]() { return !wallpaper.m_bActive; }));
    EXPECT_EQ(wallpaper.m_bPausedByScreensaver, 1);
    wallpaper.m_pGlobalTimer->Update();
    const double pausedAt = wallpaper.m_pGlobalTimer->GetTime();

    // A second screensaver start while paused is consumed without a change.
    SignalEvent(PauseEvent);
    EXPECT_TRUE(PumpUntil([&wallpaper]() { return WaitForSingleObject(wallpaper.m_hPauseEvent, 0) == WAIT_TIMEOUT; }));
    EXPECT_FALSE(wallpaper.m_bActive);
    EXPECT_EQ(wallpaper.m_bPausedByScreensaver, 1);
    // Neither ended the other.
    EXPECT_TRUE(screensaver.IsRunning());

    SignalEvent(ScreensaverQuitEvent);
    const TChildResult result = screensaver.Finish(EndBoundMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_TRUE(PumpUntil([&wallpaper]() { return wallpaper.m_bActive != FALSE; }));
    EXPECT_EQ(wallpaper.m_bPausedByScreensaver, 0);
    // The paused seconds do not count: the next frame moves the clock by a frame's worth.
    wallpaper.m_pGlobalTimer->Update();
    EXPECT_LT(wallpaper.m_pGlobalTimer->GetTime() - pausedAt, 0.5);

    CloseHandle(wallpaper.m_hInstanceMutex);
    CloseHandle(wallpaper.m_hQuitEvent);
    CloseHandle(wallpaper.m_hPauseEvent);
    wallpaper.m_hInstanceMutex = wallpaper.m_hQuitEvent = wallpaper.m_hPauseEvent = nullptr;
}
