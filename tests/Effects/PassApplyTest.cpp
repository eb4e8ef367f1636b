// Passes applied on the real device through the counting proxy: what reaches
// the device, and what the device holds afterwards.
#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EffectsDeviceTest.h"
#include "EffectsTestSupport.h"
#include "Engine/Technique.h"

using EffectsTest::CaseName;
using EffectsTest::Numbered;

namespace
{
// Two minimal ps_2_0 shaders that differ only in the constant register they copy to the output (c0
// or c1), so the shader bound after an apply tells which variant the pass chose.
const char* const s_RedShader = "ps_2_0\nmov oC0, c0\n";
const char* const s_GreenShader = "ps_2_0\nmov oC0, c1\n";
// A pass-through vertex shader; some tests assemble it twice and expect two distinct shader
// objects, so the bound one tells the variants apart.
const char* const s_VertexShader = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";

// Each call makes a new shared variable under the effect name "Test", so two calls with one name
// never share a value.
EffectVariablePtr Variable(const char* name)
{
    return std::make_shared<EffectVariable>(name, "Test");
}

// A new variable that already holds a DWORD, used as a variant's match variable whose value the
// pass compares against.
EffectVariablePtr DWORDVariable(const char* name, DWORD value)
{
    EffectVariablePtr pVariable = Variable(name);
    pVariable->SetDWORD(value);
    return pVariable;
}

// Copies count floats starting at p, so a struct's storage can be compared with the float vectors
// that the register read-backs return.
std::vector<float> Floats(const float* p, size_t count)
{
    return std::vector<float>(p, p + count);
}

// Reads straight from the real device rather than the cache, so the test sees what was actually
// sent; if the call fails, the result stays 0.
DWORD DeviceStageState(IDirect3DDevice9* pDevice, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0;
    pDevice->GetTextureStageState(stage, type, &value);
    return value;
}

// The object bound on the device (a reference taken by Get* is given back).
template <class T>
T* Unref(T* pObject)
{
    // Get* adds a reference to the object it returns. Giving it back at once keeps the reference
    // counts that other tests compare unchanged. The pointer is still usable for comparison
    // because the device keeps its own reference to the bound object.
    if (pObject)
        pObject->Release();
    return pObject;
}

// Returns the texture bound on the stage, or null if there is none.
IDirect3DBaseTexture9* BoundTexture(IDirect3DDevice9* pDevice, DWORD stage)
{
    IDirect3DBaseTexture9* pTexture = nullptr;
    pDevice->GetTexture(stage, &pTexture);
    return Unref(pTexture);
}

IDirect3DPixelShader9* BoundPixelShader(IDirect3DDevice9* pDevice)
{
    IDirect3DPixelShader9* pShader = nullptr;
    pDevice->GetPixelShader(&pShader);
    return Unref(pShader);
}

IDirect3DVertexShader9* BoundVertexShader(IDirect3DDevice9* pDevice)
{
    IDirect3DVertexShader9* pShader = nullptr;
    pDevice->GetVertexShader(&pShader);
    return Unref(pShader);
}

IDirect3DVertexDeclaration9* BoundDeclaration(IDirect3DDevice9* pDevice)
{
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    pDevice->GetVertexDeclaration(&pDeclaration);
    return Unref(pDeclaration);
}

class CPassTest : public CEffectsDeviceTest
{
protected:
    // A 4x4 single-level managed texture, handed to Keep before it is returned.
    IDirect3DTexture9* MakeTexture()
    {
        IDirect3DTexture9* pTexture = nullptr;
        EXPECT_EQ(m_pRealDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
                  D3D_OK);
        return Keep(pTexture);
    }
};

// ----------------------------------------------------------------------
// The stage after the highest one the pass names is switched off.

struct TStageCase
{
    const char* name;
    // Adds the case's records to an empty pass; the shared texture variable is there for cases
    // that add textures.
    std::function<void(Pass&, const EffectVariablePtr& pTexture)> fill;
    // The stage expected at D3DTOP_DISABLE after the apply. The highest stage a pass can name is
    // 7, and there is no stage 8 to switch off, so the two stage-7 cases expect no stage to be
    // disabled.
    int disabledStage;  // -1: none
};

// Worked examples: render states alone name no stage, so stage 0 is switched off. Textures on 0
// and 1 with a sampler on 2 make 2 the highest, so stage 3 goes off. Records on stage 4 then stage
// 1 still switch off stage 5, which shows the order of adding doesn't matter.
const TStageCase s_StageCases[] = {
    {"no stage records", [](Pass&, const EffectVariablePtr&) {}, 0},
    {"only render states", [](Pass& p, const EffectVariablePtr&) { p.AddRenderState(D3DRS_LIGHTING, 0, nullptr); },
     0},
    {"textures on 0 and 1, sampler 2",
     [](Pass& p, const EffectVariablePtr& pTexture) {
         p.AddTexture(0, pTexture);
         p.AddTexture(1, pTexture);
         p.AddSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, nullptr);
     },
     3},
    {"a stage state on stage 4 before one on stage 1",
     [](Pass& p, const EffectVariablePtr&) {
         p.AddTextureStageState(4, D3DTSS_COLORARG1, D3DTA_DIFFUSE, nullptr);
         p.AddTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE, nullptr);
     },
     5},
    {"a stage state on stage 7",
     [](Pass& p, const EffectVariablePtr&) { p.AddTextureStageState(7, D3DTSS_COLORARG1, D3DTA_DIFFUSE, nullptr); },
     -1},
    {"a texture on stage 7", [](Pass& p, const EffectVariablePtr& pTexture) { p.AddTexture(7, pTexture); }, -1},
};

