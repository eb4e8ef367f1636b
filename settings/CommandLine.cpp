/*
 * Reads the switch Windows passes to a screensaver. It skips the program's path and finds the
 * first "/" or "-". The letter after it picks the launch mode, and for a, c and p the first
 * decimal number after the letter becomes the handle. A null line, or one with no switch, keeps
 * settings mode with handle 0.
 */
#include "CommandLine.h"

#include <cstring>

#include "Utils/Log.h"

namespace
{
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t length = strlen(prefix);
    // strnlen stops at the text's end, so a text shorter than the prefix fails without being read
    // past its terminator; CompareStringA then compares exactly the prefix's length.
    if (strnlen(text, length) < length)
        return false;
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text, static_cast<int>(length), prefix,
                          static_cast<int>(length)) == CSTR_EQUAL;
}

// Decimal digits from p on, stopping at the first non-digit; 0 with one log
// line when the number does not fit a handle.
uint32_t ReadHandle(const char* p)
{
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after every digit, so "4294967296" fails on its last digit and gives 0. Before
        // the multiply the value is at most 0xFFFFFFFF, so value * 10 + 9 still fits in 64 bits.
        if (value > 0xFFFFFFFFu)
        {
            CLog::Printf(&g_Log, "Warning: the window handle on the command line is too large; none is used\n");
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}
}  // namespace

TCommandLine ParseCommandLine(const char* commandLine, const char* ownPath)
{
    TCommandLine result = {LaunchSettings, 0};
    if (!commandLine)
        return result;
    const char* p = commandLine;
    // A quoted path is skipped up to and past its closing quote; an unclosed quote runs to the
    // end, and the line stays in settings mode.
    if (*p == '"')
    {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p)
            ++p;
    }
    else if (ownPath && *ownPath && StartsWithNoCase(p, ownPath))
    {
        // A path with blanks, unquoted: "C:\My Savers\A-B\x.scr /c".
        p += strlen(ownPath);
    }
    else
    {
        while (*p && *p != ' ')
            ++p;
        if (*p)
            ++p;
    }
    // Anything between the path and the switch is skipped, so "x.scr   /p 1234" still finds "/p".
    while (*p && *p != '/' && *p != '-')
        ++p;
    if (!*p)
        return result;
    // A lone "/" at the very end gives a letter of '\0', which takes the default branch and so
    // gives LaunchRun.
    const char letter = p[1];
    switch (letter)
    {
    case 'a':
    case 'A':
    case 'c':
    case 'C':
    case 'p':
    case 'P':
    {
        result.mode = (letter == 'a' || letter == 'A') ? LaunchPassword
                      : (letter == 'c' || letter == 'C') ? LaunchSettings
                                                         : LaunchPreview;
        const char* q = p + 2;
        // Every non-digit is skipped, so "/p 1234" and "/p:1234" both give 1234; with no digits,
        // ReadHandle sees the terminator and returns 0.
        while (*q && !(*q >= '0' && *q <= '9'))
            ++q;
        result.handle = ReadHandle(q);
        break;
    }
    case 't':
    case 'T':
        result.mode = LaunchNothing;
        break;
    default:
        result.mode = LaunchRun;
        break;
    }
    return result;
}
