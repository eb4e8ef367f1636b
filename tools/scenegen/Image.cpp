/*
 * Holds a float RGBA picture in a row-major pixel vector and derives mip levels, bilinear samples
 * and 8-bit bytes from it. BuildMipChain calls Downsample level by level. For alpha-tested
 * textures it measures the top level's alpha coverage once and has MatchAlphaCoverage rescale each
 * smaller level to it.
 */
#include "Image.h"

#include <algorithm>
#include <cmath>

Image::Image(int width, int height, Rgba fill)
    : m_Width(width), m_Height(height), m_Pixels(static_cast<size_t>(width) * height, fill)
{
}

Rgba Image::Sample(double u, double v, bool wrap) const
{
    // Shifting by half a texel puts texel centres on whole numbers: with width 4, u = 0 gives x =
    // -0.5, so x0 = -1 and tx = 0.5.
    double x = u * m_Width - 0.5, y = v * m_Height - 0.5;
    double fx = std::floor(x), fy = std::floor(y);
    int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
    auto px = [&](int xi, int yi) -> const Rgba& {
        if (wrap) {
            // Adding the period after the first % brings C++'s negative remainders into range, so
            // -1 with width 4 becomes 3 and u = 0 blends the last and first columns equally;
            // clamping reads column 0 twice instead.
            xi = ((xi % m_Width) + m_Width) % m_Width;
            yi = ((yi % m_Height) + m_Height) % m_Height;
        } else {
            xi = std::clamp(xi, 0, m_Width - 1);
            yi = std::clamp(yi, 0, m_Height - 1);
        }
        return At(xi, yi);
    };
    const Rgba &a = px(x0, y0), &b = px(x0 + 1, y0), &c = px(x0, y0 + 1), &d = px(x0 + 1, y0 + 1);
    auto mix = [&](float p, float q, float r, float s) {
        float top = p + (q - p) * tx, bottom = r + (s - r) * tx;
        return top + (bottom - top) * ty;
    };
    return Rgba{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

Image Image::Downsample() const
{
    int w = std::max(1, m_Width / 2), h = std::max(1, m_Height / 2);
    Image out(w, h);
    int sx = m_Width > 1 ? 2 : 1, sy = m_Height > 1 ? 2 : 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba sum{0, 0, 0, 0};
            float wsum = 0.f;
            for (int j = 0; j < sy; ++j) {
                for (int i = 0; i < sx; ++i) {
                    const Rgba& p = At(x * sx + i, y * sy + j);
                    // Colour weighted by alpha, so transparent texels do not
                    // darken the edges of leaves and blades.
                    float wgt = 0.02f + p.a;
                    sum.r += p.r * wgt;
                    sum.g += p.g * wgt;
                    sum.b += p.b * wgt;
                    // Alpha is a plain average divided by the texel count, not by the weights; the
                    // 0.02 floor keeps wsum above zero when all texels are transparent.
                    sum.a += p.a;
                    wsum += wgt;
                }
            }
            float n = static_cast<float>(sx * sy);
            out.At(x, y) = Rgba{sum.r / wsum, sum.g / wsum, sum.b / wsum, sum.a / n};
        }
    }
    return out;
}

double Image::AlphaCoverage(float ref) const
{
    size_t n = 0;
    for (const Rgba& p : m_Pixels)
        n += p.a >= ref ? 1 : 0;
    return m_Pixels.empty() ? 0.0 : static_cast<double>(n) / m_Pixels.size();
}

void Image::MatchAlphaCoverage(float ref, double target)
{
    // Bisection on the scale factor; coverage grows with it.
    float lo = 0.f, hi = 8.f;
    // Twenty halvings of [0, 8] leave it about 8e-6 wide; a scale whose coverage falls short
    // raises lo, otherwise hi comes down.
    for (int it = 0; it < 20; ++it) {
        float mid = 0.5f * (lo + hi);
        size_t n = 0;
        for (const Rgba& p : m_Pixels)
            n += p.a * mid >= ref ? 1 : 0;
        double cov = static_cast<double>(n) / m_Pixels.size();
        (cov < target ? lo : hi) = mid;
    }
    float scale = 0.5f * (lo + hi);
    for (Rgba& p : m_Pixels)
        p.a = std::min(1.f, p.a * scale);
}

std::vector<uint8_t> Image::ToRgba8() const
{
    std::vector<uint8_t> out(m_Pixels.size() * 4);
    for (size_t i = 0; i < m_Pixels.size(); ++i) {
        out[i * 4 + 0] = ToByte(m_Pixels[i].r);
        out[i * 4 + 1] = ToByte(m_Pixels[i].g);
        out[i * 4 + 2] = ToByte(m_Pixels[i].b);
        out[i * 4 + 3] = ToByte(m_Pixels[i].a);
    }
    return out;
}

std::vector<Image> BuildMipChain(const Image& top, float alphaRef)
{
    std::vector<Image> chain{top};
    // The target comes from the top level only, so every level is matched to the original
    // coverage, not to the level above.
    double coverage = alphaRef > 0.f ? top.AlphaCoverage(alphaRef) : 0.0;
    // Runs until both sides reach 1: 8 x 2 yields 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    while (chain.back().Width() > 1 || chain.back().Height() > 1) {
        Image next = chain.back().Downsample();
        if (alphaRef > 0.f)
            next.MatchAlphaCoverage(alphaRef, coverage);
        chain.push_back(std::move(next));
    }
    return chain;
}
