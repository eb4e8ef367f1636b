// Environment maps on the real device: cubes from six face images or one DDS
// file, the extra 2D texture of a seven-texture map, the shared cube cache,
// and what a failing face, cube or image leaves behind.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/Scene.h"
#include "Graphics/ResourceManager.h"
#include "TestSupport/LogCapture.h"
#include "TexMapTestSupport.h"

namespace
{
const D3DCOLOR FaceColours[7] = {0xFFC00000, 0xFF00C000, 0xFF0000C0, 0xFFC0C000, 0xFF00C0C0, 0xFFC000C0, 0xFF808080};

// An uncompressed A8R8G8B8 cube DDS of edge x edge faces, one level, each
// face one colour.
std::string MakeCubeDds(UINT edge)
{
    std::string bytes(128, '\0');
    const auto put = [&bytes](size_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); };
    memcpy(&bytes[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x100F);   // caps, height, width, pitch, pixel format
    put(12, edge);
    put(16, edge);
    put(20, edge * 4);
    put(76, 32);
    put(80, 0x41);    // RGB with alpha
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000);
    put(108, 0x1008);   // texture, complex
    put(112, 0xFE00);   // cube map with all six faces
    for (int face = 0; face < 6; ++face)
        for (UINT i = 0; i < edge * edge; ++i)
            bytes.append(reinterpret_cast<const char*>(&FaceColours[face]), 4);
    return bytes;
}

int ChannelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}
}  // namespace

class CEnvironmentMapTest : public CTexMapTest
{
protected:
    // Flat faces "face0.jpg" ... "face6.jpg", 16 x 16.
    void AddFlatFaces(CImageSet& images)
    {
        for (int i = 0; i < 7; ++i)
        {
            const D3DCOLOR colour = FaceColours[i];
            images.Add("face" + std::to_string(i) + ".jpg",
                       MakeImage(D3DXIFF_JPG, 16, 16, [colour](UINT, UINT) { return colour; }));
        }
    }
    // The centre pixel of a cube face.
    uint32_t FaceCentre(IDirect3DCubeTexture9* pCube, int face)
    {
        D3DSURFACE_DESC desc;
        pCube->GetLevelDesc(0, &desc);
        IDirect3DSurface9* pFace = nullptr;
        IDirect3DSurface9* pCopy = nullptr;
        uint32_t pixel = 0;
        CD3DTestDevice::TPixels pixels;
        if (SUCCEEDED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pFace)) &&
            SUCCEEDED(m_pRealDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                                 D3DPOOL_SYSTEMMEM, &pCopy, nullptr)) &&
            SUCCEEDED(D3DXLoadSurfaceFromSurface(pCopy, nullptr, nullptr, pFace, nullptr, nullptr, D3DX_FILTER_NONE,
                                                 0)) &&
            CD3DTestDevice::ReadSurface(m_pRealDevice, pCopy, &pixels))
            pixel = pixels.At(desc.Width / 2, desc.Height / 2);
        if (pCopy)
            pCopy->Release();
        if (pFace)
            pFace->Release();
        return pixel;
    }
};

