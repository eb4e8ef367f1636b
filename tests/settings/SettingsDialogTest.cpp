// The settings dialog 2003 and the playlist dialog 162 opened for real
// through the dialog layer, driven by messages from a timer inside their
// modal loops; real registry, proxy adapters.
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "DialogHarness.h"
#include "SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MessageBoxAnswerer.h"
#include "TestSupport/TestFiles.h"
#include "Utils/LanguageTable.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Run key under HKEY_CURRENT_USER that the wallpaper test seeds before the dialog runs and reads
// back after it ends.
const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The product key's stored integer ("2: 5" gives 5); -99999 when missing.
int StoredInt(const std::string& name)
{
    // The "2: " prefix marks an integer item, the form StoreInt writes. For "2: 75" atoi starts at
    // the fourth character and gives 75. Text shorter than three characters or with another
    // prefix, such as "3: de", gives the sentinel.
    const std::string text = GetText(ProductKey, name);
    if (text.size() < 3 || text.compare(0, 3, "2: ") != 0)
        return -99999;
    return atoi(text.c_str() + 3);
}

// Writes the same "2: n" form that StoredInt reads, so StoreInt("GammaControl", 50) stores "2:
// 50".
void StoreInt(const std::string& name, int value)
{
    SetText(ProductKey, name, "2: " + std::to_string(value));
}

// The dialog with the web page's opening recorded instead of done.
class CTestSettingsDlg : public CSettingsDlg
{
public:
    // Each address passed to OpenWebPage, in call order; the visit test expects exactly one entry
    // per dialog.
    std::vector<std::string> m_Pages;

protected:
    // Recording the address lets a test compare the exact text the dialog built for the current
    // language.
    void OpenWebPage(const std::string& address) override { m_Pages.push_back(address); }
};

// Every mode has 60 Hz and D3DFMT_X8R8G8B8, so the modes differ only by size.
D3DDISPLAYMODE Mode(UINT width, UINT height)
{
    return D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
}

// caps2 defaults to all bits set, so every capability flag, D3DCAPS2_FULLSCREENGAMMA included,
// reads as present unless a test passes its own. group becomes adaptersInGroup, which the monitor
// tests use to make multi-monitor entries appear.
CD3DTestDirect3D::TAdapter ProxyAdapter(D3DDISPLAYMODE desktop, DWORD caps2 = ~0u, DWORD group = 0)
{
    CD3DTestDirect3D::TAdapter adapter;
    adapter.bRealModes = false;
    // The mode tests index this list as the combo shows it: 0 is 1920 x 1080, 1 is 1680 x 1050, 2
    // is 1280 x 1024 and 4 is 800 x 600.
    adapter.modes = {Mode(1920, 1080), Mode(1680, 1050), Mode(1280, 1024), Mode(1024, 768), Mode(800, 600)};
    adapter.desktopMode = desktop;
    adapter.caps2 = caps2;
    adapter.adaptersInGroup = group;
    return adapter;
}

class CSettingsDialogTest : public CSettingsStartTest
{
protected:
    void SetUp() override
    {
        CSettingsStartTest::SetUp();
        // The static flag loads the language table once per test process. SetLanguage still runs
        // before every test, so a test that switched language cannot leave its choice to the next
        // one.
        static bool bLoaded = false;
        if (!bLoaded)
            LoadLanguageTable(11);
        bLoaded = true;
        GetLanguageTable()->SetLanguage("en");
    }
    void TearDown() override
    {
        GetLanguageTable()->SetLanguage("en");
        if (m_pProxy)
        {
            // Uninstalling before Release means the installed pointer never outlives the object it
            // names.
            CD3DTestDirect3D::Install(nullptr);
            m_pProxy->Release();
        }
        CSettingsStartTest::TearDown();
    }
    // Tests that call this in a loop uninstall, release and null m_pProxy at the end of each
    // round. Each round then gets a fresh proxy, and TearDown finds nothing left to release.
    void UseProxy(const std::vector<CD3DTestDirect3D::TAdapter>& adapters)
    {
        m_pProxy = new CD3DTestDirect3D();
        m_pProxy->SetAdapters(adapters);
        CD3DTestDirect3D::Install(m_pProxy);
    }

    // Non-null only while a proxy is installed.
    CD3DTestDirect3D* m_pProxy = nullptr;
};
}  // namespace

