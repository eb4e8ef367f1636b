// Decodes the logo that logogen wrote and checks it: a JPEG of 960 x 480,
// black along its whole border (it is drawn over the black loading screen),
// the emblem's light rim near the top centre, and lettering below it.
//
//   logogen_check <folder>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const int Width = 960;
const int Height = 480;
// JPEG blurs: "black" is any channel at most this.
const int BlackTolerance = 12;
const int BorderWidth = 8;

int g_nFailures = 0;

void Fail(const char* text)
{
    fprintf(stderr, "logogen_check: logo.jpg: %s\n", text);
    ++g_nFailures;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: logogen_check <folder>\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/logo.jpg";
    int width = 0, height = 0, channels = 0;
    unsigned char* pPixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!pPixels)
    {
        Fail("does not decode");
        return 1;
    }
    if (width != Width || height != Height)
        Fail("is not 960 x 480");
    else
    {
        auto at = [&](int x, int y, int c) { return static_cast<int>(pPixels[(y * width + x) * 3 + c]); };
        auto isBlack = [&](int x, int y) {
            return at(x, y, 0) <= BlackTolerance && at(x, y, 1) <= BlackTolerance && at(x, y, 2) <= BlackTolerance;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const bool bBorder = x < BorderWidth || y < BorderWidth || x >= width - BorderWidth ||
                                     y >= height - BorderWidth;
                if (bBorder && !isBlack(x, y))
                {
                    Fail("the border is not black");
                    y = height;
                    break;
                }
            }
        // The rim of the badge crosses the centre column near its top.
        bool bRim = false;
        for (int y = 30; y < 50 && !bRim; ++y)
            bRim = at(width / 2, y, 0) > 200 && at(width / 2, y, 1) > 200;
        if (!bRim)
            Fail("has no emblem at the top centre");
        // Lettering: light pixels in the band of the title.
        int light = 0;
        for (int y = 260; y < 360; ++y)
            for (int x = 0; x < width; ++x)
                light += at(x, y, 0) > 160 ? 1 : 0;
        if (light < 5000)
            Fail("has no title lettering");
    }
    stbi_image_free(pPixels);
    if (g_nFailures)
        return 1;
    printf("logogen_check: logo.jpg is %d x %d, black-bordered, with emblem and lettering\n", width, height);
    return 0;
}
