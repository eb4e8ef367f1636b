/*
 * Lattice gradient noise in 2D and 3D, fractal sums of it, and cellular noise, all built on
 * HashInts of integer lattice coordinates and a seed. The 2D functions pass lattice coordinates
 * through Wrap before hashing, making the cell at the period identical to cell 0 so textures tile.
 * Fbm2 scales that period with each octave.
 */
#include "Noise.h"
#include "Rng.h"

#include <cmath>

namespace Noise {
namespace {

int Wrap(int v, int period)
{
    // A period of 0 or below leaves coordinates unchanged, so the noise does not repeat; otherwise
    // -1 with period 4 becomes 3.
    if (period <= 0)
        return v;
    int m = v % period;
    return m < 0 ? m + period : m;
}

// Quintic 6t^5 - 15t^4 + 10t^3, whose first and second derivatives vanish at 0 and 1, so blending
// leaves no creases at cell borders.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double Grad2(uint32_t h, double x, double y)
{
    // Eight evenly spread directions.
    static const double dirs[8][2] = {
        {1.0, 0.0}, {0.70710678, 0.70710678}, {0.0, 1.0}, {-0.70710678, 0.70710678},
        {-1.0, 0.0}, {-0.70710678, -0.70710678}, {0.0, -1.0}, {0.70710678, -0.70710678}};
    const double* d = dirs[h & 7u];
    return d[0] * x + d[1] * y;
}

double Grad3(uint32_t h, double x, double y, double z)
{
    // Twelve directions of the form (±1, ±1, 0) over each pair of axes, picked by the hash modulo
    // 12.
    switch (h % 12u) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x + z;
    case 5: return -x + z;
    case 6: return x - z;
    case 7: return -x - z;
    case 8: return y + z;
    case 9: return -y + z;
    case 10: return y - z;
    default: return -y - z;
    }
}

} // namespace

double Gradient2(double x, double y, int px, int py, uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    double dx = x - fx, dy = y - fy;
    // Only the hashed corners wrap; dx and dy come from the unwrapped position, so the offsets
    // stay continuous across the seam.
    int x0 = Wrap(ix, px), x1 = Wrap(ix + 1, px), y0 = Wrap(iy, py), y1 = Wrap(iy + 1, py);
    double n00 = Grad2(HashInts(x0, y0, 0, seed), dx, dy);
    double n10 = Grad2(HashInts(x1, y0, 0, seed), dx - 1.0, dy);
    double n01 = Grad2(HashInts(x0, y1, 0, seed), dx, dy - 1.0);
    double n11 = Grad2(HashInts(x1, y1, 0, seed), dx - 1.0, dy - 1.0);
    double u = Fade(dx), v = Fade(dy);
    return 1.4 * Lerp(Lerp(n00, n10, u), Lerp(n01, n11, u), v);
}

double Gradient3(double x, double y, double z, uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    double dx = x - fx, dy = y - fy, dz = z - fz;
    double u = Fade(dx), v = Fade(dy), w = Fade(dz);
    double c[2][2][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                c[k][j][i] = Grad3(HashInts(ix + i, iy + j, iz + k, seed), dx - i, dy - j, dz - k);
    double a = Lerp(Lerp(c[0][0][0], c[0][0][1], u), Lerp(c[0][1][0], c[0][1][1], u), v);
    double b = Lerp(Lerp(c[1][0][0], c[1][0][1], u), Lerp(c[1][1][0], c[1][1][1], u), v);
    return Lerp(a, b, w);
}

double Fbm2(double x, double y, int octaves, int px, int py, uint32_t seed, double gain)
{
    double sum = 0.0, amp = 1.0, norm = 0.0, freq = 1.0;
    for (int o = 0; o < octaves; ++o) {
        int f = 1 << o;
        // With periodX 4, octave 2 samples at frequency 4 with period 16, still spanning 4 input
        // units; adding 7919 per octave to the seed gives each octave its own lattice.
        sum += amp * Gradient2(x * freq, y * freq, px * f, py * f, seed + 7919u * o);
        norm += amp;
        amp *= gain;
        freq *= 2.0;
    }
    // Dividing by the summed amplitudes keeps the range; with gain 0.5 and 3 octaves norm is 1.75.
    return sum / norm;
}

double Fbm3(double x, double y, double z, int octaves, uint32_t seed, double gain)
{
    double sum = 0.0, amp = 1.0, norm = 0.0, freq = 1.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Gradient3(x * freq, y * freq, z * freq, seed + 7919u * o);
        norm += amp;
        amp *= gain;
        freq *= 2.0;
    }
    return sum / norm;
}

Cell Worley2(double x, double y, int px, int py, uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    Cell best{1e9, 1e9, 0};
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            int cx = ix + i, cy = iy + j;
            // The feature point's offset takes the hash's low and high 16 bits as x and y in [0,
            // 1]; the id uses third input 2, so it is hashed apart from the position.
            uint32_t h = HashInts(Wrap(cx, px), Wrap(cy, py), 1, seed);
            double ox = (h & 0xFFFFu) / 65535.0, oy = (h >> 16) / 65535.0;
            // Distances use the unwrapped cell, so a point across the seam is measured where it
            // lies beside x, y.
            double ddx = cx + ox - x, ddy = cy + oy - y;
            double d = std::sqrt(ddx * ddx + ddy * ddy);
            if (d < best.f1) {
                best.f2 = best.f1;
                best.f1 = d;
                best.id = HashInts(Wrap(cx, px), Wrap(cy, py), 2, seed);
            } else if (d < best.f2) {
                best.f2 = d;
            }
        }
    }
    return best;
}

} // namespace Noise
