// Re-reads the fonts that fontgen wrote and checks them against the "fnt0"
// layout, with a reader of its own that spells out every offset rather than
// sharing the writer's code:
//   - header, counts and sizes add up to the file's length exactly;
//   - the glyph records name the characters the program's languages need,
//     lie inside the texture, do not overlap, and hold the ink (and only they do);
//   - the kerning records are well formed and hold known kerned pairs;
//   - the embedded image is a 32-bit TGA with alpha of the header's size.
// With --samples it also draws sample lines the way the program will (pen,
// offsets, kerning, bilinear sampling at the program's text scales) into
// <name>.sample.png, to be looked at.
//
//   fontgen_check [--samples] <folder>
#include "CodePage.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
int g_nFailures = 0;

void Fail(const std::string& file, const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	std::fprintf(stderr, "fontgen_check: %s: %s\n", file.c_str(), text);
	++g_nFailures;
}

struct SExpectation
{
	const char* fileName;
	const char* codePage;
	// UTF-8 pairs that must carry a negative kerning amount.
	std::vector<const char*> kernedPairs;
	const char* sample; // UTF-8, drawn by --samples
};

const char* const ASCII =
	"!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const std::string GERMAN_FRENCH = "ÄÖÜäöüßÀÂÆÇÈÉÊËÎÏÔŒÙÛŸàâæçèéêëîïôœùûÿ«»";
const std::string RUSSIAN =
	"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя«»";

const SExpectation EXPECTED[] = {
	{"NEWFONT.FNT", "CP1252", {"AV", "To", "Te", "Ty"},
		"Loading... 42% - Hilfe: Größe ändern, « Où êtes-vous ? » Cœur, Ÿ. AVATAR To Wa"},
	{"RUSFONT.FNT", "CP1251", {"AV", "To"},
		"Загрузка... 42% - Помощь. Съешь же ещё этих мягких французских булок, №1. AV To"},
	{"SmallFont.fnt", "CP1252", {"To"},
		"Total object count: 1234   Cctree occluded count: 56   [[[||||||    ]]] Grass: äöü"},
};

// Every character the language's texts need (UTF-8).
std::string LettersFor(const SExpectation& e)
{
	std::string letters = ASCII;
	letters += std::string(e.codePage) == "CP1251" ? RUSSIAN : GERMAN_FRENCH;
	return letters;
}

// Little-endian reads, bounded by the caller's checks.
uint32_t U32(const std::vector<uint8_t>& d, size_t at)
{
	return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}
int32_t I32(const std::vector<uint8_t>& d, size_t at)
{
	return (int32_t)U32(d, at);
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at)
{
	return (uint16_t)(d[at] | d[at + 1] << 8);
}

struct SGlyph
{
	bool exists = false;
	int xOffset = 0, yOffset = 0, x = 0, y = 0, width = 0, height = 0, xAdvance = 0;
	std::map<uint8_t, int> kerning;
};

struct SFont
{
	int lineHeight = 0, textureWidth = 0, textureHeight = 0;
	SGlyph glyphs[256];
	std::vector<uint8_t> rgba; // decoded texture, top row first
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return true;
}

