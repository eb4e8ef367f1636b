// Figures of the screenshot key, the loading screen and the help overlay,
// each against a baseline measured in the same run on a 1280 x 720 device:
//   - a screenshot with the search for a free name over one with an explicit
//     name, in an empty folder and with 100 screenshots present;
//   - one loading picture over a bare Clear and Present;
//   - a frame with the help lines over the same frame without them.
// (The woodland's whole load with and without the loading screen is not
// measured here.)
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/HelpOverlay.h"
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/Screenshot.h"
#include "Graphics/StateManager.h"
#include "TestFrame.h"
#include "Utils/FormatString.h"

namespace
{
const UINT Width = 1280;
const UINT Height = 720;
// Rounds of each figure and its baseline, taken in turn (see BestOfEach).
const int Repeats = 11;

struct CDevice
{
    HWND hWnd = nullptr;
    IDirect3D9* pD3D = nullptr;
    IDirect3DDevice9* pDevice = nullptr;
    D3DPRESENT_PARAMETERS params = {};

    bool Create()
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "LoadingScreenBench";
        RegisterClassA(&windowClass);
        hWnd = CreateWindowA("LoadingScreenBench", "Loading screen bench", WS_POPUP | WS_VISIBLE, 0, 0, Width, Height,
                             nullptr, nullptr, windowClass.hInstance, nullptr);
        pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!hWnd || !pD3D)
            return false;
        params.Windowed = TRUE;
        params.BackBufferWidth = Width;
        params.BackBufferHeight = Height;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        params.hDeviceWindow = hWnd;
        return SUCCEEDED(pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &params,
                                            &pDevice));
    }
    ~CDevice()
    {
        if (pDevice)
            pDevice->Release();
        if (pD3D)
            pD3D->Release();
        if (hWnd)
            DestroyWindow(hWnd);
    }
};

void ClearAndPresent(IDirect3DDevice9* pDevice)
{
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void Screenshots(CDevice& device)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "tarnholm-screenshot-bench\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string fixed = folder + "Explicit.jpg";
    ClearAndPresent(device.pDevice);
    auto explicitName = [&] {
        Screenshot(0, false, device.pDevice, "Bench", fixed.c_str());
        DeleteFileA(fixed.c_str());
    };
    auto searched = [&] {
        const std::string name = GetScreenshotFileNameIn(folder, "Bench");
        Screenshot(0, false, device.pDevice, "Bench", name.c_str());
        DeleteFileA(name.c_str());
    };
    try
    {
        // The first of each pays for the surface, the encoder and the
        // folder's first listing once: not a screenshot's cost.
        explicitName();
        searched();
        // A searched screenshot is the search, then the same screenshot with
        // the name found. The screenshot itself (screen copy and encoding)
        // swings by a third between rounds on a busy machine, burying the
        // search in the ratio of the two whole runs (printed too); the
        // search's cost over the screenshot's, each at its best, is the
        // figure.
        auto measure = [&](const char* what, const char* target) {
            const std::vector<double> whole = Bench::BestOfEach(Repeats, {explicitName, searched});
            const double search = Bench::BestOf(Repeats * 10, [&] { GetScreenshotFileNameIn(folder, "Bench"); });
            Bench::PrintFigure(std::string("Screenshot with an explicit name, ") + what, whole[0] * 1000.0, "ms");
            Bench::PrintFigure(std::string("Name search alone, ") + what, search * 1000.0, "ms");
            Bench::PrintRatio(std::string("Whole runs, ") + what, whole[1], whole[0], "");
            Bench::PrintRatio(std::string("Screenshot with the name search over an explicit name, ") + what,
                              whole[0] + search, whole[0], target);
        };
        measure("empty folder", "<= 1.1");
        for (int i = 1; i <= 100; ++i)
        {
            HANDLE hFile = CreateFileA((folder + FormatString("Bench Screenshot %02i.jpg", i)).c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_ALWAYS, 0, nullptr);
            if (hFile != INVALID_HANDLE_VALUE)
                CloseHandle(hFile);
        }
        measure("100 present", "<= 1.3");
    }
    catch (const std::exception& error)
    {
        printf("(screenshots failed: %s)\n", error.what());
    }
    for (int i = 1; i <= 101; ++i)
        DeleteFileA((folder + FormatString("Bench Screenshot %02i.jpg", i)).c_str());
    RemoveDirectoryA(folder.c_str());
}

