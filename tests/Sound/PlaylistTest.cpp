// The playlist text and list files, on the CPU with real files in the
// working folder: the rules of the format, the settings program's example,
// and damaged lists.
#include "Sound/Playlist.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

using namespace SoundTest;

namespace
{
// Each test starts from a freshly emptied "lists" folder holding a.mp3 and b.ogg, with here.wav in
// the working folder. m_A and m_B are the full paths that resolved entries are expected to equal.
class Playlist : public testing::Test
{
protected:
    void SetUp() override
    {
        TestFiles::MakeCleanFolder("lists");
        TestFiles::WriteFile("lists/a.mp3", "a");
        TestFiles::WriteFile("lists/b.ogg", "b");
        TestFiles::WriteFile("here.wav", "c");
        // The trailing backslash lets folder plus file name form a path, which is how the relative
        // cases below are expected to resolve.
        m_Folder = WorkPath("lists") + "\\";
        m_A = m_Folder + "a.mp3";
        m_B = m_Folder + "b.ogg";
    }
    std::vector<std::string> Entries(const CPlaylist& list)
    {
        std::vector<std::string> v;
        for (size_t i = 0; i < list.GetCount(); ++i)
            v.push_back(list.GetEntry(i));
        return v;
    }
    std::string m_Folder, m_A, m_B;
};

TEST_F(Playlist, TheSettingsProgramsExampleKeepsTwoEntriesAndWritesThemBack)
{
    CPlaylist list;
    // Comment and blank lines give no entry. ToText writes each entry on its own line ending in a
    // line feed, so the text parses back to the same entries, and an empty list writes nothing.
    EXPECT_TRUE(list.Parse(m_A + "\n#comment\n\n" + m_B + "\n", ""));
    EXPECT_EQ((std::vector<std::string>{m_A, m_B}), Entries(list));
    std::string text;
    list.ToText(&text);
    EXPECT_EQ(m_A + "\n" + m_B + "\n", text);
    CPlaylist again;
    EXPECT_TRUE(again.Parse(text, ""));
    EXPECT_EQ(Entries(list), Entries(again));
    std::string empty;
    CPlaylist none;
    none.ToText(&empty);
    EXPECT_EQ("", empty);
}

TEST_F(Playlist, ParseResolvesAgainstTheFolderThenAloneAndDropsTheRest)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string folder;
        std::vector<std::string> entries;
    };
    // A relative name is tried in the given folder first, then as written, so here.wav is found in
    // the working folder. A line naming no existing file is dropped rather than failing the parse,
    // which is why a leftover CR, a byte-order mark or invalid bytes just make that line vanish.
    const Case cases[] = {
        {"relative, found in the folder", "a.mp3\n", m_Folder, {m_A}},
        {"relative, found in the current folder", "here.wav\n", m_Folder, {"here.wav"}},
        {"absolute: the joined name is nothing", m_B + "\n", m_Folder, {m_B}},
        {"missing files dropped", "gone.mp3\n" + m_A + "\n", "", {m_A}},
        {"no final line feed", m_A, "", {m_A}},
        {"a CR stays part of the entry, which then names nothing", m_A + "\r\n" + m_B + "\n", "", {m_B}},
        {"comments only", "#EXTM3U\n# nothing\n", "", {}},
        {"extended M3U", "#EXTM3U\n#EXTINF:123,Artist - A\na.mp3\n\n#EXTINF:5,B\nb.ogg\n", m_Folder, {m_A, m_B}},
        {"a NUL ends its line", m_A + std::string(1, '\0') + "junk\n" + m_B + "\n", "", {m_A, m_B}},
        {"a UTF-8 byte-order mark makes the first line name nothing", "\xEF\xBB\xBF" + m_A + "\n" + m_B + "\n", "", {m_B}},
        {"bytes invalid in the code page name nothing", "\x81\xFE\xFF.mp3\n" + m_A + "\n", "", {m_A}},
    };
    for (const Case& c : cases) {
        CPlaylist list;
        list.Parse(c.text, c.folder);
        EXPECT_EQ(c.entries, Entries(list)) << c.what;
    }
}

TEST_F(Playlist, ParseAppendsAndReportsWhetherTheListHoldsAnything)
{
    CPlaylist list;
    // Parse reports whether the list holds anything afterwards, not whether this text added
    // entries. Once m_A is in, an empty text still gives true, and new lines are appended after
    // existing entries.
    EXPECT_FALSE(list.Parse("", ""));
    list.Add(m_A);
    EXPECT_TRUE(list.Parse("", ""));
    EXPECT_TRUE(list.Parse(m_B + "\n", ""));
    EXPECT_EQ((std::vector<std::string>{m_A, m_B}), Entries(list));
    list.Remove(0);
    // Removing past the end changes nothing, and GetEntry out of range gives an empty string.
    list.Remove(5);
    EXPECT_EQ((std::vector<std::string>{m_B}), Entries(list));
    EXPECT_EQ("", list.GetEntry(3));
}

