// Helpers of the text tests: the program's glyph fonts as the test program
// carries them, a reader of the glyph-font file of the tests' own (to check
// the product's reader against), writers of small fonts and images, frames
// drawn on the test device and what they left on the screen.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GraphicsTest.h"
#include "TestSupport/D3DTestDevice.h"

namespace FontTest
{
// The bytes of an RCDATA resource of the test program (empty when missing).
std::string ResourceBytes(const char* name);

// The records of a glyph-font file, read by the tests themselves.
struct TGlyphRecord
{
    uint16_t code;
    int32_t xOffset, yOffset, x, y, width, height, xAdvance;
};
struct TKerningRecord
{
    uint16_t first, second;
    int32_t amount;
};
struct TFontFile
{
    bool wide = false;
    int32_t lineHeight = 0, textureWidth = 0, textureHeight = 0;
    std::vector<TGlyphRecord> glyphs;
    std::vector<TKerningRecord> kerning;
    std::string texture;
};
bool ReadFontFile(const std::string& bytes, TFontFile* pFont);
// Writes a glyph-font file.
std::string WriteFontFile(const TFontFile& font);
// An uncompressed 32-bit TGA (bottom-up rows) whose texel (x, y) is pixel(x, y) as A8R8G8B8.
std::string MakeTga(int width, int height, const std::function<uint32_t(int, int)>& pixel);

// A frame on the test device: cleared to the background, draw() between
// BeginScene and EndScene, then read back (before any Present).
bool DrawFrame(IDirect3DDevice9* pDevice, D3DCOLOR background, const std::function<void()>& draw,
               CD3DTestDevice::TPixels* pPixels);

// The pixels that differ from the background.
struct TInk
{
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive bounds
    int count = 0;
};
TInk FindInk(const CD3DTestDevice::TPixels& pixels, uint32_t background);
// Ink inside the rectangle [left, right) x [top, bottom) only.
TInk FindInkIn(const CD3DTestDevice::TPixels& pixels, uint32_t background, int left, int top, int right,
               int bottom);

// Saves the render target as a PNG in the test's working folder for people to look at.
void SaveScreenshot(IDirect3DDevice9* pDevice, const std::string& name);

// Makes the current folder a fresh one of that name for the rest of a test
// and goes back to the test's own folder afterwards.
class CFolder
{
public:
    explicit CFolder(const std::string& name);
    ~CFolder();
    bool Write(const std::string& file, const std::string& bytes);

private:
    char m_Previous[MAX_PATH];
};
}  // namespace FontTest
