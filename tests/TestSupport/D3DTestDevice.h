// The Direct3D 9 device of a test program: one hidden window and one HAL
// device, made at the first use and kept for every test of the program, plus
// reading back what was drawn. At the end of the program the device is
// released and the run fails when anything still holds a reference to it: a
// leaked texture, buffer or surface keeps the device alive.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

class CD3DTestDevice
{
public:
    static constexpr UINT Width = 256;
    static constexpr UINT Height = 256;

    // The device (null when none can be made; the reason goes to stderr).
    static IDirect3DDevice9* GetDevice();
    static HWND GetWindow();
    // The parameters the device was made with (windowed, Width x Height,
    // D24S8 depth, discard swap effect): what a reset must be given.
    static D3DPRESENT_PARAMETERS GetPresentParameters();
    // Resets the device with those parameters: every state back to its
    // default. Fails while a default-pool resource is alive.
    static HRESULT ResetDevice();

    // The references an object holds right now.
    static ULONG GetRefCount(IUnknown* pObject);

    // 32-bit pixels of a render target.
    struct TPixels
    {
        UINT width = 0;
        UINT height = 0;
        std::vector<uint32_t> data;  // row by row, alpha cleared for X8R8G8B8
        uint32_t At(UINT x, UINT y) const { return data[y * width + x]; }
    };
    // Copies render target 0 of pDevice (read it before Present: the swap
    // effect discards the back buffer).
    static bool ReadRenderTarget(IDirect3DDevice9* pDevice, TPixels* pPixels);
    // Copies a 32-bit surface: a render target (also a render-target
    // texture's level) or a lockable one.
    static bool ReadSurface(IDirect3DDevice9* pDevice, IDirect3DSurface9* pSurface, TPixels* pPixels);
    // Writes render target 0 as a PNG file.
    static bool SaveRenderTarget(IDirect3DDevice9* pDevice, const std::string& path);
};
