#include "WallpaperProgramDriver.h"

#include <cstdio>
#include <cstring>

#include "ReadyEvent.h"
#include "TestSupport/LogCapture.h"

namespace WallpaperDriver
{
namespace
{
struct TWindowSearch
{
    DWORD processId;
    const char* className;
    HWND hFound;
};

// A function of the Windows calling convention: in a Winelib build a lambda
// does not convert to one.
BOOL CALLBACK MatchProcessWindow(HWND hWnd, LPARAM lParam)
{
    TWindowSearch* pSearch = reinterpret_cast<TWindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    char name[64] = {};
    GetClassNameA(hWnd, name, sizeof(name));
    if (owner == pSearch->processId && strcmp(name, pSearch->className) == 0)
    {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

std::string ReadSharedFile(const std::string& path)
{
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::string();
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(hFile, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(hFile);
    return text;
}

std::vector<TFrame> ReadFrames(const std::string& logPath)
{
    std::vector<TFrame> frames;
    for (const std::string& line : CLogCapture::SplitLog(ReadSharedFile(logPath)))
    {
        unsigned number = 0;
        double time = 0.0;
        if (sscanf(line.c_str(), "Frame %u %lf", &number, &time) == 2)
            frames.push_back({number, time});
    }
    return frames;
}

HWND FindProcessWindow(DWORD processId, const char* className)
{
    TWindowSearch search = {processId, className, nullptr};
    EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

bool Start(CChildProcess& wallpaper, const std::string& program, const std::string& extra, DWORD boundMs,
           HWND* phWindow)
{
    *phWindow = nullptr;
    // A screensaver copy that ended without its window's close (killed,
    // crashed or taken over, here or in an earlier program of the prefix)
    // leaves the session's screensaver-running flag set, and a wallpaper
    // draws nothing after its first frame while the flag is set.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    CReadyEvent ready("WallpaperProgramReady");
    if (!wallpaper.Start(program, ready.Switch() + extra, ""))
        return false;
    if (!ready.Wait(wallpaper, boundMs))
        return false;
    *phWindow = FindProcessWindow(wallpaper.GetId(), "Direct3D Window");
    return *phWindow != nullptr;
}

HWND WaitForMenu(DWORD processId, bool bOpen)
{
    for (int turn = 0; turn < 600; ++turn)
    {
        HWND hMenu = FindProcessWindow(processId, "#32768");
        if (hMenu && !IsWindowVisible(hMenu))
            hMenu = nullptr;
        if ((hMenu != nullptr) == bOpen)
            return hMenu ? hMenu : HWND(1);
        Sleep(100);
    }
    return nullptr;
}

HWND OpenTrayMenu(HWND hWindow, DWORD processId)
{
    PostMessageA(hWindow, TrayMessage, TrayIconId, WM_RBUTTONUP);
    return WaitForMenu(processId, true);
}

void PressMenuKey(HWND hMenuWindow, WPARAM key)
{
    PostMessageA(hMenuWindow, WM_KEYDOWN, key, 1);
    PostMessageA(hMenuWindow, WM_KEYUP, key, 0xC0000001);
}
}  // namespace WallpaperDriver
