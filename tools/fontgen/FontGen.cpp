// Makes the program's glyph fonts from a TrueType typeface: every character
// of a code page's chosen set is rendered anti-aliased by FreeType, packed into
// one texture whose alpha is the coverage, and written with the typeface's own
// kerning as a "fnt0" file, plus a PNG picture of each texture to look at.
//
//   fontgen [--typeface <file.ttf>] <output folder>
//
// The same typeface and FreeType give the same bytes on every run.
#include "AtlasPacker.h"
#include "CodePage.h"
#include "GlyphFontFile.h"
#include "TgaImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const char* const DEFAULT_TYPEFACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct SCodeRange
{
	int first, last; // 8-bit codes, inclusive
};

struct SFontDesc
{
	const char* fileName;
	const char* codePage;
	// Pixels per em. The program scales its fonts to its own text sizes
	// (about 15 pixels a line at 768 lines, 1.5 times that for the loading
	// text) with bilinear filtering and no mipmaps, so the large fonts are
	// drawn at a third to a half of their size and must not be much larger;
	// the overlay's font is drawn unscaled with point sampling.
	int pixelsPerEm;
	std::vector<SCodeRange> codes;
};

// Code page 1252: printable ASCII, the Latin-1 letters (German and French
// included), the French Œ œ Ÿ, guillemets, no-break space, typographic
// apostrophe, ellipsis, dashes and the degree sign.
const std::vector<SCodeRange> WESTERN_CODES = {
	{0x20, 0x7E}, {0x85, 0x85}, {0x8C, 0x8C}, {0x92, 0x92}, {0x96, 0x97}, {0x9C, 0x9C}, {0x9F, 0x9F},
	{0xA0, 0xA0}, {0xAB, 0xAB}, {0xB0, 0xB0}, {0xBB, 0xBB}, {0xC0, 0xFF},
};
// Code page 1251: printable ASCII, А..я, Ё ё, and the same punctuation plus №.
const std::vector<SCodeRange> CYRILLIC_CODES = {
	{0x20, 0x7E}, {0x85, 0x85}, {0x96, 0x97}, {0xA0, 0xA0}, {0xA8, 0xA8}, {0xAB, 0xAB},
	{0xB0, 0xB0}, {0xB8, 0xB9}, {0xBB, 0xBB}, {0xC0, 0xFF},
};

const SFontDesc FONTS[] = {
	{"NEWFONT.FNT", "CP1252", 37, WESTERN_CODES},
	{"RUSFONT.FNT", "CP1251", 37, CYRILLIC_CODES},
	{"SmallFont.fnt", "CP1252", 9, WESTERN_CODES},
};

// Empty texels around each glyph inside its rectangle, and between rectangles:
// bilinear filtering then fades glyph edges out instead of cutting them, and
// never reaches a neighbour's ink.
const int GLYPH_PADDING = 1;
const int ATLAS_SPACING = 1;

struct SGlyphImage
{
	uint8_t code;
	uint32_t unicode;
	FT_UInt index;
	int left, top; // FreeType's bitmap origin: pixels right of the pen, above the baseline
	int width, height;
	int advance;
	std::vector<uint8_t> coverage;
};

void Check(FT_Error error, const char* what)
{
	if (error)
		throw std::runtime_error(std::string(what) + " failed with FreeType error " + std::to_string(error));
}

SGlyphImage RenderGlyph(FT_Face face, uint8_t code, uint32_t unicode)
{
	SGlyphImage g = {};
	g.code = code;
	g.unicode = unicode;
	g.index = FT_Get_Char_Index(face, unicode);
	if (g.index == 0)
		throw std::runtime_error("the typeface has no glyph for U+" + std::to_string(unicode));
	Check(FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT), "FT_Load_Glyph");
	Check(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), "FT_Render_Glyph");

	const FT_Bitmap& bm = face->glyph->bitmap;
	if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays != 256)
		throw std::runtime_error("unexpected bitmap format");
	g.left = face->glyph->bitmap_left;
	g.top = face->glyph->bitmap_top;
	g.width = (int)bm.width;
	g.height = (int)bm.rows;
	// Hinted advances are whole pixels already; rounding only guards the type.
	g.advance = (int)((face->glyph->advance.x + 32) >> 6);
	g.coverage.resize((size_t)g.width * g.height);
	for (int row = 0; row < g.height; ++row)
	{
		const unsigned char* src = bm.buffer + (ptrdiff_t)row * bm.pitch;
		std::memcpy(&g.coverage[(size_t)row * g.width], src, (size_t)g.width);
	}
	return g;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

