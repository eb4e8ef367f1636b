// The frame's rules on the CPU and in the registry: the picture geometry,
// the monitor's aspect ratio, the text line scale, the hot-key list, the
// settings and switches it reads, the program texts, where its files lie and
// whether the shell started it.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/DisplayLayout.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Engine/Material.h"
#include "TestFrame.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Registry path under HKEY_LOCAL_MACHINE that the frame under test reads its product settings from
// and writes changed ones back to; CFrameKey empties it for each test.
const char FrameKey[] = "Software\\Velmora\\FrameTest 3D Screensaver";

// Viewport at the origin covering width x height with the full 0 to 1 depth range.
D3DVIEWPORT9 Viewport(DWORD width, DWORD height)
{
    D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
    return viewport;
}

// Resolves against the current directory; the buffer is zero-filled, so a failed call gives an
// empty string.
std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// The frame test product's own settings key, empty for the test and deleted afterwards.
class CFrameKey
{
public:
    // m_Snapshot is constructed before the body runs, so it records the key as it stood before
    // RegDeleteTreeA empties it.
    CFrameKey() : m_Snapshot(HKEY_LOCAL_MACHINE, FrameKey) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, FrameKey); }
    void Set(const std::string& name, const std::string& text)
    {
        HKEY hKey = nullptr;
        // RegCreateKeyExA opens the key, or creates it when the constructor's deletion left none;
        // the value is then written as REG_SZ with the given text.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, FrameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
        SetRegistryValueExactly(hKey, name, REG_SZ, text);
        RegCloseKey(hKey);
    }

private:
    CRegistryKeySnapshot m_Snapshot;
};
}  // namespace

// ---------------------------------------------------------------------------
// Picture geometry

TEST(FrameDisplayLayout, LetterboxesWithinTheViewport)
{
    // At 1280 x 1024, 5:4 with square pixels fits a 1.6 picture as 1280 x 800 at Y = (1024 - 800)
    // / 2 = 112. At 1280 x 720 the same aspect gives 1152 x 720 at X = 64. A 4:3 monitor on 16:9
    // pixels has pixel aspect 0.75, so 1.6 on the monitor is 2.13 in pixels, and 1280 / 2.13 = 600
    // high. Wider than 32:9 gives a 32:9 box 1080 * 32 / 9 = 3840 wide.
    struct TCase
    {
        const char* what;
        DWORD width, height;
        int monitorCode;       // MonitorAspectRatio
        float desktopAspect;
        bool bSuperWide;
        float aspect;          // of the letterboxed picture
        D3DVIEWPORT9 letterbox;
    } const cases[] = {
        {"5:4 monitor, square pixels", 1280, 1024, 0, 1.25f, false, 1.6f, {0, 112, 1280, 800, 0.0f, 1.0f}},
        {"desktop aspect, square pixels", 1280, 720, 4, 1280.0f / 720.0f, false, 1.6f, {64, 0, 1152, 720, 0.0f, 1.0f}},
        // 4:3 monitor shown on 16:9 pixels: the picture is 1.6 on the
        // monitor, which makes it letterboxed, 600 pixels high.
        {"4:3 monitor, wide pixels", 1280, 720, 1, 1280.0f / 720.0f, false, 1.6f, {0, 60, 1280, 600, 0.0f, 1.0f}},
        // Its 32:9 picture is 3840 wide give or take the rounding of the pixel aspect.
        {"wider than 32:9", 3841, 1080, 4, 3841.0f / 1080.0f, true, 32.0f / 9.0f, {0, 0, 3840, 1080, 0.0f, 1.0f}},
        {"exactly 32:9", 3840, 1080, 4, 3840.0f / 1080.0f, false, 1.6f, {1056, 0, 1728, 1080, 0.0f, 1.0f}},
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame;
        frame.m_Settings.GetValue("MonitorAspectRatio") = Node::Value(c.monitorCode);
        frame.m_Adapters[0].d3ddmDesktop.Width = c.width;
        frame.m_Adapters[0].d3ddmDesktop.Height = c.height;
        const DisplayLayout layout = ComputeDisplayLayout(Viewport(c.width, c.height), frame.GetMonitorAspectRatio(),
                                                          frame.m_Settings, c.desktopAspect, false);
        EXPECT_EQ(layout.bSuperWide, c.bSuperWide) << c.what;
        EXPECT_FLOAT_EQ(layout.fWidescreenAspect, c.aspect) << c.what;
        const D3DVIEWPORT9& v = layout.widescreenViewport;
        // A one-pixel tolerance on X and Width applies only to the super-wide case, where the
        // pixel aspect is rounded.
        const int slack = c.bSuperWide ? 1 : 0;
        EXPECT_NEAR(v.X, c.letterbox.X, slack) << c.what;
        EXPECT_EQ(v.Y, c.letterbox.Y) << c.what;
        EXPECT_NEAR(v.Width, c.letterbox.Width, slack) << c.what;
        EXPECT_EQ(v.Height, c.letterbox.Height) << c.what;
        // In every case the letterbox stays inside the mode, and the full viewport keeps the
        // mode's width.
        EXPECT_LE(v.X + v.Width, c.width) << c.what;
        EXPECT_LE(v.Y + v.Height, c.height) << c.what;
        EXPECT_EQ(layout.fullViewport.Width, c.width) << c.what;
    }
}

