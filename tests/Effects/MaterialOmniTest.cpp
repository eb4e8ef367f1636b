// Omni-light passes: pass numbering over ambient and light passes, the depth
// states, the ambient effect choice, and the depth bias from the tuning tree.
#include <cstring>

#include "MaterialTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/TuningControl.h"

namespace
{
// Copies the float's bytes into the DWORD form in which the device holds D3DRS_DEPTHBIAS, so
// render states compare exactly; memcpy avoids reading the float through a cast pointer.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
}  // namespace

class CMaterialOmniTest : public CMaterialTest
{
protected:
    // d.bmp feeds the diffuse maps and l.bmp the light maps built by these tests.
    void SetUp() override
    {
        CMaterialTest::SetUp();
        AddFlatImage("d.bmp", D3DCOLOR_XRGB(200, 100, 50));
        AddFlatImage("l.bmp", D3DCOLOR_XRGB(128, 128, 128));
    }
    // Turns every light off before the base teardown so the next test starts with none enabled in
    // the cache.
    void TearDown() override
    {
        SwitchLights(0);
        CMaterialTest::TearDown();
    }

    // Device slots 0 .. count - 1 on, each light at x = 10 x (slot + 1).
    void SwitchLights(int count)
    {
        // Walks every slot up to CStateManager::LightCount, so slots at or past count are disabled
        // rather than left as they were. Only enabled slots get a new light; with count 3, slots
        // 0, 1 and 2 sit at x 10, 20 and 30.
        for (DWORD slot = 0; slot < CStateManager::LightCount; ++slot)
        {
            if (static_cast<int>(slot) < count)
            {
                D3DLIGHT9 light = {};
                light.Type = D3DLIGHT_POINT;
                light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
                light.Position = {10.0f * (slot + 1), 0.0f, 0.0f};
                light.Range = 100.0f;
                light.Attenuation0 = 1.0f;
                light.Attenuation1 = 0.5f;
                m_pCache->SetLight(slot, &light);
            }
            m_pCache->LightEnable(slot, static_cast<int>(slot) < count);
        }
    }

    // Diffuse with Diffuse3 is the map set these tests use to reach omni mode.
    std::unique_ptr<Material> Omni()
    {
        return Build("Omni", {{"Diffuse", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}}});
    }
};

