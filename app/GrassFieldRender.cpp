// Drawing a grass field: its distances from the camera, the culling, the
// wave program's states and constants, and one indexed draw per sub-area.
#include <cmath>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Ground/Surface.h"

namespace
{
float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Writes the transpose in row-major order, so each of the four constant registers that receive
// these 16 floats holds one column of the input matrix.
void Transposed(const D3DXMATRIX& matrix, float (&out)[16])
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    for (int i = 0; i < 16; ++i)
        out[i] = transposed.m[i / 4][i % 4];
}
}  // namespace

// A box counts as outside only when all of its corners lie on or behind one single plane (a*x +
// b*y + c*z + d <= 0). A box with corners behind different planes is kept, so the test errs toward
// drawing. An empty corner list counts as outside.
bool GrassField::IsOutsideFrustum(const D3DXVECTOR3* pCorners, size_t count)
{
    if (count == 0)
        return true;
    for (const D3DXPLANE& plane : CurrentFrustumPlanes)
    {
        size_t behind = 0;
        for (size_t i = 0; i < count; ++i)
            if (plane.a * pCorners[i].x + plane.b * pCorners[i].y + plane.c * pCorners[i].z + plane.d <= 0.0f)
                ++behind;
        if (behind == count)
            return true;
    }
    return false;
}

// Stores the camera for the shader's camera constant. The field is measured to its ground object's
// world position. Each sub-area is measured to its nearest corner, which DrawSubAreas compares
// with the maximum draw distance.
void GrassField::UpdateDistances(const D3DXVECTOR3& camera)
{
    m_CameraPosition = camera;
    m_ObjectPosition = *m_Params.m_pSurfaceObject->GetWorldPosition();
    m_fDistance = Length(m_ObjectPosition - camera);
    for (GrassSubArea* pArea : m_SubAreas)
    {
        // Example: corners at 30, 42 and 55 units give 30, so an area stays drawable while any
        // corner is nearer than the limit.
        float nearest = FLT_MAX;
        for (const D3DXVECTOR3& corner : pArea->m_Corners)
            nearest = std::fmin(nearest, Length(corner - camera));
        pArea->m_fDistance = nearest;
    }
}

// Steps run in this order: generation, readiness, whole-field culling, then the per-frame fog and
// time reads. Then one of three paths runs: projected shadows, fixed function when the wave
// program or its declaration is missing, or the wave program with light map states and shader
// constants.
void GrassField::Render()
{
    if (!m_bGenerated)
        return;
    // A switch change holds the field back until this draw; a field not
    // yet ready keeps the count of its last drawn frame.
    if (m_bSwitchesChanged)
    {
        m_bReady = true;
        m_bSwitchesChanged = false;
    }
    if (!m_bReady)
        return;
    // Reset only after the readiness checks, so a culled field reports 0 drawn sub-areas for this
    // frame.
    m_nDrawnSubAreas = 0;
    if (m_bFrustumCulling)
    {
        m_bVisible = !IsOutsideFrustum(m_Bounds, 8);
        if (!m_bVisible)
            return;
    }
    m_Fog = m_pController->GetFog();
    m_SecondFog = m_pController->GetSecondFog();
    m_fTime = static_cast<float>(m_Timer.GetTime());
    if (m_pProjectionTexture && m_bUseProjectionShadows)
    {
        RenderProjectedShadows();
        return;
    }

    IDirect3DVertexShader9* pShader = m_pController->GetVertexShader();
    // The program needs the declaration: without either the blades are
    // drawn still, and both are tried again next frame.
    IDirect3DVertexDeclaration9* pDeclaration = pShader ? m_pController->GetVertexDeclaration() : nullptr;
    if (!pShader || !pDeclaration)
    {
        RenderFixedFunction();
        return;
    }
    m_pStateManager->PushStates();
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateManager->SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
    if (m_pSampleMaterial)
        m_pSampleMaterial->BeginPass(m_pDevice, 0);
    SetLightMapStates();
    SetShaderConstants();
    m_pDevice->SetVertexShader(pShader);
    m_pDevice->SetVertexDeclaration(pDeclaration);
    DrawSubAreas();
    m_pStateManager->PopStates();
}

