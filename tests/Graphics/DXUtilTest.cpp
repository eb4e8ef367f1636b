/*
 * Checks the DXUtil application clock, the drawing helpers, the gamma ramp functions and the
 * cursor conversion against a test Direct3D device. The clock runs on a fake tick source, so each
 * step sets the time before it queries. The process-wide QueryTimer can only be checked for order,
 * because it reads real ticks. Drawing tests hand the helpers m_pDevice, whose calls are counted
 * and can be made to fail; clearing and scenes go straight to m_pRealDevice, and the render target
 * is read back and compared pixel by pixel. SetGammaRamp keeps the ramp it first reads for the
 * whole process, so its behaviour is tested as one sequence.
 */
#include <d3dx9.h>

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DXUtil.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"

namespace
{
// ----------------------------------------------------------------------
// Application clock

int64_t s_llFakeTicks = 0;
int64_t ReadFakeTicks()
{
    // Hands the clock whatever tick value the current step has stored, so time moves only when the
    // test moves it.
    return s_llFakeTicks;
}

// At 1000 ticks a second, tick 5000 reads 5.0 before any Start, so the clock counts from tick 0.
// After Start at 6000 and Stop at 8000, the time holds at 2.0. Start at 11000 resumes from there,
// so tick 12000 reads 2.0 + 1.0 = 3.0. A Start with no Stop before it restarts from zero. Unknown
// commands return -1 and change nothing: at 15000, the time since the Start at 14000 still reads
// 1.0.
TEST(ApplicationClockTest, StopsStartsAndNeverRunsBelowZero)
{
    struct TStep
    {
        int64_t ticks;
        int command;
        float expected;
    };
    // 1000 ticks a second.
    static const TStep s_Steps[] = {
        {5000, DXUtil::TimerAppTime, 5.0f},
        {6000, DXUtil::TimerStart, 0.0f},
        {6000, DXUtil::TimerAppTime, 0.0f},
        {7500, DXUtil::TimerAppTime, 1.5f},
        {8000, DXUtil::TimerStop, 0.0f},
        {9000, DXUtil::TimerAppTime, 2.0f},
        {9500, DXUtil::TimerAppTime, 2.0f},
        // A second Stop keeps the first stop time.
        {9700, DXUtil::TimerStop, 0.0f},
        {10000, DXUtil::TimerAppTime, 2.0f},
        // Start goes on from where the clock stopped.
        {11000, DXUtil::TimerStart, 0.0f},
        {11000, DXUtil::TimerAppTime, 2.0f},
        {12000, DXUtil::TimerAppTime, 3.0f},
        // Start without Stop: from 0 again, each time.
        {13000, DXUtil::TimerStart, 0.0f},
        {13000, DXUtil::TimerAppTime, 0.0f},
        {13250, DXUtil::TimerAppTime, 0.25f},
        {14000, DXUtil::TimerStart, 0.0f},
        {14000, DXUtil::TimerAppTime, 0.0f},
        {14500, DXUtil::TimerAppTime, 0.5f},
        // Anything else is no command.
        {15000, 0, -1.0f},
        {15000, 3, -1.0f},
        {15000, 4, -1.0f},
        {15000, 6, -1.0f},
        {15000, DXUtil::TimerAppTime, 1.0f},
    };
    // The clock takes the tick function and the ticks per second.
    DXUtil::CApplicationClock clock(ReadFakeTicks, 1000.0);
    for (const TStep& step : s_Steps)
    {
        s_llFakeTicks = step.ticks;
        EXPECT_FLOAT_EQ(clock.Query(step.command), step.expected) << "at " << step.ticks << " command " << step.command;
    }
}

// Real ticks leave only ordering to check. Once stopped, repeated reads return the same value.
// Start returns 0, and the time after it is not below the stopped value. An unknown command, 7,
// gives -1.
TEST(ApplicationClockTest, TheProcessClockHoldsWhileStopped)
{
    DXUtil::QueryTimer(DXUtil::TimerStart);
    DXUtil::QueryTimer(DXUtil::TimerStart);
    EXPECT_GE(DXUtil::QueryTimer(DXUtil::TimerAppTime), 0.0f);
    DXUtil::QueryTimer(DXUtil::TimerStop);
    const float stopped = DXUtil::QueryTimer(DXUtil::TimerAppTime);
    EXPECT_GE(stopped, 0.0f);
    EXPECT_EQ(DXUtil::QueryTimer(DXUtil::TimerAppTime), stopped);
    EXPECT_EQ(DXUtil::QueryTimer(DXUtil::TimerAppTime), stopped);
    EXPECT_EQ(DXUtil::QueryTimer(DXUtil::TimerStart), 0.0f);
    EXPECT_GE(DXUtil::QueryTimer(DXUtil::TimerAppTime), stopped);
    EXPECT_EQ(DXUtil::QueryTimer(7), -1.0f);
}

// ----------------------------------------------------------------------
// Drawing

// A texture whose every texel differs from its neighbours, so that a shift
// by one pixel or a flip shows.
uint32_t Texel(UINT x, UINT y)
{
    // Mixes x and y into all three colour channels with full alpha. For example, (0, 0) gives
    // 0xFF010700 and (1, 0) gives 0xFF030705.
    return 0xFF000000u | ((x * 2 + 1) & 0xFF) << 16 | ((y * 3 + 7) & 0xFF) << 8 | ((x * 5 + y * 11) & 0xFF);
}

class DXUtilDrawTest : public CGraphicsTest
{
protected:
    void TearDown() override
    {
        if (m_pTexture)
            m_pTexture->Release();
        CGraphicsTest::TearDown();
    }

