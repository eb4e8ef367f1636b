// Materials: construction, effect choice by present maps, the diffuse mix
// mode and damaged metadata, the generated packs' materials, meta effects,
// copies and drawn pixels.
#include <cstring>

#include "Graphics/RenderToTexture.h"
#include "Graphics/TunedRectangle.h"
#include "MaterialTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/MetaStorage.h"
#include "Utils/TuningControl.h"

namespace
{
// Orange fills d.bmp and Grey fills l.bmp; the pixel test multiplies them.
const D3DCOLOR Orange = D3DCOLOR_XRGB(200, 100, 50);
const D3DCOLOR Grey = D3DCOLOR_XRGB(128, 128, 128);

// True when every byte of the colour block is zero, which is what CreateDefaultMaterial is
// expected to give.
bool IsZero(const D3DMATERIAL9& colors)
{
    static const D3DMATERIAL9 zero = {};
    return std::memcmp(&colors, &zero, sizeof(zero)) == 0;
}
}  // namespace

class CMaterialChoiceTest : public CMaterialTest
{
protected:
    // a.bmp is white and serves as the alpha map texture.
    void SetUp() override
    {
        CMaterialTest::SetUp();
        AddFlatImage("d.bmp", Orange);
        AddFlatImage("l.bmp", Grey);
        AddFlatImage("a.bmp", D3DCOLOR_XRGB(255, 255, 255));
    }
};

// A Material built without a pack starts two-sided with alpha ref 0, white diffuse and ambient,
// black specular, no properties and dirty; CreateDefaultMaterial instead zeroes every colour. A
// pack material takes name, diffuse, power and alpha ref from the message and, with twosided
// cleared, is one-sided. BeginPass turns one-sided into CCW culling and two-sided into none, and
// sets the alpha ref.
TEST_F(CMaterialChoiceTest, DefaultAndPackMaterialsTakeTheirSettings)
{
    Material plain;
    EXPECT_TRUE(plain.IsTwoSided());
    EXPECT_EQ(plain.GetAlphaRef(), 0);
    EXPECT_EQ(plain.GetColors().Diffuse.r, 1.0f);
    EXPECT_EQ(plain.GetColors().Ambient.a, 1.0f);
    EXPECT_EQ(plain.GetColors().Specular.r, 0.0f);
    EXPECT_TRUE(plain.GetProperties().is_null());
    EXPECT_TRUE(plain.IsDirty());

    std::unique_ptr<Material> pDefault(CreateDefaultMaterial());
    EXPECT_TRUE(IsZero(pDefault->GetColors()));
    EXPECT_TRUE(pDefault->IsTwoSided());

    ScenePack::Material message = Message("Bark", {{"Diffuse", {"d.bmp"}}});
    message.mutable_diffuse()->set_g(0.5f);
    message.set_power(7.0f);
    message.clear_twosided();
    message.set_alpharef(99);
    std::unique_ptr<Material> pPack = Build(message);
    EXPECT_EQ(pPack->GetName(), "Bark");
    EXPECT_FALSE(pPack->IsTwoSided());
    EXPECT_EQ(pPack->GetAlphaRef(), 99);
    EXPECT_EQ(pPack->GetColors().Diffuse.g, 0.5f);
    EXPECT_EQ(pPack->GetColors().Power, 7.0f);

    // One-sided culls counter-clockwise faces; two-sided culls nothing.
    ASSERT_EQ(pPack->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHAREF), 99u);
    message.set_twosided(true);
    std::unique_ptr<Material> pTwoSided = Build(message);
    ASSERT_EQ(pTwoSided->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
}

