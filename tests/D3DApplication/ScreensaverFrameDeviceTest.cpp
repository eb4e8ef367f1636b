// The frame's device settings on the real device: the texture size modifier
// and the mip-level count it gives the texture maps, the sampler filters and
// fixed render states, and the gamma ramp.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "TestFrame.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "Utils/SettingsNode.h"
#include "Utils/TuningControl.h"

namespace
{
// Fixture for tests on the device CD3DTestDevice::GetDevice gives. Each test starts with the state
// manager bound to that device. Each test ends with Map's static texture size modifier and
// mip-level settings back at their defaults, so a frame registered by one test is never seen by
// the next.
class CFrameDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = CD3DTestDevice::GetDevice();
        // ASSERT_NE inside SetUp ends the test before its body when no device exists, so bodies
        // use m_pDevice without checking.
        ASSERT_NE(m_pDevice, nullptr);
        CStateManager::Instance()->SetDevice(m_pDevice);
    }
    void TearDown() override
    {
        // A frame registers itself as the modifier and dies at the end of its test, so the pointer
        // is cleared rather than left naming a destroyed frame.
        Map::SetTextureSizeModifier(nullptr);
        Map::GetMipLevelSettings() = MipLevelSettings();
        // Rebinds the cache to the real device, since CCountedFrameTest bound it to a counting
        // proxy that it releases after this runs.
        CStateManager::Instance()->SetDevice(m_pDevice);
    }
    static void TearDownTestSuite() { Map::ReleaseProcessResources(); }

    // A 1024 x 1024 JPEG loaded as a pack's diffuse map names it.
    IDirect3DTexture9* LoadDiffuse(Scene& scene, DiffuseMap& map)
    {
        // Encodes a 1024 x 1024 system-memory surface as a real in-memory JPEG, so the load goes
        // through the same decoding, size modifier and mip-level settings as a pack's texture;
        // EXPECT is used because gtest's ASSERT cannot appear in a function returning a value.
        IDirect3DSurface9* pSurface = nullptr;
        EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(1024, 1024, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface,
                                                         nullptr),
                  D3D_OK);
        ID3DXBuffer* pBuffer = nullptr;
        EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, pSurface, nullptr, nullptr), D3D_OK);
        pSurface->Release();
        ScenePack::TextureImage image;
        image.set_name("Ground.jpg");
        image.set_data(pBuffer->GetBufferPointer(), pBuffer->GetBufferSize());
        pBuffer->Release();
        TextureImageTable images;
        // The table keeps a pointer to the local image, so both must outlive LoadFromScenePack,
        // and its key must equal the texture name the message lists.
        images[image.name()] = &image;
        ScenePack::TextureMap message;
        message.set_typename_("Diffuse");
        message.set_texcoordchannel(0);
        message.set_width(1024);
        message.set_height(1024);
        message.add_texture("Ground.jpg");
        map.LoadFromScenePack(message, images, scene, "");
        // Callers ASSERT that the result is non-null before reading its levels.
        return static_cast<IDirect3DTexture9*>(map.GetCurrentTexture());
    }

    IDirect3DDevice9* m_pDevice = nullptr;
};
}  // namespace

// Each pass uses a new frame. The cases show that an integer GraphicsQuality decides alone: 2 or 3
// gives full-size textures and 1 does not, whatever HighQualityTextures says. Without it,
// HighQualityTextures must be 1. Every call also registers the frame as Map's size modifier.
TEST(FrameTextureQuality, SettingsChooseFullSizeTextures)
{
    struct TCase
    {
        const char* what;
        int graphicsQuality;   // -1: absent
        int highQuality;       // -1: absent
        bool bHighQuality;
    } const cases[] = {
        {"nothing set", -1, -1, false},      {"HighQualityTextures 1", -1, 1, true},
        {"HighQualityTextures 0", -1, 0, false}, {"GraphicsQuality 2", 2, 0, true},
        {"GraphicsQuality 3", 3, -1, true},   {"GraphicsQuality 1", 1, 1, false},
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame;
        if (c.graphicsQuality >= 0)
            frame.m_Settings.GetValue("GraphicsQuality") = Node::Value(c.graphicsQuality);
        if (c.highQuality >= 0)
            frame.m_Settings.GetValue("HighQualityTextures") = Node::Value(c.highQuality);
        frame.ApplyTextureQuality();
        EXPECT_EQ(frame.m_bHighQualityTextures != 0, c.bHighQuality) << c.what;
        EXPECT_EQ(Map::GetTextureSizeModifier(), &frame);
        // The frame is destroyed at the end of the pass, so its registration is dropped first.
        Map::SetTextureSizeModifier(nullptr);
    }
    // GraphicsQuality counts only as an integer.
    CTestFrame frame;
    frame.m_Settings.GetValue("GraphicsQuality") = Node::Value("3");
    frame.m_Settings.GetValue("HighQualityTextures") = Node::Value(1);
    frame.ApplyTextureQuality();
    EXPECT_TRUE(frame.m_bHighQualityTextures);
    Map::SetTextureSizeModifier(nullptr);
}