class CPassStageTest : public CPassTest, public testing::WithParamInterface<TStageCase>
{
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Stages, CPassStageTest, testing::ValuesIn(s_StageCases), CaseName<TStageCase>);

TEST_P(CPassStageTest, TheStageAfterTheHighestIsSwitchedOff)
{
    const TStageCase& c = GetParam();
    // pBound sits on every stage before the apply, and pPassTexture arrives only through the pass,
    // so the texture read back shows whether a stage kept its binding, got the pass's texture or
    // was cleared.
    IDirect3DTexture9* pBound = MakeTexture();
    IDirect3DTexture9* pPassTexture = MakeTexture();
    ASSERT_TRUE(pBound && pPassTexture);
    // Every stage on, with a texture, so that switching one off shows.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        m_pCache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m_pCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        // Bound on the real device directly, so these calls happen before the count reset and stay
        // out of the proxy's counts.
        m_pRealDevice->SetTexture(stage, pBound);
    }
    const EffectVariablePtr pTexture = Variable("DiffuseMap");
    pTexture->SetTexture(pPassTexture);
    Pass pass;
    c.fill(pass, pTexture);
    // Counts start from zero here, so the SetTexture check at the end counts only what Apply sent.
    m_pDevice->ResetCounts();
    pass.Apply();

    for (DWORD stage = 0; stage < 8; ++stage)
    {
        SCOPED_TRACE(stage);
        const bool off = static_cast<int>(stage) == c.disabledStage;
        EXPECT_EQ(DeviceStageState(m_pRealDevice, stage, D3DTSS_COLOROP),
                  static_cast<DWORD>(off ? D3DTOP_DISABLE : D3DTOP_MODULATE));
        EXPECT_EQ(DeviceStageState(m_pRealDevice, stage, D3DTSS_ALPHAOP),
                  static_cast<DWORD>(off ? D3DTOP_DISABLE : D3DTOP_SELECTARG1));
        EXPECT_EQ(m_pCache->GetTextureStageState(stage, D3DTSS_COLOROP),
                  static_cast<DWORD>(off ? D3DTOP_DISABLE : D3DTOP_MODULATE));
        // A switched-off stage is expected to lose its texture, unless the pass itself binds one
        // on that stage, in which case the pass's texture wins.
        IDirect3DBaseTexture9* pExpected = off ? nullptr : pBound;
        for (const LocalTexture& record : pass.GetTextures())
            if (record.m_Stage == stage)
                pExpected = pPassTexture;
        EXPECT_EQ(BoundTexture(m_pRealDevice, stage), pExpected);
    }
    const unsigned textures = static_cast<unsigned>(pass.GetTextures().size());
    // One SetTexture for each texture record, plus one that clears the switched-off stage. For
    // "textures on 0 and 1, sampler 2" that is 2 + 1 = 3; for "a texture on stage 7" it is 1 + 0.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTexture), textures + (c.disabledStage >= 0 ? 1 : 0));
}

