// The tuning panel: an on-screen editor of the tree, driven from the keyboard.
// Every visible node has a line (an unfolded branch is followed by its
// children's lines, an unfolded array leaf by one line per element); the
// lines around the selected one are drawn as an indented list under a header
// with the selected path and the name filter.
#include "Utils/TuningControl.h"

#include <windows.h>

#include <boost/spirit/include/classic_actor.hpp>
#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Utils/TuningUtils.h"

namespace sp = boost::spirit::classic;

typedef TuningControl::CBranch CBranch;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CPanelSettings CPanelSettings;
typedef TuningControl::CValue CValue;
typedef TuningControl::IPanelCanvas IPanelCanvas;

// ---------------------------------------------------------------------------
// Editing a value
// ---------------------------------------------------------------------------

bool CValue::ApplyEditText()
{
    // An empty edit text leaves the value as it is and returns false; unlike the other paths, it
    // also leaves m_bShowName unchanged.
    if (m_EditText.empty())
        return false;
    double number = 0.0;
    const char* const first = m_EditText.c_str();
    const char* const last = first + m_EditText.size();
    // The real parser runs with blanks skipped, and its action stores the parsed double in number.
    // A text such as "12abc" still hits, with info.stop left at the 'a'.
    const sp::parse_info<const char*> info = sp::parse(first, last, sp::real_p[sp::assign_a(number)], sp::space_p);
    // A number followed by other characters is still taken.
    if (info.hit)
    {
        // A magnitude beyond the float range becomes a signed infinity instead of an out-of-range
        // conversion. For example, "1e40" gives +inf, while "0.1" rounds to the nearest float.
        const float value = std::fabs(number) > FLT_MAX ? (number > 0 ? HUGE_VALF : -HUGE_VALF)
                                                         : static_cast<float>(number);
        SetValue(value);
    }
    // Blanks after the number still make a whole number.
    const char* rest = info.stop;
    // This walks past any blanks after the last parsed character. So "2.5  " counts as whole,
    // while "2.5x" sets 2.5 but returns false.
    while (rest != last && std::isspace(static_cast<unsigned char>(*rest)))
        ++rest;
    const bool bWhole = info.hit && rest == last;
    // The edit text is dropped on success and on failure alike, so the next digit typed starts a
    // new number.
    m_EditText.clear();
    m_bShowName = false;
    return bWhole;
}

// ---------------------------------------------------------------------------
// The name filter
// ---------------------------------------------------------------------------

namespace
{
// Letters are uppercased byte by byte through unsigned char, so a negative char never reaches
// std::toupper.
std::string ToUpper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Only the name is uppercased, and the word is compared as given. A word therefore matches only in
// upper case, as the Ctrl key handler types it. For example, the name "FarPlane" holds "PLAN" but
// not "plan".
bool NameHolds(const std::string& name, const std::string& word)
{
    return ToUpper(name).find(word) != std::string::npos;
}
}  // namespace

bool TuningControl::CVisibleFilter::Clear()
{
    // With no words left, ApplyFilter marks the root as matching the whole path.
    m_Text.clear();
    return Apply();
}

bool TuningControl::CVisibleFilter::AddChar(char c)
{
    m_Text += c;
    return Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    return Apply();
}

bool TuningControl::CVisibleFilter::Backspace()
{
    // An empty text has nothing to remove, so it reports success without filtering again.
    if (m_Text.empty())
        return true;
    m_Text.erase(m_Text.size() - 1);
    return Apply();
}

