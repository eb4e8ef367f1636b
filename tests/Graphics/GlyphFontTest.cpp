// Loading glyph fonts: the program's own fonts against a reader of the tests,
// and damaged, truncated and hostile files, which must be refused cleanly.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "Graphics/GlyphFont.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

using FontTest::TFontFile;

namespace
{
// The fonts the test program carries as resources, each of which the first test reads with the
// tests' own reader and loads through GlyphFont.
const char* const ProgramFonts[] = {"NEWFONT.FNT", "RUSFONT.FNT", "SMALLFONT.FNT"};

// A small valid font: 8-bit codes (or UTF-16 when wide), a 16 x 16 white
// texture with full alpha.
TFontFile SmallFont(bool wide)
{
    TFontFile font;
    font.wide = wide;
    font.lineHeight = 12;
    font.textureWidth = 16;
    font.textureHeight = 16;
    font.texture = FontTest::MakeTga(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    return font;
}

// Counts the newline characters in the log text written after offset start. The tests take the
// log's size just before a load and expect one line per refused load; start must come from an
// earlier GetText().size(), since substr throws for an offset past the end.
int LogLines(size_t start)
{
    const std::string text = g_Log.GetText().substr(start);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// Adds nothing to CGraphicsTest, so every test here gets the cache bound to the counting device
// and the device reset to its default states.
class GlyphFontTest : public CGraphicsTest
{
};
}  // namespace

// Each program font is read twice, by the tests' own reader and by GlyphFont, and every value
// GlyphFont reports is compared with the file's records; the file must be 8-bit.
TEST_F(GlyphFontTest, TheProgramsFontsLoadAsTheirFilesSay)
{
    for (const char* name : ProgramFonts)
    {
        const std::string bytes = FontTest::ResourceBytes(name);
        TFontFile file;
        ASSERT_TRUE(FontTest::ReadFontFile(bytes, &file)) << name;
        ASSERT_FALSE(file.wide) << name;

        // Both totals are taken before the load so that the differences below isolate this one
        // font: each total must grow by exactly its texture's size.
        const unsigned loadedBefore = m_pCache->GetLoadedTextureMemory();
        const unsigned totalBefore = m_pCache->GetTotalMemory();
        GlyphFont font;
        // Resource names compare without regard to case.
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(font.LoadFromResource(lower)) << name;

        EXPECT_EQ(font.GetLineHeight(), file.lineHeight) << name;
        ASSERT_NE(font.GetTexture(), nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(static_cast<int>(desc.Width), file.textureWidth) << name;
        EXPECT_EQ(static_cast<int>(desc.Height), file.textureHeight) << name;
        EXPECT_EQ(font.GetTexture()->GetLevelCount(), 1u);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        const unsigned textureBytes = CStateManager::GetTextureMemorySize(font.GetTexture());
        EXPECT_GT(textureBytes, 0u);
        EXPECT_EQ(m_pCache->GetLoadedTextureMemory() - loadedBefore, textureBytes);
        EXPECT_EQ(m_pCache->GetTotalMemory() - totalBefore, textureBytes);

        // Every record lands on its code with the texture's proportions.
        std::map<int, const FontTest::TGlyphRecord*> records;
        // A later record with the same code replaces an earlier one in the map, so a code is
        // compared against its last record.
        for (const FontTest::TGlyphRecord& record : file.glyphs)
            records[record.code] = &record;
        // Only the 256 8-bit codes are probed, and a glyph must exist exactly where the file has a
        // record, neither more nor fewer.
        for (int code = 0; code < 256; ++code)
        {
            const GlyphFont::Glyph* glyph = font.GetGlyph(static_cast<unsigned char>(code));
            const auto it = records.find(code);
            ASSERT_EQ(glyph != nullptr, it != records.end()) << name << " code " << code;
            if (!glyph)
                continue;
            const FontTest::TGlyphRecord& r = *it->second;
            const float w = static_cast<float>(file.textureWidth), h = static_cast<float>(file.textureHeight);
            EXPECT_EQ(glyph->width, static_cast<float>(r.width));
            EXPECT_EQ(glyph->height, static_cast<float>(r.height));
            EXPECT_EQ(glyph->xOffset, static_cast<float>(r.xOffset));
            EXPECT_EQ(glyph->yOffset, static_cast<float>(r.yOffset));
            EXPECT_EQ(glyph->xAdvance, static_cast<float>(r.xAdvance));
            // du and dv are the glyph's size as a fraction of the texture; e.g. a glyph 10 texels
            // wide on a 256-wide texture gives du = 10 / 256 = 0.0390625.
            EXPECT_FLOAT_EQ(glyph->du, r.width / w);
            EXPECT_FLOAT_EQ(glyph->dv, r.height / h);
            ASSERT_EQ(glyph->corners.size(), 4u);
            const float u = r.x / w, v = r.y / h;
            // Expected corners in order top-left, top-right, bottom-right, bottom-left, starting
            // from the record's texel position scaled into 0..1.
            const std::vector<std::pair<float, float>> corners = {
                {u, v}, {u + glyph->du, v}, {u + glyph->du, v + glyph->dv}, {u, v + glyph->dv}};
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_FLOAT_EQ(glyph->corners[i].first, corners[i].first) << name << " code " << code;
                EXPECT_FLOAT_EQ(glyph->corners[i].second, corners[i].second) << name << " code " << code;
            }
        }

        // Kerning pairs of plain ASCII characters are found whatever the
        // system code page is.
        int asciiPairs = 0;
        for (const FontTest::TKerningRecord& k : file.kerning)
        {
            // Codes 0x80 and above are skipped because which byte they become depends on the code
            // page; only ASCII pairs are looked up.
            if (k.first >= 0x80 || k.second >= 0x80)
                continue;
            ++asciiPairs;
            EXPECT_EQ(font.GetKerning(static_cast<unsigned char>(k.first), static_cast<unsigned char>(k.second)),
                      k.amount)
                << name;
        }
        EXPECT_GT(asciiPairs, 0) << name << " has kerning from its typeface";
        // The pair list keeps every record of the file, including the pairs not compared above.
        EXPECT_EQ(font.GetKerningPairs().size(), file.kerning.size());
    }
}

TEST_F(GlyphFontTest, FilesAndResourcesThatAreMissingLoadNothing)
{
    // Relative names below resolve inside a fresh folder, so missing.fnt cannot be present by
    // accident.
    FontTest::CFolder folder("glyphfont-missing");
    GlyphFont font;
    EXPECT_FALSE(font.LoadFromResource("NOSUCHFONT.FNT"));
    EXPECT_FALSE(font.LoadFromFile("missing.fnt"));
    EXPECT_FALSE(font.HasGlyphs());
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetGlyph('A'), nullptr) << "a font without a table has no glyphs";
    EXPECT_EQ(font.GetKerning('A', 'V'), 0);

    // The same bytes load from a file as from the resource.
    ASSERT_TRUE(folder.Write("NewFont.fnt", FontTest::ResourceBytes("NEWFONT.FNT")));
    // The same object is loaded after its two failed loads, so a failure must leave it able to
    // load again.
    ASSERT_TRUE(font.LoadFromFile("NewFont.fnt"));
    GlyphFont fromResource;
    ASSERT_TRUE(fromResource.LoadFromResource("NEWFONT.FNT"));
    EXPECT_EQ(font.GetGlyph('W')->xAdvance, fromResource.GetGlyph('W')->xAdvance);
}

TEST_F(GlyphFontTest, AResourceThatIsNotAFontReportsFailure)
{
    // Only log text written from here on is counted, so lines from setup or earlier tests do not
    // matter.
    const size_t logStart = g_Log.GetText().size();
    GlyphFont font;
    EXPECT_FALSE(font.LoadFromResource("BROKEN.FNT"));
    EXPECT_EQ(LogLines(logStart), 1) << g_Log.GetText().substr(logStart);
    EXPECT_EQ(font.GetTexture(), nullptr);
}

TEST_F(GlyphFontTest, TruncatedFontsAreRefusedWithOneLogLineAndChangeNothing)
{
    const std::string bytes = FontTest::ResourceBytes("SMALLFONT.FNT");
    TFontFile file;
    ASSERT_TRUE(FontTest::ReadFontFile(bytes, &file));
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    const float advance = font.GetGlyph('A')->xAdvance;
    IDirect3DTexture9* pTexture = font.GetTexture();

    // Every length short of the whole file: inside the header, the glyph
    // records, the kerning records and the image.
    std::vector<size_t> lengths;
    // Every length from 0 to 40 covers each cut inside the 32-byte header and the first bytes of
    // the first glyph record.
    for (size_t length = 0; length <= 40; ++length)
        lengths.push_back(length);
    // The tests' layout: a 32-byte header, 32 bytes per glyph record and 8 per kerning record,
    // then the image; e.g. 95 glyphs and 10 pairs give 32 + 3040 + 80 = 3152.
    const size_t recordsEnd = 32 + 32 * file.glyphs.size() + 8 * file.kerning.size();
    // A step of 97, which no record size divides, makes the cuts fall at changing offsets within
    // records and image.
    for (size_t length = 41; length < bytes.size(); length += 97)
        lengths.push_back(length);
    // Cuts just before, at and just after the start of the image, and one that drops only the last
    // byte.
    for (size_t length : {recordsEnd - 1, recordsEnd, recordsEnd + 1, bytes.size() - 1})
        lengths.push_back(length);

    for (size_t length : lengths)
    {
        // A copy of exactly that length, so that a read past it is caught.
        const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const size_t logStart = g_Log.GetText().size();
        // An empty cut passes nullptr with size zero, so a null buffer of length 0 must be refused
        // like any other short one.
        EXPECT_FALSE(font.LoadFromMemory(cut.empty() ? nullptr : cut.data(), cut.size())) << length;
        EXPECT_EQ(LogLines(logStart), 1) << length;
        // The font loaded from the whole file must come through every refused load unchanged,
        // checked by one glyph's advance and the texture pointer.
        EXPECT_EQ(font.GetGlyph('A')->xAdvance, advance) << length;
        EXPECT_EQ(font.GetTexture(), pTexture) << length;
    }
}

TEST_F(GlyphFontTest, HostileHeadersAreRefusedBeforeAnythingIsRead)
{
    TFontFile tiny = SmallFont(false);
    // One glyph makes a valid file whose header fields each case below corrupts.
    tiny.glyphs.push_back({'A', 0, 0, 0, 0, 4, 4, 5});
    const std::string valid = FontTest::WriteFontFile(tiny);
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // Each case overwrites one 32-bit header field at the given offset. The overflow cases wrap
    // when multiplied by the record size: 0x08000001 glyphs × 32 bytes is 0x100000020, which is
    // 0x20 in 32 bits, one record; 0x20000001 pairs × 8 bytes wraps to 8. 0xFFFFFFF0 read as a
    // signed height is -16.
    const Case cases[] = {
        {"texture bytes beyond the data", 20, 0xFFFFFFFFu},
        {"glyph count beyond the data", 24, 0xFFFFFFFFu},
        {"kerning count beyond the data", 28, 0xFFFFFFFFu},
        {"glyph count whose bytes overflow 32 bits", 24, 0x08000001u},
        {"kerning count whose bytes overflow 32 bits", 28, 0x20000001u},
        {"glyph count one too many", 24, 2},
        {"texture bytes one too many", 20, static_cast<uint32_t>(tiny.texture.size() + 1)},
        {"zero texture width", 12, 0},
        {"negative texture height", 16, 0xFFFFFFF0u},
    };
    for (const Case& c : cases)
    {
        std::string bytes = valid;
        // Stores the value low byte first, little-endian.
        for (int i = 0; i < 4; ++i)
            bytes[c.offset + i] = static_cast<char>(c.value >> (8 * i));
        const std::vector<char> copy(bytes.begin(), bytes.end());
        GlyphFont font;
        const size_t logStart = g_Log.GetText().size();
        EXPECT_FALSE(font.LoadFromMemory(copy.data(), copy.size())) << c.what;
        EXPECT_EQ(LogLines(logStart), 1) << c.what;
        // A fresh font refused at its header must hold no glyphs at all.
        EXPECT_FALSE(font.HasGlyphs()) << c.what;
    }

    // A wrong magic is refused too.
    std::string wrongMagic = valid;
    // Only byte 3 changes, so everything after the magic is still valid.
    wrongMagic[3] = '1';
    GlyphFont font;
    EXPECT_FALSE(font.LoadFromMemory(wrongMagic.data(), wrongMagic.size()));
    EXPECT_FALSE(font.HasGlyphs());
}

TEST_F(GlyphFontTest, AFontWhoseImageIsRefusedLeavesTheFontAsItWas)
{
    // Records that would change everything, over an image D3DX cannot read.
    TFontFile garbage = SmallFont(false);
    garbage.lineHeight = 40;
    garbage.glyphs.push_back({'A', 0, 0, 0, 0, 4, 4, 99});
    garbage.glyphs.push_back({'Z', 0, 0, 0, 0, 4, 4, 98});
    garbage.kerning.push_back({'A', 'Z', -3});
    // 64 bytes of one repeated value in place of the TGA, so the header and records parse but the
    // image is refused.
    garbage.texture = std::string(64, '\x5A');
    const std::string garbageBytes = FontTest::WriteFontFile(garbage);

    // Once on an empty font and once on a loaded one: both must come through the refused load
    // exactly as they were.
    for (const char* before : {"", "SMALLFONT.FNT"})
    {
        GlyphFont font;
        if (*before)
        {
            ASSERT_TRUE(font.LoadFromResource(before));
        }
        const bool bHadGlyphs = font.HasGlyphs();
        const int lineHeight = font.GetLineHeight();
        const float advance = bHadGlyphs ? font.GetGlyph('A')->xAdvance : 0.0f;
        const bool bHadZ = bHadGlyphs && font.GetGlyph('Z') != nullptr;
        const size_t pairs = font.GetKerningPairs().size();
        // Taken before, so the garbage file's A-Z pair of -3 must not show up after the refused
        // load.
        const int32_t kerning = font.GetKerning('A', 'Z');
        IDirect3DTexture9* pTexture = font.GetTexture();

        const size_t logStart = g_Log.GetText().size();
        EXPECT_FALSE(font.LoadFromMemory(garbageBytes.data(), garbageBytes.size())) << before;
        EXPECT_EQ(LogLines(logStart), 1) << before;
        EXPECT_EQ(font.HasGlyphs(), bHadGlyphs) << before;
        EXPECT_EQ(font.GetLineHeight(), lineHeight) << before;
        if (bHadGlyphs)
        {
            EXPECT_EQ(font.GetGlyph('A')->xAdvance, advance) << before;
            EXPECT_EQ(font.GetGlyph('Z') != nullptr, bHadZ) << before;
        }
        EXPECT_EQ(font.GetKerningPairs().size(), pairs) << before;
        EXPECT_EQ(font.GetKerning('A', 'Z'), kerning) << before;
        EXPECT_EQ(font.GetTexture(), pTexture) << before;
    }
}

TEST_F(GlyphFontTest, RandomDamageNeverReadsOutsideTheData)
{
    const std::string original = FontTest::ResourceBytes("SMALLFONT.FNT");
    TFontFile file;
    ASSERT_TRUE(FontTest::ReadFontFile(original, &file));
    const size_t recordsEnd = 32 + 32 * file.glyphs.size() + 8 * file.kerning.size();
    // A fixed seed makes every run damage the same bytes, so a failure repeats.
    SeedRandom(9);
    for (int round = 0; round < 300; ++round)
    {
        // Damage in the header and the records, where the counts and sizes
        // are; every third round a header of random counts over random data.
        std::string bytes = original.substr(0, recordsEnd + 18 + (round % 7) * 200);
        if (round % 3 == 0)
        {
            // Starts at byte 4, so the magic stays intact and the load goes on to the counts.
            for (size_t i = 4; i < 32; ++i)
                bytes[i] = static_cast<char>(RandomInt(0, 255));
            for (size_t i = 32; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(RandomInt(0, 255));
        }
        else
        {
            // One to eight random bytes inside the header and records, never in the magic or the
            // image.
            for (int hits = RandomInt(1, 8); hits > 0; --hits)
                bytes[static_cast<size_t>(RandomInt(4, static_cast<int>(recordsEnd) - 1))] =
                    static_cast<char>(RandomInt(0, 255));
        }
        const std::vector<char> copy(bytes.begin(), bytes.end());
        GlyphFont font;
        // Each round uses a new font, so a load must report success exactly when it leaves a
        // texture behind.
        EXPECT_EQ(font.LoadFromMemory(copy.data(), copy.size()), font.GetTexture() != nullptr);
        // Whatever the font holds must be usable.
        for (int c = 0; c < 256; ++c)
        {
            const GlyphFont::Glyph* glyph = font.GetGlyph(static_cast<unsigned char>(c));
            // Any glyph the font keeps, from a damaged file or not, has its four corners.
            EXPECT_TRUE(!glyph || glyph->corners.size() == 4u) << c;
        }
    }
}

TEST_F(GlyphFontTest, WideCodesBecomeCharactersOfTheAnsiCodePage)
{
    // Code units the ANSI code page has no single character for (U+4E00 is
    // in none of the 8-bit code pages) are left out: they must not land on
    // "?" and overwrite its glyph.
    TFontFile wide = SmallFont(true);
    wide.glyphs.push_back({'A', 1, 2, 0, 0, 4, 5, 6});
    wide.glyphs.push_back({'?', 0, 0, 8, 8, 3, 3, 7});
    // A glyph with advance 99 that would replace the "?" glyph if unmapped codes were turned into
    // "?".
    wide.glyphs.push_back({0x4E00, 0, 0, 4, 4, 2, 2, 99});
    wide.kerning.push_back({'A', '?', -2});
    wide.kerning.push_back({'A', 0x4E00, -5});
    wide.kerning.push_back({0x4E00, 'A', -6});
    const std::string bytes = FontTest::WriteFontFile(wide);
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    ASSERT_NE(font.GetGlyph('A'), nullptr);
    EXPECT_EQ(font.GetGlyph('A')->xAdvance, 6.0f);
    EXPECT_EQ(font.GetGlyph('A')->xOffset, 1.0f);
    ASSERT_NE(font.GetGlyph('?'), nullptr);
    EXPECT_EQ(font.GetGlyph('?')->xAdvance, 7.0f);
    EXPECT_EQ(font.GetKerning('A', '?'), -2);
    // Zero shows that the pair starting with U+4E00 did not become a "?"-A pair.
    EXPECT_EQ(font.GetKerning('?', 'A'), 0);
    EXPECT_EQ(font.GetKerningPairs().size(), 3u) << "the records themselves are all kept";

    // Any digit but "1" means 8-bit codes.
    for (char digit : {'0', '2', 'x'})
    {
        TFontFile narrow = SmallFont(false);
        narrow.glyphs.push_back({0xC4, 0, 0, 0, 0, 4, 4, 9});
        std::string narrowBytes = FontTest::WriteFontFile(narrow);
        // Byte 4 holds the digit that selects wide codes; here it is overwritten with each non-"1"
        // value.
        narrowBytes[4] = digit;
        GlyphFont narrowFont;
        ASSERT_TRUE(narrowFont.LoadFromMemory(narrowBytes.data(), narrowBytes.size())) << digit;
        ASSERT_NE(narrowFont.GetGlyph(0xC4), nullptr) << digit;
        // 0xC4 stays one 8-bit character in each case.
        EXPECT_EQ(narrowFont.GetGlyph(0xC4)->xAdvance, 9.0f);
    }
}

TEST_F(GlyphFontTest, ASecondFontReplacesOnlyTheGlyphsItNames)
{
    GlyphFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    const float advanceB = font.GetGlyph('B')->xAdvance;
    TFontFile patch = SmallFont(false);
    patch.glyphs.push_back({'A', 0, 0, 0, 0, 4, 4, 77});
    const std::string bytes = FontTest::WriteFontFile(patch);
    // The patch's A has advance 77, line height 12 and a 16 × 16 texture.
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(font.GetGlyph('A')->xAdvance, 77.0f);
    EXPECT_EQ(font.GetGlyph('B')->xAdvance, advanceB);
    // The second load's line height replaces the first font's.
    EXPECT_EQ(font.GetLineHeight(), 12);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u) << "the new texture replaced the old one";
}
