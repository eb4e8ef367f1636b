// Lines of curves drawn straight through the device (not through the debug
// overlay) in one flat colour.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

// Draws `lineCount` lines, points[2i] to points[2i + 1], in world space with
// an identity world transform, coloured by the texture factor (r, g, b, a in
// 0..1; 1 and above saturate). The states go back as they were through a
// state frame of the render-state cache; the world transform stays identity.
// Nothing without a device.
void DrawFlatLines(const D3DXVECTOR3* points, unsigned lineCount, const float color[4]);