// The chosen effect is "Basic" plus the present slot names in order. A diffuse map with
// address-mode value 2 folds the Alpha map after it into itself, so only Diffuse is present while
// HasAlphaMap is true. With value 1, or with Alpha listed first, the alpha map gets its own slot.
// A light map whose texture is missing is not present.
TEST_F(CMaterialChoiceTest, PresentMapsPickTheEffect)
{
    struct TCase
    {
        const char* m_Name;
        std::vector<TMapEntry> m_Maps;
        std::vector<std::string> m_Present;
        const char* m_Effect;
        bool m_bAlphaMap;
    };
    const TCase cases[] = {
        {"Diffuse", {{"Diffuse", {"d.bmp"}}}, {"Diffuse"}, "BasicDiffuse", false},
        {"DiffuseLight", {{"Diffuse", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}}, {"Diffuse", "Light"}, "BasicDiffuseLight",
         false},
        // Bit 1 of the diffuse map's address modes merges a later alpha map.
        {"Merged", {{"Diffuse", {"d.bmp"}, 0, 2}, {"Alpha", {"a.bmp"}}}, {"Diffuse"}, "BasicDiffuse", true},
        {"Unmerged", {{"Diffuse", {"d.bmp"}, 0, 1}, {"Alpha", {"a.bmp"}}}, {"Diffuse", "Alpha"}, "BasicDiffuseAlpha",
         true},
        {"AlphaFirst", {{"Alpha", {"a.bmp"}}, {"Diffuse", {"d.bmp"}, 0, 2}}, {"Diffuse", "Alpha"},
         "BasicDiffuseAlpha", true},
        {"MissingTexture", {{"Diffuse", {"d.bmp"}}, {"Light", {"nothere.bmp"}}}, {"Diffuse"}, "BasicDiffuse", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::unique_ptr<Material> pMaterial = Build(c.m_Name, c.m_Maps);
        EXPECT_EQ(pMaterial->GetMaterialEffect().GetPresentSlotNames(), c.m_Present);
        EXPECT_EQ(pMaterial->HasAlphaMap(), c.m_bAlphaMap);
        ASSERT_NE(pMaterial->GetTechnique(), nullptr);
        EXPECT_EQ(pMaterial->GetMaterialEffect().GetEffect().GetName(), c.m_Effect);
        EXPECT_FALSE(pMaterial->IsDirty());
        // Outside omni mode the material's pass count is its technique's.
        EXPECT_EQ(pMaterial->GetPassCount(), pMaterial->GetTechnique()->GetPassCount());
    }
}

// DisableBumpMaps only affects materials built while it is in force: After has an empty bump map
// and BasicDiffuse, while Before keeps its textures and its Bump slot. Bump maps are enabled again
// straight away because the switch is static and would reach other tests.
TEST_F(CMaterialChoiceTest, MaterialsBuiltAfterBumpMapsAreDisabledHaveNone)
{
    const std::vector<TMapEntry> maps = {{"Diffuse", {"d.bmp"}}, {"Bump", {"l.bmp"}}};
    ASSERT_TRUE(Material::AreBumpMapsEnabled());
    std::unique_ptr<Material> pBefore = Build("Before", maps);
    Material::DisableBumpMaps();
    std::unique_ptr<Material> pAfter = Build("After", maps);
    Material::EnableBumpMaps();

    EXPECT_TRUE(pBefore->HasMap(MAP_BUMP));
    EXPECT_FALSE(pBefore->GetMap(MAP_BUMP)->GetTextures().empty());
    EXPECT_EQ(pBefore->GetMaterialEffect().GetPresentSlotNames(), (std::vector<std::string>{"Diffuse", "Bump"}));
    EXPECT_FALSE(pAfter->HasMap(MAP_BUMP));
    EXPECT_TRUE(pAfter->GetMap(MAP_BUMP)->GetTextures().empty());
    // The effect is chosen without it.
    ASSERT_NE(pAfter->GetTechnique(), nullptr);
    EXPECT_EQ(pAfter->GetMaterialEffect().GetEffect().GetName(), "BasicDiffuse");
    EXPECT_EQ(pAfter->GetMaterialEffect().GetPresentSlotNames(), std::vector<std::string>{"Diffuse"});
    // The one built before keeps its map.
    EXPECT_TRUE(pBefore->HasMap(MAP_BUMP));
}

// Specular and Projection names each log one error and fill no slot; the Diffuse map alone still
// yields a technique.
TEST_F(CMaterialChoiceTest, SpecularAndProjectionMapsAreUnknown)
{
    CLogCapture log;
    std::unique_ptr<Material> pMaterial =
        Build("Shiny", {{"Diffuse", {"d.bmp"}}, {"Specular", {"d.bmp"}}, {"Projection", {"d.bmp"}}});
    EXPECT_TRUE(log.HasLine("ERROR: material Shiny, unknown map id Specular"));
    EXPECT_TRUE(log.HasLine("ERROR: material Shiny, unknown map id Projection"));
    EXPECT_FALSE(pMaterial->GetMaterialEffect().IsSlotPresent(MaterialEffect::SLOT_SPECULAR));
    EXPECT_FALSE(pMaterial->GetMaterialEffect().IsSlotPresent(MaterialEffect::SLOT_PROJECTION));
    EXPECT_NE(pMaterial->GetTechnique(), nullptr);
}

// Diffuse2 with Light matches no Basic effect, so every BeginPass returns E_FAIL and all device
// counters, reset just before, stay 0. Three passes are tried but the failure is logged once,
// since the choice is remade only after MarkDirty, which brings the second line.
TEST_F(CMaterialChoiceTest, WithoutAnEffectNothingReachesTheDevice)
{
    std::unique_ptr<Material> pMaterial = Build("Odd", {{"Diffuse2", {"d.bmp"}}, {"Light", {"l.bmp"}}});
    CLogCapture log;
    m_pDevice->ResetCounts();
    for (uint32_t pass = 0; pass < 3; ++pass)
        EXPECT_EQ(pMaterial->BeginPass(m_pDevice, pass), E_FAIL);
    unsigned calls = 0;
    for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
        calls += m_pDevice->GetCount(static_cast<ED3DCall>(call));
    EXPECT_EQ(calls, 0u);
    const std::string line = "Odd: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse2 Light";
    EXPECT_EQ(log.CountLines(line), 1u);
    EXPECT_EQ(pMaterial->GetPassCount(), 0u);
    EXPECT_EQ(pMaterial->GetTechnique(), nullptr);

    // Logged again only after something marks the material dirty.
    pMaterial->MarkDirty();
    EXPECT_EQ(pMaterial->BeginPass(m_pDevice, 0), E_FAIL);
    EXPECT_EQ(log.CountLines(line), 2u);
}

// Diffuse3 alone picks an effect with no technique, so BeginPass gives E_FAIL with a log line.
// Diffuse2 with Diffuse3 picks a technique with no passes: the count is 0, index 0 maps to pass 0
// and slot -1, and BeginPass returns S_OK.
TEST_F(CMaterialChoiceTest, EffectsWithoutTechniquesOrPassesDrawNothing)
{
    CLogCapture log;
    std::unique_ptr<Material> pNoTechnique = Build("Bare", {{"Diffuse3", {"d.bmp"}}});
    EXPECT_EQ(pNoTechnique->BeginPass(m_pDevice, 0), E_FAIL);
    EXPECT_TRUE(log.HasLine("Can't find valid technique in selected effect BasicTestNoTechnique"));

    std::unique_ptr<Material> pNoPasses = Build("Hollow", {{"Diffuse2", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}}});
    ASSERT_NE(pNoPasses->GetTechnique(), nullptr);
    EXPECT_EQ(pNoPasses->GetPassCount(), 0u);
    EXPECT_EQ(pNoPasses->GetMaterialEffect().MapPassIndex(0), 0);
    EXPECT_EQ(pNoPasses->GetMaterialEffect().GetOmniLightSlot(0), -1);
    EXPECT_EQ(pNoPasses->BeginPass(m_pDevice, 0), S_OK);
}

