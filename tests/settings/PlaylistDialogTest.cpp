// The playlist dialog 162: what the file-open dialog hands back, .m3u lists,
// removing rows, and the "PlayList" value it writes on OK only.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DialogHarness.h"
#include "PlaylistDlg.h"
#include "SettingsTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/LanguageTable.h"

namespace
{
// Passed to each dialog. A 300-character name instead makes the save fail.
const char* const ProductName = "Tarnholm 3D Screensaver";

// What the stand-in file-open dialog answers: the buffer's bytes and offset.
std::string g_Answer;
// This value is copied into nFileOffset, where the first file name starts in the answer buffer.
WORD g_Offset = 0;
bool g_bCancel = false;
OPENFILENAMEA g_Asked;
std::string g_Filter;   // the filter's bytes up to its double zero

// Copies the request, then the filter up to its double zero, bounded by FilterSize so an
// unterminated filter stops there. It then copies at most nMaxFile bytes of the answer and adds no
// terminator of its own.
BOOL WINAPI AnswerOpenFileName(OPENFILENAMEA* pOfn)
{
    g_Asked = *pOfn;
    g_Filter.clear();
    for (size_t i = 0; pOfn->lpstrFilter && i + 1 < CPlaylistDlg::FilterSize; ++i)
    {
        if (pOfn->lpstrFilter[i] == '\0' && pOfn->lpstrFilter[i + 1] == '\0')
            break;
        g_Filter += pOfn->lpstrFilter[i];
    }
    if (g_bCancel)
        return FALSE;
    const size_t size = g_Answer.size() < pOfn->nMaxFile ? g_Answer.size() : pOfn->nMaxFile;
    memcpy(pOfn->lpstrFile, g_Answer.data(), size);
    pOfn->nFileOffset = g_Offset;
    return TRUE;
}

std::vector<std::string> Rows(HWND hDialog)
{
    // Control 1053 is the list whose rows the tests read. In these tests 1054 adds and 1055
    // removes.
    return ListRows(hDialog, 1053);
}

void SelectRow(HWND hDialog, int row)
{
    SelectListRow(hDialog, 1053, row);
}

class CPlaylistDialogTest : public CSettingsStartTest
{
protected:
    // Each test gets a fresh folder holding four one-byte files, because the dialog keeps only
    // paths that exist.
    void SetUp() override
    {
        CSettingsStartTest::SetUp();
        m_Folder = MakeFullFolder("playlist-dialog");
        for (const char* name : {"a.mp3", "b.ogg", "c.wma", "d.flac"})
            TestFiles::WriteFile(m_Folder + "\\" + name, "x");
        SetOpenFileNameFunction(AnswerOpenFileName);
        // Cleared because a test that sets it leaves the global set.
        g_bCancel = false;
    }
    void TearDown() override
    {
        SetOpenFileNameFunction(nullptr);
        CSettingsStartTest::TearDown();
    }
    // One file chosen: the full path, offset at its name.
    void AnswerOne(const std::string& path)
    {
        // A single selection is the path plus two zeros, with the offset at the name. For
        // "C:\f\a.mp3" the offset is 5.
        g_Answer = path + std::string(2, '\0');
        g_Offset = static_cast<WORD>(path.find_last_of('\\') + 1);
    }
    // Several: folder, zero, names each with a zero, and an empty name.
    void AnswerSeveral(const std::string& folder, const std::vector<std::string>& names)
    {
        // A multi-selection buffer is "C:\" plus zero, then "x.mp3" plus zero, then a final zero.
        // Its offset is 4, the first name.
        g_Answer = folder + '\0';
        g_Offset = static_cast<WORD>(g_Answer.size());
        for (const std::string& name : names)
            g_Answer += name + '\0';
        g_Answer += '\0';
    }
    std::string Path(const char* name) const { return m_Folder + "\\" + name; }

    std::string m_Folder;
};
}  // namespace

