// Starts Wine's desktop process and keeps it open for a whole test run
// (scripts/with-wine.sh runs it in the background). A Winelib program built
// with the sanitizer cannot start the desktop itself: the desktop process
// would inherit the sanitizer runtime preloaded into it, and fail. This
// program is built without the sanitizer.
//
// Argument: a file to create once the desktop exists.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // Asking for the desktop window starts the desktop process; staying
    // attached to the desktop keeps it from closing.
    GetDesktopWindow();
    if (commandLine && *commandLine)
    {
        HANDLE hFile = CreateFileA(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (hFile != INVALID_HANDLE_VALUE)
            CloseHandle(hFile);
    }
    Sleep(INFINITE);
    return 0;
}