TEST_F(CSettingsDialogTest, CaptionLabelsAndTrackBars)
{
    // Each stored gamma runs a fresh dialog, because the label is read from the stored value when
    // the dialog opens.
    for (int gamma : {0, 50, 100})
    {
        StoreInt("GammaControl", gamma);
        StoreInt("SoundsVolumePercentage", 75);
        StoreInt("GraphicsQuality", 2);
        CTestSettingsDlg dlg;
        std::string caption, gammaLabel, sounds, after, quality;
        RunDialog(dlg, [&](HWND h) {
            caption = Text(h);
            gammaLabel = ItemText(h, 1042);
            sounds = ItemText(h, 1046);
            quality = ItemText(h, 1071);
            // Moving track bar 1047 updates its label 1046 and the in-memory settings at once,
            // with no OK pressed.
            Slide(h, 1047, 33);
            after = ItemText(h, 1046);
            EXPECT_EQ(dlg.GetSettings().GetValue("SoundsVolumePercentage").GetInt(), 33);
            Click(h, IDCANCEL);
        });
        EXPECT_EQ(caption, "Tarnholm 3D Screensaver 1.0 Configuration");
        // The label shows 0.5 + stored/100: 0 gives 0.50, 50 gives 1.00 and 100 gives 1.50.
        const char* expected = gamma == 0 ? "Gamma control: 0.50" : gamma == 50 ? "Gamma control: 1.00"
                                                                                : "Gamma control: 1.50";
        EXPECT_EQ(gammaLabel, expected);
        EXPECT_EQ(sounds, "Sounds volume: 75%");
        EXPECT_EQ(after, "Sounds volume: 33%");
        EXPECT_EQ(quality, "Graphics quality: Middle");
        // The slider moved to 33, yet Cancel leaves the stored 75 in place.
        EXPECT_EQ(StoredInt("SoundsVolumePercentage"), 75) << "Cancel writes nothing";
    }
}

// Values outside the track bars' ranges are clamped by the controls. Quality 9 sits at position 4
// and shows "Maximal", gamma 1000 at 100 shows 1.50, and music 200 sits at 100.
TEST_F(CSettingsDialogTest, StoredValuesOutOfRangeShowWhatTheControlsHold)
{
    StoreInt("GammaControl", 1000);
    StoreInt("MusicVolumePercentage", 200);
    StoreInt("GraphicsQuality", 9);
    StoreInt("MonitorAspectRatio", 7);
    CTestSettingsDlg dlg;
    RunDialog(dlg, [&](HWND h) {
        EXPECT_EQ(ItemText(h, 1071), "Graphics quality: Maximal");
        EXPECT_EQ(SendDlgItemMessageA(h, 1070, TBM_GETPOS, 0, 0), 4);
        EXPECT_EQ(ItemText(h, 1042), "Gamma control: 1.50");
        EXPECT_EQ(SendDlgItemMessageA(h, 1043, TBM_GETPOS, 0, 0), 100);
        EXPECT_EQ(ItemText(h, 1045), "Music volume: 100%");
        EXPECT_EQ(SendDlgItemMessageA(h, 1044, TBM_GETPOS, 0, 0), 100);
        // For stored ratio 7 the combo shows position 0. The settings still hold 7, and OK writes
        // 7 back.
        EXPECT_EQ(Selection(h, 1058), 0) << "an unknown ratio shows 5:4";
        EXPECT_EQ(dlg.GetSettings().GetValue("MonitorAspectRatio").GetInt(), 7) << "and keeps the value";
        Click(h, IDOK);
    });
    EXPECT_EQ(StoredInt("MonitorAspectRatio"), 7);
    // Below the range, quality -5 shows "Minimal".
    StoreInt("GraphicsQuality", -5);
    CTestSettingsDlg low;
    RunDialog(low, [&](HWND h) { EXPECT_EQ(ItemText(h, 1071), "Graphics quality: Minimal"); });
}

