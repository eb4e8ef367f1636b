/*
 * Turns an SGlyphFontFile into file bytes: a header, a fixed-size record per glyph, one per
 * kerning pair, then the texture image unchanged. The Put helpers append each integer low byte
 * first, so the output is the same on any machine.
 */
#include "GlyphFontFile.h"

namespace
{
void PutU8(std::vector<uint8_t>& out, uint8_t v)
{
	out.push_back(v);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
	out.push_back((uint8_t)v);
	out.push_back((uint8_t)(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		out.push_back((uint8_t)(v >> (8 * i)));
}

// The cast keeps the two's-complement bits, so -1 is written as FF FF FF FF.
void PutI32(std::vector<uint8_t>& out, int32_t v)
{
	PutU32(out, (uint32_t)v);
}
} // namespace

std::vector<uint8_t> SerializeGlyphFont(const SGlyphFontFile& font)
{
	std::vector<uint8_t> out;
	out.reserve(GLYPH_FONT_HEADER_SIZE + GLYPH_FONT_GLYPH_SIZE * font.glyphs.size() +
		GLYPH_FONT_KERNING_SIZE * font.kerning.size() + font.texture.size());

	// Header. The digit after the magic says the glyph codes are 8-bit ("0");
	// "1" would make them UTF-16 code units.
	for (char c : {'f', 'n', 't', '0', '0'})
		PutU8(out, (uint8_t)c);
	// Pads the five magic bytes to eight: 8 + six 4-byte fields = 32, the header size.
	for (int i = 0; i < 3; ++i)
		PutU8(out, 0);
	PutI32(out, font.lineHeight);
	PutI32(out, font.textureWidth);
	PutI32(out, font.textureHeight);
	PutU32(out, (uint32_t)font.texture.size());
	PutU32(out, (uint32_t)font.glyphs.size());
	PutU32(out, (uint32_t)font.kerning.size());

	for (const SGlyphRecord& g : font.glyphs)
	{
		PutU8(out, g.code);
		// Padding makes each glyph record 4 + 7 × 4 = 32 bytes.
		for (int i = 0; i < 3; ++i)
			PutU8(out, 0);
		PutI32(out, g.xOffset);
		PutI32(out, g.yOffset);
		PutI32(out, g.x);
		PutI32(out, g.y);
		PutI32(out, g.width);
		PutI32(out, g.height);
		PutI32(out, g.xAdvance);
	}

	for (const SKerningRecord& k : font.kerning)
	{
		// 2 + 2 + 4 = 8 bytes per pair.
		PutU16(out, k.first);
		PutU16(out, k.second);
		PutI32(out, k.amount);
	}

	out.insert(out.end(), font.texture.begin(), font.texture.end());
	return out;
}