    IDirect3DTexture9* MakeTexture(UINT width, UINT height, uint32_t (*texel)(UINT, UINT))
    {
        IDirect3DTexture9* pTexture = nullptr;
        // Made in the managed pool through the real device, then filled row by row through the
        // locked pitch.
        EXPECT_EQ(m_pRealDevice->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                               nullptr),
                  D3D_OK);
        if (!pTexture)
            return nullptr;
        D3DLOCKED_RECT locked;
        pTexture->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < height; ++y)
        {
            uint32_t* pRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < width; ++x)
                pRow[x] = texel(x, y);
        }
        pTexture->UnlockRect(0);
        return pTexture;
    }

    void ClearTarget(D3DCOLOR color) { m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0); }

    // The cached render, texture-stage and sampler states, to compare
    // before and after a call.
    std::vector<DWORD> CachedStates()
    {
        // Flattens the cached states in a fixed order: every entry of g_AllRenderStates,
        // texture-stage types COLOROP to CONSTANT for four stages, and sampler types ADDRESSU to
        // DMAPOFFSET for two samplers. Equal vectors mean none of these changed.
        std::vector<DWORD> states;
        for (unsigned i = 0; i < g_AllRenderStateCount; ++i)
            states.push_back(m_pCache->GetRenderState(g_AllRenderStates[i]));
        for (DWORD stage = 0; stage < 4; ++stage)
            for (DWORD type = D3DTSS_COLOROP; type <= D3DTSS_CONSTANT; ++type)
                states.push_back(m_pCache->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)));
        for (DWORD sampler = 0; sampler < 2; ++sampler)
            for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
                states.push_back(m_pCache->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)));
        return states;
    }

    CD3DTestDevice::TPixels Read()
    {
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    }

    // Shift 0 selects blue, 8 green and 16 red.
    static int Channel(uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

    IDirect3DTexture9* m_pTexture = nullptr;
};

