#include <windows.h>

#include "TestSupport/GTest.h"

namespace
{
DWORD WINAPI RunTests(void*)
{
    return static_cast<DWORD>(RUN_ALL_TESTS());
}
}  // namespace

int main(int argc, char** argv)
{
    // A failing test must end its program, never wait on an error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);

    // The tests run on a thread of their own: in the Winelib build, Wine moves
    // the main thread onto a stack that AddressSanitizer does not know, so a
    // thrown exception there would leave stale stack poison behind (and false
    // reports after it). The stacks of threads Wine creates are known.
    HANDLE hThread = CreateThread(nullptr, 16 << 20, RunTests, nullptr, 0, nullptr);
    if (!hThread)
        return RunTests(nullptr);
    WaitForSingleObject(hThread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(hThread, &code);
    CloseHandle(hThread);
    return static_cast<int>(code);
}