// ----------------------------------------------------------------------
// What a second apply sends.

TEST_F(CPassTest, ASecondApplySendsNoStatesButEverythingElse)
{
    IDirect3DTexture9* pTexture = MakeTexture();
    IDirect3DPixelShader9* pShader = AssemblePixelShader(s_RedShader);
    ASSERT_TRUE(pTexture && pShader);
    const EffectVariablePtr pMap = Variable("DiffuseMap");
    pMap->SetTexture(pTexture);
    const EffectVariablePtr pWorld = Variable("WorldMatrix");
    pWorld->SetMatrix(Numbered(1));
    const EffectVariablePtr pColour = Variable("Colour");
    pColour->SetVector(D3DXVECTOR4(0.5f, 0.25f, 0.125f, 1.0f));

    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE, nullptr);
    pass.AddRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE, nullptr);
    pass.AddSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, nullptr);
    pass.AddTexture(0, pMap);
    pass.AddTexture(1, pMap);
    pass.AddTransform(D3DTS_WORLD, pWorld);
    pass.AddPixelShader(pShader, 0, nullptr);
    pass.AddPixelShaderConstant(0, ShaderConstantType::Float4, 1, pColour);
    pass.AddPixelShaderConstant(1, ShaderConstantType::Float4, 1, pColour);

    // The first apply has to send states to the device, which establishes the baseline for the
    // second apply.
    pass.Apply();
    EXPECT_GT(m_pDevice->GetStateSetCount(), 0u);
    m_pDevice->ResetCounts();
    pass.Apply();
    // The states already hold the pass's values, so the second apply sends none of them.
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 0u);
    // The highest stage this pass names is 1, so stage 2 is switched off; with the textures on
    // stages 0 and 1 that makes three calls.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTexture), 3u) << "two textures and the switched-off stage";
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTransform), 1u);
    // The shader and each of the two constant records are sent again even though they are
    // unchanged. There is no vertex variant, so no vertex shader or declaration is sent.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShader), 1u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShaderConstantF), 2u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexShader), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexDeclaration), 0u);

    D3DMATRIX world;
    m_pRealDevice->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(memcmp(&world, &pWorld->GetMatrix(), sizeof(world)), 0);
    EXPECT_EQ(BoundTexture(m_pRealDevice, 1), pTexture);
    // Register c1 is read back to show that the second constant record sent the colour's four
    // components.
    EXPECT_EQ(PixelRegisters(1, 1), Floats(&pColour->GetVector().x, 4));
}

// A state frame around the apply restores what the pass changed; textures,
// transforms and shaders stay (the frame does not hold them).
TEST_F(CPassTest, AStateFrameRestoresThePassesStates)
{
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2, nullptr);
    const DWORD cull = m_pCache->GetRenderState(D3DRS_CULLMODE);
    // The frame is pushed before the apply, so PopStates takes the states back to their values
    // from before the pass ran.
    m_pCache->PushStates();
    pass.Apply();
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(DeviceStageState(m_pRealDevice, 1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    m_pCache->PopStates();
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), cull);
    // After the pop, stage 0 is back at MODULATE, the device's default for stage 0, although the
    // pass had set SELECTARG2.
    EXPECT_EQ(DeviceStageState(m_pRealDevice, 0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    ExpectCacheMatchesDevice();
}

// ----------------------------------------------------------------------
// Shader variants

TEST_F(CPassTest, TheFirstMatchingPixelVariantIsChosen)
{
    IDirect3DPixelShader9* pFirst = AssemblePixelShader(s_RedShader);
    IDirect3DPixelShader9* pSecond = AssemblePixelShader(s_GreenShader);
    ASSERT_TRUE(pFirst && pSecond);
    const EffectVariablePtr pMatch = DWORDVariable("M", 1);
    Pass pass;
    // A variant whose match variable is null is taken when no earlier variant matches. Here the
    // first variant is taken only while M is 1.
    pass.AddPixelShader(pFirst, 1, pMatch);
    pass.AddPixelShader(pSecond, 0, nullptr);

    struct TCase
    {
        DWORD match;
        IDirect3DPixelShader9* pExpected;
    };
    // Values 0 and 2 both fall through to the second variant. Returning to 1 at the end shows that
    // each Apply chooses again rather than keeping its earlier choice.
    for (const TCase& c : {TCase{1, pFirst}, TCase{0, pSecond}, TCase{2, pSecond}, TCase{1, pFirst}})
    {
        SCOPED_TRACE(c.match);
        pMatch->SetDWORD(c.match);
        pass.Apply();
        EXPECT_EQ(BoundPixelShader(m_pRealDevice), c.pExpected);
    }
}

TEST_F(CPassTest, NoMatchingPixelVariantUnbindsTheShaderAndSendsNoConstants)
{
    IDirect3DPixelShader9* pShader = AssemblePixelShader(s_RedShader);
    ASSERT_TRUE(pShader);
    const EffectVariablePtr pColour = Variable("Colour");
    pColour->SetVector(D3DXVECTOR4(1, 1, 1, 1));
    const EffectVariablePtr pMatch = DWORDVariable("M", 0);

    Pass withoutVariants;
    withoutVariants.AddPixelShaderConstant(0, ShaderConstantType::Float4, 1, pColour);
    // The copy has the same constant record; its one variant waits for M == 3, but M is 0, so
    // neither pass has a variant to choose.
    Pass withoutMatch(withoutVariants);
    withoutMatch.AddPixelShader(pShader, 3, pMatch);
    for (const Pass* pPass : {&withoutVariants, &withoutMatch})
    {
        // A shader is bound before every apply, so the single SetPixelShader call that is expected
        // must be the one that unbinds it.
        m_pRealDevice->SetPixelShader(pShader);
        m_pDevice->ResetCounts();
        pPass->Apply();
        EXPECT_EQ(BoundPixelShader(m_pRealDevice), nullptr);
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShader), 1u);
        // Without a chosen shader, the pass sends none of its pixel constants.
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShaderConstantF), 0u);
    }
}

