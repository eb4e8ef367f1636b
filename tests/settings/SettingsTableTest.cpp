// The settings table on the real product key: defaults with the hardware
// rule, stored items over them, writing back, a failing save, and the notice
// to a running screensaver program.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/Direct3DCreate.h"
#include "MainProgram.h"
#include "SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MessageBoxAnswerer.h"

namespace
{
// Create function that always returns null; tests install it with SetDirect3DCreateFunction so the
// dialog finds no Direct3D.
IDirect3D9* WINAPI NoDirect3D(UINT)
{
    return nullptr;
}

// The product key starts empty and comes back as it was.
class CSettingsTableTest : public testing::Test
{
protected:
    // Deleting the whole key before each test makes LoadSettings see only the table's defaults
    // plus what the test stores.
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey); }
    CInstallationKeys m_Keys;
};

// A dialog whose write fails before it writes anything.
class CFailingSaveDlg : public CSettingsDlg
{
public:
    // A made-up handle value that is never used as a window. Tests only compare it with the error
    // box's owner.
    HWND m_hOwner = reinterpret_cast<HWND>(0x1234);
protected:
    bool StoreSettings() override { return false; }
    // The error box is expected to take its owner from this method.
    HWND GetOwnerWindow() const override { return m_hOwner; }
};

// A top-level or child window that counts the settings notice.
struct CNoticeWindow
{
    static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // RegisterWindowMessageA returns the same id for the same string within a session, so this
        // matches the id the sender registers.
        if (message == RegisterWindowMessageA("VelmoraReloadRegInfoMessage"))
        {
            // The pointer is null until the constructor stores it, so messages arriving during
            // creation are not counted.
            CNoticeWindow* pSelf = reinterpret_cast<CNoticeWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
            if (pSelf)
                ++pSelf->m_nNotices;
            return 0;
        }
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    static void Register(const char* className)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = className;
        // The return value is ignored, so registering a name that already exists, as the
        // constructor does after an explicit Register, keeps the first registration.
        RegisterClassA(&wc);
    }
    CNoticeWindow(const char* className, HWND hParent)
    {
        Register(className);
        // A child when a parent is given, otherwise a popup; the window is never shown.
        m_hWnd = CreateWindowExA(0, className, "", hParent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, hParent, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        // Proc finds the object through this pointer, so the object must outlive the window. The
        // destructor destroys the window.
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CNoticeWindow() { DestroyWindow(m_hWnd); }
    HWND m_hWnd;
    int m_nNotices = 0;
};

// Delivers what was posted to this thread's windows (a bounded number of rounds).
void PumpMessages()
{
    // Twenty rounds with 10 ms sleeps give a posted notice about 200 ms to arrive. The limit of
    // 1000 messages per round keeps a flood from looping forever.
    for (int round = 0; round < 20; ++round)
    {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&msg);
        Sleep(10);
    }
}
}  // namespace

TEST_F(CSettingsTableTest, DefaultsWithTheHardwareRuleOfThisMachine)
{
    CSettingsDlg dlg;
    dlg.LoadSettings();
    Node& s = dlg.GetSettings();
    // GraphicsQuality 4 and UseDesktopRes 1 come from the hardware rule for this machine's
    // adapter. The other values are fixed table defaults.
    const std::vector<std::pair<const char*, int>> defaults = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1}, {"ShowFPS", 0}, {"GammaControl", 50},
        {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100}, {"MusicVolumePercentage", 100},
        {"DisableSound", 0}, {"DisableMusic", 0}, {"MonitorAspectRatio", 4}, {"WidescreenMode", 0},
        // Wine's adapter: vendor 0x10DE, shader model 3.0, DirectDraw's 4 GB.
        {"GraphicsQuality", 4}, {"UseDesktopRes", 1}, {"ModeWidth", 1024}, {"ModeHeight", 768},
        {"ModeFormat", D3DFMT_X8R8G8B8}};
    for (const auto& d : defaults)
    {
        EXPECT_EQ(s.GetValue(d.first).GetType(), Node::TypeInt) << d.first;
        EXPECT_EQ(s.GetValue(d.first).GetInt(), d.second) << d.first;
    }
    // Confirms the adapter matches the rule's inputs; with another vendor or shader model, the
    // expected defaults above would differ.
    EXPECT_EQ(dlg.GetAdapter(0).d3dAdapterIdentifier.VendorId, 0x10DEu);
    EXPECT_EQ(dlg.GetCaps().PixelShaderVersion & 0xFFFF, 0x0300u);
    // Neither item gets a default, so a fresh table leaves them undefined.
    EXPECT_FALSE(s.HasValue("CurMonitor", Node::TypeInt));
    EXPECT_FALSE(s.HasValue("UsePlaylist", Node::TypeInt));
}

