/*
 * Drives the program's modal dialogs from a thread timer and checks that their texts fit. OnTimer,
 * which RunDialog in the header arms, waits until the dialog's window is visible, then runs the
 * stored action once and ends the dialog. The input helpers set a control's state first and then
 * send the WM_COMMAND or WM_HSCROLL notification that a user's input would bring to the dialog
 * procedure. TextMisfits walks the dialog's Button and Static children in window order, matches
 * each one against a table, and compares its text's pixel width in the control's own font with the
 * room its kind of control leaves.
 */
#include "DialogHarness.h"

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

namespace DialogHarness
{
std::function<void(HWND)> g_Act;
HWND* g_pDialog = nullptr;
bool g_bRan = false;

// Runs on a thread timer with no window. Until RunDialog has set the dialog's handle and the
// dialog is visible, it returns and waits for the next tick.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!g_pDialog || !*g_pDialog || !IsWindowVisible(*g_pDialog))
        return;
    // The timer is killed before the action, so message loops run inside the action get no further
    // ticks.
    KillTimer(nullptr, id);
    const HWND hDialog = *g_pDialog;
    std::function<void(HWND)> act;
    // Swapping empties g_Act, so the action can run at most once per RunDialog.
    act.swap(g_Act);
    // Set before the action, so a dialog that did show counts as run even if the action returns
    // early on a failed assertion.
    g_bRan = true;
    if (act)
        act(hDialog);
    // Whatever the action did (or a failed assertion left out), the dialog ends.
    if (IsWindow(hDialog))
        EndDialog(hDialog, 0);
}
}  // namespace DialogHarness

// Sends the notification only; the control's own state is left as it is.
void Click(HWND hDialog, int id)
{
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDialog, id)));
}

void SetCheck(HWND hDialog, int id, bool bChecked)
{
    // The state is set first, so a handler that reads BM_GETCHECK on the click sees the new state.
    SendDlgItemMessageA(hDialog, id, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(hDialog, id);
}

void Choose(HWND hDialog, int id, int index)
{
    // CB_SETCURSEL sends no notification of its own, so both selection notifications follow it by
    // hand.
    SendDlgItemMessageA(hDialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const LPARAM hCombo = reinterpret_cast<LPARAM>(GetDlgItem(hDialog, id));
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), hCombo);
    SendMessageA(hDialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), hCombo);
}

void Slide(HWND hDialog, int id, int position)
{
    const HWND hBar = GetDlgItem(hDialog, id);
    // TRUE redraws the thumb. The dialog then gets the same WM_HSCROLL a drag produces, with the
    // position in the high word.
    SendMessageA(hBar, TBM_SETPOS, TRUE, position);
    SendMessageA(hDialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(hBar));
}

std::string Text(HWND hWnd)
{
    // Text longer than 511 bytes is cut off.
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
    // Item texts and, if pData is given, their item data are collected in the same order, so index
    // i matches in both vectors.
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
    // The combo box reports CB_ERR when nothing is selected.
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
        // strnlen never reads past byte 1023, which the list view is never allowed to write, so
        // the string always ends.
        rows.push_back(std::string(text, strnlen(text, sizeof(text) - 1)));
    }
    return rows;
}

