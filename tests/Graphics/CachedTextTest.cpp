// Text batches drawn on the test device with the program's fonts: where the
// ink lands, kerning, clipping, the buffers' growth and the one draw call.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"
#include "Utils/Log.h"

using FontTest::TInk;

namespace
{
// Fill colour of every frame; ink is always looked for against this colour.
const D3DCOLOR Background = 0x00203040;
// Opaque white text colour passed to every AddText call in these tests.
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Each test gets the base fixture's device and state cache, the program's main font, and m_Text
// already bound to that font.
class CachedTextTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // If the base set-up failed fatally, return before touching the font; gtest then skips the
        // test body.
        if (HasFatalFailure())
            return;
        // ASSERT stops the test on a failed load, since every test measures and draws with this
        // font.
        ASSERT_TRUE(m_Font.LoadFromResource("NEWFONT.FNT"));
        m_Text.SetFont(&m_Font);
    }

    // Draws the batch in a frame of its own and reads it back.
    CD3DTestDevice::TPixels Frame(CachedText& text)
    {
        CD3DTestDevice::TPixels pixels;
        // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
        // returning void; after a failed draw the test goes on with whatever pixels are returned.
        EXPECT_TRUE(FontTest::DrawFrame(m_pDevice, Background, [&] { text.Draw(); }, &pixels));
        return pixels;
    }
    TInk Ink(const CD3DTestDevice::TPixels& pixels) { return FontTest::FindInk(pixels, Background); }

    // Declared before m_Text, so it is destroyed after it and outlives the pointer SetFont stored
    // in the batch.
    GlyphFont m_Font;
    CachedText m_Text;
};
}  // namespace

TEST_F(CachedTextTest, HelloDrawsOnlyWithinItsMeasuredWidth)
{
    // Fractional on purpose, so the snap to a pixel centre shows in the ink bounds.
    const float x = 20.7f, y = 30.2f;
    const int width = m_Text.AddText("Hello", x, y, White, 1.0f);
    // AddText returns the pen width that MeasureText gives, cut to an int.
    EXPECT_EQ(width, static_cast<int>(m_Text.MeasureText("Hello", 1.0f)));
    const CD3DTestDevice::TPixels pixels = Frame(m_Text);
    FontTest::SaveScreenshot(m_pRealDevice, "cachedtext-hello");

    const TInk ink = Ink(pixels);
    ASSERT_GT(ink.count, 0);
    // The text starts at the centre of its position's pixel and its pen ends
    // the measured width further on: the pixels whose centres lie in that
    // span hold all of its ink.
    const int left = static_cast<int>(std::floor(x));
    // Worked trace: x = 20.7 snaps to 20.5, so left is 20 and the ink must start in column 21 or
    // later.
    EXPECT_GT(ink.left, left);
    EXPECT_LE(ink.right, left + width);
    EXPECT_GT(ink.top, static_cast<int>(std::floor(y)));
    EXPECT_LE(ink.bottom, static_cast<int>(std::floor(y)) + m_Font.GetLineHeight());
    // And "Hello" is wider than its first letter alone.
    CachedText first;
    first.SetFont(&m_Font);
    first.AddText("H", x, y, White, 1.0f);
    // A lone "H" at the same place ends well short: the whole word reaches more than half its
    // width further right.
    EXPECT_GT(ink.right, Ink(Frame(first)).right + width / 2);
}

TEST_F(CachedTextTest, ACyrillicStringRendersInTheRussianFont)
{
    GlyphFont russian;
    ASSERT_TRUE(russian.LoadFromResource("RUSFONT.FNT"));
    // "Привет, мир" in code page 1251.
    const std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";
    CachedText batch;
    batch.SetFont(&russian);
    const int width = batch.AddText(text, 10.0f, 100.0f, White, 1.0f);
    // Compared as floats, so the measured width here has no fractional part.
    EXPECT_EQ(batch.MeasureText(text.c_str(), 1.0f), static_cast<float>(width));
    const CD3DTestDevice::TPixels pixels = Frame(batch);
    FontTest::SaveScreenshot(m_pRealDevice, "cachedtext-cyrillic");
    // The string is 11 bytes, blank and comma included, and every one of them must produce a quad.
    EXPECT_EQ(batch.GetQuadCount(), text.size()) << "every character has a glyph";
    const TInk ink = Ink(pixels);
    ASSERT_GT(ink.count, 0);
    EXPECT_GT(ink.left, 10);
    EXPECT_LE(ink.right, 10 + width);
    // Each word has ink of its own: the blank between them stays empty.
    const int firstWord = static_cast<int>(batch.MeasureText("\xCF\xF0\xE8\xE2\xE5\xF2,", 1.0f));
    EXPECT_GT(FontTest::FindInkIn(pixels, Background, 10, 90, 10 + firstWord, 160).count, 0);
    // This box starts four pixels past the end of the first word, so ink found in it belongs to
    // the second word alone.
    EXPECT_GT(FontTest::FindInkIn(pixels, Background, 10 + firstWord + 4, 90, 10 + width, 160).count, 0);
}

