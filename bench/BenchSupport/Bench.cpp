/*
 * Timing and reporting helpers for the benchmark programs. Now reads the performance counter,
 * BestOf and BestOfEach keep the shortest elapsed time, and the print functions write aligned
 * lines to stdout and flush each one. ReadFigures parses tab-separated figure files.
 */
#include "BenchSupport/Bench.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Utils/Win32File.h"

namespace Bench
{
double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double BestOf(int repeats, const std::function<void()>& work)
{
    // With repeats of 0 or fewer, the 1e30 starting value is returned unchanged.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        const double start = Now();
        work();
        const double elapsed = Now() - start;
        if (elapsed < best)
            best = elapsed;
    }
    return best;
}

std::vector<double> BestOfEach(int rounds, const std::vector<std::function<void()>>& works)
{
    // Each round runs every piece of work once, in order, and keeps the lowest time per entry.
    std::vector<double> best(works.size(), 1e30);
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < works.size(); ++i)
            best[i] = std::min(best[i], BestOf(1, works[i]));
    return best;
}

void PrintFigure(const std::string& name, double value, const char* unit)
{
    // The name with a colon is left-aligned in 48 columns.
    printf("%-48s %12.4f %s\n", (name + ":").c_str(), value, unit);
    fflush(stdout);
}

void PrintRatio(const std::string& name, double measured, double baseline, const char* target)
{
    // A baseline of 0 or less prints a ratio of 0. A null or empty target adds nothing.
    printf("%-48s %12.3f x baseline%s%s\n", (name + ":").c_str(), baseline > 0 ? measured / baseline : 0.0,
           target && *target ? "   target " : "", target ? target : "");
    fflush(stdout);
}
std::map<std::string, double> ReadFigures(const std::string& path)
{
    std::map<std::string, double> figures;
    std::string text;
    // An unreadable file gives an empty map.
    if (!CWin32File::ReadAll(path.c_str(), &text, 1 << 16))
        return figures;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped, and a duplicate name keeps its last value: "fps\t12.5"
        // sets figures["fps"] to 12.5.
        if (tab != std::string::npos)
            figures[line.substr(0, tab)] = atof(line.c_str() + tab + 1);
        // Steps past the newline. On the last line end equals size, so the loop ends.
        at = end + 1;
    }
    return figures;
}
}  // namespace Bench
