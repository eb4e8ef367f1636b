/*
 * Checks the loader's keyword tables and value parsers: table sizes, their names in byte order and
 * the numbers they map to, and how integers, floats and variable references are read. A
 * parameterised suite loads one-element passes through LoadPass. Each case names the record list
 * it expects (or none), the state and value stored, and the exact messages the loader gives. A
 * last test shows that "Variable:" values create technique variables, bind the pass records to
 * them and mark them as used in the pass.
 */
#include <cstring>
#include <string>
#include <vector>

#include "EffectDocumentTestSupport.h"
#include "Effects/EffectKeywords.h"
#include "EffectsTestSupport.h"
#include "TestSupport/GTest.h"

using EffectsTest::JoinMessages;
using EffectsTest::LoadPass;

namespace
{
// Copies the float's bytes into an integer to get its bit pattern, e.g. 0.5f gives 0x3F000000.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Looks up "\x01", which matches no table name, and keeps the comma-separated list of names that
// FindKeyword writes into its expected text.
std::string Names(const KeywordTable& table)
{
    std::string expected;
    FindKeyword(table, "\x01", expected);
    return expected;
}

TEST(EffectKeywordsTest, TablesHoldTheirNamesInByteOrder)
{
    EXPECT_EQ(TextureStageStateNames().size(), 17u);
    EXPECT_EQ(Names(TextureStageStateNames()),
              "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
              "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
              "TEXTURETRANSFORMFLAGS");
    EXPECT_EQ(SamplerStateNames().size(), 10u);
    EXPECT_EQ(RenderStateNames().size(), 69u);
    // The mapped numbers are the Direct3D 9 render-state values, e.g. ZENABLE 7 and BLENDOP 171;
    // SCISSORTESTENABLE is not in the table.
    EXPECT_EQ(RenderStateNames().at("ZENABLE"), 7u);
    EXPECT_EQ(RenderStateNames().at("BLENDOP"), 171u);
    EXPECT_EQ(RenderStateNames().at("DEPTHBIAS"), 195u);
    EXPECT_EQ(RenderStateNames().at("POINTSIZEMIN"), 155u);
    EXPECT_EQ(RenderStateNames().count("SCISSORTESTENABLE"), 0u);
    EXPECT_EQ(Names(TransformStateNames()),
              "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW");

    // Every render state has a value kind: an integer, a float or a name reads.
    for (const auto& entry : RenderStateNames())
    {
        std::string expected;
        // A value that no state accepts makes the parser fill in its expected text; "a known
        // state" would mean the state has no value kind.
        ParseRenderStateValueKeyword("\x01", entry.second, expected);
        EXPECT_NE(expected, "a known state") << entry.first;
    }
}

TEST(EffectKeywordsTest, ValueSyntax)
{
    int32_t value = 0;
    // Hex values above the int range keep their 32 bits: 0x80808080 is stored as a negative int32
    // and casts back unchanged.
    ASSERT_TRUE(ParseIntegerValue("0x80808080", value));
    EXPECT_EQ(static_cast<uint32_t>(value), 0x80808080u);
    ASSERT_TRUE(ParseIntegerValue("0xFF808080", value));
    EXPECT_EQ(static_cast<uint32_t>(value), 0xFF808080u);
    // Digits are read up to the first non-digit, so "12abc" gives 12.
    ASSERT_TRUE(ParseIntegerValue("12abc", value));
    EXPECT_EQ(value, 12);
    // Leading blanks are skipped and a leading 0 means octal, so " -010" gives -8.
    ASSERT_TRUE(ParseIntegerValue(" -010", value));
    EXPECT_EQ(value, -8);
    // Text without any digits, the empty string included, fails.
    EXPECT_FALSE(ParseIntegerValue("abc", value));
    EXPECT_FALSE(ParseIntegerValue("", value));

    uint32_t bits = 0;
    // The float is stored as its bit pattern, not converted to an integer.
    ASSERT_TRUE(ParseFloatBits("-0.0001", bits));
    EXPECT_EQ(bits, FloatBits(-0.0001f));

    std::string name;
    // The "variable:" prefix is matched without regard to case, an empty name after the colon is
    // accepted, and a misspelt prefix is rejected.
    EXPECT_TRUE(ParseVariableReference("variable:Diffuse", name));
    EXPECT_EQ(name, "Diffuse");
    EXPECT_TRUE(ParseVariableReference("Variable:", name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(ParseVariableReference("Variabl:Diffuse", name));
}

// One state element and what it must yield; a null message keeps the case out of the parameterised
// suite.
struct TStateCase
{
    const char* name;
    const char* element;
    // Expected record: kind of list ('t' stage state, 's' sampler, 'r' render,
    // 'x' transform, 'n' none), state and value.
    char list;
    uint32_t state;
    uint32_t value;
    const char* message;  // "" for none
};

class CEffectStateTest : public testing::TestWithParam<TStateCase>
{
};

TEST_P(CEffectStateTest, ReadsTheState)
{
    const TStateCase& c = GetParam();
    const EffectsTest::TLoaded loaded = LoadPass(c.element);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
    const size_t records = pass.GetTextureStageStates().size() + pass.GetSamplerStates().size() +
                           pass.GetRenderStates().size() + pass.GetTransforms().size();
    // The expected join is "" when there is no message, otherwise the message followed by "|".
    EXPECT_EQ(JoinMessages(loaded.messages), std::string(c.message) + (*c.message ? "|" : ""));
    // Any list letter other than t, s and r reaches default, which requires that no record of any
    // kind was kept.
    switch (c.list)
    {
    case 't':
        ASSERT_EQ(pass.GetTextureStageStates().size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(pass.GetTextureStageStates()[0].m_Type), c.state);
        // The value is read as a DWORD from the record's variable, so floats compare as bit
        // patterns.
        EXPECT_EQ(pass.GetTextureStageStates()[0].m_pVariable->GetDWORD(), c.value);
        break;
    case 's':
        ASSERT_EQ(pass.GetSamplerStates().size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(pass.GetSamplerStates()[0].m_Type), c.state);
        EXPECT_EQ(pass.GetSamplerStates()[0].m_pVariable->GetDWORD(), c.value);
        break;
    case 'r':
        ASSERT_EQ(pass.GetRenderStates().size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(pass.GetRenderStates()[0].m_State), c.state);
        EXPECT_EQ(pass.GetRenderStates()[0].m_pVariable->GetDWORD(), c.value);
        break;
    default:
        EXPECT_EQ(records, 0u);
    }
}

const char* const s_StageNames =
    "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, BUMPENVMAT01, "
    "BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
    "TEXTURETRANSFORMFLAGS";

// Worked values: ColorOp is state 1 and Modulate2x is 5, names matching without regard to case.
// COUNT1|PROJECTED is 1 + 256 = 257. 0.5 is 0x3F000000, and 0x10 reads as 16. "COUNT1 | PROJECTED"
// fails because only the unspaced combinations are table names. AlphaBlendEnable takes only TRUE
// or FALSE, not 1.
const TStateCase s_StateCases[] = {
    {"ColorOp Modulate2x", "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate2x\"/></Stage>", 't', 1, 5, ""},
    {"Constant is not a stage state", "<Stage><TextureStageState State=\"Constant\" Value=\"0\"/></Stage>", 'n', 0, 0,
     "Error: Find: Constant; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, "
     "BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, "
     "TEXCOORDINDEX, TEXTURETRANSFORMFLAGS."},
    {"TexCoordIndex camera reflection",
     "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"CameraSpaceReflectionVector\"/></Stage>", 't', 11,
     0x30000, ""},
    {"TexCoordIndex number", "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"1\"/></Stage>", 't', 11, 1, ""},
    {"TexCoordIndex neither", "<Stage><TextureStageState State=\"TexCoordIndex\" Value=\"Sphere\"/></Stage>", 'n', 0,
     0,
     "Error: Find: Sphere; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
     "CAMERASPACEREFLECTIONVECTOR."},
    {"TextureTransformFlags Count3", "<Stage><TextureStageState State=\"TextureTransformFlags\" Value=\"Count3\"/></Stage>",
     't', 24, 3, ""},
    {"COUNT1 or PROJECTED", "<Stage><TextureStageState State=\"TextureTransformFlags\" Value=\"COUNT1|PROJECTED\"/></Stage>",
     't', 24, 257, ""},
    {"spaced combination fails",
     "<Stage><TextureStageState State=\"TextureTransformFlags\" Value=\"COUNT1 | PROJECTED\"/></Stage>", 'n', 0, 0,
     "Error: Find: COUNT1 | PROJECTED; expected: COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, "
     "COUNT3|PROJECTED, COUNT4, COUNT4|PROJECTED, DISABLE, PROJECTED."},
    {"BumpEnvMat float", "<Stage><TextureStageState State=\"BumpEnvMat00\" Value=\"0.5\"/></Stage>", 't', 7,
     0x3F000000, ""},
    {"missing State attribute", "<Stage><TextureStageState Value=\"Modulate\"/></Stage>", 'n', 0, 0,
     "Error: Find: ; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
     "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
     "TEXTURETRANSFORMFLAGS."},
    {"missing Value attribute", "<Stage><TextureStageState State=\"ColorOp\"/></Stage>", 'n', 0, 0,
     "Error: Find: ; expected: ADD, ADDSIGNED, ADDSIGNED2X, ADDSMOOTH, BLENDCURRENTALPHA, BLENDDIFFUSEALPHA, "
     "BLENDFACTORALPHA, BLENDTEXTUREALPHA, BLENDTEXTUREALPHAPM, BUMPENVMAP, BUMPENVMAPLUMINANCE, DISABLE, DOTPRODUCT3, "
     "LERP, MODULATE, MODULATE2X, MODULATE4X, MODULATEALPHAADDCOLOR, MODULATECOLORADDALPHA, MODULATEINVALPHAADDCOLOR, "
     "MODULATEINVCOLORADDALPHA, MULTIPLYADD, PREMODULATE, SELECTARG1, SELECTARG2, SUBTRACT."},
    {"attribute names are exact", "<Stage><TextureStageState state=\"ColorOp\" Value=\"Modulate\"/></Stage>", 'n', 0, 0,
     "Error: Find: ; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
     "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, RESULTARG, TEXCOORDINDEX, "
     "TEXTURETRANSFORMFLAGS."},
    {"AlphaBlendEnable True", "<RenderState State=\"AlphaBlendEnable\" Value=\"True\"/>", 'r', 27, 1, ""},
    {"AlphaBlendEnable 1 fails", "<RenderState State=\"AlphaBlendEnable\" Value=\"1\"/>", 'n', 0, 0,
     "Error: Find: 1; expected: TRUE or FALSE."},
    {"DepthBias float bits", "<RenderState State=\"DepthBias\" Value=\"-0.0001\"/>", 'r', 195, 0xB8D1B717, ""},
    {"Wrap0 1", "<RenderState State=\"WRAP0\" Value=\"1\"/>", 'r', 128, 1, ""},
    {"TextureFactor keeps 32 bits", "<RenderState State=\"TextureFactor\" Value=\"0x80808080\"/>", 'r', 60,
     0x80808080, ""},
    {"FogStart not a float", "<RenderState State=\"FogStart\" Value=\"far\"/>", 'n', 0, 0,
     "Error: Find: far; expected: float number."},
    {"AlphaRef not a number", "<RenderState State=\"AlphaRef\" Value=\"half\"/>", 'n', 0, 0,
     "Error: Find: half; expected: dec or hex number."},
    {"CullMode None", "<RenderState State=\"CullMode\" Value=\"None\"/>", 'r', 22, 1, ""},
    {"underscored name fails", "<RenderState State=\"POINTSIZE_MIN\" Value=\"1.0\"/>", 'n', 0, 0, nullptr},
    {"AddressU Clamp in stage 0", "<Stage><SamplerState State=\"AddressU\" Value=\"Clamp\"/></Stage>", 's', 1, 3, ""},
    {"MaxAnisotropy number", "<Stage><SamplerState State=\"MaxAnisotropy\" Value=\"0x10\"/></Stage>", 's', 10, 16, ""},
    {"Transform World fails", "<Transform State=\"World\" Value=\"Variable:WorldMatrix\"/>", 'n', 0, 0,
     "Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, "
     "TEXTURE7, VIEW\n"},
    {"Transform constant fails", "<Transform State=\"Texture0\" Value=\"0\"/>", 'n', 0, 0,
     "Transformation value must be variable\n"},
    {"stage texture constant warns", "<Stage><Texture Value=\"0\"/></Stage>", 'n', 0, 0,
     "Warning: Texture value is not a variable(\"0\")."},
};

// The underscored render-state message lists all 69 names; check its start.
TEST(EffectKeywordsTest, UnderscoredRenderStateNameFails)
{
    const EffectsTest::TLoaded loaded = LoadPass("<RenderState State=\"POINTSIZE_MIN\" Value=\"1.0\"/>");
    ASSERT_EQ(loaded.messages.size(), 1u);
    // Checks the message's start, not its whole text, since the message lists every render-state
    // name.
    EXPECT_EQ(loaded.messages[0].rfind("Error: Find: POINTSIZE_MIN; expected: ALPHABLENDENABLE, ALPHAFUNC, ", 0), 0u);
    // The names are in byte order, so POINTSIZEMAX comes before POINTSIZEMIN.
    EXPECT_NE(loaded.messages[0].find(", POINTSIZEMAX, POINTSIZEMIN, "), std::string::npos);
    EXPECT_EQ(loaded.messages[0].back(), '.');
}

// Drops the cases whose message is null; the POINTSIZE_MIN case is checked by the test above
// instead.
std::vector<TStateCase> StateCasesWithMessages()
{
    std::vector<TStateCase> cases;
    for (const TStateCase& c : s_StateCases)
        if (c.message)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, CEffectStateTest, testing::ValuesIn(StateCasesWithMessages()),
                         EffectsTest::CaseName<TStateCase>);

TEST(EffectKeywordsTest, VariableValuesBindTechniqueVariables)
{
    // The first, empty Stage makes the second one stage 1, so its sampler state and texture are
    // recorded for stage 1.
    const EffectsTest::TLoaded loaded =
        LoadPass("<Stage/><Stage><SamplerState State=\"AddressU\" Value=\"Variable:DiffuseAddressU\"/>"
                 "<Texture Value=\"variable:Diffuse\"/></Stage>"
                 "<Transform State=\"Texture1\" Value=\"Variable:TextureMatrix\"/>"
                 "<RenderState State=\"TextureFactor\" Value=\"Variable:Factor\"/>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    const Technique& technique = loaded.effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(pass.GetSamplerStates().size(), 1u);
    EXPECT_EQ(pass.GetSamplerStates()[0].m_Sampler, 1u);
    EXPECT_EQ(pass.GetSamplerStates()[0].m_pVariable->GetName(), "DiffuseAddressU");
    ASSERT_EQ(pass.GetTextures().size(), 1u);
    EXPECT_EQ(pass.GetTextures()[0].m_Stage, 1u);
    // The pass texture must point to the very variable object the technique holds under "Diffuse",
    // read through the lower-case "variable:" prefix.
    EXPECT_EQ(pass.GetTextures()[0].m_pVariable, technique.GetVariables().at("Diffuse").m_pVariable);
    ASSERT_EQ(pass.GetTransforms().size(), 1u);
    // Texture1 is stored as 17, the Direct3D 9 transform value for D3DTS_TEXTURE1.
    EXPECT_EQ(static_cast<int>(pass.GetTransforms()[0].m_Type), 17);
    // Each variable a state refers to must be marked as used in pass 0.
    for (const char* name : {"DiffuseAddressU", "Diffuse", "TextureMatrix", "Factor"})
        EXPECT_TRUE(technique.IsVariableUsedInPass(name, 0)) << name;
}
}  // namespace
