// Texture creation for the maps: format choice by extension and adapter, the
// common creation step with its half-size retry, DDS level trimming, alpha
// from brightness, and environment cubes. Every texture is counted once: the
// render-state cache's creation wrappers feed its memory counters, then the
// texture-resource manager takes it.
#include "Graphics/TexMap.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Graphics/DXError.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
// The source name and line numbers the brightness and cube failures report.
const char* const SourceName = "src/Graphics/TexMap";
const unsigned LineUnknownLayout = 482;
const unsigned LineLockFailed = 540;
const unsigned LineEnvironmentTexture = 1095;
const unsigned LineEnvironmentFace = 1121;

const size_t DdsHeaderSize = 128;   // "DDS " and the 124-byte header
const int LastCubeFace = D3DCUBEMAP_FACE_NEGATIVE_Z;

// Prefixes every report with the same fixed source name, so the number passed in is the only thing
// that tells the failures apart.
void LogSourceLine(unsigned line)
{
    CLog::Printf(&g_Log, "Error in %s, line %u\n", SourceName, line);
}

// The name's text from its last "." on, dot included; empty without a dot,
// which then matches no extension.
std::string ExtensionFromLastDot(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Only the lower-case extensions count; a name with no dot has an empty extension and never has
// its own alpha.
bool HasOwnAlphaExtension(const std::string& name)
{
    const std::string extension = ExtensionFromLastDot(name);
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// The last four characters are ".dds" in any case; a shorter name has none.
bool LastFourAreDds(const std::string& name)
{
    // Names shorter than four characters cannot end in ".dds", and the check avoids indexing
    // before the start of the string.
    if (name.size() < 4)
        return false;
    static const char s_Dds[] = ".dds";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])) != s_Dds[i])
            return false;
    return true;
}

