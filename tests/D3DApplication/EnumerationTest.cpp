// The adapter and monitor tables: the real adapter and monitor under Xvfb,
// and made-up adapters (the real one underneath) for the enumeration's rules.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Fields go in D3DDISPLAYMODE order: width, height, refresh rate, format. The refresh rate
// defaults to 60, and the mode comparison ignores it, as the 60 against 75 case below shows by
// expecting 0.
D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refresh = 60)
{
    D3DDISPLAYMODE mode = {width, height, refresh, format};
    return mode;
}

// An application whose Direct3D object is the proxy, with the tables filled.
class CEnumeration : public testing::Test
{
protected:
    // Each test gets its own proxy, so adapter lists set by one test never reach the next.
    void SetUp() override { m_pD3D = new CD3DTestDirect3D; }
    // The application's pointer is cleared before the test's reference is released, so m_App no
    // longer refers to the proxy once it may be gone.
    void TearDown() override
    {
        m_App.m_pD3D = nullptr;
        m_pD3D->Release();
    }

    // Sets the proxy's adapters, then hands the proxy to the application and enumerates. An empty
    // list leaves only the real adapter. Tests may call this more than once; each call replaces
    // the adapters and enumerates again.
    HRESULT Enumerate(const std::vector<CD3DTestDirect3D::TAdapter>& adapters)
    {
        m_pD3D->SetAdapters(adapters);
        m_App.m_pD3D = m_pD3D;
        return m_App.EnumerateAdapters();
    }

    // Indexes the application's table, not Direct3D ordinals, and takes device 0. The caller must
    // know that entry has a device.
    const DeviceRecord& Device(DWORD adapter = 0) const { return m_App.m_Adapters[adapter].devices[0]; }

    // Renders each kept mode as width x height / numeric format. For example, 1024x768 in
    // D3DFMT_X8R8G8B8 (22) becomes "1024x768/22" and D3DFMT_R5G6B5 is 23, which makes the order
    // easy to read in a failed expectation.
    std::vector<std::string> ModeList(DWORD adapter = 0) const
    {
        std::vector<std::string> list;
        const DeviceRecord& device = Device(adapter);
        for (DWORD i = 0; i < device.dwNumModes; ++i)
            list.push_back(std::to_string(device.modes[i].dwWidth) + "x" + std::to_string(device.modes[i].dwHeight) +
                           "/" + std::to_string(device.modes[i].Format));
        return list;
    }

    CD3DTestDirect3D* m_pD3D = nullptr;
    CTestApplication m_App;
};

// bRealModes false makes the proxy report exactly these modes instead of the real adapter's. Every
// other adapter field keeps TAdapter's defaults.
CD3DTestDirect3D::TAdapter AdapterWithModes(const std::vector<D3DDISPLAYMODE>& modes)
{
    CD3DTestDirect3D::TAdapter adapter;
    adapter.bRealModes = false;
    adapter.modes = modes;
    return adapter;
}
}  // namespace

TEST(DisplayModeOrder, WidthThenHeightThenLargerFormatFirst)
{
    struct TCase
    {
        D3DDISPLAYMODE a, b;
        int expected;
    };
    // Order is width, then height, then the larger format value first, so R5G6B5 (23) sorts before
    // X8R8G8B8 (22) at the same size. Equal size and format gives 0 whatever the refresh rate.
    const TCase cases[] = {
        {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8), -1},
        {Mode(1280, 720, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8), 1},
        {Mode(1280, 720, D3DFMT_X8R8G8B8), Mode(1280, 1024, D3DFMT_X8R8G8B8), -1},
        {Mode(1024, 768, D3DFMT_R5G6B5), Mode(1024, 768, D3DFMT_X8R8G8B8), -1},
        {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_R5G6B5), 1},
        {Mode(1024, 768, D3DFMT_X8R8G8B8, 60), Mode(1024, 768, D3DFMT_X8R8G8B8, 75), 0},
        // Compared unsigned: a huge width is still larger.
        {Mode(0x80000000u, 480, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_X8R8G8B8), 1},
    };
    for (const TCase& c : cases)
    {
        // The streamed pair names the failing case, since the loop alone would not.
        EXPECT_EQ(CD3DApplication::CompareDisplayModes(&c.a, &c.b), c.expected)
            << c.a.Width << "x" << c.a.Height << "/" << c.a.Format << " vs " << c.b.Width << "x" << c.b.Height << "/"
            << c.b.Format;
    }
}

