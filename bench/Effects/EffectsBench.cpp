// Figures of the effect runtime on a real device: what a warm Pass::Apply
// still sends and costs against sending the same things straight to the
// device, and what each material's copy of a technique costs against
// building the technique.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/Technique.h"
#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
// These are set in main before any figure runs, and every function below uses them.
IDirect3DDevice9* s_pDevice = nullptr;
IDirect3DPixelShader9* s_pShader = nullptr;
IDirect3DTexture9* s_pTextures[2] = {};

// Each figure runs 200 rounds of 1000 applies or sends.
const int Applies = 1000;
const int Rounds = 200;

// A failed assembly returns nullptr. pShader starts as nullptr, so main's check covers both the
// assembly and the creation.
IDirect3DPixelShader9* AssemblePixelShader(const char* source)
{
    ID3DXBuffer* pCode = nullptr;
    if (FAILED(D3DXAssembleShader(source, static_cast<UINT>(strlen(source)), nullptr, nullptr, 0, &pCode, nullptr)))
        return nullptr;
    IDirect3DPixelShader9* pShader = nullptr;
    s_pDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pShader);
    pCode->Release();
    return pShader;
}

// ----------------------------------------------------------------------
// A typical pass: 8 render states; 6 texture-stage states, 4 sampler states
// and 2 textures on stages 0 and 1; a transform; one pixel variant with 2
// Float4 constants; no vertex variant.

const D3DRENDERSTATETYPE s_RenderStates[8] = {D3DRS_CULLMODE,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                              D3DRS_DESTBLEND, D3DRS_ZWRITEENABLE,     D3DRS_ALPHATESTENABLE,
                                              D3DRS_ALPHAREF,  D3DRS_LIGHTING};
