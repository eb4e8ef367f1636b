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
#include <d3dx9.h>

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

// ----------------------------------------------------------------------
// Texts

// Converts with the system ANSI code page into count characters (-1: the
// source's length + 1), the last of them always the terminating zero.
// Nothing for a null pointer or a count of 0.
void ConvertAnsiToWide(WCHAR* pDest, const char* pSource, int count);
void ConvertWideToAnsi(char* pDest, const WCHAR* pSource, int count);
// Copies the whole text (count -1) or at most count characters, the last
// of them the terminating zero.
void CopyAnsiString(char* pDest, const char* pSource, int count);

// Writes "file(line): message" to the debugger, with "(hr=%08lx)" after a
// failure code; returns the code. The message is cut at 256 characters.
HRESULT Trace(const char* file, DWORD line, HRESULT hr, const char* message);

uint64_t ReadTimeStampCounter();

// ----------------------------------------------------------------------
// Fog, through the render-state cache

struct TFog
{
    D3DCOLOR color;
    DWORD mode;  // D3DFOGMODE; 0 is no fog
    float density;
    float start;
    float end;
    bool bRangeFog;
};
// Table fog from the record: on, colour, mode, then start and end for linear
// fog or the density for the others.
void SetFogStates(const TFog& fog);
// Vertex fog from the module-wide record, on when it has a mode.
extern TFog g_GlobalFog;
void SetGlobalFogStates();

// ----------------------------------------------------------------------
// Device queries and loading

// The description of render target 0.
bool GetBackBufferDesc(IDirect3DDevice9* pDevice, D3DSURFACE_DESC* pDesc);
// Textures read through the main storage and made on the render-state
// cache's device, counted as loaded texture memory; null when the file is
// missing or no image.
IDirect3DTexture9* LoadTextureFromStorage(const char* name);
IDirect3DTexture9* LoadTextureFromStorageEx(const char* name, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DXIMAGE_INFO* pInfo);
IDirect3DCubeTexture9* LoadCubeTextureFromStorage(const char* name);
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
