// The settings dialog 2003: set-up, the options, sound, music, quality and
// products controls, and the routing of every control's notification.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "D3DApplication/ProductLanguage.h"
#include "MainProgram.h"
#include "PlaylistDlg.h"
#include "SettingsDlg.h"
#include "SettingsStatistics.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
const char* const ProductTitle = "Tarnholm 3D Screensaver";
const char* const VersionText = "1.0";
const char* const RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const UninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnholm 3D Screensaver_is1";
const int IconResource = 100;

// Indexed by the graphics-quality track bar position, whose range is set to 0..4 at set-up, so the
// five names cover every position the bar can report.
const char* const QualityNames[] = {TRANSLATABLE("Minimal"), TRANSLATABLE("Low"), TRANSLATABLE("Middle"),
                                    TRANSLATABLE("High"), TRANSLATABLE("Maximal")};
}  // namespace

// Each id's index here is also its handle's index in m_hControls; Control() finds a handle by
// searching this table, so an id missing from it yields a null handle.
const int CSettingsDlg::ControlIds[21] = {1002, 1013, 1001, 1012, 1043, 1042, 1022, 1047, 1046, 1032, 1044,
                                          1045, 1021, 1023, 1057, 1058, 1059, 1069, 4,    1071, 1070};

// Only the tags "de", "fr" and "ru" add a language folder before the query: "de" gives the base,
// then "de/", then the query, while "en" or an empty tag gives the base followed directly by the
// query.
std::string GetWebsiteAddress(const std::string& languageTag)
{
    std::string address = "https://www.velmora.com/";
    if (languageTag == "de" || languageTag == "fr" || languageTag == "ru")
        address += languageTag + "/";
    return address + "?source=tarnholm&url=settings_more";
}

HWND CSettingsDlg::Control(int id) const
{
    // Linear search over the 21 ids; the constructor zeroes the handles and OnInitDialog fills
    // them, so before set-up every match returns null.
    for (int i = 0; i < 21; ++i)
        if (ControlIds[i] == id)
            return m_hControls[i];
    return nullptr;
}

bool CSettingsDlg::IsChecked(int id) const
{
    const HWND hControl = Control(id);
    // A missing control counts as unchecked, so the handlers that call this write their unchecked
    // value when the template lacks the box.
    return hControl && SendMessageA(hControl, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CSettingsDlg::WriteInt(const std::string& name, int value)
{
    // Only the in-memory tree changes; nothing reaches the registry until OnOK calls SaveSettings,
    // so cancelling or closing the dialog drops these edits.
    m_Settings.GetValue(name) = Node::Value(value);
}

BOOL CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                        DWORD)
{
    // Every handled message leaves result at 0 except WM_INITDIALOG; returning FALSE lets the
    // default dialog procedure handle the message.
    result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // LoadIconA's icon is shared: it is not destroyed.
        m_hIcon = nullptr;
        // Ends the thread's message loop once the dialog window is gone.
        PostQuitMessage(0);
        return TRUE;
    case WM_CLOSE:
        EndDialog(0);
        return TRUE;
    case WM_INITDIALOG:
        // OnInitDialog returns 1, which tells the dialog manager to set the default focus itself.
        result = OnInitDialog();
        return TRUE;
    case WM_HSCROLL:
        // Track bars send WM_HSCROLL with their own handle in lParam; OnHScroll matches it against
        // its four bars.
        OnHScroll(reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_COMMAND:
        break;
    default:
        return FALSE;
    }
    // WM_COMMAND packs the control id in the low word and the notification code in the high word
    // of wParam.
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == BN_CLICKED)
    {
        switch (id)
        {
        // Cancel ends the dialog without SaveSettings, while OK saves and notifies first.
        case IDCANCEL: EndDialog(0); return TRUE;
        case IDOK: OnOK(); return TRUE;
        case 1012: OnUseDesktopSettings(); return TRUE;
        case 1022: OnEnableSounds(); return TRUE;
        case 1032: OnEnableMusic(); return TRUE;
        case 1021: OnShowFps(); return TRUE;
        case 1023: OnExitOnMouseMove(); return TRUE;
        case 6: OnVisitWebsite(); return TRUE;
        case 1013: OnBlankScreens(); return TRUE;
        case 1059: OnWidescreenEmulation(); return TRUE;
        case 1069: OnPlayMyMusic(); return TRUE;
        case 4: OnEditPlaylist(); return TRUE;
        case 1057: OnWallpaperAutostart(); return TRUE;
        default: return FALSE;
        }
    }
    // CBN_SELENDOK arrives when the user confirms a combo box choice, so these handlers act on
    // final selections; the aspect-ratio box also reacts to CBN_SELCHANGE below, while its list is
    // still being browsed.
    if (code == CBN_SELENDOK)
    {
        switch (id)
        {
        case 1001: OnVideoModeSelected(); return TRUE;
        case 1002: OnMultiMonitorSelected(); return TRUE;
        case 1058: OnAspectRatioSelected(); return TRUE;
        default: return FALSE;
        }
    }
    if (code == CBN_SELCHANGE && id == 1058)
    {
        OnAspectRatioChanging();
        return TRUE;
    }
    return FALSE;
}

