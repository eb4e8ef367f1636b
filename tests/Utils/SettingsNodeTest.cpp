/*
 * Tests Node, a tree of float, int, string, branch or undefined values reached by "/"-separated
 * paths, and its two stored forms: values under a registry key and a text file. Describe and
 * Flatten turn a tree into a map from full path to type and exact value, so two trees compare as
 * maps, and FillSample builds a tree with each type, nested branches and one undefined item.
 * Registry tests mostly use CTestKey keys from the support header, read values raw or through
 * LoadFromRegistry, and count warnings with LogMark and LogLinesSince. Loading merges into the
 * tree's defaults, and bad input is skipped or stops the load with one log line.
 */
#include <windows.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/SettingsNode.h"

using SettingsTest::CTestKey;
using SettingsTest::LogLinesSince;
using SettingsTest::LogMark;
using SettingsTest::LogSince;
using SettingsTest::ProductKey;

namespace
{
// An item as a comparable text: its type and its exact value (a float by its bits).
std::string Describe(const Node::Value& value)
{
    // Floats compare by bit pattern, so two floats that differ in the last bit, or 0.0f and -0.0f,
    // give different texts.
    switch (value.GetType())
    {
    case Node::TypeFloat: {
        const float f = value.GetFloat();
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        return "float " + std::to_string(bits);
    }
    case Node::TypeInt:
        return "int " + std::to_string(value.GetInt());
    case Node::TypeString:
        return "string " + value.GetString();
    case Node::TypeBranch:
        return "branch";
    default:
        return "undefined";
    }
}

// Every item of a tree by its full path.
void Flatten(const Node& node, const std::string& prefix, std::map<std::string, std::string>* pItems)
{
    // A branch is listed as "branch" and then walked with its path plus "/", so both "Monitors"
    // and "Monitors/Main/Name" appear.
    for (const Node::ItemMap::value_type& item : node.GetItems())
    {
        (*pItems)[prefix + item.first] = Describe(item.second);
        if (item.second.GetType() == Node::TypeBranch)
            Flatten(*item.second.GetNode(), prefix + item.first + "/", pItems);
    }
}

std::map<std::string, std::string> Flatten(const Node& node)
{
    std::map<std::string, std::string> items;
    Flatten(node, std::string(), &items);
    return items;
}

void FillSample(Node* pTree, const std::string& prefix)
{
    // Gamma and Tiny test float text, Negative a signed int, the Monitors paths branches two
    // levels deep, and NeverSet is only looked up, which leaves an undefined item.
    pTree->GetValue(prefix + "Gamma") = Node::Value(0.5f);
    pTree->GetValue(prefix + "Tiny") = Node::Value(1e-7f);
    pTree->GetValue(prefix + "Quality") = Node::Value(3);
    pTree->GetValue(prefix + "Negative") = Node::Value(-3);
    pTree->GetValue(prefix + "Language") = Node::Value("en");
    pTree->GetValue(prefix + "Monitors/Main/ModeWidth") = Node::Value(1920);
    pTree->GetValue(prefix + "Monitors/Main/Name") = Node::Value("Generic PnP Monitor");
    pTree->GetValue(prefix + "Monitors/Second/Gamma") = Node::Value(1.25f);
    pTree->GetValue(prefix + "NeverSet");  // undefined: not stored
}
}  // namespace

// --- Paths and values ------------------------------------------------------------

TEST(SettingsNodePaths, LookupMakesBranchesAndAnUndefinedItem)
{
    Node tree;
    // GetValue creates missing branches along the path and an undefined item at its end, and
    // returns a reference into the tree, so assigning through item changes the stored value.
    Node::Value& item = tree.GetValue("A/B");
    EXPECT_EQ(item.GetType(), Node::TypeUndefined);
    EXPECT_TRUE(tree.HasValue("A", Node::TypeBranch));
    EXPECT_TRUE(tree.HasValue("A/B", Node::TypeUndefined));
    EXPECT_FALSE(tree.HasValue("A/B", Node::TypeInt));
    EXPECT_FALSE(tree.HasValue("A/C", Node::TypeUndefined));  // HasValue makes nothing
    // Nor does HasValue on the branch reached through GetValue("A").
    EXPECT_FALSE(tree.GetValue("A").GetNode()->HasValue("C", Node::TypeUndefined));

    item = Node::Value(5);
    EXPECT_EQ(tree.GetValue("A/B").GetInt(), 5);
    // Lookup by full path and step by step through the branch reach the same item.
    EXPECT_EQ(&tree.GetValue("A/B"), &tree.GetValue("A").GetNode()->GetValue("B"));
}

