// What identifies the object a ground grid was made from: stored in the
// grid's cache file and compared when the cache is loaded.
#pragma once

#include <cstdint>

struct SurfaceHash
{
    uint32_t m_Words[3];

    bool operator==(const SurfaceHash& other) const
    {
        return m_Words[0] == other.m_Words[0] && m_Words[1] == other.m_Words[1] && m_Words[2] == other.m_Words[2];
    }
    bool operator!=(const SurfaceHash& other) const { return !(*this == other); }
};