TEST_F(CachedTextTest, AKernedPairIsNarrowerByTheFontsKerning)
{
    // A pair the typeface kerns, from the file itself.
    FontTest::TFontFile file;
    ASSERT_TRUE(FontTest::ReadFontFile(FontTest::ResourceBytes("NEWFONT.FNT"), &file));
    // Stays 0 if the file has no A-V record; with several, the last one wins.
    int kerning = 0;
    for (const FontTest::TKerningRecord& k : file.kerning)
        if (k.first == 'A' && k.second == 'V')
            kerning = k.amount;
    ASSERT_LT(kerning, 0) << "the typeface kerns A and V";

    for (float scale : {1.0f, 0.5f})
    {
        const float a = m_Text.MeasureText("A", scale), v = m_Text.MeasureText("V", scale);
        // Kerning is applied scaled: at 0.5 the pair loses half the file's amount.
        EXPECT_FLOAT_EQ(m_Text.MeasureText("AV", scale), a + v + kerning * scale);
    }

    // Drawn: the V of "AV" stands |kerning| pixels left of a V drawn at the
    // unkerned place.
    const float x = 30.0f, y = 60.0f;
    CachedText pair, apart;
    pair.SetFont(&m_Font);
    apart.SetFont(&m_Font);
    pair.AddText("AV", x, y, White, 1.0f);
    // Cut to an int so the separately drawn V lands on the same whole-pixel pen position the
    // unkerned pair would reach.
    const int advanceA = static_cast<int>(m_Font.GetGlyph('A')->xAdvance);
    apart.AddText("A", x, y, White, 1.0f);
    apart.AddText("V", x + static_cast<float>(advanceA), y, White, 1.0f);
    const TInk kerned = Ink(Frame(pair));
    const TInk unkerned = Ink(Frame(apart));
    // Both A's sit at the same place, so the left edges must agree exactly.
    EXPECT_EQ(kerned.left, unkerned.left);
    // Kerning is negative, so the kerned right edge lies that many columns to the left.
    EXPECT_EQ(kerned.right, unkerned.right + kerning);
}

TEST_F(CachedTextTest, TextsSnapToPixelCentresAndAlignByTheirSize)
{
    // Worked trace: 10.7 floors to 10 and 3.2 to 3, each then plus 0.5.
    const int width = m_Text.AddText("Snap", 10.7f, 3.2f, White, 1.0f);
    ASSERT_EQ(m_Text.GetEntries().size(), 1u);
    EXPECT_EQ(m_Text.GetEntries()[0].x, 10.5f);
    EXPECT_EQ(m_Text.GetEntries()[0].y, 3.5f);
    EXPECT_EQ(width, static_cast<int>(m_Text.MeasureText("Snap", 1.0f)));
    EXPECT_EQ(m_Text.GetCharCount(), 4u);
    // Adding only records entries; the buffers are built later by Prepare or the first Draw.
    EXPECT_FALSE(m_Text.IsBuilt());

    struct Case
    {
        float alignX, alignY, scale;
    };
    // Top-left, centre and bottom-right anchors, then bottom-right at half scale, where the height
    // used is the line height times 0.5.
    for (const Case& c : {Case{0, 0, 1}, Case{0.5f, 0.5f, 1}, Case{1, 1, 1}, Case{1, 1, 0.5f}})
    {
        CachedText text;
        text.SetFont(&m_Font);
        const float measured = text.MeasureText("Align", c.scale);
        text.AddTextAligned("Align", 100.0f, 100.0f, c.alignX, c.alignY, White, c.scale);
        // Example: with a measured width of 41 and alignX 0.5, x = floor(100 - 20.5) + 0.5 = 79.5.
        EXPECT_EQ(text.GetEntries()[0].x, std::floor(100.0f - measured * c.alignX) + 0.5f);
        EXPECT_EQ(text.GetEntries()[0].y,
                  std::floor(100.0f - static_cast<float>(m_Font.GetLineHeight()) * c.scale * c.alignY) + 0.5f);
        EXPECT_EQ(text.GetEntries()[0].scale, c.scale);
    }
    EXPECT_EQ(m_Text.MeasureText("", 1.0f), 0.0f);
}

