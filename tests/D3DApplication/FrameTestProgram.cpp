// The frame test product as a program of its own, for what ends a process.
// It runs windowed and small, so that it takes little of the shared display.
//   --close-while-loading   its scene loading reports ten steps and posts
//                           WM_CLOSE to its window before the fourth
//   --open-settings         asks for the settings program after the loop and
//                           closes once its first frame is drawn
//   (nothing)               ends at once, as a stand-in settings program
#include <windows.h>

#include <string>

#include "TestFrame.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    AnnounceThreadStackToSanitizer();
    const std::string commandLine = commandLineText ? commandLineText : "";
    if (commandLine.empty())
        return 0;
    int result = 0;
    {
        CTestFrame frame(commandLine);
        frame.m_dwWindowWidth = 320;
        frame.m_dwWindowHeight = 240;
        *frame.m_Tuning.GetValuePtr("Windowed") = 1.0f;
        if (commandLine.find("--close-while-loading") != std::string::npos)
        {
            frame.m_OnLoadScene = [](CTestFrame& loading) {
                loading.m_nLoadingTotal = 10;
                for (int i = 0; i < 10; ++i)
                {
                    if (i == 3)
                        PostMessageA(loading.m_hWnd, WM_CLOSE, 0, 0);
                    loading.OnLoadingProgress(i, 10);
                    CLog::Printf(&g_Log, "Loaded step %i\n", i);
                }
            };
        }
        if (commandLine.find("--open-settings") != std::string::npos)
        {
            frame.m_bOpenSettingsOnExit = 1;
            frame.m_OnIdle = [](CTestFrame& running) {
                if (running.m_bFirstFrameRendered)
                    running.RequestClose();
            };
        }
        if (SUCCEEDED(frame.Create(hInstance)))
            result = frame.Run();
        frame.DestroyWindowAndDevice();
    }
    g_Log.SetLineLimit(-1);
    return result;
}