TEST_F(DXUtilDrawTest, TexturedRectCoversExactlyItsPixels)
{
    m_pTexture = MakeTexture(100, 50, Texel);
    ASSERT_NE(m_pTexture, nullptr);
    // The rect is 100 × 50, the texture's own size, so each pixel takes exactly one texel. Pixel
    // (11, 20), for example, must show Texel(1, 0) without alpha, which is 0x030705.
    const RECT rect = {10, 20, 110, 70};
    const D3DCOLOR background = 0x00102030;
    const std::vector<DWORD> statesBefore = CachedStates();

    ClearTarget(background);
    m_pRealDevice->BeginScene();
    DXUtil::DrawTexturedRect(m_pDevice, rect, m_pTexture, 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                             0xFFFFFFFF);
    m_pRealDevice->EndScene();
    CD3DTestDevice::SaveRenderTarget(m_pRealDevice, TestFiles::MakeCleanFolder("shots") + "\\textured-rect.png");
    const CD3DTestDevice::TPixels pixels = Read();
    ASSERT_EQ(pixels.width, CD3DTestDevice::Width);

    size_t wrong = 0;
    for (UINT y = 0; y < pixels.height; ++y)
    {
        for (UINT x = 0; x < pixels.width; ++x)
        {
            const bool inside = x >= 10 && x < 110 && y >= 20 && y < 70;
            const uint32_t expected = inside ? (Texel(x - 10, y - 20) & 0x00FFFFFF) : background;
            // Every mismatch is counted, but only the first five are reported.
            if (pixels.At(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixels.At(x, y) << " expected "
                              << expected;
        }
    }
    EXPECT_EQ(wrong, 0u);

    // One draw, and every cached state as it was.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawPrimitiveUP), 1u);
    EXPECT_EQ(CachedStates(), statesBefore);
    ExpectCacheMatchesDevice();
    // Unbinds the texture so the device holds no reference to it when TearDown releases it.
    m_pRealDevice->SetTexture(0, nullptr);
}

TEST_F(DXUtilDrawTest, BlendsWithTheGivenAlpha)
{
    // Opaque mid grey over a white target.
    m_pTexture = MakeTexture(4, 4, [](UINT, UINT) { return 0xFF404040u; });
    ASSERT_NE(m_pTexture, nullptr);
    const RECT rect = {0, 0, 4, 4};
    struct TBlendCase
    {
        DWORD alpha;
        bool bBlend;
        int expected;  // each colour channel
    };
    // Each case is drawn twice, once through DrawTexturedRect and once through
    // DrawTexturedRectAlpha, and both must give the same channel value. With blending off, alpha
    // 128 still draws the opaque grey 0x40.
    static const TBlendCase s_Cases[] = {
        {255, true, 0x40},
        {0, true, 0xFF},
        // 0x40 x 0.5 + 0xFF x 0.5
        {128, true, 0x9F},
        {128, false, 0x40},
    };
    for (const TBlendCase& c : s_Cases)
    {
        for (int alphaVariant = 0; alphaVariant < 2; ++alphaVariant)
        {
            ClearTarget(0x00FFFFFF);
            m_pRealDevice->BeginScene();
            if (alphaVariant)
                DXUtil::DrawTexturedRectAlpha(m_pDevice, rect, m_pTexture, c.alpha, 12345, c.bBlend, 0xFF000000);
            else
                DXUtil::DrawTexturedRect(m_pDevice, rect, m_pTexture, c.alpha, D3DBLEND_SRCALPHA,
                                         D3DBLEND_INVSRCALPHA, c.bBlend, 0xFF000000);
            m_pRealDevice->EndScene();
            const CD3DTestDevice::TPixels pixels = Read();
            // A tolerance of 1 allows for rounding in the blend. Pixel (5, 5) lies outside the 4 ×
            // 4 rect, so it must keep the white clear colour.
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(Channel(pixels.At(2, 2), shift), c.expected, 1)
                    << "alpha " << c.alpha << " blend " << c.bBlend << " variant " << alphaVariant;
            // The vertex colour takes no part.
            EXPECT_EQ(pixels.At(5, 5), 0x00FFFFFFu);
        }
    }
    m_pRealDevice->SetTexture(0, nullptr);
}

TEST_F(DXUtilDrawTest, MultiplyBlendScalesTheTarget)
{
    // Left half opaque, right half fully transparent texels.
    m_pTexture = MakeTexture(8, 8, [](UINT x, UINT) { return x < 4 ? 0xFF204080u : 0x00204080u; });
    ASSERT_NE(m_pTexture, nullptr);
    const RECT rect = {0, 0, 8, 8};
    // Destination-colour and source-colour factors add up to 2 × texel × target. For the opaque
    // half at alpha 255, each channel gives 50: red 2 × 32 × 200 / 255, green 2 × 64 × 100 / 255,
    // blue 2 × 128 × 50 / 255. Where the result is target × 254 / 255, red 200 gives 199.
    const D3DCOLOR background = 0x00C86432;  // 200, 100, 50
    for (DWORD alpha : {0u, 255u})
    {
        ClearTarget(background);
        m_pRealDevice->BeginScene();
        DXUtil::DrawTexturedRect(m_pDevice, rect, m_pTexture, alpha, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true,
                                 0xFFFFFFFF);
        m_pRealDevice->EndScene();
        const CD3DTestDevice::TPixels pixels = Read();
        for (int shift = 0; shift < 24; shift += 8)
        {
            const int target = Channel(background, shift);
            // Transparent texels, or any texel at alpha 0: target x 254/255.
            EXPECT_NEAR(Channel(pixels.At(6, 3), shift), target * 254 / 255, 1) << "alpha " << alpha;
            // Opaque texels at full alpha: 2 x texel x target.
            const int expected = alpha ? std::min(255, 2 * Channel(0x204080, shift) * target / 255) : target * 254 / 255;
            EXPECT_NEAR(Channel(pixels.At(1, 3), shift), expected, 2) << "alpha " << alpha << " shift " << shift;
        }
    }
    ExpectCacheMatchesDevice();
    m_pRealDevice->SetTexture(0, nullptr);
}

TEST_F(DXUtilDrawTest, FullTargetQuadMapsTexelsToPixels)
{
    m_pTexture = MakeTexture(CD3DTestDevice::Width, CD3DTestDevice::Height, Texel);
    ASSERT_NE(m_pTexture, nullptr);
    // Round 0 draws as is. Round 1 first releases the shared vertex and index pools. Round 2 first
    // resets the device through the cache. The quad must map texel (x, y) to pixel (x, y) in every
    // round.
    for (int round = 0; round < 3; ++round)
    {
        if (round == 1)
        {
            // The pools go away (the application's cleanup): the quad makes
            // its parts again.
            CVertexBufferManager::Release();
            CIndexBufferManager::Release();
        }
        if (round == 2)
        {
            // ASSERT ends the test here if the reset fails, since the rounds after it would only
            // compare against a lost device.
            ASSERT_TRUE(ResetThroughCache());
        }
        ClearTarget(0);
        m_pRealDevice->BeginScene();
        DXUtil::DrwaRect(m_pDevice, CD3DTestDevice::Width, CD3DTestDevice::Height, m_pTexture);
        m_pRealDevice->EndScene();
        if (round == 0)
            CD3DTestDevice::SaveRenderTarget(m_pRealDevice, TestFiles::MakeCleanFolder("shots-quad") + "\\quad.png");
        const CD3DTestDevice::TPixels pixels = Read();
        size_t wrong = 0;
        for (UINT y = 0; y < pixels.height; ++y)
            for (UINT x = 0; x < pixels.width; ++x)
                wrong += pixels.At(x, y) != (Texel(x, y) & 0x00FFFFFF);
        EXPECT_EQ(wrong, 0u) << "round " << round;
    }
    // Its states stay set.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    // The quad leaves culling off, ambient at full white and stage 0 taking its colour from
    // argument 1.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    ExpectCacheMatchesDevice();
    // The parts are named after the quad.
    ASSERT_FALSE(CVertexBufferManager::Instance()->GetSharedBuffers().empty());

    // No device, nothing.
    DXUtil::DrwaRect(nullptr, 16, 16, m_pTexture);
    // Clears the texture, stream and indices the quad left bound, so the device keeps no
    // references into the released buffers or texture.
    m_pRealDevice->SetTexture(0, nullptr);
    m_pRealDevice->SetStreamSource(0, nullptr, 0, 0);
    m_pRealDevice->SetIndices(nullptr);
}

// ----------------------------------------------------------------------
// Gamma

TEST(GammaFunctionTest, ScalesAndRaisesWithinTheEntryRange)
{
    struct TGammaCase
    {
        DXUtil::TGammaFunction f;
        WORD entry;
        double k;
        WORD expected;
    };
    // Scaling truncates toward zero: 1001 × 0.5 = 500.5 gives 500, and 65535 × 0.75 = 49151.25
    // gives 49151. Power keeps 0 and 65535 fixed, k of 1 returns the entry unchanged, and k of 0
    // gives 0.
    static const TGammaCase s_Cases[] = {
        {DXUtil::GammaScale, 1000, 1.0, 1000},
        {DXUtil::GammaScale, 1000, 0.5, 500},
        {DXUtil::GammaScale, 1001, 0.5, 500},
        {DXUtil::GammaScale, 65535, 0.75, 49151},
        // Out of range: held at the ends instead of wrapping.
        {DXUtil::GammaScale, 40000, 2.0, 65535},
        {DXUtil::GammaScale, 40000, -1.0, 0},
        {DXUtil::GammaPower, 0, 2.0, 0},
        {DXUtil::GammaPower, 65535, 2.0, 65535},
        // sqrt(0.25) x 65535 = 32767.5
        {DXUtil::GammaPower, 16384, 2.0, 32767},
        {DXUtil::GammaPower, 30000, 1.0, 30000},
        {DXUtil::GammaPower, 30000, 0.0, 0},
    };
    for (const TGammaCase& c : s_Cases)
        EXPECT_EQ(c.f(c.entry, c.k), c.expected) << c.entry << " k " << c.k;
}

class DXUtilGammaTest : public CGraphicsTest
{
};

// The first call saves the ramp for the rest of the process, so the whole
// story is one test.
TEST_F(DXUtilGammaTest, BuildsEveryRampFromTheRampSavedFirstAndRestoresItExactly)
{
    // A ramp whose entries use all 16 bits.
    D3DGAMMARAMP original;
    // Red spans the full range exactly (255 × 257 = 65535), and blue wraps through all 16 bits.
    for (int i = 0; i < 256; ++i)
    {
        original.red[i] = static_cast<WORD>(i * 257);
        original.green[i] = static_cast<WORD>(65535 - i * 200);
        original.blue[i] = static_cast<WORD>((i * 4099) & 0xFFFF);
    }
    // The test device reports this ramp as its current one from now on.
    m_pDevice->KeepGammaRamp(original);
    D3DGAMMARAMP readBack;

    DXUtil::SetGammaRamp(m_pDevice, DXUtil::GammaScale, 0.5);
    m_pDevice->GetGammaRamp(0, &readBack);
    for (int i = 0; i < 256; ++i)
    {
        // The test expects entries 0 and 1 of each channel to keep their saved values. From entry
        // 2 on, each entry is halved with truncation: red[3] = 771 becomes 385.
        const WORD red = i < 2 ? original.red[i] : static_cast<WORD>(original.red[i] / 2);
        const WORD green = i < 2 ? original.green[i] : static_cast<WORD>(original.green[i] / 2);
        const WORD blue = i < 2 ? original.blue[i] : static_cast<WORD>(original.blue[i] / 2);
        EXPECT_EQ(readBack.red[i], red) << i;
        EXPECT_EQ(readBack.green[i], green) << i;
        EXPECT_EQ(readBack.blue[i], blue) << i;
    }

    // The second call starts from the saved ramp, not from what the first set.
    DXUtil::SetGammaRamp(m_pDevice, DXUtil::GammaPower, 2.0);
    m_pDevice->GetGammaRamp(0, &readBack);
    EXPECT_EQ(readBack.red[255], 65535);
    // Worked from the saved red[64] = 64 × 257 = 16448, not from the halved value the first call
    // set.
    EXPECT_EQ(readBack.red[64], DXUtil::GammaPower(original.red[64], 2.0));
    EXPECT_GT(readBack.red[64], original.red[64]);

    // Scale 1 gives the saved ramp back, every bit of it.
    DXUtil::SetGammaRamp(m_pDevice, DXUtil::GammaScale, 1.0);
    m_pDevice->GetGammaRamp(0, &readBack);
    EXPECT_EQ(memcmp(&readBack, &original, sizeof(original)), 0);
    // Read from the device once, at the first call (and three times here).
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::GetGammaRamp), 1u + 3u);
    // Three ramps were set. The null-device call below comes after the counts are read, so it adds
    // nothing to them.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetGammaRamp), 3u);

    DXUtil::SetGammaRamp(nullptr, DXUtil::GammaScale, 1.0);
}