// A picture of the texture for people: ink white over black glyph cells on a
// blue-grey ground, so both the glyphs and the packing show.
void WritePreview(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height,
	const std::vector<SAtlasRect>& rects)
{
	std::vector<uint8_t> rgb((size_t)width * height * 3);
	std::vector<uint8_t> cell((size_t)width * height, 0);
	for (const SAtlasRect& r : rects)
		for (int y = r.y; y < r.y + r.height; ++y)
			std::fill(&cell[(size_t)y * width + r.x], &cell[(size_t)y * width + r.x + r.width], 1);
	for (size_t i = 0; i < (size_t)width * height; ++i)
	{
		int a = rgba[i * 4 + 3];
		int ground[3] = {40, 44, 64};
		for (int c = 0; c < 3; ++c)
		{
			int base = cell[i] ? 0 : ground[c];
			rgb[i * 3 + c] = (uint8_t)(base + (255 - base) * a / 255);
		}
	}
	if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
		throw std::runtime_error("cannot write " + path);
}

struct SFontSummary
{
	size_t glyphs, kerning, bytes;
	int lineHeight, textureWidth, textureHeight;
};

SFontSummary MakeFont(FT_Library library, const std::string& typeface, const SFontDesc& font,
	const std::string& outDir)
{
	FT_Face face = nullptr;
	Check(FT_New_Face(library, typeface.c_str(), 0, &face), "FT_New_Face");
	struct SFaceHolder
	{
		FT_Face f;
		~SFaceHolder() { FT_Done_Face(f); }
	} holder{face};
	Check(FT_Set_Pixel_Sizes(face, 0, font.pixelsPerEm), "FT_Set_Pixel_Sizes");

	// Line metrics from the design units rather than FreeType's per-size
	// rounding (which rounds the ascender up and the descender down and so
	// adds up to two pixels to every line).
	const double scale = (double)font.pixelsPerEm / face->units_per_EM;
	const int baseline = (int)std::lround(face->ascender * scale);
	const int lineHeight = (int)std::lround(face->height * scale);

	CCodePage codePage(font.codePage);
	std::vector<SGlyphImage> images;
	for (const SCodeRange& range : font.codes)
		for (int code = range.first; code <= range.last; ++code)
		{
			uint32_t unicode = codePage.ToUnicode((uint8_t)code);
			if (unicode == 0)
				throw std::runtime_error(std::string(font.fileName) + ": code " + std::to_string(code) +
					" is unassigned in " + font.codePage);
			images.push_back(RenderGlyph(face, (uint8_t)code, unicode));
		}
	std::stable_sort(images.begin(), images.end(),
		[](const SGlyphImage& a, const SGlyphImage& b) { return a.code < b.code; });

	std::vector<SAtlasRect> rects(images.size());
	for (size_t i = 0; i < images.size(); ++i)
		if (images[i].width > 0 && images[i].height > 0)
		{
			rects[i].width = images[i].width + 2 * GLYPH_PADDING;
			rects[i].height = images[i].height + 2 * GLYPH_PADDING;
		}

	// The smallest power-of-two texture, at most twice as wide as high, that
	// holds every glyph (old cards want powers of two).
	int texWidth = 0, texHeight = 0;
	for (int w = 64; w <= 4096 && !texWidth; w *= 2)
		for (int h : {w / 2, w})
			if (PackAtlas(rects, w, h, ATLAS_SPACING))
			{
				texWidth = w;
				texHeight = h;
				break;
			}
	if (!texWidth)
		throw std::runtime_error(std::string(font.fileName) + ": glyphs do not fit in 4096 x 4096");

	// White everywhere, coverage in alpha: the program multiplies the texture
	// with the vertex colour, and filtering then never darkens the edges.
	std::vector<uint8_t> rgba((size_t)texWidth * texHeight * 4, 255);
	for (size_t i = 3; i < rgba.size(); i += 4)
		rgba[i] = 0;

	SGlyphFontFile file;
	file.lineHeight = lineHeight;
	file.textureWidth = texWidth;
	file.textureHeight = texHeight;
	for (size_t i = 0; i < images.size(); ++i)
	{
		const SGlyphImage& g = images[i];
		SGlyphRecord rec = {};
		rec.code = g.code;
		rec.xAdvance = g.advance;
		if (rects[i].width > 0)
		{
			rec.x = rects[i].x;
			rec.y = rects[i].y;
			rec.width = rects[i].width;
			rec.height = rects[i].height;
			rec.xOffset = g.left - GLYPH_PADDING;
			rec.yOffset = baseline - g.top - GLYPH_PADDING;
			for (int row = 0; row < g.height; ++row)
				for (int col = 0; col < g.width; ++col)
				{
					size_t at = ((size_t)(rec.y + GLYPH_PADDING + row) * texWidth + rec.x + GLYPH_PADDING + col) * 4;
					rgba[at + 3] = g.coverage[(size_t)row * g.width + col];
				}
		}
		file.glyphs.push_back(rec);
	}

	// Kerning between every two characters of the font, from the typeface's
	// kerning table at this size, in whole pixels; pairs that round to 0 are left out.
	for (const SGlyphImage& a : images)
		for (const SGlyphImage& b : images)
		{
			FT_Vector k = {0, 0};
			Check(FT_Get_Kerning(face, a.index, b.index, FT_KERNING_DEFAULT, &k), "FT_Get_Kerning");
			int amount = (int)std::floor(k.x / 64.0 + 0.5);
			if (amount != 0)
			{
				if (a.unicode > 0xFFFF || b.unicode > 0xFFFF)
					throw std::runtime_error("kerned character outside the 16-bit range");
				file.kerning.push_back({(uint16_t)a.unicode, (uint16_t)b.unicode, amount});
			}
		}

	file.texture = EncodeTga32(rgba, texWidth, texHeight);
	std::vector<uint8_t> bytes = SerializeGlyphFont(file);
	WriteFile(outDir + "/" + font.fileName, bytes);

	std::string stem = font.fileName;
	stem = stem.substr(0, stem.find('.'));
	WritePreview(outDir + "/" + stem + ".png", rgba, texWidth, texHeight, rects);

	return {file.glyphs.size(), file.kerning.size(), bytes.size(), lineHeight, texWidth, texHeight};
}
} // namespace

