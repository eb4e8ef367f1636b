/*
 * Loads a bitmap font, a texture page plus a text descriptor giving the page size and each glyph's
 * cell, and draws single-line text as screen-space textured quads from pooled buffers, optionally
 * over a filled rectangle. Creation runs CreateBuffers, then a loader that takes the texture and
 * parses the descriptor into the 256-entry glyph table, then FillBuffers, which writes the vertex
 * fields that never change and a fixed index pattern. DrawText splits text into chunks, and
 * DrawQuads rewrites positions, texture coordinates and colour for each chunk before drawing.
 * Every draw pushes states through CStateManager and pops them afterwards.
 */
#include "Graphics/Font.h"

#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Graphics/DrawParts.h"
#include "Graphics/PackColor.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/Win32File.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Pretransformed position (rhw), diffuse colour and one coordinate pair, in the order TextFvf
// declares; the assert pins the size because BindParts is given sizeof as the stream stride.
struct TTextVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
static_assert(sizeof(TTextVertex) == 28, "text vertices are 28 bytes");
const DWORD TextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The same screen-space layout without texture coordinates, for the untextured background
// rectangle.
struct TRectVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};
static_assert(sizeof(TRectVertex) == 20, "rectangle vertices are 20 bytes");
const DWORD RectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// ParseDescriptor skips a line longer than this outright, as it does a line shorter than four
// characters.
const size_t MaxDescriptorLine = 1023;
// A descriptor is a few kilobytes of text; a file far larger is not one.
const int64_t MaxDescriptorFileSize = 4 << 20;

// Truncation toward zero into an unsigned pixel value: negative values and
// NaN give 0, values beyond the range its largest value.
unsigned TruncToUnsigned(double value)
{
    // Every comparison with NaN is false, so NaN falls into this branch along with zero and
    // negatives; e.g. -3.7 gives 0 and 12.9 gives 12.
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned>(value);
}

// A small scanner for the descriptor's formats: literal text must match
// (a blank matches any run of blanks, also none), "%u" and "%i" read a
// decimal integer with an optional sign that fits its type.
bool ScanLine(const char* line, const char* format, long long* pValues, int count)
{
    const char* p = line;
    int field = 0;
    // Only the format is walked, so text after the last field is ignored: a "common" line with
    // further fields after "pages=1" still scans.
    for (const char* f = format; *f; ++f)
    {
        // A format blank also skips CR and LF, so a line that still ends in a carriage return from
        // CRLF text matches.
        if (*f == ' ')
        {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            continue;
        }
        if (*f == '%' && (f[1] == 'u' || f[1] == 'i'))
        {
            const bool bUnsigned = f[1] == 'u';
            ++f;
            // Only spaces and tabs may precede a number, and a sign must be followed directly by a
            // digit.
            while (*p == ' ' || *p == '\t')
                ++p;
            bool bNegative = false;
            if (*p == '+' || *p == '-')
                bNegative = *p++ == '-';
            if (*p < '0' || *p > '9')
                return false;
            long long value = 0;
            while (*p >= '0' && *p <= '9')
            {
                value = value * 10 + (*p++ - '0');
                // Failing as soon as the magnitude passes 4294967295 keeps the accumulator from
                // ever overflowing.
                if (value > 4294967295LL)
                    return false;
            }
            if (bNegative)
                value = -value;
            // "%u" accepts -2147483648 to 4294967295 and "%i" the int range; e.g. "-1" passes "%u"
            // and later casts to 4294967295u.
            if (bUnsigned ? (value < -2147483648LL || value > 4294967295LL)
                          : (value < -2147483648LL || value > 2147483647LL))
                return false;
            // More numeric fields than the caller's array holds fail the line instead of writing
            // past pValues.
            if (field >= count)
                return false;
            pValues[field++] = value;
            continue;
        }
        // Any other format character must match the text byte for byte.
        if (*p != *f)
            return false;
        ++p;
    }
    return field == count;
}

// The two buffers of DrawRect, made once for the whole process (and again
// should the pools they lived in have been deleted).
struct TRectBuffers
{
    std::shared_ptr<CManagedVertexBuffer> pVertices;
    std::shared_ptr<CManagedIndexBuffer> pIndices;

