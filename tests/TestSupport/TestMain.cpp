#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/MessageBoxAnswerer.h"
#include "TestSupport/TestWatchdog.h"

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

// Where the test runner wants the tests' result (scripts/wine-run.sh): Wine
// kills a program whose libraries take more than a second to unload after its
// last thread has ended, which a busy machine can make a passing program do.
// Read once and taken out of the environment, so that the programs the tests
// start do not write it too.
std::string TakeResultPath()
{
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("TARNHOLM_TEST_RESULT", path, sizeof(path));
    SetEnvironmentVariableA("TARNHOLM_TEST_RESULT", nullptr);
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string();
}

void WriteResult(const std::string& path, int code)
{
    if (path.empty())
        return;
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    const std::string text = std::to_string(code) + "\n";
    DWORD written = 0;
    WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(hFile);
}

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
    const std::string resultPath = TakeResultPath();
    testing::InitGoogleTest(&argc, argv);
    // Nor on a message box: tests answer theirs, any other fails the test.
    CMessageBoxAnswerer::InstallUnexpectedBoxHandler();
    TestWatchdog::Install();

    // The tests run on a thread of their own: in the Winelib build, Wine moves
    // the main thread onto a stack that AddressSanitizer does not know, so a
    // thrown exception there would leave stale stack poison behind (and false
    // reports after it). The stacks of threads Wine creates are known.
    HANDLE hThread = CreateThread(nullptr, 16 << 20, RunTests, nullptr, 0, nullptr);
    if (!hThread)
    {
        const int result = static_cast<int>(RunTests(nullptr));
        WriteResult(resultPath, result);
        return result;
    }
    TestWatchdog::WaitForTests(hThread);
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
    fflush(stdout);
    fflush(stderr);
    WriteResult(resultPath, static_cast<int>(code));
    return static_cast<int>(code);
}
