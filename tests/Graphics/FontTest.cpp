// The text-descriptor font (descriptor parsing, files, resources, drawing in
// pieces) and its screen rectangles, drawn on the test device.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "Graphics/BufferManager.h"
#include "Graphics/Font.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

using FontTest::TInk;

namespace
{
// Frames are cleared to this colour, and FindInk counts every pixel whose colour differs from it.
const D3DCOLOR Background = 0x000000C8;  // blue 200

// A 64 x 64 page: glyph A is the opaque white square (0, 0)-(8, 8), glyph B
// the one at (8, 0)-(16, 8); everything else is transparent.
std::string PageImage()
{
    // MakeTga stores rows bottom-first, so this predicate sees y growing downwards, as on the
    // page.
    return FontTest::MakeTga(64, 64, [](int x, int y) { return x < 16 && y < 8 ? 0xFFFFFFFFu : 0x00000000u; });
}

// Base 32 and yoffset 9 parse to a base of 26 and a y offset of 2 for A. A advances 10 and B 12,
// so "AB" measures 22 with the kerning amount not taken off.
const char* const Descriptor =
    "info face=\"Test\" size=16 bold=0\r\n"
    "common lineHeight=20 base=32 scaleW=64 scaleH=64 pages=1\r\n"
    "page id=0 file=\"Test.tga\"\r\n"
    "chars count=2\r\n"
    "char id=65 x=0 y=0 width=8 height=8 xoffset=1 yoffset=9 xadvance=10 page=0\r\n"
    "char id=66 x=8 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=12 page=0\r\n"
    "kerning first=65 second=66 amount=-1\r\n";

// Fixture on the graphics test device with helpers to build the test font, draw one frame and
// check the ink it left.
class CFontFixture : public CGraphicsTest
{
protected:
    // A font made from files in a folder of the test's own.
    void MakeFont(Font& font)
    {
        // CFolder makes the folder current until it goes out of scope, so CreateFromFiles finds
        // Test.fnt and Test.tga by the bare name. A failed ASSERT here ends only this helper.
        FontTest::CFolder folder("font-files");
        ASSERT_TRUE(folder.Write("Test.tga", PageImage()));
        ASSERT_TRUE(folder.Write("Test.fnt", Descriptor));
        ASSERT_EQ(font.CreateFromFiles(m_pDevice, "Test"), S_OK);
    }
    // The ink fills exactly the pixels from (left, top) to (right, bottom).
    static void ExpectInkRect(const TInk& ink, int left, int top, int right, int bottom)
    {
        EXPECT_EQ(ink.left, left);
        EXPECT_EQ(ink.top, top);
        EXPECT_EQ(ink.right, right);
        EXPECT_EQ(ink.bottom, bottom);
        // The count check makes the rectangle solid: A's ink from 21 to 28 and 32 to 39 must hold
        // 8 * 8 = 64 pixels.
        EXPECT_EQ(ink.count, (right - left + 1) * (bottom - top + 1));
    }
    // Clears to Background, runs draw inside one scene and returns the render target. A frame that
    // cannot be drawn or read is reported as a test failure.
    CD3DTestDevice::TPixels Frame(const std::function<void()>& draw)
    {
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(FontTest::DrawFrame(m_pDevice, Background, draw, &pixels));
        return pixels;
    }
};
// Three suite names over one fixture, so the descriptor, drawing and rectangle tests are reported
// apart.
typedef CFontFixture FontDescriptorTest;
typedef CFontFixture FontDrawTest;
typedef CFontFixture DrawRectTest;
}  // namespace

