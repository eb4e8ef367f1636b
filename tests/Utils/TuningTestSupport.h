// Helpers shared by the tuning tests: reading what a step wrote to the log,
// walking a tree and counting its leaves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace TuningTest
{
// The log lines written since construction, without their time stamps.
class CLogCapture
{
public:
    CLogCapture() : m_Start(g_Log.GetText().size()) {}

    std::vector<std::string> Lines() const
    {
        const std::string text = g_Log.GetText().substr(m_Start);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
            lines.push_back(Unstamped(text.substr(start, pos - start)));
        if (start < text.size())
            lines.push_back(Unstamped(text.substr(start)));
        return lines;
    }

private:
    static std::string Unstamped(const std::string& line)
    {
        return line.size() >= size_t(CLog::StampLength) ? line.substr(CLog::StampLength) : line;
    }
    size_t m_Start;
};

// Calls visit(path, leaf) for every leaf, in the writer's order.
inline void ForEachLeaf(TuningControl::CBranch& branch, const std::string& prefix,
                        const std::function<void(const std::string&, TuningControl::CLeaf&)>& visit)
{
    for (auto& child : branch.m_Branches)
        ForEachLeaf(child.second, prefix.empty() ? child.first : prefix + "." + child.first, visit);
    for (auto& child : branch.m_Leaves)
        visit(prefix.empty() ? child.first : prefix + "." + child.first, child.second);
}

inline std::vector<std::string> LeafPaths(TuningControl& tuning)
{
    std::vector<std::string> paths;
    ForEachLeaf(tuning.GetRoot(), "", [&](const std::string& path, TuningControl::CLeaf&) { paths.push_back(path); });
    return paths;
}

// Reads every enabled leaf once, as the program's code would: the writer
// then keeps those leaves live instead of commenting them out.
inline void UseEnabledLeaves(TuningControl& tuning)
{
    for (const std::string& path : LeafPaths(tuning))
        if (!tuning.GetLeaf(path)->IsDisabled())
            tuning.GetValuePtr(path);
}

inline std::string WithCrLf(const std::string& text)
{
    std::string result;
    for (char c : text)
    {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}
}  // namespace TuningTest
