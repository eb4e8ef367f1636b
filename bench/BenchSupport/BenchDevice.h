// The Direct3D 9 device of a benchmark program: one small window and a HAL
// device with hardware vertex processing, as the program makes its own.
#pragma once

#include <windows.h>

#include <d3d9.h>

namespace Bench
{
class CDevice
{
public:
    static const UINT Width = 256;
    static const UINT Height = 256;

    // Makes the window and the device; GetDevice is null when that failed.
    CDevice();
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    IDirect3DDevice9* GetDevice() const { return m_pDevice; }

private:
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    HWND m_hWnd = nullptr;
};
}  // namespace Bench
