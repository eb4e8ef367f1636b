/*
 * Builds the settings tree and the hardware tables that the settings dialog shows. LoadSettings
 * reads adapter 0's capabilities and identity, fills defaults (some chosen by
 * ChooseHardwareDefaults from vendor, pixel shader and video memory) and lays the product key's
 * stored items over them. CollectSystemInfo must come after it, because EnumerateAdapter reads the
 * stored mode and monitor. For each adapter it keeps a sorted list of distinct modes and, for the
 * HAL and REF devices, the modes whose format passes the device, vertex-processing and
 * depth-stencil checks; each kept adapter gets a monitor record at the same index. SaveSettings
 * writes the tree back and reports a failure to the user.
 */
#include "SettingsDlg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "D3DApplication/Direct3DCreate.h"
#include "MainProgram.h"
#include "MonitorNames.h"
#include "SettingsStatistics.h"
#include "VideoMemorySize.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/MessageBox.h"

const char* const SettingsProductKey = "Software\\Velmora\\Tarnholm 3D Screensaver";

namespace
{
// These PCI vendor ids are compared against adapter 0's identifier; any other vendor takes the
// weaker defaults branch.
const DWORD VendorNvidia = 0x10DE;
const DWORD VendorAti = 0x1002;

// One distinct mode of an adapter's working list.
struct TModeEntry
{
    UINT width;
    UINT height;
    D3DFORMAT format;
};

// Widest first, then tallest, then the smaller format code.
bool ComesFirst(const TModeEntry& a, const TModeEntry& b)
{
    if (a.width != b.width)
        return a.width > b.width;
    if (a.height != b.height)
        return a.height > b.height;
    return static_cast<int>(a.format) < static_cast<int>(b.format);
}

// Appends a qualifying mode unless listed; keeps the largest MaxDistinctModes.
void AddDistinctMode(std::vector<TModeEntry>* pModes, const D3DDISPLAYMODE& mode, bool* pFullLogged)
{
    // A mode repeated with the same size and format is listed once.
    for (const TModeEntry& entry : *pModes)
        if (entry.width == mode.Width && entry.height == mode.Height && entry.format == mode.Format)
            return;
    const TModeEntry entry = {mode.Width, mode.Height, mode.Format};
    // Below MaxDistinctModes the mode is appended unsorted; EnumerateAdapter sorts the list
    // afterwards.
    if (pModes->size() < CSettingsDlg::MaxDistinctModes)
    {
        pModes->push_back(entry);
        return;
    }
    // The flag belongs to the caller's survey of one adapter, so the warning is logged once per
    // adapter.
    if (!*pFullLogged)
    {
        *pFullLogged = true;
        CLog::Printf(&g_Log, "Warning: more than %u display modes; the smallest are left out\n",
                     static_cast<unsigned>(CSettingsDlg::MaxDistinctModes));
    }
    // The list is full: the new mode replaces the smallest one when it is larger.
    auto smallest = std::max_element(pModes->begin(), pModes->end(), ComesFirst);
    if (ComesFirst(entry, *smallest))
        *smallest = entry;
}
}  // namespace

THardwareDefaults ChooseHardwareDefaults(DWORD vendorId, unsigned pixelShader, unsigned memoryMB)
{
    // Baseline for any machine: quality 0, no desktop resolution, 800x600 in X8R8G8B8.
    THardwareDefaults d = {0, 0, 800, 600, D3DFMT_X8R8G8B8};
    const bool bKnownVendor = vendorId == VendorNvidia || vendorId == VendorAti;
    // Pixel shader 1.4 or later (14) from a known vendor raises the mode to 1024x768 and picks
    // quality by memory: 256 MiB gives 3 with desktop resolution on, and 64 MiB gives 1 with it
    // off.
    if (bKnownVendor && pixelShader >= 14)
    {
        d.modeWidth = 1024;
        d.modeHeight = 768;
        // Strict comparisons: exactly 256, 128 or 64 MiB take the lower level.
        d.graphicsQuality = memoryMB > 256 ? 4 : memoryMB > 128 ? 3 : memoryMB > 64 ? 2 : 1;
        d.useDesktopRes = d.graphicsQuality >= 3 ? 1 : 0;
    }
    else if (!bKnownVendor && pixelShader >= 14 && memoryMB > 64)
    {
        d.graphicsQuality = 1;
    }
    // Under 16 MiB, from any vendor, the 16-bit format replaces X8R8G8B8.
    if (memoryMB < 16)
        d.modeFormat = D3DFMT_R5G6B5;
    return d;
}

