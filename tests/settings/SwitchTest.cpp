// The built screensaver file run as a child with each switch Windows gives
// it: the settings dialog, the preview inside a window of this test, and the
// switches that end at once.
#include <windows.h>

#include <string>

#include "SettingsTestSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"

namespace
{
const char* const ScrName = "Tarnholm 3D Screensaver.scr";
const char* const Caption = "Tarnholm 3D Screensaver 1.0 Configuration";
// Caps for a loaded machine; a passing run needs a few seconds.
const DWORD ChildWaitMs = 120000;

struct TFound
{
    DWORD processId;
    HWND hWnd;
};

BOOL CALLBACK FindDialogOf(HWND hWnd, LPARAM lParam)
{
    TFound* pFound = reinterpret_cast<TFound*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    char text[256] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    if (processId != pFound->processId || std::string(text) != Caption || !IsWindowVisible(hWnd))
        return TRUE;
    pFound->hWnd = hWnd;
    return FALSE;
}

// Handles this thread's messages for up to ms (a child's window may send to ours).
void Pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms)
    {
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Handles messages until the child ends (its owned dialog sends to our
// windows as it goes), at most ChildWaitMs.
void PumpUntilEnded(const CChildProcess& child)
{
    for (DWORD waited = 0; waited < ChildWaitMs && child.IsRunning(); waited += 100)
        Pump(100);
}

// The process's shown settings dialog, waited for at most ChildWaitMs.
HWND WaitForSettingsDialog(DWORD processId)
{
    TFound found = {processId, nullptr};
    for (DWORD waited = 0; waited < ChildWaitMs && !found.hWnd; waited += 100)
    {
        Pump(100);
        EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&found));
    }
    return found.hWnd;
}

class CSwitchTest : public CSettingsStartTest
{
protected:
    void SetUp() override
    {
        CSettingsStartTest::SetUp();
        m_Folder = MakeFullFolder("Tarnholm 3D-Saver");
        m_Scr = m_Folder + "\\x.scr";
        ASSERT_TRUE(CopyFileA((GetBinFolder() + OnDisk(ScrName)).c_str(), m_Scr.c_str(), FALSE)) << GetLastError();
    }

    std::string m_Folder;
    std::string m_Scr;
};
}  // namespace

TEST_F(CSwitchTest, SettingsSwitchesShowTheDialog)
{
    HWND hOwner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(hOwner, nullptr);
    const std::string withOwner = "/c:" + std::to_string(reinterpret_cast<ULONG_PTR>(hOwner));
    for (const std::string& arguments : {std::string("/c"), std::string(), withOwner})
    {
        CChildProcess child;
        ASSERT_TRUE(child.Start(m_Scr, arguments, m_Folder)) << child.GetStartError();
        const HWND hDialog = WaitForSettingsDialog(child.GetId());
        ASSERT_NE(hDialog, nullptr) << arguments;
        EXPECT_EQ(GetWindow(hDialog, GW_OWNER), arguments == withOwner ? hOwner : nullptr) << arguments;
        PostMessageA(hDialog, WM_CLOSE, 0, 0);
        PumpUntilEnded(child);
        const TChildResult result = child.Finish(ChildWaitMs);
        EXPECT_TRUE(result.bFinished) << arguments;
        EXPECT_EQ(result.exitCode, 0u) << arguments;
    }
    DestroyWindow(hOwner);
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "<missing>") << "closing writes nothing";
}

TEST_F(CSwitchTest, AnUnquotedPathWithBlanksAndADashOpensTheSettings)
{
    // Windows may hand the file its own path unquoted: the "-" of the folder
    // is no switch.
    const std::string folder = MakeFullFolder("My Savers") + "\\Tarnholm 3D-Saver";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    const std::string scr = folder + "\\x.scr";
    ASSERT_TRUE(CopyFileA(m_Scr.c_str(), scr.c_str(), FALSE)) << GetLastError();
    std::string commandLine = scr + " /c";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(scr.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &process))
        << GetLastError();
    const HWND hDialog = WaitForSettingsDialog(process.dwProcessId);
    EXPECT_NE(hDialog, nullptr);
    if (hDialog)
        PostMessageA(hDialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, ChildWaitMs), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(CSwitchTest, PreviewLivesInTheGivenWindowUntilItGoes)
{
    HWND hParent = CreateWindowExA(0, "STATIC", "preview area", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 160, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(hParent, nullptr);
    CChildProcess child;
    ASSERT_TRUE(child.Start(m_Scr, "/p " + std::to_string(reinterpret_cast<ULONG_PTR>(hParent)), m_Folder))
        << child.GetStartError();
    HWND hPreview = nullptr;
    for (DWORD waited = 0; waited < ChildWaitMs && !hPreview; waited += 100)
    {
        Pump(100);
        hPreview = GetWindow(hParent, GW_CHILD);
    }
    ASSERT_NE(hPreview, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(hPreview, &processId);
    EXPECT_EQ(processId, child.GetId());
    RECT parent = {}, preview = {};
    GetClientRect(hParent, &parent);
    GetClientRect(hPreview, &preview);
    EXPECT_EQ(preview.right, parent.right);
    EXPECT_EQ(preview.bottom, parent.bottom);
    EXPECT_EQ(GetWindowLongA(hPreview, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    DestroyWindow(hParent);
    PumpUntilEnded(child);
    const TChildResult result = child.Finish(ChildWaitMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
}

TEST_F(CSwitchTest, SwitchesThatEndAtOnce)
{
    for (const char* arguments : {"/t", "/T 5", "/a 123", "/p 0", "/p abc", "/p 99999999999"})
    {
        const TChildResult result = RunChildProgram(m_Scr, arguments, m_Folder, ChildWaitMs);
        ASSERT_TRUE(result.bStarted) << arguments << ": " << result.startError;
        EXPECT_TRUE(result.bFinished) << arguments;
        EXPECT_EQ(result.exitCode, 0u) << arguments;
    }
}
