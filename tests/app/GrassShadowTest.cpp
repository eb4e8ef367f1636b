// Grass under a projection texture on the test program's device, seen from
// above: a flat ground with a mid-grey light map, opaque white blades that
// hold still, and a texture black over the ground's west half and white over
// its east half. Read back against the plain wave program's picture.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "GrassController.h"
#include "GrassField.h"
#include "GrassTestSupport.h"
#include "Ground/GroundTestSupport.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/MetaStorage.h"
#include "Utils/Timer.h"

using namespace GrassTest;

namespace
{
typedef CD3DTestDevice::TPixels TPixels;

// Frame clears to this colour. Compare takes any pixel still equal to it in the reference to be
// ground, not blade.
const D3DCOLOR Background = D3DCOLOR_XRGB(40, 40, 90);

// Answers no file, and keeps the names of the programs asked for.
class CRecordingStorage : public Storage::IStorage
{
public:
    Storage::IStorageFile* OpenFile(const char* name) override
    {
        const std::string text(name);
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".vsh") == 0)
            m_Opened.push_back(text);
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile*) override {}
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }

    std::vector<std::string> m_Opened;
};

// Start 1000, end 2000, and every other field zero, colour included. The fog-mode test ties mode 3
// to the Linear, 2 to the Exp2 and 1 to the Exp shadow program.
FogParams Fog(int mode)
{
    FogParams fog = {};
    fog.m_nMode = mode;
    fog.m_fStart = 1000.0f;
    fog.m_fEnd = 2000.0f;
    return fog;
}

