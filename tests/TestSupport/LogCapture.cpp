/*
 * Captures what the main log receives from the moment of construction by remembering the log's
 * length then, and returns that tail as text or as lines without their leading time stamps. Each
 * query rereads the whole log, so lines logged after earlier queries still show up.
 */
#include "TestSupport/LogCapture.h"

#include <regex>

#include "Utils/Log.h"

namespace
{
// The stamp is three two-digit groups and one four-digit group joined by colons, then " - ", and
// it is matched only at the start of a line.
const std::regex Stamp("^\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
}  // namespace

CLogCapture::CLogCapture() : m_Start(g_Log.GetText().size()) {}

std::string CLogCapture::GetText() const
{
    const std::string text = g_Log.GetText();
    // If the log is now shorter than it was at the capture, the result is empty rather than substr
    // throwing.
    return m_Start <= text.size() ? text.substr(m_Start) : std::string();
}

std::vector<std::string> CLogCapture::SplitLog(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A text ending in '\n' gives no empty last line, because the loop stops once start reaches
    // the size.
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // With format_first_only only one leading stamp is removed, and a line without a stamp is
        // kept unchanged.
        lines.push_back(std::regex_replace(line, Stamp, "", std::regex_constants::format_first_only));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> CLogCapture::GetLines() const
{
    return SplitLog(GetText());
}

size_t CLogCapture::CountLines(const std::string& line) const
{
    size_t count = 0;
    for (const std::string& logged : GetLines())
        count += logged == line ? 1 : 0;
    return count;
}

int CLogCapture::FindLineStarting(const std::string& prefix) const
{
    const std::vector<std::string> lines = GetLines();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
