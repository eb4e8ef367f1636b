// The adapter table (usable adapters, their hardware device and full-screen
// modes) and the monitor table (attached display devices), with the small
// searches over them.
#include <algorithm>
#include <cstring>

#include "D3DApplication/d3dapp.h"
#include "Graphics/D3DFormats.h"
#include "Utils/Log.h"

namespace
{
// Full-screen candidates: every mode of these formats, in this order.
const D3DFORMAT s_CandidateFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

// A depth-stencil format with the depth and stencil bits it offers. FindDepthStencilFormat skips
// it when the minimum asked for exceeds either, so a minimum of 1 stencil bit passes over D32 and
// D24X8 and tries D24S8 first.
struct CDepthFormatRule
{
    D3DFORMAT format;
    DWORD maxDepthBits;
    DWORD maxStencilBits;
};

// Deepest first; a format is tried only when it holds the bits asked for.
const CDepthFormatRule s_DepthFormats[] = {
    {D3DFMT_D32, 32, 0},  {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},  {D3DFMT_D15S1, 15, 1},
};

// Texture formats the display-mode choice asks about, in this order.
const D3DFORMAT s_TextureFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

// Formats that CountDepthFormats checks and logs, lockable and floating-point ones among them;
// they serve only the count, never the depth choice.
const D3DFORMAT s_DepthFormatsToCount[] = {
    D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,         D3DFMT_D24S8,  D3DFMT_D16,
    D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8,
};

// Copies a text into a fixed field, cut to the field and always terminated.
void CopyText(char* pDest, size_t size, const char* pSource)
{
    // Bounded by size - 1 so the terminator always fits; an 8-byte field takes 7 characters of a
    // 12-character source. size must be at least 1.
    const size_t length = strnlen(pSource, size - 1);
    memcpy(pDest, pSource, length);
    pDest[length] = '\0';
}

// Logs the first time a fixed table is full within one enumeration.
void LogTableFull(bool* pLogged, const char* what, unsigned limit)
{
    // The flag belongs to the caller's enumeration, so each kind of table warns once per call,
    // however many entries are dropped.
    if (*pLogged)
        return;
    *pLogged = true;
    CLog::Printf(&g_Log, "Warning: more than %u %s; the others are left out\n", limit, what);
}
}  // namespace

// A qsort-style three-way comparison, used by the sort in EnumerateAdapters: 800x600 comes before
// 1024x600, which comes before 1024x768.
int CD3DApplication::CompareDisplayModes(const void* pArg1, const void* pArg2)
{
    const D3DDISPLAYMODE* p1 = static_cast<const D3DDISPLAYMODE*>(pArg1);
    const D3DDISPLAYMODE* p2 = static_cast<const D3DDISPLAYMODE*>(pArg2);
    if (p1->Width != p2->Width)
        return p1->Width < p2->Width ? -1 : 1;
    if (p1->Height != p2->Height)
        return p1->Height < p2->Height ? -1 : 1;
    // Larger format values first: R5G6B5 (23) before X8R8G8B8 (22).
    if (p1->Format != p2->Format)
        return p1->Format > p2->Format ? -1 : 1;
    return 0;
}

// Returns the first rule's format that Direct3D accepts as a depth-stencil surface and that
// matches the adapter format as a render target; on FALSE the output is left as it was.
BOOL CD3DApplication::FindDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                             D3DFORMAT* pDepthStencilFormat)
{
    for (const CDepthFormatRule& rule : s_DepthFormats)
    {
        if (m_dwMinDepthBits > rule.maxDepthBits || m_dwMinStencilBits > rule.maxStencilBits)
            continue;
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(ordinal, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, rule.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(ordinal, deviceType, adapterFormat, adapterFormat, rule.format)))
        {
            *pDepthStencilFormat = rule.format;
            return TRUE;
        }
    }
    return FALSE;
}

