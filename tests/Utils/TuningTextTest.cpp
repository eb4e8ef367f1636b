// The tuning text: what each kind of line does to the tree, the error lines,
// the writer, the loaders, Save with its backups, and hostile input.
#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "TuningTestSupport.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/TuningControl.h"

using TuningTest::CLogCapture;
// A short name for the leaf type, used by the helpers and tests below.
typedef TuningControl::CLeaf CLeaf;

namespace
{
// Expected log lines, compared exactly with what ParseLine logs in three cases: a non-array leaf
// given several values, an unknown kind in parentheses, and a second line for a path that already
// exists.
const char NonVector[] = "Ошибка файла настроек: невекторный параметр содержит более одного значения.";
const char UnknownKind[] = "Ошибка файла настроек: неизвестный тип параметра: double ";
const char Duplicate[] = "ошибка файла настроек: неуникальное имя параметра ...A.B";
// A printf format whose %u is the column of the first text the parser could not read.
const char Trailing[] = "Get : Error: Expected command or object tag [Line: 1; Column: %u]";

// For example, TrailingAt(6) gives the message ending in "[Line: 1; Column: 6]". The tests parse
// one line at a time, so the line is always 1.
std::string TrailingAt(unsigned column)
{
    char text[128];
    snprintf(text, sizeof(text), Trailing, column);
    return text;
}

// Keeps only the numbers, in order, so that the result can be compared with == against a vector of
// floats.
std::vector<float> ValuesOf(CLeaf* leaf)
{
    std::vector<float> values;
    for (const TuningControl::CValue& value : leaf->m_Values)
        values.push_back(value.m_Value);
    return values;
}

// Starts from an empty string, so the result is exactly the one line that WriteValues appends for
// the leaf.
std::string Written(TuningControl& tuning, const std::string& path)
{
    std::string text;
    tuning.GetLeaf(path)->WriteValues(text, path);
    return text;
}
}  // namespace

// Each case parses one line into a fresh tree with a fresh log, and checks every parsed field; no
// case may log anything.
TEST(TuningText, LeafLinesSetValuesStepsRangesKindsAndNames)
{
    // stepExp is a power-of-ten exponent. Only steps that are powers of ten as floats set it:
    // 0.0099999998 gives -2 and 1000 gives 3, while 2, 0.5, 5, 0 and -100 leave 0. Precision
    // defaults to -5 for floats and 0 for int and bool, and "(2.9)" is cut to 2.
    struct Case
    {
        const char* line;
        std::vector<float> values;
        int stepExp;
        bool hasMin;
        float min;
        bool hasMax;
        float max;
        int type;
        int precision;
        bool array;
    } cases[] = {
        {"A.B 1", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A . B 1", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"  A.B\t-2.5e1  ", {-25}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B -.5 .1", {-0.5f}, -1, false, 0, false, 0, 0, -5, false},
        {"A.B 3.", {3}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B +4", {4}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 2", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 0.0099999998", {1}, -2, false, 0, false, 0, 0, -5, false},
        {"A.B 1 0.1000000015", {1}, -1, false, 0, false, 0, 0, -5, false},
        {"A.B 1 10", {1}, 1, false, 0, false, 0, 0, -5, false},
        {"A.B 1 1000.0000000000", {1}, 3, false, 0, false, 0, 0, -5, false},
        {"A.B 1 0.0000010000", {1}, -6, false, 0, false, 0, 0, -5, false},
        {"A.B 1 0.5", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 5", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 0", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 -100", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B[] 1;2;3", {1, 2, 3}, 0, false, 0, false, 0, 0, -5, true},
        {"A.B[] 1 ; 2", {1, 2}, 0, false, 0, false, 0, 0, -5, true},
        {"A.B 1 <, 10>", {1}, 0, false, 0, true, 10, 0, -5, false},
        {"A.B 1 <,>", {1}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 <-1.5, 2e1>", {1}, 0, true, -1.5f, true, 20, 0, -5, false},
        {"A.B 1 <0.0000000000, >", {1}, 0, true, 0, false, 0, 0, -5, false},
        {"A.B 0.5 (int)", {0.5f}, 0, false, 0, false, 0, 1, 0, false},
        {"A.B 0.5 (bool)", {0.5f}, 0, false, 0, false, 0, 2, 0, false},
        {"A.B 0.5 (float)", {0.5f}, 0, false, 0, false, 0, 0, -5, false},
        {"A.B 1 (-3)", {1}, 0, false, 0, false, 0, 0, -3, false},
        {"A.B 1 (2.9)", {1}, 0, false, 0, false, 0, 0, 2, false},
        {"A.B 1 0.01 <0, 1> (-3)", {1}, -2, true, 0, true, 1, 0, -3, false},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLogCapture log;
        // ModeLoadDisabled is used, but no line here starts with '#', so no leaf may be disabled.
        ASSERT_TRUE(tuning.ParseLine(c.line, TuningControl::ModeLoadDisabled)) << c.line;
        EXPECT_TRUE(log.Lines().empty()) << c.line;
        CLeaf* leaf = tuning.GetLeaf("A.B");
        EXPECT_EQ(ValuesOf(leaf), c.values) << c.line;
        const TuningControl::CLeafParams& p = leaf->m_Params;
        EXPECT_EQ(p.m_StepExp, c.stepExp) << c.line;
        EXPECT_EQ(p.m_bHasMin, c.hasMin) << c.line;
        EXPECT_EQ(p.m_bHasMax, c.hasMax) << c.line;
        EXPECT_EQ(p.m_Min, c.min) << c.line;
        EXPECT_EQ(p.m_Max, c.max) << c.line;
        EXPECT_EQ(p.m_Type, c.type) << c.line;
        EXPECT_EQ(p.m_Precision, c.precision) << c.line;
        EXPECT_EQ(p.m_bArray, c.array) << c.line;
        EXPECT_FALSE(p.m_bDisabled) << c.line;
    }

    TuningControl tuning;
    // Named values follow in braces. Blanks around '=' are optional, and "1.330000" compares equal
    // to 1.33f.
    ASSERT_TRUE(tuning.ParseLine("X 1.7799999714 {AR_4_3 = 1.330000} {AR_16_9=1.78}", TuningControl::ModeLoadDisabled));
    const std::vector<TuningControl::CNamedValue>& names = tuning.GetLeaf("X")->m_Params.m_NamedValues;
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].m_Name, "AR_4_3");
    EXPECT_EQ(names[0].m_Value, 1.33f);
    EXPECT_EQ(names[1].m_Name, "AR_16_9");
    EXPECT_EQ(names[1].m_Value, 1.78f);
}

