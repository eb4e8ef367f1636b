// The language the user chose for both programs' texts.
#pragma once

#include <string>

// "de", "fr" or "ru" when the raw REG_SZ value "Language" of the product key
// (64-bit view under WOW64) is exactly "3: de", "3: fr" or "3: ru"; else "en".
std::string GetLanguage(const std::string& productKey);