int main(int argc, char** argv)
{
	std::string typeface = DEFAULT_TYPEFACE;
	std::string outDir;
	for (int i = 1; i < argc; ++i)
	{
		std::string arg = argv[i];
		if (arg == "--typeface" && i + 1 < argc)
			typeface = argv[++i];
		else if (!arg.empty() && arg[0] != '-' && outDir.empty())
			outDir = arg;
		else
		{
			std::fprintf(stderr, "usage: fontgen [--typeface <file.ttf>] <output folder>\n");
			return 2;
		}
	}
	if (outDir.empty())
	{
		std::fprintf(stderr, "usage: fontgen [--typeface <file.ttf>] <output folder>\n");
		return 2;
	}

	auto start = std::chrono::steady_clock::now();
	FT_Library library = nullptr;
	if (FT_Init_FreeType(&library))
	{
		std::fprintf(stderr, "fontgen: FreeType did not start\n");
		return 1;
	}
	int result = 0;
	try
	{
		for (const SFontDesc& font : FONTS)
		{
			SFontSummary s = MakeFont(library, typeface, font, outDir);
			std::printf("fontgen: %s: %zu glyphs, %zu kerning pairs, line %d, texture %dx%d, %zu bytes\n",
				font.fileName, s.glyphs, s.kerning, s.lineHeight, s.textureWidth, s.textureHeight, s.bytes);
		}
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "fontgen: %s\n", e.what());
		result = 1;
	}
	FT_Done_FreeType(library);
	double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	if (result == 0)
		std::printf("fontgen: done in %.0f ms\n", ms);
	return result;
}
