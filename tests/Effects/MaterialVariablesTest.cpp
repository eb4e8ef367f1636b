// Standard, light and per-map variables, and the normalization cube map.
#include <cfloat>
#include <cstring>

#include "Effects/NormalizationCubeMap.h"
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "MaterialTestSupport.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Render states take DWORDs, so fog start and end are passed as the float's bit pattern. memcpy
// copies the bits without the aliasing a pointer cast would break.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ExpectVector(const D3DXVECTOR4& got, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
    EXPECT_FLOAT_EQ(got.w, w);
}

// Every light from this record is a point light with the colour (0.5, 0.25, 1, 1) for diffuse,
// specular and ambient, range 100 and attenuation 1, 0.5 and 0.25. Tests set the position and
// shader range afterwards.
ScenePack::Light LightRecord(const std::string& name)
{
    ScenePack::Light record;
    record.mutable_object()->set_name(name);
    record.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* pColor : {record.mutable_diffuse(), record.mutable_specular(), record.mutable_ambient()})
    {
        pColor->set_r(0.5f);
        pColor->set_g(0.25f);
        pColor->set_b(1.0f);
        pColor->set_a(1.0f);
    }
    record.set_range(100.0f);
    record.set_attenconst(1.0f);
    record.set_attenlinear(0.5f);
    record.set_attenquad(0.25f);
    return record;
}
}  // namespace

class CMaterialVariablesTest : public CMaterialTest
{
protected:
    void SetUp() override
    {
        CMaterialTest::SetUp();
        // These are three distinct flat images. d.bmp feeds the maps, e.bmp serves only as a
        // second animation frame, and l.bmp is the light map.
        AddFlatImage("d.bmp", D3DCOLOR_XRGB(200, 100, 50));
        AddFlatImage("e.bmp", D3DCOLOR_XRGB(20, 10, 5));
        AddFlatImage("l.bmp", D3DCOLOR_XRGB(128, 128, 128));
    }
    void TearDown() override
    {
        // Undoes what the tests leave on the cache: the active light list, every one of the
        // LightCount slots and the clip planes, all before the base teardown.
        m_pCache->SetActiveLightList(nullptr);
        for (DWORD slot = 0; slot < CStateManager::LightCount; ++slot)
            m_pCache->LightEnable(slot, FALSE);
        m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        CMaterialTest::TearDown();
    }

    // The test effect that names the standard variables.
    std::unique_ptr<Material> Standard()
    {
        // These four maps match the condition of BasicTestStandard, which only a material naming
        // Diffuse3 can select; FogMatricesAndClipPlane asserts that name.
        return Build("Standard",
                     {{"Diffuse", {"d.bmp"}}, {"Diffuse2", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}}, {"Light", {"l.bmp"}}});
    }
};

