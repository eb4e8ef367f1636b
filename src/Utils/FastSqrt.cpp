/*
 * Fills the square-root table that FastSqrt reads, from a static object's constructor, so the
 * table is filled during static initialisation.
 */
#include "Utils/FastSqrt.h"

#include <cmath>

uint32_t g_SqrtTable[65536];

namespace
{
uint32_t MantissaOfSqrt(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    const float root = static_cast<float>(std::sqrt(static_cast<double>(value)));
    uint32_t rootBits;
    memcpy(&rootBits, &root, sizeof(rootBits));
    // Only the 23 mantissa bits are kept, because FastSqrt computes the exponent itself.
    return rootBits & 0x7FFFFF;
}

struct CSqrtTableFiller
{
    CSqrtTableFiller() { BuildSqrtTables(); }
} s_SqrtTableFiller;
}  // namespace

void BuildSqrtTables()
{
    for (uint32_t m = 0; m < 32768; ++m)
    {
        // Index bit 15 is the argument's lowest exponent bit. The upper half comes from arguments
        // whose exponent field is odd, the lower half from even ones, with m as the top 15
        // mantissa bits.
        g_SqrtTable[32768 + m] = MantissaOfSqrt(0x3F800000u | (m << 8));
        g_SqrtTable[m] = MantissaOfSqrt(0x40000000u | (m << 8));
    }
}