TEST(SettingsNodePaths, APathThroughAValueThrowsKeyNotFound)
{
    Node tree;
    tree.GetValue("X") = Node::Value(1);
    // X holds an int, so a path can't go through it: GetValue throws KeyNotFound rather than
    // replacing X with a branch, and X keeps its value.
    EXPECT_THROW(tree.GetValue("X/Y"), Node::KeyNotFound);
    EXPECT_FALSE(tree.HasValue("X/Y", Node::TypeInt));
    EXPECT_EQ(tree.GetValue("X").GetInt(), 1);
}

TEST(SettingsNodePaths, FallbackPathServesAnUndefinedItem)
{
    Node tree;
    tree.GetValue("D") = Node::Value(7);
    // GetValueOr serves D's value while M is undefined, yet it still creates M as an undefined
    // item; once M is set, M wins.
    EXPECT_EQ(tree.GetValueOr("M", "D").GetInt(), 7);
    EXPECT_TRUE(tree.HasValue("M", Node::TypeUndefined));
    tree.GetValue("M") = Node::Value(8);
    EXPECT_EQ(tree.GetValueOr("M", "D").GetInt(), 8);
}

TEST(SettingsNodeValues, EachAccessorAnswersOnlyForItsOwnType)
{
    // Each getter gives its own type's value and zero or empty for any other type; GetBool is true
    // for a nonzero int but false for any float, and GetUInt of -1 gives the same bits read as
    // unsigned.
    const Node::Value integer(3), number(2.5f), text("on"), none;
    EXPECT_EQ(integer.GetInt(), 3);
    EXPECT_EQ(integer.GetUInt(), 3u);
    EXPECT_EQ(integer.GetLong(), 3);
    EXPECT_TRUE(integer.GetBool());
    EXPECT_EQ(integer.GetFloat(), 0.0f);
    EXPECT_EQ(integer.GetString(), "");
    EXPECT_EQ(number.GetFloat(), 2.5f);
    EXPECT_EQ(number.GetInt(), 0);
    EXPECT_FALSE(number.GetBool());
    EXPECT_EQ(text.GetString(), "on");
    EXPECT_EQ(text.GetInt(), 0);
    EXPECT_EQ(none.GetType(), Node::TypeUndefined);
    EXPECT_EQ(none.GetNode(), nullptr);
    EXPECT_EQ(Node::Value(-1).GetUInt(), 0xFFFFFFFFu);
}

TEST(SettingsNodeValues, ABranchOutlivesItsPlaceInTheTree)
{
    Node tree;
    tree.GetValue("Branch/Leaf") = Node::Value(4);
    // The copy shares the branch, and the branch outlives the tree's item being overwritten, so a
    // branch is held by every value that refers to it.
    const Node::Value copy = tree.GetValue("Branch");
    tree.GetValue("Branch") = Node::Value(1);  // the tree lets go of the branch
    ASSERT_NE(copy.GetNode(), nullptr);
    EXPECT_EQ(copy.GetNode()->GetValue("Leaf").GetInt(), 4);
}

TEST(SettingsNodeValues, AValueNeverDeletesTheNodeItWasHanded)
{
    // A node on the stack and one whose owner still holds it: the tree
    // refers to them, and lets them go untouched when it goes.
    Node onStack;
    onStack.GetValue("Leaf") = Node::Value(5);
    std::unique_ptr<Node> owned(new Node());
    owned->GetValue("Leaf") = Node::Value(6);
    {
        Node tree;
        // A value made from a raw pointer refers to the node without owning it: both nodes survive
        // the tree and keep the changes made through it.
        tree.GetValue("Stack") = Node::Value(&onStack);
        tree.GetValue("Owned") = Node::Value(owned.get());
        EXPECT_EQ(tree.GetValue("Stack/Leaf").GetInt(), 5);
        EXPECT_EQ(tree.GetValue("Owned/Leaf").GetInt(), 6);
        tree.GetValue("Stack/Added") = Node::Value(1);  // reaches the node handed in
        const Node::Value copy = tree.GetValue("Owned");
        tree.GetValue("Owned") = Node::Value(2);
        EXPECT_EQ(copy.GetNode(), owned.get());
    }
    EXPECT_EQ(onStack.GetValue("Added").GetInt(), 1);
    EXPECT_EQ(owned->GetValue("Leaf").GetInt(), 6);

    // Handing a node over takes a type that says so.
    Node tree;
    std::unique_ptr<Node> given(new Node());
    given->GetValue("Leaf") = Node::Value(7);
    // Moving a unique_ptr in hands the node to the tree; given is left empty and the item reaches
    // the node's Leaf.
    tree.GetValue("Given") = Node::Value(std::move(given));
    EXPECT_EQ(tree.GetValue("Given/Leaf").GetInt(), 7);
}

