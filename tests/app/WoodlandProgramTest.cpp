// The screensaver program as a whole, run as a child under Xvfb: its switches,
// the settings it reads from the registry (set with Wine's reg.exe), the log
// it writes and the pictures it saves. Every run has a time-out; a message
// box is answered from outside.
#include <windows.h>

#include <d3dx9.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRunSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"

namespace
{
const char MakerKey[] = "Software\\Velmora";
const char ProductKey[] = "Software\\Velmora\\Tarnholm 3D Screensaver";
// A guard against a run that hangs, not a speed limit: a woodland run on a
// loaded machine has taken four minutes.
const DWORD RunTimeoutMs = 600000;
// The product's clear colour.
const int Background[3] = {101, 124, 152};
// A run that saves one screenshot after four seconds of frames.
const char ScreenshotRun[] = "/TESTINGMODE=1,4,1";
// A run that loads the woodland, saves its picture before any frame and
// ends: for tests of the log, the settings read and the exit code. Without
// a second of frames a run costs little more than its load.
const char LoadOnlyRun[] = "/TESTINGMODE=1,0,1";

// A command-line argument in quotes: backslashes before the closing quote
// are doubled, so that they stay backslashes.
std::string Quoted(const std::string& text)
{
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\')
        ++trailing;
    return "\"" + text + std::string(trailing, '\\') + "\"";
}

std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

struct TRun
{
    TChildResult result;
    std::string work;                 // the run's working folder
    bool bLogWritten = false;
    std::vector<std::string> log;     // without stamps
};

int FindLine(const TRun& run, const std::string& prefix, int from = 0)
{
    return FindLogLine(run.log, prefix, from);
}

int CountLines(const TRun& run, const std::string& prefix)
{
    return CountLogLines(run.log, prefix);
}

std::string WindowText(HWND hWnd)
{
    char text[4096] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    return text;
}

// Every product setting and maker value is the test's own: the whole maker
// key comes back as it was afterwards.
class CProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pKeys.reset(new CRegistryKeySnapshot(HKEY_LOCAL_MACHINE, MakerKey));
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, ProductKey);
        for (const char* name : {"DisableLogging", "LogsRootDir", "EnableShowFPS", "EnableVSync", "CustomFPSLimit",
                                 "EnableVideoRecording"})
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, MakerKey, name);
    }
    void TearDown() override { m_pKeys.reset(); }

    // A product setting as the settings program stores it ("2: 1").
    void SetSetting(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(RunReg("add \"HKLM\\" + std::string(ProductKey) + "\" /v " + name + " /t REG_SZ /d " + Quoted(text) +
                           " /f"))
            << name;
    }
    void SetMakerValue(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(RunReg("add \"HKLM\\" + std::string(MakerKey) + "\" /v " + name + " /t REG_SZ /d " + Quoted(text) +
                           " /f"))
            << name;
    }

    // Runs the program in a fresh folder of the test's; `whileRunning` acts
    // on it meanwhile. The log is read from logPath (default: the system folder).
    TRun Run(const std::string& arguments, const std::function<void(CChildProcess&)>& whileRunning = nullptr,
             const std::string& logPath = SystemLogPath())
    {
        return RunIn("run-" + std::to_string(++m_nRuns), arguments, whileRunning, logPath, m_Prepare);
    }

    // The same in the named folder, prepared by `prepare`.
    static TRun RunIn(const std::string& folder, const std::string& arguments,
                      const std::function<void(CChildProcess&)>& whileRunning, const std::string& logPath,
                      const std::function<void(const std::string& work)>& prepare)
    {
        TRun run;
        run.work = FullPath(TestFiles::MakeCleanFolder(folder));
        if (prepare)
            prepare(run.work);
        DeleteFileA(SystemLogPath().c_str());
        DeleteFileA(logPath.c_str());
        CChildProcess child;
        if (!child.Start(ProgramPath(), arguments, run.work))
            return run;
        if (whileRunning)
            whileRunning(child);
        run.result = child.Finish(RunTimeoutMs);
        run.bLogWritten = TestFiles::Exists(logPath);
        run.log = CLogCapture::SplitLog(TestFiles::ReadFile(logPath));
        return run;
    }

    // The run's screenshot as pixels; false when it is missing or unreadable.
    bool ReadScreenshot(const TRun& run, CD3DTestDevice::TPixels* pPixels)
    {
        IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
        const std::string path = run.work + "\\Tarnholm01.jpg";
        D3DXIMAGE_INFO info;
        if (!pDevice || FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
            return false;
        IDirect3DSurface9* pSurface = nullptr;
        if (FAILED(pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                        &pSurface, nullptr)))
            return false;
        const bool bRead =
            SUCCEEDED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                               nullptr)) &&
            CD3DTestDevice::ReadSurface(pDevice, pSurface, pPixels);
        pSurface->Release();
        return bRead;
    }

    // Every pixel of the rectangle within JPEG tolerance of the colour.
    static bool AllNear(const CD3DTestDevice::TPixels& pixels, UINT left, UINT top, UINT right, UINT bottom,
                        const int colour[3], int tolerance = 6)
    {
        for (UINT y = top; y < bottom; ++y)
        {
            for (UINT x = left; x < right; ++x)
            {
                const uint32_t p = pixels.At(x, y);
                const int channels[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                         static_cast<int>(p & 0xFF)};
                for (int c = 0; c < 3; ++c)
                {
                    if (std::abs(channels[c] - colour[c]) > tolerance)
                        return false;
                }
            }
        }
        return true;
    }

    // How many pixels of the rectangle differ from the other picture's by
    // more than JPEG's blur.
    static size_t CountDifferent(const CD3DTestDevice::TPixels& a, const CD3DTestDevice::TPixels& b, UINT left,
                                 UINT top, UINT right, UINT bottom, int tolerance = 24)
    {
        size_t different = 0;
        for (UINT y = top; y < bottom; ++y)
        {
            for (UINT x = left; x < right; ++x)
            {
                const uint32_t p = a.At(x, y), q = b.At(x, y);
                for (int shift = 0; shift <= 16; shift += 8)
                {
                    if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) >
                        tolerance)
                    {
                        ++different;
                        break;
                    }
                }
            }
        }
        return different;
    }

    // The screenshot run with an empty product key and none of the maker's
    // values, made once per program and kept with its log and picture in a
    // folder of its own: the tests that compare against it (or repeat it)
    // share it, as testing-mode runs draw the same frames (the build runs
    // them in one process). A test asks for it before it sets anything.
    static const TRun& PlainRun()
    {
        static TRun s_Plain;
        static bool s_bMade = false;
        if (!s_bMade)
        {
            s_bMade = true;
            s_Plain = RunIn("plain", ScreenshotRun, nullptr, SystemLogPath(), nullptr);
        }
        return s_Plain;
    }

    // The plain run's woodland as pixels.
    const CD3DTestDevice::TPixels& PlainPicture()
    {
        static CD3DTestDevice::TPixels s_Plain;
        if (s_Plain.data.empty())
        {
            const TRun& run = PlainRun();
            EXPECT_EQ(run.result.exitCode, 0u) << "the shared plain run in " << run.work;
            EXPECT_TRUE(ReadScreenshot(run, &s_Plain)) << "the shared plain run in " << run.work;
        }
        return s_Plain;
    }

    // The debug overlay reads its font from the current folder; the program's
    // lies beside it.
    static void PlaceOverlayFont(const std::string& work)
    {
        const std::string program = ProgramPath();
        const std::string folder = program.substr(0, program.find_last_of('\\') + 1);
        CopyFileA((folder + "SmallFont.fnt").c_str(), (work + "\\SmallFont.fnt").c_str(), FALSE);
    }

    std::function<void(const std::string& work)> m_Prepare;

