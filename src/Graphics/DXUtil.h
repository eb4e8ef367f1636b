// Small Direct3D helpers of the frame and the overlays: the stop-and-start
// application clock, textured screen rectangles, the full-target quad of the
// wallpaper presentation, the device gamma ramp and the device cursor.
//
// Screen-space drawing uses pre-transformed vertices in pixels, moved by half
// a pixel so that texel centres fall on pixel centres. Render, texture-stage
// and sampler states go through the render-state cache; textures, vertex
// format, shaders, streams and indices are set on the device directly, and
// the caller sets them again as it needs. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace DXUtil
{
// ----------------------------------------------------------------------
// Application clock

enum ETimerCommand
{
    TimerStart = 1,    // runs again; without a Stop before, from 0
    TimerStop = 2,     // holds the time until the next Start
    TimerAppTime = 5,  // seconds of application time
};

// One process-wide clock on the performance counter (the multimedia timer
// where there is none). Start and Stop return 0; any other command -1.
float QueryTimer(int command);

// The same clock on a tick source of the caller's choice.
class CApplicationClock
{
public:
    typedef int64_t (*TReadTicks)();
    CApplicationClock(TReadTicks readTicks, double ticksPerSecond);
    float Query(int command);

private:
    TReadTicks m_pReadTicks;
    double m_dTicksPerSecond;
    int64_t m_llBaseTime = 0;
    int64_t m_llStopTime = 0;
    bool m_bStopped = false;
};

// ----------------------------------------------------------------------
// Screen rectangles

// Draws the texture over the rectangle (pixels; right and bottom excluded)
// with the given blend, the texture's alpha scaled by `alpha` (0-255). The
// pair D3DBLEND_DESTCOLOR / D3DBLEND_SRCCOLOR multiplies the target by twice
// the texture (times the vertex colour), fading to no change where the
// texture's alpha is 0. Every cached state is as it was afterwards.
void DrawTexturedRect(IDirect3DDevice9* pDevice, const RECT& rect, IDirect3DBaseTexture9* pTexture, DWORD alpha,
                      D3DBLEND srcBlend, D3DBLEND destBlend, bool bBlend, D3DCOLOR color);
// DrawTexturedRect with ordinary alpha blending; `unused` is not looked at.
void DrawTexturedRectAlpha(IDirect3DDevice9* pDevice, const RECT& rect, IDirect3DBaseTexture9* pTexture,
                           DWORD alpha, DWORD unused, bool bBlend, D3DCOLOR color);
// Draws the texture over the whole width x height target from two pooled
// buffers. The states it sets stay set; the bound pixel shader stays bound.
void DrwaRect(IDirect3DDevice9* pDevice, int width, int height, IDirect3DBaseTexture9* pTexture);

// ----------------------------------------------------------------------
// Gamma

typedef WORD (*TGammaFunction)(WORD entry, double k);

// Sets the device's ramp to f(entry, k) of the ramp it had at the first call
// of the process (entries 0 and 1 as they were). So GammaScale with k = 1
// restores that ramp.
void SetGammaRamp(IDirect3DDevice9* pDevice, TGammaFunction f, double k);
// entry x k, within 0-65535.
WORD GammaScale(WORD entry, double k);
// (entry / 65535) to the power 1/k, x 65535, within 0-65535.
WORD GammaPower(WORD entry, double k);
}  // namespace DXUtil

// ----------------------------------------------------------------------
// Device cursor

// Gives the device the cursor's image (A8R8G8B8; transparent where the
// cursor's mask is set) and hot spot. E_FAIL for a cursor Windows cannot
// describe, else the first failing device call's code.
HRESULT CreateDeviceCursor(IDirect3DDevice9* pDevice, HCURSOR hCursor);

// The same image, rows from the top: width x height pixels (a monochrome
// cursor's bitmap holds two images, so its height is half the mask's).
struct TCursorImage
{
    unsigned width = 0;
    unsigned height = 0;
    DWORD hotSpotX = 0;
    DWORD hotSpotY = 0;
    std::vector<uint32_t> pixels;
};
bool ReadCursorImage(HCURSOR hCursor, TCursorImage* pImage);