// Codes 0 to 6 include 6, which keeps the frame's own aspect. Each box must fit inside its mode
// and have a non-zero area.
TEST(FrameDisplayLayout, TheLetterboxNeverLeavesTheViewport)
{
    // Every monitor setting on every common mode.
    const DWORD modes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                              {1366, 768}, {1920, 1080}, {2560, 1080}, {3440, 1440}, {5120, 1440}};
    for (const auto& mode : modes)
    {
        for (int code = 0; code <= 6; ++code)
        {
            CTestFrame frame;
            frame.m_Settings.GetValue("MonitorAspectRatio") = Node::Value(code);
            frame.m_Adapters[0].d3ddmDesktop.Width = mode[0];
            frame.m_Adapters[0].d3ddmDesktop.Height = mode[1];
            const DisplayLayout layout = ComputeDisplayLayout(Viewport(mode[0], mode[1]),
                                                              frame.GetMonitorAspectRatio(), frame.m_Settings,
                                                              static_cast<float>(mode[0]) / mode[1], false);
            const D3DVIEWPORT9& v = layout.widescreenViewport;
            EXPECT_LE(v.X + v.Width, mode[0]) << mode[0] << "x" << mode[1] << " code " << code;
            EXPECT_LE(v.Y + v.Height, mode[1]) << mode[0] << "x" << mode[1] << " code " << code;
            EXPECT_GT(v.Width * v.Height, 0u) << mode[0] << "x" << mode[1] << " code " << code;
        }
    }
}

// In these cases emulation needs WidescreenMode 1 and is never on for the wallpaper.
// MonitorAspectRatio 0, 1, a missing value or a float turn it on; 2, 3 and 5 do not. Code 4
// depends on the desktop: on at 1.25, off at 1.59 and 1.78. When it is on, fAspectRatio becomes
// 1.6; otherwise it is the monitor aspect passed in.
TEST(FrameDisplayLayout, WidescreenEmulationFollowsTheMonitor)
{
    struct TCase
    {
        int widescreenMode;      // -1: missing
        int monitorCode;         // -1: missing, -2: stored as a float
        float desktopAspect;
        bool bWallpaper;
        bool bWidescreen;
    } const cases[] = {
        {0, 1, 1.78f, false, false},  {-1, 1, 1.78f, false, false},
        {1, 0, 1.78f, false, true},   {1, 1, 1.78f, false, true},   {1, -1, 1.78f, false, true},
        {1, -2, 1.78f, false, true},  {1, 2, 1.78f, false, false},  {1, 3, 1.78f, false, false},
        {1, 5, 1.78f, false, false},  {1, 4, 1.25f, false, true},   {1, 4, 1.59f, false, false},
        {1, 4, 1.78f, false, false},  {1, 1, 1.78f, true, false},
    };
    for (const TCase& c : cases)
    {
        Node settings;
        if (c.widescreenMode >= 0)
            settings.GetValue("WidescreenMode") = Node::Value(c.widescreenMode);
        if (c.monitorCode >= 0)
            settings.GetValue("MonitorAspectRatio") = Node::Value(c.monitorCode);
        else if (c.monitorCode == -2)
            settings.GetValue("MonitorAspectRatio") = Node::Value(1.0f);
        // A monitor aspect of 1.5 differs from 1.6, so fAspectRatio shows which way each case
        // went.
        const float monitorAspect = 1.5f;
        const DisplayLayout layout =
            ComputeDisplayLayout(Viewport(1280, 720), monitorAspect, settings, c.desktopAspect, c.bWallpaper);
        EXPECT_EQ(layout.bWidescreen, c.bWidescreen)
            << "WidescreenMode " << c.widescreenMode << ", MonitorAspectRatio " << c.monitorCode << ", desktop "
            << c.desktopAspect << (c.bWallpaper ? ", wallpaper" : "");
        EXPECT_FLOAT_EQ(layout.fAspectRatio, c.bWidescreen ? 1.6f : monitorAspect);
    }
    // A wide monitor has no emulation key; super-wide letterboxing draws for 32:9.
    Node settings;
    // bWideMonitor is true at 1.7 and false at 1.6; an aspect of 4.0 is held to 32:9.
    EXPECT_TRUE(ComputeDisplayLayout(Viewport(1280, 720), 1.7f, settings, 1.7f, false).bWideMonitor);
    EXPECT_FALSE(ComputeDisplayLayout(Viewport(1280, 720), 1.6f, settings, 1.6f, false).bWideMonitor);
    EXPECT_FLOAT_EQ(ComputeDisplayLayout(Viewport(4000, 1000), 4.0f, settings, 4.0f, false).fAspectRatio, 32.0f / 9.0f);
}

// Codes 0 to 3 and 5 give fixed ratios (5:4, 4:3, 16:9, 1.6, 7:3), and 4 gives the desktop's width
// over height. A missing value or one stored as a string gives 1.25 here. Codes such as 6 and -7
// return the frame's current m_fAspectRatio: 4:3 in a new frame, and 2.0 once the last check sets
// it.
TEST(FrameDisplayLayout, MonitorAspectRatioFromTheSetting)
{
    struct TCase
    {
        int code;              // -1: missing, -2: stored as a string
        float aspect;
    } const cases[] = {
        {0, 1.25f}, {1, 4.0f / 3.0f}, {2, 16.0f / 9.0f}, {3, 1.6f}, {4, 1.25f},
        {5, 7.0f / 3.0f}, {6, 4.0f / 3.0f}, {-7, 4.0f / 3.0f}, {-1, 1.25f}, {-2, 1.25f},
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame;
        // The desktop of the current adapter is 1280 x 1024.
        frame.m_Adapters[0].d3ddmDesktop.Width = 1280;
        frame.m_Adapters[0].d3ddmDesktop.Height = 1024;
        if (c.code == -2)
            frame.m_Settings.GetValue("MonitorAspectRatio") = Node::Value("2");
        else if (c.code != -1)
            frame.m_Settings.GetValue("MonitorAspectRatio") = Node::Value(c.code);
        EXPECT_FLOAT_EQ(frame.GetMonitorAspectRatio(), c.aspect) << c.code;
    }
    // Another value keeps the aspect ratio the frame had.
    CTestFrame frame;
    frame.m_fAspectRatio = 2.0f;
    frame.m_Settings.GetValue("MonitorAspectRatio") = Node::Value(6);
    EXPECT_FLOAT_EQ(frame.GetMonitorAspectRatio(), 2.0f);
}