TEST_F(CPassTest, WithoutAVertexVariantTheVertexStageIsLeftAlone)
{
    IDirect3DVertexShader9* pShader = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexDeclaration9* pDeclaration = CreatePositionDeclaration();
    ASSERT_TRUE(pShader && pDeclaration);
    m_pRealDevice->SetVertexShader(pShader);
    m_pRealDevice->SetVertexDeclaration(pDeclaration);
    // Values that differ from the reset values, so a texture-coordinate reset like the one in the
    // next test would be visible here.
    m_pCache->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 5);
    m_pCache->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    const EffectVariablePtr pMatch = DWORDVariable("M", 0);
    const EffectVariablePtr pMatrix = Variable("WorldViewProjection");

    Pass withoutVariants;
    withoutVariants.AddVertexShaderConstant(0, ShaderConstantType::Matrix, 1, pMatrix);
    Pass withoutMatch(withoutVariants);
    // The variant needs M == 1 and M is 0, so this pass also ends up with no vertex variant.
    withoutMatch.AddVertexShader(pShader, pDeclaration, 1, pMatch);
    for (const Pass* pPass : {&withoutVariants, &withoutMatch})
    {
        m_pDevice->ResetCounts();
        pPass->Apply();
        EXPECT_EQ(BoundVertexShader(m_pRealDevice), pShader);
        EXPECT_EQ(BoundDeclaration(m_pRealDevice), pDeclaration);
        EXPECT_EQ(DeviceStageState(m_pRealDevice, 2, D3DTSS_TEXCOORDINDEX), 5u);
        EXPECT_EQ(DeviceStageState(m_pRealDevice, 3, D3DTSS_TEXTURETRANSFORMFLAGS),
                  static_cast<DWORD>(D3DTTFF_COUNT2));
        // Nothing on the vertex side reaches the device: no shader, no declaration and no
        // constants.
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexShader), 0u);
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexDeclaration), 0u);
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexShaderConstantF), 0u);
    }
}

