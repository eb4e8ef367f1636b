/*
 * Covers the formatting helpers and two file helpers: the length limit of FormatString, the ten
 * rotating buffers behind FormatTempString, which strings count as numeric, the folder of the
 * running program and whether a path exists.
 */
#include <windows.h>

#include <string>

#include "TestSupport/GTest.h"
#include "Utils/FileUtils.h"
#include "Utils/FormatString.h"

TEST(FormatString, KeepsUpTo4090CharactersAndRefusesLonger)
{
    const struct
    {
        size_t length;
        size_t expected;
    } cases[] = {{1, 1}, {4089, 4089}, {4090, 4090}, {4091, 0}, {5000, 0}};
    for (const auto& c : cases)
    {
        const std::string text(c.length, 'q');
        EXPECT_EQ(FormatString("%s", text.c_str()).size(), c.expected) << c.length;
    }
    EXPECT_EQ(FormatString("%s", ""), "");
    EXPECT_EQ(FormatString("%u: %f", 1u, 0.5f), "1: 0.500000");
    EXPECT_EQ(FormatString("%02u:%04u", 7u, 42u), "07:0042");
}

TEST(FormatString, TempStringsRotateThroughTenBuffers)
{
    const char* first = FormatTempString("%d", 0);
    for (int i = 1; i < 10; ++i)
        EXPECT_NE(FormatTempString("%d", i), first);
    EXPECT_STREQ(first, "0");
    // The eleventh call reuses the first buffer, so the pointer kept from the first call now reads
    // "10".
    EXPECT_EQ(FormatTempString("%d", 10), first);
    EXPECT_STREQ(first, "10");

    const std::string longText(20000, 'z');
    // A longer result is cut to 14997 characters instead of being refused, unlike FormatString.
    EXPECT_EQ(strlen(FormatTempString("%s", longText.c_str())), 14997u);
}

TEST(FormatString, NumericStrings)
{
    const struct
    {
        const char* text;
        bool numeric;
    } cases[] = {{"0", true}, {"1234567890", true}, {"", false}, {"12a", false}, {"-1", false}, {" 1", false},
                 {"1.5", false}, {"\xB2", false}};
    // Only a non-empty run of the digits 0 to 9 counts as numeric; signs, blanks, a decimal point
    // and bytes above 127 do not.
    for (const auto& c : cases)
        EXPECT_EQ(IsNumericString(c.text), c.numeric) << c.text;
}

TEST(FileUtils, ExecutableFolderEndsWithBackslashAndHoldsTheProgram)
{
    char folder[MAX_PATH];
    GetExecutableFolder(folder, sizeof(folder));
    const std::string text = folder;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\\');

    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    // The folder must be the module path up to and including its last backslash, with no backslash
    // after it.
    EXPECT_EQ(std::string(module).substr(0, text.size()), text);
    EXPECT_EQ(std::string(module).find('\\', text.size()), std::string::npos);

    char tiny[4];
    GetExecutableFolder(tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "");  // too small for the path: nothing rather than a wrong folder
}

TEST(FileUtils, FileExistsForFilesAndFolders)
{
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    EXPECT_TRUE(GetFileExists(module));
    // A folder counts as existing, not only a file.
    EXPECT_TRUE(GetFileExists("."));
    EXPECT_FALSE(GetFileExists("no-such-file.bin"));
}
