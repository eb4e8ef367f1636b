// The monitor table beside the adapter table, the friendly names from the
// monitors' identification data, and the statistics of a settings start.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "D3DApplication/Deployment.h"
#include "D3DApplication/HttpClient.h"
#include "MonitorNames.h"
#include "SettingsDlg.h"
#include "SettingsStatistics.h"
#include "SettingsTestSupport.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestListener.h"

namespace
{
// Caps for a loaded machine; a passing run waits far less.
const DWORD HitWaitMs = 60000;

// CMonitorTableTest reuses the settings-start fixture unchanged, so these tests get its setup and
// teardown under their own group name.
typedef CSettingsStartTest CMonitorTableTest;

// The DeviceString of the first active display device of a monitor's device.
std::string ActiveDeviceString(HMONITOR hMonitor)
{
    // cbSize is set to the size of the EX structure so that GetMonitorInfoA also fills szDevice,
    // the adapter device name that EnumDisplayDevicesA below takes as its parent device.
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoA(hMonitor, reinterpret_cast<MONITORINFO*>(&info));
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    // This walks the monitor devices attached to that adapter. cb has to be set again before each
    // call because the API reads it on input. The first device flagged DISPLAY_DEVICE_ACTIVE is
    // taken, so inactive devices listed before it are skipped.
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i, device.cb = sizeof(device))
        if (device.StateFlags & DISPLAY_DEVICE_ACTIVE)
            return device.DeviceString;
    // With no active monitor device, the adapter's own device name is returned instead.
    return info.szDevice;
}

// This widens byte by byte: each char becomes one char16_t of the same value. The cast through
// unsigned char keeps bytes above 0x7F from being sign-extended. It is not a code-page conversion,
// which is enough for the ASCII test strings.
std::u16string U16(const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

// Builds a WMI monitor-id record by hand. nameLength is set apart from name, so a case can claim
// more or fewer characters than friendlyName holds. bPresent false models a record without a name
// array. Each byte of name becomes one element.
TWmiMonitorId MonitorId(const char* instance, unsigned length, const std::string& name, bool bPresent = true)
{
    TWmiMonitorId id;
    id.instanceName = U16(instance);
    id.nameLength = length;
    id.bNamePresent = bPresent;
    for (char c : name)
        id.friendlyName.push_back(static_cast<unsigned char>(c));
    return id;
}
}  // namespace

