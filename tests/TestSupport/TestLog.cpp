/*
 * Uses the main log's length as a mark and returns what was logged after it; when the log is no
 * longer than the mark, the result is empty.
 */
#include "TestSupport/TestLog.h"

#include "TestSupport/LogCapture.h"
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
    return CLogCapture::SplitLog(LogSince(mark));
}
}  // namespace TestLog
