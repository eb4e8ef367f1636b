// The loading screen on the test program's device, through a counting proxy:
// which percentages are drawn for a sequence of steps and times, the last
// picture in the splash target (read back: the logo and the text), a lost
// device, and the rules without a device (colours, the logo's rectangle).
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "TestFrame.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/TuningControl.h"

namespace
{
// Records the percentage of every picture.
class CLoadingFrame : public CTestFrame
{
public:
    void DrawLoadingExtras() override { m_Drawn.push_back(m_LoadingScreen.lastPercent); }
    std::vector<int> m_Drawn;
};

class CLoadingScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = CD3DTestDevice::GetDevice();
        ASSERT_NE(m_pDevice, nullptr);
        m_pCounting = new CD3DCountingDevice(m_pDevice);
        CStateManager::Instance()->SetDevice(m_pCounting);
    }
    void TearDown() override
    {
        CVertexBufferManager::Release();
        CIndexBufferManager::Release();
        CStateManager::Instance()->SetDevice(m_pDevice);
        if (m_pCounting)
            m_pCounting->Release();
    }

    // A frame on the proxy, the test window and a clock of the test's.
    void Prepare(CLoadingFrame& frame)
    {
        frame.m_pd3dDevice = m_pCounting;
        frame.m_hWnd = CD3DTestDevice::GetWindow();
        frame.m_d3dpp = CD3DTestDevice::GetPresentParameters();
        frame.m_fScaleX = CD3DTestDevice::Width / 1024.0f;
        frame.m_fScaleY = CD3DTestDevice::Height / 768.0f;
        frame.LoadOverlayFont();
        frame.AddHotKeys();
        frame.m_LoadingScreen.clock = [this] { return m_fNow; };
    }
    static void Release(CLoadingFrame& frame)
    {
        frame.m_LoadingScreen.clock = nullptr;
        if (frame.m_LoadingScreen.pLogo)
        {
            frame.m_LoadingScreen.pLogo->Release();
            frame.m_LoadingScreen.pLogo = nullptr;
        }
        delete frame.m_pSplash;
        frame.m_pSplash = nullptr;
        frame.m_pd3dDevice = nullptr;
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    CD3DCountingDevice* m_pCounting = nullptr;
    float m_fNow = 100.0f;
};
}  // namespace

TEST_F(CLoadingScreenTest, PicturesComeAtMostEvery50MsAndPerNewPercentage)
{
    struct TCase
    {
        const char* what;
        unsigned total;
        std::vector<unsigned> steps;
        float spacing;              // seconds between the steps
        std::vector<int> drawn;     // percentages of the pictures
    } const cases[] = {
        {"ten steps 60 ms apart", 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100000}, 0.06f,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"ten steps at once", 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100000}, 0.0f, {10, 100}},
        {"the last step forces 100 %", 4, {1, 1, 100000, 100000}, 0.06f, {25, 50, 100}},
        {"a percentage that repeats", 250, {1, 1, 1, 1, 100000, 100000}, 0.06f, {0, 1, 100}},
        {"a total of 0", 0, {1, 100000}, 0.06f, {}},
        {"steps past the total", 2, {3, 1, 100000}, 0.06f, {}},
    };
    for (const TCase& c : cases)
    {
        CLoadingFrame frame;
        Prepare(frame);
        frame.m_nLoadingTotal = c.total;
        m_pCounting->ResetCounts();
        for (unsigned step : c.steps)
        {
            frame.DrawLoadingScreen(step);
            m_fNow += c.spacing;
        }
        EXPECT_EQ(frame.m_Drawn, c.drawn) << c.what;
        // No splash target: every picture is presented.
        EXPECT_EQ(m_pCounting->GetCount(ED3DCall::Present), c.drawn.size()) << c.what;
        // Without a picture the logo is never looked for; after the last one it is let go.
        EXPECT_EQ(frame.m_LoadingScreen.bLogoPrepared, !c.drawn.empty()) << c.what;
        EXPECT_EQ(frame.m_LoadingScreen.pLogo, nullptr) << c.what;
        Release(frame);
    }
}

