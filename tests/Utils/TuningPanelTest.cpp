// The tuning panel driven directly: its keys, the name filter, value editing,
// the settings it reads, and what it draws (recorded by a canvas that gives
// every character the same width, so positions can be checked exactly).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

// The fixture's Load parses each line with ModeLoadDisabled, opens the root and forces
// Tuning.EnableDraw to 1 so that keys reach the panel; Select then puts the cursor on a dotted
// path, and Keys feeds key codes to OnKeyDown with the same Ctrl and Shift state for the whole
// batch. Watch records every value the panel reports for a path, and VisibleLeaves lists the
// leaves that are currently visible, so tests compare reports and visibility after each batch of
// keys. Drawing tests pass a CPanelSettings to DrawPanel and check texts and boxes on
// CRecordingCanvas. Tests that need their own limits or settings build a separate TuningControl in
// the same order: parse, open, enable drawing, select.
typedef TuningControl::CLeaf CLeaf;

namespace
{
// Virtual-key codes for the numpad plus and minus keys and the main-keyboard minus and period
// keys, which windows.h names only as VK_ADD, VK_SUBTRACT and the OEM codes; the panel treats plus
// as insert, and minus and period as typed characters.
const unsigned KeyNumpadPlus = 107;
const unsigned KeyNumpadMinus = 109;
const unsigned KeyMinus = 189;
const unsigned KeyPeriod = 190;

// Records the panel's texts and boxes.
class CRecordingCanvas : public TuningControl::IPanelCanvas
{
public:
    // AddText reports text.size() * CharWidth as the drawn width, so every expected x is a plain
    // sum: the one-character name "f" ends 8 units after it starts.
    static const int CharWidth = 8;

    // One AddText call; the colour is copied into the array because the panel passes only a
    // pointer to it.
    struct Text
    {
        std::string text;
        float x, y;
        float color[4];
        float scale;
    };
    // One DrawRect call, with its corners stored as the panel's integers.
    struct Box
    {
        int left, top, right, bottom;
        float color[4];
    };

    // The returned width is what the panel adds to x for the next piece of a line: " = " after the
    // name "f" at x 40 lands at 48.
    int AddText(const std::string& text, float x, float y, const float color[4], float scale) override
    {
        m_Texts.push_back({text, x, y, {color[0], color[1], color[2], color[3]}, scale});
        return static_cast<int>(text.size()) * CharWidth;
    }
    void DrawRect(int left, int top, int right, int bottom, const float color[4]) override
    {
        m_Boxes.push_back({left, top, right, bottom, {color[0], color[1], color[2], color[3]}});
    }
    // This is the unscaled height; the tests multiply it by the font scale (20 x 0.5 = 10) to get
    // the line spacing.
    int GetLineHeight() const override { return m_LineHeight; }

    // The texts drawn at one y, joined in order.
    std::string LineAt(float y) const
    {
        std::string line;
        for (const Text& text : m_Texts)
            if (text.y == y)
                line += text.text;
        return line;
    }
    // Returns the first text that matches exactly. The pointer points into m_Texts and is
    // invalidated if more texts are added.
    const Text* Find(const std::string& text) const
    {
        for (const Text& t : m_Texts)
            if (t.text == text)
                return &t;
        return nullptr;
    }

    // Kept as a field so a test can change it before drawing; 20 is the default.
    int m_LineHeight = 20;
    std::vector<Text> m_Texts;
    std::vector<Box> m_Boxes;
};

class TuningPanel : public testing::Test
{
protected:
    // ASSERT_TRUE inside a helper returns only from the helper, so a bad line stops loading but
    // not the test. The root is opened so its branches get lines, and EnableDraw is set after
    // parsing because every key except X is ignored while it is 0.
    void Load(const std::vector<const char*>& lines)
    {
        for (const char* line : lines)
            ASSERT_TRUE(m_Tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
        m_Tuning.GetRoot().SetOpen(true);
        // The panel is shown; its own keys are what is tested.
        *m_Tuning.GetValuePtr("Tuning.EnableDraw") = 1.0f;
    }
    // Splits the path at each dot, e.g. "A.arr" into {"A", "arr"}; substr with npos takes the rest
    // for the last part. Element -1 selects an array's own line rather than one of its elements.
    void Select(const std::string& path, int element = 0)
    {
        TuningControl::Parts parts;
        // Each pass starts after the previous dot, and the loop ends after taking the part that
        // has no dot after it.
        for (size_t start = 0, dot;; start = dot + 1)
        {
            dot = path.find('.', start);
            parts.push_back(path.substr(start, dot == std::string::npos ? dot : dot - start));
            if (dot == std::string::npos)
                break;
        }
        m_Tuning.SelectPath(parts, element);
        // Fails the test if SelectPath did not land on the requested path, e.g. when that line is
        // hidden.
        ASSERT_EQ(m_Tuning.GetCurPath(), path);
    }
    // Ctrl and Shift apply to every key in the batch. Calls with different modifiers need separate
    // Keys calls.
    void Keys(const std::vector<unsigned>& keys, bool ctrl = false, bool shift = false)
    {
        for (unsigned key : keys)
            m_Tuning.OnKeyDown(key, ctrl, shift);
    }
    // Records every change the panel reports.
    void Watch(const std::string& path)
    {
        // The path is captured by value so every report reads "path=value". The clear drops
        // anything recorded during AddCallback itself, so m_Reports holds only changes caused by
        // later keys.
        m_Tuning.AddCallback(path, [this, path](float value) { m_Reports.push_back(path + "=" + Format(value)); });
        m_Reports.clear();
    }
    // Uses %g, so the float 1.3300000429 is reported as "1.33" and 1.0 as "1".
    static std::string Format(float value)
    {
        char text[32];
        snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    // Paths of the visible leaves.
    std::vector<std::string> VisibleLeaves()
    {
        // The order is ForEachLeaf's walk order, and tests compare the whole vector, order
        // included.
        std::vector<std::string> paths;
        TuningTest::ForEachLeaf(m_Tuning.GetRoot(), "", [&](const std::string& path, CLeaf& leaf) {
            if (leaf.IsVisible())
                paths.push_back(path);
        });
        return paths;
    }

    TuningControl m_Tuning;
    std::vector<std::string> m_Reports;
};
}  // namespace

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

TEST_F(TuningPanel, EveryKeyButXIsIgnoredWhileThePanelIsOff)
{
    // A.a has step 0.1, A.b and B.c give A.a a line below it to move to.
    Load({"A.a 1 0.1", "A.b 2", "B.c 3"});
    Select("A.a");
    *m_Tuning.GetValuePtr("Tuning.EnableDraw") = 0.0f;
    Watch("Tuning.EnableDraw");
    const float before = *m_Tuning.GetValuePtr("A.a");

    // Letters, F keys, digits, Enter, Tab and I; then Ctrl letters that would type into the
    // filter; then Shift+Delete, which would hide a leaf. None may change the selection, a value,
    // the details flag, the filter or visibility.
    Keys({'A', 'Q', 'W', 'S', VK_F5, VK_F6, '1', VK_RETURN, VK_TAB, 'I'});
    Keys({'W', 'R'}, true);
    Keys({VK_DELETE}, false, true);
    EXPECT_EQ(m_Tuning.GetCurPath(), "A.a");
    EXPECT_EQ(*m_Tuning.GetValuePtr("A.a"), before);
    EXPECT_TRUE(m_Tuning.GetShowDetails());
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "");
    EXPECT_TRUE(m_Tuning.GetLeaf("A.a")->IsVisible());
    EXPECT_TRUE(m_Reports.empty());

