#pragma once
// Maps the 8-bit character codes of a Windows code page to Unicode and back,
// through the C library's converters (glibc's gconv modules know CP1251 and
// CP1252), so the fonts use the same tables Windows does.
#include <cstdint>
#include <string>

class CCodePage
{
public:
	// name: an iconv name such as "CP1252". Throws std::runtime_error when unknown.
	explicit CCodePage(const std::string& name);

	// Unicode scalar of the code, or 0 when the code page leaves it unassigned.
	uint32_t ToUnicode(uint8_t code) const;
	// 8-bit code of the Unicode scalar, or -1 when the code page has none.
	int FromUnicode(uint32_t unicode) const;
	// Re-encodes UTF-8 text in this code page; characters it lacks are dropped.
	std::string FromUtf8(const std::string& text) const;

	const std::string& GetName() const { return m_strName; }

private:
	std::string m_strName;
	uint32_t m_dwUnicode[256];
};
