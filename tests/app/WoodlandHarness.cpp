/*
 * Runs the product on a real device for tests: Create binds its own 1280x720 colour and depth
 * targets in place of the device's, wraps the device in a counting proxy given to both the state
 * manager and the application, then builds the application and runs its device set-up. DrawFrame
 * renders through the application's Render into that target, adds the fade quad while the tour is
 * fading in, and copies the target through a system-memory surface into a TPixels. Destroy undoes
 * Create in reverse order and is safe to call twice; Create calls it first, so a harness can be
 * created again.
 */
#include "WoodlandHarness.h"

#include <d3dx9.h>

#include <cfloat>
#include <cstdio>

#include "Engine/Camera.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Utils/TuningControl.h"

namespace
{
// The device layer covers the picture below this fade.
const float FadeDone = 254.0f / 255.0f;
}  // namespace

const char* const CWoodlandHarness::GrassWindKeys[7] = {
    "Grass.WaveDistort.X",       "Grass.WaveDistort.Y",       "Grass.WaveDistort.Z",      "Grass.LightingWaveScale.X",
    "Grass.LightingWaveScale.Y", "Grass.LightingWaveScale.Z", "Grass.LightingWaveScale.W"};

bool CWoodlandHarness::Create(IDirect3DDevice9* pDevice, int graphicsQuality, const TLoad& load)
{
    // Clears whatever an earlier Create left, so a second call starts from a bare device.
    Destroy();
    m_pDevice = pDevice;
    // If any of the three surfaces fails, Destroy releases those already made; the old targets are
    // not yet taken, so nothing is put back.
    if (FAILED(pDevice->CreateRenderTarget(Width, Height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_pTarget,
                                           nullptr)) ||
        FAILED(pDevice->CreateDepthStencilSurface(Width, Height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_pDepth,
                                                  nullptr)) ||
        FAILED(pDevice->CreateOffscreenPlainSurface(Width, Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pReadBack,
                                                    nullptr)))
    {
        std::fprintf(stderr, "CWoodlandHarness: no %ux%u target\n", Width, Height);
        Destroy();
        return false;
    }
    pDevice->GetRenderTarget(0, &m_pOldTarget);
    pDevice->GetDepthStencilSurface(&m_pOldDepth);
    // The viewport follows the new target: the whole 1280x720.
    pDevice->SetRenderTarget(0, m_pTarget);
    pDevice->SetDepthStencilSurface(m_pDepth);

    // From here every device call the state manager and the application make goes through the
    // proxy; Destroy hands the real device back.
    m_pCounting = new CD3DCountingDevice(pDevice);
    CStateManager::Instance()->SetDevice(m_pCounting);

    m_pApp.reset(new CHarnessTarnholm);
    CHarnessTarnholm& app = *m_pApp;
    app.m_Tuning.LoadFromResource();
    app.m_Tuning.SetChangeHandler(&app);
    app.m_pd3dDevice = m_pCounting;
    app.m_bDrawLoadingScreen = load.bDrawLoadingScreen;
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    // Only the device's focus window is borrowed, for the load inside InitDeviceObjects; it is
    // cleared again after it.
    if (load.bOnDeviceWindow && SUCCEEDED(pDevice->GetCreationParameters(&creation)))
        app.m_hWnd = creation.hFocusWindow;
    pDevice->GetDeviceCaps(&app.m_d3dCaps);
    app.m_d3dpp.BackBufferWidth = Width;
    app.m_d3dpp.BackBufferHeight = Height;
    app.m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Scales against a 1024x768 layout: 1280 / 1024 = 1.25 and 720 / 768 = 0.9375.
    app.m_fScaleX = Width / 1024.0f;
    app.m_fScaleY = Height / 768.0f;
    app.m_Adapters[0].d3ddmDesktop.Width = Width;
    app.m_Adapters[0].d3ddmDesktop.Height = Height;
    app.m_Adapters[0].d3ddmDesktop.Format = D3DFMT_X8R8G8B8;
    // A windowed program keeps the pointer.
    app.m_bWindowed = TRUE;
    app.m_bActive = TRUE;
    app.SetDefaultSettings();
    // The quality is written after SetDefaultSettings, which would otherwise overwrite it, and
    // before InitDeviceObjects reads it.
    app.m_Settings.GetValue("GraphicsQuality") = Node::Value(graphicsQuality);
    app.InitDeviceObjects();
    // The frames run without a window, as they always have here.
    app.m_hWnd = nullptr;
    return true;
}

void CWoodlandHarness::Destroy()
{
    if (m_pApp)
    {
        // The application releases its device objects while the proxy it was built on still
        // exists.
        m_pApp->DestroyDeviceObjects();
        m_pApp->m_pd3dDevice = nullptr;
        m_pApp.reset();
    }
    if (m_pCounting)
    {
        // The state manager gets the real device back before the proxy is released.
        CStateManager::Instance()->SetDevice(m_pDevice);
        m_pCounting->Release();
        m_pCounting = nullptr;
    }
    if (m_pOldTarget)
    {
        m_pDevice->SetRenderTarget(0, m_pOldTarget);
        m_pOldTarget->Release();
        m_pOldTarget = nullptr;
    }
    if (m_pOldDepth)
    {
        m_pDevice->SetDepthStencilSurface(m_pOldDepth);
        m_pOldDepth->Release();
        m_pOldDepth = nullptr;
    }
    // Each surface pointer is nulled after release, so a second Destroy does nothing.
    for (IDirect3DSurface9** ppSurface : {&m_pTarget, &m_pDepth, &m_pReadBack})
    {
        if (*ppSurface)
        {
            (*ppSurface)->Release();
            *ppSurface = nullptr;
        }
    }
}