// The scale steps down with back-buffer width: 1.5 up to 640, 1.35 from 641 to 800, 1.2 at 1024,
// 1.1 at 1280 and 1.0 from 1281. Only the 640 and 1280 edges are probed on both sides.
TEST(FrameDisplayLayout, LineScaleByBackBufferWidth)
{
    const struct
    {
        UINT width;
        float scale;
    } cases[] = {{320, 1.5f}, {640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {1024, 1.2f},
                 {1280, 1.1f}, {1281, 1.0f}, {3840, 1.0f}};
    CTestFrame frame;
    for (const auto& c : cases)
    {
        frame.m_d3dpp.BackBufferWidth = c.width;
        EXPECT_FLOAT_EQ(frame.GetLineScale(), c.scale) << c.width;
    }
}

// ---------------------------------------------------------------------------
// Hot keys

TEST(FrameHotKeys, TheListFollowsTheModeAndTheSwitches)
{
    // Each case sets or removes the maker's EnableVideoRecording value. The text "1" adds F9; "1
    // ", "0" and a missing value do not.
    CRegistryValue recording(HKEY_LOCAL_MACHINE, MakerKey, "EnableVideoRecording");
    // Keys drop out one per condition: a wide monitor drops W, a disabled frame-rate key drops F
    // and the wallpaper drops S. The rest keep the order F1 W F M P S F9.
    struct TCase
    {
        const char* what;
        bool bWideMonitor, bFPSKeyDisabled, bWallpaper;
        const char* recording;   // null: missing
        const char* keys;
    } const cases[] = {
        {"everything", false, false, false, "1", "F1 W F M P S F9"},
        {"a wide monitor", true, false, false, nullptr, "F1 F M P S"},
        {"no frame-rate key", false, true, false, "1 ", "F1 W M P S"},
        {"the wallpaper", false, true, true, "0", "F1 W M P"},
    };
    for (const TCase& c : cases)
    {
        if (c.recording)
            recording.SetText(c.recording);
        else
            recording.Remove();
        CTestFrame frame(c.bWallpaper ? "/w" : "");
        frame.m_bWideMonitor = c.bWideMonitor;
        frame.m_bFPSKeyDisabled = c.bFPSKeyDisabled;
        frame.AddHotKeys();
        std::string keys;
        for (const HotKey& key : frame.m_HotKeys)
        {
            keys += (keys.empty() ? "" : " ") + key.keyText;
            // Every key is sent as WM_KEYDOWN with its own virtual-key code as parameter.
            EXPECT_EQ(key.message, WM_KEYDOWN);
            EXPECT_EQ(key.param, key.vkey);
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }

    // The last case left the recording value at "0", so F9 is absent. The first six keys are
    // checked in order. Calling each handler with a pointer to its parameter returns true and
    // appends that code to m_HotKeysCalled in call order.
    CTestFrame frame;
    frame.m_bFPSKeyDisabled = 0;
    frame.AddHotKeys();
    const int vkeys[] = {VK_F1, 'W', 'F', 'M', 'P', 'S'};
    const char* descriptions[] = {"- Help", "- Widescreen emulation", "- Show FPS", "- Mute",
                                  "- Take a screenshot to My Pictures", "- Open settings"};
    ASSERT_GE(frame.m_HotKeys.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(frame.m_HotKeys[i].vkey, vkeys[i]);
        EXPECT_EQ(frame.m_HotKeys[i].description, descriptions[i]);
        // Each handler is the frame's, given the key's code.
        int param = frame.m_HotKeys[i].param;
        EXPECT_TRUE(frame.m_HotKeys[i].handler(&param));
    }
    EXPECT_EQ(frame.m_HotKeysCalled, std::vector<int>(std::begin(vkeys), std::end(vkeys)));
}

// ---------------------------------------------------------------------------
// Construction: switches on the command line and in the maker's key

TEST(FrameConstruction, CommandLineSwitches)
{
    // "/w" matches as lower-case text anywhere on the line, even inside a quoted path
    // ("Files/wood" holds it). "/W" and other switches leave wallpaper mode off. The window takes
    // the primary screen's size, the wallpaper gets a limit of 25 at construction, and both
    // autorun flags start at 0.
    struct TCase
    {
        const char* commandLine;
        bool bWallpaper;
    } const cases[] = {
        {"", false},
        {"/w", true},
        {"\"C:\\Program Files/wood/saver.exe\"", true},   // inside a path too
        {"/W", false},
        {"/a", false},
        {"/TESTINGMODE=1,2,3", false},
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame(c.commandLine);
        EXPECT_EQ(frame.m_bWallpaperMode, c.bWallpaper) << c.commandLine;
        EXPECT_EQ(frame.m_dwWindowWidth, static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN)));
        EXPECT_EQ(frame.m_dwWindowHeight, static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN)));
        if (c.bWallpaper)
        {
            EXPECT_EQ(frame.m_fFrameRateLimit, 25.0f) << c.commandLine;
        }
        EXPECT_EQ(frame.m_bAutorun, 0);
        EXPECT_EQ(frame.m_bAutorunChanged, 0);
    }
    // A command line of 32 KB with switches deep inside.
    std::string line(32 * 1024, 'x');
    line.replace(30000, 2, "/w");
    CTestFrame frame(line);
    EXPECT_TRUE(frame.m_bWallpaperMode);
}