class GrassShadowTest : public CGrassTest
{
protected:
    // Pins the global timer at 100 before the base set-up runs; TearDown clears g_nDebugTimer
    // again. The other steps ask for vertex shader 1.1, a full 4 x 4 map, one sample and three
    // still sub-areas, then build the three textures and the camera.
    void SetUp() override
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(100.0f);
        CGrassTest::SetUp();
        m_Caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        WriteMap("Grass_Surface01_01.jpg", 4, 4, [](int, int) { return 255; });
        *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample01", 0.0f) = 1.0f;
        // Three sub-areas side by side, and still blades.
        *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas", 3.0f) = 3.0f;
        *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas", 3.0f) = 1.0f;
        // Zero distortion on every axis keeps the blades still, so frames can be compared pixel
        // for pixel.
        for (const char* axis : {"X", "Y", "Z"})
            *m_Tuning.GetValue(std::string("Grass.WaveDistort.") + axis, 1.0f) = 0.0f;
        // Dim enough that no stage saturates: the two paths multiply in
        // another order.
        for (const char* channel : {".R", ".G", ".B"})
            *m_Tuning.GetValue(std::string("Ambient.Grass") + channel, 0.25f) = 0.1f;
        m_pLightMap = Texture(120, [](UINT, UINT) { return 120u; });
        m_pBlades = Texture(255, [](UINT, UINT) { return 255u; });
        // The 64-texel-wide projection is black for x < 32 and white from 32 on, so it is black
        // over the west half of the ground.
        m_pProjection = Texture(255, [](UINT x, UINT) { return x < 32 ? 0u : 255u; });
        SetCamera();
    }

    void TearDown() override
    {
        // The controller goes before the scene it was built on, and every device binding goes
        // before the textures are released.
        m_pController.reset();
        m_pScene.reset();
        IDirect3DDevice9* d = m_pRealDevice;
        d->SetVertexShader(nullptr);
        d->SetVertexDeclaration(nullptr);
        d->SetIndices(nullptr);
        d->SetStreamSource(0, nullptr, 0, 0);
        for (DWORD stage = 0; stage < 8; ++stage)
            d->SetTexture(stage, nullptr);
        for (IDirect3DTexture9* pTexture : {m_pLightMap, m_pBlades, m_pProjection})
            if (pTexture)
                pTexture->Release();
        CGrassTest::TearDown();
        g_nDebugTimer = 0;
    }

    // A 64 x 64 grey texture, opaque, of the level at each texel.
    IDirect3DTexture9* Texture(UINT, const std::function<UINT(UINT x, UINT y)>& level)
    {
        IDirect3DTexture9* pTexture = nullptr;
        EXPECT_EQ(D3D_OK, m_pRealDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                       nullptr));
        if (!pTexture)
            return nullptr;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
        {
            for (UINT y = 0; y < 64; ++y)
                for (UINT x = 0; x < 64; ++x)
                {
                    const UINT v = level(x, y);
                    // Rows are stepped by Pitch, which can be wider than 64 x 4 bytes.
                    reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                        D3DCOLOR_ARGB(255, v, v, v);
                }
            pTexture->UnlockRect(0);
        }
        return pTexture;
    }

    // Straight down on the ground's middle, world +X to the right.
    void SetCamera()
    {
        // The eye is 20 above the middle of the 8 x 8 ground, with +Y up, so world +X runs to the
        // right in the picture.
        const D3DXVECTOR3 eye(4.0f, 4.0f, 20.0f), at(4.0f, 4.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtRH(&m_View, &eye, &at, &up);
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovRH(&projection, 0.8f, 1.0f, 1.0f, 100.0f);
        m_pCache->SetTransform(D3DTS_VIEW, &m_View);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
        m_Eye = eye;
    }

    // From view space back to the world, then the ground's 8 x 8 onto 0 .. 1.
    D3DXMATRIX ViewToGround() const
    {
        // D3DX multiplies row vectors, so the inverse view applies first and then the 0.125 scale.
        // World x = 4 maps to 0.5, the column where the projection turns from black to white. The
        // z scale of 0 flattens depth.
        D3DXMATRIX inverse, ground, result;
        D3DXMatrixInverse(&inverse, nullptr, &m_View);
        D3DXMatrixScaling(&ground, 0.125f, 0.125f, 0.0f);
        D3DXMatrixMultiply(&result, &inverse, &ground);
        return result;
    }

    // Rebuilds the scene and controller from scratch each call. The light map goes on the ground
    // and the white blade texture on the sample, and fog mode 3 is set on the new controller.
    // Without pCaps the controller gets m_Caps, with vertex shader 1.1.
    GrassController& NewController(const D3DCAPS9* pCaps = nullptr)
    {
        m_pController.reset();
        m_pScene.reset(new Scene(m_pRealDevice));
        GeomObject* pGround = GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 4, 2.0f,
                                                    [](float, float) { return 0.0f; });
        GeomObject* pSample = AddSample(*m_pScene, "Grass_Sample01", 0.6f, 1.2f);
        pGround->GetMesh(0)->GetMaterial()->GetMap(MAP_LIGHT)->AddTexture(m_pLightMap);
        pSample->GetMesh(0)->GetMaterial()->GetMaterialEffect().GetDiffuseAlphaMap().AddTexture(m_pBlades);
        m_pController.reset(
            new GrassController(m_pScene.get(), pCaps ? pCaps : &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
        m_pController->SetFog(Fog(3));
        return *m_pController;
    }

    // at() throws if the controller made no field.
    GrassField& Field() { return *m_pController->GetFields().at(0); }

    // One frame; the blade texture stands on stage 0 as the sample's
    // effect would put it for the plain wave program.
    TPixels Frame()
    {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0);
        m_pDevice->BeginScene();
        // Goes straight to the real device rather than through m_pCache.
        m_pRealDevice->SetTexture(0, m_pBlades);
        // Two-sided blades, as the sample's effect would draw them.
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (GrassField* pField : m_pController->GetFields())
        {
            // Distances are updated from the eye before every render, as each field needs them to
            // draw.
            pField->UpdateDistances(m_Eye);
            pField->Render();
        }
        m_pDevice->EndScene();
        TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    }

    // The first of the two passes on its own.
    TPixels FirstPassAlone()
    {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0);
        m_pDevice->BeginScene();
        GrassField& field = Field();
        field.UpdateDistances(m_Eye);
        // The push and pop fence off the lighting change and whatever the first pass sets, so the
        // next Frame starts from the states before this call.
        m_pCache->PushStates();
        m_pCache->SetRenderState(D3DRS_LIGHTING, TRUE);
        field.BeginFirstPass();
        field.DrawSubAreas();
        m_pCache->PopStates();
        m_pDevice->EndScene();
        TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        return pixels;
    }

    void Shadow(bool twoPasses)
    {
        GrassField& field = Field();
        field.SetProjectionTexture(m_pProjection);
        field.SetProjectionMatrix(ViewToGround());
        field.EnableProjectionShadows(true);
        // False draws the shadow in one pass; true splits it into two.
        field.EnableDoublePass(twoPasses);
    }

    static int Green(uint32_t pixel) { return (pixel >> 8) & 0xFF; }

    // Per side (columns below 40 % and above 60 % of the width): the blade
    // pixels of `reference`, and the largest difference there, and whether
    // every one is darker in `picture`.
    struct TSide
    {
        size_t blades = 0;
        int maxDifference = 0;
        size_t beyond = 0;  // more than 2 apart in some channel
        size_t darker = 0;
    };
    // West means columns below 0.4 of the width and east means columns above 0.6. On a 256-wide
    // target that is x up to 102 and x from 154. The middle fifth, around the projection's
    // black-white edge at world x = 4, is never compared.
    static TSide Compare(const TPixels& reference, const TPixels& picture, bool west)
    {
        TSide side;
        for (UINT y = 0; y < reference.height; ++y)
            for (UINT x = 0; x < reference.width; ++x)
            {
                if (west ? x * 10 >= reference.width * 4 : x * 10 <= reference.width * 6)
                    continue;
                const uint32_t r = reference.At(x, y) & 0xFFFFFF, p = picture.At(x, y) & 0xFFFFFF;
                if (r == (Background & 0xFFFFFF))
                    continue;
                ++side.blades;
                int difference = 0;
                for (int shift : {0, 8, 16})
                    difference = std::max(difference, std::abs(int((r >> shift) & 0xFF) - int((p >> shift) & 0xFF)));
                side.maxDifference = std::max(side.maxDifference, difference);
                side.beyond += difference > 2;
                side.darker += Green(p) < Green(r);
            }
        return side;
    }

    static size_t Differing(const TPixels& a, const TPixels& b)
    {
        size_t count = 0;
        // Compares RGB only, up to the shorter of the two pictures.
        for (size_t i = 0; i < a.data.size() && i < b.data.size(); ++i)
            count += (a.data[i] & 0xFFFFFF) != (b.data[i] & 0xFFFFFF);
        return count;
    }

    // Reads the call counts that m_pDevice keeps, not the real device's.
    unsigned Count(ED3DCall call) const { return m_pDevice->GetCount(call); }

    IDirect3DTexture9* m_pLightMap = nullptr;
    IDirect3DTexture9* m_pBlades = nullptr;
    IDirect3DTexture9* m_pProjection = nullptr;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Eye;
    std::unique_ptr<GrassController> m_pController;
};