// The same '#' line is parsed in each load mode.
TEST(TuningText, DisabledLinesFollowTheLoadMode)
{
    struct Case
    {
        int mode;
        bool exists;
        bool disabled;
    } cases[] = {{TuningControl::ModeSkipDisabled, false, false},
                 {TuningControl::ModeIgnoreHash, true, false},
                 {TuningControl::ModeLoadDisabled, true, true}};
    for (const Case& c : cases)
    {
        TuningControl tuning;
        // ParseLine returns true in all three modes. With ModeSkipDisabled the line is accepted
        // but adds nothing to the tree.
        ASSERT_TRUE(tuning.ParseLine("#A.B 5", c.mode)) << c.mode;
        ASSERT_EQ(tuning.Exists("A.B"), c.exists) << c.mode;
        if (c.exists)
        {
            // ModeIgnoreHash loads the line as live, while ModeLoadDisabled keeps it marked
            // disabled. The value 5 is read in both modes.
            EXPECT_EQ(tuning.GetLeaf("A.B")->IsDisabled(), c.disabled) << c.mode;
            EXPECT_EQ(tuning.GetLeaf("A.B")->m_Values[0].m_Value, 5.0f) << c.mode;
        }
    }
}

TEST(TuningText, ReadingProblemsAreLoggedAndLoadingGoesOn)
{
    // A non-array leaf given several values keeps the last one: "1;2" gives 2. The column counts
    // the columns before the unread text: six before 'x' in "A.B 1 xyz", and ten when a leading
    // tab takes four. names counts the named values kept; after "{N = 2} {" the complete one is
    // kept.
    struct Case
    {
        const char* line;
        std::string logged;
        std::vector<float> values;
        int type;
        size_t names;
    } cases[] = {
        {"A.B 1;2", NonVector, {2}, 0, 0},
        {"A.B 0.5 (double)", UnknownKind, {0.5f}, 0, 0},
        {"A.B 1 xyz", TrailingAt(6), {1}, 0, 0},
        {"\tA.B 1 xyz", TrailingAt(10), {1}, 0, 0},  // a tab runs to the next column 4n + 1
        {"A.B 1 (int) junk", TrailingAt(12), {1}, 1, 0},
        {"A.B 1;inf", NonVector, {HUGE_VALF}, 0, 0},  // any value may be infinite
        {"A.B 1e", TrailingAt(6), {1}, 0, 0},
        {"A.B 1 <0, 1", TrailingAt(6), {1}, 0, 0},   // an unterminated range is not taken
        {"A.B 1 {N = 2", TrailingAt(6), {1}, 0, 0},  // nor an unterminated name
        {"A.B 1 {N = 2} {", TrailingAt(14), {1}, 0, 1},
        {"A.B 1 (int", TrailingAt(6), {1}, 0, 0},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLogCapture log;
        // Each problem gives exactly one log line, while ParseLine still returns true and creates
        // the leaf from what it could read.
        EXPECT_TRUE(tuning.ParseLine(c.line, TuningControl::ModeLoadDisabled)) << c.line;
        EXPECT_EQ(log.Lines(), std::vector<std::string>({c.logged})) << c.line;
        ASSERT_TRUE(tuning.Exists("A.B")) << c.line;
        EXPECT_EQ(ValuesOf(tuning.GetLeaf("A.B")), c.values) << c.line;
        EXPECT_EQ(tuning.GetLeaf("A.B")->m_Params.m_Type, c.type) << c.line;
        EXPECT_EQ(tuning.GetLeaf("A.B")->m_Params.m_NamedValues.size(), c.names) << c.line;
    }

    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("A.B 1 <0, 5>", TuningControl::ModeLoadDisabled));
    CLogCapture log;
    // The repeated path logs Duplicate once. The later line then replaces the values and every
    // parameter, so the earlier range is gone.
    ASSERT_TRUE(tuning.ParseLine("A.B 2 (int)", TuningControl::ModeLoadDisabled));
    EXPECT_EQ(log.Lines(), std::vector<std::string>({Duplicate}));
    CLeaf* leaf = tuning.GetLeaf("A.B");
    EXPECT_EQ(ValuesOf(leaf), std::vector<float>({2}));
    EXPECT_FALSE(leaf->m_Params.m_bHasMax) << "the later line replaces the parameters";
    // TypeInt is the code that "(int)" sets, 1 in the cases above.
    EXPECT_EQ(leaf->m_Params.m_Type, TuningControl::TypeInt);
}

