// The wallpaper test program driven from outside, as the user's desktop and
// tray would: started and waited for, its logged frames read back, its window
// found and its tray menu opened.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport/ChildProgram.h"

namespace WallpaperDriver
{
// Tray messages the wallpaper's window takes (icon id 15).
const UINT TrayMessage = 0x7E8;
const WPARAM TrayIconId = 15;

struct TFrame
{
    unsigned number;
    double time;
};

// The text of a file another process is writing; empty when it cannot be read.
std::string ReadSharedFile(const std::string& path);

// The frames the program logged ("Frame <n> <seconds>") in its log file.
std::vector<TFrame> ReadFrames(const std::string& logPath);

// The first top-level window of the process with the class name; null when none.
HWND FindProcessWindow(DWORD processId, const char* className);

// Starts the wallpaper test program at the path ("/w" plus extra) and waits,
// at most boundMs, until its first frame is drawn; *phWindow gets its main
// window. Clears the session's screensaver-running flag first.
bool Start(CChildProcess& wallpaper, const std::string& program, const std::string& extra, DWORD boundMs,
           HWND* phWindow);

// The open popup menu of a process (its "#32768" window); null once a minute
// has passed. With bOpen false: waits until no menu shows and returns HWND 1.
HWND WaitForMenu(DWORD processId, bool bOpen);

// A right click on the tray icon as the shell reports it; the menu's window,
// or null when none opened.
HWND OpenTrayMenu(HWND hWindow, DWORD processId);

// A key as the menu's tracking loop takes it from its thread's queue.
void PressMenuKey(HWND hMenuWindow, WPARAM key);
}  // namespace WallpaperDriver
