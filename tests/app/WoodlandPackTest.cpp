// The product's loading with packs that are missing, cut short or without a
// usable sky box: one log line each, a scene of what could be loaded, and
// frames that still draw. The packs are the tests' own, in a folder in front
// of the program's resources.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Scene/ScenePackTestSupport.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"
#include "WoodlandHarness.h"

namespace
{
// The exact texts the log is searched for; a changed message makes these counts zero.
const char* const NoSkyboxLine = "Warning: Skybox2048.sss holds no sky box \"Skybox01\" with meshes";
const char* const NoCameraLine = "Warning: the scene has no camera; nothing of it is drawn";

// A folder of packs in front of the program's resources while it lives.
class CPackFolder
{
public:
    explicit CPackFolder(const std::string& name)
    {
        char full[MAX_PATH] = {};
        // The cleaned folder is made absolute, so the disk storage does not depend on the working
        // folder.
        GetFullPathNameA(TestFiles::MakeCleanFolder(name).c_str(), MAX_PATH, full, nullptr);
        m_Folder = full;
        m_Storage.SetFolder(m_Folder.c_str());
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
    }
    // Removes only this storage; the folder's files stay on disk until the next MakeCleanFolder.
    ~CPackFolder() { Storage::GetMainStorage()->RemoveStorage(&m_Storage); }

    void Write(const std::string& name, const std::string& bytes)
    {
        TestFiles::WriteFile(m_Folder + "\\" + name, bytes);
    }

private:
    std::string m_Folder;
    Storage::CDiskStorage m_Storage;
};

// A sky box pack whose object has the name and, when it is geometry, the
// meshes; a camera of that name when `camera` is set.
std::string SkyPack(const std::string& name, int meshes, bool camera)
{
    // Every pack has the Sky material; the camera branch makes the object a camera instead of
    // geometry.
    ScenePack::Scene pack;
    ScenePackTest::AddMaterial(&pack, "Sky", "Diffuse", "sky.bmp");
    if (camera)
    {
        ScenePack::Camera* pCamera = pack.add_camera();
        ScenePackTest::AddFrames(pCamera->mutable_object(), name, 1, 0);
        ScenePackTest::SetMatrix(pCamera->mutable_projectionmatrix(), 16, 0.5f);
    }
    else
    {
        ScenePack::GeomObject* pObject = pack.add_geomobject();
        ScenePackTest::AddFrames(pObject->mutable_object(), name, 1, 0);
        // With zero meshes the object gets no mesh frame at all; each mesh is one triangle over
        // vertices 0, 1 and 2.
        if (meshes > 0)
        {
            ScenePack::MeshFrame* pFrame = pObject->add_meshframe();
            pFrame->set_time(0);
            for (int i = 0; i < meshes; ++i)
                ScenePackTest::AddMesh(pFrame, "Sky", ScenePackTest::NormalFormat(1), 3, {0, 1, 2});
        }
    }
    return ScenePackTest::Encode(pack);
}

class CWoodlandPackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pDevice = CD3DTestDevice::GetDevice();
        ASSERT_NE(m_pDevice, nullptr);
    }
    // Each test ends with bump maps enabled again, so the next starts with them on.
    void TearDown() override { Material::EnableBumpMaps(); }

    IDirect3DDevice9* m_pDevice = nullptr;
};
}  // namespace

TEST_F(CWoodlandPackTest, WithoutPacksTheClearColourAloneIsDrawn)
{
    CLogCapture log;
    CWoodlandHarness harness;
    ASSERT_TRUE(harness.Create(m_pDevice, 3));
    CTarnholm& app = harness.App();
    EXPECT_EQ(log.CountLines("FAILED to load scene file: tarnholm.SSS"), 1u);
    EXPECT_EQ(log.CountLines("FAILED to load scene file: Skybox2048.sss"), 1u);
    EXPECT_EQ(log.CountLines(NoSkyboxLine), 0u);
    // Only the sounds counted.
    EXPECT_EQ(app.m_nLoadingTotal, 403u);
    ASSERT_NE(app.m_pMainScene, nullptr);
    EXPECT_EQ(app.m_pMainScene->GetActiveCamera(), nullptr);

    // Three frames, each entirely the background colour, and the camera warning counted once
    // across all three.
    for (int frame = 0; frame < 3; ++frame)
    {
        CWoodlandHarness::TPixels pixels;
        ASSERT_TRUE(harness.DrawFrame(&pixels));
        EXPECT_EQ(CWoodlandHarness::CountColour(pixels, app.m_BackgroundColour), pixels.data.size());
    }
    EXPECT_EQ(log.CountLines(NoCameraLine), 1u);
}