TEST(SettingsTable, TheHardwareRule)
{
    struct TCase
    {
        DWORD vendor;
        unsigned ps;
        unsigned memory;
        THardwareDefaults expected;
    };
    // Columns: vendor, pixel shader version ×10, and memory in MiB, then the expected quality,
    // desktop flag, width, height and format. 22 is D3DFMT_X8R8G8B8 and 23 is D3DFMT_R5G6B5. 1024
    // x 768 appears only for vendors 0x10DE and 0x1002 with some quality above 0. UseDesktopRes is
    // 1 only at quality 3 or 4.
    const TCase cases[] = {
        {0x10DE, 20, 256, {3, 1, 1024, 768, 22}},   // 256 is not above 256
        {0x10DE, 20, 257, {4, 1, 1024, 768, 22}},
        {0x1002, 14, 129, {3, 1, 1024, 768, 22}},
        {0x1002, 14, 128, {2, 0, 1024, 768, 22}},
        {0x10DE, 30, 64, {1, 0, 1024, 768, 22}},
        {0x1002, 13, 4096, {0, 0, 800, 600, 22}},    // shader model 1.3: nothing above the lowest
        {0x8086, 30, 128, {1, 0, 800, 600, 22}},
        {0x8086, 30, 64, {0, 0, 800, 600, 22}},
        {0x8086, 13, 512, {0, 0, 800, 600, 22}},
        {0x10DE, 30, 15, {1, 0, 1024, 768, 23}},     // below 16 MiB: R5G6B5
        {0x10DE, 30, 16, {1, 0, 1024, 768, 22}},
        {0, 0, 0, {0, 0, 800, 600, 23}},             // nothing known
    };
    for (const TCase& c : cases)
    {
        const THardwareDefaults d = ChooseHardwareDefaults(c.vendor, c.ps, c.memory);
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << std::dec << " ps " << c.ps << " " << c.memory
                                        << " MiB");
        EXPECT_EQ(d.graphicsQuality, c.expected.graphicsQuality);
        EXPECT_EQ(d.useDesktopRes, c.expected.useDesktopRes);
        EXPECT_EQ(d.modeWidth, c.expected.modeWidth);
        EXPECT_EQ(d.modeHeight, c.expected.modeHeight);
        EXPECT_EQ(d.modeFormat, c.expected.modeFormat);
    }
}

TEST_F(CSettingsTableTest, WithoutDirect3DTheLowestDefaults)
{
    SetDirect3DCreateFunction(NoDirect3D);
    CSettingsDlg dlg;
    dlg.LoadSettings();
    // The create function is swapped only around the calls that need it.
    SetDirect3DCreateFunction(nullptr);
    Node& s = dlg.GetSettings();
    EXPECT_EQ(s.GetValue("GraphicsQuality").GetInt(), 0);
    EXPECT_EQ(s.GetValue("UseDesktopRes").GetInt(), 0);
    EXPECT_EQ(s.GetValue("ModeWidth").GetInt(), 800);
    EXPECT_EQ(s.GetValue("ModeHeight").GetInt(), 600);
    // The memory still comes from DirectDraw.
    EXPECT_EQ(s.GetValue("ModeFormat").GetInt(), D3DFMT_X8R8G8B8);
    CSettingsDlg noAdapters;
    SetDirect3DCreateFunction(NoDirect3D);
    // Without Direct3D, CollectSystemInfo returns E_FAIL and leaves no adapters.
    EXPECT_EQ(noAdapters.CollectSystemInfo(), E_FAIL);
    SetDirect3DCreateFunction(nullptr);
    EXPECT_EQ(noAdapters.GetAdapterCount(), 0u);
}