TEST(TuningText, OtherStatementsAndLinesThatMatchNothing)
{
    // Lines that return true: blank lines, a lone CR or LF, lines starting with ';', '/' or '\\'
    // after optional blanks, and '%' lines even for an absent path or with trailing text. Lines
    // that return false: a path without a value, a bare or blank '%', '#' before a non-leaf, "[
    // ]", '=', empty path parts and a value starting with a dot.
    struct Case
    {
        const char* line;
        bool parsed;
    } cases[] = {
        {"", true},        {"\r", true},        {"\n", true},   {"; anything", true}, {"/x", true},
        {"\\x", true},     {"  ;x", true},      {"%A", true},   {"%A.B[] trailing", true},
        {"A.B", false},    {"% ", false},       {"()", false},  {"# note", false},   {"A.B[ ] 1", false},
        {"#", false},      {"inf", false},      {" ", false},   {"....", false},
        {"A.B = 1", false}, {"A..B 1", false}, {".A 1", false},
        {"A.B .5", false},  // the dot continues the path: A.B.5 without a value
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        CLogCapture log;
        // ParseLine logs nothing for a line it rejects; reporting is left to the loaders, as
        // LoadingStopsAtTheFirstLineThatDoesNotParse shows.
        EXPECT_EQ(tuning.ParseLine(c.line, TuningControl::ModeLoadDisabled), c.parsed) << "'" << c.line << "'";
        // An empty leaf list shows that even lines returning true added nothing.
        EXPECT_TRUE(TuningTest::LeafPaths(tuning).empty()) << c.line;
        EXPECT_TRUE(log.Lines().empty()) << c.line;
    }

    TuningControl tuning;
    // '%' lines open the branch or array leaf they name, and "%A.Missing" is accepted without
    // creating anything. "(A.B.c)" sets the active path.
    for (const char* line : {"A.B.c 1", "A.D[] 1;2", "%A.B", "%A.D[]", "%A.Missing", "(A.B.c)"})
        ASSERT_TRUE(tuning.ParseLine(line, TuningControl::ModeLoadDisabled)) << line;
    TuningControl::CBranch* a = tuning.GetRoot().FindBranch("A");
    // Only the named part opens: A stays closed although "%A.B" passes through it.
    EXPECT_FALSE(a->m_bOpen);
    EXPECT_TRUE(a->FindBranch("B")->m_bOpen);
    EXPECT_TRUE(tuning.GetLeaf("A.D")->m_bOpen);
    EXPECT_EQ(tuning.GetActivePath(), TuningControl::Parts({"A", "B", "c"}));
    EXPECT_EQ(a->m_Branches.size(), 1u) << "an open line creates nothing";
}

TEST(TuningText, InfinityIsKeptAndWrittenBack)
{
    TuningControl tuning;
    // "inf" parses as positive infinity, and the step 1000 gives exponent 3.
    ASSERT_TRUE(tuning.ParseLine("Far.plane inf 1000", TuningControl::ModeLoadDisabled));
    const float value = *tuning.GetValuePtr("Far.plane");
    EXPECT_TRUE(std::isinf(value) && value > 0) << value;
    const std::string line = Written(tuning, "Far.plane");
    // The writer spells infinity as "inf", so the line can be parsed again.
    EXPECT_EQ(line, "Far.plane inf 1000.0000000000\n");

    TuningControl again;
    ASSERT_TRUE(again.ParseLine(line, TuningControl::ModeLoadDisabled));
    EXPECT_TRUE(std::isinf(*again.GetValuePtr("Far.plane")));
    EXPECT_EQ(again.GetLeaf("Far.plane")->m_Params.m_StepExp, 3);

    // Numbers beyond float range become infinite, tiny ones zero.
    TuningControl huge;
    // 1e999 overflows float and becomes infinity.
    ASSERT_TRUE(huge.ParseLine("H.big 1e999", TuningControl::ModeLoadDisabled));
    // -3e38 lies inside float range (about ±3.4e38), so it is kept as written. 1e300 is only the
    // step here.
    ASSERT_TRUE(huge.ParseLine("H.neg -3e38 1e300", TuningControl::ModeLoadDisabled));
    // 1e-999 underflows to 0, and a precision of 1e300 is clamped to the largest int, 2147483647.
    ASSERT_TRUE(huge.ParseLine("H.tiny 1e-999 (1e300)", TuningControl::ModeLoadDisabled));
    EXPECT_TRUE(std::isinf(*huge.GetValuePtr("H.big")));
    EXPECT_EQ(*huge.GetValuePtr("H.neg"), -3e38f);
    EXPECT_EQ(*huge.GetValuePtr("H.tiny"), 0.0f);
    EXPECT_EQ(huge.GetLeaf("H.tiny")->m_Params.m_Precision, 2147483647);
}

