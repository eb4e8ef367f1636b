// The settings dialog's display controls: the monitor list with its
// multi-monitor entries, blank screens, the video mode of the chosen monitor,
// the monitor aspect ratio and the widescreen emulation.
#include <windows.h>

#include <cstdio>
#include <string>

#include "D3DApplication/Direct3DCreate.h"
#include "SettingsDlg.h"
#include "Utils/LanguageTable.h"

namespace
{
struct TAspectItem
{
    const char* text;
    int data;
};
// The item data is the stored MonitorAspectRatio value, not the list position: 21:9 stores 5 while
// Autodetect, listed after it, stores 4. UpdateWidescreenEnabling enables control 1059 directly
// only for data 0 and 1, and decides data 4 from the desktop mode.
const TAspectItem AspectItems[] = {
    {TRANSLATABLE("5:4 (most LCDs 17-19\")"), 0},
    {TRANSLATABLE("4:3 (CRT, most LCDs 15, 20-21\")"), 1},
    {TRANSLATABLE("16:9 (widescreen LCDs)"), 2},
    {TRANSLATABLE("16:10 (most widescreen LCDs)"), 3},
    {TRANSLATABLE("21:9 (ultra widescreen LCDs)"), 5},
    {TRANSLATABLE("Autodetect"), 4},
};
const int AspectAutodetect = 4;
// Added to a monitor number to give the data of its multi-monitor entry in list 1002, so monitor
// 1's entry carries 1001; OnMultiMonitorSelected reads any data at or above this as multi-monitor
// mode.
const int MultiMonitorBase = 1000;

// The item data of a combo box's selected item; -1 without a selection.
LRESULT SelectedData(HWND hCombo)
{
    const LRESULT index = SendMessageA(hCombo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return -1;
    return SendMessageA(hCombo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// The data is attached at the index the combo box reports for the new text, so each text keeps its
// own data wherever the list puts it. A failed add returns a negative index and attaches nothing.
LRESULT AddItem(HWND hCombo, const char* text, LPARAM data)
{
    const LRESULT index = SendMessageA(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0)
        SendMessageA(hCombo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}
}  // namespace

// Looks up the per-monitor key, such as "ModeWidth2" for monitor 2, and passes the plain name as
// the fallback key.
int CSettingsDlg::ReadMonitorInt(const char* name, int monitor)
{
    return m_Settings.GetValueOr(name + std::to_string(monitor), name).GetInt();
}

// Monitor 0 writes the plain key rather than "ModeWidth0", so that plain key is also the fallback
// ReadMonitorInt passes for every monitor.
void CSettingsDlg::WriteMonitorInt(const char* name, int monitor, int value)
{
    WriteInt(monitor == 0 ? std::string(name) : name + std::to_string(monitor), value);
}

void CSettingsDlg::UpdateWidescreenEnabling(int aspect)
{
    BOOL bEnable = aspect == 0 || aspect == 1;
    // Autodetect decides from the current monitor's desktop mode: 1280x1024 gives 1.25 and
    // enables, while 1920x1080 gives about 1.78 and disables. A monitor number outside the adapter
    // table also disables.
    if (aspect == AspectAutodetect)
    {
        const DWORD n = static_cast<DWORD>(ReadInt("CurMonitor"));
        if (n < m_dwNumAdapters)
        {
            const D3DDISPLAYMODE& desktop = m_Adapters[n].d3ddmDesktop;
            // A zero height makes no ratio: not widescreen-capable then.
            bEnable = desktop.Height != 0 &&
                      static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) < 1.59f;
        }
        else
            bEnable = FALSE;
    }
    EnableWindow(Control(1059), bEnable);
}

void CSettingsDlg::FillAspectRatioList(HWND hList)
{
    const int stored = ReadInt("MonitorAspectRatio");
    int selection = 0;
    // The loop covers the six AspectItems entries and selects the one whose data equals the stored
    // value: stored 5 selects position 4, and an unknown value such as 9 leaves position 0
    // selected.
    for (int i = 0; i < 6; ++i)
    {
        AddItem(hList, Translate(AspectItems[i].text).c_str(), AspectItems[i].data);
        if (AspectItems[i].data == stored)
            selection = i;
    }
    SendMessageA(hList, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void CSettingsDlg::FillMonitorControls()
{
    const HWND hList = Control(1002);
    const HWND hBlank = Control(1013);
    SendMessageA(hList, CB_RESETCONTENT, 0, 0);
    SendMessageA(hBlank, BM_SETCHECK, ReadInt("ShowBlackScreens") ? BST_CHECKED : BST_UNCHECKED, 0);
    const BOOL bSeveral = m_dwNumMonitors > 1;
    EnableWindow(hBlank, bSeveral);
    EnableWindow(hList, bSeveral);

    const int current = ReadInt("CurMonitor");
    // Adapters whose first device lists no modes get no entry. The item data is the monitor
    // number, so list positions and monitor numbers can differ once an adapter is skipped.
    for (DWORD i = 0; i < m_dwNumMonitors && i < m_dwNumAdapters; ++i)
    {
        if (m_Adapters[i].devices[0].dwNumModes == 0)
            continue;
        const LRESULT index = AddItem(hList, m_Monitors[i].szMonitorText, static_cast<LPARAM>(i));
        if (static_cast<int>(i) == current)
            SendMessageA(hList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // Multi-monitor entries are added only when there is more than one monitor and m_d3dCaps
    // reports more than one adapter in the group.
    if (!bSeveral || m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        return;
    // The count is taken before any multi entries are added, so the loop walks only the
    // single-monitor entries and gives each one multi entry.
    const LRESULT count = SendMessageA(hList, CB_GETCOUNT, 0, 0);
    const std::string format = Translate("Multi-monitor: %s master");
    for (LRESULT k = 0; k < count; ++k)
    {
        const LRESULT t = SendMessageA(hList, CB_GETITEMDATA, static_cast<WPARAM>(k), 0);
        if (t < 0 || static_cast<DWORD>(t) >= m_dwNumMonitors)
            continue;
        char text[512];
        snprintf(text, sizeof(text), format.c_str(), m_Monitors[t].szMonitorText);
        const LRESULT index = AddItem(hList, text, MultiMonitorBase + t);
        // With multi-monitor mode stored, the current monitor's multi entry takes over the
        // selection from its single entry, and blank screens are disabled as
        // OnMultiMonitorSelected does.
        if (ReadInt("EnableMultiMonitorMode") != 0 && current == t)
        {
            SendMessageA(hList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            EnableWindow(hBlank, FALSE);
        }
    }
}

void CSettingsDlg::FillVideoModeList()
{
    const HWND hList = Control(1001);
    SendMessageA(hList, CB_RESETCONTENT, 0, 0);
    const int n = ReadInt("CurMonitor");
    // With this per-monitor setting on, the selection follows the adapter's present desktop mode
    // as Direct3D reports it. A missing Direct3D or a failed query leaves an all-zero mode to look
    // up.
    const int useDesktop = ReadMonitorInt("UseDesktopRes", n);
    D3DDISPLAYMODE wanted = {};
    if (useDesktop)
    {
        IDirect3D9* pD3D = CreateDirect3D();
        if (pD3D)
        {
            if (FAILED(pD3D->GetAdapterDisplayMode(static_cast<UINT>(n), &wanted)))
                wanted = D3DDISPLAYMODE();
            pD3D->Release();
        }
    }
    else
    {
        wanted.Width = static_cast<UINT>(ReadMonitorInt("ModeWidth", n));
        wanted.Height = static_cast<UINT>(ReadMonitorInt("ModeHeight", n));
        wanted.Format = static_cast<D3DFORMAT>(ReadMonitorInt("ModeFormat", n));
    }
    // This index is compared with each mode's position below, because every item carries its mode
    // index as data.
    const DWORD selection =
        FindDisplayModeInTable(m_Adapters, MaxAdapters, static_cast<DWORD>(n), wanted.Width, wanted.Height,
                               wanted.Format);
    SendMessageA(Control(1012), BM_SETCHECK, useDesktop ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(hList, useDesktop == 0);
    // The check box and the list's enabling are set before this bound check, so they follow the
    // stored setting even for a monitor outside the table, which gets an empty list.
    if (n < 0 || static_cast<DWORD>(n) >= m_dwNumAdapters)
        return;
    DeviceRecord& device = m_Adapters[n].devices[0];
    // The mode unchecking "Use desktop settings" returns to is this monitor's
    // own stored one, not the plain keys the survey looked up.
    device.dwCurrentMode = FindDisplayModeInTable(
        m_Adapters, MaxAdapters, static_cast<DWORD>(n), static_cast<DWORD>(ReadMonitorInt("ModeWidth", n)),
        static_cast<DWORD>(ReadMonitorInt("ModeHeight", n)), static_cast<D3DFORMAT>(ReadMonitorInt("ModeFormat", n)));
    for (DWORD j = 0; j < device.dwNumModes; ++j)
    {
        char text[64];
        snprintf(text, sizeof(text), "%ld x %ld", static_cast<long>(device.modes[j].dwWidth),
                 static_cast<long>(device.modes[j].dwHeight));
        const LRESULT index = AddItem(hList, text, static_cast<LPARAM>(j));
        if (j == selection)
            SendMessageA(hList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void CSettingsDlg::OnMultiMonitorSelected()
{
    const LRESULT d = SelectedData(Control(1002));
    if (d < 0)
        return;
    // For example, data 1002 stores multi-monitor mode on and CurMonitor 2, while data 2 stores it
    // off and CurMonitor 2.
    const bool bMulti = d >= MultiMonitorBase;
    WriteInt("EnableMultiMonitorMode", bMulti ? 1 : 0);
    WriteInt("CurMonitor", static_cast<int>(bMulti ? d - MultiMonitorBase : d));
    // The video mode list is rebuilt because its modes and keys belong to CurMonitor, which has
    // just changed.
    FillVideoModeList();
    EnableWindow(Control(1013), !bMulti);
}

void CSettingsDlg::OnBlankScreens()
{
    WriteInt("ShowBlackScreens", IsChecked(1013) ? 1 : 0);
}

void CSettingsDlg::OnUseDesktopSettings()
{
    const bool bDesktop = IsChecked(1012);
    const int n = ReadInt("CurMonitor");
    WriteMonitorInt("UseDesktopRes", n, bDesktop ? 1 : 0);
    SendMessageA(Control(1012), BM_SETCHECK, bDesktop ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(Control(1001), !bDesktop);
    if (n < 0 || static_cast<DWORD>(n) >= m_dwNumAdapters)
        return;
    DeviceRecord& device = m_Adapters[n].devices[0];
    // When checked, CB_SETCURSEL is given the desktop mode's table position as the list position,
    // which matches the order FillVideoModeList adds modes in. The stored mode keys are left as
    // they are.
    if (bDesktop)
    {
        const D3DDISPLAYMODE& desktop = m_Adapters[n].d3ddmDesktop;
        const DWORD position = FindDisplayModeInTable(m_Adapters, MaxAdapters, static_cast<DWORD>(n), desktop.Width,
                                                      desktop.Height, desktop.Format);
        SendMessageA(Control(1001), CB_SETCURSEL, position, 0);
        return;
    }
    // When unchecked, dwCurrentMode holds the mode FillVideoModeList read from this monitor's
    // keys, or the one OnVideoModeSelected last chose.
    SendMessageA(Control(1001), CB_SETCURSEL, device.dwCurrentMode, 0);
    // What the list shows is what the keys hold: the shown mode is the one saved.
    if (device.dwCurrentMode < device.dwNumModes)
    {
        const DisplayModeRecord& mode = device.modes[device.dwCurrentMode];
        WriteMonitorInt("ModeWidth", n, static_cast<int>(mode.dwWidth));
        WriteMonitorInt("ModeHeight", n, static_cast<int>(mode.dwHeight));
        WriteMonitorInt("ModeFormat", n, static_cast<int>(mode.Format));
    }
}

void CSettingsDlg::OnVideoModeSelected()
{
    // The item data is the mode index. A missing selection, a monitor outside the table or an
    // index beyond the device's modes changes nothing.
    const LRESULT j = SelectedData(Control(1001));
    const int n = ReadInt("CurMonitor");
    if (j < 0 || n < 0 || static_cast<DWORD>(n) >= m_dwNumAdapters)
        return;
    DeviceRecord& device = m_Adapters[n].devices[0];
    if (static_cast<DWORD>(j) >= device.dwNumModes)
        return;
    // OnUseDesktopSettings reselects and saves dwCurrentMode when its box is unchecked, so this
    // value must follow the user's pick.
    device.dwCurrentMode = static_cast<DWORD>(j);
    const DisplayModeRecord& mode = device.modes[j];
    WriteMonitorInt("ModeWidth", n, static_cast<int>(mode.dwWidth));
    WriteMonitorInt("ModeHeight", n, static_cast<int>(mode.dwHeight));
    WriteMonitorInt("ModeFormat", n, static_cast<int>(mode.Format));
}

void CSettingsDlg::OnAspectRatioSelected()
{
    const LRESULT d = SelectedData(Control(1058));
    if (d >= 0)
        WriteInt("MonitorAspectRatio", static_cast<int>(d));
}

// Unlike OnAspectRatioSelected, this writes no key; it only updates control 1059's enabling from
// the entry now selected.
void CSettingsDlg::OnAspectRatioChanging()
{
    const LRESULT d = SelectedData(Control(1058));
    if (d >= 0)
        UpdateWidescreenEnabling(static_cast<int>(d));
}

void CSettingsDlg::OnWidescreenEmulation()
{
    // Control 1059 is the one UpdateWidescreenEnabling enables or disables, so the stored value
    // can only change while it is enabled.
    WriteInt("WidescreenMode", IsChecked(1059) ? 1 : 0);
}