    // X switches the panel on and reports it; then the keys act.
    Keys({'X'});
    EXPECT_EQ(*m_Tuning.GetValuePtr("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(m_Reports, std::vector<std::string>({"Tuning.EnableDraw=1"}));
    // With the panel on, A now moves the cursor from A.a down to A.b.
    Keys({'A'});
    EXPECT_EQ(m_Tuning.GetCurPath(), "A.b");
    Keys({'X'});
    EXPECT_EQ(*m_Tuning.GetValuePtr("Tuning.EnableDraw"), 0.0f);
}

TEST_F(TuningPanel, SelectionMovesWithinTheVisibleLines)
{
    Load({"A.a 1", "A.b 2"});
    // Lines: 0 root, 1 A (folded), 2 Tuning (folded).
    m_Tuning.SetAllOpen(false);
    // Folded, only root, A and Tuning have lines.
    ASSERT_EQ(m_Tuning.GetRoot().GetLineCount(), 3);
    Keys({'A', 'A'});
    EXPECT_EQ(m_Tuning.GetCurLine(), 2);
    Keys({'A'});
    EXPECT_EQ(m_Tuning.GetCurLine(), 2) << "A on the last line stays there";
    Keys({'Q', 'Q', 'Q'});
    EXPECT_EQ(m_Tuning.GetCurLine(), 0) << "Q on line 0 stays there";

    // Tab unfolds and folds the selected branch and keeps it selected.
    Keys({'A', VK_TAB});
    EXPECT_EQ(m_Tuning.GetCurPath(), "A");
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), 5);
    Keys({VK_TAB});
    EXPECT_EQ(m_Tuning.GetCurPath(), "A");
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), 3);

    // F5 unfolds every branch, F6 folds them and selects line 0.
    Keys({VK_F5});
    // Root, branches A and Tuning, A's leaves a and b, and Tuning's leaf EnableDraw: 1 + 2 + 2 + 1
    // = 6.
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), 1 + 2 + 2 + 1);
    Keys({'A', VK_F6});
    EXPECT_EQ(m_Tuning.GetCurLine(), 0);
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), 3);
}

TEST_F(TuningPanel, TabOpensArraysOnlyFromTheirOwnLine)
{
    Load({"A.arr[] 1;2;3", "A.plain 4"});
    // Element -1 is the array's own line, where Tab opens it.
    Select("A.arr", -1);
    Keys({VK_TAB});
    CLeaf* arr = m_Tuning.GetLeaf("A.arr");
    EXPECT_TRUE(arr->m_bOpen);
    Keys({'A', 'A', 'A'});
    EXPECT_EQ(m_Tuning.GetCurElement(), 2);
    Keys({VK_TAB});
    EXPECT_TRUE(arr->m_bOpen) << "an element line does not fold its array";
    // Tab on a plain leaf must not set m_bOpen on it.
    Select("A.plain");
    Keys({VK_TAB});
    EXPECT_FALSE(m_Tuning.GetLeaf("A.plain")->m_bOpen);
}

