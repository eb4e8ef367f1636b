// Number helpers shared by the tuning tree's sources. They give the same
// results under every C runtime: no pow/powf, and no float-to-int conversion
// that could overflow.
#pragma once

#include <climits>
#include <cmath>
#include <string>

#include "Utils/TextLimits.h"

// 10 to the power exp as a float: exact powers of ten in double up to 1e22,
// one correctly rounded division for negative powers, then one rounding to
// float. Steps written to a tuning text must not differ between builds.
inline float TuningPow10(int exp)
{
    if (exp > 40)
        return HUGE_VALF;
    if (exp < -50)
        return 0.0f;
    double power = 1.0;
    const int magnitude = exp < 0 ? -exp : exp;
    for (int i = 0; i < magnitude; ++i)
        power *= 10.0;
    return static_cast<float>(exp < 0 ? 1.0 / power : power);
}

// Truncation toward zero, saturated to the int range (NaN gives 0).
inline int TuningTruncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(value);
}

// The low eight bits of a tuning value truncated as above: a colour channel
// given as a byte value (300 gives 44).
inline unsigned TuningLowByte(double value)
{
    return static_cast<unsigned>(TuningTruncToInt(value)) & 0xFFu;
}

// A text from a tuning file as it goes into a log line: long enough to
// recognise, short enough that the log never cuts the line's end away.
inline std::string TuningClipForLog(const std::string& text)
{
    return ClipForLog(text, 256);
}
