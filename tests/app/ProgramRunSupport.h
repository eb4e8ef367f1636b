// What the tests that run the screensaver program as a child share: where
// the program and its log lie, the windows it made, and driving a running
// program from outside (its log, its files, keys through xdotool). Every
// wait is bounded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CChildProcess;

// The screensaver program of this build.
std::string ProgramPath();
// The log a run writes when no folder is set for it: the system folder's.
std::string SystemLogPath();
// The index of the first log line from `from` on that begins with the
// prefix (or is the whole line, with bWhole); -1 when there is none.
int FindLogLine(const std::vector<std::string>& log, const std::string& prefix, int from = 0, bool bWhole = false);
// How many log lines begin with the prefix.
int CountLogLines(const std::vector<std::string>& log, const std::string& prefix);
// The top-level windows of a class that a process made.
std::vector<HWND> WindowsOf(DWORD processId, const char* className);

// Runs xdotool (a Unix program Wine starts directly) and waits for it (30 s
// at most); true when it ended with exit code 0.
bool Xdotool(const std::string& arguments);
// Gives the program's window the keyboard focus: without a window manager
// keys reach only the focused window.
bool FocusProgram();
// Waits until the running program's log (the system folder's) holds a line
// beginning with the prefix; false when the program ended first (or after a
// guard of 10 minutes).
bool WaitForLog(CChildProcess& child, const std::string& prefix);
// A run that should have ended: given 30 s, then a failure of the test and
// WM_CLOSE to its windows, so that a lost key costs no ten minutes.
void EndIfStillRunning(CChildProcess& child, const char* what = "");
// Still running after a second and a half of frames.
bool RunsOn(CChildProcess& child);
// Waits (60 s at most, while the program runs) until the file exists and
// the program keeps no handle on it.
bool WaitForFile(CChildProcess& child, const std::string& path);