TEST_F(CSettingsDialogTest, EnablingRules)
{
    struct TCase
    {
        int disableSound, disableMusic, usePlaylist;
        bool sounds, music, playMyMusic, editPlaylist;
    };
    // Columns: the stored DisableSound, DisableMusic and UsePlaylist, then whether the sound
    // controls, the music controls, check box 1069 and button 4 should be enabled. For example,
    // row {0, 1, 1} disables button 4 even with UsePlaylist 1, because music is off.
    static const TCase cases[] = {
        {0, 0, 0, true, true, true, false},
        {0, 0, 1, true, true, true, true},
        {1, 0, 1, false, true, true, true},
        {0, 1, 1, true, false, false, false},
        {1, 1, 0, false, false, false, false},
    };
    for (const TCase& c : cases)
    {
        StoreInt("DisableSound", c.disableSound);
        StoreInt("DisableMusic", c.disableMusic);
        StoreInt("UsePlaylist", c.usePlaylist);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            // Tags each failure with the row's three stored flags, such as "011".
            SCOPED_TRACE(std::to_string(c.disableSound) + std::to_string(c.disableMusic) + std::to_string(c.usePlaylist));
            EXPECT_EQ(Enabled(h, 1047), c.sounds);
            EXPECT_EQ(Enabled(h, 1046), c.sounds);
            EXPECT_EQ(Enabled(h, 1044), c.music);
            EXPECT_EQ(Enabled(h, 1045), c.music);
            EXPECT_EQ(Enabled(h, 1069), c.playMyMusic);
            EXPECT_EQ(Enabled(h, 4), c.editPlaylist);
            // Flip music: the rules for the other state.
            SetCheck(h, 1032, c.disableMusic != 0);
            EXPECT_EQ(dlg.GetSettings().GetValue("DisableMusic").GetInt(), c.disableMusic ? 0 : 1);
            EXPECT_EQ(Enabled(h, 1044), !c.music);
            EXPECT_EQ(Enabled(h, 1069), !c.music);
            EXPECT_EQ(Enabled(h, 4), !c.music && c.usePlaylist != 0);
            // Check box 1022 works the same way for sound: checking it stores DisableSound 0.
            SetCheck(h, 1022, c.disableSound != 0);
            EXPECT_EQ(Enabled(h, 1047), !c.sounds);
            EXPECT_EQ(dlg.GetSettings().GetValue("DisableSound").GetInt(), c.disableSound ? 0 : 1);
            // After this flip, button 4 follows the playlist box alone. In the first row music has
            // just been turned off, yet checking 1069 still enables button 4.
            SetCheck(h, 1069, c.usePlaylist == 0);
            EXPECT_EQ(Enabled(h, 4), c.usePlaylist == 0);
            Click(h, IDCANCEL);
        });
    }
}

// The gamma track bar and label are enabled only when the adapter reports
// D3DCAPS2_FULLSCREENGAMMA. Either way the label still shows the stored 100 as 1.50.
TEST_F(CSettingsDialogTest, GammaNeedsFullScreenGamma)
{
    for (DWORD caps2 : {DWORD(0), DWORD(D3DCAPS2_FULLSCREENGAMMA)})
    {
        UseProxy({ProxyAdapter(Mode(1280, 1024), caps2)});
        StoreInt("GammaControl", 100);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            EXPECT_EQ(Enabled(h, 1043), caps2 != 0);
            EXPECT_EQ(Enabled(h, 1042), caps2 != 0);
            EXPECT_EQ(ItemText(h, 1042), "Gamma control: 1.50");
        });
        // Each round uninstalls and releases its own proxy, so the next UseProxy starts fresh and
        // TearDown sees null.
        CD3DTestDirect3D::Install(nullptr);
        m_pProxy->Release();
        m_pProxy = nullptr;
    }
}

TEST_F(CSettingsDialogTest, WidescreenRuleByAspectAndDesktop)
{
    struct TCase
    {
        UINT width, height;
        int aspectPosition;
        bool enabled;
    };
    // Columns: desktop size, aspect combo position, and whether widescreen box 1059 is then
    // enabled. At 1280 x 1024, positions 0 and 5 enable it and 2, 3 and 4 do not. At 1920 x 1080,
    // position 1 enables it and position 5 does not.
    static const TCase cases[] = {
        {1280, 1024, 5, true},  {1680, 1050, 5, false}, {1920, 1080, 5, false},
        {1920, 1080, 1, true},  {1280, 1024, 2, false}, {1280, 1024, 0, true},
        {1280, 1024, 3, false}, {1280, 1024, 4, false},
    };
    for (const TCase& c : cases)
    {
        UseProxy({ProxyAdapter(Mode(c.width, c.height))});
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                         std::to_string(c.aspectPosition));
            Choose(h, 1058, c.aspectPosition);
            EXPECT_EQ(Enabled(h, 1059), c.enabled);
            // The box is checked even in rows where it is disabled, and every row still expects
            // WidescreenMode 1 after OK.
            SetCheck(h, 1059, true);
            Click(h, IDOK);
        });
        // Maps combo position to the stored ratio. Positions 0 to 3 store themselves, position 4
        // stores 5 and position 5 stores 4, so aspectPosition 5 expects 4.
        static const int data[] = {0, 1, 2, 3, 5, 4};
        EXPECT_EQ(StoredInt("MonitorAspectRatio"), data[c.aspectPosition]);
        EXPECT_EQ(StoredInt("WidescreenMode"), 1);
        CD3DTestDirect3D::Install(nullptr);
        m_pProxy->Release();
        m_pProxy = nullptr;
    }
}

