// The effect library on the real device: every effect file loads (meta
// effects expanded with the values they read and compiled), and the effects
// the woodland draws with give the expected pixels.
#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EffectDocumentTestSupport.h"
#include "EffectsDeviceTest.h"
#include "Effects/EffectXmlLoader.h"
#include "Engine/EffectManager.h"
#include "Graphics/StateManager.h"
#include "TestSupport/LogCapture.h"
#include "Utils/MetaStorage.h"

namespace
{
// Destroys the manager singleton before and after each test, so every test starts from a fresh
// manager; the textures it made are released after the manager is gone.
class CEffectLibraryDeviceTest : public CEffectsDeviceTest
{
protected:
    void SetUp() override
    {
        CEffectsDeviceTest::SetUp();
        EffectManager::DestroyInstance();
    }
    void TearDown() override
    {
        EffectManager::DestroyInstance();
        for (IDirect3DTexture9* pTexture : m_Textures)
            pTexture->Release();
        CEffectsDeviceTest::TearDown();
    }
    // GetInstance creates a manager when none exists, so this returns one even after
    // DestroyInstance.
    static EffectManager* Manager() { return EffectManager::GetInstance(Storage::GetMainStorage()); }

    // A 2x2 texture of one colour.
    IDirect3DTexture9* SolidTexture(D3DCOLOR colour)
    {
        IDirect3DTexture9* pTexture = nullptr;
        // One mip level in the managed pool, so the texture can be locked and filled directly.
        if (FAILED(m_pRealDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
        {
            ADD_FAILURE() << "cannot create a texture";
            return nullptr;
        }
        D3DLOCKED_RECT locked;
        pTexture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 2; ++y)
        {
            // Rows are Pitch bytes apart, which can be more than the width times four.
            DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            pRow[0] = pRow[1] = colour;
        }
        pTexture->UnlockRect(0);
        m_Textures.push_back(pTexture);
        return pTexture;
    }

    // Binds a map's six variables as a material would.
    static void BindMap(Technique& technique, const std::string& map, IDirect3DTexture9* pTexture, DWORD set)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        technique.SetTexture(map, pTexture);
        technique.SetDWORD(map + "TexCoordIndex", set);
        technique.SetDWORD(map + "TransformFlags", D3DTTFF_DISABLE);
        technique.SetDWORD(map + "AddressU", D3DTADDRESS_CLAMP);
        technique.SetDWORD(map + "AddressV", D3DTADDRESS_CLAMP);
        technique.SetMatrix(map + "TransformMatrix", identity);
    }

    // Clears to black and draws a screen-filling quad at depth z with two
    // texture sets and no vertex colour; returns the centre pixel.
    uint32_t DrawTexturedQuad(float z)
    {
        struct TVertex
        {
            float x, y, z, rhw, u0, v0, u1, v1;
        };
        const float w = static_cast<float>(CD3DTestDevice::Width);
        const float h = static_cast<float>(CD3DTestDevice::Height);
        // Pretransformed corners offset by half a pixel so that texels fall on pixel centres, in
        // strip order: top-left, top-right, bottom-left, bottom-right.
        const TVertex quad[4] = {{-0.5f, -0.5f, z, 1, 0, 0, 0, 0},
                                 {w - 0.5f, -0.5f, z, 1, 1, 0, 1, 0},
                                 {-0.5f, h - 0.5f, z, 1, 0, 1, 0, 1},
                                 {w - 0.5f, h - 0.5f, z, 1, 1, 1, 1, 1}};
        // Depth testing and culling are turned off and any pixel shader is removed, so only the
        // bound stages decide the colour.
        m_pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pRealDevice->SetPixelShader(nullptr);
        return DrawStrip(D3DFVF_XYZRHW | D3DFVF_TEX2, quad, sizeof(TVertex));
    }