TEST_F(CEnvironmentMapTest, SixFacesFillACubeFaceByFace)
{
    // The sky box's five faces and its top again as the sixth.
    const char* const faces[6] = {"Skybox1024_east.jpg",  "Skybox1024_west.jpg", "Skybox1024_north.jpg",
                                  "Skybox1024_south.jpg", "Skybox1024_top.jpg",  "Skybox1024_top.jpg"};
    const ScenePack::Scene& pack = Pack("SKYBOX1024.SSS");
    const TextureImageTable images = ImagesOf(pack);
    Scene scene(m_pDevice);
    const TTextureMemory before = TTextureMemory::Now();
    CLogCapture log;

    // Five faces: a cube, not complete, not shared.
    EnvironmentMap partial;
    partial.LoadFromScenePack(Message("Environment", {faces, faces + 5}, 1024, 1024), images, scene, "Partial");
    ASSERT_NE(partial.GetCubeTexture(), nullptr);
    EXPECT_FALSE(partial.IsCubeComplete());
    EXPECT_EQ(EnvironmentMapCache::Instance().Find("PartialSkybox1024_east.jpg"), nullptr);

    EnvironmentMap map;
    map.LoadFromScenePack(Message("Environment", {faces, faces + 6}, 1024, 1024), images, scene, "");
    EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
    ASSERT_TRUE(map.IsCubeComplete());
    IDirect3DCubeTexture9* pCube = map.GetCubeTexture();
    ASSERT_NE(pCube, nullptr);
    const TTextureDesc desc = Describe(pCube);
    EXPECT_EQ(desc.type, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(desc.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.width, 1024u);
    EXPECT_EQ(desc.levels, 1u);
    EXPECT_EQ(EnvironmentMapCache::Instance().Find("Skybox1024_east.jpg"), pCube);
    // The first image is also the map's 2D texture; the cube is what it binds.
    ASSERT_EQ(map.GetTextures().size(), 1u);
    EXPECT_EQ(Describe(map.GetTextures()[0]).width, 1024u);
    EXPECT_EQ(map.GetCurrentTexture(), pCube);
    EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT3));

    // Each face holds its image.
    for (int face = 0; face < 6; ++face)
    {
        CD3DTestDevice::TPixels image;
        ASSERT_TRUE(DecodeImage(images.at(faces[face])->data(), &image));
        EXPECT_LE(ChannelDifference(FaceCentre(pCube, face), image.At(512, 512)), 2) << faces[face];
    }

    // Two cubes and two 2D textures, each counted once: the 2D textures as
    // loaded, the cubes made from faces as created.
    const TTextureMemory after = TTextureMemory::Now();
    const unsigned cubes = CStateManager::GetCubeTextureMemorySize(pCube) * 2;
    const unsigned textures = CStateManager::GetTextureMemorySize(static_cast<IDirect3DTexture9*>(map.GetTextures()[0])) * 2;
    EXPECT_EQ(after.created - before.created, cubes);
    EXPECT_EQ(after.loaded - before.loaded, textures);
    EXPECT_EQ(after.total - before.total, cubes + textures);
    EXPECT_EQ(after.resources - before.resources, cubes + textures);

    // A second map of the same first image takes the finished cube and stops.
    m_pDevice->ResetCounts();
    EnvironmentMap second;
    second.LoadFromScenePack(Message("Environment", {faces, faces + 6}, 1024, 1024), images, scene, "");
    EXPECT_EQ(second.GetCubeTexture(), pCube);
    EXPECT_TRUE(second.IsCubeComplete());
    EXPECT_EQ(second.GetTextures(), map.GetTextures());
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), 0u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateCubeTexture), 0u);
}

TEST_F(CEnvironmentMapTest, SevenTexturesAreAnExtraTextureAndSixFaces)
{
    CImageSet images;
    AddFlatFaces(images);
    Scene scene(m_pDevice);
    EnvironmentMap map;
    // face6 first: the extra texture; then faces 0 to 5.
    map.LoadFromScenePack(Message("Environment",
                                  {"face6.jpg", "face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg",
                                   "face5.jpg"},
                                  16, 16),
                          images.GetTable(), scene, "Seven");
    ASSERT_TRUE(map.IsCubeComplete());
    ASSERT_EQ(map.GetTextures().size(), 1u);
    CD3DTestDevice::TPixels extra;
    ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(map.GetTextures()[0]), 0, &extra));
    EXPECT_LE(ChannelDifference(extra.At(8, 8), FaceColours[6]), 2);
    for (int face = 0; face < 6; ++face)
        EXPECT_LE(ChannelDifference(FaceCentre(map.GetCubeTexture(), face), FaceColours[face]), 2) << face;
}

TEST_F(CEnvironmentMapTest, TexturesPastTheLastFaceAreSkipped)
{
    CImageSet images;
    AddFlatFaces(images);
    Scene scene(m_pDevice);
    // Another map's first image is ready in the scene's cache, so the seventh
    // place of this map never reaches a face, and the cube is not complete
    // when the eighth comes.
    EnvironmentMap other;
    other.LoadFromScenePack(Message("Environment", {"face5.jpg"}, 16, 16), images.GetTable(), scene, "Past");
    CLogCapture log;
    EnvironmentMap map;
    map.LoadFromScenePack(Message("Environment",
                                  {"face6.jpg", "face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg",
                                   "face5.jpg", "face1.jpg"},
                                  16, 16),
                          images.GetTable(), scene, "Past");
    EXPECT_FALSE(map.IsCubeComplete());
    EXPECT_EQ(log.GetLines(),
              std::vector<std::string>{"Warning: EnvironmentMap Pastface6.jpg: texture face1.jpg has no cube face left"});
}

