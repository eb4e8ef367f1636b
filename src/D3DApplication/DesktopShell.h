// The desktop facts the wallpaper mode depends on: desktop composition, its
// switch, the Windows build, the desktop window's refresh and the
// notification-area icon. Behind an interface because the answers decide
// which windows the program makes, and a test must be able to ask for each
// kind and see what reached the shell. GetWindowsDesktopShell gives the real calls.
#pragma once

#include <windows.h>

#include <shellapi.h>

class IDesktopShell
{
public:
    virtual ~IDesktopShell() = default;

    // DwmIsCompositionEnabled reports a value above 0.
    virtual bool IsCompositionEnabled() = 0;
    // Switches composition with dwmapi's export of ordinal 102; E_NOTIMPL
    // when the export is missing.
    virtual HRESULT EnableComposition(bool bOn) = 0;
    // The build number from ntdll's RtlGetVersion; false when the function is missing.
    virtual bool GetWindowsBuild(DWORD* pBuild) = 0;
    // Makes the desktop redraw behind its icons (RefreshDesktopWindow).
    virtual void RefreshDesktopWindow() = 0;
    // The notification-area icon: NIM_ADD, NIM_MODIFY or NIM_DELETE.
    virtual BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* pData) = 0;
};

IDesktopShell* GetWindowsDesktopShell();
