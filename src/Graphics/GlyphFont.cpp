#include "Graphics/GlyphFont.h"

#include <d3dx9.h>

#include <cstring>

#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/Win32File.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// A font file holds at most a 4096 x 4096 texture of 32-bit texels and a few
// hundred records; anything far larger on disk is not a font.
const int64_t MaxFontFileSize = 128 << 20;

int32_t ReadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint32_t ReadUInt32(const uint8_t* p)
{
    return static_cast<uint32_t>(ReadInt32(p));
}

uint16_t ReadUInt16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One UTF-16 code unit as one character of the system ANSI code page. False
// when the code page has no single character for it: such a glyph or pair
// would otherwise land on the code page's default character ("?") and
// overwrite that character's own.
bool ToAnsiCharacter(uint16_t unit, uint8_t* pCharacter)
{
    const WCHAR wide = static_cast<WCHAR>(unit);
    char converted[4];
    BOOL bUsedDefault = FALSE;
    // The default-character report is refused for UTF-8 code pages, where a
    // character without a single byte converts to several anyway.
    const bool bUtf8 = GetACP() == CP_UTF8;
    const int length = WideCharToMultiByte(CP_ACP, 0, &wide, 1, converted, sizeof(converted), nullptr,
                                           bUtf8 ? nullptr : &bUsedDefault);
    if (length != 1 || bUsedDefault)
        return false;
    *pCharacter = static_cast<uint8_t>(converted[0]);
    return true;
}
}  // namespace

GlyphFont::~GlyphFont()
{
    if (texture)
        texture->Release();
}

const GlyphFont::Glyph* GlyphFont::GetGlyph(unsigned char c) const
{
    if (glyphs.empty())
        return nullptr;
    const Glyph& glyph = glyphs[c];
    return glyph.exists ? &glyph : nullptr;
}

int32_t GlyphFont::GetKerning(unsigned char first, unsigned char second) const
{
    if (glyphs.empty())
        return 0;
    const std::map<uint8_t, int32_t>& kerning = glyphs[first].kerning;
    const auto it = kerning.find(second);
    return it == kerning.end() ? 0 : it->second;
}