TEST_F(CMaterialVariablesTest, FogMatricesAndClipPlane)
{
    // Fog runs from 100 to 500. The expected first component, 0.0025, is 1 / (500 - 100), and the
    // second is the end value.
    m_pCache->SetRenderState(D3DRS_FOGSTART, Bits(100.0f));
    m_pCache->SetRenderState(D3DRS_FOGEND, Bits(500.0f));
    D3DXMATRIX world;
    // A pure translation keeps the inverse easy to check below.
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    m_pCache->SetTransform(D3DTS_WORLD, &world);

    std::unique_ptr<Material> pMaterial = Standard();
    // Variables are filled by BeginPass, so each check below follows a pass begun after the state
    // it depends on changed.
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    ASSERT_EQ(pMaterial->GetMaterialEffect().GetEffect().GetName(), "BasicTestStandard");
    ExpectVector(Variable(*pMaterial, "FogLinearParameters")->GetVector(), 0.0025f, 500.0f, 0.0f, 0.0f);

    // The inverse moves by (-1, -2, -3): in the fourth row untransposed, in
    // the fourth column transposed.
    const D3DXMATRIX& inverseTranspose = Variable(*pMaterial, "InverseTransposeWorldMatrix")->GetMatrix();
    EXPECT_FLOAT_EQ(inverseTranspose._41, -1.0f);
    EXPECT_FLOAT_EQ(inverseTranspose._43, -3.0f);
    EXPECT_FLOAT_EQ(inverseTranspose._14, 0.0f);
    const D3DXMATRIX& inverse = Variable(*pMaterial, "InverseWorldMatrix")->GetMatrix();
    EXPECT_FLOAT_EQ(inverse._14, -1.0f);
    EXPECT_FLOAT_EQ(inverse._34, -3.0f);
    EXPECT_FLOAT_EQ(inverse._41, 0.0f);

    // With clipping disabled the plane variable reads (0, 0, 0, 1).
    ExpectVector(Variable(*pMaterial, "ClipPlane")->GetVector(), 0.0f, 0.0f, 0.0f, 1.0f);
    // This is the plane y - 5 = 0. Enabling bit 1 turns on clip plane 0, and the variable then
    // carries the plane unchanged.
    const float plane[4] = {0.0f, 1.0f, 0.0f, -5.0f};
    m_pCache->SetClipPlane(0, plane);
    m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    ExpectVector(Variable(*pMaterial, "ClipPlane")->GetVector(), 0.0f, 1.0f, 0.0f, -5.0f);

    // A singular world sends nothing: the inverses keep their last values.
    const D3DXMATRIX singular(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_pCache->SetTransform(D3DTS_WORLD, &singular);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    // _41 is still -1 from the translation's inverse, not anything derived from the zero matrix.
    EXPECT_FLOAT_EQ(Variable(*pMaterial, "InverseTransposeWorldMatrix")->GetMatrix()._41, -1.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The identity world is restored before the camera part.
    m_pCache->SetTransform(D3DTS_WORLD, &identity);

    // The eye is the camera applied last; none gives the origin.
    ExpectVector(Variable(*pMaterial, "EyePosition")->GetVector(), 0.0f, 0.0f, 0.0f, 0.0f);
    {
        // The camera lives only in this block. Its world position is set by UpdateTransform with
        // an identity parent, which the ASSERT confirms before Apply hands it to the device.
        Camera camera("Eye");
        camera.SetPosition(D3DXVECTOR3(5.0f, 6.0f, 7.0f));
        camera.UpdateTransform(identity);
        ASSERT_FLOAT_EQ(camera.GetWorldPosition()->x, 5.0f);
        camera.Apply(m_pDevice);
        ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
        // The eye carries the camera position with w = 0.
        ExpectVector(Variable(*pMaterial, "EyePosition")->GetVector(), 5.0f, 6.0f, 7.0f, 0.0f);
    }
    // View and projection return to identity once the camera has been applied.
    m_pCache->SetTransform(D3DTS_VIEW, &identity);
    m_pCache->SetTransform(D3DTS_PROJECTION, &identity);
}

TEST_F(CMaterialVariablesTest, LightArraysAndSingleForms)
{
    std::unique_ptr<Material> pMaterial = Standard();
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);

    // No light manager, no enabled slot: the position stays, the diffuse
    // product is of a dark light, range values and specular as well.
    EffectVariablePtr pPosition = Variable(*pMaterial, "LightPosition");
    // The array form of LightPosition exists but holds no vectors while no light is enabled.
    ASSERT_EQ(pPosition->GetType(), TVVectorArray);
    EXPECT_EQ(pPosition->GetVectorCount(), 0u);
    ExpectVector(Variable(*pMaterial, "LightMaterialDiffuse")->GetVector(), 0.0f, 0.0f, 0.0f, 1.0f);
    ExpectVector(Variable(*pMaterial, "LightMaterialSpecular")->GetVector(), 0.0f, 0.0f, 0.0f, 0.0f);

    // Two lights with an array of four.
    std::unique_ptr<Light> pFirst(new Light(LightRecord("A")));
    std::unique_ptr<Light> pSecond(new Light(LightRecord("B")));
    pFirst->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    pSecond->SetPosition(D3DXVECTOR3(4.0f, 5.0f, 6.0f));
    pSecond->SetShaderRange(20.0f);
    // The manager is declared after the lights, so it is destroyed before them at the end of the
    // test.
    CLightManager manager;
    // Each light is enabled and given its world transform from an identity parent before it is
    // added. UpdateDeviceLights then fills the device slots, two of them here.
    for (Light* pLight : {pFirst.get(), pSecond.get()})
    {
        pLight->Enable();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        pLight->UpdateTransform(identity);
        manager.AddLight(pLight);
    }
    manager.UpdateDeviceLights();
    ASSERT_EQ(m_pCache->GetEnabledLightCount(), 2);

    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    // The array has the effect's ArraySize of four. The two unused entries hold FLT_MAX with w =
    // 0, while real lights carry w = 1.
    ASSERT_EQ(pPosition->GetVectorCount(), 4u);
    ExpectVector(pPosition->GetVectorArray()[0], 1.0f, 2.0f, 3.0f, 1.0f);
    ExpectVector(pPosition->GetVectorArray()[1], 4.0f, 5.0f, 6.0f, 1.0f);
    ExpectVector(pPosition->GetVectorArray()[2], FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    ExpectVector(pPosition->GetVectorArray()[3], FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
    EffectVariablePtr pRangeValues = Variable(*pMaterial, "LightRangeValues");
    // Range values count only the two lights, not the array size. B's first three components are
    // its attenuation of 1, 0.5 and 0.25 from LightRecord.
    ASSERT_EQ(pRangeValues->GetVectorCount(), 2u);
    ExpectVector(pRangeValues->GetVectorArray()[1], 1.0f, 0.5f, 0.25f, 0.08f);

    // Single forms from the first enabled slot; the material is white.
    ExpectVector(Variable(*pMaterial, "LightMaterialDiffuse")->GetVector(), 0.5f, 0.25f, 1.0f, 1.0f);
    // The specular product is 3.3 times the record colour, alpha included.
    ExpectVector(Variable(*pMaterial, "LightMaterialSpecular")->GetVector(), 3.3f * 0.5f, 3.3f * 0.25f, 3.3f, 3.3f);
    // LightRange: light L of the list, L being the pass's light slot.
    ExpectVector(Variable(*pMaterial, "LightRange")->GetVector(), 100.0f, 100.0f, 100.0f, 100.0f);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 1), S_OK);  // pass 1 of one: the second slot
    // Pass 1 picks light B, whose shader range of 20 fills all four components.
    ExpectVector(Variable(*pMaterial, "LightRange")->GetVector(), 20.0f, 20.0f, 20.0f, 20.0f);
    // Past the list: nothing written.
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 5), S_OK);
    ExpectVector(Variable(*pMaterial, "LightRange")->GetVector(), 20.0f, 20.0f, 20.0f, 20.0f);

    // Single forms from the first enabled slot; every slot off leaves the
    // position and the range values as they were.
    std::unique_ptr<Material> pSingle =
        Build("Single", {{"Diffuse", {"d.bmp"}}, {"Diffuse2", {"d.bmp"}}, {"Diffuse3", {"d.bmp"}}});
    // BasicTestSingle declares the light variables as plain Float4, so they take the single forms.
    ASSERT_EQ(pSingle->BeginPass(m_pDevice, 0), S_OK);
    ASSERT_EQ(pSingle->GetMaterialEffect().GetEffect().GetName(), "BasicTestSingle");
    // The single LightPosition has w = 0, unlike the array entries' w = 1, and carries (1, 2, 3).
    ExpectVector(Variable(*pSingle, "LightPosition")->GetVector(), 1.0f, 2.0f, 3.0f, 0.0f);
    ExpectVector(Variable(*pSingle, "LightRangeValues")->GetVector(), 1.0f, 0.5f, 0.25f, 0.08f);
    // Both slots are switched off on the cache directly, leaving the lights and the manager as
    // they are.
    for (DWORD slot = 0; slot < 2; ++slot)
        m_pCache->LightEnable(slot, FALSE);
    ASSERT_EQ(pSingle->BeginPass(m_pDevice, 0), S_OK);
    ExpectVector(Variable(*pSingle, "LightPosition")->GetVector(), 1.0f, 2.0f, 3.0f, 0.0f);
    ExpectVector(Variable(*pSingle, "LightRangeValues")->GetVector(), 1.0f, 0.5f, 0.25f, 0.08f);
    // The products fall back to those of a dark light, as at the start of the test.
    ExpectVector(Variable(*pSingle, "LightMaterialDiffuse")->GetVector(), 0.0f, 0.0f, 0.0f, 1.0f);
    ExpectVector(Variable(*pSingle, "LightMaterialSpecular")->GetVector(), 0.0f, 0.0f, 0.0f, 0.0f);
    // Clears the active list while the manager and the lights still exist.
    m_pCache->SetActiveLightList(nullptr);
}

