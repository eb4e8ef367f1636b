/*
 * Draws one leaf crown a frame. Render culls by the meshes' frustum tests, refreshes the wind
 * strength, then sets up one of three paths: material effect variables, the projected-shadow
 * program, or the leaf program with blending. It then draws each mesh. The programs read a
 * register block built from the current view and projection, the world matrix, the set's fog and
 * the wave rows. Shader objects are held by reference count, and the destructor releases them
 * through the same setters.
 */
#include "Leaves.h"

#include <cfloat>
#include <cmath>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Graphics/StateManager.h"
#include "LeavesSet.h"
#include "LeavesShader.h"
#include "Scene/ImprovedPerlinNoise.h"
#include "Utils/Log.h"

namespace
{
const float Pi = 3.14159265f;

// Adds the new reference before releasing the old one, so holding the same object again never
// drops its count to zero in between; null on either side is skipped.
template <class T>
void Hold(T*& pHeld, T* pNew)
{
    if (pNew)
        pNew->AddRef();
    if (pHeld)
        pHeld->Release();
    pHeld = pNew;
}

// Rows of the transposed matrix, as the programs' dp4 rows read them.
void PutTransposed(D3DXVECTOR4* pRegisters, const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    for (int row = 0; row < 4; ++row)
        pRegisters[row] = D3DXVECTOR4(t.m[row][0], t.m[row][1], t.m[row][2], t.m[row][3]);
}

D3DXVECTOR4 Scaled(const D3DXVECTOR4& v, float k)
{
    return D3DXVECTOR4(v.x * k, v.y * k, v.z * k, v.w * k);
}
}  // namespace

Leaves::Leaves(LeavesSet* pSet)
    : m_pSet(pSet),
      m_pStates(CStateManager::Instance()),
      m_pDevice(m_pStates->GetDevice()),
      m_bInitialised(false),
      m_pDeclaration(nullptr),
      m_pShader(nullptr),
      m_Timer(1.0f, 0.0f, GetGlobalTimer()),
      m_pScene(nullptr),
      m_pObject(nullptr),
      m_WaveDistortX(0, 0, 0, 0),
      m_WaveDistortY(0, 0, 0, 0),
      m_WaveDistortZ(0, 0, 0, 0),
      m_WaveDirX(0, 0, 0, 0),
      m_WaveDirY(0, 0, 0, 0),
      m_WaveSpeed(0, 0, 0, 0),
      m_LightingWaveScale(0, 0, 0, 0),
      m_LightingScaleBias(0, 0, 0, 0),
      m_bChanged(true),
      m_bReady(false),
      m_fWaveFrequency(1.0f),
      m_fWindMaxScale(1.0f),
      m_fWindMinScale(1.0f),
      m_fWindChangeFrequency(0.0f),
      m_dTime(0.0),
      m_pProjectedDeclaration(nullptr),
      m_pProjectedShader(nullptr),
      m_bProjectedShadows(false),
      m_Ambient(1, 1, 1, 1),
      m_bLighting(true),
      m_bUseMaterialEffect(false)
{
    // Starts at the largest float so a crown not yet keyed sorts last, until UpdateSortKey gives
    // it a distance.
    m_nSortKey = RenderOrder;
    m_fSortKey = FLT_MAX;
    for (D3DXVECTOR4& row : m_ScaledDistort)
        row = D3DXVECTOR4(0, 0, 0, 0);
    D3DXMatrixIdentity(&m_ShadowMatrix);
}

Leaves::~Leaves()
{
    SetShaders(nullptr, nullptr);
    SetProjectedShaders(nullptr, nullptr);
}

void Leaves::Init(Scene* pScene, GeomObject* pObject, IDirect3DVertexDeclaration9* pDeclaration,
                  IDirect3DVertexShader9* pShader)
{
    m_pScene = pScene;
    m_pObject = pObject;
    m_strName = pObject->GetName();
    // One flag per mesh, all true until a mesh fails the layout check; MeshTakesProgram reads
    // these flags and treats an out-of-range index as false.
    m_MeshFits.assign(static_cast<size_t>(pObject->GetMeshCount()), true);
    for (int i = 0; i < pObject->GetMeshCount(); ++i)
    {
        const Mesh* pMesh = pObject->GetMesh(i);
        // A mesh counts as leaf layout only when both its FVF and its stride match; either
        // mismatch logs once and keeps the program off that mesh.
        if (pMesh->GetFVF() == LeafVertexFVF && pMesh->GetStride() == LeafVertexSize)
            continue;
        // The declaration would read past the mesh's vertices.
        m_MeshFits[i] = false;
        CLog::Printf(&g_Log,
                     "Warning: leaves \"%s\" mesh %i has vertex format 0x%X of %u bytes, not the leaf layout; it is "
                     "drawn without sway\n",
                     m_strName.c_str(), i, static_cast<unsigned>(pMesh->GetFVF()),
                     static_cast<unsigned>(pMesh->GetStride()));
    }
    // Called after the flags and m_pObject are set, so SetShaders' loop switches each mesh's
    // per-pass setup by them.
    SetShaders(pDeclaration, pShader);
    m_bInitialised = true;
}

