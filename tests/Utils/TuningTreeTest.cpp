// The tuning tree itself: node order, leaf parameters and the per-element
// value logic (clamping, stepping, named values, texts), and the selection
// of a panel line that the loaders rely on.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

using TuningTest::CLogCapture;
typedef TuningControl::CLeaf CLeaf;
typedef TuningControl::CLeafParams CLeafParams;

namespace
{
// Gathers the names of a branch's child branches in the order `m_Branches` holds them, so tests
// can compare that order with the order in which paths were created.
std::vector<std::string> BranchNames(const TuningControl::CBranch& branch)
{
    std::vector<std::string> names;
    for (const auto& child : branch.m_Branches)
        names.push_back(child.first);
    return names;
}

// Gathers leaf names the same way from `m_Leaves`, which is kept apart from the branch list.
std::vector<std::string> LeafNames(const TuningControl::CBranch& branch)
{
    std::vector<std::string> names;
    for (const auto& child : branch.m_Leaves)
        names.push_back(child.first);
    return names;
}

// Parses one definition line, then cuts the path at the first space or '[': "E.single[] 4" gives
// "E.single" and "T.b 0 (bool)" gives "T.b". A failed parse is only reported through EXPECT_TRUE,
// so the lookup still runs and may return null.
CLeaf* Leaf(TuningControl& tuning, const std::string& line)
{
    EXPECT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
    std::string path = line.substr(0, line.find_first_of(" [")) ;
    return tuning.GetLeaf(path);
}
}  // namespace

TEST(TuningTree, ChildrenKeepCreationOrderAndBranchesAreApartFromLeaves)
{
    TuningControl tuning;
    tuning.GetValuePtr("A.B.x");
    tuning.GetValuePtr("A.C.y");
    // "A.B" names a leaf while a branch B already exists under A; the two live side by side rather
    // than one replacing the other.
    tuning.GetValuePtr("A.B");
    tuning.GetValuePtr("Z");
    tuning.GetValuePtr("A.A.z");

    TuningControl::CBranch& root = tuning.GetRoot();
    EXPECT_EQ(BranchNames(root), std::vector<std::string>({"A"}));
    EXPECT_EQ(LeafNames(root), std::vector<std::string>({"Z"}));
    TuningControl::CBranch* a = root.FindBranch("A");
    ASSERT_NE(a, nullptr);
    // B, C, A is creation order, not sorted order, so children are appended as they first appear.
    EXPECT_EQ(BranchNames(*a), std::vector<std::string>({"B", "C", "A"}));
    EXPECT_EQ(LeafNames(*a), std::vector<std::string>({"B"}));
    EXPECT_NE(a->FindBranch("B"), nullptr);
    EXPECT_NE(a->FindLeaf("B"), nullptr);
    EXPECT_EQ(a->FindLeaf("b"), nullptr) << "names are case-sensitive";

    // A later definition of a path replaces values and parameters in place.
    CLeaf* x = tuning.GetLeaf("A.B.x");
    CLeafParams params;
    params.m_Type = TuningControl::TypeInt;
    // CreateLeaf takes the path already split into parts; here it redefines an existing leaf with
    // int parameters and two elements.
    TuningControl::CreateLeaf(&root, {"A", "B", "x"}, params, {7.0f, 8.0f});
    EXPECT_EQ(tuning.GetLeaf("A.B.x"), x);
    EXPECT_EQ(x->m_Params.m_Type, TuningControl::TypeInt);
    ASSERT_EQ(x->m_Values.size(), 2u);
    EXPECT_EQ(x->m_Values[1].m_Value, 8.0f);
    // Each element points back at its leaf's own parameter block, so a change to the leaf's
    // parameters reaches every element.
    EXPECT_EQ(x->m_Values[1].m_pParams, &x->m_Params);
}

