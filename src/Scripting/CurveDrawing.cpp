/*
 * Draws a batch of line segments in one flat colour directly through the device, framing every
 * state change in a push and pop of the render-state cache.
 */
#include "Scripting/CurveDrawing.h"

#include "Graphics/PackColor.h"
#include "Graphics/StateManager.h"

void DrawFlatLines(const D3DXVECTOR3* points, unsigned lineCount, const float color[4])
{
    CStateManager* pStates = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pStates->GetDevice();
    if (!pDevice)
        return;

    pStates->PushStates();
    pStates->SetRenderState(D3DRS_TEXTUREFACTOR, PackColor(color[0], color[1], color[2], color[3]));
    pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Stage 0 outputs the texture factor as the colour and stage 1 is off, so no texture or vertex
    // colour reaches the lines.
    pStates->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    pStates->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pStates->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pStates->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pDevice->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pStates->SetTransform(D3DTS_WORLD, &identity);
    for (unsigned i = 0; i < lineCount; ++i)
    {
        pDevice->SetFVF(D3DFVF_XYZ);
        pDevice->SetVertexShader(nullptr);
        // One line per call, its two vertices read from points[2i] with the position-only layout
        // set just above.
        pDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, &points[2 * i], sizeof(D3DXVECTOR3));
    }
    pStates->PopStates();
}
