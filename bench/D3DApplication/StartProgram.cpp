// The programs the start-up figures time, in one file: a bare Direct3D 9
// program (a window and a device, nothing else) and one on the application
// base (Create, as the screensaver program starts). Argument: the mode.
//   bare-device, app-device   end once the device is ready to draw
//   bare-frame, app-frame     end once the first frame is presented
//   --log=<file>              the application's log goes there
//   split --out=<file>        the steps of Create one by one, in its order,
//                             each timed; "name<TAB>ms" lines to the file
//   app-paced --out=<file>    draws paced frames for 10 s after the first,
//                             then writes what it measured (PacedRun.h)
#include <windows.h>

#include <d3d9.h>
#include <objbase.h>
#include <wbemcli.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "D3DApplication/d3dapp.h"
#include "PacedRun.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"

namespace
{
const D3DCOLOR Colour = D3DCOLOR_XRGB(0x2E, 0x5E, 0x3A);

HWND CreateBareWindow(HINSTANCE hInstance)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = hInstance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Bare Direct3D";
    RegisterClassA(&windowClass);
    return CreateWindowA("Bare Direct3D", "Bare", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, hInstance,
                         nullptr);
}

IDirect3DDevice9* CreateBareDevice(IDirect3D9* pD3D, HWND hWnd)
{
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
        return nullptr;
    return pDevice;
}

// The bare program: what any Direct3D 9 program does to get going.
int RunBare(HINSTANCE hInstance, bool bFrame)
{
    HWND hWnd = CreateBareWindow(hInstance);
    IDirect3D9* pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!hWnd || !pD3D)
        return 2;
    IDirect3DDevice9* pDevice = CreateBareDevice(pD3D, hWnd);
    if (!pDevice)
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

// The application on the base drawing paced frames for a fixed span.
class CPacedApplication : public CStartApplication
{
public:
    HRESULT UpdateFrame() override
    {
        m_Paced.OnUpdate();
        return S_OK;
    }
    void PostFrame() override { m_Paced.OnFrameDrawn(); }
    bool IsFrameDue() override
    {
        const bool bDue = CStartApplication::IsFrameDue();
        if (bDue)
            m_Paced.OnPresentDue();
        return bDue;
    }
    void CheckPause() override
    {
        if (m_Paced.OnIdle())
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

    CPacedRun m_Paced{10.0};
};

double NowMs()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Writes one timed step per line, each measured from the end of the last.
class CStepClock
{
public:
    explicit CStepClock(FILE* pFile) : m_pFile(pFile), m_dLast(NowMs()) {}
    void Step(const char* name)
    {
        const double now = NowMs();
        fprintf(m_pFile, "%s\t%.1f\n", name, now - m_dLast);
        m_dLast = NowMs();
    }

private:
    FILE* m_pFile;
    double m_dLast;
};

const GUID CLSID_Locator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const GUID IID_Locator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// The WMI query of the video controllers in its stages, as the adapter's
// memory query runs them.
void TimeWmiStages(CStepClock* pClock)
{
    const HRESULT hrCom = CoInitialize(nullptr);
    pClock->Step("COM initialisation");
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pEnum = nullptr;
    CoCreateInstance(CLSID_Locator, nullptr, CLSCTX_INPROC_SERVER, IID_Locator, reinterpret_cast<void**>(&pLocator));
    pClock->Step("WMI locator");
    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_VideoController");
    if (pLocator &&
        SUCCEEDED(pLocator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &pServices)))
        CoSetProxyBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    pClock->Step("WMI connection");
    if (pServices && SUCCEEDED(pServices->CreateInstanceEnum(className, 0, nullptr, &pEnum)) && pEnum)
    {
        IWbemClassObject* objects[10] = {};
        ULONG returned = 0;
        pEnum->Next(5000, 10, objects, &returned);
        for (ULONG i = 0; i < returned && i < 10; ++i)
        {
            VARIANT value;
            VariantInit(&value);
            objects[i]->Get(L"PNPDeviceID", 0, &value, nullptr, nullptr);
            VariantClear(&value);
            objects[i]->Get(L"AdapterRAM", 0, &value, nullptr, nullptr);
            VariantClear(&value);
            objects[i]->Release();
        }
        pEnum->Release();
    }
    pClock->Step("WMI query of the video controllers");
    if (pServices)
        pServices->Release();
    if (pLocator)
        pLocator->Release();
    SysFreeString(className);
    SysFreeString(nameSpace);
    if (SUCCEEDED(hrCom))
        CoUninitialize();
}

// Create's costly steps one after the other, in its order.
int RunSplit(HINSTANCE hInstance, const std::string& outFile)
{
    FILE* pFile = fopen(outFile.c_str(), "w");
    if (!pFile)
        return 5;
    int result = 0;
    {
        CStartApplication app;
        CStepClock clock(pFile);
        app.LogSystemInformation();
        clock.Step("system block");
        app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        clock.Step("Direct3D object");
        if (!app.m_pD3D || FAILED(app.EnumerateAdapters()))
            result = 2;
        clock.Step("adapters and their modes");
        app.EnumerateMonitors();
        clock.Step("monitors");
        HWND hWnd = CreateBareWindow(hInstance);
        clock.Step("main window");
        const HMONITOR hMonitor = app.m_dwNumMonitors ? app.m_Monitors[0].hMonitor : nullptr;
        WCHAR deviceId[512];
        GetAdapterDeviceId(hMonitor, deviceId);
        clock.Step("adapter's device id through DirectDraw");
        TimeWmiStages(&clock);
        app.GetVideoMemorySize();
        clock.Step("DirectDraw video memory");
        IDirect3DDevice9* pDevice = app.m_pD3D && hWnd ? CreateBareDevice(app.m_pD3D, hWnd) : nullptr;
        clock.Step("device");
        if (!pDevice)
            result = 3;
        else
            pDevice->Release();
        DestroyWindow(hWnd);
    }
    fclose(pFile);
    return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    const std::string commandLine = commandLineText ? commandLineText : "";
    const bool bFrame = commandLine.find("-frame") != std::string::npos;
    if (commandLine.compare(0, 4, "bare") == 0)
        return RunBare(hInstance, bFrame);
    if (commandLine.compare(0, 5, "split") == 0)
        return RunSplit(hInstance, GetSwitchValue(commandLine, "out"));

    if (commandLine.compare(0, 9, "app-paced") == 0)
    {
        int result = 4;
        CPacedApplication app;
        if (SUCCEEDED(app.Create(hInstance)))
            result = app.Run();
        app.DestroyWindowAndDevice();
        if (!app.m_Paced.Write(GetSwitchValue(commandLine, "out"), app.m_fFrameRateLimit))
            result = 5;
        return result;
    }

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
