// The display adapter survey: on Wine's adapter, and through the Direct3D
// proxy for adapters with made-up modes, capabilities and formats.
#include <windows.h>

#include <string>
#include <vector>

#include "SettingsDlg.h"
#include "SettingsTestSupport.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "VideoMemorySize.h"

namespace
{
// Builds a display mode in D3DDISPLAYMODE's field order: width, height, refresh rate, format. The
// defaults of 60 Hz and X8R8G8B8 let most cases name only the size.
D3DDISPLAYMODE Mode(UINT width, UINT height, UINT refresh = 60, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    return D3DDISPLAYMODE{width, height, refresh, format};
}

// A dialog that can refuse hardware vertex processing.
class CSurveyDlg : public CSettingsDlg
{
public:
    // Off by default, so the dialog then behaves exactly like CSettingsDlg. Each case sets it
    // before the survey runs.
    bool m_bRefuseHardware = false;
    // Rejects only the hardware vertex processing behavior, and only when m_bRefuseHardware is
    // set, so the survey must settle on another behavior. Every other query goes unchanged to the
    // base class's check.
    HRESULT ConfirmDevice(const D3DCAPS9* pCaps, DWORD behavior, D3DFORMAT format) override
    {
        if (m_bRefuseHardware && behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING)
            return E_FAIL;
        return CSettingsDlg::ConfirmDevice(pCaps, behavior, format);
    }
};

// The survey tests run under the settings start fixture's setup, renamed for this file.
typedef CSettingsStartTest CSurveyTest;

// Writes each mode as "WxH/format " with the format as its numeric D3DFORMAT value, in the
// record's order and with a blank after every entry. An empty list gives an empty string. It is
// both a failure message and the expected value in MadeUpAdapters, so the order of the record's
// modes matters.
std::string Describe(const DeviceRecord& device)
{
    std::string text;
    for (DWORD m = 0; m < device.dwNumModes; ++m)
    {
        const DisplayModeRecord& mode = device.modes[m];
        text += std::to_string(mode.dwWidth) + "x" + std::to_string(mode.dwHeight) + "/" +
                std::to_string(mode.Format) + " ";
    }
    return text;
}
}  // namespace

