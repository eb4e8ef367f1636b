/*
 * Scans JSON text once, counting the arrays and objects still open outside strings, and stops at
 * the first one that exceeds maxDepth.
 */
#include "Utils/JsonLimits.h"

bool CheckJsonLimits(const std::string& text, std::string* pProblem, int maxDepth)
{
    int depth = 0;
    bool bInString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (bInString)
        {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                bInString = false;
            continue;
        }
        if (c == '"')
            bInString = true;
        else if (c == '[' || c == '{')
        {
            // With maxDepth 64, the 65th unclosed bracket fails and its offset is reported.
            if (++depth > maxDepth)
            {
                if (pProblem)
                    *pProblem = "nested deeper than " + std::to_string(maxDepth) + " levels at offset " +
                                std::to_string(i);
                return false;
            }
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}