// --- Registry form ----------------------------------------------------------------

TEST(SettingsNodeRegistry, TreeUnderTheProductKeyReadsBackThroughRegQuery)
{
    // Items of their own under the real key; other values there are left alone.
    const std::string prefix = "SettingsTests.";
    // Removes this test's values and its Monitors key from the product key when the test ends,
    // passed or failed, and leaves other values there alone.
    struct CCleanup
    {
        ~CCleanup()
        {
            HKEY hKey = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
                return;
            for (const char* name : {"Gamma", "Tiny", "Quality", "Negative", "Language"})
                RegDeleteValueA(hKey, (std::string("SettingsTests.") + name).c_str());
            RegDeleteTreeA(hKey, "SettingsTests.Monitors");
            RegCloseKey(hKey);
        }
    } cleanup;

    Node saved;
    FillSample(&saved, prefix);
    // Items become REG_SZ texts led by a type digit and ": " (1 float, 2 int, 3 string), branches
    // become subkeys, and undefined items are not written.
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, ProductKey));

    std::string output;
    // With /s, reg.exe lists the key and all its subkeys, each value as name, type and data
    // separated by four spaces.
    ASSERT_TRUE(SettingsTest::RunAndCapture(std::string("reg.exe query \"HKEY_LOCAL_MACHINE\\") + ProductKey + "\" /s",
                                            &output));
    for (const char* line :
         {"SettingsTests.Gamma    REG_SZ    1: 0.500000", "SettingsTests.Tiny    REG_SZ    1: 1.00000001e-07",
          "SettingsTests.Quality    REG_SZ    2: 3", "SettingsTests.Negative    REG_SZ    2: -3",
          "SettingsTests.Language    REG_SZ    3: en", "ModeWidth    REG_SZ    2: 1920",
          "Name    REG_SZ    3: Generic PnP Monitor", "Gamma    REG_SZ    1: 1.250000",
          "\\Tarnholm 3D Screensaver\\SettingsTests.Monitors\\Main",
          "\\Tarnholm 3D Screensaver\\SettingsTests.Monitors\\Second"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_EQ(output.find("NeverSet"), std::string::npos);

    // Loaded over defaults: stored items win, the others keep their defaults.
    Node loaded;
    loaded.GetValue(prefix + "Gamma") = Node::Value(1.0f);
    loaded.GetValue(prefix + "Quality") = Node::Value(0);
    loaded.GetValue(prefix + "DefaultOnly") = Node::Value(42);
    loaded.GetValue(prefix + "Monitors/Main/Refresh") = Node::Value(60);
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, ProductKey));
    // Only the expected items are checked, since the real key may hold other values too.
    std::map<std::string, std::string> expected = Flatten(saved);
    expected.erase(prefix + "NeverSet");
    expected[prefix + "DefaultOnly"] = "int 42";
    expected[prefix + "Monitors/Main/Refresh"] = "int 60";
    const std::map<std::string, std::string> items = Flatten(loaded);
    for (const auto& item : expected)
    {
        const auto found = items.find(item.first);
        ASSERT_NE(found, items.end()) << item.first;
        EXPECT_EQ(found->second, item.second) << item.first;
    }
}

TEST(SettingsNodeRegistry, SavedTreeLoadsBackEqual)
{
    // A key of the test's own, so the loaded tree must equal the saved one exactly, except for the
    // undefined item that is never stored.
    CTestKey key("EqualTree");
    Node saved;
    FillSample(&saved, "");
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    std::map<std::string, std::string> expected = Flatten(saved);
    expected.erase("NeverSet");
    EXPECT_EQ(Flatten(loaded), expected);
}