TEST_F(CLoadingScreenTest, TheLastPictureGoesIntoTheSplashTarget)
{
    CLoadingFrame frame;
    Prepare(frame);
    frame.m_pSplash = new CRenderToTexture;
    ASSERT_EQ(frame.m_pSplash->Init(m_pCounting, CD3DTestDevice::Width, CD3DTestDevice::Height), S_OK);
    frame.m_nLoadingTotal = 2;
    m_pCounting->ResetCounts();
    frame.DrawLoadingScreen(1);
    m_fNow += 0.06f;
    frame.DrawLoadingScreen(1);
    EXPECT_EQ(frame.m_Drawn, std::vector<int>({50, 100}));
    EXPECT_EQ(m_pCounting->GetCount(ED3DCall::Present), 1u);
    EXPECT_TRUE(frame.m_LoadingScreen.bSplashFilled);
    // The program's logo is the built-in one (no "logo.jpg" here).
    ASSERT_NE(frame.m_LoadingScreen.pLogo, nullptr);
    const RECT logo = frame.m_LoadingScreen.logoRect;

    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(frame.m_pSplash->GetTexture()->GetSurfaceLevel(0, &pSurface), D3D_OK);
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(CD3DTestDevice::ReadSurface(m_pDevice, pSurface, &pixels));
    pSurface->Release();
    auto brightness = [&](UINT x, UINT y) {
        const uint32_t p = pixels.At(x, y);
        return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
    };
    // Black around the logo; the emblem's light rim near its top centre and
    // the lettering in it.
    size_t lit = 0, outside = 0;
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x)
        {
            const bool bInLogo = static_cast<LONG>(x) >= logo.left && static_cast<LONG>(x) < logo.right &&
                                 static_cast<LONG>(y) >= logo.top && static_cast<LONG>(y) < logo.bottom;
            if (bInLogo)
                lit += brightness(x, y) > 300;
            else if (static_cast<LONG>(y) < logo.top)
                outside += brightness(x, y) > 30;
        }
    EXPECT_GT(lit, 200u);
    EXPECT_EQ(outside, 0u);
    // "Loading... 100%" centred at (400, 470) of 800 x 600, in the progress
    // text's grey (110, 110, 110).
    const UINT textX = static_cast<UINT>(400.0f * CD3DTestDevice::Width / 800.0f);
    const UINT textY = static_cast<UINT>(470.0f * CD3DTestDevice::Height / 600.0f);
    size_t grey = 0;
    for (UINT y = textY - 6; y <= textY + 6; ++y)
        for (UINT x = textX - 40; x <= textX + 40; ++x)
            grey += brightness(x, y) > 120 && brightness(x, y) < 400;
    EXPECT_GT(grey, 20u);

    // Every later call lets the logo go and draws nothing.
    frame.DrawLoadingScreen(100000);
    EXPECT_EQ(frame.m_Drawn.size(), 2u);
    EXPECT_EQ(frame.m_LoadingScreen.pLogo, nullptr);
    EXPECT_NE(frame.m_pSplash, nullptr);
    Release(frame);

    // A splash target that never got its picture is dropped: the device
    // layer then fades from black.
    CLoadingFrame empty;
    Prepare(empty);
    empty.m_pSplash = new CRenderToTexture;
    ASSERT_EQ(empty.m_pSplash->Init(m_pCounting, CD3DTestDevice::Width, CD3DTestDevice::Height), S_OK);
    empty.DrawLoadingScreen(100000);
    EXPECT_EQ(empty.m_pSplash, nullptr);
    EXPECT_TRUE(empty.m_Drawn.empty());
    Release(empty);
}

TEST_F(CLoadingScreenTest, ALostDeviceLosesTheStep)
{
    CLoadingFrame frame;
    Prepare(frame);
    frame.m_nLoadingTotal = 10;
    CLogCapture log;
    m_pCounting->FailNext(ED3DCall::TestCooperativeLevel, D3DERR_DEVICELOST);
    frame.DrawLoadingScreen(1);
    EXPECT_EQ(frame.m_nLoadingProgress, 0u);
    EXPECT_TRUE(frame.m_Drawn.empty());
    EXPECT_EQ(log.CountLines("DrawLoadingScreen FAILED: D3DERR_DEVICELOST"), 1u);
    frame.DrawLoadingScreen(1);
    EXPECT_EQ(frame.m_nLoadingProgress, 1u);
    EXPECT_EQ(frame.m_Drawn, std::vector<int>({10}));
    Release(frame);
}

TEST(FrameLoadingRules, ColoursClampAndRoundFromTheirTuningKeys)
{
    TuningControl tuning;
    // Missing keys are made with the default.
    EXPECT_EQ(ReadLoadingColour(tuning, "Help", 0.549f), D3DCOLOR_ARGB(255, 140, 140, 140));
    EXPECT_FLOAT_EQ(*tuning.GetValuePtr("LoadingColors.Help.G"), 0.549f);
    EXPECT_EQ(ReadLoadingColour(tuning, "ProgressText", 0.431f), D3DCOLOR_ARGB(255, 110, 110, 110));
    EXPECT_EQ(ReadLoadingColour(tuning, "ProgressLineForeground", 1.0f), D3DCOLOR_ARGB(255, 255, 255, 255));
    // Out of range clamps; inside rounds.
    *tuning.GetValuePtr("LoadingColors.X.R") = 7.0f;
    *tuning.GetValuePtr("LoadingColors.X.G") = -1.0f;
    *tuning.GetValuePtr("LoadingColors.X.B") = 0.5f;
    EXPECT_EQ(ReadLoadingColour(tuning, "X", 0.0f), D3DCOLOR_ARGB(255, 255, 0, 128));
}

