// A check that every JSON text read from a pack passes before it reaches the
// JSON library.
//
// The library parses without recursion, but copies, compares, dumps and
// reads back nested values by recursion, so a text nested some thousands of
// arrays or objects deep exhausts the stack later, wherever its value is
// used. The check scans the text once and refuses deeper nesting, with a
// bound far above what any property of this system needs:
//
//     std::string problem;
//     if (!CheckJsonLimits(text, &problem))
//         ... one log line with the problem; the text is taken as not JSON ...
//     nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
#pragma once

#include <string>

// Deepest nesting of arrays and objects, the outermost counting as 1.
const int MaxJsonDepth = 64;

// False, with the reason in *pProblem, when an array or object opens deeper
// than maxDepth. Brackets inside strings do not count. Text that is not JSON
// otherwise passes: the parser reports it.
bool CheckJsonLimits(const std::string& text, std::string* pProblem, int maxDepth = MaxJsonDepth);
