// Device creation: the present parameters, the black windows of the other
// monitors, the adapter-group device of the multi-monitor mode, and the chain
// of fallbacks that lowers the demands until a device exists.
#include <cstdio>
#include <cstring>

#include "D3DApplication/DirectInput.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXError.h"
#include "Graphics/DXUtil.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MessageBox.h"
#include "Utils/Timer.h"

namespace
{
// Widths and heights of each attempt's back buffer come from the window's client rectangle or the
// chosen mode. In multi-monitor mode they come from each adapter's own mode or desktop mode.
const char WindowClassName[] = "Direct3D Window";
// SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING
const UINT ResizeOnlyFlags = 0x61E;
}  // namespace

// Builds the one-line device description used for the log and the stats text, e.g. "HAL (pure hw
// vp): " followed by the adapter description. REF and SW devices get only the type and the
// processing tag. Any other type gives an empty type name.
void FormatDeviceStats(D3DDEVTYPE deviceType, DWORD behavior, const char* description, char* pBuffer, size_t size)
{
    const bool bHal = deviceType == D3DDEVTYPE_HAL;
    const char* typeName = deviceType == D3DDEVTYPE_HAL ? "HAL"
                           : deviceType == D3DDEVTYPE_REF ? "REF"
                           : deviceType == D3DDEVTYPE_SW  ? "SW"
                                                          : "";
    const char* processing = "";
    // Both bits must be set for the pure tag. A pure device that lacks the hardware flag falls
    // through to the later tests. The tests run from the most to the least specific flag, so the
    // first match wins.
    if ((behavior & (D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING)) ==
        (D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING))
        processing = bHal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = bHal ? " (hw vp)" : " (simulated hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = bHal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    // Adapter descriptions run to 512 characters: the text is cut to the buffer.
    snprintf(pBuffer, size, "%s%s%s%s", typeName, processing, bHal ? ": " : "", bHal && description ? description : "");
}

// Never returns: the process ends with exit code 1.
void EndProcessAfterFatalError()
{
    // Lines held back by a line limit reach the file before the end.
    g_Log.SetLineLimit(-1);
    ExitProcess(1);
}

