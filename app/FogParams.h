// The woodland's fog: one record for the fixed-function fog of the scene and
// for the grass and the leaves, whose vertex programs fog themselves.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>

// Six 32-bit fields in this order; the grass and the leaves take the record
// as it is.
struct FogParams
{
    D3DCOLOR m_Color;   // ARGB
    int32_t m_nMode;    // D3DFOGMODE: 0 none, 1 exponential, 2 squared exponential, 3 linear
    int32_t m_bRange;   // range-based fog
    float m_fDensity;   // the exponential modes'
    float m_fStart;     // linear fog's
    float m_fEnd;
};
static_assert(sizeof(FogParams) == 24, "six 32-bit fields");

// One render state and its value.
struct RenderStateValue
{
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// A float render-state value as the device takes it: its bits.
DWORD FloatStateValue(float value);

// The fixed-function fog states of a record, in the order the frame sets
// them: fog on unless the mode is 0, the colour, then the vertex fog mode
// with start and end for linear fog, or with the density for any other mode
// (also 0). Floats go as their bits. Returns how many it wrote (4 or 5).
int GetFogRenderStates(const FogParams& fog, RenderStateValue (&states)[5]);