    // The first technique of the effect the woodland's maps choose.
    Technique ChosenTechnique(const std::vector<std::string>& maps)
    {
        // Returns a copy of the first technique, so the bindings a test makes do not reach the
        // manager's effect; it returns an empty Technique when no effect is found.
        Effect* pEffect = Manager()->FindEffect(maps, "Basic.*");
        if (!pEffect || pEffect->GetTechniqueCount() == 0)
        {
            ADD_FAILURE() << "no effect";
            return Technique();
        }
        return pEffect->GetTechnique(0);
    }

private:
    std::vector<IDirect3DTexture9*> m_Textures;
};

// Within one step of rounding per channel.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected)
{
    // Compares only the low 24 bits (blue, green and red) and ignores alpha, allowing 2 per
    // channel: 0x7FC142 is near 0x80C040.
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if (a - e > 2 || e - a > 2)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Whether this platform's HLSL compiler can sample a texture (Wine 8's cannot).
bool HlslSamplesTextures()
{
    // sizeof minus 1 leaves the terminating NUL out of the source length.
    const char source[] = "sampler s : register(s0);\nfloat4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s, t); }\n";
    ID3DXBuffer* pCode = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    const HRESULT hr =
        D3DXCompileShader(source, sizeof(source) - 1, nullptr, nullptr, "main", "ps_2_0", 0, &pCode, &pErrors, nullptr);
    // An error text longer than one byte counts as failure even when the compile call succeeded.
    const bool bErrors = pErrors && pErrors->GetBufferSize() > 1;
    if (pCode)
        pCode->Release();
    if (pErrors)
        pErrors->Release();
    return SUCCEEDED(hr) && !bErrors;
}

bool IsHlslFile(const std::string& name)
{
    // 11 is the length of "MATDIFFMIX_", so this is a prefix test.
    return name.compare(0, 11, "MATDIFFMIX_") == 0 || name == "WATERDEPTH.XML";
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// Every technique needs at least one pass, every vertex variant needs both a shader and a
// declaration, and every pixel variant needs a shader.
void ExpectShadersCreated(const Effect& effect)
{
    for (size_t t = 0; t < effect.GetTechniqueCount(); ++t)
    {
        const Technique& technique = effect.GetTechnique(t);
        EXPECT_GT(technique.GetPassCount(), 0u) << technique.GetName();
        for (uint32_t p = 0; p < technique.GetPassCount(); ++p)
        {
            for (const VertexShaderVariant& variant : technique.GetPass(p).GetVertexShaders())
            {
                EXPECT_NE(variant.m_pShader, nullptr);
                EXPECT_NE(variant.m_pDeclaration, nullptr);
            }
            for (const PixelShaderVariant& variant : technique.GetPass(p).GetPixelShaders())
                EXPECT_NE(variant.m_pShader, nullptr);
        }
    }
}

// Expands a meta effect's copy with the values its blocks read: texture sets
// 0 (diffuse, bump) and 1 (light), the given mix type and index.
Effect ExpandMeta(const Effect& effect, int32_t mixType, int32_t mixIndex, CLogCapture* pLog)
{
    // Works on a copy, so the effect passed in keeps its meta text unchanged.
    Effect copy = effect;
    copy.GetMetaText().Split();
    std::map<std::string, int32_t> values = {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0},
                                             {"LightTexCoordIndex", 1},    {"EnvironmentAlphaTexCoordIndex", 0},
                                             {"MatDiffMixType", mixType},  {"MatDiffMixIndex", mixIndex}};
    LuaVariableMap map;
    // With an empty map, Update returns every name the blocks read; each is bound to its entry in
    // values, whose addresses stay put because std::map nodes do not move.
    LuaVariableNames missing = copy.GetMetaText().Update(map);
    for (const std::string& name : missing)
    {
        EXPECT_TRUE(values.count(name)) << "unexpected variable " << name;
        // An unexpected name is still bound, to a new zero entry, after the failure has been
        // reported.
        map[name] = &values[name];
    }
    // The second Update must find every name bound, and the log must hold no error before
    // compiling.
    missing = copy.GetMetaText().Update(map);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(pLog->FindLineStarting("Error"), -1) << pLog->GetText();
    copy.CompileMetaText();
    return copy;
}
}  // namespace