void Leaves::SetShaders(IDirect3DVertexDeclaration9* pDeclaration, IDirect3DVertexShader9* pShader)
{
    Hold(m_pDeclaration, pDeclaration);
    Hold(m_pShader, pShader);
    if (!m_pObject)
        return;
    // With a program the mesh keeps the declaration and program set before it.
    for (int i = 0; i < m_pObject->GetMeshCount(); ++i)
        m_pObject->GetMesh(i)->SetFVFPerPass(!m_pShader || !MeshTakesProgram(i));
}

void Leaves::SetProjectedShaders(IDirect3DVertexDeclaration9* pDeclaration, IDirect3DVertexShader9* pShader)
{
    Hold(m_pProjectedDeclaration, pDeclaration);
    Hold(m_pProjectedShader, pShader);
}

void Leaves::SetWaveDistort(float x, float y, float z)
{
    m_WaveDistortX = D3DXVECTOR4(x, x, x, x);
    m_WaveDistortY = D3DXVECTOR4(y, y, y, y);
    m_WaveDistortZ = D3DXVECTOR4(z, z, z, z);
}

void Leaves::UpdateSortKey()
{
    Camera* pCamera = m_pScene ? m_pScene->GetActiveCamera() : nullptr;
    if (!pCamera || !m_pObject)
        return;
    const D3DXVECTOR3 offset = *pCamera->GetWorldPosition() - *m_pObject->GetWorldPosition();
    // Example: a crown 30 units from the camera gets key -30 and one 10 units away gets -10, so in
    // the ascending sort the farther one comes first.
    const float distance = D3DXVec3Length(&offset);
    // A broken position must not break the sort's ordering.
    m_fSortKey = std::isnan(distance) ? FLT_MAX : -distance;
}

void Leaves::Render()
{
    if (!m_pObject)
        return;
    m_pStates->SetTransform(D3DTS_WORLD, &m_pObject->GetWorldMatrix());
    bool inFrustum = false;
    // The call stands before || so every mesh's test runs, not only until the first hit; one
    // visible mesh makes the whole object draw.
    for (int i = 0; i < m_pObject->GetMeshCount(); ++i)
        inFrustum = m_pObject->GetMesh(i)->IsInFrustum(true) || inFrustum;
    if (!inFrustum || !m_bInitialised)
        return;
    // m_bChanged starts true, so the first frame with a visible mesh makes the crown ready; once
    // set, m_bReady stays set.
    if (m_bChanged)
    {
        m_bReady = true;
        m_bChanged = false;
    }
    if (!m_bReady)
        return;

    // Runs before any constants, because every path reads m_ScaledDistort and the programs also
    // read m_dTime.
    UpdateWind();
    // The material effect wins over projected shadows, which win over the plain leaf program.
    if (m_bUseMaterialEffect)
        SetEffectVariables();
    else if (m_bProjectedShadows)
        SetProjectedShadowConstants();
    else
        SetShaderConstants();

    for (int i = 0; i < m_pObject->GetMeshCount(); ++i)
    {
        Mesh* pMesh = m_pObject->GetMesh(i);
        // Fixed-function vertex setup is used on the effect path, when there is no program, or for
        // a mesh of another layout. It is switched back on after each draw, so every mesh ends the
        // frame with it on.
        const bool fixed = m_bUseMaterialEffect || !m_pShader || !MeshTakesProgram(i);
        pMesh->SetFVFPerPass(fixed);
        m_pObject->RenderMesh(m_pDevice, i);
        pMesh->SetFVFPerPass(true);
    }
}

void Leaves::UpdateWind()
{
    m_dTime = m_Timer.GetTime();
    const float s = static_cast<float>(m_dTime * m_fWindChangeFrequency);
    // A time or frequency beyond the float range must not reach the noise.
    const float n = std::isfinite(s) ? ImprovedPerlinNoise(s, s, s) : 0.0f;
    // Example: at time 12.5 s and change frequency 0.2, the noise is sampled at (2.5, 2.5, 2.5).
    // With MinScale 0.1, MaxScale 0.5 and a noise value of 0.25, k = 0.1 + 0.25 x 0.4 = 0.2, so a
    // distortion row of 20 becomes 4.
    const float k = m_fWindMinScale + n * (m_fWindMaxScale - m_fWindMinScale);
    m_ScaledDistort[0] = Scaled(m_WaveDistortX, k);
    m_ScaledDistort[1] = Scaled(m_WaveDistortY, k);
    m_ScaledDistort[2] = Scaled(m_WaveDistortZ, k);
}

