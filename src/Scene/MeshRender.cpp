// Drawing a mesh once per pass of its material, and its debug vectors.
#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Utils/TuningControl.h"

// Draws a mesh's indexed triangle list once per material pass, and draws debug lines for its
// vertex vectors. When the material needs tangents, Render builds the tangent frames the first
// time they are missing and binds them as stream 1 beside the vertex stream. Each pass, and the
// debug draw, is wrapped in a push and pop on the shared state manager, so the states they set do
// not reach later draws. DrawVectors draws the mesh in white wireframe, then adds a red normal
// and, where frames exist, green and blue frame vectors per vertex, each s_fVectorsLength long.
float Mesh::s_fVectorsLength = 0.01f;

void Mesh::RegisterTuning(TuningControl& tuning)
{
    // The callback writes the shared static, so every mesh uses the new length from its next
    // DrawVectors call.
    tuning.AddCallback("Debug.VectorsLength", [](float value) { s_fVectorsLength = value; });
}

void Mesh::Render(IDirect3DDevice9* pDevice)
{
    if (!pDevice || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    CStateManager* pCache = CStateManager::Instance();
    const bool useMaterial = m_pMaterial && m_bUseMaterial;
    // With no material, or with m_bUseMaterial false, the mesh draws in a single pass using
    // whatever states are already set.
    const uint32_t passes = useMaterial ? m_pMaterial->GetPassCount() : 1;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        pCache->PushStates();

        // The first stream past the ones this pass binds: it stays 1 with no tangent stream and
        // becomes 2 with one.
        UINT nextStream = 1;
        if (m_pMaterial && m_pMaterial->NeedsTangents())
        {
            // If building leaves slot 0 empty, the pass still draws, just without a tangent
            // stream.
            if (!m_pTangentBuffers[0])
                BuildTangentFrames();
            const std::shared_ptr<CManagedVertexBuffer>& pTangents = m_pTangentBuffers[0];
            if (pTangents)
            {
                IDirect3DVertexBuffer9* pBuffer = pTangents->GetBuffer();
                // Each frame is 32 bytes, with the tangent at float 0 and the binormal at float 4,
                // as DrawVectors reads them; frame i starts at byte 32*i. A buffer with no device
                // buffer is bound as null with zero offset and stride.
                pDevice->SetStreamSource(1, pBuffer, pBuffer ? pTangents->GetOffset() : 0, pBuffer ? 32 : 0);
                nextStream = 2;
            }
        }
        if (nextStream == 1)
            pDevice->SetStreamSource(1, nullptr, 0, 0);
        // Unbinds the stream after the last one used, so a binding left by an earlier draw is not
        // read.
        pDevice->SetStreamSource(nextStream, nullptr, 0, 0);

        if (m_bFVFPerPass)
        {
            pDevice->SetFVF(m_dwFVF);
            pDevice->SetVertexShader(nullptr);
        }
        if (useMaterial)
            m_pMaterial->BeginPass(pDevice, pass);
        // Runs after BeginPass, so a non-zero mesh cull mode overrides the pass's own; zero keeps
        // the pass's mode.
        if (m_dwCullMode != 0)
            pCache->SetRenderState(D3DRS_CULLMODE, m_dwCullMode);

        IDirect3DIndexBuffer9* pIndices = m_pIndexBuffer->GetBuffer();
        IDirect3DVertexBuffer9* pVertices = m_pVertexBuffer->GetBuffer();
        // A part the pool could not place on the device draws nothing.
        if (pIndices && pVertices)
        {
            const UINT startIndex = m_pIndexBuffer->GetStartIndex();
            pDevice->SetIndices(pIndices);
            pDevice->SetStreamSource(0, pVertices, m_pVertexBuffer->GetOffset(), m_dwStride);
            if (pCache->UpdateClipPlane())
            {
                // The plane has just moved into clip space: one triangle
                // first, so that the driver picks the new plane up.
                pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_dwVertexCount, startIndex, 1);
                pCache->UpdateClipPlane();
            }
            if (m_dwTriangleCount > 0)
                pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_dwVertexCount, startIndex,
                                              m_dwTriangleCount);
        }
        // Restores the states saved at the top of the loop, so each pass starts from the same
        // states.
        pCache->PopStates();
    }
}