// EnableShowFPS and EnableVSync count as on only for REG_SZ text exactly "1", with or without a
// terminating zero. "1 ", "01", empty text, 64 KB of '1', a DWORD 1 and binary "1" all count as
// off. Off disables the frame-rate key; VSync stays on when the value is missing or not REG_SZ.
TEST(FrameConstruction, OnlyTheExactTextOneCountsInTheMakersKey)
{
    CRegistryValue showFPS(HKEY_LOCAL_MACHINE, MakerKey, "EnableShowFPS");
    CRegistryValue vsync(HKEY_LOCAL_MACHINE, MakerKey, "EnableVSync");
    struct TCase
    {
        DWORD type;
        std::string bytes;       // empty with type 0: missing
        bool bOn;
    } const cases[] = {
        {0, "", false},
        {REG_SZ, std::string("1\0", 2), true},
        {REG_SZ, "1", true},                          // no terminating zero
        {REG_SZ, std::string("1 \0", 3), false},
        {REG_SZ, std::string("01\0", 3), false},
        {REG_SZ, std::string("\0", 1), false},
        {REG_SZ, std::string(64 * 1024, '1'), false},
        {REG_DWORD, std::string("\x01\0\0\0", 4), false},
        {REG_BINARY, std::string("1\0", 2), false},
    };
    for (const TCase& c : cases)
    {
        if (c.type == 0)
        {
            showFPS.Remove();
            vsync.Remove();
        }
        else
        {
            showFPS.Set(c.type, c.bytes);
            vsync.Set(c.type, c.bytes);
        }
        CTestFrame frame;
        EXPECT_EQ(frame.m_bFPSKeyDisabled, c.bOn ? 0 : 1) << c.type << " " << c.bytes.size();
        // VSync: a present value decides, a missing one (or one of another type) keeps the default.
        const bool bPresentText = c.type == REG_SZ;
        EXPECT_EQ(frame.m_bVSync, bPresentText ? c.bOn : true) << c.type << " " << c.bytes.size();
        // The wallpaper never has the frame-rate key.
        CTestFrame wallpaper("/w");
        EXPECT_EQ(wallpaper.m_bFPSKeyDisabled, 1);
    }
}

TEST(FrameConstruction, VersionAndBuildHashOfTheProgram)
{
    CTestFrame frame;
    // The test program has no version resource: the frame's own mark stays.
    EXPECT_EQ(frame.GetVersion(), std::string(1, '\x01'));
    // Its BUILDHASH holds 16 bytes and no terminating zero.
    EXPECT_EQ(frame.GetBuildHash(), "tarnholm_0123abc");
    // Read again to check that a repeated read of the unterminated resource gives the same 16
    // characters.
    EXPECT_EQ(frame.GetBuildHash(), "tarnholm_0123abc");
}

// ---------------------------------------------------------------------------
// Settings

TEST(FrameSettings, DefaultsThenTheProductKey)
{
    // CFrameKey empties the product key first, so the first reading finds nothing, logs the
    // warning and leaves every default as an integer.
    CFrameKey key;
    {
        // The inner block ends this capture, so the second capture sees only the second reading's
        // lines.
        CLogCapture log;
        CTestFrame frame;
        frame.ReadSettings();
        EXPECT_TRUE(log.HasLine("Reading m_Settings"));
        EXPECT_TRUE(log.HasLine("Warning: Can't load m_Settings!"));
        const struct
        {
            const char* name;
            int value;
        } defaults[] = {{"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},  {"ShowFPS", 0},
                        {"GammaControl", 50},          {"DisableOnMouseActivate", 1},
                        {"SoundsVolumePercentage", 100}, {"MusicVolumePercentage", 100},
                        {"DisableSound", 0},           {"DisableMusic", 0},     {"MonitorAspectRatio", 4},
                        {"WidescreenMode", 0},         {"HighQualityTextures", 1}};
        for (const auto& d : defaults)
        {
            EXPECT_TRUE(frame.m_Settings.HasValue(d.name, Node::TypeInt)) << d.name;
            EXPECT_EQ(frame.m_Settings.GetValue(d.name).GetInt(), d.value) << d.name;
        }
    }

    // The comments give each value's outcome. GraphicsQuality shows that the value already in
    // m_Settings is logged as autodetected and that the stored 3 then replaces it.
    key.Set("WidescreenMode", "2: 1");
    key.Set("ShowFPS", "1: 1.000000");     // a float: reads as 0
    key.Set("GammaControl", "2: abc");     // not an integer: the default stays
    key.Set("GraphicsQuality", "2: 3");
    CLogCapture log;
    CTestFrame frame;
    frame.m_Settings.GetValue("GraphicsQuality") = Node::Value(1);
    frame.ReadSettings();
    EXPECT_FALSE(log.HasLine("Warning: Can't load m_Settings!"));
    EXPECT_TRUE(log.HasLine("Autodetected graphics quality: 1"));
    EXPECT_EQ(frame.m_Settings.GetValue("WidescreenMode").GetInt(), 1);
    EXPECT_EQ(frame.m_Settings.GetValue("ShowFPS").GetInt(), 0);
    EXPECT_EQ(frame.m_Settings.GetValue("GammaControl").GetInt(), 50);
    EXPECT_EQ(frame.m_Settings.GetValue("GraphicsQuality").GetInt(), 3);

    // A value the user removed goes back to its default at the next reading.
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, FrameKey, "WidescreenMode");
    frame.ReadSettings();
    EXPECT_EQ(frame.m_Settings.GetValue("WidescreenMode").GetInt(), 0);
}

