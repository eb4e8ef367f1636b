// Where the screensaver program and its log lie, and the windows it made.
#include "ProgramRunSupport.h"

#include <cstring>

#include "TestSupport/ChildProgram.h"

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