TEST_F(CachedTextTest, DrawingIsOnePushOneDrawCallOnePop)
{
    // An empty batch touches nothing at all.
    m_Text.Draw();
    // Draw on an empty batch returns before any draw call, state change or texture bind.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 0u);
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTexture), 0u);

    m_Text.AddText("Two texts", 5.0f, 5.0f, White, 1.0f);
    m_Text.AddText("in one batch", 5.0f, 60.0f, White, 0.5f);
    const CD3DTestDevice::TPixels first = Frame(m_Text);
    // Two texts at different scales still share one indexed draw.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    EXPECT_TRUE(m_Text.IsBuilt());
    EXPECT_EQ(m_Text.GetQuadCount(), m_Text.GetCharCount()) << "blanks have glyphs too";
    // Depth back to zero: the state push Draw makes is matched by its pop.
    EXPECT_EQ(m_pCache->GetFrameDepth(), 0u);
    // The cache's record equals the real device state, so the pop restored everything it changed.
    ExpectCacheMatchesDevice();
    // Kept to prove that later frames reuse the same buffer.
    const auto vertices = m_Text.GetVertexBuffer();

    // Later frames only draw.
    m_pDevice->ResetCounts();
    const CD3DTestDevice::TPixels second = Frame(m_Text);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    EXPECT_EQ(m_Text.GetVertexBuffer(), vertices);
    EXPECT_TRUE(vertices->IsUploaded());
    // Same buffer, already uploaded, same pixels: nothing was rebuilt.
    EXPECT_EQ(first.data, second.data);

    // A text added after the build waits for the next Clear.
    m_Text.AddText("late", 5.0f, 120.0f, White, 1.0f);
    // The late entry is not in the built buffers, so Draw shows the first frame unchanged.
    EXPECT_EQ(Frame(m_Text).data, first.data);
    // Prepare rebuilds from all entries, so "late" now shows.
    m_Text.Prepare();
    EXPECT_NE(Frame(m_Text).data, first.data);
}

TEST_F(CachedTextTest, CharactersWithoutGlyphsCountButDrawNothing)
{
    // Two control bytes and a newline, none with a glyph in this font.
    const std::string noGlyphs = "\x01\x02\n";
    m_Text.AddText(noGlyphs, 10.0f, 10.0f, White, 1.0f);
    EXPECT_EQ(m_Text.GetCharCount(), 3u);
    EXPECT_EQ(m_Text.MeasureText(noGlyphs.c_str(), 1.0f), 0.0f);
    const TInk ink = Ink(Frame(m_Text));
    EXPECT_EQ(ink.count, 0);
    EXPECT_EQ(m_Text.GetQuadCount(), 0u);
    // Capacity follows the character count, not the quad count, so it is at least 3 although no
    // quad exists.
    EXPECT_GE(m_Text.GetCapacity(), 3u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 0u);

    // Characters without glyphs take no space between the others.
    EXPECT_EQ(m_Text.MeasureText("A\x01V", 1.0f), m_Text.MeasureText("A", 1.0f) + m_Text.MeasureText("V", 1.0f));
}

TEST_F(CachedTextTest, ABatchWithoutAUsableFontDrawsNothing)
{
    CachedText noFont;
    EXPECT_EQ(noFont.AddText("text", 1.0f, 1.0f, White, 1.0f), 0);
    GlyphFont empty;
    CachedText emptyFont;
    // A GlyphFont that loaded nothing counts as no usable font.
    emptyFont.SetFont(&empty);
    EXPECT_EQ(emptyFont.AddText("text", 1.0f, 1.0f, White, 1.0f), 0);
    EXPECT_EQ(emptyFont.AddTextAligned("text", 1.0f, 1.0f, 1.0f, 1.0f, White, 1.0f), 0);
    EXPECT_EQ(Ink(Frame(noFont)).count, 0);
    EXPECT_EQ(Ink(Frame(emptyFont)).count, 0);
    // Neither batch reached a draw call.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 0u);
}