// A diffuseMixMode switches the search pattern to MatDiffMix.* and adds MatDiffMixType, marked
// used, and MatDiffMixIndex, where 2.7 is stored as 2. When no mix effect fits the maps the Basic
// effect stays, and each UpdateEffect after MarkDirty searches and logs again, so the count grows.
TEST_F(CMaterialChoiceTest, DiffuseMixModeSwitchesToTheMixEffects)
{
    std::unique_ptr<Material> pMaterial =
        Build("Mixed", {{"Diffuse", {"d.bmp"}}}, R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 2.7})");
    pMaterial->UpdateEffect();
    const MaterialEffect& effect = pMaterial->GetMaterialEffect();
    EXPECT_EQ(effect.GetPattern(), "MatDiffMix.*");
    EXPECT_EQ(effect.GetEffect().GetName(), "MatDiffMix_Diffuse");
    const Material::MaterialVariableMap& variables = pMaterial->GetMaterialVariables();
    ASSERT_EQ(variables.count("MatDiffMixType"), 1u);
    EXPECT_EQ(variables.at("MatDiffMixType").m_Value, COLOR_MIX_SCREEN);
    EXPECT_TRUE(variables.at("MatDiffMixType").m_bUsed);
    EXPECT_EQ(variables.at("MatDiffMixIndex").m_Value, 2);
    EXPECT_NE(pMaterial->GetTechnique(), nullptr);

    // No mix effect for these maps: the old effect stays, and every update
    // tries (and logs) again.
    CLogCapture log;
    std::unique_ptr<Material> pLit = Build("MixedLit", {{"Diffuse", {"d.bmp"}}, {"Diffuse2", {"d.bmp"}}},
                                           R"({"diffuseMixMode": "ADD"})");
    pLit->UpdateEffect();
    EXPECT_EQ(pLit->GetMaterialEffect().GetEffect().GetName(), "BasicDiffuseDiffuse2");
    const std::string line = "MixedLit: FAILED to find suitable effect \"MatDiffMix.*\" with maps: Diffuse Diffuse2";
    const size_t before = log.CountLines(line);
    EXPECT_GE(before, 1u);
    pLit->MarkDirty();
    pLit->UpdateEffect();
    EXPECT_GT(log.CountLines(line), before);
}