bool TuningControl::CVisibleFilter::Apply()
{
    // The words are rebuilt from scratch on every change of the text.
    m_Words.clear();
    Parts& words = m_Words;
    // The word parser calls this with the range of each word it matches, before the parse as a
    // whole is known to succeed.
    const auto push = [&words](const char* first, const char* last) { words.emplace_back(first, last); };
    const sp::chset<char> wordChars("a-zA-Z0-9_");
    const char* const first = m_Text.c_str();
    const char* const last = first + m_Text.size();
    // Every word is kept as it is read, also when the text then stops
    // making sense.
    const sp::parse_info<const char*> info = sp::parse(
        first, last, !(sp::lexeme_d[+wordChars][push] >> *(sp::ch_p('.') >> sp::lexeme_d[+wordChars][push])),
        sp::space_p);

    // Openings left by the previous filter are cleared first. Otherwise branches opened for an old
    // text would stay open under the new one.
    m_pRoot->ClearFilterOpen();
    m_pRoot->ApplyFilter(m_Words.begin(), m_Words.end());

    // A text without any word stays as it was typed.
    if (!m_Words.empty())
    {
        // A trailing dot is kept so that a next word can follow it. For example, typing "FOG."
        // keeps "FOG." on screen while the words are just FOG.
        const bool bTrailingDot = !m_Text.empty() && m_Text.back() == '.';
        std::string text;
        for (size_t i = 0; i < m_Words.size(); ++i)
            text += (i ? "." : "") + m_Words[i];
        if (bTrailingDot)
            text += '.';
        // The text is rebuilt from the words alone, so blanks and any unparsed tail vanish. For
        // example, "FOG . DIST x" becomes "FOG.DIST", and "FOG..X" becomes "FOG".
        m_Text = text;
    }
    // The result is true only when the whole text parsed. The filter is applied from the words
    // read either way.
    return info.full;
}

