// The bitmap font that every screen of the program draws with: one texture
// and a table of 256 glyphs indexed by the 8-bit character code, with the
// kerning of character pairs. Loaded from the binary glyph-font file
// ("fnt0"), from disk or from an RCDATA resource of the program.
//
// The file (little-endian, integers 32-bit unless noted):
//   header (32 bytes)  "fnt0", code width digit ('1': glyph codes are UTF-16
//                      code units, else 8-bit), 3 bytes padding, line height,
//                      texture width, texture height, texture bytes, glyph
//                      count, kerning count
//   glyphs (32 bytes)  code (1 or 2 bytes, padded to 4), x offset, y offset,
//                      x, y, width, height (texture pixels), x advance
//   kerning (8 bytes)  first, second (UTF-16 code units), amount
//   texture            an image file D3DX reads from memory (32-bit TGA)
//
// The texture is in the managed pool: it survives a device reset.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class GlyphFont
{
public:
    struct Glyph
    {
        // Added to the pen advance when this glyph is followed by the key.
        std::map<uint8_t, int32_t> kerning;
        bool exists = false;
        // Texture coordinates: top-left, top-right, bottom-right, bottom-left.
        std::vector<std::pair<float, float>> corners;
        float width = 0.0f;
        float height = 0.0f;
        float du = 0.0f;
        float dv = 0.0f;
        float xOffset = 0.0f;
        float yOffset = 0.0f;
        float xAdvance = 0.0f;
    };

    struct KerningPair
    {
        uint16_t first;
        uint16_t second;
        int32_t amount;
    };

    static constexpr size_t HeaderSize = 32;
    static constexpr size_t GlyphRecordSize = 32;
    static constexpr size_t KerningRecordSize = 8;

    GlyphFont() = default;
    ~GlyphFont();
    GlyphFont(const GlyphFont&) = delete;
    GlyphFont& operator=(const GlyphFont&) = delete;

    // Parses a whole font file image and makes its texture on the render-state
    // cache's device. Data whose counts, sizes or offsets do not fit in it is
    // refused with one log line before anything changes, and an image that
    // does not make a texture leaves the font as it was too. A second font
    // loaded into the same object replaces the glyphs and pairs it names.
    bool LoadFromMemory(const void* pData, size_t size);
    // A file relative to the current folder; false when it cannot be read.
    bool LoadFromFile(const char* path);
    // An RCDATA resource of the program (names compare without case); false
    // when it is missing or does not load as a font.
    bool LoadFromResource(std::string name);

    int GetLineHeight() const { return lineHeight; }
    // The glyph of a character, or null when it has none (also for a font
    // that never loaded a glyph table).
    const Glyph* GetGlyph(unsigned char c) const;
    // The kerning amount between two characters (0 when none).
    int32_t GetKerning(unsigned char first, unsigned char second) const;
    bool HasGlyphs() const { return !glyphs.empty(); }
    IDirect3DTexture9* GetTexture() const { return texture; }
    const std::vector<KerningPair>& GetKerningPairs() const { return kerningPairs; }

private:
    IDirect3DTexture9* texture = nullptr;
    std::vector<Glyph> glyphs;
    std::vector<KerningPair> kerningPairs;
    int32_t lineHeight = 0;
};
