// The frame test product as a program of its own, for what ends a process.
// It runs windowed and small, so that it takes little of the shared display.
//   --close-while-loading   its scene loading reports ten steps and posts
//                           WM_CLOSE to its window before the fourth
//   --open-settings         asks for the settings program after the loop and
//                           closes once its first frame is drawn
//   --run                   runs until it is asked to quit
//   --ready-event=NAME      with --run: sets the named event once its first
//                           frame is drawn
//   --hold-mutex=NAME       a hung copy: holds the mutex NAME, sets the ready
//                           event and sleeps without ever answering
//   (nothing) or "/c"       ends at once, as a stand-in settings program
#include <windows.h>

#include <string>

#include "TestFrame.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    AnnounceThreadStackToSanitizer();
    const std::string commandLine = commandLineText ? commandLineText : "";
    if (commandLine.empty() || commandLine == "/c")
        return 0;
    const std::string readyEvent = GetSwitchValue(commandLine, "ready-event");
    const auto SignalReady = [readyEvent]() {
        HANDLE hEvent = readyEvent.empty() ? nullptr : OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str());
        if (hEvent)
        {
            SetEvent(hEvent);
            CloseHandle(hEvent);
        }
    };
    const std::string heldMutex = GetSwitchValue(commandLine, "hold-mutex");
    if (!heldMutex.empty())
    {
        // Blanks in the name travel as underscores.
        std::string name = heldMutex;
        for (char& c : name)
        {
            if (c == '_')
                c = ' ';
        }
        HANDLE hMutex = CreateMutexA(nullptr, TRUE, name.c_str());
        SignalReady();
        Sleep(300000);
        if (hMutex)
            CloseHandle(hMutex);
        return 0;
    }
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
        if (commandLine.find("--run") != std::string::npos)
        {
            bool bSignalled = false;
            frame.m_OnIdle = [SignalReady, bSignalled](CTestFrame& running) mutable {
                if (running.m_bFirstFrameRendered && !bSignalled)
                {
                    bSignalled = true;
                    SignalReady();
                }
            };
        }
        if (SUCCEEDED(frame.Create(hInstance)))
            result = frame.Run();
        frame.DestroyWindowAndDevice();
    }
    g_Log.SetLineLimit(-1);
    return result;
}
