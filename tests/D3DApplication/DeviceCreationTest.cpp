// Device creation: the present parameters, the binding to the state cache,
// the device statistics, and the fallback chain walked with a Direct3D object
// that refuses chosen CreateDevice calls.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/StateManager.h"
#include "TestApplication.h"
#include "TestDesktopShell.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"

namespace
{
// An application made through the Direct3D proxy.
class CDeviceCreation : public testing::Test
{
protected:
    // Each test gets a fresh Direct3D proxy, installed before the application is made, so every
    // CreateDevice the application issues is recorded and can be refused on demand.
    void SetUp() override
    {
        m_pD3D = new CD3DTestDirect3D;
        CD3DTestDirect3D::Install(m_pD3D);
    }
    // The proxy is uninstalled first so nothing later reaches it. It is released only after the
    // application has destroyed its window and device, so the devices it made are gone before it
    // goes.
    void TearDown() override
    {
        CD3DTestDirect3D::Install(nullptr);
        m_App.DestroyWindowAndDevice();
        m_pD3D->Release();
    }

    // Runs creation again on the made application, as a fresh start would.
    HRESULT CreateAgain()
    {
        // The device is released before InitDirect3D runs again, so the create calls recorded
        // after a test's saved count belong to this run alone.
        m_App.ReleaseDevice();
        return m_App.InitDirect3D();
    }

    // Indexes the proxy's recorded CreateDevice calls in the order they were made. It has no
    // bounds check, so the tests assert the call count before reading an index.
    const CD3DTestDirect3D::TCreateCall& Call(size_t index) const { return m_pD3D->GetCreateCalls()[index]; }

    // Owned by the fixture: made in SetUp and released in TearDown.
    CD3DTestDirect3D* m_pD3D = nullptr;
    CTestApplication m_App;
};

// An overlay that takes every frame and shows none.
class CSilentOverlay : public DesktopRenderer
{
public:
    // Reports success for every frame and draws nothing, so the wallpaper path runs without
    // showing anything.
    HRESULT Draw(const void*) override { return S_OK; }
};

// Both size arguments are ignored. The caller takes the returned overlay.
DesktopRenderer* MakeSilentOverlay(int, int)
{
    return new CSilentOverlay;
}

// Counts the current thread's top-level windows whose class is "Direct3D Window", so a second
// window, such as a black one beside the main window, would raise the count above one.
int CountProgramWindows()
{
    struct CCount
    {
        static BOOL CALLBACK Visit(HWND hWnd, LPARAM lParam)
        {
            char className[64] = {};
            // Class names longer than 63 characters are cut to fit the buffer and so can never
            // match.
            GetClassNameA(hWnd, className, sizeof(className));
            if (strcmp(className, "Direct3D Window") == 0)
                ++*reinterpret_cast<int*>(lParam);
            // Returning TRUE keeps the enumeration going over every window.
            return TRUE;
        }
    };
    int count = 0;
    // The callback reaches the counter through the LPARAM, which carries its address.
    EnumThreadWindows(GetCurrentThreadId(), CCount::Visit, reinterpret_cast<LPARAM>(&count));
    return count;
}
}  // namespace