// With the system's single monitor, the record takes its adapter text from adapter 0's Direct3D
// description and its monitor text from the active display device. Its rectangle spans the primary
// screen's width and height, and its nAdapter is expected to stay -1.
TEST_F(CMonitorTableTest, WinesMonitorIsNamedByItsDisplayDevice)
{
    CSettingsDlg dlg;
    dlg.LoadSettings();
    ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
    ASSERT_EQ(dlg.GetMonitorCount(), 1u);
    const MonitorRecord& monitor = dlg.GetMonitor(0);
    EXPECT_STREQ(monitor.szAdapterText, dlg.GetAdapter(0).d3dAdapterIdentifier.Description);
    EXPECT_EQ(monitor.szMonitorText, ActiveDeviceString(monitor.hMonitor));
    EXPECT_NE(monitor.hMonitor, nullptr);
    EXPECT_EQ(monitor.nRight - monitor.nLeft, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(monitor.nBottom - monitor.nTop, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(monitor.nAdapter, -1);
}

TEST_F(CMonitorTableTest, AFirstAdapterWithoutModesLeavesOneRecordOfEachKind)
{
    // The first adapter lists a 320x240 mode but has bRealModes false. It is expected to be
    // dropped, leaving adapter ordinal 1 as the only adapter and monitor.
    CD3DTestDirect3D::TAdapter noModes;
    noModes.description = "Without modes";
    noModes.bRealModes = false;
    noModes.modes = {D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8}};
    CD3DTestDirect3D::TAdapter usable;
    // 511 characters exceed the monitor record's adapter text. The expected text is 127 'd's plus
    // the terminator, 128 bytes.
    usable.description = std::string(511, 'd');
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({noModes, usable});
    // Install puts the proxy in place of Direct3D for CollectSystemInfo. It is uninstalled with
    // nullptr before Release at the end of the test.
    CD3DTestDirect3D::Install(pProxy);
    CSettingsDlg dlg;
    // CurMonitor is stored before collection, so CollectSystemInfo has to check it against the
    // monitors it actually finds.
    dlg.GetSettings().GetValue("CurMonitor") = Node::Value(2);
    ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
    ASSERT_EQ(dlg.GetAdapterCount(), 1u);
    ASSERT_EQ(dlg.GetMonitorCount(), 1u);
    EXPECT_EQ(dlg.GetAdapter(0).uOrdinal, 1u);
    EXPECT_EQ(std::string(dlg.GetMonitor(0).szAdapterText), std::string(127, 'd')) << "cut to its 128 bytes";
    // CurMonitor 2 names no monitor of one: the int 0.
    EXPECT_EQ(dlg.GetSettings().GetValue("CurMonitor").GetType(), Node::TypeInt);
    EXPECT_EQ(dlg.GetSettings().GetValue("CurMonitor").GetInt(), 0);
    CD3DTestDirect3D::Install(nullptr);
    pProxy->Release();
}

// Twelve adapters exceed CSettingsDlg::MaxMonitors. Both tables are expected to be cut to that cap
// in ordinal order, with a single log line for the whole cut rather than one per dropped adapter.
TEST_F(CMonitorTableTest, TwelveAdaptersKeepNineWithOneLogLine)
{
    std::vector<CD3DTestDirect3D::TAdapter> adapters(12);
    for (size_t i = 0; i < adapters.size(); ++i)
        adapters[i].description = "Adapter " + std::to_string(i);
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters(adapters);
    CD3DTestDirect3D::Install(pProxy);
    CSettingsDlg dlg;
    // 8 is the last index among nine entries, so this value must survive collection unchanged.
    dlg.GetSettings().GetValue("CurMonitor") = Node::Value(8);
    // Capture starts here, so only lines written by CollectSystemInfo are counted.
    CLogCapture log;
    ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
    EXPECT_EQ(dlg.GetAdapterCount(), CSettingsDlg::MaxMonitors);
    EXPECT_EQ(dlg.GetMonitorCount(), CSettingsDlg::MaxMonitors);
    for (DWORD i = 0; i < dlg.GetMonitorCount(); ++i)
        EXPECT_EQ(std::string(dlg.GetMonitor(i).szAdapterText), "Adapter " + std::to_string(i));
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    EXPECT_EQ(dlg.GetSettings().GetValue("CurMonitor").GetInt(), 8);
    CD3DTestDirect3D::Install(nullptr);
    pProxy->Release();
}

// The expected codes fit taking the second non-empty part between backslashes. "\\ABC\x" yields
// "x", while an id with no such part yields an empty code.
TEST(MonitorNames, ModelCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", "ABC1234"},
        {"DISPLAY\\DEL4071\\5&2d7a8cf&0&UID4353_0", "DEL4071"},
        {"MONITOR", ""},
        {"", ""},
        {"\\\\ABC\\x", "x"},
        {"MONITOR\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(GetMonitorModelCode(U16(c.first)) == U16(c.second)) << c.first;
}

TEST(MonitorNames, TheFriendlyNameChoice)
{
    // Seventy characters are written against a cap of 64.
    const std::string seventy(70, 'n');
    struct TCase
    {
        const char* what;
        const char* key;
        std::vector<TWmiMonitorId> objects;
        std::string expected;
    };
    // The cases pin these rules: the key must equal the whole model code, the last matching record
    // wins, and the name is capped at 64 characters. The name is also cut at the shorter of
    // nameLength and the array, and stops at a zero element. A record without an array, or an
    // empty key, gives "".
    const std::vector<TCase> cases = {
        {"a match", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 8, "Big View")}, "Big View"},
        {"no match", "ABC1234", {MonitorId("DISPLAY\\XYZ9999\\1_0", 8, "Big View")}, ""},
        {"a longer code is no match", "ABC123", {MonitorId("DISPLAY\\ABC1234\\1_0", 8, "Big View")}, ""},
        {"the last match wins", "ABC1234",
         {MonitorId("DISPLAY\\ABC1234\\1_0", 5, "First"), MonitorId("DISPLAY\\ABC1234\\2_0", 6, "Second"),
          MonitorId("DISPLAY\\XYZ\\1_0", 5, "Other")},
         "Second"},
        {"70 characters give 64", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 70, seventy)}, std::string(64, 'n')},
        {"a length beyond the array", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 200, "Short")}, "Short"},
        {"a zero element ends it", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 9, std::string("Two\0Parts", 9))},
         "Two"},
        {"length 0", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 0, "Hidden")}, ""},
        {"no array (another element type)", "ABC1234", {MonitorId("DISPLAY\\ABC1234\\1_0", 6, "", false)}, ""},
        {"an id without a backslash", "", {MonitorId("DISPLAY", 4, "Name")}, ""},
        {"an empty key never matches an empty code", "", {MonitorId("DISPLAY\\", 4, "Name")}, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChooseMonitorName(U16(c.key), c.objects), c.expected) << c.what;
    // Only the low byte of an element is a character.
    TWmiMonitorId wide = MonitorId("DISPLAY\\ABC1234\\1_0", 2, "");
    // Each element contributes only its low byte: 0x141 gives 0x41 'A' and 0x4142 gives 0x42 'B',
    // so with length 2 the name is "AB".
    wide.friendlyName = {0x141, 0x4142};
    EXPECT_EQ(ChooseMonitorName(U16("ABC1234"), {wide}), "AB");
}