TEST_F(CMaterialVariablesTest, StaticMapsAreBoundOnceAnimatedMapsEveryPass)
{
    std::unique_ptr<Material> pMaterial = Standard();
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    // The Diffuse entry gives no other channel, so the variable TESTSTANDARD uses for stage 0's
    // TexCoordIndex reads 0.
    EffectVariablePtr pChannel = Variable(*pMaterial, "DiffuseTexCoordIndex");
    ASSERT_TRUE(pChannel);
    EXPECT_EQ(pChannel->GetDWORD(), 0u);
    // Only the names the passes use are bound.
    const MapVariableBinding& binding = pMaterial->GetMaterialEffect().GetMapBindings()[MaterialEffect::SLOT_DIFFUSE];
    EXPECT_TRUE(binding.IsBound(0));
    EXPECT_TRUE(binding.IsBound(1));
    EXPECT_FALSE(binding.IsBound(2));

    // A value written behind the material's back survives passes of a
    // static map...
    pChannel->SetDWORD(7);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(pChannel->GetDWORD(), 7u);
    // ...until the map changes.
    pMaterial->GetMap(MAP_DIFFUSE)->SetAddress(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(pChannel->GetDWORD(), 0u);

    // A map playing frames is written at every pass.
    Map* pDiffuse = pMaterial->GetMap(MAP_DIFFUSE);
    ScenePack::TextureMap frames;
    frames.set_typename_("Diffuse");
    frames.set_texcoordchannel(0);
    frames.add_texture("d.bmp");
    frames.add_texture("e.bmp");
    pDiffuse->ClearTextures();
    pDiffuse->LoadFromScenePack(frames, m_Images.GetTable(), *m_pScene, std::string());
    pDiffuse->SetFrameRate(1.0f);
    // A first pass after the reload, so the loop sees only the per-pass behaviour.
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    // There are three rounds: each writes 7, and each following pass puts 0 back.
    for (int i = 0; i < 3; ++i)
    {
        pChannel->SetDWORD(7);
        ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
        EXPECT_EQ(pChannel->GetDWORD(), 0u);
    }
}

TEST_F(CMaterialVariablesTest, RepeatedPassesSendNoStates)
{
    // No test effect applies, since each one requires Diffuse3, so the library's choice for
    // Diffuse and Light is used.
    std::unique_ptr<Material> pMaterial = Build("Lit", {{"Diffuse", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}});
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    // Counts are reset after the first pass, so only the repeated pass is measured, and it must
    // set no state on the device.
    m_pDevice->ResetCounts();
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_EQ(m_pDevice->GetStateSetCount(), 0u);
}

// ---------------------------------------------------------------------------
// The normalization cube map

TEST_F(CMaterialVariablesTest, CubeTexelsPackTheirDirections)
{
    // The texel function is checked without a device. The corner of +Z gives the same value that
    // the texture test below reads back.
    EXPECT_EQ(NormalizationCubeTexel(D3DCUBEMAP_FACE_POSITIVE_X, 128, 128), 0xFF8080u);
    EXPECT_EQ(NormalizationCubeTexel(D3DCUBEMAP_FACE_POSITIVE_Z, 0, 0), DWORD(54 << 16 | 201 << 8 | 201));
    EXPECT_EQ(NormalizationCubeTexel(D3DCUBEMAP_FACE_NEGATIVE_Y, 128, 128), 0x800080u);
}

TEST_F(CMaterialVariablesTest, OneCubeServesEveryMaterial)
{
    // The cube is released first so this test sees it created, counted once and its memory added.
    ReleaseNormalizationCubeMap();
    // These are snapshots of the cache's memory counters; only the differences are checked, so
    // textures from earlier tests do not matter.
    const unsigned created = m_pCache->GetCreatedTextureMemory();
    const unsigned total = m_pCache->GetTotalMemory();
    const unsigned loaded = m_pCache->GetLoadedTextureMemory();
    std::vector<std::unique_ptr<Material>> materials;
    for (int i = 0; i < 4; ++i)
    {
        // The library's bump effect samples the cube.
        materials.push_back(Build("Bump", {{"Diffuse", {"d.bmp"}}, {"Bump", {"d.bmp"}}}));
        ASSERT_NE(materials.back()->GetTechnique(), nullptr);
        ASSERT_EQ(materials.back()->BeginPass(m_pDevice, 0), S_OK);
    }
    // Four materials make one CreateCubeTexture call, so the cube is shared rather than made per
    // material.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateCubeTexture), 1u);
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory() - created, 1572864u);
    // The total also holds the maps' own textures.
    EXPECT_EQ((m_pCache->GetTotalMemory() - total) - (m_pCache->GetLoadedTextureMemory() - loaded), 1572864u);
    IDirect3DCubeTexture9* pCube = GetNormalizationCubeMap();
    ASSERT_NE(pCube, nullptr);

    // The texture holds what the texel function gives.
    IDirect3DSurface9* pFace = nullptr;
    ASSERT_EQ(pCube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &pFace), S_OK);
    D3DLOCKED_RECT locked;
    // Level 0 of +Z is locked read-only. Rows are Pitch bytes apart, so the middle texel is DWORD
    // 128 of row 128, and both reads drop the alpha byte.
    ASSERT_EQ(pFace->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    const DWORD corner = *static_cast<const DWORD*>(locked.pBits) & 0xFFFFFF;
    const DWORD middle =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + 128 * locked.Pitch)[128] & 0xFFFFFF;
    pFace->UnlockRect();
    pFace->Release();
    // The corner texel equals the function's value for +Z at (0, 0), which ties the texture to
    // NormalizationCubeTexel.
    EXPECT_EQ(corner, DWORD(54 << 16 | 201 << 8 | 201));
    EXPECT_EQ(middle, 0x8080FFu);
}

