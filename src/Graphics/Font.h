// The text-descriptor bitmap font: a ".fnt" text with "common" and "char"
// lines next to a ".tga" page, drawn one line at a time, at once, through
// fixed-size buffers of its own, optionally over a filled background box.
// Its static DrawRect fills a screen rectangle with an alpha-blended colour
// (the tuning panel's boxes). The screens of the program draw their text
// with GlyphFont and CachedText instead.
//
// Descriptor lines used (all fields must parse, others are ignored):
//   common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i
//   char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i
// A "common" line must come before the "char" lines.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Graphics/BufferManager.h"

class Font
{
public:
    struct Glyph
    {
        float u, v, du, dv;
        float width, height;
        float xOffset, yOffset, xAdvance;
    };

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Store the device, make the buffers, load, fill the buffers: the first
    // failing step's result, else S_OK. Nothing is logged.
    HRESULT CreateFromFiles(IDirect3DDevice9* pDevice, const char* basePath);
    HRESULT CreateFromResources(IDirect3DDevice9* pDevice, WORD descriptorId, WORD textureId);

    // basePath + ".tga" and basePath + ".fnt".
    HRESULT LoadFromFiles(const char* basePath);
    // The texture from a resource of the program, the descriptor from RCDATA.
    HRESULT LoadFromResources(WORD descriptorId, WORD textureId);
    // Reads descriptor lines into the glyph table (lines longer than 1023
    // characters are skipped whole).
    void ParseDescriptor(const char* pText, size_t size);

    HRESULT CreateBuffers();
    HRESULT FillBuffers();

    void SetColor(float r, float g, float b, float a);
    // Packed A8R8G8B8; an alpha of 0 draws no box.
    void SetBackgroundColor(D3DCOLOR color);
    // Drawn line height in pixels; the glyphs scale by height / base.
    void SetHeight(float pixels);
    float GetHeight() const { return height; }
    float GetScale() const { return scale; }
    unsigned GetBase() const { return base; }
    unsigned GetLineHeight() const { return lineHeight; }
    unsigned GetTextWidth(const char* text) const;
    const Glyph& GetGlyph(unsigned char c) const { return glyphs[c]; }

    // Draws one line now. Text longer than the buffers hold is drawn in
    // several calls.
    void DrawText(unsigned x, unsigned y, const char* text);
    void DrawTextAligned(unsigned x, unsigned y, float alignX, float alignY, const char* text);

    // Fills the rectangle with the colour, alpha-blended; a null device is
    // the render-state cache's. The corners need no order.
    static void DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, float r, float g,
                         float b, float a);
    static void DrawRect(IDirect3DDevice9* pDevice, int left, int top, int right, int bottom, const float color[4])
    {
        DrawRect(pDevice, left, top, right, bottom, color[0], color[1], color[2], color[3]);
    }

    static constexpr unsigned QuadCapacity = 200;

private:
    // Replaces the page texture and counts the new one's memory.
    void TakeTexture(IDirect3DTexture9* pTexture);
    void DrawQuads(float x, unsigned y, const char* text, size_t count);

    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float backgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    unsigned scaleW = 0;
    unsigned scaleH = 0;
    unsigned base = 0;
    unsigned lineHeight = 0;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    unsigned vertexCapacity = 4 * QuadCapacity;
    unsigned indexCapacity = 6 * QuadCapacity;
    unsigned quadCapacity = QuadCapacity;
    std::shared_ptr<CManagedVertexBuffer> vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> indexBuffer;
    Glyph glyphs[256] = {};
    float height = 0.0f;
};
