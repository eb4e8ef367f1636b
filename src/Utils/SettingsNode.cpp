/*
 * Keeps a tree of typed items (float, int, string, branch) addressed by "/"-separated paths, and
 * stores it in two forms: registry keys whose REG_SZ values hold typed text such as "2: 42", with
 * branches as sub-keys, and a text file of path, type and value lines. Both loads merge into the
 * tree already held and skip, with a warning, items that cannot be placed. The registry loads also
 * limit depth through the slashes in names, and the Wow64 flag taken at construction picks the
 * 64-bit registry view.
 */
#include "Utils/SettingsNode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Utils/Log.h"
#include "Utils/Win32File.h"
#include "Utils/WindowsHelpers.h"

// When set, every registry call adds KEY_WOW64_64KEY, so the 64-bit view is read and written.
Node::Node() : m_bWow64(IsWow64()) {}

// --- Paths ---------------------------------------------------------------------

Node::Value& Node::GetValue(const std::string& path)
{
    // Walked in a loop: a stored name may hold thousands of "/".
    Node* pNode = this;
    size_t start = 0;
    for (;;)
    {
        const size_t slash = path.find('/', start);
        // The last part, or the one before a trailing slash: "a/b/" names item "b" of branch "a".
        if (slash == std::string::npos || slash + 1 == path.size())
        {
            const size_t end = slash == std::string::npos ? path.size() : slash;
            // A missing item is created by operator[] with a default Value.
            return pNode->m_Items[path.substr(start, end - start)];
        }
        const std::string head = path.substr(start, slash - start);
        ItemMap::iterator it = pNode->m_Items.find(head);
        if (it == pNode->m_Items.end())
            it = pNode->m_Items.emplace(head, Value(std::unique_ptr<Node>(new Node()))).first;
        else if (it->second.GetType() != TypeBranch)
            throw KeyNotFound();
        pNode = it->second.GetNode();
        start = slash + 1;
    }
}

Node::Value& Node::GetValueOr(const std::string& path, const std::string& fallbackPath)
{
    // The first path's item is created even when the fallback is returned.
    Value& value = GetValue(path);
    if (value.GetType() != TypeUndefined)
        return value;
    return GetValue(fallbackPath);
}

// Walks the path like GetValue but creates nothing and answers false where GetValue would throw.
bool Node::HasValue(const std::string& path, ValueType type) const
{
    const Node* pNode = this;
    size_t start = 0;
    for (;;)
    {
        const size_t slash = path.find('/', start);
        const bool bLast = slash == std::string::npos || slash + 1 == path.size();
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const ItemMap::const_iterator it = pNode->m_Items.find(path.substr(start, end - start));
        if (it == pNode->m_Items.end())
            return false;
        if (bLast)
            return it->second.GetType() == type;
        if (it->second.GetType() != TypeBranch)
            return false;
        pNode = it->second.GetNode();
        start = slash + 1;
    }
}

// --- Stored text ---------------------------------------------------------------

namespace
{
bool SameFloat(float a, float b)
{
    // Bitwise comparison: -0 and +0 differ, and a NaN matches its own bits, so a round trip counts
    // only when every bit comes back.
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// printf's form of a float when it reads back to the same float, else the
// shortest exact form.
std::string FormatExactFloat(const char* format, float value)
{
    // 80 characters hold the longest "%f" of a float: 39 integer digits and six decimals.
    char text[80];
    snprintf(text, sizeof(text), format, static_cast<double>(value));
    // 1e-7f prints as "0.000000" under "%f", which reads back as 0, so "%.9g" gives
    // "1.00000001e-07" instead.
    if (!SameFloat(strtof(text, nullptr), value))
        snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool OnlyBlanksFrom(const char* p)
{
    // Only spaces may follow a number; a tab makes the text unreadable.
    while (*p == ' ')
        ++p;
    return *p == '\0';
}

bool ParseFloat(const std::string& text, float* pValue)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const float value = strtof(text.c_str(), &end);
    // "1.5 " is read; "1.5x" and "" are refused.
    if (end == text.c_str() || !OnlyBlanksFrom(end))
        return false;
    *pValue = value;
    return true;
}

// "%i" rules (decimal, 0x hexadecimal, 0 octal), the whole text, 32 bits.
bool ParseInt(const std::string& text, int* pValue)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // "0x10" gives 16 and "010" gives 8; "4294967295" fits a long long but is refused by the
    // 32-bit range check.
    const long long value = strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || !OnlyBlanksFrom(end) || value < INT32_MIN || value > INT32_MAX)
        return false;
    *pValue = static_cast<int>(value);
    return true;
}
}  // namespace

