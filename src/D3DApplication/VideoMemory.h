// Video memory of an adapter, from whichever source answers.
#pragma once

#include <windows.h>

// Video memory of the adapter driving a monitor: WMI's Win32_VideoController
// and DxDiag, matched by the adapter's PnP device id.
HRESULT QueryVideoControllerMemory(HMONITOR hMonitor, DWORD* pMemory);
// The PnP device id (at most 512 characters, wide) of the adapter that drives the monitor.
HRESULT GetAdapterDeviceId(HMONITOR hMonitor, WCHAR* pDeviceId);
HRESULT QueryDisplayMemoryDxDiag(HMONITOR hMonitor, DWORD* pMemory);
// DirectDraw's total of video memory; 0 when DirectDraw cannot tell.
DWORD QueryDirectDrawVideoMemory();
