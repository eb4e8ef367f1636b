/*
 * Helpers for the font tests: reading resource bytes, a binary font file layout with little-endian
 * fields, building a 32-bit TGA from a pixel function, drawing one cleared frame, finding the
 * non-background ink in it, and a scoped working folder. ReadFontFile and WriteFontFile share one
 * layout: a 32-byte header, 32-byte glyph records, 8-byte kerning records and texture bytes to the
 * end, so a file written by one reads back with the other. CFolder changes the process's current
 * directory, so files written and fonts loaded by bare name during its lifetime go into that
 * folder.
 */
#include "FontTestSupport.h"

#include <algorithm>
#include <cstring>

#include "TestSupport/TestFiles.h"

namespace FontTest
{
namespace
{
// Reads 4 bytes at the offset as a little-endian value; the caller checks the bounds. The top byte
// is cast before shifting because a promoted int shifted left by 24 could reach the sign bit.
uint32_t U32(const std::string& bytes, size_t at)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t U16(const std::string& bytes, size_t at)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Appends the value low byte first, 4 bytes in all.
void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}
}  // namespace

std::string ResourceBytes(const char* name)
{
    // Type 10 is RT_RCDATA, and a null module means the running program. A missing resource gives
    // an empty string.
    HRSRC hInfo = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    if (!hInfo)
        return std::string();
    const char* pData = static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo)));
    return std::string(pData, SizeofResource(nullptr, hInfo));
}

bool ReadFontFile(const std::string& bytes, TFontFile* pFont)
{
    // The header starts with "fnt0", and byte 4 being '1' selects 16-bit glyph codes.
    if (bytes.size() < 32 || bytes.compare(0, 4, "fnt0") != 0)
        return false;
    pFont->wide = bytes[4] == '1';
    pFont->lineHeight = static_cast<int32_t>(U32(bytes, 8));
    pFont->textureWidth = static_cast<int32_t>(U32(bytes, 12));
    pFont->textureHeight = static_cast<int32_t>(U32(bytes, 16));
    const uint32_t textureSize = U32(bytes, 20);
    const uint32_t glyphCount = U32(bytes, 24);
    const uint32_t kerningCount = U32(bytes, 28);
    // The sizes are added in 64 bits so large counts cannot wrap, and the total must match
    // exactly. For example, 2 glyphs, 1 kerning pair and 100 texture bytes need 32 + 64 + 8 + 100
    // = 204 bytes. This keeps every record read below inside the bytes.
    if (32ull + 32ull * glyphCount + 8ull * kerningCount + textureSize != bytes.size())
        return false;
    size_t at = 32;
    pFont->glyphs.clear();
    for (uint32_t i = 0; i < glyphCount; ++i, at += 32)
    {
        TGlyphRecord g;
        // Each glyph record is a code in 1 or 2 bytes padded to 4, then seven 32-bit values.
        g.code = pFont->wide ? U16(bytes, at) : static_cast<uint8_t>(bytes[at]);
        g.xOffset = static_cast<int32_t>(U32(bytes, at + 4));
        g.yOffset = static_cast<int32_t>(U32(bytes, at + 8));
        g.x = static_cast<int32_t>(U32(bytes, at + 12));
        g.y = static_cast<int32_t>(U32(bytes, at + 16));
        g.width = static_cast<int32_t>(U32(bytes, at + 20));
        g.height = static_cast<int32_t>(U32(bytes, at + 24));
        g.xAdvance = static_cast<int32_t>(U32(bytes, at + 28));
        pFont->glyphs.push_back(g);
    }
    pFont->kerning.clear();
    for (uint32_t i = 0; i < kerningCount; ++i, at += 8)
        pFont->kerning.push_back({U16(bytes, at), U16(bytes, at + 2), static_cast<int32_t>(U32(bytes, at + 4))});
    pFont->texture = bytes.substr(at);
    return true;
}