// Where WMI holds no monitor-id objects, both a well-formed device id and one without a backslash
// yield an empty name.
TEST(MonitorNames, WinesWmiHasNoMonitorIdsSoTheQueryIsEmpty)
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    lstrcpyA(device.DeviceID, "MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001");
    EXPECT_EQ(QueryMonitorNamesWmi(&device), "");
    lstrcpyA(device.DeviceID, "NOBACKSLASH");
    EXPECT_EQ(QueryMonitorNamesWmi(&device), "");
}

namespace
{
// Statistics on and sent to the runner's listener; the client and the
// collector's address put back afterwards.
class CSettingsStatisticsTest : public CSettingsStartTest
{
protected:
    // SetUp points the collector at the runner's local listener over plain HTTP. The listener
    // answers 204, and it is cleared so hits from earlier tests are not counted. Removing
    // m_Disable lifts the statistics switch, so a settings start creates a client.
    void SetUp() override
    {
        CSettingsStartTest::SetUp();
        const int port = TestListener::GetHttpPort();
        ASSERT_NE(port, 0) << "the runner starts the listener";
        TestListener::SetHttpMode("204");
        TestListener::Clear();
        SetCollectionEndpoint("127.0.0.1", static_cast<INTERNET_PORT>(port), false);
        m_Disable.Remove();
    }
    void TearDown() override
    {
        // The global client is reset first and the build's collection endpoint restored after, so
        // later tests start without a client and with the normal address.
        g_pSettingsAnalytics.reset();
        SetCollectionEndpoint(TARNHOLM_COLLECTION_HOST, TARNHOLM_COLLECTION_PORT, TARNHOLM_COLLECTION_SECURE);
        CSettingsStartTest::TearDown();
    }
};
}  // namespace

