/*
 * Checks CLanguageTable against the language document stored as a resource of this test program,
 * against broken documents, and against every text the programs' sources pass for translation. A
 * table is loaded from a file path or, when that fails, from a resource id. SetLanguage and
 * SetTextBlock then choose what TranslateString and its wide and code-page forms look up, and an
 * unknown text comes back unchanged and is logged. The document checks parse the same resource
 * with TinyXML and test each translation's code page and placeholders. The coverage check reads
 * the sources from the folder named by TARNHOLM_SOURCE_ROOT.
 */
#include <windows.h>

#include <tinyxml.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "SourceTexts.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"

using SettingsTest::LogLinesSince;
using SettingsTest::LogMark;

namespace
{
// Resources of this test program: the shipped table and a broken one.
const int ShippedTable = 111;
const int BrokenTable = 112;
// No resource has this id, so a Load given it has nothing to fall back on.
const int MissingTable = 999;

// Reads an RT_RCDATA resource (type 10) of this program as raw bytes, taking the length from
// SizeofResource, since the data need not end with a zero; the result is empty when the resource
// is missing.
std::string ResourceText(int id)
{
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
    if (!hInfo)
        return std::string();
    HGLOBAL hData = LoadResource(nullptr, hInfo);
    return std::string(static_cast<const char*>(LockResource(hData)), SizeofResource(nullptr, hInfo));
}

class LanguageTable : public testing::Test
{
protected:
    // Every case starts from the shipped table loaded from the resource alone, with an empty file
    // path.
    void SetUp() override { ASSERT_TRUE(m_Table.Load("", ShippedTable)); }

    // A missing translation fails the case but still returns what TranslateString left in
    // translation, which for an unknown text is the source text, so the comparison that follows
    // shows the difference.
    std::string Translated(const char* text)
    {
        std::string translation;
        EXPECT_TRUE(m_Table.TranslateString(text, &translation)) << text;
        return translation;
    }

    CLanguageTable m_Table;
};
}  // namespace

