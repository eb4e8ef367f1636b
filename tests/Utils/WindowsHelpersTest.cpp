/*
 * Tests the registry, process, file-size and strings-file helpers against live Windows state. Each
 * registry test works under a CTestKey in HKEY_LOCAL_MACHINE, reads and writes through the
 * helpers, and checks raw types and bytes with SetRaw/GetRaw or the Win32 registry calls. The
 * launch test changes the current user's ScreenSaverIsSecure value and puts it back afterwards.
 * The strings-file tests write a file into a clean folder and mount that folder on the main
 * storage around each LoadStringsFile call, so the loader finds the file by its bare name.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/WindowsHelpers.h"

using SettingsTest::CTestKey;
using SettingsTest::LogLinesSince;
using SettingsTest::LogMark;

namespace
{
// Text of a given length without zero bytes.
std::string Pattern(size_t length)
{
    // The string is sized first and then every byte is overwritten, so it has exactly length
    // characters cycling a to z; for a length of 28 it ends in "ab".
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Waits until a registry value holds the text (a started program writes it).
bool WaitForValue(const std::string& subKey, const std::string& name, const std::string& expected)
{
    // 400 tries 50 ms apart give the started program about 20 seconds; a failed read or a
    // different text simply tries again.
    for (int i = 0; i < 400; ++i)
    {
        std::string value;
        if (ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, name, &value, true) == S_OK && value == expected)
            return true;
        Sleep(50);
    }
    return false;
}
}  // namespace

TEST(RegistryHelpers, ReadsUnterminatedTextsOfEveryLengthWhole)
{
    // Both programs write REG_SZ without the terminating zero: the reader must
    // stop at the length the registry returns (ASan checks it never reads on).
    CTestKey key("UnterminatedStrings");
    // Besides a few short texts, every length from 2047 to 4096 is tried one by one, so the
    // lengths on both sides of 2048 and 4096 bytes are all covered.
    std::vector<size_t> lengths = {1, 2, 15, 16};
    for (size_t length = 2047; length <= 4096; ++length)
        lengths.push_back(length);
    for (size_t length : lengths)
    {
        const std::string text = Pattern(length);
        ASSERT_TRUE(key.SetRaw("Value", REG_SZ, text));
        std::string read;
        // Streaming the length names the failing case among the two thousand tried.
        ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Value", &read, true), S_OK) << length;
        ASSERT_EQ(read, text) << length;
    }
}

TEST(RegistryHelpers, EmptyValueSucceedsAndLeavesTheOutputAsItWas)
{
    CTestKey key("EmptyString");
    ASSERT_TRUE(key.SetRaw("Empty", REG_SZ, std::string()));
    // The output is seeded with "before" to show that a zero-byte REG_SZ returns S_OK yet writes
    // nothing into it.
    std::string read = "before";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Empty", &read, true), S_OK);
    EXPECT_EQ(read, "before");
}

TEST(RegistryHelpers, TextEndsAtItsFirstZeroWithinTheLength)
{
    CTestKey key("TerminatedStrings");
    // Terminated holds its zero inside the stored length; Inner has text after the zero, and the
    // reader drops that text.
    ASSERT_TRUE(key.SetRaw("Terminated", REG_SZ, std::string("abc\0", 4)));
    ASSERT_TRUE(key.SetRaw("Inner", REG_SZ, std::string("abc\0def", 7)));
    std::string read;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Terminated", &read, true), S_OK);
    EXPECT_EQ(read, "abc");
    read.clear();
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Inner", &read, true), S_OK);
    EXPECT_EQ(read, "abc");
}

TEST(RegistryHelpers, EachReaderRefusesTheOtherType)
{
    CTestKey key("Types");
    const DWORD number = 0x12345678;
    // The DWORD's four bytes are stored as raw data in machine byte order.
    ASSERT_TRUE(key.SetRaw("Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)));
    ASSERT_TRUE(key.SetRaw("Text", REG_SZ, "1234"));
    ASSERT_TRUE(key.SetRaw("Expand", REG_EXPAND_SZ, "abc"));

    // Both outputs start as sentinels, so each failed read below is also shown to leave its output
    // untouched.
    DWORD value = 7;
    EXPECT_EQ(ReadRegistryDword(key.Path(), "Number", &value), S_OK);
    EXPECT_EQ(value, number);
    value = 7;
    EXPECT_EQ(ReadRegistryDword(key.Path(), "Text", &value), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, key.Path(), "Missing", &value, false), E_FAIL);
    EXPECT_EQ(value, 7u);

    std::string text = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Number", &text, true), E_FAIL);
    // REG_EXPAND_SZ is refused like REG_DWORD, and a missing subkey fails the same way as a
    // missing value.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Expand", &text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path(), "Missing", &text, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path() + "\\NoSuchKey", "Text", &text, true), E_FAIL);
    EXPECT_EQ(text, "unchanged");
}

TEST(RegistryHelpers, WritesTextsAndCreatesTheKey)
{
    CTestKey key("Written");
    // Two levels below the test key that do not exist yet, so the write has to create them.
    const std::string subKey = key.Path() + "\\Deeper\\Still";
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, subKey, "Text", "3: en", true), S_OK);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, subKey, "Empty", "", true), S_OK);

    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &hKey), ERROR_SUCCESS);
    // size starts at 99, so reading back 0 shows the empty text was stored with no terminating
    // zero.
    DWORD type = 0, size = 99;
    EXPECT_EQ(RegQueryValueExA(hKey, "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 0u);
    RegCloseKey(hKey);

    std::string read;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, "Text", &read, true), S_OK);
    EXPECT_EQ(read, "3: en");
}

TEST(RegistryHelpers, DeletesAValueOnceAndFailsWithoutOne)
{
    CTestKey key("Deleted");
    ASSERT_TRUE(key.SetRaw("Gone", REG_SZ, "x"));
    EXPECT_EQ(DeleteRegistryValue(key.Path(), "Gone"), S_OK);
    DWORD type = 0;
    std::string bytes;
    EXPECT_FALSE(key.GetRaw("Gone", &type, &bytes));
    // The second delete of the same value fails, and so does a delete under a key that does not
    // exist.
    EXPECT_EQ(DeleteRegistryValue(key.Path(), "Gone"), E_FAIL);
    EXPECT_EQ(DeleteRegistryValue(key.Path() + "\\NoSuchKey", "Gone"), E_FAIL);
}

TEST(WindowsHelpers, SixtyFourBitProgramIsNotUnderWow64)
{
    // The assert fails the build on anything but 64-bit pointers, and there IsWow64 must report
    // false.
    static_assert(sizeof(void*) == 8, "both builds make 64-bit programs");
    EXPECT_FALSE(IsWow64());
}

TEST(WindowsHelpers, ProcessorClockIsPlausible)
{
    // The bounds of 100 MHz and 20 GHz only catch a broken measurement; any real processor falls
    // between them.
    const int mhz = MeasureCpuClock();
    EXPECT_GT(mhz, 100);
    EXPECT_LT(mhz, 20000);
}

TEST(WindowsHelpers, FileSizeByName)
{
    TestFiles::MakeCleanFolder("sizes");
    ASSERT_TRUE(TestFiles::WriteFile("sizes\\file.bin", std::string(1234, 'x')));
    bool bFound = false;
    EXPECT_EQ(GetFileSizeByName("sizes\\file.bin", &bFound), 1234);
    EXPECT_TRUE(bFound);
    EXPECT_EQ(GetFileSizeByName("sizes\\missing.bin", &bFound), 0);
    EXPECT_FALSE(bFound);
}

TEST(WindowsHelpers, LaunchProcessStartsProgramsDirectlyAndThroughTheShell)
{
    // A secure screensaver asks the outside helper library first; where it
    // is not installed (as here) both roads still work.
    const char* const desktop = "Control Panel\\Desktop";
    // The user's current value is saved first, so after the loop it can be restored if it existed
    // or deleted if it did not.
    std::string secureBefore;
    const bool bHadSecure =
        ReadRegistryString(HKEY_CURRENT_USER, desktop, "ScreenSaverIsSecure", &secureBefore, false) == S_OK;
    // Both settings are tried, so each launch road runs with the screensaver marked secure and not
    // secure.
    for (const char* secure : {"0", "1"})
    {
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, desktop, "ScreenSaverIsSecure", secure, false), S_OK);
        CTestKey key(std::string("Launched") + secure);
        const std::string target = "HKLM\\" + key.Path();
        // The direct road gets an empty program and the whole command line; the shell road gets
        // the program and its arguments apart. The returned flag is checked at once, but the
        // values are waited for below because the started reg.exe writes them in its own time.
        EXPECT_TRUE(LaunchProcess("", "reg.exe add \"" + target + "\" /v Direct /d yes /f", false)) << secure;
        EXPECT_TRUE(LaunchProcess("reg.exe", "add \"" + target + "\" /v Shell /d yes /f", true)) << secure;
        EXPECT_TRUE(WaitForValue(key.Path(), "Direct", "yes")) << secure;
        EXPECT_TRUE(WaitForValue(key.Path(), "Shell", "yes")) << secure;

        // A program that cannot be found makes both roads return false.
        EXPECT_FALSE(LaunchProcess("", "no-such-program-anywhere.exe", false)) << secure;
        EXPECT_FALSE(LaunchProcess("no-such-program-anywhere.exe", "", true)) << secure;
    }
    // Restoring runs once after both passes; an assertion failure inside the loop skips it.
    if (bHadSecure)
        WriteRegistryString(HKEY_CURRENT_USER, desktop, "ScreenSaverIsSecure", secureBefore, false);
    else
        DeleteRegistryValue(HKEY_CURRENT_USER, desktop, "ScreenSaverIsSecure", false);
}

namespace
{
// One case: the file's bytes and the exact lines LoadStringsFile must produce; name becomes the
// test's name.
struct CLinesCase
{
    const char* name;
    std::string contents;
    std::vector<std::string> lines;
};

class StringsFile : public testing::TestWithParam<CLinesCase>
{
};
}  // namespace

TEST_P(StringsFile, SplitsAtEveryLineBreakCharacter)
{
    TestFiles::MakeCleanFolder("strings");
    ASSERT_TRUE(TestFiles::WriteFile("strings\\lines.txt", GetParam().contents));
    Storage::CDiskStorage folder("strings");
    // The folder is mounted only for the load and removed right after, before the result is
    // checked.
    Storage::GetMainStorage()->AddStorage(&folder, true);
    // The vector starts non-empty to show that a successful load replaces its contents rather than
    // appending to them.
    std::vector<std::string> lines = {"old"};
    LoadStringsFile("lines.txt", &lines);
    Storage::GetMainStorage()->RemoveStorage(&folder);
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringsFile,
    testing::Values(CLinesCase{"CrLf", "A\r\nB", {"A", "", "B"}}, CLinesCase{"Lf", "A\nB\n", {"A", "B", ""}},
                    CLinesCase{"OneLine", "leaf01", {"leaf01"}}, CLinesCase{"LoneCr", "\r", {"", ""}},
                    CLinesCase{"ZeroInside", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}}),
    [](const testing::TestParamInfo<CLinesCase>& info) { return std::string(info.param.name); });

TEST(StringsFileFailure, MissingOrEmptyFileLogsOnceAndKeepsTheLines)
{
    TestFiles::MakeCleanFolder("strings-empty");
    ASSERT_TRUE(TestFiles::WriteFile("strings-empty\\empty.txt", ""));
    Storage::CDiskStorage folder("strings-empty");
    Storage::GetMainStorage()->AddStorage(&folder, true);
    for (const char* name : {"empty.txt", "missing.txt"})
    {
        // "kept" shows that a failed load leaves the vector alone; an empty file and a missing
        // file both log the same single error line.
        std::vector<std::string> lines = {"kept"};
        const size_t mark = LogMark();
        LoadStringsFile(name, &lines);
        EXPECT_EQ(lines, std::vector<std::string>{"kept"});
        EXPECT_EQ(LogLinesSince(mark),
                  std::vector<std::string>{std::string("Error: Failed to open strings file name \"") + name + "\"."});
    }
    Storage::GetMainStorage()->RemoveStorage(&folder);
}
