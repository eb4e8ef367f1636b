// The programs the start-up figures time, in one file: a bare Direct3D 9
// program (a window and a device, nothing else) and one on the application
// base (Create, as the screensaver program starts). Argument: the mode.
//   bare-device, app-device   end once the device is ready to draw
//   bare-frame, app-frame     end once the first frame is presented
//   --log=<file>              the application's log goes there
#include <windows.h>

#include <d3d9.h>

#include <cstring>
#include <string>

#include "D3DApplication/d3dapp.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"

namespace
{
const D3DCOLOR Colour = D3DCOLOR_XRGB(0x2E, 0x5E, 0x3A);

// The bare program: what any Direct3D 9 program does to get going.
int RunBare(HINSTANCE hInstance, bool bFrame)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = hInstance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Bare Direct3D";
    RegisterClassA(&windowClass);
    HWND hWnd = CreateWindowA("Bare Direct3D", "Bare", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                              hInstance, nullptr);
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!hWnd || !pD3D)
        return 2;
    D3DPRESENT_PARAMETERS parameters;
    memset(&parameters, 0, sizeof(parameters));
    parameters.Windowed = TRUE;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = hWnd;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* pDevice = nullptr;
    if (FAILED(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                  &pDevice)))
        return 3;
    if (bFrame)
    {
        pDevice->BeginScene();
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Colour, 1.0f, 0);
        pDevice->EndScene();
        pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    pDevice->Release();
    pD3D->Release();
    DestroyWindow(hWnd);
    return 0;
}

// The application on the base, ending at its first presented frame.
class CStartApplication : public CD3DApplication
{
public:
    HRESULT Render() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Colour, 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
    // The turn after the first present ends the program.
    void CheckPause() override
    {
        if (m_dwFrameCount > 0 && m_bPresentedLastTurn)
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    const std::string commandLine = commandLineText ? commandLineText : "";
    const bool bFrame = commandLine.find("-frame") != std::string::npos;
    if (commandLine.compare(0, 4, "bare") == 0)
        return RunBare(hInstance, bFrame);

    const std::string logFile = GetSwitchValue(commandLine, "log");
    if (!logFile.empty())
        g_Log.Open(logFile.c_str());
    int result = 4;
    {
        CStartApplication app;
        if (SUCCEEDED(app.Create(hInstance)))
            result = bFrame ? app.Run() : 0;
        app.DestroyWindowAndDevice();
    }
    g_Log.SetLineLimit(-1);
    return result;
}
