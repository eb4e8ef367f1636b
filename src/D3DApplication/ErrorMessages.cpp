// The error box of a failed start and the crash hook.
#include <string>

#include "D3DApplication/Deployment.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/LanguageTable.h"
#include "Utils/MessageBox.h"

void (*g_pCrashHook)() = nullptr;

namespace
{
// The maker's help page, as the language table's keys spell it (the support
// address lives with the other deployment values).
#define TARNHOLM_HELP_PAGE "https://www.velmora.com/help/"

// One row of the error table: the HRESULT it answers, its text, and whether the text goes through
// Translate before it is shown.
struct CErrorText
{
    HRESULT hr;
    const char* text;
    bool bTranslated;
};

// Searched in order by HRESULT, and the first row with an equal code wins. Codes not listed here
// fall back to s_GenericText.
const CErrorText s_ErrorTexts[] = {
    {E_OUTOFMEMORY, TRANSLATABLE("Not enough memory."), true},
    {D3DAPPERR_NODIRECT3D,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
     "installed on your\nsystem",
     false},
    {D3DAPPERR_NOCOMPATIBLEDEVICES,
     TRANSLATABLE("Could not find any compatible Direct3D devices.\nPlease refer to " TARNHOLM_HELP_PAGE), true},
    {D3DAPPERR_NOWINDOWABLEDEVICES,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false},
    {D3DAPPERR_NOHARDWAREDEVICE,
     TRANSLATABLE("No hardware-accelerated Direct3D devices were found.\nPlease refer to " TARNHOLM_HELP_PAGE), true},
    {D3DAPPERR_HALNOTCOMPATIBLE,
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.", false},
    {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false},
    {D3DAPPERR_NODESKTOPHAL,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n",
     false},
    {D3DAPPERR_NOHALTHISMODE,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\n",
     false},
    {D3DAPPERR_NONZEROREFCOUNT,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).", false},
    {D3DAPPERR_MEDIANOTFOUND, "Could not load required media.", false},
    {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device.", false},
    {D3DAPPERR_NODESKTOPWINDOW,
     TRANSLATABLE("Could not initialize wallpaper mode. Please write us at " TARNHOLM_SUPPORT_MAIL), true},
    {D3DERR_OUTOFVIDEOMEMORY, TRANSLATABLE("Not enough video memory for selected mode."), true},
};

// Shown untranslated for any HRESULT missing from s_ErrorTexts.
const char s_GenericText[] = "Generic application error. Enable\ndebug output for detailed information.";
}  // namespace

// Builds the box text from the matching row or the generic line, appends the translated exit
// notice, shows it with no owner window, and returns hr unchanged so the caller can pass the
// failure on.
HRESULT CD3DApplication::ShowErrorMessage(HRESULT hr)
{
    std::string text = s_GenericText;
    for (const CErrorText& entry : s_ErrorTexts)
    {
        if (entry.hr == hr)
        {
            // Rows marked untranslated are shown exactly as written in the table.
            text = entry.bTranslated ? Translate(entry.text) : entry.text;
            break;
        }
    }
    // A string, not a fixed buffer: a long translation is shown whole.
    text += "\n\n";
    text += Translate("This screensaver will now exit.");

    ShowMessageBox(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);

    // With no window there is nothing to close. With one, m_bActive is cleared first; PostMessageA
    // returns at once, so the window closes later from its message queue.
    if (m_hWnd)
    {
        m_bActive = FALSE;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return hr;
}
