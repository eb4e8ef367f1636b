// The screensaver program heard: a child run of 40 s on the paced sink (real
// time), closed by WM_CLOSE to its window, with the sound settings of each
// case in the product key. Its log tells what it loaded and released; the
// sink tells what a listener heard: the music (tonal) and the woodland's
// ambience (a noise bed), rising from silence with the opening fade.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRunSupport.h"
#include "SoundTestSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"

using namespace SoundTest;

namespace
{
const char MakerKey[] = "Software\\Velmora";
const char ProductKey[] = "Software\\Velmora\\Tarnholm 3D Screensaver";
const size_t Rate = 48000;
// A guard against a run that hangs, not a speed limit.
const DWORD RunTimeoutMs = 600000;
const DWORD ListenMs = 40000;

struct TRun
{
    TChildResult result;
    std::vector<std::string> log;
    std::vector<float> left, right;
    bool bFirstFrame = false;
};

int FindLine(const TRun& run, const std::string& prefix, int from = 0, bool bWhole = false)
{
    return FindLogLine(run.log, prefix, from, bWhole);
}

int CountLines(const TRun& run, const std::string& prefix)
{
    return CountLogLines(run.log, prefix);
}

// Levels of consecutive windows, the louder channel's.
std::vector<double> WindowLevels(const TRun& run, size_t window, size_t from = 0)
{
    std::vector<double> levels;
    for (size_t at = from; at + window <= run.left.size(); at += window)
        levels.push_back(std::max(RmsDb(run.left, at, at + window), RmsDb(run.right, at, at + window)));
    return levels;
}

// Spectral flatness (geometric over arithmetic mean of the power spectrum,
// 0 for a pure tone, near 1 for white noise) of the loud 8192-frame windows,
// averaged: music is tonal, the ambience a noise bed.
double Flatness(const TRun& run)
{
    const size_t n = 8192;
    double sum = 0.0;
    int windows = 0;
    for (size_t at = 0; at + n <= run.left.size(); at += 4 * n)
    {
        if (RmsDb(run.left, at, at + n) < -60.0)
            continue;
        std::vector<std::complex<double>> x(n);
        for (size_t i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * i / (n - 1));
            x[i] = (run.left[at + i] + run.right[at + i]) * 0.5 * hann;
        }
        // Iterative radix-2 transform.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(x[i], x[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const std::complex<double> w = std::polar(1.0, -2.0 * 3.14159265358979 / len);
            for (size_t i = 0; i < n; i += len)
            {
                std::complex<double> wk = 1.0;
                for (size_t k = 0; k < len / 2; ++k, wk *= w)
                {
                    const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
                    x[i + k] = u + v;
                    x[i + k + len / 2] = u - v;
                }
            }
        }
        // 50 Hz to 8 kHz.
        double logSum = 0.0, linSum = 0.0;
        size_t bins = 0;
        for (size_t k = n * 50 / Rate; k < n * 8000 / Rate; ++k)
        {
            const double p = std::norm(x[k]) + 1e-20;
            logSum += std::log(p);
            linSum += p;
            ++bins;
        }
        sum += std::exp(logSum / bins) / (linSum / bins);
        ++windows;
    }
    return windows ? sum / windows : -1.0;
}

