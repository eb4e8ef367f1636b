// printf-style formatting into strings.
#pragma once

#include <string>

#if defined(__GNUC__)
#define TARNHOLM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TARNHOLM_PRINTF(fmt, args)
#endif

// Formats at most FormatStringMaxLength characters. Output that is empty or
// longer than that gives an empty string: a cut text would be a wrong file
// name or registry value, while an empty one fails visibly.
std::string FormatString(const char* format, ...) TARNHOLM_PRINTF(1, 2);
const int FormatStringMaxLength = 4090;

// Formats at most 14997 characters into the next of ten rotating buffers; the
// text stays valid for ten further calls.
const char* FormatTempString(const char* format, ...) TARNHOLM_PRINTF(1, 2);

// True for a non-empty string of decimal digits only.
bool IsNumericString(const std::string& text);
