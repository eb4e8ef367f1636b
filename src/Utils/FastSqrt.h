// Square root by table: one lookup for the mantissa and a shift for the
// exponent, for the vector code's hot paths.
#pragma once

#include <cstdint>
#include <cstring>

// Mantissas of square roots, indexed by the lowest exponent bit and the top 15
// mantissa bits of the argument. Filled before main() runs.
extern uint32_t g_SqrtTable[65536];

void BuildSqrtTables();

// For non-negative finite values only.
inline float FastSqrt(float value)
{
    int32_t x;
    memcpy(&x, &value, sizeof(x));
    if (x == 0)
        return 0.0f;
    const uint32_t exponent = static_cast<uint32_t>(((x - 0x3F800000) >> 1) + 0x3F800000) & 0x7F800000u;
    const uint32_t bits = exponent | g_SqrtTable[(x >> 8) & 0xFFFF];
    float result;
    memcpy(&result, &bits, sizeof(result));
    return result;
}
