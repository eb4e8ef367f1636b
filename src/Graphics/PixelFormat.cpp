/*
 * Reads and writes pixels of uncompressed Direct3D formats through a table of bit-field layouts,
 * one entry per supported format. Public functions look up the layout for a format, lock surfaces
 * with CSurfaceLock, walk pixels with ForEachPixel or levels with ForEachLevel, and convert each
 * pixel word to or from float channels. For a format missing from the table nothing is read or
 * written. The texture fills and the alpha rebuilds set alpha from the mean of red, green and
 * blue, while FillSurfaceWithColor takes it from the colour given.
 */
#include "Graphics/PixelFormat.h"

#include <cstdint>
#include <cstring>

#include "Utils/Log.h"

namespace
{
// ----------------------------------------------------------------------
// Layouts

struct TField
{
    unsigned shift;
    unsigned bits;  // 0: the format has no such channel

    // All ones in the field's width: 5 bits gives 31, and a 0-bit field gives 0.
    uint32_t Max() const { return (1u << bits) - 1; }
    // Max moved into place: red of R5G6B5 (shift 11, 5 bits) gives 0xF800.
    uint32_t Mask() const { return Max() << shift; }
};

// Bytes per pixel and each channel's field within the little-endian pixel word.
struct TPixelLayout
{
    D3DFORMAT format;
    unsigned bytes;
    TField r, g, b, a;
};

// FindLayout takes the first match, so each format appears once.
const TPixelLayout s_Layouts[] = {
    {D3DFMT_A8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    // The unused top byte is treated as alpha.
    {D3DFMT_X8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    // Three bytes, blue first; no alpha.
    {D3DFMT_R8G8B8, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}},
    {D3DFMT_R5G6B5, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}},
    {D3DFMT_X1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_X4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_A8R3G3B2, 2, {5, 3}, {2, 3}, {0, 2}, {8, 8}},
    // U, V (and L) as plain unsigned fields in red, green (and blue).
    {D3DFMT_V8U8, 2, {0, 8}, {8, 8}, {0, 0}, {0, 0}},
    {D3DFMT_L6V5U5, 2, {0, 5}, {5, 5}, {10, 6}, {0, 0}},
};

// Linear search returning null for formats not in the table; every caller treats null as nothing
// to do.
const TPixelLayout* FindLayout(D3DFORMAT format)
{
    for (const TPixelLayout& layout : s_Layouts)
    {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

// Little-endian words of 2, 3 or 4 bytes, read and written byte-exact (rows
// need not be aligned, and a 3-byte pixel must not touch a fourth byte).
uint32_t LoadPixel(const uint8_t* p, unsigned bytes)
{
    switch (bytes)
    {
    case 4:
    {
        uint32_t word;
        memcpy(&word, p, 4);
        return word;
    }
    case 2:
    {
        uint16_t word;
        memcpy(&word, p, 2);
        return word;
    }
    // Any byte count other than 2 or 4 takes this three-byte path.
    default:
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    }
}

void StorePixel(uint8_t* p, unsigned bytes, uint32_t word)
{
    switch (bytes)
    {
    case 4:
        memcpy(p, &word, 4);
        break;
    case 2:
    {
        const uint16_t half = static_cast<uint16_t>(word);
        memcpy(p, &half, 2);
        break;
    }
    default:
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        p[2] = static_cast<uint8_t>(word >> 16);
        break;
    }
}

// Normalised to 0 to 1: a 5-bit value of 16 reads as 16 / 31, about 0.516. A missing field reads
// as 0.
float ReadField(uint32_t word, const TField& field)
{
    if (!field.bits)
        return 0.0f;
    return static_cast<float>((word >> field.shift) & field.Max()) / static_cast<float>(field.Max());
}

// Values outside 0 to 1 are held at the ends: wrapping them within the
// field would turn a slightly too bright red (1.2 into 5 bits) into a dark one.
uint32_t FieldValue(float value, const TField& field)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return field.Max();
    // Truncates rather than rounds: 0.5 into 5 bits gives 31 x 0.5 = 15.5, stored as 15.
    return static_cast<uint32_t>(static_cast<float>(field.Max()) * value);
}

uint32_t WriteField(uint32_t word, const TField& field, uint32_t value)
{
    if (!field.bits)
        return word;
    // The other bits of the word are kept, and the value is masked so that it cannot spill into
    // neighbouring fields.
    return (word & ~field.Mask()) | ((value << field.shift) & field.Mask());
}

// NaN and negatives give 0.
float Clamp01(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// The alpha field's value derived from a colour.
uint32_t DerivedAlpha(float r, float g, float b, const TField& alpha)
{
    if (!alpha.bits)
        return 0;
    // Mean of the clamped channels: r 1, g 0.5, b 0 gives 0.5, which into 8 bits becomes 127
    // (127.5 truncated).
    const float level = (Clamp01(r) + Clamp01(g) + Clamp01(b)) * 0.33333334f;
    const uint32_t value = static_cast<uint32_t>(level * static_cast<float>(alpha.Max()));
    // Caps the result at Max in case float rounding puts the mean a hair above 1.
    return value < alpha.Max() ? value : alpha.Max();
}

// Alpha is left as it was; callers write it separately.
uint32_t WriteColor(uint32_t word, const TPixelLayout& layout, float r, float g, float b)
{
    word = WriteField(word, layout.r, FieldValue(r, layout.r));
    word = WriteField(word, layout.g, FieldValue(g, layout.g));
    return WriteField(word, layout.b, FieldValue(b, layout.b));
}

// ----------------------------------------------------------------------
// Locked surfaces

// A whole surface locked for the lifetime of the object.
class CSurfaceLock
{
public:
    // Locks the whole surface with no flags; when GetDesc fails, no lock is tried and Result
    // reports D3DERR_INVALIDCALL.
    explicit CSurfaceLock(IDirect3DSurface9* pSurface) : m_pSurface(pSurface)
    {
        if (FAILED(pSurface->GetDesc(&m_Desc)))
            m_hr = D3DERR_INVALIDCALL;
        else
            m_hr = pSurface->LockRect(&m_Locked, nullptr, 0);
    }
    ~CSurfaceLock()
    {
        // Only a lock that succeeded is undone, so any early return by the holder releases it.
        if (SUCCEEDED(m_hr))
            m_pSurface->UnlockRect();
    }
    CSurfaceLock(const CSurfaceLock&) = delete;
    CSurfaceLock& operator=(const CSurfaceLock&) = delete;

    HRESULT Result() const { return m_hr; }
    bool Locked() const { return SUCCEEDED(m_hr); }
    const D3DSURFACE_DESC& Desc() const { return m_Desc; }
    // Rows are Pitch bytes apart, which may exceed Width times the pixel size; y is widened to
    // ptrdiff_t before the multiply.
    uint8_t* Row(unsigned y) const { return static_cast<uint8_t*>(m_Locked.pBits) + static_cast<ptrdiff_t>(y) * m_Locked.Pitch; }

private:
    IDirect3DSurface9* m_pSurface;
    D3DSURFACE_DESC m_Desc = {};
    D3DLOCKED_RECT m_Locked = {};
    HRESULT m_hr;
};

// Calls visit(x, y, pixel) for every pixel of a locked surface: row by row,
// or column by column (each column from the top) where the caller's order
// of visits is seen.
template <class TVisit>
void ForEachPixel(const CSurfaceLock& lock, const TPixelLayout& layout, bool bColumns, TVisit visit)
{
    const unsigned width = lock.Desc().Width;
    const unsigned height = lock.Desc().Height;
    if (bColumns)
    {
        // Column order is taken only by FillTextureFromFunction, so its function sees each column
        // top to bottom before the next.
        for (unsigned x = 0; x < width; ++x)
            for (unsigned y = 0; y < height; ++y)
                visit(x, y, lock.Row(y) + x * layout.bytes);
    }
    else
    {
        for (unsigned y = 0; y < height; ++y)
        {
            uint8_t* pRow = lock.Row(y);
            for (unsigned x = 0; x < width; ++x)
                visit(x, y, pRow + x * layout.bytes);
        }
    }
}

// Writes r, g, b and the derived alpha of a colour into a pixel.
void WriteColorDerivedAlpha(uint8_t* p, const TPixelLayout& layout, const TColorRGB& color)
{
    uint32_t word = WriteColor(LoadPixel(p, layout.bytes), layout, color.r, color.g, color.b);
    word = WriteField(word, layout.a, DerivedAlpha(color.r, color.g, color.b, layout.a));
    StorePixel(p, layout.bytes, word);
}

// Calls fill(lock, layout) for every level that can be locked; the layout
// is level 0's.
template <class TFill>
void ForEachLevel(IDirect3DTexture9* pTexture, TFill fill)
{
    // Only level 0's format is looked up; all levels of a Direct3D 9 texture share one format.
    D3DSURFACE_DESC desc;
    if (!pTexture || FAILED(pTexture->GetLevelDesc(0, &desc)))
        return;
    const TPixelLayout* pLayout = FindLayout(desc.Format);
    if (!pLayout)
        return;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* pSurface = nullptr;
        // A level that cannot be fetched is skipped and the rest are still filled.
        if (FAILED(pTexture->GetSurfaceLevel(level, &pSurface)))
            continue;
        {
            // The inner block makes the lock's destructor unlock before the surface reference is
            // released.
            CSurfaceLock lock(pSurface);
            if (lock.Locked())
                fill(level, lock, *pLayout);
        }
        pSurface->Release();
    }
}

bool IsDXT(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Pixels beyond the columns given are left alone.
void FillFromColumns(const CSurfaceLock& lock, const TPixelLayout& layout, const TColorColumns& columns)
{
    // Indexed columns[x][y], column first, while the walk itself goes row by row.
    ForEachPixel(lock, layout, false, [&](unsigned x, unsigned y, uint8_t* p) {
        if (x < columns.size() && y < columns[x].size())
            WriteColorDerivedAlpha(p, layout, columns[x][y]);
    });
}

void RebuildAlpha(const CSurfaceLock& lock, const TPixelLayout& layout)
{
    // Without an alpha field there is nothing to derive.
    if (!layout.a.bits)
        return;
    ForEachPixel(lock, layout, false, [&](unsigned, unsigned, uint8_t* p) {
        const uint32_t word = LoadPixel(p, layout.bytes);
        const uint32_t alpha =
            DerivedAlpha(ReadField(word, layout.r), ReadField(word, layout.g), ReadField(word, layout.b), layout.a);
        StorePixel(p, layout.bytes, WriteField(word, layout.a, alpha));
    });
}
}  // namespace

// ----------------------------------------------------------------------

void ReadPixelColor(const void* pRow, D3DFORMAT format, unsigned x, D3DXCOLOR* pColor)
{
    // An unknown format or a null pointer leaves *pColor as it was; channels with no field read 0,
    // so R5G6B5 gives alpha 0.
    const TPixelLayout* pLayout = FindLayout(format);
    if (!pLayout || !pRow || !pColor)
        return;
    const uint32_t word = LoadPixel(static_cast<const uint8_t*>(pRow) + x * pLayout->bytes, pLayout->bytes);
    pColor->r = ReadField(word, pLayout->r);
    pColor->g = ReadField(word, pLayout->g);
    pColor->b = ReadField(word, pLayout->b);
    pColor->a = ReadField(word, pLayout->a);
}

// Writes only red, green and blue: the pixel's alpha bits stay as they were and color.a is not
// used.
void WritePixelColor(void* pRow, D3DFORMAT format, unsigned x, const D3DXCOLOR& color)
{
    const TPixelLayout* pLayout = FindLayout(format);
    if (!pLayout || !pRow)
        return;
    uint8_t* p = static_cast<uint8_t*>(pRow) + x * pLayout->bytes;
    StorePixel(p, pLayout->bytes, WriteColor(LoadPixel(p, pLayout->bytes), *pLayout, color.r, color.g, color.b));
}

bool CopySurfacePixels(IDirect3DSurface9* pDest, IDirect3DSurface9* pSource)
{
    if (!pDest || !pSource)
        return false;
    // The destination is locked first; if the source lock then fails, returning unlocks the
    // destination through its destructor.
    CSurfaceLock dest(pDest);
    if (!dest.Locked())
    {
        CLog::Printf(&g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    CSurfaceLock source(pSource);
    if (!source.Locked())
    {
        CLog::Printf(&g_Log, "FAILED to lock source texture!\n");
        return false;
    }
    const D3DSURFACE_DESC& destDesc = dest.Desc();
    const D3DSURFACE_DESC& sourceDesc = source.Desc();
    // Without both layouts nothing is copied: the rows of a format outside
    // the table (a block-compressed one above all) are not pixel rows.
    if (FindLayout(destDesc.Format) && FindLayout(sourceDesc.Format))
    {
        // Only the overlap is copied: a 64 x 32 source into a 32 x 64 destination copies 32 x 32
        // pixels.
        const unsigned rows = destDesc.Height < sourceDesc.Height ? destDesc.Height : sourceDesc.Height;
        const unsigned columns = destDesc.Width < sourceDesc.Width ? destDesc.Width : sourceDesc.Width;
        for (unsigned y = 0; y < rows; ++y)
        {
            const uint8_t* pSourceRow = source.Row(y);
            uint8_t* pDestRow = dest.Row(y);
            for (unsigned x = 0; x < columns; ++x)
            {
                // Each pixel passes through floats, so the two formats may differ; the destination
                // keeps its own alpha bits because WritePixelColor writes colour only.
                D3DXCOLOR color(0.0f, 0.0f, 0.0f, 0.0f);
                ReadPixelColor(pSourceRow, sourceDesc.Format, x, &color);
                WritePixelColor(pDestRow, destDesc.Format, x, color);
            }
        }
    }
    // The result reports equal sizes, not whether pixels were copied: an overlap copy gives false,
    // and equal sizes give true even when a format outside the table copied nothing.
    return destDesc.Width == sourceDesc.Width && destDesc.Height == sourceDesc.Height;
}

bool CopyTextureLevels(IDirect3DTexture9* pDest, IDirect3DTexture9* pSource)
{
    if (!pDest || !pSource)
        return false;
    D3DSURFACE_DESC sourceDesc;
    if (FAILED(pSource->GetLevelDesc(0, &sourceDesc)))
        return false;
    // Only the source's level 0 format is checked here.
    if (IsDXT(sourceDesc.Format))
    {
        CLog::Printf(&g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destLevels = pDest->GetLevelCount();
    const DWORD sourceLevels = pSource->GetLevelCount();
    // Differing level counts still copy the shared levels but make the result false.
    bool bOk = destLevels == sourceLevels;
    const DWORD levels = destLevels < sourceLevels ? destLevels : sourceLevels;
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* pDestLevel = nullptr;
        IDirect3DSurface9* pSourceLevel = nullptr;
        if (SUCCEEDED(pDest->GetSurfaceLevel(level, &pDestLevel)) &&
            SUCCEEDED(pSource->GetSurfaceLevel(level, &pSourceLevel)))
        {
            if (!CopySurfacePixels(pDestLevel, pSourceLevel))
                bOk = false;
        }
        else
        {
            bOk = false;
        }
        // Each level fetched holds a reference, released whether or not the other fetch succeeded.
        if (pDestLevel)
            pDestLevel->Release();
        if (pSourceLevel)
            pSourceLevel->Release();
    }
    return bOk;
}

void FillTextureFromFunction(IDirect3DTexture9* pTexture, const TColorFunction& function)
{
    // Thrown before any level is locked, so that none stays locked.
    if (!function)
        throw std::bad_function_call();
    ForEachLevel(pTexture, [&](DWORD level, const CSurfaceLock& lock, const TPixelLayout& layout) {
        ForEachPixel(lock, layout, true, [&](unsigned x, unsigned y, uint8_t* p) {
            // The function is called once per pixel of each lockable level, columns first; its r,
            // g and b are written along with the derived alpha.
            WriteColorDerivedAlpha(p, layout, function(level, x, y));
        });
    });
}

void FillTextureFromData(IDirect3DTexture9* pTexture, const TColorColumns& columns)
{
    // Every level gets the same columns, so a smaller level takes only their top-left part.
    ForEachLevel(pTexture, [&](DWORD, const CSurfaceLock& lock, const TPixelLayout& layout) {
        FillFromColumns(lock, layout, columns);
    });
}

namespace
{
// Locks the whole surface and calls work(lock, layout) when its format has a
// layout; the lock's result.
template <class TWork>
HRESULT WithLockedSurface(IDirect3DSurface9* pSurface, TWork work)
{
    if (!pSurface)
        return D3DERR_INVALIDCALL;
    CSurfaceLock lock(pSurface);
    if (!lock.Locked())
        return lock.Result();
    // A format outside the table is still locked and unlocked, returning success with nothing
    // changed.
    if (const TPixelLayout* pLayout = FindLayout(lock.Desc().Format))
        work(lock, *pLayout);
    return lock.Result();
}
}  // namespace

HRESULT FillSurfaceFromData(IDirect3DSurface9* pSurface, const TColorColumns& columns)
{
    return WithLockedSurface(pSurface, [&](const CSurfaceLock& lock, const TPixelLayout& layout) {
        FillFromColumns(lock, layout, columns);
    });
}

HRESULT FillSurfaceWithColor(IDirect3DSurface9* pSurface, const D3DXCOLOR& color)
{
    return WithLockedSurface(pSurface, [&](const CSurfaceLock& lock, const TPixelLayout& layout) {
        // The given alpha is packed once for all pixels, unlike the fills that derive alpha from
        // colour; a format without an alpha field keeps its bits.
        const uint32_t alpha = FieldValue(color.a, layout.a);
        ForEachPixel(lock, layout, false, [&](unsigned, unsigned, uint8_t* p) {
            const uint32_t word = WriteColor(LoadPixel(p, layout.bytes), layout, color.r, color.g, color.b);
            StorePixel(p, layout.bytes, WriteField(word, layout.a, alpha));
        });
    });
}

void SetSurfaceAlphaFromColor(IDirect3DSurface9* pSurface)
{
    // The HRESULT is dropped; a surface that cannot be locked is left as it was.
    WithLockedSurface(pSurface, RebuildAlpha);
}

void SetTextureAlphaFromColor(IDirect3DTexture9* pTexture)
{
    // Each lockable level gets its alpha rebuilt from its own colour.
    ForEachLevel(pTexture,
                 [](DWORD, const CSurfaceLock& lock, const TPixelLayout& layout) { RebuildAlpha(lock, layout); });
}
