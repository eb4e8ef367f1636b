#include "DialogHarness.h"

#include <commctrl.h>

#include <cstring>

namespace DialogHarness
{
std::function<void(HWND)> g_Act;
HWND* g_pDialog = nullptr;
bool g_bRan = false;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!g_pDialog || !*g_pDialog || !IsWindowVisible(*g_pDialog))
        return;
    KillTimer(nullptr, id);
    const HWND hDialog = *g_pDialog;
    std::function<void(HWND)> act;
    act.swap(g_Act);
    g_bRan = true;
    if (act)
        act(hDialog);
    // Whatever the action did (or a failed assertion left out), the dialog ends.
    if (IsWindow(hDialog))
        EndDialog(hDialog, 0);
}
}  // namespace DialogHarness

void Click(HWND hDialog, int id)
{
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDialog, id)));
}

void SetCheck(HWND hDialog, int id, bool bChecked)
{
    SendDlgItemMessageA(hDialog, id, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(hDialog, id);
}

void Choose(HWND hDialog, int id, int index)
{
    SendDlgItemMessageA(hDialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const LPARAM hCombo = reinterpret_cast<LPARAM>(GetDlgItem(hDialog, id));
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), hCombo);
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), hCombo);
}

void Slide(HWND hDialog, int id, int position)
{
    const HWND hBar = GetDlgItem(hDialog, id);
    SendMessageA(hBar, TBM_SETPOS, TRUE, position);
    SendMessageA(hDialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(hBar));
}

std::string Text(HWND hWnd)
{
    char text[512] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    return text;
}

std::string ItemText(HWND hDialog, int id)
{
    return Text(GetDlgItem(hDialog, id));
}

bool Enabled(HWND hDialog, int id)
{
    return IsWindowEnabled(GetDlgItem(hDialog, id)) != FALSE;
}

std::vector<std::string> ComboItems(HWND hDialog, int id, std::vector<LRESULT>* pData)
{
    std::vector<std::string> items;
    const LRESULT count = SendDlgItemMessageA(hDialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        char text[256] = {};
        SendDlgItemMessageA(hDialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
        if (pData)
            pData->push_back(SendDlgItemMessageA(hDialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    return items;
}

LRESULT Selection(HWND hDialog, int id)
{
    return SendDlgItemMessageA(hDialog, id, CB_GETCURSEL, 0, 0);
}


std::vector<std::string> ListRows(HWND hDialog, int id)
{
    std::vector<std::string> rows;
    const HWND hList = GetDlgItem(hDialog, id);
    const LRESULT count = SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        // Wine's list view fills a buffer too short for the text without a
        // final zero: the last byte stays ours.
        char text[1024] = {};
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text) - 1;
        SendMessageA(hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        rows.push_back(std::string(text, strnlen(text, sizeof(text) - 1)));
    }
    return rows;
}

void SelectListRow(HWND hDialog, int id, int row)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendDlgItemMessageA(hDialog, id, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}