private:
    std::unique_ptr<CRegistryKeySnapshot> m_pKeys;
    int m_nRuns = 0;
};

const int Black[3] = {0, 0, 0};
}  // namespace

TEST_F(CProgramTest, ATestingModeRunDrawsTheWoodlandAndLogsItsStartAndEnd)
{
    SetSetting("GraphicsQuality", "2: 3");
    m_Prepare = PlaceOverlayFont;
    const TRun run = Run(ScreenshotRun);
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 0u);
    ASSERT_TRUE(run.bLogWritten);

    // The header first, then the start, the woodland's loading and the end in their order.
    ASSERT_GE(run.log.size(), 3u);
    EXPECT_EQ(run.log[0].compare(0, 28, "Tarnholm 3D Screensaver 1.0 "), 0) << run.log[0];
    EXPECT_EQ(run.log[1], "Architecture: x86");
    ASSERT_EQ(run.log[2].size(), std::string("Build Hash: tarnholm_").size() + 12) << run.log[2];
    EXPECT_EQ(run.log[2].compare(0, 21, "Build Hash: tarnholm_"), 0) << run.log[2];
    for (size_t i = 21; i < run.log[2].size(); ++i)
        EXPECT_TRUE(isxdigit(static_cast<unsigned char>(run.log[2][i]))) << run.log[2];

    int at = 3;
    for (const char* line :
         {"Installation directory: ", "Reading m_Settings", "Reading m_Settings", "Setting graphics quality: 3",
          "Setting desktop resolution: 1280x720xD3DFMT_X8R8G8B8", "Supported texture formats for D3DFMT_X8R8G8B8:",
          "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:",
          "Supported render target texture formats for D3DFMT_X8R8G8B8:", "Loading scene...", "Init cameras",
          "Init sounds", "Init skybox", "Loading Skybox2048.sss", "Init leaves", "Init grass", "Init sun rays",
          "Total video memory used: ", "Average FPS: ", "Deleting resources...", "Delete m_pMainScene",
          "Delete sounds", "Releasing DirectSound", "Releasing managers", "Deleting resources completed"})
    {
        const int found = FindLine(run, line, at);
        EXPECT_GE(found, at) << "\"" << line << "\" after line " << at;
        if (found >= 0)
            at = found + 1;
    }
    const int fps = FindLine(run, "Average FPS: ");
    ASSERT_GE(fps, 0);
    EXPECT_GT(atof(run.log[fps].c_str() + 13), 0.0) << run.log[fps];
    EXPECT_EQ(CountLines(run, "Warning: Can't load m_Settings!"), 0);
    // The music player's optional library is not installed.
    for (const std::string& line : run.log)
    {
        if (line != "Loading bass library FAILED!")
        {
            EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
        }
    }

    // The woodland fills the screen: hardly a pixel keeps the clear colour.
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(ReadScreenshot(run, &pixels));
    EXPECT_EQ(pixels.width, 1280u);
    EXPECT_EQ(pixels.height, 720u);
    size_t background = 0;
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x)
            background += AllNear(pixels, x, y, x + 1, y + 1, Background, 2) ? 1 : 0;
    EXPECT_LT(background, pixels.data.size() / 100);
}

