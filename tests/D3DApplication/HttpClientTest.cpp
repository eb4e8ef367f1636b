// Hits through WinINet: to the test listener, to a closed port and to a host
// that never resolves; and the statistics of a whole application start.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "D3DApplication/Deployment.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/HttpClient.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestListener.h"

namespace
{
const char* const MakerKey = "Software\\Velmora";
// Caps for what a loaded machine needs; a passing run waits far less.
const DWORD HitWaitMs = 60000;

// Points new clients at the listener (plain HTTP) and back at the
// deployment's host afterwards; starts every case with no record and the
// listener answering normally.
class CListenerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = TestListener::GetHttpPort();
        ASSERT_NE(m_Port, 0) << "the runner starts the listener";
        TestListener::SetHttpMode("204");
        TestListener::Clear();
        SetCollectionEndpoint("127.0.0.1", static_cast<INTERNET_PORT>(m_Port), false);
    }
    void TearDown() override
    {
        TestListener::SetHttpMode("204");
        SetCollectionEndpoint(TARNHOLM_COLLECTION_HOST, TARNHOLM_COLLECTION_PORT, TARNHOLM_COLLECTION_SECURE);
    }
    int m_Port = 0;
};

// A port on 127.0.0.1 that nobody listens on (tcpmux, never served here).
const INTERNET_PORT ClosedPort = 1;
}  // namespace

TEST_F(CListenerTest, APostIsPendingAtOnceAndCompletesByItself)
{
    // The client is never freed, as in the product.
    CHttpClient* pClient = new CHttpClient("TestAgent");
    EXPECT_FALSE(pClient->Post("/g/collect?v=2&x=1"));
    // (Late requests of other cases carry other paths.)
    EXPECT_EQ(pClient->GetLastErrorCode(), static_cast<DWORD>(ERROR_IO_PENDING));
    // A second request before the first completed: both arrive.
    pClient->Get("/second", "Elsewhere");
    EXPECT_TRUE(pClient->WaitForRequests(HitWaitMs));
    std::vector<TestListener::THit> hits = TestListener::WaitForHits("/g/collect?v=2&x=1", 1, HitWaitMs);
    const std::vector<TestListener::THit> second = TestListener::WaitForHits("/second", 1, HitWaitMs);
    hits.insert(hits.end(), second.begin(), second.end());
    ASSERT_EQ(hits.size(), 2u);
    const TestListener::THit& post = hits[0].method == "POST" ? hits[0] : hits[1];
    const TestListener::THit& get = hits[0].method == "POST" ? hits[1] : hits[0];
    EXPECT_EQ(post.path, "/g/collect?v=2&x=1");
    EXPECT_EQ(post.Header("Referer"), "Application");
    EXPECT_EQ(post.Header("Content-Length"), "0");
    EXPECT_EQ(post.Header("User-Agent"), "TestAgent");
    EXPECT_EQ(post.Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/second");
    EXPECT_EQ(get.Header("Referer"), "Elsewhere");
}

TEST_F(CListenerTest, ANullHostIsLocalhost)
{
    CHttpClient* pClient = new CHttpClient("TestAgent");
    pClient->SetHost(nullptr);
    pClient->Head("/head", "Application");
    EXPECT_TRUE(pClient->WaitForRequests(HitWaitMs));
    const std::vector<TestListener::THit> hits = TestListener::WaitForHits("/head", 1, HitWaitMs);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].method, "HEAD");
    EXPECT_EQ(hits[0].path, "/head");
}

TEST_F(CListenerTest, RequestsEndWhateverTheListenerAnswers)
{
    for (const char* mode : {"close", "garbage", "silent"})
    {
        TestListener::SetHttpMode(mode);
        CHttpClient* pClient = new CHttpClient("TestAgent");
        pClient->Post("/odd");
        if (std::string(mode) != "silent")
            EXPECT_TRUE(pClient->WaitForRequests(HitWaitMs)) << mode;
        // A silent server keeps its request waiting; the client goes on.
        pClient->Post("/after");
        if (std::string(mode) != "silent")
            EXPECT_TRUE(pClient->WaitForRequests(HitWaitMs)) << mode;
    }
}

