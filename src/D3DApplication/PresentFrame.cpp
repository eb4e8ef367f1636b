// Presentation of a drawn frame: through the device's swap chain (copied to
// the other monitors first when the scene spans them), or, in the wallpaper
// mode without desktop composition, converted, read back into system memory
// and handed to the desktop renderer.
#include <cstring>
#include <vector>

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXError.h"
#include "Graphics/DXUtil.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

// Returns the largest centred part of the main back buffer that has the secondary monitor's aspect
// ratio, so StretchRect can fill the secondary without distortion. For main 1920x1080 and
// secondary 1280x1024: width = 1080/1024*1280 = 1350, giving left 285, right 1635 and full height.
// For main 1280x1024 and secondary 1920x1080: width 1820 is not smaller than 1280, so height =
// 1280/1920*1080 = 720, giving top 152 and bottom 872.
RECT GetAspectFitRect(UINT mainWidth, UINT mainHeight, UINT secondaryWidth, UINT secondaryHeight)
{
    RECT rect = {0, 0, static_cast<LONG>(mainWidth), static_cast<LONG>(mainHeight)};
    // A zero dimension would divide by zero below, so the whole main buffer is used as the source.
    if (!mainWidth || !mainHeight || !secondaryWidth || !secondaryHeight)
        return rect;
    const float width = static_cast<float>(mainHeight) / secondaryHeight * secondaryWidth;
    // The main buffer is wider than the fitted width, so the sides are cropped. Otherwise the top
    // and bottom are cropped. With equal ratios the height equals mainHeight and the whole buffer
    // results.
    if (mainWidth > width)
    {
        rect.left = static_cast<LONG>((mainWidth - width) / 2);
        rect.right = static_cast<LONG>((mainWidth - width) / 2 + width);
    }
    else
    {
        const float height = static_cast<float>(mainWidth) / secondaryWidth * secondaryHeight;
        rect.top = static_cast<LONG>((mainHeight - height) / 2);
        rect.bottom = static_cast<LONG>((mainHeight - height) / 2 + height);
    }
    return rect;
}

// Always returns S_OK, even when Present fails. Failures are only logged, and a lost device is
// left for the next frame to find.
HRESULT CD3DApplication::PresentFrame()
{
    // The desktop path is taken only when the wallpaper mode, the wallpaper target and the desktop
    // renderer are all present. It then replaces the swap-chain Present entirely.
    if (m_bWallpaperMode && m_bWallpaperTarget && m_pRenderToDesktop)
    {
        PresentToDesktop();
        return S_OK;
    }
    if (m_bMultiMonitorMode)
        PresentToSecondaryMonitors();
    // Raises the system timer resolution only for the duration of Present. The matching
    // timeEndPeriod must use the same value, or the raised resolution stays in force.
    timeBeginPeriod(m_uTimerResolution);
    const HRESULT hr = m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_uTimerResolution);
    // A lost device is found by the next frame's cooperative-level test;
    // anything else would go unseen, so the first one is logged.
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_bPresentErrorLogged)
    {
        m_bPresentErrorLogged = true;
        CLog::Printf(&g_Log, "m_pd3dDevice->Present FAILED: %s\n", GetDXErrorName(hr));
    }
    return S_OK;
}

