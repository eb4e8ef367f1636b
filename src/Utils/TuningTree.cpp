// The nodes of the tuning tree: per-element value logic, leaves, branches,
// the tree walks and the selection of a panel line.
#include "Utils/TuningControl.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "Utils/Log.h"
#include "Utils/TuningUtils.h"

typedef TuningControl::CBranch CBranch;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CLeafParams CLeafParams;
typedef TuningControl::CLineRef CLineRef;
typedef TuningControl::CValue CValue;

// ---------------------------------------------------------------------------
// Parameters and elements
// ---------------------------------------------------------------------------

void CLeafParams::Normalize()
{
    // For int leaves, a negative step exponent or precision is raised to 0, so an int step never
    // uses a negative exponent and a value matches a named value within half of TuningPow10(0).
    if (m_Type == TypeInt)
    {
        if (m_StepExp < 0)
            m_StepExp = 0;
        if (m_Precision < 0)
            m_Precision = 0;
    }
    else if (m_Type == TypeBool)
    {
        // A bool leaf ignores the given exponent and precision; both are forced to 0 whatever the
        // input holds.
        m_StepExp = 0;
        m_Precision = 0;
    }
}

float CLeafParams::GetStep() const
{
    return TuningPow10(m_StepExp);
}

// Saved and current values start equal, so a freshly built value never counts as modified.
CValue::CValue(float value, const CLeafParams* pParams, bool nameAllowed)
    : m_SavedValue(value), m_Value(value), m_bUsed(false), m_pParams(pParams), m_bShowName(false),
      m_bNameAllowed(nameAllowed)
{
    // This runs in the body, after m_pParams is set, because the lookup reads the named values
    // through that pointer; the name is shown only when allowed and the value lies near some named
    // value.
    m_bShowName = nameAllowed && FindNamedValue() != -1;
}

void CValue::SetValue(float value)
{
    m_Value = value;
    Clamp();
}

void CValue::Clamp()
{
    // The minimum is applied before the maximum, so if a leaf's min exceeds its max the max wins.
    // For bool leaves any nonzero result becomes 1 after range clamping, e.g. -0.3 gives 1.
    if (m_pParams->m_bHasMin && m_Value < m_pParams->m_Min)
        m_Value = m_pParams->m_Min;
    if (m_pParams->m_bHasMax && m_Value > m_pParams->m_Max)
        m_Value = m_pParams->m_Max;
    if (m_pParams->m_Type == TypeBool)
        m_Value = std::fabs(m_Value) > 1e-10f ? 1.0f : 0.0f;
}

bool CValue::IsModified() const
{
    // The tolerance is an absolute FLT_EPSILON, not relative, so on large values any representable
    // change counts as a modification.
    return std::fabs(m_SavedValue - m_Value) > FLT_EPSILON;
}

bool CValue::IsNear(float value) const
{
    // The tolerance is half of TuningPow10(m_Precision), so the leaf's precision decides how close
    // counts as equal.
    return std::fabs(m_Value - value) < 0.5f * TuningPow10(m_pParams->m_Precision);
}

bool CValue::GetBool() const
{
    return std::fabs(m_Value) > 1e-10f;
}

int CValue::FindNamedValue() const
{
    // Named values are tested in list order and the first near one wins; -1 means none lies within
    // tolerance.
    const std::vector<TuningControl::CNamedValue>& names = m_pParams->m_NamedValues;
    for (size_t i = 0; i < names.size(); ++i)
        if (IsNear(names[i].m_Value))
            return static_cast<int>(i);
    return -1;
}

std::string CValue::GetText() const
{
    // Text being edited takes priority over the stored value.
    if (!m_EditText.empty())
        return m_EditText;
    if (m_bShowName)
    {
        const int index = FindNamedValue();
        // The show-name flag can remain set after the value has moved off every name, so a
        // placeholder is returned instead of a number.
        return index >= 0 ? m_pParams->m_NamedValues[index].m_Name : std::string("--Undefined--");
    }
    char text[512];
    switch (m_pParams->m_Type)
    {
    case TypeFloat:
        // Floats always print with ten decimals, whatever the leaf's precision.
        snprintf(text, sizeof(text), "%.10f", static_cast<double>(m_Value));
        return text;
    case TypeInt:
        snprintf(text, sizeof(text), "%i", TuningTruncToInt(m_Value));
        return text;
    case TypeBool:
        return GetBool() ? "true" : "false";
    default:
        // An unknown type is logged and yields an empty string.
        CLog::Printf(&g_Log, "Error in %s, line %u\n", __FILE__, static_cast<unsigned>(__LINE__));
        return std::string();
    }
}

