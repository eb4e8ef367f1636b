#include "Utils/MessageBox.h"

namespace
{
// Boxes come from the window thread and, in the settings program, its dialog
// thread; the handler is installed before either starts.
volatile TMessageBoxHandler s_Handler = nullptr;
}  // namespace

int ShowMessageBox(HWND hOwner, const char* text, const char* caption, UINT type)
{
    const TMessageBoxHandler handler = s_Handler;
    if (handler)
        return handler(hOwner, text, caption, type);
    return MessageBoxA(hOwner, text, caption, type);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler)
{
    const TMessageBoxHandler previous = s_Handler;
    s_Handler = handler;
    return previous;
}
