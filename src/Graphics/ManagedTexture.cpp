/*
 * The texture is created lazily in GetTexture on the render-state cache's device and released in
 * InvalidateDeviceResources unless kept on device loss, so the next GetTexture after a reset makes
 * a new one; m_hrCreate holds each attempt's result.
 */
#include "Graphics/ManagedTexture.h"

#include "Graphics/StateManager.h"

CManagedTexture::CManagedTexture(unsigned width, unsigned height) : m_nWidth(width), m_nHeight(height)
{
}

CManagedTexture::~CManagedTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (!m_pTexture)
    {
        IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice();
        m_hrCreate = pDevice ? pDevice->CreateTexture(m_nWidth, m_nHeight, m_nLevels, m_Usage, m_Format, m_Pool,
                                                      &m_pTexture, nullptr)
                             : D3DERR_INVALIDCALL;
        // Cleared so that the next call tries again.
        if (FAILED(m_hrCreate))
            m_pTexture = nullptr;
    }
    return m_pTexture;
}

void CManagedTexture::InvalidateDeviceResources()
{
    if (m_bKeepOnDeviceLoss || !m_pTexture)
        return;
    m_pTexture->Release();
    m_pTexture = nullptr;
}