bool CValue::SetShowName(bool show)
{
    // Showing names is granted only when the leaf has named values; the return tells the caller
    // whether the request took effect.
    m_bShowName = show && !m_pParams->m_NamedValues.empty();
    return m_bShowName;
}

// ---------------------------------------------------------------------------
// Leaves
// ---------------------------------------------------------------------------

void CLeaf::Assign(const CLeafParams& params, const std::vector<float>& values)
{
    // Each value keeps a pointer to this leaf's own m_Params copy, not to the caller's params.
    m_Params = params;
    m_Params.Normalize();
    m_Values.clear();
    m_Values.reserve(values.size());
    for (float value : values)
        m_Values.emplace_back(value, &m_Params, true);
}

void CLeaf::SetParams(const CLeafParams& params)
{
    m_Params = params;
    m_Params.Normalize();
    // Replacing m_Params keeps its address, but every value is re-pointed so they all read the new
    // settings.
    for (CValue& value : m_Values)
        value.m_pParams = &m_Params;
}

bool CLeaf::IsModified() const
{
    // A leaf hidden by the filter reports unmodified even when its values differ from the saved
    // ones.
    if (!m_bFilterMatch)
        return false;
    for (const CValue& value : m_Values)
        if (value.IsModified())
            return true;
    return false;
}

void CLeaf::ChangeStepExp(int delta)
{
    // Far beyond any useful step; keeps the sum from overflowing.
    const int limit = 1000;
    // The delta is clamped before adding, then the sum is clamped again. Example: exponent 5 and
    // delta INT_MAX give 5 + 1000, clamped to 1000; Normalize then lifts negative int exponents to
    // 0.
    const int exp = m_Params.m_StepExp + (delta > limit ? limit : delta < -limit ? -limit : delta);
    m_Params.m_StepExp = exp > limit ? limit : exp < -limit ? -limit : exp;
    m_Params.Normalize();
}

void CLeaf::StepValue(int element, int direction)
{
    if (element < 0 || element >= static_cast<int>(m_Values.size()))
        return;
    CValue& value = m_Values[element];
    const std::vector<TuningControl::CNamedValue>& names = m_Params.m_NamedValues;
    if (value.m_bShowName && !names.empty())
    {
        const int count = static_cast<int>(names.size());
        // Named values cycle with wraparound, and the extra + count keeps the index non-negative.
        // Example: 3 names, index 0, direction -1 gives (-1 % 3 + 3) % 3 = 2. With no current name
        // (-1), +1 lands on index 0 and -1 on index 1.
        const int index = ((value.FindNamedValue() + direction) % count + count) % count;
        value.m_Value = names[index].m_Value;
    }
    else
    {
        value.m_Value += static_cast<float>(direction) * m_Params.GetStep();
    }
    // Both paths clamp, so cycling or stepping never leaves the leaf's range, and bool leaves
    // settle on 0 or 1.
    value.Clamp();
}

bool CLeaf::SetShowName(int element, bool show)
{
    if (element < 0 || element >= static_cast<int>(m_Values.size()))
        return false;
    return m_Values[element].SetShowName(show);
}

bool CLeaf::GetShowName(int element) const
{
    if (element < 0 || element >= static_cast<int>(m_Values.size()))
        return false;
    return m_Values[element].m_bShowName;
}

void CLeaf::InsertValue(int after)
{
    // The new element goes after index after; -1 puts it first, and out-of-range positions are
    // clamped to the ends. It starts at 0 with saved 0, so it is not modified.
    int position = after + 1;
    if (position < 0)
        position = 0;
    if (position > static_cast<int>(m_Values.size()))
        position = static_cast<int>(m_Values.size());
    CValue value(0.0f, &m_Params, true);
    m_Values.insert(m_Values.begin() + position, value);
}