TEST_F(CEnvironmentMapTest, OneDdsFileIsAWholeCube)
{
    CImageSet images;
    images.Add("Sky.dds", MakeCubeDds(8));
    images.Add("Broken.dds", MakeCubeDds(8).substr(0, 200));
    Scene scene(m_pDevice);
    const TTextureMemory before = TTextureMemory::Now();
    EnvironmentMap map;
    map.LoadFromScenePack(Message("Environment", {"Sky.dds"}, 8, 8), images.GetTable(), scene, "");
    IDirect3DCubeTexture9* pCube = map.GetCubeTexture();
    ASSERT_NE(pCube, nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    EXPECT_TRUE(map.GetTextures().empty());   // no 2D texture joins the list
    EXPECT_TRUE(scene.GetTextureCache().empty());
    EXPECT_EQ(EnvironmentMapCache::Instance().Find("Sky.dds"), pCube);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(FaceCentre(pCube, face), FaceColours[face]) << face;
    // D3DX gives the cube its full chain: 8, 4, 2 and 1 on a side.
    EXPECT_EQ(Describe(pCube).levels, 4u);
    const TTextureMemory after = TTextureMemory::Now();
    EXPECT_EQ(after.loaded - before.loaded, (64u + 16 + 4 + 1) * 4 * 6);
    EXPECT_EQ(after.resources - before.resources, (64u + 16 + 4 + 1) * 4 * 6);

    // A copy holds a reference of its own.
    const ULONG references = CD3DTestDevice::GetRefCount(pCube);
    {
        EnvironmentMap copy(map);
        EXPECT_EQ(copy.GetCubeTexture(), pCube);
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pCube), references + 1);
        EnvironmentMap assigned;
        assigned = copy;
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pCube), references + 2);
    }
    EXPECT_EQ(CD3DTestDevice::GetRefCount(pCube), references);

    // A cube that does not load: logged, recorded as none.
    CLogCapture log;
    EnvironmentMap broken;
    broken.LoadFromScenePack(Message("Environment", {"Broken.dds"}, 8, 8), images.GetTable(), scene, "");
    EXPECT_EQ(broken.GetCubeTexture(), nullptr);
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(log.GetLines()[0].find("Error creating EnvironmentMap Broken.dds: "), 0u) << log.GetText();
}

TEST_F(CEnvironmentMapTest, SharedCubeOutlivesTheMapsThatMadeIt)
{
    CImageSet images;
    AddFlatFaces(images);
    const std::vector<std::string> faces = {"face0.jpg", "face1.jpg", "face2.jpg",
                                            "face3.jpg", "face4.jpg", "face5.jpg"};
    IDirect3DCubeTexture9* pMade = nullptr;
    {
        Scene scene(m_pDevice);
        EnvironmentMap map;
        map.LoadFromScenePack(Message("Environment", faces, 16, 16), images.GetTable(), scene, "Old");
        pMade = map.GetCubeTexture();
        ASSERT_NE(pMade, nullptr);
    }
    // The scene and its maps are gone; the cache still holds the cube, so a
    // later map of that name gets a cube that is alive.
    Scene scene(m_pDevice);
    EnvironmentMap later;
    later.LoadFromScenePack(Message("Environment", faces, 16, 16), images.GetTable(), scene, "Old");
    ASSERT_EQ(later.GetCubeTexture(), pMade);
    EXPECT_EQ(CD3DTestDevice::GetRefCount(pMade), 2u);   // the cache and this map
    EXPECT_EQ(Describe(pMade).width, 16u);
    EXPECT_LE(ChannelDifference(FaceCentre(pMade, 3), FaceColours[3]), 2);
}

