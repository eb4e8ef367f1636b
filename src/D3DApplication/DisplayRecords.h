// The adapter and monitor tables that both programs fill from Direct3D: the
// renderer to choose its device and mode, the settings program to list them.
#pragma once

#include <windows.h>

#include <d3d9.h>

// A usable full-screen mode of a device, with how to create the device for it.
struct DisplayModeRecord
{
    DWORD dwWidth;
    DWORD dwHeight;
    D3DFORMAT Format;
    DWORD dwBehavior;               // D3DCREATE_HARDWARE_ or _SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat;   // D3DFMT_UNKNOWN when no depth buffer is wanted
};

struct DeviceRecord
{
    static constexpr DWORD MaxModes = 150;

    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    DisplayModeRecord modes[MaxModes];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterRecord
{
    static constexpr DWORD MaxDevices = 5;

    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceRecord devices[MaxDevices];
    DWORD dwCurrentDevice;
    // The Direct3D ordinal of this adapter. It equals the table index only
    // while no earlier adapter was skipped, so every Direct3D call takes it
    // from here.
    UINT uOrdinal;
};

struct MonitorRecord
{
    char szAdapterText[128];
    char szMonitorText[128];
    HMONITOR hMonitor;
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;
    int nAdapter;   // adapter-table index; -1 when no adapter drives it
    HWND hWnd;
    DWORD dwRefreshRate;
};

// The position of the first mode of width x height in format within its own
// device record, searching the devices of table[adapter] in order; 0 when no
// record holds it or the adapter lies beyond the table.
DWORD FindDisplayModeInTable(const AdapterRecord* pTable, DWORD tableSize, DWORD adapter, DWORD width, DWORD height,
                             D3DFORMAT format);
