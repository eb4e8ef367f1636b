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
// Exit codes: Run's result, 3 when Create returned a failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestApplication.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "Utils/Log.h"
#include "Utils/MessageBox.h"
#include "Utils/Win32File.h"

namespace
{
std::string s_BoxesFile;

// The value of "--name=value" in the command line, or empty.
std::string Switch(const std::string& commandLine, const std::string& name)
{
    const std::string key = "--" + name + "=";
    const size_t start = commandLine.find(key);
    if (start == std::string::npos)
        return std::string();
    const size_t end = commandLine.find(' ', start);
    return commandLine.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
}

bool HasFlag(const std::string& commandLine, const std::string& name)
{
    return commandLine.find("--" + name) != std::string::npos;
}

int AnswerBox(HWND, const char* text, const char* caption, UINT)
{
    std::string contents;
    CWin32File::ReadAll(s_BoxesFile.c_str(), &contents);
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
    const std::string commandLine = commandLineText ? commandLineText : "";
    const std::string logFile = Switch(commandLine, "log");
    if (!logFile.empty())
        g_Log.Open(logFile.c_str());
    s_BoxesFile = Switch(commandLine, "boxes");
    // A box nobody answers would hold the test forever.
    SetMessageBoxHandler(AnswerBox);

    CD3DTestDirect3D* pD3D = new CD3DTestDirect3D;
    const std::string failCreate = Switch(commandLine, "fail-create");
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
    CD3DTestDirect3D::Install(pD3D);
    if (HasFlag(commandLine, "crash-hook"))
        g_pCrashHook = CrashHook;

    int result = 0;
    {
        CTestApplication app(commandLine.c_str());
        app.m_bWindowedAfterInit = Switch(commandLine, "windowed") != "0";
        if (HasFlag(commandLine, "fail-init-application"))
            app.m_hrInitApplication = E_FAIL;
        if (FAILED(app.Create(hInstance)))
        {
            CLog::Printf(&g_Log, "Create failed\n");
            result = 3;
        }
        else
        {
            const std::string frames = Switch(commandLine, "frames");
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
