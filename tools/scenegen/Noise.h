// Gradient and cellular noise. The 2D forms take a period (in lattice cells)
// so that textures that repeat on the ground or around a trunk tile without a
// seam; a period of 0 means "does not repeat".
#pragma once
#include <cstdint>

namespace Noise {

// Gradient noise in about [-1, 1].
double Gradient2(double x, double y, int periodX, int periodY, uint32_t seed);
double Gradient3(double x, double y, double z, uint32_t seed);

// Sum of octaves, each of twice the frequency and `gain` times the amplitude;
// normalised to about [-1, 1]. The period doubles with the frequency.
double Fbm2(double x, double y, int octaves, int periodX, int periodY, uint32_t seed, double gain = 0.5);
double Fbm3(double x, double y, double z, int octaves, uint32_t seed, double gain = 0.5);

// Cellular noise: distance to the nearest and second-nearest feature point
// (one point per lattice cell), and a random value of the nearest cell.
struct Cell {
    double f1;
    double f2;
    uint32_t id;
};
Cell Worley2(double x, double y, int periodX, int periodY, uint32_t seed);

} // namespace Noise

inline double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double Lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double SmoothStep(double e0, double e1, double x)
{
    double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