TEST_F(GrassShadowTest, TheDeviceHasTheStagesOfTheSinglePass)
{
    D3DCAPS9 caps = {};
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetDeviceCaps(&caps));
    // The single pass needs five blend stages, four textures at once, subtraction and the 4x
    // modulation, so a device without them fails here first.
    EXPECT_GE(caps.MaxTextureBlendStages, 5u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 4u);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_SUBTRACT);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE4X);
}

TEST_F(GrassShadowTest, OnePassDarkensOnlyWhereTheTextureIsDarkerThanTheLightMap)
{
    NewController();
    const TPixels reference = Frame();
    ASSERT_EQ(3, Field().GetDrawnSubAreas());
    Shadow(false);
    const TPixels shadowed = Frame();
    ASSERT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, "grass-shadow-one-pass.png"));
    EXPECT_EQ(3, Field().GetDrawnSubAreas());

    // East: the texture is brighter than the light map, which the stages'
    // clamping at 0 turns into the light map alone.
    const TSide east = Compare(reference, shadowed, false);
    EXPECT_GT(east.blades, 200u);
    EXPECT_LE(east.maxDifference, 2) << east.beyond << " of " << east.blades;
    const TSide west = Compare(reference, shadowed, true);
    EXPECT_GT(west.blades, 200u);
    EXPECT_EQ(west.blades, west.darker);
}