std::string Node::FormatFloat(float value)
{
    // The registry form starts from "%f", the file form from "%g".
    return FormatExactFloat("%f", value);
}

bool Node::FormatStoredText(const Value& value, std::string* pText)
{
    switch (value.GetType())
    {
    // 0.5f is stored as "1: 0.500000".
    case TypeFloat:
        *pText = "1: " + FormatFloat(value.GetFloat());
        return true;
    case TypeInt:
        *pText = "2: " + std::to_string(value.GetInt());
        return true;
    case TypeString:
        // An empty string is stored too ("3: "): skipping it would let the
        // value stored before come back at the next load.
        *pText = "3: " + value.GetString();
        return true;
    // Branches and undefined items have no stored text; the caller skips them.
    default:
        return false;
    }
}

bool Node::ParseStoredText(const std::string& text, Value* pValue, const char** pReason)
{
    // Values of other kinds share the key (AppPath, PlayList, dates): only a
    // text that starts like a typed one ("digits:") is this store's business.
    *pReason = nullptr;
    size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits]))
        ++digits;
    // A text without digits before a colon, such as "C:\\Games", is not typed: false with no
    // reason, so it is skipped without a warning.
    if (digits == 0 || digits == text.size() || text[digits] != ':')
        return false;
    // "12: x" and "2:5" start like typed texts but do not fit the form, so they are refused with a
    // reason that the caller logs.
    if (digits != 1 || text[0] < '1' || text[0] > '3' || text.size() < 3 || text[2] != ' ')
    {
        *pReason = "bad type prefix";
        return false;
    }
    // The value starts after the prefix: "2: 42" gives the body "42".
    const std::string body = text.substr(3);
    float f = 0.0f;
    int n = 0;
    switch (text[0])
    {
    case '1':
        if (!ParseFloat(body, &f))
        {
            *pReason = "not a float";
            return false;
        }
        *pValue = Value(f);
        return true;
    case '2':
        if (!ParseInt(body, &n))
        {
            *pReason = "not an integer";
            return false;
        }
        *pValue = Value(n);
        return true;
    default:
        *pValue = Value(body);  // the whole text, tabs and line breaks included
        return true;
    }
}

// --- Registry form -------------------------------------------------------------

bool Node::SaveToRegistry(HKEY hParent, const std::string& subKey) const
{
    // Branches become sub-keys of this key, so it must allow creating them.
    const REGSAM access = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | (m_bWow64 ? KEY_WOW64_64KEY : 0);
    // Opens the key, or creates it when missing.
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(hParent, subKey.c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE, access, nullptr,
                        &hKey, nullptr) != ERROR_SUCCESS)
        return false;

    std::string text;
    for (const ItemMap::value_type& item : m_Items)
    {
        if (item.second.GetType() == TypeBranch)
        {
            // A failing branch fails the whole save; what was written before stays in the
            // registry.
            if (!item.second.GetNode()->SaveToRegistry(hKey, item.first))
            {
                RegCloseKey(hKey);
                return false;
            }
            continue;
        }
        // Undefined items are left out.
        if (!FormatStoredText(item.second, &text))
            continue;
        // The stored length leaves the terminating zero out: both programs and
        // earlier installs read and write the key this way.
        if (RegSetValueExA(hKey, item.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size())) != ERROR_SUCCESS)
        {
            RegCloseKey(hKey);
            return false;
        }
    }
    // Flushed so that the written values reach the disk before the key is closed.
    RegFlushKey(hKey);
    RegCloseKey(hKey);
    return true;
}