TEST_F(TuningPanel, TypedNumbersAreShownThenAppliedClamped)
{
    struct Case
    {
        const char* line;
        std::vector<unsigned> keys;
        const char* shownWhileTyping;
        float applied;
        const char* shownAfter;
    };
    // Each row: the key codes typed, the edit text shown before Enter, the value stored after
    // Enter, and the text shown afterwards. The limits <0, 10> clamp 12 to 10 and -3 to 0. An int
    // leaf stores 7.9 but shows "7", and a bool leaf stores 1 for 5 and shows "true".
    const Case cases[] = {
        {"A.v 0.5", {'1', '2', KeyPeriod}, "12.", 12.0f, "12.0000000000"},
        {"A.v 0.5 <0, 10>", {'1', '2', KeyPeriod}, "12.", 10.0f, "10.0000000000"},
        {"A.v 0.5 <0, 10>", {KeyMinus, '3'}, "-3", 0.0f, "0.0000000000"},
        {"A.v 0.5", {KeyNumpadMinus, KeyPeriod, '2', '5'}, "-.25", -0.25f, "-0.2500000000"},
        {"A.v 3 (int)", {'7', KeyPeriod, '9'}, "7.9", 7.9f, "7"},
        {"A.v 0 (bool)", {'5'}, "5", 1.0f, "true"},
        // A number followed by other characters is still taken.
        {"A.v 0.5", {'1', KeyMinus, '2'}, "1-2", 1.0f, "1.0000000000"},
        // No number at all leaves the value and drops the text.
        {"A.v 0.5", {KeyMinus}, "-", 0.5f, "0.5000000000"},
    };
    for (const Case& c : cases)
    {
        // A new control for each case, so one row's limits and type cannot leak into the next.
        TuningControl tuning;
        ASSERT_TRUE(tuning.ParseLine(c.line, TuningControl::ModeLoadDisabled));
        tuning.GetRoot().SetOpen(true);
        *tuning.GetValuePtr("Tuning.EnableDraw") = 1.0f;
        tuning.SelectPath({"A", "v"}, 0);
        std::vector<float> reported;
        tuning.AddCallback("A.v", [&reported](float value) { reported.push_back(value); });
        // Drops anything reported while registering, so only Enter's report is counted.
        reported.clear();
        for (unsigned key : c.keys)
            tuning.OnKeyDown(key, false, false);
        CLeaf* leaf = tuning.GetLeaf("A.v");
        EXPECT_EQ(leaf->m_Values[0].GetText(), c.shownWhileTyping) << c.line;
        EXPECT_TRUE(reported.empty()) << "typing reports nothing";
        tuning.OnKeyDown(VK_RETURN, false, false);
        // Typing only changes the edit text; Enter parses it, clamps it and reports exactly once
        // with the stored value.
        EXPECT_FLOAT_EQ(leaf->m_Values[0].m_Value, c.applied) << c.line << " " << c.shownWhileTyping;
        EXPECT_EQ(leaf->m_Values[0].GetText(), c.shownAfter) << c.line << " " << c.shownWhileTyping;
        EXPECT_EQ(reported, std::vector<float>({leaf->m_Values[0].m_Value})) << c.line;
    }
}

TEST_F(TuningPanel, ApplyEditTextTellsWhetherTheWholeTextWasANumber)
{
    // Default parameters: no limits and no names, so nothing clamps the parsed numbers.
    const TuningControl::CLeafParams params;
    struct Case
    {
        const char* text;
        bool whole;
        float value;
    };
    // Every value starts at 5. Text with no number leaves the 5, and a number with trailing text
    // is taken but returns false. Surrounding spaces, an exponent and "-0" count as whole numbers;
    // ".5.5" gives 0.5 but returns false.
    const Case cases[] = {{"", false, 5.0f},      {"12.", true, 12.0f},     {" 3 ", true, 3.0f},
                          {"1-2", false, 1.0f},   {"--", false, 5.0f},      {"1e3", true, 1000.0f},
                          {".5.5", false, 0.5f},  {"-0", true, 0.0f}};
    for (const Case& c : cases)
    {
        TuningControl::CValue value(5.0f, &params, false);
        // Set first so the last check shows that any non-empty text turns the name display off,
        // while empty text leaves it on.
        value.m_bShowName = true;
        value.m_EditText = c.text;
        EXPECT_EQ(value.ApplyEditText(), c.whole) << c.text;
        EXPECT_EQ(value.m_Value, c.value) << c.text;
        // The edit text is cleared in every case, whether or not it held a number.
        EXPECT_TRUE(value.m_EditText.empty());
        EXPECT_EQ(value.m_bShowName, !*c.text) << c.text;
    }
}

TEST_F(TuningPanel, ValueKeysStepRenameAndReportTheLeaf)
{
    // A.f has step 0.1 and limits 0 to 1. A.ar stores 1.7799999714 and has three named values, the
    // last being 1.78.
    Load({"A.f 0.5 0.1 <0, 1>", "A.ar 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000}"});
    Select("A.f");
    Watch("A.f");
    // 0.5 + 0.1 + 0.1 = 0.7, then S gives 0.6; each of the three steps is reported.
    Keys({'W', 'W'});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValuePtr("A.f"), 0.7f);
    Keys({'S'});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValuePtr("A.f"), 0.6f);
    EXPECT_EQ(m_Reports.size(), 3u);

    // E makes the step ten times larger, D ten times smaller.
    Keys({'E', 'W', 'W'});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValuePtr("A.f"), 1.0f) << "clamped at the maximum";
    Keys({'D', 'D', 'S'});
    EXPECT_FLOAT_EQ(*m_Tuning.GetValuePtr("A.f"), 0.99f);

    // N switches between the name and the number; W and S walk the names.
    Select("A.ar");
    Watch("A.ar");
    CLeaf* ar = m_Tuning.GetLeaf("A.ar");
    // The stored 1.7799999714 matches AR_16_9, so the leaf starts by showing that name.
    ASSERT_TRUE(ar->m_Values[0].m_bShowName);
    EXPECT_EQ(ar->m_Values[0].GetText(), "AR_16_9");
    // W from the last name wraps to the first, AR_4_3, and stores 1.33.
    Keys({'W'});
    EXPECT_EQ(ar->m_Values[0].GetText(), "AR_4_3");
    Keys({'N'});
    // The float nearest 1.33, printed with ten decimals.
    EXPECT_EQ(ar->m_Values[0].GetText(), "1.3300000429");
    Keys({'N'});
    EXPECT_EQ(ar->m_Values[0].GetText(), "AR_4_3");
    // W and each of the two presses of N report the value, and %g prints each as 1.33.
    EXPECT_EQ(m_Reports, std::vector<std::string>({"A.ar=1.33", "A.ar=1.33", "A.ar=1.33"}));

    // N on a leaf without names keeps showing the number.
    Select("A.f");
    Keys({'N'});
    EXPECT_FALSE(m_Tuning.GetLeaf("A.f")->m_Values[0].m_bShowName);

    // I switches the details of the selected line; Z the boxes.
    Keys({'I'});
    EXPECT_FALSE(m_Tuning.GetShowDetails());
    // The Tuning.EnableBackground leaf exists once Load has run, so its value can be read before
    // Z.
    const float background = *m_Tuning.GetValuePtr("Tuning.EnableBackground");
    Keys({'Z'});
    EXPECT_NE(*m_Tuning.GetValuePtr("Tuning.EnableBackground"), background);
}

