// What the main log received while a test ran: the text logged since the
// capture was made, and its lines without their time stamps.
#pragma once

#include <string>
#include <vector>

class CLogCapture
{
public:
    CLogCapture();

    std::string GetText() const;
    // The lines since the capture, stamps removed.
    std::vector<std::string> GetLines() const;
    // Number of lines equal to `line` (without its stamp and line break).
    size_t CountLines(const std::string& line) const;
    bool HasLine(const std::string& line) const { return CountLines(line) > 0; }
    // Index of the first line starting with `prefix`, or -1.
    int FindLineStarting(const std::string& prefix) const;

    // Splits a log text into lines and strips the stamps.
    static std::vector<std::string> SplitLog(const std::string& text);

private:
    size_t m_Start;
};
