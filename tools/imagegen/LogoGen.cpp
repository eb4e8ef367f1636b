// Makes the loading screen's logo, "logo.jpg" (960 x 480, JPEG): the tree
// emblem over "Tarnholm" and "3D Screensaver" lettered in DejaVu Sans with
// FreeType, on pure black (a JPEG has no alpha, and the loading screen is
// cleared to black). With --preview <file> it also writes the picture as PNG.
//
//   logogen <folder> [--preview <file.png>]
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Emblem.h"

namespace
{
const int Width = 960;
const int Height = 480;
// At 200 px from row 30 the emblem covers rows 30 to 229, clear of both text baselines at 350 and
// 420.
const int EmblemSize = 200;
const int EmblemTop = 30;
const int JpegQuality = 92;
const char BoldTypeface[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char PlainTypeface[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Rgb
{
    int r, g, b;
};

const Rgb TitleColour = {226, 232, 214};
const Rgb SubtitleColour = {140, 170, 120};

struct Canvas
{
    // Starts all zero, which is the black background; three bytes per pixel, rows top first.
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(Width) * Height * 3, 0);

    // Mixes the colour over the pixel by coverage out of 255, rounded: coverage 128 of 226 over
    // black gives (226 × 128 + 127) / 255 = 113. Pixels outside the canvas and zero coverage are
    // skipped, so shapes may run past the edges.
    void Blend(int x, int y, Rgb colour, int coverage)
    {
        if (x < 0 || y < 0 || x >= Width || y >= Height || coverage <= 0)
            return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * Width + x) * 3];
        const int c[3] = {colour.r, colour.g, colour.b};
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>((c[i] * coverage + p[i] * (255 - coverage) + 127) / 255);
    }
};

// Reports a failing FreeType call by name and code; true only when the call succeeded.
bool Check(FT_Error error, const char* what)
{
    if (error)
        fprintf(stderr, "logogen: %s failed (%d)\n", what, static_cast<int>(error));
    return !error;
}

// One line of text centred on the canvas with its baseline at `baseline`.
bool DrawLine(FT_Library library, const char* typeface, int pixels, const char* text, int baseline, Rgb colour,
              Canvas& canvas)
{
    FT_Face face = nullptr;
    if (!Check(FT_New_Face(library, typeface, 0, &face), "FT_New_Face"))
        return false;
    bool bOk = Check(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)), "FT_Set_Pixel_Sizes");
    // The pen advance of the whole line first, to centre it.
    long advance = 0;
    FT_UInt previous = 0;
    for (const char* p = text; bOk && *p; ++p)
    {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*p));
        FT_Vector kerning = {0, 0};
        // The first character has no preceding glyph, so it takes no kerning.
        if (previous)
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning);
        bOk = Check(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), "FT_Load_Glyph");
        advance += kerning.x + face->glyph->advance.x;
        previous = index;
    }
    // Positions are in 1/64 pixel. A line of 600 px (38400 units) on the 960 px canvas starts at
    // (61440 − 38400) / 2 = 11520 units, 180 px.
    long penX = (static_cast<long>(Width) * 64 - advance) / 2;
    previous = 0;
    for (const char* p = text; bOk && *p; ++p)
    {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*p));
        FT_Vector kerning = {0, 0};
        if (previous)
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning);
        penX += kerning.x;
        bOk = Check(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), "FT_Load_Glyph") &&
              Check(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), "FT_Render_Glyph");
        if (!bOk)
            break;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // bitmap_left offsets the glyph from the pen, and bitmap_top is measured upward from the
        // baseline, so the top row lands at baseline − bitmap_top.
        const int left = static_cast<int>(penX / 64) + face->glyph->bitmap_left;
        const int top = baseline - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column)
                canvas.Blend(left + static_cast<int>(column), top + static_cast<int>(row), colour,
                             bitmap.buffer[row * bitmap.pitch + column]);
        penX += face->glyph->advance.x;
        previous = index;
    }
    // Reached after a glyph failure too, since both loops stop only through bOk; only a failed
    // FT_New_Face leaves no face to release.
    FT_Done_Face(face);
    return bOk;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: logogen <folder> [--preview <file.png>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string preview;
    if (argc >= 4 && std::string(argv[2]) == "--preview")
        preview = argv[3];

    Canvas canvas;
    const RgbaImage emblem = DrawEmblem(EmblemSize);
    // (960 − 200) / 2 = 380, so the emblem spans columns 380 to 579; its alpha becomes the blend
    // coverage over black.
    const int emblemLeft = (Width - EmblemSize) / 2;
    for (int y = 0; y < EmblemSize; ++y)
        for (int x = 0; x < EmblemSize; ++x)
        {
            const uint8_t* p = &emblem.pixels[(static_cast<size_t>(y) * EmblemSize + x) * 4];
            canvas.Blend(emblemLeft + x, EmblemTop + y, {p[0], p[1], p[2]}, p[3]);
        }

    FT_Library library = nullptr;
    if (!Check(FT_Init_FreeType(&library), "FT_Init_FreeType"))
        return 1;
    // The subtitle is drawn only if the title succeeded; the library is released before the result
    // is tested, so both outcomes free it.
    const bool bOk = DrawLine(library, BoldTypeface, 110, "Tarnholm", 350, TitleColour, canvas) &&
                     DrawLine(library, PlainTypeface, 44, "3D Screensaver", 420, SubtitleColour, canvas);
    FT_Done_FreeType(library);
    if (!bOk)
        return 1;

    const std::string path = folder + "/logo.jpg";
    if (!stbi_write_jpg(path.c_str(), Width, Height, 3, canvas.rgb.data(), JpegQuality))
    {
        fprintf(stderr, "logogen: cannot write %s\n", path.c_str());
        return 1;
    }
    // The preview comes from the same canvas and is written only after the JPEG succeeded.
    if (!preview.empty() && !stbi_write_png(preview.c_str(), Width, Height, 3, canvas.rgb.data(), Width * 3))
    {
        fprintf(stderr, "logogen: cannot write %s\n", preview.c_str());
        return 1;
    }
    printf("logogen: logo.jpg %d x %d\n", Width, Height);
    return 0;
}
