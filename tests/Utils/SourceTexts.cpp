/*
 * Finds texts in C++ sources and resource scripts: those passed to translation calls and the
 * captions and control texts of dialogs. A private tokenizer turns source into identifiers,
 * decoded string literals, one-character punctuation and other tokens, tagging each with its
 * starting line and the preprocessor directive it belongs to. CollectStringMacros reads the
 * directive tokens to learn #define names that expand to string literals, and FindTranslatedTexts
 * resolves names against that map, so macros must be collected first. FindTranslatedTexts and
 * FindDialogTexts only see tokens outside directives.
 */
#include "SourceTexts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace SourceTexts
{
namespace
{
enum class ETokenKind
{
    Identifier,
    String,  // text holds the decoded literal
    Punct,   // one character
    Other,   // numbers and character literals
};

// One lexical token, as produced by CTokenizer and consumed by the finders below.
struct CToken
{
    ETokenKind kind;
    std::string text;
    int line;
    // Directives are numbered 1, 2, 3 in order, so two directives on adjacent lines never share a
    // number even with no code between them.
    int directive;  // 0 outside preprocessor lines, else a number per directive
};

bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Returns -1 for anything that is not a hex digit, which is what ends the \x loop in ReadEscape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits C++ or a resource script into tokens; comments go, and string
// literals come out decoded. A resource script writes a quote inside a
// string as two quotes and has no character literals.
class CTokenizer
{
public:
    // The source is held by reference, so the string passed in must outlive Run.
    CTokenizer(const std::string& source, bool bResourceScript)
        : m_Source(source), m_bResourceScript(bResourceScript)
    {
    }

    // Makes a single pass; a '#' opens a directive only while nothing but whitespace or comments
    // has been seen since the last newline.
    std::vector<CToken> Run()
    {
        const size_t n = m_Source.size();
        bool bLineStart = true;
        while (m_Pos < n)
        {
            const char c = m_Source[m_Pos];
            if (c == '\n')
            {
                NewLine();
                bLineStart = true;
                // A plain newline ends any directive; only a backslash-newline, handled next,
                // keeps the following line in it.
                m_nDirective = 0;
                ++m_Pos;
            }
            else if (c == '\\' && NextIsLineEnd(m_Pos + 1))
            {
                // A continued line stays in its directive.
                m_Pos += m_Source[m_Pos + 1] == '\r' ? 3 : 2;
                NewLine();
            }
            else if (std::isspace(static_cast<unsigned char>(c)))
                ++m_Pos;
            else if (c == '/' && Peek(1) == '/')
            {
                // The newline itself is left for the branch above, so the line is still counted
                // and any directive still ends.
                while (m_Pos < n && m_Source[m_Pos] != '\n')
                    ++m_Pos;
            }
            else if (c == '/' && Peek(1) == '*')
                SkipBlockComment();
            else
            {
                if (c == '#' && bLineStart)
                    m_nDirective = ++m_nDirectives;
                bLineStart = false;
                ReadToken();
            }
        }
        return m_Tokens;
    }

private:
    // Returns '\0' past the end, so lookahead tests at the end of input simply fail.
    char Peek(size_t offset) const
    {
        return m_Pos + offset < m_Source.size() ? m_Source[m_Pos + offset] : '\0';
    }

    // Accepts both "\n" and "\r\n" as the end of a line.
    bool NextIsLineEnd(size_t pos) const
    {
        return pos < m_Source.size() &&
               (m_Source[pos] == '\n' || (m_Source[pos] == '\r' && pos + 1 < m_Source.size() &&
                                          m_Source[pos + 1] == '\n'));
    }

    void NewLine() { ++m_nLine; }

    void Add(ETokenKind kind, const std::string& text, int line)
    {
        m_Tokens.push_back(CToken{kind, text, line, m_nDirective});
    }

    void SkipBlockComment()
    {
        m_Pos += 2;
        while (m_Pos < m_Source.size() && !(m_Source[m_Pos] == '*' && Peek(1) == '/'))
        {
            if (m_Source[m_Pos] == '\n')
                NewLine();
            ++m_Pos;
        }
        // An unterminated comment leaves the position at the end of the source, not beyond it.
        m_Pos = std::min(m_Pos + 2, m_Source.size());
    }

    void ReadToken()
    {
        const char c = m_Source[m_Pos];
        // The starting line is kept before reading, since a raw string can move m_nLine forward.
        const int line = m_nLine;
        if (IsIdentifierStart(c))
        {
            const size_t start = m_Pos;
            while (m_Pos < m_Source.size() && IsIdentifierChar(m_Source[m_Pos]))
                ++m_Pos;
            const std::string word = m_Source.substr(start, m_Pos - start);
            // A prefix word directly before a quote makes it part of a literal, such as u8"x" or
            // LR"(x)"; a resource script accepts only L, and a word ending in R reads as a raw
            // string.
            static const std::set<std::string> prefixes = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"};
            if (Peek(0) == '"' && (m_bResourceScript ? word == "L" : prefixes.count(word) != 0))
                Add(ETokenKind::String, word.back() == 'R' ? ReadRawString() : ReadString(), line);
            else if (!m_bResourceScript && Peek(0) == '\'' && prefixes.count(word) && word.back() != 'R')
                Add(ETokenKind::Other, ReadString(), line);
            else
                Add(ETokenKind::Identifier, word, line);
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))))
        {
            const size_t start = m_Pos;
            while (m_Pos < m_Source.size())
            {
                const char d = m_Source[m_Pos];
                const char before = m_Pos > start ? m_Source[m_Pos - 1] : '\0';
                // A number takes letters, digits, dots, a sign right after an exponent letter, and
                // in C++ a digit separator before an identifier character: 1.5e-3 and 1'000 stay
                // one token, while in 1+2 the plus ends the number.
                if (IsIdentifierChar(d) || d == '.' ||
                    ((d == '+' || d == '-') && before != '\0' && std::strchr("eEpP", before)) ||
                    (d == '\'' && !m_bResourceScript && IsIdentifierChar(Peek(1))))
                    ++m_Pos;
                else
                    break;
            }
            Add(ETokenKind::Other, m_Source.substr(start, m_Pos - start), line);
        }
        else if (c == '"')
            Add(ETokenKind::String, ReadString(), line);
        else if (c == '\'' && !m_bResourceScript)
            Add(ETokenKind::Other, ReadString(), line);
        else
        {
            // Multi-character operators come out as separate tokens, so "::" is two ':' tokens.
            Add(ETokenKind::Punct, std::string(1, c), line);
            ++m_Pos;
        }
    }

    // From the opening quote (or apostrophe) to the closing one; a literal
    // cut short by the end of its line or of the file ends there.
    std::string ReadString()
    {
        // The opening character is remembered so one routine reads both "..." and '...'.
        const char quote = m_Source[m_Pos++];
        std::string text;
        while (m_Pos < m_Source.size())
        {
            const char c = m_Source[m_Pos];
            // The newline is not consumed, so Run still counts the line.
            if (c == '\n')
                break;
            if (c == quote)
            {
                ++m_Pos;
                // Resource-script doubling: "a""b" decodes to a"b.
                if (m_bResourceScript && Peek(0) == quote)
                {
                    text += quote;
                    ++m_Pos;
                    continue;
                }
                break;
            }
            // A backslash that is the last character of the source is kept as itself.
            if (c == '\\' && m_Pos + 1 < m_Source.size())
                text += ReadEscape();
            else
            {
                text += c;
                ++m_Pos;
            }
        }
        return text;
    }

    // At a backslash; leaves the position after the escape.
    char ReadEscape()
    {
        const char c = m_Source[++m_Pos];
        ++m_Pos;
        switch (c)
        {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        // Takes every following hex digit; "\x41" gives 65 ('A'), and a longer run is cut down to
        // a char.
        case 'x':
        {
            int value = 0;
            while (m_Pos < m_Source.size() && HexValue(m_Source[m_Pos]) >= 0)
                value = value * 16 + HexValue(m_Source[m_Pos++]);
            return static_cast<char>(value);
        }
        default:
            // At most three octal digits in all: "\101" gives 1*64 + 0*8 + 1 = 65, and "\0" gives
            // 0.
            if (c >= '0' && c <= '7')
            {
                int value = c - '0';
                for (int digits = 1; digits < 3 && m_Pos < m_Source.size() && m_Source[m_Pos] >= '0' &&
                                     m_Source[m_Pos] <= '7';
                     ++digits)
                    value = value * 8 + (m_Source[m_Pos++] - '0');
                return static_cast<char>(value);
            }
            return c;  // \\ \" \' \? and the unknown ones
        }
    }

    // R"delimiter( ... )delimiter"
    std::string ReadRawString()
    {
        const size_t open = m_Source.find('(', m_Pos);
        if (open == std::string::npos)
        {
            m_Pos = m_Source.size();
            return std::string();
        }
        // The delimiter lies between the quote and '(': for R"xy(abc)xy" the closing sequence is
        // )xy" and the text is abc.
        const std::string close = ")" + m_Source.substr(m_Pos + 1, open - m_Pos - 1) + "\"";
        const size_t end = m_Source.find(close, open);
        const size_t stop = end == std::string::npos ? m_Source.size() : end;
        const std::string text = m_Source.substr(open + 1, stop - open - 1);
        // Newlines inside the raw text still advance the line count so later tokens get the right
        // line.
        for (char c : text)
            if (c == '\n')
                NewLine();
        m_Pos = end == std::string::npos ? m_Source.size() : end + close.size();
        return text;
    }

    const std::string& m_Source;
    const bool m_bResourceScript;
    size_t m_Pos = 0;
    int m_nLine = 1;
    int m_nDirective = 0;
    int m_nDirectives = 0;
    std::vector<CToken> m_Tokens;
};