// Copies the main back buffer, aspect-fitted, into the back buffer of every other adapter. When
// m_wNumSwapChains is non-zero, each adapter has its own chain and that chain is presented here.
// Otherwise the chains belong to the device's adapter group and only the copy happens here, before
// PresentFrame's device Present.
HRESULT CD3DApplication::PresentToSecondaryMonitors()
{
    IDirect3DSwapChain9* pMainChain = nullptr;
    IDirect3DSurface9* pMainBuffer = nullptr;
    // The source chain is index 0 when separate chains are in use. With an adapter group it is the
    // chain of the current monitor.
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_wNumSwapChains ? 0 : m_dwCurrentMonitor, &pMainChain);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    hr = pMainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pMainBuffer);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        pMainChain->Release();
        return hr;
    }
    D3DSURFACE_DESC mainDesc;
    pMainBuffer->GetDesc(&mainDesc);

    // The number of targets is every adapter of the D3D object in separate-chain mode, or only the
    // adapters of the device's group otherwise.
    const UINT count = m_wNumSwapChains ? m_pD3D->GetAdapterCount() : m_d3dCaps.NumberOfAdaptersInGroup;
    // Linear filtering is used only when StretchRect supports both linear minification and
    // magnification. Otherwise point filtering is used.
    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                     : D3DTEXF_POINT;
    for (UINT i = 0; i < count; ++i)
    {
        // The current monitor is the source of the copy, so it is skipped.
        if (i == m_dwCurrentMonitor)
            continue;
        IDirect3DSwapChain9* pChain = nullptr;
        bool bOwnChain = false;
        // Chains cached in m_pSwapChains are used without taking a reference. A chain fetched with
        // GetSwapChain carries a reference, which bOwnChain marks for release at the end of this
        // pass.
        if (i < MaxSwapChains && m_pSwapChains[i])
        {
            pChain = m_pSwapChains[i];
        }
        else
        {
            hr = m_pd3dDevice->GetSwapChain(i, &pChain);
            if (FAILED(hr))
            {
                CLog::Printf(&g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
                continue;
            }
            bOwnChain = true;
        }
        IDirect3DSurface9* pBuffer = nullptr;
        hr = pChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &pBuffer);
        if (FAILED(hr))
        {
            CLog::Printf(&g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
        }
        else
        {
            D3DSURFACE_DESC desc;
            pBuffer->GetDesc(&desc);
            const RECT source = GetAspectFitRect(mainDesc.Width, mainDesc.Height, desc.Width, desc.Height);
            hr = m_pd3dDevice->StretchRect(pMainBuffer, &source, pBuffer, nullptr, filter);
            if (FAILED(hr))
                CLog::Printf(&g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
            else if (m_wNumSwapChains)
                hr = pChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
            pBuffer->Release();
        }
        if (bOwnChain)
            pChain->Release();
    }
    pMainBuffer->Release();
    pMainChain->Release();
    return hr;
}

// Turns the drawn frame into desktop pixels in these steps. First, if the overlay texture and
// shader exist, it draws the wallpaper texture through the shader into the overlay texture. It
// then copies the current render target into the lockable system-memory texture and hands the
// locked rows to the active DesktopRenderer. It turns on the key colour from the second frame.
// Finally it puts the wallpaper texture back as the render target.
HRESULT CD3DApplication::PresentToDesktop()
{
    // Each failure is logged the first time any of them happens.
    auto Fail = [this](HRESULT hr, const char* text) {
        if (!m_bWallpaperErrorLogged)
        {
            m_bWallpaperErrorLogged = true;
            CLog::Printf(&g_Log, "Wallpaper render error: %s\n", text);
        }
        return hr;
    };

    // A lost or not-yet-reset device stops the frame here, before any surface is touched.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr))
        return Fail(hr, "failed to test cooperative level.");
    if (!m_pRenderToDesktop->m_bReady)
        return Fail(E_FAIL, "render to desktop is not initialized.");

    IDirect3DSurface9* pLockSurface = nullptr;
    // From here on, every exit path must release pLockSurface.
    hr = m_pWallpaperLockTexture ? m_pWallpaperLockTexture->GetSurfaceLevel(0, &pLockSurface) : E_FAIL;
    if (FAILED(hr))
        return Fail(hr, "failed to lock wallpaper lockable texture.");

    const bool bConvert = m_pOverlayTexture && m_pOverlayShader;
    const UINT width = m_BackBufferDesc.Width;
    const UINT height = m_BackBufferDesc.Height;
    if (bConvert)
    {
        IDirect3DTexture9* pOverlay = m_pOverlayTexture->GetTexture();
        IDirect3DSurface9* pOverlaySurface = nullptr;
        IDirect3DSurface9* pDepth = nullptr;
        hr = pOverlay ? pOverlay->GetSurfaceLevel(0, &pOverlaySurface) : m_pOverlayTexture->GetCreateResult();
        if (FAILED(hr))
        {
            pLockSurface->Release();
            return Fail(hr, "filed to get overlay render target surface.");
        }
        // The device's current depth surface is set again together with the new colour target.
        hr = m_pd3dDevice->GetDepthStencilSurface(&pDepth);
        if (FAILED(hr))
        {
            pOverlaySurface->Release();
            pLockSurface->Release();
            return Fail(hr, "failed to get depth stencil surface.");
        }
        // After this switch, the GetRenderTarget call below returns the overlay surface, so the
        // converted image is the one read back.
        hr = m_pd3dDevice->SetRenderTarget(0, pOverlaySurface);
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetDepthStencilSurface(pDepth);
        pDepth->Release();
        pOverlaySurface->Release();
        if (FAILED(hr))
        {
            pLockSurface->Release();
            return Fail(hr, "failed to set render target or set depth stencil surface.");
        }
        // PushStates and PopStates bracket the conversion pass so that its render-state changes do
        // not carry into the next frame.
        CStateManager* pCache = CStateManager::Instance();
        pCache->PushStates();
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->SetPixelShader(m_pOverlayShader);
        // Draws a full-size rectangle that samples the wallpaper texture through the overlay
        // shader, with the shader unset again afterwards.
        DXUtil::DrwaRect(m_pd3dDevice, static_cast<int>(width), static_cast<int>(height),
                         m_pWallpaperTexture->GetTexture());
        m_pd3dDevice->SetPixelShader(nullptr);
        m_pd3dDevice->EndScene();
        pCache->PopStates();
    }

    IDirect3DSurface9* pTarget = nullptr;
    // This is the overlay surface after a conversion; without one, it is whatever target the frame
    // was drawn into.
    hr = m_pd3dDevice->GetRenderTarget(0, &pTarget);
    if (FAILED(hr))
    {
        pLockSurface->Release();
        return Fail(hr, "failed to get render target.");
    }
    // Copies the video-memory render target into the system-memory surface. The two must match in
    // size and format for the copy to succeed.
    hr = m_pd3dDevice->GetRenderTargetData(pTarget, pLockSurface);
    pTarget->Release();
    if (FAILED(hr))
    {
        pLockSurface->Release();
        return Fail(hr, "failed to get render target data.");
    }
    D3DLOCKED_RECT locked;
    hr = pLockSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
    {
        pLockSurface->Release();
        return Fail(hr, "failed to lock rect.");
    }
    DesktopRenderer* pRenderer = m_pRenderToDesktop->m_pActiveRenderer;
    if (pRenderer && m_pRenderToDesktop->m_bReady)
    {
        // The renderer reads rows without gaps; a padded surface is packed first.
        const UINT rowBytes = width * 4;
        // For width 1366, rowBytes is 5464. If the surface pitch is 5472, each row's first 5464
        // bytes are copied into m_PackedFrame, which is reused from frame to frame and resized to
        // 5464 * height.
        if (static_cast<UINT>(locked.Pitch) == rowBytes)
        {
            pRenderer->Draw(locked.pBits);
        }
        else
        {
            m_PackedFrame.resize(static_cast<size_t>(rowBytes) * height);
            for (UINT y = 0; y < height; ++y)
                memcpy(&m_PackedFrame[static_cast<size_t>(y) * rowBytes],
                       static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, rowBytes);
            pRenderer->Draw(m_PackedFrame.data());
        }
    }
    // The surface must be unlocked before its reference is dropped.
    pLockSurface->UnlockRect();
    pLockSurface->Release();

    // The key colour goes on with the second frame: the first may still show
    // the desktop as it was.
    if (m_bFirstDesktopFrame)
    {
        m_bFirstDesktopFrame = false;
    }
    else if (!m_bKeyColorSet)
    {
        m_pRenderToDesktop->SetKeyColor();
        m_bKeyColorSet = true;
    }

    // The conversion moved the render target to the overlay texture. The wallpaper texture is set
    // as the target again so the next frame is drawn there.
    if (bConvert)
    {
        IDirect3DTexture9* pWallpaper = m_pWallpaperTexture->GetTexture();
        IDirect3DSurface9* pWallpaperSurface = nullptr;
        IDirect3DSurface9* pDepth = nullptr;
        hr = pWallpaper ? pWallpaper->GetSurfaceLevel(0, &pWallpaperSurface) : m_pWallpaperTexture->GetCreateResult();
        if (FAILED(hr))
            return Fail(hr, "failed to get wallpaper render texture surface.");
        hr = m_pd3dDevice->GetDepthStencilSurface(&pDepth);
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetRenderTarget(0, pWallpaperSurface);
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetDepthStencilSurface(pDepth);
        // pDepth stays null when GetDepthStencilSurface failed, so it is released only if it was
        // obtained.
        if (pDepth)
            pDepth->Release();
        pWallpaperSurface->Release();
        if (FAILED(hr))
            return Fail(hr, "failed to restore render target or depth stencil surface.");
    }
    return hr;
}
