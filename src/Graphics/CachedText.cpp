/*
 * Turns the batch's text entries into screen-space quads and draws them in one call. AddText
 * stores entries and counts their bytes, and the first Draw after a Clear calls Build. Build sizes
 * the buffers through CreateBuffers, which writes the fixed index pattern once. It then fills the
 * vertex copy for every glyph that passes PassesClip and records quadCount. Draw pushes the
 * fixed-function text states, binds both parts and draws quadCount quads, so the capacity, built
 * flag and quad count tie these steps together.
 */
#include "Graphics/CachedText.h"

#include <cmath>
#include <cstring>

#include "Graphics/DrawParts.h"
#include "Graphics/GlyphFont.h"
#include "Graphics/PackColor.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
// Also the stride passed to BindParts, so it must match the Vertex layout checked by the
// static_assert below.
const uint32_t VertexSize = sizeof(CachedText::Vertex);
const uint32_t VerticesPerQuad = 4;
const uint32_t IndicesPerQuad = 6;

// Outcode of a point against a rectangle: 8 left of it, else 4 right of it;
// plus 2 above it, else 1 below it.
int Outcode(float x, float y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The horizontal and vertical bits are each exclusive, so a corner gets at most two bits: a
    // point above and left is 8 | 2 = 10, and a point inside is 0.
    int code = 0;
    if (x < static_cast<float>(left))
        code |= 8;
    else if (x > static_cast<float>(right))
        code |= 4;
    if (y < static_cast<float>(top))
        code |= 2;
    else if (y > static_cast<float>(bottom))
        code |= 1;
    return code;
}
}  // namespace

// Seven four-byte fields; the vertex buffer's byte size and the draw's stride both rely on it.
static_assert(sizeof(CachedText::Vertex) == 28, "text vertices are 28 bytes");

int CachedText::AddText(const std::string& text, float x, float y, const float color[4], float scale)
{
    TextEntry entry;
    entry.text = text;
    // Flooring and adding a half puts the text on a pixel centre: 10.7 becomes 10.5, and -0.2
    // becomes -0.5.
    entry.x = std::floor(x) + 0.5f;
    entry.y = std::floor(y) + 0.5f;
    memcpy(entry.color, color, sizeof(entry.color));
    entry.scale = scale;
    entries.push_back(entry);
    // Counts bytes, not glyphs, so Build's growth test may ask for more room than the drawable
    // glyphs need.
    charCount += static_cast<uint32_t>(text.size());
    // The width is truncated toward zero, so 39.8 pixels returns 39.
    return static_cast<int>(MeasureText(text.c_str(), scale));
}

int CachedText::AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale)
{
    const float color[4] = {r, g, b, a};
    return AddText(text, x, y, color, scale);
}

int CachedText::AddTextAligned(const char* text, float x, float y, float alignX, float alignY, const float color[4],
                               float scale)
{
    const float width = MeasureText(text, scale);
    const float lineHeight = font ? static_cast<float>(font->GetLineHeight()) : 0.0f;
    // With a width of 40 and alignX 0.5 the text starts 20 pixels left of x. Vertical alignment
    // uses the scaled line height, not the glyphs' own extent.
    return AddText(text, x - width * alignX, y - lineHeight * scale * alignY, color, scale);
}

float CachedText::MeasureText(const char* text, float scale) const
{
    if (!font || !text)
        return 0.0f;
    float width = 0.0f;
    // Kerning is taken against the next byte whenever there is one, even a byte that has no glyph,
    // while the last byte gets none.
    for (size_t i = 0; text[i]; ++i)
    {
        const GlyphFont::Glyph* pGlyph = font->GetGlyph(static_cast<unsigned char>(text[i]));
        if (!pGlyph)
            continue;
        float kerning = 0.0f;
        if (text[i + 1])
            kerning = static_cast<float>(
                font->GetKerning(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1])));
        width += (kerning + pGlyph->xAdvance) * scale;
    }
    return width;
}