TEST_F(CPassTest, AChosenVertexVariantResetsTheTextureCoordinatesOfEveryStage)
{
    IDirect3DVertexShader9* pFirst = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexShader9* pSecond = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexDeclaration9* pDeclaration = CreatePositionDeclaration();
    ASSERT_TRUE(pFirst && pSecond && pDeclaration);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        // Each stage starts with a coordinate index that differs from its own number (stage 0 has
        // 7, stage 7 has 0), so a reset to index == stage shows on every stage.
        m_pCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 7 - stage);
        m_pCache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    }
    const EffectVariablePtr pMatch = DWORDVariable("Lights", 2);
    const EffectVariablePtr pMatrix = Variable("WorldViewProjection");
    pMatrix->SetMatrix(Numbered(-8));
    Pass pass;
    // The pass's own coordinate index is overridden by the variant.
    pass.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, 3, nullptr);
    pass.AddVertexShader(pFirst, pDeclaration, 1, pMatch);
    // Lights is 2, so the second variant is taken; it was assembled from the same source as the
    // first, so only its pointer tells them apart.
    pass.AddVertexShader(pSecond, pDeclaration, 2, pMatch);
    pass.AddVertexShaderConstant(8, ShaderConstantType::Matrix, 1, pMatrix);
    pass.Apply();

    for (DWORD stage = 0; stage < 8; ++stage)
    {
        SCOPED_TRACE(stage);
        // Every stage, stage 1 included, ends up using its own coordinate set with transforms off.
        EXPECT_EQ(DeviceStageState(m_pRealDevice, stage, D3DTSS_TEXCOORDINDEX), stage);
        EXPECT_EQ(DeviceStageState(m_pRealDevice, stage, D3DTSS_TEXTURETRANSFORMFLAGS),
                  static_cast<DWORD>(D3DTTFF_DISABLE));
    }
    EXPECT_EQ(BoundVertexShader(m_pRealDevice), pSecond);
    EXPECT_EQ(BoundDeclaration(m_pRealDevice), pDeclaration);
    // A Matrix constant at c8 fills c8 to c11 with the 16 floats in memory order, without
    // transposing.
    EXPECT_EQ(VertexRegisters(8, 4), Floats(&pMatrix->GetMatrix()._11, 16));
    ExpectCacheMatchesDevice();
}

// ----------------------------------------------------------------------
// Constants, read back from the device. The declared type alone decides what
// is read; counts come from the variable.