TEST_F(CProgramTest, BelowMiddleQualityTheWoodlandLoadsWithoutLeavesAndSmaller)
{
    struct TCase
    {
        const char* quality;
        const char* highQualityTextures;
        bool leaves;
    } const cases[] = {{"2: 1", "2: 1", false}, {"2: 2", "2: 0", true}};
    double loadedTextures[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i)
    {
        const TCase& c = cases[i];
        SetSetting("GraphicsQuality", c.quality);
        SetSetting("HighQualityTextures", c.highQualityTextures);
        const TRun run = Run("/TESTINGMODE=1,1,1");
        EXPECT_EQ(run.result.exitCode, 0u) << c.quality;
        EXPECT_EQ(FindLine(run, "Init leaves") >= 0, c.leaves) << c.quality;
        EXPECT_GE(FindLine(run, "Loading Skybox1024.sss"), 0) << c.quality;
        EXPECT_EQ(FindLine(run, "Loading Skybox2048.sss"), -1) << c.quality;
        EXPECT_GE(FindLine(run, "Init sun rays"), 0) << c.quality;
        const int loaded = FindLine(run, " loaded textures: ");
        ASSERT_GE(loaded, 0) << c.quality;
        loadedTextures[i] = atof(run.log[loaded].c_str() + 18);
    }
    // Both figures hold the same 1024-pixel sky box at full size, which is
    // most of them; the woodland's own textures add a quarter of their
    // full-size bytes at level 1 and all of them at level 2 (the render tests
    // measure them one by one).
    EXPECT_GT(loadedTextures[0], 0.0);
    EXPECT_GT(loadedTextures[1] - loadedTextures[0], 2.0) << loadedTextures[0] << " " << loadedTextures[1];
}

TEST_F(CProgramTest, AStoredVideoModeIsSet)
{
    SetSetting("UseDesktopRes", "2: 0");
    SetSetting("ModeWidth", "2: 1280");
    SetSetting("ModeHeight", "2: 720");
    SetSetting("ModeFormat", "2: 22");
    const TRun run = Run("/TESTINGMODE=1,1,1");
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_GE(FindLine(run, "Setting video mode: 1280x720xD3DFMT_X8R8G8B8"), 0);
    EXPECT_EQ(FindLine(run, "Warning: Can't load m_Settings!"), -1);
}

TEST_F(CProgramTest, WidescreenEmulationLetterboxesTheScene)
{
    // A 4:3 monitor shown at 1280 x 720: the 1.6 picture is 600 rows high.
    SetSetting("WidescreenMode", "2: 1");
    SetSetting("MonitorAspectRatio", "2: 1");
    const TRun run = Run(ScreenshotRun);
    EXPECT_EQ(run.result.exitCode, 0u);
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(ReadScreenshot(run, &pixels));
    // JPEG rings across the two edges, as far as the 16-row blocks around
    // them reach (rows 48 to 63 and 656 to 671), by however much the picture
    // beside them asks: the bars are black beyond those blocks, the woodland
    // lies between.
    EXPECT_TRUE(AllNear(pixels, 0, 0, 1280, 48, Black));
    EXPECT_FALSE(AllNear(pixels, 0, 64, 1280, 656, Black, 24));
    EXPECT_TRUE(AllNear(pixels, 0, 672, 1280, 720, Black));
}

TEST_F(CProgramTest, TheFrameRateShowsOnlyWhereTheMakerAllowsIt)
{
    struct TCase
    {
        const char* showFPS;
        const char* newFont;      // the file "newfont.fnt" in the working folder; null: none
        bool bText;
    } const cases[] = {
        // A font file cut short: the program's own font draws.
        {"2: 1", "fnt0\x01\0\0\0", true},
        // A float value is not the setting.
        {"1: 1", nullptr, false},
    };
    const CD3DTestDevice::TPixels& plain = PlainPicture();
    ASSERT_FALSE(plain.data.empty()) << "no picture from the shared plain run in " << PlainRun().work;
    SetMakerValue("EnableShowFPS", "1");
    for (const TCase& c : cases)
    {
        SetSetting("ShowFPS", c.showFPS);
        m_Prepare = [&c](const std::string& work) {
            if (c.newFont)
                TestFiles::WriteFile(work + "\\newfont.fnt", std::string(c.newFont, 8));
        };
        const TRun run = Run(ScreenshotRun);
        EXPECT_EQ(run.result.exitCode, 0u) << c.showFPS;
        CD3DTestDevice::TPixels pixels;
        ASSERT_TRUE(ReadScreenshot(run, &pixels));
        // The text sits at the top left; the rest is the woodland as always.
        EXPECT_EQ(CountDifferent(pixels, plain, 0, 0, 200, 40) > 20, c.bText) << c.showFPS;
        EXPECT_LT(CountDifferent(pixels, plain, 0, 60, 1280, 720), 20u) << c.showFPS;
    }
}