TEST_F(CSettingsDialogTest, MonitorLists)
{
    struct TCase
    {
        int adapters;
        DWORD group;
        int multi, current;
        std::vector<LRESULT> data;
        int selected;
        bool blankEnabled;
    };
    // Columns: adapter count, adaptersInGroup, stored EnableMultiMonitorMode and CurMonitor, the
    // expected item data of combo 1002, its selection, and whether 1013 is enabled. With group 2,
    // two entries with data 1000 and 1001 follow the per-monitor ones. Multi-monitor mode with
    // CurMonitor 1 selects index 3, the one with data 1001.
    const TCase cases[] = {
        {1, 0, 0, 0, {0}, 0, false},
        {2, 1, 0, 1, {0, 1}, 1, true},
        {2, 2, 0, 0, {0, 1, 1000, 1001}, 0, true},
        {2, 2, 1, 1, {0, 1, 1000, 1001}, 3, false},
    };
    for (const TCase& c : cases)
    {
        // Every adapter in a row is a copy of one proxy adapter carrying the row's group count.
        std::vector<CD3DTestDirect3D::TAdapter> adapters(c.adapters, ProxyAdapter(Mode(1280, 1024), ~0u, c.group));
        UseProxy(adapters);
        StoreInt("EnableMultiMonitorMode", c.multi);
        StoreInt("CurMonitor", c.current);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            SCOPED_TRACE(std::to_string(c.adapters) + " adapters, group " + std::to_string(c.group));
            std::vector<LRESULT> data;
            const std::vector<std::string> items = ComboItems(h, 1002, &data);
            EXPECT_EQ(data, c.data);
            // The third entry is labelled with monitor 0's text.
            const std::string name = dlg.GetMonitor(0).szMonitorText;
            if (items.size() == 4)
            {
                EXPECT_EQ(items[2], "Multi-monitor: " + name + " master");
            }
            EXPECT_EQ(Selection(h, 1002), c.selected);
            EXPECT_EQ(Enabled(h, 1002), c.adapters > 1);
            EXPECT_EQ(Enabled(h, 1013), c.blankEnabled);
            if (items.size() == 4)
            {
                // Index 3 sets EnableMultiMonitorMode 1 and CurMonitor 1 and disables 1013. Index
                // 0 then clears both and enables 1013 again.
                Choose(h, 1002, 3);
                EXPECT_EQ(dlg.GetSettings().GetValue("EnableMultiMonitorMode").GetInt(), 1);
                EXPECT_EQ(dlg.GetSettings().GetValue("CurMonitor").GetInt(), 1);
                EXPECT_FALSE(Enabled(h, 1013));
                Choose(h, 1002, 0);
                EXPECT_EQ(dlg.GetSettings().GetValue("EnableMultiMonitorMode").GetInt(), 0);
                EXPECT_EQ(dlg.GetSettings().GetValue("CurMonitor").GetInt(), 0);
                EXPECT_TRUE(Enabled(h, 1013));
            }
        });
        CD3DTestDirect3D::Install(nullptr);
        m_pProxy->Release();
        m_pProxy = nullptr;
    }
}