namespace
{
struct TConstantCase
{
    const char* name;
    ShaderConstantType type;
    std::function<void(EffectVariable&)> write;
    // Registers from c2 on that must hold the variable's data; the one after
    // them must keep the filler.
    unsigned registers;
    std::function<std::vector<float>(const EffectVariable&)> expected;
};

// Shared source arrays for the array cases. SetUp fills them with distinct values (matrices 100 to
// 147, vectors -50 to -73), so a wrong offset or stride shows in the read-back.
D3DXMATRIX s_Matrices[3];
D3DXVECTOR4 s_Vectors[6];

std::vector<float> ArrayFloats(const void* p, unsigned floats)
{
    return Floats(static_cast<const float*>(p), floats);
}

const TConstantCase s_ConstantCases[] = {
    {"Float4", ShaderConstantType::Float4, [](EffectVariable& v) { v.SetVector(D3DXVECTOR4(1, 2, 3, 4)); }, 1,
     [](const EffectVariable&) { return std::vector<float>{1, 2, 3, 4}; }},
    {"Float4 of a never written variable", ShaderConstantType::Float4, [](EffectVariable&) {}, 1,
     [](const EffectVariable&) { return std::vector<float>{0, 0, 0, 0}; }},
    {"Float4 of a DWORD variable", ShaderConstantType::Float4, [](EffectVariable& v) { v.SetDWORD(0x3F800000); },
     1, [](const EffectVariable&) { return std::vector<float>{0, 0, 0, 0}; }},
    {"Matrix, untransposed", ShaderConstantType::Matrix, [](EffectVariable& v) { v.SetMatrix(Numbered(1)); }, 4,
     [](const EffectVariable&) {
         D3DXMATRIX m = Numbered(1);
         return Floats(&m._11, 16);
     }},
    {"Matrix of a never written variable", ShaderConstantType::Matrix, [](EffectVariable&) {}, 4,
     [](const EffectVariable&) {
         return std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
     }},
    {"MatrixArray of 0", ShaderConstantType::MatrixArray,
     [](EffectVariable& v) { v.SetMatrixArray(s_Matrices, 0); }, 0,
     [](const EffectVariable&) { return std::vector<float>(); }},
    {"MatrixArray of 3", ShaderConstantType::MatrixArray,
     [](EffectVariable& v) { v.SetMatrixArray(s_Matrices, 3); }, 12,
     [](const EffectVariable&) { return ArrayFloats(s_Matrices, 48); }},
    {"MatrixArray clamped to 2", ShaderConstantType::MatrixArray,
     [](EffectVariable& v) {
         v.SetCapacity(2);
         v.SetMatrixArray(s_Matrices, 3);
     },
     8, [](const EffectVariable&) { return ArrayFloats(s_Matrices, 32); }},
    {"MatrixArray4x3 of 6 vectors", ShaderConstantType::MatrixArray4x3,
     [](EffectVariable& v) { v.SetVectorArray(s_Vectors, 6); }, 6,
     [](const EffectVariable&) { return ArrayFloats(s_Vectors, 24); }},
    {"Float4Array of 4", ShaderConstantType::Float4Array, [](EffectVariable& v) { v.SetVectorArray(s_Vectors, 4); },
     4, [](const EffectVariable&) { return ArrayFloats(s_Vectors, 16); }},
    {"Float4Array of 0", ShaderConstantType::Float4Array, [](EffectVariable& v) { v.SetVectorArray(s_Vectors, 0); },
     0, [](const EffectVariable&) { return std::vector<float>(); }},
    {"Float4Array of a matrix array", ShaderConstantType::Float4Array,
     [](EffectVariable& v) { v.SetMatrixArray(s_Matrices, 3); }, 0,
     [](const EffectVariable&) { return std::vector<float>(); }},
    // A writer's null array with a count must not have the device read
    // through null.
    {"Float4Array of a null pointer", ShaderConstantType::Float4Array,
     [](EffectVariable& v) { v.SetVectorArray(nullptr, 3); }, 0,
     [](const EffectVariable&) { return std::vector<float>(); }},
    {"MatrixArray of a null pointer", ShaderConstantType::MatrixArray,
     [](EffectVariable& v) { v.SetMatrixArray(nullptr, 3); }, 0,
     [](const EffectVariable&) { return std::vector<float>(); }},
    {"an unknown type", ShaderConstantType(7), [](EffectVariable& v) { v.SetVector(D3DXVECTOR4(1, 2, 3, 4)); }, 0,
     [](const EffectVariable&) { return std::vector<float>(); }},
};

class CPassConstantTest : public CPassTest, public testing::WithParamInterface<TConstantCase>
{
protected:
    void SetUp() override
    {
        CPassTest::SetUp();
        // Refilled before every case, so an earlier case can't leave different values in the
        // shared arrays.
        for (int i = 0; i < 48; ++i)
            (&s_Matrices[0]._11)[i] = 100.0f + i;
        for (int i = 0; i < 24; ++i)
            (&s_Vectors[0].x)[i] = -50.0f - i;
    }
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Constants, CPassConstantTest, testing::ValuesIn(s_ConstantCases), CaseName<TConstantCase>);

TEST_P(CPassConstantTest, SendsItsRegisters)
{
    const TConstantCase& c = GetParam();
    IDirect3DPixelShader9* pPixelShader = AssemblePixelShader(s_RedShader);
    IDirect3DVertexShader9* pVertexShader = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexDeclaration9* pDeclaration = CreatePositionDeclaration();
    ASSERT_TRUE(pPixelShader && pVertexShader && pDeclaration);
    const EffectVariablePtr pVariable = Variable("Value");
    // A capacity large enough that the array cases aren't clamped; the "clamped" case lowers it
    // again in its write step.
    pVariable->SetCapacity(64);
    c.write(*pVariable);
    Pass pass;
    pass.AddPixelShader(pPixelShader, 0, nullptr);
    // A shader of each kind is chosen, because a pass without a chosen shader sends none of that
    // kind's constants.
    pass.AddVertexShader(pVertexShader, pDeclaration, 0, nullptr);
    // The count argument is 0; as the section's comment says, the count comes from the variable.
    pass.AddPixelShaderConstant(2, c.type, 0, pVariable);
    pass.AddVertexShaderConstant(2, c.type, 0, pVariable);
    // Filler that shows which registers the apply left untouched.
    FillRegisters(7.0f);
    m_pDevice->ResetCounts();
    pass.Apply();

    // At most one SetShaderConstantF call per shader kind, and none when the case sends no
    // registers.
    const unsigned calls = c.registers > 0 ? 1 : 0;
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShaderConstantF), calls);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetVertexShaderConstantF), calls);
    std::vector<float> expected = c.expected(*pVariable);
    // One register of filler is added to the expected values, to check that nothing was written
    // past the data. Example: Float4 reads c2 and c3 and expects 1, 2, 3, 4, 7, 7, 7, 7.
    expected.resize(expected.size() + 4, 7.0f);
    EXPECT_EQ(PixelRegisters(2, c.registers + 1), expected);
    EXPECT_EQ(VertexRegisters(2, c.registers + 1), expected);
    // c1, just below the start register, must also keep the filler.
    EXPECT_EQ(PixelRegisters(1, 1), std::vector<float>(4, 7.0f));
}

