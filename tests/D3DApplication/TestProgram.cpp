// A program built on the application base for the tests that must watch a
// whole process: a start that fails and ends it, and the testing mode that
// ends by itself. Switches (besides the application base's own):
//   --log=<file>            the log goes to this file
//   --boxes=<file>          every message box is answered and written here
//   --fail-create=<n>,<hr>  the next n CreateDevice calls fail with hr (hex)
//   --small-modes           the only adapter offers no mode of 640 x 480 or more
//   --fail-init-application InitApplication fails
//   --crash-hook            a crash hook that logs and ends the process with 7
//   --frames=<n>            close the window after n frames
//   --wallpaper             wallpaper mode without desktop composition (Wine's
//                           DirectDraw offers no overlay to show it)
//   --multihead             two adapters in one group drive the scene together
//   --fail-depth=<hr>       every device refuses its first depth surface with hr (hex)
// Exit codes: Run's result, 3 when Create returned a failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestApplication.h"
#include "TestDesktopShell.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"
#include "Utils/MessageBox.h"
#include "Utils/Win32File.h"

namespace
{
std::string s_BoxesFile;

bool HasFlag(const std::string& commandLine, const std::string& name)
{
    return commandLine.find("--" + name) != std::string::npos;
}

int AnswerBox(HWND, const char* text, const char* caption, UINT)
{
    std::string contents;
    CWin32File::ReadAll(s_BoxesFile.c_str(), &contents, 1 << 20);
    contents += std::string(caption ? caption : "") + "\n" + (text ? text : "") + "\n----\n";
    CWin32File file;
    if (file.Create(s_BoxesFile.c_str()))
        file.Write(contents.data(), static_cast<uint32_t>(contents.size()));
    return IDOK;
}

void CrashHook()
{
    CLog::Printf(&g_Log, "crash hook\n");
    g_Log.SetLineLimit(-1);
    ExitProcess(7);
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    AnnounceThreadStackToSanitizer();
    const std::string commandLine = commandLineText ? commandLineText : "";
    const std::string logFile = GetSwitchValue(commandLine, "log");
    if (!logFile.empty())
        g_Log.Open(logFile.c_str());
    s_BoxesFile = GetSwitchValue(commandLine, "boxes");
    // A box nobody answers would hold the test forever.
    SetMessageBoxHandler(AnswerBox);

    CD3DTestDirect3D* pD3D = new CD3DTestDirect3D;
    const std::string failCreate = GetSwitchValue(commandLine, "fail-create");
    if (!failCreate.empty())
    {
        const unsigned count = static_cast<unsigned>(strtoul(failCreate.c_str(), nullptr, 10));
        const size_t comma = failCreate.find(',');
        const HRESULT hr = comma == std::string::npos
                               ? E_FAIL
                               : static_cast<HRESULT>(strtoul(failCreate.c_str() + comma + 1, nullptr, 16));
        pD3D->FailCreateDevice(count, hr);
    }
    if (HasFlag(commandLine, "small-modes"))
    {
        CD3DTestDirect3D::TAdapter adapter;
        adapter.bRealModes = false;
        adapter.modes = {{320, 240, 60, D3DFMT_X8R8G8B8}, {600, 400, 60, D3DFMT_R5G6B5}};
        pD3D->SetAdapters({adapter});
    }
    if (HasFlag(commandLine, "multihead"))
    {
        CD3DTestDirect3D::TAdapter lead;
        lead.adaptersInGroup = 2;
        CD3DTestDirect3D::TAdapter second;
        second.deviceName = "\\\\.\\DISPLAY2";
        pD3D->SetAdapters({lead, second});
    }
    const std::string failDepth = GetSwitchValue(commandLine, "fail-depth");
    if (!failDepth.empty())
    {
        pD3D->WrapDevices(true);
        pD3D->FailOnNewDevices(ED3DCall::CreateDepthStencilSurface,
                               static_cast<HRESULT>(strtoul(failDepth.c_str(), nullptr, 16)));
    }
    CD3DTestDirect3D::Install(pD3D);
    if (HasFlag(commandLine, "crash-hook"))
        g_pCrashHook = CrashHook;

    int result = 0;
    {
        CTestApplication app(commandLine.c_str());
        app.m_bWindowedAfterInit = GetSwitchValue(commandLine, "windowed") != "0";
        if (HasFlag(commandLine, "fail-init-application"))
            app.m_hrInitApplication = E_FAIL;
        CTestDesktopShell shell;
        shell.m_bComposition = false;
        if (HasFlag(commandLine, "wallpaper"))
        {
            app.SetDesktopShell(&shell);
            app.m_bWallpaperMode = true;
        }
        if (HasFlag(commandLine, "multihead"))
            app.m_bMultiMonitorMode = TRUE;
        if (FAILED(app.Create(hInstance)))
        {
            CLog::Printf(&g_Log, "Create failed\n");
            result = 3;
        }
        else
        {
            const std::string frames = GetSwitchValue(commandLine, "frames");
            result = app.RunFrames(frames.empty() ? 0 : static_cast<unsigned>(atoi(frames.c_str())));
            app.DestroyWindowAndDevice();
        }
    }
    CD3DTestDirect3D::Install(nullptr);
    pD3D->Release();
    CLog::Printf(&g_Log, "Exit code %i\n", result);
    g_Log.SetLineLimit(-1);
    return result;
}