void CachedText::CreateBuffers(uint32_t characters)
{
    // The clamp keeps every vertex index within 16 bits: 16384 characters give vertices 0 to
    // 65535.
    if (characters > MaxCharacters)
        characters = MaxCharacters;
    states = CStateManager::Instance();
    device = states->GetDevice();
    capacity = characters;
    vertexCapacity = VerticesPerQuad * characters;
    indexCapacity = IndicesPerQuad * characters;
    // The old parts are dropped before the new ones are made, and built is cleared so the next
    // Draw writes the vertices again.
    vertexBuffer.reset();
    indexBuffer.reset();
    built = false;
    // With zero characters both parts stay null and Build returns before locking anything.
    if (characters == 0)
        return;

    // Both parts are exclusive, so each one opens a shared buffer of its own.
    vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        VertexSize * vertexCapacity, VertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
        "CachedText");
    indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        sizeof(uint16_t) * indexCapacity, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");

    uint16_t* pIndices = reinterpret_cast<uint16_t*>(indexBuffer->Lock(true));
    // Corners are laid out top-left, top-right, bottom-right, bottom-left, so 0,1,2 and 2,3,0 are
    // the two triangles of each quad. This pattern never changes, which is why it is written only
    // here and not in Build.
    for (uint32_t quad = 0; quad < characters; ++quad)
    {
        const uint16_t first = static_cast<uint16_t>(quad * VerticesPerQuad);
        uint16_t* p = pIndices + quad * IndicesPerQuad;
        p[0] = first;
        p[1] = static_cast<uint16_t>(first + 1);
        p[2] = static_cast<uint16_t>(first + 2);
        p[3] = static_cast<uint16_t>(first + 2);
        p[4] = static_cast<uint16_t>(first + 3);
        p[5] = first;
    }
}

bool CachedText::NeedsBuffers() const
{
    // A batch that was never given buffers has no state manager yet, so the first Build always
    // creates them.
    if (!states)
        return true;
    // A pool deleted under the batch (the application's cleanup, a test)
    // leaves parts that can never be drawn.
    return capacity > 0 && (!vertexBuffer->GetBufferInfo() || !indexBuffer->GetBufferInfo());
}

bool CachedText::PassesClip(const Vertex* pQuad) const
{
    // Only the left edge is tested as the switch, so a clip rectangle whose left edge is INT_MIN
    // turns clipping off whatever its other edges are.
    if (clipRect[0] == INT_MIN)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = Outcode(pQuad[i].x, pQuad[i].y, clipRect[0], clipRect[2], clipRect[1], clipRect[3]);
    // Equal outcodes on all four corners mean the quad is either wholly inside (code 0, kept) or
    // wholly beyond one side (dropped).
    if (codes[0] == codes[1] && codes[0] == codes[2] && codes[0] == codes[3])
        return codes[0] == 0;
    // A crossing quad is kept only when all its corners are inside the outer rectangle. While that
    // rectangle keeps its INT_MIN defaults, every point lies right of its right edge, so any
    // crossing quad is dropped.
    for (int i = 0; i < 4; ++i)
        if (Outcode(pQuad[i].x, pQuad[i].y, outerClipRect[0], outerClipRect[1], outerClipRect[2], outerClipRect[3]))
            return false;
    return true;
}

