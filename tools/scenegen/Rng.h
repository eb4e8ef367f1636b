// Deterministic random numbers for the content generators: the same seed gives
// the same content on every machine (no std distributions, whose output is
// left to each standard library).
#pragma once
#include <cstdint>

class Rng {
public:
    explicit Rng(uint64_t seed) : m_State(0), m_Inc((seed << 1u) | 1u)
    {
        Next();
        m_State += seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        Next();
    }

    // PCG32 (XSH RR).
    uint32_t Next()
    {
        uint64_t old = m_State;
        m_State = old * 6364136223846793005ull + m_Inc;
        uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        uint32_t rot = static_cast<uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }

    // Uniform in [0, 1).
    double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int Int(int lo, int hiInclusive)
    {
        return lo + static_cast<int>(Next() % static_cast<uint32_t>(hiInclusive - lo + 1));
    }

private:
    uint64_t m_State;
    uint64_t m_Inc;
};

// Stateless hash of integer coordinates, for noise lattices.
inline uint32_t HashInts(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x27D4EB2Du;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h = (h << 11) | (h >> 21);
    h ^= static_cast<uint32_t>(z) * 0x165667B1u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
