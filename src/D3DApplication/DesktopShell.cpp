/*
 * Supplies the real IDesktopShell, and each method calls straight into the DWM, ntdll or shell
 * API. GetWindowsDesktopShell hands every caller the same function-local static instance. The
 * composition switch and the version query load their library on each call, look up the function,
 * and free the library before returning, so nothing stays loaded between calls.
 */
#include "D3DApplication/DesktopShell.h"

#include <dwmapi.h>

#include "D3DApplication/d3dapp.h"

namespace
{
typedef HRESULT(WINAPI* EnableCompositionProc)(UINT);
typedef LONG(WINAPI* RtlGetVersionProc)(OSVERSIONINFOEXW*);

class CWindowsDesktopShell : public IDesktopShell
{
public:
    bool IsCompositionEnabled() override
    {
        BOOL bEnabled = FALSE;
        return SUCCEEDED(DwmIsCompositionEnabled(&bEnabled)) && bEnabled > 0;
    }

    HRESULT EnableComposition(bool bOn) override
    {
        HMODULE hDwm = LoadLibraryA("dwmapi.dll");
        if (!hDwm)
            return E_NOTIMPL;
        EnableCompositionProc pEnable =
            reinterpret_cast<EnableCompositionProc>(GetProcAddress(hDwm, MAKEINTRESOURCEA(102)));
        // A missing export yields E_NOTIMPL instead of a call through a null pointer.
        const HRESULT hr = pEnable ? pEnable(bOn ? 1 : 0) : E_NOTIMPL;
        FreeLibrary(hDwm);
        return hr;
    }

    bool GetWindowsBuild(DWORD* pBuild) override
    {
        HMODULE hNtdll = LoadLibraryA("ntdll.dll");
        if (!hNtdll)
            return false;
        RtlGetVersionProc pRtlGetVersion =
            reinterpret_cast<RtlGetVersionProc>(GetProcAddress(hNtdll, "RtlGetVersion"));
        bool bFound = false;
        if (pRtlGetVersion)
        {
            OSVERSIONINFOEXW info;
            // RtlGetVersion needs a zeroed struct whose size field is set before it fills the
            // struct in.
            ZeroMemory(&info, sizeof(info));
            info.dwOSVersionInfoSize = sizeof(info);
            pRtlGetVersion(&info);
            *pBuild = info.dwBuildNumber;
            bFound = true;
        }
        FreeLibrary(hNtdll);
        return bFound;
    }

    void RefreshDesktopWindow() override { ::RefreshDesktopWindow(); }

    BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* pData) override
    {
        return ::Shell_NotifyIconA(message, pData);
    }
};
}  // namespace

IDesktopShell* GetWindowsDesktopShell()
{
    // Built on the first call and kept until the program exits.
    static CWindowsDesktopShell s_Shell;
    return &s_Shell;
}