TEST_F(CSettingsDialogTest, VideoModesPerMonitorKeys)
{
    // Group 1 on both adapters gives two plain monitor entries and no multi-monitor ones.
    UseProxy({ProxyAdapter(Mode(1280, 1024), ~0u, 1), ProxyAdapter(Mode(1280, 1024), ~0u, 1)});
    StoreInt("UseDesktopRes", 0);
    StoreInt("ModeWidth", 1024);
    StoreInt("ModeHeight", 768);
    StoreInt("ModeFormat", D3DFMT_X8R8G8B8);
    StoreInt("ModeWidth0", 800);
    StoreInt("ModeHeight0", 600);
    StoreInt("ModeFormat0", D3DFMT_X8R8G8B8);
    CTestSettingsDlg dlg;
    RunDialog(dlg, [&](HWND h) {
        const std::vector<std::string> modes = ComboItems(h, 1001);
        ASSERT_EQ(modes.size(), 5u);
        EXPECT_EQ(modes[0], "1920 x 1080");
        // Index 4 is 800 x 600 from ModeWidth0, not 1024 x 768 from the plain keys.
        EXPECT_EQ(Selection(h, 1001), 4) << "ModeWidth0 comes first for monitor 0";
        EXPECT_TRUE(Enabled(h, 1001));
        EXPECT_EQ(SendDlgItemMessageA(h, 1012, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        // Index 1 is 1680 x 1050; after OK it is found in ModeWidth and ModeHeight, while
        // ModeWidth0 stays 800.
        Choose(h, 1001, 1);   // monitor 0 writes the plain keys
        Choose(h, 1002, 1);
        // Monitor 1 has no ModeWidth1 yet, so it shows the 1680 x 1050 that monitor 0 has just
        // written to the plain keys.
        EXPECT_EQ(Selection(h, 1001), 1) << "monitor 1 falls back to the plain keys monitor 0 just wrote";
        // Index 2, 1280 x 1024, lands in ModeWidth1 and ModeHeight1. Monitor 1 being the last one
        // chosen makes CurMonitor 1.
        Choose(h, 1001, 2);   // monitor 1 its numbered ones
        Click(h, IDOK);
    });
    EXPECT_EQ(StoredInt("ModeWidth"), 1680);
    EXPECT_EQ(StoredInt("ModeHeight"), 1050);
    EXPECT_EQ(StoredInt("ModeWidth1"), 1280);
    EXPECT_EQ(StoredInt("ModeHeight1"), 1024);
    EXPECT_EQ(StoredInt("ModeWidth0"), 800) << "untouched";
    EXPECT_EQ(StoredInt("CurMonitor"), 1);
}

TEST_F(CSettingsDialogTest, UncheckingDesktopSettingsSavesTheShownMode)
{
    UseProxy({ProxyAdapter(Mode(1280, 1024))});
    StoreInt("UseDesktopRes", 1);
    StoreInt("ModeWidth", 640);
    StoreInt("ModeHeight", 480);
    CTestSettingsDlg dlg;
    RunDialog(dlg, [&](HWND h) {
        EXPECT_EQ(SendDlgItemMessageA(h, 1012, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_FALSE(Enabled(h, 1001));
        // While the desktop box is checked, the disabled mode combo shows the proxy's desktop
        // mode, at index 2.
        EXPECT_EQ(Selection(h, 1001), 2) << "the desktop's 1280 x 1024";
        SetCheck(h, 1012, false);
        EXPECT_TRUE(Enabled(h, 1001));
        const LRESULT shown = Selection(h, 1001);
        // The stored 640 x 480 is not among the five modes, so the combo falls back to index 0. OK
        // then stores 1920 x 1080 with UseDesktopRes 0.
        EXPECT_EQ(shown, 0) << "no stored mode in the list: the first";
        Click(h, IDOK);
    });
    EXPECT_EQ(StoredInt("UseDesktopRes"), 0);
    EXPECT_EQ(StoredInt("ModeWidth"), 1920);
    EXPECT_EQ(StoredInt("ModeHeight"), 1080);
}

TEST_F(CSettingsDialogTest, DesktopSettingsOffAndOnKeepTheMonitorsOwnMode)
{
    // Monitor 1 holds its own mode; monitor 0's plain keys name another.
    UseProxy({ProxyAdapter(Mode(1280, 1024)), ProxyAdapter(Mode(1280, 1024))});
    StoreInt("CurMonitor", 1);
    StoreInt("UseDesktopRes1", 0);
    StoreInt("ModeWidth1", 800);
    StoreInt("ModeHeight1", 600);
    StoreInt("ModeFormat1", D3DFMT_X8R8G8B8);
    StoreInt("ModeWidth", 1920);
    StoreInt("ModeHeight", 1080);
    StoreInt("ModeFormat", D3DFMT_X8R8G8B8);
    CTestSettingsDlg dlg;
    RunDialog(dlg, [&](HWND h) {
        EXPECT_EQ(Selection(h, 1001), 4) << "monitor 1's own 800 x 600";
        // Checking and then unchecking the desktop box must restore monitor 1's own 800 x 600
        // (index 4), not the 1920 x 1080 of the plain keys.
        SetCheck(h, 1012, true);
        SetCheck(h, 1012, false);
        EXPECT_EQ(Selection(h, 1001), 4) << "still monitor 1's own mode";
        Click(h, IDOK);
    });
    EXPECT_EQ(StoredInt("ModeWidth1"), 800);
    EXPECT_EQ(StoredInt("ModeHeight1"), 600);
    EXPECT_EQ(StoredInt("ModeWidth"), 1920) << "monitor 0's keys untouched";
}

TEST_F(CSettingsDialogTest, OkWritesTheTypedValuesCancelAndCloseWriteNothing)
{
    // 0 stands for closing through WM_CLOSE rather than a button.
    for (int how : {IDOK, IDCANCEL, 0})
    {
        // Deleting the key each round makes StoredInt return -99999 for every item Cancel or Close
        // leaves unwritten. DisableOnMouseActivate is seeded as 1, so it changes only if OK writes
        // it.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey);
        StoreInt("DisableOnMouseActivate", 1);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            // Checking 1023 is expected to store DisableOnMouseActivate 0 on OK. The three slides
            // should store gamma 20, music 10 and quality 3, which the label names "High".
            SetCheck(h, 1023, true);
            Slide(h, 1043, 20);
            Slide(h, 1044, 10);
            Slide(h, 1070, 3);
            EXPECT_EQ(ItemText(h, 1071), "Graphics quality: High");
            if (how)
                Click(h, how);
            else
                SendMessageA(h, WM_CLOSE, 0, 0);
        });
        SCOPED_TRACE(how);
        EXPECT_EQ(StoredInt("DisableOnMouseActivate"), how == IDOK ? 0 : 1);
        EXPECT_EQ(StoredInt("GammaControl"), how == IDOK ? 20 : -99999);
        EXPECT_EQ(StoredInt("MusicVolumePercentage"), how == IDOK ? 10 : -99999);
        EXPECT_EQ(StoredInt("GraphicsQuality"), how == IDOK ? 3 : -99999);
    }
}

TEST_F(CSettingsDialogTest, WallpaperCommandWithoutItsCheckBoxLeavesTheRunValue)
{
    // The seeded Run value lets the test see whether the dialog rewrites or deletes it.
    CRegistryValue run(HKEY_CURRENT_USER, RunKey, "VelmoraAnimatedWallpaper");
    run.SetText("\"C:\\x\\Tarnholm 3D Screensaver.exe\" /w");
    CTestSettingsDlg dlg;
    RunDialog(dlg, [&](HWND h) {
        // This dialog has no control 1057, so the click goes nowhere. The BN_CLICKED for 1021 is
        // sent straight to the dialog procedure instead.
        EXPECT_EQ(GetDlgItem(h, 1057), nullptr);
        Click(h, 1057);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(1021, BN_CLICKED), 0);
        EXPECT_EQ(dlg.GetSettings().GetValue("ShowFPS").GetInt(), 0);
    });
    std::string value;
    ReadRegistryString(HKEY_CURRENT_USER, RunKey, "VelmoraAnimatedWallpaper", &value, true);
    EXPECT_EQ(value, "\"C:\\x\\Tarnholm 3D Screensaver.exe\" /w");
}

namespace
{
// The playlist dialog that the settings dialog opens in its own loop: the
// timer finds it among the thread's windows, takes its owner, removes its
// first row and clicks its OK.
HWND g_hSettingsDialog = nullptr;
// Filled in by the timer callback and compared only after the settings dialog has ended.
HWND g_hPlaylistOwner = nullptr;
// The playlist's rows as they were before the first one was removed.
std::vector<std::string> g_PlaylistRows;

BOOL CALLBACK FindPlaylistDialog(HWND hWnd, LPARAM lParam)
{
    // Skips the settings dialog itself, hidden windows and any window without list 1053. The first
    // match is written through lParam, and returning FALSE stops the enumeration.
    if (hWnd == g_hSettingsDialog || !IsWindowVisible(hWnd) || !GetDlgItem(hWnd, 1053))
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hWnd;
    return FALSE;
}

void CALLBACK EditThePlaylist(HWND, UINT, UINT_PTR id, DWORD)
{
    // A timer with a callback and no window is dispatched by whichever message loop runs on this
    // thread. Here that is the playlist's nested modal loop, so this code runs while Click(h, 4)
    // has not yet returned.
    HWND hPlaylist = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindPlaylistDialog, reinterpret_cast<LPARAM>(&hPlaylist));
    // Until the playlist window is visible, the callback returns and the timer keeps firing every
    // 20 ms.
    if (!hPlaylist)
        return;
    // Killing the timer first makes the edit happen exactly once, even if more ticks are queued.
    KillTimer(nullptr, id);
    g_hPlaylistOwner = GetWindow(hPlaylist, GW_OWNER);
    g_PlaylistRows = ListRows(hPlaylist, 1053);
    SelectListRow(hPlaylist, 1053, 0);
    // 1055 removes the selected row, which is row 0 (file a). OK then ends the playlist's loop.
    Click(hPlaylist, 1055);
    Click(hPlaylist, IDOK);
}
}  // namespace