TEST(TuningTree, ClampKeepsValuesInRangeAndBooleansAtZeroOrOne)
{
    struct Case
    {
        const char* line;
        float set;
        float expected;
    } cases[] = {
        {"T.b 0 (bool)", 0.3f, 1.0f},      {"T.b 0 (bool)", 1e-11f, 0.0f},    {"T.b 0 (bool)", -0.5f, 1.0f},
        {"T.r 0 <0, 1>", 1.5f, 1.0f},      {"T.r 0 <0, 1>", -2.0f, 0.0f},     {"T.r 0 <0, 1>", 0.25f, 0.25f},
        {"T.lo 0 <-3, >", -7.0f, -3.0f},   {"T.lo 0 <-3, >", 1e30f, 1e30f},   {"T.hi 0 <, 2>", 5.0f, 2.0f},
        {"T.i 0 (int)", 2.7f, 2.7f},  // integers are stored as they are, shown truncated
    };
    // Each case gets its own TuningControl, because several cases reuse the same path and would
    // otherwise share one leaf.
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLeaf* leaf = Leaf(tuning, c.line);
        ASSERT_NE(leaf, nullptr) << c.line;
        leaf->m_Values[0].SetValue(c.set);
        EXPECT_EQ(leaf->m_Values[0].m_Value, c.expected) << c.line << " set to " << c.set;
    }
}

TEST(TuningTree, StepValueMovesByTheStepAndThroughNamedValues)
{
    TuningControl tuning;
    CLeaf* bounded = Leaf(tuning, "S.bounded 0.995 0.01 <0, 1>");
    // 0.995 plus the step 0.01 gives 1.005, which the <0, 1> range clamps to 1.
    bounded->StepValue(0, +1);
    EXPECT_EQ(bounded->m_Values[0].m_Value, 1.0f);

    CLeaf* integer = Leaf(tuning, "S.int 5 (int)");
    integer->StepValue(0, -1);
    // An int leaf given no step moves by 1, so 5 steps down to 4.
    EXPECT_EQ(integer->m_Values[0].m_Value, 4.0f);
    integer->StepValue(7, +1);  // no such element: nothing happens
    EXPECT_EQ(integer->m_Values[0].m_Value, 4.0f);

    // Named values cycle in text order, wrapping at both ends.
    const std::string names = " {AR_4_3 = 1.33} {AR_5_4 = 1.25} {AR_16_9 = 1.78} {AR_16_10 = 1.6}";
    CLeaf* aspect = Leaf(tuning, "S.aspect 1.78" + names);
    ASSERT_TRUE(aspect->m_Values[0].m_bShowName);
    // 1.78 is the third name, so one step up reaches the fourth, 1.6. The next step up wraps to
    // the first, 1.33, and a step down wraps back to the last.
    aspect->StepValue(0, +1);
    EXPECT_EQ(aspect->m_Values[0].m_Value, 1.6f);
    aspect->StepValue(0, +1);
    EXPECT_EQ(aspect->m_Values[0].m_Value, 1.33f);
    aspect->StepValue(0, -1);
    EXPECT_EQ(aspect->m_Values[0].m_Value, 1.6f);

    // A value that matches no name steps to the first name up and to the
    // second-to-last down.
    CLeaf* unnamed = Leaf(tuning, "S.unnamed 1.5" + names);
    // SetShowName forces name display even though 1.5 matches no name, which is what lets
    // StepValue walk the names from an unnamed value.
    ASSERT_TRUE(unnamed->SetShowName(0, true));
    unnamed->StepValue(0, +1);
    EXPECT_EQ(unnamed->m_Values[0].m_Value, 1.33f);
    // Writing m_Value directly bypasses SetValue, which resets the start point for the downward
    // step.
    unnamed->m_Values[0].m_Value = 1.5f;
    unnamed->StepValue(0, -1);
    EXPECT_EQ(unnamed->m_Values[0].m_Value, 1.78f);
}

TEST(TuningTree, ParametersAreNormalisedByType)
{
    TuningControl tuning;
    CLeaf* integer = Leaf(tuning, "N.int 1 0.01 (int)");
    // A step of 0.01 on an int leaf is raised to step exponent 0, and its precision drops to whole
    // numbers.
    EXPECT_EQ(integer->m_Params.m_StepExp, 0);
    EXPECT_EQ(integer->m_Params.m_Precision, 0);
    integer->ChangeStepExp(-1);
    // Integers never step by less than 1, so the exponent does not go below 0, while raising it is
    // allowed.
    EXPECT_EQ(integer->m_Params.m_StepExp, 0);
    integer->ChangeStepExp(+2);
    EXPECT_EQ(integer->m_Params.m_StepExp, 2);

    CLeaf* boolean = Leaf(tuning, "N.bool 1 100 (bool)");
    EXPECT_EQ(boolean->m_Params.m_StepExp, 0);
    boolean->ChangeStepExp(+1);
    // Booleans keep exponent 0 whatever is asked, since only 0 and 1 are valid.
    EXPECT_EQ(boolean->m_Params.m_StepExp, 0);

    CLeaf* real = Leaf(tuning, "N.float 1 0.001 (-3)");
    // "(-3)" sets the precision to three decimals, and the step 0.001 becomes exponent -3.
    EXPECT_EQ(real->m_Params.m_StepExp, -3);
    EXPECT_EQ(real->m_Params.m_Precision, -3);
}