TEST(TuningText, TheWriterGivesOneLineInTheTextsOwnForm)
{
    // Values, bounds and steps get ten decimals, and named values get six. A step of 10^0 and the
    // default float precision -5 are left out, while -3 is written. An empty side of a range stays
    // empty, and array values are joined by "; ".
    struct Case
    {
        const char* line;
        const char* written;
    } cases[] = {
        {"X 1.7799999714 {AR_16_9 = 1.780000}", "X 1.7799999714 {AR_16_9 = 1.780000}\n"},
        {"A.B 1", "A.B 1.0000000000\n"},
        {"A.B 1 (-5)", "A.B 1.0000000000\n"},
        {"A.B 1 1", "A.B 1.0000000000\n"},
        {"A.B 0.25 0.01 <0, 1> (-3)", "A.B 0.2500000000 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n"},
        {"A.B -1e-5 0.000001", "A.B -0.0000100000 0.0000010000\n"},
        {"A.B 3 <0,> (int)", "A.B 3.0000000000 <0.0000000000, > (int)\n"},
        {"A.B 3 <,7> (bool)", "A.B 3.0000000000 <, 7.0000000000> (bool)\n"},
        {"A.B[] 1;2.5", "A.B[] 1.0000000000; 2.5000000000\n"},
        {"A.B 817000 1000", "A.B 817000.0000000000 1000.0000000000\n"},
    };
    for (const Case& c : cases)
    {
        TuningControl tuning;
        ASSERT_TRUE(tuning.ParseLine(c.line, TuningControl::ModeLoadDisabled)) << c.line;
        // The path is the text before the first blank or '[': "A.B[] 1;2.5" gives "A.B".
        const std::string path = std::string(c.line).substr(0, std::string(c.line).find_first_of(" ["));
        // Unread, the leaf is commented out; once read it is live.
        EXPECT_EQ(Written(tuning, path), std::string("#") + c.written) << c.line;
        // Reading the value through GetValuePtr marks the leaf used, which removes the '#'.
        tuning.GetValuePtr(path);
        EXPECT_EQ(Written(tuning, path), c.written) << c.line;
    }
}

TEST(TuningText, OpenLinesAndTheSelectedPathFollowTheLeaves)
{
    TuningControl tuning;
    const char text[] = "A.x 1\nA.B.y 2\nA.C[] 1;2\nZ 3\n%A\n%A.B\n%A.C[]\n(A.B.y)\n";
    // sizeof - 1 leaves out the literal's terminating zero.
    ASSERT_TRUE(tuning.LoadText(text, sizeof(text) - 1, TuningControl::ModeLoadDisabled));
    TuningTest::UseEnabledLeaves(tuning);
    // Within each branch, child branches come first and then leaves in their own order: A.B.y
    // comes before A.x, and the root's branch A before its leaf Z. Open lines and the selected
    // path follow all leaves, each with a trailing blank.
    EXPECT_EQ(tuning.WriteText(), "A.B.y 2.0000000000\n"
                                  "A.x 1.0000000000\n"
                                  "A.C[] 1.0000000000; 2.0000000000\n"
                                  "Z 3.0000000000\n"
                                  "%A \n"
                                  "%A.B \n"
                                  "%A.C[] \n"
                                  "(A.B.y) \n");
}

// LoadText stops at the first line that does not parse and returns false. Later lines, including
// the selection line, are never read.
TEST(TuningText, LoadingStopsAtTheFirstLineThatDoesNotParse)
{
    TuningControl tuning;
    const char text[] = "A.x 1\r\nA.y 2\r\nbroken line\r\nA.z 3\r\n(A.x)\r\n";
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadText(text, sizeof(text) - 1, TuningControl::ModeLoadDisabled));
    // The line number is 1-based, and the logged text leaves out the line's CR.
    EXPECT_EQ(log.Lines(), std::vector<std::string>({"ошибка описания параметра в строке 3 'broken line'"}));
    EXPECT_TRUE(tuning.Exists("A.y"));
    EXPECT_FALSE(tuning.Exists("A.z"));
    EXPECT_TRUE(tuning.GetRoot().m_bOpen) << "the loader still ends as usual";
    // No selection line was read, so the current line stays 0.
    EXPECT_EQ(tuning.GetCurLine(), 0);
}

// LoadFromFile differs from LoadText in two ways: it reads in pieces, and it keeps going after bad
// lines, returning false if any of them failed.
TEST(TuningText, FileLoadersReadPiecesAndFallBackToTheResource)
{
    TestFiles::MakeCleanFolder("loaders");
    // A line longer than 1023 characters arrives in two pieces; the second
    // does not parse, is reported and skipped.
    const std::string longLine = "A.long 1 " + std::string(1100, ' ') + "2";
    ASSERT_TRUE(TestFiles::WriteFile("loaders\\t.txt", "A.x 1\r\nbad\r\nA.y 2\r\n" + longLine + "\r\nA.z 3\r\n(A.y)\r\n"));

    TuningControl tuning;
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadFromFile("loaders\\t.txt", TuningControl::ModeLoadDisabled));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ошибка описания параметра в строке 2 'bad'");
    const std::string piece = "ошибка описания параметра в строке 5 '";
    // Only the start of the message is compared, because the rest repeats the long piece.
    EXPECT_EQ(lines[1].compare(0, piece.size(), piece), 0) << lines[1];
    for (const char* path : {"A.x", "A.y", "A.long", "A.z"})
        EXPECT_TRUE(tuning.Exists(path)) << path;
    // The final "(A.y)" still selects A.y, because loading went on past the bad lines.
    EXPECT_EQ(tuning.GetCurPath(), "A.y");

    TuningControl missing;
    CLogCapture missingLog;
    EXPECT_FALSE(missing.LoadFromFile("loaders\\none.txt", TuningControl::ModeLoadDisabled));
    EXPECT_EQ(missingLog.Lines(), std::vector<std::string>({"ERROR: File 'loaders\\none.txt' not found"}));

    // Load prefers the file and otherwise takes the resource.
    TuningControl fromFile;
    // The file exists, so the resource is not read: EnableControl, which the built-in text has, is
    // absent.
    fromFile.Load("loaders\\t.txt", TuningControl::ControlFileId, TuningControl::ModeLoadDisabled);
    EXPECT_TRUE(fromFile.Exists("A.z"));
    EXPECT_FALSE(fromFile.Exists("EnableControl"));
    TuningControl fromResource;
    // The file is missing, so the resource is used instead and Load succeeds.
    EXPECT_TRUE(fromResource.Load("loaders\\none.txt", TuningControl::ControlFileId, TuningControl::ModeLoadDisabled));
    EXPECT_TRUE(fromResource.Exists("EnableControl"));
    TuningControl neither;
    CLogCapture neitherLog;
    // There is neither a file nor a resource with this id, so Load fails and logs one line.
    EXPECT_FALSE(neither.Load("loaders\\none.txt", 4321, TuningControl::ModeLoadDisabled));
    EXPECT_EQ(neitherLog.Lines().size(), 1u);
}