TEST_F(CSettingsDialogTest, EditPlaylistOpensThePlaylistOverTheDialogAndOkKeepsItsList)
{
    // The list keeps only files that exist.
    const std::string folder = MakeFullFolder("settings-playlist");
    const std::string a = folder + "\\a.mp3";
    const std::string b = folder + "\\b.ogg";
    // Both files really exist, so the playlist keeps both rows when it loads.
    TestFiles::WriteFile(a, "x");
    TestFiles::WriteFile(b, "x");
    StoreInt("UsePlaylist", 1);
    SetText(ProductKey, "PlayList", a + "\n" + b + "\n");
    CTestSettingsDlg dlg;
    g_hPlaylistOwner = nullptr;
    g_PlaylistRows.clear();
    RunDialog(dlg, [&](HWND h) {
        ASSERT_TRUE(Enabled(h, 4));
        // Set before the timer starts, so FindPlaylistDialog can tell the settings dialog apart
        // from the playlist.
        g_hSettingsDialog = h;
        // The timer ends the playlist's loop once it runs; Click returns then.
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, EditThePlaylist);
        Click(h, 4);
        // Kills the timer again in case the callback never found the playlist, so it stops firing
        // in the settings loop.
        KillTimer(nullptr, timer);
        EXPECT_TRUE(IsWindowEnabled(h)) << "the playlist's end gives the settings back";
        // Removing a leaves only b in the stored list, with its trailing newline.
        EXPECT_EQ(GetText(ProductKey, "PlayList"), b + "\n") << "the playlist's OK writes at once";
        Click(h, IDOK);
    });
    const HWND hSettings = g_hSettingsDialog;
    // Cleared so that no later enumeration skips a handle from this test.
    g_hSettingsDialog = nullptr;
    ASSERT_NE(hSettings, nullptr);
    EXPECT_EQ(g_hPlaylistOwner, hSettings) << "the playlist is owned by the settings dialog";
    EXPECT_EQ(g_PlaylistRows, (std::vector<std::string>{a, b}));
    EXPECT_EQ(GetText(ProductKey, "PlayList"), b + "\n") << "the settings' OK keeps the edited list";
    EXPECT_EQ(StoredInt("UsePlaylist"), 1);
}

