// The overlay renderer: its 4:2:2 packing on the CPU, its set-up on Wine's
// DirectDraw (which reports no overlay), and with the overlay capabilities
// reported by a subclass, frames packed into Wine's real overlay surfaces,
// alone and through the wallpaper path with the conversion shader.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CapableOverlay.h"
#include "D3DApplication/RenderToDesktop.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
struct TYuv
{
    int y, u, v;
};

// BT.601 studio range, 0-255, for 0-255 channels.
TYuv Bt601(int r, int g, int b)
{
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    return {static_cast<int>(std::lround((0.257 * R + 0.504 * G + 0.098 * B + 0.0625) * 255.0)),
            static_cast<int>(std::lround((-0.148 * R - 0.291 * G + 0.439 * B + 0.5) * 255.0)),
            static_cast<int>(std::lround((0.439 * R - 0.368 * G - 0.071 * B + 0.5) * 255.0))};
}

DWORD Pixel(int r, int g, int b)
{
    return 0xFF000000u | (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | static_cast<DWORD>(b);
}

// The group of one pixel pair in the order of the format.
struct TGroup
{
    int y0, u, y1, v;
};

TGroup ReadGroup(const BYTE* p, bool bUYVY)
{
    return bUYVY ? TGroup{p[1], p[0], p[3], p[2]} : TGroup{p[0], p[1], p[2], p[3]};
}

CCapableOverlay* s_pOverlay = nullptr;

DesktopRenderer* MakeCapableOverlay(int width, int height)
{
    s_pOverlay = new CCapableOverlay;
    if (FAILED(s_pOverlay->Init(width, height)))
    {
        delete s_pOverlay;
        s_pOverlay = nullptr;
    }
    return s_pOverlay;
}

// The overlay's front surface, row by row (width / 2 groups of 4 bytes).
std::vector<std::vector<BYTE>> ReadFront(OverlayRenderer& overlay)
{
    std::vector<std::vector<BYTE>> rows;
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    if (FAILED(overlay.m_pOverlay->Lock(nullptr, &desc, DDLOCK_READONLY | DDLOCK_WAIT, nullptr)))
        return rows;
    for (int y = 0; y < overlay.m_nHeight; ++y)
    {
        const BYTE* pRow = static_cast<const BYTE*>(desc.lpSurface) + static_cast<ptrdiff_t>(y) * desc.lPitch;
        rows.emplace_back(pRow, pRow + (overlay.m_nWidth / 2) * 4);
    }
    overlay.m_pOverlay->Unlock(nullptr);
    return rows;
}
}  // namespace

TEST(OverlayPacking, PixelPairsBecomeYuvGroups)
{
    // Two rows of three pixels (the last column has no partner and is
    // dropped) into rows of 12 bytes, wider than the 4 a row fills.
    const DWORD frame[] = {
        Pixel(255, 0, 0), Pixel(0, 0, 255), Pixel(7, 7, 7),
        Pixel(255, 255, 255), Pixel(0, 0, 0), Pixel(9, 9, 9),
    };
    const int pitch = 12;
    for (bool bUYVY : {true, false})
    {
        std::vector<BYTE> out(pitch * 2, 0xEE);
        PackYuvRows(reinterpret_cast<const BYTE*>(frame), 3, 2, out.data(), pitch, false, bUYVY);
        const TGroup first = ReadGroup(&out[0], bUYVY);
        const TGroup second = ReadGroup(&out[pitch], bUYVY);
        const char* what = bUYVY ? "UYVY" : "YUY2";
        // Y per pixel, chroma of the pair's average.
        const TYuv red = Bt601(255, 0, 0), blue = Bt601(0, 0, 255), mix = Bt601(128, 0, 128);
        EXPECT_NEAR(first.y0, red.y, 2) << what;
        EXPECT_NEAR(first.y1, blue.y, 2) << what;
        EXPECT_NEAR(first.u, mix.u, 2) << what;
        EXPECT_NEAR(first.v, mix.v, 2) << what;
        const TYuv white = Bt601(255, 255, 255), black = Bt601(0, 0, 0);
        EXPECT_NEAR(second.y0, white.y, 2) << what;
        EXPECT_NEAR(second.y1, black.y, 2) << what;
        EXPECT_NEAR(second.u, 128, 2) << what;
        EXPECT_NEAR(second.v, 128, 2) << what;
        // Nothing past the pairs of a row.
        for (int row = 0; row < 2; ++row)
        {
            for (int i = 4; i < pitch; ++i)
                EXPECT_EQ(out[row * pitch + i], 0xEE) << what << " row " << row << " byte " << i;
        }
    }
}