// DestroyDeviceObjects returns S_OK, deletes the scene objects once, and writes ShowFPS and
// WidescreenMode back only when their changed flag is set. It writes "2: 1" or "2: 0" by the
// current value. A new CFrameKey per case means any value found was written by that case.
TEST(FrameSettings, ChangedHotKeySettingsAreWrittenBack)
{
    struct TCase
    {
        bool bShowFPSChanged, bShowFPS, bWidescreenChanged, bWidescreen;
    } const cases[] = {
        {false, true, false, true},
        {true, true, false, false},
        {true, false, true, true},
        {false, false, true, false},
    };
    for (const TCase& c : cases)
    {
        CFrameKey key;
        CTestFrame frame;
        frame.m_bShowFPSChanged = c.bShowFPSChanged;
        frame.m_bShowFPS = c.bShowFPS;
        frame.m_bWidescreenChanged = c.bWidescreenChanged;
        frame.m_bWidescreen = c.bWidescreen;
        EXPECT_EQ(frame.DestroyDeviceObjects(), S_OK);
        EXPECT_EQ(frame.m_nDeleteSceneObjects, 1);
        DWORD type = 0;
        std::string bytes;
        // ReadRegistryValueBytes reports whether the value exists, which must match the changed
        // flag.
        EXPECT_EQ(ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, FrameKey, "ShowFPS", &type, &bytes), c.bShowFPSChanged);
        if (c.bShowFPSChanged)
        {
            EXPECT_STREQ(bytes.c_str(), c.bShowFPS ? "2: 1" : "2: 0");
        }
        EXPECT_EQ(ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, FrameKey, "WidescreenMode", &type, &bytes),
                  c.bWidescreenChanged);
        if (c.bWidescreenChanged)
        {
            EXPECT_STREQ(bytes.c_str(), c.bWidescreen ? "2: 1" : "2: 0");
        }
    }
}

// Only a positive number replaces the limit. Leading digits are taken after blanks or a plus sign
// ("24fps" gives 24), and 0 and -5 are ignored without a log line. Text with no number, or one
// past the int range, leaves 30 and logs one line.
TEST(FrameSettings, CustomFrameRateLimit)
{
    CRegistryValue limit(HKEY_LOCAL_MACHINE, MakerKey, "CustomFPSLimit");
    struct TCase
    {
        const char* text;        // null: missing
        float limit;             // the frame's limit before is 30
        bool bLogged;
    } const cases[] = {
        {nullptr, 30.0f, false}, {"50", 50.0f, false},   {"0", 30.0f, false},   {"-5", 30.0f, false},
        {"24fps", 24.0f, false}, {" 60", 60.0f, false},  {"+12", 12.0f, false}, {"abc", 30.0f, true},
        {"", 30.0f, true},       {"99999999999", 30.0f, true}, {"2147483647", 2147483647.0f, false},
    };
    for (const TCase& c : cases)
    {
        if (c.text)
            limit.SetText(c.text);
        else
            limit.Remove();
        CTestFrame frame;
        // Starting at 30 makes every ignored value read back as 30.
        frame.m_fFrameRateLimit = 30.0f;
        CLogCapture log;
        frame.ApplyCustomFrameRateLimit();
        EXPECT_EQ(frame.m_fFrameRateLimit, c.limit) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(log.GetLines().size(), c.bLogged ? 1u : 0u) << (c.text ? c.text : "(missing)");
    }
    // A 64 KB text: one line of bounded length.
    limit.SetText(std::string(64 * 1024, 'z'));
    CTestFrame frame;
    CLogCapture log;
    frame.ApplyCustomFrameRateLimit();
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_LT(log.GetLines()[0].size(), 200u);
}