namespace
{
// Enumeration buffers that grow when a name or value turns out longer than
// the key's information promised (it may change while we read).
const int GrowAttempts = 4;

int CountSlashes(const std::string& name)
{
    // Each "/" in a name adds a level of branches.
    return static_cast<int>(std::count(name.begin(), name.end(), '/'));
}

// A sub-key's name in the ANSI code page, which the store's names are in;
// false when the code page cannot hold it exactly (the ANSI name would then
// name another key, or none).
bool ToAnsiName(const std::vector<WCHAR>& wide, DWORD length, std::string* pName)
{
    pName->clear();
    if (length == 0)
        return true;
    // Set by the first conversion when a character has no exact form in the code page.
    BOOL bUsedDefault = FALSE;
    // The default-character report is refused for UTF-8, which holds every name.
    const bool bUtf8 = GetACP() == CP_UTF8;
    // Without best fit, a character lacking an exact form becomes the default character and is
    // reported, instead of turning into a look-alike.
    const DWORD flags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // The first call only measures the name.
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), static_cast<int>(length), nullptr, 0, nullptr,
                                         bUtf8 ? nullptr : &bUsedDefault);
    if (size <= 0 || bUsedDefault)
        return false;
    pName->resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_ACP, flags, wide.data(), static_cast<int>(length), &(*pName)[0], size, nullptr, nullptr);
    return true;
}
}  // namespace

bool Node::LoadFromRegistry(HKEY hParent, const std::string& subKey)
{
    // The top key counts as depth 1.
    return LoadKey(hParent, subKey, 1);
}

