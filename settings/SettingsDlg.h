// The settings dialog object: the table of the screensaver's settings, the
// graphics hardware's capabilities, and the adapter and monitor tables that
// the dialog's display lists show.
//
//     CSettingsDlg dlg;
//     dlg.LoadSettings();         // defaults (some by the hardware), then the product key
//     dlg.CollectSystemInfo();    // adapters, modes, monitors; the start's statistics
//     ...                         // the dialog changes items of GetSettings()
//     dlg.SaveSettings();         // back to the product key
//     NotifyMainProgram();        // a running screensaver reads them again
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>

#include "D3DApplication/DisplayRecords.h"
#include "DialogLayer.h"
#include "Utils/SettingsNode.h"

// HKEY_LOCAL_MACHINE "Software\Velmora\Tarnholm 3D Screensaver".
extern const char* const SettingsProductKey;

// What the hardware rule chooses for a machine.
struct THardwareDefaults
{
    int graphicsQuality;
    int useDesktopRes;
    int modeWidth;
    int modeHeight;
    int modeFormat;
};
// vendorId: PCI vendor of adapter 0; pixelShader: 10 x major + minor;
// memoryMB: whole MiB of video memory.
THardwareDefaults ChooseHardwareDefaults(DWORD vendorId, unsigned pixelShader, unsigned memoryMB);

// The first depth-stencil format (D32, D24X8, D24S8, D24X4S4, D16) that the
// device can make and match with the adapter format; false, *pFormat
// untouched, when none can.
bool ProbeDepthStencilFormat(IDirect3D9* pD3D, UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                             D3DFORMAT* pFormat);

// The maker's web page for a language tag ("de", "fr", "ru"; any other the
// default), with the settings dialog's query.
std::string GetWebsiteAddress(const std::string& languageTag);

class CSettingsDlg : public CDialogImpl<CSettingsDlg>
{
public:
    enum { IDD = 2003 };

    static constexpr DWORD MaxAdapters = 10;
    // One monitor per kept adapter: the adapter table keeps no more either.
    static constexpr DWORD MaxMonitors = 9;
    static constexpr DWORD MaxDistinctModes = 100;
    static constexpr DWORD MaxFormats = 20;

    CSettingsDlg();
    virtual ~CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Defaults first, the product key's stored items over them.
    void LoadSettings();
    void SetDefaultSettings();
    // Writes the whole tree under the product key; a failure is told to the
    // user with a box (owned by the dialog's window), what was written stays.
    void SaveSettings();

    // Surveys adapter `ordinal` into the next free adapter record; true when
    // it kept at least one device (the caller counts it).
    bool EnumerateAdapter(IDirect3D9* pD3D, UINT ordinal);
    // Whether a device and format suit a vertex-processing kind; every one does here.
    virtual HRESULT ConfirmDevice(const D3DCAPS9* pCaps, DWORD behavior, D3DFORMAT format);
    // The adapter and monitor tables and the start's statistics: S_OK when
    // at least one adapter was kept.
    HRESULT CollectSystemInfo();

    // The dialog: its message map and what each message does.
    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId);
    LRESULT OnInitDialog();
    void OnOK();
    void OnHScroll(HWND hTrackBar);
    void OnExitOnMouseMove();
    void OnShowFps();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnPlayMyMusic();
    void OnEditPlaylist();
    void OnVisitWebsite();
    void OnWallpaperAutostart();

    // The display controls: monitors, video modes, aspect ratio, widescreen.
    void UpdateWidescreenEnabling(int aspect);
    void FillAspectRatioList(HWND hList);
    void FillMonitorControls();
    void FillVideoModeList();
    void OnMultiMonitorSelected();
    void OnBlankScreens();
    void OnUseDesktopSettings();
    void OnVideoModeSelected();
    void OnAspectRatioSelected();
    void OnAspectRatioChanging();
    void OnWidescreenEmulation();

    Node& GetSettings() { return m_Settings; }
    const D3DCAPS9& GetCaps() const { return m_d3dCaps; }
    DWORD GetAdapterCount() const { return m_dwNumAdapters; }
    const AdapterRecord& GetAdapter(DWORD index) const { return m_Adapters[index]; }
    DWORD GetMonitorCount() const { return m_dwNumMonitors; }
    const MonitorRecord& GetMonitor(DWORD index) const { return m_Monitors[index]; }

protected:
    // Stores the tree: the seam that lets a test make the write fail.
    virtual bool StoreSettings();
    // The window that owns the dialog's boxes (none before the dialog exists).
    virtual HWND GetOwnerWindow() const { return m_hWnd; }
    // Opens a web address: the seam that keeps a test's address off the browser.
    virtual void OpenWebPage(const std::string& address);
    // Runs the playlist dialog over the product key's "PlayList".
    virtual void RunPlaylistDialog();

private:
    void AddMonitorRecord(IDirect3D9* pD3D, UINT ordinal);
    int ReadInt(const char* name);
    void WriteInt(const std::string& name, int value);
    // The handle fetched for a control at set-up (null for one the template lacks).
    HWND Control(int id) const;
    bool IsChecked(int id) const;
    void SetLabel(int labelId, int trackBarId);
    // Monitor n's value of a per-monitor key: "<name>n" when set, else "<name>".
    int ReadMonitorInt(const char* name, int monitor);
    // Monitor 0 writes the plain key, the others "<name>n".
    void WriteMonitorInt(const char* name, int monitor, int value);

    static const int ControlIds[21];
    HWND m_hControls[21];
    HICON m_hIcon;

    Node m_Settings;
    D3DCAPS9 m_d3dCaps;
    AdapterRecord* m_Adapters;   // MaxAdapters records: too large for the stack
    DWORD m_dwNumAdapters;
    MonitorRecord m_Monitors[MaxMonitors];
    DWORD m_dwNumMonitors;
    bool m_bAdaptersFullLogged;
};