// Checks the request and the filter. Nineteen inner zeros mean ten description/pattern pairs.
// Several names are added in the order given, and duplicates are kept. A cancel adds nothing, and
// OK writes each row followed by "\n".
TEST_F(CPlaylistDialogTest, AddingFilesFromTheOpenDialog)
{
    CPlaylistDlg dlg(ProductName);
    RunDialog(dlg, [&](HWND h) {
        AnswerOne(Path("a.mp3"));
        Click(h, 1054);
        EXPECT_EQ(g_Asked.lStructSize, sizeof(OPENFILENAMEA));
        EXPECT_EQ(g_Asked.Flags, 0x81A00u);
        EXPECT_EQ(g_Asked.nMaxFile, 65535u);
        EXPECT_EQ(g_Asked.nMaxFileTitle, 261u);
        EXPECT_EQ(g_Asked.nFilterIndex, 1u);
        EXPECT_STREQ(g_Asked.lpstrDefExt, "*.*");
        EXPECT_EQ(g_Asked.hwndOwner, h);
        EXPECT_EQ(g_Filter.substr(0, g_Filter.find('\0')),
                  "All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)");
        EXPECT_EQ(std::count(g_Filter.begin(), g_Filter.end(), '\0'), 19) << "ten pairs";
        EXPECT_NE(g_Filter.find(std::string("MIDI File (*.mid)\0*.mid", 23)), std::string::npos);
        AnswerSeveral(m_Folder, {"b.ogg", "c.wma", "a.mp3"});
        Click(h, 1054);
        // The same file twice, and a cancelled dialog that adds nothing.
        AnswerOne(Path("a.mp3"));
        Click(h, 1054);
        g_bCancel = true;
        Click(h, 1054);
        EXPECT_EQ(Rows(h), (std::vector<std::string>{Path("a.mp3"), Path("b.ogg"), Path("c.wma"), Path("a.mp3"),
                                                     Path("a.mp3")}));
        Click(h, IDOK);
    });
    EXPECT_EQ(GetText(ProductKey, "PlayList"),
              Path("a.mp3") + "\n" + Path("b.ogg") + "\n" + Path("c.wma") + "\n" + Path("a.mp3") + "\n" +
                  Path("a.mp3") + "\n");
}

// "C:\" already ends in a backslash, so names join without a second one.
TEST_F(CPlaylistDialogTest, AFolderAtADriveRootGetsNoSecondBackslash)
{
    CPlaylistDlg dlg(ProductName);
    RunDialog(dlg, [&](HWND h) {
        AnswerSeveral("C:\\", {"x.mp3", "y.mp3"});
        Click(h, 1054);
        EXPECT_EQ(Rows(h), (std::vector<std::string>{"C:\\x.mp3", "C:\\y.mp3"}));
        // A full buffer without its final zeros stops at its end.
        g_Answer = m_Folder + '\0' + std::string(65535, 'n');
        g_Offset = static_cast<WORD>(m_Folder.size() + 1);
        Click(h, 1054);
        EXPECT_EQ(Rows(h).size(), 3u);
        EXPECT_EQ(dlg.GetPlaylist().GetEntry(2).size(), 65535u) << "the folder, a backslash, the rest of the buffer";
    });
}

// List lines resolve against the list's folder, and missing files and "#" lines are dropped, while
// a .pls file is added as a row itself. Without OK the value stays absent, which reads as
// "<missing>".
TEST_F(CPlaylistDialogTest, M3uListsExpandWhateverTheirCase)
{
    for (const char* listName : {"a.m3u", "A.M3U"})
    {
        TestFiles::WriteFile(Path(listName), "b.ogg\r\nmissing.mp3\r\n#x\r\nd.flac\r\n");
        RemoveValue(ProductKey, "PlayList");
        CPlaylistDlg dlg(ProductName);
        RunDialog(dlg, [&](HWND h) {
            AnswerOne(Path(listName));
            Click(h, 1054);
            AnswerOne(Path("c.pls"));
            Click(h, 1054);
            EXPECT_EQ(Rows(h), (std::vector<std::string>{Path("b.ogg"), Path("d.flac"), Path("c.pls")})) << listName;
        });
        EXPECT_EQ(GetText(ProductKey, "PlayList"), "<missing>") << "closing without OK writes nothing";
    }
    // Only ".m3u" names a list: a song whose name merely ends in "m3u" is a song.
    TestFiles::WriteFile(Path("songm3u"), "b.ogg\n");
    CPlaylistDlg song(ProductName);
    RunDialog(song, [&](HWND h) {
        AnswerOne(Path("songm3u"));
        Click(h, 1054);
        EXPECT_EQ(Rows(h), (std::vector<std::string>{Path("songm3u")}));
    });
    // A hostile list: one endless line, zero bytes and a missing list.
    TestFiles::WriteFile(Path("bad.m3u"), std::string(10000, 'z') + std::string("\0\0\n", 3) + "b.ogg\n");
    CPlaylistDlg dlg(ProductName);
    RunDialog(dlg, [&](HWND h) {
        AnswerOne(Path("bad.m3u"));
        Click(h, 1054);
        AnswerOne(Path("nothere.m3u"));
        Click(h, 1054);
        EXPECT_TRUE(Rows(h).empty()) << "the endless line ends the list; a missing list adds nothing";
    });
}

