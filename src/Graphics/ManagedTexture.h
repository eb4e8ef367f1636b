// A render-target texture of a fixed size that is made at its first use,
// given up before a device reset and made again at the next use. Shared by
// intrusive reference (boost::intrusive_ptr<CManagedTexture>). Window thread
// only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include "Engine/RefCounter.h"
#include "Graphics/DeviceObject.h"

class CManagedTexture : public CDeviceObject, public RefCounter
{
public:
    CManagedTexture(unsigned width, unsigned height);
    ~CManagedTexture() override;

    // The texture, made on the render-state cache's device when there is
    // none; null when that fails (GetCreateResult tells why). No reference
    // is added.
    IDirect3DTexture9* GetTexture();
    // The result of the last creation; S_OK before any.
    HRESULT GetCreateResult() const { return m_hrCreate; }

    void InvalidateDeviceResources() override;

    unsigned GetWidth() const { return m_nWidth; }
    unsigned GetHeight() const { return m_nHeight; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    unsigned m_nWidth;
    unsigned m_nHeight;
    unsigned m_nLevels = 1;
    D3DFORMAT m_Format = D3DFMT_X8R8G8B8;
    DWORD m_Usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    bool m_bKeepOnDeviceLoss = false;
    HRESULT m_hrCreate = S_OK;
};