TEST_F(CMaterialVariablesTest, AFailedCubeIsNeverTriedAgain)
{
    ReleaseNormalizationCubeMap();
    // Only the next CreateCubeTexture fails. The log is captured before building so that the
    // failure message is recorded.
    m_pDevice->FailNext(ED3DCall::CreateCubeTexture, E_OUTOFMEMORY);
    CLogCapture log;
    std::unique_ptr<Material> pMaterial = Build("Bump", {{"Diffuse", {"d.bmp"}}, {"Bump", {"d.bmp"}}});
    // The pass still begins with S_OK even though the cube could not be made.
    ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
    EXPECT_TRUE(IsNormalizationCubeMapFailed());
    // The failure message is the first captured line.
    EXPECT_EQ(log.FindLineStarting("Failed to create normalization cube map: "), 0);
    // Line and call counts are taken after the failure, to show that neither grows.
    const size_t lines = log.GetLines().size();
    const unsigned attempts = m_pDevice->GetCount(ED3DCall::CreateCubeTexture);
    // A second material shares the failed state, and neither retries during three rounds of
    // passes.
    std::unique_ptr<Material> pOther = Build("Bump2", {{"Diffuse", {"d.bmp"}}, {"Bump", {"d.bmp"}}});
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(pMaterial->BeginPass(m_pDevice, 0), S_OK);
        ASSERT_EQ(pOther->BeginPass(m_pDevice, 0), S_OK);
    }
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateCubeTexture), attempts);
    EXPECT_EQ(log.GetLines().size(), lines);
    // The cube state is released again at the end, as at the start.
    ReleaseNormalizationCubeMap();
}
