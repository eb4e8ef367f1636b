// Figures of the application base: start-up to a device ready to draw and to
// the first presented frame, each as a ratio to a bare Direct3D 9 program on
// the same display (both run as processes of their own), the share of the
// system-information log in the start, where the start's time goes step by
// step, and the frame pacing of the main loop with the CPU its waiting takes.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/d3dapp.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Win32File.h"

namespace
{
const int Repeats = 5;
const double PacingSeconds = 10.0;
// The logs and sound files a run writes are far smaller.
const int64_t MaxLogSize = 256 << 20;

std::string StartProgram()
{
    return GetSiblingProgramPath("helpers\\D3DAppStartProgram.exe");
}

// Wall time of one run of the start program in a mode; < 0 when it failed.
double TimeRun(const std::string& arguments)
{
    const double start = Bench::Now();
    const TChildResult result = RunChildProgram(StartProgram(), arguments, "", 120000);
    const double elapsed = Bench::Now() - start;
    return (result.bFinished && result.exitCode == 0) ? elapsed : -1.0;
}

// The best of several runs of each mode, taken in turns so that both see the
// same machine.
void CompareStarts(const char* bare, const char* app, double* pBare, double* pApp)
{
    *pBare = 1e30;
    *pApp = 1e30;
    for (int i = 0; i < Repeats; ++i)
    {
        const double b = TimeRun(bare);
        const double a = TimeRun(app);
        if (b > 0 && b < *pBare)
            *pBare = b;
        if (a > 0 && a < *pApp)
            *pApp = a;
    }
}

// Milliseconds of a log line's stamp "hh:mm:ss:mmmm - ".
double StampMs(const std::string& line)
{
    unsigned h = 0, m = 0, s = 0, ms = 0;
    if (sscanf(line.c_str(), "%u:%u:%u:%u", &h, &m, &s, &ms) != 4)
        return -1.0;
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

// Time of the first line containing `text` at or after line `from`; -1 without one.
double TimeOf(const std::vector<std::string>& lines, const std::string& text, size_t from, size_t* pIndex)
{
    for (size_t i = from; i < lines.size(); ++i)
    {
        if (lines[i].find(text) != std::string::npos)
        {
            if (pIndex)
                *pIndex = i;
            return StampMs(lines[i]);
        }
    }
    return -1.0;
}

// The system-information blocks' share of Create, from the stamps of one
// start's log; the window creation between them asks WMI for the adapter's
// memory, and the adapter block asks DirectDraw when WMI had no answer.
void PrintLogShare()
{
    const std::string logFile = "bench-start.log";
    DeleteFileA(logFile.c_str());
    if (TimeRun("app-device --log=" + logFile) < 0)
        return;
    std::string text;
    CWin32File::ReadAll(logFile.c_str(), &text, MaxLogSize);
    const std::vector<std::string> lines = CLogCapture::SplitLines(text);
    size_t index = 0;
    const double createStart = TimeOf(lines, "Multimedia timer resolution", 0, &index);
    const double systemEnd = TimeOf(lines, "Screensaver timeout", index, &index);
    const double monitors = TimeOf(lines, "Monitor 0 found", index, &index);
    const double adapterStart = TimeOf(lines, "Adapter description", index, &index);
    const double capsEnd = TimeOf(lines, "MaxPixelShader30InstructionSlots", index, &index);
    const double createEnd = TimeOf(lines, "PM: ", index, &index);
    if (createStart < 0 || systemEnd < 0 || monitors < 0 || adapterStart < 0 || capsEnd < 0 || createEnd <= createStart)
    {
        printf("(the start's log lacks the lines to measure)\n");
        return;
    }
    const double total = createEnd - createStart;
    Bench::PrintFigure("Create, device ready", total, "ms");
    Bench::PrintFigure("  system block share", 100.0 * (systemEnd - createStart) / total, "%");
    Bench::PrintFigure("  main window with its video-memory query share", 100.0 * (adapterStart - monitors) / total,
                       "%");
    Bench::PrintFigure("  adapter block and caps share", 100.0 * (capsEnd - adapterStart) / total, "%");
}

// Create's steps timed one by one in a fresh process (the first user of the
// display driver pays for loading it): the run with the least total of
// several, each step as a share of it.
void PrintSplit()
{
    const std::string outFile = "bench-split.txt";
    std::vector<std::pair<std::string, double>> best;
    double bestTotal = 1e30;
    for (int i = 0; i < Repeats; ++i)
    {
        DeleteFileA(outFile.c_str());
        if (TimeRun("split --out=" + outFile) < 0)
            continue;
        std::string text;
        CWin32File::ReadAll(outFile.c_str(), &text, MaxLogSize);
        std::vector<std::pair<std::string, double>> steps;
        double total = 0.0;
        for (const std::string& line : CLogCapture::SplitLines(text))
        {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            const double ms = atof(line.c_str() + tab + 1);
            steps.emplace_back(line.substr(0, tab), ms);
            total += ms;
        }
        if (!steps.empty() && total < bestTotal)
        {
            bestTotal = total;
            best = steps;
        }
    }
    if (best.empty())
    {
        printf("(no split of the start)\n");
        return;
    }
    Bench::PrintFigure("Create's steps one by one, total", bestTotal, "ms");
    for (const auto& step : best)
    {
        char value[64];
        snprintf(value, sizeof(value), "ms  %5.1f %%", 100.0 * step.second / bestTotal);
        Bench::PrintFigure("  " + step.first, step.second, value);
    }
}

// ----------------------------------------------------------------------
// Frame pacing

double ThreadCpuSeconds()
{
    FILETIME creation, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
    const auto Seconds = [](const FILETIME& time) {
        return ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 1e-7;
    };
    return Seconds(kernel) + Seconds(user);
}

// Records when each frame is drawn, and the CPU the frame's own work takes:
// from its update to the start of the next idle turn (draw and present).
class CPacingApplication : public CD3DApplication
{
public:
    HRESULT UpdateFrame() override
    {
        m_dWorkStartCpu = ThreadCpuSeconds();
        m_bInFrame = true;
        return S_OK;
    }
    HRESULT Render() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0x2E, 0x5E, 0x3A), 1.0f,
                            0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
    void PostFrame() override { m_Frames.push_back(Bench::Now()); }
    void CheckPause() override
    {
        if (m_bInFrame)
        {
            m_dWorkCpu += ThreadCpuSeconds() - m_dWorkStartCpu;
            m_bInFrame = false;
        }
        if (!m_Frames.empty() && m_Frames.back() - m_Frames.front() >= PacingSeconds)
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

    std::vector<double> m_Frames;
    double m_dWorkCpu = 0.0;
    double m_dWorkStartCpu = 0.0;
    bool m_bInFrame = false;
};

void PrintPacing()
{
    CPacingApplication app;
    if (FAILED(app.Create(GetModuleHandleA(nullptr))))
    {
        printf("(no device for the pacing figures)\n");
        return;
    }
    const double target = 1000.0 / app.m_fFrameRateLimit;
    const double cpuStart = ThreadCpuSeconds();
    const double wallStart = Bench::Now();
    app.Run();
    const double wall = Bench::Now() - wallStart;
    const double cpu = ThreadCpuSeconds() - cpuStart;
    app.DestroyWindowAndDevice();

    // The first interval includes the start of the clock: left out.
    std::vector<double> intervals;
    for (size_t i = 2; i < app.m_Frames.size(); ++i)
        intervals.push_back((app.m_Frames[i] - app.m_Frames[i - 1]) * 1000.0);
    if (intervals.empty())
        return;
    double mean = 0.0;
    for (double interval : intervals)
        mean += interval;
    mean /= intervals.size();
    double spread = 0.0;
    for (double interval : intervals)
        spread += (interval - mean) * (interval - mean);
    spread = std::sqrt(spread / intervals.size());

    printf("Frame pacing over %.1f s, %u frames, limit %.0f per second (refresh %.0f Hz):\n", wall,
           static_cast<unsigned>(app.m_Frames.size()), app.m_fFrameRateLimit, app.m_fRefreshRate);
    Bench::PrintFigure("  mean frame interval", mean, "ms");
    Bench::PrintRatio("  mean interval against the target", mean, target, "1.0");
    Bench::PrintFigure("  spread (standard deviation)", spread, "ms");
    Bench::PrintFigure("  window thread CPU while waiting", 100.0 * (cpu - app.m_dWorkCpu) / wall,
                       "% of a core (target < 5)");
    Bench::PrintFigure("  window thread CPU of the frames' work", 100.0 * app.m_dWorkCpu / wall, "% of a core");
}
}  // namespace

int main()
{
    double bare = 0.0, app = 0.0;
    CompareStarts("bare-device", "app-device", &bare, &app);
    Bench::PrintFigure("Bare program, start to device ready", bare * 1000.0, "ms");
    Bench::PrintFigure("Application, start to device ready", app * 1000.0, "ms");
    Bench::PrintRatio("Start-up to a device ready to draw", app, bare, "<= 1.3");
    PrintLogShare();
    PrintSplit();

    CompareStarts("bare-frame", "app-frame", &bare, &app);
    Bench::PrintFigure("Bare program, start to first frame", bare * 1000.0, "ms");
    Bench::PrintFigure("Application, start to first frame", app * 1000.0, "ms");
    Bench::PrintRatio("Process start to first presented frame", app, bare, "");

    PrintPacing();
    return 0;
}
