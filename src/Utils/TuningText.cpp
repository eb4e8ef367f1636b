// The tuning text: the line grammar and its actions, the loaders, the writer
// and Save with its rotating backups.
//
// A line holds one statement, tried in this order:
//   leaf     [ "#" ] path [ "[]" ] values [ step ] [ range ] [ "(" kind ")" ] { named } end
//   open     "%" path [ "[]" ]
//   active   "(" path ")"
//   comment  "\", "/" or ";" first
// where values are number { ";" number }, a range is
// "<" [ number ] "," [ number ] ">", a kind is an identifier or a number and a
// named value is "{" identifier "=" number "}". A number may also be "inf" or
// "nan" with an optional sign, as the writer writes such values: whatever it
// writes reads back. Blanks between tokens are skipped. Text after a complete
// leaf statement is reported with its column and the leaf is still taken with
// what was read before it.
#include "Utils/TuningControl.h"

#include <windows.h>

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_position_iterator.hpp>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/TuningUtils.h"
#include "Utils/Win32File.h"
#include "Utils/WindowsHelpers.h"

namespace sp = boost::spirit::classic;

typedef TuningControl::CBranch CBranch;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CStructLoader CStructLoader;

const char* const TuningControl::ControlFileType = "CONTROLFILE";

namespace
{
// Tuning files are a few dozen kilobytes; anything far larger is not one.
const int64_t MaxTextFileSize = 16 << 20;

std::string JoinPath(const TuningControl::Parts& parts)
{
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i)
            path += '.';
        path += parts[i];
    }
    return path;
}

// A number lexeme as a double: correctly rounded and independent of the C
// runtime's locale and its strtod.
double ParseNumber(const char* first, const char* last)
{
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Overflow or underflow: the C runtime's answer (infinity or zero)
        // is the same everywhere.
        const std::string text(first, last);
        value = strtod(text.c_str(), nullptr);
    }
    return value;
}

// Numbers are read as doubles and kept as floats.
float ToFloat(double value)
{
    if (std::fabs(value) > FLT_MAX)
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

std::string LineForLog(const char* first, const char* last)
{
    while (last != first && (last[-1] == '\r' || last[-1] == '\n'))
        --last;
    return TuningClipForLog(std::string(first, last));
}
}  // namespace

// ---------------------------------------------------------------------------
// The grammar
// ---------------------------------------------------------------------------

class CStructLoader::CGrammar
{
public:
    typedef sp::position_iterator<const char*> Iterator;
    typedef sp::chset<char> CharSet;
    typedef sp::skip_parser_iteration_policy<CharSet> SkipPolicy;
    typedef sp::scanner_policies<SkipPolicy> Policies;
    typedef sp::scanner<Iterator, Policies> Scanner;
    typedef sp::rule<Scanner> Rule;

    explicit CGrammar(CStructLoader& loader);

    bool Parse(const char* first, const char* last)
    {
        Iterator begin(first, last, "Get");
        begin.set_tabchars(4);
        const Iterator end;
        Scanner scan(begin, end, Policies(SkipPolicy(m_Blanks)));
        return m_Statement.parse(scan) ? true : false;
    }

private:
    // Every semantic action is a member called through this adapter; the
    // parser hands it the matched range.
    typedef void (CGrammar::*Handler)(const Iterator&, const Iterator&);
    class CAction
    {
    public:
        CAction(CGrammar* pGrammar, Handler handler) : m_pGrammar(pGrammar), m_Handler(handler) {}
        void operator()(const Iterator& first, const Iterator& last) const { (m_pGrammar->*m_Handler)(first, last); }
        template <typename T>
        void operator()(const T&) const
        {
            // Every action is attached to a parser without attribute.
            static_assert(sizeof(T) == 0, "action on a parser with an attribute");
        }

    private:
        CGrammar* m_pGrammar;
        Handler m_Handler;
    };
    CAction Do(Handler handler) { return CAction(this, handler); }

    // The column just after the last complete item, for the error line.
    void Mark(const Iterator& last)
    {
        const sp::file_position& position = last.get_position();
        m_LastLine = static_cast<unsigned>(position.line);
        m_LastColumn = static_cast<unsigned>(position.column);
    }