TEST_F(CListenerTest, HitsOfTheClientCarryItsHeadersAndQuery)
{
    std::unique_ptr<GoogleAnalytics4> pClient(new GoogleAnalytics4(3, false, "CLIENT-ID"));
    pClient->SetAppName("My_Saver");
    pClient->SetAppVersion("1.5.12f");
    pClient->SendScreenView("My_Saver/Screensaver");
    CHttpClient* pHttp = pClient->GetHttpClient();
    pClient.reset();
    EXPECT_TRUE(pHttp->WaitForRequests(HitWaitMs));
    const std::vector<TestListener::THit> hits = TestListener::WaitForHits("&cid=CLIENT-ID&", 3, HitWaitMs);
    ASSERT_EQ(hits.size(), 3u);
    std::vector<std::string> events;
    for (const TestListener::THit& hit : hits)
    {
        events.push_back(TestListener::QueryField(hit.path, "en"));
        EXPECT_EQ(hit.method, "POST");
        EXPECT_EQ(hit.path.rfind("/g/collect?v=2&tid=" TARNHOLM_MEASUREMENT_ID "&cid=CLIENT-ID&seg=1&", 0), 0u);
        EXPECT_EQ(hit.Header("Referer"), "Application");
        EXPECT_EQ(hit.Header("Origin"), TARNHOLM_WEB_ORIGIN);
        EXPECT_EQ(hit.Header("sec-fetch-mode"), "no-cors");
        EXPECT_FALSE(hit.Header("User-Agent").empty());
    }
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"ScreenView", "end", "page_view"}));
}

TEST_F(CListenerTest, HitsAreSentFromTheClientsSenderThreadNeverTheCallers)
{
    std::unique_ptr<GoogleAnalytics4> pClient(new GoogleAnalytics4(1, false, "QUEUED-ID"));
    CHttpClient* pHttp = pClient->GetHttpClient();
    // The sender holds every hit until the case lets it go: a hit sent on
    // the caller's thread would stop the caller here.
    HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(hRelease, nullptr);
    std::mutex lock;
    std::vector<DWORD> senders;
    pHttp->SetSenderHook([&] {
        WaitForSingleObject(hRelease, HitWaitMs);
        std::lock_guard<std::mutex> guard(lock);
        senders.push_back(GetCurrentThreadId());
    });
    for (int i = 0; i < 5; ++i)
        pClient->SendEvent("queued" + std::to_string(i));
    // Every call returned while the sender was held: all five wait.
    EXPECT_EQ(pHttp->GetRequestsInFlight(), 5);
    EXPECT_FALSE(pHttp->WaitForRequests(0));
    SetEvent(hRelease);
    EXPECT_TRUE(pHttp->WaitForRequests(HitWaitMs));
    pHttp->SetSenderHook(nullptr);
    CloseHandle(hRelease);
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(senders.size(), 5u);
        for (DWORD thread : senders)
            EXPECT_NE(thread, GetCurrentThreadId());
    }
    const std::vector<TestListener::THit> hits = TestListener::WaitForHits("&cid=QUEUED-ID&", 5, HitWaitMs);
    std::vector<std::string> events;
    for (const TestListener::THit& hit : hits)
        events.push_back(TestListener::QueryField(hit.path, "en"));
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"queued0", "queued1", "queued2", "queued3", "queued4"}));
    // The end event still leaves with the client.
    pClient.reset();
    EXPECT_EQ(TestListener::WaitForHits("&cid=QUEUED-ID&", 6, HitWaitMs).size(), 6u);
}