bool Node::LoadKey(HKEY hParent, const std::string& subKey, int depth)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hParent, subKey.c_str(), 0, KEY_READ | (m_bWow64 ? KEY_WOW64_64KEY : 0), &hKey) != ERROR_SUCCESS)
        return false;
    DWORD valueCount = 0, maxSubKeyLength = 0, maxNameLength = 0, maxDataLength = 0;
    // The lengths are in characters, without the terminating zero.
    if (RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, nullptr, &maxSubKeyLength, nullptr, &valueCount,
                         &maxNameLength, &maxDataLength, nullptr, nullptr) != ERROR_SUCCESS)
    {
        RegCloseKey(hKey);
        return false;
    }

    // Sub-keys first: each merges into a branch of the same name. They are
    // listed by their own (UTF-16) names, so that one the ANSI code page
    // cannot hold is told apart instead of failing to open.
    std::vector<WCHAR> keyName(maxSubKeyLength + 1 > 256 ? maxSubKeyLength + 1 : 256);
    for (DWORD index = 0;; ++index)
    {
        DWORD length = static_cast<DWORD>(keyName.size());
        LONG result = RegEnumKeyExW(hKey, index, keyName.data(), &length, nullptr, nullptr, nullptr, nullptr);
        // Four doublings at most: a 256-character buffer can grow to 4096.
        for (int attempt = 0; result == ERROR_MORE_DATA && attempt < GrowAttempts; ++attempt)
        {
            keyName.resize(keyName.size() * 2);
            length = static_cast<DWORD>(keyName.size());
            result = RegEnumKeyExW(hKey, index, keyName.data(), &length, nullptr, nullptr, nullptr, nullptr);
        }
        // Any error, ERROR_NO_MORE_ITEMS included, ends the sub-key list.
        if (result != ERROR_SUCCESS)
            break;
        std::string name;
        if (!ToAnsiName(keyName, length, &name))
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped key %u under \"%s\": its name is not in the ANSI "
                         "code page\n",
                         static_cast<unsigned>(index), subKey.c_str());
            continue;
        }
        // A "/" in the name makes a branch per part.
        const int branchDepth = depth + CountSlashes(name);
        if (branchDepth > MaxDepth)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped key \"%s\" under \"%s\": it lies deeper than %d "
                         "levels\n",
                         name.c_str(), subKey.c_str(), MaxDepth);
            continue;
        }
        Node* pChild = nullptr;
        try
        {
            // A value already held under the name is replaced by an empty branch.
            Value& item = GetValue(name);
            if (item.GetType() != TypeBranch)
                item = Value(std::unique_ptr<Node>(new Node()));
            pChild = item.GetNode();
        }
        catch (const KeyNotFound&)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped key \"%s\" under \"%s\": its path runs "
                         "through a value\n",
                         name.c_str(), subKey.c_str());
            continue;
        }
        // The child opens the sub-key by its ANSI name; a child that fails fails the whole load,
        // and the items merged before it stay.
        if (!pChild->LoadKey(hKey, name, branchDepth + 1))
        {
            RegCloseKey(hKey);
            return false;
        }
    }

    // Then the values, each read whole: the buffers are as long as the
    // longest name and data the key holds.
    std::vector<char> name(maxNameLength + 1);
    std::vector<char> data(maxDataLength + 1);
    for (DWORD index = 0; index < valueCount; ++index)
    {
        DWORD nameLength = 0, dataLength = 0, type = 0;
        LONG result = ERROR_MORE_DATA;
        // Up to five reads, growing both buffers four times.
        for (int attempt = 0; result == ERROR_MORE_DATA && attempt <= GrowAttempts; ++attempt)
        {
            if (attempt > 0)
            {
                name.resize(name.size() * 2);
                data.resize(data.size() * 2);
            }
            nameLength = static_cast<DWORD>(name.size());
            dataLength = static_cast<DWORD>(data.size());
            result = RegEnumValueA(hKey, index, name.data(), &nameLength, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &dataLength);
        }
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A value that still does not fit, or fails otherwise, is skipped and the next index is
        // tried.
        if (result != ERROR_SUCCESS)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped value %u under \"%s\": it cannot be read "
                         "whole (%d)\n",
                         static_cast<unsigned>(index), subKey.c_str(), static_cast<int>(result));
            continue;
        }
        // The returned name length leaves the terminator out.
        const std::string valueName(name.data(), nameLength);
        if (type != REG_SZ)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped value \"%s\" under \"%s\": registry type "
                         "%u is not REG_SZ\n",
                         valueName.c_str(), subKey.c_str(), static_cast<unsigned>(type));
            continue;
        }
        // Written without a terminating zero: the returned length ends the text.
        std::string text(data.data(), dataLength < data.size() ? dataLength : data.size());
        const size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);

        Value value;
        const char* reason = nullptr;
        // A value of another kind (no reason) is skipped without a warning.
        if (!ParseStoredText(text, &value, &reason))
        {
            if (reason)
                CLog::Printf(&g_Log, "Warning: Node::LoadFromRegistry skipped value \"%s\" under \"%s\": %s\n",
                             valueName.c_str(), subKey.c_str(), reason);
            continue;
        }
        // Values get no extra level: "a/b" at depth 1 lies at depth 2.
        if (depth + CountSlashes(valueName) > MaxDepth)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped value \"%s\" under \"%s\": it lies deeper than "
                         "%d levels\n",
                         valueName.c_str(), subKey.c_str(), MaxDepth);
            continue;
        }
        try
        {
            // Sub-keys are merged first, so a value with the same name as a sub-key replaces the
            // branch made from it.
            GetValue(valueName) = value;
        }
        catch (const KeyNotFound&)
        {
            CLog::Printf(&g_Log,
                         "Warning: Node::LoadFromRegistry skipped value \"%s\" under \"%s\": its path runs "
                         "through a value\n",
                         valueName.c_str(), subKey.c_str());
        }
    }
    RegCloseKey(hKey);
    return true;
}

// --- Text-file form ------------------------------------------------------------

namespace
{
// Lines are cut at 199 characters by the format; a longer one is refused.
const size_t MaxFileLine = 199;

class CLineReader
{
public:
    // Holds a reference: the text must outlive the reader.
    explicit CLineReader(const std::string& text) : m_Text(text) {}

    bool Next(std::string* pLine)
    {
        if (m_nPosition >= m_Text.size())
            return false;
        size_t end = m_Text.find('\n', m_nPosition);
        if (end == std::string::npos)
            end = m_Text.size();
        size_t lineEnd = end;
        // One CR before the LF is dropped, so CR LF and LF files read alike.
        if (lineEnd > m_nPosition && m_Text[lineEnd - 1] == '\r')
            --lineEnd;
        pLine->assign(m_Text, m_nPosition, lineEnd - m_nPosition);
        // A text ending in a line break gives no empty line after it.
        m_nPosition = end + 1;
        return true;
    }

private:
    const std::string& m_Text;
    size_t m_nPosition = 0;
};

// A number at the start of the line; the rest of the line is ignored.
bool LeadingInt(const std::string& line, int* pValue)
{
    char* end = nullptr;
    // Base 10, after any leading whitespace: "12abc" gives 12.
    const long long value = strtoll(line.c_str(), &end, 10);
    if (end == line.c_str() || value < INT32_MIN || value > INT32_MAX)
        return false;
    *pValue = static_cast<int>(value);
    return true;
}

bool LeadingFloat(const std::string& line, float* pValue)
{
    char* end = nullptr;
    *pValue = strtof(line.c_str(), &end);
    // Only requires that a number starts the line; the value is not range-checked.
    return end != line.c_str();
}
}  // namespace