    void OnNumber(const Iterator& first, const Iterator& last) { m_Number = ParseNumber(first.base(), last.base()); }
    void OnHash(const Iterator&, const Iterator& last)
    {
        if (m_Loader.m_Mode != ModeIgnoreHash)
            m_Loader.m_Params.m_bDisabled = true;
        Mark(last);
    }
    void OnPart(const Iterator& first, const Iterator& last)
    {
        m_Loader.m_Path.emplace_back(first.base(), last.base());
        Mark(last);
    }
    void OnArray(const Iterator&, const Iterator& last)
    {
        m_Loader.m_Params.m_bArray = true;
        Mark(last);
    }
    void AddValue(float value, const Iterator& last)
    {
        if (!m_Loader.m_Values.empty() && !m_Loader.m_Params.m_bArray)
        {
            CLog::Printf(&g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
            m_Loader.m_Values.clear();
        }
        m_Loader.m_Values.push_back(value);
        Mark(last);
    }
    // "inf" stands for infinity: an unbounded value (a far plane, a
    // distance) must not turn into 0 on the way through a text.
    void OnValue(const Iterator&, const Iterator& last) { AddValue(ToFloat(m_Number), last); }
    void OnStep(const Iterator&, const Iterator& last)
    {
        // The logarithm in single precision: 0.0099999998 gives -2, not -1.
        const float step = ToFloat(m_Number);
        int exp = step < 1e-10f ? 0 : TuningTruncToInt(static_cast<float>(std::log10(static_cast<double>(step))));
        // An infinite step stays at the largest power of ten a float holds.
        m_Loader.m_Params.m_StepExp = exp > 38 ? 38 : exp;
        Mark(last);
    }
    // Ranges, kinds and named values take effect only when complete.
    void OnRangeStart(const Iterator&, const Iterator&) { m_bRangeMin = m_bRangeMax = false; }
    void OnRangeMin(const Iterator&, const Iterator&)
    {
        m_bRangeMin = true;
        m_RangeMin = ToFloat(m_Number);
    }
    void OnRangeMax(const Iterator&, const Iterator&)
    {
        m_bRangeMax = true;
        m_RangeMax = ToFloat(m_Number);
    }
    void OnRangeEnd(const Iterator&, const Iterator& last)
    {
        TuningControl::CLeafParams& params = m_Loader.m_Params;
        if (m_bRangeMin)
        {
            params.m_Min = m_RangeMin;
            params.m_bHasMin = true;
        }
        if (m_bRangeMax)
        {
            params.m_Max = m_RangeMax;
            params.m_bHasMax = true;
        }
        Mark(last);
    }
    void OnKindName(const Iterator& first, const Iterator& last)
    {
        m_bKindIsName = true;
        m_KindName.assign(first.base(), last.base());
    }
    void OnKindNumber(const Iterator&, const Iterator&)
    {
        m_bKindIsName = false;
        m_KindNumber = m_Number;
    }
    void OnKindEnd(const Iterator&, const Iterator& last)
    {
        TuningControl::CLeafParams& params = m_Loader.m_Params;
        if (!m_bKindIsName)
            params.m_Precision = TuningTruncToInt(m_KindNumber);
        else if (m_KindName == "bool")
            params.m_Type = TypeBool;
        else if (m_KindName == "int")
            params.m_Type = TypeInt;
        else if (m_KindName == "float")
            params.m_Type = TypeFloat;
        else
        {
            CLog::Printf(&g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n",
                         TuningClipForLog(m_KindName).c_str());
            params.m_Type = TypeFloat;
        }
        Mark(last);
    }
    void OnName(const Iterator& first, const Iterator& last) { m_Loader.m_Name.assign(first.base(), last.base()); }
    void OnNamedNumber(const Iterator&, const Iterator&) { m_NamedNumber = ToFloat(m_Number); }
    void OnNamedEnd(const Iterator&, const Iterator& last)
    {
        m_Loader.m_Params.m_NamedValues.emplace_back(m_Loader.m_Name, m_NamedNumber);
        Mark(last);
    }
    void OnTrailingText(const Iterator&, const Iterator&)
    {
        CLog::Printf(&g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get", "Error: Expected command or object tag",
                     m_LastLine, m_LastColumn);
    }
    void OnLeafEnd(const Iterator&, const Iterator&)
    {
        CStructLoader& loader = m_Loader;
        if (loader.m_Mode != ModeSkipDisabled || !loader.m_Params.m_bDisabled)
        {
            if (loader.m_Path.size() > MaxPathDepth)
            {
                CLog::Printf(&g_Log, "ERROR: tuning path of %u parts is too deep, leaf %s skipped\n",
                             static_cast<unsigned>(loader.m_Path.size()),
                             TuningClipForLog(JoinPath(loader.m_Path)).c_str());
            }
            else
            {
                if (FindLeafByPath(loader.m_pRoot, loader.m_Path))
                    CLog::Printf(&g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                                 TuningClipForLog(JoinPath(loader.m_Path)).c_str());
                CreateLeaf(loader.m_pRoot, loader.m_Path, loader.m_Params, loader.m_Values);
            }
        }
        loader.m_Params.Reset();
        loader.m_Values.clear();
        loader.m_Path.clear();
    }
    void OnOpenStart(const Iterator&, const Iterator&)
    {
        m_Loader.m_Path.clear();
        m_Loader.m_Params.m_bArray = false;
    }
    void OnOpenEnd(const Iterator&, const Iterator&)
    {
        TuningControl::CNode* pNode = nullptr;
        if (m_Loader.m_Params.m_bArray)
            pNode = FindLeafByPath(m_Loader.m_pRoot, m_Loader.m_Path);
        else
            pNode = FindBranchByPath(m_Loader.m_pRoot, m_Loader.m_Path);
        if (pNode)
            pNode->SetOpen(true);
    }
    void OnActiveEnd(const Iterator&, const Iterator&) { m_Loader.m_ActivePath = m_Loader.m_Path; }

    CStructLoader& m_Loader;
    CharSet m_Blanks;
    CharSet m_PartChars;
    CharSet m_IdentFirst;
    CharSet m_IdentRest;

    double m_Number = 0.0;
    bool m_bRangeMin = false;
    bool m_bRangeMax = false;
    float m_RangeMin = 0.0f;
    float m_RangeMax = 0.0f;
    bool m_bKindIsName = false;
    std::string m_KindName;
    double m_KindNumber = 0.0;
    float m_NamedNumber = 0.0f;
    unsigned m_LastLine = 1;
    unsigned m_LastColumn = 1;

    Rule m_NumberLexeme, m_Part, m_Identifier, m_Path, m_Values, m_Range, m_Kind, m_Named, m_Leaf, m_Open, m_Active,
        m_Comment, m_Statement;
};

CStructLoader::CGrammar::CGrammar(CStructLoader& loader)
    : m_Loader(loader), m_Blanks(" \t\r\n\v\f"), m_PartChars("a-zA-Z0-9_"), m_IdentFirst("a-zA-Z_"),
      m_IdentRest("a-zA-Z0-9_")
{
    using sp::ch_p;
    using sp::lexeme_d;
    using sp::str_p;
    const sp::chset<char> digits("0-9");
    const sp::chset<char> sign("+-");
    const sp::chset<char> exponent("eE");

    // An optional sign, then digits with an optional fraction (a leading or
    // a trailing dot is fine) and an optional exponent, or "inf" or "nan"
    // as a word of its own.
    m_NumberLexeme =
        lexeme_d[!sign >> ((((+digits >> !(ch_p('.') >> *digits)) | (ch_p('.') >> +digits)) >>
                            !(exponent >> !sign >> +digits)) |
                           ((str_p("inf") | str_p("nan")) >> ~sp::eps_p(m_IdentRest)))][Do(&CGrammar::OnNumber)];
    m_Part = lexeme_d[+m_PartChars];
    m_Identifier = lexeme_d[m_IdentFirst >> *m_IdentRest];
    m_Path = m_Part[Do(&CGrammar::OnPart)] >> *(ch_p('.') >> m_Part[Do(&CGrammar::OnPart)]);
    m_Values = m_NumberLexeme[Do(&CGrammar::OnValue)] >> *(ch_p(';') >> m_NumberLexeme[Do(&CGrammar::OnValue)]);
    m_Range = (str_p("<")[Do(&CGrammar::OnRangeStart)] >> !m_NumberLexeme[Do(&CGrammar::OnRangeMin)] >> ch_p(',') >>
               !m_NumberLexeme[Do(&CGrammar::OnRangeMax)] >> ch_p('>'))[Do(&CGrammar::OnRangeEnd)];
    m_Kind = (ch_p('(') >> (m_Identifier[Do(&CGrammar::OnKindName)] | m_NumberLexeme[Do(&CGrammar::OnKindNumber)]) >>
              ch_p(')'))[Do(&CGrammar::OnKindEnd)];
    m_Named = (ch_p('{') >> m_Identifier[Do(&CGrammar::OnName)] >> ch_p('=') >>
               m_NumberLexeme[Do(&CGrammar::OnNamedNumber)] >> ch_p('}'))[Do(&CGrammar::OnNamedEnd)];
    m_Leaf = (!str_p("#")[Do(&CGrammar::OnHash)] >> m_Path >> !str_p("[]")[Do(&CGrammar::OnArray)] >> m_Values >>
              !m_NumberLexeme[Do(&CGrammar::OnStep)] >> !m_Range >> !m_Kind >> *m_Named >>
              (sp::end_p | sp::eps_p[Do(&CGrammar::OnTrailingText)]))[Do(&CGrammar::OnLeafEnd)];
    m_Open = (str_p("%")[Do(&CGrammar::OnOpenStart)] >> m_Path >> !str_p("[]")[Do(&CGrammar::OnArray)])
        [Do(&CGrammar::OnOpenEnd)];
    m_Active = (ch_p('(') >> m_Path >> ch_p(')'))[Do(&CGrammar::OnActiveEnd)];
    m_Comment = ch_p('\\') | ch_p('/') | ch_p(';');
    m_Statement = m_Leaf | m_Open | m_Active | m_Comment;
}

CStructLoader::CStructLoader(CBranch* pRoot) : m_pRoot(pRoot), m_pGrammar(new CGrammar(*this)) {}

CStructLoader::~CStructLoader() = default;

bool CStructLoader::ParseLine(const char* first, const char* last, int mode)
{
    if (first == last || *first == '\n' || *first == '\r')
        return true;
    m_Mode = mode;
    m_Params.Reset();
    m_Values.clear();
    m_Path.clear();
    return m_pGrammar->Parse(first, last);
}

// ---------------------------------------------------------------------------
// Loaders
// ---------------------------------------------------------------------------

bool TuningControl::ParseLine(const std::string& line, int mode)
{
    return ParseLine(line.data(), line.data() + line.size(), mode);
}

bool TuningControl::ParseLine(const char* first, const char* last, int mode)
{
    return m_pLoader->ParseLine(first, last, mode);
}

void TuningControl::FinishLoad()
{
    m_Root.SetOpen(true);
    SelectPath(m_pLoader->m_ActivePath, -1);
}

bool TuningControl::LoadText(const char* data, size_t size, int mode)
{
    bool bResult = true;
    const char* const end = data + size;
    int lineNumber = 0;
    for (const char* line = data;;)
    {
        const char* newline = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* lineEnd = newline ? newline : end;
        ++lineNumber;
        if (!ParseLine(line, lineEnd, mode))
        {
            CLog::Printf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", lineNumber,
                         LineForLog(line, lineEnd).c_str());
            bResult = false;
            break;
        }
        if (!newline)
            break;
        line = newline + 1;
    }
    FinishLoad();
    return bResult;
}

