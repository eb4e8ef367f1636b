// A check that every XML document read from a file or resource passes before
// it reaches TinyXML.
//
// TinyXML parses (and later frees) nested elements by recursion, so a
// document nested some thousands of elements deep exhausts the stack, and it
// looks up every attribute among those read before, so an element with a
// hundred thousand attributes takes minutes. The check scans the text once
// and refuses both, with bounds far above what any document of this system
// needs.
//
//     std::string problem;
//     if (!CheckXmlLimits(text, &problem))
//         ... log one line with the problem and give up on the document ...
//     document.Parse(text.c_str());
#pragma once

#include <cstddef>
#include <string>

// Deepest nesting of elements, the document element counting as 1.
const int MaxXmlDepth = 256;
// Most attributes on one element (the declaration counts as one too).
const int MaxXmlAttributes = 1024;

// False, with the reason in *pProblem, when an element lies deeper than
// maxDepth or carries more than maxAttributes attributes, or when the text is
// not UTF-8 (TinyXML would step over a cut sequence, and so could miss a
// tag). The scan reads tags as TinyXML does; where TinyXML would stop at an
// error the scan stops too and lets the document through, for TinyXML to
// report the error itself.
bool CheckXmlLimits(const char* text, size_t size, std::string* pProblem, int maxDepth = MaxXmlDepth,
                    int maxAttributes = MaxXmlAttributes);
inline bool CheckXmlLimits(const std::string& text, std::string* pProblem)
{
    return CheckXmlLimits(text.data(), text.size(), pProblem);
}