TEST_F(FontDescriptorTest, CommonAndCharLinesFillTheGlyphTable)
{
    Font font;
    // Parsing alone makes no texture.
    font.ParseDescriptor(Descriptor, strlen(Descriptor));
    EXPECT_EQ(font.GetLineHeight(), 20u);
    EXPECT_EQ(font.GetBase(), 26u) << "base minus 6";
    EXPECT_EQ(font.GetHeight(), 26.0f);
    const Font::Glyph& a = font.GetGlyph('A');
    EXPECT_EQ(a.u, 0.0f);
    // du and dv are the glyph's size as a fraction of the 64-pixel page, 8 / 64.
    EXPECT_EQ(a.du, 8.0f / 64);
    EXPECT_EQ(a.dv, 8.0f / 64);
    EXPECT_EQ(a.width, 8.0f);
    EXPECT_EQ(a.xOffset, 1.0f);
    EXPECT_EQ(a.yOffset, 2.0f) << "yoffset minus 7";
    EXPECT_EQ(a.xAdvance, 10.0f);
    EXPECT_EQ(font.GetGlyph('B').u, 8.0f / 64);

    // Widths: each advance truncated as it is added, then the scale.
    EXPECT_EQ(font.GetTextWidth("AB"), 22u);
    EXPECT_EQ(font.GetTextWidth("A?B"), 22u) << "characters without a glyph take no room";
    font.SetHeight(13.0f);
    // The scale is the asked height over the font's height of 26: 13 / 26 = 0.5.
    EXPECT_EQ(font.GetScale(), 0.5f);
    EXPECT_EQ(font.GetHeight(), 13.0f);
    EXPECT_EQ(font.GetTextWidth("AB"), 11u);
    // "ABA" advances 10 + 12 + 10 = 32, halved to 16.
    EXPECT_EQ(font.GetTextWidth("ABA"), 16u);
}

TEST_F(FontDescriptorTest, LinesThatDoNotParseWhollyAreIgnored)
{
    // Over 1000 characters long once the spaces are added.
    const std::string longLine = "char id=67 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=33 page=0" +
                                 std::string(1000, ' ');
    struct Case
    {
        std::string text;
        int code;
        float advance;  // of the glyph with that code afterwards
    };
    const std::string common = "common lineHeight=20 base=32 scaleW=64 scaleH=64 pages=1\n";
    // An advance of 0 afterwards means the char line was rejected. The cases in order are: a count
    // with no char, a code over 255, a negative code, a missing page field, an advance too large
    // for its field, a char before the common line and a zero page width. Then come lines that do
    // parse: doubled spaces with no final newline, a line after an over-long one, the over-long
    // line itself, and a line ended by a zero byte.
    const Case cases[] = {
        {common + "chars count=95\n", 0, 0.0f},
        {common + "char id=300 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9 page=0\n", 300 & 0xFF, 0.0f},
        {common + "char id=-1 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9 page=0\n", 255, 0.0f},
        {common + "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9\n", 65, 0.0f},
        {common + "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=99999999999 page=0\n", 65, 0.0f},
        {"char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9 page=0\n" + common, 65, 0.0f},
        {"common lineHeight=20 base=32 scaleW=0 scaleH=64 pages=1\n"
         "char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9 page=0\n",
         65, 0.0f},
        {common + "char  id=65   x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=9 page=0", 65, 9.0f},
        {common + longLine + "\nchar id=68 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=4 page=0\n", 68,
         4.0f},
        {common + longLine + "\n", 67, 0.0f},
        {common + "char id=69 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=4 page=0" + std::string(1, '\0') +
             "junk\nchar id=70 x=0 y=0 width=8 height=8 xoffset=0 yoffset=7 xadvance=6 page=0",
         69, 4.0f},
    };
    for (const Case& c : cases)
    {
        Font font;
        font.ParseDescriptor(c.text.data(), c.text.size());
        // The byte cast looks 300 up at 44 and -1 at 255, showing neither was stored under its
        // truncated code.
        EXPECT_EQ(font.GetGlyph(static_cast<unsigned char>(c.code)).xAdvance, c.advance) << c.text.substr(0, 120);
    }
    // The line after one cut by a zero byte still counts.
    Font font;
    font.ParseDescriptor(cases[10].text.data(), cases[10].text.size());
    EXPECT_EQ(font.GetGlyph('F').xAdvance, 6.0f);

    // A "common" line with a base under 6 leaves nothing to scale by.
    Font lowFont;
    const std::string lowBase = "common lineHeight=2 base=6 scaleW=4 scaleH=4 pages=1\n";
    lowFont.ParseDescriptor(lowBase.data(), lowBase.size());
    // Base 6 minus 6 is 0, so there is no height to divide 12 by and the scale stays 1.
    lowFont.SetHeight(12.0f);
    EXPECT_EQ(lowFont.GetScale(), 1.0f);
}