// The frame on the bench's device, its loading pictures always due.
class CBenchFrame : public CTestFrame
{
public:
    void Prepare(CDevice& device)
    {
        m_pd3dDevice = device.pDevice;
        m_hWnd = device.hWnd;
        m_d3dpp = device.params;
        m_fScaleX = Width / 1024.0f;
        m_fScaleY = Height / 768.0f;
        LoadOverlayFont();
        AddHotKeys();
        m_nLoadingTotal = 1000000;
        m_LoadingScreen.clock = [this] { return m_fClock += 1.0f; };
    }
    ~CBenchFrame() override
    {
        if (m_LoadingScreen.pLogo)
            m_LoadingScreen.pLogo->Release();
        m_LoadingScreen.pLogo = nullptr;
        m_pd3dDevice = nullptr;
    }
    // Back to 0 %: past the total the screen draws no more pictures.
    void RestartProgress() { m_nLoadingProgress = 0; }
    float m_fClock = 0.0f;
};
}  // namespace

int main()
{
    CDevice device;
    if (!device.Create())
    {
        printf("(no device: no figures)\n");
        return 0;
    }
    CStateManager::Instance()->SetDevice(device.pDevice);

    Screenshots(device);

    {
        CBenchFrame frame;
        frame.Prepare(device);
        auto bareFrames = [&] {
            for (int i = 0; i < 20; ++i)
                ClearAndPresent(device.pDevice);
        };
        auto loadingFrames = [&] {
            frame.RestartProgress();
            for (int i = 0; i < 20; ++i)
                frame.DrawLoadingScreen(10000);  // one percent each: always a new picture
        };
        loadingFrames();
        const std::vector<double> pictures = Bench::BestOfEach(Repeats, {bareFrames, loadingFrames});
        const double bare = pictures[0], loading = pictures[1];
        Bench::PrintFigure("Loading picture at 1280x720", loading / 20 * 1000.0, "ms");
        Bench::PrintRatio("One loading picture over a bare Clear and Present", loading, bare, "<= 3");

        // A frame of text over the clear, with and without the help lines.
        CGlobalDebugTimer clock;
        COnScreenMessages messages(&clock);
        CHelpOverlay overlay(&clock);
        auto frameWith = [&](bool bHelp) {
            for (int i = 0; i < 20; ++i)
            {
                device.pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
                device.pDevice->BeginScene();
                frame.m_Text.Clear();
                frame.m_Text.AddText("FPS: 25.0", 10.0f, 10.0f, 1.0f, 1.0f, 1.0f, 1.0f, frame.m_fTextScale);
                if (bHelp)
                    messages.Draw(frame.m_Text);
                frame.m_Text.Draw();
                device.pDevice->EndScene();
                device.pDevice->Present(nullptr, nullptr, nullptr, nullptr);
            }
        };
        CHelpOverlay::Layout layout = {frame.m_fScaleX, frame.m_fScaleY, 0, frame.GetLineScale(), frame.m_fTextScale,
                                       D3DCOLOR_XRGB(110, 110, 110)};
        overlay.Show(frame.m_HotKeys, layout, messages);
        clock.SetTime(2.0f);
        frameWith(true);
        const std::vector<double> help =
            Bench::BestOfEach(Repeats, {[&] { frameWith(false); }, [&] { frameWith(true); }});
        const double without = help[0], with = help[1];
        Bench::PrintFigure("Bare frame (clear, one text line, present)", without / 20 * 1000.0, "ms");
        // The baseline is a bare frame of a clear and one text line, far
        // cheaper than a woodland frame: the lines' own cost is printed too.
        Bench::PrintFigure("Help lines, time added per frame", (with - without) / 20 * 1000.0, "ms");
        Bench::PrintRatio("Frame time with the help lines over without (bare frame)", with, without, "<= 1.05");
        frame.m_Text.Clear();
    }
    CStateManager::Instance()->SetDevice(nullptr);
    return 0;
}