// Takes every waiting message (the fallback resizes windows of this thread).
void CD3DApplication::PumpMessages()
{
    MSG message;
    // Loops until the queue is empty. PM_REMOVE takes each message off the queue, so the loop
    // cannot keep seeing the same one.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Creates m_pd3dDevice from the current monitor's adapter, device and display mode, then hooks up
// the state manager, input, caps, scales, stats and device objects. Returns D3DERR_DEVICELOST as
// soon as any attempt reports it, or the error of the last 640x480 attempt. If InitDeviceObjects
// fails, it returns that error after releasing everything made. Otherwise it returns S_OK.
HRESULT CD3DApplication::InitDirect3D()
{
    AdapterRecord* pAdapter = &m_Adapters[m_dwCurrentMonitor];
    DeviceRecord* pDevice = &pAdapter->devices[pAdapter->dwCurrentDevice];
    // A copy of the mode record. The fallbacks change only m_d3dpp, so the last attempt, the
    // behaviour flags and the stats still see the mode as first chosen.
    const DisplayModeRecord mode = pDevice->modes[pDevice->dwCurrentMode];
    PrepareDevice();
    // In multi-monitor mode the presentation interval is always immediate.
    if (m_bMultiMonitorMode)
        m_bVSync = false;

    memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    if (m_bWindowed)
    {
        m_d3dpp.BackBufferWidth = m_rcWindowClient.right - m_rcWindowClient.left;
        m_d3dpp.BackBufferHeight = m_rcWindowClient.bottom - m_rcWindowClient.top;
        m_d3dpp.BackBufferFormat = pAdapter->d3ddmDesktop.Format;
    }
    else
    {
        m_d3dpp.BackBufferWidth = mode.dwWidth;
        m_d3dpp.BackBufferHeight = mode.dwHeight;
        m_d3dpp.BackBufferFormat = mode.Format;
    }
    m_d3dpp.BackBufferCount = 1;
    if (m_bMultisampling)
    {
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        DWORD levels = 0;
        // The check uses the desktop format even fullscreen, where the back buffer takes the
        // mode's format.
        m_pD3D->CheckDeviceMultiSampleType(pAdapter->uOrdinal, pDevice->DeviceType, pAdapter->d3ddmDesktop.Format,
                                           m_bWindowed, D3DMULTISAMPLE_NONMASKABLE, &levels);
        // No levels reported: levels - 1 wraps and the request stands.
        const DWORD highest = levels - 1;
        // levels counts the quality levels, so valid qualities run from 0 to levels - 1. For
        // example, 4 levels with a requested quality of 7 gives 3, and a request of 2 stays 2.
        m_d3dpp.MultiSampleQuality = m_dwMultisampleQuality < highest ? m_dwMultisampleQuality : highest;
    }
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.Windowed = m_bWindowed;
    // No automatic depth buffer in multi-monitor mode: one sized to the current monitor is made
    // after the device exists.
    m_d3dpp.EnableAutoDepthStencil = (m_bUseDepthBuffer && !m_bMultiMonitorMode) ? TRUE : FALSE;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    // A rate of 0 lets the runtime choose the default refresh rate.
    m_d3dpp.FullScreen_RefreshRateInHz = 0;
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    UINT ordinal = pAdapter->uOrdinal;
    D3DDEVTYPE deviceType = pDevice->DeviceType;
    DWORD behavior = mode.dwBehavior;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    // An adapter whose description contains the searched text overrides the chosen adapter. The
    // device is then made on it as REF with hardware vertex processing. The first matching adapter
    // wins.
    for (UINT i = 0; i < adapterCount; ++i)
    {
        D3DADAPTER_IDENTIFIER9 identifier;
        if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(i, 0, &identifier)) &&
            strstr(identifier.Description, "PerfHUD") != nullptr)
        {
            ordinal = i;
            deviceType = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // Black windows over every other monitor, shown once the device exists.
    const int currentRecord = FindMonitorOfAdapter(m_dwCurrentMonitor);
    if (m_bShowBlackScreens || m_bMultiMonitorMode)
    {
        for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        {
            MonitorRecord& record = m_Monitors[i];
            // Empty records and the current adapter's own monitor get no window. A currentRecord
            // of -1 matches no index, so then every monitor record with a handle gets one.
            if (!record.hMonitor || static_cast<int>(i) == currentRecord)
                continue;
            // Each window covers its monitor's rectangle with the application window class.
            // record.hWnd is then used as that adapter's device window and shown once a device
            // exists.
            record.hWnd = CreateWindowExA(WS_EX_TOPMOST, WindowClassName, m_strWindowTitle.c_str(), m_dwWindowStyle,
                                          record.nLeft, record.nTop, record.nRight - record.nLeft,
                                          record.nBottom - record.nTop, nullptr, nullptr, GetModuleHandleA(nullptr),
                                          nullptr);
        }
    }
    // Falls back to the main window when the adapter has no monitor record or its record has no
    // black window.
    auto WindowOfAdapter = [this](DWORD adapter) {
        const int index = FindMonitorOfAdapter(adapter);
        return (index >= 0 && m_Monitors[index].hWnd) ? m_Monitors[index].hWnd : m_hWnd;
    };

    // The pointer either points at m_d3dpp or owns a new[] array. Only the array is deleted, so a
    // repeated call never deletes the member.
    if (m_pAdapterPresentParams != &m_d3dpp)
        delete[] m_pAdapterPresentParams;
    m_pAdapterPresentParams = &m_d3dpp;
    DWORD groupSize = 1;
    if (m_bMultiMonitorMode)
    {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // A group count of 0 in the caps is treated as 1. With 2 adapters in the group, the array
        // has two blocks, each starting as a copy of m_d3dpp.
        groupSize = m_d3dCaps.NumberOfAdaptersInGroup ? m_d3dCaps.NumberOfAdaptersInGroup : 1;
        m_pAdapterPresentParams = new D3DPRESENT_PARAMETERS[groupSize];
        for (DWORD k = 0; k < groupSize; ++k)
            m_pAdapterPresentParams[k] = m_d3dpp;
        // Block k belongs to adapter k of the group. The main adapter and indices past the known
        // adapters keep the copied main block. The others get the mode SelectDisplayMode picks for
        // them, and their black window.
        for (DWORD k = 0; k < groupSize; ++k)
        {
            if (k == m_dwCurrentMonitor || k >= m_dwNumAdapters)
                continue;
            SelectDisplayMode(k);
            const AdapterRecord& other = m_Adapters[k];
            const DeviceRecord& otherDevice = other.devices[other.dwCurrentDevice];
            const DisplayModeRecord& otherMode = otherDevice.modes[otherDevice.dwCurrentMode];
            m_pAdapterPresentParams[k].hDeviceWindow = WindowOfAdapter(k);
            m_pAdapterPresentParams[k].BackBufferWidth = otherMode.dwWidth;
            m_pAdapterPresentParams[k].BackBufferHeight = otherMode.dwHeight;
            m_pAdapterPresentParams[k].BackBufferFormat = otherMode.Format;
        }
        // The group device is made on ordinal 0 with adapter 0's window as the focus window.
        m_hWndFocus = WindowOfAdapter(0);
        ordinal = 0;
    }

    // Every attempt stores into m_pd3dDevice; a device that an earlier step
    // left behind goes first, so that two devices never live at once.
    auto CreateDevice = [this](UINT adapter, D3DDEVTYPE type, DWORD flags, D3DPRESENT_PARAMETERS* pParameters) {
        if (m_pd3dDevice)
        {
            m_pd3dDevice->Release();
            m_pd3dDevice = nullptr;
        }
        return m_pD3D->CreateDevice(adapter, type, m_hWndFocus, flags, pParameters, &m_pd3dDevice);
    };
    // Logs and returns true only for D3DERR_DEVICELOST. Each caller then returns at once, skipping
    // the remaining fallbacks.
    auto DeviceLost = [](HRESULT hr) {
        if (hr != D3DERR_DEVICELOST)
            return false;
        CLog::Printf(&g_Log, "Can't CreateDevice: %s!\n", GetDXErrorName(hr));
        return true;
    };

    // D3DCREATE_FPU_PRESERVE is added to every attempt except the final 640x480 one, which uses
    // the mode's flags unchanged.
    HRESULT hr = CreateDevice(ordinal, deviceType, behavior | D3DCREATE_FPU_PRESERVE, m_pAdapterPresentParams);
    if (DeviceLost(hr))
        return hr;

    // First fallback: the main adapter alone, windowed. Every group block is turned into a
    // desktop-sized windowed block for the later swap chains.
    if (FAILED(hr) && m_bMultiMonitorMode)
    {
        CLog::Printf(&g_Log, "ERROR: Failed to create multihead device %s\n", GetDXErrorName(hr));
        m_bWindowed = TRUE;
        PumpMessages();
        for (DWORD k = 0; k < groupSize; ++k)
        {
            D3DPRESENT_PARAMETERS& block = m_pAdapterPresentParams[k];
            D3DDISPLAYMODE display = {};
            // Each block takes its adapter's current desktop mode. For example, an adapter at 1920
            // x 1080 resizes its window to 1920 x 1080 without moving it, and that becomes the
            // chain's size.
            m_pD3D->GetAdapterDisplayMode(k, &display);
            SetWindowPos(block.hDeviceWindow, nullptr, 0, 0, display.Width, display.Height, ResizeOnlyFlags);
            block.Windowed = TRUE;
            block.BackBufferWidth = display.Width;
            block.BackBufferHeight = display.Height;
            block.BackBufferFormat = display.Format;
            block.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        }
        m_d3dpp.Windowed = TRUE;
        m_d3dpp.BackBufferWidth = m_rcWindowClient.right - m_rcWindowClient.left;
        m_d3dpp.BackBufferHeight = m_rcWindowClient.bottom - m_rcWindowClient.top;
        m_d3dpp.BackBufferFormat = pAdapter->d3ddmDesktop.Format;
        m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        // Multisampling is dropped only for the main block; the other blocks keep the copied
        // settings.
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_d3dpp.MultiSampleQuality = 0;
        m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer ? TRUE : FALSE;
        // Clearing the group flag here also makes every later attempt a single-adapter device.
        behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        m_hWndFocus = WindowOfAdapter(m_dwCurrentMonitor);
        hr = CreateDevice(pAdapter->uOrdinal, deviceType, behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
        if (DeviceLost(hr))
            return hr;

        if (SUCCEEDED(hr))
        {
            // The other monitors get swap chains of their own on this device,
            // each at its adapter's index, where the presentation looks for it.
            HRESULT hrLastChain = S_OK;
            for (DWORD k = 0; k < groupSize; ++k)
            {
                if (k == m_dwCurrentMonitor)
                    continue;
                IDirect3DSwapChain9* pSwapChain = nullptr;
                // Indices at or past MaxSwapChains count as out of memory. Only the latest chain's
                // result stays in hrLastChain and is copied into hr.
                hrLastChain = k < MaxSwapChains
                                  ? m_pd3dDevice->CreateAdditionalSwapChain(&m_pAdapterPresentParams[k], &pSwapChain)
                                  : E_OUTOFMEMORY;
                if (FAILED(hrLastChain))
                {
                    CLog::Printf(&g_Log, "ERROR: Failed to create additional swap chain\n");
                    ReleaseSwapChains();
                }
                else
                {
                    m_pSwapChains[k] = pSwapChain;
                    ++m_wNumSwapChains;
                }
            }
            if (FAILED(hrLastChain))
                hr = hrLastChain;
        }

        // Second fallback: the same single-adapter windowed creation, with m_bMultiMonitorMode
        // cleared so the steps after creation skip the multi-monitor setup.
        if (FAILED(hr))
        {
            CLog::Printf(&g_Log, "ERROR: Failed to create device in multi head mode: %s\n", GetDXErrorName(hr));
            CLog::Printf(&g_Log, "       Trying to create device when multi head mode is disabled\n");
            m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer ? TRUE : FALSE;
            m_bMultiMonitorMode = FALSE;
            ordinal = pAdapter->uOrdinal;
            m_hWndFocus = WindowOfAdapter(m_dwCurrentMonitor);
            hr = CreateDevice(ordinal, deviceType, behavior | D3DCREATE_FPU_PRESERVE, &m_d3dpp);
            if (DeviceLost(hr))
                return hr;
        }
        // No adapter-group device from here on: resets take the one block.
        delete[] m_pAdapterPresentParams;
        m_pAdapterPresentParams = &m_d3dpp;
    }

    // Third fallback, for a failed fullscreen request: the same parameters, windowed. On this path
    // the pointer always refers to m_d3dpp, so the Windowed change reaches the block passed in.
    if (FAILED(hr) && !m_d3dpp.Windowed)
    {
        CLog::Printf(&g_Log, "ERROR: Failed to create device %s\n", GetDXErrorName(hr));
        CLog::Printf(&g_Log, "       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        hr = CreateDevice(ordinal, deviceType, behavior | D3DCREATE_FPU_PRESERVE, m_pAdapterPresentParams);
        if (DeviceLost(hr))
            return hr;
    }

    // Last resort: 640 x 480 R5G6B5 with a copy swap effect, on the chosen adapter and type with
    // the mode's own flags. A failure here is returned.
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "ERROR: Failed to create device %s\n", GetDXErrorName(hr));
        CLog::Printf(&g_Log, "       Trying to create device in 640x480x16 mode\n");
        m_d3dpp.BackBufferWidth = 640;
        m_d3dpp.BackBufferHeight = 480;
        m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
        m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
        if (m_pAdapterPresentParams != &m_d3dpp)
            delete[] m_pAdapterPresentParams;
        m_pAdapterPresentParams = &m_d3dpp;
        hr = CreateDevice(pAdapter->uOrdinal, pDevice->DeviceType, mode.dwBehavior, &m_d3dpp);
        if (FAILED(hr))
        {
            CLog::Printf(&g_Log, "Can't CreateDevice: %s!\n", GetDXErrorName(hr));
            return hr;
        }
        // The current mode index is moved to the matching 640x480 16-bit mode.
        pAdapter->devices[0].dwCurrentMode = FindDisplayMode(m_dwCurrentMonitor, 640, 480, 0, D3DFMT_R5G6B5);
    }

    // ---- The device exists ------------------------------------------------

    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        // The black windows appear only now, maximized, once a device exists.
        if (static_cast<int>(i) != currentRecord && m_Monitors[i].hWnd)
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);
    }

    // From here on, the state manager's cached states and creation calls go to this device.
    CStateManager::Instance()->SetDevice(m_pd3dDevice);

    CDirectInput* pInput = GetDirectInput();
    pInput->SetDataFormat();
    pInput->Acquire();

    // Caps are read again from the device actually made; the group size above came from the
    // earlier caps.
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    m_dwBehaviorFlags = mode.dwBehavior;
    // For example, a back buffer 2048 wide gives m_fScaleX 2.0, and one 1536 high gives m_fScaleY
    // of about 2.0.
    m_fScaleX = m_d3dpp.BackBufferWidth * 0.0009765625f;
    m_fScaleY = m_d3dpp.BackBufferHeight * 0.0013020833f;

    FormatDeviceStats(pDevice->DeviceType, mode.dwBehavior, pAdapter->d3dAdapterIdentifier.Description,
                      m_szDeviceStats, sizeof(m_szDeviceStats));
    CLog::Printf(&g_Log, "Using device: %s\n", m_szDeviceStats);
    // Bytes are divided by 1048576 to give MB.
    CLog::Printf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    CLog::Printf(&g_Log, "\n");

    IDirect3DSurface9* pBackBuffer = nullptr;
    // Zeroed first, so a failed GetBackBuffer leaves an all-zero description.
    memset(&m_BackBufferDesc, 0, sizeof(m_BackBufferDesc));
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)))
    {
        pBackBuffer->GetDesc(&m_BackBufferDesc);
        pBackBuffer->Release();
    }

    if (m_bMultiMonitorMode)
    {
        // The current monitor's record sizes the depth surface, or record 0 when that monitor has
        // none.
        const int record = currentRecord >= 0 ? currentRecord : 0;
        const MonitorRecord& monitor = m_Monitors[record];
        if (m_bUseDepthBuffer)
        {
            IDirect3DSurface9* pDepth = nullptr;
            // Sized to the monitor rather than the back buffer, with the main block's multisample
            // settings. The local reference is released after SetDepthStencilSurface, leaving the
            // surface to the device.
            HRESULT hrDepth = CStateManager::Instance()->CreateDepthStencilSurface(
                monitor.nRight - monitor.nLeft, monitor.nBottom - monitor.nTop, mode.DepthStencilFormat,
                m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE, &pDepth);
            if (SUCCEEDED(hrDepth))
            {
                hrDepth = m_pd3dDevice->SetDepthStencilSurface(pDepth);
                pDepth->Release();
            }
            if (FAILED(hrDepth))
            {
                CLog::Printf(&g_Log, "ERROR: Failed to create depth stencil surface: %s\n", GetDXErrorName(hrDepth));
                EndProcessAfterFatalError();
            }
        }
        // When the main adapter is not 0, render target 0 is pointed at the main chain's back
        // buffer. That is chain 0 if additional chains were made, otherwise the group device's
        // chain at the current adapter's index.
        if (m_dwCurrentMonitor != 0)
        {
            IDirect3DSwapChain9* pSwapChain = nullptr;
            IDirect3DSurface9* pTarget = nullptr;
            HRESULT hrChain = m_pd3dDevice->GetSwapChain(m_wNumSwapChains ? 0 : m_dwCurrentMonitor, &pSwapChain);
            if (FAILED(hrChain))
                CLog::Printf(&g_Log, "ERROR: Failed to get main swap chain: %s\n", GetDXErrorName(hrChain));
            else if (FAILED(hrChain = pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pTarget)))
                CLog::Printf(&g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", GetDXErrorName(hrChain));
            else if (FAILED(hrChain = m_pd3dDevice->SetRenderTarget(0, pTarget)))
                CLog::Printf(&g_Log, "ERROR: Failed to set render target for main chain: %s\n", GetDXErrorName(hrChain));
            // Whatever was obtained is released, whichever step failed.
            if (pTarget)
                pTarget->Release();
            if (pSwapChain)
                pSwapChain->Release();
        }
    }

    if (m_bWallpaperMode)
    {
        // Without desktop composition, wallpaper mode needs its own render targets, and failing to
        // make them ends the process. With composition, only the target flag is set.
        if (!m_bDesktopComposition)
        {
            if (FAILED(InitWallpaperTargets()))
            {
                ShowMessageBox(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
                EndProcessAfterFatalError();
            }
        }
        else
        {
            m_bWallpaperTarget = true;
        }
    }

    // The device cursor is used only fullscreen.
    if (m_bShowCursor && !m_bWindowed)
        ShowDeviceCursor();

    // The result is checked only after the timer reset and the memory log line, so both happen
    // even on failure.
    hr = InitDeviceObjects();

    m_pGlobalTimer->SetTime(0.0f);
    // The global timer restarts at 0, paused.
    m_pGlobalTimer->Pause();

    CLog::Printf(&g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);

    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Error: InitDeviceObjects FAILED!\n");
        // Released from the device's dependants down to the device itself.
        ReleaseDeviceObjects();
        DestroyDeviceObjects();
        // The wallpaper targets hold the device too.
        ReleaseWallpaperTargets();
        ReleaseSwapChains();
        ReleaseDevice();
        return hr;
    }
    // m_bActive is set only on full success.
    m_bActive = TRUE;
    return S_OK;
}

void CD3DApplication::ShowDeviceCursor()
{
    // The main window class's cursor becomes the device cursor's image before the cursor is shown.
    HCURSOR hCursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR));
    CreateDeviceCursor(m_pd3dDevice, hCursor);
    m_pd3dDevice->ShowCursor(TRUE);
}
