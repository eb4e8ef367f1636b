// The texts the programs hand to the language table, read from their sources.
//
// A C++ source hands a text over as the first argument of Translate,
// TranslateString, TranslateStringW or TranslateToCodepage, or marks it with
// TRANSLATABLE where it is written when it reaches the table through a
// variable. The argument is one or more adjacent string literals and string
// macros (#define NAME "text"); a variable is not a constant text and is left
// out, while a text built at run time ("a" + b, FormatString(...)) or one
// that names a macro without a known string is reported as a problem: the
// table could never hold it. A resource script's dialogs hand their caption
// and control texts over through TranslateDialog.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace SourceTexts
{
struct CFoundText
{
    std::string text;     // as the program passes it, escapes decoded
    int line;             // 1-based line of the call or the control
    std::string problem;  // empty for a constant text
};

typedef std::map<std::string, std::string> StringMacros;

// Adds the source's object-like macros that expand to string literals only.
void CollectStringMacros(const std::string& source, StringMacros* pMacros);

// The texts a C++ source hands to the table.
std::vector<CFoundText> FindTranslatedTexts(const std::string& source, const StringMacros& macros);

// The non-empty captions and control texts of a resource script's dialogs.
std::vector<CFoundText> FindDialogTexts(const std::string& script);
}  // namespace SourceTexts
