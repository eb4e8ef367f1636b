// What a test reads back from the program's main log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace TestLog
{
// The main log's text from a mark (its length before) on.
size_t LogMark();
std::string LogSince(size_t mark);
// The lines logged since the mark, without their time stamps (as CLogCapture
// splits them).
std::vector<std::string> LogLinesSince(size_t mark);
}  // namespace TestLog