TEST_F(GrassShadowTest, TwoPassesMultiplyThePlainBladesByTheDarkerOfLightMapAndTexture)
{
    NewController();
    Shadow(true);
    // The discarded frame generates the field, which FirstPassAlone needs, since it neither
    // generates nor checks the gate.
    Frame();
    const TPixels first = FirstPassAlone();
    const TPixels shadowed = Frame();
    ASSERT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, "grass-shadow-two-passes.png"));
    EXPECT_EQ(6, Field().GetDrawnSubAreas()) << "each pass counts its sub-areas";

    // The plain first pass is the reference here, so the east must match it and the west must be
    // darker than it.
    const TSide east = Compare(first, shadowed, false);
    EXPECT_GT(east.blades, 200u);
    EXPECT_LE(east.maxDifference, 2);
    const TSide west = Compare(first, shadowed, true);
    EXPECT_GT(west.blades, 200u);
    EXPECT_EQ(west.blades, west.darker);

    const unsigned draws = Count(ED3DCall::DrawIndexedPrimitive);
    Frame();
    // Two passes over three sub-areas make six indexed draws in one frame.
    EXPECT_EQ(6u, Count(ED3DCall::DrawIndexedPrimitive) - draws);
}

TEST_F(GrassShadowTest, WithoutTextureOrSwitchThePictureIsThePlainOne)
{
    GrassController& grass = NewController();
    const TPixels reference = Frame();
    const struct
    {
        const char* what;
        bool texture;
        float key;
    } cases[] = {{"the key on, no texture", false, 1.0f}, {"a texture, the key off", true, 0.0f}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        Field().SetProjectionTexture(test.texture ? m_pProjection : nullptr);
        Field().SetProjectionMatrix(ViewToGround());
        m_Tuning.ApplyPanelChange(test.key, "Grass.UseProjectionShadows");
        // IsProjectionShadows follows the key alone, with or without a texture, yet the picture
        // must stay identical to the plain one.
        EXPECT_EQ(test.key > 0.5f, Field().IsProjectionShadows());
        EXPECT_EQ(0u, Differing(reference, Frame()));
    }
    (void)grass;
}

TEST_F(GrassShadowTest, TheDoublePassKeyReachesEveryFieldAndLeavesTheOtherSwitch)
{
    *m_Tuning.GetValue("Grass.Generation.Grass_Surface01.Grass_Sample02", 0.0f) = 1.0f;
    // Only m_Tuning is kept from this call; the scene is then rebuilt with two samples, so the
    // controller builds two fields.
    NewController();
    m_pController.reset();
    m_pScene.reset(new Scene(m_pRealDevice));
    GroundTest::AddGround(*m_pScene, "Grass_Surface01", 0, 0, 4, 2.0f, [](float, float) { return 0.0f; });
    AddSample(*m_pScene, "Grass_Sample01", 0.6f, 1.2f);
    AddSample(*m_pScene, "Grass_Sample02", 0.4f, 1.0f);
    m_pController.reset(new GrassController(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 0, "Ambient.Grass"));
    ASSERT_EQ(2u, m_pController->GetFields().size());
    for (GrassField* pField : m_pController->GetFields())
        EXPECT_FALSE(pField->IsDoublePass()) << "the key's value at binding";
    m_Tuning.ApplyPanelChange(1.0f, "Grass.UseDoublePassRendering");
    for (GrassField* pField : m_pController->GetFields())
    {
        EXPECT_TRUE(pField->IsDoublePass());
        EXPECT_FALSE(pField->IsProjectionShadows());
        // Every field must see the switch flagged, so that its next draw passes the gate.
        EXPECT_TRUE(pField->HaveSwitchesChanged());
    }
}