bool ProbeDepthStencilFormat(IDirect3D9* pD3D, UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                             D3DFORMAT* pFormat)
{
    static const D3DFORMAT candidates[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    // Candidates are tried deepest first. A format must be creatable as a depth-stencil surface
    // and also match the adapter format used as render target, so one that passes only the first
    // check gives way to the next.
    for (D3DFORMAT candidate : candidates)
    {
        if (FAILED(pD3D->CheckDeviceFormat(ordinal, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           candidate)))
            continue;
        if (FAILED(pD3D->CheckDepthStencilMatch(ordinal, type, adapterFormat, adapterFormat, candidate)))
            continue;
        *pFormat = candidate;
        return true;
    }
    return false;
}

CSettingsDlg::CSettingsDlg()
    : m_hIcon(nullptr), m_Adapters(new AdapterRecord[MaxAdapters]), m_dwNumAdapters(0), m_dwNumMonitors(0),
      m_bAdaptersFullLogged(false)
{
    // Zeroing makes every control handle null, so Control returns null before OnInitDialog fetches
    // them, and leaves the caps zero if Direct3D never fills them.
    memset(m_hControls, 0, sizeof(m_hControls));
    memset(&m_d3dCaps, 0, sizeof(m_d3dCaps));
    memset(m_Adapters, 0, sizeof(AdapterRecord) * MaxAdapters);
    memset(m_Monitors, 0, sizeof(m_Monitors));
}

CSettingsDlg::~CSettingsDlg()
{
    delete[] m_Adapters;
}

int CSettingsDlg::ReadInt(const char* name)
{
    return m_Settings.GetValue(name).GetInt();
}

// ---------------------------------------------------------------------------
// Settings table

void CSettingsDlg::LoadSettings()
{
    // The caps and adapter 0's identifier must be read before SetDefaultSettings uses them;
    // without Direct3D they stay zero, so vendor 0 and pixel shader 0 give the baseline defaults.
    IDirect3D9* pD3D = CreateDirect3D();
    if (pD3D)
    {
        pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
        pD3D->GetAdapterIdentifier(0, 0, &m_Adapters[0].d3dAdapterIdentifier);
        pD3D->Release();
    }
    SetDefaultSettings();
    // A missing key leaves the defaults; a partly unreadable one logs itself.
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, SettingsProductKey);
}

void CSettingsDlg::SetDefaultSettings()
{
    const auto Set = [this](const char* name, int value) { m_Settings.GetValue(name) = Node::Value(value); };
    Set("EnableMultiMonitorMode", 1);
    Set("ShowBlackScreens", 1);
    Set("ShowFPS", 0);
    Set("GammaControl", 50);
    Set("DisableOnMouseActivate", 1);
    Set("SoundsVolumePercentage", 100);
    Set("MusicVolumePercentage", 100);
    Set("DisableSound", 0);
    Set("DisableMusic", 0);
    Set("MonitorAspectRatio", 4);
    Set("WidescreenMode", 0);

    // Bytes become whole MiB by truncation: 134217728 bytes give 128, which ChooseHardwareDefaults
    // treats as not above 128.
    const unsigned memoryMB = GetVideoMemorySize() >> 20;
    const DWORD ps = m_d3dCaps.PixelShaderVersion;
    // Packs the caps' version as 10 x major + minor: pixel shader 2.0 gives 20, and 1.4 gives 14.
    const unsigned pixelShader = 10 * ((ps >> 8) & 0xFF) + (ps & 0xFF);
    const THardwareDefaults d =
        ChooseHardwareDefaults(m_Adapters[0].d3dAdapterIdentifier.VendorId, pixelShader, memoryMB);
    Set("GraphicsQuality", d.graphicsQuality);
    Set("UseDesktopRes", d.useDesktopRes);
    Set("ModeWidth", d.modeWidth);
    Set("ModeHeight", d.modeHeight);
    Set("ModeFormat", d.modeFormat);
}

bool CSettingsDlg::StoreSettings()
{
    return m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, SettingsProductKey);
}

void CSettingsDlg::SaveSettings()
{
    // A failure is logged and shown, not retried.
    if (StoreSettings())
        return;
    CLog::Printf(&g_Log, "Error: the settings could not be written to the registry\n");
    ShowMessageBox(GetOwnerWindow(),
                   Translate("Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run this program successfully.").c_str(),
                   Translate("Error!").c_str(), MB_ICONERROR);
}

// ---------------------------------------------------------------------------
// Adapter survey

HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9* /*pCaps*/, DWORD /*behavior*/, D3DFORMAT /*format*/)
{
    // Accepting everything means hardware vertex processing is kept whenever the device reports
    // hardware transform and lighting; an override can reject combinations.
    return S_OK;
}