TEST_F(Playlist, AFileDeletedAfterwardsIsOneEntryShorterOnTheNextRead)
{
    CPlaylist list;
    list.Parse(m_A + "\n" + m_B + "\n", "");
    std::string text;
    list.ToText(&text);
    // The written text still names a.mp3, but Parse checks that each file exists, so the reparse
    // drops it.
    ASSERT_TRUE(DeleteFileA(m_A.c_str()));
    CPlaylist again;
    again.Parse(text, "");
    EXPECT_EQ((std::vector<std::string>{m_B}), Entries(again));
}

TEST_F(Playlist, LoadReadsListFilesAsTextAgainstTheirFolder)
{
    struct Case
    {
        const char* what;
        std::string contents;
        std::vector<std::string> entries;
        bool result;
    };
    // Unlike Parse, Load accepts CR LF endings. Its result follows whether any entry was found. A
    // 2022-character line is read, but a 3000-character line stops the reading, keeping the
    // entries before it and logging one line. Lines of NUL bytes give no entry.
    const Case cases[] = {
        {"CR LF endings", "a.mp3\r\nb.ogg\r\n", {m_A, m_B}, true},
        {"extended M3U with CR LF", "#EXTM3U\r\n#EXTINF:1,A\r\na.mp3\r\n\r\n#EXTINF:2,B\r\nb.ogg", {m_A, m_B}, true},
        {"empty", "", {}, false},
        {"comments only", "# one\n# two\n", {}, false},
        {"a 2022-character line is read", "a.mp3\n" + std::string(2022, 'x') + "\nb.ogg\n", {m_A, m_B}, true},
        {"a 3000-character line ends the reading", "a.mp3\n" + std::string(3000, 'x') + "\nb.ogg\n", {m_A}, true},
        {"a 10 MB line ends the reading", "a.mp3\n" + std::string(10 << 20, 'y') + "\nb.ogg\n", {m_A}, true},
        {"NUL bytes", std::string("a.mp3\n\0\0\0\nb.ogg\n", 16), {m_A, m_B}, true},
    };
    for (const Case& c : cases) {
        TestFiles::WriteFile("lists/list.m3u", c.contents);
        CLogCapture log;
        CPlaylist list;
        EXPECT_EQ(c.result, list.Load((m_Folder + "list.m3u").c_str())) << c.what;
        EXPECT_EQ(c.entries, Entries(list)) << c.what;
        // Only the two cases holding a line of 3000 or more characters exceed 3000 bytes, so this
        // selects the cases expected to log exactly one line.
        bool longLine = c.contents.size() > 3000;
        EXPECT_EQ(longLine ? 1 : 0, log.GetLines().size()) << c.what;
    }
}

TEST_F(Playlist, OnlyTheFirst64KBOfAListAreRead)
{
    // A list of `size` bytes: a.mp3 first, b.ogg last, comment lines between.
    auto listOf = [](size_t size) {
        std::string text = "a.mp3\n";
        const std::string last = "b.ogg\n";
        // Each pass shrinks the gap by the length of the line added, so the loop ends with the
        // text exactly `size` bytes long. For example, 65536 leaves a gap of 65524, filled by 65
        // lines of 1000 and one of 524.
        for (size_t gap; (gap = size - text.size() - last.size()) != 0;) {
            const size_t n = gap > 1001 ? 1000 : gap;
            // A gap of one byte gets a bare line feed, since "#" plus n - 2 characters needs n of
            // at least 2. A gap of exactly 1001 gets one 1001-byte line, so a single byte is never
            // left over.
            text += n == 1 ? std::string("\n") : "#" + std::string(n - 2, 'c') + "\n";
        }
        return text + last;
    };
    struct Case
    {
        const char* what;
        std::string contents;
        std::vector<std::string> entries;
        size_t logLines;
    };
    // At 65536 bytes the last line, b.ogg, still falls inside what is read. One byte more pushes
    // it past, leaving only a.mp3 and one log line, while Load still returns true because a.mp3
    // was found.
    const Case cases[] = {
        {"exactly 64 KB is read whole", listOf(65536), {m_A, m_B}, 0},
        {"a line past 64 KB is not read", listOf(65537), {m_A}, 1},
        {"a 4 MB list stops at 64 KB", listOf(4 << 20), {m_A}, 1},
    };
    for (const Case& c : cases) {
        TestFiles::WriteFile("lists/big.m3u", c.contents);
        CLogCapture log;
        CPlaylist list;
        EXPECT_TRUE(list.Load((m_Folder + "big.m3u").c_str())) << c.what;
        EXPECT_EQ(c.entries, Entries(list)) << c.what;
        EXPECT_EQ(c.logLines, log.GetLines().size()) << c.what;
    }
}

TEST_F(Playlist, AMissingOrUnreadableListGivesOneLineAndAnEmptyList)
{
    // Neither a missing file nor a folder opens as a list. Either way Load returns false, leaves
    // the list empty and logs one line.
    for (const std::string& path : {m_Folder + "missing.m3u", m_Folder}) {
        CLogCapture log;
        CPlaylist list;
        EXPECT_FALSE(list.Load(path.c_str())) << path;
        EXPECT_EQ(0u, list.GetCount());
        EXPECT_EQ(1u, log.GetLines().size()) << path;
    }
}
}  // namespace
