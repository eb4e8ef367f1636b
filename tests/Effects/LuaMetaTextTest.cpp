/*
 * Drives CLuaMetaText through the fixture's Expand helper. Text is split into plain parts and
 * <lua> blocks, each block runs in a CLuaState prepared by SetupEffectLuaState, and what the block
 * prints takes its place in the output. The tests cover the split order, line-end handling, error
 * logging after which the next block still runs, and the Variable table read from a LuaVariableMap
 * with missing names returned. They also cover library loading through require, and splitting and
 * name matching on a small stack.
 */
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "EffectDocumentTestSupport.h"
#include "Effects/LuaMetaText.h"
#include "Effects/LuaState.h"
#include "EffectsTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

namespace
{
// The state as the effect manager sets it up, over the main storage (the
// test program's resources hold the stand-in libraries).
class CLuaMetaTextTest : public testing::Test
{
protected:
    // Runs once per test. The same m_State then serves every Expand call of that test, so the
    // tests expecting fresh globals and a fresh library load on each expansion rely on
    // CLuaMetaText resetting them, not on the fixture.
    void SetUp() override { SetupEffectLuaState(m_State, Storage::GetMainStorage()); }

    // Runs the full cycle on the one m_Text in the order it needs: attach the state, load the
    // text, split it, then evaluate with the given variables. The names the blocks asked for that
    // the map lacked come from Update's return and are copied out only when pMissing is given.
    std::string Expand(const std::string& text, const LuaVariableMap& variables = LuaVariableMap(),
                       LuaVariableNames* pMissing = nullptr)
    {
        m_Text.SetLuaState(&m_State);
        m_Text.SetText(text.data(), text.size());
        m_Text.Split();
        const LuaVariableNames missing = m_Text.Update(variables);
        if (pMissing)
            *pMissing = missing;
        return m_Text.GetOutputText();
    }