    // A missing pointer or a part reporting no buffer info causes both parts to be made afresh.
    void Make()
    {
        if (pVertices && pIndices && pVertices->GetBufferInfo() && pIndices->GetBufferInfo())
            return;
        pVertices = CVertexBufferManager::Instance()->CreateBuffer(4 * sizeof(TRectVertex), RectFvf,
                                                                   D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, "Font::DrawRect");
        pIndices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(uint16_t), D3DFMT_INDEX16,
                                                                 D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                 "Font::DrawRect");
        // Two triangles over vertices written top-left, top-right, bottom-left, bottom-right; the
        // indices are written only here, and DrawRect rewrites only the vertices.
        static const uint16_t s_Indices[6] = {0, 1, 2, 1, 3, 2};
        memcpy(pIndices->Lock(true), s_Indices, sizeof(s_Indices));
    }
};
}  // namespace

Font::~Font()
{
    if (texture)
        texture->Release();
}

// Each step runs only if the one before succeeded, and the first failing HRESULT is returned; any
// success code becomes S_OK. CreateBuffers itself always succeeds, so a missing buffer shows up as
// E_FAIL from FillBuffers.
HRESULT Font::CreateFromFiles(IDirect3DDevice9* pDevice, const char* basePath)
{
    device = pDevice;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromFiles(basePath);
    if (SUCCEEDED(hr))
        hr = FillBuffers();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT Font::CreateFromResources(IDirect3DDevice9* pDevice, WORD descriptorId, WORD textureId)
{
    device = pDevice;
    HRESULT hr = CreateBuffers();
    if (SUCCEEDED(hr))
        hr = LoadFromResources(descriptorId, textureId);
    if (SUCCEEDED(hr))
        hr = FillBuffers();
    return FAILED(hr) ? hr : S_OK;
}

// Takes the caller's reference without adding one and releases the previous texture; the new
// texture's size is added to the state manager's count of loaded texture memory.
void Font::TakeTexture(IDirect3DTexture9* pTexture)
{
    if (texture)
        texture->Release();
    texture = pTexture;
    CStateManager::Instance()->AddLoadedTextureMemory(CStateManager::GetTextureMemorySize(texture));
}

// Loads "<base>.tga" with one mip level into the managed pool, then "<base>.fnt". The texture is
// kept even when the descriptor then fails.
HRESULT Font::LoadFromFiles(const char* basePath)
{
    const std::string base = basePath;
    IDirect3DTexture9* pTexture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileExA(device, (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                    0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    nullptr, nullptr, &pTexture);
    if (FAILED(hr))
        return hr;
    TakeTexture(pTexture);

    std::string descriptor;
    int64_t size = -1;
    if (!CWin32File::ReadAll((base + ".fnt").c_str(), &descriptor, MaxDescriptorFileSize, &size))
    {
        // ReadAll fails for other reasons too; only the too-large case, where it reports the
        // file's size, is logged.
        if (size > MaxDescriptorFileSize)
            CLog::Printf(&g_Log,
                         "Error: Font::LoadFromFiles: '%s.fnt' of %lld bytes is larger than a descriptor can be\n",
                         basePath, static_cast<long long>(size));
        return E_FAIL;
    }
    // Parsing cannot fail: unusable lines are skipped and leave the glyph table as it was.
    ParseDescriptor(descriptor.data(), descriptor.size());
    return S_OK;
}

HRESULT Font::LoadFromResources(WORD descriptorId, WORD textureId)
{
    // The null module name gives the executable's module, so both resources are looked up there.
    HMODULE hModule = GetModuleHandleA(nullptr);
    IDirect3DTexture9* pTexture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromResourceExA(device, hModule, MAKEINTRESOURCEA(textureId), D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &pTexture);
    if (FAILED(hr))
        return hr;
    TakeTexture(pTexture);

    const void* pData = nullptr;
    DWORD size = 0;
    if (!FindModuleResource(hModule, MAKEINTRESOURCEA(descriptorId), MAKEINTRESOURCEA(10) /* RT_RCDATA */, &pData,
                            &size))
        return E_FAIL;
    ParseDescriptor(static_cast<const char*>(pData), size);
    return S_OK;
}

// Splits the text on '\n' and picks a line by its first four characters: "comm" sets the page
// metrics, "char" fills a glyph, and all others are ignored. Glyph lines need a usable common line
// earlier in the text.
void Font::ParseDescriptor(const char* pText, size_t size)
{
    const char* const end = pText + size;
    std::string line;
    for (const char* p = pText; p < end;)
    {
        const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineStart = p;
        const size_t length = static_cast<size_t>((newline ? newline : end) - lineStart);
        p = newline ? newline + 1 : end;
        if (length > MaxDescriptorLine || length < 4)
            continue;
        // A zero byte ends the line as it would end a C string.
        line.assign(lineStart, length);
        line.resize(strlen(line.c_str()));

        long long values[9];
        if (line.compare(0, 4, "comm") == 0)
        {
            if (!ScanLine(line.c_str(), "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", values, 5))
                continue;
            lineHeight = static_cast<unsigned>(values[0]);
            // Example: base=26 stores 20, and height starts as 20 pixels.
            base = static_cast<unsigned>(values[1]) - 6u;
            scaleW = static_cast<unsigned>(values[2]);
            scaleH = static_cast<unsigned>(values[3]);
            height = static_cast<float>(base);
        }
        else if (line.compare(0, 4, "char") == 0)
        {
            if (!ScanLine(line.c_str(),
                          "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i", values,
                          9))
                continue;
            // Texture coordinates divide by the page size: a glyph before a
            // usable "common" line has none.
            if (static_cast<unsigned>(values[0]) > 255 || scaleW == 0 || scaleH == 0)
                continue;
            // A negative id converts to a large unsigned value and is rejected along with ids
            // above 255, so the index stays within 0 to 255.
            Glyph& glyph = glyphs[values[0]];
            const float w = static_cast<float>(scaleW);
            const float h = static_cast<float>(scaleH);
            // Example: x=64 on a page with scaleW=256 gives u=0.25.
            glyph.u = static_cast<float>(values[1]) / w;
            glyph.v = static_cast<float>(values[2]) / h;
            glyph.du = static_cast<float>(values[3]) / w;
            glyph.dv = static_cast<float>(values[4]) / h;
            glyph.width = static_cast<float>(values[3]);
            glyph.height = static_cast<float>(values[4]);
            glyph.xOffset = static_cast<float>(values[5]);
            // Example: yoffset=10 stores 3.
            glyph.yOffset = static_cast<float>(values[6] - 7);
            glyph.xAdvance = static_cast<float>(values[7]);
        }
    }
}

// Sizes come from vertexCapacity and indexCapacity; a failed creation leaves a null part, which
// FillBuffers and DrawQuads check.
HRESULT Font::CreateBuffers()
{
    vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        vertexCapacity * sizeof(TTextVertex), TextFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
        "Font");
    indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(indexCapacity * sizeof(uint16_t), D3DFMT_INDEX16,
                                                                D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    return S_OK;
}

HRESULT Font::FillBuffers()
{
    if (!vertexBuffer || !indexBuffer)
        return E_FAIL;
    const D3DCOLOR packed = PackColor(color[0], color[1], color[2], color[3]);
    TTextVertex* pVertices = reinterpret_cast<TTextVertex*>(vertexBuffer->Lock(true));
    for (unsigned i = 0; i < vertexCapacity; ++i)
        pVertices[i] = {0.0f, 0.0f, 0.0f, 1.0f, packed, 0.0f, 0.0f};
    uint16_t* pIndices = reinterpret_cast<uint16_t*>(indexBuffer->Lock(true));
    // Each quad's six indices follow the top-left, top-right, bottom-left, bottom-right order
    // DrawQuads writes; e.g. quad 2 has first 8 and indices 8, 9, 10, 9, 11, 10.
    for (unsigned quad = 0; quad < quadCapacity; ++quad)
    {
        const uint16_t first = static_cast<uint16_t>(4 * quad);
        uint16_t* p = pIndices + 6 * quad;
        p[0] = first;
        p[1] = static_cast<uint16_t>(first + 1);
        p[2] = static_cast<uint16_t>(first + 2);
        p[3] = static_cast<uint16_t>(first + 1);
        p[4] = static_cast<uint16_t>(first + 3);
        p[5] = static_cast<uint16_t>(first + 2);
    }
    return S_OK;
}

void Font::SetColor(float r, float g, float b, float a)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}

// Unpacks ARGB into RGBA floats; e.g. 0x80FF0000 gives 1, 0, 0 and alpha about 0.502.
void Font::SetBackgroundColor(D3DCOLOR packed)
{
    backgroundColor[0] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
    backgroundColor[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
    backgroundColor[2] = static_cast<float>(packed & 0xFF) / 255.0f;
    backgroundColor[3] = static_cast<float>(packed >> 24) / 255.0f;
}

// Scale is relative to the stored base; e.g. base 20 and SetHeight(30) give scale 1.5.
void Font::SetHeight(float pixels)
{
    height = pixels;
    // A descriptor whose base is 6 leaves nothing to scale by.
    scale = base ? pixels / static_cast<float>(base) : 1.0f;
}

// Unscaled advances are summed with truncation at each step, then scaled and truncated once.
// Example: advances 7.5 and 7.5 give 7 then 14, and scale 1.5 gives 21. Empty text gives 0.
unsigned Font::GetTextWidth(const char* text) const
{
    unsigned width = 0;
    for (const char* p = text; *p; ++p)
        width = TruncToUnsigned(static_cast<double>(width) + glyphs[static_cast<unsigned char>(*p)].xAdvance);
    return TruncToUnsigned(static_cast<double>(width) * scale);
}

void Font::DrawText(unsigned x, unsigned y, const char* text)
{
    // A background is drawn only when its alpha is above this threshold. Example: x=10, y=5, width
    // 21 and height 20 give the rectangle from (8,4) to (33,26).
    if (backgroundColor[3] > 0.000001f)
    {
        const int right = static_cast<int>(x + GetTextWidth(text) + 2);
        const int bottom = static_cast<int>(TruncToUnsigned(y + height + 1.0));
        DrawRect(device, static_cast<int>(x) - 2, static_cast<int>(y) - 1, right, bottom, backgroundColor);
    }
    // The buffers hold QuadCapacity characters; longer text goes in pieces,
    // each starting where the pen of the one before stopped.
    float pen = static_cast<float>(x);
    size_t length = strlen(text);
    for (size_t start = 0; start < length; start += QuadCapacity)
    {
        const size_t count = length - start < QuadCapacity ? length - start : QuadCapacity;
        DrawQuads(pen, y, text + start, count);
        for (size_t i = start; i < start + count; ++i)
            pen += glyphs[static_cast<unsigned char>(text[i])].xAdvance * scale;
    }
}

// Writes one quad per character into the vertex part, then draws them all in one indexed call with
// the text states set, restoring the previous states afterwards. Null parts or zero characters
// draw nothing.
void Font::DrawQuads(float x, unsigned y, const char* text, size_t count)
{
    if (!vertexBuffer || !indexBuffer || count == 0)
        return;
    const D3DCOLOR packed = PackColor(color[0], color[1], color[2], color[3]);
    TTextVertex* pVertices = reinterpret_cast<TTextVertex*>(vertexBuffer->Lock(true));
    float pen = x;
    const float top0 = static_cast<float>(y);
    for (size_t i = 0; i < count; ++i)
    {
        const Glyph& g = glyphs[static_cast<unsigned char>(text[i])];
        // Example: pen 10, xOffset 1, width 8 and scale 1.5 give left 11.5 and right 23.5.
        const float left = pen + g.xOffset * scale;
        const float top = top0 + g.yOffset * scale;
        const float right = pen + (g.xOffset + g.width) * scale;
        const float bottom = top0 + (g.yOffset + g.height) * scale;
        TTextVertex* q = pVertices + 4 * i;
        // z and rhw stay as FillBuffers wrote them.
        q[0].x = left, q[0].y = top, q[0].u = g.u, q[0].v = g.v;
        q[1].x = right, q[1].y = top, q[1].u = g.u + g.du, q[1].v = g.v;
        q[2].x = left, q[2].y = bottom, q[2].u = g.u, q[2].v = g.v + g.dv;
        q[3].x = right, q[3].y = bottom, q[3].u = g.u + g.du, q[3].v = g.v + g.dv;
        for (int k = 0; k < 4; ++k)
            q[k].color = packed;
        pen += g.xAdvance * scale;
    }

    CStateManager* pStates = CStateManager::Instance();
    // Falls back to the state manager's device when the font holds none.
    IDirect3DDevice9* pDevice = device ? device : pStates->GetDevice();
    UINT startIndex = 0;
    // States are pushed before anything is changed, and every exit after this point pops them,
    // keeping the push count balanced.
    pStates->PushStates();
    if (!BindParts(pDevice, *vertexBuffer, *indexBuffer, sizeof(TTextVertex), TextFvf, &startIndex))
    {
        pStates->PopStates();
        return;
    }
    pDevice->SetTexture(0, texture);
    // Stages 1 and 2 are cleared so textures bound earlier do not combine with the glyphs.
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);
    // Texel times vertex diffuse for both colour and alpha, so a white glyph takes the font
    // colour.
    pStates->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pStates->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pStates->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        pStates->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pStates->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The alpha test drops fully transparent texels and blending mixes the rest over the
    // background.
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    pStates->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    pStates->SetRenderState(D3DRS_ALPHAREF, 0);
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pStates->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pStates->SetRenderState(D3DRS_ZENABLE, FALSE);
    pStates->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pStates->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    const UINT quads = static_cast<UINT>(count);
    // Four vertices and two triangles per character, starting at the index part's first index; the
    // base vertex is 0 because BindParts already set stream 0 at the vertex part's offset.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, startIndex, 2 * quads);
    pStates->PopStates();
}

void Font::DrawTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text)
{
    // alignX is a fraction of the width; e.g. x=100, width 40 and alignX 0.5 give left 80, and a
    // negative result clamps to 0.
    const unsigned left = TruncToUnsigned(static_cast<double>(x) - static_cast<double>(GetTextWidth(text)) * alignX);
    const unsigned top = TruncToUnsigned(static_cast<double>(y) - static_cast<double>(alignY) * height);
    DrawText(left, top, text);
}