TEST_F(CProgramTest, TheLogGoesWhereTheMakersKeySays)
{
    // Switched off only by exactly "1".
    for (const char* text : {"1", "1 "})
    {
        SetMakerValue("DisableLogging", text);
        const TRun run = Run(LoadOnlyRun);
        EXPECT_EQ(run.result.exitCode, 0u) << text;
        EXPECT_EQ(run.bLogWritten, std::string(text) != "1") << text;
    }
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, MakerKey, "DisableLogging");

    // In LogsRootDir, with or without the backslash: one file there.
    const std::string folder = FullPath(TestFiles::MakeCleanFolder("logs"));
    for (const std::string& root : {folder, folder + "\\"})
    {
        SetMakerValue("LogsRootDir", root);
        const TRun run = Run(LoadOnlyRun, nullptr, folder + "\\Tarnholm.log");
        EXPECT_EQ(run.result.exitCode, 0u) << root;
        EXPECT_TRUE(run.bLogWritten) << root;
        EXPECT_FALSE(TestFiles::Exists(SystemLogPath())) << root;
        EXPECT_GE(FindLine(run, "Deleting resources completed"), 0) << root;
    }

    // A folder no file can be made in: no log at all, and the run goes on.
    SetMakerValue("LogsRootDir", "C:\\" + std::string(3000, 'a'));
    const TRun run = Run(LoadOnlyRun);
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_FALSE(run.bLogWritten);
    EXPECT_TRUE(TestFiles::Exists(run.work + "\\Tarnholm01.jpg"));
}

TEST_F(CProgramTest, HostileSettingsLeaveTheRunGoingWithOneLineEach)
{
    // Made before the settings below.
    const CD3DTestDevice::TPixels& plain = PlainPicture();
    ASSERT_FALSE(plain.data.empty()) << "no picture from the shared plain run in " << PlainRun().work;
    HKEY hProduct = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hProduct,
                              nullptr),
              ERROR_SUCCESS);
    SetRegistryValueExactly(hProduct, "GammaControl", REG_DWORD, std::string("\x10\0\0\0", 4));
    SetRegistryValueExactly(hProduct, "MonitorAspectRatio", REG_BINARY, "2: 1");
    SetRegistryValueExactly(hProduct, "WidescreenMode", REG_SZ, "");
    SetRegistryValueExactly(hProduct, "ShowFPS", REG_SZ, "2: 1");   // no terminating zero
    SetRegistryValueExactly(hProduct, "HighQualityTextures", REG_SZ, "2: " + std::string(64 * 1024, '9'));
    SetRegistryValueExactly(hProduct, "DisableSound", REG_SZ, std::string("2: abc\0", 7));
    SetRegistryValueExactly(hProduct, "CurMonitor", REG_SZ, std::string("2: 99\0", 6));
    SetRegistryValueExactly(hProduct, "AntialiasingQualityLevel", REG_SZ, std::string("2: 100000\0", 10));
    SetRegistryValueExactly(hProduct, "EnableAntialiasing", REG_SZ, std::string("2: 1\0", 5));
    SetRegistryValueExactly(hProduct, "Language", REG_SZ, "3: " + std::string(64 * 1024, 'x'));
    RegCloseKey(hProduct);
    HKEY hMaker = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, KEY_ALL_ACCESS, &hMaker), ERROR_SUCCESS);
    SetRegistryValueExactly(hMaker, "EnableShowFPS", REG_SZ, "1");   // no terminating zero
    SetRegistryValueExactly(hMaker, "DisableLogging", REG_DWORD, std::string("\x01\0\0\0", 4));
    SetRegistryValueExactly(hMaker, "CustomFPSLimit", REG_SZ, std::string("abc\0", 4));
    SetRegistryValueExactly(hMaker, "EnableVSync", REG_BINARY, "1");
    RegCloseKey(hMaker);
    // A "newfont.fnt" that is no font at all: the program's own draws.
    m_Prepare = [](const std::string& work) { TestFiles::WriteFile(work + "\\newfont.fnt", "info face=\"x\"\n"); };

    const TRun run = Run(ScreenshotRun);
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 0u);
    ASSERT_TRUE(run.bLogWritten);
    EXPECT_GE(FindLine(run, "Deleting resources completed"), 0);
    EXPECT_EQ(CountLines(run, "Warning: CustomFPSLimit"), 1);
    // CurMonitor 99 names no adapter: the first one renders.
    EXPECT_GE(FindLine(run, "Setting desktop resolution: 1280x720xD3DFMT_X8R8G8B8"), 0);
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(ReadScreenshot(run, &pixels));
    EXPECT_GT(CountDifferent(pixels, plain, 0, 0, 200, 40), 20u);
    // Antialiasing is on here: the edges of trunks and leaves differ from
    // the plain run's, the picture does not.
    EXPECT_LT(CountDifferent(pixels, plain, 0, 60, 1280, 720), pixels.data.size() / 100);

    SetSetting("CurMonitor", "2: -1");
    const TRun negative = Run(LoadOnlyRun);
    EXPECT_EQ(negative.result.exitCode, 0u);
    EXPECT_GE(FindLine(negative, "Deleting resources completed"), 0);
}