bool CheckFont(const std::string& folder, const SExpectation& e, SFont& font)
{
	const std::string name = e.fileName;
	const int failuresBefore = g_nFailures;
	std::vector<uint8_t> d;
	if (!ReadWholeFile(folder + "/" + name, d))
	{
		Fail(name, "cannot be read");
		return false;
	}
	CCodePage cp(e.codePage);

	// Header: 32 bytes.
	if (d.size() < 32)
	{
		Fail(name, "%zu bytes, shorter than the header", d.size());
		return false;
	}
	if (std::memcmp(d.data(), "fnt0", 4) != 0)
		Fail(name, "magic is not \"fnt0\"");
	if (d[4] != '0')
		Fail(name, "code width digit is '%c', 8-bit glyph codes need '0'", d[4]);
	if (d[5] || d[6] || d[7])
		Fail(name, "header padding is not zero");
	font.lineHeight = I32(d, 8);
	font.textureWidth = I32(d, 12);
	font.textureHeight = I32(d, 16);
	const uint32_t textureSize = U32(d, 20);
	const uint32_t glyphCount = U32(d, 24);
	const uint32_t kerningCount = U32(d, 28);
	const uint64_t expected = 32ull + 32ull * glyphCount + 8ull * kerningCount + textureSize;
	if (expected != d.size())
	{
		Fail(name, "header adds up to %llu bytes, the file has %zu", (unsigned long long)expected, d.size());
		return false;
	}
	if (font.lineHeight <= 0 || font.lineHeight > 200)
		Fail(name, "line height %d", font.lineHeight);
	if (font.textureWidth <= 0 || font.textureHeight <= 0 || font.textureWidth > 4096 || font.textureHeight > 4096)
	{
		Fail(name, "texture size %dx%d", font.textureWidth, font.textureHeight);
		return false;
	}
	if (glyphCount == 0 || glyphCount > 256)
		Fail(name, "%u glyph records for 8-bit codes", glyphCount);

	// Texture: an uncompressed 32-bit TGA with 8 alpha bits, decoded by a
	// reader that has nothing to do with the writer.
	const size_t texAt = 32 + 32 * (size_t)glyphCount + 8 * (size_t)kerningCount;
	if (textureSize < 18 || d[texAt + 2] != 2 || d[texAt + 16] != 32 || (d[texAt + 17] & 0x0F) != 8)
	{
		Fail(name, "embedded image is not an uncompressed 32-bit TGA with alpha");
		return false;
	}
	int w = 0, h = 0, channels = 0;
	stbi_uc* pixels = stbi_load_from_memory(&d[texAt], (int)textureSize, &w, &h, &channels, 4);
	if (!pixels)
	{
		Fail(name, "embedded image does not decode: %s", stbi_failure_reason());
		return false;
	}
	font.rgba.assign(pixels, pixels + (size_t)w * h * 4);
	stbi_image_free(pixels);
	if (w != font.textureWidth || h != font.textureHeight || channels != 4)
	{
		Fail(name, "image is %dx%d with %d channels, header says %dx%d with alpha", w, h, channels,
			font.textureWidth, font.textureHeight);
		return false;
	}
	auto alphaAt = [&](int x, int y) { return font.rgba[((size_t)y * w + x) * 4 + 3]; };

	// Glyph records: 32 bytes each.
	std::vector<uint8_t> owner((size_t)w * h, 0); // 1 + index of the glyph whose rectangle holds the texel
	for (uint32_t i = 0; i < glyphCount; ++i)
	{
		const size_t at = 32 + 32 * (size_t)i;
		const uint8_t code = d[at];
		if (d[at + 1] || d[at + 2] || d[at + 3])
			Fail(name, "glyph %u: padding is not zero", i);
		SGlyph& g = font.glyphs[code];
		if (g.exists)
			Fail(name, "glyph code 0x%02X appears twice", code);
		g.exists = true;
		g.xOffset = I32(d, at + 4);
		g.yOffset = I32(d, at + 8);
		g.x = I32(d, at + 12);
		g.y = I32(d, at + 16);
		g.width = I32(d, at + 20);
		g.height = I32(d, at + 24);
		g.xAdvance = I32(d, at + 28);
		if (cp.ToUnicode(code) == 0)
			Fail(name, "glyph code 0x%02X is unassigned in %s", code, e.codePage);
		if (g.xAdvance <= 0 || g.xAdvance > 2 * font.lineHeight)
			Fail(name, "glyph 0x%02X advances %d", code, g.xAdvance);
		if (g.width < 0 || g.height < 0 || g.x < 0 || g.y < 0 || g.x + g.width > w || g.y + g.height > h)
		{
			Fail(name, "glyph 0x%02X: rectangle %d,%d %dx%d outside the %dx%d texture", code, g.x, g.y,
				g.width, g.height, w, h);
			continue;
		}
		// The ink may reach a little above the line (accents) and below it
		// (descenders), but not far.
		if (g.height > 0 && (g.yOffset < -font.lineHeight / 4 || g.yOffset + g.height > font.lineHeight * 5 / 4))
			Fail(name, "glyph 0x%02X spans %d..%d of a %d line", code, g.yOffset, g.yOffset + g.height,
				font.lineHeight);
		bool ink = false, overlap = false, edgeInk = false;
		for (int y = g.y; y < g.y + g.height; ++y)
			for (int x = g.x; x < g.x + g.width; ++x)
			{
				overlap |= owner[(size_t)y * w + x] != 0;
				owner[(size_t)y * w + x] = 1;
				ink |= alphaAt(x, y) > 0;
				// Linear filtering reads one texel beyond the rectangle: the
				// glyph's own edge texels must be clear so that no neighbour
				// bleeds in and no edge is cut.
				const bool edge = x == g.x || y == g.y || x == g.x + g.width - 1 || y == g.y + g.height - 1;
				edgeInk |= edge && alphaAt(x, y) > 0;
			}
		if (overlap)
			Fail(name, "glyph 0x%02X overlaps another glyph", code);
		if (edgeInk)
			Fail(name, "glyph 0x%02X has ink on the edge of its rectangle", code);
		const uint32_t u = cp.ToUnicode(code);
		const bool blank = u == 0x20 || u == 0xA0;
		if (blank != !ink)
			Fail(name, "glyph 0x%02X (U+%04X) %s ink", code, u, ink ? "has" : "has no");
	}
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
			if (!owner[(size_t)y * w + x] && alphaAt(x, y))
			{
				Fail(name, "ink at %d,%d outside every glyph", x, y);
				y = h;
				break;
			}

	const std::string wanted = LettersFor(e);
	const std::string letters = cp.FromUtf8(wanted);
	const size_t wantedCount =
		(size_t)std::count_if(wanted.begin(), wanted.end(), [](char c) { return (c & 0xC0) != 0x80; });
	if (letters.size() != wantedCount)
		Fail(name, "%s cannot encode every letter the language needs", e.codePage);
	for (char c : letters)
		if (!font.glyphs[(uint8_t)c].exists)
			Fail(name, "no glyph for code 0x%02X", (uint8_t)c);
	if (!font.glyphs[' '].exists)
		Fail(name, "no glyph for the blank");

	// Kerning records: 8 bytes each, characters as UTF-16 code units.
	std::map<std::pair<uint16_t, uint16_t>, int> pairs;
	for (uint32_t i = 0; i < kerningCount; ++i)
	{
		const size_t at = 32 + 32 * (size_t)glyphCount + 8 * (size_t)i;
		const uint16_t first = U16(d, at), second = U16(d, at + 2);
		const int amount = I32(d, at + 4);
		const int a = cp.FromUnicode(first), b = cp.FromUnicode(second);
		if (a <= 0 || b <= 0 || !font.glyphs[a].exists || !font.glyphs[b].exists)
			Fail(name, "kerning U+%04X U+%04X names a character without a glyph", first, second);
		else
			font.glyphs[a].kerning[(uint8_t)b] = amount;
		if (amount == 0 || std::abs(amount) > font.lineHeight / 2)
			Fail(name, "kerning U+%04X U+%04X amount %d", first, second, amount);
		if (!pairs.emplace(std::make_pair(first, second), amount).second)
			Fail(name, "kerning U+%04X U+%04X appears twice", first, second);
	}
	for (const char* pair : e.kernedPairs)
	{
		const std::string p = cp.FromUtf8(pair);
		auto it = font.glyphs[(uint8_t)p[0]].kerning.find((uint8_t)p[1]);
		if (it == font.glyphs[(uint8_t)p[0]].kerning.end() || it->second >= 0)
			Fail(name, "the pair \"%s\" has no negative kerning record", pair);
	}

	std::printf("fontgen_check: %s: %u glyphs, %u kerning pairs, line %d, texture %dx%d: %s\n", name.c_str(),
		glyphCount, kerningCount, font.lineHeight, w, h, g_nFailures == failuresBefore ? "ok" : "FAILED");
	return g_nFailures == failuresBefore;
}