void Mesh::DrawVectors()
{
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return;
    CStateManager* pCache = CStateManager::Instance();
    IDirect3DDevice9* pDevice = pCache->GetDevice();
    if (!pDevice)
        return;
    pCache->PushStates();
    IDirect3DIndexBuffer9* pIndices = m_pIndexBuffer->GetBuffer();
    IDirect3DVertexBuffer9* pVertices = m_pVertexBuffer->GetBuffer();
    if (pIndices && pVertices)
    {
        pDevice->SetIndices(pIndices);
        // Offset 0 here because the buffer offset goes in as the base vertex instead: offset 640
        // with stride 32 gives base vertex 20.
        pDevice->SetStreamSource(0, pVertices, 0, m_dwStride);
        pDevice->SetFVF(m_dwFVF);
        pDevice->SetVertexShader(nullptr);
        pDevice->SetPixelShader(nullptr);
        pCache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        pCache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        // An opaque white factor is selected as both colour and alpha on stage 0, and stage 1 is
        // disabled, so the wireframe is white whatever textures are bound.
        pCache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
        pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        pCache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        if (m_dwTriangleCount > 0)
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, m_pVertexBuffer->GetOffset() / m_dwStride, 0,
                                          m_dwVertexCount, m_pIndexBuffer->GetStartIndex(), m_dwTriangleCount);
    }

    const uint8_t* pCopy = m_pVertexBuffer->Lock(false);
    // Each vertex's position is read at byte 0 and its normal at byte 12.
    if (pCopy && m_pOwner && (m_dwFVF & D3DFVF_NORMAL))
    {
        const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
        D3DXMATRIX normalMatrix;
        // The inverse-transpose keeps normals perpendicular under non-uniform scale; a singular
        // world matrix falls back to identity.
        if (D3DXMatrixInverse(&normalMatrix, nullptr, &world))
            D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
        else
            D3DXMatrixIdentity(&normalMatrix);
        const float length = s_fVectorsLength;
        const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const float Green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float Blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        // m_bUseSmoothedSet picks which frame set is shown, while Render always binds slot 0.
        const std::shared_ptr<CManagedVertexBuffer>& pTangents = m_pTangentBuffers[m_bUseSmoothedSet];
        const uint8_t* pFrames = pTangents ? pTangents->Lock(false) : nullptr;
        // The count comes from the buffer size, not m_dwVertexCount; vertices past the end of the
        // frame buffer get only a normal line.
        const uint32_t vertices = m_pVertexBuffer->GetSize() / m_dwStride;
        const uint32_t frames = pTangents ? pTangents->GetSize() / 32 : 0;
        CDebugInfo* pOverlay = CDebugInfo::GetInstance();
        for (uint32_t i = 0; i < vertices; ++i)
        {
            const uint8_t* pVertex = pCopy + static_cast<size_t>(i) * m_dwStride;
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(&p, reinterpret_cast<const D3DXVECTOR3*>(pVertex), &world);
            D3DXVECTOR3 n;
            D3DXVec3TransformNormal(&n, reinterpret_cast<const D3DXVECTOR3*>(pVertex + 12), &normalMatrix);
            pOverlay->AddLine(p, p + length * n, Red);
            if (pFrames && i < frames)
            {
                const float* pFrame = reinterpret_cast<const float*>(pFrames + 32 * static_cast<size_t>(i));
                D3DXVECTOR3 v;
                D3DXVec3TransformNormal(&v, reinterpret_cast<const D3DXVECTOR3*>(pFrame), &normalMatrix);
                pOverlay->AddLine(p, p + length * v, Green);
                D3DXVec3TransformNormal(&v, reinterpret_cast<const D3DXVECTOR3*>(pFrame + 4), &normalMatrix);
                pOverlay->AddLine(p, p + length * v, Blue);
            }
        }
    }
    pCache->PopStates();
}