TEST(TuningText, StringsLoaderReadsThroughTheStorageAndStopsAtTheFirstBadLine)
{
    TestFiles::MakeCleanFolder("strings-loader");
    ASSERT_TRUE(TestFiles::WriteFile("strings-loader\\good.txt", "A.x 1\r\n#A.y 2\r\n\r\n%A\r\n(A.x)\r\n"));
    ASSERT_TRUE(TestFiles::WriteFile("strings-loader\\bad.txt", "A.x 1\r\nA.y\r\nA.z 3\r\n(A.x)\r\n"));
    ASSERT_TRUE(TestFiles::WriteFile("strings-loader\\cr.txt", "A.x 1\rA.y 2\r"));
    Storage::CDiskStorage folder("strings-loader");
    // Registers the folder so that LoadStrings finds file names in it.
    Storage::GetMainStorage()->AddStorage(&folder, false);

    const struct
    {
        const char* file;
        int mode;
        bool bLoaded;
        std::vector<std::string> leaves;
        std::vector<std::string> logged;
        std::string selected;
    } cases[] = {
        {"good.txt", TuningControl::ModeLoadDisabled, true, {"A.x", "A.y"}, {}, "A.x"},
        {"good.txt", TuningControl::ModeSkipDisabled, true, {"A.x"}, {}, "A.x"},
        {"cr.txt", TuningControl::ModeLoadDisabled, true, {"A.x", "A.y"}, {}, ""},
        // Lines are counted as the strings reader splits them: CR and LF each.
        {"bad.txt", TuningControl::ModeLoadDisabled, false, {"A.x"}, {"ошибка описания параметра в строке 3 'A.y'"}, ""},
        {"missing.txt", TuningControl::ModeLoadDisabled, false, {},
         {"Error: Failed to open strings file name \"missing.txt\"."}, ""},
    };
    for (const auto& c : cases)
    {
        TuningControl tuning;
        CLogCapture log;
        EXPECT_EQ(tuning.LoadStrings(c.file, c.mode), c.bLoaded) << c.file;
        EXPECT_EQ(TuningTest::LeafPaths(tuning), c.leaves) << c.file;
        EXPECT_EQ(log.Lines(), c.logged) << c.file;
        // Whatever the result, the root ends unfolded, as the other loaders leave it.
        EXPECT_TRUE(tuning.GetRoot().m_bOpen) << c.file << ": the loader ends as the others do";
        EXPECT_EQ(tuning.GetCurPath(), c.selected) << c.file;
    }
    // The main storage holds the address of the local folder, so it must be removed before folder
    // is destroyed at the end of the function.
    Storage::GetMainStorage()->RemoveStorage(&folder);
}

// ---------------------------------------------------------------------------
// Save
// ---------------------------------------------------------------------------

namespace
{
// A tree whose one value tells the generation of the save that wrote it.
std::string SaveGeneration(TuningControl& tuning, const std::string& file, int generation)
{
    *tuning.GetValuePtr("Gen") = static_cast<float>(generation);
    // An EXPECT inside a helper records a failure but lets the caller go on. The first call's
    // GetValuePtr creates "Gen", which the saved file then holds.
    EXPECT_TRUE(tuning.Save(file.c_str())) << generation;
    return tuning.WriteText();
}

// This is the text one save writes: "Gen" with ten decimals and CR LF, so 3 gives "Gen
// 3.0000000000\r\n".
std::string GenerationText(int generation)
{
    char text[64];
    snprintf(text, sizeof(text), "Gen %.10f\r\n", static_cast<double>(generation));
    return text;
}

// Holds a file open without sharing, so that it can be neither renamed nor deleted.
class CLockedFile
{
public:
    // A share mode of 0 makes every other open, rename or delete of the path fail with a sharing
    // violation (error 32) until the handle is closed.
    explicit CLockedFile(const std::string& path)
        : m_hFile(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
        EXPECT_NE(m_hFile, INVALID_HANDLE_VALUE) << path;
    }
    ~CLockedFile() { CloseHandle(m_hFile); }

private:
    HANDLE m_hFile;
};
}  // namespace