// ----------------------------------------------------------------------
// Device cursor

// Bits of a 32 x 32 monochrome cursor: AND mask clear on the left half
// (drawn), set on the right (transparent); XOR image white on the top half.
void MonochromeBits(std::vector<BYTE>* pAnd, std::vector<BYTE>* pXor)
{
    // Each 32-pixel row takes 4 bytes at one bit per pixel. Bytes 2 and 3 of a row cover x from 16
    // to 31.
    pAnd->assign(32 * 4, 0);
    pXor->assign(32 * 4, 0);
    for (int y = 0; y < 32; ++y)
    {
        (*pAnd)[y * 4 + 2] = 0xFF;
        (*pAnd)[y * 4 + 3] = 0xFF;
        if (y < 16)
        {
            for (int b = 0; b < 4; ++b)
                (*pXor)[y * 4 + b] = 0xFF;
        }
    }
}

// Destroys the cursor when the scope ends, including when an ASSERT leaves the test early.
struct TCursorHandle
{
    HCURSOR h;
    explicit TCursorHandle(HCURSOR hCursor) : h(hCursor) {}
    ~TCursorHandle() { DestroyCursor(h); }
};

HCURSOR MakeMonochromeCursor()
{
    std::vector<BYTE> andBits, xorBits;
    MonochromeBits(&andBits, &xorBits);
    // Hot spot (3, 5), which the image read back must report.
    return CreateCursor(GetModuleHandleA(nullptr), 3, 5, 32, 32, andBits.data(), xorBits.data());
}