TEST(SettingsNodeRegistry, StoredTextsKeepTheirTypedForm)
{
    CTestKey key("StoredForm");
    Node tree;
    tree.GetValue("Half") = Node::Value(0.5f);
    tree.GetValue("Tenth") = Node::Value(0.1f);
    tree.GetValue("Tiny") = Node::Value(1e-7f);
    tree.GetValue("Minus") = Node::Value(-3);
    tree.GetValue("Text") = Node::Value("en");
    tree.GetValue("Empty") = Node::Value("");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    // Floats show six decimals unless very small, ints show their sign, and an empty string still
    // keeps its "3: " lead.
    const std::map<std::string, std::string> expected = {
        {"Half", "1: 0.500000"}, {"Tenth", "1: 0.100000"}, {"Tiny", "1: 1.00000001e-07"},
        {"Minus", "2: -3"},      {"Text", "3: en"},        {"Empty", "3: "}};
    for (const auto& item : expected)
    {
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(key.GetRaw(item.first, &type, &bytes)) << item.first;
        EXPECT_EQ(type, DWORD(REG_SZ));
        // Stored without a terminating zero, whatever the reader adds.
        EXPECT_EQ(bytes.substr(0, bytes.find('\0')), item.second) << item.first;
    }
}

namespace
{
// One value saved (after an earlier one, when given) and loaded over a default.
struct CRoundTrip
{
    const char* name;
    Node::Value before;  // saved first, when defined
    Node::Value saved;
    Node::Value preset;  // the loading tree's default
};

class SettingsNodeRoundTrip : public testing::TestWithParam<CRoundTrip>
{
};

const std::string LongText = std::string(3000, 'x') + "end";
const std::string HugeText = std::string(70000, 'y') + "end";
}  // namespace

TEST_P(SettingsNodeRoundTrip, ValueComesBackExactly)
{
    const CRoundTrip& row = GetParam();
    CTestKey key(std::string("RoundTrip") + row.name);
    // A value saved first must be overwritten by the second save: EmptiedString checks that an
    // empty text replaces an old one, TypeChange that a float replaces an int of the same number.
    if (row.before.GetType() != Node::TypeUndefined)
    {
        Node earlier;
        earlier.GetValue("Item") = row.before;
        ASSERT_TRUE(earlier.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    }
    Node saved;
    saved.GetValue("Item") = row.saved;
    ASSERT_TRUE(saved.SaveToRegistry(HKEY_LOCAL_MACHINE, key.Path()));

    Node loaded;
    // The preset differs from the saved value, and for TypeChange in type too, so a match shows
    // that the stored value replaced it.
    loaded.GetValue("Item") = row.preset;
    const size_t mark = LogMark();
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    EXPECT_EQ(Describe(loaded.GetValue("Item")), Describe(row.saved));
    // None of these values may log a warning.
    EXPECT_EQ(LogSince(mark), "");
}

// Each row is named by its name field and uses its own key, RoundTrip plus that name.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsNodeRoundTrip,
    testing::Values(CRoundTrip{"SmallFloat", {}, Node::Value(1e-7f), Node::Value(5.0f)},
                    CRoundTrip{"TenthFloat", {}, Node::Value(0.1f), Node::Value(5.0f)},
                    CRoundTrip{"LargestFloat", {}, Node::Value(3.4028235e38f), Node::Value(5.0f)},
                    CRoundTrip{"DenormalFloat", {}, Node::Value(1e-40f), Node::Value(5.0f)},
                    CRoundTrip{"NegativeFloat", {}, Node::Value(-123.456f), Node::Value(5.0f)},
                    CRoundTrip{"SmallestInt", {}, Node::Value(INT_MIN), Node::Value(5)},
                    CRoundTrip{"StringWithTabs", {}, Node::Value("left\tmiddle\tright"), Node::Value("x")},
                    CRoundTrip{"StringWithLineBreaks", {}, Node::Value("one\r\ntwo\n"), Node::Value("x")},
                    CRoundTrip{"StringLongerThan2048", {}, Node::Value(LongText), Node::Value("x")},
                    CRoundTrip{"StringOf70000", {}, Node::Value(HugeText), Node::Value("x")},
                    CRoundTrip{"EmptiedString", Node::Value("old value"), Node::Value(""), Node::Value("default")},
                    CRoundTrip{"TypeChange", Node::Value(2), Node::Value(2.0f), Node::Value(9)}),
    [](const testing::TestParamInfo<CRoundTrip>& info) { return std::string(info.param.name); });