TEST_F(CEnvironmentMapTest, FailuresAreLoggedAndLoadingGoesOn)
{
    CImageSet images;
    AddFlatFaces(images);
    images.Add("bad.jpg", "not an image");
    Scene scene(m_pDevice);

    // A face that does not load stays empty; the cube still completes.
    {
        CLogCapture log;
        EnvironmentMap map;
        map.LoadFromScenePack(Message("Environment",
                                      {"face0.jpg", "face1.jpg", "bad.jpg", "face3.jpg", "face4.jpg", "face5.jpg"},
                                      16, 16),
                              images.GetTable(), scene, "A");
        EXPECT_TRUE(map.IsCubeComplete());
        const std::vector<std::string> lines = log.GetLines();
        ASSERT_EQ(lines.size(), 2u) << log.GetText();
        EXPECT_EQ(lines[0], "Error in src/Graphics/TexMap, line 1121");
        EXPECT_EQ(lines[1].find("Error: "), 0u);
    }
    // A first image that does not load: no 2D texture, the faces go on.
    {
        CLogCapture log;
        EnvironmentMap map;
        map.LoadFromScenePack(Message("Environment",
                                      {"bad.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg", "face5.jpg"},
                                      16, 16),
                              images.GetTable(), scene, "B");
        EXPECT_TRUE(map.GetTextures().empty());
        EXPECT_TRUE(map.IsCubeComplete());
        const std::vector<std::string> lines = log.GetLines();
        ASSERT_GE(lines.size(), 3u) << log.GetText();
        EXPECT_EQ(lines[0], "Error in src/Graphics/TexMap, line 1095");
        EXPECT_EQ(lines[1].find("Error creating EnvironmentMap bad.jpg: "), 0u);
        EXPECT_EQ(lines[2], "Error in src/Graphics/TexMap, line 1121");
    }
    // No cube: one warning, the later faces are skipped, the first image
    // stays the map's texture.
    {
        CLogCapture log;
        m_pDevice->ResetCounts();
        m_pDevice->FailNext(ED3DCall::CreateCubeTexture, E_OUTOFMEMORY);
        EnvironmentMap map;
        map.LoadFromScenePack(Message("Environment",
                                      {"face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg", "face5.jpg"},
                                      16, 16),
                              images.GetTable(), scene, "C");
        EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Warning: Can't create cube environment map!"});
        EXPECT_EQ(map.GetCubeTexture(), nullptr);
        EXPECT_TRUE(map.IsCubeComplete());
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateCubeTexture), 1u);
        ASSERT_EQ(map.GetTextures().size(), 1u);
        EXPECT_EQ(map.GetCurrentTexture(), map.GetTextures()[0]);
        EXPECT_EQ(map.GetTexCoordIndex(), static_cast<DWORD>(D3DTSS_TCI_CAMERASPACENORMAL));
    }
}

TEST_F(CEnvironmentMapTest, CubeFollowsTheCurrentCamera)
{
    CImageSet images;
    images.Add("Sky.dds", MakeCubeDds(4));
    Scene scene(m_pDevice);
    EnvironmentMap map;
    map.LoadFromScenePack(Message("Environment", {"Sky.dds"}, 4, 4), images.GetTable(), scene, "Follow");
    ASSERT_NE(map.GetCubeTexture(), nullptr);

    // No camera published yet: the matrix stays as it was.
    ASSERT_EQ(g_pCurrentCamera, nullptr);
    map.ConsumeChanged();
    map.UpdateTransform();
    EXPECT_FALSE(map.ConsumeChanged());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(memcmp(&map.GetTransformMatrix(), &identity, sizeof(identity)), 0);

    // A camera somewhere, turned about the world's up axis and tilted.
    Camera camera("Viewer");
    D3DXMATRIX turn, tilt, move, world;
    D3DXMatrixRotationZ(&turn, 0.7f);
    D3DXMatrixRotationX(&tilt, 0.3f);
    D3DXMatrixTranslation(&move, 100.0f, -40.0f, 25.0f);
    world = tilt * turn * move;
    camera.SetMatrix(world);
    camera.UpdateTransform(identity);
    camera.UpdateViewMatrix();
    g_pCurrentCamera = &camera;
    map.UpdateTransform();
    g_pCurrentCamera = nullptr;
    EXPECT_TRUE(map.ConsumeChanged());

    // The camera's forward direction comes out as its world direction of
    // sight with the world's up (Z) as the cube's Y; the camera's place
    // does not count.
    const D3DXMATRIX& m = map.GetTransformMatrix();
    D3DXVECTOR3 look;
    camera.GetLookDirection(look);
    D3DXVec3Normalize(&look, &look);
    D3DXVECTOR3 forward;
    const D3DXVECTOR3 cameraForward(0.0f, 0.0f, 1.0f);
    D3DXVec3TransformNormal(&forward, &cameraForward, &m);
    EXPECT_NEAR(forward.x, look.x, 1e-5f);
    EXPECT_NEAR(forward.y, look.z, 1e-5f);
    EXPECT_NEAR(forward.z, look.y, 1e-5f);
    D3DXVECTOR4 origin;
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    D3DXVec3Transform(&origin, &zero, &m);
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
}
