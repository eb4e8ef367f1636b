// Values by dotted path, change callbacks over one to five paths, the panel's
// change entry point and the redirect rules that move callbacks between paths.
#include "Utils/TuningControl.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/find_iterator.hpp>
#include <boost/algorithm/string/finder.hpp>

#include <iterator>
#include <set>
#include <utility>

#include "Utils/Log.h"
#include "Utils/TuningUtils.h"

TuningControl::TuningControl()
{
    // The root flag is set before the loader, resolver and filter are built; each of the three
    // keeps a pointer to m_Root.
    m_Root.m_bRoot = true;
    m_pLoader.reset(new CStructLoader(&m_Root));
    m_pPathResolver.reset(new CPathResolver(&m_Root));
    m_pFilter.reset(new CVisibleFilter(&m_Root));
}

TuningControl::~TuningControl() = default;

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

const TuningControl::Parts& TuningControl::CPathResolver::Split(const std::string& path)
{
    // The parts are assigned into the kept list so that a lookup reuses the
    // strings of the one before instead of allocating new ones.
    typedef boost::algorithm::split_iterator<std::string::const_iterator> PartIterator;
    // count is the number of parts written so far; with token_compress_on a run of dots is one
    // separator, so "ControlledCamera..FarPlane" gives the two parts "ControlledCamera" and
    // "FarPlane". The returned reference is to m_Parts, so the next Split overwrites it.
    size_t count = 0;
    for (PartIterator it = boost::algorithm::make_split_iterator(
             path, boost::algorithm::token_finder(boost::algorithm::is_any_of("."), boost::algorithm::token_compress_on));
         it != PartIterator(); ++it, ++count)
    {
        // The kept list only grows when this path has more parts than any path split before it.
        if (count == m_Parts.size())
            m_Parts.emplace_back();
        m_Parts[count].assign(it->begin(), it->end());
    }
    // Drops parts left over from a longer earlier path: after "A.B.C", splitting "X.Y" writes two
    // parts and trims the list from three to two.
    m_Parts.resize(count);
    return m_Parts;
}

// The array flag only matters when the leaf is created here; an existing leaf is returned as it
// is. A new leaf holds one element of 0.0 and is found again after creation to get its address.
TuningControl::CLeaf* TuningControl::CPathResolver::GetLeaf(const std::string& path, bool array)
{
    const Parts& parts = Split(path);
    if (CLeaf* pLeaf = FindLeafByPath(m_pRoot, parts))
        return pLeaf;
    CLeafParams params;
    params.m_bArray = array;
    CreateLeaf(m_pRoot, parts, params, std::vector<float>(1, 0.0f));
    return FindLeafByPath(m_pRoot, parts);
}

// Unlike GetLeaf, a missing path is not created.
bool TuningControl::CPathResolver::Exists(const std::string& path)
{
    return FindLeafByPath(m_pRoot, Split(path)) != nullptr;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& path, bool array)
{
    return m_pPathResolver->GetLeaf(path, array);
}

bool TuningControl::Exists(const std::string& path)
{
    return m_pPathResolver->Exists(path);
}

float* TuningControl::AccessValue(const std::string& path)
{
    // The pointer points into the leaf's element vector, so inserting or removing elements of that
    // leaf may move it.
    return GetLeaf(path, false)->UseFirstValue();
}

float* TuningControl::GetValuePtr(const std::string& path)
{
    return AccessValue(path);
}

float* TuningControl::GetValue(const std::string& path, float defaultValue)
{
    // The default only applies when the path is new. A value already loaded from the tuning text
    // wins: with FarPlane at 500 in the text, GetValue("ControlledCamera.FarPlane", 1000) still
    // gives 500.
    if (!Exists(path))
    {
        // The default is the value the leaf starts with, so using it does
        // not count as a change of the tree.
        CValue& first = GetLeaf(path, false)->GetFirstElement();
        first.m_Value = first.m_SavedValue = defaultValue;
        first.m_bUsed = true;
    }
    return AccessValue(path);
}