TEST(SettingsNodeRegistry, UnterminatedValuesOfEveryLengthLoadWhole)
{
    // Texts of 2047 to 4096 bytes around the old 2048-byte buffer, written
    // without terminator as both programs write them.
    CTestKey key("Lengths");
    // Each length gets its own letter, 'a' plus length % 26, so a value cut short or mixed with
    // another would show.
    for (size_t length = 2047; length <= 4096; ++length)
    {
        const std::string text = "3: " + std::string(length - 3, static_cast<char>('a' + length % 26));
        ASSERT_TRUE(key.SetRaw("V" + std::to_string(length), REG_SZ, text));
    }
    const std::string longName(5000, 'n');
    // A 5000-character value name must load as well.
    ASSERT_TRUE(key.SetRaw(longName, REG_SZ, "2: 77"));
    ASSERT_TRUE(key.SetRaw("One", REG_SZ, "3"));

    Node tree;
    const size_t mark = LogMark();
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    for (size_t length = 2047; length <= 4096; ++length)
        ASSERT_EQ(tree.GetValue("V" + std::to_string(length)).GetString(),
                  std::string(length - 3, static_cast<char>('a' + length % 26)))
            << length;
    EXPECT_EQ(tree.GetValue(longName).GetInt(), 77);
    EXPECT_FALSE(tree.HasValue("One", Node::TypeString));  // "3" alone is no typed text
    EXPECT_EQ(LogSince(mark), "");
}

namespace
{
// A value as some other program or an older version may have left it.
struct CStoredValue
{
    std::string name;
    DWORD type;
    std::string bytes;
    bool bLogged;          // one warning line names it
    std::string expected;  // the item afterwards (Describe), "" for none
};
}  // namespace