TEST_F(TuningPanel, ValueKeysDoNothingOnBranchLines)
{
    Load({"A.f 0.5"});
    // Selecting a branch puts the cursor on a line that has no value.
    Select("A");
    Watch("A.f");
    // Includes typed digits, Enter, both step-size keys and numpad insert. On a branch line none
    // of them changes the value, reports, or changes A.f's step exponent.
    Keys({'W', 'S', 'N', '1', KeyPeriod, VK_RETURN, 'D', 'E', KeyNumpadPlus});
    EXPECT_EQ(*m_Tuning.GetValuePtr("A.f"), 0.5f);
    EXPECT_TRUE(m_Reports.empty());
    EXPECT_EQ(m_Tuning.GetLeaf("A.f")->m_Params.m_StepExp, 0);
}

TEST_F(TuningPanel, EditingEnablesADisabledLeaf)
{
    // A leaf hidden while it is selected (Shift+Delete) comes back when edited.
    Load({"A.f 0.5", "A.g 2"});
    Select("A.g");
    CLeaf* leaf = m_Tuning.GetLeaf("A.g");
    // Each key is pressed on a freshly disabled leaf. '3' starts the edit text, Enter stores 3, W
    // steps it to 4 by the default step of 1, and '.' only starts new edit text.
    for (unsigned key : {static_cast<unsigned>('3'), static_cast<unsigned>(VK_RETURN), static_cast<unsigned>('W'),
                         static_cast<unsigned>(KeyPeriod)})
    {
        leaf->Disable();
        Keys({key});
        EXPECT_FALSE(leaf->IsDisabled()) << key;
    }
    EXPECT_EQ(leaf->m_Values[0].m_Value, 4.0f);
}

TEST_F(TuningPanel, ArrayElementsAreInsertedAndRemovedFromThePanel)
{
    Load({"A.arr[] 1;2;3"});
    Select("A.arr", -1);
    // Opens the array from its own line so that element lines exist for the later keys.
    Keys({VK_TAB});
    Watch("A.arr");
    CLeaf* arr = m_Tuning.GetLeaf("A.arr");

    // Numpad + on the own line puts a 0 first and selects it.
    Keys({KeyNumpadPlus});
    ASSERT_EQ(arr->m_Values.size(), 4u);
    EXPECT_EQ(arr->m_Values[0].m_Value, 0.0f);
    EXPECT_EQ(m_Tuning.GetCurElement(), 0);
    // On an element line it goes after the element.
    Keys({'A', KeyNumpadPlus});
    ASSERT_EQ(arr->m_Values.size(), 5u);
    EXPECT_EQ(arr->m_Values[2].m_Value, 0.0f);
    EXPECT_EQ(m_Tuning.GetCurElement(), 2);
    // Editing an element reports the first element's value.
    Keys({'9', VK_RETURN});
    EXPECT_EQ(arr->m_Values[2].m_Value, 9.0f);
    EXPECT_EQ(m_Reports.back(), "A.arr=0");

    // Shift+Delete removes the selected element, but never the last one.
    Keys({VK_DELETE}, false, true);
    EXPECT_EQ(arr->m_Values.size(), 4u);
    EXPECT_EQ(arr->m_Values[2].m_Value, 2.0f) << "the element after it moved up";
    // Each pass removes element 0: [1,2,3], then [2,3], then [3].
    for (int i = 0; i < 3; ++i)
    {
        Select("A.arr", 0);
        Keys({VK_DELETE}, false, true);
    }
    EXPECT_EQ(std::vector<float>({arr->m_Values[0].m_Value}), std::vector<float>({3.0f}));
    const size_t reports = m_Reports.size();
    Select("A.arr", 0);
    // Delete on the last element keeps it and the visible array, yet still reports once.
    Keys({VK_DELETE}, false, true);
    EXPECT_EQ(arr->m_Values.size(), 1u);
    EXPECT_EQ(m_Reports.size(), reports + 1) << "the key still reports";
    EXPECT_TRUE(arr->IsVisible());

    // Numpad + does nothing on a folded array or a plain leaf.
    Select("A.arr", -1);
    // Tab folds the open array, so the following insert has no element line to act on.
    Keys({VK_TAB, KeyNumpadPlus});
    EXPECT_EQ(arr->m_Values.size(), 1u);
}

TEST_F(TuningPanel, ShiftDeleteHidesALeafOrABranchAndSaveCommentsItOut)
{
    Load({"A.f 0.5", "A.g 1", "B.Sub.h 2", "B.Sub.i 3"});
    m_Tuning.GetValuePtr("A.f");
    m_Tuning.GetValuePtr("A.g");
    Select("A.f");
    // Shift+Delete on A.f hides it, and the cursor stays on the same line index, where A.g now
    // sits.
    Keys({VK_DELETE}, false, true);
    EXPECT_FALSE(m_Tuning.GetLeaf("A.f")->IsVisible());
    EXPECT_EQ(m_Tuning.GetCurPath(), "A.g") << "the next line moves up under the cursor";
    // The hidden leaf is saved behind '#'; A.g is saved normally. Both are written with ten
    // decimals.
    const std::string text = m_Tuning.WriteText();
    EXPECT_NE(text.find("#A.f 0.5000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nA.g 1.0000000000\n"), std::string::npos) << text;

    Select("B.Sub");
    // Deleting the branch disables each leaf under it, and B, which then holds nothing visible, is
    // hidden too.
    Keys({VK_DELETE}, false, true);
    EXPECT_TRUE(m_Tuning.GetLeaf("B.Sub.h")->IsDisabled());
    EXPECT_TRUE(m_Tuning.GetLeaf("B.Sub.i")->IsDisabled());
    EXPECT_FALSE(m_Tuning.GetRoot().FindBranch("B")->IsVisible());

    // Only Delete acts with Shift held.
    Select("A.g");
    // With Shift held, moving, stepping and folding all do nothing.
    Keys({'A', 'W', VK_F6}, false, true);
    EXPECT_EQ(m_Tuning.GetCurPath(), "A.g");
    EXPECT_EQ(*m_Tuning.GetValuePtr("A.g"), 1.0f);
}