// Each save moves the existing file to .bak1 and each .bakN to .bakN+1, keeping at most five
// backups.
TEST(TuningSave, BackupsRotateThroughFiveGenerations)
{
    const std::string folder = TestFiles::MakeCleanFolder("rotate");
    const std::string file = folder + "\\values.txt";
    TuningControl tuning;

    // Three saves leave two backups, because the first save found no file to move.
    for (int generation = 1; generation <= 3; ++generation)
        SaveGeneration(tuning, file, generation);
    EXPECT_EQ(TestFiles::ReadFile(file), GenerationText(3));
    EXPECT_EQ(TestFiles::ReadFile(file + ".bak1"), GenerationText(2));
    EXPECT_EQ(TestFiles::ReadFile(file + ".bak2"), GenerationText(1));
    EXPECT_FALSE(TestFiles::Exists(file + ".bak3")) << "the first save found no file to back up";

    // After eight saves the file holds generation 8 and .bak1 to .bak5 hold 7 down to 3.
    // Generations 1 and 2 have been dropped.
    for (int generation = 4; generation <= 8; ++generation)
        SaveGeneration(tuning, file, generation);
    EXPECT_EQ(TestFiles::ReadFile(file), GenerationText(8));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(TestFiles::ReadFile(file + ".bak" + std::to_string(i)), GenerationText(8 - i)) << i;
    EXPECT_FALSE(TestFiles::Exists(file + ".bak6"));
    EXPECT_FALSE(TestFiles::Exists(file + ".tmp"));
}

TEST(TuningSave, ASavedTreeIsNoLongerModified)
{
    TestFiles::MakeCleanFolder("modified");
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("A.x 1", TuningControl::ModeLoadDisabled));
    *tuning.GetValuePtr("A.x") = 2.0f;
    // Writing through the value pointer counts as a change. Save clears the flag, and the next
    // write sets it again.
    EXPECT_TRUE(tuning.IsModified());
    ASSERT_TRUE(tuning.Save("modified\\values.txt"));
    EXPECT_FALSE(tuning.IsModified());
    *tuning.GetValuePtr("A.x") = 3.0f;
    EXPECT_TRUE(tuning.IsModified());
}

// Each case blocks one step with a folder or a lock. Save must then return false, log the one line
// naming that step, leave every earlier file unchanged and keep the tree marked modified.
TEST(TuningSave, AFailedStepReportsFailureAndLeavesTheEarlierFiles)
{
    struct Case
    {
        const char* name;
        int generations;    // saves made before the failing one
        const char* block;  // what makes the save fail
        bool lock;          // hold the path open; else put a folder there
        const char* logged;
    } cases[] = {
        // No place for the temporary file: the same as a folder that takes no new file.
        {"create", 3, ".tmp", false, "ERROR: TuningControl::Save: cannot create '%s.tmp'"},
        {"delete", 6, ".bak5", true, "ERROR: TuningControl::Save: cannot delete '%s.bak5' (32)"},
        {"rename", 2, ".bak1", true, "ERROR: TuningControl::Save: cannot rename '%s.bak1' to '%s.bak2' (32)"},
        {"replace", 1, "", true, "ERROR: TuningControl::Save: cannot rename '%s' to '%s.bak1' (32)"},
    };
    for (const Case& c : cases)
    {
        const std::string folder = TestFiles::MakeCleanFolder(std::string("fail-") + c.name);
        const std::string file = folder + "\\values.txt";
        TuningControl tuning;
        // The number of saves makes the blocked file exist where it must: six saves for .bak5, two
        // for .bak1 and one for the file itself.
        for (int generation = 1; generation <= c.generations; ++generation)
            SaveGeneration(tuning, file, generation);
        std::vector<std::string> before;
        // The file and all five backup names are read, so that their contents can be compared
        // after the failed save.
        for (const char* suffix : {"", ".bak1", ".bak2", ".bak3", ".bak4", ".bak5"})
            before.push_back(TestFiles::ReadFile(file + suffix));

        *tuning.GetValuePtr("Gen") = 99.0f;
        CLogCapture log;
        {
            const std::string blocked = file + c.block;
            // Only the create case uses a folder, placed where the temporary file would go.
            if (!c.lock)
                CreateDirectoryA(blocked.c_str(), nullptr);
            std::unique_ptr<CLockedFile> locked(c.lock ? new CLockedFile(blocked) : nullptr);
            EXPECT_FALSE(tuning.Save(file.c_str())) << c.name;
        }
        char expected[512];
        // Some formats have one %s and some two. With one, the second argument is simply not used.
        snprintf(expected, sizeof(expected), c.logged, file.c_str(), file.c_str());
        EXPECT_EQ(log.Lines(), std::vector<std::string>({expected})) << c.name;
        std::vector<std::string> after;
        for (const char* suffix : {"", ".bak1", ".bak2", ".bak3", ".bak4", ".bak5"})
            after.push_back(TestFiles::ReadFile(file + suffix));
        EXPECT_EQ(after, before) << c.name;
        EXPECT_TRUE(tuning.IsModified()) << c.name << ": nothing was saved";
        // In the create case a folder stands at the .tmp path, so the temporary file's absence is
        // checked only when a lock was used.
        if (c.lock)
        {
            EXPECT_FALSE(TestFiles::Exists(file + ".tmp")) << c.name;
        }
    }
}

