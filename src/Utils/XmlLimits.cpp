#include "Utils/XmlLimits.h"

#include <cstdio>
#include <cstring>

namespace
{
// Follows a document the way TinyXML reads it, without building anything and
// without recursion: the nesting is a counter. Where TinyXML would stop at an
// error, the scan stops too and lets the document through: TinyXML then
// reports the error in its own words, and nothing after that point is parsed.
// End tags alone are not matched to their elements: past a wrong one the scan
// reads on where TinyXML stops, which can only count more, never less.
class CXmlScanner
{
public:
    CXmlScanner(const char* text, size_t size, int maxDepth, int maxAttributes)
        : m_pText(text), m_nMaxDepth(maxDepth), m_nMaxAttributes(maxAttributes)
    {
        // TinyXML reads a C string: the first zero ends the document.
        const void* zero = memchr(text, '\0', size);
        m_nEnd = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    }

    bool Check(std::string* pProblem)
    {
        if (!CheckUtf8(pProblem))
            return false;
        m_pProblem = pProblem;
        m_nPos = 0;
        // The document level: nodes until something that is not one.
        while (SkipBlanks() && At(0) == '<')
        {
            if (!Node())
                break;
        }
        return m_pProblem->empty();
    }

private:
    unsigned char At(size_t offset) const
    {
        return m_nPos + offset < m_nEnd ? static_cast<unsigned char>(m_pText[m_nPos + offset]) : 0;
    }
    bool StartsWith(const char* text, bool ignoreCase = false) const
    {
        for (size_t i = 0; text[i]; ++i)
        {
            unsigned char c = At(i);
            if (ignoreCase && c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c - 'A' + 'a');
            if (c != static_cast<unsigned char>(text[i]))
                return false;
        }
        return true;
    }
    static bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // TinyXML takes every byte from 127 up for a letter.
    static bool IsNameStart(unsigned char c)
    {
        return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static bool IsNameChar(unsigned char c)
    {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    }

    // Skips blanks and the byte-order marks TinyXML skips with them; false at the end.
    bool SkipBlanks()
    {
        for (;;)
        {
            const bool bMark = At(0) == 0xEF && ((At(1) == 0xBB && At(2) == 0xBF) ||
                                                 (At(1) == 0xBF && (At(2) == 0xBE || At(2) == 0xBF)));
            if (bMark)
                m_nPos += 3;
            else if (IsBlank(At(0)))
                ++m_nPos;
            else
                return At(0) != 0;
        }
    }
    // Moves past the next occurrence of the text; false when there is none.
    bool SkipPast(const char* text)
    {
        const size_t length = strlen(text);
        while (At(0))
        {
            if (StartsWith(text))
            {
                m_nPos += length;
                return true;
            }
            ++m_nPos;
        }
        return false;
    }
    bool ReadName()
    {
        if (!IsNameStart(At(0)))
            return false;
        while (IsNameChar(At(0)))
            ++m_nPos;
        return true;
    }

    // TinyXML reads character data one character at a time, and "&#" starts
    // a character reference that runs to the next ";" whatever lies between,
    // as long as it ends in digits after a "#" (or hex digits after an "x").
    // Such a reference can hide quotes and tags; it is skipped the same way.
    // False where TinyXML would fail.
    bool SkipCharacter()
    {
        if (At(0) != '&' || At(1) != '#' || At(2) == 0)
        {
            ++m_nPos;  // UTF-8 sequences were checked whole: no delimiter hides in one
            return true;
        }
        const bool bHex = At(2) == 'x';
        if (bHex && At(3) == 0)
            return false;
        const size_t from = m_nPos + (bHex ? 3 : 2);
        const void* semicolon = memchr(m_pText + from, ';', m_nEnd - from);
        if (!semicolon)
            return false;
        const size_t end = static_cast<size_t>(static_cast<const char*>(semicolon) - m_pText);
        const char stop = bHex ? 'x' : '#';
        for (size_t i = end - 1; m_pText[i] != stop; --i)
        {
            const char c = m_pText[i];
            const bool bDigit = c >= '0' && c <= '9';
            const bool bHexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!bDigit && !(bHex && bHexLetter))
                return false;
        }
        m_nPos = end + 1;
        return true;
    }
    // Character data up to the delimiter, which is consumed; false where
    // TinyXML would fail (also when the delimiter ends the document).
    bool SkipText(char delimiter)
    {
        while (At(0) && At(0) != static_cast<unsigned char>(delimiter))
        {
            if (!SkipCharacter())
                return false;
        }
        if (!At(0))
            return false;
        ++m_nPos;
        return At(0) != 0;
    }
    // An attribute "name = value" of an element or of the declaration.
    bool Attribute()
    {
        if (!ReadName() || !SkipBlanks() || At(0) != '=')
            return false;
        ++m_nPos;
        if (!SkipBlanks())
            return false;
        const unsigned char quote = At(0);
        if (quote == '"' || quote == '\'')
        {
            ++m_nPos;
            return SkipText(static_cast<char>(quote));
        }
        while (At(0) && !IsBlank(At(0)) && At(0) != '/' && At(0) != '>')
        {
            if (At(0) == '"' || At(0) == '\'')
                return false;
            ++m_nPos;
        }
        return true;
    }

