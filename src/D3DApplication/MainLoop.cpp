// The main loop: window messages, and on idle turns the paced drawing and
// presenting of frames, the analytics keep-alive and the power countdowns.
// A frame is drawn right after each present and then held until it is due,
// so the render work of the next frame overlaps the wait.
#include <cmath>
#include <cstdint>
#include <exception>

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/Screenshot.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXError.h"
#include "Graphics/DXUtil.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/PackColor.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace
{
// Seconds between keep-alive hits; after a gap of the second length the
// session has ended on the collector's side and a page view starts a new one.
const double KeepAliveInterval = 300.0;
const double SessionTimeout = 1800.0;
// The fade is over (and the splash picture freed) from this value on.
const float FadeDone = 254.0f / 255.0f;
// Scene seconds per frame in the testing mode: 25 frames a second.
const float TestingModeStep = 0.04f;
// 25 steps of TestingModeStep make one scene second, so a delay given in seconds becomes that many
// frames of scene time: 10 s is 250 frames.
const int TestingModeFramesPerSecond = 25;
}  // namespace

// Pumps every queued message before doing any idle work, so a burst of input holds back drawing
// until the queue is empty.
int CD3DApplication::Run()
{
    if (m_bTestingMode)
        return RunTestingMode();

    MSG message;
    message.message = 0;
    message.wParam = 0;
    // Peeks without removing: a WM_QUIT that is already posted ends the run at once with its exit
    // code, and any other message stays queued for the loop.
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message == WM_QUIT)
        return static_cast<int>(message.wParam);
    message.message = 0;

    // Ends only when PeekMessageA removes WM_QUIT, which the WM_CLOSE handler posts through
    // PostQuitMessage(0).
    while (message.message != WM_QUIT)
    {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        else
        {
            CheckPause();
            CheckMonitorPower();

            if (m_pAnalytics)
            {
                const double now = m_pFrameTimer->GetTime();
                // With the 300 s interval and the 1800 s timeout, a gap of 400 s sends the
                // supportSession event and a gap of 2000 s sends a new screen view; either way the
                // gap is measured again from now.
                if (now - m_fLastKeepAliveTime > KeepAliveInterval)
                {
                    if (now - m_fLastKeepAliveTime > SessionTimeout)
                        m_pAnalytics->SendScreenView(m_strPageName);
                    else
                        m_pAnalytics->SendEvent("supportSession");
                    m_fLastKeepAliveTime = static_cast<float>(m_pFrameTimer->GetTime());
                }
            }

            if (m_bActive && m_bReady)
            {
                // The frame presented on the previous turn is followed at once by drawing the next
                // one. After a turn that only slept, the frame drawn earlier is still waiting and
                // is not drawn again. A failed draw closes the window, which also ends the loop.
                if (m_bPresentedLastTurn && FAILED(DrawFrame()))
                {
                    m_bActive = FALSE;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // Without vsync the frame limiter paces the loop; with vsync
                // on an interval other than ONE the device does.
                const bool bDue = (m_bVSync && m_d3dpp.PresentationInterval != D3DPRESENT_INTERVAL_ONE) || IsFrameDue();
                // CanRender keeps the drawn frame from being shown in wallpaper mode while the
                // monitor is off or a screensaver runs; the 1 ms sleep then repeats until both
                // allow it.
                if (bDue && CanRender())
                {
                    PresentFrame();
                    m_bPresentedLastTurn = true;
                }
                else
                {
                    SleepPrecise(1);
                    m_bPresentedLastTurn = false;
                }
                // The monitor countdown runs only while drawing is active, whereas the sleep
                // countdown below runs on every idle turn.
                if (m_nMonitorPowerOffTimeout != 0)
                    RunMonitorPowerOffCountdown();
            }
            else
            {
                // While drawing is inactive, for example after the monitor was powered off, or not
                // yet set up, the loop polls ten times a second.
                SleepPrecise(100);
            }
            if (m_nSleepTimeout != 0)
                RunSleepCountdown();
        }
        // This also applies to message turns, so the whole loop slows down while the monitor is
        // off.
        if (m_bMonitorPoweredOff)
            SleepPrecise(500);
    }
    return static_cast<int>(message.wParam);
}

