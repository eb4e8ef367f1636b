// Effect documents with shaders, loaded on the real device (through the
// counting proxy) and drawn.
#include <string>
#include <vector>

#include "EffectDocumentTestSupport.h"
#include "EffectsDeviceTest.h"

using EffectsTest::JoinMessages;
using EffectsTest::LoadDocument;

namespace
{
// The fixture adds nothing to CEffectsDeviceTest; the tests here use its proxy device (`FailNext`,
// `GetCount`) and `DrawQuad` under their own suite name.
class CEffectShaderDeviceTest : public CEffectsDeviceTest
{
};

// Two streams: position, normal and two texture coordinates in the first,
// tangent and binormal in the second.
const char* const s_BumpDeclaration =
    "<Declaration><Stream>"
    "<Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"POSITION\"/>"
    "<Register Number=\"3\" Type=\"float3\" Semantics=\"NORMAL\"/>"
    "<Register Number=\"7\" Type=\"FLOAT2\" Semantics=\"Texcoord\"/>"
    "<Register Number=\"8\" Type=\"FLOAT2\" Semantics=\"TEXCOORD\"/>"
    "</Stream><Stream>"
    "<Register Number=\"1\" Type=\"FLOAT4\" Semantics=\"Tangent\"/>"
    "<Register Number=\"2\" Type=\"FLOAT4\" Semantics=\"Binormal\"/>"
    "</Stream></Declaration>";

// The dcl lines declare an input for each of the six registers of s_BumpDeclaration, though only
// v0 and v7 are read. `m4x4` transforms the position by constants c0 to c3, and `mov` passes the
// first texture coordinate through.
const char* const s_VertexAssembly =
    "<Code><![CDATA[vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\ndcl_texcoord1 v8\n"
    "dcl_tangent v1\ndcl_binormal v2\nm4x4 oPos, v0, c0\nmov oT0, v7\n]]></Code>";

// Reads a COM object's reference count without changing it. AddRef raises the count by one, and
// Release lowers it again and returns the new count, which equals the count before the call.
ULONG References(IUnknown* pObject)
{
    pObject->AddRef();
    return pObject->Release();
}

// A vertex shader with both a Declaration and assembled Code must load with no message. It must
// give one variant holding both objects and no match variable.
TEST_F(CEffectShaderDeviceTest, AssembledVertexShaderWithItsDeclaration)
{
    const EffectsTest::TLoaded loaded =
        LoadDocument(std::string("<Effect><Name>Bump</Name><Technique><Pass><VertexShader>") + s_BumpDeclaration +
                     s_VertexAssembly + "</VertexShader></Pass></Technique></Effect>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(pass.GetVertexShaders().size(), 1u);
    const VertexShaderVariant& variant = pass.GetVertexShaders()[0];
    ASSERT_NE(variant.m_pShader, nullptr);
    ASSERT_NE(variant.m_pDeclaration, nullptr);
    EXPECT_EQ(variant.m_pMatchVariable, nullptr);
    // The Tangent and Binormal registers of the second stream make the pass report tangent use and
    // binormal usage.
    EXPECT_TRUE(pass.UsesTangents());
    EXPECT_TRUE(pass.GetDeclarationUsage(UsageBinormal));

    // `count` is in and out: it starts at the array's capacity, and GetDeclaration writes back the
    // element count including the D3DDECL_END terminator, so six registers give 7.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_EQ(variant.m_pDeclaration->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, 7u);
    struct TElement
    {
        WORD stream, offset;
        BYTE type, usage, usageIndex;
    };
    // Offsets are packed per stream in document order, not by register number. Stream 0 has FLOAT3
    // at 0, FLOAT3 at 12 (0+12), FLOAT2 at 24 and FLOAT2 at 32; stream 1 has FLOAT4 at 0 and 16.
    // The two TEXCOORD entries get usage indices 0 and 1 in order of appearance, and mixed-case
    // types and semantics are accepted.
    const TElement expected[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                 {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                                 {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                 {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
                                 {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
                                 {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BINORMAL, 0}};
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].Stream, expected[i].stream);
        EXPECT_EQ(elements[i].Offset, expected[i].offset);
        EXPECT_EQ(elements[i].Type, expected[i].type);
        EXPECT_EQ(elements[i].Usage, expected[i].usage);
        EXPECT_EQ(elements[i].UsageIndex, expected[i].usageIndex);
    }
    // The seventh element is the terminator, marked by stream 0xFF and type UNUSED.
    EXPECT_EQ(elements[6].Stream, 0xFF);
    EXPECT_EQ(elements[6].Type, D3DDECLTYPE_UNUSED);
}

// The vertex Code has Type "HLSL" and no Profile or Entry, so it relies on the defaults and a
// `main` entry. The pixel Code names both, with a lower-case "hlsl". The HLSL sources refer to the
// Variable constants by name.
TEST_F(CEffectShaderDeviceTest, HlslCompilesWithTheDefaultProfileAndEntry)
{
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<Effect><Name>Water</Name><Technique><Pass>"
        "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjectionMatrix\"/>"
        "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:Tint\"/>"
        "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"POSITION\"/>"
        "</Stream></Declaration><Code Type=\"HLSL\"><![CDATA["
        "struct VSOut { float4 pos : POSITION; float4 colour : COLOR0; };\n"
        "VSOut main(float4 pos : POSITION)\n"
        "{\n"
        "    VSOut result;\n"
        "    result.pos = mul(pos, WorldViewProjectionMatrix);\n"
        "    result.colour = Tint;\n"
        "    return result;\n"
        "}\n]]></Code></VertexShader>"
        "<PixelShaderConstant Type=\"Float4\" Value=\"Variable:Colour\"/>"
        "<PixelShader><Code Type=\"hlsl\" Profile=\"ps_2_0\" Entry=\"Shade\"><![CDATA["
        "float4 Shade() : COLOR { return Colour * 0.5 + 0.25; }\n]]></Code></PixelShader>"
        "</Pass></Technique></Effect>");
    // No message means both sources compiled, since a failed compile reports one message and drops
    // its variant.
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetPass(0).GetVertexShaders().size(), 1u);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetPass(0).GetPixelShaders().size(), 1u);
}