// Assembles the value little-endian byte by byte, as DDS headers store it, whatever the host's
// byte order and alignment.
uint32_t ReadUInt32(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteUInt32(BYTE* p, uint32_t value)
{
    // Writes the least significant byte first, the inverse of ReadUInt32.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(value >> (8 * i));
}

// The Direct3D object and adapter 0's display mode the format checks use.
struct CFormatChecker
{
    // Holds one reference from GetDirect3D until Release or the next Fill; it is null until the
    // first format check.
    IDirect3D9* pD3D = nullptr;
    D3DDISPLAYMODE mode = {};

    void Release()
    {
        if (pD3D)
            pD3D->Release();
        pD3D = nullptr;
    }
    bool Fill(IDirect3DDevice9* pDevice)
    {
        // Drops any earlier reference first, so refilling never leaks the previous Direct3D
        // object.
        Release();
        if (FAILED(pDevice->GetDirect3D(&pD3D)))
            pD3D = nullptr;
        // A display mode that cannot be read leaves the checker empty, and the caller then reports
        // the format as unsupported.
        if (pD3D && FAILED(pD3D->GetAdapterDisplayMode(0, &mode)))
            Release();
        return pD3D != nullptr;
    }
};
CFormatChecker g_FormatChecker;

D3DFORMAT ChooseFormat(IDirect3DDevice9* pDevice, ETextureFormatChoice choice)
{
    if (!pDevice)
        return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode = {};
    // A device whose display mode cannot be read is treated as not 16-bit and gets the other list.
    const bool b16BitDisplay = SUCCEEDED(pDevice->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
    // The tries are checked in list order. A refresh flag makes the checker read the display mode
    // again before that format is tested.
    for (const TTextureFormatTry& attempt : GetTextureFormatTries(choice, b16BitDisplay))
        if (Map::IsTextureFormatSupported(pDevice, attempt.format, attempt.bRefresh))
            return attempt.format;
    // Also reached on an empty list. D3DFMT_UNKNOWN then lets D3DX take the format from the file.
    return D3DFMT_UNKNOWN;
}

HRESULT CreateFromMemory(const void* pData, UINT size, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                         IDirect3DTexture9** ppTexture)
{
    // The image info is filled by D3DX but never read. The output pointer is cleared first, so
    // callers see null whenever creation fails.
    D3DXIMAGE_INFO imageInfo;
    *ppTexture = nullptr;
    // The texture is created with usage 0 in the managed pool, the map filter and D3DX_DEFAULT mip
    // filter, and no colour key. A width or height of 0 takes that side from the file.
    return CStateManager::Instance()->CreateTextureFromFileInMemoryEx(pData, size, width, height, mipLevels, 0, format,
                                                                       D3DPOOL_MANAGED, Map::TextureFilter,
                                                                       D3DX_DEFAULT, 0, &imageInfo, nullptr,
                                                                       ppTexture);
}
}  // namespace

// ---------------------------------------------------------------------------
// Byte and format rules

TexturePixelLayout GetTexturePixelLayout(D3DFORMAT format)
{
    switch (format)
    {
    // X8R8G8B8 shares the A8R8G8B8 layout, so its top byte is written as if it were alpha.
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    // Formats without an alpha channel have a zero alpha mask. Their pixels keep their colour, and
    // any computed alpha is masked away.
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0};
    // Color masks are all 0, so brightness is always 0. With 8 bits per pixel,
    // SetAlphaFromBrightness leaves the rows untouched.
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0};
    default:
        return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

// On a 16-bit display the 16-bit formats come first. Elsewhere, 32-bit formats lead.
std::vector<TTextureFormatTry> GetTextureFormatTries(ETextureFormatChoice choice, bool b16BitDisplay)
{
    switch (choice)
    {
    case FORMAT_CHOICE_ALPHA:
        if (b16BitDisplay)
            return {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A8R8G8B8, false}};
        return {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R3G3B2, false}, {D3DFMT_A4R4G4B4, false}};
    case FORMAT_CHOICE_DIFFUSE_ALPHA:
        if (b16BitDisplay)
            return {{D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
        return {{D3DFMT_A8R8G8B8, false}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_A8R3G3B2, false}};
    case FORMAT_CHOICE_OPAQUE:
        if (b16BitDisplay)
            return {{D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, false}, {D3DFMT_X1R5G5B5, false},
                    {D3DFMT_R3G3B2, false}};
        return {{D3DFMT_X8R8G8B8, false}, {D3DFMT_R8G8B8, false}, {D3DFMT_R5G6B5, false},
                {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
    case FORMAT_CHOICE_LIGHT:
        if (b16BitDisplay)
            return {{D3DFMT_A8R8G8B8, true}, {D3DFMT_A4R4G4B4, false}, {D3DFMT_R5G6B5, false},
                    {D3DFMT_X1R5G5B5, false}, {D3DFMT_R3G3B2, false}};
        return {{D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, false}};
    }
    // Only a value outside the enum lands here; the empty list makes ChooseFormat return
    // D3DFMT_UNKNOWN.
    return {};
}

bool TrimDdsMipLevels(const void* pData, size_t size, unsigned levels, const char* name,
                      std::vector<BYTE>* pTrimmed)
{
    const BYTE* p = static_cast<const BYTE*>(pData);
    // A null pointer, zero levels or a missing "DDS " magic returns false without a log line, and
    // the caller uses its bytes as they are.
    if (!p || levels == 0 || size < 4 || memcmp(p, "DDS ", 4) != 0)
        return false;
    if (size < DdsHeaderSize)
    {
        CLog::Printf(&g_Log, "Error: DDS image %s is shorter than its header: %u bytes\n", name,
                     static_cast<unsigned>(size));
        return false;
    }
    // Offset 84 is the pixel format's FourCC. Non-DXT formats, such as uncompressed DDS, are never
    // trimmed.
    if (memcmp(p + 84, "DXT", 3) != 0)
        return false;
    // DXT1 stores 8 bytes per 4 x 4 block. Every other DXT variant stores 16.
    const uint64_t blockBytes = p[87] == '1' ? 8 : 16;
    // Offsets count from the start of the file, magic included: 12 is height, 16 is width, and 28
    // is the mip count.
    uint32_t height = ReadUInt32(p + 12);
    uint32_t width = ReadUInt32(p + 16);
    uint32_t count = ReadUInt32(p + 28);

    // Levels are counted in whole 4 x 4 blocks, as they are stored.
    const uint64_t available = size - DdsHeaderSize;
    uint64_t sum = 0;
    unsigned removed = 0;
    // The loop always keeps at least one level, and it stops once the running sum passes the data.
    // Example: a 256 x 256 DXT1 image with 9 levels, trimmed by 2, removes 64*64*8 = 32768 and
    // then 32*32*8 = 8192 bytes, for a sum of 40960. The header then says 64 x 64 with 7 levels.
    while (removed < levels && count > 1 && sum <= available)
    {
        const uint64_t blocks = std::max<uint64_t>(1, (uint64_t(width) + 3) / 4) *
                                std::max<uint64_t>(1, (uint64_t(height) + 3) / 4);
        // An oversized block count is replaced by available + 1, which cannot overflow and forces
        // the out-of-range branch below.
        sum += blocks > available ? available + 1 : blocks * blockBytes;
        width = std::max<uint32_t>(1, width >> 1);
        height = std::max<uint32_t>(1, height >> 1);
        --count;
        ++removed;
    }
    if (removed == 0)
        return false;
    if (sum > available)
    {
        CLog::Printf(&g_Log, "Error: DDS image %s: its top %u levels do not lie inside its %u bytes\n", name,
                     removed, static_cast<unsigned>(size));
        return false;
    }
    const size_t newSize = size - static_cast<size_t>(sum);
    // If trimming would leave nothing after the header, the original bytes are used instead.
    if (newSize <= DdsHeaderSize)
        return false;
    // The original header is copied and then patched with the reduced size and count. Only the
    // bytes after the removed levels are appended.
    pTrimmed->assign(p, p + DdsHeaderSize);
    WriteUInt32(pTrimmed->data() + 12, height);
    WriteUInt32(pTrimmed->data() + 16, width);
    WriteUInt32(pTrimmed->data() + 28, count);
    pTrimmed->insert(pTrimmed->end(), p + DdsHeaderSize + sum, p + size);
    return true;
}

// ---------------------------------------------------------------------------
// Creation

IDirect3DTexture9* Map::LoadTextureFromMemory(const void* pData, UINT size, const TextureLoadInfo& info,
                                              UINT mipLevels, D3DFORMAT format)
{
    // Declared at function scope because pData may point into it through both creation attempts
    // below.
    std::vector<BYTE> trimmed;
    if (info.nSkipLevels > 0 &&
        TrimDdsMipLevels(pData, size, static_cast<unsigned>(info.nSkipLevels), info.strName.c_str(), &trimmed))
    {
        pData = trimmed.data();
        size = static_cast<UINT>(trimmed.size());
    }

    const char* name = info.strName.c_str();
    IDirect3DTexture9* pTexture = nullptr;
    HRESULT hr = CreateFromMemory(pData, size, info.uWidth, info.uHeight, mipLevels, format, &pTexture);
    if (SUCCEEDED(hr))
    {
        // A success that returns no texture yields null, and nothing is registered with the
        // resource manager.
        if (pTexture)
            CResourceManager::GetInstance()->AddTexture(name, pTexture);
        return pTexture;
    }
    CLog::Printf(&g_Log, "Error loading texture %s: %s\n", name, GetDXErrorName(hr));
    // The retry happens only when at least one side is 2048 or more. For example, 4096 x 1024 is
    // tried again at 2048 x 512.
    if (info.uWidth < 2048 && info.uHeight < 2048)
        return nullptr;

    // The same bytes are reused, trimmed ones included; only the requested size is halved.
    hr = CreateFromMemory(pData, size, info.uWidth / 2, info.uHeight / 2, mipLevels, format, &pTexture);
    if (SUCCEEDED(hr) && pTexture)
    {
        CResourceManager::GetInstance()->AddTexture(name, pTexture);
        CLog::Printf(&g_Log, "Trying to load half sized texture: %s\n", "SUCCEEDED");
        return pTexture;
    }
    CLog::Printf(&g_Log, "Trying to load half sized texture: %s\n", "FAILED");
    CLog::Printf(&g_Log, "Error: %s\n", GetDXErrorName(hr));
    return nullptr;
}

bool Map::IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format, bool bRefresh)
{
    if (!pDevice)
        return false;
    // The checker is filled lazily on the first call. After that, its Direct3D object and mode are
    // reused unless a refresh is asked for or the earlier fill failed.
    if ((!g_FormatChecker.pD3D || bRefresh) && !g_FormatChecker.Fill(pDevice))
        return false;
    // The adapter format is the checker's kept mode, so a display-mode change goes unseen until a
    // refreshing try runs. The check is for a HAL device with usage 0.
    return SUCCEEDED(g_FormatChecker.pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_FormatChecker.mode.Format, 0,
                                                             D3DRTYPE_TEXTURE, format));
}

