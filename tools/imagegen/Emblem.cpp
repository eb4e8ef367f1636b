#include "Emblem.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Colour
{
    float r, g, b, a;
};

const Colour Transparent = {0.0f, 0.0f, 0.0f, 0.0f};
// The sky of the badge: the woodland's own clear colour, a little lighter at the top.
const Colour SkyTop = {0.55f, 0.64f, 0.75f, 1.0f};
const Colour SkyBottom = {101.0f / 255.0f, 124.0f / 255.0f, 152.0f / 255.0f, 1.0f};
const Colour Rim = {0.93f, 0.95f, 0.90f, 1.0f};
const Colour Hill = {0.36f, 0.55f, 0.22f, 1.0f};
const Colour Fir = {0.07f, 0.30f, 0.13f, 1.0f};
const Colour Trunk = {0.40f, 0.25f, 0.12f, 1.0f};

const int Samples = 8;

bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy)
{
    const float d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
    const float d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
    const float d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
    const bool bNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool bPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(bNegative && bPositive);
}

// The emblem at a point of the unit square (0,0 top left, 1,1 bottom right).
Colour Shade(float x, float y)
{
    const float dx = x - 0.5f;
    const float dy = y - 0.5f;
    const float radius = std::sqrt(dx * dx + dy * dy);
    if (radius > 0.49f)
        return Transparent;
    if (radius > 0.43f)
        return Rim;

    // The fir: three tiers, each wider than the one above, then the trunk.
    const float tiers[3][3] = {
        {0.12f, 0.38f, 0.14f},   // apex y, base y, half width at the base
        {0.26f, 0.55f, 0.20f},
        {0.40f, 0.72f, 0.26f},
    };
    for (const auto& tier : tiers)
    {
        if (InTriangle(x, y, 0.5f, tier[0], 0.5f - tier[2], tier[1], 0.5f + tier[2], tier[1]))
            return Fir;
    }
    if (std::fabs(x - 0.5f) < 0.045f && y >= 0.70f && y < 0.82f)
        return Trunk;
    // The hill: a wide arc under the tree.
    const float hx = x - 0.5f;
    const float hy = y - 1.35f;
    if (hx * hx + hy * hy < 0.58f * 0.58f)
        return Hill;
    const float t = std::min(std::max((y - 0.07f) / 0.86f, 0.0f), 1.0f);
    return {SkyTop.r + (SkyBottom.r - SkyTop.r) * t, SkyTop.g + (SkyBottom.g - SkyTop.g) * t,
            SkyTop.b + (SkyBottom.b - SkyTop.b) * t, 1.0f};
}

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(std::min(std::max(value, 0.0f), 1.0f) * 255.0f + 0.5f);
}
}  // namespace

RgbaImage DrawEmblem(int size)
{
    RgbaImage image;
    image.width = size;
    image.height = size;
    image.pixels.resize(static_cast<size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py)
    {
        for (int px = 0; px < size; ++px)
        {
            // Premultiplied sums, so that the edge blends with transparency.
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < Samples; ++sy)
            {
                for (int sx = 0; sx < Samples; ++sx)
                {
                    const float x = (px + (sx + 0.5f) / Samples) / size;
                    const float y = (py + (sy + 0.5f) / Samples) / size;
                    const Colour c = Shade(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            uint8_t* pPixel = &image.pixels[(static_cast<size_t>(py) * size + px) * 4];
            const float count = static_cast<float>(Samples * Samples);
            pPixel[3] = ToByte(a / count);
            if (a > 0)
            {
                pPixel[0] = ToByte(r / a);
                pPixel[1] = ToByte(g / a);
                pPixel[2] = ToByte(b / a);
            }
        }
    }
    return image;
}
