// Colours made from tuning values, by the woodland's two rules.
#pragma once

#include <windows.h>

#include <d3d9.h>

// A channel bound through a tuning callback: x 255 in single precision,
// truncated toward zero, the low eight bits kept (no clamping: 300 / 255
// gives 44). A value that is not a number counts as 0, one beyond the 32-bit
// range is held at its edge first.
DWORD TuningChannelByte(float channel);
// Opaque ARGB of three such channels.
D3DCOLOR TuningColour(float r, float g, float b);

// A colour read once for a render state: each channel clamped to [0, 1] (a
// value that is not a number counts as 0), x 255 + 0.5, truncated; alpha in
// the top byte.
D3DCOLOR ClampedColour(float r, float g, float b, float a);