// Rebuilds the adapter table on each call. For each adapter it gathers candidate sizes and
// formats, sorts them, confirms the HAL device for each format and keeps the modes of confirmed
// formats; an adapter keeps a slot only when at least one mode survives.
HRESULT CD3DApplication::EnumerateAdapters()
{
    bool bAdaptersFull = false;
    bool bCandidatesFull = false;
    bool bFormatsFull = false;
    bool bModesFull = false;

    m_dwNumAdapters = 0;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal)
    {
        if (m_dwNumAdapters >= MaxAdapters)
        {
            LogTableFull(&bAdaptersFull, "usable adapters", MaxAdapters);
            break;
        }
        AdapterRecord* pAdapter = &m_Adapters[m_dwNumAdapters];
        // Zeroing leaves dwNumDevices and the unused device records at 0; a dropped adapter's slot
        // is zeroed again by the next adapter.
        memset(pAdapter, 0, sizeof(*pAdapter));
        pAdapter->uOrdinal = ordinal;
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &pAdapter->d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &pAdapter->d3ddmDesktop);

        // Candidate modes: one per size and format, the refresh rate ignored.
        D3DDISPLAYMODE candidates[MaxCandidateModes];
        DWORD candidateCount = 0;
        D3DFORMAT formats[MaxCandidateFormats];
        DWORD formatCount = 0;
        // The desktop format is always formats[0], whether or not it is one of the candidate
        // formats; confirmed[0] later decides windowed use.
        formats[formatCount++] = pAdapter->d3ddmDesktop.Format;
        for (D3DFORMAT format : s_CandidateFormats)
        {
            const UINT modeCount = m_pD3D->GetAdapterModeCount(ordinal, format);
            for (UINT i = 0; i < modeCount; ++i)
            {
                D3DDISPLAYMODE mode;
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, i, &mode)))
                    continue;
                // Modes smaller than 640x480 in either direction are never offered.
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                // Refresh rates are not compared, so 1024x768 R5G6B5 at 60 Hz and at 75 Hz give
                // one candidate.
                bool bKnown = false;
                for (DWORD m = 0; m < candidateCount && !bKnown; ++m)
                    bKnown = candidates[m].Width == mode.Width && candidates[m].Height == mode.Height &&
                             candidates[m].Format == mode.Format;
                if (bKnown)
                    continue;
                if (candidateCount >= MaxCandidateModes)
                {
                    LogTableFull(&bCandidatesFull, "display modes on one adapter", MaxCandidateModes);
                    // The loop goes on but adds nothing more; formats seen only in later modes are
                    // not listed either.
                    continue;
                }
                mode.RefreshRate = 0;
                candidates[candidateCount++] = mode;
                bool bListed = false;
                for (DWORD f = 0; f < formatCount && !bListed; ++f)
                    bListed = formats[f] == mode.Format;
                if (bListed)
                    continue;
                if (formatCount >= MaxCandidateFormats)
                {
                    LogTableFull(&bFormatsFull, "display formats on one adapter", MaxCandidateFormats);
                    continue;
                }
                formats[formatCount++] = mode.Format;
            }
        }
        // Mode indices in the device follow this order, smallest size first, since modes are added
        // by walking the sorted candidates.
        std::sort(candidates, candidates + candidateCount, [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
            return CompareDisplayModes(&a, &b) < 0;
        });

        // Each adapter gets a single HAL device record; no reference device is listed.
        DeviceRecord* pDevice = &pAdapter->devices[0];
        pDevice->DeviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &pDevice->d3dCaps);
        pDevice->strDesc = "HAL";
        pDevice->dwNumModes = 0;
        pDevice->dwCurrentMode = 0;
        pDevice->bCanDoWindowed = FALSE;
        pDevice->bWindowed = FALSE;
        pDevice->MultiSampleType = D3DMULTISAMPLE_NONE;

        const D3DCAPS9& caps = pDevice->d3dCaps;
        // The caps hold the major and minor version in the low two bytes; this gives major * 10 +
        // minor, so 2.0 reads 20 and 1.4 reads 14, the scale of m_dwMinPixelShaderVersion. Below
        // the minimum no mode is kept, and the adapter is dropped.
        const DWORD pixelShaderVersion = ((caps.PixelShaderVersion >> 8) & 0xFF) * 10 + (caps.PixelShaderVersion & 0xFF);
        if (m_dwMinPixelShaderVersion <= pixelShaderVersion)
        {
            // Indexed like formats: for each format, whether the device is usable, its vertex
            // processing and its depth format.
            bool confirmed[MaxCandidateFormats] = {};
            DWORD behavior[MaxCandidateFormats] = {};
            D3DFORMAT depthFormat[MaxCandidateFormats] = {};
            for (DWORD f = 0; f < formatCount; ++f)
            {
                const D3DFORMAT format = formats[f];
                // A full-screen check with the display and the back buffer in the same format.
                if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
                    continue;
                // Hardware vertex processing needs hardware transform and lighting and, when
                // vertex shaders are required, a vertex shader major version above 0; otherwise
                // software processing is tried.
                const bool bHardware =
                    (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                    (!m_bRequireVertexShaders || ((caps.VertexShaderVersion >> 8) & 0xFF) > 0);
                if (bHardware && SUCCEEDED(ConfirmDevice(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                else if (SUCCEEDED(ConfirmDevice(&caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                else
                    continue;
                confirmed[f] = true;
                // When a depth buffer is wanted, a format without a matching depth-stencil format
                // is unusable even though the device was confirmed.
                if (m_bUseDepthBuffer && !FindDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, format, &depthFormat[f]))
                    confirmed[f] = false;
            }

            for (DWORD m = 0; m < candidateCount; ++m)
            {
                for (DWORD f = 0; f < formatCount; ++f)
                {
                    // Formats are unique in the list, so each candidate adds at most one mode.
                    if (!confirmed[f] || formats[f] != candidates[m].Format)
                        continue;
                    if (pDevice->dwNumModes >= DeviceRecord::MaxModes)
                    {
                        LogTableFull(&bModesFull, "usable modes on one device", DeviceRecord::MaxModes);
                        continue;
                    }
                    DisplayModeRecord* pMode = &pDevice->modes[pDevice->dwNumModes++];
                    pMode->dwWidth = candidates[m].Width;
                    pMode->dwHeight = candidates[m].Height;
                    pMode->Format = candidates[m].Format;
                    pMode->dwBehavior = behavior[f];
                    pMode->DepthStencilFormat = depthFormat[f];
                }
            }

            // Windowed use hangs on the desktop format alone.
            if (confirmed[0])
            {
                pDevice->bCanDoWindowed = TRUE;
                pDevice->bWindowed = TRUE;
            }
        }

        // An adapter without a usable mode leaves no record: the next one
        // takes its slot (and keeps its own ordinal).
        if (pDevice->dwNumModes > 0)
        {
            pAdapter->dwNumDevices = 1;
            ++m_dwNumAdapters;
        }
    }

    // When no adapter has a usable mode, the enumeration fails with a table count of 0.
    if (m_dwNumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    // Only the first kept adapter gets its current mode set to the desktop mode; FindDisplayMode
    // is given 0, the slot of this record, not its ordinal.
    AdapterRecord* pFirst = &m_Adapters[0];
    D3DDISPLAYMODE mode = {};
    m_pD3D->GetAdapterDisplayMode(pFirst->uOrdinal, &mode);
    pFirst->dwCurrentDevice = 0;
    DWORD current = FindDisplayMode(0, mode.Width, mode.Height, mode.RefreshRate, mode.Format);
    // A result above the mode count is replaced by mode 0.
    if (current > pFirst->devices[0].dwNumModes)
        current = 0;
    pFirst->devices[0].dwCurrentMode = current;
    // The enumeration ends with windowed mode chosen.
    m_bWindowed = TRUE;
    return S_OK;
}

// Lists the attached display devices with their desktop rectangles. EnumerateAdapters must run
// first, since each record's adapter link is looked up in the adapter table.
void CD3DApplication::EnumerateMonitors()
{
    m_dwNumMonitors = 0;
    bool bMonitorsFull = false;
    DISPLAY_DEVICEA device;
    memset(&device, 0, sizeof(device));
    device.cb = sizeof(device);
    // The API needs cb set on every call, so it is reset for each index.
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i, device.cb = sizeof(device))
    {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        const bool bAttached = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        // Detached devices also count against the limit, but only an attached one is logged as
        // left out.
        if (m_dwNumMonitors >= MaxMonitors)
        {
            if (bAttached)
                LogTableFull(&bMonitorsFull, "monitors", MaxMonitors);
            continue;
        }

        DISPLAY_DEVICEA monitor;
        memset(&monitor, 0, sizeof(monitor));
        monitor.cb = sizeof(monitor);
        // A device's first child is the monitor on that output; without one, the monitor text is
        // empty.
        if (!EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0))
            monitor.DeviceString[0] = '\0';

        MonitorRecord* pRecord = &m_Monitors[m_dwNumMonitors];
        memset(pRecord, 0, sizeof(*pRecord));
        CopyText(pRecord->szAdapterText, sizeof(pRecord->szAdapterText), device.DeviceString);
        CopyText(pRecord->szMonitorText, sizeof(pRecord->szMonitorText), monitor.DeviceString);
        // A table index, not an ordinal; -1 when no Direct3D adapter has this device name.
        pRecord->nAdapter = FindAdapterByName(device.DeviceName);

        // The record is filled but not counted, so the next device overwrites it; the same happens
        // when the current settings cannot be read.
        if (!bAttached)
            continue;
        DEVMODEA mode;
        memset(&mode, 0, sizeof(mode));
        mode.dmSize = sizeof(mode);
        // Without its current settings the device has no place on the desktop.
        if (!EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            continue;
        // The primary device is pinned to the origin of the desktop.
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
        {
            pRecord->nLeft = 0;
            pRecord->nTop = 0;
        }
        else
        {
            pRecord->nLeft = mode.dmPosition.x;
            pRecord->nTop = mode.dmPosition.y;
        }
        // The rectangle is position plus size: a device at x 1920 that is 1280 pixels wide spans
        // 1920 to 3200.
        pRecord->nRight = pRecord->nLeft + static_cast<int>(mode.dmPelsWidth);
        pRecord->nBottom = pRecord->nTop + static_cast<int>(mode.dmPelsHeight);
        RECT rect = {pRecord->nLeft, pRecord->nTop, pRecord->nRight, pRecord->nBottom};
        // Null when the rectangle lies on no monitor.
        pRecord->hMonitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
        pRecord->dwRefreshRate = mode.dmDisplayFrequency;
        CLog::Printf(&g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", static_cast<unsigned>(m_dwNumMonitors),
                     pRecord->nLeft, pRecord->nRight, pRecord->nTop, pRecord->nBottom,
                     static_cast<unsigned>(pRecord->dwRefreshRate));
        ++m_dwNumMonitors;
    }
}

// The refresh rate is not passed on, so it plays no part in the match.
DWORD CD3DApplication::FindDisplayMode(DWORD adapter, DWORD width, DWORD height, DWORD /*refreshRate*/,
                                       D3DFORMAT format)
{
    return FindDisplayModeInTable(m_Adapters, MaxAdapters, adapter, width, height, format);
}

// A mode wins only when it is larger than the best so far in both width and height, so after
// 1280x1024 a 1600x900 mode is passed over. Returns a mode index, or 0 when nothing wins or the
// adapter is out of range.
DWORD CD3DApplication::FindLargestDisplayMode(DWORD adapter)
{
    if (adapter >= MaxAdapters)
        return 0;
    const AdapterRecord& record = m_Adapters[adapter];
    DWORD best = 0;
    DWORD bestWidth = 0;
    DWORD bestHeight = 0;
    for (DWORD d = 0; d < record.dwNumDevices && d < AdapterRecord::MaxDevices; ++d)
    {
        const DeviceRecord& device = record.devices[d];
        for (DWORD m = 0; m < device.dwNumModes && m < DeviceRecord::MaxModes; ++m)
        {
            const DisplayModeRecord& mode = device.modes[m];
            if (mode.dwWidth > bestWidth && mode.dwHeight > bestHeight)
            {
                best = m;
                bestWidth = mode.dwWidth;
                bestHeight = mode.dwHeight;
            }
        }
    }
    return best;
}

// Matches Direct3D's display device name against the name from EnumDisplayDevices and returns the
// table index of the first match.
int CD3DApplication::FindAdapterByName(const char* deviceName)
{
    for (DWORD i = 0; i < m_dwNumAdapters && i < MaxAdapters; ++i)
    {
        if (strcmp(m_Adapters[i].d3dAdapterIdentifier.DeviceName, deviceName) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the first monitor record linked to this table index, or -1.
int CD3DApplication::FindMonitorOfAdapter(DWORD adapter)
{
    for (DWORD i = 0; i < m_dwNumMonitors && i < MaxMonitors; ++i)
    {
        if (m_Monitors[i].nAdapter == static_cast<int>(adapter))
            return static_cast<int>(i);
    }
    return -1;
}

// Here adapter is an ordinal, compared with uOrdinal. Only width and height are checked against
// the desktop mode saved at enumeration; a format or rate change reads FALSE, as do an unknown
// ordinal and a failed query.
BOOL CD3DApplication::HasDesktopModeChanged(DWORD adapter)
{
    for (DWORD i = 0; i < m_dwNumAdapters && i < MaxAdapters; ++i)
    {
        const AdapterRecord& record = m_Adapters[i];
        if (record.uOrdinal != adapter)
            continue;
        D3DDISPLAYMODE mode;
        if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode)))
            return FALSE;
        return mode.Width != record.d3ddmDesktop.Width || mode.Height != record.d3ddmDesktop.Height;
    }
    return FALSE;
}

// Always asks about adapter 0's HAL device; the name of each supported format is logged and
// counted.
int CD3DApplication::CountTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (D3DFORMAT format : s_TextureFormats)
    {
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format)))
        {
            CLog::Printf(&g_Log, "%s\n", GetD3DFormatName(format));
            ++count;
        }
    }
    return count;
}

// Works like CountTextureFormats, but for depth-stencil surfaces over s_DepthFormatsToCount.
int CD3DApplication::CountDepthFormats(D3DFORMAT adapterFormat)
{
    int count = 0;
    for (D3DFORMAT format : s_DepthFormatsToCount)
    {
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, format)))
        {
            CLog::Printf(&g_Log, "%s\n", GetD3DFormatName(format));
            ++count;
        }
    }
    return count;
}