TEST_F(CPlaylistDialogTest, RemovingSelectedRows)
{
    SetText(ProductKey, "PlayList",
            Path("a.mp3") + "\n" + Path("b.ogg") + "\n" + Path("c.wma") + "\n" + Path("d.flac") + "\n");
    CPlaylistDlg dlg(ProductName);
    RunDialog(dlg, [&](HWND h) {
        Click(h, 1055);
        EXPECT_EQ(Rows(h).size(), 4u) << "Remove without a selection";
        SelectRow(h, 1);
        SelectRow(h, 2);
        Click(h, 1055);
        EXPECT_EQ(Rows(h), (std::vector<std::string>{Path("a.mp3"), Path("d.flac")}));
        EXPECT_EQ(dlg.GetPlaylist().GetCount(), 2u);
        EXPECT_EQ(dlg.GetPlaylist().GetEntry(1), Path("d.flac"));
        Click(h, IDOK);
    });
    EXPECT_EQ(GetText(ProductKey, "PlayList"), Path("a.mp3") + "\n" + Path("d.flac") + "\n");
}

TEST_F(CPlaylistDialogTest, StoredValueIsCleanedAndAnEmptyListStoresEmpty)
{
    SetText(ProductKey, "PlayList", Path("a.mp3") + "\n#comment\n\n" + Path("gone.mp3") + "\n" + Path("b.ogg") + "\n");
    CPlaylistDlg dlg(ProductName);
    RunDialog(dlg, [&](HWND h) {
        EXPECT_EQ(Rows(h).size(), 2u);
        Click(h, IDOK);
    });
    EXPECT_EQ(GetText(ProductKey, "PlayList"), Path("a.mp3") + "\n" + Path("b.ogg") + "\n");

    // 10,000 lines, 1 MB: only what exists stays.
    std::string big;
    // Every 2500th line, at i = 0, 2500, 5000 and 7500, names the existing c.wma, giving 4 rows.
    // The other lines name files that do not exist.
    for (int i = 0; i < 10000; ++i)
        big += (i % 2500 == 0 ? Path("c.wma") : m_Folder + "\\" + std::string(90, 'q') + std::to_string(i)) + "\n";
    SetText(ProductKey, "PlayList", big);
    CPlaylistDlg large(ProductName);
    RunDialog(large, [&](HWND h) { EXPECT_EQ(Rows(h).size(), 4u); });

    // The previous dialog closed without OK, so this one loads the same four rows. Removing all
    // four and pressing OK stores an empty string.
    CPlaylistDlg empty(ProductName);
    RunDialog(empty, [&](HWND h) {
        SelectRow(h, 0);
        SelectRow(h, 1);
        SelectRow(h, 2);
        SelectRow(h, 3);
        Click(h, 1055);
        Click(h, IDOK);
    });
    EXPECT_EQ(GetText(ProductKey, "PlayList"), "");
}

TEST_F(CPlaylistDialogTest, AFailedSaveGivesOneLogLine)
{
    // A key name longer than the registry allows: the write fails.
    CPlaylistDlg dlg(std::string(300, 'n'));
    CLogCapture log;
    RunDialog(dlg, [&](HWND h) { Click(h, IDOK); });
    size_t lines = 0;
    for (const std::string& line : log.GetLines())
        lines += line.find("playlist could not be saved") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

// Its buttons show their whole texts in each language.
TEST_F(CPlaylistDialogTest, EveryTextFitsItsControlInEachLanguage)
{
    static const std::vector<TTextControl> controls = {{1, 0}, {2, 0}, {1054, 0}, {1055, 0}, {-1, 0}};
    for (const char* tag : {"en", "de", "fr", "ru"})
    {
        // If the language is not yet available, table 11 is loaded and the switch retried.
        if (!GetLanguageTable()->SetLanguage(tag))
            LoadLanguageTable(11);
        ASSERT_TRUE(GetLanguageTable()->SetLanguage(tag)) << tag;
        CPlaylistDlg dlg(ProductName);
        RunDialog(dlg, [&](HWND h) {
            // In English the Add button text only has to be non-empty. In the other languages it
            // must differ from "Add...".
            EXPECT_NE(ItemText(h, 1054), tag == std::string("en") ? "" : "Add...") << tag << " is translated";
            for (const std::string& misfit : TextMisfits(h, GetLanguageTable()->GetCodepage(), controls))
                ADD_FAILURE() << tag << ": " << misfit;
        });
    }
    // English is restored so later tests see their usual texts.
    GetLanguageTable()->SetLanguage("en");
}