// Each case puts one malformed shader in an otherwise valid pass.
TEST_F(CEffectShaderDeviceTest, CompileFailuresDropOnlyTheVariantWithANonEmptyReport)
{
    struct TCase
    {
        const char* name;
        const char* shader;
        const char* prefix;
    };
    // The pixel shader prefixes end with a newline after the colon; the vertex shader prefix does
    // not.
    const TCase cases[] = {
        {"broken HLSL", "<PixelShader><Code Type=\"HLSL\">float4 main() : COLOR { return undefinedThing; }</Code>"
                        "</PixelShader>",
         "Error in pixel shader: \n"},
        {"broken assembly", "<PixelShader><Code>ps_2_0\nnot_an_instruction r0\n</Code></PixelShader>",
         "Error in pixel shader: \n"},
        {"broken vertex assembly", "<VertexShader><Code>vs.1.1\nmov oPos, nothing\n</Code></VertexShader>",
         "Error in vertex shader: "},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EffectsTest::TLoaded loaded = LoadDocument(
            std::string("<Effect><Name>Broken</Name><Technique><Pass>") + c.shader + "</Pass></Technique></Effect>");
        // Exactly one message per broken shader. The technique and its pass survive, and only the
        // variant is missing.
        ASSERT_EQ(loaded.messages.size(), 1u);
        const std::string& message = loaded.messages[0];
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        // The message must be more than two characters longer than its prefix, so an empty
        // compiler report fails here.
        EXPECT_GT(message.size(), strlen(c.prefix) + 2) << message;
        ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
        // Both variant lists are checked, so each case also proves no variant of the other kind
        // was added.
        EXPECT_TRUE(loaded.effect.GetTechnique(0).GetPass(0).GetPixelShaders().empty());
        EXPECT_TRUE(loaded.effect.GetTechnique(0).GetPass(0).GetVertexShaders().empty());
    }
}

