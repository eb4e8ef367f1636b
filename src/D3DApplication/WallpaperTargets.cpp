// The wallpaper mode without desktop composition: frames are drawn into a
// texture, converted to the overlay's YUV layout by a pixel shader, copied
// into system memory and shown by the desktop renderer. This makes the
// targets, once, right after the device exists.
#include <d3dx9.h>

#include <string>

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXError.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
// The conversion shader: a file of this name in the current folder, else the
// program's resource of the same name.
const char OverlayShaderName[] = "Overlay.psh";

void LogAssemblerText(ID3DXBuffer* pErrors)
{
    if (!pErrors || !pErrors->GetBufferSize())
        return;
    const std::string text(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
    CLog::Printf(&g_Log, "%s\n", text.c_str());
}
}  // namespace

HRESULT CD3DApplication::InitWallpaperTargets()
{
    m_bWallpaperTarget = true;
    const UINT width = m_BackBufferDesc.Width;
    const UINT height = m_BackBufferDesc.Height;

    // Targets of an earlier device go first, the shader with them.
    ReleaseWallpaperTargets();
    m_pWallpaperTexture = new CManagedTexture(width, height);
    HRESULT hr = CStateManager::Instance()->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &m_pWallpaperLockTexture);
    if (FAILED(hr))
    {
        m_bWallpaperTarget = false;
        CLog::Printf(&g_Log, "Failed to create wallpaper lockable texture: %s\n", GetDXErrorName(hr));
        return hr;
    }
    m_pOverlayTexture = new CManagedTexture(width, height);

    delete m_pRenderToDesktop;
    m_pRenderToDesktop = new RenderToDesktop;
    // The overlay shows only without composition; the frame switches it on
    // again when the program ends.
    if (m_pDesktopShell->IsCompositionEnabled())
        m_pDesktopShell->EnableComposition(false);
    m_pRenderToDesktop->SaveDesktop();
    hr = m_pRenderToDesktop->Init(static_cast<int>(width), static_cast<int>(height));
    if (FAILED(hr))
    {
        m_bWallpaperTarget = false;
        CLog::Printf(&g_Log, "Failed to initialize RenderToDesktop object: %s\n", GetDXErrorName(hr));
        return hr;
    }

    if (m_pOverlayTexture)
    {
        ID3DXBuffer* pCode = nullptr;
        ID3DXBuffer* pErrors = nullptr;
        if (FAILED(D3DXAssembleShaderFromFileA(OverlayShaderName, nullptr, nullptr, 0, &pCode, &pErrors)))
        {
            if (pErrors)
            {
                pErrors->Release();
                pErrors = nullptr;
            }
            if (FAILED(D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), OverlayShaderName, nullptr, nullptr,
                                                       0, &pCode, &pErrors)))
                LogAssemblerText(pErrors);
        }
        if (pCode)
        {
            if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                                       &m_pOverlayShader)))
            {
                CLog::Printf(&g_Log, "Failed to create pixel shader.\n");
                m_pOverlayShader = nullptr;
            }
            pCode->Release();
        }
        else
        {
            CLog::Printf(&g_Log, "Failed to assemble overlay shader.\n");
            LogAssemblerText(pErrors);
        }
        if (pErrors)
            pErrors->Release();
    }

    if (m_pOverlayShader && m_pRenderToDesktop->m_pActiveRenderer)
        m_pRenderToDesktop->m_pActiveRenderer->SetShaderConverted(true);
    return S_OK;
}

void CD3DApplication::ReleaseWallpaperTargets()
{
    m_pWallpaperTexture.reset();
    m_pOverlayTexture.reset();
    if (m_pWallpaperLockTexture)
    {
        m_pWallpaperLockTexture->Release();
        m_pWallpaperLockTexture = nullptr;
    }
    if (m_pOverlayShader)
    {
        m_pOverlayShader->Release();
        m_pOverlayShader = nullptr;
    }
}