bool CSettingsDlg::EnumerateAdapter(IDirect3D9* pD3D, UINT ordinal)
{
    // The cap is MaxMonitors, not MaxAdapters, because every kept adapter also takes a monitor
    // slot; once it is full, each further adapter is refused and the warning is logged once.
    if (m_dwNumAdapters >= MaxMonitors)
    {
        // The monitor table pairs with the adapter table and holds no more.
        if (!m_bAdaptersFullLogged)
        {
            m_bAdaptersFullLogged = true;
            CLog::Printf(&g_Log, "Warning: more than %u display adapters; the others are left out\n",
                         static_cast<unsigned>(MaxMonitors));
        }
        return false;
    }
    // The record is counted by CollectSystemInfo only when this returns true, so a refused
    // adapter's data is overwritten by the next adapter.
    AdapterRecord& rec = m_Adapters[m_dwNumAdapters];
    memset(&rec, 0, sizeof(rec));
    pD3D->GetAdapterIdentifier(ordinal, 0, &rec.d3dAdapterIdentifier);
    // The identifier's texts end inside their arrays whatever the driver wrote.
    rec.d3dAdapterIdentifier.Description[sizeof(rec.d3dAdapterIdentifier.Description) - 1] = '\0';
    rec.d3dAdapterIdentifier.Driver[sizeof(rec.d3dAdapterIdentifier.Driver) - 1] = '\0';
    rec.d3dAdapterIdentifier.DeviceName[sizeof(rec.d3dAdapterIdentifier.DeviceName) - 1] = '\0';
    pD3D->GetAdapterDisplayMode(ordinal, &rec.d3ddmDesktop);
    rec.uOrdinal = ordinal;

    // Format 0 is the desktop format, so confirmed[0] below decides windowed support.
    std::vector<D3DFORMAT> formats(1, rec.d3ddmDesktop.Format);
    std::vector<TModeEntry> modes;
    bool bModesFull = false;
    bool bFormatsFull = false;
    static const D3DFORMAT modeFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    // The 16-bit list is read only when no 32-bit mode of at least 640x480 was found.
    for (D3DFORMAT format : modeFormats)
    {
        if (!modes.empty())
            break;
        const UINT count = pD3D->GetAdapterModeCount(ordinal, format);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode = {};
            if (FAILED(pD3D->EnumAdapterModes(ordinal, format, i, &mode)))
                continue;
            if (mode.Width < 640 || mode.Height < 480)
                continue;
            AddDistinctMode(&modes, mode, &bModesFull);
            if (std::find(formats.begin(), formats.end(), mode.Format) != formats.end())
                continue;
            // Formats past MaxFormats are not kept, and their modes find no index below, so every
            // device leaves them out.
            if (formats.size() < MaxFormats)
                formats.push_back(mode.Format);
            else if (!bFormatsFull)
            {
                bFormatsFull = true;
                CLog::Printf(&g_Log, "Warning: more than %u display formats; the others are left out\n",
                             static_cast<unsigned>(MaxFormats));
            }
        }
    }
    std::sort(modes.begin(), modes.end(), ComesFirst);

    static const D3DDEVTYPE types[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    static const char* const descriptions[] = {"HAL", "REF"};
    for (int t = 0; t < 2; ++t)
    {
        // The slot is counted only when the device keeps a mode, so a HAL device without modes is
        // overwritten by the REF survey.
        DeviceRecord& dev = rec.devices[rec.dwNumDevices];
        memset(&dev, 0, sizeof(dev));
        dev.DeviceType = types[t];
        pD3D->GetDeviceCaps(ordinal, types[t], &dev.d3dCaps);
        dev.strDesc = descriptions[t];

        std::vector<bool> confirmed(formats.size(), false);
        std::vector<DWORD> behavior(formats.size(), 0);
        std::vector<D3DFORMAT> depth(formats.size(), D3DFMT_UNKNOWN);
        for (size_t f = 0; f < formats.size(); ++f)
        {
            // Full-screen check with the same format for display and back buffer; a failing format
            // stays unconfirmed.
            if (FAILED(pD3D->CheckDeviceType(ordinal, types[t], formats[f], formats[f], FALSE)))
                continue;
            // Hardware vertex processing is tried first when the device reports hardware transform
            // and lighting; software is used otherwise, or when ConfirmDevice rejects hardware.
            if (dev.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            {
                behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                confirmed[f] = SUCCEEDED(ConfirmDevice(&dev.d3dCaps, behavior[f], formats[f]));
            }
            if (!confirmed[f])
            {
                behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                confirmed[f] = SUCCEEDED(ConfirmDevice(&dev.d3dCaps, behavior[f], formats[f]));
            }
            // A format with no usable depth-stencil format is dropped even though the device
            // accepts it.
            if (confirmed[f] && !ProbeDepthStencilFormat(pD3D, ordinal, types[t], formats[f], &depth[f]))
                confirmed[f] = false;
        }
        // Modes are copied in sorted order, largest first, up to DeviceRecord::MaxModes; a mode
        // whose format failed above is skipped.
        for (const TModeEntry& mode : modes)
        {
            const size_t f = std::find(formats.begin(), formats.end(), mode.format) - formats.begin();
            if (f >= formats.size() || !confirmed[f] || dev.dwNumModes >= DeviceRecord::MaxModes)
                continue;
            DisplayModeRecord& out = dev.modes[dev.dwNumModes++];
            out.dwWidth = mode.width;
            out.dwHeight = mode.height;
            out.Format = mode.format;
            out.dwBehavior = behavior[f];
            out.DepthStencilFormat = depth[f];
        }
        if (confirmed[0])
        {
            dev.bCanDoWindowed = TRUE;
            dev.bWindowed = TRUE;
        }
        if (dev.dwNumModes > 0)
        {
            ++rec.dwNumDevices;
            // Looked up in the record CurMonitor names, which is this one only
            // when the two numbers agree.
            dev.dwCurrentMode = FindDisplayModeInTable(
                m_Adapters, MaxAdapters, static_cast<DWORD>(ReadInt("CurMonitor")),
                static_cast<DWORD>(ReadInt("ModeWidth")), static_cast<DWORD>(ReadInt("ModeHeight")),
                static_cast<D3DFORMAT>(ReadInt("ModeFormat")));
        }
    }
    return rec.dwNumDevices > 0;
}

// ---------------------------------------------------------------------------
// Monitor table

void CSettingsDlg::AddMonitorRecord(IDirect3D9* pD3D, UINT ordinal)
{
    const HMONITOR hMonitor = pD3D->GetAdapterMonitor(ordinal);
    MONITORINFOEXA info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    GetMonitorInfoA(hMonitor, reinterpret_cast<MONITORINFO*>(&info));
    // Terminated in place so the copy below and EnumDisplayDevicesA get a bounded string.
    info.szDevice[sizeof(info.szDevice) - 1] = '\0';

    MonitorRecord& m = m_Monitors[m_dwNumMonitors];
    memset(&m, 0, sizeof(m));
    // m_Adapters[m_dwNumAdapters] is the record EnumerateAdapter just filled, because
    // CollectSystemInfo raises both counts only after this call.
    lstrcpynA(m.szAdapterText, m_Adapters[m_dwNumAdapters].d3dAdapterIdentifier.Description,
              sizeof(m.szAdapterText));
    // The GDI device name is the fallback text; the loop replaces it with the first active display
    // device's WMI name, or its DeviceString when WMI gives none.
    lstrcpynA(m.szMonitorText, info.szDevice, sizeof(m.szMonitorText));

    DISPLAY_DEVICEA device;
    memset(&device, 0, sizeof(device));
    device.cb = sizeof(device);
    // cb is reset before each call because the function reads the structure's size from it.
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i, device.cb = sizeof(device))
    {
        if (!(device.StateFlags & DISPLAY_DEVICE_ACTIVE))
            continue;
        device.DeviceString[sizeof(device.DeviceString) - 1] = '\0';
        const std::string wmiName = QueryMonitorNamesWmi(&device);
        lstrcpynA(m.szMonitorText, wmiName.empty() ? device.DeviceString : wmiName.c_str(),
                  sizeof(m.szMonitorText));
        break;
    }
    m.hMonitor = hMonitor;
    m.nLeft = info.rcMonitor.left;
    m.nTop = info.rcMonitor.top;
    m.nRight = info.rcMonitor.right;
    m.nBottom = info.rcMonitor.bottom;
    m.nAdapter = -1;
}

