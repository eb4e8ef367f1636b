/*
 * Runs the playlist dialog. The rows of the list view and the entries of m_Playlist are kept in
 * the same order, so row i is always entry i. OnInitDialog fills both from the registry, OnAdd
 * appends through AddFile and AppendRow, OnRemove deletes from both at the same index, and OnOK
 * writes the playlist back. The file-open function can be replaced through
 * SetOpenFileNameFunction.
 */
#include "PlaylistDlg.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// When null, OnAdd calls GetOpenFileNameA.
TGetOpenFileName g_pGetOpenFileName = nullptr;

const int ListId = 1053;

// Appends one zero-ended text to the filter; false when it would not fit
// with the final zero.
bool AppendFilterText(std::vector<char>* pFilter, size_t* pUsed, const std::string& text)
{
    // The 2 covers this text's zero plus the final zero that ends the filter. With 1024 bytes,
    // 1000 used and a 22-character text, 1000+22+2 = 1024 fits, and byte 1023 stays zero as the
    // terminator because the buffer was zero-filled.
    if (*pUsed + text.size() + 2 > pFilter->size())
        return false;
    memcpy(pFilter->data() + *pUsed, text.c_str(), text.size() + 1);
    *pUsed += text.size() + 1;
    return true;
}

bool EndsWithNoCase(const std::string& text, const char* ending)
{
    // The ending must be given in lower case, because only the text's ASCII capitals are folded.
    const size_t length = strlen(ending);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[text.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}
}  // namespace

void SetOpenFileNameFunction(TGetOpenFileName function)
{
    g_pGetOpenFileName = function;
}

BOOL CPlaylistDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    result = 0;
    switch (message)
    {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case WM_CLOSE:
        EndDialog(0);
        return TRUE;
    case WM_COMMAND:
        // Only button clicks are handled. 1054 is the add button and 1055 the remove button.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam))
        {
        case 1054: OnAdd(); return TRUE;
        case 1055: OnRemove(); return TRUE;
        case IDCANCEL: OnCancel(); return TRUE;
        case IDOK: OnOK(); return TRUE;
        default: return FALSE;
        }
    default:
        return FALSE;
    }
}

LRESULT CPlaylistDlg::OnInitDialog()
{
    m_hList = GetDlgItem(ListId);
    // The header is hidden; the blanks make the one column wide.
    std::string columnText = "FileName" + std::string(98, ' ');
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.pszText = &columnText[0];
    // The width is the pixel width of the padded text plus 15.
    column.cx = static_cast<int>(SendMessageA(m_hList, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(columnText.c_str()))) + 15;
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Velmora\\" + m_ProductName, "PlayList", &text, true);
    m_Playlist.Parse(text, "");
    // Rows are inserted at index i, in playlist order, which establishes the row-equals-entry
    // order that OnRemove depends on.
    for (size_t i = 0; i < m_Playlist.GetCount(); ++i)
    {
        const std::string entry = m_Playlist.GetEntry(i);
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(entry.c_str());
        SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    CLanguageTable* pTable = GetLanguageTable();
    pTable->SetTextBlock("Screensaver Settings Dialog");
    pTable->TranslateDialog(m_hWnd);
    return 1;
}

void CPlaylistDlg::AppendRow(const std::string& text)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // The row is inserted at the current count, before Add, so the new row and the new entry get
    // the same index.
    item.iItem = static_cast<int>(m_Playlist.GetCount());
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    m_Playlist.Add(text);
}

void CPlaylistDlg::AddFile(const std::string& path)
{
    // Windows names are without case: "LIST.M3U" is a list as "list.m3u" is.
    if (EndsWithNoCase(path, ".m3u"))
    {
        // A list's entries are appended in its order. The .m3u file itself is never added.
        CPlaylist list;
        list.Load(path.c_str());
        for (size_t i = 0; i < list.GetCount(); ++i)
            AppendRow(list.GetEntry(i));
        return;
    }
    AppendRow(path);
}