// Each row builds the same material from damaged metadata and checks the mix variables and that
// exactly one log line naming the material, or none, appears. Text that is not JSON, nests too
// deep or is not an object leaves the Basic pattern and no mix. A bad mode falls back to MULTIPLY
// and a non-number index to 0. An index past the int32 range clamps to INT32_MAX or INT32_MIN,
// true reads as 1 and -3.9 truncates to -3.
TEST_F(CMaterialChoiceTest, DamagedMetadataGivesDefaultsAndOneLine)
{
    struct TCase
    {
        const char* m_Metadata;
        bool m_bHasMode;  // a mix mode is applied at all
        int32_t m_Type;
        int32_t m_Index;
        const char* m_Line;  // the start of the one log line; null: none
    };
    // Read back by recursion, a value nested this deep would exhaust the stack.
    static const std::string s_Deep =
        "{\"diffuseMixMode\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    const TCase cases[] = {
        {s_Deep.c_str(), false, 0, 0, "Error: material Damaged: metadata is nested deeper than 64 levels at offset 82"},
        {"{\"diffuseMixMode\": ", false, 0, 0, "Error: material Damaged: metadata is not JSON"},
        {"not json at all", false, 0, 0, "Error: material Damaged: metadata is not JSON"},
        {"[1, 2, 3]", false, 0, 0, nullptr},
        {"\"SCREEN\"", false, 0, 0, nullptr},
        {"{\"diffuseMixMode\": 5}", true, COLOR_MIX_MULTIPLY, 0,
         "Error: Unknown color mix mode: 5 in material Damaged."},
        {"{\"diffuseMixMode\": \"PLUS\"}", true, COLOR_MIX_MULTIPLY, 0,
         "Error: Unknown color mix mode: PLUS in material Damaged."},
        {"{\"diffuseMixMode\": null}", true, COLOR_MIX_MULTIPLY, 0,
         "Error: Unknown color mix mode: null in material Damaged."},
        {"{\"diffuseMixMode\": \"OVERLAY\", \"diffuseMixIndex\": \"two\"}", true, COLOR_MIX_OVERLAY, 0,
         "Error: diffuseMixIndex \"two\" in material Damaged is not a number"},
        {"{\"diffuseMixMode\": \"OVERLAY\", \"diffuseMixIndex\": {}}", true, COLOR_MIX_OVERLAY, 0,
         "Error: diffuseMixIndex {} in material Damaged is not a number"},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": 1e20}", true, COLOR_MIX_COLOR, INT32_MAX,
         "Error: diffuseMixIndex 1e+20 in material Damaged is out of range"},
        {"{\"diffuseMixMode\": \"COLOR\", \"diffuseMixIndex\": -99999999999}", true, COLOR_MIX_COLOR, INT32_MIN,
         "Error: diffuseMixIndex -99999999999 in material Damaged is out of range"},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": true}", true, COLOR_MIX_ADD, 1, nullptr},
        {"{\"diffuseMixMode\": \"ADD\", \"diffuseMixIndex\": -3.9}", true, COLOR_MIX_ADD, -3, nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.m_Metadata);
        CLogCapture log;
        std::unique_ptr<Material> pMaterial = Build("Damaged", {{"Diffuse", {"d.bmp"}}}, c.m_Metadata);
        pMaterial->UpdateEffect();
        const Material::MaterialVariableMap& variables = pMaterial->GetMaterialVariables();
        if (c.m_bHasMode)
        {
            ASSERT_EQ(variables.count("MatDiffMixType"), 1u);
            EXPECT_EQ(variables.at("MatDiffMixType").m_Value, c.m_Type);
            EXPECT_EQ(variables.at("MatDiffMixIndex").m_Value, c.m_Index);
        }
        else
        {
            EXPECT_EQ(variables.count("MatDiffMixType"), 0u);
            EXPECT_EQ(pMaterial->GetMaterialEffect().GetPattern(), "Basic.*");
        }
        // Only lines naming the material count, so unrelated log output cannot break the one-line
        // rule.
        std::vector<std::string> errors;
        for (const std::string& line : log.GetLines())
            if (line.find("material Damaged") != std::string::npos)
                errors.push_back(line);
        if (c.m_Line)
        {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].compare(0, std::strlen(c.m_Line), c.m_Line), 0) << errors[0];
        }
        else
            EXPECT_TRUE(errors.empty());
    }
}