// With three lights there are seven passes, one ambient pass from BasicDiffuse then two per light
// (1 + 3 × 2). Pass 0 writes depth with no bias and lighting off. Each light pass stops depth
// writes and applies the 0.25 bias, and GetOmniLightSlot maps passes 1–2 to slot 0, 3–4 to slot 1
// and 5–6 to slot 2.
TEST_F(CMaterialOmniTest, PassesRunAmbientThenEachLightInTurn)
{
    SwitchLights(3);
    SetOmniDepthBias(0.25f);
    std::unique_ptr<Material> pMaterial = Omni();
    ASSERT_NE(pMaterial->GetTechnique(), nullptr);
    const MaterialEffect& effect = pMaterial->GetMaterialEffect();
    ASSERT_TRUE(pMaterial->IsOmniMode());
    ASSERT_NE(effect.GetAmbientEffect(), nullptr);
    EXPECT_EQ(effect.GetAmbientEffect()->GetName(), "BasicDiffuse");
    ASSERT_EQ(effect.GetAmbientTechnique().GetPassCount(), 1u);
    ASSERT_EQ(pMaterial->GetPassCount(), 7u);

    struct TExpected
    {
        int32_t m_Slot;
        DWORD m_Factor;  // the texture factor the light pass sets
    };
    // Slot -1 marks the ambient pass; the two passes of each light set 0x11 and then 0x22.
    const TExpected expected[7] = {{-1, 0}, {0, 0x11}, {0, 0x22}, {1, 0x11}, {1, 0x22}, {2, 0x11}, {2, 0x22}};
    for (uint32_t pass = 0; pass < 7; ++pass)
    {
        SCOPED_TRACE(pass);
        ASSERT_EQ(pMaterial->BeginPass(m_pDevice, pass), S_OK);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ZWRITEENABLE), pass == 0 ? DWORD(TRUE) : DWORD(FALSE));
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DEPTHBIAS), pass == 0 ? 0u : Bits(0.25f));
        if (expected[pass].m_Slot < 0)
        {
            EXPECT_EQ(m_pCache->GetRenderState(D3DRS_LIGHTING), DWORD(FALSE));
            EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_TFACTOR));
            continue;
        }
        EXPECT_EQ(effect.GetOmniLightSlot(pass), expected[pass].m_Slot);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR), expected[pass].m_Factor);
        // Position, range values and attenuations are read from the variables the light pass fills
        // from that slot's light.
        const D3DXVECTOR4& position = Variable(*pMaterial, "LightPosition")->GetVector();
        EXPECT_FLOAT_EQ(position.x, 10.0f * (expected[pass].m_Slot + 1));
        const D3DXVECTOR4& values = Variable(*pMaterial, "LightRangeValues")->GetVector();
        EXPECT_FLOAT_EQ(values.w, 0.08f);
        const D3DXVECTOR4& attenuations = Variable(*pMaterial, "LightAttenuations")->GetVector();
        EXPECT_FLOAT_EQ(attenuations.y, 0.5f);
        EXPECT_FLOAT_EQ(attenuations.w, 0.0f);
    }

    // No light: only the ambient passes.
    SwitchLights(0);
    // The count follows the lights enabled now, so with none only the single ambient pass is left.
    EXPECT_EQ(pMaterial->GetPassCount(), 1u);

    // Fewer lights at drawing than at counting: the pass still applies.
    CLogCapture log;
    // Pass 3 belongs to the second light, which is now off; BeginPass still returns S_OK and logs
    // one line.
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 3), S_OK);
    EXPECT_TRUE(log.HasLine(
        "FAILED to setup advanced lighting technique: can't find any light source for material Omni."));
}

// Bump without Environment still gives omni mode with BasicDiffuse as the ambient effect. Clearing
// the Diffuse3 slot and marking dirty picks a technique outside omni mode, whose own pass count
// becomes the material's, and the ambient technique is left with no passes.
TEST_F(CMaterialOmniTest, AmbientListsAndALaterPlainTechnique)
{
    // Bump without Environment: the ambient effect is chosen by Diffuse alone.
    std::unique_ptr<Material> pBump = Build("Bumpy", {{"Diffuse", {"d.bmp"}}, {"Bump", {"d.bmp"}}});
    ASSERT_NE(pBump->GetTechnique(), nullptr);
    ASSERT_TRUE(pBump->IsOmniMode());
    ASSERT_NE(pBump->GetMaterialEffect().GetAmbientEffect(), nullptr);
    EXPECT_EQ(pBump->GetMaterialEffect().GetAmbientEffect()->GetName(), "BasicDiffuse");

    // Another effect choice without "OmniPass": P passes again.
    std::unique_ptr<Material> pMaterial = Omni();
    SwitchLights(2);
    ASSERT_EQ(pMaterial->GetPassCount(), 5u);
    pMaterial->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_DIFFUSE3, false);
    pMaterial->MarkDirty();
    ASSERT_NE(pMaterial->GetTechnique(), nullptr);
    EXPECT_FALSE(pMaterial->IsOmniMode());
    EXPECT_EQ(pMaterial->GetPassCount(), pMaterial->GetTechnique()->GetPassCount());
    EXPECT_EQ(pMaterial->GetMaterialEffect().GetAmbientTechnique().GetPassCount(), 0u);
}