LRESULT CSettingsDlg::OnInitDialog()
{
    CLanguageTable* pTable = GetLanguageTable();
    // The language and text block must be chosen before TranslateDialog and before any Translate
    // call in the labels below.
    pTable->SetLanguage(GetLanguage(SettingsProductKey).c_str());
    pTable->SetTextBlock("Screensaver Settings Dialog");
    pTable->TranslateDialog(m_hWnd);

    // Handles must be fetched before anything below calls Control, which otherwise returns null
    // for every id.
    for (int i = 0; i < 21; ++i)
        m_hControls[i] = GetDlgItem(ControlIds[i]);

    // Settings load before the survey because EnumerateAdapter reads the stored mode and monitor,
    // and both must precede the controls that read them.
    LoadSettings();
    CollectSystemInfo();

    // The box is ticked when DisableOnMouseActivate is 0, the inverse of the stored flag;
    // OnExitOnMouseMove writes the same inversion back.
    SendMessageA(Control(1023), BM_SETCHECK, ReadInt("DisableOnMouseActivate") == 0 ? BST_CHECKED : BST_UNCHECKED,
                 0);

    // Gamma controls are usable only when adapter 0's HAL device reports full-screen gamma; the
    // caps stay zeroed when Direct3D is unavailable, which disables both controls.
    const BOOL bGamma = (m_d3dCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) ? TRUE : FALSE;
    EnableWindow(Control(1043), bGamma);
    EnableWindow(Control(1042), bGamma);
    SendMessageA(Control(1043), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(Control(1043), TBM_SETPOS, TRUE, ReadInt("GammaControl"));
    // Each SetLabel follows its bar's TBM_SETPOS because it reads the position back from the bar.
    SetLabel(1042, 1043);

    SendMessageA(Control(1059), BM_SETCHECK, ReadInt("WidescreenMode") ? BST_CHECKED : BST_UNCHECKED, 0);
    UpdateWidescreenEnabling(ReadInt("MonitorAspectRatio"));
    FillAspectRatioList(Control(1058));

    // Stored as a disable flag, so 0 means sound on; the volume bar still gets its stored level
    // when sound is off, so re-enabling shows it.
    const bool bSound = ReadInt("DisableSound") == 0;
    SendMessageA(Control(1022), BM_SETCHECK, bSound ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(Control(1047), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(Control(1047), TBM_SETPOS, TRUE, ReadInt("SoundsVolumePercentage"));
    SetLabel(1046, 1047);
    if (!bSound)
    {
        EnableWindow(Control(1047), FALSE);
        EnableWindow(Control(1046), FALSE);
    }

    const bool bMusic = ReadInt("DisableMusic") == 0;
    SendMessageA(Control(1032), BM_SETCHECK, bMusic ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(Control(1069), BM_SETCHECK, ReadInt("UsePlaylist") ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(Control(1044), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageA(Control(1044), TBM_SETPOS, TRUE, ReadInt("MusicVolumePercentage"));
    SetLabel(1045, 1044);
    // The playlist button needs both music on and UsePlaylist set; either one missing disables it,
    // matching OnEnableMusic and OnPlayMyMusic.
    if (ReadInt("UsePlaylist") == 0)
        EnableWindow(Control(4), FALSE);
    if (!bMusic)
    {
        EnableWindow(Control(1044), FALSE);
        EnableWindow(Control(1045), FALSE);
        EnableWindow(Control(1069), FALSE);
        EnableWindow(Control(4), FALSE);
    }

    SendMessageA(Control(1070), TBM_SETRANGE, TRUE, MAKELPARAM(0, 4));
    SendMessageA(Control(1070), TBM_SETPOS, TRUE, ReadInt("GraphicsQuality"));
    SetLabel(1071, 1070);

    // The monitor and mode lists read the adapter and monitor tables built by CollectSystemInfo
    // above.
    FillMonitorControls();
    FillVideoModeList();

    char caption[512];
    // The translated format takes the product title, then the version; snprintf cuts a longer
    // result at 511 characters.
    snprintf(caption, sizeof(caption), Translate("%s %s Configuration").c_str(), ProductTitle, VersionText);
    SendMessageA(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption));

    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // The icon comes from the executable's resources and becomes the window's large icon;
    // WM_DESTROY only forgets the handle.
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IconResource));
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    return 1;
}

void CSettingsDlg::SetLabel(int labelId, int trackBarId)
{
    // The track bar clamps a stored value outside its range: every label names
    // the position the bar shows.
    const int position = static_cast<int>(SendMessageA(Control(trackBarId), TBM_GETPOS, 0, 0));
    char text[512];
    switch (trackBarId)
    {
    case 1043:
    {
        // Positions 0..100 map to gamma 0.50..1.50: the default 50 shows 1.00, and 100 shows 1.50.
        const float gamma = static_cast<float>(position) / 100.0f + 0.5f;
        snprintf(text, sizeof(text), Translate("Gamma control: %.2f").c_str(), static_cast<double>(gamma));
        break;
    }
    case 1047:
        snprintf(text, sizeof(text), Translate("Sounds volume: %.01i%%").c_str(), position);
        break;
    case 1044:
        snprintf(text, sizeof(text), Translate("Music volume: %.01i%%").c_str(), position);
        break;
    default:
    {
        int quality = position;
        // A position outside 0..4 would index past QualityNames: a negative stored value falls
        // back to the first name, and any other to the last.
        if (quality < 0 || quality > 4)
            quality = ReadInt("GraphicsQuality") < 0 ? 0 : 4;
        snprintf(text, sizeof(text), Translate("Graphics quality: %s").c_str(),
                 Translate(QualityNames[quality]).c_str());
        break;
    }
    }
    SetWindowTextA(Control(labelId), text);
}

void CSettingsDlg::OnHScroll(HWND hTrackBar)
{
    static const struct
    {
        int trackBar;
        int label;
        const char* key;
    } bars[] = {{1047, 1046, "SoundsVolumePercentage"},
                {1044, 1045, "MusicVolumePercentage"},
                {1043, 1042, "GammaControl"},
                {1070, 1071, "GraphicsQuality"}};
    // WM_HSCROLL from the dialog's own scroll bar carries a null handle and is ignored.
    if (!hTrackBar)
        return;
    // The position is stored raw: moving the music bar to 70 writes MusicVolumePercentage 70, and
    // gamma stays in track-bar units 0..100, not the 0.50..1.50 its label shows.
    for (const auto& bar : bars)
    {
        if (Control(bar.trackBar) != hTrackBar)
            continue;
        WriteInt(bar.key, static_cast<int>(SendMessageA(hTrackBar, TBM_GETPOS, 0, 0)));
        SetLabel(bar.label, bar.trackBar);
        return;
    }
}

void CSettingsDlg::OnOK()
{
    // Saving comes before notifying, so the main program rereads the new values; a failed save
    // still notifies and closes after its error box.
    SaveSettings();
    NotifyMainProgram();
    EndDialog(0);
}

void CSettingsDlg::OnExitOnMouseMove()
{
    // Inverted: a ticked box writes 0 to DisableOnMouseActivate.
    WriteInt("DisableOnMouseActivate", IsChecked(1023) ? 0 : 1);
}

void CSettingsDlg::OnShowFps()
{
    WriteInt("ShowFPS", IsChecked(1021) ? 1 : 0);
}

void CSettingsDlg::OnEnableSounds()
{
    const bool bOn = IsChecked(1022);
    WriteInt("DisableSound", bOn ? 0 : 1);
    EnableWindow(Control(1047), bOn);
    EnableWindow(Control(1046), bOn);
}

void CSettingsDlg::OnEnableMusic()
{
    const bool bOn = IsChecked(1032);
    WriteInt("DisableMusic", bOn ? 0 : 1);
    EnableWindow(Control(1044), bOn);
    EnableWindow(Control(1045), bOn);
    EnableWindow(Control(1069), bOn);
    // The playlist button follows music only while UsePlaylist is set, so turning music back on
    // leaves it disabled for a user who never chose a playlist.
    EnableWindow(Control(4), bOn && ReadInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnPlayMyMusic()
{
    const bool bOn = IsChecked(1069);
    WriteInt("UsePlaylist", bOn ? 1 : 0);
    // No music check is needed here, because this box is itself disabled whenever music is off.
    EnableWindow(Control(4), bOn);
}

void CSettingsDlg::OnEditPlaylist()
{
    RunPlaylistDialog();
}

void CSettingsDlg::RunPlaylistDialog()
{
    CPlaylistDlg playlist("Tarnholm 3D Screensaver");
    playlist.DoModal(GetActiveWindow());
}

void CSettingsDlg::OnVisitWebsite()
{
    // The analytics object exists only when StartSettingsStatistics created it; without it the
    // page still opens.
    if (g_pSettingsAnalytics)
        g_pSettingsAnalytics->SendEvent("VisitWebsiteClicked");
    OpenWebPage(GetWebsiteAddress(GetLanguageTable()->GetLanguageTag()));
}

void CSettingsDlg::OpenWebPage(const std::string& address)
{
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingsDlg::OnWallpaperAutostart()
{
    // Without its check box the template cannot say what the user wants: an
    // empty value would erase the log-on start the tray menu set.
    const HWND hCheck = Control(1057);
    if (!hCheck)
        return;
    std::string folder;
    // The install folder comes from AppPath under the product key, falling back to the
    // uninstaller's InstallLocation.
    ReadRegistryString(HKEY_LOCAL_MACHINE, SettingsProductKey, "AppPath", &folder, true);
    if (folder.empty())
        ReadRegistryString(HKEY_LOCAL_MACHINE, UninstallKey, "InstallLocation", &folder, true);
    std::string command;
    // With no folder the command stays empty, so even a ticked box writes an empty value.
    if (!folder.empty())
        command = "\"" + folder + "\\Tarnholm 3D Screensaver.exe\" /w";
    // The current user's Run key is written at click time, regardless of a later OK or Cancel: a
    // ticked box writes the quoted executable path with /w, and an unticked one writes an empty
    // string.
    WriteRegistryString(HKEY_CURRENT_USER, RunKey, "VelmoraAnimatedWallpaper", IsChecked(1057) ? command : "",
                        true);
}