// Builds every material of each generated pack with that pack's image table; each must find an
// effect, get a technique and have at least one pass. The final count makes sure more than two
// materials were actually checked.
TEST_F(CMaterialChoiceTest, EveryMaterialOfTheGeneratedPacksGetsATechnique)
{
    size_t count = 0;
    for (const char* name : {"tarnholm.SSS", "Skybox2048.sss", "Skybox1024.sss"})
    {
        const ScenePack::Scene& pack = Pack(name);
        const TextureImageTable images = ImagesOf(pack);
        Scene scene(m_pRealDevice);
        for (const ScenePack::Material& message : pack.material())
        {
            SCOPED_TRACE(std::string(name) + " " + message.name());
            Material material(message, images, scene);
            ASSERT_NE(material.GetTechnique(), nullptr);
            EXPECT_TRUE(material.GetMaterialEffect().IsFound());
            EXPECT_GT(material.GetPassCount(), 0u);
            ++count;
        }
    }
    EXPECT_GT(count, 2u);
}

// ---------------------------------------------------------------------------
// Meta effects

TEST_F(CMaterialChoiceTest, MetaVariantsAreCompiledOncePerValues)
{
    // The meta text names its technique after the TestValue and diffuse channel it read, as in
    // Value0Channel0.
    EffectManager* pManager = EffectManager::GetInstance(Storage::GetMainStorage());
    const std::vector<TMapEntry> maps = {{"Diffuse", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}};
    std::unique_ptr<Material> pFirst = Build("MetaA", maps);
    // Taken after Build but before the first GetTechnique, so a compile made by that call is
    // counted; the LE check allows the variant to be cached already.
    const size_t start = pManager->GetCompiledMetaEffectCount();
    ASSERT_NE(pFirst->GetTechnique(), nullptr);
    EXPECT_EQ(pFirst->GetTechnique()->GetName(), "Value0Channel0");
    const size_t afterFirst = pManager->GetCompiledMetaEffectCount();
    EXPECT_LE(afterFirst, start + 1);

    // Equal values: the cached variant.
    std::unique_ptr<Material> pSecond = Build("MetaB", maps);
    ASSERT_NE(pSecond->GetTechnique(), nullptr);
    EXPECT_EQ(pSecond->GetTechnique()->GetName(), "Value0Channel0");
    EXPECT_EQ(pManager->GetCompiledMetaEffectCount(), afterFirst);

    // A value the meta text read: dirty, evaluated again, a new variant.
    pSecond->SetVariable("TestValue", 4);
    EXPECT_TRUE(pSecond->IsDirty());
    ASSERT_NE(pSecond->GetTechnique(), nullptr);
    EXPECT_EQ(pSecond->GetTechnique()->GetName(), "Value4Channel0");
    EXPECT_EQ(pManager->GetCompiledMetaEffectCount(), afterFirst + 1);
    EXPECT_EQ(pFirst->GetTechnique()->GetName(), "Value0Channel0");

    // A name the meta text never read changes nothing else.
    pFirst->SetVariable("Unread", 9);
    EXPECT_FALSE(pFirst->IsDirty());

    // A channel change of a watched map rebuilds after the next pass.
    pFirst->GetMap(MAP_DIFFUSE)->SetTexCoordChannel(1);
    // The channel change is noticed during BeginPass, which marks the material dirty, so the
    // following GetTechnique rebuilds with channel 1.
    ASSERT_EQ(pFirst->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_TRUE(pFirst->IsDirty());
    ASSERT_NE(pFirst->GetTechnique(), nullptr);
    EXPECT_EQ(pFirst->GetTechnique()->GetName(), "Value0Channel1");
}

// Blocks that ask for a new name on every round stop after the bound with one
// line; what the last round printed is compiled as a failed block's output is.
TEST_F(CMaterialChoiceTest, AMetaEffectThatNeverSettlesStopsAfterItsRounds)
{
    // Spin still settles on technique Spin0, is not left dirty, and logs only this one line, with
    // the round bound taken from Material::MaxMetaEffectRounds.
    CLogCapture log;
    std::unique_ptr<Material> pSpin = Build("Spin", {{"Diffuse3", {"d.bmp"}}, {"Light", {"l.bmp"}}});
    ASSERT_NE(pSpin->GetTechnique(), nullptr);
    EXPECT_EQ(pSpin->GetTechnique()->GetName(), "Spin0");
    EXPECT_FALSE(pSpin->IsDirty());
    const std::string line = "Error: meta effect TESTMETASPIN.XML of material Spin still asks for 1 new variables "
                             "after " + std::to_string(Material::MaxMetaEffectRounds) + " rounds; its last output is used";
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{line});
    // One name a round joined the material's variables, no more.
    EXPECT_EQ(pSpin->GetMaterialVariables().size(), static_cast<size_t>(Material::MaxMetaEffectRounds - 1));
}

