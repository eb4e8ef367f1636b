// Real pointer clicks under Xvfb, for tests that take the display lock.
#pragma once

#include <windows.h>

#include <string>

// Moves the pointer to screen point (x, y) and clicks the left button.
// xdotool is a Unix program that Wine starts directly; its handle is not
// waited on: the caller waits for what the click makes happen. False when
// it could not be started.
inline bool ClickWithXdotool(int x, int y)
{
    std::string commandLine =
        "Z:\\usr\\bin\\xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