TEST_F(CProgramTest, TheMissingResourceBoxSpeaksTheUsersLanguage)
{
    struct TCase
    {
        const char* language;
        const char* arguments;
        const char* text;
        const char* caption;
    } const cases[] = {
        {"3: de", "/SHOWNORES", "Die Ressourcendatei wurde nicht gefunden! Bitte installieren Sie den "
                                "Bildschirmschoner neu.",
         "Fehler!"},
        {"3: DE", "/SHOWEXCEPTION /SHOWNORES", "Can't find the resource file! Please reinstall screensaver.",
         "Error!"},
    };
    for (const TCase& c : cases)
    {
        SetSetting("Language", c.language);
        std::string text, caption;
        bool bOtherWindow = false;
        const TRun run = Run(c.arguments, [&](CChildProcess& child) {
            for (int i = 0; i < 1200 && child.IsRunning(); ++i)
            {
                const std::vector<HWND> boxes = WindowsOf(child.GetId(), "#32770");
                if (!boxes.empty() && IsWindowVisible(boxes[0]))
                {
                    caption = WindowText(boxes[0]);
                    char body[1024] = {};
                    GetDlgItemTextA(boxes[0], 0xFFFF, body, sizeof(body));
                    text = body;
                    bOtherWindow = !WindowsOf(child.GetId(), "Direct3D Window").empty();
                    SendMessageA(boxes[0], WM_COMMAND, IDOK, 0);
                    break;
                }
                Sleep(100);
            }
        });
        EXPECT_TRUE(run.result.bFinished) << c.arguments;
        EXPECT_EQ(run.result.exitCode, 0u) << c.arguments;
        EXPECT_EQ(text, c.text) << c.arguments;
        EXPECT_EQ(caption, c.caption) << c.arguments;
        EXPECT_FALSE(bOtherWindow) << c.arguments;
        EXPECT_FALSE(run.bLogWritten) << c.arguments;
    }
}

TEST_F(CProgramTest, ACrashReportCopyOffersTheReportWithoutTheProgramsWindow)
{
    bool bD3DWindow = false;
    bool bDialog = false;
    const TRun run = Run("/SHOWEXCEPTION", [&](CChildProcess& child) {
        for (int i = 0; i < 3000 && child.IsRunning(); ++i)
        {
            bD3DWindow = bD3DWindow || !WindowsOf(child.GetId(), "Direct3D Window").empty();
            const std::vector<HWND> dialogs = WindowsOf(child.GetId(), "#32770");
            if (!dialogs.empty() && IsWindowVisible(dialogs[0]) && GetDlgItem(dialogs[0], 202))
            {
                bDialog = true;
                // "Don't send".
                PostMessageA(dialogs[0], WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
                break;
            }
            Sleep(20);
        }
    });
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 1u);
    EXPECT_TRUE(bDialog);
    EXPECT_FALSE(bD3DWindow);
}

TEST_F(CProgramTest, TheWallpaperRunsWindowedUnderItsOwnName)
{
    // This prefix reports Windows 7 without desktop composition, and the
    // desktop renderers that show such a wallpaper are not in the program
    // yet: its start ends at the base's box, after the frame's part.
    std::string title, box;
    const TRun run = Run("/w", [&](CChildProcess& child) {
        for (int i = 0; i < 2400 && child.IsRunning(); ++i)
        {
            const std::vector<HWND> boxes = WindowsOf(child.GetId(), "#32770");
            if (!boxes.empty() && IsWindowVisible(boxes[0]))
            {
                const std::vector<HWND> windows = WindowsOf(child.GetId(), "Direct3D Window");
                if (!windows.empty())
                    title = WindowText(windows[0]);
                char body[1024] = {};
                GetDlgItemTextA(boxes[0], 0xFFFF, body, sizeof(body));
                box = body;
                SendMessageA(boxes[0], WM_COMMAND, IDOK, 0);
                break;
            }
            Sleep(100);
        }
    });
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(box, "Failed to setup wallpaper");
    EXPECT_EQ(run.result.exitCode, 1u);
    EXPECT_EQ(title.compare(0, 34, "Tarnholm 3D Animated Wallpaper(c) "), 0) << title;
    EXPECT_EQ(title.size() > 8 ? title.substr(title.size() - 8) : title, " Velmora") << title;
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log[0].substr(0, 35), "Tarnholm 3D Animated Wallpaper 1.0 ");
    EXPECT_GE(FindLine(run, "Switching to windowed mode"), 0);
}

