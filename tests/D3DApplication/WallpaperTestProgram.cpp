// The frame in wallpaper mode ("/w") as a program of its own: a product whose
// clear colour changes every frame, shown through an overlay renderer that
// reports the overlay capabilities Wine's DirectDraw lacks (everything else
// runs on Wine's real surfaces). It logs each frame's global time as
// "Frame <n> <seconds>".
//   --ready-event=NAME   sets the named event once its first frame is drawn
//   --print-desktop=FILE writes the desktop's wallpaper style, wallpaper and
//                        background colour as another program sees them
//                        ("style|wallpaper|rrggbb" as a COLORREF in hex) and ends
//   (the rest)           the frame's command line after "/w", such as "/a"
#include <windows.h>

#include <cstdio>
#include <string>

#include "CapableOverlay.h"
#include "D3DApplication/RenderToDesktop.h"
#include "TestFrame.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
DesktopRenderer* MakeCapableOverlay(int width, int height)
{
    CCapableOverlay* pOverlay = new CCapableOverlay;
    if (FAILED(pOverlay->Init(width, height)))
    {
        delete pOverlay;
        return nullptr;
    }
    return pOverlay;
}

class CWallpaperProduct : public CTestFrame
{
public:
    explicit CWallpaperProduct(const std::string& commandLine) : CTestFrame(commandLine)
    {
        m_strName = "WallpaperTest";
    }

    HRESULT UpdateFrame() override
    {
        ++m_nFrames;
        m_BackgroundColour = D3DCOLOR_XRGB((m_nFrames * 37) & 0xFF, 96, 160);
        CLog::Printf(&g_Log, "Frame %u %.3f\n", m_nFrames, m_pGlobalTimer->GetTime());
        return S_OK;
    }

    unsigned m_nFrames = 0;
};
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    AnnounceThreadStackToSanitizer();
    const std::string arguments = commandLineText ? commandLineText : "";
    const std::string printTo = GetSwitchValue(arguments, "print-desktop");
    if (!printTo.empty())
    {
        std::string style;
        ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", &style, false);
        char wallpaper[MAX_PATH + 1] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
        char colour[16] = {};
        snprintf(colour, sizeof(colour), "%06x", static_cast<unsigned>(GetSysColor(COLOR_BACKGROUND)));
        const std::string text = style + "|" + wallpaper + "|" + colour;
        HANDLE hFile = CreateFileA(printTo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return 1;
        DWORD written = 0;
        WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(hFile);
        return 0;
    }
    const std::string readyEvent = GetSwitchValue(arguments, "ready-event");
    RenderToDesktop::SetOverlayRendererFactory(MakeCapableOverlay);
    int result = 3;
    {
        CWallpaperProduct product("/w " + arguments);
        product.m_dwWindowWidth = 320;
        product.m_dwWindowHeight = 240;
        bool bSignalled = false;
        product.m_OnIdle = [readyEvent, bSignalled](CTestFrame& running) mutable {
            if (bSignalled || !running.m_bFirstFrameRendered || readyEvent.empty())
                return;
            bSignalled = true;
            HANDLE hEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str());
            if (hEvent)
            {
                SetEvent(hEvent);
                CloseHandle(hEvent);
            }
        };
        if (SUCCEEDED(product.Create(hInstance)))
            result = product.Run();
        product.DestroyWindowAndDevice();
    }
    g_Log.SetLineLimit(-1);
    return result;
}