void CLeaf::RemoveValue(int element)
{
    // The last remaining element is never removed, and out-of-range indices are ignored.
    if (m_Values.size() < 2 || element < 0 || element >= static_cast<int>(m_Values.size()))
        return;
    m_Values.erase(m_Values.begin() + element);
}

void CLeaf::MarkSaved()
{
    // The current values become the baseline, so IsModified is false until the next edit.
    for (CValue& value : m_Values)
        value.m_SavedValue = value.m_Value;
}

std::vector<CValue>& CLeaf::GetElements()
{
    // Reading elements through this accessor re-enables the leaf, undoing Disable.
    m_Params.m_bDisabled = false;
    return m_Values;
}

CValue& CLeaf::GetFirstElement()
{
    m_Params.m_bDisabled = false;
    // Loading and lookups always give a leaf an element; this only guards
    // against a leaf assigned an empty list by hand.
    if (m_Values.empty())
        m_Values.emplace_back(0.0f, &m_Params, true);
    return m_Values.front();
}

std::vector<float> CLeaf::UseAllValues()
{
    m_Params.m_bDisabled = false;
    std::vector<float> values;
    values.reserve(m_Values.size());
    for (CValue& value : m_Values)
    {
        // Each value is flagged as used and returned as a copy, so later edits do not reach the
        // returned vector.
        value.m_bUsed = true;
        values.push_back(value.m_Value);
    }
    return values;
}

float* CLeaf::UseFirstValue()
{
    CValue& first = GetFirstElement();
    first.m_bUsed = true;
    return &first.m_Value;
}

int CLeaf::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    // A hidden leaf takes no lines. An open array takes a header line plus one per element, e.g.
    // three elements give 4; everything else takes one line.
    if (m_Params.m_bArray && m_bOpen)
        return 1 + static_cast<int>(m_Values.size());
    return 1;
}

CLineRef CLeaf::FindLine(int line, const std::string& prefix)
{
    CLineRef ref;
    ref.m_pNode = this;
    ref.m_Element = m_Params.m_bArray ? line - 1 : 0;
    ref.m_Path = prefix;
    return ref;
}

// ---------------------------------------------------------------------------
// Branches
// ---------------------------------------------------------------------------

namespace
{
std::string ChildPath(const std::string& prefix, const std::string& name)
{
    // Children of the root get no leading dot; prefix "a" and name "b" give "a.b".
    return prefix.empty() ? name : prefix + "." + name;
}
}  // namespace

void CBranch::SetOpen(bool open)
{
    m_bOpen = open;
    // An explicit open or close drops filter-forced expansion here and in every sub-branch, so the
    // user's choice takes over.
    ClearFilterOpen();
}

bool CBranch::IsOpen() const
{
    // A filter-opened descendant forces every ancestor open, so deep matches stay reachable.
    return m_bOpen || m_bFilterOpen || IsFilterOpenBelow();
}

bool CBranch::IsFilterOpenBelow() const
{
    for (const auto& child : m_Branches)
        if (child.second.m_bFilterOpen || child.second.IsFilterOpenBelow())
            return true;
    return false;
}

void CBranch::ClearFilterOpen()
{
    m_bFilterOpen = false;
    for (auto& child : m_Branches)
        child.second.ClearFilterOpen();
}

int CBranch::GetLineCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsOpen())
        return 1;
    // The header line plus children, branches before leaves; FindLine and LineIndexOf rely on this
    // same order.
    int count = 1;
    for (const auto& child : m_Branches)
        count += child.second.GetLineCount();
    for (const auto& child : m_Leaves)
        count += child.second.GetLineCount();
    return count;
}

