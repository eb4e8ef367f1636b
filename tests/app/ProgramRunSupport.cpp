// Where the screensaver program and its log lie, and the windows it made.
#include "ProgramRunSupport.h"

#include <cstring>

#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

namespace
{
struct TWindowSearch
{
    DWORD id;
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hWnd, LPARAM lParam)
{
    TWindowSearch* pSearch = reinterpret_cast<TWindowSearch*>(lParam);
    DWORD id = 0;
    GetWindowThreadProcessId(hWnd, &id);
    char name[256] = {};
    GetClassNameA(hWnd, name, sizeof(name));
    if (id == pSearch->id && strcmp(name, pSearch->className) == 0)
        pSearch->found.push_back(hWnd);
    return TRUE;
}
}  // namespace

int FindLogLine(const std::vector<std::string>& log, const std::string& prefix, int from, bool bWhole)
{
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < log.size(); ++i)
    {
        if (bWhole ? log[i] == prefix : log[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int CountLogLines(const std::vector<std::string>& log, const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : log)
        count += line.compare(0, prefix.size(), prefix) == 0;
    return count;
}

std::vector<HWND> WindowsOf(DWORD processId, const char* className)
{
    TWindowSearch search = {processId, className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ProgramPath()
{
    // The tests lie in <build>/tests, the program in <build>/bin. A sibling's
    // path carries ".so" in the Winelib build: only its folder counts.
    const std::string sibling = GetSiblingProgramPath("x");
    const std::string tests = sibling.substr(0, sibling.find_last_of('\\'));
    const std::string build = tests.substr(0, tests.find_last_of('\\') + 1);
#if defined(__WINE__)
    return build + "bin\\Tarnholm 3D Screensaver.exe.so";
#else
    return build + "bin\\Tarnholm 3D Screensaver.exe";
#endif
}

std::string SystemLogPath()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\Tarnholm.log";
}

// Runs xdotool (a Unix program Wine starts directly) and waits for it; true
// when it ended with exit code 0.
bool Xdotool(const std::string& arguments)
{
    std::string commandLine = "Z:\\usr\\bin\\xdotool " + arguments;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        ADD_FAILURE() << "xdotool did not start: " << GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return exitCode == 0;
}

// Waits until the running program's log holds a line beginning with the
// prefix; false when the program ended first (or after a guard of 10 minutes).
bool WaitForLog(CChildProcess& child, const std::string& prefix)
{
    for (int turn = 0; turn < 6000; ++turn)
    {
        const std::vector<std::string> lines = CLogCapture::SplitLog(TestFiles::ReadFile(SystemLogPath()));
        for (const std::string& line : lines)
        {
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        if (!child.IsRunning())
            return false;
        Sleep(100);
    }
    return false;
}

// Gives the program's window the keyboard focus: without a window manager
// keys reach only the focused window.
bool FocusProgram()
{
    // One word, so that no quoting stands between Wine and xdotool.
    // Its exit code is no help: windowfocus reports a failure here even
    // where the window has the focus; the keys that arrive tell.
    Xdotool("search --sync --onlyvisible --name ^Tarnholm windowfocus");
    return true;
}

// A run the keys should have ended: given 30 s, then closed for the test
// (which has failed by then), so that a lost key costs no ten minutes.
void EndIfStillRunning(CChildProcess& child, const char* what)
{
    for (int turn = 0; turn < 300 && child.IsRunning(); ++turn)
        Sleep(100);
    if (!child.IsRunning())
        return;
    ADD_FAILURE() << "the program did not end: " << what;
    for (HWND hWnd : WindowsOf(child.GetId(), "Direct3D Window"))
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
}

// Still running after a second and a half of frames.
bool RunsOn(CChildProcess& child)
{
    Sleep(1500);
    return child.IsRunning();
}

bool WaitForFile(CChildProcess& child, const std::string& path)
{
    for (int turn = 0; turn < 600 && child.IsRunning(); ++turn)
    {
        if (TestFiles::Exists(path))
        {
            // Written completely: the program keeps no handle on it.
            HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (hFile != INVALID_HANDLE_VALUE)
            {
                CloseHandle(hFile);
                return true;
            }
        }
        Sleep(100);
    }
    return false;
}
