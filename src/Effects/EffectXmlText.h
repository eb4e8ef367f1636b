// Small text helpers shared by the effect document readers.
#pragma once

#include <initializer_list>
#include <string>

class TiXmlElement;

// The format with each "%s" replaced by the next argument, of any length
// (FormatString gives up on long texts, and compiler reports can be long).
std::string ComposeMessage(const char* format, std::initializer_list<std::string> arguments);
// The attribute's text, or "" when it is missing.
std::string AttributeText(const TiXmlElement* pElement, const char* name);
// Element names compare without regard to case.
bool IsElement(const TiXmlElement* pElement, const char* name);
