/*
 * Under Wine with the address sanitizer, tells the sanitizer the bounds of the stack the thread
 * runs on, read from the thread's TEB; in every other build the function does nothing.
 */
#include "Utils/SanitizerStack.h"

#if defined(__WINE__) && defined(__SANITIZE_ADDRESS__)

#include <windows.h>
#include <winternl.h>

#include <sanitizer/common_interface_defs.h>

void AnnounceThreadStackToSanitizer()
{
    const TEB* pTeb = NtCurrentTeb();
    const char* pLow = static_cast<const char*>(pTeb->DeallocationStack);
    const char* pHigh = static_cast<const char*>(pTeb->Tib.StackBase);
    const char* pHere = reinterpret_cast<const char*>(&pTeb);
    // The switch is announced only when the current frame lies inside the TEB's bounds, so the
    // sanitizer is never given a stack the thread is not on.
    if (!pLow || pHigh <= pLow || pHere < pLow || pHere >= pHigh)
        return;
    // A switch that has already happened: the sanitizer's stack bounds
    // become the Windows stack's.
    __sanitizer_start_switch_fiber(nullptr, pLow, static_cast<size_t>(pHigh - pLow));
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
}

#else

void AnnounceThreadStackToSanitizer()
{
}

#endif