TEST_F(GrassShadowTest, TheGateDrawsANewFieldAtOnceAndASwitchedOneAtItsNextFrame)
{
    NewController();
    GrassField& field = Field();
    EXPECT_FALSE(field.IsReady()) << "never rendered";
    EXPECT_TRUE(field.HaveSwitchesChanged());
    Frame();
    EXPECT_TRUE(field.IsReady());
    EXPECT_FALSE(field.HaveSwitchesChanged());
    // A field that has never been rendered is drawn in the same frame that generates it.
    EXPECT_EQ(3, field.GetDrawnSubAreas()) << "drawn in the frame it was generated";
    Shadow(false);
    EXPECT_TRUE(field.HaveSwitchesChanged());
    Frame();
    EXPECT_EQ(3, field.GetDrawnSubAreas());

    // A field held back keeps its count: only a reset clears the gate.
    field.Reset();
    EXPECT_FALSE(field.IsReady());
    EXPECT_TRUE(field.HaveSwitchesChanged());
    EXPECT_FALSE(field.IsGenerated());
}

TEST_F(GrassShadowTest, AFogModeChangeLoadsTheShadowProgramOfTheNewModeAtTheNextDraw)
{
    GrassController& grass = NewController();
    Shadow(false);
    CRecordingStorage recording;
    Storage::GetMainStorage()->AddStorage(&recording, true);
    const struct
    {
        int mode;
        std::vector<std::string> opened;
    } steps[] = {{3, {"GrassProjShadowsFogLinear.vsh"}},
                 {2, {"GrassProjShadowsFogExp2.vsh"}},
                 {1, {"GrassProjShadowsFogExp.vsh"}},
                 {1, {}}};
    // NewController left mode 3 in place; switching to 0 first makes the first step a real change
    // back to 3.
    grass.SetFog(Fog(0));
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.mode);
        recording.m_Opened.clear();
        grass.SetFog(Fog(step.mode));
        // SetFog alone opens no file; the program is loaded at the next frame. Repeating mode 1
        // opens nothing at all.
        EXPECT_TRUE(recording.m_Opened.empty());
        Frame();
        EXPECT_EQ(step.opened, recording.m_Opened);
    }
    Storage::GetMainStorage()->RemoveStorage(&recording);
}

TEST_F(GrassShadowTest, AMissingProgramDrawsByFixedFunction)
{
    // Two passes without the wave program, and either mode without the
    // shadow program, in a file missing, empty, binary or cut.
    std::string binary(2048, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 197) & 0xFF);
    const std::string shadow = TestFiles::ReadStorageText("GrassProjShadowsFogLinear.vsh");
    ASSERT_FALSE(shadow.empty());
    const struct
    {
        const char* what;
        const char* file;
        std::string text;
        bool twoPasses;
        const char* line;
    } cases[] = {
        {"no wave program", "GrassFogLinear.vsh", "", true, "Failed to assemble shader from file \"GrassFogLinear.vsh\""},
        {"empty shadow program", "GrassProjShadowsFogLinear.vsh", "", false,
         "Failed to assemble shader from file \"GrassProjShadowsFogLinear.vsh\""},
        {"binary shadow program", "GrassProjShadowsFogLinear.vsh", binary, true,
         "Failed to assemble shader from file \"GrassProjShadowsFogLinear.vsh\""},
        {"cut shadow program", "GrassProjShadowsFogLinear.vsh", shadow.substr(0, shadow.find("rcp r6.w") + 5), false,
         "Failed to assemble shader from file \"GrassProjShadowsFogLinear.vsh\""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Each case writes its file into m_Folder and deletes it at the end, so the next case
        // loads the original again.
        const std::string path = m_Folder + "\\" + test.file;
        ASSERT_TRUE(TestFiles::WriteFile(path, test.text));
        NewController();
        Shadow(test.twoPasses);
        CLogCapture log;
        const unsigned fvf = Count(ED3DCall::SetFVF);
        Frame();
        Frame();
        // One SetFVF per frame over two frames shows the fixed-function path is taken every frame,
        // not just once.
        EXPECT_EQ(2u, Count(ED3DCall::SetFVF) - fvf) << "fixed function, frame after frame";
        size_t told = 0;
        for (const std::string& line : log.GetLines())
            told += line.find(test.line) != std::string::npos;
        // The failure is logged once across both frames, not once per frame.
        EXPECT_EQ(1u, told);
        ASSERT_TRUE(DeleteFileA(path.c_str()));
    }

}