TEST(SettingsNodeRegistry, BadValuesAreSkippedWithOneLineAndTheRestLoads)
{
    // Texts without a typed lead, like AppPath and LastErrorReportTime, and an empty value are
    // skipped without a warning; typed texts that don't parse, other registry types and paths that
    // can't be placed warn once. Ints take a hex lead, a trailing zero is dropped, and a tab may
    // sit inside a string but not after a float.
    const DWORD five = 5;
    const std::vector<CStoredValue> values = {
        {"Good", REG_SZ, "2: 42", false, "int 42"},
        {"Hex", REG_SZ, "2: 0x10", false, "int 16"},
        {"Terminated", REG_SZ, std::string("3: with zero\0", 13), false, "string with zero"},
        {"EmptyText", REG_SZ, "3: ", false, "string "},
        {"Tabbed", REG_SZ, "3: a\tb", false, "string a\tb"},
        {"AppPath", REG_SZ, "C:\\Program Files\\Tarnholm", false, ""},
        {"LastErrorReportTime", REG_SZ, std::string("120524\0", 7), false, ""},
        {"ZeroLength", REG_SZ, "", false, ""},
        {"BadPrefix", REG_SZ, "7: 5", true, "int 3"},
        {"NoBlank", REG_SZ, "1:0.5", true, "int 3"},
        {"TwoDigits", REG_SZ, "12: 5", true, "int 3"},
        {"FloatGarbage", REG_SZ, "1: abc", true, "int 3"},
        {"FloatTail", REG_SZ, "1: 0.5x", true, "int 3"},
        {"FloatAfterTab", REG_SZ, "1: 0.5\tmore", true, "int 3"},
        {"EmptyFloat", REG_SZ, "1: ", true, "int 3"},
        {"IntGarbage", REG_SZ, "2: 12abc", true, "int 3"},
        {"IntOverflow", REG_SZ, "2: 99999999999", true, "int 3"},
        {"Dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&five), 4), true, "int 3"},
        {"Binary", REG_BINARY, "2: 5", true, "int 3"},
        {"Expandable", REG_EXPAND_SZ, "3: %PATH%", true, "int 3"},
        {"Plain/Inner", REG_SZ, "2: 1", true, ""},
        {"Deep" + std::string(200, '/'), REG_SZ, "2: 1", true, ""},
    };
    CTestKey key("BadValues");
    for (const CStoredValue& value : values)
        ASSERT_TRUE(key.SetRaw(value.name, value.type, value.bytes)) << value.name;

    Node tree;
    // Plain holds an int, so the value name "Plain/Inner" is a path through a value: it is skipped
    // with a warning and Plain keeps 1.
    tree.GetValue("Plain") = Node::Value(1);
    // Rows that warn and keep an item get a default of 3 first, so "int 3" afterwards shows the
    // bad value left the default in place.
    for (const CStoredValue& value : values)
        if (value.bLogged && !value.expected.empty())
            tree.GetValue(value.name) = Node::Value(3);
    const size_t mark = LogMark();
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    const std::vector<std::string> lines = LogLinesSince(mark);

    size_t logged = 0;
    for (const CStoredValue& value : values)
    {
        size_t naming = 0;
        for (const std::string& line : lines)
            naming += line.find("\"" + value.name + "\"") != std::string::npos ? 1 : 0;
        EXPECT_EQ(naming, value.bLogged ? 1u : 0u) << value.name;
        logged += value.bLogged ? 1 : 0;
        if (value.expected.empty())
            EXPECT_FALSE(tree.GetItems().count(value.name)) << value.name;
        else
            EXPECT_EQ(Describe(tree.GetItems().at(value.name)), value.expected) << value.name;
    }
    // Every line since the mark is one of those warnings, and each starts with "Warning:".
    EXPECT_EQ(lines.size(), logged);
    for (const std::string& line : lines)
        EXPECT_EQ(line.compare(0, 8, "Warning:"), 0) << line;
    EXPECT_EQ(tree.GetValue("Plain").GetInt(), 1);
}

TEST(SettingsNodeRegistry, SubKeysBecomeBranchesMergedOverDefaults)
{
    CTestKey key("SubKeys");
    // The nested key two levels down is written through the raw API to show subkeys become nested
    // branches.
    ASSERT_TRUE(key.SetRaw("Top", REG_SZ, "2: 1"));
    HKEY hDeep = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(key.Handle(), "Replaced\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hDeep, nullptr),
        ERROR_SUCCESS);
    // Size 6 leaves out the terminating zero, as values are written by this code.
    RegSetValueExA(hDeep, "Leaf", 0, REG_SZ, reinterpret_cast<const BYTE*>("1: 2.5"), 6);
    RegCloseKey(hDeep);

    Node tree;
    // A subkey replaces a default int of the same name with a branch, whereas a value name running
    // through an int is skipped.
    tree.GetValue("Replaced") = Node::Value(9);            // a value where the registry has a key
    tree.GetValue("Kept/Default") = Node::Value("stays");  // not stored at all
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    EXPECT_EQ(tree.GetValue("Top").GetInt(), 1);
    EXPECT_TRUE(tree.HasValue("Replaced", Node::TypeBranch));
    EXPECT_EQ(tree.GetValue("Replaced/Deeper/Leaf").GetFloat(), 2.5f);
    EXPECT_EQ(tree.GetValue("Kept/Default").GetString(), "stays");
}

TEST(SettingsNodeRegistry, KeysDeeperThanTheBoundAreSkippedWithOneLine)
{
    // Read and taken apart again by recursion: a hostile tree must not
    // exhaust the stack. Nesting counts keys and the "/" in their names alike.
    const int Bound = 64;
    // nested is 100 keys, k\k\...; slashed is one name of 100 parts, k/k/..., 199 characters long.
    std::string nested, slashed;
    for (int i = 0; i < 100; ++i)
    {
        nested += i ? "\\k" : "k";
        slashed += i ? "/k" : "k";
    }
    // Nested keys load 64 levels. The third case puts a name of 63 parts under key k, 1 + 63 = 64
    // levels, all kept; the fourth has 64 parts, 65 levels, so only the outer k remains. A single
    // key named with 100 parts is too deep by itself and loads nothing.
    const struct
    {
        const char* what;
        std::string subKey;
        int loadedDepth;  // branches of "k" the load keeps
    } cases[] = {
        {"nested keys", nested, Bound},
        {"one key with a deep name", slashed, 0},
        {"deep name below a key", "k\\" + slashed.substr(0, 2 * (Bound - 1) - 1), Bound},
        {"too deep a name below a key", "k\\" + slashed.substr(0, 2 * Bound - 1), 1},
    };
    for (const auto& c : cases)
    {
        CTestKey key("Deep");
        ASSERT_TRUE(key.SetRaw("Top", REG_SZ, "2: 3")) << c.what;
        HKEY hDeep = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key.Handle(), c.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hDeep,
                                  nullptr),
                  ERROR_SUCCESS)
            << c.what;
        RegSetValueExA(hDeep, "Leaf", 0, REG_SZ, reinterpret_cast<const BYTE*>("2: 1"), 4);
        RegCloseKey(hDeep);

        Node tree;
        const size_t mark = LogMark();
        EXPECT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path())) << c.what;
        EXPECT_EQ(LogLinesSince(mark).size(), 1u) << c.what;
        EXPECT_EQ(tree.GetValue("Top").GetInt(), 3) << c.what << ": the key's own values still load";
        int depth = 0;
        // Follows the k branches down from the root to count how deep the load went.
        for (const Node* pNode = &tree; pNode->HasValue("k", Node::TypeBranch); ++depth)
            pNode = pNode->GetItems().at("k").GetNode();
        EXPECT_EQ(depth, c.loadedDepth) << c.what;
    }
}

