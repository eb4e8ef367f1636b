/*
 * Converts each of the 256 single-byte codes through iconv once, at construction, into a table of
 * Unicode scalars; both lookups and the UTF-8 re-encoding only read that table.
 */
#include "CodePage.h"

#include <iconv.h>
#include <stdexcept>

CCodePage::CCodePage(const std::string& name) : m_strName(name)
{
	iconv_t cd = iconv_open("UTF-32LE", name.c_str());
	if (cd == (iconv_t)-1)
		throw std::runtime_error("unknown code page " + name);
	for (int code = 0; code < 256; ++code)
	{
		char in = (char)code;
		unsigned char out[8] = {};
		char* pIn = &in;
		char* pOut = (char*)out;
		size_t inLeft = 1, outLeft = sizeof(out);
		iconv(cd, nullptr, nullptr, nullptr, nullptr);
		// A code counts only when it becomes exactly one 4-byte UTF-32 unit; otherwise it is
		// stored as 0.
		if (iconv(cd, &pIn, &inLeft, &pOut, &outLeft) == (size_t)-1 || outLeft != 4)
			m_dwUnicode[code] = 0;
		else
			m_dwUnicode[code] = out[0] | out[1] << 8 | out[2] << 16 | (uint32_t)out[3] << 24;
	}
	iconv_close(cd);
}

uint32_t CCodePage::ToUnicode(uint8_t code) const
{
	return m_dwUnicode[code];
}

int CCodePage::FromUnicode(uint32_t unicode) const
{
	if (unicode == 0)
		return 0;
	// Starts at 1 because unassigned codes also hold 0.
	for (int code = 1; code < 256; ++code)
		if (m_dwUnicode[code] == unicode)
			return code;
	return -1;
}

std::string CCodePage::FromUtf8(const std::string& text) const
{
	std::string result;
	size_t i = 0;
	while (i < text.size())
	{
		unsigned char c = (unsigned char)text[i];
		int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
		if (extra < 0 || i + extra >= text.size())
		{
			++i;
			continue;
		}
		// For "é" (C3 A9), extra is 1, u starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
		uint32_t u = extra == 0 ? c : c & (0x3F >> extra);
		for (int k = 1; k <= extra; ++k)
			u = u << 6 | ((unsigned char)text[i + k] & 0x3F);
		i += extra + 1;
		int code = FromUnicode(u);
		if (code > 0)
			result += (char)code;
	}
	return result;
}