TEST_F(CEffectLibraryDeviceTest, EveryEffectFileLoads)
{
    const bool bHlslSamples = HlslSamplesTextures();
    if (!bHlslSamples)
        std::printf("Platform limit: this HLSL compiler cannot sample textures; the HLSL pixel shaders of "
                    "the MATDIFFMIX_ files and WATERDEPTH.XML are checked to fail cleanly\n");
    Manager()->LoadEffectFiles();
    const auto& index = Manager()->GetIndex();
    // The library holds 36 effect files, and 9 of them are meta effects.
    ASSERT_EQ(index.size(), 36u);
    size_t metaCount = 0;
    for (const auto& pFile : index)
    {
        const std::string& name = pFile->GetFileName();
        SCOPED_TRACE(name);
        CLogCapture log;
        std::shared_ptr<Effect> pEffect = pFile->GetEffect();
        EXPECT_EQ(pEffect->GetName(), pFile->GetName());
        const std::vector<std::string> lines = log.GetLines();
        const size_t pixelFailures = CountStarting(lines, "Error in pixel shader");
        if (!pEffect->IsMetaEffect())
        {
            // EMPTY.XML must give exactly its heading line and the warning about its constant
            // texture.
            if (name == "EMPTY.XML")
            {
                EXPECT_EQ(lines, (std::vector<std::string>{"Messages on load effect file EMPTY.XML:",
                                                          "Warning: Texture value is not a variable(\"0\")."}));
            }
            else if (IsHlslFile(name) && !bHlslSamples)
            {
                EXPECT_EQ(pixelFailures, 1u) << log.GetText();
                EXPECT_EQ(CountStarting(lines, "Error in vertex shader"), 0u) << log.GetText();
            }
            else
                EXPECT_TRUE(lines.empty()) << log.GetText();
            EXPECT_GT(pEffect->GetTechniqueCount(), 0u);
            ExpectShadersCreated(*pEffect);
            continue;
        }
        ++metaCount;
        EXPECT_TRUE(lines.empty()) << log.GetText();
        EXPECT_EQ(pEffect->GetTechniqueCount(), 0u);
        const bool bMix = name.compare(0, 11, "MATDIFFMIX_") == 0;
        // MATDIFFMIX_ meta effects are expanded for mix types 1 to 5 and indices 0 and 1, ten
        // times in all; other meta effects are expanded once, with type 1 and index 0.
        for (int32_t type = 1; type <= (bMix ? 5 : 1); ++type)
        {
            for (int32_t mixIndex = 0; mixIndex <= (bMix ? 1 : 0); ++mixIndex)
            {
                // The trace reads as type and index together, e.g. 31 for type 3, index 1.
                SCOPED_TRACE(type * 10 + mixIndex);
                CLogCapture compileLog;
                const Effect compiled = ExpandMeta(*pEffect, type, mixIndex, &compileLog);
                EXPECT_TRUE(compiled.IsCompiled());
                ASSERT_GT(compiled.GetTechniqueCount(), 0u);
                ExpectShadersCreated(compiled);
                const std::vector<std::string> compileLines = compileLog.GetLines();
                if (bMix && !bHlslSamples)
                {
                    // The pixel shader is dropped with one message; the
                    // technique, its pass and its vertex shader stay.
                    EXPECT_EQ(CountStarting(compileLines, "Error in pixel shader"), 1u) << compileLog.GetText();
                    EXPECT_EQ(CountStarting(compileLines, "Error in vertex shader"), 0u) << compileLog.GetText();
                    const Pass& pass = compiled.GetTechnique(0).GetPass(0);
                    EXPECT_EQ(pass.GetVertexShaders().size(), 1u);
                    EXPECT_TRUE(pass.GetPixelShaders().empty());
                }
                else
                    EXPECT_TRUE(compileLines.empty()) << compileLog.GetText();
            }
        }
    }
    EXPECT_EQ(metaCount, 9u);
}

