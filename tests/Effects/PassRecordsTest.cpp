// What the pass's adders make of their arguments, checked on the records
// themselves (no device needed).
#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Pass.h"
#include "Engine/Technique.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// The record an adder made without a variable.
struct TAnonymousCase
{
    const char* name;
    // Adds one record with a null variable and returns the variable that the record was given in
    // its place.
    std::function<EffectVariablePtr(Pass&)> add;
    // The type the anonymous variable is expected to have: DWORD for the three state kinds,
    // Texture for textures, Undefined for constants and transforms.
    EffectVariableType type;
};

const TAnonymousCase s_AnonymousCases[] = {
    {"LocalTextureStageState",
     [](Pass& p) {
         // D3DTOP_ADD serves only as a recognisable constant, even in a sampler or render state.
         p.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD, nullptr);
         return p.GetTextureStageStates().back().m_pVariable;
     },
     TVDWORD},
    {"LocalSamplerState",
     [](Pass& p) {
         p.AddSamplerState(1, D3DSAMP_MAGFILTER, D3DTOP_ADD, nullptr);
         return p.GetSamplerStates().back().m_pVariable;
     },
     TVDWORD},
    {"LocalRenderState",
     [](Pass& p) {
         p.AddRenderState(D3DRS_CULLMODE, D3DTOP_ADD, nullptr);
         return p.GetRenderStates().back().m_pVariable;
     },
     TVDWORD},
    {"LocalTexture",
     [](Pass& p) {
         p.AddTexture(2, nullptr);
         return p.GetTextures().back().m_pVariable;
     },
     TVTexture},
    {"LocalPixelShaderConstant",
     [](Pass& p) {
         p.AddPixelShaderConstant(0, ShaderConstantType::Float4, 1, nullptr);
         return p.GetPixelShaderConstants().back().m_pVariable;
     },
     TVUndefined},
    {"LocalVertexShaderConstant",
     [](Pass& p) {
         p.AddVertexShaderConstant(0, ShaderConstantType::Float4, 1, nullptr);
         return p.GetVertexShaderConstants().back().m_pVariable;
     },
     TVUndefined},
    {"LocalTransformationVariable",
     [](Pass& p) {
         p.AddTransform(D3DTS_WORLD, nullptr);
         return p.GetTransforms().back().m_pVariable;
     },
     TVUndefined},
};
}  // namespace

TEST(PassRecordsTest, ConstantsGetAnonymousVariablesNamedAfterTheirRecord)
{
    for (const TAnonymousCase& c : s_AnonymousCases)
    {
        SCOPED_TRACE(c.name);
        Pass pass;
        const EffectVariablePtr pVariable = c.add(pass);
        ASSERT_TRUE(pVariable);
        // Each anonymous variable is named after its record's kind and has an empty effect name;
        // Rebinding test below relies on this name.
        EXPECT_EQ(pVariable->GetName(), c.name);
        EXPECT_EQ(pVariable->GetEffectName(), "");
        EXPECT_EQ(pVariable->GetType(), c.type);
        // Only the DWORD kinds keep the constant passed to the adder; the others read back 0.
        EXPECT_EQ(pVariable->GetDWORD(), c.type == TVDWORD ? static_cast<DWORD>(D3DTOP_ADD) : 0u);
        EXPECT_EQ(pVariable->GetTexture(), nullptr);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The matrix of an anonymous variable starts as the identity.
        EXPECT_EQ(memcmp(&pVariable->GetMatrix(), &identity, sizeof(identity)), 0);
    }
}

TEST(PassRecordsTest, ANamedVariableIsSharedAndTheConstantIgnored)
{
    const EffectVariablePtr pBlend = std::make_shared<EffectVariable>("SrcBlend", "Leaves");
    pBlend->SetDWORD(D3DBLEND_SRCALPHA);
    Pass pass;
    // Each adder is given a constant (ONE or 7) and the named variable; the record shares the
    // variable and the constant is dropped.
    ASSERT_TRUE(pass.AddRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE, pBlend));
    ASSERT_TRUE(pass.AddTextureStageState(0, D3DTSS_COLORARG1, 7, pBlend));
    ASSERT_TRUE(pass.AddSamplerState(0, D3DSAMP_MINFILTER, 7, pBlend));
    pass.AddTexture(0, pBlend);
    pass.AddTransform(D3DTS_VIEW, pBlend);
    pass.AddPixelShaderConstant(3, ShaderConstantType::Float4, 1, pBlend);
    pass.AddVertexShaderConstant(4, ShaderConstantType::Matrix, 1, pBlend);
    EXPECT_EQ(pass.GetRenderStates()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetTextureStageStates()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetSamplerStates()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetTextures()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetTransforms()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].m_Register, 3);
    EXPECT_EQ(pass.GetVertexShaderConstants()[0].m_pVariable, pBlend);
    EXPECT_EQ(pass.GetVertexShaderConstants()[0].m_Type, ShaderConstantType::Matrix);
    // Adding records leaves the variable's own value untouched: SRCALPHA, not the ONE passed as
    // the constant.
    EXPECT_EQ(pBlend->GetDWORD(), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    // Eight owners: the test's pointer plus one for each of the seven records.
    EXPECT_EQ(pBlend.use_count(), 8);
}