CLineRef CBranch::FindLine(int line, const std::string& prefix)
{
    if (line == 0)
    {
        CLineRef ref;
        ref.m_pNode = this;
        ref.m_Element = -1;
        ref.m_Path = prefix;
        return ref;
    }
    int start = 1;
    for (auto& child : m_Branches)
    {
        const int count = child.second.GetLineCount();
        if (line < start + count)
            return child.second.FindLine(line - start, ChildPath(prefix, child.first));
        start += count;
    }
    for (auto& child : m_Leaves)
    {
        const int count = child.second.GetLineCount();
        if (line < start + count)
            return child.second.FindLine(line - start, ChildPath(prefix, child.first));
        start += count;
    }
    // A line past the end yields a default-constructed CLineRef.
    return CLineRef();
}

bool CBranch::IsDisabled() const
{
    // The root is never disabled. Any other branch is disabled only when every child is, so a
    // childless non-root branch counts as disabled.
    if (m_bRoot)
        return false;
    for (const auto& child : m_Branches)
        if (!child.second.IsDisabled())
            return false;
    for (const auto& child : m_Leaves)
        if (!child.second.IsDisabled())
            return false;
    return true;
}

bool CBranch::IsVisible() const
{
    // The root is always visible; a non-root branch is visible only through a visible child, so an
    // empty one is hidden.
    if (m_bRoot)
        return true;
    for (const auto& child : m_Branches)
        if (child.second.IsVisible())
            return true;
    for (const auto& child : m_Leaves)
        if (child.second.IsVisible())
            return true;
    return false;
}

void CBranch::Disable()
{
    for (auto& child : m_Branches)
        child.second.Disable();
    for (auto& child : m_Leaves)
        child.second.Disable();
}

void CBranch::SetFilterMatch(bool match)
{
    for (auto& child : m_Branches)
        child.second.SetFilterMatch(match);
    for (auto& child : m_Leaves)
        child.second.SetFilterMatch(match);
}

CBranch* CBranch::FindBranch(const std::string& name)
{
    const auto it = m_BranchIndex.find(name);
    return it == m_BranchIndex.end() ? nullptr : it->second;
}

CLeaf* CBranch::FindLeaf(const std::string& name)
{
    const auto it = m_LeafIndex.find(name);
    return it == m_LeafIndex.end() ? nullptr : it->second;
}

CBranch& CBranch::AddBranch(const std::string& name)
{
    // Children stay in insertion order, which fixes their line order; the index maps each name to
    // its stored child.
    m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    auto& child = m_Branches.back();
    // A name added twice is still found as its first child.
    m_BranchIndex.emplace(child.first, &child.second);
    return child.second;
}

CLeaf& CBranch::AddLeaf(const std::string& name)
{
    m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    auto& child = m_Leaves.back();
    m_LeafIndex.emplace(child.first, &child.second);
    return child.second;
}

bool CBranch::IsModified() const
{
    for (const auto& child : m_Branches)
        if (child.second.IsModified())
            return true;
    for (const auto& child : m_Leaves)
        if (child.second.IsModified())
            return true;
    return false;
}

void CBranch::SetOpenAll(bool open)
{
    // The root's own flag is left alone. Unlike SetOpen, filter-open flags are kept, and leaves
    // get SetOpen so arrays expand too.
    if (!m_bRoot)
        m_bOpen = open;
    for (auto& child : m_Branches)
        child.second.SetOpenAll(open);
    for (auto& child : m_Leaves)
        child.second.SetOpen(open);
}

void CBranch::ClearActive()
{
    // Every highlight is cleared, so MoveCursor can mark exactly one node.
    m_bActive = false;
    for (auto& child : m_Branches)
        child.second.ClearActive();
    for (auto& child : m_Leaves)
        child.second.m_bActive = false;
}

void CBranch::OpenPath(Parts::const_iterator first, Parts::const_iterator last)
{
    // Each branch along the path is opened; the walk stops quietly at the first missing name.
    if (first == last)
        return;
    CBranch* pChild = FindBranch(*first);
    if (!pChild)
        return;
    pChild->SetOpen(true);
    pChild->OpenPath(first + 1, last);
}