void CachedText::Build()
{
    // The growth test makes 5000 bytes of text on an empty batch ask for 6000 characters. Once
    // capacity reaches MaxCharacters it stops growing, and the overflow is cut below.
    if (NeedsBuffers() || (charCount > capacity && capacity < MaxCharacters))
        CreateBuffers(charCount + GrowthCharacters);

    // Set before the early return, so a batch without a usable font counts as built and Draw skips
    // it until the next Clear.
    quadCount = 0;
    built = true;
    // A font whose image did not load keeps its glyphs for measuring, but
    // drawn without a texture they would be solid boxes.
    if (!vertexBuffer || !font || !font->HasGlyphs() || !font->GetTexture())
        return;

    // Lock(true) marks the part for upload, so the pool sends these vertices at the next bind.
    Vertex* pVertices = reinterpret_cast<Vertex*>(vertexBuffer->Lock(true));
    uint32_t q = 0;
    bool bFull = false;
    for (const TextEntry& entry : entries)
    {
        const D3DCOLOR color = PackColor(entry.color[0], entry.color[1], entry.color[2], entry.color[3]);
        float pen = 0.0f;
        int previous = -1;
        for (const char character : entry.text)
        {
            const unsigned char c = static_cast<unsigned char>(character);
            const GlyphFont::Glyph* pGlyph = font->GetGlyph(c);
            if (!pGlyph)
                continue;
            // Checked only for glyphs that exist, so bytes without a glyph never end the batch
            // early.
            if (q == capacity)
            {
                bFull = true;
                break;
            }
            const float kerning =
                previous < 0 ? 0.0f : static_cast<float>(font->GetKerning(static_cast<unsigned char>(previous), c));
            previous = c;

            const float left = entry.x + (pen + pGlyph->xOffset + kerning) * entry.scale;
            const float top = entry.y + pGlyph->yOffset * entry.scale;
            const float right = left + pGlyph->width * entry.scale;
            const float bottom = top + pGlyph->height * entry.scale;
            const float xs[4] = {left, right, right, left};
            const float ys[4] = {top, top, bottom, bottom};
            Vertex* pQuad = pVertices + q * VerticesPerQuad;
            for (int i = 0; i < 4; ++i)
            {
                pQuad[i].x = xs[i];
                pQuad[i].y = ys[i];
                pQuad[i].z = 0.0f;
                pQuad[i].rhw = 1.0f;
                pQuad[i].color = color;
                pQuad[i].u = pGlyph->corners[i].first;
                pQuad[i].v = pGlyph->corners[i].second;
            }
            pen += pGlyph->xAdvance + kerning;
            // The quad is written at slot q but q moves on only when it passes the clip. A
            // rejected quad is overwritten by the next glyph, while the pen still advances past
            // it.
            if (PassesClip(pQuad))
                ++q;
        }
        if (bFull)
            break;
    }
    quadCount = q;
    if (bFull)
        CLog::Printf(&g_Log, "Warning: CachedText::Build: %u characters, only the first %u are drawn\n", charCount,
                     capacity);
}

void CachedText::Draw()
{
    if (charCount == 0)
        return;
    if (!built)
        Build();
    if (quadCount == 0)
        return;
    // The device is read again from the state manager on every draw rather than taken from the
    // value stored at creation.
    device = states->GetDevice();
    if (!device)
        return;

    states->PushStates();
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // Colour is the vertex colour times the texel, and alpha is the texel alpha times the vertex
    // alpha, so the vertex alpha fades the glyph's edges.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = linearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    states->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    states->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    states->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    device->SetTexture(0, font->GetTexture());
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    UINT startIndex = 0;
    // BindParts supplies the start index of the index part inside its Direct3D buffer. Nothing is
    // drawn when it returns false.
    if (BindParts(device, *vertexBuffer, *indexBuffer, VertexSize, VertexFvf, &startIndex))
    {
        device->SetPixelShader(nullptr);
        // Each quad is four vertices and two triangles: 10 quads draw 20 triangles from 40
        // vertices.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quadCount * VerticesPerQuad, startIndex,
                                     quadCount * 2);
    }
    states->PopStates();
}

void CachedText::Clear()
{
    // The buffers and capacity are kept, and the next Draw rebuilds into them.
    entries.clear();
    charCount = 0;
    built = false;
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    // Stored as left, right, top, bottom, and PassesClip reorders the values when it passes them
    // to Outcode.
    clipRect[0] = left;
    clipRect[1] = right;
    clipRect[2] = top;
    clipRect[3] = bottom;
}

void CachedText::SetOuterClipRect(int left, int top, int right, int bottom)
{
    outerClipRect[0] = left;
    outerClipRect[1] = top;
    outerClipRect[2] = right;
    outerClipRect[3] = bottom;
}