TEST(PassRecordsTest, ALiteralConstantTakesACopyOfTheValueNameIncluded)
{
    EffectVariable value("", "");
    value.SetVector(D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f));
    Pass pass;
    pass.AddLocalPixelShaderConstant(2, ShaderConstantType::Float4, value);
    // The same value is given to two adders; each record must end up with its own copy.
    pass.AddLocalVertexShaderConstant(5, ShaderConstantType::Float4, value);
    for (const LocalShaderConstant* pConstant :
         {static_cast<const LocalShaderConstant*>(&pass.GetPixelShaderConstants()[0]),
          static_cast<const LocalShaderConstant*>(&pass.GetVertexShaderConstants()[0])})
    {
        EXPECT_EQ(pConstant->m_pVariable->GetName(), "");
        EXPECT_EQ(pConstant->m_pVariable->GetType(), TVVector);
        EXPECT_EQ(pConstant->m_pVariable->GetVector(), D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f));
        // A literal constant's count is 0, whatever the value holds.
        EXPECT_EQ(pConstant->m_Count, 0u);
    }
    EXPECT_NE(pass.GetPixelShaderConstants()[0].m_pVariable, pass.GetVertexShaderConstants()[0].m_pVariable);
    value.SetVector(D3DXVECTOR4(1, 1, 1, 1));
    // Changing the source after adding doesn't reach the record, which shows the record holds a
    // copy.
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].m_pVariable->GetVector(), D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f));
}

TEST(PassRecordsTest, DeclarationUsageNamesAreExact)
{
    Pass pass;
    // Names are matched exactly: "tangent" (lower case) and "Binormals" (plural) set no flag,
    // while "Position" and "TexCoord" do.
    pass.SetDeclarationUsage({"Position", "tangent", "Binormals", "TexCoord"});
    EXPECT_TRUE(pass.GetDeclarationUsage(UsagePosition));
    EXPECT_FALSE(pass.GetDeclarationUsage(UsageNormal));
    EXPECT_TRUE(pass.GetDeclarationUsage(UsageTexCoord));
    EXPECT_FALSE(pass.GetDeclarationUsage(UsageBinormal));
    EXPECT_FALSE(pass.UsesTangents()) << "case matters";
    // A second call adds to the flags instead of replacing them.
    pass.SetDeclarationUsage({"Tangent"});
    EXPECT_TRUE(pass.UsesTangents());
    EXPECT_TRUE(pass.GetDeclarationUsage(UsagePosition)) << "flags add up";

    // Clear removes every usage flag.
    pass.Clear();
    for (int usage = 0; usage < DeclarationUsageCount; ++usage)
        EXPECT_FALSE(pass.GetDeclarationUsage(static_cast<DeclarationUsage>(usage)));
}