TEST_F(CDeviceCreation, TheDeviceIsMadeFromTheTablesAndBound)
{
    CLogCapture log;
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    ASSERT_EQ(m_pD3D->GetCreateCalls().size(), 1u);
    const AdapterRecord& adapter = m_App.m_Adapters[0];
    const DeviceRecord& device = adapter.devices[0];
    const DisplayModeRecord& mode = device.modes[device.dwCurrentMode];

    const CD3DTestDirect3D::TCreateCall& call = Call(0);
    EXPECT_EQ(call.adapter, 0u);
    EXPECT_EQ(call.deviceType, D3DDEVTYPE_HAL);
    // Creation uses the current mode's behaviour flags plus D3DCREATE_FPU_PRESERVE. The last
    // fallback step later in this file drops that extra flag.
    EXPECT_EQ(call.flags, mode.dwBehavior | D3DCREATE_FPU_PRESERVE);
    const D3DPRESENT_PARAMETERS& p = call.parameters;
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.BackBufferWidth, 400u);
    EXPECT_EQ(p.BackBufferHeight, 300u);
    EXPECT_EQ(p.BackBufferFormat, adapter.d3ddmDesktop.Format);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, m_App.m_hWnd);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, mode.DepthStencilFormat);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(m_App.m_pAdapterPresentParams, &m_App.m_d3dpp);

    EXPECT_EQ(CStateManager::Instance()->GetDevice(), m_App.m_pd3dDevice);
    EXPECT_EQ(m_App.m_BackBufferDesc.Width, 400u);
    EXPECT_EQ(m_App.m_BackBufferDesc.Height, 300u);
    // Scale is the back buffer over a 1024 x 768 reference: 400 / 1024 = 300 / 768 = 0.390625 on
    // both axes.
    EXPECT_FLOAT_EQ(m_App.m_fScaleX, 400.0f / 1024.0f);
    EXPECT_FLOAT_EQ(m_App.m_fScaleY, 300.0f / 768.0f);
    EXPECT_EQ(m_App.m_dwBehaviorFlags, mode.dwBehavior);
    // The stats text is "HAL (hw vp): " followed by the adapter description, cut at 89 characters.
    // This matches the DeviceStatsLength bound that the DeviceStats test checks below.
    EXPECT_EQ(std::string(m_App.m_szDeviceStats),
              std::string("HAL (hw vp): ").append(adapter.d3dAdapterIdentifier.Description).substr(0, 89));
    EXPECT_TRUE(log.HasLine(std::string("Using device: ") + m_App.m_szDeviceStats));
    size_t memoryLines = 0;
    for (const std::string& line : log.GetLines())
        memoryLines += line.compare(0, 26, "Available texture memory: ") == 0 ? 1 : 0;
    EXPECT_EQ(memoryLines, 2u);
    EXPECT_TRUE(m_App.m_bActive);

    // One monitor: no black window beside the main one.
    EXPECT_TRUE(m_App.m_bShowBlackScreens);
    EXPECT_EQ(CountProgramWindows(), 1);

    // The global timer waits at 0 for the first frame.
    const double before = m_App.m_pGlobalTimer->GetTime();
    // An Update before the first frame must leave the time unchanged.
    m_App.m_pGlobalTimer->Update();
    EXPECT_EQ(m_App.m_pGlobalTimer->GetTime(), before);
}