TEST_F(FontDescriptorTest, RandomDescriptorsParseWithoutHarm)
{
    // A fixed seed makes the 200 rounds the same on every run.
    SeedRandom(21);
    const char alphabet[] = "charcommon id=xywtheigfsdvp0123456789- \n\r\t\x01\xff";
    for (int round = 0; round < 200; ++round)
    {
        std::string text = round % 2 ? "char " : "common ";
        const int length = RandomInt(0, 3000);
        for (int i = 0; i < length; ++i)
            text += alphabet[RandomInt(0, static_cast<int>(sizeof(alphabet)) - 2)];
        // The vector holds exactly the bytes with no terminator after them, so the parser has to
        // stop at the given size.
        const std::vector<char> copy(text.begin(), text.end());
        Font font;
        font.ParseDescriptor(copy.data(), copy.size());
        EXPECT_LE(font.GetTextWidth("AB"), 4294967295u);
    }
}

TEST_F(FontDescriptorTest, FontsAreMadeFromFilesAndFromResources)
{
    // Texture memory is measured as a difference, so fonts from earlier tests don't count.
    const unsigned loadedBefore = m_pCache->GetLoadedTextureMemory();
    Font fromFiles;
    MakeFont(fromFiles);
    EXPECT_EQ(fromFiles.GetGlyph('B').xAdvance, 12.0f);
    // The 64 x 64 page at 4 bytes per pixel adds 16384 bytes.
    EXPECT_EQ(m_pCache->GetLoadedTextureMemory() - loadedBefore, 64u * 64 * 4);

    Font fromResources;
    // The first id is the descriptor and the second the page, as the failures with 399 below show.
    ASSERT_EQ(fromResources.CreateFromResources(m_pDevice, 301, 302), S_OK);
    EXPECT_EQ(fromResources.GetGlyph('A').xAdvance, 5.0f);
    // A du of 1 means A spans the whole width of that resource page.
    EXPECT_EQ(fromResources.GetGlyph('A').du, 1.0f);
    EXPECT_EQ(fromResources.GetBase(), 4u);

    // A missing descriptor is E_FAIL; a missing page is the texture's error.
    Font noDescriptor;
    EXPECT_EQ(noDescriptor.CreateFromResources(m_pDevice, 399, 302), E_FAIL);
    Font noTexture;
    EXPECT_TRUE(FAILED(noTexture.CreateFromResources(m_pDevice, 301, 399)));
    FontTest::CFolder folder("font-missing");
    ASSERT_TRUE(folder.Write("OnlyPage.tga", PageImage()));
    Font onlyPage;
    // A page without its descriptor fails with E_FAIL, the same as a missing descriptor resource.
    EXPECT_EQ(onlyPage.CreateFromFiles(m_pDevice, "OnlyPage"), E_FAIL);
    Font nothing;
    EXPECT_TRUE(FAILED(nothing.CreateFromFiles(m_pDevice, "Nothing")));
}

TEST_F(FontDescriptorTest, ADescriptorLargerThanAFewMiBIsRefusedWithOneLine)
{
    // 4 MiB is 4194304 bytes; a descriptor of exactly this size still loads.
    const size_t Bound = 4 << 20;
    FontTest::CFolder folder("font-large");
    ASSERT_TRUE(folder.Write("Large.tga", PageImage()));
    for (const size_t size : {Bound, Bound + 1})
    {
        // The descriptor, then blank lines up to the size.
        const std::string text = Descriptor + std::string(size - strlen(Descriptor), '\n');
        ASSERT_TRUE(folder.Write("Large.fnt", text));
        Font font;
        // Only log text written during CreateFromFiles is examined, and its lines are counted by
        // their LFs.
        const size_t logStart = g_Log.GetText().size();
        const HRESULT hr = font.CreateFromFiles(m_pDevice, "Large");
        const std::string logged = g_Log.GetText().substr(logStart);
        EXPECT_EQ(SUCCEEDED(hr), size <= Bound) << size;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), size <= Bound ? 0 : 1) << size << logged;
        // A refused descriptor leaves the glyph table empty, so B's advance reads 0.
        EXPECT_EQ(font.GetGlyph('B').xAdvance, size <= Bound ? 12.0f : 0.0f) << size;
    }
}