TEST(TuningSave, ASavedTextLoadsBackIntoAnEqualTree)
{
    TestFiles::MakeCleanFolder("roundtrip");
    TuningControl original;
    ASSERT_TRUE(original.LoadFromResource());
    // Every enabled leaf is read so that it is written live, as a program that had used it would
    // save it.
    TuningTest::UseEnabledLeaves(original);
    // Some state the built-in text does not have: arrays, an open array, a
    // precision other than -3, a changed value.
    ASSERT_TRUE(original.ParseLine("Extra.Array[] 1;2;3 0.1 <-1, 4> (-2) {One = 1}", TuningControl::ModeLoadDisabled));
    // Opening the array makes the writer emit an open line for it.
    original.GetLeaf("Extra.Array")->SetOpen(true);
    // Reading the array marks it used, so that it is not written with '#'.
    original.GetValues("Extra.Array");
    *original.GetValuePtr("Fog.Density") = 0.125f;
    ASSERT_TRUE(original.Save("roundtrip\\values.txt"));

    const std::string saved = TestFiles::ReadFile("roundtrip\\values.txt");
    // The file on disk must equal WriteText with CR LF line ends.
    EXPECT_EQ(saved, TuningTest::WithCrLf(original.WriteText()));

    TuningControl loaded;
    CLogCapture log;
    ASSERT_TRUE(loaded.LoadFromFile("roundtrip\\values.txt", TuningControl::ModeLoadDisabled));
    EXPECT_TRUE(log.Lines().empty());

    // Same leaves in the same order with the same parameters and values.
    std::vector<std::string> paths = TuningTest::LeafPaths(original);
    // Leaf order must match too, since the writer's order decides the file's order.
    ASSERT_EQ(TuningTest::LeafPaths(loaded), paths);
    for (const std::string& path : paths)
    {
        CLeaf* a = original.GetLeaf(path);
        CLeaf* b = loaded.GetLeaf(path);
        EXPECT_EQ(ValuesOf(b), ValuesOf(a)) << path;
        EXPECT_EQ(b->IsDisabled(), a->IsDisabled()) << path;
        EXPECT_EQ(b->m_Params.m_StepExp, a->m_Params.m_StepExp) << path;
        EXPECT_EQ(b->m_Params.m_Precision, a->m_Params.m_Precision) << path;
        EXPECT_EQ(b->m_Params.m_bHasMin, a->m_Params.m_bHasMin) << path;
        EXPECT_EQ(b->m_Params.m_Min, a->m_Params.m_Min) << path;
        EXPECT_EQ(b->m_Params.m_bHasMax, a->m_Params.m_bHasMax) << path;
        EXPECT_EQ(b->m_Params.m_Max, a->m_Params.m_Max) << path;
        EXPECT_EQ(b->m_Params.m_Type, a->m_Params.m_Type) << path;
        EXPECT_EQ(b->m_Params.m_bArray, a->m_Params.m_bArray) << path;
        EXPECT_EQ(b->m_Params.m_NamedValues.size(), a->m_Params.m_NamedValues.size()) << path;
        EXPECT_EQ(b->m_bOpen, a->m_bOpen) << path;
    }
    EXPECT_EQ(loaded.GetCurPath(), original.GetCurPath());
    // The loaded tree is read in the same way, so that '#' markings do not differ when the texts
    // are compared.
    TuningTest::UseEnabledLeaves(loaded);
    EXPECT_EQ(loaded.WriteText(), original.WriteText());
}

