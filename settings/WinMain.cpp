// Entry point of the screensaver file that Windows starts.
#include <windows.h>

#include <string>

#include "D3DApplication/ProductLanguage.h"
#include "MainProgram.h"
#include "SettingsDlg.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

namespace
{
// Resource id of the language table in this program.
const int LanguageTableResource = 11;

// Whether the command line asks to run the screensaver: "s" after "/" or "-".
// (The switches of the settings and the preview come with the dialogs.)
bool AsksToRun(const char* commandLine)
{
    if (!commandLine)
        return false;
    // The program's own path comes first, quoted or up to a blank: a folder
    // such as "my-saver" is no switch.
    const char* p = commandLine;
    if (*p == '"')
    {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    }
    else
    {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    for (; *p; ++p)
        if ((*p == '/' || *p == '-') && (p[1] == 's' || p[1] == 'S'))
            return true;
    return false;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    AnnounceThreadStackToSanitizer();
    LoadLanguageTable(LanguageTableResource);
    CLanguageTable* pTable = GetLanguageTable();
    pTable->SetLanguage(GetLanguage(SettingsProductKey).c_str());
    pTable->SetTextBlock("Screensaver Settings Dialog");
    if (AsksToRun(GetCommandLineA()))
        RunMainProgram(MainProgramFileName);
    g_Log.SetLineLimit(-1);
    return 0;
}