TEST_F(FontDrawTest, TextIsDrawnAtOnceFromItsGlyphs)
{
    Font font;
    MakeFont(font);
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels pixels = Frame([&] { font.DrawText(20, 30, "A"); });
    // All glyphs of one DrawText go out in a single DrawIndexedPrimitive.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    // A: x offset 1, y offset 9 - 7, 8 x 8 pixels.
    ExpectInkRect(FontTest::FindInk(pixels, Background), 21, 32, 28, 39);
    // Inside the glyph the page's opaque white shows unchanged; only the colour bits are compared.
    EXPECT_EQ(pixels.At(24, 35), 0xFFFFFFu);
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    ExpectCacheMatchesDevice();

    // Colour and scale.
    font.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    // Height 52 is twice 26, so the scale is 2. A's x offset becomes 2 and its 8 pixels become 16,
    // giving ink from 22 to 37 and 16 * 16 = 256 pixels.
    font.SetHeight(52.0f);
    const TInk big = FontTest::FindInk(Frame([&] { font.DrawText(20, 30, "A"); }), Background);
    EXPECT_EQ(big.left, 22);
    EXPECT_EQ(big.right, 37);
    EXPECT_EQ(big.count, 256);

    // Aligned: the right edge of the text's width at x.
    font.SetHeight(26.0f);
    // The factor 1.0 moves the text left by its whole width, 10 for A. A's x offset of 1 then puts
    // the ink at 91.
    const TInk aligned = FontTest::FindInk(Frame([&] { font.DrawTextAligned(100, 100, 1.0f, 0.0f, "A"); }), Background);
    EXPECT_EQ(aligned.left, 100 - 10 + 1);
}

TEST_F(FontDrawTest, TheBackgroundBoxSurroundsTheTextWhenItHasAlpha)
{
    Font font;
    MakeFont(font);
    // Red with alpha 0.
    font.SetBackgroundColor(0x00FF0000);
    const TInk none = FontTest::FindInk(Frame([&] { font.DrawText(20, 30, "AB"); }), Background);
    EXPECT_EQ(none.left, 21) << "alpha 0 draws no box";

    font.SetBackgroundColor(0x80FF0000);
    const CD3DTestDevice::TPixels pixels = Frame([&] { font.DrawText(20, 30, "AB"); });
    const TInk box = FontTest::FindInk(pixels, Background);
    // From 2 pixels left of the text to 2 right of its width, 1 above the
    // line to 1 below it.
    EXPECT_EQ(box.left, 18);
    // "AB" is 22 wide, so the box's last column is 20 + 22 + 2 - 1 = 43. Its last row uses the
    // font height of 26.
    EXPECT_EQ(box.right, 20 + 22 + 2 - 1);
    EXPECT_EQ(box.top, 29);
    EXPECT_EQ(box.bottom, 30 + 26 + 1 - 1);
    // Pixel (19, 50) lies in the box but left of any glyph, so it is box over background: red
    // about 0x80 of 255 and blue 200 roughly halved to 100.
    const uint32_t blended = pixels.At(19, 50);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 100, 1);
}

TEST_F(FontDrawTest, TextLongerThanTheBuffersIsDrawnInPieces)
{
    Font font;
    MakeFont(font);
    // Characters 199 (A), 200 (B) and 400 (A) are the only ones with glyphs;
    // they fall into three pieces of at most 200.
    const std::string text = std::string(199, '\x01') + "AB" + std::string(199, '\x01') + "A";
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels pixels = Frame([&] { font.DrawText(20, 30, text.c_str()); });
    // The 401 characters split into 0-199, 200-399 and 400, one draw each, even when a piece holds
    // a single glyph.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 3u);
    // Each piece starts where the pen of the one before stopped.
    EXPECT_EQ(FontTest::FindInkIn(pixels, Background, 21, 32, 29, 40).count, 64);
    EXPECT_EQ(FontTest::FindInkIn(pixels, Background, 30, 30, 38, 38).count, 64);
    // The second A starts at 20 + 10 + 12 = 42 plus its x offset of 1. B sits at 30 because the
    // \x01 characters add no advance. FindInkIn's right and bottom bounds are exclusive.
    EXPECT_EQ(FontTest::FindInkIn(pixels, Background, 43, 32, 51, 40).count, 64);
    EXPECT_EQ(FontTest::FindInk(pixels, Background).count, 3 * 64);
}