// Vertices are read through m_dwGrassFVF and the ground object's world matrix is the world
// transform. No light map stages or shader constants are set, so the texture stages stay as
// pushed.
void GrassField::RenderFixedFunction()
{
    m_pStateManager->PushStates();
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateManager->SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
    if (m_pSampleMaterial)
        m_pSampleMaterial->BeginPass(m_pDevice, 0);
    // With soft grass off, blending is switched off and only the alpha test cuts the blades; with
    // it on, the pushed blend state stays.
    if (!m_bSoftGrass)
        m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pDevice->SetFVF(m_dwGrassFVF);
    m_pDevice->SetVertexShader(nullptr);
    m_pStateManager->SetTransform(D3DTS_WORLD, &m_Params.m_pSurfaceObject->GetWorldMatrix());
    DrawSubAreas();
    m_pStateManager->PopStates();
}

// Stage 0 multiplies the blade texture by the incoming colour, scaled by 4. Stage 1 multiplies
// that by the ground's light map, scaled by 2, and stage 2 ends the chain. Alpha is texture times
// current, passed through stage 1. Without a surface material or light map, texture 1 is unbound
// and its transform disabled.
void GrassField::SetLightMapStates()
{
    Map* pLightMap = m_pSurfaceMaterial ? m_pSurfaceMaterial->GetMap(MAP_LIGHT) : nullptr;
    m_pDevice->SetTexture(1, pLightMap ? pLightMap->GetCurrentTexture() : nullptr);
    CStateManager& states = *m_pStateManager;
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    states.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    states.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS,
                                pLightMap ? pLightMap->GetTextureTransformFlags() : D3DTTFF_DISABLE);
    states.SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    states.SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    states.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// Register layout: c0 fixed numbers, c1 time, c4-c7 world-view-projection, c8, c10 and c17 fixed