D3DFORMAT Map::ChooseAlphaFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, FORMAT_CHOICE_ALPHA);
}

D3DFORMAT Map::ChooseDiffuseAlphaFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, FORMAT_CHOICE_DIFFUSE_ALPHA);
}

D3DFORMAT Map::ChooseOpaqueFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, FORMAT_CHOICE_OPAQUE);
}

D3DFORMAT Map::ChooseLightFormat(IDirect3DDevice9* pDevice)
{
    return ChooseFormat(pDevice, FORMAT_CHOICE_LIGHT);
}

void Map::SetAlphaFromBrightness(IDirect3DTexture9* pTexture, bool bThreshold)
{
    if (!pTexture)
        return;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        // A level whose description cannot be read is skipped; the other levels are still
        // processed.
        if (FAILED(pTexture->GetLevelDesc(level, &desc)))
            continue;
        const TexturePixelLayout layout = GetTexturePixelLayout(desc.Format);
        if (layout.uBits == 0)
        {
            // Returning here leaves this level and all later levels unchanged. No lock is held at
            // this point.
            LogSourceLine(LineUnknownLayout);
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(pTexture->LockRect(level, &locked, nullptr, 0)))
        {
            LogSourceLine(LineLockFailed);
            continue;
        }
        // This is the largest alpha value the format holds, for example 0xFF for A8R8G8B8 or 0xF
        // for A4R4G4B4. It is 0 for formats without alpha.
        const DWORD fullAlpha = layout.dwAlphaShift < 32 ? layout.dwAlphaMask >> layout.dwAlphaShift : 0;
        const auto alphaOf = [&](DWORD pixel) {
            // Brightness is the mean of the raw channel values, so its range follows the format: 0
            // to 255 for 8-bit channels, and 0 to 15 for A4R4G4B4.
            const DWORD brightness = (((pixel & layout.dwRedMask) >> layout.dwRedShift) +
                                      ((pixel & layout.dwGreenMask) >> layout.dwGreenShift) +
                                      ((pixel & layout.dwBlueMask) >> layout.dwBlueShift)) /
                                     3;
            // Example, non-threshold: 0x00306090 gives (48 + 96 + 144) / 3 = 96, so the pixel
            // becomes 0x60306090. In threshold mode the same pixel gets full alpha, 0xFF.
            const DWORD alpha = !bThreshold ? brightness : static_cast<float>(brightness) < 5.0f ? 0 : fullAlpha;
            return (pixel & ~layout.dwAlphaMask) | ((alpha << layout.dwAlphaShift) & layout.dwAlphaMask);
        };
        for (UINT y = 0; y < desc.Height; ++y)
        {
            // Rows are stepped by the locked pitch, not by width times bytes per pixel, because
            // the driver may pad each row.
            BYTE* pRow = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            if (layout.uBits == 32)
            {
                DWORD* pPixels = reinterpret_cast<DWORD*>(pRow);
                for (UINT x = 0; x < desc.Width; ++x)
                    pPixels[x] = alphaOf(pPixels[x]);
            }
            else if (layout.uBits == 16)
            {
                WORD* pPixels = reinterpret_cast<WORD*>(pRow);
                for (UINT x = 0; x < desc.Width; ++x)
                    pPixels[x] = static_cast<WORD>(alphaOf(pPixels[x]));
            }
        }
        // Every level that was locked is unlocked, including 8-bit levels whose rows were left
        // unchanged.
        pTexture->UnlockRect(level);
    }
}