TEST_F(CProgramTest, SwitchesElsewhereChangeNothing)
{
    // "/a" outside the wallpaper, and a 32 KB command line with a switch
    // inside a path: a screensaver run like any other.
    std::string path = "\"C:\\wood/a/" + std::string(32000, 'x') + "\"";
    for (const std::string& arguments : {"/a " + std::string(LoadOnlyRun), std::string(LoadOnlyRun) + " " + path})
    {
        CRegistryValue autorun(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                               "VelmoraAnimatedWallpaper");
        autorun.Remove();
        const TRun run = Run(arguments);
        EXPECT_EQ(run.result.exitCode, 0u) << arguments.substr(0, 30);
        EXPECT_EQ(FindLine(run, "Switching to windowed mode"), -1);
        EXPECT_GE(FindLine(run, "Setting desktop resolution: 1280x720xD3DFMT_X8R8G8B8"), 0);
        DWORD type = 0;
        std::string bytes;
        EXPECT_FALSE(ReadRegistryValueBytes(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                            "VelmoraAnimatedWallpaper", &type, &bytes));
    }
}

TEST_F(CProgramTest, TestingRunsAreRepeatable)
{
    const TRun& first = PlainRun();
    const TRun second = Run(ScreenshotRun);
    EXPECT_EQ(first.result.exitCode, 0u) << "the shared plain run in " << first.work;
    EXPECT_EQ(second.result.exitCode, 0u);
    const std::string a = TestFiles::ReadFile(first.work + "\\Tarnholm01.jpg");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, TestFiles::ReadFile(second.work + "\\Tarnholm01.jpg"));
}

TEST_F(CProgramTest, AnUnreadableFrameRateLimitIsOneLine)
{
    SetMakerValue("CustomFPSLimit", "abc");
    const TRun run = Run(LoadOnlyRun);
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_EQ(CountLines(run, "Warning: CustomFPSLimit"), 1);
    EXPECT_GE(FindLine(run, "Deleting resources completed"), 0);
}

namespace
{
std::string ProductValue(const char* name)
{
    std::string text;
    DWORD type = 0;
    if (!ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, ProductKey, name, &type, &text))
        return "(none)";
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Runs under the keyboard with the user's pictures folder pointed at a
// folder of the test's (restored afterwards).
class CInputProgramTest : public CProgramTest
{
protected:
    void SetUp() override
    {
        CProgramTest::SetUp();
        m_Pictures = FullPath(TestFiles::MakeCleanFolder("pictures"));
        m_pPictures.reset(new CRegistryValue(HKEY_CURRENT_USER, ShellFolders, "My Pictures"));
        m_pPictures->SetText(m_Pictures);
    }
    void TearDown() override
    {
        m_pPictures.reset();
        CProgramTest::TearDown();
    }

    static constexpr const char* ShellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::string m_Pictures;
    std::unique_ptr<CRegistryValue> m_pPictures;
};
}  // namespace

TEST_F(CInputProgramTest, NoKeyEndsTheLoadingHotKeysRunOnAndPTakesNumberedScreenshots)
{
    bool bLoadingKey = false, bHotKeys = false, bFirst = false, bSecond = false;
    const TRun run = Run("", [&](CChildProcess& child) {
        EXPECT_TRUE(WaitForLog(child, "Loading scene..."));
        EXPECT_TRUE(FocusProgram());
        Xdotool("key q");
        bLoadingKey = WaitForLog(child, "Total video memory used: ") && RunsOn(child);
        FocusProgram();
        Xdotool("key F1");
        Xdotool("key Print");
        Xdotool("key p");
        bFirst = WaitForFile(child, m_Pictures + "\\Tarnholm Screenshot 01.jpg");
        Xdotool("key p");
        bSecond = WaitForFile(child, m_Pictures + "\\Tarnholm Screenshot 02.jpg");
        bHotKeys = RunsOn(child);
        Xdotool("key q");
        EndIfStillRunning(child);
    });
    EXPECT_TRUE(bLoadingKey);
    EXPECT_TRUE(bFirst);
    EXPECT_TRUE(bSecond);
    EXPECT_TRUE(bHotKeys);
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_GE(FindLine(run, "Deleting resources completed"), 0);

    // Of the display mode's size, and no black picture.
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA((m_Pictures + "\\Tarnholm Screenshot 01.jpg").c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 1280u);
    EXPECT_EQ(info.Height, 720u);
    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                   &pSurface, nullptr),
              D3D_OK);
    CD3DTestDevice::TPixels pixels;
    EXPECT_EQ(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr,
                                       (m_Pictures + "\\Tarnholm Screenshot 01.jpg").c_str(), nullptr,
                                       D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    EXPECT_TRUE(CD3DTestDevice::ReadSurface(pDevice, pSurface, &pixels));
    pSurface->Release();
    ASSERT_FALSE(pixels.data.empty());
    EXPECT_FALSE(AllNear(pixels, 0, 0, pixels.width, pixels.height, Black, 24));
}

const char PostedMoves[] = "(two posted moves)";