TEST(TuningSave, ValuesBeyondTheNumbersLoadBackAsWritten)
{
    // Whatever the writer writes, the reader reads: infinities and NaN in
    // every place a number stands.
    const float inf = HUGE_VALF;
    const float nan = NAN;
    struct Case
    {
        const char* what;
        std::vector<float> values;
        bool bArray;
        bool bHasMin, bHasMax;
        float min, max;
        std::vector<TuningControl::CNamedValue> names;
        int stepExp;
    } cases[] = {
        {"negative infinity", {-inf}, false, false, false, 0, 0, {}, 0},
        {"not a number", {nan}, false, false, false, 0, 0, {}, 0},
        {"array of them", {1, inf, -inf, nan}, true, false, false, 0, 0, {}, 0},
        {"infinite bounds", {2}, false, true, true, inf, -inf, {}, 0},
        {"bound that is not a number", {2}, false, true, true, -inf, nan, {}, 0},
        {"infinite named values", {inf}, false, false, false, 0, 0, {{"Far", inf}, {"Near", -inf}, {"Odd", nan}}, 0},
        {"step beyond a float", {1}, false, false, false, 0, 0, {}, 1000},
    };
    for (const Case& c : cases)
    {
        TuningControl original;
        TuningControl::CLeafParams params;
        params.m_bArray = c.bArray;
        params.m_bHasMin = c.bHasMin;
        params.m_bHasMax = c.bHasMax;
        params.m_Min = c.min;
        params.m_Max = c.max;
        params.m_NamedValues = c.names;
        // The leaf is built directly with CreateLeaf, because these values and bounds cannot all
        // be produced from one well-formed line.
        TuningControl::CreateLeaf(&original.GetRoot(), {"T", "x"}, params, c.values);
        CLeaf* written = original.GetLeaf("T.x", c.bArray);
        // An exponent of 1000 gives a step beyond float range, which is written as infinity.
        written->ChangeStepExp(c.stepExp);
        // Marking the first value used makes the writer emit the leaf live rather than with '#'.
        written->m_Values[0].m_bUsed = true;
        const std::string text = original.WriteText();

        TuningControl loaded;
        CLogCapture log;
        EXPECT_TRUE(loaded.LoadText(text.data(), text.size(), TuningControl::ModeLoadDisabled))
            << c.what << ": " << text;
        EXPECT_TRUE(log.Lines().empty()) << c.what << ": " << text;
        CLeaf* leaf = TuningControl::FindLeafByPath(&loaded.GetRoot(), {"T", "x"});
        ASSERT_NE(leaf, nullptr) << c.what;
        ASSERT_EQ(leaf->m_Values.size(), c.values.size()) << c.what;
        const auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; };
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_TRUE(same(leaf->m_Values[i].m_Value, c.values[i])) << c.what << " " << i;
        EXPECT_EQ(leaf->m_Params.m_bHasMin, c.bHasMin) << c.what;
        EXPECT_EQ(leaf->m_Params.m_bHasMax, c.bHasMax) << c.what;
        EXPECT_TRUE(same(leaf->m_Params.m_Min, c.min)) << c.what;
        EXPECT_TRUE(same(leaf->m_Params.m_Max, c.max)) << c.what;
        ASSERT_EQ(leaf->m_Params.m_NamedValues.size(), c.names.size()) << c.what;
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            EXPECT_EQ(leaf->m_Params.m_NamedValues[i].m_Name, c.names[i].m_Name) << c.what;
            EXPECT_TRUE(same(leaf->m_Params.m_NamedValues[i].m_Value, c.names[i].m_Value)) << c.what;
        }
        // An infinite step comes back as the largest a float holds, which
        // the writer writes as it read it.
        EXPECT_EQ(leaf->m_Params.m_StepExp, c.stepExp > 38 ? 38 : c.stepExp) << c.what;
        // In the clamped case the rewritten step has exponent 38, so the text differs; it is
        // compared only otherwise.
        if (c.stepExp <= 38)
        {
            // The loaded leaf must be marked used as well, or it would be written with '#'.
            leaf->m_Values[0].m_bUsed = true;
            EXPECT_EQ(loaded.WriteText(), text) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile input
// ---------------------------------------------------------------------------

TEST(TuningText, HostileLinesGiveOneLogLineAndNoCrash)
{
    const std::string big(65536, 'A');
    // The loop stops at 65537 characters, 32769 parts of "a", the first odd length reaching 65536.
    std::string deepPath = "a";
    while (deepPath.size() < 65536)
        deepPath += ".a";
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "{";
    // Each text is a single line without a line break. loaded is the expected LoadText result and
    // logLines the expected number of log lines.
    const struct
    {
        const char* name;
        std::string text;
        bool loaded;
        size_t logLines;
    } cases[] = {
        {"64 KB path without a value", big, false, 1},
        {"64 KB of text after a leaf", "A.B 1 " + big, true, 1},
        {"64 KB number", "A.B " + std::string(65536, '9') + " x", true, 1},
        {"64 KB fraction", "A.B 0." + std::string(65536, '1') + " x", true, 1},
        {"64 KB deep path", deepPath + " 1", true, 1},
        {"64 KB open path", "%" + deepPath + "[] x", true, 0},
        {"only blanks", std::string(65536, ' ') + "\t\v\f", false, 1},
        {"only dots", std::string(65536, '.'), false, 1},
        {"only semicolons after a leaf", "A.B 1" + std::string(65536, ';'), true, 1},
        {"unterminated {", "A.B 1 {", true, 1},
        {"unterminated { with a name", "A.B 1 {Name = 2", true, 1},
        {"nested {", "A.B 1 " + nested, true, 1},
        {"unterminated <", "A.B 1 <", true, 1},
        {"unterminated < with bounds", "A.B 1 <0, 1", true, 1},
        {"unterminated (", "(A.B", false, 1},
        {"unterminated % array", "%A.B[", true, 0},
        {"zero bytes", std::string("A.B 1\0\0\0", 8), true, 1},
        {"high bytes", "A.B 1 \xff\xfe\x80", true, 1},
        {"high bytes in a path", "A.\xc3\xa9 1", false, 1},
    };
    for (const auto& c : cases)
    {
        TuningControl tuning;
        CLogCapture log;
        // The explicit length makes LoadText see the zero bytes and everything after them.
        EXPECT_EQ(tuning.LoadText(c.text.data(), c.text.size(), TuningControl::ModeLoadDisabled), c.loaded) << c.name;
        const std::vector<std::string> lines = log.Lines();
        // Open lines ignore what follows them and say nothing.
        EXPECT_EQ(lines.size(), c.logLines) << c.name;
        // Every logged line must stay under 400 characters, however long the input.
        for (const std::string& line : lines)
            EXPECT_LT(line.size(), 400u) << c.name << ": long texts are clipped in the log";
        // The tree still works.
        EXPECT_EQ(*tuning.GetValue("After.load", 3.0f), 3.0f) << c.name;
        // Only completion matters here; the written text is not checked.
        tuning.WriteText();
    }
}

TEST(TuningText, AHostileFileGivesBoundedLogging)
{
    TestFiles::MakeCleanFolder("hostile");
    std::string text;
    // 64 pieces of 1023 dots with no line break, where 1023 is the length of the file loader's
    // pieces.
    for (int i = 0; i < 64; ++i)
        text += std::string(1023, '.');
    ASSERT_TRUE(TestFiles::WriteFile("hostile\\dots.txt", text));
    TuningControl tuning;
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadFromFile("hostile\\dots.txt", TuningControl::ModeLoadDisabled));
    // Each piece is parsed as one line and fails, giving exactly one log line per piece.
    EXPECT_EQ(log.Lines().size(), 64u) << "one line per piece of at most 1023 characters";
    // A line of dots creates no leaf.
    EXPECT_TRUE(TuningTest::LeafPaths(tuning).empty());
}