void Map::ReleaseProcessResources()
{
    // This drops the cache's references on environment cubes. Maps that still hold a cube keep
    // their own references.
    EnvironmentMapCache::Instance().Clear();
    g_FormatChecker.Release();
}

// ---------------------------------------------------------------------------
// Load per map class

IDirect3DTexture9* DiffuseMap::Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                    const TextureLoadInfo& info)
{
    const std::string extension = ExtensionFromLastDot(info.strName);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Only exact lower-case ".png" and ".tga" get an alpha format, and only ".dds" keeps the
    // file's format. Everything else, "x.DDS" included, gets an opaque format.
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaFormat(pDevice);
    else if (extension != ".dds")
        format = ChooseOpaqueFormat(pDevice);
    return LoadTextureFromMemory(pData, size, info, GetMipLevelSettings().nDiffuse, format);
}

IDirect3DTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                         const TextureLoadInfo& info)
{
    // Here ".dds" is matched in any case, so a DDS file keeps its own format.
    const D3DFORMAT format = LastFourAreDds(info.strName) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaFormat(pDevice);
    IDirect3DTexture9* pTexture = LoadTextureFromMemory(pData, size, info, GetMipLevelSettings().nDiffuseAlpha,
                                                        format);
    // Images without their own alpha get it from brightness. Bit 0 of the address modes chooses
    // threshold mode.
    if (pTexture && !HasOwnAlphaExtension(info.strName))
        SetAlphaFromBrightness(pTexture, (m_wAddressModes & 1) != 0);
    return pTexture;
}