TEST_F(CachedTextTest, TheClipRectangleDropsCharactersOnOrBeyondItsEdges)
{
    // "W" at three places around the right edge x = 100.
    const float advance = m_Font.GetGlyph('W')->xAdvance;
    struct Case
    {
        const char* what;
        float x;
        bool drawn;
    };
    // Inside ends 10 pixels short of x = 100, across puts half the advance past it, beyond starts
    // 10 pixels past it.
    const Case cases[] = {
        {"wholly inside", 100.0f - advance - 10.0f, true},
        {"across the edge", 100.0f - advance / 2, false},
        {"wholly beyond", 110.0f, false},
    };
    for (const Case& c : cases)
    {
        CachedText text;
        text.SetFont(&m_Font);
        text.SetClipRect(0, 0, 100, 200);
        text.AddText("W", c.x, 20.0f, White, 1.0f);
        const TInk ink = Ink(Frame(text));
        // A glyph crossing the edge is dropped whole, not cut at the edge.
        EXPECT_EQ(text.GetQuadCount(), c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(ink.count > 0, c.drawn) << c.what;
    }

    // A quad across the edge stays when it lies wholly in the outer rectangle.
    CachedText outer;
    outer.SetFont(&m_Font);
    outer.SetClipRect(0, 0, 100, 200);
    // With an outer rectangle set, a quad across the inner edge is kept when it lies wholly inside
    // the outer one.
    outer.SetOuterClipRect(0, 0, 256, 256);
    outer.AddText("W", 100.0f - advance / 2, 20.0f, White, 1.0f);
    outer.AddText("W", 100.0f - advance / 2, 230.0f, White, 1.0f);
    // Prepare rebuilds the quads under the current clip settings.
    outer.Prepare();
    EXPECT_EQ(outer.GetQuadCount(), 1u) << "the second crosses the outer bottom edge as well";

    // Clipping off again (left = INT_MIN) draws everything.
    outer.SetClipRect(INT_MIN, 0, 0, 0);
    // Rebuilt again so that turning clipping off takes effect.
    outer.Prepare();
    EXPECT_EQ(outer.GetQuadCount(), 2u);
}

TEST_F(CachedTextTest, BuffersGrowByAThousandCharactersAndAreReused)
{
    m_Text.AddText(std::string(10, 'x'), 0.0f, 0.0f, White, 1.0f);
    m_Text.Prepare();
    // Worked number: 10 characters plus a growth step of 1000 gives 1010.
    EXPECT_EQ(m_Text.GetCapacity(), 1010u);
    // Four vertices of 28 bytes per character: 1010 * 112 = 113120 bytes; indices are 6 per
    // character at 2 bytes each, 12120 bytes.
    EXPECT_EQ(m_Text.GetVertexBuffer()->GetSize(), 1010u * 4 * 28);
    EXPECT_EQ(m_Text.GetIndexBuffer()->GetSize(), 1010u * 6 * 2);
    const auto vertices = m_Text.GetVertexBuffer();

    m_Text.Clear();
    m_Text.AddText(std::string(1010, 'x'), 0.0f, 0.0f, White, 0.01f);
    m_Text.Prepare();
    // 1010 characters exactly fill the capacity, so the buffer is kept.
    EXPECT_EQ(m_Text.GetVertexBuffer(), vertices) << "1010 characters fit";

    m_Text.Clear();
    m_Text.AddText(std::string(1011, 'x'), 0.0f, 0.0f, White, 0.01f);
    m_Text.Prepare();
    // 1011 + 1000 = 2011, which needs a new vertex buffer.
    EXPECT_EQ(m_Text.GetCapacity(), 2011u);
    EXPECT_NE(m_Text.GetVertexBuffer(), vertices);

    // The index pattern: two triangles per quad over its four corners.
    m_Text.GetIndexBuffer()->Update();
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(m_Text.GetIndexBuffer()->Lock(false));
    // The first two quads and the last one, whose first vertex index is 2010 * 4 = 8040.
    for (uint32_t quad : {0u, 1u, 2010u})
    {
        const uint16_t first = static_cast<uint16_t>(quad * 4);
        const std::vector<uint16_t> expected = {first, uint16_t(first + 1), uint16_t(first + 2),
                                                uint16_t(first + 2), uint16_t(first + 3), first};
        EXPECT_EQ(std::vector<uint16_t>(pIndices + quad * 6, pIndices + quad * 6 + 6), expected) << quad;
    }
}

TEST_F(CachedTextTest, TextBeyondTheSixteenBitIndexRangeIsCutNotOverrun)
{
    // Log length before the test, so only messages written by it are searched.
    const size_t logStart = g_Log.GetText().size();
    m_Text.AddText(std::string(12000, 'i'), 0.0f, 0.0f, White, 0.01f);
    m_Text.AddText(std::string(8000, 'i'), 0.0f, 10.0f, White, 0.01f);
    // 12000 + 8000 = 20000 characters, more than MaxCharacters.
    EXPECT_EQ(m_Text.GetCharCount(), 20000u);
    CD3DTestDevice::TPixels pixels = Frame(m_Text);
    // Capacity is capped at MaxCharacters instead of growing to the character count plus 1000.
    EXPECT_EQ(m_Text.GetCapacity(), CachedText::MaxCharacters);
    EXPECT_EQ(m_Text.GetQuadCount(), CachedText::MaxCharacters);
    EXPECT_EQ(m_Text.GetVertexBuffer()->GetSize(), CachedText::MaxCharacters * 4 * 28);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 1u);
    // 16384 quads of four vertices use indices 0 to 65535, the whole 16-bit range.
    EXPECT_NE(g_Log.GetText().find("only the first 16384 are drawn", logStart), std::string::npos);

    // A later, smaller batch in the same object is drawn whole again.
    m_Text.Clear();
    m_Text.AddText("short", 0.0f, 0.0f, White, 1.0f);
    pixels = Frame(m_Text);
    // After Clear the cap no longer applies: all five characters get quads.
    EXPECT_EQ(m_Text.GetQuadCount(), 5u);
}