TEST(OverlayPacking, ShaderConvertedPixelsOnlyAverageChroma)
{
    // Y in red, U in blue, V in green, as the conversion shader leaves them.
    const DWORD frame[] = {Pixel(200, 30, 101), Pixel(100, 61, 50), Pixel(16, 128, 128), Pixel(235, 128, 128)};
    struct TCase
    {
        bool bUYVY;
        BYTE expected[8];
    } const cases[] = {
        {true, {75, 200, 45, 100, 128, 16, 128, 235}},
        {false, {200, 75, 100, 45, 16, 128, 235, 128}},
    };
    for (const TCase& c : cases)
    {
        BYTE out[8] = {};
        PackYuvRows(reinterpret_cast<const BYTE*>(frame), 4, 1, out, 8, true, c.bUYVY);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << (c.bUYVY ? "UYVY " : "YUY2 ") << i;
    }
}

TEST(OverlayPacking, WideRowsPackAsTheirPairsDoAlone)
{
    // Rows are packed eight pixels at a time and the rest pair by pair: every
    // group of a wide row must equal its pair packed on its own (a frame two
    // pixels wide), for every arrangement, both conversions and each
    // instruction set this processor has.
    const int width = 23;
    const int height = 3;
    std::vector<BYTE> frame(width * height * 4);
    unsigned seed = 12345;
    for (BYTE& value : frame)
    {
        seed = seed * 1103515245u + 12345u;
        value = static_cast<BYTE>(seed >> 23);
    }
    // Extremes where the sums are largest and smallest.
    const DWORD extremes[] = {Pixel(255, 255, 255), Pixel(0, 0, 0), Pixel(255, 0, 0), Pixel(0, 255, 255)};
    memcpy(frame.data(), extremes, sizeof(extremes));
    const int pitch = (width / 2) * 4 + 6;
    EXPECT_TRUE(HasPackingInstructions(PackingInstructions::SSE2));
    for (PackingInstructions instructions : {PackingInstructions::SSE2, PackingInstructions::SSSE3})
    {
        if (!HasPackingInstructions(instructions))
            continue;
        const char* set = instructions == PackingInstructions::SSE2 ? "SSE2 " : "SSSE3 ";
        for (bool bShader : {false, true})
        {
            for (bool bUYVY : {true, false})
            {
                std::vector<BYTE> out(pitch * height, 0xEE);
                PackYuvRows(frame.data(), width, height, out.data(), pitch, bShader, bUYVY, instructions);
                for (int row = 0; row < height; ++row)
                {
                    for (int pair = 0; pair < width / 2; ++pair)
                    {
                        BYTE alone[4] = {};
                        PackYuvRows(&frame[(row * width + pair * 2) * 4], 2, 1, alone, 4, bShader, bUYVY);
                        for (int i = 0; i < 4; ++i)
                        {
                            EXPECT_EQ(out[row * pitch + pair * 4 + i], alone[i])
                                << set << (bShader ? "shader " : "integer ") << (bUYVY ? "UYVY" : "YUY2") << " row "
                                << row << " pair " << pair << " byte " << i;
                        }
                    }
                    for (int i = (width / 2) * 4; i < pitch; ++i)
                        EXPECT_EQ(out[row * pitch + i], 0xEE) << set << "row " << row << " byte " << i;
                }
            }
        }
    }
}

TEST(OverlayRenderer, WinesDirectDrawHasNoOverlay)
{
    CLogCapture log;
    OverlayRenderer overlay;
    EXPECT_EQ(overlay.Init(64, 48), E_FAIL);
    EXPECT_FALSE(overlay.IsReady());
    const std::vector<std::string> expected = {
        "Initializing overlay desktop renderer.", "Direct draw initialized correctly.", "Bad overlay caps.",
        "Overlay.Enabled (false).",             "Overlay.Stretch(false).",            "Overlay.DestCKey(false).",
    };
    EXPECT_EQ(log.GetLines(), expected);
    // Nothing to draw into.
    const DWORD frame[64 * 48] = {};
    EXPECT_EQ(overlay.Draw(frame), E_FAIL);
}

