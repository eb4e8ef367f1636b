// The switch Windows starts the screensaver file with.
#pragma once

#include <windows.h>

#include <cstdint>

enum LaunchMode : uint32_t
{
    LaunchSettings = 0,   // "/c" or no switch: the settings dialog
    LaunchPreview = 1,    // "/p <hwnd>": the picture in the control panel's window
    LaunchRun = 2,        // "/s" and every other letter: the screensaver program
    LaunchNothing = 3,    // "/t"
    LaunchPassword = 4,   // "/a": the screensaver password
};

struct TCommandLine
{
    uint32_t mode;
    uint32_t handle;   // the decimal number after "a", "c" or "p"; else 0
};

// Skips the program's path (quoted, or up to the first blank; an unquoted
// line that starts with ownPath, compared without case, skips all of it),
// then reads the first "/" or "-" and its letter. A number too large for a
// handle gives 0.
TCommandLine ParseCommandLine(const char* commandLine, const char* ownPath = nullptr);
