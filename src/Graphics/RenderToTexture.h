// An off-screen colour target: a one-level render-target texture, by default
// the size and format of the back buffer, that Begin points the device at and
// End points away from again.
//
//     CRenderToTexture target;
//     if (SUCCEEDED(target.Init(pDevice, 0, 0)) && SUCCEEDED(target.Begin()))
//     {
//         ... draw ...
//         target.End();
//     }
//     pDevice->SetTexture(0, target.GetTexture());
//
// The texture's size is fitted to the device (power-of-two sides where the
// device demands them) and checked against what the driver really made. A
// device reset drops the texture (and the target's own depth surface); the
// next Begin or GetTexture makes them again at the size fitted the first time.
// Any failure leaves the target uninitialised: Begin and End then refuse
// (E_FAIL) until the next Init. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include "Graphics/DeviceObject.h"

// log2 of n in single precision (ln n x 1.442695), as the fitting rules use it.
bool IsPowerOfTwo(unsigned n);
// The power of two nearest n on the log scale (1448 -> 1024, 1449 -> 2048).
unsigned NearestPowerOfTwo(unsigned n);
// The largest power of two not above n.
unsigned PreviousPowerOfTwo(unsigned n);

class CRenderToTexture : public CDeviceObject
{
public:
    // Init options; the default target uses none of them.
    enum EOption : DWORD
    {
        // Draw with a depth surface of the target's own (shared through a
        // process-wide cache with every target of the same size and format).
        UseDepth = 1,
        // Where the device allows non-power-of-two textures only under
        // conditions, try the exact size first.
        AllowNonPow2 = 2,
        // With UseDepth: Begin clears the colour only.
        NoDepthClear = 4,
        // With UseDepth: draw with the device's own depth surface instead.
        ShareDeviceDepth = 8,
    };

    CRenderToTexture();
    ~CRenderToTexture() override;

    // Binds the device (taking a reference), reads its caps and makes the
    // texture: width and height 0 mean the back buffer's. A second Init
    // gives up everything the first one made.
    HRESULT Init(IDirect3DDevice9* pDevice, unsigned width, unsigned height, DWORD options = 0);
    // Makes the texture at the requested size, fitted to the device.
    HRESULT CreateTarget();
    // Saves the device's render target, depth surface and viewport, points
    // the device at the texture and clears it to the clear colour.
    HRESULT Begin();
    // Puts back what Begin saved.
    HRESULT End();
    // Clears the device's current target to black (and depth to 1.0 when the
    // target has a depth surface that it clears).
    HRESULT Clear();

    // The texture, made first when a reset dropped it; null when that fails.
    // No reference is added.
    IDirect3DTexture9* GetTexture();
    // A depth-stencil surface of exactly this size and format, from the cache
    // or made and cached; *ppSurface receives a reference of its own.
    HRESULT GetDepthSurface(unsigned width, unsigned height, D3DFORMAT format, IDirect3DSurface9** ppSurface);
    // The target's own depth surface, requested again after a reset; null
    // when none was ever requested or it cannot be made. No reference added.
    IDirect3DSurface9* GetDepth();

    // For a texture made at an exact non-power-of-two size: clamped
    // addressing, no mipmapping and no wrapping on that sampler.
    void ApplyNonPow2SamplerStates(DWORD sampler);
    void ReleaseTargets();
    void InvalidateDeviceResources() override;

    bool IsInitialized() const { return m_bInitialized; }
    bool IsNonPow2Target() const { return m_bNonPow2Target; }
    bool GetShareDeviceDepth() const { return m_bShareDeviceDepth; }
    D3DVIEWPORT9* GetTargetViewport() { return &m_Viewport; }
    void SetTargetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    void SetClearColor(const float color[4]);

    unsigned GetWidth() const { return m_nWidth; }
    unsigned GetHeight() const { return m_nHeight; }
    D3DFORMAT GetFormat() const { return m_Format; }

private:
    void ReleaseSavedSurfaces();
    // Logs an internal failure with its fixed site number.
    static void LogFailure(unsigned line);

    bool m_bInitialized = false;
    bool m_bUseDepth = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsValid = false;
    bool m_bCapsPow2 = false;
    bool m_bNonPow2Target = false;
    bool m_bAllowNonPow2 = false;
    unsigned m_nWidth = 0;
    unsigned m_nHeight = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc;
    bool m_bNoDepthClear = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bDepthRequested = false;
    unsigned m_nDepthWidth = 0;
    unsigned m_nDepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport;
    D3DVIEWPORT9 m_Viewport;
    bool m_bShareDeviceDepth = false;
    float m_ClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