TEST_F(CInputProgramTest, WhatEndsTheScreensaverAndWhatItWritesBack)
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string settingsProgram = std::string(system) + "\\Tarnholm 3D Screensaver.scr";
    struct TCase
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> settings;
        const char* makerShowFPS;        // EnableShowFPS; null: absent
        std::vector<const char*> keys;   // xdotool commands after the first frame
        bool bEndsByItself;              // else a "key q" ends it afterwards
        const char* logLine;             // a line the run logs once; null: none
        const char* logContains;         // and a text in that line
        bool bPicturesFile;              // the pictures folder names a file
        bool bStealFocus;                // a window of the test takes the focus
        const char* value;               // product value written back; null: none
        const char* expected;
    } const cases[] = {
        {"Ctrl+F1", {}, nullptr, {"key ctrl+F1"}, true, nullptr, nullptr, false, false, nullptr, nullptr},
        {"a click", {}, nullptr, {"click 1"}, true, nullptr, nullptr, false, false, nullptr, nullptr},
        // Moves are posted to the window: a pointer moved with xdotool
        // reached no window procedure under this Wine. The first move after
        // the first frame only tells where the pointer is.
        {"a move by default", {}, nullptr, {PostedMoves}, false, nullptr, nullptr, false, false, nullptr,
         nullptr},
        {"a move when asked", {{"DisableOnMouseActivate", "2: 0"}}, nullptr,
         {PostedMoves}, true,
         nullptr, nullptr, false, false, nullptr, nullptr},
        {"S", {}, nullptr, {"key s"}, true, "Opening settings window: ", "succeeded", false, false, nullptr, nullptr},
        {"F", {{"ShowFPS", "2: 0"}}, "1", {"key f"}, false, nullptr, nullptr, false, false, "ShowFPS", "2: 1"},
        {"F twice", {{"ShowFPS", "2: 0"}}, "1", {"key f", "key f"}, false, nullptr, nullptr, false, false, "ShowFPS",
         "2: 0"},
        {"W", {{"MonitorAspectRatio", "2: 1"}}, nullptr, {"key w"}, false, nullptr, nullptr, false, false,
         "WidescreenMode", "2: 1"},
        {"P into a file", {}, nullptr, {"key p"}, false, "Screenshot failed: ", "could not be created", true, false,
         nullptr, nullptr},
        {"another window takes the focus", {}, nullptr, {}, true, "WM_ACTIVATE received. New foreground window: ",
         "Focus thief", false, true, nullptr, nullptr},
    };
    for (const TCase& c : cases)
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey);
        for (const auto& setting : c.settings)
            SetSetting(setting.first, setting.second);
        if (c.makerShowFPS)
            SetMakerValue("EnableShowFPS", c.makerShowFPS);
        else
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, MakerKey, "EnableShowFPS");
        // A stand-in settings program, which ends at once without arguments.
        CopyFileA(GetSiblingProgramPath("FrameTestProgram.exe").c_str(), settingsProgram.c_str(), FALSE);
        const std::string file = m_Pictures + "\\not-a-folder";
        TestFiles::WriteFile(file, "x");
        m_pPictures->SetText(c.bPicturesFile ? file : m_Pictures);
        bool bFirstFrame = false, bRanOn = true;
        const TRun run = Run("", [&](CChildProcess& child) {
            bFirstFrame = WaitForLog(child, "Total video memory used: ");
            FocusProgram();
            for (const char* key : c.keys)
            {
                if (key != PostedMoves)
                {
                    Xdotool(key);
                    continue;
                }
                for (int x : {100, 110})
                {
                    for (HWND hWnd : WindowsOf(child.GetId(), "Direct3D Window"))
                        PostMessageA(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, 100));
                    Sleep(300);
                }
            }
            if (c.bStealFocus)
            {
                HWND hThief = CreateWindowExA(0, "STATIC", "Focus thief", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64,
                                              nullptr, nullptr, nullptr, nullptr);
                Xdotool("search --sync --onlyvisible --name ^Focus.thief$ windowfocus");
                for (int turn = 0; turn < 300 && child.IsRunning(); ++turn)
                {
                    MSG message;
                    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                        DispatchMessageA(&message);
                    Sleep(10);
                }
                DestroyWindow(hThief);
            }
            if (!c.bEndsByItself)
            {
                bRanOn = RunsOn(child);
                Xdotool("key q");
            }
            EndIfStillRunning(child, c.what);
        });
        EXPECT_TRUE(bFirstFrame) << c.what;
        EXPECT_TRUE(bRanOn) << c.what;
        EXPECT_TRUE(run.result.bFinished) << c.what;
        EXPECT_EQ(run.result.exitCode, 0u) << c.what;
        EXPECT_GE(FindLine(run, "Deleting resources completed"), 0) << c.what;
        if (c.logLine)
        {
            EXPECT_EQ(CountLines(run, c.logLine), 1) << c.what;
            const int line = FindLine(run, c.logLine);
            ASSERT_GE(line, 0) << c.what;
            EXPECT_NE(run.log[line].find(c.logContains), std::string::npos) << run.log[line];
        }
        if (c.value)
        {
            EXPECT_EQ(ProductValue(c.value), c.expected) << c.what;
        }
    }
    DeleteFileA(settingsProgram.c_str());
}