// Three more materials with the same mix values add no compile to the count taken after the first.
TEST_F(CMaterialChoiceTest, EqualMixValuesCompileTheMixEffectOnce)
{
    EffectManager* pManager = EffectManager::GetInstance(Storage::GetMainStorage());
    const char* metadata = R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 1})";
    std::unique_ptr<Material> pFirst = Build("MixA", {{"Diffuse", {"d.bmp"}}}, metadata);
    pFirst->UpdateEffect();
    const size_t count = pManager->GetCompiledMetaEffectCount();
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<Material> pOther = Build("MixB", {{"Diffuse", {"d.bmp"}}}, metadata);
        pOther->UpdateEffect();
        EXPECT_EQ(pOther->GetMaterialVariables().at("MatDiffMixType").m_Value, COLOR_MIX_OVERLAY);
    }
    EXPECT_EQ(pManager->GetCompiledMetaEffectCount(), count);

    // A plain effect empties the material variables.
    std::unique_ptr<Material> pPlain = Build("Plain", {{"Diffuse", {"d.bmp"}}});
    // A variable set by hand is dropped once UpdateEffect picks a plain effect for metadata
    // without a mix mode.
    pPlain->SetVariable("MatDiffMixType", 3);
    pPlain->UpdateEffect();
    EXPECT_TRUE(pPlain->GetMaterialVariables().empty());
}

// ---------------------------------------------------------------------------
// Pixels

TEST_F(CMaterialChoiceTest, DiffuseLightQuadShowsTheStagesProduct)
{
    std::unique_ptr<Material> pMaterial = Build("Lit", {{"Diffuse", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}});
    ASSERT_NE(pMaterial->GetTechnique(), nullptr);
    ASSERT_EQ(pMaterial->GetMaterialEffect().GetEffect().GetName(), "BasicDiffuseLight");
    const uint32_t pixel = DrawThrough(*pMaterial);
    // Diffuse (200, 100, 50) modulated by the light map's 128 of 255.
    const int expected[3] = {200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255};
    // The read-back pixel is XRGB, so red sits in bits 16–23, green in 8–15 and blue in 0–7.
    const int got[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 2) << std::hex << pixel;
}

