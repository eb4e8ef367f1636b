// Running a piece of a test on the smallest main-thread stack a Windows
// program gets, where readers of hostile input must still hold: work that
// recurses per character or per level of what it reads overflows it first.
#pragma once

#include <windows.h>

#include <functional>

namespace SmallStack
{
inline DWORD WINAPI RunWork(LPVOID parameter)
{
    (*static_cast<const std::function<void()>*>(parameter))();
    return 0;
}
}  // namespace SmallStack

// Runs `work` on a thread with a 1 MiB stack; returns the thread's exit code
// (0 when it ran; an overflow ends the whole test program).
inline DWORD RunOnSmallStack(const std::function<void()>& work)
{
    // A named function: Winelib lambdas do not convert to the Windows calling convention.
    HANDLE thread = CreateThread(nullptr, 1024 * 1024, SmallStack::RunWork, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return 1;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}
