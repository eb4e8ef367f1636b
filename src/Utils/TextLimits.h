// Bounds on the names the engine reads from packs and documents, and on the
// texts it hands to std::regex.
//
// libstdc++'s regular-expression matcher recurses at least once per character
// of the text (some 450 bytes of stack a character in the Windows build, more
// than three times that in the sanitizer build), so a text of some thousands
// of characters exhausts the stack. Names are therefore bounded where they are
// read, and every whole-text match goes through MatchWhole, which never runs
// the matcher on a text longer than MaxMatchedTextLength:
//
//     if (name.size() > MaxItemNameLength)
//         ... one log line with ClipForLog(name), and the item is refused ...
//     if (MatchWhole(name, expression))
//         ...
#pragma once

#include <cstddef>
#include <regex>
#include <string>

// The longest name a pack or a document may give an item (object, light,
// material, camera, effect, texture image): no Windows path is longer
// (MAX_PATH without its terminator), so no file or key can bear a longer one.
const size_t MaxItemNameLength = 259;

// The longest text a regular expression is matched against: an item name
// with the prefix and the suffix of a tuning key fits.
const size_t MaxMatchedTextLength = 400;

// std::regex_match over the whole text; false, without running the matcher,
// for a text longer than MaxMatchedTextLength.
inline bool MatchWhole(const std::string& text, const std::regex& expression)
{
    return text.size() <= MaxMatchedTextLength && std::regex_match(text, expression);
}
inline bool MatchWhole(const std::string& text, std::smatch& match, const std::regex& expression)
{
    return text.size() <= MaxMatchedTextLength && std::regex_match(text, match, expression);
}

// The text, or its first `limit` characters followed by "...", for a log line.
inline std::string ClipForLog(const std::string& text, size_t limit = 64)
{
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}