namespace
{
// The bytes of resource type "CONTROLFILE" with the given id in the program's
// own module; false when it is missing.
bool FindControlFile(int id, const char** ppData, size_t* pSize)
{
    const void* pData = nullptr;
    DWORD size = 0;
    if (!FindModuleResource(nullptr, MAKEINTRESOURCEA(id), TuningControl::ControlFileType, &pData, &size))
        return false;
    *ppData = static_cast<const char*>(pData);
    *pSize = size;
    return true;
}

// Reads a whole tuning file; false with one log line when that fails.
bool ReadTextFile(const char* fileName, std::string* pText, bool* pOpened)
{
    CWin32File file;
    *pOpened = file.OpenRead(fileName);
    if (!*pOpened)
        return false;
    int64_t size = -1;
    if (file.ReadWhole(pText, MaxTextFileSize, &size))
        return true;
    if (size < 0 || size > MaxTextFileSize)
        CLog::Printf(&g_Log, "ERROR: tuning file '%s' is not a tuning text (%lld bytes)\n", fileName,
                     static_cast<long long>(size));
    else
        CLog::Printf(&g_Log, "ERROR: tuning file '%s' could not be read\n", fileName);
    return false;
}
}  // namespace

bool TuningControl::LoadFromResource()
{
    const char* pData = nullptr;
    size_t size = 0;
    if (!FindControlFile(ControlFileId, &pData, &size))
    {
        CLog::Printf(&g_Log, "ERROR: TuningControl::LoadFromResource: no resource %s %i\n", ControlFileType,
                     ControlFileId);
        FinishLoad();
        return false;
    }
    return LoadText(pData, size, ModeLoadDisabled);
}

