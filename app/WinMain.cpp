// Entry point of the screensaver program.
//
// The device layer, the scene and the screensaver frame are not part of the
// program yet: for now it starts its log, records the machine's clock and the
// content it carries, and ends.
#include <windows.h>

#include <string>
#include <vector>

#include "Utils/FileUtils.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Timer.h"

namespace
{
// Resource id of the language table in this program.
const int LanguageTableResource = 111;

std::string LogPath()
{
    char folder[MAX_PATH] = {};
    const DWORD len = GetTempPathA(MAX_PATH, folder);
    std::string path = (len > 0 && len < MAX_PATH) ? folder : "";
    return path + "Tarnholm 3D Screensaver.log";
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    const std::string logPath = LogPath();
    if (!g_Log.Open(logPath.c_str()))
        CLog::Printf(&g_Log, "Cannot open the log file %s\n", logPath.c_str());
    // Before any text is shown, and after the log opens so that a broken
    // table leaves its line in the file. English until the user's language is chosen.
    LoadLanguageTable(LanguageTableResource);

    SYSTEMTIME now;
    GetCurrentLocalTime(&now);
    CLog::Printf(&g_Log, "Tarnholm 3D Screensaver started %04u-%02u-%02u, command line \"%s\"\n", now.wYear,
                 now.wMonth, now.wDay, commandLine ? commandLine : "");
    char folder[MAX_PATH];
    GetExecutableFolder(folder, sizeof(folder));
    CLog::Printf(&g_Log, "Program folder: %s\n", folder);

    std::vector<std::string> items;
    Storage::GetMainStorage()->FindFiles(".*", &items);
    CLog::Printf(&g_Log, "Resource items: %u\n", static_cast<unsigned>(items.size()));
    for (const std::string& item : items)
        CLog::Printf(&g_Log, "  %s\n", item.c_str());

    CLog::Printf(&g_Log, "Nothing more to show yet; exiting\n");
    g_Log.SetLineLimit(-1);
    return 0;
}