// Drops every token of a directive, so #include paths and #define bodies are never read as code.
std::vector<CToken> CodeTokens(const std::string& source, bool bResourceScript)
{
    std::vector<CToken> tokens = CTokenizer(source, bResourceScript).Run();
    std::vector<CToken> code;
    for (const CToken& token : tokens)
        if (!token.directive)
            code.push_back(token);
    return code;
}

bool IsPunct(const CToken& token, char c)
{
    // A Punct token always has exactly one character, so text[0] is its whole text.
    return token.kind == ETokenKind::Punct && token.text[0] == c;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

void CollectStringMacros(const std::string& source, StringMacros* pMacros)
{
    const std::vector<CToken> tokens = CTokenizer(source, false).Run();
    for (size_t k = 0; k < tokens.size();)
    {
        // Tokens k to end-1 share one directive number and so form one directive; code tokens are
        // skipped one at a time.
        const int directive = tokens[k].directive;
        size_t end = k;
        while (end < tokens.size() && directive && tokens[end].directive == directive)
            ++end;
        if (!directive)
        {
            ++k;
            continue;
        }
        // # define NAME "text" ["text" | MACRO]...
        if (end - k >= 4 && tokens[k + 1].text == "define" && tokens[k + 2].kind == ETokenKind::Identifier)
        {
            std::string text;
            bool bString = true;
            for (size_t j = k + 3; j < end && bString; ++j)
            {
                if (tokens[j].kind == ETokenKind::String)
                    text += tokens[j].text;
                else if (tokens[j].kind == ETokenKind::Identifier && pMacros->count(tokens[j].text))
                    text += pMacros->at(tokens[j].text);
                else
                    bString = false;
            }
            if (bString)
                (*pMacros)[tokens[k + 2].text] = text;
        }
        k = end;
    }
}

std::vector<CFoundText> FindTranslatedTexts(const std::string& source, const StringMacros& macros)
{
    // Only these names are matched, and only when '(' follows directly.
    static const std::set<std::string> calls = {"Translate", "TranslateString", "TranslateStringW",
                                                "TranslateToCodepage", "TRANSLATABLE"};
    const std::vector<CToken> tokens = CodeTokens(source, false);
    std::vector<CFoundText> found;
    for (size_t k = 0; k + 1 < tokens.size(); ++k)
    {
        if (tokens[k].kind != ETokenKind::Identifier || !calls.count(tokens[k].text) || !IsPunct(tokens[k + 1], '('))
            continue;
        // The first argument, up to its comma or the closing parenthesis.
        std::vector<const CToken*> argument;
        // Brackets are counted so that commas inside nested calls don't end the argument: in
        // Translate(Format("a", b), c) the argument is Format ( "a" , b ).
        int depth = 0;
        for (size_t j = k + 2; j < tokens.size(); ++j)
        {
            const CToken& token = tokens[j];
            if (IsPunct(token, '(') || IsPunct(token, '[') || IsPunct(token, '{'))
                ++depth;
            else if (IsPunct(token, ')') || IsPunct(token, ']') || IsPunct(token, '}'))
            {
                if (depth == 0)
                    break;
                --depth;
            }
            else if (IsPunct(token, ',') && depth == 0)
                break;
            argument.push_back(&token);
        }

        // bLiteral marks any string token in the argument; bSimple holds while the argument is
        // made only of strings and identifiers.
        bool bLiteral = false;
        bool bSimple = true;
        for (const CToken* pToken : argument)
        {
            bLiteral = bLiteral || pToken->kind == ETokenKind::String;
            bSimple = bSimple && (pToken->kind == ETokenKind::String || pToken->kind == ETokenKind::Identifier);
        }
        CFoundText text{std::string(), tokens[k].line, std::string()};
        if (!bLiteral)
        {
            // A variable, unless it is a string macro.
            if (argument.size() != 1 || !macros.count(argument[0]->text))
                continue;
            text.text = macros.at(argument[0]->text);
        }
        else
        {
            // With NAME defined as "you", Translate("Hello " NAME) gives "Hello you". An unknown
            // name records a problem, the first one only, and leaves its text out.
            for (const CToken* pToken : argument)
            {
                if (pToken->kind == ETokenKind::String)
                    text.text += pToken->text;
                else if (bSimple && macros.count(pToken->text))
                    text.text += macros.at(pToken->text);
                else if (bSimple && text.problem.empty())
                    text.problem = "names " + pToken->text + ", which is no known string macro";
            }
            // A complex argument overrides any earlier problem; its text then holds only the
            // literal parts.
            if (!bSimple)
                text.problem = "is built at run time, so the table can never hold it";
        }
        // Texts with a problem are still returned, so callers can report them with their line.
        found.push_back(text);
    }
    return found;
}

std::vector<CFoundText> FindDialogTexts(const std::string& script)
{
    // The control statements whose first argument is their text.
    static const std::set<std::string> controls = {
        "LTEXT",    "RTEXT",        "CTEXT",       "PUSHBUTTON",      "DEFPUSHBUTTON", "PUSHBOX",    "GROUPBOX",
        "CHECKBOX", "AUTOCHECKBOX", "RADIOBUTTON", "AUTORADIOBUTTON", "STATE3",        "AUTO3STATE", "CONTROL"};
    const std::vector<CToken> tokens = CodeTokens(script, true);
    std::vector<CFoundText> found;
    // Empty strings, such as the text of many CONTROL statements, are not reported.
    auto add = [&found](const CToken& token) {
        if (!token.text.empty())
            found.push_back(CFoundText{token.text, token.line, std::string()});
    };
    // Blocks open and close with braces or BEGIN and END in any letter case.
    auto isOpen = [](const CToken& t) { return IsPunct(t, '{') || Upper(t.text) == "BEGIN"; };
    auto isClose = [](const CToken& t) { return IsPunct(t, '}') || Upper(t.text) == "END"; };

    for (size_t k = 0; k < tokens.size(); ++k)
    {
        const std::string word = Upper(tokens[k].text);
        if (tokens[k].kind != ETokenKind::Identifier || (word != "DIALOG" && word != "DIALOGEX"))
            continue;
        // Statements up to the body: the caption among them.
        size_t j = k + 1;
        // String tokens are excluded from the open test so a caption reading "Begin" cannot be
        // taken for the start of the body.
        for (; j < tokens.size() && !(tokens[j].kind != ETokenKind::String && isOpen(tokens[j])); ++j)
        {
            if (tokens[j].kind == ETokenKind::Identifier && Upper(tokens[j].text) == "CAPTION" &&
                j + 1 < tokens.size() && tokens[j + 1].kind == ETokenKind::String)
                add(tokens[j + 1]);
        }
        // The controls, each with its text first.
        int depth = 0;
        // Strings are skipped before the block tests for the same reason; the body ends when depth
        // returns to zero.
        for (; j < tokens.size(); ++j)
        {
            const CToken& token = tokens[j];
            if (token.kind == ETokenKind::String)
                continue;
            if (isOpen(token))
                ++depth;
            else if (isClose(token))
            {
                if (--depth == 0)
                    break;
            }
            else if (token.kind == ETokenKind::Identifier && controls.count(Upper(token.text)) &&
                     j + 1 < tokens.size() && tokens[j + 1].kind == ETokenKind::String)
                add(tokens[j + 1]);
        }
        // Scanning resumes after the body's closing token, since the loop then adds one.
        k = j;
    }
    return found;
}
}  // namespace SourceTexts