void Leaves::FillCommonConstants(D3DXVECTOR4 (&c)[30])
{
    // c2, c3 and c9 are zeroed rather than filled; registers from c26 on are left to the caller.
    c[2] = c[3] = c[9] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    // The view and projection are read back from the state manager, so they must already hold this
    // frame's camera.
    const D3DXMATRIX& view = *reinterpret_cast<const D3DXMATRIX*>(m_pStates->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX& projection = *reinterpret_cast<const D3DXMATRIX*>(m_pStates->GetTransform(D3DTS_PROJECTION));
    const D3DXMATRIX worldView = m_pObject->GetWorldMatrix() * view;
    const D3DXMATRIX worldViewProjection = worldView * projection;
    const FogParams& fog = m_pSet->GetFog();

    c[0] = D3DXVECTOR4(0.0f, 0.5f, 1.0f, 2.0f);
    // The time the wind was last brought up to date with, this frame's.
    c[1] = D3DXVECTOR4(static_cast<float>(m_dTime), 0.0f, 0.0f, 0.0f);
    PutTransposed(&c[4], worldViewProjection);
    c[8] = D3DXVECTOR4(-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
    c[10] = D3DXVECTOR4(1.07f, 0.0f, 0.0f, 0.0f);
    c[11] = m_ScaledDistort[0];
    c[12] = m_ScaledDistort[1];
    c[13] = m_ScaledDistort[2];
    c[14] = m_WaveDirX;
    c[15] = m_WaveDirY;
    c[16] = m_WaveSpeed;
    c[17] = D3DXVECTOR4(4.0f, Pi / 2, Pi, 2 * Pi);
    c[18] = m_LightingWaveScale;
    c[19] = m_LightingScaleBias;
    c[20] = D3DXVECTOR4(fog.m_fStart, fog.m_fEnd, 1.0f / (fog.m_fEnd - fog.m_fStart), fog.m_fDensity);
    // c21-c24 hold the transposed world-view matrix, beside the world-view-projection in c4-c7.
    PutTransposed(&c[21], worldView);
    // c25.x carries the wave frequency; the effect path instead multiplies it into the direction
    // rows.
    c[25] = D3DXVECTOR4(m_fWaveFrequency, 0.01f, 0.001f, 0.0001f);
}

void Leaves::SetShaderConstants()
{
    if (m_pShader)
    {
        D3DXVECTOR4 c[30];
        FillCommonConstants(c);
        c[26] = m_Ambient;
        // c2, c3 and c9 are read by no program: the lit programs' registers
        // go in one call of 27; the unlit ones skip c18 and c19 as well.
        if (m_bLighting)
        {
            m_pDevice->SetVertexShaderConstantF(0, &c[0].x, 27);
        }
        else
        {
            // Unlit programs get c0-c17, then c20-c26: 25 registers in all.
            m_pDevice->SetVertexShaderConstantF(0, &c[0].x, 18);
            m_pDevice->SetVertexShaderConstantF(20, &c[20].x, 7);
        }
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetVertexShader(m_pShader);
        m_pDevice->SetPixelShader(nullptr);
    }
    // These states are set even without a program, so the fixed-function path also draws blended
    // and alpha-tested, each stage reading its own texture coordinate set.
    for (DWORD stage = 0; stage < 8; ++stage)
        m_pStates->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    m_pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pStates->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void Leaves::SetProjectedShadowConstants()
{
    if (!m_pProjectedShader)
        return;
    D3DXVECTOR4 c[30];
    FillCommonConstants(c);
    PutTransposed(&c[26], m_ShadowMatrix);
    // Three uploads skip c2, c3 and c9: c0-c1, c4-c8 and c10-c29 make 27 registers.
    m_pDevice->SetVertexShaderConstantF(0, &c[0].x, 2);
    m_pDevice->SetVertexShaderConstantF(4, &c[4].x, 5);
    m_pDevice->SetVertexShaderConstantF(10, &c[10].x, 20);
    m_pDevice->SetVertexDeclaration(m_pProjectedDeclaration);
    m_pDevice->SetVertexShader(m_pProjectedShader);
    m_pDevice->SetPixelShader(nullptr);
}

void Leaves::SetEffectVariables()
{
    for (int i = 0; i < m_pObject->GetMeshCount(); ++i)
    {
        Material* pMaterial = m_pObject->GetMesh(i)->GetMaterial();
        if (!pMaterial)
            continue;
        // A dirty material rebuilds its effect first, so the technique and variable list read
        // below are current.
        if (pMaterial->IsDirty())
            pMaterial->UpdateEffect();
        Technique* pTechnique = pMaterial->GetTechnique();
        // Only a technique that declares waveDistortx receives any of the six values; the other
        // names are set without their own check.
        if (!pTechnique || pTechnique->GetVariables().count("waveDistortx") == 0)
            continue;
        pTechnique->SetVector("waveDistortx", m_ScaledDistort[0]);
        pTechnique->SetVector("waveDistorty", m_ScaledDistort[1]);
        pTechnique->SetVector("waveDistortz", m_ScaledDistort[2]);
        // The direction rows go out multiplied by the wave frequency, which the programs receive
        // separately in c25.x.
        pTechnique->SetVector("waveDirx", Scaled(m_WaveDirX, m_fWaveFrequency));
        pTechnique->SetVector("waveDiry", Scaled(m_WaveDirY, m_fWaveFrequency));
        pTechnique->SetVector("waveSpeed", m_WaveSpeed);
    }
}
