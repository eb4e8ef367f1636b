#pragma once
// The program's binary glyph-font file ("fnt0"), as written by the generator.
// Every field is written byte by byte in little-endian order, so the file does
// not depend on this machine's struct layout.
#include <cstdint>
#include <vector>

struct SGlyphRecord
{
	uint8_t code;       // 8-bit character code in the font's code page
	int32_t xOffset;    // pen position to the glyph's left edge
	int32_t yOffset;    // top of the text line to the glyph's top edge
	int32_t x, y;       // top-left corner in the texture
	int32_t width, height;
	int32_t xAdvance;
};

struct SKerningRecord
{
	uint16_t first, second; // UTF-16 code units, whatever the glyph codes are
	int32_t amount;         // added to the pen advance between the two
};

struct SGlyphFontFile
{
	int32_t lineHeight = 0;
	int32_t textureWidth = 0, textureHeight = 0;
	std::vector<SGlyphRecord> glyphs;
	std::vector<SKerningRecord> kerning;
	std::vector<uint8_t> texture; // a whole image file that D3DX reads from memory
};

// Offsets and sizes of the layout, shared with nothing else on purpose: the
// checker spells them out again by itself.
enum : uint32_t
{
	GLYPH_FONT_HEADER_SIZE = 32,
	GLYPH_FONT_GLYPH_SIZE = 32,
	GLYPH_FONT_KERNING_SIZE = 8,
};

std::vector<uint8_t> SerializeGlyphFont(const SGlyphFontFile& font);