TEST(FrameLoadingRules, TheLogoIsScaledCentredAndKeptAboveItsLine)
{
    struct TCase
    {
        UINT w0, h0, width, height;
        float aspect, maxBottom;
        RECT rect;
    } const cases[] = {
        // Wide: by the height / 1080.
        {960, 480, 1920, 1080, 16.0f / 9.0f, 810.0f, {480, 300, 1440, 780}},
        {960, 480, 1280, 720, 16.0f / 9.0f, 540.0f, {320, 200, 960, 520}},
        // Not wide: by the width / 1920.
        {960, 480, 1280, 1024, 1.0f, 768.0f, {320, 352, 960, 672}},
        // Too tall for the space above 450 / 600: moved up, size kept.
        {960, 1600, 1280, 720, 16.0f / 9.0f, 540.0f, {320, -526, 960, 540}},
        // Wider than the screen: centred all the same.
        {4000, 100, 800, 600, 4.0f / 3.0f, 450.0f, {-711, 272, 1511, 327}},
    };
    for (const TCase& c : cases)
    {
        const RECT r = ComputeLogoRect(c.w0, c.h0, c.width, c.height, c.aspect, c.maxBottom);
        EXPECT_EQ(r.left, c.rect.left) << c.w0 << "x" << c.h0 << " on " << c.width;
        EXPECT_EQ(r.top, c.rect.top) << c.w0 << "x" << c.h0 << " on " << c.width;
        EXPECT_EQ(r.right, c.rect.right) << c.w0 << "x" << c.h0 << " on " << c.width;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.w0 << "x" << c.h0 << " on " << c.width;
    }
}

TEST_F(CLoadingScreenTest, ALogoFileThatIsNoPictureLeavesTheBuiltInLogo)
{
    // A real picture in the current folder takes precedence.
    IDirect3DSurface9* pSurface = nullptr;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(300, 100, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface, nullptr),
              D3D_OK);
    ID3DXBuffer* pSmall = nullptr;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&pSmall, D3DXIFF_JPG, pSurface, nullptr, nullptr), D3D_OK);
    pSurface->Release();
    const std::string smallLogo(static_cast<const char*>(pSmall->GetBufferPointer()), pSmall->GetBufferSize());
    pSmall->Release();
    // 16384 pixels wide: no logo, whatever the device allows.
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(16384, 8, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &pSurface, nullptr),
              D3D_OK);
    ID3DXBuffer* pWide = nullptr;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(&pWide, D3DXIFF_JPG, pSurface, nullptr, nullptr), D3D_OK);
    pSurface->Release();
    const std::string wide(static_cast<const char*>(pWide->GetBufferPointer()), pWide->GetBufferSize());
    pWide->Release();

    struct TCase
    {
        const char* what;
        std::string bytes;
        UINT width;            // of the logo drawn: 960 is the built-in one
        size_t lines;          // log lines about it
    } const cases[] = {
        {"a picture", smallLogo, 300, 0},
        {"cut short", smallLogo.substr(0, smallLogo.size() / 3), 960, 1},
        {"empty", std::string(), 960, 1},
        {"not a picture", std::string(4096, 'x'), 960, 1},
        {"16384 pixels wide", wide, 960, 1},
    };
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    const std::string folder = TestFiles::MakeCleanFolder("logo");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    for (const TCase& c : cases)
    {
        TestFiles::WriteFile("logo.jpg", c.bytes);
        CLoadingFrame frame;
        Prepare(frame);
        frame.m_nLoadingTotal = 10;
        CLogCapture log;
        frame.DrawLoadingScreen(1);
        EXPECT_EQ(log.GetLines().size(), c.lines) << c.what;
        ASSERT_NE(frame.m_LoadingScreen.pLogo, nullptr) << c.what;
        // At 256 / 1080 on this wide-set frame (aspect 4:3).
        const RECT expected = ComputeLogoRect(c.width, c.width == 960 ? 480 : 100, CD3DTestDevice::Width,
                                              CD3DTestDevice::Height, frame.m_fAspectRatio,
                                              frame.m_LoadingScreen.logoMaxBottom);
        EXPECT_EQ(frame.m_LoadingScreen.logoRect.right - frame.m_LoadingScreen.logoRect.left,
                  expected.right - expected.left)
            << c.what;
        Release(frame);
    }
    SetCurrentDirectoryA(previous);
}
