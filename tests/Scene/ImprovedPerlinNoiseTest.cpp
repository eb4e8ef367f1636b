/*
 * Checks the single-precision noise function against ReferenceNoise, a double-precision version
 * kept in this file. It also checks the noise's permutation table and the properties the algorithm
 * implies: zero at integer lattice points, a period of 256 on each axis, values bounded near [-1,
 * 1], continuity, and a finite result for infinite, NaN and huge inputs. ReferenceNoise reads the
 * same table through GetImprovedPerlinNoisePermutation, so the value comparisons check the
 * arithmetic, and TableIsThePublishedPermutationTwice checks the table itself. The first test
 * depends on making the program's first noise call, so any test placed above it changes what it
 * checks.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Scene/ImprovedPerlinNoise.h"
#include "TestSupport/GTest.h"

namespace
{
// The same noise in double precision, written from the algorithm with its
// own table lookups (modulo 256 instead of the doubled table).
double ReferenceNoise(double x, double y, double z)
{
    // Only indices 0..255 are read, because P masks every index with & 255. Sums such as A + 1 or
    // BB + 1 can reach 511, and here they wrap instead of reading a second copy of the table.
    const int* p = GetImprovedPerlinNoisePermutation();
    const auto P = [p](int i) { return p[i & 255]; };
    // Quintic 6t^5 - 15t^4 + 10t^3. It is 0 at t = 0 and 1 at t = 1, with zero slope at both ends.
    // At t = 0.5 it gives 0.125 * (0.5 * -12 + 10) = 0.5.
    const auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    // The low four bits of hash choose the signed sum of two of the offsets. Example: hash 5 gives
    // h = 5, so u = gx (h < 8) and v = gz (h >= 4 and not 12 or 14). Bit 0 is set, so u is
    // negated; bit 1 is clear, so v is kept. The result is -gx + gz.
    const auto grad = [](int hash, double gx, double gy, double gz) {
        const int h = hash & 15;
        const double u = h < 8 ? gx : gy;
        const double v = h < 4 ? gy : (h == 12 || h == 14 ? gx : gz);
        return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
    };
    // The floor comes first so that negative coordinates fall into the lower cell. For example, x
    // = -1.25 has floor -2, and (-2) & 255 = 254.
    const int X = static_cast<int>(std::floor(x)) & 255, Y = static_cast<int>(std::floor(y)) & 255,
              Z = static_cast<int>(std::floor(z)) & 255;
    // Each coordinate becomes its offset inside the cell, in [0, 1]; -1.25 becomes 0.75.
    x -= std::floor(x);
    y -= std::floor(y);
    z -= std::floor(z);
    const double u = fade(x), v = fade(y), w = fade(z);
    // Corner hashes: each step adds the next axis's cell index to a table value. A and B stand for
    // x and x + 1, and AA, AB, BA, BB for the four (x, y) corners. Adding +1 to those later
    // selects z + 1.
    const int A = P(X) + Y, AA = P(A) + Z, AB = P(A + 1) + Z, B = P(X + 1) + Y, BA = P(B) + Z, BB = P(B + 1) + Z;
    // Blends the eight corner gradients, eased by u, v and w. Each corner's gradient is dotted
    // with the position minus that corner. At a lattice point u = v = w = 0, so only grad(P(AA),
    // 0, 0, 0) = 0 remains.
    return lerp(w,
                lerp(v, lerp(u, grad(P(AA), x, y, z), grad(P(BA), x - 1, y, z)),
                     lerp(u, grad(P(AB), x, y - 1, z), grad(P(BB), x - 1, y - 1, z))),
                lerp(v, lerp(u, grad(P(AA + 1), x, y, z - 1), grad(P(BA + 1), x - 1, y, z - 1)),
                     lerp(u, grad(P(AB + 1), x, y - 1, z - 1), grad(P(BB + 1), x - 1, y - 1, z - 1))));
}
}  // namespace

TEST(ImprovedPerlinNoise, FirstCallGivesWhatLaterCallsGive)
{
    // The first noise call of this program (no other test here calls it
    // before): the same value as every later call.
    const float first = ImprovedPerlinNoise(3.7f, -1.25f, 0.5f);
    // A non-zero value makes the equality checks below meaningful, since a function stuck at zero
    // would also pass them.
    EXPECT_NE(first, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ImprovedPerlinNoise(3.7f, -1.25f, 0.5f), first);
    // The reference gets the same float inputs widened to double, and 1e-5 allows for
    // single-precision rounding.
    EXPECT_NEAR(first, ReferenceNoise(3.7f, -1.25f, 0.5f), 1e-5);
    // The value the algorithm's published reference gives at (3.14, 42, 7).
    EXPECT_NEAR(ImprovedPerlinNoise(3.14f, 42.0f, 7.0f), 0.136919958784, 1e-5);
}

TEST(ImprovedPerlinNoise, TableIsThePublishedPermutationTwice)
{
    // The table must hold each of 0..255 once in entries 0..255 and repeat them in entries
    // 256..511. That way, any index up to 511 reads the same value as the index modulo 256, which
    // is what ReferenceNoise's masking assumes.
    const int* p = GetImprovedPerlinNoisePermutation();
    const int start[] = {151, 160, 137, 91, 90, 15, 131};
    EXPECT_TRUE(std::equal(std::begin(start), std::end(start), p));
    EXPECT_EQ(p[254], 156);
    EXPECT_EQ(p[255], 180);
    // Sorting a copy and matching it against 0..255 proves a permutation: no value is missing or
    // repeated.
    std::vector<int> sorted(p, p + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(sorted[i], i);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p[256 + i], p[i]);
}

TEST(ImprovedPerlinNoise, ZeroAtLatticePoints)
{
    // The points include negatives and floats at or above 2^24, where every float is a whole
    // number, so those must land on the lattice too.
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 255}, {256, 512, -1024}, {100000, -3, 17},
                                {16777216.0f, 1e20f, -3e38f}};
    for (const auto& l : lattice)
        EXPECT_EQ(ImprovedPerlinNoise(l[0], l[1], l[2]), 0.0f) << l[0] << " " << l[1] << " " << l[2];
}

TEST(ImprovedPerlinNoise, PeriodOf256OnEveryAxis)
{
    // Offsets that stay exact in single precision after adding 256.
    const float points[][3] = {{0.25f, 0.5f, 0.75f}, {-3.125f, 7.5f, 1.0625f}, {100.375f, -20.25f, 3.5f}};
    for (const auto& q : points)
    {
        const float n = ImprovedPerlinNoise(q[0], q[1], q[2]);
        EXPECT_EQ(ImprovedPerlinNoise(q[0] + 256, q[1], q[2]), n);
        EXPECT_EQ(ImprovedPerlinNoise(q[0], q[1] - 256, q[2]), n);
        // 512 is two periods.
        EXPECT_EQ(ImprovedPerlinNoise(q[0], q[1], q[2] + 512), n);
        EXPECT_NEAR(n, ReferenceNoise(q[0], q[1], q[2]), 1e-5);
    }
}

TEST(ImprovedPerlinNoise, BoundedSmoothAndAsTheReference)
{
    // A fixed seed gives the same million points on every run, so the range checks below are
    // deterministic.
    std::mt19937 random(2002);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    float lo = 0.0f, hi = 0.0f;
    double worstDifference = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        const float n = ImprovedPerlinNoise(x, y, z);
        lo = std::min(lo, n);
        hi = std::max(hi, n);
        // The reference costs more, so only every fiftieth point is compared, which is still
        // 20,000 comparisons.
        if (i % 50 == 0)
            worstDifference = std::max(worstDifference, std::fabs(n - ReferenceNoise(x, y, z)));
        if (i % 1000 == 0)
        {
            // Continuous: a tiny step changes it a little.
            EXPECT_LT(std::fabs(ImprovedPerlinNoise(x + 1e-3f, y, z) - n), 0.02f);
        }
    }
    // Bounds of ±1.1 keep the noise near [-1, 1], while the ±0.7 checks below require it to reach
    // well into that range.
    EXPECT_GE(lo, -1.1f);
    EXPECT_LE(hi, 1.1f);
    EXPECT_LT(lo, -0.7f);  // it does use its range
    EXPECT_GT(hi, 0.7f);
    EXPECT_LT(worstDifference, 1e-4);
}

TEST(ImprovedPerlinNoise, AnyInputGivesAFiniteValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float max = std::numeric_limits<float>::max();
    // Infinities, NaN, float max, and whole values beyond int range. -1e-30 floors to -1, which
    // leaves an in-cell offset that rounds to 1 in single precision.
    const float inputs[][3] = {{inf, 0.5f, 0.5f}, {-inf, 0.25f, 0.5f}, {nan, 0.5f, 0.5f},   {0.5f, nan, -inf},
                               {max, -max, 0.5f}, {1e9f, 0.3f, 0.7f},  {-2147483648.0f, 4294967296.0f, 0.5f},
                               {-1e-30f, 0.5f, 0.5f}};
    for (const auto& q : inputs)
    {
        const float n = ImprovedPerlinNoise(q[0], q[1], q[2]);
        EXPECT_TRUE(std::isfinite(n)) << q[0] << " " << q[1] << " " << q[2];
        EXPECT_LE(std::fabs(n), 1.1f);
    }
    // Whole floats beyond any int are lattice coordinates on their axis.
    EXPECT_EQ(ImprovedPerlinNoise(1e20f, 0.5f, 0.5f), ImprovedPerlinNoise(std::fmod(1e20f, 256.0f), 0.5f, 0.5f));
}