TEST_F(CEffectLibraryDeviceTest, TheLibrarysSpecialFiles)
{
    // Four of the five NoBump passes: the last one is disabled.
    Effect* pRefraction = Manager()->FindEffect({"Diffuse", "Bump", "Environment", "Alpha"}, "Basic.*");
    ASSERT_NE(pRefraction, nullptr);
    ASSERT_EQ(pRefraction->GetTechniqueCount(), 1u);
    EXPECT_EQ(pRefraction->GetTechnique(0).GetName(), "NoBump");
    EXPECT_EQ(pRefraction->GetTechnique(0).GetPassCount(), 4u);

    // Eight specular-power variants, the power defaulting to 3.
    Effect* pSpecular = Manager()->FindEffect({"Diffuse", "Bump", "Specular"}, "Basic.*");
    ASSERT_NE(pSpecular, nullptr);
    Technique& omni = pSpecular->GetTechnique(0);
    EXPECT_EQ(omni.GetName(), "OmniPass");
    ASSERT_EQ(omni.GetPassCount(), 2u);
    EXPECT_EQ(omni.GetPass(1).GetPixelShaders().size(), 8u);
    // SpecularPow must be a DWORD variable holding 3.
    EffectVariablePtr pPower = omni.GetVariable("SpecularPow");
    EXPECT_EQ(pPower->GetType(), TVDWORD);
    EXPECT_EQ(pPower->GetDWORD(), 3u);

    // The linked vertex shader: the same objects, one reference more each.
    Effect* pLinked =
        Manager()->FindEffect({"Diffuse", "Light", "Specular", "Environment", "Bump"}, "Basic.*");
    ASSERT_NE(pLinked, nullptr);
    const Technique& linked = pLinked->GetTechnique(0);
    ASSERT_EQ(linked.GetPassCount(), 2u);
    ASSERT_EQ(linked.GetPass(0).GetVertexShaders().size(), 1u);
    ASSERT_EQ(linked.GetPass(1).GetVertexShaders().size(), 1u);
    const VertexShaderVariant& first = linked.GetPass(0).GetVertexShaders()[0];
    const VertexShaderVariant& second = linked.GetPass(1).GetVertexShaders()[0];
    EXPECT_EQ(first.m_pShader, second.m_pShader);
    EXPECT_EQ(first.m_pDeclaration, second.m_pDeclaration);
    // Each of the two passes refers to the same shader, so copying the technique adds two
    // references, and the copy going out of scope takes them back.
    const ULONG shaderRefs = CD3DTestDevice::GetRefCount(first.m_pShader);
    {
        const Technique copy = linked;
        EXPECT_EQ(CD3DTestDevice::GetRefCount(first.m_pShader), shaderRefs + 2);
    }
    EXPECT_EQ(CD3DTestDevice::GetRefCount(first.m_pShader), shaderRefs);
}

TEST_F(CEffectLibraryDeviceTest, MatDiffMixRegisterHeaders)
{
    Effect* pEffect = Manager()->FindEffect({"Diffuse"}, "MatDiffMix.*");
    ASSERT_NE(pEffect, nullptr);
    CLogCapture log;
    Effect copy = ExpandMeta(*pEffect, 2, 0, &log);
    // The expanded text must call the overlay blend and define its function.
    const std::string output = copy.GetMetaText().GetOutputText();
    EXPECT_NE(output.find("BlendOverlay(diffuse.rgb, MaterialDiffuse.rgb)"), std::string::npos);
    EXPECT_NE(output.find("float3 BlendOverlay(float3 base, float3 layer)"), std::string::npos);

    Effect scratch;
    EffectXmlLoader loader;
    // Parsing the expanded text into a scratch effect leaves its last pass's registers in the
    // loader for the header checks.
    loader.ParseEffectText(output.c_str(), output.size(), &scratch);
    // Each matrix takes four registers, so the constants fall at c0, c4 and c8, and the next
    // float4 at c9.
    EXPECT_EQ(EffectXmlLoaderTestAccess::VertexHeader(loader, "CODE"),
              "float4x4 WorldViewProjectionMatrix : register(c0);\n"
              "float4x4 WorldMatrix : register(c4);\n"
              "float4 EyePosition : register(c8);\n"
              "float4 FogDensity : register(c9);\n"
              "CODE");
    EXPECT_EQ(EffectXmlLoaderTestAccess::PixelHeader(loader, "CODE"),
              "sampler Diffuse : register(s0);\n\nfloat4 MaterialDiffuse : register(c0);\n\nCODE");
}

