/*
 * Keeps one module-wide cube texture, 256 texels on a side, whose texels store the unit direction
 * through each texel, each component packed from -1..1 into a byte. CreateNormalizationCubeMap
 * creates the texture, counts its memory and fills every face. Any failure sets a flag that
 * IsNormalizationCubeMapFailed reports, and callers use it to stop retrying.
 * ReleaseNormalizationCubeMap frees the texture and clears that flag, so the next use creates it
 * again.
 */
#include "Effects/NormalizationCubeMap.h"

#include <d3dx9.h>

#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
const UINT EdgeLength = 256;

IDirect3DCubeTexture9* g_pNormalizationCubeMap = nullptr;
bool g_bNormalizationCubeMapFailed = false;

// Maps -1..1 to 0..255 with rounding and clamping: -1 gives 0, 0 gives 128, 1 gives 255.
DWORD Encode(float component)
{
    const float value = component * 0.5f + 0.5f;
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}
}  // namespace

DWORD NormalizationCubeTexel(int face, int x, int y)
{
    // No half-texel offset: s and t run from -1 to 1 - 1/128.
    const float s = (x * 0.00390625f) * 2.0f - 1.0f;
    // For example, x = 128 gives s = 0, and x = 255 gives s = 0.9921875.
    const float t = (y * 0.00390625f) * 2.0f - 1.0f;
    D3DXVECTOR3 direction;
    switch (face)
    {
    // Each face puts its own axis at ±1 and places s and t on the other two axes, following the
    // Direct3D cube-face layout.
    case D3DCUBEMAP_FACE_POSITIVE_X: direction = D3DXVECTOR3(1.0f, -t, -s); break;
    case D3DCUBEMAP_FACE_NEGATIVE_X: direction = D3DXVECTOR3(-1.0f, -t, s); break;
    case D3DCUBEMAP_FACE_POSITIVE_Y: direction = D3DXVECTOR3(s, 1.0f, t); break;
    case D3DCUBEMAP_FACE_NEGATIVE_Y: direction = D3DXVECTOR3(s, -1.0f, -t); break;
    case D3DCUBEMAP_FACE_POSITIVE_Z: direction = D3DXVECTOR3(s, -t, 1.0f); break;
    default: direction = D3DXVECTOR3(-s, -t, -1.0f); break;
    }
    D3DXVec3Normalize(&direction, &direction);
    // x goes to red, y to green and z to blue. The top byte is left 0, which X8R8G8B8 ignores.
    return Encode(direction.x) << 16 | Encode(direction.y) << 8 | Encode(direction.z);
}

bool FillNormalizationCubeMap()
{
    // With no texture, filling reports success. Only CreateNormalizationCubeMap's own failure path
    // sets the flag then.
    if (!g_pNormalizationCubeMap)
        return true;
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* pSurface = nullptr;
        HRESULT hr = g_pNormalizationCubeMap->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pSurface);
        if (FAILED(hr) || !pSurface)
        {
            CLog::Printf(&g_Log, "Failed to get normalization cube map face: %s\n", GetDXErrorName(hr));
            return false;
        }
        D3DLOCKED_RECT locked;
        hr = pSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
        {
            CLog::Printf(&g_Log, "Failed to lock normalization cube map face: %s\n", GetDXErrorName(hr));
            pSurface->Release();
            return false;
        }
        for (UINT y = 0; y < EdgeLength; ++y)
        {
            // Rows are addressed by Pitch, since a locked row can be wider than 256 texels.
            DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < EdgeLength; ++x)
                pRow[x] = NormalizationCubeTexel(face, static_cast<int>(x), static_cast<int>(y));
        }
        // Each face is unlocked and released before the next face is fetched.
        pSurface->UnlockRect();
        pSurface->Release();
    }
    return true;
}

bool CreateNormalizationCubeMap()
{
    CStateManager* pCache = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pCache->GetDevice();
    HRESULT hr = pDevice ? pDevice->CreateCubeTexture(EdgeLength, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                      &g_pNormalizationCubeMap, nullptr)
                         : D3DERR_INVALIDCALL;
    if (FAILED(hr))
    {
        g_pNormalizationCubeMap = nullptr;
        CLog::Printf(&g_Log, "Failed to create normalization cube map: %s\n", GetDXErrorName(hr));
        g_bNormalizationCubeMapFailed = true;
    }
    else
    {
        IDirect3DSurface9* pFace = nullptr;
        if (SUCCEEDED(g_pNormalizationCubeMap->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &pFace)) && pFace)
        {
            // Six times one face's size is recorded as created texture memory.
            const unsigned bytes = 6 * CStateManager::GetSurfaceMemorySize(pFace);
            pFace->Release();
            pCache->AddCreatedTextureMemory(bytes);
        }
    }
    // Filling runs even after a failed creation, and the result reports only the fill.
    const bool bFilled = FillNormalizationCubeMap();
    if (!bFilled)
        g_bNormalizationCubeMapFailed = true;
    return bFilled;
}

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return g_pNormalizationCubeMap;
}

bool IsNormalizationCubeMapFailed()
{
    return g_bNormalizationCubeMapFailed;
}

void ReleaseNormalizationCubeMap()
{
    if (g_pNormalizationCubeMap)
        g_pNormalizationCubeMap->Release();
    g_pNormalizationCubeMap = nullptr;
    // Clearing the flag lets the next use try creating the cube map again.
    g_bNormalizationCubeMapFailed = false;
}
