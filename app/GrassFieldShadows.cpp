// Drawing a grass field under a projection texture: the blades darkened
// wherever the texture is darker than the ground's light map, in one pass of
// five texture stages or in two passes (the plain blades, then multiplied by
// the darker of light map and texture).
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "GrassController.h"
#include "GrassField.h"

namespace
{
// What the three state sets read of the two materials.
struct TShadowMaps
{
    // A material that is missing leaves these values: null textures, disabled transforms, wrap
    // addressing, a zeroed material and alpha reference 0.
    IDirect3DBaseTexture9* pLightMap = nullptr;
    DWORD lightMapFlags = D3DTTFF_DISABLE;
    IDirect3DBaseTexture9* pBlades = nullptr;
    DWORD bladeFlags = D3DTTFF_DISABLE;
    DWORD bladeAddressU = D3DTADDRESS_WRAP;
    DWORD bladeAddressV = D3DTADDRESS_WRAP;
    D3DMATERIAL9 material = {};
    DWORD alphaRef = 0;
};

// Gathers the ground material's light map and the sample material's blade texture, addressing,
// colours and alpha reference into one value, so each state set works from one snapshot. Either
// material may be null.
TShadowMaps ReadMaps(Material* pSample, Material* pSurface)
{
    TShadowMaps maps;
    if (Map* pLightMap = pSurface ? pSurface->GetMap(MAP_LIGHT) : nullptr)
    {
        maps.pLightMap = pLightMap->GetCurrentTexture();
        maps.lightMapFlags = pLightMap->GetTextureTransformFlags();
    }
    if (pSample)
    {
        Map& blades = pSample->GetMaterialEffect().GetDiffuseAlphaMap();
        maps.pBlades = blades.GetCurrentTexture();
        maps.bladeFlags = blades.GetTextureTransformFlags();
        maps.bladeAddressU = blades.GetAddressU();
        maps.bladeAddressV = blades.GetAddressV();
        maps.material = pSample->GetColors();
        maps.alphaRef = static_cast<DWORD>(pSample->GetAlphaRef());
    }
    return maps;
}

// An argument a stage leaves as it is (D3DTA_DIFFUSE is 0, so not 0).
const DWORD Keep = 0xFFFFFFFF;

// One stage's colour and alpha, in the order the passes set them.
void SetStage(CStateManager& states, DWORD stage, DWORD colorArg1, DWORD colorArg2, DWORD colorOp, DWORD alphaArg1,
              DWORD alphaOp)
{
    // Keep skips an argument so the stage keeps whatever the pushed states hold, while both
    // operations are always written. ALPHAARG2 is never set here.
    if (colorArg1 != Keep)
        states.SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    if (colorArg2 != Keep)
        states.SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    states.SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    if (alphaArg1 != Keep)
        states.SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    states.SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
}

void SetAddress(CStateManager& states, DWORD sampler, DWORD u, DWORD v)
{
    states.SetSamplerState(sampler, D3DSAMP_ADDRESSU, u);
    states.SetSamplerState(sampler, D3DSAMP_ADDRESSV, v);
}

// The light map on a stage, after its operations: mirrored like the ground's.
void BindLightMap(IDirect3DDevice9* pDevice, CStateManager& states, DWORD stage, const TShadowMaps& maps)
{
    pDevice->SetTexture(stage, maps.pLightMap);
    states.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, maps.lightMapFlags);
    SetAddress(states, stage, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
}
}  // namespace

// Both switches only raise m_bSwitchesChanged. Render sees it on its next call, sets m_bReady and
// clears it.
void GrassField::EnableProjectionShadows(bool on)
{
    m_bUseProjectionShadows = on;
    m_bSwitchesChanged = true;
}

void GrassField::EnableDoublePass(bool on)
{
    m_bUseDoublePass = on;
    m_bSwitchesChanged = true;
}

// Double pass needs both the wave program and the shadow program, single pass only the shadow
// program. A missing program or declaration falls back to fixed-function blades with no projected
// shadow at all.
void GrassField::RenderProjectedShadows()
{
    IDirect3DVertexShader9* pWave = m_bUseDoublePass ? m_pController->GetVertexShader() : nullptr;
    IDirect3DVertexShader9* pShadow = m_pController->GetShadowVertexShader();
    // The programs need the declaration as well; every frame tries again.
    IDirect3DVertexDeclaration9* pDeclaration =
        pShadow && (pWave || !m_bUseDoublePass) ? m_pController->GetVertexDeclaration() : nullptr;
    if (!pShadow || (m_bUseDoublePass && !pWave) || !pDeclaration)
    {
        RenderFixedFunction();
        return;
    }
    CStateManager& states = *m_pStateManager;
    // Each pass pushes and pops its states, so the second pass starts from the states in force
    // before the first pass, not from the first pass's textures and blend.
    if (m_bUseDoublePass)
    {
        states.PushStates();
        states.SetRenderState(D3DRS_LIGHTING, TRUE);
        states.SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
        BeginFirstPass();
        DrawSubAreas();
        states.PopStates();

        states.PushStates();
        states.SetRenderState(D3DRS_LIGHTING, TRUE);
        states.SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
        BeginSecondPass();
        DrawSubAreas();
        states.PopStates();
        return;
    }
    states.PushStates();
    states.SetRenderState(D3DRS_LIGHTING, TRUE);
    states.SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbient());
    // The stage states are set first; SetProjectionShaderConstants then uploads constants and
    // binds the shadow program and the declaration.
    SetSinglePassStates();
    SetProjectionShaderConstants(pShadow, pDeclaration);
    DrawSubAreas();
    states.PopStates();
}