TEST_F(CEnumeration, FindsTheRealAdapterWithItsModesAndTheMonitor)
{
    // No made-up adapters, so this checks the real adapter under Xvfb.
    ASSERT_EQ(Enumerate({}), S_OK);
    ASSERT_EQ(m_App.m_dwNumAdapters, 1u);
    const AdapterRecord& adapter = m_App.m_Adapters[0];
    EXPECT_EQ(adapter.uOrdinal, 0u);
    EXPECT_EQ(adapter.dwNumDevices, 1u);
    EXPECT_TRUE(m_App.m_bWindowed);
    const DeviceRecord& device = Device();
    EXPECT_EQ(device.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_STREQ(device.strDesc, "HAL");
    EXPECT_TRUE(device.bCanDoWindowed);
    ASSERT_GT(device.dwNumModes, 0u);
    // Every kept mode must be at least 640x480 and carry a vertex processing behaviour and a
    // depth-stencil format.
    for (DWORD i = 0; i < device.dwNumModes; ++i)
    {
        const DisplayModeRecord& mode = device.modes[i];
        EXPECT_GE(mode.dwWidth, 640u);
        EXPECT_GE(mode.dwHeight, 480u);
        EXPECT_TRUE(mode.dwBehavior == D3DCREATE_HARDWARE_VERTEXPROCESSING ||
                    mode.dwBehavior == D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        EXPECT_NE(mode.DepthStencilFormat, D3DFMT_UNKNOWN);
        // Neighbours must compare strictly less (-1, never 0), which proves the list is sorted and
        // holds no duplicate size and format.
        if (i > 0)
        {
            // Refresh is set to 0 because the comparison ignores it.
            const D3DDISPLAYMODE a = {device.modes[i - 1].dwWidth, device.modes[i - 1].dwHeight, 0,
                                      device.modes[i - 1].Format};
            const D3DDISPLAYMODE b = {mode.dwWidth, mode.dwHeight, 0, mode.Format};
            EXPECT_EQ(CD3DApplication::CompareDisplayModes(&a, &b), -1) << "modes " << i - 1 << " and " << i;
        }
    }
    // The current mode is the desktop's.
    const DisplayModeRecord& current = device.modes[device.dwCurrentMode];
    EXPECT_EQ(current.dwWidth, adapter.d3ddmDesktop.Width);
    EXPECT_EQ(current.dwHeight, adapter.d3ddmDesktop.Height);
    EXPECT_EQ(current.Format, adapter.d3ddmDesktop.Format);

    // The capture is opened here so that only the monitor enumeration's lines are checked.
    CLogCapture log;
    m_App.EnumerateMonitors();
    ASSERT_EQ(m_App.m_dwNumMonitors, 1u);
    const MonitorRecord& monitor = m_App.m_Monitors[0];
    EXPECT_EQ(monitor.nAdapter, 0);
    EXPECT_NE(monitor.hMonitor, nullptr);
    EXPECT_EQ(monitor.nLeft, 0);
    EXPECT_EQ(monitor.nTop, 0);
    // Under Xvfb the single monitor spans the whole screen from the origin.
    EXPECT_EQ(monitor.nRight, static_cast<int>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(monitor.nBottom, static_cast<int>(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(monitor.hWnd, nullptr);
    // The expected line is built from the record's own numbers, so this checks the log format and
    // that the line was written.
    const std::string expected = "Monitor 0 found. l: 0 r: " + std::to_string(monitor.nRight) +
                                 " t: 0 b: " + std::to_string(monitor.nBottom) + " " +
                                 std::to_string(monitor.dwRefreshRate) + " Hz";
    EXPECT_TRUE(log.HasLine(expected)) << log.GetText();
    // An adapter index with no monitor gives -1.
    EXPECT_EQ(m_App.FindMonitorOfAdapter(0), 0);
    EXPECT_EQ(m_App.FindMonitorOfAdapter(1), -1);
    EXPECT_EQ(m_App.FindAdapterByName(adapter.d3dAdapterIdentifier.DeviceName), 0);
    // Right after enumeration the desktop mode matches what was recorded.
    EXPECT_FALSE(m_App.HasDesktopModeChanged(0));
}

TEST_F(CEnumeration, KeepsOneModePerSizeAndFormatInOrder)
{
    // The modes are unsorted. 1024x768 X8R8G8B8 appears at three refresh rates, and 639x480 and
    // 640x479 each fall short of 640x480 in one direction.
    const std::vector<D3DDISPLAYMODE> modes = {
        Mode(1280, 1024, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_X8R8G8B8, 60), Mode(1024, 768, D3DFMT_X8R8G8B8, 75),
        Mode(1024, 768, D3DFMT_X8R8G8B8, 85), Mode(1280, 720, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8),
        Mode(640, 480, D3DFMT_X8R8G8B8),  Mode(639, 480, D3DFMT_X8R8G8B8),     Mode(640, 479, D3DFMT_X8R8G8B8),
        Mode(1024, 768, D3DFMT_R5G6B5),    Mode(800, 600, D3DFMT_R5G6B5, 72),
    };
    ASSERT_EQ(Enumerate({AdapterWithModes(modes)}), S_OK);
    // Traced: 639x480 and 640x479 are dropped, and the three 1024x768/22 merge into one. Sorting
    // puts 800x600/23 before /22, and 1280x720 before 1280x1024 by height.
    const std::vector<std::string> expected = {"640x480/22",  "800x600/23",  "800x600/22",  "1024x768/23",
                                               "1024x768/22", "1280x720/22", "1280x1024/22"};
    EXPECT_EQ(ModeList(), expected);
    // Indexes refer to the sorted list above: 1024x768/22 is at 4 and /23 at 3. The refresh
    // argument of 0 is passed.
    EXPECT_EQ(m_App.FindDisplayMode(0, 1024, 768, 0, D3DFMT_X8R8G8B8), 4u);
    EXPECT_EQ(m_App.FindDisplayMode(0, 1024, 768, 0, D3DFMT_R5G6B5), 3u);
    // A size no mode has gives the first mode.
    EXPECT_EQ(m_App.FindDisplayMode(0, 1920, 1080, 0, D3DFMT_X8R8G8B8), 0u);
    // Larger in both directions than every mode before it.
    EXPECT_EQ(m_App.FindLargestDisplayMode(0), 6u);
}

TEST_F(CEnumeration, NoModeFromSixFortyByFourEightyUpIsNoAdapter)
{
    // Each size fails at least one bound: 320x240 both, 639x479 both, and 800x400 only its height.
    // A mode needs both width and height at the minimum.
    const std::vector<D3DDISPLAYMODE> tooSmall = {Mode(320, 240, D3DFMT_X8R8G8B8), Mode(639, 479, D3DFMT_R5G6B5),
                                               Mode(800, 400, D3DFMT_X8R8G8B8)};
    // With no usable mode the adapter is not kept, and with no adapter left enumeration fails.
    EXPECT_EQ(Enumerate({AdapterWithModes(tooSmall)}), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(m_App.m_dwNumAdapters, 0u);
}

TEST_F(CEnumeration, ADesktopFormatThatFailsLeavesFullScreenModesButNoWindow)
{
    // A real Direct3D object, not the proxy, tells the desktop format the enumeration will test
    // against.
    D3DDISPLAYMODE desktop;
    {
        IDirect3D9* pReal = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(pReal, nullptr);
        pReal->GetAdapterDisplayMode(0, &desktop);
        pReal->Release();
    }
    // The rest relies on an X8R8G8B8 desktop, as Xvfb gives here.
    ASSERT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    CD3DTestDirect3D::TAdapter adapter =
        AdapterWithModes({Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(1024, 768, D3DFMT_R5G6B5)});
    // The proxy rejects the desktop format. The X8R8G8B8 mode then disappears, and so does
    // windowed use, since a window renders in the desktop format.
    adapter.failingFormats = {D3DFMT_X8R8G8B8};
    ASSERT_EQ(Enumerate({adapter}), S_OK);
    EXPECT_EQ(ModeList(), std::vector<std::string>{"1024x768/23"});
    EXPECT_FALSE(Device().bCanDoWindowed);
    EXPECT_FALSE(Device().bWindowed);
}

TEST_F(CEnumeration, ASkippedAdapterKeepsTheOrdinalsApart)
{
    CD3DTestDirect3D::TAdapter old;
    old.description = "Old adapter";
    old.deviceName = "\\\\.\\DISPLAY7";
    // Combined with a minimum of 20 below, 1.1 is rejected and 3.0 accepted. A minimum of 31 later
    // rejects both.
    old.pixelShaderVersion = D3DPS_VERSION(1, 1);
    CD3DTestDirect3D::TAdapter modern;
    modern.description = "Modern adapter";
    modern.deviceName = "\\\\.\\DISPLAY8";
    modern.pixelShaderVersion = D3DPS_VERSION(3, 0);
    m_App.m_dwMinPixelShaderVersion = 20;

    // Only the modern adapter qualifies.
    ASSERT_EQ(Enumerate({old, modern}), S_OK);
    ASSERT_EQ(m_App.m_dwNumAdapters, 1u);
    EXPECT_STREQ(m_App.m_Adapters[0].d3dAdapterIdentifier.Description, "Modern adapter");
    // Table index 0, Direct3D ordinal 1.
    EXPECT_EQ(m_App.m_Adapters[0].uOrdinal, 1u);
    // Lookup is by device name over the kept table only and compares case-sensitively: the
    // lowercase name finds nothing.
    EXPECT_EQ(m_App.FindAdapterByName("\\\\.\\DISPLAY8"), 0);
    EXPECT_EQ(m_App.FindAdapterByName("\\\\.\\DISPLAY7"), -1);
    EXPECT_EQ(m_App.FindAdapterByName("\\\\.\\display8"), -1);

    // Below the minimum everywhere: nothing qualifies.
    m_App.m_dwMinPixelShaderVersion = 31;
    EXPECT_EQ(Enumerate({old, modern}), D3DAPPERR_NOCOMPATIBLEDEVICES);
}

TEST_F(CEnumeration, MoreAdaptersOrModesThanTheTablesHoldAreDroppedWithOneLine)
{
    CLogCapture log;
    // Three adapters more than the table holds, each named by its Direct3D ordinal.
    std::vector<CD3DTestDirect3D::TAdapter> many(CD3DApplication::MaxAdapters + 3);
    for (size_t i = 0; i < many.size(); ++i)
        many[i].description = "Adapter " + std::to_string(i);
    ASSERT_EQ(Enumerate(many), S_OK);
    // The first MaxAdapters are kept in order, so the last kept is Adapter 9, and the warning is
    // written once rather than per dropped adapter.
    EXPECT_EQ(m_App.m_dwNumAdapters, CD3DApplication::MaxAdapters);
    EXPECT_STREQ(m_App.m_Adapters[CD3DApplication::MaxAdapters - 1].d3dAdapterIdentifier.Description, "Adapter 9");
    EXPECT_EQ(log.CountLines("Warning: more than 10 usable adapters; the others are left out"), 1u);

    std::vector<D3DDISPLAYMODE> modes;
    // Widths 640, 648, 656 and so on at height 480 are all distinct and valid, so none is filtered
    // or merged before the cap applies.
    for (UINT i = 0; i < CD3DApplication::MaxCandidateModes + 20; ++i)
        modes.push_back(Mode(640 + 8 * i, 480, D3DFMT_X8R8G8B8));
    ASSERT_EQ(Enumerate({AdapterWithModes(modes)}), S_OK);
    EXPECT_EQ(Device().dwNumModes, CD3DApplication::MaxCandidateModes);
    // The first MaxCandidateModes widths are kept: with 100 that is 640 + 8 × 99 = 1432 for the
    // last.
    EXPECT_EQ(Device().modes[Device().dwNumModes - 1].dwWidth, 640u + 8 * (CD3DApplication::MaxCandidateModes - 1));
    EXPECT_EQ(log.CountLines("Warning: more than 100 display modes on one adapter; the others are left out"), 1u);
}

TEST_F(CEnumeration, DepthFormatsFollowTheBitsAskedFor)
{
    ASSERT_EQ(Enumerate({}), S_OK);
    const D3DFORMAT adapterFormat = m_App.m_Adapters[0].d3ddmDesktop.Format;
    struct TCase
    {
        DWORD depth, stencil;
        std::vector<D3DFORMAT> allowed;  // in the order they are tried
    };
    // Each row lists the formats meeting that depth and stencil minimum, in the order they are
    // tried. 16/0 admits all of them, 24/8 only D24S8, and 32/8 none.
    const TCase cases[] = {
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}},
        {24, 8, {D3DFMT_D24S8}},
        {24, 4, {D3DFMT_D24S8, D3DFMT_D24X4S4}},
        {15, 1, {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1}},
        {32, 8, {}},
    };
    for (const TCase& c : cases)
    {
        m_App.m_dwMinDepthBits = c.depth;
        m_App.m_dwMinStencilBits = c.stencil;
        // The first allowed format the device takes is the answer.
        D3DFORMAT expected = D3DFMT_UNKNOWN;
        // The expected answer comes from the proxy's own checks, so the rows hold whatever formats
        // the device offers.
        for (D3DFORMAT format : c.allowed)
        {
            // A format counts only if it can be a depth-stencil surface and matches the adapter
            // format as render target.
            if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                    D3DRTYPE_SURFACE, format)) &&
                SUCCEEDED(m_pD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, adapterFormat, adapterFormat, format)))
            {
                expected = format;
                break;
            }
        }
        D3DFORMAT found = D3DFMT_UNKNOWN;
        const BOOL bFound = m_App.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, adapterFormat, &found);
        // The BOOL result must agree with whether any allowed format passed.
        EXPECT_EQ(bFound != FALSE, expected != D3DFMT_UNKNOWN) << c.depth << "/" << c.stencil;
        EXPECT_EQ(found, expected) << c.depth << "/" << c.stencil;
    }
    // The real device has a 24-bit depth format with 8 stencil bits.
    m_App.m_dwMinDepthBits = 24;
    m_App.m_dwMinStencilBits = 8;
    D3DFORMAT found = D3DFMT_UNKNOWN;
    EXPECT_TRUE(m_App.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, adapterFormat, &found));
    EXPECT_EQ(found, D3DFMT_D24S8);
}