bool CD3DApplication::IsFrameDue()
{
    // The limiter clock is created lazily on first use.
    if (!m_pFrameLimitTimer)
        m_pFrameLimitTimer = new CMultimediaTimer;
    // At a limit of 60 the interval is 0.0167 s. An elapsed 0.020 s makes the frame due and
    // restarts the clock at 0.0033, so the next frame is due 0.0133 s later.
    const float interval = 1.0f / m_fFrameRateLimit;
    const float elapsed = static_cast<float>(m_pFrameLimitTimer->GetTime());
    if (elapsed < interval)
        return false;
    // The lateness carries over to the next frame, at most one interval of it.
    m_pFrameLimitTimer->SetTime(std::fmod(elapsed, interval));
    return true;
}

HRESULT CD3DApplication::DrawFrame()
{
    // A lost device skips the frame and returns S_OK, so the loop keeps polling instead of
    // closing; the global timer is paused so that scene time stands still while nothing is drawn.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST)
    {
        m_pGlobalTimer->Pause();
        SleepPrecise(100);
        return S_OK;
    }
    if (hr == D3DERR_DEVICENOTRESET)
    {
        // A device that is ready to be reset is reset here and the frame is skipped; drawing
        // resumes on a later turn.
        ResetDevice();
        return S_OK;
    }
    // Any other failure is returned, and Run then closes the window.
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "TestCooperativeLevel FAILED: %s\n", GetDXErrorName(hr));
        return hr;
    }

    m_pGlobalTimer->Update();
    // Single-stepping advances the scene once even while animation is paused, and then clears
    // itself.
    if (m_bAnimating || m_bSingleStep)
    {
        hr = UpdateFrame();
        if (FAILED(hr))
            return hr;
        m_bSingleStep = false;
    }

    // Redirects drawing to level 0 of the wallpaper texture, with the device's current depth
    // buffer. Any failing step clears m_bWallpaperTarget, so this block is skipped on later frames
    // unless the flag is set again. The two surface references taken here are released in either
    // case.
    if (m_bWallpaperMode && m_bWallpaperTarget && m_pRenderToDesktop)
    {
        IDirect3DTexture9* pTexture = m_pWallpaperTexture ? m_pWallpaperTexture->GetTexture() : nullptr;
        IDirect3DSurface9* pSurface = nullptr;
        IDirect3DSurface9* pDepth = nullptr;
        // Without a texture, the error is the one its creation returned, or E_FAIL when there is
        // no wallpaper texture object at all.
        HRESULT hrTarget = pTexture ? pTexture->GetSurfaceLevel(0, &pSurface)
                                    : (m_pWallpaperTexture ? m_pWallpaperTexture->GetCreateResult() : E_FAIL);
        if (SUCCEEDED(hrTarget))
            hrTarget = m_pd3dDevice->GetDepthStencilSurface(&pDepth);
        if (SUCCEEDED(hrTarget))
            hrTarget = m_pd3dDevice->SetRenderTarget(0, pSurface);
        if (SUCCEEDED(hrTarget))
            hrTarget = m_pd3dDevice->SetDepthStencilSurface(pDepth);
        if (FAILED(hrTarget))
        {
            m_bWallpaperTarget = false;
            CLog::Printf(&g_Log, "Failed to set render target: %s\n", GetDXErrorName(hrTarget));
        }
        if (pDepth)
            pDepth->Release();
        if (pSurface)
            pSurface->Release();
    }

    hr = Render();
    if (FAILED(hr))
        return hr;

    // Below FadeDone the scene is covered with opacity 1 - m_fFade. At a fade of 0.5 the splash is
    // drawn with alpha 127; without a splash, a quad of the fade colour is blended over the whole
    // back buffer instead.
    if (m_fFade < FadeDone)
    {
        m_FadeColor.a = 1.0f - m_fFade;
        if (m_pSplash && m_pSplash->IsInitialized())
        {
            D3DVIEWPORT9 viewport;
            m_pd3dDevice->GetViewport(&viewport);
            const RECT rect = {0, 0, static_cast<LONG>(viewport.Width - viewport.X),
                               static_cast<LONG>(viewport.Height - viewport.Y)};
            m_pd3dDevice->BeginScene();
            DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, rect, m_pSplash->GetTexture(),
                                          static_cast<DWORD>((1.0f - m_fFade) * 255.0f), 0, true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        else
        {
            DrawFadeQuad(m_pd3dDevice, m_FadeColor, static_cast<float>(m_d3dpp.BackBufferWidth),
                         static_cast<float>(m_d3dpp.BackBufferHeight));
        }
    }
    else if (m_pSplash)
    {
        // Once the fade is over, the splash is freed a single time; later frames find m_pSplash
        // null.
        CLog::Printf(&g_Log, "Deleting splash screen\n");
        delete m_pSplash;
        m_pSplash = nullptr;
    }

    PostFrame();

    ++m_dwFPSFrames;
    ++m_dwFrameCount;
    if (!m_pFPSTimer)
        m_pFPSTimer = new CMultimediaTimer;
    const double now = m_pFPSTimer->GetTime();
    // The rate is averaged over at least a second: 75 frames in 1.25 s give 60 FPS, and then the
    // count restarts.
    if (now - m_dLastFPSTime > 1.0)
    {
        m_fFPS = static_cast<float>(m_dwFPSFrames / (now - m_dLastFPSTime));
        m_dLastFPSTime = now;
        m_dwFPSFrames = 0;
    }

    if (!m_bFirstFrameDrawn)
    {
        // Creation paused the global timer at 0: scene time starts with the first frame.
        m_bFirstFrameDrawn = true;
        m_pGlobalTimer->Resume();
        // The frame timer also restarts at 0, and the keep-alive in Run measures against this
        // timer.
        m_pFrameTimer->SetTime(0.0f);
    }
    return S_OK;
}