bool CWoodlandHarness::DrawFrame(TPixels* pPixels)
{
    if (!m_pApp)
        return false;
    CHarnessTarnholm& app = *m_pApp;
    app.Render();
    // The device layer's cover between cameras, as its frame draws it.
    if (app.m_fFade < FadeDone)
    {
        // Alpha rises as the fade falls: a fade of 0.25 gives a quad of alpha 0.75.
        app.m_FadeColor.a = 1.0f - app.m_fFade;
        app.DrawFadeQuad(app.m_pd3dDevice, app.m_FadeColor, static_cast<float>(Width), static_cast<float>(Height));
    }
    // Without pPixels the frame counts as drawn and nothing is read back.
    return !pPixels || ReadTarget(pPixels);
}

bool CWoodlandHarness::ReadTarget(TPixels* pPixels)
{
    // The target is in default memory, so it is copied into the lockable system-memory surface
    // before reading.
    if (FAILED(m_pDevice->GetRenderTargetData(m_pTarget, m_pReadBack)))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(m_pReadBack->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    pPixels->width = Width;
    pPixels->height = Height;
    pPixels->data.resize(static_cast<size_t>(Width) * Height);
    for (UINT y = 0; y < Height; ++y)
    {
        // Rows are stepped by the locked pitch, which may exceed Width * 4 bytes.
        const uint32_t* pRow = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                 static_cast<size_t>(locked.Pitch) * y);
        for (UINT x = 0; x < Width; ++x)
            pPixels->data[static_cast<size_t>(y) * Width + x] = pRow[x] & 0xFFFFFF;
    }
    m_pReadBack->UnlockRect();
    return true;
}

Camera* CWoodlandHarness::UseCamera(const std::string& name)
{
    Scene* pScene = m_pApp ? m_pApp->m_pMainScene : nullptr;
    Object* pObject = pScene ? pScene->FindObject(name) : nullptr;
    // The type is checked before the static cast, so a non-camera object of that name gives null.
    if (!pObject || pObject->GetType() != OBJECT_TYPE_CAMERA)
        return nullptr;
    Camera* pCamera = static_cast<Camera*>(pObject);
    pScene->SetActiveCamera(pCamera);
    // The tour shows it half-way through an endless show: fully faded in,
    // never switched.
    CCameraSelector& tour = m_pApp->m_CameraSelector;
    TCameraInfo info;
    info.m_pCamera = pCamera;
    info.m_fShowTime = FLT_MAX;
    tour.m_Current = info;
    tour.m_fShowTime = FLT_MAX;
    tour.m_ShowTimer.SetTime(1.0e6f);
    return pCamera;
}

bool CWoodlandHarness::Project(const float (&point)[3], UINT* pX, UINT* pY) const
{
    Camera* pCamera = m_pApp && m_pApp->m_pMainScene ? m_pApp->m_pMainScene->GetActiveCamera() : nullptr;
    if (!pCamera)
        return false;
    const D3DXVECTOR3 world(point[0], point[1], point[2]);
    // A viewport over the whole target with depth 0 to 1, matching the one Create's target sets.
    const D3DVIEWPORT9 viewport = {0, 0, Width, Height, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 screen;
    // An identity world matrix, because the point is already in world space.
    D3DXVec3Project(&screen, &world, &viewport, &pCamera->GetProjectionMatrix(), &pCamera->GetViewMatrix(), &identity);
    // Bounds are half-open on X and Y and open on depth, so a point on the right edge or exactly
    // at the near or far plane is rejected.
    if (!(screen.x >= 0.0f && screen.x < Width && screen.y >= 0.0f && screen.y < Height && screen.z > 0.0f &&
          screen.z < 1.0f))
        return false;
    *pX = static_cast<UINT>(screen.x);
    *pY = static_cast<UINT>(screen.y);
    return true;
}

void SaveDeviceTarget(IDirect3DDevice9* pDevice, const std::string& name)
{
    // The folder's creation result is ignored, so an existing folder is fine.
    CreateDirectoryA("screenshots", nullptr);
    IDirect3DSurface9* pTarget = nullptr;
    if (pDevice && SUCCEEDED(pDevice->GetRenderTarget(0, &pTarget)))
    {
        D3DXSaveSurfaceToFileA(("screenshots\\" + name + ".png").c_str(), D3DXIFF_PNG, pTarget, nullptr, nullptr);
        pTarget->Release();
    }
}

size_t CWoodlandHarness::CountColour(const TPixels& pixels, D3DCOLOR colour)
{
    size_t count = 0;
    for (uint32_t pixel : pixels.data)
        count += pixel == (colour & 0xFFFFFF) ? 1 : 0;
    return count;
}
