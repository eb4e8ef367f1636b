// Measuring helpers for the benchmark programs. Every figure is printed as
// "name: value" with a ratio to a baseline measured in the same process, so
// that figures compare across machines.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Bench
{
// Seconds since an arbitrary start, from the performance counter.
double Now();

// The best of `repeats` runs of `work`, in seconds (the minimum filters out
// what the rest of the machine was doing).
double BestOf(int repeats, const std::function<void()>& work);

// The best run of each piece of work, taken in turn for `rounds` rounds: a
// figure and its baseline see the same moments of a busy machine, where
// two series one after the other can each meet a different load.
std::vector<double> BestOfEach(int rounds, const std::vector<std::function<void()>>& works);

void PrintFigure(const std::string& name, double value, const char* unit);
void PrintRatio(const std::string& name, double measured, double baseline, const char* target);

// The figures a helper program wrote as "name<TAB>value" lines; empty when
// the file cannot be read.
std::map<std::string, double> ReadFigures(const std::string& path);
}  // namespace Bench