TEST_F(CDeviceCreation, FailuresWalkTheFallbackChainToSixFortyByFourEighty)
{
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    const DeviceRecord& device = m_App.m_Adapters[0].devices[0];
    // The mode is copied rather than referenced because the retry can change the device's current
    // mode.
    const DisplayModeRecord mode = device.modes[device.dwCurrentMode];
    m_App.m_bWindowed = FALSE;
    // The first two CreateDevice calls fail, so the retry reaches the third step of the chain.
    m_pD3D->FailCreateDevice(2, E_FAIL);
    // Capture starts after the first creation, so only the retry's lines are seen.
    CLogCapture log;
    const size_t first = m_pD3D->GetCreateCalls().size();
    const HRESULT hr = CreateAgain();

    ASSERT_EQ(m_pD3D->GetCreateCalls().size(), first + 3);
    // Full screen in the chosen mode first.
    EXPECT_FALSE(Call(first).parameters.Windowed);
    EXPECT_EQ(Call(first).parameters.BackBufferWidth, mode.dwWidth);
    EXPECT_EQ(Call(first).parameters.BackBufferFormat, mode.Format);
    EXPECT_EQ(Call(first).flags, mode.dwBehavior | D3DCREATE_FPU_PRESERVE);
    // Then in a window.
    EXPECT_TRUE(Call(first + 1).parameters.Windowed);
    EXPECT_EQ(Call(first + 1).parameters.BackBufferWidth, mode.dwWidth);
    // Then 640 x 480 x 16 with a copying swap chain and the mode's flag alone.
    const D3DPRESENT_PARAMETERS& last = Call(first + 2).parameters;
    EXPECT_EQ(last.BackBufferWidth, 640u);
    EXPECT_EQ(last.BackBufferHeight, 480u);
    EXPECT_EQ(last.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(last.SwapEffect, D3DSWAPEFFECT_COPY);
    // The last step passes the mode's behaviour flags without D3DCREATE_FPU_PRESERVE.
    EXPECT_EQ(Call(first + 2).flags, mode.dwBehavior);
    EXPECT_EQ(Call(first + 2).adapter, 0u);

    const std::vector<std::string> chain = {
        "ERROR: Failed to create device E_FAIL",
        "       Trying to create device in windowed mode",
        "ERROR: Failed to create device E_FAIL",
        "       Trying to create device in 640x480x16 mode",
    };
    const std::vector<std::string> lines = log.GetLines();
    ASSERT_GE(lines.size(), chain.size());
    // The first four captured lines must equal the chain exactly and in order.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + chain.size()), chain);

    // The last attempt is a real one: it made the device or said why not.
    EXPECT_EQ(hr, Call(first + 2).result);
    if (SUCCEEDED(hr))
    {
        EXPECT_NE(m_App.m_pd3dDevice, nullptr);
        // No 640 x 480 x 16 mode here: the adapter falls back to mode 0.
        EXPECT_EQ(m_App.m_Adapters[0].devices[0].dwCurrentMode,
                  m_App.FindDisplayMode(0, 640, 480, 0, D3DFMT_R5G6B5));
    }
    else
    {
        EXPECT_EQ(m_App.m_pd3dDevice, nullptr);
        // On failure the "Can't CreateDevice: " line follows the four chain lines directly, at
        // index 4.
        EXPECT_EQ(log.FindLineStarting("Can't CreateDevice: "), static_cast<int>(chain.size()));
    }
}

TEST_F(CDeviceCreation, AChainWithoutAnyDeviceReturnsTheLastFailure)
{
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    m_App.m_bWindowed = FALSE;
    // All three steps are refused, and the error of the last one is returned.
    m_pD3D->FailCreateDevice(3, D3DERR_NOTAVAILABLE);
    CLogCapture log;
    EXPECT_EQ(CreateAgain(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(m_App.m_pd3dDevice, nullptr);
    EXPECT_TRUE(log.HasLine("Can't CreateDevice: D3DERR_NOTAVAILABLE!"));
    // Nothing of the device's set-up ran.
    EXPECT_EQ(log.FindLineStarting("Using device: "), -1);
}

TEST_F(CDeviceCreation, ALostDeviceEndsTheChainAtOnce)
{
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    m_App.m_bWindowed = FALSE;
    // D3DERR_DEVICELOST on the first call stops the chain: one call is made and one line is
    // logged.
    m_pD3D->FailCreateDevice(1, D3DERR_DEVICELOST);
    CLogCapture log;
    const size_t first = m_pD3D->GetCreateCalls().size();
    EXPECT_EQ(CreateAgain(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_pD3D->GetCreateCalls().size(), first + 1);
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Can't CreateDevice: D3DERR_DEVICELOST!"});
}

TEST_F(CDeviceCreation, AMultiHeadFailureFallsBackWithoutTwoDevicesAlive)
{
    CD3DTestDirect3D::TAdapter lead;
    lead.description = "Lead adapter";
    lead.adaptersInGroup = 2;
    CD3DTestDirect3D::TAdapter second;
    second.description = "Second head";
    second.deviceName = "\\\\.\\DISPLAY2";
    // The lead adapter reports a group of two heads, and the second adapter is its other head.
    m_pD3D->SetAdapters({lead, second});
    m_pD3D->WrapDevices(true);
    // The adapter-group device is refused, so creation falls back to a single device that needs an
    // additional swap chain. Every new device then fails that swap chain with E_OUTOFMEMORY.
    m_pD3D->FailCreateDevice(1, E_FAIL);
    m_pD3D->FailOnNewDevices(ED3DCall::CreateAdditionalSwapChain, E_OUTOFMEMORY);
    m_App.m_bMultiMonitorMode = TRUE;

    CLogCapture log;
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    ASSERT_EQ(m_pD3D->GetCreateCalls().size(), 3u);
    // The adapter-group device, one block per head.
    EXPECT_NE(Call(0).flags & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
    EXPECT_FALSE(Call(0).parameters.EnableAutoDepthStencil);
    // A single windowed device to give every head a swap chain.
    EXPECT_EQ(Call(1).flags & D3DCREATE_ADAPTERGROUP_DEVICE, 0u);
    EXPECT_TRUE(Call(1).parameters.Windowed);
    EXPECT_EQ(Call(1).parameters.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_ONE));
    // Its swap chain failed: the device goes before the next one is made.
    EXPECT_EQ(Call(2).devicesAlive, 0u);
    EXPECT_TRUE(Call(2).parameters.EnableAutoDepthStencil);
    // After the failure, multi-head mode is turned off, no swap chains remain, the application's
    // own present parameters are used, and vsync is off.
    EXPECT_FALSE(m_App.m_bMultiMonitorMode);
    EXPECT_EQ(m_App.m_wNumSwapChains, 0);
    EXPECT_EQ(m_App.m_pAdapterPresentParams, &m_App.m_d3dpp);
    EXPECT_FALSE(m_App.m_bVSync);
    for (const char* line : {"ERROR: Failed to create multihead device E_FAIL",
                             "ERROR: Failed to create additional swap chain",
                             "ERROR: Failed to create device in multi head mode: E_OUTOFMEMORY",
                             "       Trying to create device when multi head mode is disabled"})
        EXPECT_TRUE(log.HasLine(line)) << line;
    // Exactly one device is held outside the proxy after the fallback.
    EXPECT_EQ(m_pD3D->CountDevicesHeldElsewhere(), 1u);
}

TEST_F(CDeviceCreation, AMultiHeadDeviceWithSwapChainsGetsItsOwnDepthSurface)
{
    CD3DTestDirect3D::TAdapter lead;
    lead.adaptersInGroup = 2;
    CD3DTestDirect3D::TAdapter second;
    second.deviceName = "\\\\.\\DISPLAY2";
    m_pD3D->SetAdapters({lead, second});
    // Only the group device is refused, so the single windowed device and its additional swap
    // chain succeed.
    m_pD3D->FailCreateDevice(1, E_FAIL);
    m_App.m_bMultiMonitorMode = TRUE;

    ASSERT_EQ(m_App.CreateHere(), S_OK);
    EXPECT_TRUE(m_App.m_bMultiMonitorMode);
    EXPECT_EQ(m_App.m_wNumSwapChains, 1);
    // The second head's swap chain sits at its adapter's index.
    EXPECT_EQ(m_App.m_pSwapChains[0], nullptr);
    ASSERT_NE(m_App.m_pSwapChains[1], nullptr);
    IDirect3DSurface9* pDepth = nullptr;
    ASSERT_EQ(m_App.m_pd3dDevice->GetDepthStencilSurface(&pDepth), S_OK);
    D3DSURFACE_DESC desc;
    pDepth->GetDesc(&desc);
    pDepth->Release();
    const MonitorRecord& monitor = m_App.m_Monitors[0];
    // The depth surface takes the size of monitor 0's rectangle, right minus left by bottom minus
    // top.
    EXPECT_EQ(desc.Width, static_cast<UINT>(monitor.nRight - monitor.nLeft));
    EXPECT_EQ(desc.Height, static_cast<UINT>(monitor.nBottom - monitor.nTop));

    // Every frame is copied to the second head through that swap chain.
    CLogCapture log;
    // Two frames must run without any log line containing "FAILED".
    EXPECT_EQ(m_App.RunFrames(2), 0);
    for (const std::string& line : log.GetLines())
        EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
}

TEST_F(CDeviceCreation, APerfHudAdapterIsAlwaysUsedAsAReferenceDevice)
{
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    CD3DTestDirect3D::TAdapter normal;
    CD3DTestDirect3D::TAdapter perfHud;
    perfHud.description = "NVIDIA PerfHUD on GeForce";
    m_pD3D->SetAdapters({normal, perfHud});
    // Up to three create calls are refused so no device is kept. Only the first recorded request
    // is checked.
    m_pD3D->FailCreateDevice(3, E_FAIL);
    const size_t first = m_pD3D->GetCreateCalls().size();
    CreateAgain();
    ASSERT_GT(m_pD3D->GetCreateCalls().size(), first);
    // The adapter whose description names PerfHUD, index 1, is chosen with the reference device
    // type and hardware vertex processing.
    EXPECT_EQ(Call(first).adapter, 1u);
    EXPECT_EQ(Call(first).deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(Call(first).flags, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
}

TEST_F(CDeviceCreation, MultisampleQualityIsCappedByTheLevelsOffered)
{
    ASSERT_EQ(m_App.CreateHere(), S_OK);
    struct TCase
    {
        bool bMultisampling;
        DWORD requested;
        DWORD levels;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality;
    };
    // Quality is capped at levels minus one: a request of 5 with 3 levels gives 2, while 1 and 0
    // pass unchanged. With 0 levels the request of 5 stands, and with multisampling off the type
    // is NONE and the quality is 0.
    const TCase cases[] = {
        {true, 5, 3, D3DMULTISAMPLE_NONMASKABLE, 2},
        {true, 1, 3, D3DMULTISAMPLE_NONMASKABLE, 1},
        {true, 0, 3, D3DMULTISAMPLE_NONMASKABLE, 0},
        // No levels reported: the request stands.
        {true, 5, 0, D3DMULTISAMPLE_NONMASKABLE, 5},
        {false, 5, 3, D3DMULTISAMPLE_NONE, 0},
    };
    for (const TCase& c : cases)
    {
        CD3DTestDirect3D::TAdapter adapter;
        adapter.multisampleLevels = c.levels;
        m_pD3D->SetAdapters({adapter});
        // Refusing up to three create calls keeps each case from leaving a device. Only the first
        // call's parameters are read.
        m_pD3D->FailCreateDevice(3, E_FAIL);
        m_App.m_bMultisampling = c.bMultisampling;
        m_App.m_dwMultisampleQuality = c.requested;
        const size_t first = m_pD3D->GetCreateCalls().size();
        CreateAgain();
        ASSERT_GT(m_pD3D->GetCreateCalls().size(), first);
        EXPECT_EQ(Call(first).parameters.MultiSampleType, c.type) << c.requested << "/" << c.levels;
        EXPECT_EQ(Call(first).parameters.MultiSampleQuality, c.quality) << c.requested << "/" << c.levels;
    }
}

TEST_F(CDeviceCreation, AFailedInitDeviceObjectsLeavesNoDevice)
{
    // The wallpaper mode's targets are made before the device objects and
    // hold the device as well.
    RenderToDesktop::SetOverlayRendererFactory(MakeSilentOverlay);
    m_pD3D->WrapDevices(true);
    for (bool bWallpaper : {false, true})
    {
        CTestDesktopShell shell;
        shell.m_bComposition = false;
        CTestApplication app;
        app.SetDesktopShell(&shell);
        app.m_bWallpaperMode = bWallpaper;
        ASSERT_EQ(app.CreateHere(), S_OK);
        ASSERT_EQ(app.m_bWallpaperTarget, bWallpaper);
        // InitDeviceObjects is made to fail. The hook log is cleared so only the retry's hooks are
        // compared.
        app.m_hrInitDeviceObjects = E_OUTOFMEMORY;
        app.m_Hooks.clear();
        CLogCapture log;
        app.ReleaseDevice();
        EXPECT_EQ(app.InitDirect3D(), E_OUTOFMEMORY) << bWallpaper;
        EXPECT_EQ(app.m_pd3dDevice, nullptr);
        EXPECT_EQ(CStateManager::Instance()->GetDevice(), nullptr);
        const std::vector<std::string> hooks = {"InitDeviceObjects", "ReleaseDeviceObjects", "DestroyDeviceObjects"};
        // After the failure, the release and destroy hooks run in that order, after
        // InitDeviceObjects.
        EXPECT_EQ(app.m_Hooks, hooks);
        EXPECT_TRUE(log.HasLine("Error: InitDeviceObjects FAILED!"));

        // Nothing made on the device keeps it: only the proxy's wrapper holds it.
        IDirect3DDevice9* pReal = m_pD3D->GetLastDevice()->GetRealDevice();
        // AddRef followed by Release returns the reference count. A result of 1 means only the
        // proxy's wrapper still holds the real device.
        pReal->AddRef();
        EXPECT_EQ(pReal->Release(), 1u) << bWallpaper;
        EXPECT_EQ(m_pD3D->CountDevicesHeldElsewhere(), 0u) << bWallpaper;
    }
    // The factory is reset so that later tests do not get the silent overlay.
    RenderToDesktop::SetOverlayRendererFactory(nullptr);
}

TEST(DeviceStats, NameTheTypeTheVertexProcessingAndTheAdapter)
{
    struct TCase
    {
        D3DDEVTYPE type;
        DWORD behavior;
        const char* text;
    };
    // HAL shows the vertex processing and then the adapter name after a colon. REF and SW omit the
    // name and mark each kind except software vertex processing as simulated.
    const TCase cases[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, "HAL (hw vp): Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, "HAL (pure hw vp): Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, "HAL (mixed vp): Card"},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "HAL (sw vp): Card"},
        {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING, "REF (simulated hw vp)"},
        {D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, "REF (simulated pure hw vp)"},
        {D3DDEVTYPE_SW, D3DCREATE_MIXED_VERTEXPROCESSING, "SW (simulated mixed vp)"},
        {D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "SW (sw vp)"},
    };
    for (const TCase& c : cases)
    {
        char stats[CD3DApplication::DeviceStatsLength];
        FormatDeviceStats(c.type, c.behavior, "Card", stats, sizeof(stats));
        EXPECT_STREQ(stats, c.text);
    }

    // Adapter descriptions run to 512 characters: the text stops at its buffer.
    const std::string longName(511, 'n');
    // The buffer has 8 spare bytes beyond the length passed, and every byte is filled with '#', so
    // any write past the given size would show.
    char stats[CD3DApplication::DeviceStatsLength + 8];
    memset(stats, '#', sizeof(stats));
    FormatDeviceStats(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, longName.c_str(), stats,
                      CD3DApplication::DeviceStatsLength);
    // A 511-character name is cut so that the text is DeviceStatsLength minus one characters plus
    // its terminator. The spare bytes must still hold '#'.
    EXPECT_EQ(std::string(stats), ("HAL (hw vp): " + longName).substr(0, CD3DApplication::DeviceStatsLength - 1));
    for (size_t i = CD3DApplication::DeviceStatsLength; i < sizeof(stats); ++i)
        EXPECT_EQ(stats[i], '#');
}