void Node::SaveItemsToFile(const std::string& prefix, std::string* pText) const
{
    // CR LF line ends, as a text stream writes them on Windows.
    for (const ItemMap::value_type& item : m_Items)
    {
        const std::string path = prefix + item.first;
        const Value& value = item.second;
        // Branches write no lines of their own, only their items under "path/", so an empty branch
        // does not come back at load.
        if (value.GetType() == TypeBranch)
        {
            value.GetNode()->SaveItemsToFile(path + "/", pText);
            continue;
        }
        *pText += path + "\r\n" + std::to_string(static_cast<int>(value.GetType())) + "\r\n";
        switch (value.GetType())
        {
        case TypeFloat:
            *pText += FormatExactFloat("%g", value.GetFloat()) + "\r\n";
            break;
        case TypeInt:
            *pText += std::to_string(value.GetInt()) + "\r\n";
            break;
        case TypeString:
            *pText += value.GetString() + "\r\n";
            break;
        default:
            break;
        }
    }
}

bool Node::SaveToFile(const std::string& path) const
{
    std::string text;
    SaveItemsToFile(std::string(), &text);
    CWin32File file;
    // The whole text goes out in one write.
    return file.Create(path.c_str()) && file.Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool Node::LoadFromFile(const std::string& path)
{
    std::string text;
    int64_t size = -1;
    if (!CWin32File::ReadAll(path.c_str(), &text, MaxFileSize, &size))
    {
        // Only a refusal for the file's size is logged.
        if (size > MaxFileSize)
            CLog::Printf(&g_Log, "Warning: Node::LoadFromFile refused \"%s\": %lld bytes is larger than %lld\n",
                         path.c_str(), static_cast<long long>(size), static_cast<long long>(MaxFileSize));
        return false;
    }
    CLineReader reader(text);
    std::string itemPath, line;
    // The first item that cannot be read whole ends the load; what came
    // before it stays.
    const char* problem = nullptr;
    while (!problem && reader.Next(&itemPath))
    {
        int type = 0;
        // A path longer than a line of the format stops the load.
        if (itemPath.size() > MaxFileLine)
            problem = "the path is too long";
        else if (!reader.Next(&line))
            problem = "the file ends before the type";
        else if (!LeadingInt(line, &type) || type < TypeBranch || type > TypeUndefined)
            problem = "no item type";
        // Branch and undefined items take two lines and no value; a problem leaves the loop at its
        // next test.
        if (problem || type == TypeBranch || type == TypeUndefined)
            continue;  // branches and undefined items carry no value

        Value value;
        float f = 0.0f;
        int n = 0;
        if (!reader.Next(&line))
            problem = "the file ends before the value";
        else if (type == TypeFloat && LeadingFloat(line, &f))
            value = Value(f);
        else if (type == TypeInt && LeadingInt(line, &n))
            value = Value(n);
        else if (type == TypeString && line.size() <= MaxFileLine)
            value = Value(line);
        else
            problem = "the value does not fit its type";
        if (problem)
            continue;
        try
        {
            // Replaces whatever item the path names.
            GetValue(itemPath) = value;
        }
        catch (const KeyNotFound&)
        {
            CLog::Printf(&g_Log, "Warning: Node::LoadFromFile skipped \"%s\": its path runs through a value\n",
                         itemPath.c_str());
        }
    }
    // The path is logged cut to a line's length; the load still returns true with the items read
    // before the problem.
    if (problem)
        CLog::Printf(&g_Log, "Warning: Node::LoadFromFile stopped in \"%s\" at \"%s\": %s\n", path.c_str(),
                     itemPath.substr(0, MaxFileLine).c_str(), problem);
    return true;
}