TEST_F(CEffectLibraryDeviceTest, TheWoodlandEffectsDrawTheirMaps)
{
    // 0xFF80C040 is red 0x80, green 0xC0 and blue 0x40, fully opaque.
    IDirect3DTexture9* pDiffuse = SolidTexture(0xFF80C040);
    IDirect3DTexture9* pLight = SolidTexture(0xFF808080);
    ASSERT_TRUE(pDiffuse && pLight);

    Technique diffuse = ChosenTechnique({"Diffuse"});
    BindMap(diffuse, "Diffuse", pDiffuse, 0);
    // With the factor's alpha at 0xFF, the quad shows the texture unchanged.
    diffuse.SetDWORD("TextureFactor", 0xFF000000);
    diffuse.ApplyPass(0);
    EXPECT_TRUE(Near(DrawTexturedQuad(0.5f), 0x80C040));

    // A sun ray: the factor's alpha scales the additive contribution.
    diffuse.SetDWORD("TextureFactor", 0x80000000);
    diffuse.ApplyPass(0);
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    EXPECT_TRUE(Near(DrawTexturedQuad(0.5f), 0x406020));
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // Texture times light map, the light map read with the second set.
    Technique lit = ChosenTechnique({"Diffuse", "Light"});
    BindMap(lit, "Diffuse", pDiffuse, 0);
    BindMap(lit, "Light", pLight, 1);
    lit.SetDWORD("TextureFactor", 0xFF000000);
    lit.ApplyPass(0);
    // The light map's 0x80 grey halves each channel: 0x80C040 becomes about 0x406020.
    EXPECT_TRUE(Near(DrawTexturedQuad(0.5f), 0x406020));

    // The effects leave fog to the scene: linear table fog tints a far quad.
    m_pCache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    m_pCache->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // The fog range is given as floats whose bits the render states take as DWORDs.
    const float range[2] = {0.0f, 1.0f};
    DWORD bits[2];
    std::memcpy(bits, range, sizeof(bits));
    m_pCache->SetRenderState(D3DRS_FOGSTART, bits[0]);
    m_pCache->SetRenderState(D3DRS_FOGEND, bits[1]);
    lit.ApplyPass(0);
    const uint32_t nearPixel = DrawTexturedQuad(0.0f);
    const uint32_t farPixel = DrawTexturedQuad(0.9f);
    m_pCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Linear fog from 0 to 1 leaves the quad at z 0 unchanged; at z 0.9 the pixel is 90% fog red,
    // about 0.1 × 0x40 + 0.9 × 0xFF ≈ 236 in red and about 0.1 × 0x60 ≈ 10 in green.
    EXPECT_TRUE(Near(nearPixel, 0x406020));
    EXPECT_GT((farPixel >> 16) & 0xFF, 0xD0u) << std::hex << farPixel;
    EXPECT_LT((farPixel >> 8) & 0xFF, 0x20u) << std::hex << farPixel;

    // No map: the flat grey of the empty effect.
    Technique empty = ChosenTechnique({});
    // An empty map list must choose an effect that draws flat grey 0x808080.
    empty.ApplyPass(0);
    EXPECT_TRUE(Near(DrawTexturedQuad(0.5f), 0x808080));
}

