// Figures of the tuning tree: loading the built-in tuning text against the
// bare cost of reading its bytes and cutting them into lines, and a value
// lookup by dotted path against reading through a kept pointer.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace
{
bool ResourceBytes(const char** ppData, size_t* pSize)
{
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(TuningControl::ControlFileId), TuningControl::ControlFileType);
    if (!hInfo)
        return false;
    *ppData = static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo)));
    *pSize = SizeofResource(nullptr, hInfo);
    return *ppData != nullptr;
}

void LoadFigures()
{
    const char* pData = nullptr;
    size_t size = 0;
    if (!ResourceBytes(&pData, &size))
    {
        printf("tuning: CONTROLFILE 108 resource missing\n");
        return;
    }
    const int Rounds = 50;
    volatile size_t sink = 0;

    // The baseline: take the resource, copy its bytes, split them into lines.
    const double split = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            const char* data = nullptr;
            size_t length = 0;
            ResourceBytes(&data, &length);
            const std::string text(data, length);
            std::vector<std::string> lines;
            for (size_t start = 0; start <= text.size();)
            {
                const size_t end = text.find('\n', start);
                const size_t stop = end == std::string::npos ? text.size() : end;
                lines.emplace_back(text, start, stop - start);
                start = stop + 1;
            }
            sink = sink + lines.size();
        }
    });
    const double load = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            TuningControl tuning;
            tuning.LoadFromResource();
            sink = sink + tuning.GetRoot().m_Branches.size();
        }
    });
    Bench::PrintFigure("tuning.text_bytes", static_cast<double>(size), "bytes");
    Bench::PrintFigure("tuning.load_from_resource", load / Rounds * 1e3, "ms   target < 10 ms");
    Bench::PrintFigure("tuning.read_and_split_lines", split / Rounds * 1e3, "ms");
    Bench::PrintRatio("tuning.load_vs_read_and_split", load, split, "");
}

void LookupFigures()
{
    TuningControl tuning;
    tuning.LoadFromResource();
    std::vector<std::string> paths;
    std::vector<float*> pointers;
    std::vector<std::pair<std::string, TuningControl::CBranch*>> pending = {{"", &tuning.GetRoot()}};
    while (!pending.empty())
    {
        const std::pair<std::string, TuningControl::CBranch*> item = pending.back();
        pending.pop_back();
        const std::string prefix = item.first.empty() ? "" : item.first + ".";
        for (auto& child : item.second->m_Branches)
            pending.emplace_back(prefix + child.first, &child.second);
        for (auto& child : item.second->m_Leaves)
            paths.push_back(prefix + child.first);
    }
    for (const std::string& path : paths)
        pointers.push_back(tuning.GetValuePtr(path));

    const int Rounds = 200;
    const size_t lookups = paths.size() * Rounds;
    volatile float sink = 0.0f;
    const double byPath = Bench::BestOf(5, [&] {
        float sum = 0.0f;
        for (int r = 0; r < Rounds; ++r)
            for (const std::string& path : paths)
                sum += *tuning.GetValuePtr(path);
        sink = sum;
    });
    const double byPointer = Bench::BestOf(5, [&] {
        float sum = 0.0f;
        for (int r = 0; r < Rounds; ++r)
            for (float* pointer : pointers)
                sum += *static_cast<volatile float*>(pointer);
        sink = sum;
    });
    Bench::PrintFigure("tuning.leaves_looked_up", static_cast<double>(paths.size()), "paths");
    Bench::PrintFigure("tuning.get_value_ptr_by_path", byPath / lookups * 1e9, "ns");
    Bench::PrintFigure("tuning.read_through_kept_pointer", byPointer / lookups * 1e9, "ns");
    Bench::PrintRatio("tuning.lookup_vs_pointer_read", byPath, byPointer, "keep the pointer");
}

// Seconds to load a text of that many distinct leaves under one branch.
double LoadDistinctNames(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Wide.name" + std::to_string((static_cast<long long>(i) * 7919) % count) + " 1\n";
    return Bench::BestOf(3, [&] {
        TuningControl tuning;
        tuning.LoadText(text.data(), text.size(), TuningControl::ModeLoadDisabled);
    });
}

// A wide branch against a narrow one, per name: a ratio near 1 means that
// finding a child does not grow with the number of its siblings.
void WideBranchFigures()
{
    const int Narrow = 10000, Wide = 100000;
    const double narrow = LoadDistinctNames(Narrow) / Narrow;
    const double wide = LoadDistinctNames(Wide) / Wide;
    Bench::PrintFigure("tuning.load_per_name_100000_siblings", wide * 1e6, "us");
    Bench::PrintFigure("tuning.load_per_name_10000_siblings", narrow * 1e6, "us");
    Bench::PrintRatio("tuning.per_name_100000_vs_10000_siblings", wide, narrow, "< 2");
}
}  // namespace

int main()
{
    // The benchmark measures the tree, not the log.
    g_Log.SetLineLimit(0);
    LoadFigures();
    LookupFigures();
    WideBranchFigures();
    return 0;
}