TEST_F(CEnumeration, CountsAndLogsTheSupportedFormats)
{
    ASSERT_EQ(Enumerate({}), S_OK);
    const D3DFORMAT adapterFormat = m_App.m_Adapters[0].d3ddmDesktop.Format;
    {
        CLogCapture log;
        // Each supported format is logged on its own line, so the count equals the captured line
        // count.
        const int count = m_App.CountTextureFormats(0, adapterFormat);
        EXPECT_GT(count, 0);
        EXPECT_EQ(log.GetLines().size(), static_cast<size_t>(count));
        EXPECT_TRUE(log.HasLine("D3DFMT_A8R8G8B8"));
        EXPECT_TRUE(log.HasLine("D3DFMT_DXT5"));
        EXPECT_EQ(m_App.IsTextureFormatSupported(D3DFMT_A8R8G8B8, 0), true);
    }
    {
        CLogCapture log;
        // Depth formats follow the same one-line-per-format rule.
        const int count = m_App.CountDepthFormats(adapterFormat);
        EXPECT_GT(count, 0);
        EXPECT_EQ(log.GetLines().size(), static_cast<size_t>(count));
        EXPECT_TRUE(log.HasLine("D3DFMT_D24S8"));
        EXPECT_EQ(m_App.IsDepthFormatSupported(D3DFMT_D24S8), true);
    }
}