uint32_t CursorColor(UINT x, UINT y)
{
    // For example, (2, 1) gives red 16, green 8 and blue 0x40, which is 0x00100840. Alpha is left
    // zero here and added in the expected value.
    return ((x * 8) & 0xFF) << 16 | ((y * 8) & 0xFF) << 8 | 0x40;
}

// A colour cursor: opaque where x + y < 32, transparent elsewhere.
HCURSOR MakeColorCursor()
{
    HDC hScreen = GetDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 32;
    // A negative height makes the DIB top-down, so pPixels[y × 32 + x] is row y counted from the
    // top.
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hColor = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    ReleaseDC(nullptr, hScreen);
    uint32_t* pPixels = static_cast<uint32_t*>(pBits);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
            pPixels[y * 32 + x] = CursorColor(x, y);
    std::vector<BYTE> maskBits(32 * 4, 0);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
        {
            // A set mask bit marks a transparent pixel, with the most significant bit first in
            // each byte. For example, x = 9 sets bit 0x40 of byte 1 of its row.
            if (x + y >= 32)
                maskBits[y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    HBITMAP hMask = CreateBitmap(32, 32, 1, 1, maskBits.data());
    ICONINFO icon = {};
    icon.fIcon = FALSE;
    icon.xHotspot = 7;
    icon.yHotspot = 9;
    icon.hbmMask = hMask;
    icon.hbmColor = hColor;
    HCURSOR hCursor = CreateIconIndirect(&icon);
    // The cursor keeps its own copies of both bitmaps, so they are deleted as soon as it exists.
    DeleteObject(hColor);
    DeleteObject(hMask);
    return hCursor;
}

// In the monochrome image, the right half (AND bit set, XOR clear) reads as 0. The left half reads
// opaque white in the top 16 rows and opaque black below. In the colour image, opaque pixels gain
// full alpha and transparent ones read as 0.
TEST(CursorImageTest, MonochromeAndColourCursors)
{
    {
        TCursorHandle cursor(MakeMonochromeCursor());
        ASSERT_NE(cursor.h, nullptr);
        TCursorImage image;
        ASSERT_TRUE(ReadCursorImage(cursor.h, &image));
        // Its mask bitmap is 32 x 64: AND mask above the XOR image.
        EXPECT_EQ(image.width, 32u);
        EXPECT_EQ(image.height, 32u);
        EXPECT_EQ(image.hotSpotX, 3u);
        EXPECT_EQ(image.hotSpotY, 5u);
        ASSERT_EQ(image.pixels.size(), 32u * 32u);
        size_t wrong = 0;
        for (UINT y = 0; y < 32; ++y)
            for (UINT x = 0; x < 32; ++x)
                wrong += image.pixels[y * 32 + x] != (x >= 16 ? 0u : y < 16 ? 0xFFFFFFFFu : 0xFF000000u);
        EXPECT_EQ(wrong, 0u);
    }
    {
        TCursorHandle cursor(MakeColorCursor());
        ASSERT_NE(cursor.h, nullptr);
        TCursorImage image;
        ASSERT_TRUE(ReadCursorImage(cursor.h, &image));
        EXPECT_EQ(image.width, 32u);
        EXPECT_EQ(image.height, 32u);
        EXPECT_EQ(image.hotSpotX, 7u);
        EXPECT_EQ(image.hotSpotY, 9u);
        size_t wrong = 0;
        for (UINT y = 0; y < 32; ++y)
            for (UINT x = 0; x < 32; ++x)
                wrong += image.pixels[y * 32 + x] != (x + y < 32 ? (0xFF000000u | CursorColor(x, y)) : 0u);
        EXPECT_EQ(wrong, 0u);
    }
    TCursorImage image;
    EXPECT_FALSE(ReadCursorImage(nullptr, &image));
    // Both a null handle and a handle value that names no cursor must fail.
    EXPECT_FALSE(ReadCursorImage(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x1234)), &image));
}