    CLuaState m_State;
    CLuaMetaText m_Text;
};

// For "A<lua>print("x")</lua>B" the split gives plain parts A and B and one block. The part order
// interleaves them as plain 0, block 0, plain 1; each entry's flag says which list m_Index points
// into. ClearOutputText both empties the output and clears the evaluated flag.
TEST_F(CLuaMetaTextTest, SplitsPlainPartsAndBlocksInOrder)
{
    EXPECT_EQ(Expand("A<lua>print(\"x\")</lua>B"), "AxB");
    ASSERT_EQ(m_Text.GetPlainParts(), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(m_Text.GetLuaBlocks().size(), 1u);
    EXPECT_EQ(m_Text.GetLuaBlocks()[0].first, "print(\"x\")");
    std::vector<std::pair<bool, size_t>> order;
    for (const auto& entry : m_Text.GetPartOrder())
        order.emplace_back(entry.m_bLuaBlock, entry.m_Index);
    EXPECT_EQ(order, (std::vector<std::pair<bool, size_t>>{{false, 0}, {true, 0}, {false, 1}}));
    EXPECT_TRUE(m_Text.IsEvaluated());
    m_Text.ClearOutputText();
    EXPECT_FALSE(m_Text.IsEvaluated());
    EXPECT_EQ(m_Text.GetOutputText(), "");
}

// One table row. The name also becomes the generated test's name through EffectsTest::CaseName,
// plain is the expected plain parts, blocks the expected block count and output the expanded text.
struct TSplitCase
{
    const char* name;
    const char* source;
    std::vector<std::string> plain;
    size_t blocks;
    const char* output;
};

class CLuaSplitTest : public CLuaMetaTextTest, public testing::WithParamInterface<TSplitCase>
{
};

TEST_P(CLuaSplitTest, Expands)
{
    const TSplitCase& c = GetParam();
    EXPECT_EQ(Expand(c.source), c.output);
    EXPECT_EQ(m_Text.GetPlainParts(), c.plain);
    EXPECT_EQ(m_Text.GetLuaBlocks().size(), c.blocks);
    EXPECT_EQ(m_Text.HasLuaBlocks(), c.blocks > 0);
}

// The fifth row shows a block ends at the first </lua>, leaving the second as plain text, and the
// line breaks inside it belong to the Lua code. The fourth shows an opening tag without a close is
// no block. Line feeds that Lua prints become CR LF, while those in plain text stay as written.
const TSplitCase s_SplitCases[] = {
    {"two blocks back to back", "<lua>print(1)</lua><lua>print(2)</lua>", {}, 2, "12"},
    {"bare line feeds become CR LF", "<lua>print(\"a\\nb\\r\\nc\")</lua>", {}, 1, "a\r\nb\r\nc"},
    {"plain line ends never change", "x\ny<lua>print('')</lua>\r\nz\n", {"x\ny", "\r\nz\n"}, 1, "x\ny\r\nz\n"},
    {"open tag without close stays plain", "a<lua>print(1)", {"a<lua>print(1)"}, 0, "a<lua>print(1)"},
    {"the shortest block, line breaks included", "<lua>\nprint(3)\n</lua></lua>", {"</lua>"}, 1, "3</lua>"},
    {"empty text", "", {}, 0, ""},
    {"print joins its arguments", "<lua>print(\"a\", \"b\", 1)</lua>", {}, 1, "ab1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CLuaSplitTest, testing::ValuesIn(s_SplitCases),
                         EffectsTest::CaseName<TSplitCase>);

// Each case puts a failing block before one that prints "next". The output must keep what the
// failing block printed before its error, followed by "|next". The log must hold a header line
// followed by the block's code, and a line starting with the Lua error message; error({}) and
// error(nil) raise an error object that is not a string.
TEST_F(CLuaMetaTextTest, FailedBlocksLogAndTheNextBlockRuns)
{
    struct TCase
    {
        const char* code;
        const char* message;  // start of the "Error message:" line
        const char* output;   // what the block printed before its error
    };
    const TCase cases[] = {
        {"print(\"before\") print(nil)", "Error message: incorrect argument", "before"},
        {"print({})", "Error message: incorrect argument", ""},
        {"this is not lua", "Error message: [string \"this is not lua\"]:1:", ""},
        {"error({})", "Error message: (error object is not a string)", ""},
        {"error(nil)", "Error message: (error object is not a string)", ""},
        {"PrintToLog(true)", "Error message: incorrect argument", ""},
        {"require(\"BumpVS\", {})", "Error message: incorrect argument", ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        // A capture per case, so lines logged by an earlier case cannot satisfy this one.
        CLogCapture log;
        EXPECT_EQ(Expand(std::string("<lua>") + c.code + "</lua>|<lua>print(\"next\")</lua>"),
                  std::string(c.output) + "|next");
        const std::string text = log.GetText();
        EXPECT_NE(text.find(std::string("Error CLuaMetaText::Update in block:\n") + c.code + "\n"), std::string::npos)
            << text;
        EXPECT_GE(log.FindLineStarting(c.message), 0) << text;
    }
}

// A name mapped to a pointer prints the int32_t it points at, an absent name prints 0 and is
// returned as missing, and a name mapped to nullptr prints 0 without being reported; hence "1",
// "0", "0" gives "100". Setting diffuse to -7 between calls shows the value is read through the
// pointer at each Update.
TEST_F(CLuaMetaTextTest, VariablesReadFromTheMapAndMissingNamesAreReturned)
{
    int32_t diffuse = 1;
    LuaVariableMap variables = {{"DiffuseTexCoordIndex", &diffuse}, {"NullEntry", nullptr}};
    LuaVariableNames missing;
    EXPECT_EQ(Expand("<lua>print(Variable.DiffuseTexCoordIndex, Variable.BumpTexCoordIndex, Variable.NullEntry)</lua>",
                     variables, &missing),
              "100");
    EXPECT_EQ(missing, (LuaVariableNames{"BumpTexCoordIndex"}));

    diffuse = -7;
    EXPECT_EQ(Expand("<lua>print(Variable.DiffuseTexCoordIndex)</lua>", variables, &missing), "-7");
    EXPECT_TRUE(missing.empty());
}

// Both blocks require BumpVS yet BumpVSLoads stays 1, so one expansion runs the library once, and
// the second Expand printing the same shows a new expansion loads it again. The open file count
// must return to its start value, so each library file is closed.
TEST_F(CLuaMetaTextTest, LibrariesLoadOncePerExpansionAndTheirFilesAreClosed)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    const size_t openBefore = pStorage->GetOpenFileCount();
    const std::string text =
        "<lua>require(\"BumpVS\") print(BumpVSLoads)</lua>,<lua>require(\"BumpVS\") print(BumpVSLoads, "
        "BumpVS(0, 1, -1))</lua>";
    EXPECT_EQ(Expand(text), "1,1vs(0,1,-1)");
    // A fresh state: the library is loaded again, once.
    EXPECT_EQ(Expand(text), "1,1vs(0,1,-1)");
    EXPECT_EQ(pStorage->GetOpenFileCount(), openBefore);

    // A name that finds nothing is silent; the code that needed it fails later.
    CLogCapture log;
    EXPECT_EQ(Expand("<lua>require(\"NoSuchLibrary\") print(\"x\")</lua>"), "x");
    EXPECT_EQ(log.GetText(), "");
}

// A library name is a file name: compared with the stored names literally,
// without regard to case, never compiled as a pattern. Every name must end
// quickly, on a small stack, without a line, and load only its own file.
TEST_F(CLuaMetaTextTest, LibraryNamesAreMatchedLiterallyWithoutRegardToCase)
{
    // Twenty-four nested groups of "(" around "B*", each closed by ")*", then "x". If compiled as
    // a pattern this backtracks without end; matched as a literal name it just finds no file.
    const std::string nested = std::string(24, '(') + "B*" + [] {
        std::string closes;
        for (int i = 0; i < 24; ++i)
            closes += ")*";
        return closes;
    }() + "x";
    const struct
    {
        const char* what;
        std::string name;
        const char* loads;  // what the block prints after the require
    } cases[] = {
        {"the stored name", "BumpVS", "1"},
        {"another case", "bUMPvs", "1"},
        {"with its extension", "BUMPVS.LUA", "1"},
        {"a pattern of every name", ".*", "nil"},
        {"a pattern of that name", "Bump.S", "nil"},
        {"a class of that name", "[B]umpVS", "nil"},
        {"an unbalanced pattern", "BumpVS(", "nil"},
        {"a pattern that backtracks for ever", nested, "nil"},
        {"pattern characters at length", std::string(5000, '('), "nil"},
        {"a name of tens of thousands of characters", std::string(60000, 'B'), "nil"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Static, so that the lambda, which captures only this, can reach the text and the result
        // across the small-stack call.
        static std::string s_Output;
        static std::string s_Text;
        s_Text = "<lua>require(\"" + c.name + "\") print(tostring(BumpVSLoads))</lua>";
        CLogCapture log;
        // The test requires RunOnSmallStack to return 0 for every name, including the 5000
        // parentheses and the 60000-character name.
        ASSERT_EQ(RunOnSmallStack([this] { s_Output = Expand(s_Text); }), 0u);
        EXPECT_EQ(s_Output, c.loads);
        EXPECT_EQ(log.GetText(), "");
    }
}

TEST_F(CLuaMetaTextTest, BrokenAndSelfRequiringLibraries)
{
    CLogCapture log;
    EXPECT_EQ(Expand("<lua>require(\"BrokenLib\") print(\"after\")</lua>"), "after");
    EXPECT_EQ(log.CountLines("Error LoadLuaLibraries in file 'BROKENLIB.LUA' = 1 "), 1u) << log.GetText();

    EXPECT_EQ(Expand("<lua>require(\"SelfRequire\") print(SelfLoads)</lua>"), "1");
    EXPECT_EQ(Storage::GetMainStorage()->GetOpenFileCount(), 0u);
}

// Points the library storage at a folder on disk holding only an empty Empty.lua.
// SetLibraryStorage is a static setting, so the main storage is put back at the end for the tests
// that follow.
TEST_F(CLuaMetaTextTest, AnEmptyLibraryLoadsQuietly)
{
    const std::string folder = TestFiles::MakeCleanFolder("LuaLibraries");
    ASSERT_TRUE(TestFiles::WriteFile(folder + "\\Empty.lua", ""));
    Storage::CDiskStorage disk(folder.c_str());
    Storage::CMetaStorage storage;
    storage.AddStorage(&disk, false);
    LuaMetaGlobals::SetLibraryStorage(&storage);
    CLogCapture log;
    EXPECT_EQ(Expand("<lua>require(\"Empty\") print(\"ok\")</lua>"), "ok");
    EXPECT_EQ(log.GetText(), "");
    EXPECT_EQ(storage.GetOpenFileCount(), 0u);
    LuaMetaGlobals::SetLibraryStorage(Storage::GetMainStorage());
}

// Both runs print only "fresh", so the global Leftover set by the first expansion is gone in the
// second even though m_State is shared.
TEST_F(CLuaMetaTextTest, GlobalsOfOneExpansionAreGoneInTheNext)
{
    const std::string text = "<lua>if Leftover then print(\"stale\") end Leftover = 1 print(\"fresh\")</lua>";
    EXPECT_EQ(Expand(text), "fresh");
    EXPECT_EQ(Expand(text), "fresh");
}

// Of the probed names, string, table, math and os are tables, while io, package and debug are nil.
TEST_F(CLuaMetaTextTest, OnlyTheFiveLibrariesAreOpen)
{
    EXPECT_EQ(Expand("<lua>print(type(string), type(table), type(math), type(os), type(io), type(package), "
                     "type(debug))</lua>"),
              "tabletabletabletablenilnilnil");
}

// The second block's PrintToLog writes each argument on its own line after the prefix and "(1)",
// with a trailing space; the empty first block is there so the number is not the first block's.
// The prefix is cleared afterwards because it is a static setting.
TEST_F(CLuaMetaTextTest, PrintToLogNamesThePrefixAndTheBlock)
{
    LuaMetaGlobals::SetLogPrefixName("BUMP.XML");
    CLogCapture log;
    Expand("<lua></lua><lua>PrintToLog(\"hello\", 5)</lua>");
    EXPECT_TRUE(log.HasLine("BUMP.XML(1) - hello ")) << log.GetText();
    EXPECT_TRUE(log.HasLine("BUMP.XML(1) - 5 ")) << log.GetText();
    LuaMetaGlobals::SetLogPrefixName("");
}

// libstdc++'s regular expressions recurse per character; the splitting must
// hold on the smallest main-thread stack a Windows program gets.
std::string g_SplitResult;

// Splits text with one block of 256 KiB of spaces plus a newline on a 1 MiB stack, with no Lua
// state attached since Split needs none. The lambda captures nothing and so writes a global, and
// it does so only if the block kept all code.size() + 1 characters; "ab" therefore proves the
// split was whole.
TEST(LuaMetaTextStackTest, SplitsA256KiBBlockOnA1MiBStack)
{
    g_SplitResult.clear();
    ASSERT_EQ(EffectsTest::RunOnSmallStack([] {
                  const std::string code(256 * 1024, ' ');
                  const std::string text = "a<lua>" + code + "\n</lua>b";
                  CLuaMetaText metaText;
                  metaText.SetText(text.data(), text.size());
                  metaText.Split();
                  if (metaText.GetLuaBlocks().size() == 1 && metaText.GetLuaBlocks()[0].first.size() == code.size() + 1)
                      g_SplitResult = metaText.GetPlainParts()[0] + metaText.GetPlainParts()[1];
              }),
              0u);
    EXPECT_EQ(g_SplitResult, "ab");
}
}  // namespace
