/*
 * Turns a fog record into the render-state pairs the frame sets, passing float values as their
 * bits.
 */
#include "FogParams.h"

#include <cstring>

DWORD FloatStateValue(float value)
{
    DWORD bits;
    // Copies the float's four bytes unchanged, so 1.0f is not sent as the integer 1.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

int GetFogRenderStates(const FogParams& fog, RenderStateValue (&states)[5])
{
    int count = 0;
    states[count++] = {D3DRS_FOGENABLE, fog.m_nMode != 0 ? TRUE : FALSE};
    states[count++] = {D3DRS_FOGCOLOR, fog.m_Color};
    if (fog.m_nMode == D3DFOG_LINEAR)
    {
        states[count++] = {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR};
        states[count++] = {D3DRS_FOGSTART, FloatStateValue(fog.m_fStart)};
        states[count++] = {D3DRS_FOGEND, FloatStateValue(fog.m_fEnd)};
    }
    else
    {
        states[count++] = {D3DRS_FOGVERTEXMODE, static_cast<DWORD>(fog.m_nMode)};
        states[count++] = {D3DRS_FOGDENSITY, FloatStateValue(fog.m_fDensity)};
    }
    return count;
}
