#include "TgaImage.h"

#include <cstddef>

std::vector<uint8_t> EncodeTga32(const std::vector<uint8_t>& rgba, int width, int height)
{
	std::vector<uint8_t> out(18, 0);
	out[2] = 2; // uncompressed true colour
	out[12] = (uint8_t)width;
	out[13] = (uint8_t)(width >> 8);
	out[14] = (uint8_t)height;
	out[15] = (uint8_t)(height >> 8);
	out[16] = 32;
	// 8 alpha bits, rows stored bottom-up: the classic layout that every
	// reader handles, rather than the top-down flag that some ignore.
	out[17] = 8;

	out.reserve(18 + (size_t)width * height * 4 + 26);
	for (int row = height - 1; row >= 0; --row)
	{
		const uint8_t* p = &rgba[(size_t)row * width * 4];
		for (int x = 0; x < width; ++x, p += 4)
		{
			out.push_back(p[2]);
			out.push_back(p[1]);
			out.push_back(p[0]);
			out.push_back(p[3]);
		}
	}

	// Version 2 footer (no extension or developer area). Image decoders that
	// find a format by its signature recognise a TGA only by this footer.
	for (int i = 0; i < 8; ++i)
		out.push_back(0);
	const char signature[] = "TRUEVISION-XFILE.";
	out.insert(out.end(), signature, signature + sizeof(signature)); // with its zero
	return out;
}
