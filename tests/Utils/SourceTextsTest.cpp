/*
 * Checks the source scanner on small C++ sources and on one resource script. Each C++ source goes
 * through Scan, which collects its string macros before searching, so macros defined in the same
 * source resolve. Texts then reduces the findings to their texts and fails the test for any
 * finding that carries a problem. Problem findings and dialog texts get their own tests, which
 * also check the 1-based line numbers.
 */
#include <string>
#include <vector>

#include "SourceTexts.h"
#include "TestSupport/GTest.h"

using SourceTexts::CFoundText;

namespace
{
// One table row; name becomes the test's suffix through the lambda that closes
// INSTANTIATE_TEST_SUITE_P, so it must be usable as part of a test name.
struct CSourceCase
{
    const char* name;
    const char* source;
    std::vector<std::string> texts;  // what the program hands to the table, in order
};

// A finding with a problem still adds its text, so the vector comparison that follows shows it
// next to the EXPECT failure.
std::vector<std::string> Texts(const std::vector<CFoundText>& found)
{
    std::vector<std::string> texts;
    for (const CFoundText& text : found)
    {
        EXPECT_EQ(text.problem, "") << text.text;
        texts.push_back(text.text);
    }
    return texts;
}

// The macro map has to be filled first: FindTranslatedTexts only reads it, and a text naming a
// macro it lacks comes back as a problem.
std::vector<CFoundText> Scan(const std::string& source)
{
    SourceTexts::StringMacros macros;
    SourceTexts::CollectStringMacros(source, &macros);
    return SourceTexts::FindTranslatedTexts(source, macros);
}

class SourceTextsCpp : public testing::TestWithParam<CSourceCase>
{
};
}  // namespace

TEST_P(SourceTextsCpp, FindsWhatTheCodeHandsToTheTable)
{
    EXPECT_EQ(Texts(Scan(GetParam().source)), GetParam().texts);
}

// The rows pin down the lexing. Escapes decode, so \x41 and \101 both give A, and adjacent
// literals join across lines. A macro may hold another macro. Comments, string contents, a '"'
// character literal and the 1'000 digit separator must neither start nor hide a call. Names that
// merely contain Translate are not calls, while a space before the parenthesis still is.
// Declarations and variables give nothing, and raw strings keep their backslashes and quotes.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceTextsCpp,
    testing::Values(
        CSourceCase{"EveryKindOfCall",
                    "a = Translate(\"- Help\");\n"
                    "m_Table.TranslateString(\"Start\", &out);\n"
                    "p->TranslateStringW(\"Stop\"); TranslateToCodepage(\"Exit\");\n"
                    "const char* s = TRANSLATABLE(\"Not enough memory.\");\n",
                    {"- Help", "Start", "Stop", "Exit", "Not enough memory."}},
        CSourceCase{"EscapesAndAdjacentLiterals",
                    "Translate(\"Loading... %.1i%%\");\n"
                    "Translate(\"first line\\n\"\n   \"second \\\"quoted\\\" \\x41\\101\\\\\");\n",
                    {"Loading... %.1i%%", "first line\nsecond \"quoted\" AA\\"}},
        CSourceCase{"StringMacrosInTheText",
                    "#define PAGE \"https://example.com/help/\"\n"
                    "#define SUPPORT \\\n  \"Write to \" PAGE\n"
                    "x = TRANSLATABLE(\"See \" PAGE);\nTranslate(SUPPORT);\n",
                    {"See https://example.com/help/", "Write to https://example.com/help/"}},
        CSourceCase{"CommentsAndLookAlikesAreNoCalls",
                    "// Translate(\"in a line comment\")\n"
                    "/* Translate(\"in a block\n comment\") */\n"
                    "const char* s = \"Translate(\\\"in a string\\\")\";\n"
                    "char q = '\"'; Translate(\"after a quote character\");\n"
                    "int n = 1'000; MyTranslate(\"other function\"); Translate (\"spaced\");\n",
                    {"after a quote character", "spaced"}},
        CSourceCase{"VariablesAndDeclarationsAreLeftOut",
                    "std::string Translate(const std::string& text) override { return ::Translate(text); }\n"
                    "bool TranslateString(const char* text, std::string* pTranslation);\n"
                    "Translate(entry.text); Translate(text.c_str());\n"
                    "#define TRANSLATABLE(text) text\n",
                    {}},
        CSourceCase{"RawStringsAndPrefixes",
                    "Translate(R\"x(raw \\n \"text\")x\"); Translate(u8\"utf\");\n"
                    "auto s = R\"(Translate(\"inside raw\"))\"; Translate(\"after raw\");\n",
                    {"raw \\n \"text\"", "utf", "after raw"}}),
    [](const testing::TestParamInfo<CSourceCase>& info) { return std::string(info.param.name); });