TEST_F(CachedTextTest, PointFilteringCopiesTexelsAtTwiceTheSize)
{
    // At scale 2 a point-filtered texel covers two pixels side by side; a
    // linearly filtered one blends into its neighbours.
    auto pairsDiffer = [&](bool point) {
        CachedText text;
        text.SetFont(&m_Font);
        if (point)
            text.SetPointFiltering();
        text.AddText("O", 40.0f, 40.0f, White, 2.0f);
        const CD3DTestDevice::TPixels pixels = Frame(text);
        // First column of the pairs, from the glyph's offset doubled by scale 2; stepping by two
        // from there, each pair should cover one texel.
        const int left = static_cast<int>(40.5f + m_Font.GetGlyph('O')->xOffset * 2 - 0.5f) + 1;
        int differing = 0;
        for (UINT y = 0; y < pixels.height; ++y)
            for (int x = left; x + 1 < static_cast<int>(pixels.width); x += 2)
                differing += pixels.At(static_cast<UINT>(x), y) != pixels.At(static_cast<UINT>(x + 1), y);
        return differing;
    };
    EXPECT_EQ(pairsDiffer(true), 0);
    EXPECT_GT(pairsDiffer(false), 0);
    CachedText text;
    // A new batch filters linearly until SetPointFiltering is called.
    EXPECT_TRUE(text.IsLinearFilter());
    text.SetPointFiltering();
    EXPECT_FALSE(text.IsLinearFilter());
}

TEST_F(CachedTextTest, ABatchSurvivesADeviceResetWithoutBeingRebuilt)
{
    m_Text.AddText("Reset", 20.0f, 20.0f, White, 1.0f);
    const CD3DTestDevice::TPixels before = Frame(m_Text);
    ASSERT_TRUE(ResetThroughCache());
    // Still built after the reset, so the frame after it draws from the same buffers.
    EXPECT_TRUE(m_Text.IsBuilt());
    const CD3DTestDevice::TPixels after = Frame(m_Text);
    EXPECT_EQ(after.data, before.data);
    EXPECT_TRUE(m_Text.IsBuilt());
}

TEST_F(CachedTextTest, AFontWhoseImageDidNotLoadDrawsNothing)
{
    // A font whose texture D3DX could not make keeps no glyphs of it:
    // without the texture they would be drawn as solid boxes.
    FontTest::TFontFile file;
    // A 16 x 16 texture with only 64 bytes of image data and a single glyph for 'A'.
    file.lineHeight = 12;
    file.textureWidth = 16;
    file.textureHeight = 16;
    file.glyphs.push_back({'A', 0, 0, 0, 0, 8, 10, 9});
    file.texture = std::string(64, '\x5A');
    const std::string bytes = FontTest::WriteFontFile(file);
    GlyphFont broken;
    // The load reports failure, and neither the glyph nor the texture is kept.
    ASSERT_FALSE(broken.LoadFromMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(broken.GetGlyph('A'), nullptr);
    ASSERT_EQ(broken.GetTexture(), nullptr);

    CachedText text;
    text.SetFont(&broken);
    // No glyph means nothing to measure, so the width is 0.
    EXPECT_EQ(text.AddText("AAA", 20.0f, 20.0f, White, 1.0f), 0) << "nothing to measure either";
    const TInk ink = Ink(Frame(text));
    EXPECT_EQ(ink.count, 0);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive), 0u);
}