TEST_F(CSurveyTest, WinesAdapterHasAHalAndAReferenceDevice)
{
    CSurveyDlg dlg;
    dlg.LoadSettings();
    // This runs on the real system rather than the proxy, so the single adapter and its two
    // devices are what Wine reports.
    ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
    ASSERT_EQ(dlg.GetAdapterCount(), 1u);
    const AdapterRecord& adapter = dlg.GetAdapter(0);
    // The HAL record comes first and the reference device second; the loop checks them by index
    // against types and names.
    ASSERT_EQ(adapter.dwNumDevices, 2u);
    const D3DDEVTYPE types[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    const char* const names[] = {"HAL", "REF"};
    for (int d = 0; d < 2; ++d)
    {
        const DeviceRecord& device = adapter.devices[d];
        SCOPED_TRACE(names[d]);
        EXPECT_EQ(device.DeviceType, types[d]);
        EXPECT_STREQ(device.strDesc, names[d]);
        // Only the desktop's size survives as a mode; if the count is wrong, the whole list is
        // printed.
        ASSERT_EQ(device.dwNumModes, 1u) << Describe(device);
        EXPECT_EQ(device.modes[0].dwWidth, adapter.d3ddmDesktop.Width);
        EXPECT_EQ(device.modes[0].dwHeight, adapter.d3ddmDesktop.Height);
        EXPECT_EQ(device.modes[0].Format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(device.modes[0].DepthStencilFormat, D3DFMT_D24X8) << "D32 is refused";
        EXPECT_EQ(device.modes[0].dwBehavior, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
        EXPECT_EQ(device.bCanDoWindowed, TRUE);
        EXPECT_EQ(device.dwCurrentMode, 0u);
    }
    // The mask keeps the low word of the pixel shader version, which holds the major and minor
    // numbers: 0x0300 is version 3.0.
    EXPECT_EQ(dlg.GetCaps().PixelShaderVersion & 0xFFFF, 0x0300u);
}

TEST_F(CSurveyTest, MadeUpAdapters)
{
    typedef CD3DTestDirect3D::TAdapter TAdapter;
    // Each row pairs a made-up adapter with what the HAL device's record must hold after the
    // survey: its mode list as Describe writes it, the behavior and depth format of every mode,
    // whether it can run windowed, and how many devices the adapter keeps.
    struct TCase
    {
        const char* what;
        TAdapter adapter;
        bool bRefuseHardware;
        std::string modes;          // the HAL device's list
        DWORD behavior;
        D3DFORMAT depth;
        BOOL bCanDoWindowed;
        DWORD devices;
    };
    // The base adapter that every other one copies and changes in a single field. It has 1920x1080
    // twice at different refresh rates, and 1920x1200 only in R5G6B5.
    TAdapter refreshes;
    refreshes.bRealModes = false;
    // Expected survey result: 1920x1080, 1280x1024, 640x480, largest first. The 75 Hz duplicate
    // collapses into one size, and the R5G6B5 mode is left out because X8R8G8B8 modes exist.
    refreshes.modes = {Mode(1280, 1024), Mode(1920, 1080, 60), Mode(1920, 1080, 75), Mode(640, 480, 60),
                       Mode(1920, 1200, 60, D3DFMT_R5G6B5)};
    // 320x240 and 639x480 both fall out, leaving no X8R8G8B8 mode at all. The survey then keeps
    // the two R5G6B5 modes, 1024x768 before 800x600.
    TAdapter lowRes = refreshes;
    lowRes.modes = {Mode(320, 240), Mode(639, 480), Mode(800, 600, 60, D3DFMT_R5G6B5),
                   Mode(1024, 768, 60, D3DFMT_R5G6B5)};
    TAdapter software = refreshes;
    software.bNoHardwareTnL = true;
    TAdapter stencil = refreshes;
    stencil.refusedDepthFormats = {D3DFMT_D32, D3DFMT_D24X8};
    TAdapter desktop = refreshes;
    // The desktop runs in a format the device fails on, so the HAL device cannot run windowed even
    // though its full-screen modes survive.
    desktop.desktopMode = Mode(1920, 1080, 60, D3DFMT_R5G6B5);
    desktop.failingFormats = {D3DFMT_R5G6B5};
    TAdapter noReference = refreshes;
    // Without a reference device the adapter keeps only its HAL record, hence a device count of 1.
    noReference.bNoReference = true;

    // The behavior column is 0x40 except in the two rows where hardware vertex processing is
    // missing from the adapter or refused by the dialog. There it drops to 0x20.
    const TCase cases[] = {
        {"refresh rates are ignored, R5G6B5 is not looked at", refreshes, false, "1920x1080/22 1280x1024/22 640x480/22 ",
         0x40, D3DFMT_D24X8, TRUE, 2},
        {"no X8R8G8B8 mode of 640 x 480: R5G6B5", lowRes, false, "1024x768/23 800x600/23 ", 0x40, D3DFMT_D24X8, TRUE,
         2},
        {"no hardware transform and lighting", software, false, "1920x1080/22 1280x1024/22 640x480/22 ", 0x20,
         D3DFMT_D24X8, TRUE, 2},
        {"hardware vertex processing refused", refreshes, true, "1920x1080/22 1280x1024/22 640x480/22 ", 0x20,
         D3DFMT_D24X8, TRUE, 2},
        {"D24S8 when D32 and D24X8 are refused", stencil, false, "1920x1080/22 1280x1024/22 640x480/22 ", 0x40,
         D3DFMT_D24S8, TRUE, 2},
        {"a desktop format the device cannot render", desktop, false, "1920x1080/22 1280x1024/22 640x480/22 ", 0x40,
         D3DFMT_D24X8, FALSE, 2},
        {"no reference device", noReference, false, "1920x1080/22 1280x1024/22 640x480/22 ", 0x40, D3DFMT_D24X8, TRUE,
         1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh proxy holding just its adapter. The proxy is installed only while
        // the case runs, and EnumerateAdapter also receives it directly.
        CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
        pProxy->SetAdapters({c.adapter});
        CD3DTestDirect3D::Install(pProxy);
        CSurveyDlg dlg;
        dlg.m_bRefuseHardware = c.bRefuseHardware;
        ASSERT_TRUE(dlg.EnumerateAdapter(pProxy, 0));
        const AdapterRecord& adapter = dlg.GetAdapter(0);
        EXPECT_EQ(adapter.dwNumDevices, c.devices);
        const DeviceRecord& hal = adapter.devices[0];
        EXPECT_EQ(hal.DeviceType, D3DDEVTYPE_HAL);
        EXPECT_EQ(Describe(hal), c.modes);
        for (DWORD m = 0; m < hal.dwNumModes; ++m)
        {
            EXPECT_EQ(hal.modes[m].dwBehavior, c.behavior);
            EXPECT_EQ(hal.modes[m].DepthStencilFormat, c.depth);
        }
        EXPECT_EQ(hal.bCanDoWindowed, c.bCanDoWindowed);
        // The survey starts windowed exactly where windowed mode is possible, so bWindowed must
        // match bCanDoWindowed.
        EXPECT_EQ(hal.bWindowed, c.bCanDoWindowed);
        // The proxy is uninstalled before its Release, so no installed pointer outlives the
        // object.
        CD3DTestDirect3D::Install(nullptr);
        pProxy->Release();
    }
}

TEST_F(CSurveyTest, AdaptersWithoutAUsableDeviceAreDropped)
{
    CD3DTestDirect3D::TAdapter noModes;
    noModes.bRealModes = false;
    // 320x200 is smaller than the sizes dropped in the lowRes case, so no mode survives on this
    // adapter.
    noModes.modes = {Mode(320, 200)};
    CD3DTestDirect3D::TAdapter noDepth;
    noDepth.bRealModes = false;
    noDepth.modes = {Mode(800, 600)};
    // Every depth format the survey tries is refused, so none of the 800x600 mode's candidates
    // yields a depth buffer.
    noDepth.refusedDepthFormats = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({noModes, noDepth});
    CSurveyDlg dlg;
    // Each adapter fails on its own before the whole survey is tried through the installed proxy.
    EXPECT_FALSE(dlg.EnumerateAdapter(pProxy, 0));
    EXPECT_FALSE(dlg.EnumerateAdapter(pProxy, 1));
    CD3DTestDirect3D::Install(pProxy);
    // With no usable adapter, the survey fails as a whole and keeps neither adapters nor monitors.
    EXPECT_EQ(dlg.CollectSystemInfo(), E_FAIL);
    EXPECT_EQ(dlg.GetAdapterCount(), 0u);
    EXPECT_EQ(dlg.GetMonitorCount(), 0u);
    CD3DTestDirect3D::Install(nullptr);
    pProxy->Release();
}

TEST_F(CSurveyTest, TheCurrentModeIsLookedUpInTheRecordCurMonitorNames)
{
    CD3DTestDirect3D::TAdapter adapter;
    adapter.bRealModes = false;
    adapter.modes = {Mode(1024, 768), Mode(1280, 1024), Mode(800, 600)};
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({adapter, adapter});
    CD3DTestDirect3D::Install(pProxy);
    struct TCase
    {
        int curMonitor;
        int width;
        DWORD first;    // the first adapter's current mode
        DWORD second;
    };
    // Adapter 1's record is empty while adapter 0 is surveyed; the first
    // adapter's record is full when the second one asks about it.
    const TCase cases[] = {{0, 800, 2, 2}, {1, 800, 0, 2}, {0, 1280, 0, 0}, {0, 640, 0, 0}, {5, 800, 0, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "CurMonitor " << c.curMonitor << ", width " << c.width);
        CSurveyDlg dlg;
        Node& s = dlg.GetSettings();
        s.GetValue("CurMonitor") = Node::Value(c.curMonitor);
        s.GetValue("ModeWidth") = Node::Value(c.width);
        // Each width is paired with its height: 800 with 600, 1280 with 1024, and anything else
        // with 480. 640 therefore names 640x480, which no adapter has.
        s.GetValue("ModeHeight") = Node::Value(c.width == 800 ? 600 : c.width == 1280 ? 1024 : 480);
        s.GetValue("ModeFormat") = Node::Value(static_cast<int>(D3DFMT_X8R8G8B8));
        ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
        ASSERT_EQ(dlg.GetAdapterCount(), 2u);
        EXPECT_EQ(dlg.GetAdapter(0).devices[0].dwCurrentMode, c.first);
        EXPECT_EQ(dlg.GetAdapter(1).devices[0].dwCurrentMode, c.second);
    }
    CD3DTestDirect3D::Install(nullptr);
    pProxy->Release();
}

TEST_F(CSurveyTest, FullTablesKeepTheLargestModesWithOneLogLine)
{
    CD3DTestDirect3D::TAdapter adapter;
    adapter.bRealModes = false;
    // 150 widths from 640 to 1832 in steps of 8, each at 60 Hz and again at 75 Hz: 300 modes but
    // only 150 distinct sizes.
    for (UINT i = 0; i < 150; ++i)
        adapter.modes.push_back(Mode(640 + 8 * i, 480, 60));
    for (UINT i = 0; i < 150; ++i)
        adapter.modes.push_back(Mode(640 + 8 * i, 480, 75));
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({adapter});
    CSurveyDlg dlg;
    CLogCapture log;
    ASSERT_TRUE(dlg.EnumerateAdapter(pProxy, 0));
    const DeviceRecord& hal = dlg.GetAdapter(0).devices[0];
    ASSERT_EQ(hal.dwNumModes, CSettingsDlg::MaxDistinctModes);
    EXPECT_EQ(hal.modes[0].dwWidth, 640u + 8 * 149);
    // Largest first, entry k has width 640 + 8 * (149 - k), so entry 99 is 640 + 8 * 50 = 1040.
    EXPECT_EQ(hal.modes[99].dwWidth, 640u + 8 * 50);
    // The overflow is logged once, not once per dropped mode.
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    pProxy->Release();
}

TEST_F(CSurveyTest, TheVideoMemoryOfTheChosenMonitorsAdapter)
{
    EXPECT_GT(GetVideoMemorySize(), 0u);
    CD3DTestDirect3D::TAdapter adapter;
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({adapter, adapter});
    struct TCase
    {
        const char* raw;   // nullptr: no value
        UINT adapter;
    };
    // Only the number after the colon picks the adapter. A value of 3 with two adapters, a
    // negative or overflowing value, a missing number or a malformed text all fall back to adapter
    // 0. A trailing blank still reads as adapter 1.
    const TCase cases[] = {{nullptr, 0}, {"2: 1", 1}, {"2: 3", 0}, {"2: 99999999999", 0}, {"2: -1", 0},
                           {"2:", 0},    {"x", 0},    {"1: 1.5", 0}, {"2: 1 ", 1}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.raw ? c.raw : "no value");
        if (c.raw)
            SetText(ProductKey, "CurMonitor", c.raw);
        else
            RemoveValue(ProductKey, "CurMonitor");
        EXPECT_EQ(GetStoredMonitorAdapter(pProxy), c.adapter);
    }
    // One adapter: a stored 3 asks about adapter 0.
    CD3DTestDirect3D* pSingle = new CD3DTestDirect3D();
    pSingle->SetAdapters({adapter});
    SetText(ProductKey, "CurMonitor", "2: 3");
    // The same stored 3 that fell back with two adapters also falls back with one.
    EXPECT_EQ(GetStoredMonitorAdapter(pSingle), 0u);
    pSingle->Release();
    pProxy->Release();
}

TEST(SettingsSurvey, StoredMonitorNumbers)
{
    // A signed 32-bit number: 2147483647 and -1 are kept, while 2147483648 gives 0. Text after the
    // digits ("7x", "1.5"), no digits, and no colon all give 0.
    const std::pair<const char*, int> cases[] = {
        {"2: 1", 1}, {"2: 0", 0}, {"2: 12", 12}, {"2: -1", -1}, {"2: 99999999999", 0}, {"2:", 0}, {"x", 0},
        {"", 0}, {"1: 1.5", 0}, {"2: 2147483647", 2147483647}, {"2: 2147483648", 0}, {"2: abc", 0}, {"3: 7x", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseStoredMonitorNumber(c.first), c.second) << c.first;
}
