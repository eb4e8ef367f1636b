/*
 * Sets up a Direct3D 9 device for benchmarks. The constructor registers a window class, creates a
 * 256x256 window without WS_VISIBLE, and creates a windowed HAL device with a D24S8 depth buffer.
 * The destructor releases the device, then the Direct3D object, then destroys the window.
 */
#include "BenchSupport/BenchDevice.h"

#include <cstring>

namespace Bench
{
CDevice::CDevice()
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TarnholmBench";
    // The result is unchecked; a later CDevice finds the class already registered and its window
    // still uses it.
    RegisterClassA(&windowClass);
    m_hWnd = CreateWindowA("TarnholmBench", "Tarnholm bench", WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    // Returning early leaves m_pDevice null, which GetDevice reports.
    if (!m_hWnd || !m_pD3D)
        return;
    D3DPRESENT_PARAMETERS parameters;
    memset(&parameters, 0, sizeof(parameters));
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = Width;
    parameters.BackBufferHeight = Height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = m_hWnd;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    // D3DCREATE_FPU_PRESERVE stops Direct3D from lowering the FPU to single precision, which the
    // double-precision timing relies on.
    if (FAILED(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                    &m_pDevice)))
        m_pDevice = nullptr;
}

CDevice::~CDevice()
{
    if (m_pDevice)
        m_pDevice->Release();
    if (m_pD3D)
        m_pD3D->Release();
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}
}  // namespace Bench