// vectors, c11-c16 and c18-c19 wave parameters, c20-c22 ground and fog, c23-c26 world-view,
// c27-c36 as commented below, c37 draw distance, c38 ambient. Each matrix takes four registers.
void GrassField::SetShaderConstants()
{
    GeomObject* pGround = m_Params.m_pSurfaceObject;
    const D3DXMATRIX& world = pGround->GetWorldMatrix();
    const D3DXMATRIX view(*m_pStateManager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*m_pStateManager->GetTransform(D3DTS_PROJECTION));
    D3DXMATRIX worldView, worldViewProjection;
    D3DXMatrixMultiply(&worldView, &world, &view);
    D3DXMatrixMultiply(&worldViewProjection, &worldView, &projection);

    float matrix[16];
    Transposed(worldViewProjection, matrix);
    m_pDevice->SetVertexShaderConstantF(4, matrix, 4);

    const D3DXVECTOR3 position = *pGround->GetWorldPosition();
    const RegularNet& net = m_pSurface->GetNet();
    // Example: a net of 64 by 32 cells gives 0.015625 and 0.03125. The third value is the
    // surface's maximum height above the ground object's z, plus 1.
    const float ground[4] = {1.0f / net.GetSizeX(), 1.0f / net.GetSizeY(),
                             m_pSurface->GetMaxHeight() - position.z + 1.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(20, ground, 1);
    const float groundMax[4] = {m_pSurface->GetMaxX() - position.x, m_pSurface->GetMaxY() - position.y, 0.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(21, groundMax, 1);
    // A fog that starts where it ends has no slope to give.
    const float span = m_Fog.m_fEnd - m_Fog.m_fStart;
    // Example: start 100 and end 300 give a span of 200 and a slope of 0.005.
    const float fog[4] = {m_Fog.m_fStart, m_Fog.m_fEnd, span != 0.0f ? 1.0f / span : 0.0f, m_Fog.m_fDensity};
    m_pDevice->SetVertexShaderConstantF(22, fog, 1);

    // c27 to c36: both fog records, the camera and the world matrix. A
    // second fog never set starts where it ends: its slope is 0 too.
    const float up[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(27, up, 1);
    const FogParams* const fogs[2] = {&m_Fog, &m_SecondFog};
    for (int i = 0; i < 2; ++i)
    {
        const float fogSpan = fogs[i]->m_fEnd - fogs[i]->m_fStart;
        const float ends[4] = {0.999f, fogs[i]->m_fEnd, fogSpan != 0.0f ? 1.0f / fogSpan : 0.0f, i == 0 ? 1.0f : 0.0f};
        m_pDevice->SetVertexShaderConstantF(28 + i, ends, 1);
    }
    for (int i = 0; i < 2; ++i)
    {
        const D3DCOLOR color = fogs[i]->m_Color;
        // D3DCOLOR keeps red in bits 16-23, green in 8-15 and blue in 0-7. For example, 0x00804020
        // gives about 0.502, 0.251 and 0.125, with w fixed at 1.
        const float channels[4] = {static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(color & 0xFF) / 255.0f, 1.0f};
        m_pDevice->SetVertexShaderConstantF(30 + i, channels, 1);
    }
    const float camera[4] = {m_CameraPosition.x, m_CameraPosition.y, m_CameraPosition.z, 0.0f};
    m_pDevice->SetVertexShaderConstantF(32, camera, 1);
    Transposed(world, matrix);
    m_pDevice->SetVertexShaderConstantF(33, matrix, 4);

    Transposed(worldView, matrix);
    m_pDevice->SetVertexShaderConstantF(23, matrix, 4);

    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    m_pDevice->SetVertexShaderConstantF(0, constants, 1);
    const float time[4] = {m_fTime, 0.0f, 0.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(1, time, 1);
    const float sine[4] = {-0.16161616f, 0.0083333002f, -0.00019840999f, 0.0000027557310f};
    m_pDevice->SetVertexShaderConstantF(8, sine, 1);
    const float correction[4] = {1.07f, 0.0f, 0.0f, 0.0f};
    m_pDevice->SetVertexShaderConstantF(10, correction, 1);
    // Six consecutive vectors starting at m_WaveParams[DistortX] fill c11 to c16, so the entries
    // from DistortX onward must stay contiguous and in this order.
    m_pDevice->SetVertexShaderConstantF(11, &m_WaveParams[DistortX].x, 6);
    const float circle[4] = {4.0f, 1.5707964f, 3.1415927f, 6.2831855f};
    m_pDevice->SetVertexShaderConstantF(17, circle, 1);
    m_pDevice->SetVertexShaderConstantF(18, &m_WaveParams[LightingWaveScale].x, 2);
    m_pDevice->SetPixelShader(nullptr);
    const float distance[4] = {m_fMaxDrawDistance - 1000.0f, 0.001f, m_fMaxDrawDistance, m_fMaxDrawDistance};
    m_pDevice->SetVertexShaderConstantF(37, distance, 1);
    m_pDevice->SetVertexShaderConstantF(38, &m_Ambient.x, 1);
}

// Each sub-area's blades follow the previous area's in the index buffer, in m_SubAreas order. So
// first counts the blades of all earlier areas, drawn or not, to find where each area's indices
// begin.
void GrassField::DrawSubAreas()
{
    for (DWORD stage = 0; stage < 4; ++stage)
        m_pStateManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    if (!m_pIndexBuffer || !m_pVertexBuffer)
        return;
    bool buffersSet = false;
    uint32_t first = 0;
    for (GrassSubArea* pArea : m_SubAreas)
    {
        // The test is strict: an area whose nearest corner is exactly at m_fMaxDrawDistance is
        // skipped.
        if (m_fMaxDrawDistance > pArea->m_fDistance)
        {
            bool visible = true;
            if (m_bFrustumCulling)
                visible = pArea->m_bVisible = !IsOutsideFrustum(pArea->m_Corners, 8);
            if (visible)
            {
                // Buffers are bound once, and only when some area is visible, so a frame with
                // every area skipped binds nothing.
                if (!buffersSet)
                {
                    m_pIndexBuffer->Update();
                    m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
                    m_pVertexBuffer->Update();
                    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(),
                                               m_nVertexSize);
                    buffersSet = true;
                }
                m_pIndexBuffer->Update();
                // Example: with 6 indices and 2 triangles per sample and areas of 100, 50 and 80
                // blades, the third area starts 900 indices past GetStartIndex and draws 160
                // triangles.
                m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_nTotalVertices,
                                                m_pIndexBuffer->GetStartIndex() + first * m_nIndicesPerSample,
                                                static_cast<UINT>(pArea->m_nBladeCount) * m_nTrianglesPerSample);
                ++m_nDrawnSubAreas;
            }
        }
        // Advanced for skipped and culled areas too; otherwise later areas would draw earlier
        // areas' blades.
        first += static_cast<uint32_t>(pArea->m_nBladeCount);
    }
}
