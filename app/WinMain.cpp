// Entry point of the screensaver program.
//
// The screensaver frame and the woodland scene are not part of the program
// yet: it starts its log, records the machine's clock and the content it
// carries, and runs the application base's window and loop, drawing plain
// frames, until the window closes (a key or a mouse button closes it).
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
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

// The least application on the base: a window with a device that clears
// every frame to a woodland green.
class CPlainApplication : public CD3DApplication
{
public:
    explicit CPlainApplication(const char* commandLine) : CD3DApplication(commandLine)
    {
        m_strWindowTitle = "Tarnholm 3D Screensaver";
    }

    std::string GetName() override { return "Tarnholm 3D Screensaver"; }
    std::string Translate(const std::string& text) override { return ::Translate(text); }

    HRESULT Render() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | (m_d3dpp.EnableAutoDepthStencil ? D3DCLEAR_ZBUFFER : 0),
                            D3DCOLOR_XRGB(0x2E, 0x5E, 0x3A), 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }

    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)
            PostMessageA(hWnd, WM_CLOSE, 0, 0);
        return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
    }
};
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLine, int)
{
    const std::string logPath = LogPath();
    if (!g_Log.Open(logPath.c_str()))
        CLog::Printf(&g_Log, "Cannot open the log file %s\n", logPath.c_str());
    // Before any text is shown, and after the log opens so that a broken
    // table leaves its line in the file. English until the user's language is chosen.
    LoadLanguageTable(LanguageTableResource);

    // Made before the first clock reading: in testing mode it switches every
    // clock to the fixed-step one.
    CPlainApplication application(commandLine ? commandLine : "");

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

    int result = 0;
    if (SUCCEEDED(application.Create(hInstance)))
    {
        result = application.Run();
        application.DestroyWindowAndDevice();
    }
    CLog::Printf(&g_Log, "Exiting with %i\n", result);
    g_Log.SetLineLimit(-1);
    return result;
}