// Wine's HLSL compiler knows no tex2D; Microsoft's does. Either the shader
// compiles, or one message names the profile and the compiler's reason.
TEST_F(CEffectShaderDeviceTest, SamplingHlslPixelShaderCompilesOrFailsCleanly)
{
    // The stage's Texture refers to the variable Diffuse, and the HLSL samples a sampler of the
    // same name.
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<Effect><Name>Sampling</Name><Technique><Pass><Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
        "<PixelShader><Code Type=\"HLSL\"><![CDATA[float4 main(float2 uv : TEXCOORD0) : COLOR\n"
        "{ return tex2D(Diffuse, uv); }\n]]></Code></PixelShader></Pass></Technique></Effect>");
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
    // Both outcomes are accepted: success must give exactly one variant.
    if (loaded.messages.empty())
    {
        EXPECT_EQ(pass.GetPixelShaders().size(), 1u);
        return;
    }
    ASSERT_EQ(loaded.messages.size(), 1u);
    // On failure the report starts with the prefix and then "ps_2_0: ", the profile used when no
    // Profile attribute is given, and it must quote tex2D.
    EXPECT_EQ(loaded.messages[0].rfind("Error in pixel shader: \nps_2_0: ", 0), 0u) << loaded.messages[0];
    EXPECT_NE(loaded.messages[0].find("tex2D"), std::string::npos) << loaded.messages[0];
    EXPECT_TRUE(pass.GetPixelShaders().empty());
}

