#include "BenchSupport/BenchDevice.h"

#include <cstring>

namespace
{
IDirect3D9* s_pD3D = nullptr;
IDirect3DDevice9* s_pDevice = nullptr;
}  // namespace

namespace Bench
{
IDirect3DDevice9* CreateDevice(UINT width, UINT height)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TarnholmBench";
    RegisterClassA(&windowClass);
    HWND hWnd = CreateWindowA("TarnholmBench", "Tarnholm bench", WS_OVERLAPPEDWINDOW, 0, 0, static_cast<int>(width),
                              static_cast<int>(height), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    s_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!hWnd || !s_pD3D)
        return nullptr;
    D3DPRESENT_PARAMETERS parameters;
    memset(&parameters, 0, sizeof(parameters));
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = hWnd;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(s_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                    &s_pDevice)))
        s_pDevice = nullptr;
    return s_pDevice;
}

void ReleaseDevice()
{
    if (s_pDevice)
        s_pDevice->Release();
    if (s_pD3D)
        s_pD3D->Release();
    s_pDevice = nullptr;
    s_pD3D = nullptr;
}
}  // namespace Bench