std::string WriteFontFile(const TFontFile& font)
{
    // Five characters plus 3 zero bytes fill the first 8 header bytes; ReadFontFile takes the wide
    // flag from byte 4.
    std::string out = font.wide ? "fnt01" : "fnt00";
    out.append(3, '\0');
    Put32(out, static_cast<uint32_t>(font.lineHeight));
    Put32(out, static_cast<uint32_t>(font.textureWidth));
    Put32(out, static_cast<uint32_t>(font.textureHeight));
    Put32(out, static_cast<uint32_t>(font.texture.size()));
    Put32(out, static_cast<uint32_t>(font.glyphs.size()));
    Put32(out, static_cast<uint32_t>(font.kerning.size()));
    for (const TGlyphRecord& g : font.glyphs)
    {
        if (font.wide)
        {
            Put16(out, g.code);
            out.append(2, '\0');
        }
        else
        {
            // In a narrow file a code above 255 keeps only its low byte.
            out += static_cast<char>(g.code);
            out.append(3, '\0');
        }
        for (int32_t value : {g.xOffset, g.yOffset, g.x, g.y, g.width, g.height, g.xAdvance})
            Put32(out, static_cast<uint32_t>(value));
    }
    for (const TKerningRecord& k : font.kerning)
    {
        Put16(out, k.first);
        Put16(out, k.second);
        Put32(out, static_cast<uint32_t>(k.amount));
    }
    return out + font.texture;
}

std::string MakeTga(int width, int height, const std::function<uint32_t(int, int)>& pixel)
{
    // The 18-byte header holds image type 2 (uncompressed true colour), width and height
    // little-endian at bytes 12 to 15, 32 bits per pixel, and 8 alpha bits with the origin at the
    // bottom left.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = static_cast<char>(width);
    out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height);
    out[15] = static_cast<char>(height >> 8);
    out[16] = 32;
    out[17] = 8;
    // With a bottom-left origin the first stored row is the bottom one. Rows therefore go from
    // height - 1 down, so pixel sees y counted from the top.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            Put32(out, pixel(x, y));  // B, G, R, A in memory
    // The version 2 footer, by which image readers recognise a TGA.
    out.append(8, '\0');
    out += "TRUEVISION-XFILE.";
    out += '\0';
    return out;
}

bool DrawFrame(IDirect3DDevice9* pDevice, D3DCOLOR background, const std::function<void()>& draw,
               CD3DTestDevice::TPixels* pPixels)
{
    // Clears colour and depth (depth to 1) first; if that or BeginScene fails, nothing is drawn or
    // read.
    if (FAILED(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0)) ||
        FAILED(pDevice->BeginScene()))
        return false;
    draw();
    pDevice->EndScene();
    return CD3DTestDevice::ReadRenderTarget(pDevice, pPixels);
}

// Scans the half-open box [left, right) x [top, bottom), clipped to the image, and compares only
// the low 24 bits, so alpha is ignored. left and top start at right and bottom so any ink found
// lowers them; with no ink they stay there.
TInk FindInkIn(const CD3DTestDevice::TPixels& pixels, uint32_t background, int left, int top, int right, int bottom)
{
    TInk ink;
    ink.left = right;
    ink.top = bottom;
    for (int y = std::max(top, 0); y < std::min<int>(bottom, pixels.height); ++y)
        for (int x = std::max(left, 0); x < std::min<int>(right, pixels.width); ++x)
        {
            if ((pixels.At(x, y) & 0xFFFFFF) == (background & 0xFFFFFF))
                continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

TInk FindInk(const CD3DTestDevice::TPixels& pixels, uint32_t background)
{
    return FindInkIn(pixels, background, 0, 0, static_cast<int>(pixels.width), static_cast<int>(pixels.height));
}

void SaveScreenshot(IDirect3DDevice9* pDevice, const std::string& name)
{
    // The result is not checked, so an existing screenshots folder is fine.
    CreateDirectoryA("screenshots", nullptr);
    CD3DTestDevice::SaveRenderTarget(pDevice, "screenshots\\" + name + ".png");
}

// Saves the current directory, then cleans a folder of that name relative to it and makes that
// folder current.
CFolder::CFolder(const std::string& name)
{
    GetCurrentDirectoryA(sizeof(m_Previous), m_Previous);
    TestFiles::MakeCleanFolder(name);
    SetCurrentDirectoryA(name.c_str());
}

// Restores the saved directory. Nested folders in one scope are left in reverse order, which
// destruction order gives.
CFolder::~CFolder()
{
    SetCurrentDirectoryA(m_Previous);
}

bool CFolder::Write(const std::string& file, const std::string& bytes)
{
    // The file name is relative, so the file lands in the current directory, which is this folder
    // while it is current.
    return TestFiles::WriteFile(file, bytes);
}
}  // namespace FontTest
