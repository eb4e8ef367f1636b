// A JPEG copy of what one monitor shows: the front buffer of the device.
#pragma once

#include <windows.h>

#include <d3d9.h>

// Reads the front buffer of swap chain (bSwapChainOfAdapter ? adapter : 0) into
// a system-memory A8R8G8B8 copy of the adapter's display-mode size and saves
// it as JPEG. Where the system reads the front buffer back as black (Wine),
// the monitor's pixels come from the screen instead. Every failure throws
// (std::invalid_argument for a null device, std::runtime_error otherwise)
// with a text beginning "Function \"Screenshot\": ".
// Choosing a free name in the pictures folder when no file name is given is
// the screensaver frame's; here a file name is required.
void Screenshot(UINT adapter, bool bSwapChainOfAdapter, IDirect3DDevice9* pDevice, const char* prefix,
                const char* fileName);
