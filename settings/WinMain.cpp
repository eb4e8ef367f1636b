// Entry point of the screensaver file that Windows starts: "/c" settings,
// "/p" preview, "/a" password, "/t" nothing, any other switch the screensaver.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "CommandLine.h"
#include "D3DApplication/ProductLanguage.h"
#include "MainProgram.h"
#include "PreviewWnd.h"
#include "SettingsDlg.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

namespace
{
// Resource id of the language table in this program.
const int LanguageTableResource = 11;

typedef DWORD(WINAPI* TPwdChangePassword)(LPCSTR registryKey, HWND hWnd, UINT reserved1, UINT reserved2);

void ChangePassword()
{
    const HMODULE hMpr = LoadLibraryA("MPR.DLL");
    if (!hMpr)
        return;
    const auto change = reinterpret_cast<TPwdChangePassword>(
        reinterpret_cast<void*>(GetProcAddress(hMpr, "PwdChangePasswordA")));
    if (change)
        change("SCRSAVE", nullptr, 0, 0);
    FreeLibrary(hMpr);
}

// COM for the survey's WMI queries, and the common controls of the dialogs.
void SetUpWindowing()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
}

CSettingsDlg& TheSettingsDialog()
{
    static CSettingsDlg dlg;
    return dlg;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    AnnounceThreadStackToSanitizer();
    char ownPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
    const TCommandLine command = ParseCommandLine(GetCommandLineA(), ownPath);
    // "/t" shows nothing: it ends before the language table is read.
    if (command.mode == LaunchNothing)
        return 0;
    LoadLanguageTable(LanguageTableResource);
    CLanguageTable* pTable = GetLanguageTable();
    pTable->SetLanguage(GetLanguage(SettingsProductKey).c_str());
    pTable->SetTextBlock("Screensaver Settings Dialog");

    // Window handles are 32-bit values widened by sign extension.
    const HWND hWindow =
        reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<int32_t>(command.handle)));
    switch (command.mode)
    {
    case LaunchSettings:
        SetUpWindowing();
        // A dialog is refused an owner that is no window: shown unowned then.
        TheSettingsDialog().DoModal(hWindow && !IsWindow(hWindow) ? nullptr : hWindow, 0);
        CoUninitialize();
        break;
    case LaunchPreview:
        SetUpWindowing();
        RunPreview(hWindow);
        CoUninitialize();
        break;
    case LaunchRun:
        RunMainProgram(MainProgramFileName);
        break;
    case LaunchPassword:
        ChangePassword();
        break;
    default:
        break;
    }
    g_Log.SetLineLimit(-1);
    return 0;
}