TEST(TuningTree, ModifiedMeansAVisibleValueDiffersFromItsLoadedValue)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("M.a 1", TuningControl::ModeLoadDisabled));
    ASSERT_TRUE(tuning.ParseLine("M.b 2", TuningControl::ModeLoadDisabled));
    EXPECT_FALSE(tuning.IsModified());

    // The returned pointer addresses the stored value itself, so writing through it changes what
    // IsModified compares against the loaded value.
    float* a = tuning.GetValuePtr("M.a");
    *a = 3.0f;
    EXPECT_TRUE(tuning.IsModified());
    *a = 1.0f;
    EXPECT_FALSE(tuning.IsModified()) << "changed back exactly";

    *a = 1.0f + 1e-7f;  // within FLT_EPSILON
    EXPECT_FALSE(tuning.IsModified());

    *tuning.GetValuePtr("M.b") = 5.0f;
    EXPECT_TRUE(tuning.IsModified());
    // Hiding the leaf through the filter removes its difference from the check, even though the
    // value is still 5.
    tuning.GetLeaf("M.b")->SetFilterMatch(false);
    EXPECT_FALSE(tuning.IsModified()) << "a leaf hidden by the filter does not count";
}

TEST(TuningTree, ElementsAreInsertedAndRemovedButNeverTheLastOne)
{
    TuningControl tuning;
    // "[]" makes the leaf an array. Its single element survives RemoveValue.
    CLeaf* single = Leaf(tuning, "E.single[] 4");
    single->RemoveValue(0);
    ASSERT_EQ(single->m_Values.size(), 1u);
    EXPECT_EQ(single->m_Values[0].m_Value, 4.0f);

    CLeaf* named = Leaf(tuning, "E.named[] 1;2 {Zero = 0}");
    // Marked used so the next check can show that the element inserted in front starts unused.
    named->m_Values[0].m_bUsed = true;
    named->InsertValue(-1);  // the leaf's own line: first place
    // InsertValue(i) inserts after element i. After -1 the list is {0,1,2}, and inserting after
    // element 1 gives {0,1,0,2}.
    named->InsertValue(1);
    ASSERT_EQ(named->m_Values.size(), 4u);
    const float expected[] = {0.0f, 1.0f, 0.0f, 2.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(named->m_Values[i].m_Value, expected[i]) << i;
    EXPECT_FALSE(named->m_Values[0].m_bUsed);
    EXPECT_TRUE(named->m_Values[0].m_bShowName) << "0 matches the name Zero";
    EXPECT_FALSE(named->m_Values[1].m_bShowName);
    // Removes the second inserted 0, leaving {0,1,2}.
    named->RemoveValue(2);
    ASSERT_EQ(named->m_Values.size(), 3u);
    EXPECT_EQ(named->m_Values[2].m_Value, 2.0f);
}

TEST(TuningTree, ElementTextFollowsEditTextNamesAndType)
{
    struct Case
    {
        const char* line;
        float value;
        const char* text;
    } cases[] = {
        {"G.f 0", 0.125f, "0.1250000000"},
        {"G.f 0", -1.5f, "-1.5000000000"},
        {"G.i 0 (int)", -2.7f, "-2"},
        {"G.i 0 (int)", 3.99f, "3"},
        {"G.i 0 (int)", 1e20f, "2147483647"},
        {"G.b 0 (bool)", 1e-11f, "false"},
        {"G.b 0 (bool)", -1.0f, "true"},
        {"G.n 1.78 {AR_16_9 = 1.78}", 1.78f, "AR_16_9"},
        {"G.n 1.78 {AR_16_9 = 1.78}", 1.5f, "--Undefined--"},
        {"G.p 0.1 (-1) {Tenth = 0.1}", 0.14f, "Tenth"},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLeaf* leaf = Leaf(tuning, c.line);
        leaf->m_Values[0].m_Value = c.value;
        EXPECT_EQ(leaf->m_Values[0].GetText(), c.text) << c.line << " holding " << c.value;
    }

    TuningControl tuning;
    CLeaf* leaf = Leaf(tuning, "G.e 1");
    // A non-empty edit text is shown instead of the formatted value, so partial input such as
    // "12." survives while the user types.
    leaf->m_Values[0].m_EditText = "12.";
    EXPECT_EQ(leaf->m_Values[0].GetText(), "12.");
}

TEST(TuningTree, BranchesAreDisabledAndHiddenOnlyThroughTheirChildren)
{
    TuningControl tuning;
    // The leading '#' loads the leaf disabled. H still has the enabled branch sub, so H itself
    // counts as enabled.
    ASSERT_TRUE(tuning.ParseLine("#H.off 1", TuningControl::ModeLoadDisabled));
    ASSERT_TRUE(tuning.ParseLine("H.sub.on 1", TuningControl::ModeLoadDisabled));
    TuningControl::CBranch* h = tuning.GetRoot().FindBranch("H");
    EXPECT_FALSE(h->IsDisabled());
    EXPECT_TRUE(h->IsVisible());
    // Once sub is disabled, every child of H is disabled, and H reports itself disabled and
    // hidden.
    h->FindBranch("sub")->Disable();
    EXPECT_TRUE(h->IsDisabled());
    EXPECT_FALSE(h->IsVisible());
    EXPECT_FALSE(tuning.GetRoot().IsDisabled()) << "the root is never disabled";
    EXPECT_TRUE(tuning.GetRoot().IsVisible()) << "the root is never hidden";
    // A branch with no children at all counts as disabled.
    EXPECT_TRUE(tuning.GetRoot().AddBranch("Empty").IsDisabled());
}

TEST(TuningTree, LinesCountVisibleNodesAndUnfoldedArrays)
{
    TuningControl tuning;
    for (const char* line : {"P.a 1", "P.arr[] 1;2;3", "P.Q.b 1", "#P.off 1", "R.c 1"})
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
    TuningControl::CBranch& root = tuning.GetRoot();
    root.SetOpen(true);
    // With root open but P and R folded, only their own lines count.
    EXPECT_EQ(root.GetLineCount(), 3) << "root, P and R, folded";

    root.FindBranch("P")->SetOpen(true);
    // root, P, Q, a, arr, R (the disabled leaf has no line)
    EXPECT_EQ(root.GetLineCount(), 6);
    CLeaf* arr = tuning.GetLeaf("P.arr");
    arr->SetOpen(true);
    // An open array counts its own line plus one line per element.
    EXPECT_EQ(arr->GetLineCount(), 4);
    EXPECT_EQ(root.GetLineCount(), 9);

    // Lines: 0 root, 1 P, 2 Q, 3 a, 4 arr, 5..7 its elements, 8 R.
    const TuningControl::CLineRef own = root.FindLine(4, "");
    EXPECT_EQ(own.m_pNode, arr);
    // Element -1 marks the leaf's own line rather than one of its elements.
    EXPECT_EQ(own.m_Element, -1);
    EXPECT_EQ(own.m_Path, "P.arr");
    const TuningControl::CLineRef third = root.FindLine(7, "");
    EXPECT_EQ(third.m_pNode, arr);
    EXPECT_EQ(third.m_Element, 2);
    EXPECT_EQ(root.FindLine(8, "").m_Path, "R");
    // A line past the end yields no node.
    EXPECT_EQ(root.FindLine(9, "").m_pNode, nullptr);
}

TEST(TuningTree, SelectPathOpensTheWayAndSelectsTheLine)
{
    TuningControl tuning;
    for (const char* line : {"P.a 1", "P.arr[] 1;2;3", "P.Q.b 1", "#P.Q.off 1", "R.c 1"})
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
    tuning.GetRoot().SetOpen(true);

    tuning.SelectPath({"P", "Q", "b"}, 0);
    EXPECT_EQ(tuning.GetCurPath(), "P.Q.b");
    EXPECT_EQ(tuning.GetCurLine(), 3);
    EXPECT_EQ(tuning.GetCurNode(), tuning.GetLeaf("P.Q.b"));
    EXPECT_TRUE(tuning.GetCurNode()->m_bActive);

    tuning.GetLeaf("P.arr")->SetOpen(true);
    tuning.SelectPath({"P", "arr"}, 1);
    EXPECT_EQ(tuning.GetCurPath(), "P.arr");
    EXPECT_EQ(tuning.GetCurElement(), 1);
    EXPECT_EQ(tuning.GetLeaf("P.arr")->m_CurElement, 1);
    // Selecting a new line clears the previous node's active flag.
    EXPECT_FALSE(tuning.GetLeaf("P.Q.b")->m_bActive) << "one line is active at a time";

    // A hidden leaf selects line 0; a missing name the deepest branch found.
    tuning.SelectPath({"P", "Q", "off"}, 0);
    EXPECT_EQ(tuning.GetCurLine(), 0);
    EXPECT_EQ(tuning.GetCurPath(), "");
    tuning.SelectPath({"P", "Q", "missing"}, 0);
    EXPECT_EQ(tuning.GetCurPath(), "P.Q");
    tuning.SelectPath({"Nothing", "here"}, 0);
    EXPECT_EQ(tuning.GetCurLine(), 0);

    // The cursor stays within the lines.
    tuning.MoveCursor(INT_MAX);
    EXPECT_EQ(tuning.GetCurLine(), tuning.GetRoot().GetLineCount() - 1);
    tuning.MoveCursor(INT_MIN);
    EXPECT_EQ(tuning.GetCurLine(), 0);

    tuning.SetAllOpen(false);
    EXPECT_EQ(tuning.GetCurLine(), 0);
    EXPECT_TRUE(tuning.GetRoot().m_bOpen) << "the root keeps its own flag";
    EXPECT_FALSE(tuning.GetRoot().FindBranch("P")->m_bOpen);
}

TEST(TuningTree, ManyDistinctNamesLoadInTheOrderTheTextGivesThem)
{
    // Children are found by name through an index beside their lists: a text
    // of 100,000 distinct names (half of them leaves of one branch, half
    // branches of the root) loads in seconds. The names share a long
    // beginning, so that finding one among its siblings by comparing them
    // all would take minutes.
    const int Count = 50000;
    // The shared 120-character prefix makes name comparisons costly, so a linear scan of siblings
    // would show up in the run time.
    const std::string prefix(120, 'p');
    std::vector<std::string> leaves, branches;
    std::string text;
    for (int i = 0; i < Count; ++i)
    {
        // Neither sorted nor in any order a hash would keep.
        const std::string n = std::to_string((static_cast<long long>(i) * 7919) % Count);
        leaves.push_back(prefix + n);
        branches.push_back(prefix + "b" + n);
        text += "Many." + leaves.back() + " 1\n";
        // Each iteration adds one leaf under Many and one new root branch holding a leaf x. That
        // gives 50,000 children in each of the two lists.
        text += branches.back() + ".x 2\n";
    }
    TuningControl tuning;
    CLogCapture log;
    ASSERT_TRUE(tuning.LoadText(text.data(), text.size(), TuningControl::ModeLoadDisabled));
    // An empty log means no line was rejected or warned about.
    EXPECT_TRUE(log.Lines().empty());

    TuningControl::CBranch& root = tuning.GetRoot();
    std::vector<std::string> expectedBranches = {"Many"};
    expectedBranches.insert(expectedBranches.end(), branches.begin(), branches.end());
    // Many was created by the first line, so it comes first among the root's branches, followed by
    // the generated branches in text order.
    EXPECT_EQ(BranchNames(root), expectedBranches);
    TuningControl::CBranch* many = root.FindBranch("Many");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(LeafNames(*many), leaves);
    for (int i = 0; i < Count; i += 997)
    {
        ASSERT_NE(many->FindLeaf(leaves[i]), nullptr) << leaves[i];
        EXPECT_EQ(many->FindLeaf(leaves[i])->m_Values[0].m_Value, 1.0f);
        ASSERT_NE(root.FindBranch(branches[i]), nullptr) << branches[i];
        EXPECT_NE(root.FindBranch(branches[i])->FindLeaf("x"), nullptr);
        EXPECT_EQ(many->FindBranch(leaves[i]), nullptr) << "leaves and branches are found apart";
    }
    // The prefix alone is the beginning of every name but is not itself a name, so a lookup must
    // match whole names.
    EXPECT_EQ(many->FindLeaf(prefix), nullptr);

    // A name given again is the same child: nothing is appended.
    ASSERT_TRUE(tuning.ParseLine("Many." + leaves[7] + " 5", TuningControl::ModeLoadDisabled));
    // Redefining an existing leaf updates its value to 5 without adding a second entry.
    EXPECT_EQ(many->m_Leaves.size(), static_cast<size_t>(Count));
    EXPECT_EQ(many->FindLeaf(leaves[7])->m_Values[0].m_Value, 5.0f);
}