// ----------------------------------------------------------------------
// References and copies

TEST_F(CPassTest, ACopyHoldsItsOwnReferencesAndClearGivesThemBack)
{
    IDirect3DPixelShader9* pPixel = AssemblePixelShader(s_RedShader);
    IDirect3DVertexShader9* pFirst = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexShader9* pSecond = AssembleVertexShader(s_VertexShader);
    IDirect3DVertexDeclaration9* pDeclaration = CreatePositionDeclaration();
    ASSERT_TRUE(pPixel && pFirst && pSecond && pDeclaration);
    auto refs = [&] {
        return std::vector<ULONG>{CD3DTestDevice::GetRefCount(pPixel), CD3DTestDevice::GetRefCount(pFirst),
                                  CD3DTestDevice::GetRefCount(pSecond), CD3DTestDevice::GetRefCount(pDeclaration)};
    };
    const std::vector<ULONG> before = refs();
    const EffectVariablePtr pMatch = DWORDVariable("M", 0);
    {
        Pass pass;
        pass.AddPixelShader(pPixel, 0, nullptr);
        pass.AddVertexShader(pFirst, pDeclaration, 0, pMatch);
        pass.AddVertexShader(pSecond, pDeclaration, 1, pMatch);
        // Each shader gains one reference. The declaration gains two because both vertex variants
        // hold it.
        EXPECT_EQ(refs(), (std::vector<ULONG>{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 2}));

        Pass copy(pass);
        // The copy takes its own references: each count goes up by one more, and the declaration
        // by two.
        EXPECT_EQ(refs(), (std::vector<ULONG>{before[0] + 2, before[1] + 2, before[2] + 2, before[3] + 4}));
        EXPECT_EQ(copy.GetVertexShaders()[0].m_pMatchVariable, pMatch) << "a copy shares the variables";

        Pass assigned;
        assigned.AddPixelShader(pPixel, 0, nullptr);
        assigned = copy;
        // The assigned pass already held pPixel before the assignment. Getting +3 rather than +4
        // shows that the assignment gave back its old reference before taking the copy's.
        EXPECT_EQ(refs(), (std::vector<ULONG>{before[0] + 3, before[1] + 3, before[2] + 3, before[3] + 6}));
        assigned.Clear();
        copy.Clear();
        // After both passes are cleared, only the original pass's references are left.
        EXPECT_EQ(refs(), (std::vector<ULONG>{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 2}))
            << "Clear on two vertex variants gives back their four references";
        EXPECT_TRUE(copy.GetVertexShaders().empty());
        EXPECT_TRUE(copy.GetPixelShaders().empty());
    }
    EXPECT_EQ(refs(), before) << "a destroyed pass gives back its references";
}

// ----------------------------------------------------------------------
// Techniques on the device

namespace
{
// One pass: the world transform from "WorldMatrix", a named constant "Tint"
// and a literal constant at c0 made from an unnamed value.
Technique MakeTechnique(IDirect3DPixelShader9* pShader)
{
    // The technique's declared variables are the ones records get re-pointed to when the technique
    // is copied; the literal below doesn't belong to the technique.
    Technique technique;
    technique.SetEffectName("Oaks");
    technique.DeclareVariable("WorldMatrix", 0);
    technique.DeclareVariable("Tint", 0);
    Pass pass;
    pass.AddTransform(D3DTS_WORLD, technique.GetVariable("WorldMatrix"));
    // An unnamed value; the pass keeps a copy of it as a literal constant at c0.
    EffectVariable literal("", "");
    literal.SetVector(D3DXVECTOR4(1, 0, 0, 1));
    pass.AddLocalPixelShaderConstant(0, ShaderConstantType::Float4, literal);
    pass.AddPixelShaderConstant(1, ShaderConstantType::Float4, 1, technique.GetVariable("Tint"));
    pass.AddPixelShader(pShader, 0, nullptr);
    technique.AddPass(pass);
    return technique;
}
}  // namespace