void CPlaylistDlg::OnAdd()
{
    std::vector<char> filter(FilterSize, '\0');
    size_t used = 0;
    const std::string texts[] = {
        Translate("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
        "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid",
        Translate("Playlist Files") + " (*.m3u,*.pls)",
        "*.m3u;*.pls",
        "MP3 (*.mp3)", "*.mp3",
        "Windows Media Audio (*.wma)", "*.wma",
        "Advanced Audio Coding (*.aac)", "*.aac",
        "Ogg Vorbis (*.ogg)", "*.ogg",
        "Advanced Audio Coding (*.m4a)", "*.m4a",
        "FLAC (*.flac)", "*.flac",
        "Windows Audio File (*.wav)", "*.wav",
        "MIDI File (*.mid)", "*.mid",
    };
    // Filling stops at the first text that would not fit, and the zero-filled buffer ends the
    // filter there.
    for (const std::string& text : texts)
        if (!AppendFilterText(&filter, &used, text))
            break;

    // One byte more than the dialog is told, so the names always end in a zero.
    std::vector<char> names(FileNameSize + 2, '\0');
    std::vector<char> title(FileTitleSize, '\0');
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(OPENFILENAMEA);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.data();
    // Index 1 selects the first pair, "All supported files".
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = names.data();
    ofn.nMaxFile = FileNameSize;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = FileTitleSize;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    ofn.lpstrDefExt = "*.*";
    const TGetOpenFileName function = g_pGetOpenFileName ? g_pGetOpenFileName : GetOpenFileNameA;
    if (!function(&ofn))
    {
        // The error code is not used. Cancel and failure both leave the playlist unchanged.
        CommDlgExtendedError();
        return;
    }
    const size_t offset = ofn.nFileOffset;
    // With several files, names holds the folder, a zero, then each name. For example,
    // "C:\M\0a.mp3\0b.mp3\0\0" has offset 5, and names[4] is zero. With one file the full path is
    // kept, and the byte before the offset is '\', so the path goes straight to AddFile.
    if (offset == 0 || offset >= FileNameSize || names[offset - 1] != '\0')
    {
        AddFile(names.data());
        return;
    }
    std::string folder = names.data();
    // A root such as "C:\" already ends in '\' and is not given a second one.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    size_t p = offset;
    // An empty name, the second zero of the pair, ends the list, and the limit keeps the scan
    // inside the buffer.
    while (p < FileNameSize && names[p] != '\0')
    {
        const size_t length = strnlen(names.data() + p, FileNameSize - p);
        AddFile(folder + std::string(names.data() + p, length));
        p += length + 1;
    }
}

void CPlaylistDlg::OnRemove()
{
    if (SendMessageA(m_hList, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
        return;
    // The count is read again on every pass because each deletion shrinks it.
    for (int i = 0; i < static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));)
    {
        LVITEMA item = {};
        item.mask = LVIF_STATE;
        item.iItem = i;
        item.stateMask = 0xFFFF;
        SendMessageA(m_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (item.state & LVIS_SELECTED)
        {
            SendMessageA(m_hList, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
            m_Playlist.Remove(static_cast<size_t>(i));
            // i is not advanced, because the following row has moved up to index i. For example,
            // with rows 0 to 3 and rows 1 and 2 selected, row 1 is deleted, then the old row 2 at
            // index 1 is deleted, then the old row 3 is kept.
            continue;
        }
        ++i;
    }
}

void CPlaylistDlg::OnOK()
{
    std::string text;
    m_Playlist.ToText(&text);
    // No box for a failed save, only the log line.
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Velmora\\" + m_ProductName, "PlayList", text,
                                   true)))
        CLog::Printf(&g_Log, "Error: the playlist could not be saved to the registry\n");
    // The dialog closes even when the save fails.
    EndDialog(0);
}

void CPlaylistDlg::OnCancel()
{
    // Nothing is written, so the registry keeps the playlist as it was before the dialog opened.
    EndDialog(0);
}
