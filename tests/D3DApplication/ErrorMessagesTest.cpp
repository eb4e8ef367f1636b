// The error box of a failed start: its text per code, in the user's language
// where the text is translated, and the close of the main window.
#include <windows.h>

#include <string>

#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"
#include "TestSupport/MessageBoxAnswerer.h"
#include "Utils/LanguageTable.h"

namespace
{
// The resource LoadLanguageTable reads the translations from.
const int LanguageTableResource = 111;
// Appended after every English error text.
const char ExitNotice[] = "\n\nThis screensaver will now exit.";

// Switches the process-wide language table to a language for one test.
struct CLanguage
{
    // The table is loaded once per process through a function-local static. Each instance then
    // selects the "Screensaver" text block and the requested language.
    explicit CLanguage(const char* tag)
    {
        static const bool s_bLoaded = LoadLanguageTable(LanguageTableResource);
        (void)s_bLoaded;
        GetLanguageTable()->SetTextBlock("Screensaver");
        GetLanguageTable()->SetLanguage(tag);
    }
    // English is restored on destruction so later tests see English texts.
    ~CLanguage() { GetLanguageTable()->SetLanguage("en"); }
};
}  // namespace

TEST(ErrorMessages, EachCodeShowsItsTextAndTheExitNotice)
{
    struct TCase
    {
        HRESULT hr;
        const char* text;
    };
    // D3DAPPERR_NOWINDOW and E_FAIL share the generic text.
    const TCase cases[] = {
        {E_OUTOFMEMORY, "Not enough memory."},
        {D3DAPPERR_NODIRECT3D,
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
         "installed on your\nsystem"},
        {D3DAPPERR_NOCOMPATIBLEDEVICES,
         "Could not find any compatible Direct3D devices.\nPlease refer to https://www.velmora.com/help/"},
        {D3DAPPERR_NOWINDOWABLEDEVICES,
         "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
         "settings to a\n16- or 32-bit display mode and re-run this\nsample."},
        {D3DAPPERR_NOHARDWAREDEVICE,
         "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.velmora.com/help/"},
        {D3DAPPERR_HALNOTCOMPATIBLE,
         "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator."},
        {D3DAPPERR_NOWINDOWEDHAL, "Your Direct3D hardware accelerator cannot\nrender into a window.\n"},
        {D3DAPPERR_NODESKTOPHAL,
         "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n"},
        {D3DAPPERR_NOHALTHISMODE,
         "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
         "current desktop display\nsettings.\n"},
        {D3DAPPERR_NONZEROREFCOUNT,
         "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."},
        {D3DAPPERR_MEDIANOTFOUND, "Could not load required media."},
        {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device."},
        {D3DAPPERR_NODESKTOPWINDOW, "Could not initialize wallpaper mode. Please write us at support@velmora.com"},
        {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode."},
        {D3DAPPERR_NOWINDOW, "Generic application error. Enable\ndebug output for detailed information."},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information."},
    };
    CTestApplication app;
    // The window title becomes the box caption.
    app.m_strWindowTitle = "Woodland";
    for (const TCase& c : cases)
    {
        // A fresh answerer per case keeps only this call's box in its list.
        CMessageBoxAnswerer answerer;
        // The given code is returned unchanged, so callers can pass it on.
        EXPECT_EQ(app.ShowErrorMessage(c.hr), c.hr);
        ASSERT_EQ(answerer.GetBoxes().size(), 1u) << c.text;
        const CMessageBoxAnswerer::TBox& box = answerer.GetBoxes()[0];
        EXPECT_EQ(box.text, std::string(c.text) + ExitNotice);
        EXPECT_EQ(box.caption, "Woodland");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
        // Owner null: the box is shown without a parent window.
        EXPECT_EQ(box.hOwner, nullptr);
    }
}

TEST(ErrorMessages, TranslatedTextsFollowTheLanguage)
{
    CLanguage german("de");
    CTestApplication app;
    struct TCase
    {
        HRESULT hr;
        std::string text;
    };
    const TCase cases[] = {
        // Translated rows come in German, the others stay English.
        {D3DAPPERR_NOHARDWAREDEVICE, Translate(
                                         "No hardware-accelerated Direct3D devices were found.\nPlease refer to "
                                         "https://www.velmora.com/help/")},
        {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device."},
    };
    const std::string notice = "\n\n" + Translate("This screensaver will now exit.");
    // Guards against a vacuous pass: if the notice were untranslated, English and German
    // expectations would coincide.
    ASSERT_NE(notice, ExitNotice);
    // Confirms that the first row really was translated rather than returned in English.
    ASSERT_NE(cases[0].text.find("Direct3D-Ger"), std::string::npos) << cases[0].text;
    for (const TCase& c : cases)
    {
        CMessageBoxAnswerer answerer;
        app.ShowErrorMessage(c.hr);
        ASSERT_EQ(answerer.GetBoxes().size(), 1u);
        EXPECT_EQ(answerer.GetBoxes()[0].text, c.text + notice);
    }
}

TEST(ErrorMessages, TheMainWindowIsClosedOnlyWhenThereIsOne)
{
    CTestApplication app;
    {
        CMessageBoxAnswerer answerer;
        // Without m_hWnd, m_bActive stays set and no WM_CLOSE is posted.
        app.m_bActive = TRUE;
        app.ShowErrorMessage(D3DAPPERR_NODIRECT3D);
        // Before the main window exists nothing is closed.
        EXPECT_TRUE(app.m_bActive);
        MSG message;
        EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    }

    // A small popup window is made and set as m_hWnd so the close can be observed.
    HWND hWnd = CreateWindowA("STATIC", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    app.m_hWnd = hWnd;
    {
        CMessageBoxAnswerer answerer;
        app.ShowErrorMessage(D3DAPPERR_NODIRECT3D);
        EXPECT_FALSE(app.m_bActive);
        MSG message;
        // WM_CLOSE is posted to that window and m_bActive is cleared.
        ASSERT_TRUE(PeekMessageA(&message, hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
        EXPECT_EQ(message.hwnd, hWnd);
    }
    // m_hWnd is cleared before the window is destroyed so the application keeps no dead handle.
    app.m_hWnd = nullptr;
    DestroyWindow(hWnd);
}