// With the session count seeded at 41, a start must store at least 42. It must also send both a
// page_view and a ScreenView hit, each carrying screen data, version, language and a count between
// 42 and the stored value.
TEST_F(CSettingsStatisticsTest, TheStartSendsItsScreenViewAndStepsTheSessionCount)
{
    m_Count.SetText("41");
    {
        CSettingsDlg dlg;
        dlg.LoadSettings();
        ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
        ASSERT_NE(g_pSettingsAnalytics, nullptr);
        // Programs of other tests may start their statistics while the
        // switch is lifted and step the shared count too, before or after
        // this start: its hits carry a count past 41 that is stored.
        const int stored = atoi(GetText(MakerKey, "SessionCount").c_str());
        EXPECT_GE(stored, 42);
        // WaitForHits waits up to HitWaitMs for at least two hits whose path contains the settings
        // location.
        const std::vector<TestListener::THit> hits =
            TestListener::WaitForHits("dl=Tarnholm%2FSettings", 2, HitWaitMs);
        ASSERT_GE(hits.size(), 2u);
        bool bPageView = false;
        bool bScreenView = false;
        for (const TestListener::THit& hit : hits)
        {
            const std::string event = TestListener::QueryField(hit.path, "en");
            bPageView |= event == "page_view";
            bScreenView |= event == "ScreenView";
            EXPECT_EQ(TestListener::QueryField(hit.path, "upn.screen_count"), "1");
            // The screen size is sent as width "x" height of the primary screen, for example
            // "1920x1080".
            EXPECT_EQ(TestListener::QueryField(hit.path, "up.screen_size"),
                      std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                          std::to_string(GetSystemMetrics(SM_CYSCREEN)));
            EXPECT_EQ(TestListener::QueryField(hit.path, "up.app_version"), "1.0.5");
            EXPECT_EQ(TestListener::QueryField(hit.path, "up.language"), "en");
            // "sct" carries the session count. It may be below the stored value when another
            // program stepped the count after this start sent its hits.
            const int count = atoi(TestListener::QueryField(hit.path, "sct").c_str());
            EXPECT_GE(count, 42) << hit.path;
            EXPECT_LE(count, stored) << hit.path;
        }
        EXPECT_TRUE(bPageView);
        EXPECT_TRUE(bScreenView);
    }
}

// OnVisitWebsite sends one VisitWebsiteClicked event tagged with the settings location and asks to
// open exactly one page. The override records the address, so no browser starts.
TEST_F(CSettingsStatisticsTest, VisitWebsiteSendsItsEventAndOpensThePage)
{
    // The page's opening recorded instead of done.
    class CVisitDlg : public CSettingsDlg
    {
    public:
        std::vector<std::string> m_Pages;

    protected:
        void OpenWebPage(const std::string& address) override { m_Pages.push_back(address); }
    };
    {
        CVisitDlg dlg;
        dlg.LoadSettings();
        ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
        ASSERT_NE(g_pSettingsAnalytics, nullptr);
        dlg.OnVisitWebsite();
        const std::vector<TestListener::THit> hits =
            TestListener::WaitForHits("en=VisitWebsiteClicked", 1, HitWaitMs);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(TestListener::QueryField(hits[0].path, "dl"), "Tarnholm%2FSettings");
        ASSERT_EQ(dlg.m_Pages.size(), 1u);
        EXPECT_EQ(dlg.m_Pages[0], "https://www.velmora.com/?source=tarnholm&url=settings_more");
    }
}

// Unlike the statistics fixture, this fixture leaves m_Disable in place. The start is therefore
// expected to create no client and leave the stored count at 41, even though the endpoint points
// at a live listener.
TEST_F(CMonitorTableTest, SwitchedOffStatisticsSendNothingAndCountNothing)
{
    // No client means no hit: every hit goes through it.
    const int port = TestListener::GetHttpPort();
    ASSERT_NE(port, 0);
    SetCollectionEndpoint("127.0.0.1", static_cast<INTERNET_PORT>(port), false);
    m_Count.SetText("41");
    CSettingsDlg dlg;
    dlg.LoadSettings();
    ASSERT_EQ(dlg.CollectSystemInfo(), S_OK);
    EXPECT_EQ(g_pSettingsAnalytics, nullptr);
    EXPECT_EQ(GetText(MakerKey, "SessionCount"), "41");
    // Restored by hand because this fixture's TearDown does not touch the endpoint.
    SetCollectionEndpoint(TARNHOLM_COLLECTION_HOST, TARNHOLM_COLLECTION_PORT, TARNHOLM_COLLECTION_SECURE);
}