// Eight pixel shaders each match SpecularPow against one of the values 3 to 10, and only the first
// gives a Default of 3.
TEST_F(CEffectShaderDeviceTest, EightMatchVariantsLeaveTheDefault)
{
    std::string shaders;
    // For power 5 this appends `<Match Value="Variable:SpecularPow" Equal="5"/>` and `def c0, 0.5,
    // 0, 0, 1`; power 10 gives "0.10". Each variant therefore writes a distinct constant colour.
    for (int power = 3; power <= 10; ++power)
        shaders += "<PixelShader><Match Value=\"Variable:SpecularPow\" Equal=\"" + std::to_string(power) + "\"" +
                   (power == 3 ? " Default=\"3\"" : "") + "/><Code>ps_2_0\ndef c0, 0." + std::to_string(power) +
                   ", 0, 0, 1\nmov oC0, c0\n</Code></PixelShader>";
    const EffectsTest::TLoaded loaded =
        LoadDocument("<Effect><Name>Specular</Name><Technique><Pass>" + shaders + "</Pass></Technique></Effect>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    const Technique& technique = loaded.effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    // All eight variants are kept, in document order.
    ASSERT_EQ(pass.GetPixelShaders().size(), 8u);
    // The Match creates a DWORD variable in the technique's table, set to the first shader's
    // Default value.
    const EffectVariablePtr power = technique.GetVariables().at("SpecularPow").m_pVariable;
    EXPECT_EQ(power->GetType(), TVDWORD);
    EXPECT_EQ(power->GetDWORD(), 3u);
    for (size_t i = 0; i < 8; ++i)
    {
        // Variant i holds match value 3+i and points to the very same variable object, so one
        // variable selects among all eight.
        EXPECT_EQ(pass.GetPixelShaders()[i].m_MatchValue, 3u + i);
        EXPECT_EQ(pass.GetPixelShaders()[i].m_pMatchVariable, power);
    }
}

// The same document is loaded twice: once with an empty later pass as the baseline, and once with
// two Links in it.
TEST_F(CEffectShaderDeviceTest, LinkSharesTheNamedShaderWithOneMoreReference)
{
    const std::string named = std::string("<VertexShader Name=\"BumpVS\">") + s_BumpDeclaration + s_VertexAssembly +
                              "</VertexShader>";
    const auto load = [&](const char* laterPass) {
        return LoadDocument("<Effect><Name>Link</Name><Technique><Pass>" + named + "</Pass></Technique>"
                            "<Technique><Pass>" + std::string(laterPass) + "</Pass></Technique></Effect>");
    };
    const EffectsTest::TLoaded plain = load("");
    // "BumpVS" resolves, but "bumpvs" does not: it gives one message and no variant, so the later
    // pass ends with exactly one variant.
    const EffectsTest::TLoaded linked = load("<VertexShader Link=\"BumpVS\"/><VertexShader Link=\"bumpvs\"/>");
    EXPECT_EQ(JoinMessages(linked.messages), "Can't find link to vertex shader bumpvs\n|");
    ASSERT_EQ(linked.effect.GetTechniqueCount(), 2u);
    const VertexShaderVariant& original = linked.effect.GetTechnique(0).GetPass(0).GetVertexShaders().at(0);
    const Pass& later = linked.effect.GetTechnique(1).GetPass(0);
    ASSERT_EQ(later.GetVertexShaders().size(), 1u);
    // The linked variant shares the named shader's objects rather than creating new ones, and the
    // later pass inherits tangent use from the shared declaration.
    EXPECT_EQ(later.GetVertexShaders()[0].m_pShader, original.m_pShader);
    EXPECT_EQ(later.GetVertexShaders()[0].m_pDeclaration, original.m_pDeclaration);
    EXPECT_TRUE(later.UsesTangents());

    const VertexShaderVariant& plainVariant = plain.effect.GetTechnique(0).GetPass(0).GetVertexShaders().at(0);
    // Both loads are alive while the counts are read. Each shared object has exactly one more
    // reference than in the plain load, for the one extra variant holding it.
    EXPECT_EQ(References(original.m_pShader), References(plainVariant.m_pShader) + 1);
    EXPECT_EQ(References(original.m_pDeclaration), References(plainVariant.m_pDeclaration) + 1);
}

// A technique dropped after it named a shader: the table's own reference
// keeps the shader alive for a later Link.
TEST_F(CEffectShaderDeviceTest, LinkToAShaderOfADroppedTechniqueStaysValid)
{
    // The first technique is Disabled and so dropped, leaving one technique. Its named shader
    // "Red" must still resolve from the second technique.
    const EffectsTest::TLoaded loaded = LoadDocument(
        "<Effect><Name>Dropped</Name><Technique><Pass><PixelShader Name=\"Red\"><Code>ps_2_0\ndef c0, 1, 0, 0, 1\n"
        "mov oC0, c0\n</Code></PixelShader></Pass><Disabled/></Technique>"
        "<Technique><Pass><PixelShader Link=\"Red\"/></Pass></Technique></Effect>");
    EXPECT_TRUE(loaded.messages.empty()) << JoinMessages(loaded.messages);
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 1u);
    const Pass& pass = loaded.effect.GetTechnique(0).GetPass(0);
    ASSERT_EQ(pass.GetPixelShaders().size(), 1u);
    // After loading, the linked shader has a count of 1, so nothing from the dropped technique or
    // from the naming still holds a reference.
    EXPECT_EQ(References(pass.GetPixelShaders()[0].m_pShader), 1u);
}

