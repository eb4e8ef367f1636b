// A batch of screen texts in one GlyphFont. Texts are added with position,
// colour and scale; the first Draw after a Clear turns every character into
// a screen-space quad in the batch's own vertex and index buffers, and every
// later Draw issues one indexed draw call until the batch is cleared again.
// That is what makes text cheap to draw every frame.
//
// Use: set the font, then per frame Clear, AddText..., Draw (changing text),
// or add the texts once and Draw every frame (fixed text). Draw runs between
// the device's BeginScene and EndScene. Texts are single lines: "\n" is an
// ordinary character. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"

class CStateManager;
class GlyphFont;

class CachedText
{
public:
    struct TextEntry
    {
        std::string text;
        float x;  // snapped to the pixel centre
        float y;
        float color[4];  // red, green, blue, alpha, 0-1
        float scale;
    };

    // Screen-space vertex of every text quad (FVF 0x144).
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    static constexpr DWORD VertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    // 16-bit indices address 65,536 vertices: four per character.
    static constexpr uint32_t MaxCharacters = 16384;
    // Spare room made at each growth of the buffers.
    static constexpr uint32_t GrowthCharacters = 1000;

    CachedText() = default;
    ~CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // Appends a text at the pixel centre of the position and returns its
    // width in whole pixels. Texts added after a build are not drawn until
    // the batch is cleared (or prepared again).
    int AddText(const std::string& text, float x, float y, const float color[4], float scale);
    int AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale);
    // Alignment (0, 0) puts the top-left corner of the text at the position,
    // (0.5, 0.5) its centre, (1, 1) its bottom-right corner.
    int AddTextAligned(const char* text, float x, float y, float alignX, float alignY, const float color[4],
                       float scale);
    // The pen advance of the whole text, kerning included, in pixels.
    float MeasureText(const char* text, float scale) const;

    // (Re)creates both buffers for that many characters (at most
    // MaxCharacters) and writes the index pattern.
    void CreateBuffers(uint32_t characters);
    void SetCapacity(uint32_t characters) { CreateBuffers(characters); }
    // Writes the quads of every entry into the vertex buffer.
    void Build();
    // Builds now, without drawing.
    void Prepare() { Build(); }
    // Draws the batch (one state push, one draw call, one pop), building it
    // first when needed. An empty batch, or one whose font has no texture,
    // touches nothing.
    void Draw();
    // Removes every entry; buffers and capacity stay.
    void Clear();

    // Quads that cross the clip rectangle survive only when they lie wholly
    // inside the outer one. A left of INT_MIN turns clipping off.
    void SetClipRect(int left, int top, int right, int bottom);
    void SetOuterClipRect(int left, int top, int right, int bottom);
    void SetPointFiltering() { linearFilter = false; }
    void SetFont(GlyphFont* pFont) { font = pFont; }
    GlyphFont* GetFont() const { return font; }

    const std::vector<TextEntry>& GetEntries() const { return entries; }
    uint32_t GetCharCount() const { return charCount; }
    uint32_t GetCapacity() const { return capacity; }
    uint32_t GetQuadCount() const { return quadCount; }
    bool IsBuilt() const { return built; }
    bool IsLinearFilter() const { return linearFilter; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return vertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return indexBuffer; }

private:
    bool PassesClip(const Vertex* pQuad) const;
    // True when the buffers are missing or were left behind by a pool that
    // no longer exists.
    bool NeedsBuffers() const;

    std::vector<TextEntry> entries;
    std::shared_ptr<CManagedVertexBuffer> vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> indexBuffer;
    IDirect3DDevice9* device = nullptr;
    CStateManager* states = nullptr;
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
    uint32_t capacity = 0;
    GlyphFont* font = nullptr;
    uint32_t charCount = 0;
    bool built = false;
    uint32_t quadCount = 0;
    // left, right, top, bottom
    int32_t clipRect[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    // left, top, right, bottom
    int32_t outerClipRect[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    bool linearFilter = true;
};
