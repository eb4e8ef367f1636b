// What the application base takes from the screensaver frame: the analytics
// switch read from the registry, the desktop presentation object, and the
// overlay shader read from a file or the resources.
#include <windows.h>

#include <d3dx9.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/Screenshot.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Key under HKEY_LOCAL_MACHINE where the analytics switch is read.
const char MakerKey[] = "Software\\Velmora";

// One value under the maker's key for a test, put back afterwards.
class CMakerValue : public CRegistryValue
{
public:
    // Binds CRegistryValue to HKEY_LOCAL_MACHINE and the key above; only the value name varies.
    explicit CMakerValue(const char* name) : CRegistryValue(HKEY_LOCAL_MACHINE, MakerKey, name) {}
};
}  // namespace

TEST(Analytics, AnyTextUnderDisableAnalyticsSwitchesThemOff)
{
    CMakerValue value("DisableAnalytics");
    // With the value absent, analytics stay on.
    value.Remove();
    EXPECT_FALSE(IsAnalyticsDisabled());

    struct TCase
    {
        DWORD type;
        std::string bytes;
        bool bDisabled;
    };
    // Any REG_SZ disables analytics, whatever it holds: empty, "0", unterminated, 70000 characters
    // or arbitrary bytes. The content is never parsed. Other types leave analytics on.
    const TCase cases[] = {
        {REG_SZ, std::string("1\0", 2), true},
        {REG_SZ, std::string("0\0", 2), true},
        {REG_SZ, "", true},
        // Without a terminator, and far longer than any sensible value.
        {REG_SZ, "yes", true},
        {REG_SZ, std::string(70000, 'x'), true},
        {REG_SZ, std::string("\xFF\xFE\0\x01", 4), true},
        // Not a text: analytics stay on.
        {REG_DWORD, std::string("\x01\0\0\0", 4), false},
        {REG_BINARY, std::string("\x01\x02\x03", 3), false},
    };
    for (const TCase& c : cases)
    {
        // The raw bytes are written with exactly their length, so unterminated texts reach the
        // reader as they are.
        value.Set(c.type, c.bytes);
        EXPECT_EQ(IsAnalyticsDisabled(), c.bDisabled) << c.type << " " << c.bytes.size();
    }
}

TEST(DesktopPresentation, WithoutAnOverlayRendererNothingIsReady)
{
    // Wine's DirectDraw has no overlay: the real renderer fails its set-up.
    RenderToDesktop desktop;
    // Init fails, so no renderer is made active and the object is not marked ready.
    EXPECT_EQ(desktop.Init(640, 480), E_FAIL);
    EXPECT_FALSE(desktop.m_bReady);
    EXPECT_EQ(desktop.m_pActiveRenderer, nullptr);
    // Setting the key colour needs the renderer, which is missing here.
    EXPECT_EQ(desktop.SetKeyColor(), E_FAIL);
    // Saving the desktop does not depend on the renderer and still succeeds.
    EXPECT_EQ(desktop.SaveDesktop(), S_OK);
    EXPECT_TRUE(desktop.m_bDesktopSaved);
}

TEST(DesktopPresentation, TheSavedWallpaperStyleIsReadWhateverItHolds)
{
    HKEY hDesktop = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &hDesktop, nullptr),
              ERROR_SUCCESS);
    std::string saved;
    DWORD savedType = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and size, so the original can be
    // put back afterwards.
    const bool bHad = RegQueryValueExA(hDesktop, "WallpaperStyle", nullptr, &savedType, nullptr, &size) ==
                      ERROR_SUCCESS;
    if (bHad)
    {
        saved.resize(size);
        RegQueryValueExA(hDesktop, "WallpaperStyle", nullptr, &savedType, reinterpret_cast<BYTE*>(&saved[0]), &size);
    }

    struct TCase
    {
        std::string bytes;
        std::string style;
    };
    // The style is the text up to its first NUL, or all the data when there is none: "6\0junk"
    // gives "6" and 3000 sevens are kept whole.
    const TCase cases[] = {
        {std::string("2\0", 2), "2"},
        {"10", "10"},                                 // no terminator
        {std::string(3000, '7'), std::string(3000, '7')},
        {std::string("6\0junk", 6), "6"},
    };
    for (const TCase& c : cases)
    {
        // The byte count is passed as is, so no terminator is added.
        RegSetValueExA(hDesktop, "WallpaperStyle", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.bytes.data()),
                       static_cast<DWORD>(c.bytes.size()));
        RenderToDesktop desktop;
        EXPECT_EQ(desktop.SaveDesktop(), S_OK);
        EXPECT_EQ(desktop.m_strSavedWallpaperStyle, c.style);
    }

    // The original value and type are restored, or the value is removed if there was none.
    if (bHad)
        RegSetValueExA(hDesktop, "WallpaperStyle", 0, savedType, reinterpret_cast<const BYTE*>(saved.data()),
                       static_cast<DWORD>(saved.size()));
    else
        RegDeleteValueA(hDesktop, "WallpaperStyle");
    RegCloseKey(hDesktop);
}

TEST(ScreenshotWriter, WritesAJpegOrSaysWhyNot)
{
    try
    {
        // A null device throws invalid_argument before any file is touched.
        Screenshot(0, false, nullptr, nullptr, "x.jpg");
        ADD_FAILURE() << "no error for a missing device";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }

    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    try
    {
        // A path into a missing folder throws runtime_error naming the file.
        Screenshot(0, false, pDevice, nullptr, "no such folder\\shot.jpg");
        ADD_FAILURE() << "no error for a file that cannot be made";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": The file \"no such folder\\shot.jpg\" could not be created.");
    }

    TestFiles::MakeCleanFolder("screenshot");
    // With a device and an existing folder, a JPEG the size of the screen is written.
    Screenshot(0, false, pDevice, nullptr, "screenshot\\shot.jpg");
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA("screenshot\\shot.jpg", &info), S_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(info.Height, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));
}
