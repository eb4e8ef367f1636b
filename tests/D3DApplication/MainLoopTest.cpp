// The main loop and the frame: drawing until the window closes, a failing
// frame, a lost device, the loading-image fade, the analytics keep-alive and
// the frame limiter.
#include <windows.h>

#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/RenderToTexture.h"
#include "TestApplication.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Timer.h"

namespace
{
// The real statistics client with its requests caught at its seam: the
// event name and page of each hit, as "page_view Screensaver".
struct CRecordingAnalytics
{
    CRecordingAnalytics() : m_pHits(std::make_shared<std::vector<std::string>>())
    {
        m_pClient = std::make_shared<GoogleAnalytics4>(1, false, "GUID");
        std::shared_ptr<std::vector<std::string>> pHits = m_pHits;
        m_pClient->SetRequestSeam([pHits](const std::string& objectName) {
            pHits->push_back(QueryField(objectName, "en") + " " + QueryField(objectName, "dl"));
        });
    }
    static std::string QueryField(const std::string& objectName, const std::string& name)
    {
        const size_t at = objectName.find("&" + name + "=");
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + name.size() + 2;
        return objectName.substr(start, objectName.find('&', start) - start);
    }
    std::shared_ptr<std::vector<std::string>> m_pHits;
    std::shared_ptr<GoogleAnalytics4> m_pClient;
};

// One channel of a pixel.
int Channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Puts the debug clock's step back and the real clocks in place after a test
// that switched to the debug clock (a testing-mode run does).
struct CRealClocksAfterwards
{
    ~CRealClocksAfterwards()
    {
        if (IsDebugTimerEnabled())
            GetGlobalTimer()->SetSpeed(0.01f);
        g_nDebugTimer = 0;
    }
};

// An application made through the Direct3D proxy, its devices wrapped.
class CWrappedApplication : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pD3D = new CD3DTestDirect3D;
        m_pD3D->WrapDevices(true);
        CD3DTestDirect3D::Install(m_pD3D);
    }
    void TearDown() override
    {
        CD3DTestDirect3D::Install(nullptr);
        m_pD3D->Release();
    }
    CD3DTestDirect3D* m_pD3D = nullptr;
};
}  // namespace

TEST(MainLoop, DrawsUntilTheWindowClosesAndTearsDown)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    BOOL bRunning = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &bRunning, 0);
    EXPECT_TRUE(bRunning);

    CLogCapture log;
    EXPECT_EQ(app.RunFrames(5), 0);
    EXPECT_FALSE(app.m_bGaveUp);
    EXPECT_EQ(app.m_nFramesDrawn, 5u);
    EXPECT_EQ(app.m_dwFrameCount, 5u);
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{"Release m_pd3dDevice", "Release m_pD3D", "FinalCleanup"}));
    EXPECT_FALSE(IsWindow(app.m_hWnd));
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &bRunning, 0);
    EXPECT_FALSE(bRunning);
    // Scene time began with the first frame.
    EXPECT_GT(app.m_pGlobalTimer->GetTime(), 0.0);
}

TEST(MainLoop, AFailingFrameEndsTheProgram)
{
    for (bool bRender : {true, false})
    {
        CTestApplication app;
        ASSERT_EQ(app.CreateHere(), S_OK);
        app.m_OnFrame = [bRender](CTestApplication& a) {
            if (a.m_nFramesDrawn != 2)
                return;
            if (bRender)
                a.m_hrRender = E_FAIL;
            else
                a.m_hrUpdate = D3DERR_INVALIDCALL;
        };
        EXPECT_EQ(app.RunFrames(0), 0);
        EXPECT_FALSE(app.m_bGaveUp);
        EXPECT_EQ(app.m_nFramesDrawn, 2u);
        EXPECT_EQ(app.m_pd3dDevice, nullptr);
    }
}

TEST_F(CWrappedApplication, ALostDeviceStopsTheClockUntilTheResetAndDrawingGoesOn)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    CD3DCountingDevice* pDevice = m_pD3D->GetLastDevice();
    ASSERT_NE(pDevice, nullptr);

    unsigned lostFrom = 0;
    bool bNotResetQueued = false;
    bool bPausedWhileLost = false;
    double timeAtLoss = 0.0;
    app.m_OnFrame = [&](CTestApplication& a) {
        if (a.m_nFramesDrawn == 3)
        {
            timeAtLoss = a.m_pGlobalTimer->GetTime();
            lostFrom = pDevice->GetCount(ED3DCall::TestCooperativeLevel);
            pDevice->FailNext(ED3DCall::TestCooperativeLevel, D3DERR_DEVICELOST, 4);
        }
    };
    app.m_OnIdle = [&](CTestApplication& a) {
        if (!lostFrom || bNotResetQueued)
            return;
        const unsigned calls = pDevice->GetCount(ED3DCall::TestCooperativeLevel) - lostFrom;
        if (calls >= 1 && calls < 4)
        {
            // Lost: the scene clock does not move.
            const double before = a.m_pGlobalTimer->GetTime();
            a.m_pGlobalTimer->Update();
            bPausedWhileLost = a.m_pGlobalTimer->GetTime() == before && before == timeAtLoss;
        }
        if (calls == 4)
        {
            pDevice->FailNext(ED3DCall::TestCooperativeLevel, D3DERR_DEVICENOTRESET, 1);
            bNotResetQueued = true;
        }
    };

    EXPECT_EQ(app.RunFrames(8), 0);
    EXPECT_FALSE(app.m_bGaveUp);
    EXPECT_TRUE(bPausedWhileLost);
    EXPECT_EQ(app.m_nResets, 1u);
    EXPECT_EQ(app.m_nFramesDrawn, 8u);
    EXPECT_GT(app.m_pGlobalTimer->GetTime(), timeAtLoss);
}