TEST_F(CEnumeration, VideoMemoryComesFromTheRecordedValueOrDirectDraw)
{
    // A known size is returned as recorded.
    m_App.m_dwVideoMemory = 256u << 20;
    EXPECT_EQ(m_App.GetVideoMemorySize(), 256u << 20);
    // 0 and 0xFFFFFFFF mean unknown: DirectDraw is asked, every time.
    for (DWORD unknown : {0u, 0xFFFFFFFFu})
    {
        // The DirectDraw answer is not written back, so an unknown value stays unknown and the
        // next call asks again.
        m_App.m_dwVideoMemory = unknown;
        EXPECT_GT(m_App.GetVideoMemorySize(), 0u);
        EXPECT_EQ(m_App.m_dwVideoMemory, unknown);
    }
}

TEST(VideoMemoryQueries, MatchTheMonitorsAdapterOrReportNothing)
{
    const HMONITOR hMonitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    WCHAR deviceId[512];
    // The primary monitor has an adapter, so a non-empty id is filled in.
    ASSERT_EQ(GetAdapterDeviceId(hMonitor, deviceId), S_OK);
    EXPECT_NE(deviceId[0], 0);

    // A monitor that does not exist has no adapter.
    const HMONITOR hNone = reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x7654321));
    // A non-zero first character lets the test see that a failed lookup clears the buffer.
    deviceId[0] = 'x';
    EXPECT_EQ(GetAdapterDeviceId(hNone, deviceId), E_FAIL);
    EXPECT_EQ(deviceId[0], 0);

    // Without an adapter id nothing may match: no memory is reported found.
    for (HMONITOR hQueried : {hMonitor, hNone})
    {
        // The nonzero start value shows whether the query wrote its output: S_OK must come with
        // nonzero memory and failure with 0.
        DWORD memory = 12345;
        const HRESULT hrWmi = QueryVideoControllerMemory(hQueried, &memory);
        EXPECT_EQ(hrWmi == S_OK, memory != 0);
        // Without an adapter id neither query may claim a match.
        if (hQueried == hNone)
        {
            EXPECT_EQ(hrWmi, E_FAIL);
        }
        memory = 12345;
        const HRESULT hrDxDiag = QueryDisplayMemoryDxDiag(hQueried, &memory);
        EXPECT_EQ(hrDxDiag == S_OK, memory != 0);
        if (hQueried == hNone)
        {
            EXPECT_EQ(hrDxDiag, E_FAIL);
        }
    }
}