TuningControl::CValue* TuningControl::GetValueRecord(const std::string& path, float defaultValue)
{
    // Must be read before GetLeaf, which creates the leaf and would make Exists true.
    const bool bCreate = !Exists(path);
    CValue& first = GetLeaf(path, false)->GetFirstElement();
    if (bCreate)
    {
        first.m_Value = first.m_SavedValue = defaultValue;
        first.m_bUsed = true;
    }
    return &first;
}

std::vector<float> TuningControl::GetValues(const std::string& path)
{
    // Returns a copy of every element; the array flag only takes effect if the leaf is created by
    // this call.
    return GetLeaf(path, true)->UseAllValues();
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void TuningControl::AddCallback(const std::string& path, const Callback1& func)
{
    // Duplicates are kept: registering the same function twice calls it twice on each change. The
    // immediate call hands over the current value, creating the leaf with 0.0 when it is missing.
    m_Callbacks1.emplace(path, func);
    func(*AccessValue(path));
}

void TuningControl::AddCallback2(const std::string& p1, const std::string& p2, const Callback2& func)
{
    // The record is stored under each of its paths, so a path given twice is stored twice:
    // AddCallback2("A", "A", f) fires f twice for each change of "A".
    CCallback2 record{func, {{p1, p2}}};
    for (const std::string& path : record.m_Paths)
        m_Callbacks2.emplace(path, record);
    // Reading p1 first, then p2, also creates missing leaves in that order before the first call.
    const float v1 = *AccessValue(p1);
    const float v2 = *AccessValue(p2);
    func(v1, v2);
}

void TuningControl::AddCallback3(const std::string& p1, const std::string& p2, const std::string& p3,
                                 const Callback3& func)
{
    CCallback3 record{func, {{p1, p2, p3}}};
    for (const std::string& path : record.m_Paths)
        m_Callbacks3.emplace(path, record);
    const float v1 = *AccessValue(p1);
    const float v2 = *AccessValue(p2);
    const float v3 = *AccessValue(p3);
    func(v1, v2, v3);
}

void TuningControl::AddCallback4(const std::string& p1, const std::string& p2, const std::string& p3,
                                 const std::string& p4, const Callback4& func)
{
    CCallback4 record{func, {{p1, p2, p3, p4}}};
    for (const std::string& path : record.m_Paths)
        m_Callbacks4.emplace(path, record);
    const float v1 = *AccessValue(p1);
    const float v2 = *AccessValue(p2);
    const float v3 = *AccessValue(p3);
    const float v4 = *AccessValue(p4);
    func(v1, v2, v3, v4);
}

void TuningControl::AddCallback5(const std::string& p1, const std::string& p2, const std::string& p3,
                                 const std::string& p4, const std::string& p5, const Callback5& func)
{
    CCallback5 record{func, {{p1, p2, p3, p4, p5}}};
    for (const std::string& path : record.m_Paths)
        m_Callbacks5.emplace(path, record);
    const float v1 = *AccessValue(p1);
    const float v2 = *AccessValue(p2);
    const float v3 = *AccessValue(p3);
    const float v4 = *AccessValue(p4);
    const float v5 = *AccessValue(p5);
    func(v1, v2, v3, v4, v5);
}

namespace
{
// Calls a multi-path record with the current values of its paths, in order.
template <typename Func, size_t N, typename Access, size_t... I>
void CallWithValues(const TuningControl::TMultiCallback<Func, N>& record, Access access, std::index_sequence<I...>)
{
    // Elements of a braced list are evaluated left to right, so the paths are read in m_Paths
    // order, and every value is read before the function runs.
    const float values[N] = {*access(record.m_Paths[I])...};
    record.m_Func(values[I]...);
}

template <typename Func, size_t N, typename Access>
void CallWithValues(const TuningControl::TMultiCallback<Func, N>& record, Access access)
{
    CallWithValues(record, access, std::make_index_sequence<N>());
}
}  // namespace

// Entries are copied before any is called: a callback may add callbacks.
template <typename Map>
void TuningControl::FireMulti(const Map& callbacks, const std::string& path)
{
    // Each record is called with the current values of all its paths, not just the one that
    // changed.
    const auto range = callbacks.equal_range(path);
    std::vector<typename Map::mapped_type> records;
    for (auto it = range.first; it != range.second; ++it)
        records.push_back(it->second);
    for (const auto& record : records)
        CallWithValues(record, [this](const std::string& p) { return AccessValue(p); });
}

template <typename Map>
void TuningControl::FireAllMulti(const Map& callbacks)
{
    // A record is stored once under each of its paths, so it fires once per stored entry: a
    // three-path record is called three times here.
    std::vector<typename Map::mapped_type> records;
    for (const auto& entry : callbacks)
        records.push_back(entry.second);
    for (const auto& record : records)
        CallWithValues(record, [this](const std::string& p) { return AccessValue(p); });
}

void TuningControl::FireCallbacks(const std::string& path)
{
    const auto range = m_Callbacks1.equal_range(path);
    // For a path with no single-path callbacks, AccessValue is not reached, so firing a path
    // nobody registered creates no leaf.
    if (range.first != range.second)
    {
        std::vector<Callback1> funcs;
        for (auto it = range.first; it != range.second; ++it)
            funcs.push_back(it->second);
        for (const Callback1& func : funcs)
            func(*AccessValue(path));
    }
    FireMulti(m_Callbacks2, path);
    FireMulti(m_Callbacks3, path);
    FireMulti(m_Callbacks4, path);
    FireMulti(m_Callbacks5, path);
}

void TuningControl::FireAllCallbacks()
{
    // Each entry is called with the value of its own key's leaf.
    std::vector<std::pair<std::string, Callback1>> entries(m_Callbacks1.begin(), m_Callbacks1.end());
    for (const auto& entry : entries)
        entry.second(*AccessValue(entry.first));
    FireAllMulti(m_Callbacks2);
    FireAllMulti(m_Callbacks3);
    FireAllMulti(m_Callbacks4);
    FireAllMulti(m_Callbacks5);
}

// The handler receives value by reference; single-path callbacks get value as the handler left it,
// while the multi-path records read their leaves through AccessValue.
void TuningControl::ApplyPanelChange(float value, const std::string& path)
{
    // A tree without an owner's handler still serves its callbacks.
    if (m_pChangeHandler)
        m_pChangeHandler->OnChange(path, value);
    const auto range = m_Callbacks1.equal_range(path);
    std::vector<Callback1> funcs;
    for (auto it = range.first; it != range.second; ++it)
        funcs.push_back(it->second);
    for (const Callback1& func : funcs)
        func(value);
    FireMulti(m_Callbacks2, path);
    FireMulti(m_Callbacks3, path);
    FireMulti(m_Callbacks4, path);
    FireMulti(m_Callbacks5, path);
}

// ---------------------------------------------------------------------------
// Redirects
// ---------------------------------------------------------------------------

namespace
{
// sed-style replacement: "&" and "\0" the whole match, "\1" to "\9" a group
// (nothing beyond the pattern's groups), "\x" the character x; a lone
// backslash at the end is dropped.
std::string FormatMatch(const std::smatch& match, const std::string& format)
{
    // Example: a pattern "Cam\.(\w+)" matched on "Cam.Far" with the format "View.\1" gives
    // "View.Far"; the format "&" gives "Cam.Far".
    std::string result;
    for (size_t i = 0; i < format.size(); ++i)
    {
        const char c = format[i];
        if (c == '&')
            result += match[0].str();
        else if (c != '\\')
            result += c;
        else if (i + 1 < format.size())
        {
            const char next = format[++i];
            if (next >= '0' && next <= '9')
            {
                // A group number past the pattern's groups adds nothing: "\9" on a pattern with
                // one group is dropped.
                const size_t group = static_cast<size_t>(next - '0');
                if (group < match.size())
                    result += match[group].str();
            }
            else
                result += next;
        }
    }
    return result;
}

bool CompilePattern(const std::string& pattern, std::regex* pRegex, const char* method)
{
    // When the pattern does not compile, the constructor throws before the assignment, so *pRegex
    // keeps its old contents.
    try
    {
        *pRegex = std::regex(pattern, std::regex::ECMAScript);
        return true;
    }
    catch (const std::regex_error&)
    {
        CLog::Printf(&g_Log, "ERROR: TuningControl::%s: bad pattern '%s'\n", method,
                     TuningClipForLog(pattern).c_str());
        return false;
    }
}
}  // namespace

std::string TuningControl::ApplyRedirects(const std::string& path) const
{
    std::smatch match;
    // Rules are tried in the order they were added, so an older rule wins over a newer one for the
    // same path.
    for (const CRedirect& rule : m_Redirects)
        if (MatchWhole(path, match, rule.m_Pattern))
            return FormatMatch(match, rule.m_Format);
    return std::string();
}

void TuningControl::AddRedirect(const std::string& pattern, const std::string& replacement)
{
    CRedirect rule;
    // A pattern that does not compile stores no rule and moves nothing.
    if (!CompilePattern(pattern, &rule.m_Pattern, "AddRedirect"))
        return;
    rule.m_Format = replacement;
    m_Redirects.push_back(rule);

    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newPaths;
    // Every path is checked against all the rules, not only the new one. Only single-path
    // callbacks move; multi-path records stay under their old paths.
    for (const auto& entry : m_Callbacks1)
    {
        const std::string newPath = ApplyRedirects(entry.first);
        // A rule that maps a path onto itself would erase the callbacks it
        // just copied; such a path stays where it is.
        if (newPath.empty() || newPath == entry.first)
            continue;
        // A path appears here once per callback under it, so a path with two callbacks gives two
        // moves.
        moves.emplace_back(entry.first, newPath);
        newPaths.insert(newPath);
    }

    for (const auto& move : moves)
    {
        const auto range = m_Callbacks1.equal_range(move.first);
        // The second move of a path finds nothing, because the first one already moved all of that
        // path's callbacks.
        if (range.first == range.second)
            continue;
        std::vector<Callback1> funcs;
        for (auto it = range.first; it != range.second; ++it)
            funcs.push_back(it->second);
        m_Callbacks1.erase(range.first, range.second);
        for (const Callback1& func : funcs)
            m_Callbacks1.emplace(move.second, func);
        // The old leaf gets its disabled flag, which IsVisible reads, so it leaves the panel.
        if (CLeaf* pLeaf = FindLeafByPath(&m_Root, m_pPathResolver->Split(move.first)))
            pLeaf->Disable();
    }

    // newPaths is a set, so a target reached from several old paths fires once. That firing also
    // calls callbacks that were already registered at the target.
    for (const std::string& path : newPaths)
    {
        // A missing target is created with 0.0 and marked read.
        if (!Exists(path))
            GetLeaf(path, false)->GetFirstElement().m_bUsed = true;
        AccessValue(path);
        FireCallbacks(path);
    }
}

// A pattern that does not compile removes nothing.
void TuningControl::RemoveCallbacks(const std::string& pattern)
{
    std::regex regex;
    if (!CompilePattern(pattern, &regex, "RemoveCallbacks"))
        return;
    // Only entries whose key matches are erased: a two-path record on "A" and "B" loses its "A"
    // entry under the pattern "A" but still fires when "B" changes. erase returns the next
    // iterator, so the loop never steps past a removed entry.
    auto removeFrom = [&regex](auto& callbacks) {
        for (auto it = callbacks.begin(); it != callbacks.end();)
            it = MatchWhole(it->first, regex) ? callbacks.erase(it) : std::next(it);
    };
    removeFrom(m_Callbacks1);
    removeFrom(m_Callbacks2);
    removeFrom(m_Callbacks3);
    removeFrom(m_Callbacks4);
    removeFrom(m_Callbacks5);
}
