// Floating-point RGBA pictures the texture painters work in, with the
// operations the texture files need: mip levels, sampling, 8-bit conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

class Image {
public:
    Image() = default;
    Image(int width, int height, Rgba fill = Rgba());

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    Rgba& At(int x, int y) { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }
    const Rgba& At(int x, int y) const { return m_Pixels[static_cast<size_t>(y) * m_Width + x]; }

    // Bilinear sample with u, v in [0, 1]; `wrap` repeats, else clamps.
    Rgba Sample(double u, double v, bool wrap) const;

    // Half-size box-filtered copy (a side of 1 stays 1).
    Image Downsample() const;

    // Fraction of pixels whose alpha is at least `ref`.
    double AlphaCoverage(float ref) const;
    // Scales alpha so that the coverage at `ref` becomes `target` (keeps
    // alpha-tested foliage from thinning out in the smaller mip levels).
    void MatchAlphaCoverage(float ref, double target);

    // 8-bit RGBA bytes, rows from the top.
    std::vector<uint8_t> ToRgba8() const;

private:
    int m_Width = 0;
    int m_Height = 0;
    std::vector<Rgba> m_Pixels;
};

// The chain from the full picture down to 1 x 1; when `alphaRef` is above 0
// every level keeps the alpha-test coverage of the first.
std::vector<Image> BuildMipChain(const Image& top, float alphaRef);

inline uint8_t ToByte(float v)
{
    float c = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    return static_cast<uint8_t>(c * 255.f + 0.5f);
}