TEST_F(CSettingsTableTest, StoredItemsWinAndEverythingIsWrittenBack)
{
    // GraphicsQuality is seeded as a "1: " float item and keeps that type. HighQualityTextures,
    // the unprefixed AppPath and the Branch subkey are not in the table; the test checks that they
    // survive load and save unchanged.
    SetText(ProductKey, "GraphicsQuality", "1: 2.500000");
    SetText(ProductKey, "GammaControl", "2: 70");
    SetText(ProductKey, "HighQualityTextures", "2: 1");
    SetText(ProductKey, "Language", "3: de");
    SetText(ProductKey, "AppPath", "C:\\Somewhere");
    SetText(std::string(ProductKey) + "\\Branch", "Inner", "2: 5");

    CSettingsDlg dlg;
    dlg.LoadSettings();
    Node& s = dlg.GetSettings();
    EXPECT_EQ(s.GetValue("GraphicsQuality").GetType(), Node::TypeFloat);
    EXPECT_FLOAT_EQ(s.GetValue("GraphicsQuality").GetFloat(), 2.5f);
    EXPECT_EQ(s.GetValue("GammaControl").GetInt(), 70);
    EXPECT_EQ(s.GetValue("HighQualityTextures").GetInt(), 1);
    EXPECT_EQ(s.GetValue("ShowBlackScreens").GetInt(), 1);

    // Changes one item before saving. A successful save shows no message box.
    s.GetValue("GammaControl") = Node::Value(20);
    CMessageBoxAnswerer answerer;
    dlg.SaveSettings();
    EXPECT_TRUE(answerer.GetBoxes().empty());
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "2: 20");
    EXPECT_EQ(GetText(ProductKey, "GraphicsQuality"), "1: 2.500000");
    EXPECT_EQ(GetText(ProductKey, "HighQualityTextures"), "2: 1");
    EXPECT_EQ(GetText(ProductKey, "Language"), "3: de");
    EXPECT_EQ(GetText(ProductKey, "AppPath"), "C:\\Somewhere");
    EXPECT_EQ(GetText(std::string(ProductKey) + "\\Branch", "Inner"), "2: 5");
    EXPECT_EQ(GetText(ProductKey, "ModeWidth"), "2: 1024");
    // A lookup alone made CurMonitor undefined; such items are not written.
    EXPECT_EQ(GetText(ProductKey, "CurMonitor"), "<missing>");
}

TEST_F(CSettingsTableTest, PerMonitorKeysFallBackToThePlainOnes)
{
    SetText(ProductKey, "ModeWidth", "2: 1280");
    CSettingsDlg dlg;
    dlg.LoadSettings();
    Node& s = dlg.GetSettings();
    // ModeWidth1 is absent, so GetValueOr reads ModeWidth's stored 1280. ModeHeight1 falls back to
    // the default 768.
    EXPECT_EQ(s.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 1280);
    EXPECT_EQ(s.GetValueOr("ModeHeight1", "ModeHeight").GetInt(), 768);
    s.GetValue("ModeWidth1") = Node::Value(1600);
    EXPECT_EQ(s.GetValueOr("ModeWidth1", "ModeWidth").GetInt(), 1600);
    dlg.SaveSettings();
    EXPECT_EQ(GetText(ProductKey, "ModeWidth1"), "2: 1600");
    // Only ModeWidth1 was assigned, so only it is written. Reading ModeHeight1 through the
    // fallback creates nothing to save.
    EXPECT_EQ(GetText(ProductKey, "ModeHeight1"), "<missing>");
}

