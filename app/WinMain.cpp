// Entry point of the screensaver program.
#include <windows.h>

#include "Tarnholm.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

namespace
{
// Resource id of the language table in this program.
const int LanguageTableResource = 111;
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    AnnounceThreadStackToSanitizer();
    // Before any text is shown; English until the user's language is chosen.
    LoadLanguageTable(LanguageTableResource);
    const int result = RunScreensaverApp(hInstance, commandLine);
    // Lines held back by a line limit reach the file.
    g_Log.SetLineLimit(-1);
    return result;
}
