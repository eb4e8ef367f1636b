// What the tests that run the screensaver program as a child share: where
// the program and its log lie, and the windows it made.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The screensaver program of this build.
std::string ProgramPath();
// The log a run writes when no folder is set for it: the system folder's.
std::string SystemLogPath();
// The top-level windows of a class that a process made.
std::vector<HWND> WindowsOf(DWORD processId, const char* className);