IDirect3DTexture9* AlphaMap::Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                  const TextureLoadInfo& info)
{
    const D3DFORMAT format = LastFourAreDds(info.strName) ? D3DFMT_UNKNOWN : ChooseAlphaFormat(pDevice);
    IDirect3DTexture9* pTexture = LoadTextureFromMemory(pData, size, info, GetMipLevelSettings().nAlpha, format);
    if (pTexture && !HasOwnAlphaExtension(info.strName))
        SetAlphaFromBrightness(pTexture, false);
    return pTexture;
}

IDirect3DTexture9* LightMap::Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                  const TextureLoadInfo& info)
{
    // This is an exact lower-case match, as in DiffuseMap::Load.
    const D3DFORMAT format =
        ExtensionFromLastDot(info.strName) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightFormat(pDevice);
    return LoadTextureFromMemory(pData, size, info, GetMipLevelSettings().nLight, format);
}

// A DDS file is a whole cube. Other images are faces in the order +X, -X, +Y,
// -Y, +Z, -Z; the first also becomes a 2D texture of the map, and when the
// map names more than six, the first is only that and the faces follow.
IDirect3DTexture9* EnvironmentMap::Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                        const TextureLoadInfo& info)
{
    const size_t dot = info.strName.rfind('.');
    // Without a dot the whole name is compared, so the check is case-insensitive and the dot
    // itself is not part of the extension.
    std::string extension = dot == std::string::npos ? info.strName : info.strName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    CStateManager* pCache = CStateManager::Instance();

    if (extension == "DDS")
    {
        IDirect3DCubeTexture9* pCube = nullptr;
        const HRESULT hr = pCache->CreateCubeTextureFromFileInMemory(pData, size, &pCube);
        if (SUCCEEDED(hr) && pCube)
        {
            CResourceManager::GetInstance()->AddTexture(info.strName.c_str(), pCube);
            // Replacing an earlier cube releases this map's reference on it first.
            if (m_pCubeTexture)
                m_pCubeTexture->Release();
            m_pCubeTexture = pCube;
        }
        else
        {
            CLog::Printf(&g_Log, "Error creating EnvironmentMap %s: %s\n", info.strName.c_str(), GetDXErrorName(hr));
            pCube = nullptr;
        }
        // This is recorded under the map's own name even on failure; the null then marks the cube
        // as a failed one in the cache.
        EnvironmentMapCache::Instance().Set(m_strName, pCube);
        return nullptr;
    }

    const bool bExtraTexture = info.nCount > 6;
    // With more than six textures, index 0 is the extra 2D texture, so a 7-texture map puts
    // texture 3 on face 2 (+Y). The -1 computed for index 0 is never used, because that case
    // returns below.
    const int face = bExtraTexture ? info.nIndex - 1 : info.nIndex;
    if (face > LastCubeFace)
    {
        CLog::Printf(&g_Log, "Warning: EnvironmentMap %s: texture %s has no cube face left\n", m_strName.c_str(),
                     info.strName.c_str());
        return nullptr;
    }
    // A finished or failed cube ignores further faces. Textures past the sixth face still log the
    // warning above.
    if (m_bCubeComplete)
        return nullptr;

    const D3DFORMAT format = ChooseOpaqueFormat(pDevice);
    IDirect3DTexture9* pTexture = nullptr;
    if (info.nIndex == 0)
    {
        // The 2D texture has a single mip level in the opaque format, and it is returned as the
        // map's texture.
        const HRESULT hr = CreateFromMemory(pData, size, info.uWidth, info.uHeight, 1, format, &pTexture);
        if (SUCCEEDED(hr) && pTexture)
            CResourceManager::GetInstance()->AddTexture(info.strName.c_str(), pTexture);
        else
        {
            LogSourceLine(LineEnvironmentTexture);
            CLog::Printf(&g_Log, "Error creating EnvironmentMap %s: %s\n", info.strName.c_str(), GetDXErrorName(hr));
            pTexture = nullptr;
        }
        if (bExtraTexture)
            return pTexture;
    }

    if (!m_pCubeTexture)
    {
        // The cube's edge comes from the width of the face that creates it. It has one level and
        // usage 0.
        const HRESULT hr = pCache->CreateCubeTexture(info.uWidth, 1, 0, format, D3DPOOL_MANAGED, &m_pCubeTexture,
                                                     nullptr);
        if (FAILED(hr) || !m_pCubeTexture)
        {
            m_pCubeTexture = nullptr;
            CLog::Printf(&g_Log, "Warning: Can't create cube environment map!\n");
            // Marking the cube complete makes the remaining faces return early instead of retrying
            // creation.
            m_bCubeComplete = true;
            // The face's 2D texture stays the map's: nothing else would own it.
            return pTexture;
        }
        CResourceManager::GetInstance()->AddTexture(info.strName.c_str(), m_pCubeTexture);
    }

    IDirect3DSurface9* pFace = nullptr;
    HRESULT hr = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pFace);
    if (SUCCEEDED(hr) && pFace)
        hr = D3DXLoadSurfaceFromFileInMemory(pFace, nullptr, nullptr, pData, size, nullptr, D3DX_DEFAULT, 0, nullptr);
    if (FAILED(hr))
    {
        LogSourceLine(LineEnvironmentFace);
        CLog::Printf(&g_Log, "Error: %s\n", GetDXErrorName(hr));
    }
    // This releases the reference GetCubeMapSurface added, whether or not loading the face
    // succeeded.
    if (pFace)
        pFace->Release();

    // Reaching the last face marks the cube complete even if an earlier face failed. The shared
    // cache then takes its own reference.
    if (face == LastCubeFace)
    {
        m_bCubeComplete = true;
        EnvironmentMapCache::Instance().Set(m_strName, m_pCubeTexture);
    }
    // Only index 0 hands back a 2D texture, whether that is the extra texture or the +X face's
    // copy. Other faces go into the cube alone.
    return info.nIndex == 0 ? pTexture : nullptr;
}
