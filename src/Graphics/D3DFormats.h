// Direct3D formats by name, and the render-target format probes.
#pragma once

#include <windows.h>

#include <d3d9.h>

// The D3DFORMAT enumerator's name ("D3DFMT_A8R8G8B8") for the formats this
// program meets; any other value gives "UNKNOWN FORMAT". For log lines.
const char* GetD3DFormatName(D3DFORMAT format);

// Whether adapter 0's HAL device can render into a texture of `format` while
// the display runs in `adapterFormat`.
bool CheckRenderTargetFormat(IDirect3D9* pD3D, D3DFORMAT adapterFormat, D3DFORMAT format);

// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5 that the device can render
// into at the current display mode of swap chain 0; D3DFMT_UNKNOWN when none
// can (or the device will not tell its Direct3D object or display mode).
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* pDevice);
// The same choice against a given Direct3D object and display format.
D3DFORMAT ChooseRenderTargetFormat(IDirect3D9* pD3D, D3DFORMAT displayFormat);
