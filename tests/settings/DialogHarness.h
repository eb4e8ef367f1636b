// Runs the program's real dialogs modally and drives them by messages from
// a timer inside their loops, as a user's clicks would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"

namespace DialogHarness
{
// Set while a dialog runs: the dialog object's window handle, the action.
extern HWND* g_pDialog;
extern std::function<void(HWND)> g_Act;
// Set once the action has run: a dialog that never showed skips its checks.
extern bool g_bRan;
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);
}  // namespace DialogHarness

// Runs the dialog modally; `act` runs once in its loop once it is shown, and
// the dialog ends afterwards whatever the action did.
template <class D>
INT_PTR RunDialog(D& dlg, const std::function<void(HWND)>& act)
{
    DialogHarness::g_Act = act;
    DialogHarness::g_pDialog = &dlg.m_hWnd;
    DialogHarness::g_bRan = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, DialogHarness::OnTimer);
    const INT_PTR result = dlg.DoModal(nullptr);
    KillTimer(nullptr, timer);
    // The settings dialog posts the quit message as it goes: the next
    // dialog's loop would end on it at once.
    MSG msg;
    for (int i = 0; i < 8 && PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); ++i)
    {
    }
    DialogHarness::g_pDialog = nullptr;
    DialogHarness::g_Act = nullptr;
    EXPECT_NE(result, -1) << "the dialog did not open";
    EXPECT_TRUE(DialogHarness::g_bRan) << "the dialog ended before the action ran";
    return result;
}

void Click(HWND hDialog, int id);
// Sets a check box's state, then tells the dialog it was clicked.
void SetCheck(HWND hDialog, int id, bool bChecked);
// Selects item `index` of a combo box as a user's choice would.
void Choose(HWND hDialog, int id, int index);
// Moves a track bar's thumb to `position` as a drag would.
void Slide(HWND hDialog, int id, int position);
std::string Text(HWND hWnd);
std::string ItemText(HWND hDialog, int id);
bool Enabled(HWND hDialog, int id);
std::vector<std::string> ComboItems(HWND hDialog, int id, std::vector<LRESULT>* pData = nullptr);
LRESULT Selection(HWND hDialog, int id);
// The texts of a list view's rows, first column.
std::vector<std::string> ListRows(HWND hDialog, int id);
// Selects a list view's row as a click on it would.
void SelectListRow(HWND hDialog, int id, int row);

// A control that shows a text, in the template's order: its id, and for a
// label that a track bar writes, that track bar (0 for none).
struct TTextControl
{
    int id;
    int trackBar;
};
// Checks that every text control of a shown dialog holds its whole text on
// one line: the width the text takes in the control's font against the room
// the control's kind leaves it (a label its client width, a check box what is
// right of its box, a button and a group box their width less their edges).
// Texts are read back as bytes of `codepage` (the language's, whatever the
// system's). A label in `controls` with a track bar is measured at every
// position of the bar. `controls` lists the dialog's Static and Button
// children in template order; one line per misfit, or per control that is
// not where the table has it.
std::vector<std::string> TextMisfits(HWND hDialog, UINT codepage, const std::vector<TTextControl>& controls);