// Three incomplete omni setups, each with two lights. With no ambient effect for Environment and
// EnvironmentAlpha, one line is logged and two passes remain that all begin with S_OK. An ambient
// effect without techniques logs once, and its first pass sets factor 0x11. An "OmniPass" with no
// passes leaves only the ambient passes, and an index past them maps to slot -1 and pass -1 yet
// begins with S_OK.
TEST_F(CMaterialOmniTest, BrokenOmniEffectsStillDraw)
{
    SwitchLights(2);
    TuningControl tuning;
    CLogCapture log;

    // No ambient effect: light passes only.
    std::unique_ptr<Material> pLonely = Build("Lonely", {{"Diffuse3", {"d.bmp"}}});
    pLonely->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_ENVIRONMENT, true);
    pLonely->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_ENVIRONMENT_ALPHA, true);
    pLonely->MarkDirty();
    ASSERT_NE(pLonely->GetTechnique(), nullptr);
    EXPECT_TRUE(log.HasLine(
        "Lonely: FAILED to find suitable ambient effect \"Basic.*\" with maps: Environment EnvironmentAlpha"));
    EXPECT_EQ(pLonely->GetPassCount(), 2u);
    for (uint32_t pass = 0; pass < 2; ++pass)
        EXPECT_EQ(pLonely->BeginPass(m_pDevice, pass), S_OK);

    // An ambient effect without techniques: no ambient passes, one line.
    std::unique_ptr<Material> pEmpty = Build("Empty", {{"Diffuse3", {"d.bmp"}}, {"Light", {"l.bmp"}}});
    pEmpty->GetMaterialEffect().SetSlotPresent(MaterialEffect::SLOT_ENVIRONMENT, true);
    pEmpty->MarkDirty();
    ASSERT_NE(pEmpty->GetTechnique(), nullptr);
    EXPECT_EQ(pEmpty->GetMaterialEffect().GetEffect().GetName(), "BasicTestOmniEmptyAmbient");
    EXPECT_TRUE(log.HasLine("Can't find valid technique in selected effect BasicTestAmbientNoTechnique"));
    EXPECT_EQ(pEmpty->GetPassCount(), 2u);
    EXPECT_EQ(pEmpty->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR), 0x11u);

    // An "OmniPass" without passes: nothing to draw and nothing divided.
    std::unique_ptr<Material> pHollow = Build("Hollow", {{"Diffuse2", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}},
                                                         {"Light", {"l.bmp"}}});
    ASSERT_NE(pHollow->GetTechnique(), nullptr);
    ASSERT_TRUE(pHollow->IsOmniMode());
    const uint32_t ambient = pHollow->GetMaterialEffect().GetAmbientTechnique().GetPassCount();
    EXPECT_EQ(pHollow->GetPassCount(), ambient);
    EXPECT_EQ(pHollow->GetMaterialEffect().GetOmniLightSlot(ambient + 1), -1);
    EXPECT_EQ(pHollow->GetMaterialEffect().MapPassIndex(ambient + 1), -1);
    EXPECT_EQ(pHollow->BeginPass(m_pDevice, ambient + 1), S_OK);
}

// The parsed line sets MultipassDepthBias to -0.00001, and RegisterOmniDepthBias makes
// GetOmniDepthBias read it. With one light there are three passes, and pass 1 carries that bias.
TEST_F(CMaterialOmniTest, DepthBiasFollowsTheTuningValue)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("MultipassDepthBias -0.0000100000 0.0000010000", TuningControl::ModeLoadDisabled));
    RegisterOmniDepthBias(tuning);
    EXPECT_FLOAT_EQ(GetOmniDepthBias(), -0.00001f);

    SwitchLights(1);
    std::unique_ptr<Material> pMaterial = Omni();
    ASSERT_EQ(pMaterial->GetPassCount(), 3u);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 1), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DEPTHBIAS), Bits(-0.00001f));

    // A panel change reaches the next light pass without rebuilding the material, while ambient
    // pass 0 keeps a bias of 0.
    tuning.ApplyPanelChange(-0.0005f, "MultipassDepthBias");
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DEPTHBIAS), 0u);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 2), S_OK);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DEPTHBIAS), Bits(-0.0005f));
}