// Draws text as the program's text batch does: pixel-centre snapped origin,
// per-glyph offsets and kerning, quads sampled bilinearly with texel centres
// at half-texel positions, alpha-blended over the picture.
void DrawText(std::vector<float>& picture, int pw, int ph, const SFont& font, const std::string& text,
	float x, float y, float scale, bool bilinear)
{
	x = std::floor(x) + 0.5f;
	y = std::floor(y) + 0.5f;
	const int tw = font.textureWidth, th = font.textureHeight;
	auto texel = [&](int tx, int ty) -> float {
		tx = std::clamp(tx, 0, tw - 1);
		ty = std::clamp(ty, 0, th - 1);
		return font.rgba[((size_t)ty * tw + tx) * 4 + 3] / 255.0f;
	};
	float pen = 0;
	int previous = -1;
	for (unsigned char c : text)
	{
		const SGlyph& g = font.glyphs[c];
		if (!g.exists)
			continue;
		float k = 0;
		if (previous >= 0)
		{
			auto it = font.glyphs[previous].kerning.find(c);
			if (it != font.glyphs[previous].kerning.end())
				k = (float)it->second;
		}
		previous = c;
		// Screen-space quads are shifted by half a pixel so texels land on pixels.
		const float left = x + (pen + g.xOffset + k) * scale - 0.5f, top = y + g.yOffset * scale - 0.5f;
		const float right = left + g.width * scale, bottom = top + g.height * scale;
		pen += g.xAdvance + k;
		for (int py = (int)std::ceil(top); py < bottom && py < ph; ++py)
			for (int px = (int)std::ceil(left); px < right && px < pw; ++px)
			{
				if (px < 0 || py < 0)
					continue;
				const float u = g.x + (px - left) / scale, v = g.y + (py - top) / scale; // in texels
				float a;
				if (bilinear)
				{
					const float fu = u - 0.5f, fv = v - 0.5f;
					const int iu = (int)std::floor(fu), iv = (int)std::floor(fv);
					const float su = fu - iu, sv = fv - iv;
					a = (texel(iu, iv) * (1 - su) + texel(iu + 1, iv) * su) * (1 - sv) +
						(texel(iu, iv + 1) * (1 - su) + texel(iu + 1, iv + 1) * su) * sv;
				}
				else
					a = texel((int)std::floor(u), (int)std::floor(v));
				float* p = &picture[((size_t)py * pw + px) * 3];
				for (int ch = 0; ch < 3; ++ch)
					p[ch] = p[ch] * (1 - a) + a;
			}
	}
}