HRESULT CSettingsDlg::CollectSystemInfo()
{
    IDirect3D9* pD3D = CreateDirect3D();
    if (!pD3D)
    {
        CLog::Printf(&g_Log, "Error: Direct3D 9 is not available; no display adapters listed\n");
        return E_FAIL;
    }
    // Caps are refreshed from adapter 0's HAL device, which OnInitDialog then reads for the gamma
    // controls.
    pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
    // Both counts rise together and only for kept adapters, so monitor i pairs with adapter i and
    // refused ordinals leave no gap.
    for (UINT a = 0; a < pD3D->GetAdapterCount(); ++a)
    {
        if (!EnumerateAdapter(pD3D, a))
            continue;
        AddMonitorRecord(pD3D, a);
        ++m_dwNumMonitors;
        ++m_dwNumAdapters;
    }
    if (m_dwNumAdapters == 0)
    {
        pD3D->Release();
        CLog::Printf(&g_Log, "Error: no display adapter with a usable display mode\n");
        return E_FAIL;
    }
    pD3D->Release();
    // A stored monitor past the kept ones falls back to 0; for example, 2 on a one-monitor machine
    // becomes 0.
    if (m_Settings.GetValue("CurMonitor").GetUInt() >= m_dwNumMonitors)
        m_Settings.GetValue("CurMonitor") = Node::Value(0);
    // Statistics start last because they read the finished monitor table.
    StartSettingsStatistics(*this);
    return S_OK;
}