bool TuningControl::LoadFromFile(const char* fileName, int mode)
{
    std::string text;
    bool bOpened = false;
    if (!ReadTextFile(fileName, &text, &bOpened))
    {
        if (!bOpened)
            CLog::Printf(&g_Log, "ERROR: File '%s' not found\n", fileName);
        FinishLoad();
        return false;
    }
    // Lines of at most 1023 characters: a longer line arrives in pieces,
    // each parsed on its own; a failing piece is reported and skipped.
    const size_t MaxPiece = 1023;
    bool bResult = true;
    int lineNumber = 0;
    for (size_t start = 0; start < text.size();)
    {
        size_t length = 0;
        while (length < MaxPiece && start + length < text.size())
        {
            if (text[start + length++] == '\n')
                break;
        }
        const char* first = text.data() + start;
        ++lineNumber;
        if (!ParseLine(first, first + length, mode))
        {
            CLog::Printf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", lineNumber,
                         LineForLog(first, first + length).c_str());
            bResult = false;
        }
        start += length;
    }
    FinishLoad();
    return bResult;
}

bool TuningControl::LoadStrings(const char* fileName, int mode)
{
    // The strings reader logs its own line when the file cannot be read.
    std::vector<std::string> lines;
    LoadStringsFile(fileName, &lines);
    bool bResult = !lines.empty();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const char* first = lines[i].data();
        const char* last = first + lines[i].size();
        if (!ParseLine(first, last, mode))
        {
            // Numbered as the reader splits the text: CR and LF each end a line.
            CLog::Printf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", static_cast<int>(i + 1),
                         LineForLog(first, last).c_str());
            bResult = false;
            break;
        }
    }
    FinishLoad();
    return bResult;
}