void WriteSample(const std::string& folder, const SExpectation& e, const SFont& font)
{
	const int pw = 1100, ph = 260;
	std::vector<float> picture((size_t)pw * ph * 3);
	for (size_t i = 0; i < picture.size(); i += 3)
	{
		picture[i] = 0.10f;
		picture[i + 1] = 0.22f;
		picture[i + 2] = 0.12f;
	}
	const std::string text = CCodePage(e.codePage).FromUtf8(e.sample);
	const bool small = std::string(e.fileName) == "SmallFont.fnt";
	float y = 4;
	if (small)
	{
		// The overlay draws unscaled with point sampling, ten pixels a line.
		for (int line = 0; line < 4; ++line, y += 10)
			DrawText(picture, pw, ph, font, text, 4, y, 1.0f, false);
	}
	else
	{
		// The program's scales: help lines at 15 pixels per 768 lines of
		// screen, the loading text 1.5 times that; at 1080 and 720 lines.
		const float scales[] = {1.0f, 1.5f * 15 * 1080 / 768 / font.lineHeight, 15.0f * 1080 / 768 / font.lineHeight,
			1.5f * 15 * 720 / 768 / font.lineHeight, 15.0f * 720 / 768 / font.lineHeight};
		for (float s : scales)
		{
			DrawText(picture, pw, ph, font, text, 4, y, s, true);
			y += font.lineHeight * s + 6;
		}
	}
	std::vector<uint8_t> rgb(picture.size());
	for (size_t i = 0; i < picture.size(); ++i)
		rgb[i] = (uint8_t)std::lround(std::clamp(picture[i], 0.0f, 1.0f) * 255);
	std::string stem = e.fileName;
	stem = stem.substr(0, stem.find('.'));
	const std::string path = folder + "/" + stem + ".sample.png";
	if (!stbi_write_png(path.c_str(), pw, (int)std::min<float>(ph, y + 4), 3, rgb.data(), pw * 3))
		Fail(e.fileName, "cannot write %s", path.c_str());
}
} // namespace

int main(int argc, char** argv)
{
	bool samples = false;
	std::string folder;
	for (int i = 1; i < argc; ++i)
	{
		if (std::strcmp(argv[i], "--samples") == 0)
			samples = true;
		else if (folder.empty())
			folder = argv[i];
	}
	if (folder.empty())
	{
		std::fprintf(stderr, "usage: fontgen_check [--samples] <folder>\n");
		return 2;
	}
	for (const SExpectation& e : EXPECTED)
	{
		static SFont font; // large; reset per file
		font = SFont();
		if (CheckFont(folder, e, font) && samples)
			WriteSample(folder, e, font);
	}
	return g_nFailures ? 1 : 0;
}