TEST_F(CSettingsTableTest, AFailingSaveIsToldAndKeepsWhatWasStored)
{
    SetText(ProductKey, "GammaControl", "2: 70");
    CFailingSaveDlg dlg;
    dlg.LoadSettings();
    dlg.GetSettings().GetValue("GammaControl") = Node::Value(10);
    // The class name must match the one passed to NotifyMainProgram below.
    CNoticeWindow::Register("Tarnholm settings test notice");
    CNoticeWindow main("Tarnholm settings test notice", nullptr);
    {
        CMessageBoxAnswerer answerer;
        CLogCapture log;
        // The save fails before writing anything. The test expects one error box, owned by the
        // window GetOwnerWindow returns, and one log line.
        dlg.SaveSettings();
        ASSERT_EQ(answerer.GetBoxes().size(), 1u);
        const CMessageBoxAnswerer::TBox& box = answerer.GetBoxes()[0];
        EXPECT_EQ(box.text, "Error writing to the system registry. Please NOTE: You need to have sufficient "
                            "administrative rights to run this program successfully.");
        EXPECT_EQ(box.caption, "Error!");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(box.hOwner, dlg.m_hOwner);
        EXPECT_EQ(log.GetLines().size(), 1u);
    }
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "2: 70");
    // The dialog's OK notifies all the same.
    NotifyMainProgram("Tarnholm settings test notice");
    PumpMessages();
    EXPECT_EQ(main.m_nNotices, 1);
}

TEST_F(CSettingsTableTest, HostileStoredValuesLoadWhatParsesAndLeaveTheRest)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    struct TValue
    {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    // The terminating zero is added by hand, so the REG_SZ bytes are written exactly as a C string
    // stores them.
    SetRegistryValueExactly(hKey, "GammaControl", REG_SZ, std::string("2: abc") + '\0');
    // A number too large for an int; it is expected to load as the default and be written back as
    // "2: 0".
    SetRegistryValueExactly(hKey, "ShowFPS", REG_SZ, std::string("2: 99999999999") + '\0');
    // A table key stored as REG_DWORD instead of text.
    SetRegistryValueExactly(hKey, "WidescreenMode", REG_DWORD, std::string("\x01\x00\x00\x00", 4));
    // Values the table does not read: a DWORD, binary bytes that look like an int item, and a 70
    // KiB string. Each must come back after the save with the same type and bytes.
    const std::vector<TValue> untouched = {
        {"MakerDword", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {"MakerBinary", REG_BINARY, std::string("2: 1", 4)},
        {"Huge", REG_SZ, "3: " + std::string(70 * 1024, 'h') + '\0'},
    };
    for (const TValue& v : untouched)
        SetRegistryValueExactly(hKey, v.name, v.type, v.bytes);
    SetRegistryValueExactly(hKey, "GraphicsQuality", REG_SZ, std::string("1: nan") + '\0');
    // 3000 extra items; the last one, Many2999, must still load.
    for (int i = 0; i < 3000; ++i)
        SetRegistryValueExactly(hKey, "Many" + std::to_string(i), REG_SZ, "2: " + std::to_string(i) + '\0');
    RegCloseKey(hKey);
    std::string deep = ProductKey;
    // A branch a few levels deeper than Node::MaxDepth; the test only checks that loading and
    // saving still work.
    for (int level = 0; level < Node::MaxDepth + 4; ++level)
        deep += "\\D";
    SetText(deep, "Deepest", "2: 1");

    CSettingsDlg dlg;
    dlg.LoadSettings();
    Node& s = dlg.GetSettings();
    EXPECT_EQ(s.GetValue("GammaControl").GetInt(), 50) << "\"2: abc\" is no int";
    EXPECT_FALSE(s.HasValue("MakerDword", Node::TypeInt));
    EXPECT_FALSE(s.HasValue("MakerBinary", Node::TypeInt));
    EXPECT_EQ(s.GetValue("Many2999").GetInt(), 2999);
    dlg.SaveSettings();
    for (const TValue& v : untouched)
    {
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, ProductKey, v.name, &type, &bytes)) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_TRUE(bytes == v.bytes) << v.name;
    }
    // What did not parse keeps its default, which is written in its place;
    // a table key stored in another type is written over the same way.
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "2: 50");
    EXPECT_EQ(GetText(ProductKey, "ShowFPS"), "2: 0");
    EXPECT_EQ(GetText(ProductKey, "WidescreenMode"), "2: 0");
}