TEST_F(CEffectShaderDeviceTest, FailedCreationDropsOnlyItsTechnique)
{
    // The proxy fails the next CreatePixelShader call with E_OUTOFMEMORY. Technique One's empty
    // Pass makes no call, so Two's shader takes the failure and Three's is created normally.
    m_pDevice->FailNext(ED3DCall::CreatePixelShader, E_OUTOFMEMORY);
    const char* const shader = "<PixelShader><Code>ps_2_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n</Code></PixelShader>";
    const EffectsTest::TLoaded loaded =
        LoadDocument(std::string("<Effect><Name>Three</Name><Technique><Name>One</Name><Pass/></Technique>") +
                     "<Technique><Name>Two</Name><Pass>" + shader + "</Pass></Technique>" +
                     "<Technique><Name>Three</Name><Pass>" + shader + "</Pass></Technique></Effect>");
    // The message names the effect and the HRESULT. Only Two is dropped, and One and Three stay in
    // order.
    EXPECT_EQ(JoinMessages(loaded.messages), "Effect Three: Failed to create pixel shader: E_OUTOFMEMORY\n|");
    ASSERT_EQ(loaded.effect.GetTechniqueCount(), 2u);
    EXPECT_EQ(loaded.effect.GetTechnique(0).GetName(), "One");
    EXPECT_EQ(loaded.effect.GetTechnique(1).GetName(), "Three");
    EXPECT_EQ(loaded.effect.GetTechnique(1).GetPass(0).GetPixelShaders().size(), 1u);

    // Without a Declaration the device is never handed an element array.
    const unsigned before = m_pDevice->GetCount(ED3DCall::CreateVertexDeclaration);
    // A vertex shader without a Declaration is reported as D3DERR_INVALIDCALL with no
    // CreateVertexDeclaration call reaching the proxy. Its only technique is dropped, leaving
    // none.
    const EffectsTest::TLoaded undeclared = LoadDocument(
        "<Effect><Name>NoDecl</Name><Technique><Pass><VertexShader><Code>vs.1.1\ndcl_position v0\nmov oPos, v0\n"
        "</Code></VertexShader></Pass></Technique></Effect>");
    EXPECT_EQ(JoinMessages(undeclared.messages), "Effect NoDecl: Failed to create vertex declaration: D3DERR_INVALIDCALL\n|");
    EXPECT_EQ(undeclared.effect.GetTechniqueCount(), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexDeclaration), before);
}

TEST_F(CEffectShaderDeviceTest, LoadedPassesDrawTheirColours)
{
    // Fixed function only: stage 0 selects the texture factor, stage 1 is disabled and lighting is
    // off. The drawn centre pixel is the factor with its alpha masked, so 0xFF20C040 reads
    // 0x20C040.
    const EffectsTest::TLoaded fixed = LoadDocument(
        "<Effect><Name>Fixed</Name><Technique><Pass>"
        "<RenderState State=\"TextureFactor\" Value=\"0xFF20C040\"/><RenderState State=\"Lighting\" Value=\"False\"/>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"SelectArg1\"/>"
        "<TextureStageState State=\"ColorArg1\" Value=\"TFactor\"/></Stage>"
        "<Stage><TextureStageState State=\"ColorOp\" Value=\"Disable\"/></Stage>"
        "</Pass></Technique></Effect>");
    ASSERT_TRUE(fixed.messages.empty()) << JoinMessages(fixed.messages);
    // Apply binds the pass's states before DrawQuad, which itself only resets the vertex shader
    // and FVF.
    fixed.effect.GetTechnique(0).GetPass(0).Apply();
    EXPECT_EQ(DrawQuad(), 0x20C040u);

    // Register c1 is set to (0, 0.5, 1, 1) as red, green, blue and alpha, and the shader copies it
    // to the output colour.
    const EffectsTest::TLoaded assembled = LoadDocument(
        "<Effect><Name>Assembled</Name><Technique><Pass>"
        "<PixelShaderConstant Type=\"Float4\" Register=\"1\" Value=\"(0, 0.5, 1, 1)\"/>"
        "<PixelShader><Code>ps_2_0\nmov oC0, c1\n</Code></PixelShader>"
        "</Pass></Technique></Effect>");
    ASSERT_TRUE(assembled.messages.empty()) << JoinMessages(assembled.messages);
    assembled.effect.GetTechnique(0).GetPass(0).Apply();
    const uint32_t colour = DrawQuad();
    // DrawQuad returns 0x00RRGGBB. Blue 1.0 gives 0xFF in the low byte, green 0.5 lands near 128
    // (within 2 for rounding), and red 0 plus the masked alpha leave the top bits zero.
    EXPECT_EQ(colour & 0xFF, 0xFFu);
    EXPECT_NEAR(static_cast<int>((colour >> 8) & 0xFF), 128, 2);
    EXPECT_EQ(colour >> 16, 0u);
}
}  // namespace