TEST(HttpClientNetworkAbsent, HitsToAClosedPortOrAnUnknownHostEndAndLoseNothingElse)
{
    const struct
    {
        std::string host;
        INTERNET_PORT port;
    } cases[] = {{"127.0.0.1", ClosedPort}, {TARNHOLM_COLLECTION_HOST, 80}};
    for (const auto& c : cases)
    {
        SetCollectionEndpoint(c.host, c.port, false);
        std::unique_ptr<GoogleAnalytics4> pClient(new GoogleAnalytics4(1, false, "CID"));
        for (int i = 0; i < 20; ++i)
            pClient->SendEvent("e");
        CHttpClient* pHttp = pClient->GetHttpClient();
        // The client's end waits a bounded time and returns.
        pClient.reset();
        EXPECT_TRUE(pHttp->WaitForRequests(HitWaitMs)) << c.host;
        EXPECT_EQ(pHttp->GetRequestsInFlight(), 0) << c.host;
    }
    SetCollectionEndpoint(TARNHOLM_COLLECTION_HOST, TARNHOLM_COLLECTION_PORT, TARNHOLM_COLLECTION_SECURE);
}

// A whole start of an application with statistics on: the first hits and the
// last, with the machine's properties.
class CAnalyticsRunTest : public CListenerTest
{
protected:
    CRegistryValue m_Guid{HKEY_LOCAL_MACHINE, MakerKey, "ClientGuid"};
    CRegistryValue m_Count{HKEY_LOCAL_MACHINE, MakerKey, "SessionCount"};
    CRegistryValue m_Disable{HKEY_LOCAL_MACHINE, MakerKey, "DisableAnalytics"};
};

TEST_F(CAnalyticsRunTest, ARunSendsTimingPageViewScreenViewAndEnd)
{
    m_Disable.Remove();
    m_Guid.SetText("11111111-2222-3333-4444-555555555555");
    m_Count.SetText("41");
    {
        CTestApplication app;
        ASSERT_EQ(app.CreateHere(), S_OK);
        ASSERT_NE(app.m_pAnalytics, nullptr);
        EXPECT_EQ(app.RunFrames(2), 0);
    }
    const std::vector<TestListener::THit> hits = TestListener::WaitForHits("&cid=11111111-2222-3333-4444-555555555555&", 4, HitWaitMs);
    ASSERT_EQ(hits.size(), 4u);
    std::vector<std::string> events;
    for (const TestListener::THit& hit : hits)
        events.push_back(TestListener::QueryField(hit.path, "en"));
    // Requests in flight at once may reach the listener in any order.
    std::vector<std::string> start(events);
    start.erase(std::remove(start.begin(), start.end(), "end"), start.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
    std::sort(start.begin(), start.end());
    EXPECT_EQ(start, (std::vector<std::string>{"ScreenView", "page_view", "timing"}));

    for (const TestListener::THit& hit : hits)
    {
        const std::string& path = hit.path;
        EXPECT_EQ(path.rfind("/g/collect?v=2&tid=", 0), 0u) << path;
        EXPECT_NE(path.find("&cid=11111111-2222-3333-4444-555555555555&seg=1&sr="), std::string::npos) << path;
        EXPECT_NE(path.find("&ul=en&"), std::string::npos) << path;
        EXPECT_EQ(TestListener::QueryField(path, "sct"), "42");
        EXPECT_EQ(TestListener::QueryField(path, "up.is_wallpaper"), "False");
        EXPECT_EQ(TestListener::QueryField(path, "up.country"), "US");
        EXPECT_EQ(TestListener::QueryField(path, "up.screen_size"), "1280x720");
        EXPECT_EQ(TestListener::QueryField(path, "upn.screen_count"), "1");
        EXPECT_EQ(TestListener::QueryField(path, "up.app_name"), "TarnholmTest");
        EXPECT_FALSE(TestListener::QueryField(path, "up.os_version").empty());
        // A stored identifier: no first visit.
        bool bFirstVisit = true;
        TestListener::QueryField(path, "_fv", &bFirstVisit);
        EXPECT_FALSE(bFirstVisit) << path;
    }
}

TEST_F(CAnalyticsRunTest, TheSwitchWithAnyTextSendsNothing)
{
    m_Disable.SetText("0");
    m_Guid.SetText("22222222-2222-3333-4444-555555555555");
    {
        CTestApplication app;
        ASSERT_EQ(app.CreateHere(), S_OK);
        EXPECT_EQ(app.m_pAnalytics, nullptr);
        EXPECT_EQ(app.RunFrames(1), 0);
    }
    EXPECT_TRUE(TestListener::WaitForHits("&cid=22222222-", 1, 0).empty());
}