TEST(SettingsNotice, ATopLevelScreensaverWindowGetsIt)
{
    const char* const className = "Tarnholm settings test top";
    CNoticeWindow other("Tarnholm settings test plain", nullptr);
    CNoticeWindow main(className, nullptr);
    TMainProgramWindows windows;
    // With a class name given, the lookup finds the top-level window of that class, and the notice
    // reaches it alone.
    FindMainProgramWindow(&windows, className);
    EXPECT_EQ(windows.mainWindow, main.m_hWnd);
    NotifyMainProgram(className);
    PumpMessages();
    EXPECT_EQ(main.m_nNotices, 1);
    EXPECT_EQ(other.m_nNotices, 0) << "no broadcast";
}

TEST(SettingsNotice, AWallpaperWindowBelowTheDesktopIconsGetsIt)
{
    const char* const className = "Tarnholm settings test wallpaper";
    CNoticeWindow::Register("Progman");
    CNoticeWindow::Register("SHELLDLL_DefView");
    CNoticeWindow::Register("SysListView32");
    CNoticeWindow progman("Progman", nullptr);
    CNoticeWindow defView("SHELLDLL_DefView", progman.m_hWnd);
    CNoticeWindow listView("SysListView32", defView.m_hWnd);
    // The window is a child of a Progman window, beside a SHELLDLL_DefView that holds a
    // SysListView32. The lookup reports all three.
    CNoticeWindow main(className, progman.m_hWnd);
    CNoticeWindow plain("Tarnholm settings test plain", nullptr);
    TMainProgramWindows windows;
    FindMainProgramWindow(&windows, className);
    EXPECT_EQ(windows.mainWindow, main.m_hWnd);
    EXPECT_EQ(windows.defView, defView.m_hWnd);
    EXPECT_EQ(windows.listView, listView.m_hWnd);
    NotifyMainProgram(className);
    PumpMessages();
    EXPECT_EQ(main.m_nNotices, 1);
    EXPECT_EQ(plain.m_nNotices, 0) << "no broadcast";
}

TEST(SettingsNotice, WithoutTheWindowItIsBroadcast)
{
    CNoticeWindow plain("Tarnholm settings test plain", nullptr);
    TMainProgramWindows windows;
    // No window has this class, so the notice is broadcast and the unrelated window counts one.
    FindMainProgramWindow(&windows, "Tarnholm settings test nobody");
    EXPECT_EQ(windows.mainWindow, nullptr);
    NotifyMainProgram("Tarnholm settings test nobody");
    PumpMessages();
    EXPECT_EQ(plain.m_nNotices, 1);
}

TEST(SettingsNotice, TheScreensaverWindowClassIsTheProgramsOwn)
{
    // Whatever else runs on this desktop: what is found has the class the
    // screensaver program registers.
    CNoticeWindow::Register("Direct3D Window");
    CNoticeWindow main("Direct3D Window", nullptr);
    TMainProgramWindows windows;
    // With no class name given, the lookup searches for the class "Direct3D Window".
    FindMainProgramWindow(&windows);
    ASSERT_NE(windows.mainWindow, nullptr);
    char name[64] = {};
    GetClassNameA(windows.mainWindow, name, sizeof(name));
    EXPECT_STREQ(name, "Direct3D Window");
}