int CD3DApplication::RunTestingMode()
{
    // Delays are counted in frames, 25 to the second, so they do not depend on how fast the frames
    // are drawn.
    m_pGlobalTimer->SetSpeed(TestingModeStep);
    for (int i = 1; i <= m_nTestScreenshots; ++i)
    {
        // Counted in 64 bits: any delay the switch takes, times 25, fits.
        const int64_t frames =
            static_cast<int64_t>(i == 1 ? m_nTestFirstDelay : m_nTestInterval) * TestingModeFramesPerSecond;
        for (int64_t frame = 0; frame < frames; ++frame)
        {
            MSG message;
            // The queue is drained every frame. A quit request, or a device that is gone, ends the
            // run with 1.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            {
                if (message.message == WM_QUIT)
                    return 1;
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            if (!m_pd3dDevice)
                return 1;
            DrawFrame();
            PresentFrame();
        }
        if (!m_pd3dDevice)
            return 1;
        PresentFrame();
        PresentFrame();
        // A failed picture is logged and the run goes on with the next one.
        const std::string fileName = FormatString("%s%.2i.jpg", GetName().c_str(), i);
        try
        {
            // The adapter by its Direct3D ordinal: the table index differs
            // when an earlier adapter was left out.
            Screenshot(m_Adapters[m_dwCurrentMonitor].uOrdinal, m_bMultiMonitorMode != FALSE, m_pd3dDevice, nullptr,
                       fileName.c_str());
        }
        catch (const std::exception& error)
        {
            CLog::Printf(&g_Log, "Error: %s\n", error.what());
        }
    }
    // After the last picture the application cleans itself up and returns 0.
    Cleanup();
    return 0;
}

// Blends one quad of the given colour over a width x height area by the colour's alpha. It uses
// pre-transformed vertices in pixels, so no matrices or shaders are involved.
void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* pDevice, const D3DXCOLOR& color, float width, float height)
{
    struct CVertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    static_assert(sizeof(CVertex) == 20, "pre-transformed coloured vertices are 20 bytes");

    CStateManager* pCache = CStateManager::Instance();
    pCache->PushStates();
    pCache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    const D3DCOLOR packed = PackColor(color.r, color.g, color.b, color.a);
    // With XYZRHW and an rhw of 1, these coordinates are screen pixels, running from -1 to the
    // full width and height.
    const CVertex vertices[4] = {
        {-1.0f, -1.0f, 0.0f, 1.0f, packed},
        {width, -1.0f, 0.0f, 1.0f, packed},
        {width, height, 0.0f, 1.0f, packed},
        {-1.0f, height, 0.0f, 1.0f, packed},
    };
    // Two triangles, 0-1-2 and 0-2-3, span the four corners.
    static const WORD s_Indices[6] = {0, 1, 2, 0, 2, 3};

    // The viewport is set directly on the device to the full area, not through the pushed states.
    D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    pDevice->SetViewport(&viewport);
    pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
    pCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pCache->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    pDevice->BeginScene();
    pDevice->SetTexture(0, nullptr);
    // Stage 0 outputs only the vertex colour and alpha; stages 1 and 2 are disabled so that no
    // later stage changes the result.
    pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        pCache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, s_Indices, D3DFMT_INDEX16, vertices, sizeof(CVertex));
    pDevice->EndScene();
    // Restores the render and texture-stage states pushed at the start.
    pCache->PopStates();
}
