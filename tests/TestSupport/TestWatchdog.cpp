/*
 * Watches the test thread from the main thread and ends the process when one test runs past a
 * limit. A test framework listener runs on the test thread and records the current test's name,
 * its start tick and whether a test is running, all under s_Lock. WaitForTests polls the thread
 * every second and reads these values under the same lock. On a stall it prints the test name and
 * the stopped thread's stack, then exits with code 124. Install must run before WaitForTests,
 * since it initializes the lock.
 */
#include "TestSupport/TestWatchdog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestSupport/GTest.h"

namespace
{
// A whole-program test took three minutes on a busy 2-core machine. The
// sanitizer build runs single tests for many minutes there: in it
// only ctest's time-out ends a hang.
#if defined(__WINE__)
const DWORD DefaultStallSeconds = 0;
#else
// Used when TARNHOLM_TEST_STALL_SECONDS is unset or too long to read; a limit of 0, as under Wine,
// turns the check off.
const DWORD DefaultStallSeconds = 480;
#endif

CRITICAL_SECTION s_Lock;
std::string s_CurrentTest;
DWORD s_CurrentStart = 0;
// False between tests, so time spent outside any single test never counts toward a stall.
bool s_bRunning = false;

class CTestFollower : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& info) override
    {
        EnterCriticalSection(&s_Lock);
        s_CurrentTest = std::string(info.test_suite_name()) + "." + info.name();
        s_CurrentStart = GetTickCount();
        s_bRunning = true;
        LeaveCriticalSection(&s_Lock);
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        EnterCriticalSection(&s_Lock);
        s_bRunning = false;
        LeaveCriticalSection(&s_Lock);
    }
};

// Reads a value of at most 15 characters with strtoul. Text without leading digits gives 0, which
// turns the check off just as the Wine default does.
DWORD StallSeconds()
{
    char text[16];
    const DWORD length = GetEnvironmentVariableA("TARNHOLM_TEST_STALL_SECONDS", text, sizeof(text));
    if (length == 0 || length >= sizeof(text))
        return DefaultStallSeconds;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// Module and offset of each frame of the stopped thread, for addr2line.
void PrintStack(HANDLE hThread)
{
#if defined(__WINE__)
    (void)hThread;
#else
    // Works only on x64, since the frame walk reads Rip and Rsp. The thread is suspended so that
    // its context stays still, and it is never resumed, because the process is terminated right
    // after.
    if (SuspendThread(hThread) == static_cast<DWORD>(-1))
        return;
    CONTEXT context;
    ZeroMemory(&context, sizeof(context));
    context.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(hThread, &context))
    {
        // Walks at most 48 frames, and a zero Rip ends the walk earlier. When no module holds the
        // address, the name stays "?" and hModule stays null, so the printed offset is the address
        // itself.
        for (int frame = 0; frame < 48 && context.Rip != 0; ++frame)
        {
            HMODULE hModule = nullptr;
            char path[MAX_PATH] = "?";
            if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(context.Rip), &hModule))
                GetModuleFileNameA(hModule, path, MAX_PATH);
            const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
            std::fprintf(stderr, "  #%d %s+0x%llx\n", frame, name,
                         static_cast<unsigned long long>(context.Rip - reinterpret_cast<DWORD64>(hModule)));
            DWORD64 imageBase = 0;
            PRUNTIME_FUNCTION pFunction = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
            if (!pFunction)
            {
                // A leaf function: its return address is on top of the stack.
                context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
                // Popping the 8-byte return address leaves Rsp where the caller's frame expects it
                // for the next round.
                context.Rsp += 8;
                continue;
            }
            PVOID handlerData = nullptr;
            DWORD64 establisher = 0;
            // Rewrites context in place to the caller's frame, so the next round looks up the
            // caller.
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, pFunction, &context, &handlerData,
                             &establisher, nullptr);
        }
    }
#endif
}
}  // namespace

void TestWatchdog::Install()
{
    InitializeCriticalSection(&s_Lock);
    // The framework's listener list takes ownership of the appended listener.
    testing::UnitTest::GetInstance()->listeners().Append(new CTestFollower);
}

void TestWatchdog::WaitForTests(HANDLE hTestThread)
{
    // The limit is read once; with 0 the loop does nothing but wait for the thread to end.
    const DWORD limit = StallSeconds();
    while (WaitForSingleObject(hTestThread, 1000) == WAIT_TIMEOUT)
    {
        if (limit == 0)
            continue;
        EnterCriticalSection(&s_Lock);
        // Example: with a limit of 480, a test counts as stalled once more than 480000 ms have
        // passed since OnTestStart. The name is copied under the lock so that it can be printed
        // after the lock is left.
        const bool bStalled = s_bRunning && GetTickCount() - s_CurrentStart > limit * 1000;
        const std::string test = s_CurrentTest;
        LeaveCriticalSection(&s_Lock);
        if (!bStalled)
            continue;
        // stdout is flushed first so that the test's own output comes before the stall report.
        std::fflush(stdout);
        std::fprintf(stderr, "%s has run for more than %lu s; the test thread stands at:\n", test.c_str(),
                     static_cast<unsigned long>(limit));
        PrintStack(hTestThread);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 124);
    }
}