class SoundProgram : public testing::Test
{
protected:
    void SetUp() override
    {
#if !defined(TARNHOLM_NO_SOUND_DEVICE)
        ASSERT_TRUE(CSink::IsConfigured());
#endif
        m_pKeys.reset(new CRegistryKeySnapshot(HKEY_LOCAL_MACHINE, MakerKey));
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, ProductKey);
    }
    void TearDown() override { m_pKeys.reset(); }

    void SetSetting(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(RunReg("add \"HKLM\\" + std::string(ProductKey) + "\" /v " + name + " /t REG_SZ /d \"" + text +
                           "\" /f"))
            << name;
    }

    // 40 s of the program on the paced sink, then WM_CLOSE to its window;
    // with arguments, a run that ends by itself.
    TRun Run(const std::string& arguments = "")
    {
        TRun run;
        const std::string work = TestFiles::MakeCleanFolder("run-" + std::to_string(++m_nRuns));
        char full[MAX_PATH] = {};
        GetFullPathNameA(work.c_str(), MAX_PATH, full, nullptr);
        DeleteFileA(SystemLogPath().c_str());
        // A run that never opens the sound device leaves the sink as it was.
        char sink[1024] = {};
        const DWORD length = GetEnvironmentVariableA("TARNHOLM_SOUND_SINK", sink, sizeof sink);
        if (length > 0 && length < sizeof sink)
            DeleteFileA((std::string("Z:") + sink).c_str());
        CChildProcess child;
        if (!child.Start(ProgramPath(), arguments, full))
            return run;
        if (!arguments.empty())
        {
            run.result = child.Finish(RunTimeoutMs);
            run.log = CLogCapture::SplitLog(TestFiles::ReadFile(SystemLogPath()));
            run.bFirstFrame = TestFiles::Exists(std::string(full) + "\\Tarnholm01.jpg");
            return run;
        }
        // The listening starts with the first frame: the log says when.
        const DWORD start = GetTickCount();
        while (child.IsRunning() && GetTickCount() - start < RunTimeoutMs / 2)
        {
            if (TestFiles::ReadFile(SystemLogPath()).find("Total video memory used") != std::string::npos)
            {
                run.bFirstFrame = true;
                break;
            }
            Sleep(200);
        }
        if (run.bFirstFrame)
            Sleep(ListenMs);
        for (HWND hWnd : WindowsOf(child.GetId(), "Direct3D Window"))
            PostMessageA(hWnd, WM_CLOSE, 0, 0);
        run.result = child.Finish(RunTimeoutMs);
        run.log = CLogCapture::SplitLog(TestFiles::ReadFile(SystemLogPath()));
        Sleep(500);
        CSink::Read(0, &run.left, &run.right);
        // Silence a starved mixer wrote is no part of the sound.
        const size_t inserted = RemoveZeroRuns(&run.left, &run.right, Rate / 2000);
        std::printf("%zu frames heard, %zu inserted by the mixer\n", run.left.size(), inserted);
        for (const std::string& line : run.log)
            if (line.compare(0, 13, "Loading index") == 0)
                std::printf("%s\n", line.c_str());
        return run;
    }

    static void ExpectCleanLog(const TRun& run, bool bDirectSound = true)
    {
        EXPECT_TRUE(run.result.bFinished);
        EXPECT_EQ(run.result.exitCode, 0u);
        EXPECT_EQ(CountLines(run, "Error in"), 0);
        EXPECT_EQ(CountLines(run, "Warning: DirectSound init failed!"), 0);
        int at = FindLine(run, "Delete sounds");
        EXPECT_GE(at, 0);
        EXPECT_GT(FindLine(run, "Releasing DirectSound"), at);
        if (!bDirectSound)
            return;
        for (const char* line : {"Releasing DirectSound", " Release g_pDSBPrimary", " Release g_pDSListener",
                                 " Release g_pDS"})
        {
            const int found = at < 0 ? -1 : FindLine(run, line, at, true);
            EXPECT_GT(found, at) << line;
            at = found;
        }
    }

private:
    std::unique_ptr<CRegistryKeySnapshot> m_pKeys;
    int m_nRuns = 0;
};
}  // namespace