TEST(SettingsNodeRegistry, ASubKeyWhoseNameIsNotAnsiIsSkippedWithOneLine)
{
    CTestKey key("Unicode");
    ASSERT_TRUE(key.SetRaw("Top", REG_SZ, "2: 1"));
    // A letter the ANSI code page does not hold, and a plain name after it.
    const WCHAR foreign[] = {'C', 'a', 'f', 0x4E2D, 0};
    const WCHAR plain[] = {'P', 'l', 'a', 'i', 'n', 0};
    for (const WCHAR* name : {foreign, plain})
    {
        HKEY hSub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key.Handle(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hSub, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(hSub, "Inner", 0, REG_SZ, reinterpret_cast<const BYTE*>("2: 2"), 4);
        RegCloseKey(hSub);
    }

    Node tree;
    const size_t mark = LogMark();
    EXPECT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, key.Path()));
    // The key with the foreign name is skipped with one line, while Plain and its value still
    // load.
    EXPECT_EQ(LogLinesSince(mark).size(), 1u);
    EXPECT_EQ(Flatten(tree), (std::map<std::string, std::string>{
                                 {"Top", "int 1"}, {"Plain", "branch"}, {"Plain/Inner", "int 2"}}));
}

TEST(SettingsNodeRegistry, MissingKeyFailsAndChangesNothing)
{
    Node tree;
    tree.GetValue("Default") = Node::Value(1);
    // A missing key returns false and leaves the defaults as they were.
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, std::string(ProductKey) + "\\SettingsTests\\Absent"));
    EXPECT_EQ(Flatten(tree), (std::map<std::string, std::string>{{"Default", "int 1"}}));
}

// --- Text-file form ---------------------------------------------------------------

TEST(SettingsNodeFile, SavedFileLoadsBackEqual)
{
    TestFiles::MakeCleanFolder("node-files");
    Node saved;
    FillSample(&saved, "");
    ASSERT_TRUE(saved.SaveToFile("node-files\\settings.txt"));
    const std::string text = TestFiles::ReadFile("node-files\\settings.txt");
    // Each item takes three lines ending in \r\n: full path, type digit and value; floats are
    // written short ("0.5"), unlike the registry form.
    EXPECT_EQ(text.compare(0, 15, "Gamma\r\n1\r\n0.5\r\n"), 0) << text;
    EXPECT_NE(text.find("Monitors/Main/ModeWidth\r\n2\r\n1920\r\n"), std::string::npos);
    // Unlike the registry form, the undefined item is written, with type 4, yet loading drops it.
    EXPECT_NE(text.find("NeverSet\r\n4\r\n"), std::string::npos);

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile("node-files\\settings.txt"));
    std::map<std::string, std::string> expected = Flatten(saved);
    expected.erase("NeverSet");
    EXPECT_EQ(Flatten(loaded), expected);
}

TEST(SettingsNodeFile, OverlongLineStopsTheLoadWithOneLine)
{
    TestFiles::MakeCleanFolder("node-files-long");
    // A 250-character path line ends the load: First is kept, the long entry and Last are not, one
    // line is logged, and LoadFromFile still returns true. Only a missing file returns false.
    const std::string longPath(250, 'p');
    ASSERT_TRUE(
        TestFiles::WriteFile("node-files-long\\settings.txt", "First\n2\n1\n" + longPath + "\n2\n5\nLast\n2\n3\n"));
    Node tree;
    const size_t mark = LogMark();
    EXPECT_TRUE(tree.LoadFromFile("node-files-long\\settings.txt"));
    EXPECT_EQ(Flatten(tree), (std::map<std::string, std::string>{{"First", "int 1"}}));
    EXPECT_EQ(LogLinesSince(mark).size(), 1u);
    EXPECT_FALSE(tree.LoadFromFile("node-files-long\\missing.txt"));
}