TEST_F(DrawRectTest, HalfAlphaBlendsHalfWay)
{
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels pixels =
        Frame([&] { Font::DrawRect(nullptr, 10, 20, 50, 60, 1.0f, 0.0f, 0.0f, 0.5f); });
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    // The right and bottom edges 50 and 60 are exclusive, so the ink ends at 49 and 59.
    ExpectInkRect(FontTest::FindInk(pixels, Background), 10, 20, 49, 59);
    // Alpha 0.5 is packed as 128 of 255.
    const double alpha = 128.0 / 255.0;
    const uint32_t pixel = pixels.At(30, 40);
    EXPECT_NEAR(static_cast<double>((pixel >> 16) & 0xFF), 255.0 * alpha, 1.0);
    EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
    // Blue is the background's 200 scaled by what the alpha leaves, about 99.6.
    EXPECT_NEAR(static_cast<double>(pixel & 0xFF), 200.0 * (1.0 - alpha), 1.0);
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    ExpectCacheMatchesDevice();
}

TEST_F(DrawRectTest, CornersInAnyOrderFillTheSameRectangle)
{
    const CD3DTestDevice::TPixels reference = Frame([&] { Font::DrawRect(m_pDevice, 10, 20, 50, 60, 0, 1, 0, 1); });
    // Swapped and mirrored corners must produce the same pixels byte for byte.
    const CD3DTestDevice::TPixels swapped = Frame([&] { Font::DrawRect(m_pDevice, 50, 60, 10, 20, 0, 1, 0, 1); });
    const CD3DTestDevice::TPixels mirrored = Frame([&] { Font::DrawRect(m_pDevice, 50, 20, 10, 60, 0, 1, 0, 1); });
    EXPECT_EQ(FontTest::FindInk(reference, Background).count, 40 * 40);
    EXPECT_EQ(swapped.data, reference.data);
    EXPECT_EQ(mirrored.data, reference.data);
    // Alpha 0 leaves the frame as it was cleared.
    const CD3DTestDevice::TPixels clear = Frame([&] { Font::DrawRect(m_pDevice, 10, 20, 50, 60, 0, 1, 0, 0); });
    EXPECT_EQ(FontTest::FindInk(clear, Background).count, 0);
}

TEST_F(DrawRectTest, ItsBuffersAreMadeOnceAndAgainAfterThePoolsWereDeleted)
{
    Frame([&] { Font::DrawRect(nullptr, 0, 0, 4, 4, 1, 1, 1, 1); });
    // These are the buffer counts after the first draw; the later draws must reuse these buffers.
    const size_t vertexBuffers = CVertexBufferManager::Instance()->GetSharedBuffers().size();
    const size_t indexBuffers = CIndexBufferManager::Instance()->GetSharedBuffers().size();
    for (int i = 0; i < 3; ++i)
        Frame([&] { Font::DrawRect(nullptr, 0, 0, 4, 4, 1, 1, 1, 1); });
    EXPECT_EQ(CVertexBufferManager::Instance()->GetSharedBuffers().size(), vertexBuffers);
    EXPECT_EQ(CIndexBufferManager::Instance()->GetSharedBuffers().size(), indexBuffers);

    // Releasing both managers drops the shared buffers, so the next DrawRect has to make them
    // again before it can draw its ink.
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    const TInk ink = FontTest::FindInk(Frame([&] { Font::DrawRect(nullptr, 5, 5, 9, 9, 1, 1, 1, 1); }), Background);
    // From 5 to 9 with exclusive ends the ink is 4 * 4 = 16 pixels.
    EXPECT_EQ(ink.count, 16);
}