TEST(OverlayRenderer, FramesReachTheFrontSurfacePacked)
{
    CLogCapture log;
    CCapableOverlay overlay;
    ASSERT_EQ(overlay.Init(64, 48), S_OK) << log.GetText();
    EXPECT_TRUE(overlay.IsReady());
    EXPECT_TRUE(log.HasLine("Overlay initialized correctly."));
    EXPECT_EQ(overlay.m_OverlayFormat.dwFourCC, static_cast<DWORD>(MAKEFOURCC('U', 'Y', 'V', 'Y')));
    EXPECT_EQ(overlay.SetColorKey(RenderToDesktop::KeyColor), S_OK);
    EXPECT_EQ(overlay.m_KeyColor, RenderToDesktop::KeyColor);

    // One half green, the other a grey, swapped in the second frame: each
    // flip shows the frame just packed.
    const TYuv green = Bt601(0, 200, 0), grey = Bt601(100, 100, 100);
    std::vector<DWORD> frame(64 * 48);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                frame[y * 64 + x] = ((x < 32) == (pass == 0)) ? Pixel(0, 200, 0) : Pixel(100, 100, 100);
        ASSERT_EQ(overlay.Draw(frame.data()), S_OK);
        const std::vector<std::vector<BYTE>> front = ReadFront(overlay);
        ASSERT_EQ(front.size(), 48u);
        for (int y = 0; y < 48; y += 11)
        {
            for (int pair : {0, 15, 16, 31})
            {
                const TGroup group = ReadGroup(&front[y][pair * 4], true);
                const TYuv& expected = ((pair < 16) == (pass == 0)) ? green : grey;
                EXPECT_NEAR(group.y0, expected.y, 2) << pass << " " << y << " " << pair;
                EXPECT_NEAR(group.y1, expected.y, 2) << pass << " " << y << " " << pair;
                EXPECT_NEAR(group.u, expected.u, 2) << pass << " " << y << " " << pair;
                EXPECT_NEAR(group.v, expected.v, 2) << pass << " " << y << " " << pair;
            }
        }
    }

    // A back buffer that cannot be locked skips the frame.
    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(overlay.m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr), DD_OK);
    EXPECT_EQ(overlay.Draw(frame.data()), E_FAIL);
    overlay.m_pBackBuffer->Unlock(nullptr);
}

TEST(OverlayRenderer, TheWallpaperPathFillsTheOverlay)
{
    // The application's frames through the conversion shader and Draw.
    const COLORREF savedBackground = GetSysColor(COLOR_BACKGROUND);
    s_pOverlay = nullptr;
    RenderToDesktop::SetOverlayRendererFactory(MakeCapableOverlay);
    {
        CTestApplication app;
        app.m_bWallpaperMode = true;
        app.m_ClearColor = D3DCOLOR_XRGB(255, 0, 0);
        ASSERT_EQ(app.CreateHere(), S_OK);
        ASSERT_TRUE(app.m_bWallpaperTarget);
        ASSERT_NE(s_pOverlay, nullptr);
        EXPECT_TRUE(s_pOverlay->m_bShaderConverted);
        EXPECT_EQ(app.RunFrames(3), 0);
        const std::vector<std::vector<BYTE>> front = ReadFront(*s_pOverlay);
        ASSERT_EQ(static_cast<int>(front.size()), s_pOverlay->m_nHeight);
        const TYuv red = Bt601(255, 0, 0);
        for (size_t y = 0; y < front.size(); y += 97)
        {
            for (size_t pair = 0; pair < front[y].size() / 4; pair += 101)
            {
                const TGroup group = ReadGroup(&front[y][pair * 4], true);
                EXPECT_NEAR(group.y0, red.y, 2) << y << " " << pair;
                EXPECT_NEAR(group.y1, red.y, 2) << y << " " << pair;
                EXPECT_NEAR(group.u, red.u, 2) << y << " " << pair;
                EXPECT_NEAR(group.v, red.v, 2) << y << " " << pair;
            }
        }
    }
    RenderToDesktop::SetOverlayRendererFactory(nullptr);
    const INT element = COLOR_BACKGROUND;
    SetSysColors(1, &element, &savedBackground);
}
