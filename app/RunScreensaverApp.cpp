#include "Tarnholm.h"

namespace
{
// The program's stack reserve (set at link time); the application object
// lives on the stack of RunScreensaverApp.
const size_t StackReserve = TARNHOLM_STACK_RESERVE;
static_assert(sizeof(CTarnholm) <= StackReserve / 4, "the application object must fit the stack with room to spare");
}  // namespace

int RunScreensaverApp(HINSTANCE hInstance, const char* commandLine)
{
    CTarnholm application(commandLine ? commandLine : "");
    // A failed start ends quietly: its error box, if any, has been shown.
    int result = 0;
    if (SUCCEEDED(application.Create(hInstance)))
        result = application.Run();
    application.DestroyWindowAndDevice();
    return result;
}
