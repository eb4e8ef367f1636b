// The playlist dialog 162: the music files of "PlayList" under the product
// key, added through the file-open dialog, removed by selection, written
// back at once on OK.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "DialogLayer.h"
#include "Sound/Playlist.h"

// What asks the user for files; tests put an answer of their own in place.
typedef BOOL(WINAPI* TGetOpenFileName)(OPENFILENAMEA* pParameters);
// Null restores GetOpenFileNameA.
void SetOpenFileNameFunction(TGetOpenFileName function);

class CPlaylistDlg : public CDialogImpl<CPlaylistDlg>
{
public:
    enum { IDD = 162 };
    static const DWORD FileNameSize = 65535;
    static const DWORD FileTitleSize = 261;
    static const DWORD FilterSize = 1024;

    // productName: the key under "Software\Velmora\" that holds "PlayList".
    explicit CPlaylistDlg(const std::string& productName) : m_ProductName(productName) {}

    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId);
    LRESULT OnInitDialog();
    void OnAdd();
    void OnRemove();
    void OnOK();
    void OnCancel();
    // Appends a file, or the existing files an .m3u list names.
    void AddFile(const std::string& path);

    const CPlaylist& GetPlaylist() const { return m_Playlist; }

private:
    void AppendRow(const std::string& text);

    std::string m_ProductName;
    HWND m_hList = nullptr;
    CPlaylist m_Playlist;
};