// Pass one draws the ordinary waving blades with the blade texture only; the second pass then
// blends over them.
void GrassField::BeginFirstPass()
{
    IDirect3DVertexShader9* pShader = m_pController->GetVertexShader();
    IDirect3DVertexDeclaration9* pDeclaration = m_pController->GetVertexDeclaration();
    SetShaderConstants();
    m_pDevice->SetVertexShader(pShader);
    m_pDevice->SetVertexDeclaration(pDeclaration);
    SetFirstPassStates();
}

void GrassField::BeginSecondPass()
{
    IDirect3DVertexShader9* pShader = m_pController->GetShadowVertexShader();
    SetProjectionShaderConstants(pShader, m_pController->GetVertexDeclaration());
    SetSecondPassStates();
}

// SetShaderConstants fills the usual registers. The transposed projection matrix then takes c27 to
// c30, replacing for this program what was written there.
void GrassField::SetProjectionShaderConstants(IDirect3DVertexShader9* pShader,
                                              IDirect3DVertexDeclaration9* pDeclaration)
{
    SetShaderConstants();
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &m_ProjectionMatrix);
    m_pDevice->SetVertexShaderConstantF(27, &transposed.m[0][0], 4);
    m_pDevice->SetVertexShader(pShader);
    m_pDevice->SetVertexDeclaration(pDeclaration);
}

// The blade texture is multiplied by the incoming colour, alpha comes straight from the texture
// for the alpha test, and stage 1 ends the chain. Culling is off so both faces of a blade are
// drawn.
void GrassField::SetFirstPassStates()
{
    const TShadowMaps maps = ReadMaps(m_pSampleMaterial, m_pSurfaceMaterial);
    CStateManager& states = *m_pStateManager;
    m_pDevice->SetMaterial(&maps.material);
    m_pDevice->SetTexture(0, maps.pBlades);
    SetStage(states, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    SetAddress(states, 0, maps.bladeAddressU, maps.bladeAddressV);
    states.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, maps.bladeFlags);
    SetStage(states, 1, Keep, Keep, D3DTOP_DISABLE, Keep, D3DTOP_DISABLE);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ALPHAREF, maps.alphaRef);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Soft grass blends by texture alpha; otherwise only the alpha test cuts the blades.
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void GrassField::SetSecondPassStates()
{
    const TShadowMaps maps = ReadMaps(m_pSampleMaterial, m_pSurfaceMaterial);
    CStateManager& states = *m_pStateManager;
    m_pDevice->SetMaterial(&maps.material);
    // The light map, less the projection (clamped at 0), taken from the
    // light map again: the darker of the two in each channel.
    SetStage(states, 0, D3DTA_TEXTURE, Keep, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    BindLightMap(m_pDevice, states, 0, maps);
    // Example per channel: light map 0.8 and projection 0.5 give 0.3 here and 0.8 - 0.3 = 0.5 at
    // stage 2. Light map 0.4 and projection 0.7 give 0 (clamped) here and 0.4 at stage 2.
    SetStage(states, 1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    SetAddress(states, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    m_pDevice->SetTexture(1, m_pProjectionTexture);
    SetStage(states, 2, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    BindLightMap(m_pDevice, states, 2, maps);
    // The blades' alpha, for the alpha test.
    SetStage(states, 3, D3DTA_CURRENT, Keep, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    // Stage 3's colour passes on stage 2's result unchanged; only its alpha comes from the blades.
    m_pDevice->SetTexture(3, maps.pBlades);
    states.SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, maps.bladeFlags);
    SetAddress(states, 3, maps.bladeAddressU, maps.bladeAddressV);
    SetStage(states, 4, Keep, Keep, D3DTOP_DISABLE, Keep, D3DTOP_DISABLE);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ALPHAREF, maps.alphaRef);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The colour already drawn times twice this one.
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Example: an existing colour of 0.6 and a result of 0.5 stay 0.6, while a result of 0.25
    // gives 0.3. So results below 0.5 darken the first pass and results above it brighten it.
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

// Stages 0-2 run the same darker-of-two chain as the second pass. Stage 3 multiplies by the blade
// texture scaled by 2, and stage 4 by the vertex diffuse scaled by 4. Alpha comes from the blade
// texture at stage 3 and passes through stage 4.
void GrassField::SetSinglePassStates()
{
    const TShadowMaps maps = ReadMaps(m_pSampleMaterial, m_pSurfaceMaterial);
    CStateManager& states = *m_pStateManager;
    states.SetRenderState(D3DRS_ALPHAREF, maps.alphaRef);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDevice->SetMaterial(&maps.material);
    SetStage(states, 0, D3DTA_TEXTURE, Keep, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    BindLightMap(m_pDevice, states, 0, maps);
    // Set here because the SetStage call below passes Keep for this argument, so stage 1 subtracts
    // the projection texture bound just after.
    states.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    SetStage(states, 1, D3DTA_CURRENT, Keep, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    SetAddress(states, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    m_pDevice->SetTexture(1, m_pProjectionTexture);
    SetStage(states, 2, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    BindLightMap(m_pDevice, states, 2, maps);
    m_pDevice->SetTexture(3, maps.pBlades);
    SetStage(states, 3, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTOP_SELECTARG1);
    states.SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, maps.bladeFlags);
    SetAddress(states, 3, maps.bladeAddressU, maps.bladeAddressV);
    SetStage(states, 4, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTOP_SELECTARG1);
    SetStage(states, 5, Keep, Keep, D3DTOP_DISABLE, Keep, D3DTOP_DISABLE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, m_bSoftGrass ? TRUE : FALSE);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