TEST_F(CWrappedApplication, ACooperativeLevelFailureOtherThanLossEndsTheProgram)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    CD3DCountingDevice* pDevice = m_pD3D->GetLastDevice();
    app.m_OnFrame = [pDevice](CTestApplication& a) {
        if (a.m_nFramesDrawn == 1)
            pDevice->FailNext(ED3DCall::TestCooperativeLevel, D3DERR_DRIVERINTERNALERROR, 1);
    };
    CLogCapture log;
    EXPECT_EQ(app.RunFrames(0), 0);
    EXPECT_EQ(app.m_nFramesDrawn, 1u);
    EXPECT_TRUE(log.HasLine("TestCooperativeLevel FAILED: D3DERR_DRIVERINTERNALERROR"));
}

TEST_F(CWrappedApplication, AFailedPresentIsLoggedOnce)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    CD3DCountingDevice* pDevice = m_pD3D->GetLastDevice();
    app.m_OnFrame = [pDevice](CTestApplication& a) {
        if (a.m_nFramesDrawn == 1)
            pDevice->FailNext(ED3DCall::Present, D3DERR_DRIVERINTERNALERROR, 3);
        if (a.m_nFramesDrawn == 5)
            pDevice->FailNext(ED3DCall::Present, D3DERR_DEVICELOST, 2);
    };
    CLogCapture log;
    EXPECT_EQ(app.RunFrames(9), 0);
    EXPECT_EQ(log.CountLines("m_pd3dDevice->Present FAILED: D3DERR_DRIVERINTERNALERROR"), 1u);
    EXPECT_EQ(log.FindLineStarting("m_pd3dDevice->Present FAILED: D3DERR_DEVICELOST"), -1);
}

TEST(MainLoop, TheFadeCoversTheFrameAndTheSplashGoesWhenItIsOver)
{
    TestFiles::MakeCleanFolder("fade");
    const D3DCOLOR frameColour = D3DCOLOR_XRGB(200, 100, 40);
    CTestApplication app;
    app.m_ClearColor = frameColour;
    ASSERT_EQ(app.CreateHere(), S_OK);

    CD3DTestDevice::TPixels black;
    CD3DTestDevice::TPixels splash;
    CLogCapture log;
    app.m_OnFrame = [&](CTestApplication& a) {
        if (a.m_nFramesDrawn == 1)
        {
            // Half faded, no splash picture: a black quad at half strength.
            CD3DTestDevice::ReadRenderTarget(a.m_pd3dDevice, &black);
            CD3DTestDevice::SaveRenderTarget(a.m_pd3dDevice, "fade\\half-black.png");
            CRenderToTexture* pSplash = new CRenderToTexture;
            const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            pSplash->SetClearColor(blue);
            if (SUCCEEDED(pSplash->Init(a.m_pd3dDevice, 0, 0)) && SUCCEEDED(pSplash->Begin()))
                pSplash->End();
            a.m_pSplash = pSplash;
        }
        else if (a.m_nFramesDrawn == 2)
        {
            // The splash picture at half strength over the frame.
            CD3DTestDevice::ReadRenderTarget(a.m_pd3dDevice, &splash);
            CD3DTestDevice::SaveRenderTarget(a.m_pd3dDevice, "fade\\half-splash.png");
            a.m_fFade = 1.0f;
        }
    };
    app.m_fFade = 0.5f;
    EXPECT_EQ(app.RunFrames(4), 0);

    ASSERT_GT(black.width, 0u);
    const uint32_t dark = black.At(black.width / 2, black.height / 2);
    EXPECT_NEAR(Channel(dark, 16), 100, 2);
    EXPECT_NEAR(Channel(dark, 8), 50, 2);
    EXPECT_NEAR(Channel(dark, 0), 20, 2);
    // Edges too: the quad covers the whole target.
    EXPECT_EQ(black.At(0, 0), dark);
    EXPECT_EQ(black.At(black.width - 1, black.height - 1), dark);

    ASSERT_GT(splash.width, 0u);
    const uint32_t mixed = splash.At(splash.width / 2, splash.height / 2);
    // Alpha 127 of 255: 0.498 of the picture, 0.502 of the frame.
    EXPECT_NEAR(Channel(mixed, 16), 100, 2);
    EXPECT_NEAR(Channel(mixed, 8), 50, 2);
    EXPECT_NEAR(Channel(mixed, 0), 20 + 127, 3);
    EXPECT_EQ(log.CountLines("Deleting splash screen"), 1u);
    EXPECT_EQ(app.m_pSplash, nullptr);
}