void SelectListRow(HWND hDialog, int id, int row)
{
    LVITEMA item = {};
    // With mask and state both LVIS_SELECTED, only the selected bit changes, and the list view
    // reports the change to the dialog as a click would.
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendDlgItemMessageA(hDialog, id, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

namespace
{
bool IsClass(HWND hWnd, const char* name)
{
    char className[64] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    // The comparison ignores case; class names longer than 63 bytes are cut before comparing.
    return lstrcmpiA(className, name) == 0;
}

// The control's text as the language's code page spells it.
std::vector<WCHAR> WideText(HWND hControl, UINT codepage)
{
    const std::string bytes = Text(hControl);
    // The first call only measures, and the second fills a vector of that length. A zero or failed
    // length gives an empty vector, and the width measured from it is then 0.
    const int length = MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 0));
    if (length > 0)
        MultiByteToWideChar(codepage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::vector<WCHAR>& wide)
{
    // The same measure-then-fill conversion to UTF-8, used only to quote the text in a misfit
    // line.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr,
                            nullptr);
    return text;
}

// The control's DC with the control's font selected, given back on scope exit.
class CFontDC
{
public:
    explicit CFontDC(HWND hControl) : m_hWnd(hControl), m_hDC(GetDC(hControl))
    {
        // Selects the font the control reports through WM_GETFONT, so measurements match what the
        // control draws.
        m_hOld = SelectObject(m_hDC, reinterpret_cast<HFONT>(SendMessageA(hControl, WM_GETFONT, 0, 0)));
    }
    ~CFontDC()
    {
        // The old object is restored before the DC is released, so the DC goes back as it was
        // obtained. Copying is deleted, so the release happens exactly once.
        SelectObject(m_hDC, m_hOld);
        ReleaseDC(m_hWnd, m_hDC);
    }
    CFontDC(const CFontDC&) = delete;
    CFontDC& operator=(const CFontDC&) = delete;
    HDC Get() const { return m_hDC; }

private:
    HWND m_hWnd;
    HDC m_hDC;
    HGDIOBJ m_hOld;
};

int TextWidth(HWND hControl, const std::vector<WCHAR>& text)
{
    // Measures the whole text as a single line, with no wrapping.
    const CFontDC dc(hControl);
    SIZE size = {};
    GetTextExtentPoint32W(dc.Get(), text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The width a control leaves its text on one line.
int TextRoom(HWND hControl)
{
    RECT client = {};
    GetClientRect(hControl, &client);
    const int width = client.right - client.left;
    // Anything that is not a Button, such as a label, gets its full client width.
    if (!IsClass(hControl, "Button"))
        return width;
    switch (GetWindowLongA(hControl, GWL_STYLE) & BS_TYPEMASK)
    {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    {
        // A box of 13 pixels at 96 dots per inch, the text half a digit's
        // width right of it.
        const CFontDC dc(hControl);
        INT digit = 0;
        GetCharWidth32W(dc.Get(), L'0', L'0', &digit);
        // Worked example: at 96 dpi with a 7-pixel digit, 13 + 3 = 16 pixels are taken. At 144
        // dpi, 13 * 144 / 96 = 19, so 22 pixels.
        return width - (13 * GetDeviceCaps(dc.Get(), LOGPIXELSX) / 96 + digit / 2);
    }
    case BS_GROUPBOX:
        // The frame's text starts 7 pixels in and keeps a pixel each side.
        return width - 2 * 8;
    default:
        // A push button's raised edge and its focus frame.
        return width - 2 * 4;
    }
}
}  // namespace

std::vector<std::string> TextMisfits(HWND hDialog, UINT codepage, const std::vector<TTextControl>& controls)
{
    std::vector<std::string> misfits;
    size_t row = 0;
    // The walk follows window order, which must match the table's template order.
    for (HWND hChild = GetWindow(hDialog, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT))
    {
        if (!IsClass(hChild, "Button") && !IsClass(hChild, "Static"))
            continue;
        // Truncating to short makes a control whose id reads back as 65535 compare equal to -1 in
        // the table.
        const int id = static_cast<short>(GetDlgCtrlID(hChild));
        // The first mismatch ends the check, because every later pairing would be shifted as well.
        if (row >= controls.size() || controls[row].id != id)
        {
            misfits.push_back("control " + std::to_string(id) + " stands where the table has " +
                              (row < controls.size() ? std::to_string(controls[row].id) : std::string("none")));
            return misfits;
        }
        const int trackBar = controls[row++].trackBar;
        // The widest text the control shows: its own, or the label's at each
        // position of its track bar.
        std::vector<WCHAR> widest = WideText(hChild, codepage);
        int needed = TextWidth(hChild, widest);
        if (trackBar)
        {
            const HWND hBar = GetDlgItem(hDialog, trackBar);
            const int first = static_cast<int>(SendMessageA(hBar, TBM_GETRANGEMIN, 0, 0));
            const int last = static_cast<int>(SendMessageA(hBar, TBM_GETRANGEMAX, 0, 0));
            for (int position = first; position <= last; ++position)
            {
                // Each position is reached through Slide, so the dialog rewrites the label itself.
                // This leaves the bar at its maximum afterwards.
                Slide(hDialog, trackBar, position);
                const std::vector<WCHAR> text = WideText(hChild, codepage);
                const int width = TextWidth(hChild, text);
                if (width > needed)
                {
                    needed = width;
                    widest = text;
                }
            }
        }
        const int room = TextRoom(hChild);
        if (needed > room)
            misfits.push_back("control " + std::to_string(id) + " \"" + Utf8(widest) + "\" takes " +
                              std::to_string(needed) + " pixels of " + std::to_string(room));
    }
    // Table rows left over after the walk name controls that the dialog does not have.
    if (row < controls.size())
        misfits.push_back("no control " + std::to_string(controls[row].id) + " in the dialog");
    return misfits;
}
