// Figures of the screensaver frame, each against the application base in the
// same run (both as processes of their own): the start to the first presented
// frame of a program on the frame (no scene) over the base's, and over a bare
// Direct3D 9 program; and the CPU a paced run takes over 10 s over the base's,
// with the window thread's share while it waits.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchSupport/Bench.h"
#include "TestSupport/ChildProgram.h"

namespace
{
const int Repeats = 5;
const int PacedRepeats = 2;

std::string Helper(const char* name)
{
    return GetSiblingProgramPath(std::string("helpers\\") + name);
}

// Wall time of one run; < 0 when it failed.
double TimeRun(const std::string& program, const std::string& arguments)
{
    const double start = Bench::Now();
    const TChildResult result = RunChildProgram(program, arguments, "", 120000);
    const double elapsed = Bench::Now() - start;
    return (result.bFinished && result.exitCode == 0) ? elapsed : -1.0;
}

// What a paced run wrote ("name<TAB>value" lines); empty when it failed.
std::map<std::string, double> PacedRun(const std::string& program, const char* mode)
{
    const std::string out = std::string(mode) + ".txt";
    DeleteFileA(out.c_str());
    if (TimeRun(program, std::string(mode) + " --out=" + out) < 0)
        return {};
    return Bench::ReadFigures(out);
}

// The paced run with the least process CPU of several.
std::map<std::string, double> BestPacedRun(const std::string& program, const char* mode)
{
    std::map<std::string, double> best;
    for (int i = 0; i < PacedRepeats; ++i)
    {
        std::map<std::string, double> run = PacedRun(program, mode);
        if (run.count("process") && run["wall"] > 0 && (best.empty() || run["process"] < best["process"]))
            best = run;
    }
    return best;
}
}  // namespace

int main()
{
    const std::string baseProgram = Helper("D3DAppStartProgram.exe");
    const std::string frameProgram = Helper("FrameStartProgram.exe");

    // The best of several starts of each, taken in turns so that all see the same machine.
    double bare = 1e30, base = 1e30, frame = 1e30;
    for (int i = 0; i < Repeats; ++i)
    {
        const double b = TimeRun(baseProgram, "bare-frame");
        const double a = TimeRun(baseProgram, "app-frame");
        const double f = TimeRun(frameProgram, "frame-first");
        bare = (b > 0 && b < bare) ? b : bare;
        base = (a > 0 && a < base) ? a : base;
        frame = (f > 0 && f < frame) ? f : frame;
    }
    if (frame >= 1e30 || base >= 1e30 || bare >= 1e30)
    {
        printf("(a start program failed: no start figures)\n");
    }
    else
    {
        Bench::PrintFigure("Bare program, start to first frame", bare * 1000.0, "ms");
        Bench::PrintFigure("Application base, start to first frame", base * 1000.0, "ms");
        Bench::PrintFigure("Screensaver frame, start to first frame", frame * 1000.0, "ms");
        Bench::PrintRatio("Frame start over the base's", frame, base, "<= 1.3");
        Bench::PrintRatio("Frame start over the bare program's", frame, bare, "");
    }

    std::map<std::string, double> basePaced = BestPacedRun(baseProgram, "app-paced");
    std::map<std::string, double> framePaced = BestPacedRun(frameProgram, "frame-paced");
    if (basePaced.empty() || framePaced.empty())
    {
        printf("(a paced run failed: no CPU figures)\n");
        return 0;
    }
    printf("Paced runs of %.1f s at %.0f frames per second (base %.0f frames, frame %.0f frames):\n",
           framePaced["wall"], framePaced["limit"], basePaced["frames"], framePaced["frames"]);
    Bench::PrintFigure("  base, process CPU", 100.0 * basePaced["process"] / basePaced["wall"], "% of a core");
    Bench::PrintFigure("  frame, process CPU", 100.0 * framePaced["process"] / framePaced["wall"], "% of a core");
    Bench::PrintRatio("  frame's process CPU over the base's", framePaced["process"] / framePaced["wall"],
                      basePaced["process"] / basePaced["wall"], "<= 1.2");
    Bench::PrintFigure("  frame, window thread CPU while waiting",
                       100.0 * (framePaced["thread"] - framePaced["work"]) / framePaced["wall"],
                       "% of a core (target < 5)");
    Bench::PrintFigure("  frame, window thread CPU of the frames' work", 100.0 * framePaced["work"] / framePaced["wall"],
                       "% of a core");
    return 0;
}