int CBranch::LineIndexOf(Parts::const_iterator first, Parts::const_iterator last, int element) const
{
    // The result is relative to this branch, with 1 added for the header. Sibling lines count by
    // current open state, so parents must be opened first. A missing name returns 0, the header
    // line.
    if (first == last)
        return 0;
    int sum = 0;
    for (const auto& child : m_Branches)
    {
        if (child.first == *first)
        {
            if (!child.second.IsVisible())
                return INT_MIN;
            return child.second.LineIndexOf(first + 1, last, element) + sum + 1;
        }
        sum += child.second.GetLineCount();
    }
    // More than one name remains but no branch matched; a leaf cannot hold the rest.
    if (last - first > 1)
        return INT_MIN;
    for (const auto& child : m_Leaves)
    {
        if (child.first == *first)
        {
            if (!child.second.IsVisible())
                return INT_MIN;
            // For an array, this branch's header and the leaf's header come before the elements.
            // Example: a first-child array and element 2 give 2 + 0 + 2 = 4.
            return child.second.IsArray() ? element + sum + 2 : sum + 1;
        }
        sum += child.second.GetLineCount();
    }
    return 0;
}

void CBranch::MarkSaved()
{
    for (auto& child : m_Branches)
        child.second.MarkSaved();
    for (auto& child : m_Leaves)
        child.second.MarkSaved();
}

// ---------------------------------------------------------------------------
// Tree operations and selection
// ---------------------------------------------------------------------------

CLeaf* TuningControl::FindLeafByPath(CBranch* pRoot, const Parts& parts)
{
    // Every name but the last must be a branch; the last names the leaf.
    if (parts.empty())
        return nullptr;
    CBranch* pBranch = pRoot;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        pBranch = pBranch->FindBranch(parts[i]);
        if (!pBranch)
            return nullptr;
    }
    return pBranch->FindLeaf(parts.back());
}

CBranch* TuningControl::FindBranchByPath(CBranch* pRoot, const Parts& parts)
{
    // An empty path returns the root itself; once a name is missing the result stays null.
    CBranch* pBranch = pRoot;
    for (size_t i = 0; i < parts.size() && pBranch; ++i)
        pBranch = pBranch->FindBranch(parts[i]);
    return pBranch;
}

void TuningControl::CreateLeaf(CBranch* pRoot, const Parts& parts, const CLeafParams& params,
                               const std::vector<float>& values)
{
    if (parts.empty())
        return;
    // Missing branches along the path are created. An existing leaf is reused, and its params and
    // values are replaced.
    CBranch* pBranch = pRoot;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        CBranch* pChild = pBranch->FindBranch(parts[i]);
        pBranch = pChild ? pChild : &pBranch->AddBranch(parts[i]);
    }
    CLeaf* pLeaf = pBranch->FindLeaf(parts.back());
    if (!pLeaf)
        pLeaf = &pBranch->AddLeaf(parts.back());
    pLeaf->Assign(params, values);
}

void TuningControl::MoveCursor(int delta)
{
    m_Root.ClearActive();
    const long long wanted = static_cast<long long>(m_CurLine) + delta;
    const int count = m_Root.GetLineCount();
    if (wanted >= count - 1)
        m_CurLine = count - 1;
    else if (wanted < 1)
        m_CurLine = 0;
    else
        m_CurLine = static_cast<int>(wanted);

    // An empty prefix keeps paths free of a leading dot.
    const CLineRef ref = m_Root.FindLine(m_CurLine, "");
    m_pCurNode = ref.m_pNode;
    m_CurElement = ref.m_Element;
    m_CurPath = ref.m_Path;
    if (m_pCurNode)
    {
        m_pCurNode->m_bActive = true;
        if (m_pCurNode->GetType() == 1)
            static_cast<CLeaf*>(m_pCurNode)->SetCurElement(ref.m_Element);
    }
}

void TuningControl::SelectPath(const Parts& parts, int element)
{
    if (!parts.empty())
    {
        // Only the parent branches are opened, and before the index is computed, because
        // LineIndexOf counts lines by the current open state.
        m_Root.OpenPath(parts.begin(), parts.end() - 1);
        m_CurLine = m_Root.LineIndexOf(parts.begin(), parts.end(), element);
    }
    MoveCursor(0);
}

void TuningControl::SetAllOpen(bool open)
{
    m_Root.SetOpenAll(open);
    // Opening or closing everything renumbers lines, so the cursor returns to the top.
    m_CurLine = 0;
    MoveCursor(0);
}
