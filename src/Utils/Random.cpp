/*
 * A linear congruential generator; seed 1 first gives (2745024 >> 16) & 0x7FFF = 41.
 */
#include "Utils/Random.h"

#include <cstdint>

namespace
{
uint32_t s_State = 1;
}

void SeedRandom(unsigned int seed)
{
    s_State = seed;
}

int RandomNext()
{
    s_State = s_State * 214013u + 2531011u;
    return static_cast<int>((s_State >> 16) & 0x7FFF);
}

int RandomInt(int a, int b)
{
    // RandomInt(1, 6) with 41 gives 1 + 5 = 6.
    return a + RandomNext() % (b - a + 1);
}

float RandomFloat(float a, float b)
{
    return static_cast<float>(RandomNext() / 32767.0) * (b - a) + a;
}