// The words must match names along a path in order, but levels may be skipped. A child branch
// whose name lacks the current word gets the same words passed on. For example, with FOG and DIST,
// a branch Render lacking FOG passes both down; its child Fog consumes FOG; then Fog's leaf
// Distance matches DIST as the last word, and Fog opens.
void CBranch::ApplyFilter(Parts::const_iterator first, Parts::const_iterator last)
{
    if (first == last)
    {
        // Every word has been consumed above this branch, so it matches the full path.
        SetFilterMatch(true);
        return;
    }
    for (auto& child : m_Branches)
    {
        if (NameHolds(child.first, *first))
        {
            child.second.ApplyFilter(first + 1, last);
            // A child branch that takes the last word opens this branch so that the child shows
            // up.
            if (first + 1 == last)
                m_bFilterOpen = true;
        }
        else
            child.second.ApplyFilter(first, last);
    }
    for (auto& child : m_Leaves)
    {
        // A leaf never consumes a word on the way down. It matches only when exactly one word is
        // left and its name holds it. The flag is assigned on every call, so a stale match cannot
        // survive.
        child.second.m_bFilterMatch = last - first == 1 && NameHolds(child.first, *first);
        if (child.second.m_bFilterMatch)
            m_bFilterOpen = true;
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace
{
// A sum of screen coordinates, saturated to the int range: a canvas may
// measure a text as wide as it likes.
int CoordinateSum(int a, long long b)
{
    // Because b is long long, the addition is done in 64 bits before it is saturated.
    const long long sum = a + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// A position or size from a tuning value within the screen's range (NaN gives 0).
float ClampToScreen(float value, float limit)
{
    // Only NaN compares unequal to itself. An infinity falls through and is clamped to plus or
    // minus limit.
    if (!(value == value))
        return 0.0f;
    return value > limit ? limit : value < -limit ? -limit : value;
}

// Where and how the lines of one panel are drawn.
class CPainter
{
public:
    // m_nCurLine anchors the layout: the selected line is drawn at PosY. The scaled line height is
    // kept for the height of the boxes.
    CPainter(IPanelCanvas& canvas, const CPanelSettings& settings, int curLine)
        : m_Canvas(canvas),
          m_Settings(settings),
          m_nCurLine(curLine),
          m_fLineHeight(static_cast<float>(canvas.GetLineHeight()) * settings.m_FontScale)
    {
    }

    int X(int depth) const
    {
        // The sum is computed in double before truncation. For example, TabShift 20, PosX 10 and
        // depth 2 give x 50.
        return TuningTruncToInt(static_cast<double>(m_Settings.m_TabShift) * depth + m_Settings.m_PosX);
    }
    int Y(int line) const
    {
        return TuningTruncToInt(static_cast<double>(m_Canvas.GetLineHeight()) *
                                    (static_cast<double>(line) - m_nCurLine) * m_Settings.m_FontScale +
                                m_Settings.m_PosY);
    }
    // Only the lines near the selected one are drawn.
    bool IsShown(int line) const
    {
        // The difference is taken in long long so that the subtraction cannot overflow. With
        // m_ShowedLines 5, the eleven lines from cur-5 to cur+5 are drawn.
        return std::llabs(static_cast<long long>(line) - m_nCurLine) <= m_Settings.m_ShowedLines;
    }

    // A text at (x, y); returns the x just after it.
    int Text(const std::string& text, int x, int y, const float color[4]) const
    {
        // The canvas's answer is added to x as the text's width.
        return CoordinateSum(
            x, m_Canvas.AddText(text, static_cast<float>(x), static_cast<float>(y), color, m_Settings.m_FontScale));
    }
    // Where the elements of an array leaf at that depth begin: one step in.
    int ElementX(int depth) const { return CoordinateSum(X(depth), m_Settings.m_TabShift); }

    // The background box behind a line's texts from left to right.
    void Box(int left, int right, int y) const
    {
        // With the background switched off, no box is drawn for any line.
        if (!m_Settings.m_bEnableBackground)
            return;
        const float displX = m_Settings.m_BackgroundDisplX, displY = m_Settings.m_BackgroundDisplY;
        // The box grows by the displacement on every side, and its height is one scaled line.
        m_Canvas.DrawRect(TuningTruncToInt(left - displX), TuningTruncToInt(y - displY),
                          TuningTruncToInt(right + displX), TuningTruncToInt(y + m_fLineHeight + displY),
                          m_Settings.m_BackgroundColor);
    }

    // The prefix and the name of a node's line with their box; returns the
    // x after the name.
    int Line(int line, int depth, const std::string& name, const char* prefix, const float color[4]) const
    {
        const int x = X(depth), y = Y(line);
        // The prefix is drawn first, then the name continues from where the prefix ended.
        const int end = Text(name, Text(prefix, x, y, color), y, color);
        Box(x, end, y);
        return end;
    }

    // The colour of the selected line: plus the active add, alpha 1.
    const float* Color(const float color[4], bool highlighted)
    {
        if (!highlighted)
            return color;
        // Four buffers rotate because a caller may still hold an earlier highlighted colour while
        // asking for the next. CLeaf::Draw keeps up to three of them live for one line.
        float* out = m_Highlights[m_nNextHighlight++ % 4];
        for (int i = 0; i < 3; ++i)
            out[i] = std::min(1.0f, color[i] + m_Settings.m_ActiveAdd[i]);
        out[3] = 1.0f;
        return out;
    }

    const CPanelSettings& Settings() const { return m_Settings; }

private:
    // Both references are borrowed for a single Draw call, so a painter must not outlive its
    // canvas or settings.
    IPanelCanvas& m_Canvas;
    const CPanelSettings& m_Settings;
    int m_nCurLine;
    float m_fLineHeight;
    float m_Highlights[4][4] = {};
    unsigned m_nNextHighlight = 0;
};

// The leaf's step and range for its line: nothing for a boolean leaf, "(..)"
// in short form, "(step [min - max])" in long form.
std::string Details(const CLeaf& leaf, bool longForm)
{
    const TuningControl::CLeafParams& params = leaf.m_Params;
    if (params.m_Type == TuningControl::TypeBool)
        return std::string();
    // The short form hides the numbers and shows only "(..)". Only the selected line with details
    // switched on gets the long form.
    if (!longForm)
        return "(..)";
    // The step and the bounds are formatted by a temporary CValue bound to the leaf's params, so
    // they read in the same form as the leaf's values. An unset bound prints "..".
    std::string details = "(" + CValue(params.GetStep(), &params, false).GetText();
    if (params.m_bHasMin || params.m_bHasMax)
    {
        details += " [";
        details += params.m_bHasMin ? CValue(params.m_Min, &params, false).GetText() : std::string("..");
        details += " - ";
        details += params.m_bHasMax ? CValue(params.m_Max, &params, false).GetText() : std::string("..");
        details += "]";
    }
    return details + ")";
}
}  // namespace

void CBranch::Draw(IPanelCanvas& canvas, const CPanelSettings& settings, int line, int depth,
                   const std::string& name, int curLine, bool showDetails)
{
    // An invisible branch draws neither itself nor anything below it.
    if (!IsVisible())
        return;
    CPainter painter(canvas, settings, curLine);
    const bool bOpen = IsOpen();
    // An off-screen header is skipped, but the children are still walked, because their line
    // numbers depend on it and some of them may be on screen.
    if (painter.IsShown(line))
        painter.Line(line, depth, name, bOpen ? "- " : "+ ", painter.Color(settings.m_Branches, m_bActive));
    if (!bOpen)
        return;
    int next = line + 1;
    for (auto& child : m_Branches)
    {
        child.second.Draw(canvas, settings, next, depth + 1, child.first, curLine, showDetails);
        next += child.second.GetLineCount();
    }
    for (auto& child : m_Leaves)
    {
        child.second.Draw(canvas, settings, next, depth + 1, child.first, curLine, showDetails);
        next += child.second.GetLineCount();
    }
}

void CLeaf::Draw(IPanelCanvas& canvas, const CPanelSettings& settings, int line, int depth, const std::string& name,
                 int curLine, bool showDetails)
{
    if (!IsVisible())
        return;
    CPainter painter(canvas, settings, curLine);
    const bool bArray = m_Params.m_bArray;
    // An array's header counts as selected at element -1, and a plain leaf counts as selected at
    // element 0.
    const bool bSelected = m_bActive && m_CurElement == (bArray ? -1 : 0);
    if (painter.IsShown(line))
    {
        const float* leafColor = painter.Color(settings.m_Leaves, bSelected);
        const int y = painter.Y(line);
        int x = painter.Line(line, depth, name, bArray ? (m_bOpen ? "- " : "+ ") : "", leafColor);
        if (!bArray)
        {
            x = painter.Text(" = ", x, y, leafColor);
            // A plain leaf shows its first value; with no values, nothing follows " = ".
            const std::string value = m_Values.empty() ? std::string() : m_Values.front().GetText();
            x = painter.Text(value, x, y, painter.Color(settings.m_Values, bSelected));
        }
        // The separating blank always uses the plain leaf colour, even on the selected line.
        x = painter.Text(" ", x, y, settings.m_Leaves);
        x = painter.Text(Details(*this, showDetails && bSelected), x, y,
                         painter.Color(settings.m_Details, bSelected));
        // This box spans the whole line, from the indent to the end of the details.
        painter.Box(painter.X(depth), x, y);
    }
    // Element lines appear only for an open array.
    if (!bArray || !m_bOpen)
        return;
    for (size_t i = 0; i < m_Values.size(); ++i)
    {
        const int elementLine = line + 1 + static_cast<int>(i);
        if (!painter.IsShown(elementLine))
            continue;
        const bool bElementSelected = m_bActive && m_CurElement == static_cast<int>(i);
        const float* leafColor = painter.Color(settings.m_Leaves, bElementSelected);
        const int left = painter.ElementX(depth);
        const int y = painter.Y(elementLine);
        char index[16];
        // Sixteen bytes hold the decimal form of any int.
        snprintf(index, sizeof(index), "%i", static_cast<int>(i));
        int x = painter.Text("[", left, y, leafColor);
        x = painter.Text(index, x, y, leafColor);
        x = painter.Text("] = ", x, y, leafColor);
        x = painter.Text(m_Values[i].GetText(), x, y, painter.Color(settings.m_Values, bElementSelected));
        painter.Box(left, x, y);
    }
}

void TuningControl::DrawHeader(IPanelCanvas& canvas, const CPanelSettings& settings)
{
    CPainter painter(canvas, settings, 0);
    const int x = TuningTruncToInt(settings.m_PosX);
    // The header sits two lines above the topmost shown line. For example, with ShowedLines 5,
    // line height 16, scale 1 and PosY 200, the header is at 88 and the top line at 120.
    const int y = TuningTruncToInt((-static_cast<double>(settings.m_ShowedLines) - 2.0) * canvas.GetLineHeight() *
                                       settings.m_FontScale +
                                   settings.m_PosY);
    int end = painter.Text(m_CurPath, x, y, settings.m_Path);
    const std::string& filter = m_pFilter->m_Text;
    if (!filter.empty())
        end = painter.Text(" (" + filter + ")", end, y, settings.m_Filter);
    painter.Box(x, end, y);
}

void TuningControl::DrawPanel(IPanelCanvas& canvas, const CPanelSettings& settings)
{
    DrawHeader(canvas, settings);
    m_Root.Draw(canvas, settings, 0, 0, " --------", m_CurLine, m_bShowDetails);
}

TuningControl::CPanelSettings TuningControl::ReadPanelSettings(const std::string& prefix)
{
    CPanelSettings settings;
    // Each colour comes from three values under prefix.Colors.<name>.r, .g and .b, and its alpha
    // is always 1.
    const auto color = [this, &prefix](const char* name, float* pColor) {
        const std::string path = prefix + ".Colors." + name;
        pColor[2] = *GetValuePtr(path + ".b");
        pColor[1] = *GetValuePtr(path + ".g");
        pColor[0] = *GetValuePtr(path + ".r");
        pColor[3] = 1.0f;
    };
    color("ActiveAdd", settings.m_ActiveAdd);
    color("Branches", settings.m_Branches);
    color("Leaves", settings.m_Leaves);
    color("Values", settings.m_Values);
    color("Details", settings.m_Details);
    color("BackgroundColor", settings.m_BackgroundColor);
    color("Filter", settings.m_Filter);
    color("Path", settings.m_Path);
    // Any nonzero value switches the background on.
    settings.m_bEnableBackground = *GetValuePtr(prefix + ".EnableBackground") != 0.0f;
    // The values may hold anything a text or the panel's keys put there.
    const float maxCoordinate = CPanelSettings::MaxCoordinate;
    // Every position and size is clamped, so NaN becomes 0 and an infinity becomes plus or minus
    // the limit.
    settings.m_BackgroundDisplX = ClampToScreen(*GetValuePtr(prefix + ".BackgroundDispl.x"), maxCoordinate);
    settings.m_BackgroundDisplY = ClampToScreen(*GetValuePtr(prefix + ".BackgroundDispl.y"), maxCoordinate);
    settings.m_TabShift = TuningTruncToInt(ClampToScreen(*GetValuePtr(prefix + ".TabShift"), maxCoordinate));
    settings.m_FontScale = ClampToScreen(*GetValue(prefix + ".FontScale", 1.0f), CPanelSettings::MaxFontScale);
    settings.m_PosX = ClampToScreen(*GetValuePtr(prefix + ".Pos.x"), maxCoordinate);
    settings.m_PosY = ClampToScreen(*GetValuePtr(prefix + ".Pos.y"), maxCoordinate);
    // The count of shown lines on each side is clamped to MaxShownLines before truncation.
    settings.m_ShowedLines = TuningTruncToInt(
        ClampToScreen(*GetValuePtr(prefix + ".ShowedParametersDispl"), CPanelSettings::MaxShownLines));
    return settings;
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

TuningControl::CLeaf* TuningControl::GetCurLeaf() const
{
    // A node whose GetType() is 1 is cast to a leaf. Any other node, or no node, gives null.
    return m_pCurNode && m_pCurNode->GetType() == 1 ? static_cast<CLeaf*>(m_pCurNode) : nullptr;
}

TuningControl::CValue* TuningControl::GetCurValue() const
{
    CLeaf* pLeaf = GetCurLeaf();
    // An array's header line (element -1), an out-of-range element or a non-leaf gives null. The
    // value-editing keys then do nothing.
    if (!pLeaf || m_CurElement < 0 || m_CurElement >= static_cast<int>(pLeaf->m_Values.size()))
        return nullptr;
    return &pLeaf->m_Values[m_CurElement];
}

void TuningControl::ReportChange(CLeaf* pLeaf)
{
    // Any reported change clears the disabled flag, so the writer no longer comments the leaf out
    // with '#'.
    pLeaf->m_Params.m_bDisabled = false;
    // An array leaf reports its first element, whichever one changed.
    const float value = pLeaf->m_Values.empty() ? 0.0f : pLeaf->m_Values.front().m_Value;
    // The change is reported under m_CurPath, so only the selected leaf may be reported here.
    ApplyPanelChange(value, m_CurPath);
}

void TuningControl::ReselectPath()
{
    const std::string path = m_CurPath;
    Parts parts;
    // An empty path selects with no parts and skips Split.
    if (!path.empty())
        parts = m_pPathResolver->Split(path);
    // The same path and element are selected again after the filter changes, since the node's line
    // may have moved.
    SelectPath(parts, m_CurElement);
}

void TuningControl::OnKeyDown(unsigned key)
{
    // The high bit of GetKeyState is set while the key is held down.
    OnKeyDown(key, (GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
}

void TuningControl::OnKeyDown(unsigned key, bool ctrl, bool shift)
{
    // With the panel switched off only X, which switches it on, acts.
    float* pEnableDraw = GetValuePtr("Tuning.EnableDraw");
    // While drawing is off, every key except X is ignored, including Ctrl and Shift combinations.
    if (*pEnableDraw == 0.0f && key != 'X')
        return;

    // Ctrl with a letter or digit types into the filter, period types '.' and minus types '_'.
    // Letter key codes are uppercase, which matches NameHolds.
    if (ctrl)
    {
        char c = 0;
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
            c = static_cast<char>(key);
        else if (key == VK_OEM_PERIOD)
            c = '.';
        else if (key == VK_OEM_MINUS)
            c = '_';
        if (!c)
            return;
        m_pFilter->AddChar(c);
        // The cursor is placed again, because the set of visible lines has changed.
        MoveCursor(0);
        return;
    }

    if (shift)
    {
        if (key != VK_DELETE)
            return;
        CLeaf* pLeaf = GetCurLeaf();
        // On an array element line, Shift+Delete removes that element. Anywhere else, including an
        // array's header, it disables the selected node.
        if (pLeaf && pLeaf->IsArray() && m_CurElement >= 0)
        {
            // The last element is never removed, but the key still reports.
            pLeaf->RemoveValue(m_CurElement);
            ReportChange(pLeaf);
        }
        else if (m_pCurNode)
            m_pCurNode->Disable();
        MoveCursor(0);
        return;
    }

    CLeaf* pLeaf = GetCurLeaf();
    CValue* pValue = GetCurValue();
    switch (key)
    {
    case VK_BACK:
        // Backspace and Delete edit the filter, not the value being typed. The path is then
        // reselected so the cursor follows its node.
        m_pFilter->Backspace();
        ReselectPath();
        break;
    case VK_TAB:
        // Tab folds or unfolds a branch or an array's header line. On a plain leaf or an array
        // element it does nothing.
        if (m_pCurNode && (!pLeaf || (pLeaf->IsArray() && m_CurElement == -1)))
        {
            m_pCurNode->SetOpen(!m_pCurNode->IsOpen());
            MoveCursor(0);
        }
        break;
    case VK_RETURN:
        // ReportChange runs even when the edit text was empty or not a number.
        if (pValue)
        {
            pLeaf->m_Params.m_bDisabled = false;
            pValue->ApplyEditText();
            ReportChange(pLeaf);
        }
        break;
    case VK_DELETE:
        m_pFilter->Clear();
        ReselectPath();
        break;
    case 'A':
        MoveCursor(1);
        break;
    case 'Q':
        MoveCursor(-1);
        break;
    case 'D':
        // D passes -1 and E passes +1 to the selected leaf's step exponent.
        if (pLeaf)
            pLeaf->ChangeStepExp(-1);
        break;
    case 'E':
        if (pLeaf)
            pLeaf->ChangeStepExp(1);
        break;
    case 'I':
        m_bShowDetails = !m_bShowDetails;
        break;
    case 'N':
        if (pValue)
        {
            pValue->SetShowName(!pValue->m_bShowName);
            ReportChange(pLeaf);
        }
        break;
    case 'W':
    case 'S':
        if (pValue)
        {
            // W steps the selected element up by one step, S steps it down, and each reports.
            pLeaf->StepValue(m_CurElement, key == 'W' ? 1 : -1);
            ReportChange(pLeaf);
        }
        break;
    case 'X':
        *pEnableDraw = *pEnableDraw == 0.0f ? 1.0f : 0.0f;
        ApplyPanelChange(*pEnableDraw, "Tuning.EnableDraw");
        break;
    case 'Z':
    {
        float* pBackground = GetValuePtr("Tuning.EnableBackground");
        *pBackground = *pBackground == 0.0f ? 1.0f : 0.0f;
        break;
    }
    case VK_ADD:
        // + inserts only into an open array, at the current element (-1 on the header). It then
        // moves the cursor down one line.
        if (pLeaf && pLeaf->IsArray() && pLeaf->m_bOpen)
        {
            pLeaf->InsertValue(m_CurElement);
            ReportChange(pLeaf);
            MoveCursor(1);
        }
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
    // Minus keys and period add '-' or '.' to the edit text. For example, '-', '1', '.', '5' and
    // then Enter set -1.5.
    case VK_OEM_PERIOD:
        if (pValue)
        {
            pLeaf->m_Params.m_bDisabled = false;
            pValue->m_EditText += key == VK_OEM_PERIOD ? '.' : '-';
        }
        break;
    case VK_F5:
        SetAllOpen(true);
        break;
    case VK_F6:
        SetAllOpen(false);
        break;
    default:
        // Only the top-row digit codes land here; numpad digits have other key codes.
        if (key >= '0' && key <= '9' && pValue)
        {
            pLeaf->m_Params.m_bDisabled = false;
            pValue->m_EditText += static_cast<char>(key);
        }
        break;
    }
}