TEST_F(CInputProgramTest, TheLoadingScreenShowsTheLogoTheTextAndTheBar)
{
    // P every 300 ms until the first frame (the hot keys work while
    // loading): the pictures taken while the loading screen showed.
    int taken = 0;
    const TRun run = Run("", [&](CChildProcess& child) {
        EXPECT_TRUE(WaitForLog(child, "Loading scene..."));
        FocusProgram();
        bool bFirstFrame = false;
        while (child.IsRunning() && !bFirstFrame && taken < 200)
        {
            Xdotool("key p");
            Sleep(300);
            ++taken;
            const std::string log = TestFiles::ReadFile(SystemLogPath());
            bFirstFrame = log.find("Total video memory used: ") != std::string::npos;
        }
        // A load that outlasts the pictures: no key ends the loading, so Q
        // waits for the first frame.
        EXPECT_TRUE(bFirstFrame || WaitForLog(child, "Total video memory used: ")) << taken << " pictures";
        Sleep(1000);
        FocusProgram();
        Xdotool("key q");
        EndIfStillRunning(child);
    });
    EXPECT_EQ(run.result.exitCode, 0u);
    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(1280, 720, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &pSurface, nullptr),
              D3D_OK);
    // The first picture with the logo and the bar: the screen before them
    // is plain black.
    CD3DTestDevice::TPixels pixels;
    bool bFound = false;
    for (int number = 1; number <= taken && !bFound; ++number)
    {
        char name[64];
        snprintf(name, sizeof(name), "\\Tarnholm Screenshot %02i.jpg", number);
        const std::string path = m_Pictures + name;
        if (!TestFiles::Exists(path) ||
            FAILED(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                            nullptr)) ||
            !CD3DTestDevice::ReadSurface(pDevice, pSurface, &pixels))
            continue;
        bFound = !AllNear(pixels, 560, 200, 720, 280, Black, 40) && AllNear(pixels, 0, 0, 1280, 190, Black, 12);
    }
    pSurface->Release();
    ASSERT_TRUE(bFound) << taken << " pictures";
    ASSERT_EQ(pixels.width, 1280u);

    // The 960 x 480 logo at 720 / 1080: 640 x 320, centred at (320, 200),
    // with black above and beside it; the emblem's rim near its top centre.
    EXPECT_TRUE(AllNear(pixels, 0, 0, 1280, 190, Black, 12));
    EXPECT_TRUE(AllNear(pixels, 0, 200, 310, 520, Black, 12));
    EXPECT_TRUE(AllNear(pixels, 970, 200, 1280, 520, Black, 12));
    EXPECT_FALSE(AllNear(pixels, 560, 200, 720, 280, Black, 40));
    // "Loading... NN%" centred at (640, 564) in the progress text's grey.
    EXPECT_FALSE(AllNear(pixels, 560, 550, 720, 580, Black, 40));
    const int grey[3] = {110, 110, 110};
    size_t textGrey = 0;
    for (UINT y = 550; y < 580; ++y)
        for (UINT x = 540; x < 740; ++x)
            textGrey += AllNear(pixels, x, y, x + 1, y + 1, grey, 30) ? 1 : 0;
    EXPECT_GT(textGrey, 20u);
    // The bar's background from x 528 to 752 at y 599 (one or two rows),
    // grey 140 where it is not filled yet.
    size_t bar = 0;
    for (UINT x = 540; x < 740; ++x)
        bar += !AllNear(pixels, x, 597, x + 1, 601, Black, 40) ? 1 : 0;
    EXPECT_GT(bar, 150u);
    // The hot-key list at the left from y 605 on.
    EXPECT_FALSE(AllNear(pixels, 40, 600, 400, 720, Black, 40));
}

TEST_F(CInputProgramTest, F1LaysTheHotKeyListOverThePicture)
{
    const TRun& plain = PlainRun();
    const TRun help = Run(ScreenshotRun, [&](CChildProcess& child) {
        EXPECT_TRUE(WaitForLog(child, "Loading scene..."));
        FocusProgram();
        Xdotool("key F1");
    });
    EXPECT_EQ(plain.result.exitCode, 0u) << "the shared plain run in " << plain.work;
    EXPECT_EQ(help.result.exitCode, 0u);
    CD3DTestDevice::TPixels a, b;
    ASSERT_TRUE(ReadScreenshot(plain, &a));
    ASSERT_TRUE(ReadScreenshot(help, &b));
    // The list starts at (37, 100) of 1024 x 768 (46, 94 here), one row of
    // 16 pixels per listed key: F1, M, P and S on this wide screen.
    const UINT left = 30, top = 70, right = 520, bottom = 94 + 4 * 16 + 20;
    EXPECT_GT(CountDifferent(a, b, left, top, right, bottom), 200u);
    EXPECT_LT(CountDifferent(a, b, 0, 0, 1280, top), 20u);
    EXPECT_LT(CountDifferent(a, b, 0, bottom, 1280, 720), 20u);
    EXPECT_LT(CountDifferent(a, b, right, top, 1280, bottom), 20u);
    // The text has the help colour, the grey 110 of "LogoColorR/G/B", over
    // its black shadow.
    size_t helpColour = 0, shadow = 0;
    const int grey[3] = {110, 110, 110};
    for (UINT y = top; y < bottom; ++y)
        for (UINT x = left; x < right; ++x)
        {
            if (CountDifferent(a, b, x, y, x + 1, y + 1) == 0)
                continue;
            helpColour += AllNear(b, x, y, x + 1, y + 1, grey, 24) ? 1 : 0;
            shadow += AllNear(b, x, y, x + 1, y + 1, Black, 24) ? 1 : 0;
        }
    EXPECT_GT(shadow, 100u);
    EXPECT_GT(helpColour, 100u);
}