// Without high quality, modify halves each side by integer division: 1023 x 768 gives 511 x 384, 1
// x 1 gives 0 x 0, 0 stays 0 and 2 gives 1. With high quality the sizes pass through unchanged.
TEST(FrameTextureQuality, SizesHalveUnlessHighQuality)
{
    struct TCase
    {
        unsigned width, height;
        bool bHighQuality;
        unsigned expectedWidth, expectedHeight;
    } const cases[] = {
        {1023, 768, false, 511, 384},
        {1, 1, false, 0, 0},
        {0, 2, false, 0, 1},
        {1023, 768, true, 1023, 768},
        {1, 1, true, 1, 1},
    };
    CTestFrame frame;
    for (const TCase& c : cases)
    {
        frame.m_bHighQualityTextures = c.bHighQuality;
        unsigned width = c.width, height = c.height;
        frame.modify("Bark.dds", &width, &height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

// Through the real load path, the 1024 x 1024 JPEG comes out 512 x 512 at level 0 with
// HighQualityTextures 0 and stays 1024 x 1024 with 1. Each pass loads into its own scene and map.
TEST_F(CFrameDeviceTest, TheFrameAsModifierHalvesTexturesUnlessHighQuality)
{
    CTestFrame frame;
    for (bool bHighQuality : {false, true})
    {
        frame.m_Settings.GetValue("HighQualityTextures") = Node::Value(bHighQuality ? 1 : 0);
        frame.ApplyTextureQuality();
        Scene scene(m_pDevice);
        DiffuseMap map;
        IDirect3DTexture9* pTexture = LoadDiffuse(scene, map);
        ASSERT_NE(pTexture, nullptr);
        D3DSURFACE_DESC desc;
        pTexture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, bHighQuality ? 1024u : 512u);
        EXPECT_EQ(desc.Height, bHighQuality ? 1024u : 512u);
    }
}

// SetTextureFiltering copies the tuning text's mip count into all four MipLevelSettings fields.
// The loaded 1024 x 1024 texture then has 5 levels rather than the 11 of a full chain down to 1 x
// 1.
TEST_F(CFrameDeviceTest, FilteringGivesDiffuseMapsTheTuningTextsMipLevels)
{
    CTestFrame frame;
    ASSERT_TRUE(frame.m_Tuning.LoadFromResource());   // the program's tuning text: 5
    frame.m_pd3dDevice = m_pDevice;
    m_pDevice->GetDeviceCaps(&frame.m_d3dCaps);
    frame.SetTextureFiltering();
    const MipLevelSettings& settings = Map::GetMipLevelSettings();
    EXPECT_EQ(settings.nDiffuse, 5);
    EXPECT_EQ(settings.nLight, 5);
    EXPECT_EQ(settings.nDiffuseAlpha, 5);
    EXPECT_EQ(settings.nAlpha, 5);
    Scene scene(m_pDevice);
    DiffuseMap map;
    IDirect3DTexture9* pTexture = LoadDiffuse(scene, map);
    ASSERT_NE(pTexture, nullptr);
    EXPECT_EQ(pTexture->GetLevelCount(), 5u);
    // The borrowed device is unset before the frame goes out of scope.
    frame.m_pd3dDevice = nullptr;
}

namespace
{
// A frame drawing through a counting proxy of the test device, with the
// render-state cache on the proxy too.
class CCountedFrameTest : public CFrameDeviceTest
{
protected:
    // Both the cache and the frame go through the counting proxy, so every state the frame sets is
    // counted. The caps still come from the real device, and each test overrides only the fields
    // it varies.
    void SetUp() override
    {
        CFrameDeviceTest::SetUp();
        m_pCounting = new CD3DCountingDevice(m_pDevice);
        CStateManager::Instance()->SetDevice(m_pCounting);
        m_Frame.m_pd3dDevice = m_pCounting;
        m_pDevice->GetDeviceCaps(&m_Frame.m_d3dCaps);
    }
    // Order matters: the frame lets go of the proxy, the base TearDown rebinds the cache to the
    // real device, and only then is the proxy released.
    void TearDown() override
    {
        m_Frame.m_pd3dDevice = nullptr;
        CFrameDeviceTest::TearDown();
        m_pCounting->Release();
    }

    CD3DCountingDevice* m_pCounting = nullptr;
    CTestFrame m_Frame;
};

// Reads straight from the real device, past the cache and the proxy, so checks see what reached
// it; the value stays 0 if the call writes nothing.
DWORD SamplerState(IDirect3DDevice9* pDevice, DWORD sampler, D3DSAMPLERSTATETYPE type)
{
    DWORD value = 0;
    pDevice->GetSamplerState(sampler, type, &value);
    return value;
}
}  // namespace

// Checked for all eight samplers. Every filter cap gives anisotropic magnification and
// minification with a linear mip filter. DisableAnisotropicFiltering drops them to linear, and the
// listed device id keeps the mip filter at point. Point-only caps give point everywhere, no mipmap
// cap leaves the mip filter alone, and no filter caps set nothing.
TEST_F(CCountedFrameTest, FiltersFollowTheCapsAndTheSetting)
{
    const DWORD All = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                      D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT |
                      D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    const DWORD Point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    struct TCase
    {
        const char* what;
        DWORD filterCaps;
        bool bMipmaps;
        DWORD deviceId;
        int disableAnisotropic;
        DWORD mag, min, mip;       // 0: left as it was
    } const cases[] = {
        {"every filter", All, true, 0x06CD, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {"anisotropy switched off", All, true, 0x06CD, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {"a device whose linear mip filter fails", All, true, 0x0028, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC,
         D3DTEXF_POINT},
        {"point filters only", Point, true, 0x06CD, 0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {"no mipmaps", All, false, 0x06CD, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0},
        {"no filter caps", 0, true, 0x06CD, 0, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        // Every sampler starts at "none", which no rule sets.
        CStateManager* pCache = CStateManager::Instance();
        // The presets go through the cache, so cache and device agree on D3DTEXF_NONE, which is 0.
        // A state still reading 0 afterwards was never set, matching the 0 expectations.
        for (DWORD sampler = 0; sampler < 8; ++sampler)
        {
            for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
                pCache->SetSamplerState(sampler, type, D3DTEXF_NONE);
        }
        m_Frame.m_d3dCaps.TextureFilterCaps = c.filterCaps;
        // Only the mipmap bit is switched; the rest of the real texture caps stay.
        m_Frame.m_d3dCaps.TextureCaps =
            c.bMipmaps ? (m_Frame.m_d3dCaps.TextureCaps | D3DPTEXTURECAPS_MIPMAP) : (m_Frame.m_d3dCaps.TextureCaps &
                                                                                    ~D3DPTEXTURECAPS_MIPMAP);
        m_Frame.m_Adapters[0].d3dAdapterIdentifier.DeviceId = c.deviceId;
        m_Frame.m_Settings.GetValue("DisableAnisotropicFiltering") = Node::Value(c.disableAnisotropic);
        // Counting starts after the presets, so only SetTextureFiltering's calls are counted.
        m_pCounting->ResetCounts();
        m_Frame.SetTextureFiltering();
        // Eight samplers times the filters set: "every filter" expects 8 * 3 = 24 calls, "no
        // mipmaps" 8 * 2 = 16 and "no filter caps" 0.
        const unsigned expectedSets = 8 * ((c.mag ? 1 : 0) + (c.min ? 1 : 0) + (c.mip ? 1 : 0));
        EXPECT_EQ(m_pCounting->GetCount(ED3DCall::SetSamplerState), expectedSets) << c.what;
        for (DWORD sampler = 0; sampler < 8; ++sampler)
        {
            EXPECT_EQ(SamplerState(m_pDevice, sampler, D3DSAMP_MAGFILTER), c.mag) << c.what << " " << sampler;
            EXPECT_EQ(SamplerState(m_pDevice, sampler, D3DSAMP_MINFILTER), c.min) << c.what << " " << sampler;
            EXPECT_EQ(SamplerState(m_pDevice, sampler, D3DSAMP_MIPFILTER), c.mip) << c.what << " " << sampler;
        }
    }
}

// Each fixed state is first cached at a different value, so all fifteen of the frame's values
// differ and reach the device exactly once. A second call changes nothing and so sends nothing.
TEST_F(CCountedFrameTest, FifteenFixedStatesReachTheDeviceOnceThroughTheCache)
{
    const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
        DWORD other;   // a value to start from
    } states[] = {
        {D3DRS_NORMALIZENORMALS, TRUE, FALSE},     {D3DRS_DITHERENABLE, FALSE, TRUE},
        {D3DRS_SPECULARENABLE, FALSE, TRUE},       {D3DRS_ZENABLE, TRUE, FALSE},
        {D3DRS_LIGHTING, TRUE, FALSE},             {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, D3DSHADE_FLAT},
        {D3DRS_ALPHABLENDENABLE, TRUE, FALSE},     {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO}, {D3DRS_FOGENABLE, FALSE, TRUE},
        {D3DRS_CLIPPING, TRUE, FALSE},             {D3DRS_RANGEFOGENABLE, TRUE, FALSE},
        {D3DRS_ALPHATESTENABLE, TRUE, FALSE},      {D3DRS_ALPHAFUNC, D3DCMP_GREATER, D3DCMP_ALWAYS},
        {D3DRS_ALPHAREF, 0, 128},
    };
    CStateManager* pCache = CStateManager::Instance();
    for (const auto& s : states)
        pCache->SetRenderState(s.state, s.other);
    // With no filter caps no sampler state is set, so the counts come from render states alone.
    m_Frame.m_d3dCaps.TextureFilterCaps = 0;
    m_pCounting->ResetCounts();
    m_Frame.SetTextureFiltering();
    EXPECT_EQ(m_pCounting->GetCount(ED3DCall::SetRenderState), 15u);
    for (const auto& s : states)
    {
        DWORD value = 0;
        m_pDevice->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << s.state;
    }
    // Set again, nothing differs: nothing reaches the device.
    m_pCounting->ResetCounts();
    m_Frame.SetTextureFiltering();
    // GetStateSetCount is used instead of the render-state count alone, so no counted state of any
    // kind may reach the device on the repeat.
    EXPECT_EQ(m_pCounting->GetStateSetCount(), 0u);
}

// The initial ramp has entry i = i * 257, so 255 maps to 65535, and it is handed to the proxy.
// GammaControl 50 gives gamma 1.0 and sets no ramp. A value of 0 or a missing value gives 0.5, and
// 100 gives 1.5. Each of these sets one ramp whose entry 1 keeps its initial 257.
TEST_F(CCountedFrameTest, GammaFiftyLeavesTheRampAlone)
{
    D3DGAMMARAMP initial;
    for (int i = 0; i < 256; ++i)
        initial.red[i] = initial.green[i] = initial.blue[i] = static_cast<WORD>(i * 257);
    m_pCounting->KeepGammaRamp(initial);
    struct TCase
    {
        int control;      // -1: missing
        float gamma;
        unsigned ramps;
        WORD entry128;    // red entry 128 of the ramp set
    } const cases[] = {
        {50, 1.0f, 0, 0},
        {-1, 0.5f, 1, 16448},              // missing reads as 0: 128 * 257 * 0.5
        {0, 0.5f, 1, 16448},
        {100, 1.5f, 1, 41392},             // (128 / 255) ^ (1 / 1.5) * 65535
    };
    for (const TCase& c : cases)
    {
        CTestFrame frame;
        frame.m_pd3dDevice = m_pCounting;
        if (c.control >= 0)
            frame.m_Settings.GetValue("GammaControl") = Node::Value(c.control);
        m_pCounting->ResetCounts();
        frame.ApplyGamma();
        EXPECT_FLOAT_EQ(frame.m_fGamma, c.gamma) << c.control;
        EXPECT_EQ(m_pCounting->GetCount(ED3DCall::SetGammaRamp), c.ramps) << c.control;
        if (c.ramps)
        {
            D3DGAMMARAMP ramp;
            m_pCounting->GetGammaRamp(0, &ramp);
            // Entry 128 starts at 128 * 257 = 32896; a difference of 1 is allowed for rounding.
            EXPECT_NEAR(ramp.red[128], c.entry128, 1) << c.control;
            EXPECT_EQ(ramp.red[1], initial.red[1]) << c.control;
        }
        frame.m_pd3dDevice = nullptr;
    }
}