TEST_F(CEffectLibraryDeviceTest, DeletingTheManagerReleasesItsShaders)
{
    // Baseline device reference count; the shaders the manager creates hold further references.
    const ULONG before = CD3DTestDevice::GetRefCount(m_pRealDevice);
    Effect* pEffect = Manager()->FindEffect({"Diffuse", "Bump", "Specular"}, "Basic.*");
    ASSERT_NE(pEffect, nullptr);
    Effect* pMeta = Manager()->FindEffect({"Diffuse", "Bump"}, "Basic.*");
    ASSERT_NE(pMeta, nullptr);
    CLogCapture log;
    // Adds a compiled meta effect as well, so its shaders must be released too.
    Manager()->AddCompiledMetaEffect(pMeta->GetFileName(), {{"BumpTexCoordIndex", 0}},
                                     ExpandMeta(*pMeta, 1, 0, &log));
    EXPECT_GT(CD3DTestDevice::GetRefCount(m_pRealDevice), before);
    EffectManager::DestroyInstance();
    // Destroying the manager must return every device reference, leave no instance behind, and let
    // Manager() build a fresh one that has no index yet.
    EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pRealDevice), before);
    EXPECT_EQ(EffectManager::PeekInstance(), nullptr);
    EXPECT_NE(Manager(), nullptr);
    EXPECT_FALSE(Manager()->IsIndexed());
}

// A material drawing an "OmniPass" technique takes its ambient passes from
// the effect its reduced map list chooses: that must be a plain effect (a meta
// one would be compiled in place on the manager's shared copy) whose first
// technique is not itself "OmniPass".
TEST_F(CEffectLibraryDeviceTest, EveryOmniPassEffectHasAPlainAmbientEffect)
{
    Manager()->LoadEffectFiles();
    size_t omniEffects = 0;
    for (const auto& pFile : Manager()->GetIndex())
    {
        SCOPED_TRACE(pFile->GetFileName());
        std::shared_ptr<Effect> pEffect = pFile->GetEffect();
        Effect compiled;
        if (pEffect->IsMetaEffect())
        {
            CLogCapture log;
            // Meta effects are judged by their expansion with type 1 and index 0.
            compiled = ExpandMeta(*pEffect, 1, 0, &log);
        }
        const Effect& effect = pEffect->IsMetaEffect() ? compiled : *pEffect;
        if (effect.GetTechniqueCount() == 0 || effect.GetTechnique(0).GetName() != "OmniPass")
            continue;
        ++omniEffects;
        const std::vector<std::string> maps = pFile->GetConditions();
        auto has = [&](const char* name) { return std::find(maps.begin(), maps.end(), name) != maps.end(); };
        // The ambient list keeps Diffuse and Light, and Bump and EnvironmentAlpha only together
        // with Environment; every other map is dropped.
        std::vector<std::string> ambient;
        if (has("Diffuse"))
            ambient.push_back("Diffuse");
        if (has("Light"))
            ambient.push_back("Light");
        if (has("Environment"))
        {
            ambient.push_back("Environment");
            if (has("Bump"))
                ambient.push_back("Bump");
            if (has("EnvironmentAlpha"))
                ambient.push_back("EnvironmentAlpha");
        }
        // The reduced list must leave out at least one map.
        EXPECT_NE(ambient.size(), maps.size());
        Effect* pAmbient = Manager()->FindEffect(ambient, "Basic.*");
        ASSERT_NE(pAmbient, nullptr);
        // The ambient effect must be a plain effect whose first technique has passes and is not
        // "OmniPass".
        EXPECT_FALSE(pAmbient->IsMetaEffect()) << pAmbient->GetName();
        ASSERT_GT(pAmbient->GetTechniqueCount(), 0u);
        EXPECT_NE(pAmbient->GetTechnique(0).GetName(), "OmniPass");
        EXPECT_GT(pAmbient->GetTechnique(0).GetPassCount(), 0u);
    }
    EXPECT_GT(omniEffects, 0u);
}