// State records that would have the render-state cache index past its
// tables are refused when added: one line each, nothing added.
TEST(PassRecordsTest, StatesOutsideTheCachesTablesAreRefused)
{
    struct TCase
    {
        const char* line;
        std::function<bool(Pass&)> add;
    };
    const EffectVariablePtr pVariable = std::make_shared<EffectVariable>("V", "E");
    const TCase cases[] = {
        {"Error: texture-stage state 1 of stage 8 is out of range, left out",
         [](Pass& p) { return p.AddTextureStageState(8, D3DTSS_COLOROP, 0, nullptr); }},
        {"Error: texture-stage state 33 of stage 0 is out of range, left out",
         [&](Pass& p) { return p.AddTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 0, pVariable); }},
        {"Error: texture-stage state 1 of stage 4294967295 is out of range, left out",
         [](Pass& p) { return p.AddTextureStageState(0xFFFFFFFF, D3DTSS_COLOROP, 0, nullptr); }},
        {"Error: sampler state 5 of sampler 8 is out of range, left out",
         [](Pass& p) { return p.AddSamplerState(8, D3DSAMP_MAGFILTER, 0, nullptr); }},
        {"Error: sampler state 14 of sampler 2 is out of range, left out",
         [&](Pass& p) { return p.AddSamplerState(2, D3DSAMPLERSTATETYPE(14), 0, pVariable); }},
        {"Error: render state 210 is out of range, left out",
         [](Pass& p) { return p.AddRenderState(D3DRENDERSTATETYPE(210), 0, nullptr); }},
        {"Error: render state 2147483647 is out of range, left out",
         [](Pass& p) { return p.AddRenderState(D3DRENDERSTATETYPE(0x7FFFFFFF), 0, nullptr); }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        Pass pass;
        CLogCapture log;
        EXPECT_FALSE(c.add(pass));
        // Exactly one line per refused record. The three checks after it show that no list gained
        // a record, a named variable included.
        EXPECT_EQ(log.GetLines(), std::vector<std::string>{c.line});
        EXPECT_TRUE(pass.GetTextureStageStates().empty());
        EXPECT_TRUE(pass.GetSamplerStates().empty());
        EXPECT_TRUE(pass.GetRenderStates().empty());
    }

    // The last slot of each table is still taken.
    Pass pass;
    CLogCapture log;
    // D3DTSS_CONSTANT (32), D3DSAMP_DMAPOFFSET (13) and D3DRS_BLENDOPALPHA (209) are the last
    // slots in range, on stage and sampler 7; all three are accepted and nothing is logged.
    EXPECT_TRUE(pass.AddTextureStageState(7, D3DTSS_CONSTANT, 0, nullptr));
    EXPECT_TRUE(pass.AddSamplerState(7, D3DSAMP_DMAPOFFSET, 0, nullptr));
    EXPECT_TRUE(pass.AddRenderState(D3DRS_BLENDOPALPHA, 0, nullptr));
    EXPECT_EQ(log.GetText(), "");
}

// Copying a technique re-points records by their variable's name. A literal
// constant's variable carries the name of its unnamed value (""), which a
// technique may also hold ("Variable:" alone in a file refers to it): the
// constant must still keep its own value.
TEST(PassRecordsTest, RebindingLeavesAnonymousVariablesAlone)
{
    Technique technique;
    technique.DeclareVariable("WorldMatrix", 0);
    // The table holds a variable with the literal's name "" and one with the render state's
    // anonymous name, so rebinding by name could catch both; the test expects it to catch neither.
    technique.DeclareVariable("", 0);
    technique.DeclareVariable("LocalRenderState", 0);
    TechniqueVariableTable table = technique.GetVariables();

    const EffectVariablePtr pOldWorld = std::make_shared<EffectVariable>("WorldMatrix", "E");
    const EffectVariablePtr pOldOther = std::make_shared<EffectVariable>("Other", "E");
    EffectVariable literal("", "");
    literal.SetVector(D3DXVECTOR4(1, 0, 0, 1));
    Pass pass;
    pass.AddTransform(D3DTS_WORLD, pOldWorld);
    pass.AddTransform(D3DTS_VIEW, pOldOther);
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, nullptr);
    pass.AddLocalPixelShaderConstant(0, ShaderConstantType::Float4, literal);
    // Variants with null shaders, there only so their match variables can be checked: one named
    // and one null.
    pass.AddPixelShader(nullptr, 1, pOldWorld);
    pass.AddPixelShader(nullptr, 0, nullptr);
    const EffectVariablePtr pLiteral = pass.GetPixelShaderConstants()[0].m_pVariable;
    const EffectVariablePtr pRenderState = pass.GetRenderStates()[0].m_pVariable;

    pass.RebindVariables(table);
    EXPECT_EQ(pass.GetTransforms()[0].m_pVariable, table["WorldMatrix"].m_pVariable);
    // Other is not in the table, so its record keeps the old variable.
    EXPECT_EQ(pass.GetTransforms()[1].m_pVariable, pOldOther) << "a name the table lacks keeps its variable";
    EXPECT_EQ(pass.GetPixelShaders()[0].m_pMatchVariable, table["WorldMatrix"].m_pVariable);
    // A null match variable stays null; rebinding doesn't fill it in.
    EXPECT_EQ(pass.GetPixelShaders()[1].m_pMatchVariable, nullptr);
    EXPECT_EQ(pass.GetPixelShaderConstants()[0].m_pVariable, pLiteral);
    // The anonymous render-state variable and the literal keep their own objects, and the literal
    // keeps its value.
    EXPECT_EQ(pass.GetRenderStates()[0].m_pVariable, pRenderState);
    EXPECT_EQ(pLiteral->GetVector(), D3DXVECTOR4(1, 0, 0, 1));
}