    // The node at "<"; false where TinyXML stops.
    bool Node()
    {
        if (StartsWith("<?xml", true))
            return Declaration();
        if (StartsWith("<!--"))
        {
            m_nPos += 4;
            return SkipPast("-->") && At(0) != 0;
        }
        if (StartsWith("<![CDATA["))
        {
            m_nPos += 9;
            return SkipPast("]]>") && At(0) != 0;
        }
        if (!IsNameStart(At(1)))
        {
            // Anything else in angle brackets is kept unread up to the first ">".
            return SkipPast(">") && At(0) != 0;
        }
        return Element();
    }
    bool Declaration()
    {
        m_nPos += 5;
        while (At(0))
        {
            if (At(0) == '>')
            {
                ++m_nPos;
                return true;
            }
            if (!SkipBlanks())
                return false;
            if (StartsWith("version", true) || StartsWith("encoding", true) || StartsWith("standalone", true))
            {
                if (!Attribute())
                    return false;
            }
            else
            {
                while (At(0) && At(0) != '>' && !IsBlank(At(0)))
                    ++m_nPos;
            }
        }
        return false;
    }
    // An element with everything inside it. The open elements are counted,
    // not recursed into: the scan itself needs no stack.
    bool Element()
    {
        int depth = 0;
        for (;;)
        {
            // At "<" of a start tag. The parser makes the element as soon as
            // it has its name, whatever follows; an empty element lies a
            // level deeper too, though nothing opens.
            ++m_nPos;
            if (!ReadName())
                return false;
            if (depth + 1 > m_nMaxDepth)
                return Refuse("elements are nested deeper than %d", m_nMaxDepth);
            int attributes = 0;
            bool bSelfClosed = false;
            for (;;)
            {
                if (!SkipBlanks())
                    return false;
                if (At(0) == '/')
                {
                    if (At(1) != '>')
                        return false;
                    m_nPos += 2;
                    bSelfClosed = true;
                    break;
                }
                if (At(0) == '>')
                {
                    ++m_nPos;
                    break;
                }
                if (++attributes > m_nMaxAttributes)
                    return Refuse("an element carries more than %d attributes", m_nMaxAttributes);
                if (!Attribute() || !At(0))
                    return false;
            }
            if (!bSelfClosed)
                ++depth;

            // The content of the innermost open element, up to its end tag
            // or the start of a child element.
            for (;;)
            {
                if (depth == 0)
                    return true;
                if (!SkipBlanks())
                    return false;
                if (At(0) != '<')
                {
                    if (!SkipText('<'))
                        return false;
                    --m_nPos;  // back on the "<"
                    continue;
                }
                if (At(1) == '/')
                {
                    // An end tag; its name is TinyXML's to check.
                    m_nPos += 2;
                    if (!ReadName() || !SkipBlanks() || At(0) != '>')
                        return false;
                    ++m_nPos;
                    --depth;
                    continue;
                }
                if (IsNameStart(At(1)))
                    break;  // a child element
                if (!Node())
                    return false;
            }
        }
    }

    bool Refuse(const char* format, int bound)
    {
        char text[96];
        snprintf(text, sizeof(text), format, bound);
        *m_pProblem = text;
        return false;
    }

    // Every byte from 0xC0 up must start a whole UTF-8 sequence. TinyXML
    // steps over such a sequence at once, so a cut one would hide the
    // delimiter after it (or the end of the text) from the scan.
    bool CheckUtf8(std::string* pProblem) const
    {
        for (size_t i = 0; i < m_nEnd; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(m_pText[i]);
            if (c < 0xC0)
                continue;
            const size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            for (size_t k = 1; k < length; ++k)
            {
                const unsigned char next = i + k < m_nEnd ? static_cast<unsigned char>(m_pText[i + k]) : 0;
                if ((next & 0xC0) != 0x80)
                {
                    char text[64];
                    snprintf(text, sizeof(text), "byte %u is not part of UTF-8 text", static_cast<unsigned>(i));
                    *pProblem = text;
                    return false;
                }
            }
            i += length - 1;
        }
        return true;
    }

    const char* m_pText;
    int m_nMaxDepth;
    int m_nMaxAttributes;
    size_t m_nEnd = 0;
    size_t m_nPos = 0;
    std::string* m_pProblem = nullptr;
};
}  // namespace

bool CheckXmlLimits(const char* text, size_t size, std::string* pProblem, int maxDepth, int maxAttributes)
{
    pProblem->clear();
    if (!text)
        return true;
    return CXmlScanner(text, size, maxDepth, maxAttributes).Check(pProblem);
}