TEST_F(TuningPanel, ChangesReachTheOwnersHandlerBeforeTheCallbacks)
{
    // Receives the value by reference before any callback, and doubles what the callbacks will
    // see.
    struct CHandler : TuningControl::CChangeHandler
    {
        void OnChange(const std::string& path, float& value) override
        {
            calls.push_back("handler " + path);
            value *= 2;
        }
        std::vector<std::string> calls;
    } handler;
    Load({"A.f 1"});
    m_Tuning.SetChangeHandler(&handler);
    Select("A.f");
    float seen = 0.0f;
    m_Tuning.AddCallback("A.f", [&](float value) {
        handler.calls.push_back("callback");
        seen = value;
    });
    // Drops whatever registering the callback recorded, so only the W press is checked.
    handler.calls.clear();
    Keys({'W'});
    EXPECT_EQ(handler.calls, std::vector<std::string>({"handler A.f", "callback"}));
    // W steps the stored value from 1 to 2. The handler doubles the reported copy to 4 and the
    // callback sees 4, while the stored value stays 2.
    EXPECT_EQ(seen, 4.0f) << "the callback sees the value as the handler left it";
    EXPECT_EQ(*m_Tuning.GetValuePtr("A.f"), 2.0f);
}

// ---------------------------------------------------------------------------
// The name filter
// ---------------------------------------------------------------------------

TEST_F(TuningPanel, FilterOfTheBuiltInTreeShowsTheMatchingLeavesAndTheWayToThem)
{
    // Uses the built-in tree instead of Load, so the root's open state is the tree's own.
    ASSERT_TRUE(m_Tuning.LoadFromResource());
    *m_Tuning.GetValuePtr("Tuning.EnableDraw") = 1.0f;
    const int fullLines = m_Tuning.GetRoot().GetLineCount();
    const std::vector<std::string> fullLeaves = VisibleLeaves();

    // With Ctrl, letter keys type into the filter instead of acting on the panel.
    Keys({'R', 'E', 'N', 'D', 'E', 'R'}, true);
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "RENDER");
    const std::vector<std::string> leaves = VisibleLeaves();
    ASSERT_FALSE(leaves.empty());
    // Each visible leaf's last name part must contain RENDER, compared in upper case.
    for (const std::string& path : leaves)
    {
        std::string name = path.substr(path.rfind('.') + 1);
        for (char& c : name)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(name.find("RENDER"), std::string::npos) << path;
    }
    for (const char* path : {"Grass.Render", "Grass.RenderDebug", "Octree.RenderDebug"})
        EXPECT_NE(std::find(leaves.begin(), leaves.end(), path), leaves.end()) << path;
    // The branches that hold them are unfolded: every visible leaf has a line.
    for (const std::string& path : leaves)
    {
        bool found = false;
        for (int line = 0; line < m_Tuning.GetRoot().GetLineCount() && !found; ++line)
            found = m_Tuning.GetRoot().FindLine(line, "").m_Path == path;
        EXPECT_TRUE(found) << path;
    }
    EXPECT_FALSE(m_Tuning.GetRoot().FindBranch("Fog")->IsVisible());

    // Delete restores the whole tree.
    Keys({VK_DELETE});
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "");
    EXPECT_EQ(VisibleLeaves(), fullLeaves);
    EXPECT_EQ(m_Tuning.GetRoot().GetLineCount(), fullLines);
}

