// Float colour components to a 32-bit A8R8G8B8 colour.
#pragma once

#include <windows.h>

#include <d3d9.h>

// 255 at 1 and above, 0 at 0 and below (and for NaN), else the integer part
// of c x 255 + 0.5.
inline DWORD PackColorComponent(float c)
{
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f))
        return 0;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

inline D3DCOLOR PackColor(float r, float g, float b, float a)
{
    return (PackColorComponent(a) << 24) | (PackColorComponent(r) << 16) | (PackColorComponent(g) << 8) |
           PackColorComponent(b);
}