TEST(MainLoop, KeepAliveHitsFollowTheGapSinceTheLastOne)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    CRecordingAnalytics analytics;
    app.m_pAnalytics = analytics.m_pClient;
    app.m_strPageName = "Screensaver";
    // More than 300 s ago: the keep-alive event.
    app.m_fLastKeepAliveTime = -400.0f;
    app.m_OnFrame = [](CTestApplication& a) {
        // More than 1800 s: the session is gone, a page view starts another.
        if (a.m_nFramesDrawn == 2)
            a.m_fLastKeepAliveTime = -2000.0f;
    };
    EXPECT_EQ(app.RunFrames(4), 0);
    // The keep-alive is a page view without a page (none was set yet); the
    // screen view sets it for itself and the hit after it.
    EXPECT_EQ(*analytics.m_pHits,
              (std::vector<std::string>{"page_view ", "page_view Screensaver", "ScreenView Screensaver"}));
}

TEST(MainLoop, FramesAreDueAtTheLimitsRateAndLatenessCarriesOverOnce)
{
    CRealClocksAfterwards clocks;
    // On the debug clock every raw clock reads the global timer's time, which
    // moves only when the test steps it.
    EnableDebugTimer();
    CTimer* pClock = GetGlobalTimer();
    // Steps of 1/64 s: exact in binary and no multiple of either frame interval,
    // so a frame falls due part-way between steps and its lateness counts.
    pClock->SetSpeed(1.0f / 64.0f);
    const int StepsPerSecond = 64;
    const int Seconds = 10;
    for (float limit : {25.0f, 30.0f})
    {
        CTestApplication app;
        app.m_fFrameRateLimit = limit;
        // One frame in a thousand seconds: none is due now.
        EXPECT_FALSE(app.IsFrameDue()) << limit;
        unsigned due = 0;
        for (int step = 0; step < Seconds * StepsPerSecond; ++step)
        {
            pClock->Update();
            due += app.IsFrameDue() ? 1 : 0;
        }
        EXPECT_NEAR(due, limit * Seconds, 1.0) << limit;

        // After a stall of a whole second one frame is due, not a burst of them.
        for (int step = 0; step < StepsPerSecond; ++step)
            pClock->Update();
        EXPECT_TRUE(app.IsFrameDue()) << limit;
        EXPECT_FALSE(app.IsFrameDue()) << limit;
    }
}

TEST(MainLoop, ATestingRunLongerThanAnIntOfFramesStillDraws)
{
    CRealClocksAfterwards clocks;
    DeleteFileA("TarnholmTest01.jpg");
    // 100,000,000 s before the first picture: 2.5 billion frames.
    CTestApplication app("/TESTINGMODE=1,100000000,1");
    ASSERT_TRUE(app.m_bTestingMode);
    ASSERT_EQ(app.CreateHere(), S_OK);
    app.m_OnFrame = [](CTestApplication& a) {
        if (a.m_nFramesDrawn == 3)
            PostQuitMessage(0);
    };
    // A quit ends the run at the next frame, without a picture.
    EXPECT_EQ(app.RunFrames(0), 1);
    EXPECT_EQ(app.m_nFramesDrawn, 3u);
    EXPECT_FALSE(TestFiles::Exists("TarnholmTest01.jpg"));
}

TEST_F(CWrappedApplication, TestingModePicturesShowTheAdapterInUse)
{
    // The first adapter has no usable device: the one in use is the table's
    // first entry and Direct3D's second adapter, with a desktop of its own.
    CD3DTestDirect3D::TAdapter old;
    old.deviceName = "\\\\.\\DISPLAY7";
    old.pixelShaderVersion = D3DPS_VERSION(1, 1);
    old.desktopMode = {640, 480, 60, D3DFMT_X8R8G8B8};
    CD3DTestDirect3D::TAdapter modern;
    modern.pixelShaderVersion = D3DPS_VERSION(3, 0);
    m_pD3D->SetAdapters({old, modern});

    CRealClocksAfterwards clocks;
    DeleteFileA("TarnholmTest01.jpg");
    CTestApplication app("/TESTINGMODE=1,0,0");
    app.m_dwMinPixelShaderVersion = 20;
    ASSERT_EQ(app.CreateHere(), S_OK);
    ASSERT_EQ(app.m_Adapters[0].uOrdinal, 1u);
    CLogCapture log;
    EXPECT_EQ(app.RunFrames(0), 0);
    EXPECT_EQ(log.FindLineStarting("Error"), -1);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA("TarnholmTest01.jpg", &info), S_OK);
    EXPECT_EQ(info.Width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(info.Height, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));
}
