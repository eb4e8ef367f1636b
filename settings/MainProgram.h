// The screensaver program "Tarnholm 3D Screensaver.exe": where it lies, how
// the run mode starts it, and how a running one is told to read its settings
// again.
#pragma once

#include <windows.h>

#include <string>

extern const char* const MainProgramFileName;

// The full path of the first existing candidate (a folder of that name
// counts): this program's own folder, AppPath, the two installers'
// InstallLocation, the program-files folder's "Tarnholm 3D Screensaver",
// the current folder. Empty when none exists.
std::string FindMainProgramPath(const std::string& fileName);

// path up to and including its last "\"; empty when it holds none.
std::string GetFolderOfPath(const std::string& path);

// The run mode: finds the program, starts it quoted and without a switch,
// and waits until it ends; a box tells when it cannot be found or started.
// Returns the process's exit code, 0.
int RunMainProgram(const std::string& fileName);

// The windows FindMainProgramWindow looks at; each null until found.
struct TMainProgramWindows
{
    HWND progman = nullptr;
    HWND defView = nullptr;
    HWND listView = nullptr;
    HWND mainWindow = nullptr;
};

// The screensaver program's window of class `className` ("Direct3D Window"):
// top-level while it runs as a screensaver, below the desktop's icon view
// while it runs as a wallpaper.
void FindMainProgramWindow(TMainProgramWindows* pWindows, const char* className = "Direct3D Window");

// Posts "VelmoraReloadRegInfoMessage" to the screensaver program's window,
// or broadcasts it when none is found.
void NotifyMainProgram(const char* className = "Direct3D Window");