bool TuningControl::Load(const char* fileName, int resourceId, int mode)
{
    if (GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES)
        return LoadFromFile(fileName, mode);
    const char* pData = nullptr;
    size_t size = 0;
    if (!FindControlFile(resourceId, &pData, &size))
    {
        CLog::Printf(&g_Log, "ERROR: TuningControl::Load: neither file '%s' nor resource %s %i found\n", fileName,
                     ControlFileType, resourceId);
        FinishLoad();
        return false;
    }
    return LoadText(pData, size, mode);
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

namespace
{
void AppendFormat(std::string& out, const char* format, double value)
{
    char text[512];
    const int length = snprintf(text, sizeof(text), format, value);
    if (length > 0)
        out.append(text, static_cast<size_t>(length) < sizeof(text) ? static_cast<size_t>(length) : sizeof(text) - 1);
}

std::string ChildPath(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "." + name;
}
}  // namespace

void CLeaf::WriteValues(std::string& out, const std::string& path) const
{
    // A leaf that no code has read is kept, but commented out.
    if (m_Params.m_bDisabled || m_Values.empty() || !m_Values.front().m_bUsed)
        out += '#';
    out += path;
    if (m_Params.m_bArray)
        out += "[]";
    for (size_t i = 0; i < m_Values.size(); ++i)
        AppendFormat(out, i ? "; %.10f" : " %.10f", m_Values[i].m_Value);
    if (m_Params.m_StepExp != 0)
        AppendFormat(out, " %.10f", m_Params.GetStep());
    if (m_Params.m_bHasMin || m_Params.m_bHasMax)
    {
        out += " <";
        if (m_Params.m_bHasMin)
            AppendFormat(out, "%.10f", m_Params.m_Min);
        out += ", ";
        if (m_Params.m_bHasMax)
            AppendFormat(out, "%.10f", m_Params.m_Max);
        out += ">";
    }
    if (m_Params.m_Type == TypeFloat)
    {
        if (m_Params.m_Precision != -5)
            out += FormatString(" (%i)", m_Params.m_Precision);
    }
    else if (m_Params.m_Type == TypeInt)
        out += " (int)";
    else if (m_Params.m_Type == TypeBool)
        out += " (bool)";
    for (const TuningControl::CNamedValue& named : m_Params.m_NamedValues)
    {
        out += " {";
        out += named.m_Name;
        AppendFormat(out, " = %f}", named.m_Value);
    }
    out += "\n";
}

void CLeaf::WriteState(std::string& out, const std::string& path) const
{
    if (m_Params.m_bArray && m_bOpen)
        out += "%" + path + "[] \n";
}

void CBranch::WriteValues(std::string& out, const std::string& path) const
{
    for (const auto& child : m_Branches)
        child.second.WriteValues(out, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteValues(out, ChildPath(path, child.first));
}

void CBranch::WriteState(std::string& out, const std::string& path) const
{
    if (m_bOpen && !path.empty())
        out += "%" + path + " \n";
    for (const auto& child : m_Branches)
        child.second.WriteState(out, ChildPath(path, child.first));
    for (const auto& child : m_Leaves)
        child.second.WriteState(out, ChildPath(path, child.first));
}

std::string TuningControl::WriteText() const
{
    std::string text;
    text.reserve(32768);
    m_Root.WriteValues(text, "");
    m_Root.WriteState(text, "");
    if (!m_CurPath.empty())
        text += "(" + m_CurPath + ") \n";
    return text;
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

namespace
{
// A backup that is not there is simply skipped; any other failure counts.
bool DeleteIfPresent(const std::string& path)
{
    return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool MoveIfPresent(const std::string& from, const std::string& to)
{
    return MoveFileA(from.c_str(), to.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
}  // namespace

bool TuningControl::Save(const char* fileName)
{
    const std::string target = fileName;
    const std::string temporary = target + ".tmp";

    // The text as a text-mode stream writes it: CR LF line ends.
    const std::string text = WriteText();
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }

    {
        CWin32File file;
        if (!file.Create(temporary.c_str()))
        {
            CLog::Printf(&g_Log, "ERROR: TuningControl::Save: cannot create '%s'\n", temporary.c_str());
            return false;
        }
        if (!file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())))
        {
            file.Close();
            DeleteFileA(temporary.c_str());
            CLog::Printf(&g_Log, "ERROR: TuningControl::Save: cannot write '%s'\n", temporary.c_str());
            return false;
        }
    }

    // Rotate: .bak5 goes, 4 to 5, ..., 1 to 2, the file to .bak1, the new
    // text to the file. The first failure stops the rotation, so no backup
    // is ever overwritten by a later step.
    const std::string oldest = FormatString("%s.bak%i", fileName, 5);
    if (!DeleteIfPresent(oldest))
    {
        CLog::Printf(&g_Log, "ERROR: TuningControl::Save: cannot delete '%s' (%lu)\n", oldest.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        DeleteFileA(temporary.c_str());
        return false;
    }
    for (int i = 4; i >= 0; --i)
    {
        const std::string from = i ? FormatString("%s.bak%i", fileName, i) : target;
        const std::string to = FormatString("%s.bak%i", fileName, i + 1);
        if (!MoveIfPresent(from, to))
        {
            CLog::Printf(&g_Log, "ERROR: TuningControl::Save: cannot rename '%s' to '%s' (%lu)\n", from.c_str(),
                         to.c_str(), static_cast<unsigned long>(GetLastError()));
            DeleteFileA(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileA(temporary.c_str(), target.c_str()))
    {
        CLog::Printf(&g_Log, "ERROR: TuningControl::Save: cannot rename '%s' to '%s' (%lu)\n", temporary.c_str(),
                     target.c_str(), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // What is on disk now is the saved state.
    m_Root.MarkSaved();
    return true;
}