TEST_F(CMaterialChoiceTest, ChangingACopyLeavesTheSourceAlone)
{
    AddFlatImage("white.bmp", D3DCOLOR_XRGB(255, 255, 255));
    std::unique_ptr<Material> pSource = Build("Source", {{"Diffuse", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}});
    const uint32_t before = DrawThrough(*pSource);
    ASSERT_NE(before, 0u);

    // The copy takes a new name, starts dirty and owns its maps, so its slots point at its own map
    // objects.
    Material copy(*pSource, "Copy");
    EXPECT_EQ(copy.GetName(), "Copy");
    EXPECT_EQ(pSource->GetName(), "Source");
    EXPECT_TRUE(copy.IsDirty());
    // The copy's slots point at its own maps.
    EXPECT_EQ(copy.GetMaterialEffect().GetSlot(MaterialEffect::SLOT_LIGHT).m_pMap, copy.GetMap(MAP_LIGHT));
    EXPECT_NE(copy.GetMap(MAP_LIGHT), pSource->GetMap(MAP_LIGHT));

    // A brighter light map on the copy.
    Map* pLight = copy.GetMap(MAP_LIGHT);
    Scene scene(m_pRealDevice);
    ScenePack::TextureMap white;
    white.set_typename_("Light");
    white.set_texcoordchannel(1);
    white.add_texture("white.bmp");
    // Cleared first so the copy's light map holds only white.bmp, which makes its red come back
    // near 200 × 255 / 255 = 200.
    pLight->ClearTextures();
    pLight->LoadFromScenePack(white, m_Images.GetTable(), scene, std::string());
    const uint32_t copied = DrawThrough(copy);
    EXPECT_NE(copied, before);
    EXPECT_NEAR(int(copied >> 16 & 0xFF), 200, 2);
    EXPECT_EQ(DrawThrough(*pSource), before);

    // The copy's variables are its own.
    copy.SetVariable("TestValue", 3);
    EXPECT_EQ(pSource->GetMaterialVariables().count("TestValue"), 0u);
}

// ---------------------------------------------------------------------------
// The tuned rectangle

TEST_F(CMaterialChoiceTest, TunedRectangleDrawsWhereTheTuningSays)
{
    // A 16 × 16 render target cleared to green serves as the rectangle's source.
    CRenderToTexture source;
    ASSERT_EQ(source.Init(m_pRealDevice, 16, 16), S_OK);
    ASSERT_EQ(source.Begin(), S_OK);
    m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0);
    ASSERT_EQ(source.End(), S_OK);

    TuningControl tuning;
    // Clears to black, draws the source through the tuning entries under "Debug.Target", and
    // returns the read-back pixels.
    auto draw = [&]() {
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        m_pRealDevice->BeginScene();
        DrawTunedRectangle(source, tuning, "Debug.Target");
        m_pRealDevice->EndScene();
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    };

    // Off by default: nothing drawn.
    CD3DTestDevice::TPixels off = draw();
    EXPECT_EQ(off.At(210, 20) & 0xFFFFFF, 0u);

    // Defaults 200, 10, 300, 300, 255 once enabled.
    ASSERT_TRUE(tuning.ParseLine("Debug.Target.Enable 1", TuningControl::ModeLoadDisabled));
    CD3DTestDevice::TPixels on = draw();
    EXPECT_EQ(on.At(210, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(on.At(190, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(on.At(210, 5) & 0xFFFFFF, 0u);
    EXPECT_TRUE(tuning.Exists("Debug.Target.Width"));
    EXPECT_EQ(*tuning.GetValuePtr("Debug.Target.Height"), 300.0f);

    // A prefix ending in "." gets none added; half alpha blends.
    ASSERT_TRUE(tuning.ParseLine("Debug.Target.X 0", TuningControl::ModeLoadDisabled));
    ASSERT_TRUE(tuning.ParseLine("Debug.Target.Alpha 128", TuningControl::ModeLoadDisabled));
    m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_pRealDevice->BeginScene();
    DrawTunedRectangle(source, tuning, "Debug.Target.");
    m_pRealDevice->EndScene();
    CD3DTestDevice::TPixels half;
    ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &half));
    EXPECT_NEAR(int(half.At(5, 20) >> 8 & 0xFF), 128, 2);
}
