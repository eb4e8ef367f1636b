// Coloured triangles drawn through the camera the test applied: identity
// world, no lighting, no culling, depth on, fixed function, read back from
// the render target of the device-layer fixture.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include "Graphics/StateManager.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"

struct TColouredVertex
{
    float x, y, z;
    D3DCOLOR colour;
};

// Clears to `background` and draws `triangles` triangles from `pVertices`.
inline CD3DTestDevice::TPixels DrawColouredTriangles(IDirect3DDevice9* pDevice, CStateManager* pCache,
                                                     const TColouredVertex* pVertices, UINT triangles,
                                                     D3DCOLOR background)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pCache->SetTransform(D3DTS_WORLD, &identity);
    pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    pDevice->BeginScene();
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetVertexShader(nullptr);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, pVertices, sizeof(TColouredVertex));
    pDevice->EndScene();
    CD3DTestDevice::TPixels pixels;
    EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(pDevice, &pixels));
    return pixels;
}