#if defined(TARNHOLM_NO_SOUND_DEVICE)
// Without a sound device: both starts fail, each says so once, and the
// woodland runs silent to its end.
TEST_F(SoundProgram, WithoutASoundDeviceTheWoodlandRunsSilent)
{
    const TRun run = Run("/TESTINGMODE=1,4,1");
    EXPECT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_TRUE(run.bFirstFrame) << "no screenshot";
    EXPECT_EQ(CountLines(run, "Warning: DirectSound init failed!"), 2);
    EXPECT_EQ(CountLines(run, "Loading sound "), 0);
    EXPECT_GE(FindLine(run, "Average FPS: "), 0);
    EXPECT_EQ(CountLines(run, "Error in"), 0);
}
#else
TEST_F(SoundProgram, TheWoodlandSoundsRiseFromSilenceAndStayAudible)
{
    const TRun run = Run();
    ASSERT_TRUE(run.bFirstFrame);
    ExpectCleanLog(run);
    std::vector<std::string> loaded;
    for (const std::string& line : run.log)
        if (line.compare(0, 14, "Loading sound ") == 0)
            loaded.push_back(line.substr(14));
    // The woodland's order: the loops, then woodpecker, cuckoo, birds, crickets.
    std::vector<std::string> expected;
    for (const Shipped& sound : ShippedSounds())
        expected.push_back(sound.name);
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(CountLines(run, " SetDistanceFactor: 0.010000"), 1);
    // The sounds are set up while the woodland loads, between its cameras
    // and its sky box.
    const int sounds = FindLine(run, "Init sounds");
    EXPECT_GE(sounds, 0);
    EXPECT_GT(FindLine(run, "Loading sound ambient01.ogg"), sounds);
    EXPECT_GT(FindLine(run, "Init skybox"), FindLine(run, "Loading sound cricket_6.ogg"));

    ASSERT_GT(run.left.size(), 30 * Rate);
    // Not silent: most half seconds are heard, and no quiet stretch outlasts
    // a camera switch's dip (the tour's black time on either side).
    const std::vector<double> halves = WindowLevels(run, Rate / 2);
    size_t heard = 0, quietRun = 0, longestQuiet = 0;
    for (double level : halves)
    {
        heard += level > -60.0;
        quietRun = level > -60.0 ? 0 : quietRun + 1;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_GE(heard * 4, halves.size() * 3) << heard << " of " << halves.size();
    EXPECT_LE(longestQuiet, 12u);

    // Rising from silence.
    size_t first = 0;
    while (first < run.left.size() && run.left[first] == 0.0f && run.right[first] == 0.0f)
        ++first;
    const std::vector<double> seconds = WindowLevels(run, Rate, first);
    ASSERT_GE(seconds.size(), 8u);
    std::printf("seconds 1-3: %.1f %.1f %.1f dB\n", seconds[0], seconds[1], seconds[2]);
    EXPECT_LT(seconds[0], seconds[1]);
    EXPECT_LT(seconds[1], seconds[2]);
    const double opening = std::max(RmsDb(run.left, first, first + Rate / 2), RmsDb(run.right, first, first + Rate / 2));
    double later = 0.0;
    for (size_t s = 4; s < 8; ++s)
        later += seconds[s] / 4.0;
    std::printf("first half second %.1f dB, seconds 4-8 %.1f dB\n", opening, later);
    // The margin is what a loaded machine keeps: a slow first frame rate
    // makes the fade's first steps coarse (18 dB measured under load).
    EXPECT_LT(opening, later - 12.0);
}

TEST_F(SoundProgram, EachSettingSilencesItsOwnPart)
{
    struct TCase
    {
        const char* name;
        const char* disableSound;
        const char* disableMusic;
        bool music;
        bool ambience;
    } const cases[] = {
        {"sounds off", "2: 1", "2: 0", true, false},
        {"music off", "2: 0", "2: 1", false, true},
        {"both off", "2: 1", "2: 1", false, false},
    };
    double musicFlatness = -1.0, ambienceFlatness = -1.0;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetSetting("DisableSound", c.disableSound);
        SetSetting("DisableMusic", c.disableMusic);
        const TRun run = Run();
        ASSERT_TRUE(run.bFirstFrame);
        // DirectSound starts whenever something is to be heard.
        ExpectCleanLog(run, c.music || c.ambience);
        EXPECT_EQ(CountLines(run, " Release g_pDSListener"), c.music || c.ambience ? 1 : 0);
        EXPECT_EQ(CountLines(run, "Loading sound "), c.ambience ? 21 : 0);
        const std::vector<double> halves = WindowLevels(run, Rate / 2);
        size_t heard = 0;
        for (double level : halves)
            heard += level > -60.0;
        const double flatness = Flatness(run);
        std::printf("%s: %zu of %zu half seconds heard, flatness %.2e\n", c.name, heard, halves.size(), flatness);
        if (!c.music && !c.ambience)
        {
            EXPECT_EQ(heard, 0u);
            continue;
        }
        EXPECT_GE(heard * 2, halves.size());
        (c.music ? musicFlatness : ambienceFlatness) = flatness;
    }
    // The music is tonal, the ambience a noise bed.
    EXPECT_GT(musicFlatness, 0.0);
    EXPECT_GT(ambienceFlatness, 2.0 * musicFlatness);
}
#endif
