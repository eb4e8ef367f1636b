/*
 * Checks the pixel-format helpers, first on single pixels in plain byte rows and then on real
 * device textures and surfaces. s_Formats gives each format that ReadPixelColor and
 * WritePixelColor handle, with its size and the maximum of each channel field. From these maximums
 * Stored predicts what a written value reads back as. LoadWord and StoreWord move pixel words to
 * and from bytes, low byte first. The PixelFormatTest fixture keeps every texture and surface it
 * creates and releases them in TearDown. Its Words and SetWords read or write a whole surface word
 * by word through the locked row pitch.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/PixelFormat.h"
#include "GraphicsTest.h"
#include "Utils/Log.h"

namespace
{
struct TFormatInfo
{
    D3DFORMAT format;
    unsigned bytes;
    unsigned rMax, gMax, bMax, aMax;  // 0: no such channel
};

// The X formats list their unused bits as alpha with a full maximum, because reading gives those
// bits back as alpha (X1R5G5B5 0x8000 reads alpha 1). V8U8 keeps U in red and V in green. L6V5U5
// keeps U and V in five-bit red and green fields and L in six-bit blue.
const TFormatInfo s_Formats[] = {
    {D3DFMT_A8R8G8B8, 4, 255, 255, 255, 255}, {D3DFMT_X8R8G8B8, 4, 255, 255, 255, 255},
    {D3DFMT_R8G8B8, 3, 255, 255, 255, 0},     {D3DFMT_R5G6B5, 2, 31, 63, 31, 0},
    {D3DFMT_X1R5G5B5, 2, 31, 31, 31, 1},      {D3DFMT_A1R5G5B5, 2, 31, 31, 31, 1},
    {D3DFMT_A4R4G4B4, 2, 15, 15, 15, 15},     {D3DFMT_X4R4G4B4, 2, 15, 15, 15, 15},
    {D3DFMT_A8R3G3B2, 2, 7, 7, 3, 255},       {D3DFMT_V8U8, 2, 255, 255, 0, 0},
    {D3DFMT_L6V5U5, 2, 31, 31, 63, 0},
};

// Little-endian: the bytes 0x10, 0x20, 0x30 make 0x302010, which is why R8G8B8 holds blue in its
// first byte.
uint32_t LoadWord(const uint8_t* p, unsigned bytes)
{
    uint32_t word = 0;
    for (unsigned i = 0; i < bytes; ++i)
        word |= static_cast<uint32_t>(p[i]) << (8 * i);
    return word;
}

// The inverse of LoadWord; bits above 8 x bytes are dropped.
void StoreWord(uint8_t* p, unsigned bytes, uint32_t word)
{
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(word >> (8 * i));
}

// What a value reads back as after being written into a field of this
// maximum: held within 0 to 1, truncated to the field's steps.
float Stored(float value, unsigned max)
{
    // The negated comparison also sends NaN and every negative value to 0, and a channel the
    // format lacks (maximum 0) always reads 0.
    if (!max || !(value > 0.0f))
        return 0.0f;
    if (value >= 1.0f)
        return 1.0f;
    // Truncated, not rounded: Stored(0.1, 31) is floor(3.1) / 31 = 3 / 31.
    return std::floor(value * static_cast<float>(max)) / static_cast<float>(max);
}

// ----------------------------------------------------------------------
// Single pixels on rows of exactly their size (the sanitizer build sees any
// access past a row).

TEST(PixelColorTest, ReadsFieldsAsFractionsOfTheirMaximum)
{
    struct TReadCase
    {
        D3DFORMAT format;
        uint32_t word;
        float r, g, b, a;
    };
    // A4R4G4B4 0xF0A5 reads alpha 15/15, red 0, green 10/15 and blue 5/15. A8R3G3B2 0x80E3 has
    // alpha byte 0x80 and low byte 111 000 11, so red 7/7, green 0 and blue 3/3.
    static const TReadCase s_Cases[] = {
        {D3DFMT_R5G6B5, 0xF800, 1.0f, 0.0f, 0.0f, 0.0f},
        {D3DFMT_R5G6B5, 0x07E0, 0.0f, 1.0f, 0.0f, 0.0f},
        {D3DFMT_R5G6B5, 0x001F, 0.0f, 0.0f, 1.0f, 0.0f},
        {D3DFMT_R5G6B5, 0xFFFF, 1.0f, 1.0f, 1.0f, 0.0f},
        {D3DFMT_A1R5G5B5, 0x8000, 0.0f, 0.0f, 0.0f, 1.0f},
        {D3DFMT_X1R5G5B5, 0x8000, 0.0f, 0.0f, 0.0f, 1.0f},
        {D3DFMT_X1R5G5B5, 0x7C00, 1.0f, 0.0f, 0.0f, 0.0f},
        {D3DFMT_A8R8G8B8, 0x80FF4000, 1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f},
        {D3DFMT_X8R8G8B8, 0x80FF4000, 1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f},
        // Blue in the first byte.
        {D3DFMT_R8G8B8, 0x302010, 0x30 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0.0f},
        {D3DFMT_A4R4G4B4, 0xF0A5, 0.0f, 10 / 15.0f, 5 / 15.0f, 1.0f},
        {D3DFMT_X4R4G4B4, 0x3A50, 10 / 15.0f, 5 / 15.0f, 0.0f, 3 / 15.0f},
        {D3DFMT_A8R3G3B2, 0x80E3, 1.0f, 0.0f, 1.0f, 128 / 255.0f},
        {D3DFMT_A8R3G3B2, 0x001C, 0.0f, 1.0f, 0.0f, 0.0f},
        // U in red, V in green, L in blue.
        {D3DFMT_V8U8, 0x80FF, 1.0f, 128 / 255.0f, 0.0f, 0.0f},
        {D3DFMT_L6V5U5, 0xFC1F, 1.0f, 0.0f, 1.0f, 0.0f},
        {D3DFMT_L6V5U5, 0x03E0, 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const TReadCase& c : s_Cases)
    {
        unsigned bytes = 0;
        // Size looked up from s_Formats; a format missing from the table leaves 0.
        for (const TFormatInfo& info : s_Formats)
            bytes = info.format == c.format ? info.bytes : bytes;
        // Pixel 1 of a two-pixel row.
        std::vector<uint8_t> row(2 * bytes, 0xCD);
        StoreWord(&row[bytes], bytes, c.word);
        // Starting at -1 shows every channel is written, including alpha as 0 in formats without
        // an alpha field.
        D3DXCOLOR color(-1.0f, -1.0f, -1.0f, -1.0f);
        ReadPixelColor(row.data(), c.format, 1, &color);
        EXPECT_FLOAT_EQ(color.r, c.r) << c.format << " " << std::hex << c.word;
        EXPECT_FLOAT_EQ(color.g, c.g) << c.format << " " << std::hex << c.word;
        EXPECT_FLOAT_EQ(color.b, c.b) << c.format << " " << std::hex << c.word;
        EXPECT_FLOAT_EQ(color.a, c.a) << c.format << " " << std::hex << c.word;
    }

    // A format outside the table leaves the colour alone.
    static const D3DFORMAT s_Others[] = {D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_L8, D3DFMT_A8, D3DFMT_UNKNOWN,
                                         D3DFMT_A16B16G16R16F};
    for (D3DFORMAT format : s_Others)
    {
        // Formats outside the table must neither read nor write: the colour and all 8 bytes stay
        // as they were.
        const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        D3DXCOLOR color(0.1f, 0.2f, 0.3f, 0.4f);
        ReadPixelColor(row, format, 0, &color);
        EXPECT_EQ(color, D3DXCOLOR(0.1f, 0.2f, 0.3f, 0.4f)) << format;
        uint8_t writable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        WritePixelColor(writable, format, 0, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(memcmp(writable, row, sizeof(row)), 0) << format;
    }
}

TEST(PixelColorTest, WriteThenReadGivesTheInputWithinTheFormatsPrecision)
{
    // In range, on and between steps, and out of range on both sides.
    static const float s_Values[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 1.2f, 7.5f, -0.1f, -3.0f, NAN};
    const unsigned count = sizeof(s_Values) / sizeof(s_Values[0]);
    for (const TFormatInfo& info : s_Formats)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            // Channels take values 3 and 7 places apart, so each pixel mixes different cases. For
            // i = 0 that is red 0, green 0.5 and blue 1.2. The alpha of 0.3 is never written.
            const D3DXCOLOR input(s_Values[i], s_Values[(i + 3) % count], s_Values[(i + 7) % count], 0.3f);
            // The last pixel of a three-pixel row, every bit set before.
            std::vector<uint8_t> row(3 * info.bytes, 0xFF);
            WritePixelColor(row.data(), info.format, 2, input);
            D3DXCOLOR output;
            ReadPixelColor(row.data(), info.format, 2, &output);
            const std::string what = std::to_string(info.format) + " input " + std::to_string(input.r) + ", " +
                                     std::to_string(input.g) + ", " + std::to_string(input.b);
            // R5G6B5 green 0.5 becomes floor(0.5 x 63) = 31 and reads back as 31/63.
            EXPECT_FLOAT_EQ(output.r, Stored(input.r, info.rMax)) << what;
            EXPECT_FLOAT_EQ(output.g, Stored(input.g, info.gMax)) << what;
            EXPECT_FLOAT_EQ(output.b, Stored(input.b, info.bMax)) << what;
            // Alpha is not written: the field keeps its bits (all set).
            EXPECT_FLOAT_EQ(output.a, info.aMax ? 1.0f : 0.0f) << what;
            // The pixels before it are untouched.
            for (unsigned b = 0; b < 2 * info.bytes; ++b)
                EXPECT_EQ(row[b], 0xFF) << what;
        }
    }
}

TEST(PixelColorTest, WritesExactFieldValues)
{
    struct TWriteCase
    {
        D3DFORMAT format;
        uint32_t before;
        D3DXCOLOR color;
        uint32_t after;
    };
    // A8R3G3B2 (1, 0, 1) gives red 7 << 5 = 0xE0 plus blue 3, so 0xE3, with the 0xAB alpha byte
    // kept. V8U8 (1, 0.5, 1) puts U 255 in the low byte and V 127 in the high byte and ignores
    // blue. L6V5U5 blue 1 gives 63 << 10 = 0xFC00.
    static const TWriteCase s_Cases[] = {
        // 255 x 0.5 = 127.5, truncated; the alpha byte stays.
        {D3DFMT_A8R8G8B8, 0xFF000000, D3DXCOLOR(0.5f, 0.5f, 0.5f, 0.0f), 0xFF7F7F7F},
        {D3DFMT_R5G6B5, 0x0000, D3DXCOLOR(1.0f, 0.0f, 0.0f, 0.0f), 0xF800},
        {D3DFMT_R5G6B5, 0x0000, D3DXCOLOR(0.0f, 1.0f, 0.0f, 0.0f), 0x07E0},
        // 1.2 is held at 31, not wrapped to 5.
        {D3DFMT_R5G6B5, 0x0000, D3DXCOLOR(1.2f, 0.0f, -0.5f, 0.0f), 0xF800},
        {D3DFMT_X1R5G5B5, 0x8000, D3DXCOLOR(0.0f, 0.0f, 1.0f, 0.0f), 0x801F},
        {D3DFMT_R8G8B8, 0x000000, D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f), 0xFF7F00},
        {D3DFMT_A8R3G3B2, 0xAB00, D3DXCOLOR(1.0f, 0.0f, 1.0f, 0.0f), 0xABE3},
        {D3DFMT_V8U8, 0x0000, D3DXCOLOR(1.0f, 0.5f, 1.0f, 0.0f), 0x7FFF},
        {D3DFMT_L6V5U5, 0x0000, D3DXCOLOR(0.0f, 0.0f, 1.0f, 0.0f), 0xFC00},
    };
    for (const TWriteCase& c : s_Cases)
    {
        unsigned bytes = 0;
        for (const TFormatInfo& info : s_Formats)
            bytes = info.format == c.format ? info.bytes : bytes;
        // The row is exactly one pixel long, so any write past it is an out-of-bounds access.
        std::vector<uint8_t> row(bytes);
        StoreWord(row.data(), bytes, c.before);
        WritePixelColor(row.data(), c.format, 0, c.color);
        EXPECT_EQ(LoadWord(row.data(), bytes), c.after) << c.format;
    }
}

// ----------------------------------------------------------------------
// Textures and surfaces on the real device

class PixelFormatTest : public CGraphicsTest
{
protected:
    // Every texture and every surface reference that Texture and Level added is released before
    // the base fixture's own teardown.
    void TearDown() override
    {
        for (IUnknown* pObject : m_Objects)
            pObject->Release();
        CGraphicsTest::TearDown();
    }

    // A failed creation records a test failure and returns null, so callers either skip that
    // format or assert.
    IDirect3DTexture9* Texture(UINT width, UINT height, UINT levels, D3DFORMAT format, D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture9* pTexture = nullptr;
        const HRESULT hr = m_pRealDevice->CreateTexture(width, height, levels, 0, format, pool, &pTexture, nullptr);
        EXPECT_EQ(hr, D3D_OK) << "format " << format << " pool " << pool;
        if (pTexture)
            m_Objects.push_back(pTexture);
        return pTexture;
    }
    // Each call takes a new surface reference and records it, so calling Level repeatedly on the
    // same level is balanced in TearDown.
    IDirect3DSurface9* Level(IDirect3DTexture9* pTexture, UINT level)
    {
        IDirect3DSurface9* pSurface = nullptr;
        EXPECT_EQ(pTexture->GetSurfaceLevel(level, &pSurface), D3D_OK);
        if (pSurface)
            m_Objects.push_back(pSurface);
        return pSurface;
    }

    // A copy of a locked surface's pixel words.
    struct TWords
    {
        UINT width = 0, height = 0;
        std::vector<uint32_t> words;
        // Row-major, width words per row.
        uint32_t At(UINT x, UINT y) const { return words[y * width + x]; }
        // Words that differ from expected(x, y).
        template <class TExpected>
        size_t CountWrong(TExpected expected) const
        {
            size_t wrong = 0;
            for (UINT y = 0; y < height; ++y)
                for (UINT x = 0; x < width; ++x)
                    wrong += At(x, y) != expected(x, y);
            return wrong;
        }
    };
    // Copies every pixel word, stepping rows by the lock's pitch and not by width x bytes. If the
    // lock fails it records a failure and returns width 0 and no words.
    TWords Words(IDirect3DSurface9* pSurface, unsigned bytes)
    {
        TWords result;
        D3DSURFACE_DESC desc;
        pSurface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        if (FAILED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        {
            ADD_FAILURE() << "cannot lock";
            return result;
        }
        result.width = desc.Width;
        result.height = desc.Height;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                result.words.push_back(
                    LoadWord(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes));
        pSurface->UnlockRect();
        return result;
    }
    // A failed lock ends the call through ASSERT_EQ without writing anything.
    void SetWords(IDirect3DSurface9* pSurface, unsigned bytes, uint32_t (*word)(UINT x, UINT y))
    {
        D3DSURFACE_DESC desc;
        pSurface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pSurface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                StoreWord(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes, word(x, y));
        pSurface->UnlockRect();
    }

    std::vector<IUnknown*> m_Objects;
};

uint32_t Pattern(UINT x, UINT y)
{
    // The low bit is always set, so no pattern word is 0 and each differs from the zero-filled
    // destinations.
    return (x * 0x01030507u + y * 0x0B0D1113u) | 0x00000001u;
}

TEST_F(PixelFormatTest, FillWithColorRoundTripsInEveryFormat)
{
    // Scratch surfaces take every format, with the device's real row pitch.
    for (const TFormatInfo& info : s_Formats)
    {
        // The scratch pool is used so that every listed format can be created; a format the device
        // refuses has already been reported and is skipped.
        IDirect3DTexture9* pTexture = Texture(5, 3, 1, info.format, D3DPOOL_SCRATCH);
        if (!pTexture)
            continue;
        IDirect3DSurface9* pSurface = Level(pTexture, 0);
        // Green 1.3 and blue -0.2 are held to 1 and 0. Unlike WritePixelColor, the fill writes
        // alpha, which is compared with Stored(0.6, aMax).
        const D3DXCOLOR color(0.8f, 1.3f, -0.2f, 0.6f);
        ASSERT_EQ(FillSurfaceWithColor(pSurface, color), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        size_t wrong = 0;
        for (UINT y = 0; y < 3; ++y)
        {
            for (UINT x = 0; x < 5; ++x)
            {
                D3DXCOLOR read;
                // Each row starts at its pitch offset, and ReadPixelColor steps to pixel x within
                // it.
                ReadPixelColor(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch, info.format, x, &read);
                wrong += read.r != Stored(color.r, info.rMax) || read.g != Stored(color.g, info.gMax) ||
                         read.b != Stored(color.b, info.bMax) || read.a != Stored(color.a, info.aMax);
            }
        }
        pSurface->UnlockRect();
        EXPECT_EQ(wrong, 0u) << "format " << info.format;
    }
}

TEST_F(PixelFormatTest, CopiesColourAndKeepsTheDestinationsAlpha)
{
    IDirect3DTexture9* pSource = Texture(16, 8, 3, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* pDest = Texture(16, 8, 3, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(pSource && pDest);
    for (UINT level = 0; level < 3; ++level)
    {
        SetWords(Level(pSource, level), 4, Pattern);
        // Each destination column carries its own alpha in the top byte, so keeping it can be
        // checked pixel by pixel.
        SetWords(Level(pDest, level), 4, [](UINT x, UINT) { return (x * 16u) << 24 | 0x00ABCDEFu; });
    }
    // The sizes, level counts and format match, so the copy reports success.
    EXPECT_TRUE(CopyTextureLevels(pDest, pSource));
    for (UINT level = 0; level < 3; ++level)
    {
        const size_t wrong = Words(Level(pDest, level), 4).CountWrong([](UINT x, UINT y) {
            return ((x * 16u) << 24) | (Pattern(x, y) & 0x00FFFFFF);
        });
        EXPECT_EQ(wrong, 0u) << "level " << level;
    }

    // Across formats: A8R8G8B8 into R5G6B5 and back into A1R5G5B5.
    IDirect3DTexture9* p565 = Texture(16, 8, 1, D3DFMT_R5G6B5, D3DPOOL_SCRATCH);
    IDirect3DTexture9* p1555 = Texture(16, 8, 1, D3DFMT_A1R5G5B5, D3DPOOL_SCRATCH);
    IDirect3DTexture9* pSingle = Texture(16, 8, 1, D3DFMT_A8R8G8B8);
    // Full red, green x x 16 and blue y x 32 (up to 224), with alpha 0.
    SetWords(Level(pSingle, 0), 4, [](UINT x, UINT y) { return 0x00FF0000u | (x * 16u) << 8 | y * 32u; });
    // Odd columns of the A1R5G5B5 target have the alpha bit set, and it must survive the copy into
    // it.
    SetWords(Level(p1555, 0), 2, [](UINT x, UINT) { return x % 2 ? 0x8000u : 0u; });
    EXPECT_TRUE(CopyTextureLevels(p565, pSingle));
    EXPECT_TRUE(CopyTextureLevels(p1555, p565));
    const TWords w565 = Words(Level(p565, 0), 2);
    const TWords w1555 = Words(Level(p1555, 0), 2);
    for (UINT y = 0; y < 8; ++y)
    {
        for (UINT x = 0; x < 16; ++x)
        {
            // 8 bits to 6 and 5 by truncation of the fraction.
            const uint32_t g6 = static_cast<uint32_t>(63.0f * ((x * 16u) / 255.0f));
            const uint32_t b5 = static_cast<uint32_t>(31.0f * ((y * 32u) / 255.0f));
            EXPECT_EQ(w565.At(x, y), 0xF800u | g6 << 5 | b5) << x << ", " << y;
            // Green is narrowed again from six bits to five: 19 gives 31 x 19/63 = 9.35, so 9.
            const uint32_t g5 = static_cast<uint32_t>(31.0f * (g6 / 63.0f));
            EXPECT_EQ(w1555.At(x, y), (x % 2 ? 0x8000u : 0u) | 0x7C00u | g5 << 5 | b5) << x << ", " << y;
        }
    }
}

TEST_F(PixelFormatTest, CopiesTheCommonPartOfDifferentSizesAndLevelCounts)
{
    IDirect3DTexture9* pSource = Texture(256, 256, 2, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* pDest = Texture(128, 128, 2, D3DFMT_X8R8G8B8);
    ASSERT_TRUE(pSource && pDest);
    SetWords(Level(pSource, 0), 4, Pattern);
    SetWords(Level(pSource, 1), 4, Pattern);
    SetWords(Level(pDest, 0), 4, [](UINT, UINT) { return 0u; });
    SetWords(Level(pDest, 1), 4, [](UINT, UINT) { return 0u; });
    // Different sizes make the result false, but each level still gets the pixels at the same
    // coordinates over the part both share. Here that is the top-left 128 x 128 of level 0 and 64
    // x 64 of level 1.
    EXPECT_FALSE(CopyTextureLevels(pDest, pSource));
    for (UINT level = 0; level < 2; ++level)
    {
        const size_t wrong =
            Words(Level(pDest, level), 4).CountWrong([](UINT x, UINT y) { return Pattern(x, y) & 0x00FFFFFF; });
        EXPECT_EQ(wrong, 0u) << "level " << level;
    }

    // Same size, different level counts: the common levels, and false.
    IDirect3DTexture9* pThree = Texture(8, 8, 3, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* pOne = Texture(8, 8, 1, D3DFMT_A8R8G8B8);
    SetWords(Level(pThree, 0), 4, Pattern);
    SetWords(Level(pOne, 0), 4, [](UINT, UINT) { return 0u; });
    // Only level 0 exists in both textures. It is copied, and the differing counts still make the
    // result false.
    EXPECT_FALSE(CopyTextureLevels(pOne, pThree));
    EXPECT_EQ(Words(Level(pOne, 0), 4).At(5, 6), Pattern(5, 6) & 0x00FFFFFF);
    EXPECT_TRUE(CopySurfacePixels(Level(pOne, 0), Level(pThree, 0)));
    // Level 1 of pThree is 4 x 4 against an 8 x 8 destination, so the surface copy refuses.
    EXPECT_FALSE(CopySurfacePixels(Level(pOne, 0), Level(pThree, 1)));
}

TEST_F(PixelFormatTest, RefusesDXTSourcesAndCopiesNothingWithoutALayout)
{
    IDirect3DTexture9* pDXT = Texture(16, 16, 1, D3DFMT_DXT5);
    IDirect3DTexture9* pDest = Texture(16, 16, 1, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(pDXT && pDest);
    SetWords(Level(pDest, 0), 4, Pattern);
    // A DXT source is refused with a log line before any pixel is read.
    EXPECT_FALSE(CopyTextureLevels(pDest, pDXT));
    EXPECT_NE(NewLogText().find("FAILED to read info from DXT texture!\n"), std::string::npos) << NewLogText();
    // The surface copy has no such check, but block rows are no pixel rows.
    EXPECT_TRUE(CopySurfacePixels(Level(pDest, 0), Level(pDXT, 0)));
    const TWords words = Words(Level(pDest, 0), 4);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            ASSERT_EQ(words.At(x, y), Pattern(x, y)) << x << ", " << y;

    // A DXT destination has no layout either.
    IDirect3DTexture9* pDXTDest = Texture(16, 16, 1, D3DFMT_DXT1);
    // Success is returned even though a DXT destination has no layout to write pixels into.
    EXPECT_TRUE(CopyTextureLevels(pDXTDest, pDest));
}

TEST_F(PixelFormatTest, ReportsSurfacesThatCannotBeLocked)
{
    IDirect3DTexture9* pLockable = Texture(8, 8, 1, D3DFMT_A8R8G8B8);
    // The default pool cannot be locked, so it stands in as the surface the copies cannot lock.
    IDirect3DTexture9* pDefault = Texture(8, 8, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    ASSERT_TRUE(pLockable && pDefault);
    SetWords(Level(pLockable, 0), 4, Pattern);

    EXPECT_FALSE(CopyTextureLevels(pDefault, pLockable));
    EXPECT_NE(NewLogText().find("FAILED to lock destination texture!\n"), std::string::npos) << NewLogText();
    // Moves the fixture's log start, so the next search sees only what the second copy logs.
    m_LogStart = g_Log.GetText().size();
    EXPECT_FALSE(CopyTextureLevels(pLockable, pDefault));
    EXPECT_NE(NewLogText().find("FAILED to lock source texture!\n"), std::string::npos) << NewLogText();
    // The destination was unlocked again.
    D3DLOCKED_RECT locked;
    // A surface still locked from the failed copy would not lock again here.
    ASSERT_EQ(Level(pLockable, 0)->LockRect(&locked, nullptr, 0), D3D_OK);
    Level(pLockable, 0)->UnlockRect();

    // The fills return the lock's code; the texture fills skip the level.
    EXPECT_EQ(FillSurfaceWithColor(Level(pDefault, 0), D3DXCOLOR(1, 1, 1, 1)), D3DERR_INVALIDCALL);
    EXPECT_EQ(FillSurfaceFromData(Level(pDefault, 0), TColorColumns()), D3DERR_INVALIDCALL);
    unsigned calls = 0;
    // No level of the unlockable texture is ever visited, so the function is never called.
    FillTextureFromFunction(pDefault, [&](unsigned, unsigned, unsigned) {
        ++calls;
        return TColorRGB{0, 0, 0};
    });
    EXPECT_EQ(calls, 0u);
    // These return nothing; the checks only show they return on a surface they cannot lock.
    SetSurfaceAlphaFromColor(Level(pDefault, 0));
    SetTextureAlphaFromColor(pDefault);
}

TEST_F(PixelFormatTest, FillsFromAFunctionInLevelColumnRowOrder)
{
    IDirect3DTexture9* pTexture = Texture(4, 2, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(pTexture, nullptr);
    std::vector<std::vector<unsigned>> calls;
    FillTextureFromFunction(pTexture, [&](unsigned level, unsigned x, unsigned y) {
        calls.push_back({level, x, y});
        return TColorRGB{x / 3.0f, y / 1.0f, 0.0f};
    });
    // Columns are the outer loop and rows the inner one: x = 0 with y = 0, 1, then x = 1, and so
    // on.
    const std::vector<std::vector<unsigned>> expected = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                                         {0, 2, 0}, {0, 2, 1}, {0, 3, 0}, {0, 3, 1}};
    EXPECT_EQ(calls, expected);
    const TWords words = Words(Level(pTexture, 0), 4);
    // (1, 1, 0) and derived alpha (1 + 1 + 0) x 0.33333334 x 255 = 170.
    EXPECT_EQ(words.At(3, 1), 0xAAFFFF00u);
    // A colour of (0, 0, 0) gives alpha 0 as well.
    EXPECT_EQ(words.At(0, 0), 0x00000000u);

    // Every level, one after the other, each at its own size.
    IDirect3DTexture9* pLevels = Texture(4, 4, 3, D3DFMT_A8R8G8B8);
    std::vector<unsigned> perLevel(3, 0);
    FillTextureFromFunction(pLevels, [&](unsigned level, unsigned, unsigned) {
        // Any call for level n comes only after level n - 1 has had at least one call, so levels
        // are filled in order.
        EXPECT_TRUE(level == 0 || perLevel[level - 1] > 0);
        ++perLevel[level];
        return TColorRGB{1, 1, 1};
    });
    EXPECT_EQ(perLevel, (std::vector<unsigned>{16, 4, 1}));
    EXPECT_EQ(Words(Level(pLevels, 2), 4).At(0, 0), 0xFFFFFFFFu);

    // An empty function is an error before anything is locked.
    EXPECT_THROW(FillTextureFromFunction(pTexture, TColorFunction()), std::bad_function_call);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    pTexture->UnlockRect(0);
}

TEST_F(PixelFormatTest, DerivesAlphaFromTheColour)
{
    struct TAlphaCase
    {
        D3DFORMAT format;
        unsigned bytes;
        TColorRGB color;
        uint32_t expected;
    };
    // A1R5G5B5 (1, 1, 0.9) gives blue floor(0.9 x 31) = 27 = 0x1B and alpha floor(2.9 / 3) = 0, so
    // 0x7C00 | 0x3E0 | 0x1B = 0x7FFB. A8R8G8B8 (3, 0, -2) is held to (1, 0, 0) before alpha: 255 /
    // 3 = 85 = 0x55.
    static const TAlphaCase s_Cases[] = {
        {D3DFMT_A4R4G4B4, 2, {1.0f, 1.0f, 1.0f}, 0xFFFF},
        // alpha = integer part of 0.33333334 x 15 = 5
        {D3DFMT_A4R4G4B4, 2, {1.0f, 0.0f, 0.0f}, 0x5F00},
        {D3DFMT_A1R5G5B5, 2, {1.0f, 1.0f, 1.0f}, 0xFFFF},
        {D3DFMT_A1R5G5B5, 2, {1.0f, 1.0f, 0.9f}, 0x7FFB},
        {D3DFMT_A8R8G8B8, 4, {0.5f, 0.5f, 0.5f}, 0x7F7F7F7F},
        // Out-of-range colours are held before they make alpha.
        {D3DFMT_A8R8G8B8, 4, {3.0f, 0.0f, -2.0f}, 0x55FF0000},
        {D3DFMT_A8R3G3B2, 2, {1.0f, 1.0f, 1.0f}, 0xFFFF},
        // No alpha field: only the colour.
        {D3DFMT_R5G6B5, 2, {1.0f, 1.0f, 1.0f}, 0xFFFF},
        {D3DFMT_R8G8B8, 3, {0.0f, 1.0f, 0.0f}, 0x00FF00},
    };
    for (const TAlphaCase& c : s_Cases)
    {
        // A 2 x 2 scratch texture; a format the device refuses is skipped.
        IDirect3DTexture9* pTexture = Texture(2, 2, 1, c.format, D3DPOOL_SCRATCH);
        if (!pTexture)
            continue;
        FillTextureFromFunction(pTexture, [&](unsigned, unsigned, unsigned) { return c.color; });
        EXPECT_EQ(Words(Level(pTexture, 0), c.bytes).At(1, 1), c.expected) << "format " << c.format;

        // The data fill and the rebuild from the pixel's own colour agree.
        IDirect3DTexture9* pData = Texture(2, 2, 1, c.format, D3DPOOL_SCRATCH);
        // Two columns of two pixels each cover the whole surface.
        FillTextureFromData(pData, TColorColumns(2, std::vector<TColorRGB>(2, c.color)));
        EXPECT_EQ(Words(Level(pData, 0), c.bytes).At(1, 1), c.expected) << "format " << c.format;
        // The surface is zeroed first, so the value read back comes from this fill alone.
        SetWords(Level(pData, 0), c.bytes, [](UINT, UINT) { return 0u; });
        EXPECT_EQ(FillSurfaceFromData(Level(pData, 0), TColorColumns(2, std::vector<TColorRGB>(2, c.color))),
                  D3D_OK);
        EXPECT_EQ(Words(Level(pData, 0), c.bytes).At(0, 1), c.expected) << "format " << c.format;
    }

    // Rebuilding alpha: every level, each pixel from its own colour.
    IDirect3DTexture9* pTexture = Texture(4, 4, 2, D3DFMT_A8R8G8B8);
    // Column 0 is white with alpha 0; the rest is red with alpha 0x12. The rebuild ignores the old
    // alpha and derives 0xFF for white and 0x55 for red.
    SetWords(Level(pTexture, 0), 4, [](UINT x, UINT) { return x == 0 ? 0x00FFFFFFu : 0x12FF0000u; });
    // Black with alpha 0xFF must come back with alpha 0.
    SetWords(Level(pTexture, 1), 4, [](UINT, UINT) { return 0xFF000000u; });
    SetTextureAlphaFromColor(pTexture);
    EXPECT_EQ(Words(Level(pTexture, 0), 4).At(0, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Words(Level(pTexture, 0), 4).At(1, 2), 0x55FF0000u);
    EXPECT_EQ(Words(Level(pTexture, 1), 4).At(1, 1), 0x00000000u);
    SetWords(Level(pTexture, 1), 4, [](UINT, UINT) { return 0x0000FF00u; });
    // The surface form rebuilds just this level: pure green gives alpha 255 / 3 = 85 = 0x55.
    SetSurfaceAlphaFromColor(Level(pTexture, 1));
    EXPECT_EQ(Words(Level(pTexture, 1), 4).At(0, 0), 0x5500FF00u);
}

TEST_F(PixelFormatTest, ShortColumnsLeaveTheRestAlone)
{
    IDirect3DTexture9* pTexture = Texture(4, 4, 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(pTexture, nullptr);
    // Every word starts at 0x12345678, so any pixel the fill misses can be seen.
    SetWords(Level(pTexture, 0), 4, [](UINT, UINT) { return 0x12345678u; });
    // Two columns, the second one short.
    TColorColumns columns(2);
    columns[0].assign(4, TColorRGB{1.0f, 1.0f, 1.0f});
    columns[1].assign(1, TColorRGB{0.0f, 0.0f, 0.0f});
    FillTextureFromData(pTexture, columns);
    const TWords words = Words(Level(pTexture, 0), 4);
    for (UINT y = 0; y < 4; ++y)
    {
        EXPECT_EQ(words.At(0, y), 0xFFFFFFFFu);
        EXPECT_EQ(words.At(1, y), y == 0 ? 0x00000000u : 0x12345678u);
        EXPECT_EQ(words.At(2, y), 0x12345678u);
        EXPECT_EQ(words.At(3, y), 0x12345678u);
    }
    // No columns at all is still success and changes no pixel.
    EXPECT_EQ(FillSurfaceFromData(Level(pTexture, 0), TColorColumns()), D3D_OK);
    EXPECT_EQ(Words(Level(pTexture, 0), 4).At(1, 1), 0x12345678u);
}
}  // namespace
