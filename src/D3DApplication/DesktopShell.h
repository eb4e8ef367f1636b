// The desktop facts the wallpaper mode depends on: desktop composition, its
// switch, and the Windows build. Behind an interface because the answers decide
// which windows the program makes, and a test must be able to ask for each
// kind. GetWindowsDesktopShell gives the real calls.
#pragma once

#include <windows.h>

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
};

IDesktopShell* GetWindowsDesktopShell();