// These values pair index by index with s_RenderStates: CULLMODE gets D3DCULL_NONE, ALPHAREF gets
// 0x80, and so on.
const DWORD s_RenderValues[8] = {D3DCULL_NONE, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, TRUE, 0x80, FALSE};
struct TStageState
{
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};
// Four of these states are on stage 0 and two are on stage 1, matching the two textures.
const TStageState s_StageStates[6] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {1, D3DTSS_COLOROP, D3DTOP_MODULATE2X},    {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
};
struct TSamplerState
{
    DWORD sampler;
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};
const TSamplerState s_SamplerStates[4] = {
    {0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
    {0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
    {1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
    {1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
};

struct TTypicalPass
{
    Technique technique;
    D3DXMATRIX world;
    D3DXVECTOR4 constants[2];
};

// The variables are declared and given values before the pass looks them up with GetVariable. The
// state records take nullptr as their variable, so they carry literal values.
void BuildTypicalPass(TTypicalPass& typical)
{
    Technique& technique = typical.technique;
    for (const char* name : {"DiffuseMap", "DetailMap", "WorldMatrix", "Ambient", "Diffuse"})
        technique.DeclareVariable(name, 0);
    D3DXMatrixRotationZ(&typical.world, 0.3f);
    typical.constants[0] = D3DXVECTOR4(0.2f, 0.2f, 0.3f, 1.0f);
    typical.constants[1] = D3DXVECTOR4(0.9f, 0.8f, 0.7f, 1.0f);
    technique.SetTexture("DiffuseMap", s_pTextures[0]);
    technique.SetTexture("DetailMap", s_pTextures[1]);
    technique.SetMatrix("WorldMatrix", typical.world);
    technique.SetVector("Ambient", typical.constants[0]);
    technique.SetVector("Diffuse", typical.constants[1]);

    Pass pass;
    for (int i = 0; i < 8; ++i)
        pass.AddRenderState(s_RenderStates[i], s_RenderValues[i], nullptr);
    for (const TStageState& state : s_StageStates)
        pass.AddTextureStageState(state.stage, state.type, state.value, nullptr);
    for (const TSamplerState& state : s_SamplerStates)
        pass.AddSamplerState(state.sampler, state.type, state.value, nullptr);
    pass.AddTexture(0, technique.GetVariable("DiffuseMap"));
    pass.AddTexture(1, technique.GetVariable("DetailMap"));
    pass.AddTransform(D3DTS_WORLD, technique.GetVariable("WorldMatrix"));
    pass.AddPixelShader(s_pShader, 0, nullptr);
    pass.AddPixelShaderConstant(0, ShaderConstantType::Float4, 1, technique.GetVariable("Ambient"));
    pass.AddPixelShaderConstant(1, ShaderConstantType::Float4, 1, technique.GetVariable("Diffuse"));
    technique.AddPass(pass);
}

// What Apply sends on its first run, straight to the device, the switched
// off stage 2 included.
void SendDirect(const TTypicalPass& typical)
{
    // The pixel shader constants are set before the shader itself.
    IDirect3DDevice9* d = s_pDevice;
    for (int i = 0; i < 8; ++i)
        d->SetRenderState(s_RenderStates[i], s_RenderValues[i]);
    for (const TStageState& state : s_StageStates)
        d->SetTextureStageState(state.stage, state.type, state.value);
    for (const TSamplerState& state : s_SamplerStates)
        d->SetSamplerState(state.sampler, state.type, state.value);
    d->SetTexture(0, s_pTextures[0]);
    d->SetTexture(1, s_pTextures[1]);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTexture(2, nullptr);
    d->SetTransform(D3DTS_WORLD, &typical.world);
    d->SetPixelShaderConstantF(0, &typical.constants[0].x, 1);
    d->SetPixelShaderConstantF(1, &typical.constants[1].x, 1);
    d->SetPixelShader(s_pShader);
}

void PassFigures()
{
    TTypicalPass typical;
    BuildTypicalPass(typical);
    CStateManager* pCache = CStateManager::Instance();

    // The counting device wraps the real one. The first apply fills the state manager's cache, and
    // the counts are cleared so that only the second, warm apply is counted.
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(s_pDevice);
    pCache->SetDevice(pCounting);
    typical.technique.ApplyPass(0);
    pCounting->ResetCounts();
    typical.technique.ApplyPass(0);
    unsigned calls = 0;
    // This sums every ED3DCall counter; the figure's label gives 7 as the target.
    for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
        calls += pCounting->GetCount(static_cast<ED3DCall>(call));
    Bench::PrintFigure("pass.second_apply.state_calls", pCounting->GetStateSetCount(), "calls (target 0)");
    Bench::PrintFigure("pass.second_apply.device_calls", calls, "calls (target 7)");
    // The state manager goes back to the real device before the counting device is released.
    pCache->SetDevice(s_pDevice);
    pCounting->Release();

    // Short runs of each, taken in turn: the device's command thread and the
    // rest of the machine then weigh on both alike, and the best run counts.
    typical.technique.ApplyPass(0);
    // Starting at 1e30 means the first round's time always replaces it.
    double direct = 1e30;
    double applied = 1e30;
    for (int round = 0; round < Rounds; ++round)
    {
        // Each round times the direct sends and then the applies, one after the other, and each
        // figure keeps its smallest time.
        direct = std::min(direct, Bench::BestOf(1, [&] {
            for (int i = 0; i < Applies; ++i)
                SendDirect(typical);
        }));
        applied = std::min(applied, Bench::BestOf(1, [&] {
            for (int i = 0; i < Applies; ++i)
                typical.technique.ApplyPass(0);
        }));
    }
    Bench::PrintFigure("pass.direct_sends", direct / Applies * 1e9, "ns per pass");
    Bench::PrintFigure("pass.warm_apply", applied / Applies * 1e9, "ns per apply");
    // The warm apply is set against the direct sends, with a target of at most half.
    Bench::PrintRatio("pass.warm_apply_vs_direct_sends", applied, direct, "<= 0.5");
}

// ----------------------------------------------------------------------
// A 4-pass technique of 30 named variables and 20 literal constants, as the
// effect loader builds it and as every material copies it.

const int Passes = 4;
const int NamedVariables = 30;
const int Copies = 2000;

std::string VariableName(int i)
{
    static const char* const s_Names[] = {"WorldMatrix", "ViewMatrix", "ProjectionMatrix", "WorldViewProjection",
                                          "DiffuseMap", "NormalMap", "SpecularMap", "DetailMap", "LightPosition",
                                          "LightColor"};
    // i % 10 picks the base name, and tens from 10 on add a suffix. For example, 7 gives DetailMap
    // and 23 gives WorldViewProjection2, so 0 to 29 give 30 distinct names.
    return std::string(s_Names[i % 10]) + (i >= 10 ? std::to_string(i / 10) : std::string());
}

void BuildTechnique(Technique& technique)
{
    technique.SetName("Diffuse");
    technique.SetEffectName("DiffuseBumpSpecular");
    for (int p = 0; p < Passes; ++p)
    {
        Pass pass;
        pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW, nullptr);
        pass.AddRenderState(D3DRS_ALPHABLENDENABLE, p > 0, nullptr);
        // Each pass names 10 of the variables; together they name all 30.
        for (int k = 0; k < 10; ++k)
        {
            // Pass 0 names 0, 3, ..., 27, pass 1 names indices of 1 mod 3, and pass 2 names
            // indices of 2 mod 3. Pass 3 starts at 21 and names the same ten as pass 0, so
            // DeclareVariable sees those names twice. Only the first variable of each pass, k ==
            // 0, gets the TuneX third argument.
            const int index = (p * 7 + k * 3) % NamedVariables;
            const std::string name = VariableName(index);
            technique.DeclareVariable(name, p, k == 0 ? "TuneX" + std::to_string(index) : std::string());
            const EffectVariablePtr pVariable = technique.GetVariable(name);
            // k = 0 and k = 1 become the textures of stages 0 and 1, and k = 2 becomes the world
            // transform. k = 3 to 9 become vertex constants at registers 4 * k, from 12 to 36.
            if (k < 2)
                pass.AddTexture(k, pVariable);
            else if (k == 2)
                pass.AddTransform(D3DTS_WORLD, pVariable);
            else
                pass.AddVertexShaderConstant(4 * k, ShaderConstantType::Float4, 1, pVariable);
        }
        // Five unnamed literal pixel constants per pass give the header's 20 over four passes.
        for (int c = 0; c < 5; ++c)
        {
            EffectVariable value("", "");
            value.SetVector(D3DXVECTOR4(0.1f * c, 0.2f, 0.3f, 1.0f));
            pass.AddLocalPixelShaderConstant(c, ShaderConstantType::Float4, value);
        }
        pass.AddPixelShader(s_pShader, 0, nullptr);
        technique.AddPass(pass);
    }
}

// Every variable reachable from the technique: its table and its records.
std::set<const EffectVariable*> Reachable(const Technique& technique)
{
    // Literal records add nullptr. Because it is in both the source's set and the copy's set, it
    // never counts as a made variable.
    std::set<const EffectVariable*> variables;
    for (const auto& entry : technique.GetVariables())
        variables.insert(entry.second.m_pVariable.get());
    for (uint32_t p = 0; p < technique.GetPassCount(); ++p)
    {
        const Pass& pass = technique.GetPass(p);
        for (const auto& record : pass.GetRenderStates())
            variables.insert(record.m_pVariable.get());
        for (const auto& record : pass.GetTextures())
            variables.insert(record.m_pVariable.get());
        for (const auto& record : pass.GetTransforms())
            variables.insert(record.m_pVariable.get());
        for (const auto& record : pass.GetPixelShaderConstants())
            variables.insert(record.m_pVariable.get());
        for (const auto& record : pass.GetVertexShaderConstants())
            variables.insert(record.m_pVariable.get());
    }
    return variables;
}

void TechniqueFigures()
{
    Technique source;
    BuildTechnique(source);
    const Technique copy(source);
    const std::set<const EffectVariable*> before = Reachable(source);
    unsigned made = 0;
    // made counts the copy's variables that the source does not reach: a copy with its own 30
    // variables gives 30, and one sharing them gives 0.
    for (const EffectVariable* pVariable : Reachable(copy))
        made += before.count(pVariable) == 0 ? 1 : 0;
    Bench::PrintFigure("technique.copy.variables_made", made, "per copy (target 30)");

    // The vector is allocated before timing. Building resets each element with Technique() and
    // rebuilds it, while copying assigns source, so both figures touch the same 2000 objects.
    std::vector<Technique> techniques(Copies);
    const double built = Bench::BestOf(5, [&] {
        for (Technique& technique : techniques)
        {
            technique = Technique();
            BuildTechnique(technique);
        }
    });
    const double copied = Bench::BestOf(5, [&] {
        for (Technique& technique : techniques)
            technique = source;
    });
    Bench::PrintFigure("technique.build", built / Copies * 1e6, "us per technique");
    Bench::PrintFigure("technique.copy", copied / Copies * 1e6, "us per copy");
    Bench::PrintRatio("technique.copy_vs_build", copied, built, "<= 1");
}
}  // namespace

int main()
{
    s_pDevice = Bench::CreateDevice(256, 256);
    if (!s_pDevice)
    {
        printf("EffectsBench: no Direct3D device\n");
        return 1;
    }
    CStateManager::Instance()->SetDevice(s_pDevice);
    s_pShader = AssemblePixelShader("ps_2_0\nmov oC0, c0\n");
    for (IDirect3DTexture9*& pTexture : s_pTextures)
        s_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr);
    if (!s_pShader || !s_pTextures[0] || !s_pTextures[1])
    {
        printf("EffectsBench: cannot make the shader and textures\n");
        return 1;
    }
    PassFigures();
    TechniqueFigures();
    for (IDirect3DTexture9* pTexture : s_pTextures)
        pTexture->Release();
    s_pShader->Release();
    // The state manager is cleared before the device is released, after the textures and the
    // shader have been released.
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return 0;
}