TEST(SourceTextsProblems, TextsTheTableCanNeverHoldAreReported)
{
    const std::vector<CFoundText> found = Scan("Translate(\"Volume: \" + std::to_string(n));\n"
                                               "\n"
                                               "Translate(FormatString(\"%i%%\", n));\n"
                                               "Translate(\"See \" UNKNOWN_PAGE);\n");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].line, 1);
    EXPECT_EQ(found[1].line, 3);
    EXPECT_EQ(found[2].line, 4);
    for (const CFoundText& text : found)
        EXPECT_NE(text.problem, "") << text.text;
    // The problem text names the unresolved macro, so the report points at what is undefined.
    EXPECT_NE(found[2].problem.find("UNKNOWN_PAGE"), std::string::npos) << found[2].problem;
}

TEST(SourceTextsDialogs, CaptionsAndControlTextsOfEveryDialog)
{
    // The script holds decoys that must give nothing: a commented-out CAPTION, texts in
    // VERSIONINFO and STRINGTABLE, empty control texts, and EDITTEXT and ICON, whose first field
    // is not a string. DIALOGEX with BEGIN/END and DIALOG with braces are both read. A doubled
    // quote inside an rc string stands for one quote, and \n decodes to a newline.
    const char* script = "#include <windows.h>\n"
                         "// CAPTION \"commented out\"\n"
                         "1 VERSIONINFO BEGIN VALUE \"ProductName\", \"Not a dialog\" END\n"
                         "162 DIALOGEX 0, 0, 246, 216\n"
                         "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION\n"
                         "CAPTION \"Playlist\"\n"
                         "FONT 8, \"MS Shell Dlg\", 400, 0, 0x1\n"
                         "BEGIN\n"
                         "    DEFPUSHBUTTON   \"OK\",IDOK,68,195,50,14\n"
                         "    CONTROL         \"\",1053,\"SysListView32\",LVS_REPORT,14,16,218,148\n"
                         "    CONTROL         \"5:4 (most LCDs 17-19\"\")\",1012,\"Button\",BS_AUTOCHECKBOX,10,16\n"
                         "    GROUPBOX        \"\",-1,7,7,232,182\n"
                         "    EDITTEXT        1060,1,1,1,1\n"
                         "    ICON            100,-1,1,1,20,20\n"
                         "END\n"
                         "199 DIALOG 0, 0, 211, 86 CAPTION \"Error\" {\n"
                         "    LTEXT \"Two\\nlines\",201,7,7,197,24\n"
                         "}\n"
                         "STRINGTABLE BEGIN 1 \"Tarnholm 3D Screensaver\" END\n";
    const std::vector<CFoundText> found = SourceTexts::FindDialogTexts(script);
    EXPECT_EQ(Texts(found), (std::vector<std::string>{"Playlist", "OK", "5:4 (most LCDs 17-19\")", "Error",
                                                       "Two\nlines"}));
    ASSERT_EQ(found.size(), 5u);
    // Counting the include as the first line, the first dialog's CAPTION sits on the sixth line
    // and the second dialog's LTEXT on the seventeenth; a caption takes the line of its CAPTION
    // statement.
    EXPECT_EQ(found[0].line, 6);
    EXPECT_EQ(found[4].line, 17);
}