void Font::DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float r, float g, float b,
                    float a)
{
    // One pair of buffers, shared by every font and every call, made on first use.
    static TRectBuffers s_Buffers;
    CStateManager* pStates = CStateManager::Instance();
    if (!pDevice)
        pDevice = pStates->GetDevice();
    if (!pDevice)
        return;
    s_Buffers.Make();

    const D3DCOLOR packed = PackColor(r, g, b, a);
    // Corners go top-left, top-right, bottom-left, bottom-right to match s_Indices.
    TRectVertex* pVertices = reinterpret_cast<TRectVertex*>(s_Buffers.pVertices->Lock(true));
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float rr = static_cast<float>(right), bb = static_cast<float>(bottom);
    pVertices[0] = {l, t, 0.0f, 1.0f, packed};
    pVertices[1] = {rr, t, 0.0f, 1.0f, packed};
    pVertices[2] = {l, bb, 0.0f, 1.0f, packed};
    pVertices[3] = {rr, bb, 0.0f, 1.0f, packed};

    UINT startIndex = 0;
    pStates->PushStates();
    if (!BindParts(pDevice, *s_Buffers.pVertices, *s_Buffers.pIndices, sizeof(TRectVertex), RectFvf, &startIndex))
    {
        pStates->PopStates();
        return;
    }
    for (DWORD stage = 0; stage <= 2; ++stage)
        pDevice->SetTexture(stage, nullptr);
    // Vertex colour alone for colour and alpha, with no texture on any of the three stages.
    pStates->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pStates->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pStates->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        pStates->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pStates->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pStates->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pStates->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Unlike the text draw, this one also turns off depth writes.
    pStates->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pStates->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pStates->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, startIndex, 2);
    pStates->PopStates();
}