TEST_F(TuningPanel, FilterWordsNarrowLevelByLevel)
{
    // Built so that GRA and GEN match at different depths: under Grass, under Sky's Grass, and
    // also in Leaves, which does not match GRA.
    Load({"Grass.Generation.Quality 1", "Grass.Generation.Sub.x 2", "Grass.GenSpeed 3", "Grass.Other 4",
          "Leaves.Generation 5", "Sky.Grass.Gen 6"});
    TuningControl::CVisibleFilter& filter = m_Tuning.GetFilter();
    struct Case
    {
        const char* text;
        bool whole;
        const char* rewritten;
        std::vector<std::string> visible;
    };
    // SetText's return value, the stored text after rewriting, and the leaves that then stay
    // visible. A first word can match at any depth (Sky.Grass.Gen), a matching branch shows every
    // leaf beneath it (Grass.Generation.Sub.x), and spaces are dropped. A trailing dot or words
    // that are all empty return false, and "..." hides nothing.
    const std::vector<Case> cases = {
        {"GRA.GEN", true, "GRA.GEN",
         {"Grass.Generation.Sub.x", "Grass.Generation.Quality", "Grass.GenSpeed", "Sky.Grass.Gen"}},
        {"GRA.GEN.", false, "GRA.GEN.",
         {"Grass.Generation.Sub.x", "Grass.Generation.Quality", "Grass.GenSpeed", "Sky.Grass.Gen"}},
        {"GEN", true, "GEN",
         {"Grass.Generation.Sub.x", "Grass.Generation.Quality", "Grass.GenSpeed", "Leaves.Generation",
          "Sky.Grass.Gen"}},
        {"OTHER", true, "OTHER", {"Grass.Other"}},
        {" GRA . OTHER", true, "GRA.OTHER", {"Grass.Other"}},
        {"NOTHING", true, "NOTHING", {}},
        {"...", false, "...", {"Grass.Generation.Sub.x", "Grass.Generation.Quality", "Grass.GenSpeed",
                               "Grass.Other", "Leaves.Generation", "Sky.Grass.Gen", "Tuning.EnableDraw"}},
        {"", true, "", {"Grass.Generation.Sub.x", "Grass.Generation.Quality", "Grass.GenSpeed", "Grass.Other",
                        "Leaves.Generation", "Sky.Grass.Gen", "Tuning.EnableDraw"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(filter.SetText(c.text), c.whole) << c.text;
        EXPECT_EQ(filter.m_Text, c.rewritten) << c.text;
        EXPECT_EQ(VisibleLeaves(), c.visible) << c.text;
    }

    // GRA.GEN unfolds the branches that lead to the matches, not the
    // matching branch itself.
    filter.SetText("GRA.GEN");
    TuningControl::CBranch* grass = m_Tuning.GetRoot().FindBranch("Grass");
    EXPECT_TRUE(grass->IsOpen());
    EXPECT_FALSE(grass->FindBranch("Generation")->IsOpen());
    // Sky is unfolded because the match Sky.Grass.Gen lies under it.
    EXPECT_TRUE(m_Tuning.GetRoot().FindBranch("Sky")->IsOpen()) << "Sky holds Grass, which holds a match";
    filter.Clear();
    // Clearing the filter also folds the branches the filter had unfolded.
    EXPECT_FALSE(grass->IsOpen());
}

TEST_F(TuningPanel, FilterKeysTypeUpperCaseWordsAndBackspaceRemovesThem)
{
    Load({"Grass.Render 1", "Grass.Other 2", "Octree.Render_Debug 3"});
    Select("Grass.Other");
    EXPECT_TRUE(m_Tuning.GetFilter().Backspace()) << "an empty filter has nothing to remove";
    // With Ctrl, the period key types "." and the minus key types "_"; only Octree matches OC, and
    // only Render_Debug under it matches RENDER_D.
    Keys({'O', 'C', KeyPeriod, 'R', 'E', 'N', 'D', 'E', 'R', KeyMinus, 'D'}, true);
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "OC.RENDER_D");
    EXPECT_EQ(VisibleLeaves(), std::vector<std::string>({"Octree.Render_Debug"}));
    // Keys that are neither letters, digits, "." nor "_" type nothing.
    Keys({VK_F5, VK_TAB, VK_SPACE}, true);
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "OC.RENDER_D");

    // Backspace removes the last character and selects the path again.
    Select("Octree.Render_Debug");
    // Eleven characters minus eight presses leaves "OC.", and the selected leaf is still visible,
    // so it stays selected.
    for (int i = 0; i < 8; ++i)
        Keys({VK_BACK});
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "OC.");
    EXPECT_EQ(m_Tuning.GetCurPath(), "Octree.Render_Debug");
    Keys({VK_BACK, VK_BACK, VK_BACK});
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "");
    // The three loaded leaves plus Tuning.EnableDraw.
    EXPECT_EQ(VisibleLeaves().size(), 4u);
    // A selected leaf that the filter hides gives the selection to line 0.
    Select("Grass.Other");
    // Set directly, without keys, so Grass.Other is hidden while it is still selected.
    m_Tuning.GetFilter().SetText("RENDER");
    Keys({VK_BACK});
    EXPECT_EQ(m_Tuning.GetFilter().m_Text, "RENDE");
    EXPECT_EQ(m_Tuning.GetCurLine(), 0);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST_F(TuningPanel, SettingsAreReadFromTheirLeavesAndMarkThemUsed)
{
    TuningControl tuning;
    // The red leaf is loaded disabled; Pos.y, FontScale and the colour leaves under Path are
    // absent.
    for (const char* line : {"#P.Colors.Leaves.r 0.25", "P.Colors.Leaves.g 0.5", "P.Colors.Leaves.b 0.75",
                             "P.EnableBackground 0 (bool)", "P.TabShift 15.9", "P.ShowedParametersDispl -2.5",
                             "P.Pos.x 12.5", "P.BackgroundDispl.y 7"})
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled));
    const TuningControl::CPanelSettings settings = tuning.ReadPanelSettings("P");
    // The leaf colour's fourth component, which has no leaf, is 1.
    EXPECT_EQ(std::vector<float>(settings.m_Leaves, settings.m_Leaves + 4),
              std::vector<float>({0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(settings.m_bEnableBackground);
    // 15.9 becomes 15 and -2.5 becomes -2, so both are truncated toward zero.
    EXPECT_EQ(settings.m_TabShift, 15);
    EXPECT_EQ(settings.m_ShowedLines, -2);
    EXPECT_EQ(settings.m_PosX, 12.5f);
    EXPECT_EQ(settings.m_BackgroundDisplY, 7.0f);
    EXPECT_EQ(settings.m_FontScale, 1.0f) << "a missing font scale is made with 1";
    EXPECT_EQ(*tuning.GetValuePtr("P.FontScale"), 1.0f);
    EXPECT_EQ(settings.m_PosY, 0.0f) << "other missing leaves are made with 0";
    // Reading the disabled red leaf enables it and marks its value used.
    EXPECT_FALSE(tuning.GetLeaf("P.Colors.Leaves.r")->IsDisabled()) << "reading enables";
    EXPECT_TRUE(tuning.GetLeaf("P.Colors.Leaves.r")->m_Values[0].m_bUsed);

    // Colours are read blue, green, red: that is the order missing leaves appear in.
    std::vector<std::string> names;
    // The Path branch did not exist before, so its leaf order shows the order in which the colours
    // were read.
    for (const auto& leaf : tuning.GetRoot().FindBranch("P")->FindBranch("Colors")->FindBranch("Path")->m_Leaves)
        names.push_back(leaf.first);
    EXPECT_EQ(names, std::vector<std::string>({"b", "g", "r"}));
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace
{
// Position (10, 200), indent 15 per depth, half-size font and seven shown lines; every other
// setting keeps its default.
TuningControl::CPanelSettings DrawSettings()
{
    TuningControl::CPanelSettings settings;
    settings.m_PosX = 10.0f;
    settings.m_PosY = 200.0f;
    settings.m_TabShift = 15;
    settings.m_FontScale = 0.5f;
    settings.m_ShowedLines = 7;
    return settings;
}
}  // namespace

TEST_F(TuningPanel, LinesAreIndentedAroundTheSelectedLine)
{
    Load({"A.f 0.5 0.01 <0, 1>", "A.i 3 <1, > (int)", "A.b 1 (bool)", "A.arr[] 1;2", "B.x 1"});
    // Opens only the array; the branches keep the open state Load gave them.
    m_Tuning.GetLeaf("A.arr")->SetOpen(true);
    Select("A.i");
    CRecordingCanvas canvas;
    const TuningControl::CPanelSettings settings = DrawSettings();
    m_Tuning.DrawPanel(canvas, settings);

    // y(L) = h x (L - selected) x s + position y; the selected line is 3.
    const float h = static_cast<float>(canvas.m_LineHeight) * settings.m_FontScale;
    auto y = [&](int line) { return std::trunc(h * static_cast<float>(line - 3) + settings.m_PosY); };
    EXPECT_EQ(canvas.LineAt(y(0)), "-  --------");
    EXPECT_EQ(canvas.LineAt(y(1)), "- A");
    EXPECT_EQ(canvas.LineAt(y(2)), "f = 0.5000000000 (..)");
    EXPECT_EQ(canvas.LineAt(y(3)), "i = 3 (1 [1 - ..])") << "the selected line shows its details";
    EXPECT_EQ(canvas.LineAt(y(4)), "b = true ") << "a boolean leaf has no details";
    EXPECT_EQ(canvas.LineAt(y(5)), "- arr (..)");
    EXPECT_EQ(canvas.LineAt(y(6)), "[0] = 1.0000000000");
    EXPECT_EQ(canvas.LineAt(y(7)), "[1] = 2.0000000000");
    EXPECT_EQ(canvas.LineAt(y(8)), "+ B");
    EXPECT_EQ(canvas.LineAt(y(9)), "+ Tuning");

    // Depth d starts at position x + tab shift x d; elements one level deeper.
    EXPECT_EQ(canvas.Find("A")->x, 10.0f + 15 * 1 + 2 * CRecordingCanvas::CharWidth);
    EXPECT_EQ(canvas.Find("f")->x, 10.0f + 15 * 2);
    EXPECT_EQ(canvas.Find("[")->x, 10.0f + 15 * 3);
    // The name "f" starts at 40 and is 8 wide, so " = " starts at 48.
    EXPECT_EQ(canvas.Find(" = ")->x, 10.0f + 15 * 2 + CRecordingCanvas::CharWidth) << "right after the name";
    EXPECT_EQ(canvas.Find("f")->scale, 0.5f);

    // The selected line is highlighted: its colours plus the active add,
    // capped at 1; the blank before the details keeps the plain colour.
    const CRecordingCanvas::Text* name = canvas.Find("i");
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(name->color[c], std::min(1.0f, settings.m_Leaves[c] + settings.m_ActiveAdd[c]));
    const CRecordingCanvas::Text* other = canvas.Find("f");
    EXPECT_EQ(std::vector<float>(other->color, other->color + 4),
              std::vector<float>(settings.m_Leaves, settings.m_Leaves + 4));
    EXPECT_EQ(canvas.Find("B")->color[0], settings.m_Branches[0]);

    // Details of the selected line switch to the short form with I.
    Keys({'I'});
    CRecordingCanvas shortForm;
    m_Tuning.DrawPanel(shortForm, settings);
    EXPECT_EQ(shortForm.LineAt(y(3)), "i = 3 (..)");
    // Pressed again to restore the details, since the header is then checked on the first canvas.
    Keys({'I'});

    // The header stands shown lines + 2 lines above the selected line.
    const float headerY = std::trunc((-7.0f - 2.0f) * h + settings.m_PosY);
    EXPECT_EQ(canvas.LineAt(headerY), "A.i");
    EXPECT_EQ(canvas.Find("A.i")->color[0], settings.m_Path[0]);
}

TEST_F(TuningPanel, OnlyTheShownLinesAroundTheSelectionAreDrawn)
{
    std::vector<std::string> lines;
    // Names v100 to v129 all have the same length and begin with "v1", which the later check uses
    // to pick out leaf names.
    for (int i = 0; i < 30; ++i)
        lines.push_back("A.v" + std::to_string(100 + i) + " 1");
    for (const std::string& line : lines)
        ASSERT_TRUE(m_Tuning.ParseLine(line, TuningControl::ModeLoadDisabled));
    m_Tuning.GetRoot().SetOpen(true);
    *m_Tuning.GetValuePtr("Tuning.EnableDraw") = 1.0f;
    Select("A.v115");  // line 17
    TuningControl::CPanelSettings settings = DrawSettings();
    settings.m_ShowedLines = 3;
    CRecordingCanvas canvas;
    m_Tuning.DrawPanel(canvas, settings);
    std::vector<std::string> names;
    for (const CRecordingCanvas::Text& text : canvas.m_Texts)
        if (text.text.compare(0, 2, "v1") == 0)
            names.push_back(text.text);
    EXPECT_EQ(names, std::vector<std::string>({"v112", "v113", "v114", "v115", "v116", "v117", "v118"}));
}

TEST_F(TuningPanel, BoxesLieBehindEveryDrawnLineWhenTheBackgroundIsOn)
{
    Load({"A.f 0.5"});
    Select("A.f");
    m_Tuning.GetFilter().SetText("F");
    TuningControl::CPanelSettings settings = DrawSettings();
    settings.m_BackgroundDisplX = 3.0f;
    settings.m_BackgroundDisplY = 5.0f;
    // At scale 1 the selected line sits exactly at y 200 and the line height is 20.
    settings.m_FontScale = 1.0f;
    CRecordingCanvas canvas;
    m_Tuning.DrawPanel(canvas, settings);

    // Header: the path, then the filter in parentheses right after it.
    const CRecordingCanvas::Text* filter = canvas.Find(" (F)");
    ASSERT_NE(filter, nullptr);
    // The header path "A.f" is three characters wide, so " (F)" starts at 10 + 24 = 34.
    EXPECT_EQ(filter->x, 10.0f + 3 * CRecordingCanvas::CharWidth);
    EXPECT_EQ(filter->color[0], settings.m_Filter[0]);

    // The leaf line "f = 0.5000000000 (..)" at depth 2: a box over the
    // name, then one over the whole line, each widened by the displacement.
    const int x = 10 + 2 * 15;
    const int y = static_cast<int>(settings.m_PosY);
    const std::string line = canvas.LineAt(static_cast<float>(y));
    // The selected leaf shows its detail in parentheses: 31 characters.
    ASSERT_EQ(line, "f = 0.5000000000 (1.0000000000)");
    bool nameBox = false, lineBox = false;
    const int nameEnd = x + CRecordingCanvas::CharWidth;
    // The name ends at 40 + 8 = 48 and the whole line at 40 + 31 x 8 = 288. Boxes should therefore
    // run from 37 to 51 or 291, and from 195 to 225.
    const int wholeEnd = x + static_cast<int>(line.size()) * CRecordingCanvas::CharWidth;
    for (const CRecordingCanvas::Box& box : canvas.m_Boxes)
    {
        // Every box the panel draws here has alpha 1.
        EXPECT_EQ(box.color[3], 1.0f);
        if (box.left == x - 3 && box.top == y - 5 && box.bottom == y + canvas.m_LineHeight + 5)
        {
            nameBox |= box.right == nameEnd + 3;
            lineBox |= box.right == wholeEnd + 3;
        }
    }
    EXPECT_TRUE(nameBox);
    EXPECT_TRUE(lineBox);

    settings.m_bEnableBackground = false;
    CRecordingCanvas noBoxes;
    m_Tuning.DrawPanel(noBoxes, settings);
    EXPECT_TRUE(noBoxes.m_Boxes.empty());
    // Turning the background off removes the boxes but draws the same texts.
    EXPECT_EQ(noBoxes.m_Texts.size(), canvas.m_Texts.size());
}

TEST_F(TuningPanel, ExtremeSettingsNeverWrapTheScreenCoordinates)
{
    // Positions and sizes come from tuning values, which may hold anything a
    // text or the panel's keys put there.
    const char* const keys[] = {"Tuning.Pos.x",    "Tuning.Pos.y",
                                "Tuning.TabShift", "Tuning.FontScale",
                                "Tuning.BackgroundDispl.x", "Tuning.BackgroundDispl.y",
                                "Tuning.ShowedParametersDispl"};
    // Far outside the int range, infinities, NaN, and 2.5e9, which is just above INT_MAX.
    const float values[] = {1e30f, -1e30f, HUGE_VALF, -HUGE_VALF, NAN, 2.5e9f};
    for (const char* key : keys)
    {
        for (float value : values)
        {
            // A fresh control for each key and value, so one extreme value cannot affect the next
            // draw.
            TuningControl tuning;
            for (const char* line : {"A.f 0.5", "A.arr[] 1;2;3", "B.C.g 2"})
                ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled));
            // Every branch is open, the filter is set and an array element is selected, so that
            // headers, elements and filter text are all drawn.
            tuning.GetRoot().SetOpenAll(true);
            tuning.GetFilter().SetText("A");
            TuningControl::Parts selected = {"A", "arr"};
            tuning.SelectPath(selected, 1);
            *tuning.GetValuePtr(key) = value;
            // Reads the settings after the extreme value is stored, so DrawPanel receives it
            // through the normal reading path.
            const TuningControl::CPanelSettings settings = tuning.ReadPanelSettings("Tuning");
            CRecordingCanvas canvas;
            tuning.DrawPanel(canvas, settings);

            const std::string what = std::string(key) + " = " + std::to_string(value);
            ASSERT_FALSE(canvas.m_Texts.empty()) << what;
            for (const CRecordingCanvas::Text& text : canvas.m_Texts)
            {
                EXPECT_TRUE(std::isfinite(text.x) && std::isfinite(text.y)) << what;
                EXPECT_TRUE(std::isfinite(text.scale)) << what;
            }
            // Texts of one line follow each other left to right.
            for (size_t i = 1; i < canvas.m_Texts.size(); ++i)
            {
                const CRecordingCanvas::Text& a = canvas.m_Texts[i - 1];
                const CRecordingCanvas::Text& b = canvas.m_Texts[i];
                // Element index texts starting with "[" are skipped in the ordering check.
                if (a.y == b.y && a.text != "[" && b.text != "[")
                {
                    EXPECT_GE(b.x, a.x) << what << ": " << a.text << " then " << b.text;
                }
            }
            // A box is widened by the displacement on each side: it turns
            // inside out only when the displacement is negative.
            const bool bInverted = std::string(key).find("Displ.") != std::string::npos && value < 0.0f;
            for (const CRecordingCanvas::Box& box : canvas.m_Boxes)
            {
                if (bInverted)
                    continue;
                EXPECT_LE(box.left, box.right) << what;
                EXPECT_LE(box.top, box.bottom) << what;
            }
        }
    }
}
