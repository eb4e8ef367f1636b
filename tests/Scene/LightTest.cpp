/*
 * Tests Light and CLightManager on a Direct3D 9 device. A pack record's fields must become the
 * light's D3DLIGHT9 and shader values. The manager must give enabled lights device slots in the
 * order they were added. The fixed-function pipeline must light a quad with those lights, and a
 * light's position and direction must follow its node's world transform only while it is enabled.
 * Every Light is created through AddLight, so the fixture owns it and deletes it in TearDown. The
 * base fixture provides m_pCache (the render-state cache the lights go through), m_pDevice (which
 * counts calls and can fail the next call of a kind) and m_pRealDevice.
 */
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Graphics/GraphicsTest.h"
#include "ScenePackTestSupport.h"
#include "Scene/Scene.pb.h"

namespace
{
using ScenePackTest::AddFrames;
using ScenePackTest::SetColor;

// A pack light named `name` at the origin with one matrix key.
ScenePack::Light MakeRecord(const std::string& name, ScenePack::Light::Type type)
{
    // AddFrames gives the object the light's name; per the comment above, it also adds one matrix
    // key.
    ScenePack::Light record;
    AddFrames(record.mutable_object(), name, 1, 0);
    record.set_type(type);
    SetColor(record.mutable_diffuse(), 1.0f, 1.0f, 1.0f, 1.0f);
    SetColor(record.mutable_specular(), 0.5f, 0.5f, 0.5f, 1.0f);
    // Ambient is black, so only the diffuse term can light the quad in DrawLitQuad.
    SetColor(record.mutable_ambient(), 0.0f, 0.0f, 0.0f, 1.0f);
    // Range 1000 easily reaches the quad 55 units from the lights placed at z = -50. Attenuation
    // 1, 0, 0 leaves the colour undimmed by distance.
    record.set_range(1000.0f);
    record.set_attenconst(1.0f);
    return record;
}

// Exact comparison, used where colours must come back exactly as they were set or read.
bool SameColor(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Positions and directions come from matrix products, hence the 1e-5 tolerance.
bool SameVector(const D3DVECTOR& a, float x, float y, float z)
{
    return std::fabs(a.x - x) < 1e-5f && std::fabs(a.y - y) < 1e-5f && std::fabs(a.z - z) < 1e-5f;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A translation by zero, used both as the parent world in UpdateTransform and as the world and
// view matrices when drawing.
const D3DXMATRIX Identity = Translation(0, 0, 0);

class LightTest : public CGraphicsTest
{
protected:
    // The lights are deleted before the base fixture's TearDown runs. Managers and nodes are
    // locals, gone by then.
    void TearDown() override
    {
        for (Light* pLight : m_Lights)
            delete pLight;
        CGraphicsTest::TearDown();
    }

    // Lights start disabled (see PackRecordsGiveTheirFields), so each is enabled before the
    // manager gets it. The fixture deletes it later, so nothing else may.
    Light* AddLight(const ScenePack::Light& record, CLightManager* pManager)
    {
        Light* pLight = new Light(record);
        m_Lights.push_back(pLight);
        pLight->Enable();
        pManager->AddLight(pLight);
        return pLight;
    }

    // A camera at the origin looking along +z at a white quad at z = 5 whose
    // normals face the camera; lit per vertex by the fixed-function pipeline
    // with no ambient light. Returns the colour at the centre.
    uint32_t DrawLitQuad()
    {
        // Lighting is on with zero global ambient, so the colour comes only from the lights'
        // diffuse terms. With no culling, the strip's winding does not matter. Specular is off, so
        // the records' 0.5 specular adds nothing.
        m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pCache->SetRenderState(D3DRS_AMBIENT, 0);
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pCache->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        D3DXMATRIX projection;
        // A 90-degree field with square aspect sees x and y in [-5, 5] at z = 5. The quad spans
        // [-4, 4], so it covers the centre pixel.
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
        m_pCache->SetTransform(D3DTS_WORLD, &Identity);
        m_pCache->SetTransform(D3DTS_VIEW, &Identity);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
        D3DMATERIAL9 material = {};
        material.Diffuse = {1, 1, 1, 1};
        // White diffuse material: the lit colour is the light's diffuse scaled by the angle term.
        m_pRealDevice->SetMaterial(&material);
        struct TVertex
        {
            float x, y, z, nx, ny, nz;
        };
        // Strip order (-4,-4), (-4,4), (4,-4), (4,4) gives two triangles covering the square. The
        // -z normals point back toward the camera at the origin.
        const TVertex quad[4] = {{-4, -4, 5, 0, 0, -1}, {-4, 4, 5, 0, 0, -1}, {4, -4, 5, 0, 0, -1}, {4, 4, 5, 0, 0, -1}};
        m_pRealDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        // Cleared to 0, so an unlit quad reads near black.
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        m_pRealDevice->BeginScene();
        m_pRealDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
        m_pRealDevice->EndScene();
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels.At(CD3DTestDevice::Width / 2, CD3DTestDevice::Height / 2);
    }

    // Extracts one 8-bit channel: shift 16 for red, 8 for green, 0 for blue. For example,
    // 0x0040A060 with shift 8 gives 0xA0 = 160.
    static int Channel(uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

    std::vector<Light*> m_Lights;
};
}  // namespace

TEST_F(LightTest, PackRecordsGiveTheirFields)
{
    ScenePack::Light point = MakeRecord("Omni01", ScenePack::Light::POINT);
    point.set_attenlinear(0.25f);
    point.set_attenquad(0.125f);
    point.set_falloff(7.0f);  // not a spot light's: ignored
    point.add_excludedobject("Tree01");
    point.add_excludedobject("tree02");
    ScenePack::Light spot = MakeRecord("Spot01", ScenePack::Light::SPOT);
    spot.set_falloff(2.0f);
    spot.set_theta(0.5f);
    spot.set_phi(1.25f);
    ScenePack::Light directional = MakeRecord("Sun", ScenePack::Light::DIRECTIONAL);
    directional.set_theta(0.5f);
    ScenePack::Light bare;  // no colours at all: the format's defaults
    bare.mutable_object()->set_name("Bare");
    bare.set_type(ScenePack::Light::POINT);

    // Expected values per record. The directional light reads range 0, zero attenuation and zero
    // shader range, even though MakeRecord set 1000 and 1. The point light ignores falloff 7. The
    // bare record's colours are all zero, alpha included.
    const struct
    {
        const ScenePack::Light* pRecord;
        D3DLIGHTTYPE type;
        float range, attenuation[3], falloff, theta, phi, shaderRange;
        D3DCOLORVALUE diffuse, specular;
    } cases[] = {
        {&point, D3DLIGHT_POINT, 1000, {1, 0.25f, 0.125f}, 0, 0, 0, 1000, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {&spot, D3DLIGHT_SPOT, 1000, {1, 0, 0}, 2, 0.5f, 1.25f, 1000, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {&directional, D3DLIGHT_DIRECTIONAL, 0, {0, 0, 0}, 0, 0, 0, 0, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {&bare, D3DLIGHT_POINT, 0, {0, 0, 0}, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pRecord->object().name());
        // Each record gets a fresh light, so no setting carries over from one case to the next.
        std::unique_ptr<Light> pLight(new Light(*c.pRecord));
        const D3DLIGHT9& d3d = pLight->GetD3DLight();
        EXPECT_EQ(pLight->GetType(), OBJECT_TYPE_LIGHT);
        EXPECT_EQ(d3d.Type, c.type);
        EXPECT_EQ(d3d.Range, c.range);
        EXPECT_EQ(d3d.Attenuation0, c.attenuation[0]);
        EXPECT_EQ(d3d.Attenuation1, c.attenuation[1]);
        EXPECT_EQ(d3d.Attenuation2, c.attenuation[2]);
        EXPECT_EQ(d3d.Falloff, c.falloff);
        EXPECT_EQ(d3d.Theta, c.theta);
        EXPECT_EQ(d3d.Phi, c.phi);
        EXPECT_EQ(pLight->GetShaderRange(), c.shaderRange);
        EXPECT_EQ(pLight->GetShaderAttenuationSmooth(), 0.0f);
        EXPECT_TRUE(SameColor(d3d.Diffuse, c.diffuse));
        EXPECT_TRUE(SameColor(d3d.Specular, c.specular));
        EXPECT_TRUE(SameVector(d3d.Position, 0, 0, 0));
        EXPECT_TRUE(SameVector(d3d.Direction, 0, 0, 0));
        // A new light starts disabled and in slot 0; its object must sit on a 16-byte boundary.
        EXPECT_FALSE(pLight->IsEnabled());
        EXPECT_EQ(pLight->GetSlot(), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pLight.get()) % 16, 0u);
    }

    Light light(point);
    // Excluded names keep the record's order and letter case, and matching is whole-name only.
    EXPECT_EQ(light.GetExcludedObjects(), (std::vector<std::string>{"Tree01", "tree02"}));
    EXPECT_TRUE(light.IsObjectExcluded("Tree01"));
    EXPECT_TRUE(light.IsObjectExcluded("tree02"));
    EXPECT_FALSE(light.IsObjectExcluded("tree01"));  // letter case counts
    EXPECT_FALSE(light.IsObjectExcluded("Tree0"));
    EXPECT_FALSE(light.IsObjectExcluded(""));

    // Setters: three-float colours are opaque; the Direct3D range is not
    // the shaders' range.
    light.SetDiffuse(0.25f, 0.5f, 0.75f);
    // A four-component colour keeps its alpha, unlike the three-float setter just above.
    light.SetSpecular(D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0.4f});
    light.SetRange(9.0f);
    light.SetShaderRange(3.0f);
    light.SetShaderAttenuationSmooth(0.5f);
    light.SetAttenuation(2, 3, 4);
    EXPECT_TRUE(SameColor(light.GetD3DLight().Diffuse, {0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(SameColor(light.GetD3DLight().Specular, {0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_TRUE(SameColor(light.GetD3DLight().Ambient, {0, 0, 0, 1}));
    EXPECT_EQ(light.GetD3DLight().Range, 9.0f);
    EXPECT_EQ(light.GetShaderRange(), 3.0f);
    EXPECT_EQ(light.GetShaderAttenuationSmooth(), 0.5f);
    EXPECT_EQ(light.GetD3DLight().Attenuation0, 2.0f);
    EXPECT_EQ(light.GetD3DLight().Attenuation2, 4.0f);
}

TEST_F(LightTest, EnabledLightsTakeTheSlotsInOrder)
{
    // Ten lights; the fourth is disabled: the others take slots 0 to 7 in
    // order, and the tenth none.
    CLightManager manager;
    for (int i = 0; i < 10; ++i)
    {
        ScenePack::Light record = MakeRecord("Omni" + std::to_string(i), ScenePack::Light::POINT);
        // Diffuse differs per light, so each slot's record differs and the byte comparisons below
        // can tell the lights apart.
        SetColor(record.mutable_diffuse(), i / 10.0f, 0.5f, 1.0f - i / 10.0f, 1.0f);
        Light* pLight = AddLight(record, &manager);
        // Light i sits at (i, 2i, -1). The identity parent leaves that as its world position, as
        // checked per slot below.
        pLight->SetMatrix(Translation(float(i), 2.0f * i, -1.0f));
        pLight->UpdateTransform(Identity);
    }
    m_Lights[3]->Disable();

    // Hands slots 0..7 to the first eight enabled lights in the order they were added, and makes
    // this manager the cache's active list.
    manager.UpdateDeviceLights();
    EXPECT_EQ(m_pCache->GetActiveLightList(), &manager);
    const std::vector<Light*> expected = {m_Lights[0], m_Lights[1], m_Lights[2], m_Lights[4],
                                          m_Lights[5], m_Lights[6], m_Lights[7], m_Lights[8]};
    ASSERT_EQ(manager.GetActiveLights(), expected);
    for (DWORD slot = 0; slot < 8; ++slot)
    {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const Light* pLight = expected[slot];
        EXPECT_EQ(pLight->GetSlot(), static_cast<int>(slot));
        // Slot-to-light mapping: slots 0..2 hold lights 0..2. From slot 3 on, the light index is
        // one higher because light 3 is disabled, so slot 7 holds light 8.
        const int i = slot < 3 ? slot : slot + 1;
        EXPECT_TRUE(SameVector(pLight->GetD3DLight().Position, float(i), 2.0f * i, -1.0f));
        D3DLIGHT9 device, cached;
        ASSERT_EQ(m_pRealDevice->GetLight(slot, &device), D3D_OK);
        EXPECT_EQ(m_pCache->GetLight(slot, &cached), S_OK);
        // The whole D3DLIGHT9 is compared byte by byte: the device, the cache and the light's own
        // record must agree.
        EXPECT_EQ(memcmp(&device, &pLight->GetD3DLight(), sizeof device), 0);
        EXPECT_EQ(memcmp(&cached, &device, sizeof device), 0);
        BOOL enabled = FALSE;
        ASSERT_EQ(m_pRealDevice->GetLightEnable(slot, &enabled), D3D_OK);
        EXPECT_TRUE(enabled);
        EXPECT_TRUE(m_pCache->GetLightEnable(slot));
    }
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), 8);
    // A light with no slot also reports 0, the same as a light in slot 0, so GetSlot alone cannot
    // tell whether a light is active.
    EXPECT_EQ(m_Lights[9]->GetSlot(), 0);  // none this frame

    // Every frame: the eight slots off, the eight records set, the slots on.
    m_pDevice->ResetCounts();
    manager.UpdateDeviceLights();
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetLight), 8u);
    // 16 LightEnable calls are 8 switches off plus 8 back on, so even unchanged lights cost these
    // calls every frame.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::LightEnable), 16u);
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), 8);

    // Two lights turned off: the rest move down, the last slots go dark.
    m_Lights[0]->Disable();
    m_Lights[5]->Disable();
    manager.UpdateDeviceLights();
    const std::vector<Light*> fewer = {m_Lights[1], m_Lights[2], m_Lights[4], m_Lights[6],
                                       m_Lights[7], m_Lights[8], m_Lights[9]};
    EXPECT_EQ(manager.GetActiveLights(), fewer);
    // Seven enabled lights now fill slots 0..6, so light 9 finally gets one.
    EXPECT_EQ(m_Lights[9]->GetSlot(), 6);
    BOOL enabled = TRUE;
    // Slot 7 held light 8 last frame. It must be switched off, not left on with a stale record.
    m_pRealDevice->GetLightEnable(7, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(m_pCache->GetLightEnable(7));
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), 7);

    // A light the device refuses keeps its slot; the cache keeps the old record.
    D3DLIGHT9 before;
    m_pCache->GetLight(0, &before);
    m_Lights[1]->SetDiffuse(0.0f, 1.0f, 0.0f);
    // The update's failing SetLight is the one for slot 0, whose record changed because light 1
    // got a green diffuse.
    m_pDevice->FailNext(ED3DCall::SetLight, D3DERR_INVALIDCALL);
    manager.UpdateDeviceLights();
    EXPECT_EQ(manager.GetActiveLights(), fewer);
    EXPECT_EQ(m_Lights[1]->GetSlot(), 0);
    D3DLIGHT9 after;
    m_pCache->GetLight(0, &after);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    // The slot stays enabled even though its record update failed.
    EXPECT_TRUE(m_pCache->GetLightEnable(0));

    // SetDeviceLightEnable reaches the light's slot through the cache.
    m_Lights[2]->SetDeviceLightEnable(false);
    EXPECT_FALSE(m_pCache->GetLightEnable(1));
    m_Lights[2]->SetDeviceLightEnable(true);
    EXPECT_TRUE(m_pCache->GetLightEnable(1));
    m_Lights[0]->SetDeviceLightEnable(false);  // disabled: nothing
    EXPECT_TRUE(m_pCache->GetLightEnable(0));

    // All off.
    for (Light* pLight : m_Lights)
        pLight->Disable();
    // With no enabled lights, the active list empties and no slot stays on.
    manager.UpdateDeviceLights();
    EXPECT_TRUE(manager.GetActiveLights().empty());
    EXPECT_EQ(m_pCache->GetEnabledLightCount(), 0);
}

TEST_F(LightTest, LightsLightAQuad)
{
    CLightManager manager;
    ScenePack::Light white = MakeRecord("White", ScenePack::Light::POINT);
    Light* pWhite = AddLight(white, &manager);
    pWhite->SetMatrix(Translation(0, 0, -50));
    pWhite->UpdateTransform(Identity);

    // There is an update before each draw, so the device matches the light's enabled state: the
    // quad must read near black while disabled and near white while enabled.
    pWhite->Disable();
    manager.UpdateDeviceLights();
    const uint32_t dark = DrawLitQuad();
    pWhite->Enable();
    manager.UpdateDeviceLights();
    const uint32_t lit = DrawLitQuad();
    // Near black means the three channels sum to under 30. Near white means each channel is over
    // 200 of 255.
    EXPECT_LT(Channel(dark, 16) + Channel(dark, 8) + Channel(dark, 0), 30) << std::hex << dark;
    EXPECT_GT(Channel(lit, 16), 200) << std::hex << lit;
    EXPECT_GT(Channel(lit, 8), 200) << std::hex << lit;
    EXPECT_GT(Channel(lit, 0), 200) << std::hex << lit;

    // Red in slot 0, green in slot 1: yellow.
    pWhite->Disable();
    ScenePack::Light red = MakeRecord("Red", ScenePack::Light::POINT);
    SetColor(red.mutable_diffuse(), 1, 0, 0, 1);
    ScenePack::Light green = MakeRecord("Green", ScenePack::Light::POINT);
    SetColor(green.mutable_diffuse(), 0, 1, 0, 1);
    for (Light* pLight : {AddLight(red, &manager), AddLight(green, &manager)})
    {
        // Like the white light, each sits 55 units in front of the quad.
        pLight->SetMatrix(Translation(0, 0, -50));
        pLight->UpdateTransform(Identity);
    }
    manager.UpdateDeviceLights();
    ASSERT_EQ(manager.GetActiveLights().size(), 2u);
    EXPECT_EQ(manager.GetActiveLights()[0]->GetName(), "Red");
    const uint32_t yellow = DrawLitQuad();
    EXPECT_GT(Channel(yellow, 16), 200) << std::hex << yellow;
    EXPECT_GT(Channel(yellow, 8), 200) << std::hex << yellow;
    EXPECT_LT(Channel(yellow, 0), 30) << std::hex << yellow;
}

TEST_F(LightTest, TransformsFollowTheNodeWhileEnabled)
{
    // Root, a parent that moves, and the light under it.
    std::unique_ptr<Object> pRoot(new Object("Scene Root"));
    std::unique_ptr<Object> pParent(new Object("Mover"));
    CLightManager manager;
    // A directional light under a movable parent. The fixture still deletes it, so it is detached
    // at the end.
    Light* pLight = AddLight(MakeRecord("Sun", ScenePack::Light::DIRECTIONAL), &manager);
    pRoot->AddChild(pParent.get());
    pParent->AddChild(pLight);
    pLight->SetMatrix(Translation(1, 2, 3));

    // Updating the root pushes world transforms down the tree to the light. The D3D position of a
    // directional light is tracked here even though the pipeline does not use it for lighting.
    pRoot->Update();
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Position, 1, 2, 3));
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Direction, 0, 0, -1));  // local -Z

    // Disabled, it keeps its last position and direction, and its world.
    pLight->Disable();
    pParent->SetMatrix(Translation(10, 0, 0));
    pRoot->Update();
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Position, 1, 2, 3));
    EXPECT_TRUE(SameVector(*pLight->GetWorldPosition(), 1, 2, 3));
    pLight->Enable();
    pRoot->Update();
    // The local (1, 2, 3) under a parent at (10, 0, 0) gives (11, 2, 3). The update after Enable
    // catches up on the move made while disabled.
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Position, 11, 2, 3));

    // Turned half round about y, it shines along +z, onto the quad facing
    // the camera; unturned it shines away from it.
    D3DXMATRIX turn;
    // A half turn about y maps local -z to +z.
    D3DXMatrixRotationY(&turn, D3DX_PI);
    pParent->SetMatrix(Identity);
    pLight->SetMatrix(turn);
    pRoot->Update();
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Direction, 0, 0, 1));
    manager.UpdateDeviceLights();
    const uint32_t facing = DrawLitQuad();
    D3DXMATRIX quarter;
    // A quarter turn maps local -z to -x, which checks the rotation's sign.
    D3DXMatrixRotationY(&quarter, D3DX_PI / 2);
    pLight->SetMatrix(quarter);
    pRoot->Update();
    EXPECT_TRUE(SameVector(pLight->GetD3DLight().Direction, -1, 0, 0));
    // Back to identity, the light shines along -z. The quad's normals also point to -z, so N·L is
    // -1 and the quad stays dark.
    pLight->SetMatrix(Identity);
    pRoot->Update();
    manager.UpdateDeviceLights();
    const uint32_t away = DrawLitQuad();
    EXPECT_GT(Channel(facing, 8), 200) << std::hex << facing;
    EXPECT_LT(Channel(away, 8), 30) << std::hex << away;
    // Detaches the light so the parent and root, deleted when the test ends, no longer hold it;
    // TearDown deletes it separately.
    pParent->RemoveChild(pLight);
    pRoot->RemoveChild(pParent.get());
}
