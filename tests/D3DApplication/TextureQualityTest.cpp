// The frame's texture settings: the size modifier it gives the texture maps
// and the mip-level count it hands them, on the real device.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <string>

#include "D3DApplication/TextureQuality.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "Utils/SettingsNode.h"
#include "Utils/TuningControl.h"

namespace
{
class CTextureQualityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets the shared test device, and the assert ends SetUp before a null device
        // reaches the state manager.
        m_pDevice = CD3DTestDevice::GetDevice();
        ASSERT_NE(m_pDevice, nullptr);
        CStateManager::Instance()->SetDevice(m_pDevice);
    }
    void TearDown() override
    {
        // Test 128 installs a local CTextureQuality as Map's global modifier, so it is cleared
        // here before that object dies. The mip settings go back to their defaults so no test sees
        // another's values.
        Map::SetTextureSizeModifier(nullptr);
        Map::GetMipLevelSettings() = MipLevelSettings();
    }
    // Process-wide map resources are released once, after the whole suite, because every test's
    // maps share them.
    static void TearDownTestSuite() { Map::ReleaseProcessResources(); }

    // A 1024 x 1024 JPEG loaded as a pack's diffuse map names it.
    IDirect3DTexture9* LoadDiffuse(Scene& scene, DiffuseMap& map)
    {
        // A blank 1024 x 1024 system-memory surface is encoded to JPEG in memory. Those bytes
        // become the image "Ground.jpg", which the texture message names.
        IDirect3DSurface9* pSurface = nullptr;
        EXPECT_EQ(m_pDevice->CreateOffscreenPlainSurface(1024, 1024, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface,
                                                         nullptr),
                  D3D_OK);
        ID3DXBuffer* pBuffer = nullptr;
        EXPECT_EQ(D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, pSurface, nullptr, nullptr), D3D_OK);
        // The surface is freed once encoded. The buffer is freed after set_data, which copies its
        // bytes into the protobuf message.
        pSurface->Release();
        ScenePack::TextureImage image;
        image.set_name("Ground.jpg");
        image.set_data(pBuffer->GetBufferPointer(), pBuffer->GetBufferSize());
        pBuffer->Release();
        TextureImageTable images;
        // The table holds a pointer to the local image, so it is valid only during this call.
        images[image.name()] = &image;
        ScenePack::TextureMap message;
        message.set_typename_("Diffuse");
        message.set_texcoordchannel(0);
        message.set_width(1024);
        message.set_height(1024);
        message.add_texture("Ground.jpg");
        map.LoadFromScenePack(message, images, scene, "");
        return static_cast<IDirect3DTexture9*>(map.GetCurrentTexture());
    }

    IDirect3DDevice9* m_pDevice = nullptr;
};
}  // namespace

TEST(TextureQuality, SettingsChooseHighQualityTextures)
{
    // Settings left at -1 are never written to the node. The table shows that a present
    // GraphicsQuality decides alone, with 2 or more meaning high quality; HighQualityTextures
    // decides only when GraphicsQuality is absent.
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
        Node settings;
        if (c.graphicsQuality >= 0)
            settings.GetValue("GraphicsQuality") = Node::Value(c.graphicsQuality);
        if (c.highQuality >= 0)
            settings.GetValue("HighQualityTextures") = Node::Value(c.highQuality);
        CTextureQuality quality;
        quality.ReadSettings(settings);
        EXPECT_EQ(quality.IsHighQuality(), c.bHighQuality) << c.what;
    }
    // GraphicsQuality counts only as an integer.
    Node settings;
    // The text "3" is not read as GraphicsQuality, so HighQualityTextures 1 decides and gives high
    // quality.
    settings.GetValue("GraphicsQuality") = Node::Value("3");
    settings.GetValue("HighQualityTextures") = Node::Value(1);
    CTextureQuality quality;
    quality.ReadSettings(settings);
    EXPECT_TRUE(quality.IsHighQuality());
    // HasValue with a type is false for a key that is not there.
    EXPECT_FALSE(settings.HasValue("Missing", Node::TypeInt));
}

TEST(TextureQuality, SizesHalveUnlessHighQuality)
{
    CTextureQuality quality;
    // Halving drops the odd pixel: 1023 becomes 511 and 768 becomes 384. With high quality, the
    // second call leaves both sizes as they are.
    unsigned width = 1023, height = 768;
    quality.modify("Bark.dds", &width, &height);
    EXPECT_EQ(width, 511u);
    EXPECT_EQ(height, 384u);
    quality.SetHighQuality(true);
    quality.modify("Bark.dds", &width, &height);
    EXPECT_EQ(width, 511u);
    EXPECT_EQ(height, 384u);
}

TEST(TextureQuality, MipMapNumberSetsTheFourMipSettings)
{
    TuningControl tuning;
    *tuning.GetValuePtr("MipMapNumber") = 5.75f;
    // 5.75 is truncated to 5 in all four fields.
    CTextureQuality::ApplyMipMapNumber(tuning);
    const MipLevelSettings& settings = Map::GetMipLevelSettings();
    EXPECT_EQ(settings.nDiffuse, 5);
    EXPECT_EQ(settings.nLight, 5);
    EXPECT_EQ(settings.nDiffuseAlpha, 5);
    EXPECT_EQ(settings.nAlpha, 5);
    // A plain TEST has no TearDown, so the global settings are reset by hand.
    Map::GetMipLevelSettings() = MipLevelSettings();
}

TEST_F(CTextureQualityTest, TheApplicationsModifierHalvesTexturesUnlessHighQuality)
{
    CTextureQuality quality;
    // Install makes this object Map's size modifier, and the next line checks it.
    quality.Install();
    EXPECT_EQ(Map::GetTextureSizeModifier(), &quality);
    for (bool bHighQuality : {false, true})
    {
        quality.SetHighQuality(bHighQuality);
        Scene scene(m_pDevice);
        DiffuseMap map;
        IDirect3DTexture9* pTexture = LoadDiffuse(scene, map);
        ASSERT_NE(pTexture, nullptr);
        D3DSURFACE_DESC desc;
        pTexture->GetLevelDesc(0, &desc);
        // Without high quality, the 1024 map loads at 512.
        EXPECT_EQ(desc.Width, bHighQuality ? 1024u : 512u);
        EXPECT_EQ(desc.Height, bHighQuality ? 1024u : 512u);
    }
}

TEST_F(CTextureQualityTest, MipMapNumberGivesDiffuseMapsItsLevels)
{
    TuningControl tuning;
    // The tuning text built into the program sets MipMapNumber to 5.
    ASSERT_TRUE(tuning.LoadFromResource());   // the program's tuning text: 5
    CTextureQuality::ApplyMipMapNumber(tuning);
    Scene scene(m_pDevice);
    DiffuseMap map;
    IDirect3DTexture9* pTexture = LoadDiffuse(scene, map);
    ASSERT_NE(pTexture, nullptr);
    // The map gets 5 levels rather than the 11 of a full chain for 1024 pixels.
    EXPECT_EQ(pTexture->GetLevelCount(), 5u);
}