TEST_F(GrassShadowTest, TheConstantsOfBothFogsTheCameraAndTheWorld)
{
    GrassController& grass = NewController();
    FogParams fog = Fog(3);
    fog.m_Color = D3DCOLOR_XRGB(255, 51, 0);
    grass.SetFog(fog);
    Frame();
    float c[39][4] = {};
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetVertexShaderConstantF(0, &c[0][0], 39));
    EXPECT_EQ(0.0f, c[27][0]);
    EXPECT_EQ(1.0f, c[27][2]);
    // c28.y is the fog end of 2000, and .z is 1 / (2000 - 1000).
    EXPECT_EQ(0.999f, c[28][0]);
    EXPECT_EQ(2000.0f, c[28][1]);
    EXPECT_EQ(0.001f, c[28][2]);
    EXPECT_EQ(1.0f, c[28][3]);
    EXPECT_EQ(0.0f, c[29][2]) << "a second fog never set has no slope, never an infinite one";
    EXPECT_EQ(0.0f, c[29][3]);
    EXPECT_EQ(1.0f, c[30][0]);
    // c30 holds the colour 255, 51, 0 scaled to 1, 0.2, 0.
    EXPECT_EQ(0.2f, c[30][1]);
    EXPECT_EQ(0.0f, c[30][2]);
    EXPECT_EQ(1.0f, c[31][3]);
    EXPECT_EQ(20.0f, c[32][2]) << "the camera";
    EXPECT_EQ(1.0f, c[33][0]) << "the ground's world matrix, transposed";

    FogParams second = Fog(1);
    second.m_fStart = 10.0f;
    second.m_fEnd = 30.0f;
    second.m_Color = D3DCOLOR_XRGB(0, 0, 255);
    grass.SetSecondFog(second);
    Frame();
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetVertexShaderConstantF(0, &c[0][0], 39));
    EXPECT_EQ(30.0f, c[29][1]);
    // The second fog's slope is 1 / (30 - 10) = 0.05, and c31.z is its blue of 255 / 255.
    EXPECT_EQ(0.05f, c[29][2]);
    EXPECT_EQ(1.0f, c[31][2]);
    EXPECT_EQ(30.0f, Field().GetSecondFog().m_fEnd) << "copied at the draw";

    // The shadow programs get the projection matrix over c27 to c30.
    Shadow(false);
    D3DXMATRIX projection;
    // D3DX puts the translation in _41 to _43. Written transposed over c27 to c30, it lands in the
    // .w of each register, with 1 from _44 in c30.w.
    D3DXMatrixTranslation(&projection, 0.25f, 0.5f, 0.75f);
    Field().SetProjectionMatrix(projection);
    Frame();
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetVertexShaderConstantF(0, &c[0][0], 39));
    EXPECT_EQ(0.25f, c[27][3]);
    EXPECT_EQ(0.5f, c[28][3]);
    EXPECT_EQ(0.75f, c[29][3]);
    EXPECT_EQ(1.0f, c[30][3]);
}

TEST_F(GrassShadowTest, AProjectionThatPutsWAtZeroIsNoFault)
{
    NewController();
    Shadow(false);
    D3DXMATRIX zero;
    // An all-zero matrix puts w at 0 for every vertex; the draw counts show every sub-area is
    // still drawn, in one pass and in two.
    std::memset(&zero, 0, sizeof zero);
    Field().SetProjectionMatrix(zero);
    Frame();
    EXPECT_EQ(3, Field().GetDrawnSubAreas());
    Shadow(true);
    Field().SetProjectionMatrix(zero);
    Frame();
    EXPECT_EQ(6, Field().GetDrawnSubAreas());
}

TEST_F(GrassShadowTest, TheThreeProgramsAssembleAndCreate)
{
    GrassController& grass = NewController();
    for (int mode : {3, 1, 2})
    {
        SCOPED_TRACE(mode);
        grass.SetFog(Fog(mode));
        CLogCapture log;
        // Each of the three modes must yield a shader without logging anything.
        EXPECT_TRUE(grass.GetShadowVertexShader());
        EXPECT_TRUE(log.GetLines().empty());
    }
}
}  // namespace