TEST_F(CSettingsDialogTest, AFailedSaveIsToldOverTheDialogWhichClosesAllTheSame)
{
    // StoreSettings fails every time. OK must still show one error box owned by the dialog, log
    // one "could not be written" line, leave the stored gamma at 70 and end the dialog.
    class CFailingSaveDlg : public CTestSettingsDlg
    {
    protected:
        bool StoreSettings() override { return false; }
    };
    StoreInt("GammaControl", 70);
    CFailingSaveDlg dlg;
    // The answerer and log capture are created before RunDialog, so they record what OK raises
    // inside the modal loop.
    CMessageBoxAnswerer answerer;
    CLogCapture log;
    HWND hDialog = nullptr;
    bool bVisibleAfterOk = true;
    RunDialog(dlg, [&](HWND h) {
        hDialog = h;
        Slide(h, 1043, 10);
        Click(h, IDOK);
        // Read right after Click returns, while still inside the lambda.
        bVisibleAfterOk = IsWindowVisible(h) != FALSE;
    });
    ASSERT_EQ(answerer.GetBoxes().size(), 1u);
    EXPECT_EQ(answerer.GetBoxes()[0].hOwner, hDialog);
    EXPECT_EQ(answerer.GetBoxes()[0].caption, "Error!");
    EXPECT_EQ(answerer.GetBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(bVisibleAfterOk) << "OK ends the dialog after the box";
    size_t failures = 0;
    std::string lines;
    for (const std::string& line : log.GetLines())
    {
        failures += line.find("could not be written") != std::string::npos;
        lines += line;
    }
    EXPECT_EQ(failures, 1u) << lines;
    EXPECT_EQ(StoredInt("GammaControl"), 70);
}

TEST_F(CSettingsDialogTest, VisitOpensTheSiteOfTheLanguage)
{
    // One address per language tag; a tag with no entry, such as "pt", gets the English address,
    // as the last check shows.
    static const std::pair<const char*, const char*> cases[] = {
        {"en", "https://www.velmora.com/?source=tarnholm&url=settings_more"},
        {"de", "https://www.velmora.com/de/?source=tarnholm&url=settings_more"},
        {"fr", "https://www.velmora.com/fr/?source=tarnholm&url=settings_more"},
        {"ru", "https://www.velmora.com/ru/?source=tarnholm&url=settings_more"},
    };
    for (const auto& c : cases)
    {
        // Language is a "3: " text item, read when the dialog loads its settings.
        SetText(ProductKey, "Language", std::string("3: ") + c.first);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) { Click(h, 6); });
        ASSERT_EQ(dlg.m_Pages.size(), 1u) << c.first;
        EXPECT_EQ(dlg.m_Pages[0], c.second);
    }
    EXPECT_EQ(GetWebsiteAddress("pt"), cases[0].second);
}