TEST_F(LanguageTable, HelpOverlayTextComesBackInGerman)
{
    ASSERT_TRUE(m_Table.SetLanguage("de"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    EXPECT_EQ(Translated("- Help"), "- Hilfe");
    // Code page 1252: o with diaeresis is one byte.
    EXPECT_EQ(Translated("- Open settings"), "- Einstellungen \xF6"
                                             "ffnen");
    // The code page follows the current language: 1252 for German here, and 1251 for Russian in
    // the next case.
    EXPECT_EQ(m_Table.GetCodepage(), 1252u);
}

TEST_F(LanguageTable, RussianComesBackInCodePage1251)
{
    ASSERT_TRUE(m_Table.SetLanguage("ru"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    EXPECT_EQ(Translated("- Help"), "- \xCF\xEE\xEC\xEE\xF9\xFC");
    EXPECT_EQ(m_Table.GetCodepage(), 1251u);
    EXPECT_EQ(m_Table.GetLanguageTag(), "ru");
    EXPECT_EQ(m_Table.GetLanguageName(), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");  // UTF-8
    EXPECT_EQ(m_Table.TranslateToCodepage("- Help"), "- \xCF\xEE\xEC\xEE\xF9\xFC");
}

TEST_F(LanguageTable, UnknownTextLogsOnceAndStaysEnglish)
{
    ASSERT_TRUE(m_Table.SetLanguage("fr"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    std::string translation;
    // The mark is taken right before the call, so only the one line that the call logs is
    // compared; the '%' in the text appears literally in that line.
    const size_t mark = LogMark();
    EXPECT_FALSE(m_Table.TranslateString("No such text 100%", &translation));
    EXPECT_EQ(translation, "No such text 100%");
    EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"Can't translate string \"No such text 100%\""});
}

TEST_F(LanguageTable, PlaceholdersSurviveForFormatting)
{
    ASSERT_TRUE(m_Table.SetLanguage("fr"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    // The translation keeps the printf conversions of its tag so that it can go to FormatString:
    // %.1i with 42 gives "42", and %% gives a single '%'.
    const std::string format = Translated("Loading... %.1i%%");
    EXPECT_EQ(format, "Chargement... %.1i%%");
    EXPECT_EQ(FormatString(format.c_str(), 42), "Chargement... 42%");
}

TEST_F(LanguageTable, LineBreaksInTagsAndTexts)
{
    ASSERT_TRUE(m_Table.SetLanguage("de"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    // The tag holds a real line break; only the first line of the translation, up to and including
    // the break, is compared.
    const std::string text =
        Translated("Could not find any compatible Direct3D devices.\nPlease refer to https://www.velmora.com/help/");
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Es wurde kein kompatibles Direct3D-Ger\xE4t gefunden.\n");
}

TEST_F(LanguageTable, UnknownLanguageOrBlockKeepsTheCurrentOne)
{
    ASSERT_TRUE(m_Table.SetLanguage("de"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver Settings Dialog"));
    // Language tags are case-sensitive, so "DE" is refused although "de" exists. A refused
    // language or block leaves the earlier choice in place, as the last two checks show.
    EXPECT_FALSE(m_Table.SetLanguage("xx"));
    EXPECT_FALSE(m_Table.SetLanguage("DE"));
    EXPECT_FALSE(m_Table.SetTextBlock("No such block"));
    EXPECT_EQ(m_Table.GetLanguageTag(), "de");
    EXPECT_EQ(Translated("Cancel"), "Abbrechen");
}

TEST_F(LanguageTable, FirstLanguageAndBlockAreCurrentAfterLoading)
{
    // Without any call to SetLanguage, the document's first language is current, which is Russian
    // here.
    EXPECT_EQ(m_Table.GetLanguageTag(), "ru");
    EXPECT_EQ(Translated("Cancel"), "\xCE\xF2\xEC\xE5\xED\xE0");  // the settings block comes first
}

TEST_F(LanguageTable, WideTranslations)
{
    ASSERT_TRUE(m_Table.SetLanguage("fr"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver"));
    EXPECT_EQ(m_Table.TranslateStringW("- Help"), u"- Aide");
    EXPECT_EQ(m_Table.TranslateStringW("Stop"), u"Arr\u00EAter");
    // A text without a translation comes back from the wide form as u"translate me!", not as the
    // source text that TranslateString gives.
    EXPECT_EQ(m_Table.TranslateStringW("No such text"), u"translate me!");
    EXPECT_EQ(m_Table.TranslateToCodepage("Stop"), "Arr\xEAter");
}

TEST_F(LanguageTable, DialogAndItsDirectChildrenAreTranslated)
{
    ASSERT_TRUE(m_Table.SetLanguage("de"));
    ASSERT_TRUE(m_Table.SetTextBlock("Screensaver Settings Dialog"));
    HWND hDialog =
        CreateWindowExA(0, "STATIC", "Playlist", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hDialog, nullptr) << GetLastError();
    HWND hOk = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD, 0, 0, 50, 20, hDialog, nullptr, nullptr, nullptr);
    HWND hEmpty = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 30, 50, 20, hDialog, nullptr, nullptr, nullptr);
    HWND hGroup = CreateWindowExA(0, "BUTTON", "Options", WS_CHILD | BS_GROUPBOX, 60, 0, 100, 80, hDialog, nullptr,
                                  nullptr, nullptr);
    HWND hInner = CreateWindowExA(0, "BUTTON", "Remove", WS_CHILD, 5, 5, 50, 20, hGroup, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hOk && hEmpty && hGroup && hInner);

    // The empty static child is looked up too and logs one line. hInner belongs to the group box,
    // not to the dialog, so it keeps its English text.
    const size_t mark = LogMark();
    m_Table.TranslateDialog(hDialog);
    char text[256];
    GetWindowTextA(hDialog, text, sizeof(text));
    EXPECT_STREQ(text, "Wiedergabeliste");
    GetWindowTextA(hOk, text, sizeof(text));
    EXPECT_STREQ(text, "Abbrechen");
    GetWindowTextA(hGroup, text, sizeof(text));
    EXPECT_STREQ(text, "Optionen");
    GetWindowTextA(hInner, text, sizeof(text));
    EXPECT_STREQ(text, "Remove");  // only direct children
    EXPECT_EQ(LogLinesSince(mark), std::vector<std::string>{"Can't translate string \"\""});
    DestroyWindow(hDialog);
}

TEST(LanguageTableGlobal, ProgramTableStartsInEnglish)
{
    // Uses the program-wide table that Translate reads, which starts in English. The language is
    // set back to English at the end so that later cases find it unchanged.
    ASSERT_TRUE(LoadLanguageTable(ShippedTable));
    EXPECT_EQ(GetLanguageTable()->GetLanguageTag(), "en");
    ASSERT_TRUE(GetLanguageTable()->SetTextBlock("Screensaver"));
    EXPECT_EQ(Translate("- Mute"), "- Mute");
    ASSERT_TRUE(GetLanguageTable()->SetLanguage("de"));
    EXPECT_EQ(Translate(std::string("- Mute")), "- Stummschalten");
    GetLanguageTable()->SetLanguage("en");
}

// --- The shipped document ----------------------------------------------------------

namespace
{
// Collects the printf conversions in order, %% included: "Loading... %.1i%%" gives {"%.1i", "%%"}.
// Comparing the two lists checks the order as well as the count.
std::vector<std::string> Placeholders(const std::string& text)
{
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// True when the UTF-8 text has an exact form in the code page.
bool FitsCodepage(const std::string& utf8, UINT codepage)
{
    // A length of -1 converts the terminating zero too, so count includes it. MB_ERR_INVALID_CHARS
    // makes malformed UTF-8 return 0, which counts as not fitting.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    if (count <= 0)
        return false;
    std::vector<WCHAR> wide(count);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, wide.data(), count);
    BOOL bDefaultUsed = FALSE;
    char bytes[4096];
    // WC_NO_BEST_FIT_CHARS stops a look-alike substitute from passing, and bDefaultUsed reports a
    // character the code page lacks. A text needing more than 4096 bytes makes written 0 and also
    // fails.
    const int written = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, wide.data(), count, bytes, sizeof(bytes),
                                            nullptr, &bDefaultUsed);
    return written > 0 && !bDefaultUsed;
}
}  // namespace

TEST(LanguageDocument, EveryTextHasAFaithfulTranslationInEveryLanguage)
{
    TiXmlDocument document;
    const std::string text = ResourceText(ShippedTable);
    // The document must begin with the UTF-8 byte-order mark; this is checked before it is parsed.
    ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "UTF-8 with a byte-order mark";
    document.Parse(text.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* pRoot = document.FirstChildElement("Root");
    ASSERT_NE(pRoot, nullptr);

    const std::map<std::string, UINT> expectedLanguages = {{"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};
    std::map<std::string, UINT> languages;
    for (const TiXmlElement* p = pRoot->FirstChildElement("Languages")->FirstChildElement("Language"); p;
         p = p->NextSiblingElement("Language"))
        languages[p->Attribute("Tag")] = static_cast<UINT>(atoi(p->Attribute("Codepage")));
    // The document must hold exactly these four languages with these code pages, so a language
    // added to it must also be added to expectedLanguages.
    ASSERT_EQ(languages, expectedLanguages);

    std::set<std::string> blocks;
    for (const TiXmlElement* pBlock = pRoot->FirstChildElement("TextBlock"); pBlock;
         pBlock = pBlock->NextSiblingElement("TextBlock"))
    {
        const std::string blockName = pBlock->Attribute("Tag");
        blocks.insert(blockName);
        std::set<std::string> tags;
        for (const TiXmlElement* pVar = pBlock->FirstChildElement("Var"); pVar; pVar = pVar->NextSiblingElement("Var"))
        {
            const std::string tag = pVar->Attribute("Tag");
            // A Var tag may appear only once within a block; because tags is rebuilt for each
            // block, the same tag may appear in another block.
            EXPECT_TRUE(tags.insert(tag).second) << blockName << ": twice: " << tag;
            std::map<std::string, std::string> strings;
            for (const TiXmlElement* pString = pVar->FirstChildElement("String"); pString;
                 pString = pString->NextSiblingElement("String"))
            {
                const std::string lang = pString->Attribute("Lang");
                const std::string translation = pString->Attribute("Text");
                EXPECT_TRUE(strings.emplace(lang, translation).second) << tag << ": two for " << lang;
                // This is asserted, not just expected, before languages[lang] is read, because
                // operator[] would otherwise add the unknown language with code page 0.
                ASSERT_TRUE(languages.count(lang)) << tag << ": unknown language " << lang;
                EXPECT_TRUE(FitsCodepage(translation, languages[lang])) << lang << ": " << translation;
                EXPECT_EQ(Placeholders(translation), Placeholders(tag)) << lang << ": " << translation;
                // An empty tag needs an empty translation, and a non-empty tag needs a non-empty
                // one.
                EXPECT_EQ(translation.empty(), tag.empty()) << tag;
            }
            // Each Var needs one String per known language, and the English one must repeat the
            // tag word for word.
            EXPECT_EQ(strings.size(), languages.size()) << tag;
            EXPECT_EQ(strings["en"], tag);
        }
    }
    // A block added to or missing from the document fails this.
    EXPECT_EQ(blocks, (std::set<std::string>{"Screensaver", "Screensaver Settings Dialog"}));
}

TEST(LanguageDocument, LanguagesCarryTheirOwnNames)
{
    CLanguageTable table;
    ASSERT_TRUE(table.Load("", ShippedTable));
    // UTF-8, as the document writes them.
    const std::map<std::string, std::string> names = {
        {"ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
        {"en", "English"},
        {"de", "Deutsch"},
        {"fr", "Fran\xC3\xA7"
               "ais"}};
    for (const auto& name : names)
    {
        ASSERT_TRUE(table.SetLanguage(name.first.c_str()));
        EXPECT_EQ(table.GetLanguageName(), name.second);
    }
}

TEST(LanguageDocument, TheTableFindsEveryTextOfBothBlocksInEveryLanguage)
{
    // Read with the table's own lookup, so that a tag the parser reads
    // differently from the code's text (line breaks, quotes) shows here.
    TiXmlDocument document;
    document.Parse(ResourceText(ShippedTable).c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    CLanguageTable table;
    ASSERT_TRUE(table.Load("", ShippedTable));
    size_t texts = 0;
    for (const TiXmlElement* pBlock = document.FirstChildElement("Root")->FirstChildElement("TextBlock"); pBlock;
         pBlock = pBlock->NextSiblingElement("TextBlock"))
    {
        ASSERT_TRUE(table.SetTextBlock(pBlock->Attribute("Tag")));
        for (const TiXmlElement* pVar = pBlock->FirstChildElement("Var"); pVar; pVar = pVar->NextSiblingElement("Var"))
        {
            const std::string tag = pVar->Attribute("Tag");
            ++texts;
            // Every language must find every tag of every block, and English must return the tag
            // unchanged.
            for (const char* language : {"ru", "en", "de", "fr"})
            {
                ASSERT_TRUE(table.SetLanguage(language));
                std::string translation;
                EXPECT_TRUE(table.TranslateString(tag.c_str(), &translation)) << language << ": " << tag;
                if (std::string(language) == "en")
                {
                    EXPECT_EQ(translation, tag);
                }
            }
        }
    }
    // Guards against a document read as empty, where the loops would pass without checking
    // anything.
    EXPECT_GT(texts, 0u);
}

// --- Missing and broken documents -------------------------------------------------

namespace
{
// One broken-document case: a name that serves as both file name and case name, and a function
// that builds the document text from the shipped one.
struct CBrokenDocument
{
    const char* name;
    std::function<std::string(const std::string& shipped)> make;
};

class BrokenLanguageFile : public testing::TestWithParam<CBrokenDocument>
{
};

// Keeps the text up to the marker's start plus offset, or the whole text when the marker is
// absent. Example: the marker "</Root>" with offset 4 leaves the document ending in "</Ro".
std::string CutAt(const std::string& text, const std::string& marker, int offset)
{
    const size_t pos = text.find(marker);
    return pos == std::string::npos ? text : text.substr(0, pos + offset);
}

// A table that would load, with something inserted after its languages.
std::string WithAfterLanguages(const std::string& shipped, const std::string& inserted)
{
    // 12 is the length of "</Languages>", so the insertion lands right after that closing tag and
    // the rest of the shipped document follows unchanged.
    const size_t pos = shipped.find("</Languages>");
    return pos == std::string::npos ? shipped : shipped.substr(0, pos + 12) + inserted + shipped.substr(pos + 12);
}

// The parser recurses once per level: 20,000 levels overflow any stack.
std::string Nested(int depth)
{
    // A depth of 20000 gives 20000 opening and 20000 closing tags, 140000 characters in all.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The parser looks every attribute up among those before it.
std::string ManyAttributes(int count)
{
    // Each attribute is named aN with an empty value, so no two names are the same.
    std::string text = "<Var Tag=\"x\"";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}
}  // namespace

TEST_P(BrokenLanguageFile, LeavesTheTableEmptyWithOneLine)
{
    // Each case writes its own file, named after the case, into a freshly emptied folder, so no
    // file from an earlier case is read.
    TestFiles::MakeCleanFolder("languages");
    const std::string path = std::string("languages\\") + GetParam().name + ".xml";
    ASSERT_TRUE(TestFiles::WriteFile(path, GetParam().make(ResourceText(ShippedTable))));

    CLanguageTable table;
    // Loading the good table first shows that a failed Load also drops the table it held before.
    ASSERT_TRUE(table.Load("", ShippedTable));  // a table that worked before
    const size_t mark = LogMark();
    // MissingTable gives Load no resource to fall back on, so the broken file alone decides the
    // outcome.
    EXPECT_FALSE(table.Load(path.c_str(), MissingTable));
    std::string translation;
    EXPECT_FALSE(table.TranslateString("- Help", &translation));
    EXPECT_EQ(translation, "- Help");
    EXPECT_EQ(table.GetLanguageTag(), "");
    const std::vector<std::string> lines = LogLinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    // Only the first 31 characters are compared, so the rest of the line may differ from case to
    // case.
    EXPECT_EQ(lines[0].compare(0, 31, "Error: CLanguageTable::Load fou"), 0) << lines[0];
}

// The case names become test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenLanguageFile,
    testing::Values(
        CBrokenDocument{"Empty", [](const std::string&) { return std::string(); }},
        CBrokenDocument{"ByteOrderMarkOnly", [](const std::string&) { return std::string("\xEF\xBB\xBF"); }},
        CBrokenDocument{"CutInTheDeclaration", [](const std::string& s) { return s.substr(0, 20); }},
        CBrokenDocument{"CutInALanguage", [](const std::string& s) { return CutAt(s, "Name=\"Deutsch", 8); }},
        CBrokenDocument{"CutAfterTheLanguages", [](const std::string& s) { return CutAt(s, "</Languages>", 12); }},
        CBrokenDocument{"CutInAVar", [](const std::string& s) { return CutAt(s, "Text=\"- Hilfe", 9); }},
        CBrokenDocument{"CutInTheEndTag", [](const std::string& s) { return CutAt(s, "</Root>", 4); }},
        CBrokenDocument{"NotXml", [](const std::string&) { return std::string("Languages, but not XML"); }},
        CBrokenDocument{"BinaryZeros", [](const std::string&) { return std::string("<Root>\0\0\0<Lang", 15); }},
        CBrokenDocument{"NoRoot", [](const std::string&) { return std::string("<Other><Languages/></Other>"); }},
        CBrokenDocument{"NoLanguages", [](const std::string&) { return std::string("<Root><TextBlock/></Root>"); }},
        CBrokenDocument{"EmptyLanguages", [](const std::string&) { return std::string("<Root><Languages/></Root>"); }},
        CBrokenDocument{"NestedTwentyThousandDeep",
                        [](const std::string& s) { return WithAfterLanguages(s, Nested(20000)); }},
        CBrokenDocument{"AHundredThousandAttributes",
                        [](const std::string& s) { return WithAfterLanguages(s, ManyAttributes(100000)); }},
        CBrokenDocument{"LargerThanAFewMiB",
                        [](const std::string& s) {
                            // 4 << 20 is 4194304 characters, placed inside an XML comment.
                            return WithAfterLanguages(s, "<!--" + std::string(4 << 20, 'x') + "-->");
                        }}),
    [](const testing::TestParamInfo<CBrokenDocument>& info) { return std::string(info.param.name); });

TEST(BrokenLanguageResource, BrokenOrMissingResourceLeavesTheTableEmptyWithOneLine)
{
    // With no file path, Load uses only the resource, which here is either broken or absent.
    for (int id : {BrokenTable, MissingTable})
    {
        CLanguageTable table;
        const size_t mark = LogMark();
        EXPECT_FALSE(table.Load("", id));
        EXPECT_EQ(LogLinesSince(mark).size(), 1u) << id;
        std::string translation;
        EXPECT_FALSE(table.TranslateString("Start", &translation));
        EXPECT_EQ(translation, "Start");
        EXPECT_EQ(LogLinesSince(mark).size(), 1u) << "an empty table translates silently";
    }
}

TEST(BrokenLanguageResource, BrokenFileFallsBackToTheProgramsOwnTable)
{
    TestFiles::MakeCleanFolder("languages-fallback");
    // An unfinished document sits in the file, with a good resource behind it.
    ASSERT_TRUE(TestFiles::WriteFile("languages-fallback\\Languages.xml", "<Root><Languages>"));
    CLanguageTable table;
    const size_t mark = LogMark();
    // The fallback succeeds but logs exactly one warning; the current language, Russian, shows
    // that the resource was loaded.
    ASSERT_TRUE(table.Load("languages-fallback\\Languages.xml", ShippedTable));
    const std::vector<std::string> lines = LogLinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].compare(0, 8, "Warning:"), 0) << lines[0];
    EXPECT_EQ(table.GetLanguageTag(), "ru");
}

TEST(BrokenLanguageResource, AGoodFileWinsOverTheResource)
{
    TestFiles::MakeCleanFolder("languages-file");
    ASSERT_TRUE(TestFiles::WriteFile(
        "languages-file\\Languages.xml",
        "<Root><Languages><Language Tag=\"xx\" Codepage=\"1252\" Name=\"Test\"/></Languages>"
        "<TextBlock Tag=\"Block\"><Var Tag=\"Start\"><String Lang=\"xx\" Text=\"Go\"/></Var></TextBlock></Root>"));
    CLanguageTable table;
    // A good file is loaded instead of the resource, not merged with it: the file's only language
    // is xx, so "de" from the resource is refused.
    ASSERT_TRUE(table.Load("languages-file\\Languages.xml", ShippedTable));
    std::string translation;
    EXPECT_TRUE(table.TranslateString("Start", &translation));
    EXPECT_EQ(translation, "Go");
    EXPECT_FALSE(table.SetLanguage("de"));
}

// --- Every text the programs translate --------------------------------------------

namespace
{
// One source file of a program, with the text block that must hold translations of its texts.
struct CProgramSource
{
    const char* path;   // from the root of the sources on the build machine
    const char* block;  // the text block the program that shows its texts selects
};

// Listed by the build: every source of both programs.
const CProgramSource s_ProgramSources[] = {
#include "ProgramSources.inc"
};

// The root of the sources on the build machine, which ctest names.
std::string SourceRoot()
{
    char root[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA("TARNHOLM_SOURCE_ROOT", root, sizeof(root));
    // The result is empty when the variable is unset or does not fit in MAX_PATH; in that case
    // GetEnvironmentVariableA returns the size it would need.
    return length > 0 && length < sizeof(root) ? std::string(root) : std::string();
}

// The build machine's files are drive Z: under Wine.
std::string WindowsPath(const std::string& root, const std::string& path)
{
    // Example: the root "/build/src" and the path "Utils/Log.cpp" give
    // "Z:\build\src\Utils\Log.cpp".
    std::string windowsPath = "Z:" + root + "/" + path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    return windowsPath;
}

bool IsResourceScript(const std::string& path)
{
    auto endsWith = [&path](const std::string& end) {
        return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
    };
    // Resource scripts end in .rc or .rc.in, as in "Dialog.rc.in"; they are scanned for dialog
    // texts instead of string macros.
    return endsWith(".rc") || endsWith(".rc.in");
}
}  // namespace

TEST(LanguageCoverage, EveryTextTheProgramsTranslateIsInTheirBlockInEveryLanguage)
{
    const std::string root = SourceRoot();
    ASSERT_FALSE(root.empty()) << "TARNHOLM_SOURCE_ROOT names no folder (ctest sets it)";
    std::vector<std::string> sources;
    SourceTexts::StringMacros macros;
    // The first pass reads every source and gathers the string macros of all non-resource files
    // into one map, since a file may use a macro defined in another.
    for (const CProgramSource& source : s_ProgramSources)
    {
        sources.push_back(TestFiles::ReadFile(WindowsPath(root, source.path)));
        // An empty file is taken to mean it could not be read.
        ASSERT_FALSE(sources.back().empty()) << "cannot read " << source.path;
        if (!IsResourceScript(source.path))
            SourceTexts::CollectStringMacros(sources.back(), &macros);
    }

    CLanguageTable table;
    ASSERT_TRUE(table.Load("", ShippedTable));
    std::map<std::string, size_t> textsPerBlock;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const CProgramSource& source = s_ProgramSources[i];
        // A file's own string macros win over those of the same name elsewhere.
        SourceTexts::StringMacros fileMacros = macros;
        SourceTexts::CollectStringMacros(sources[i], &fileMacros);
        // Resource scripts are scanned for dialog texts, and the other files for texts passed to
        // translation, with their macros resolved.
        const std::vector<SourceTexts::CFoundText> texts =
            IsResourceScript(source.path) ? SourceTexts::FindDialogTexts(sources[i])
                                          : SourceTexts::FindTranslatedTexts(sources[i], fileMacros);
        for (const SourceTexts::CFoundText& text : texts)
        {
            const std::string where = std::string(source.path) + ":" + std::to_string(text.line) + ": \"" +
                                      text.text + "\"";
            // A text is counted before the problem check, so one that the scanner flags still
            // counts toward its block.
            ++textsPerBlock[source.block];
            if (!text.problem.empty())
            {
                ADD_FAILURE() << where << " " << text.problem;
                continue;
            }
            // The block is chosen for each text; a block name in the source list that the table
            // lacks stops the whole check.
            ASSERT_TRUE(table.SetTextBlock(source.block)) << source.block;
            std::string missing;
            for (const char* language : {"ru", "en", "de", "fr"})
            {
                ASSERT_TRUE(table.SetLanguage(language));
                std::string translation;
                if (!table.TranslateString(text.text.c_str(), &translation))
                    missing += std::string(" ") + language;
            }
            // missing lists each language that lacks the text, as in " de fr"; an empty list means
            // all four languages have it.
            EXPECT_EQ(missing, "") << where << " lacks these languages in the block \"" << source.block << "\"";
        }
    }
    // The screensaver program translates texts today; a scan that finds
    // none has stopped seeing them.
    EXPECT_GT(textsPerBlock["Screensaver"], 0u);
}
