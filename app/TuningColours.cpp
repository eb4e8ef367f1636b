/*
 * Builds Direct3D colours from tuning values in two ways. TuningColour wraps each channel's byte,
 * while ClampedColour clamps each channel to [0, 1] and rounds it.
 */
#include "TuningColours.h"

#include "Utils/TuningUtils.h"

DWORD TuningChannelByte(float channel)
{
    const float scaled = channel * 255.0f;
    return TuningLowByte(scaled);
}

D3DCOLOR TuningColour(float r, float g, float b)
{
    return D3DCOLOR_ARGB(255, TuningChannelByte(r), TuningChannelByte(g), TuningChannelByte(b));
}

namespace
{
DWORD ClampedByte(float channel)
{
    // The negated test sends NaN as well as zero and negatives to 0.
    if (!(channel > 0.0f))
        return 0;
    if (channel >= 1.0f)
        return 255;
    // A channel of 0.5 gives 127.5 + 0.5, truncated to 128.
    return static_cast<DWORD>(channel * 255.0f + 0.5f);
}
}  // namespace

D3DCOLOR ClampedColour(float r, float g, float b, float a)
{
    return D3DCOLOR_ARGB(ClampedByte(a), ClampedByte(r), ClampedByte(g), ClampedByte(b));
}