TEST(SettingsNodeFile, AFileLargerThanTheBoundIsRefusedWithOneLine)
{
    // A settings file is a few kilobytes; a few MiB is the most it may be.
    const int64_t Bound = 4 << 20;
    TestFiles::MakeCleanFolder("node-files-large");
    for (const int64_t size : {Bound, Bound + 1})
    {
        // Items "A" up to the size, the last a string padded to fit.
        const std::string item = "A\n2\n1\n";
        // The last item, "S\n3\n", the padding and "\n", is padding + 5 bytes; (size - 105) % 6
        // lets the rest be whole 6-byte items, so the loop below ends with the text exactly size
        // bytes long.
        const int64_t padding = 100 + (size - 100 - 5) % static_cast<int64_t>(item.size());
        std::string text;
        text.reserve(static_cast<size_t>(size));
        while (static_cast<int64_t>(text.size()) + padding + 5 < size)
            text += item;
        text += "S\n3\n" + std::string(static_cast<size_t>(padding), 's') + "\n";
        ASSERT_EQ(static_cast<int64_t>(text.size()), size);
        ASSERT_TRUE(TestFiles::WriteFile("node-files-large\\settings.txt", text));

        Node tree;
        const size_t mark = LogMark();
        const bool bLoaded = tree.LoadFromFile("node-files-large\\settings.txt");
        EXPECT_EQ(bLoaded, size <= Bound) << size;
        EXPECT_EQ(LogLinesSince(mark).size(), size <= Bound ? 0u : 1u) << size;
        EXPECT_EQ(tree.HasValue("S", Node::TypeString), size <= Bound) << size;
    }
}

TEST(SettingsNodeFile, CutAndHostileFilesLoadWhatCameBeforeWithOneLine)
{
    // Loading stops at a bad type or number, keeps what came before, logs one line and still
    // returns true. A path through a value is skipped and loading goes on to C; a value cut by the
    // end of file is kept without a warning; a zero byte stays part of the name.
    const struct
    {
        const char* name;
        std::string contents;
        std::map<std::string, std::string> items;
        size_t logLines;
    } cases[] = {
        {"empty", "", {}, 0},
        {"cut after a path", "A\n2\n1\nB", {{"A", "int 1"}}, 1},
        {"cut after a type", "A\n2\n1\nB\n1\n", {{"A", "int 1"}}, 1},
        {"cut inside a value", "A\n3\nab", {{"A", "string ab"}}, 0},
        {"type that is not a number", "A\n2\n1\nB\nint\n5\n", {{"A", "int 1"}}, 1},
        {"unknown type", "A\n2\n1\nB\n9\n5\nC\n2\n3\n", {{"A", "int 1"}}, 1},
        {"value that is not a number", "A\n1\nfast\nB\n2\n3\n", {}, 1},
        {"integer beyond 32 bits", "A\n2\n99999999999\nB\n2\n3\n", {}, 1},
        {"path through a value", "A\n2\n1\nA/B\n2\n2\nC\n2\n3\n", {{"A", "int 1"}, {"C", "int 3"}}, 1},
        {"zero byte in a name", std::string("A\0\n2\n1\n", 7), {{std::string("A\0", 2), "int 1"}}, 0},
        {"only line breaks", std::string(5000, '\n'), {}, 1},
    };
    TestFiles::MakeCleanFolder("node-files-hostile");
    for (const auto& c : cases)
    {
        ASSERT_TRUE(TestFiles::WriteFile("node-files-hostile\\settings.txt", c.contents)) << c.name;
        Node tree;
        const size_t mark = LogMark();
        EXPECT_TRUE(tree.LoadFromFile("node-files-hostile\\settings.txt")) << c.name;
        EXPECT_EQ(Flatten(tree), c.items) << c.name;
        EXPECT_EQ(LogLinesSince(mark).size(), c.logLines) << c.name;
    }

    // The longest path a line holds: one branch per "/", and no more.
    const std::string deep = "a" + std::string(198, '/');
    // The path is 199 characters; HasValue finding the int shows the load built a branch for each
    // "/" instead of refusing the line.
    ASSERT_TRUE(TestFiles::WriteFile("node-files-hostile\\settings.txt", deep + "\n2\n1\n"));
    Node tree;
    EXPECT_TRUE(tree.LoadFromFile("node-files-hostile\\settings.txt"));
    EXPECT_TRUE(tree.HasValue(deep, Node::TypeInt));
}
