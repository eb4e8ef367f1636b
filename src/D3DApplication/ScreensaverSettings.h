// Where the frame keeps what the user and the maker set: the product key with
// the user's settings (typed texts, read through the settings tree) and the
// maker's key with a few plain switches. Both are read in the 64-bit view of
// the registry under WOW64.
#pragma once

#include <string>

// "Software\Velmora": the maker's key.
extern const char* const MakerKey;

// "Software\Velmora\" + the product title: the user's settings.
std::string GetProductKey(const std::string& title);

// A REG_SZ value of the maker's key as it is stored; false when it is missing
// or of another type.
bool ReadMakerFlag(const char* name, std::string* pText);
// True when the maker's value exists and is exactly "1".
bool IsMakerFlagOn(const char* name);

// The frame-rate limit a CustomFPSLimit text asks for: its leading decimal
// number (after blanks and an optional sign, as a C conversion reads it).
// False for a text that does not begin with one or whose number is beyond an
// int; the caller then keeps its limit.
bool ParseFrameRateLimit(const std::string& text, int* pLimit);
