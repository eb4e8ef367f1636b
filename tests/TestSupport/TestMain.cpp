#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/MessageBoxAnswerer.h"

namespace
{
#if defined(__WINE__)
// The sanitizer runtime is preloaded into the test program only: a Wine
// process started with it preloaded fails, and that includes reg.exe, the
// programs tests launch and the desktop process Wine starts for the first
// window.
struct CKeepSanitizerToThisProgram
{
    CKeepSanitizerToThisProgram()
    {
        // Kept for the build's own programs that tests start (ChildProgram.h).
        RememberSanitizerPreload();
        unsetenv("LD_PRELOAD");
        SetEnvironmentVariableA("LD_PRELOAD", nullptr);
    }
} s_KeepSanitizerToThisProgram;
#endif

// Set once the tests have run to their end: a test thread that dies on the
// way (a stack overflow ends it without an error code under Wine) must not
// leave the program reporting success.
volatile LONG s_bTestsEnded = 0;

DWORD WINAPI RunTests(void*)
{
    const int result = RUN_ALL_TESTS();
    InterlockedExchange(&s_bTestsEnded, 1);
    return static_cast<DWORD>(result);
}
}  // namespace

int main(int argc, char** argv)
{
    // A failing test must end its program, never wait on an error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    // Nor on a message box: tests answer theirs, any other fails the test.
    CMessageBoxAnswerer::InstallUnexpectedBoxHandler();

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
    if (!s_bTestsEnded)
    {
        fprintf(stderr, "The test thread ended before the tests did (exit code 0x%08lX)\n",
                static_cast<unsigned long>(code));
        fflush(stderr);
        return code ? static_cast<int>(code) : 3;
    }
    return static_cast<int>(code);
}