// Every label, check box, button and group box shows its whole text in each
// language, the labels that the track bars write at every position.
TEST_F(CSettingsDialogTest, EveryTextFitsItsControlInEachLanguage)
{
    // Each entry pairs a control with a track bar, or 0 for none. Labels such as 1042 are checked
    // with the text their track bar 1043 writes at each position.
    static const std::vector<TTextControl> controls = {
        {1012, 0}, {1014, 0},    {1, 0},    {2, 0},  {-1, 0},   {1027, 0}, {-1, 0},    {1023, 0},
        {6, 0},    {1042, 1043}, {1013, 0}, {1015, 0}, {-1, 0}, {1059, 0}, {-1, 0},    {1045, 1044},
        {1032, 0}, {-1, 0},      {4, 0},    {1069, 0}, {1022, 0}, {1046, 1047}, {1071, 1070}};
    for (const char* tag : {"en", "de", "fr", "ru"})
    {
        SetText(ProductKey, "Language", std::string("3: ") + tag);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            // Checking the tag first proves the dialog really switched language before any text is
            // measured.
            ASSERT_EQ(GetLanguageTable()->GetLanguageTag(), std::string(tag));
            // Each misfit is reported as its own failure, prefixed with the language tag.
            for (const std::string& misfit : TextMisfits(h, GetLanguageTable()->GetCodepage(), controls))
                ADD_FAILURE() << tag << ": " << misfit;
        });
    }
}

namespace
{
// The window's picture as a 24-bit BMP file.
bool SaveWindowPicture(HWND hWnd, const std::string& path)
{
    RECT rect = {};
    // The copy is taken from the screen at the window's rectangle, so it holds whatever is drawn
    // there at that moment.
    GetWindowRect(hWnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An empty rectangle returns before any GDI object is created.
    if (width <= 0 || height <= 0)
        return false;
    const HDC hScreen = GetDC(nullptr);
    const HDC hMemory = CreateCompatibleDC(hScreen);
    const HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, width, height);
    const HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    BitBlt(hMemory, 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
    // The bitmap is selected out again before GetDIBits, which requires that the bitmap not be
    // selected into a device context.
    SelectObject(hMemory, hOld);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height asks for bottom-up rows, the order a BMP file stores them in.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: width 101 gives 303 bytes, so stride is 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    GetDIBits(hMemory, hBitmap, 0, static_cast<UINT>(height), &pixels[0], reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreen);
    BITMAPFILEHEADER file = {};
    // The BMP signature.
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, since a 24-bit bitmap has no color table.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes += pixels;
    return TestFiles::WriteFile(path, bytes);
}
}  // namespace

// Pictures of the dialog in each language ("settings-<tag>.bmp" in the test's
// folder) to look at; Russian reads right only under an ANSI code page of 1251.
TEST_F(CSettingsDialogTest, PicturesInEachLanguage)
{
    for (const char* tag : {"en", "de", "fr", "ru"})
    {
        SetText(ProductKey, "Language", std::string("3: ") + tag);
        CTestSettingsDlg dlg;
        RunDialog(dlg, [&](HWND h) {
            // Forces a full repaint of the dialog and its children before the copy, so the picture
            // shows the current language's text.
            RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(SaveWindowPicture(h, std::string("settings-") + tag + ".bmp")) << tag;
            const std::string caption = Text(h);
            // Every language's caption must begin with the same product name. Outside English, the
            // whole caption must differ from the English one.
            EXPECT_EQ(caption.compare(0, 23, "Tarnholm 3D Screensaver"), 0) << caption;
            if (std::string(tag) == "en")
                EXPECT_EQ(ItemText(h, 4), "Edit Playlist...");
            else
                EXPECT_NE(caption, "Tarnholm 3D Screensaver 1.0 Configuration") << tag << " is translated";
        });
    }
}