class DeviceCursorTest : public CGraphicsTest
{
};

// Each successful call sets the device cursor once. An injected surface failure is returned before
// SetCursorProperties is reached, so its count stays at 2. A SetCursorProperties failure is itself
// returned. A null device or a null cursor gives E_FAIL.
TEST_F(DeviceCursorTest, GivesTheDeviceTheCursorOrTheFirstFailure)
{
    TCursorHandle monochrome(MakeMonochromeCursor());
    TCursorHandle color(MakeColorCursor());
    EXPECT_EQ(CreateDeviceCursor(m_pDevice, monochrome.h), S_OK);
    EXPECT_EQ(CreateDeviceCursor(m_pDevice, color.h), S_OK);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetCursorProperties), 2u);

    m_pDevice->FailNext(ED3DCall::CreateOffscreenPlainSurface, E_OUTOFMEMORY);
    EXPECT_EQ(CreateDeviceCursor(m_pDevice, color.h), E_OUTOFMEMORY);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetCursorProperties), 2u);
    m_pDevice->FailNext(ED3DCall::SetCursorProperties, D3DERR_INVALIDCALL);
    EXPECT_EQ(CreateDeviceCursor(m_pDevice, color.h), D3DERR_INVALIDCALL);

    EXPECT_EQ(CreateDeviceCursor(m_pDevice, nullptr), E_FAIL);
    EXPECT_EQ(CreateDeviceCursor(nullptr, color.h), E_FAIL);
}
}  // namespace