bool GlyphFont::LoadFromMemory(const void* pData, size_t size)
{
    const uint8_t* const pBytes = static_cast<const uint8_t*>(pData);
    if (!pBytes || size < HeaderSize)
    {
        CLog::Printf(&g_Log, "Error: GlyphFont::LoadFromMemory: %u bytes are too few for a font\n",
                     pBytes ? static_cast<unsigned>(size) : 0u);
        return false;
    }
    if (memcmp(pBytes, "fnt0", 4) != 0)
    {
        CLog::Printf(&g_Log, "Error: GlyphFont::LoadFromMemory: not a glyph font (no \"fnt0\")\n");
        return false;
    }

    // Everything the header claims is checked against the data before any
    // of it is used: a damaged file must not make the reader run past it.
    const bool bWideCodes = pBytes[4] == '1';
    const int32_t fileLineHeight = ReadInt32(pBytes + 8);
    const int32_t textureWidth = ReadInt32(pBytes + 12);
    const int32_t textureHeight = ReadInt32(pBytes + 16);
    const uint32_t textureSize = ReadUInt32(pBytes + 20);
    const uint32_t glyphCount = ReadUInt32(pBytes + 24);
    const uint32_t kerningCount = ReadUInt32(pBytes + 28);
    const uint64_t needed = HeaderSize + static_cast<uint64_t>(glyphCount) * GlyphRecordSize +
                            static_cast<uint64_t>(kerningCount) * KerningRecordSize + textureSize;
    if (needed > size)
    {
        CLog::Printf(&g_Log,
                     "Error: GlyphFont::LoadFromMemory: %u glyphs, %u kerning pairs and a texture of %u bytes "
                     "do not fit in %u bytes\n",
                     glyphCount, kerningCount, textureSize, static_cast<unsigned>(size));
        return false;
    }
    // Texture coordinates divide by the texture's size.
    if (textureWidth <= 0 || textureHeight <= 0)
    {
        CLog::Printf(&g_Log, "Error: GlyphFont::LoadFromMemory: texture size %i x %i\n", textureWidth,
                     textureHeight);
        return false;
    }

    // The new tables are filled apart and take the font's place only once
    // the texture exists: a load that fails leaves the font as it was.
    std::vector<Glyph> newGlyphs = glyphs;
    newGlyphs.resize(256);

    const uint8_t* pRecord = pBytes + HeaderSize;
    const float width = static_cast<float>(textureWidth);
    const float height = static_cast<float>(textureHeight);
    for (uint32_t i = 0; i < glyphCount; ++i, pRecord += GlyphRecordSize)
    {
        uint8_t code = pRecord[0];
        if (bWideCodes && !ToAnsiCharacter(ReadUInt16(pRecord), &code))
            continue;
        Glyph& glyph = newGlyphs[code];
        const float u = static_cast<float>(ReadInt32(pRecord + 12)) / width;
        const float v = static_cast<float>(ReadInt32(pRecord + 16)) / height;
        glyph.width = static_cast<float>(ReadInt32(pRecord + 20));
        glyph.height = static_cast<float>(ReadInt32(pRecord + 24));
        glyph.du = glyph.width / width;
        glyph.dv = glyph.height / height;
        glyph.corners = {{u, v}, {u + glyph.du, v}, {u + glyph.du, v + glyph.dv}, {u, v + glyph.dv}};
        glyph.xOffset = static_cast<float>(ReadInt32(pRecord + 4));
        glyph.yOffset = static_cast<float>(ReadInt32(pRecord + 8));
        glyph.xAdvance = static_cast<float>(ReadInt32(pRecord + 28));
        glyph.exists = true;
    }

    std::vector<KerningPair> newPairs;
    newPairs.reserve(kerningCount);
    for (uint32_t i = 0; i < kerningCount; ++i, pRecord += KerningRecordSize)
    {
        const KerningPair pair = {ReadUInt16(pRecord), ReadUInt16(pRecord + 2), ReadInt32(pRecord + 4)};
        newPairs.push_back(pair);
        uint8_t first = 0, second = 0;
        if (ToAnsiCharacter(pair.first, &first) && ToAnsiCharacter(pair.second, &second))
            newGlyphs[first].kerning[second] = pair.amount;
    }

    IDirect3DTexture9* pTexture = nullptr;
    const HRESULT hr = CStateManager::Instance()->CreateTextureFromFileInMemoryEx(
        pRecord, textureSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr, &pTexture);
    if (!D3DCheck(hr, "GlyphFont::LoadFromMemory: D3DXCreateTextureFromFileInMemoryEx (%u bytes)", textureSize) ||
        !pTexture)
        return false;
    if (texture)
        texture->Release();
    texture = pTexture;
    glyphs.swap(newGlyphs);
    kerningPairs.swap(newPairs);
    lineHeight = fileLineHeight;
    return true;
}

bool GlyphFont::LoadFromFile(const char* path)
{
    CWin32File file;
    if (!file.OpenRead(path))
        return false;
    std::string data;
    int64_t size = -1;
    if (!file.ReadWhole(&data, MaxFontFileSize, &size))
    {
        CLog::Printf(&g_Log, "Error: GlyphFont::LoadFromFile: '%s' could not be read as a font (%lld bytes)\n", path,
                     static_cast<long long>(size));
        return false;
    }
    file.Close();
    return LoadFromMemory(data.data(), data.size());
}

bool GlyphFont::LoadFromResource(std::string name)
{
    const void* pData = nullptr;
    DWORD size = 0;
    if (!FindModuleResource(nullptr, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */, &pData, &size))
        return false;
    return LoadFromMemory(pData, size);
}