// ParseFrameRateLimit accepts leading blanks and zeros and ignores trailing text. It rejects a
// lone sign, empty text and a leading letter, and accepts exactly the int range: 2147483648 and
// -2147483649 fail. INT_MIN is written -2147483647 - 1 because the literal 2147483648 does not fit
// an int before negation. Negative results parse; ApplyCustomFrameRateLimit ignores them.
TEST(FrameSettings, FrameRateLimitTexts)
{
    struct TCase
    {
        const char* text;
        bool bNumber;
        int value;
    } const cases[] = {
        {"30", true, 30},   {"007", true, 7},       {"-1", true, -1},    {"\t 12x", true, 12},
        {"x12", false, 0},  {"", false, 0},         {"-", false, 0},     {"+", false, 0},
        {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1}, {"-2147483649", false, 0},
    };
    for (const TCase& c : cases)
    {
        int value = 0;
        EXPECT_EQ(ParseFrameRateLimit(c.text, &value), c.bNumber) << c.text;
        if (c.bNumber)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------
// Texts

TEST(FrameTexts, LanguageFromTheWholeStoredText)
{
    CFrameKey key;
    HKEY hKey = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, FrameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    struct TCase
    {
        DWORD type;
        std::string bytes;
        const char* language;
    } const cases[] = {
        {REG_SZ, std::string("3: de\0", 6), "de"},
        {REG_SZ, "3: fr", "fr"},
        {REG_SZ, std::string("3: ru\0", 6), "ru"},
        {REG_SZ, std::string("3: DE\0", 6), "en"},
        {REG_SZ, std::string("3: de \0", 7), "en"},
        {REG_SZ, std::string("de\0", 3), "en"},
        {REG_SZ, "", "en"},
        {REG_SZ, "3: " + std::string(64 * 1024, 'd'), "en"},
        {REG_DWORD, std::string("\x01\0\0\0", 4), "en"},
        {REG_BINARY, "3: de", "en"},
    };
    for (const TCase& c : cases)
    {
        SetRegistryValueExactly(hKey, "Language", c.type, c.bytes);
        CTestFrame frame;
        EXPECT_EQ(frame.GetLanguage(), c.language) << c.type << " " << c.bytes.substr(0, 8);
    }
    RegDeleteValueA(hKey, "Language");
    CTestFrame frame;
    EXPECT_EQ(frame.GetLanguage(), "en");
    RegCloseKey(hKey);
}

// The first Translate reads the key and fixes German, so switching the stored language to fr
// afterwards still gives German.
TEST(FrameTexts, TheLanguageIsChosenAtTheFirstText)
{
    ASSERT_TRUE(LoadLanguageTable(111));
    CFrameKey key;
    key.Set("Language", "3: de");
    CTestFrame frame;
    EXPECT_EQ(frame.Translate("- Help"), "- Hilfe");
    // Texts of the screensaver's block, not the settings program's.
    EXPECT_EQ(frame.Translate("Error!"), "Fehler!");
    key.Set("Language", "3: fr");
    EXPECT_EQ(frame.Translate("- Help"), "- Hilfe");
    // The shared table's language is set back to en so later tests translate in English.
    GetLanguageTable()->SetLanguage("en");
}

// ---------------------------------------------------------------------------
// Files

TEST(FrameFiles, TheLogLiesInLogsRootDirOrTheSystemFolder)
{
    // The path is LogsRootDir plus "\FrameTest.log", with no doubled backslash when the folder
    // ends in one and no terminating zero needed. An empty folder or a DWORD value falls back to
    // the system folder, and a 3000-character folder is kept whole.
    CRegistryValue folder(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir");
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string inSystem = std::string(system) + "\\FrameTest.log";
    struct TCase
    {
        DWORD type;             // 0: missing
        std::string bytes;
        std::string path;
    } const cases[] = {
        {0, "", inSystem},
        {REG_SZ, std::string("\0", 1), inSystem},
        {REG_SZ, std::string("C:\\logs\0", 8), "C:\\logs\\FrameTest.log"},
        {REG_SZ, std::string("C:\\logs\\\0", 9), "C:\\logs\\FrameTest.log"},
        {REG_SZ, "C:\\logs", "C:\\logs\\FrameTest.log"},   // no terminating zero
        {REG_DWORD, std::string("\x01\0\0\0", 4), inSystem},
        {REG_SZ, std::string(3000, 'a'), std::string(3000, 'a') + "\\FrameTest.log"},
    };
    for (const TCase& c : cases)
    {
        if (c.type == 0)
            folder.Remove();
        else
            folder.Set(c.type, c.bytes);
        CTestFrame frame;
        EXPECT_EQ(frame.GetLogFilePath(), c.path) << c.bytes.substr(0, 12);
    }
}

// There are six candidates in fixed order: the program's folder, AppPath from the product key, the
// InstallLocation of each uninstall key, a path ending in "\frametest\frametest.sss", and the
// current directory. FindInstalledFile returns the first existing one in that order, or an empty
// string.
TEST(FrameFiles, InstalledFilesAreLookedForInOrder)
{
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FrameTest 3D Screensaver";
    CFrameKey key;
    CRegistryKeySnapshot installer1(HKEY_LOCAL_MACHINE, uninstall + "_is1");
    CRegistryKeySnapshot installer2(HKEY_LOCAL_MACHINE, uninstall + " and Animated Wallpaper_is1");
    const std::string root = FullPath(TestFiles::MakeCleanFolder("installed"));
    const std::string folders[] = {root + "\\app", root + "\\inno", root + "\\inno2"};
    for (const std::string& folder : folders)
        CreateDirectoryA(folder.c_str(), nullptr);
    key.Set("AppPath", folders[0]);
    RunReg("add \"HKLM\\" + uninstall + "_is1\" /v InstallLocation /t REG_SZ /d \"" + folders[1] + "\" /f");
    RunReg("add \"HKLM\\" + uninstall + " and Animated Wallpaper_is1\" /v InstallLocation /t REG_SZ /d \"" +
           folders[2] + "\" /f");

    CTestFrame frame;
    const std::vector<std::string> candidates = frame.GetInstalledFileCandidates("frametest.sss");
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string programFolder = program;
    // find_last_of plus 1 keeps the trailing backslash; with no backslash, npos + 1 wraps to 0 and
    // the folder is empty.
    programFolder = programFolder.substr(0, programFolder.find_last_of('\\') + 1);
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(candidates[0], programFolder + "frametest.sss");
    EXPECT_EQ(candidates[1], folders[0] + "\\frametest.sss");
    EXPECT_EQ(candidates[2], folders[1] + "\\frametest.sss");
    EXPECT_EQ(candidates[3], folders[2] + "\\frametest.sss");
    EXPECT_NE(candidates[4].find("\\frametest\\frametest.sss"), std::string::npos);
    EXPECT_EQ(candidates[5], std::string(current) + "\\frametest.sss");

    // The first that exists wins, from the last place to the first.
    EXPECT_EQ(frame.FindInstalledFile("frametest.sss"), "");
    // A relative name lands in the current directory, the last candidate, which wins while no
    // earlier file exists.
    ASSERT_TRUE(TestFiles::WriteFile("frametest.sss", "pack"));
    EXPECT_EQ(frame.FindInstalledFile("frametest.sss"), candidates[5]);
    // Files are added from the third folder back to the first, so each new file sits earlier in
    // the order and takes over. GetExternalPackFolder gives the found file's folder with its
    // trailing backslash.
    for (int i = 2; i >= 0; --i)
    {
        ASSERT_TRUE(TestFiles::WriteFile(folders[i] + "\\frametest.sss", "pack"));
        EXPECT_EQ(frame.FindInstalledFile("frametest.sss"), folders[i] + "\\frametest.sss");
        EXPECT_EQ(frame.GetExternalPackFolder(), folders[i] + "\\");
    }
    // Only the current-directory copy needs deleting; the others lie in the folder MakeCleanFolder
    // made.
    DeleteFileA("frametest.sss");
}

// The underscore name is returned only when the third argument is true and the exists callback
// returns true; otherwise the name with blanks is returned.
TEST(FrameFiles, SettingsProgramNameByVolume)
{
    const std::string blanks = "C:\\windows\\system32\\A B 3D Screensaver.scr";
    const std::string underscores = "C:\\windows\\system32\\A_B_3D_Screensaver.scr";
    const auto Exists = [](const std::string&) { return true; };
    const auto Missing = [](const std::string&) { return false; };
    EXPECT_EQ(ChooseSettingsProgram(blanks, underscores, true, Exists), underscores);
    EXPECT_EQ(ChooseSettingsProgram(blanks, underscores, true, Missing), blanks);
    EXPECT_EQ(ChooseSettingsProgram(blanks, underscores, false, Exists), blanks);
}

// ---------------------------------------------------------------------------
// Started by the shell

TEST(FrameStart, ParentExplorerInOnePass)
{
    // The cases require that the own entry (pid 9) has a parent pid equal to an entry named
    // explorer.exe, compared in full and without case. With several explorer entries, the one
    // compared is the last before the own entry, or the first after it if none precedes. Empty
    // input or no own entry gives false.
    struct TCase
    {
        const char* what;
        std::vector<ProcessEntry> entries;
        bool bExplorer;
    } const cases[] = {
        {"explorer first", {{4, 0, "explorer.exe"}, {9, 4, "saver.exe"}}, true},
        {"own entry first", {{9, 4, "saver.exe"}, {4, 0, "EXPLORER.EXE"}}, true},
        {"another explorer", {{5, 0, "explorer.exe"}, {9, 4, "saver.exe"}, {4, 0, "explorer.exe"}}, false},
        {"the last explorer before the own entry", {{5, 0, "explorer.exe"}, {4, 0, "Explorer.exe"}, {9, 4, "saver.exe"}},
         true},
        {"the first explorer after the own entry", {{9, 4, "saver.exe"}, {5, 0, "explorer.exe"}, {4, 0, "explorer.exe"}},
         false},
        {"no explorer", {{9, 4, "saver.exe"}, {4, 0, "cmd.exe"}}, false},
        {"no own entry", {{4, 0, "explorer.exe"}}, false},
        {"a longer name", {{4, 0, "explorer.exe2"}, {9, 4, "saver.exe"}}, false},
        {"empty", {}, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsParentExplorer(c.entries, 9), c.bExplorer) << c.what;
    // A test program is started by ctest's runner, not by the shell.
    EXPECT_FALSE(IsStartedByExplorer());
}

// ---------------------------------------------------------------------------
// Closing while loading

TEST(FrameLoading, AWindowCloseWhileLoadingEndsTheProcessAtOnce)
{
    // The log goes to the test's own folder (LogsRootDir without its backslash).
    CRegistryValue logs(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir");
    const std::string folder = FullPath(TestFiles::MakeCleanFolder("close-while-loading"));
    logs.SetText(folder);
    const TChildResult result = RunChildProgram(GetSiblingProgramPath("FrameTestProgram.exe"),
                                                "--close-while-loading", folder, 120000);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
    const std::vector<std::string> log = CLogCapture::SplitLog(TestFiles::ReadFile(folder + "\\FrameTest.log"));
    // A line must equal the text, not merely contain it.
    const auto Has = [&log](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    EXPECT_TRUE(Has("Reading m_Settings"));
    EXPECT_TRUE(Has("Loaded step 2"));
    // Nothing after the close: no further step, no sound start, no shut-down.
    EXPECT_FALSE(Has("Loaded step 3"));
    EXPECT_FALSE(Has("Sound initialization..."));
    EXPECT_FALSE(Has("Deleting resources..."));
    EXPECT_FALSE(Has("Release m_pd3dDevice"));
}

TEST(FrameTexts, ResourceTextStopsAtTheZeroOrTheEnd)
{
    // Exactly the bytes a resource gives, in memory of their own: reading one
    // byte past them is an error the sanitizer build reports.
    const auto Text = [](const std::string& bytes) {
        std::unique_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
        memcpy(copy.get(), bytes.data(), bytes.size());
        return ResourceText(copy.get(), bytes.size());
    };
    // Without a zero the whole given length is returned, and a zero cuts the text there. Size 0
    // and a null pointer give empty text.
    EXPECT_EQ(Text("tarnholm_0123456789ab"), "tarnholm_0123456789ab");
    EXPECT_EQ(Text(std::string("tarnholm_12\0junk", 16)), "tarnholm_12");
    EXPECT_EQ(Text(""), "");
    EXPECT_EQ(ResourceText(nullptr, 8), "");
}

// ---------------------------------------------------------------------------
// Start-up steps

TEST(FrameStart, TheWallpaperKeepsItsOwnLimitAndRunsWindowed)
{
    // InitApplication makes a normal frame windowed exactly as the Windowed tuning value says. It
    // forces the wallpaper windowed with a log line and restores the wallpaper's limit of 25 over
    // the 30 set after construction. It reads the settings once.
    CFrameKey key;
    struct TCase
    {
        const char* commandLine;
        float windowed;          // the tuning value
        BOOL bWindowed;
        float limit;             // after the window's creation chose 30
    } const cases[] = {
        {"", 0.0f, FALSE, 30.0f},
        {"", 1.0f, TRUE, 30.0f},
        {"/w", 0.0f, TRUE, 25.0f},
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame(c.commandLine);
        *frame.m_Tuning.GetValuePtr("Windowed") = c.windowed;
        frame.m_fFrameRateLimit = 30.0f;
        CLogCapture log;
        EXPECT_EQ(frame.InitApplication(), S_OK);
        EXPECT_EQ(frame.m_bWindowed, c.bWindowed) << c.commandLine << " " << c.windowed;
        EXPECT_EQ(frame.m_fFrameRateLimit, c.limit) << c.commandLine;
        EXPECT_EQ(log.HasLine("Switching to windowed mode"), std::string(c.commandLine) == "/w");
        EXPECT_EQ(log.CountLines("Reading m_Settings"), 1u);
    }
}

// BindDeviceTuning leaves a set MultipassDepthBias alone and gives it -0.00001 when unset. It
// passes the value to the omni depth bias, and a later change reaches that bias once FireCallbacks
// runs.
TEST(FrameStart, MultipassDepthBiasHasItsOwnDefault)
{
    const struct
    {
        bool bSet;
        float value;
    } cases[] = {{false, -0.00001f}, {true, 0.25f}};
    for (const auto& c : cases)
    {
        CTestFrame frame;
        if (c.bSet)
            *frame.m_Tuning.GetValuePtr("MultipassDepthBias") = c.value;
        frame.BindDeviceTuning();
        EXPECT_FLOAT_EQ(*frame.m_Tuning.GetValuePtr("MultipassDepthBias"), c.value);
        EXPECT_FLOAT_EQ(GetOmniDepthBias(), c.value);
        // Changes from the panel reach the materials.
        *frame.m_Tuning.GetValuePtr("MultipassDepthBias") = 0.5f;
        frame.m_Tuning.FireCallbacks("MultipassDepthBias");
        EXPECT_FLOAT_EQ(GetOmniDepthBias(), 0.5f);
    }
}

// Both settings program names are deleted from the system folder first, so the first case finds
// neither and logs failure with the name with blanks. The second case copies the test program
// under the underscore name, which the child then opens.
TEST(FrameStart, TheSettingsProgramStartsAfterTheLoop)
{
    CRegistryValue logs(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir");
    const std::string folder = FullPath(TestFiles::MakeCleanFolder("open-settings"));
    logs.SetText(folder);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string withBlanks = std::string(system) + "\\FrameTest 3D Screensaver.scr";
    const std::string withUnderscores = std::string(system) + "\\FrameTest_3D_Screensaver.scr";
    DeleteFileA(withBlanks.c_str());
    DeleteFileA(withUnderscores.c_str());

    struct TCase
    {
        const char* what;
        const char* copyTo;     // the stand-in settings program; null: none
        std::string line;
    } const cases[] = {
        {"no settings program", nullptr, "Opening settings window: " + withBlanks + " ... failed (2)"},
        // "C:" is NTFS here: the name with underscores is taken when it exists.
        {"the name with underscores", "FrameTest_3D_Screensaver.scr",
         "Opening settings window: " + withUnderscores + " ... succeeded"},
    };
    for (const TCase& c : cases)
    {
        if (c.copyTo)
        {
            ASSERT_TRUE(CopyFileA(GetSiblingProgramPath("FrameTestProgram.exe").c_str(),
                                  (std::string(system) + "\\" + c.copyTo).c_str(), FALSE));
        }
        const TChildResult result =
            RunChildProgram(GetSiblingProgramPath("FrameTestProgram.exe"), "--open-settings", folder, 120000);
        // ASSERT stops the case if the child could not start, since its log would then show
        // nothing.
        ASSERT_TRUE(result.bStarted) << c.what << ": error " << result.startError;
        EXPECT_TRUE(result.bFinished) << c.what;
        EXPECT_EQ(result.exitCode, 0u) << c.what;
        const std::vector<std::string> lines = CLogCapture::SplitLog(TestFiles::ReadFile(folder + "\\FrameTest.log"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.what;
    }
    // Removes the copy the second case left in the system folder.
    DeleteFileA(withUnderscores.c_str());
}