TEST_F(CWoodlandPackTest, CutMainPacksLoadWhatTheyHold)
{
    const std::string whole = ScenePackTest::Encode(ScenePackTest::MakeWoodlet());
    // The folder outlives every harness in the loop, so its packs stay in front while each one
    // loads.
    CPackFolder folder("cut");
    size_t lastObjects = 0;
    // Lengths fall from whole to empty, so each cut is compared with the longer one before it and
    // object counts must never rise; the whole pack comes first, so lastObjects is set before any
    // comparison.
    for (size_t length : {whole.size(), whole.size() - 1, whole.size() * 3 / 4, whole.size() / 2, whole.size() / 4,
                          size_t(17), size_t(1), size_t(0)})
    {
        folder.Write("tarnholm.SSS", whole.substr(0, length));
        CLogCapture log;
        CWoodlandHarness harness;
        // A fresh harness per length, destroyed at the end of the iteration before the next write.
        ASSERT_TRUE(harness.Create(m_pDevice, 2));
        CTarnholm& app = harness.App();
        const size_t objects = app.m_pMainScene->GetRegistry().size();
        if (length == whole.size())
        {
            EXPECT_NE(app.m_pMainScene->GetActiveCamera(), nullptr);
            EXPECT_GE(objects, 5u);
        }
        else
        {
            // A cut pack holds no more than the whole one.
            EXPECT_LE(objects, lastObjects) << length;
        }
        lastObjects = objects;
        // Two frames without read-back: only that Render and the fade quad return.
        EXPECT_TRUE(harness.DrawFrame(nullptr)) << length;
        EXPECT_TRUE(harness.DrawFrame(nullptr)) << length;
        // A cut pack may lose its camera, but the warning still comes at most once.
        EXPECT_LE(log.CountLines(NoCameraLine), 1u) << length;
    }
}

TEST_F(CWoodlandPackTest, ASkyPackWithoutAUsableSkyboxDrawsNoSky)
{
    CPackFolder folder("sky");
    folder.Write("tarnholm.SSS", ScenePackTest::Encode(ScenePackTest::MakeWoodlet()));
    struct TCase
    {
        const char* what;
        std::string pack;
        bool usable;
        // Usable means no sky-box warning; found means the frame's sky box pointer is set.
        bool found;  // the frame finds the object (and draws its meshes, if any)
    } const cases[] = {
        {"a sky box", SkyPack("Skybox01", 2, false), true, true},
        {"no Skybox01", SkyPack("Skybox02", 2, false), false, false},
        {"Skybox01 a camera", SkyPack("Skybox01", 0, true), false, false},
        {"Skybox01 without meshes", SkyPack("Skybox01", 0, false), false, true},
    };
    for (const TCase& c : cases)
    {
        folder.Write("Skybox2048.sss", c.pack);
        CLogCapture log;
        CWoodlandHarness harness;
        ASSERT_TRUE(harness.Create(m_pDevice, 3)) << c.what;
        CTarnholm& app = harness.App();
        EXPECT_EQ(log.CountLines(NoSkyboxLine), c.usable ? 0u : 1u) << c.what;
        EXPECT_TRUE(log.HasLine("Loading Skybox2048.sss")) << c.what;

        Camera* pCamera = app.m_pMainScene->GetActiveCamera();
        ASSERT_NE(pCamera, nullptr) << c.what;
        // Counts are reset so the SetTransform count below covers this frame alone.
        harness.GetCountingDevice()->ResetCounts();
        ASSERT_TRUE(harness.DrawFrame(nullptr)) << c.what;
        EXPECT_EQ(app.m_FrameValues.pSkybox != nullptr, c.found) << c.what;
        // The sky box's projection was set and put back either way.
        CStateManager* pStates = CStateManager::Instance();
        // After the frame, the state manager's projection is the camera's again, byte for byte.
        EXPECT_EQ(std::memcmp(pStates->GetTransform(D3DTS_PROJECTION), &pCamera->GetProjectionMatrix(),
                              sizeof(D3DMATRIX)),
                  0)
            << c.what;
        EXPECT_GE(harness.GetCountingDevice()->GetCount(ED3DCall::SetTransform), 3u) << c.what;
        // Fog is on after the frame in every case, with or without a sky.
        EXPECT_EQ(pStates->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE)) << c.what;
    }
}
