#include "TestSupport/TestLog.h"

#include "Utils/Log.h"

namespace TestLog
{
size_t LogMark()
{
    return g_Log.GetText().size();
}

std::string LogSince(size_t mark)
{
    const std::string text = g_Log.GetText();
    return mark < text.size() ? text.substr(mark) : std::string();
}

std::vector<std::string> LogLinesSince(size_t mark)
{
    const std::string text = LogSince(mark);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.size() >= size_t(CLog::StampLength) ? line.substr(CLog::StampLength) : line);
    }
    return lines;
}
}  // namespace TestLog
