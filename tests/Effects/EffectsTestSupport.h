// Small helpers shared by the effect tests.
#pragma once

#include <d3dx9.h>

#include <cctype>
#include <string>

#include "TestSupport/GTest.h"

namespace EffectsTest
{
// A matrix of 16 distinct values, start to start + 15 in stored order.
inline D3DXMATRIX Numbered(float start)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = start + i;
    return m;
}

// The test name of a table row: its `name` with every other character than
// a letter or digit made "_".
template <class TCase>
std::string CaseName(const testing::TestParamInfo<TCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
}  // namespace EffectsTest