TEST_F(CPassTest, ATechniqueCopyDrawsWithItsOwnVariables)
{
    IDirect3DPixelShader9* pShader = AssemblePixelShader(s_RedShader);
    ASSERT_TRUE(pShader);
    // The source sets blue in Tint and the copy sets green, so register c1 shows which technique's
    // variables were sent.
    Technique source = MakeTechnique(pShader);
    source.SetMatrix("WorldMatrix", Numbered(1));
    source.SetVector("Tint", D3DXVECTOR4(0, 0, 1, 1));
    Technique copy(source);
    copy.SetMatrix("WorldMatrix", Numbered(100));
    copy.SetVector("Tint", D3DXVECTOR4(0, 1, 0, 1));

    const D3DXMATRIX sourceWorld = Numbered(1);
    const D3DXMATRIX copyWorld = Numbered(100);
    // The source is applied first and the copy second, so each read-back reflects only the
    // technique applied last.
    source.ApplyPass(0);
    D3DMATRIX world;
    m_pRealDevice->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(memcmp(&world, &sourceWorld, sizeof(world)), 0) << "the source sends its own matrix";
    EXPECT_EQ(PixelRegisters(1, 1), (std::vector<float>{0, 0, 1, 1}));
    copy.ApplyPass(0);
    m_pRealDevice->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(memcmp(&world, &copyWorld, sizeof(world)), 0);
    EXPECT_EQ(PixelRegisters(1, 1), (std::vector<float>{0, 1, 0, 1}));

    EXPECT_EQ(copy.GetPass(0).GetPixelShaderConstants()[0].m_pVariable,
              source.GetPass(0).GetPixelShaderConstants()[0].m_pVariable)
        << "a literal constant is shared";
    // The copy's transform record points at the copy's own WorldMatrix, while the literal at index
    // 0 is the same object in both techniques.
    EXPECT_EQ(copy.GetPass(0).GetTransforms()[0].m_pVariable, copy.GetVariable("WorldMatrix"));
}

// A technique may hold a variable with the empty name, the name every
// literal constant's variable also carries: its copies keep their literals.
TEST_F(CPassTest, ACopyKeepsItsLiteralsBesideAVariableWithTheEmptyName)
{
    IDirect3DPixelShader9* pShader = AssemblePixelShader(s_RedShader);
    ASSERT_TRUE(pShader);
    Technique source = MakeTechnique(pShader);
    // A technique variable named "" holding 0.5 everywhere. If copying re-pointed the literal to
    // it, c0 would read 0.5s instead of 1, 0, 0, 1.
    source.DeclareVariable("", 0);
    source.SetVector("", D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    const Technique copy(source);
    Technique second;
    // Assignment of a copy, so the literal has to survive two rounds of copying.
    second = copy;
    for (Technique* pTechnique : {&source, &second})
    {
        pTechnique->ApplyPass(0);
        EXPECT_EQ(PixelRegisters(0, 1), (std::vector<float>{1, 0, 0, 1}));
    }
    EXPECT_EQ(second.GetPass(0).GetPixelShaderConstants()[0].m_pVariable,
              source.GetPass(0).GetPixelShaderConstants()[0].m_pVariable);
}

TEST_F(CPassTest, ApplyPassOutsideThePassesSendsNothing)
{
    IDirect3DPixelShader9* pShader = AssemblePixelShader(s_RedShader);
    ASSERT_TRUE(pShader);
    Technique technique = MakeTechnique(pShader);
    int hooks = 0;
    // The hook counts every ApplyPass call, including calls whose index is out of range.
    technique.SetPrePassHook([&hooks](Technique&) { ++hooks; });
    m_pDevice->ResetCounts();
    technique.ApplyPass(1);
    technique.ApplyPass(-1);
    EXPECT_EQ(hooks, 2);
    unsigned calls = 0;
    // Sums the counts of every call kind, so any device call at all made by the two out-of-range
    // applies would show.
    for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
        calls += m_pDevice->GetCount(static_cast<ED3DCall>(call));
    EXPECT_EQ(calls, 0u);
    technique.ApplyPass(0);
    EXPECT_EQ(hooks, 3);
    // A valid index runs the hook once more and sends the pass's shader.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetPixelShader), 1u);
}
