/*
 * Formats printf-style text, either into a returned string or into one of ten static buffers
 * reused in turn, and tests for digit-only text.
 */
#include "Utils/FormatString.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

std::string FormatString(const char* format, ...)
{
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // n < 1 covers both a formatting error and empty output. An n above the limit, such as 5000,
    // means the buffer holds a cut text, so nothing is returned.
    if (n < 1 || n > FormatStringMaxLength)
        return std::string();
    return std::string(buffer, n);
}

const char* FormatTempString(const char* format, ...)
{
    static const int Count = 10;
    static const int Size = 15000;
    static std::unique_ptr<char[]> s_Buffers;
    static int s_nNext = 0;
    // Allocated on the first call and kept for the rest of the process.
    if (!s_Buffers)
        s_Buffers.reset(new char[Count * Size]);

    char* buffer = s_Buffers.get() + s_nNext * Size;
    // The index cycles 0 to 9, so the eleventh call overwrites the first call's text.
    s_nNext = (s_nNext + 1) % Count;
    va_list args;
    va_start(args, format);
    // Longer output is cut silently here, unlike in FormatString.
    const int n = vsnprintf(buffer, 14998, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    return buffer;
}

bool IsNumericString(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
