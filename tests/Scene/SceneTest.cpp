// The scene on the test program's device: loading small packs (progress,
// parent links in any order, cycles, duplicates, ambient, the textures
// folder), the registry's name rules, lookups, light tuning and slots, and
// hostile packs that load, update, draw and go cleanly, each refusal with
// one line.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/OccluderManager.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "MeshEffectsTest.h"
#include "MeshTestEffects.h"
#include "SceneTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/MetaStorage.h"
#include "Utils/TextLimits.h"
#include "Utils/TuningControl.h"

using namespace SceneTest;

namespace
{
// Records each progress call in order, so a test can compare the full sequence of (current, total)
// pairs.
class CProgress : public Scene::CLoadingProgressHandler
{
public:
    void OnLoadingProgress(int current, int total) override { calls.emplace_back(current, total); }
    std::vector<std::pair<int, int>> calls;
};

// A 2 x 2 grey 24-bit BMP file.
std::string SmallBmp()
{
    // 14 bytes of file header and 40 of info header, then 16 pixel bytes: 70 in all.
    std::string bytes(70, '\0');
    const auto put = [&bytes](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 70, 4);   // file size
    put(10, 54, 4);  // pixel offset
    put(14, 40, 4);  // header size
    // Width here, height at offset 22: both 2 pixels.
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);   // planes
    put(28, 24, 2);  // bits per pixel
    put(34, 16, 4);  // pixel bytes: two rows of 6, padded to 8
    // Only the 6 pixel bytes of each row are set to grey 0x80; the 2 padding bytes stay zero.
    for (size_t row = 0; row < 2; ++row)
        for (size_t i = 0; i < 6; ++i)
            bytes[54 + row * 8 + i] = static_cast<char>(0x80);
    return bytes;
}

// How deep the object hangs below the scene's root (the root's children: 1).
int DepthBelowRoot(const Object* pObject)
{
    // The root itself and a null pointer both give 0; the loop stops at the first object with no
    // parent.
    int depth = 0;
    for (; pObject && pObject->GetParent(); pObject = pObject->GetParent())
        ++depth;
    return depth;
}

void CountObject(Object*, void* pUser)
{
    // Callback for ForEachObjectMatching; pUser must point to an int counter.
    ++*static_cast<int*>(pUser);
}

size_t LinesContaining(const CLogCapture& log, const std::string& part)
{
    // Counts lines that hold the part anywhere, for messages whose wording around a name varies.
    size_t count = 0;
    for (const std::string& line : log.GetLines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// Each test starts from a fresh Scene on the real device; several tests replace it mid-test to
// load packs into an empty scene.
class SceneTest : public CMeshEffectsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_pScene.reset(new Scene(m_pRealDevice));
    }
    void TearDown() override
    {
        // The scene goes first, before the base tears down, while the device it was built on still
        // exists.
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    // Writes the pack under the name and loads it.
    void Load(const std::string& fileName, const ScenePack::Scene& pack, Scene::CLoadingProgressHandler* pHandler = nullptr)
    {
        // The pack is written to disk first because Scene::Load takes a file name.
        WritePack(fileName, pack);
        m_pScene->Load(fileName, pHandler);
    }
    // One update and draw of the scene inside a device scene.
    void Frame()
    {
        // Update runs between BeginScene and EndScene because it also draws.
        m_pRealDevice->BeginScene();
        m_pScene->Update();
        m_pRealDevice->EndScene();
    }

    std::unique_ptr<Scene> m_pScene;
};

TEST_F(SceneTest, ProgressCountsEveryItemAndTheFirstCameraIsActive)
{
    // One image, one material, one geometry object, one light and two cameras: six items.
    ScenePack::Scene pack;
    pack.add_textureimage()->set_name("a.dds");
    pack.mutable_textureimage(0)->set_data("x");
    AddPlainMaterial(&pack, "Bark");
    AddGeom(&pack, "Trunk", "Scene Root", 1);
    AddLight(&pack, "Lamp", "Scene Root");
    AddCamera(&pack, "CamB", "Scene Root");
    AddCamera(&pack, "CamA", "Scene Root");
    WritePack("progress.sss", pack);

    // ParseSceneFile returns the item count that the load then reports as its total.
    EXPECT_EQ(6u, m_pScene->ParseSceneFile("progress.sss"));
    CProgress progress;
    m_pScene->Load("progress.sss", &progress);
    ASSERT_EQ(6u, progress.calls.size());
    // Progress reports current before each item, 0 to 5, each against the total 6.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::make_pair(i, 6), progress.calls[i]);
    // The first stored camera, not the first by name.
    ASSERT_TRUE(m_pScene->GetActiveCamera());
    EXPECT_EQ("CamB", m_pScene->GetActiveCamera()->GetName());
    EXPECT_EQ("progress.sss", m_pScene->GetName());
    EXPECT_TRUE(m_pScene->FindMaterial("Bark"));
    Frame();
}

TEST_F(SceneTest, AMissingPackBuildsNothing)
{
    CLogCapture log;
    // Counting the items of a missing pack is silent; only the load logs the failure.
    EXPECT_EQ(0u, m_pScene->ParseSceneFile("nowhere.sss"));
    EXPECT_TRUE(log.GetLines().empty());
    m_pScene->Load("nowhere.sss", nullptr);
    EXPECT_TRUE(log.HasLine("FAILED to load scene file: nowhere.sss"));
    EXPECT_TRUE(m_pScene->GetRegistry().empty());
    EXPECT_EQ(0, m_pScene->GetRoot()->GetChildCount());
    EXPECT_EQ(nullptr, m_pScene->GetActiveCamera());
    // The name is recorded even though nothing loaded.
    EXPECT_EQ("nowhere.sss", m_pScene->GetName());
    EXPECT_EQ("nowhere.sss", m_pScene->GetFirstPackName());
}

TEST_F(SceneTest, ParentsAreFoundInAnyOrderAndUnknownOnesAreTheRoot)
{
    ScenePack::Scene pack;
    // Lights are built before geometry, geometry before cameras.
    AddLight(&pack, "Lamp", "Trunk");
    AddGeom(&pack, "Trunk", "Scene Root", 1);
    AddGeom(&pack, "Visor", "Cam", 1);
    AddCamera(&pack, "Cam", "Trunk");
    // An unknown parent falls back to the root, and the recorded parent name becomes "SceneRoot"
    // rather than "Nobody".
    AddGeom(&pack, "Stray", "Nobody", 0);
    Load("parents.sss", pack);

    Object* pTrunk = m_pScene->FindObject("Trunk");
    ASSERT_TRUE(pTrunk);
    EXPECT_EQ(m_pScene->GetRoot(), pTrunk->GetParent());
    // The pack's "Scene Root" is stored as "SceneRoot".
    EXPECT_EQ("SceneRoot", pTrunk->GetParentName());
    EXPECT_EQ(pTrunk, m_pScene->FindObject("Lamp")->GetParent());
    EXPECT_EQ(m_pScene->FindObject("Cam"), m_pScene->FindObject("Visor")->GetParent());
    EXPECT_EQ(pTrunk, m_pScene->FindObject("Cam")->GetParent());
    Object* pStray = m_pScene->FindObject("Stray");
    EXPECT_EQ(m_pScene->GetRoot(), pStray->GetParent());
    EXPECT_EQ("SceneRoot", pStray->GetParentName());
}

TEST_F(SceneTest, AParentThatLeadsBackHangsUnderTheRoot)
{
    ScenePack::Scene pack;
    // Three loops, a self-parent, a pair and a triangle, give one log line each.
    AddGeom(&pack, "Narcissus", "Narcissus", 1);
    AddGeom(&pack, "Ping", "Pong", 1);
    AddGeom(&pack, "Pong", "Ping", 1);
    AddGeom(&pack, "A", "C", 0);
    AddGeom(&pack, "B", "A", 0);
    AddGeom(&pack, "C", "B", 0);
    CLogCapture log;
    Load("cycles.sss", pack);

    // One object of each loop is cut loose; every object reaches the root.
    EXPECT_EQ(m_pScene->GetRoot(), m_pScene->FindObject("Narcissus")->GetParent());
    EXPECT_EQ(3u, LinesContaining(log, "would be its own ancestor"));
    for (const auto& entry : m_pScene->GetRegistry())
    {
        int depth = 0;
        Object* pNode = entry.second;
        // The walk is capped at 10 steps up, so an object still caught in a loop stops short of
        // the root and fails the check.
        while (pNode && pNode != m_pScene->GetRoot() && depth < 10)
        {
            pNode = pNode->GetParent();
            ++depth;
        }
        EXPECT_EQ(m_pScene->GetRoot(), pNode) << entry.first;
    }
    Frame();
}

TEST_F(SceneTest, DuplicatesAreLoggedUnregisteredAndStillDeleted)
{
    ScenePack::Scene pack;
    // The second Twin has two meshes, so the render queue's part count shows which Twin was
    // registered.
    AddGeom(&pack, "Twin", "Scene Root", 1);
    AddGeom(&pack, "Twin", "Scene Root", 2);
    CLogCapture log;
    Load("twins.sss", pack);

    EXPECT_EQ(1u, log.CountLines("ERROR: object \"Twin\" already exists in the scene!"));
    EXPECT_EQ(1u, m_pScene->GetRegistry().count("Twin"));
    // The refused one hangs in the tree but is never queued.
    EXPECT_EQ(2, m_pScene->GetRoot()->GetChildCount());
    EXPECT_EQ(1u, m_pScene->GetRenderQueue().GetPartCount());
    Frame();

    // Deleting the scene deletes it too: its mesh keeps only this holder.
    Object* pRefused = m_pScene->GetRoot()->GetChild(0);
    // The refused object is whichever child of the root is not the registered Twin.
    if (pRefused == m_pScene->FindObject("Twin"))
        pRefused = m_pScene->GetRoot()->GetChild(1);
    ASSERT_EQ(OBJECT_TYPE_GEOMETRY, pRefused->GetType());
    boost::intrusive_ptr<Mesh> pMesh(static_cast<GeomObject*>(pRefused)->GetMesh(0));
    // Two holders, the refused object and pMesh; once the scene is deleted only pMesh remains.
    EXPECT_EQ(2, pMesh->GetRefCount());
    m_pScene.reset();
    EXPECT_EQ(1, pMesh->GetRefCount());
}

TEST_F(SceneTest, TwoPacksKeepTheFirstCameraAndRefuseRepeatedNames)
{
    ScenePack::Scene first;
    AddCamera(&first, "CamFirst", "Scene Root");
    AddGeom(&first, "Tree", "Scene Root", 1);
    ScenePack::Scene second;
    AddCamera(&second, "CamSecond", "Scene Root");
    AddGeom(&second, "Tree", "Scene Root", 1);
    CLogCapture log;
    // Both packs load into the same scene; the second adds to what the first built.
    Load("first.sss", first);
    Load("second.sss", second);
    EXPECT_EQ("CamFirst", m_pScene->GetActiveCamera()->GetName());
    EXPECT_TRUE(m_pScene->FindObject("CamSecond"));
    EXPECT_EQ(1u, log.CountLines("ERROR: object \"Tree\" already exists in the scene!"));
    EXPECT_EQ("second.sss", m_pScene->GetName());
    // GetName follows the last pack loaded, GetFirstPackName the first.
    EXPECT_EQ("first.sss", m_pScene->GetFirstPackName());
}

TEST_F(SceneTest, NamePrefixesAndOccluders)
{
    ScenePack::Scene pack;
    AddGeom(&pack, "bb_Ray01", "Scene Root", 1);
    AddGeom(&pack, "bb2_Flare", "Scene Root", 1);
    AddGeom(&pack, "bb_", "Scene Root", 0);
    AddGeom(&pack, "Bb_Ray02", "Scene Root", 1);
    AddGeom(&pack, "EmptyOccluder", "Scene Root", 0);
    Load("names.sss", pack);

    struct Case
    {
        const char* name;
        bool billboard;
        int kind;
    };
    // Expected results: the "bb_" and "bb2_" prefixes give billboards of kind 1 and kind 0, the
    // bare "bb_" counts too, and a capital "Bb_" is not a billboard yet still reports kind 1.
    const Case cases[] = {{"bb_Ray01", true, 1}, {"bb2_Flare", true, 0}, {"bb_", true, 1}, {"Bb_Ray02", false, 1}};
    for (const Case& c : cases)
    {
        Object* pObject = m_pScene->FindObject(c.name);
        ASSERT_TRUE(pObject) << c.name;
        EXPECT_EQ(c.billboard, pObject->IsBillboard()) << c.name;
        EXPECT_EQ(c.kind, pObject->GetBillboardKind()) << c.name;
    }

    // Without meshes: neither queued nor an occluder.
    GeomObject* pEmpty = m_pScene->GetGeomObject("EmptyOccluder");
    ASSERT_TRUE(pEmpty);
    EXPECT_TRUE(pEmpty->IsVisible());
    EXPECT_FALSE(m_pScene->GetOccluders()->IsEnabled());
    // Three parts from the three one-mesh objects; "bb_" and EmptyOccluder have no meshes.
    EXPECT_EQ(3u, m_pScene->GetRenderQueue().GetPartCount());

    // With meshes, "Occluder" anywhere in the name: queued, hidden, not
    // occludable, and the set is switched on.
    ScenePack::Scene more;
    AddGeom(&more, "WallOccluder01", "Scene Root", 1);
    Load("occluder.sss", more);
    GeomObject* pWall = m_pScene->GetGeomObject("WallOccluder01");
    ASSERT_TRUE(pWall);
    EXPECT_FALSE(pWall->IsVisible());
    EXPECT_FALSE(pWall->IsOccludable());
    EXPECT_TRUE(m_pScene->GetOccluders()->IsEnabled());
    EXPECT_EQ(1u, m_pScene->GetOccluders()->GetOccluders().size());
    // The wall is the fourth part.
    EXPECT_EQ(4u, m_pScene->GetRenderQueue().GetPartCount());
    Frame();
}

TEST_F(SceneTest, LookupsAndRemoval)
{
    ScenePack::Scene pack;
    AddGeom(&pack, "Oak", "Scene Root", 2);
    AddCamera(&pack, "Cam", "Scene Root");
    AddLight(&pack, "Lamp", "Scene Root");
    Load("lookups.sss", pack);

    EXPECT_TRUE(m_pScene->GetGeomObject("Oak"));
    // GetGeomObject returns null alike for a camera, a light, an unknown name and the root.
    EXPECT_EQ(nullptr, m_pScene->GetGeomObject("Cam"));
    EXPECT_EQ(nullptr, m_pScene->GetGeomObject("Lamp"));
    EXPECT_EQ(nullptr, m_pScene->GetGeomObject("Nothing"));
    EXPECT_EQ(nullptr, m_pScene->GetGeomObject("SceneRoot"));
    EXPECT_EQ(nullptr, m_pScene->FindMaterial("Nothing"));

    std::vector<std::string> seen;
    // The pattern matches whole names starting with C or L, so Oak is left out.
    m_pScene->ForEachObjectMatching(
        "[CL].*", [](Object* pObject, void* pUser) { static_cast<std::vector<std::string>*>(pUser)->push_back(pObject->GetName()); },
        &seen);
    EXPECT_EQ((std::vector<std::string>{"Cam", "Lamp"}), seen);

    // Removal matches the pointer, whatever the object is called now.
    GeomObject* pOak = m_pScene->GetGeomObject("Oak");
    pOak->SetName("Renamed");
    m_pScene->RemoveObject(pOak);
    EXPECT_EQ(nullptr, m_pScene->FindObject("Oak"));
    EXPECT_EQ(0u, m_pScene->GetRenderQueue().GetPartCount());
    EXPECT_EQ(m_pScene->GetRoot(), pOak->GetParent());
    // Neither deleted nor detached: the caller owns it now.
    m_pScene->GetRoot()->RemoveChild(pOak);
    // Detached and deleted by hand, since the scene no longer owns it.
    delete pOak;
}

TEST_F(SceneTest, AmbientOfTheEnvironment)
{
    struct Case
    {
        bool hasAmbient;
        float r, g, b, a;
        DWORD expected;
    };
    // The expected values fit components scaled by 255, rounded, clamped, with alpha forced to
    // 0xFF. So 0.5, 0.25 and 0 give 0x80, 0x40 and 0x00; 255 clamps to 0xFF; -1 clamps to 0; and
    // 0.999 rounds up to 0xFF. An environment without an ambient colour gives opaque black.
    const Case cases[] = {
        {true, 0.5f, 0.25f, 0.0f, 0.0f, 0xFF804000},
        {true, 255.0f, 255.0f, 255.0f, 0.5f, 0xFFFFFFFF},
        {true, -1.0f, 1.0f, 0.999f, 1.0f, 0xFF00FFFF},
        {false, 0, 0, 0, 0, 0xFF000000},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A new scene for each case, so each load starts empty; each case also writes its own file
        // name.
        m_pScene.reset(new Scene(m_pRealDevice));
        ScenePack::Scene pack;
        AddGeom(&pack, "Lit", "Scene Root", 1);
        AddGeom(&pack, "Dark", "Scene Root", 1);
        ScenePack::Environment* pEnvironment = pack.mutable_environment();
        if (c.hasAmbient)
            ScenePackTest::SetColor(pEnvironment->mutable_ambient(), c.r, c.g, c.b, c.a);
        pEnvironment->add_ambientexcludedobject("Dark");
        Load("ambient" + std::to_string(n++) + ".sss", pack);
        EXPECT_EQ(c.expected, m_pScene->GetAmbient());
        GeomObject* pLit = m_pScene->GetGeomObject("Lit");
        EXPECT_TRUE(pLit->IsAmbientSet());
        EXPECT_EQ(c.expected, pLit->GetAmbient());
        // The exclusion list holds only with an ambient colour.
        EXPECT_EQ(!c.hasAmbient, m_pScene->GetGeomObject("Dark")->IsAmbientSet());
    }

    // Without an environment nothing is set.
    m_pScene.reset(new Scene(m_pRealDevice));
    ScenePack::Scene bare;
    AddGeom(&bare, "Plain", "Scene Root", 1);
    Load("noenvironment.sss", bare);
    // Without an environment the scene's ambient is 0, not opaque black.
    EXPECT_EQ(0u, m_pScene->GetAmbient());
    EXPECT_FALSE(m_pScene->GetGeomObject("Plain")->IsAmbientSet());
}

TEST_F(SceneTest, TheTexturesFolderServesOnlyDuringTheLoad)
{
    // The folder is named after the pack plus ".textures"; the test expects it to be reachable
    // only while that pack loads.
    TestFiles::MakeCleanFolder("grove.textures");
    ASSERT_TRUE(TestFiles::WriteFile("grove.textures\\onlyhere.dds", "DDS "));
    ScenePack::Scene pack;
    AddGeom(&pack, "Probe", "Scene Root", 0);
    bool foundDuring = false;
    // The hook on Probe runs during the load; the call with before false probes storage while the
    // folder is still mounted.
    m_pScene->AddNameHook("Probe", [&foundDuring](bool before) {
        if (!before)
            return;
        Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile("onlyhere.dds");
        foundDuring = pFile != nullptr;
        // Left open on purpose: the scene closes what the folder opened.
        (void)pFile;
    });
    Load("grove.sss", pack);
    EXPECT_TRUE(foundDuring);
    Storage::IStorageFile* pAfter = Storage::GetMainStorage()->OpenFile("onlyhere.dds");
    EXPECT_EQ(nullptr, pAfter);

    // A failed load takes the folder out as well.
    TestFiles::MakeCleanFolder("lost.textures");
    ASSERT_TRUE(TestFiles::WriteFile("lost.textures\\stray.dds", "DDS "));
    // lost.sss is never written, so this load fails.
    m_pScene->Load("lost.sss", nullptr);
    EXPECT_EQ(nullptr, Storage::GetMainStorage()->OpenFile("stray.dds"));
}

TEST_F(SceneTest, LightsTakeSlotsAndTuning)
{
    ScenePack::Scene pack;
    AddLight(&pack, "Sun light.01", "Scene Root", 250.0f);
    AddLight(&pack, "Sun light.02", "Scene Root");
    AddLight(&pack, "Sun light.03", "Scene Root");
    AddGeom(&pack, "Ground", "Scene Root", 1);
    AddCamera(&pack, "Cam", "Scene Root");
    Load("lights.sss", pack);

    const std::vector<Light*>& lights = m_pScene->GetLights();
    // Lights take device slots 0, 1 and 2 in pack order.
    ASSERT_EQ(3u, lights.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(lights[i]->IsEnabled());
        EXPECT_EQ(i, lights[i]->GetSlot());
    }

    TuningControl tuning;
    // Set before registration to show that a value already in the tree is kept.
    tuning.GetValuePtr("Scene.Sun_light_02.Range")[0] = 77.0f;
    m_pScene->RegisterTuning(&tuning, "Scene.");
    EXPECT_EQ(&tuning, m_pScene->GetTuning());
    const char* keys[] = {"AttenuationConst", "AttenuationLinear", "AttenuationQuadratic", "Range",
                          "ShaderAttenuationSmooth", "Enable", "Color.r", "Color.g", "Color.b"};
    for (const char* key : keys)
        EXPECT_TRUE(tuning.Exists(std::string("Scene.Sun_light_01.") + key)) << key;
    // Spaces and dots in the light's name become underscores in its keys.
    EXPECT_FALSE(tuning.Exists("Scene.Sun light.01.Range"));
    EXPECT_FLOAT_EQ(250.0f, *tuning.GetValuePtr("Scene.Sun_light_01.Range"));
    EXPECT_FLOAT_EQ(0.5f, *tuning.GetValuePtr("Scene.Sun_light_01.AttenuationLinear"));
    EXPECT_FLOAT_EQ(0.5f, *tuning.GetValuePtr("Scene.Sun_light_01.Color.g"));
    // A value already in the tree wins over the light's own.
    EXPECT_FLOAT_EQ(77.0f, lights[1]->GetShaderRange());

    // As the panel changes a value: the tree first, then the callbacks.
    const auto change = [&tuning](const std::string& key, float value) {
        *tuning.GetValuePtr(key) = value;
        tuning.ApplyPanelChange(value, key);
    };
    // Disabling through the tree reaches the light at once.
    change("Scene.Sun_light_01.Enable", 0.0f);
    EXPECT_FALSE(lights[0]->IsEnabled());
    change("Scene.Sun_light_01.Color.r", 0.125f);
    // The red component changes diffuse and specular together; alpha stays 1.
    EXPECT_FLOAT_EQ(0.125f, lights[0]->GetD3DLight().Diffuse.r);
    EXPECT_FLOAT_EQ(0.125f, lights[0]->GetD3DLight().Specular.r);
    EXPECT_FLOAT_EQ(1.0f, lights[0]->GetD3DLight().Diffuse.a);
    change("Scene.Sun_light_01.AttenuationQuadratic", 3.0f);
    EXPECT_FLOAT_EQ(3.0f, lights[0]->GetD3DLight().Attenuation2);

    // An effect update hands the tree's values to the lights again.
    lights[0]->SetAttenuation(9.0f, 9.0f, 9.0f);
    m_pScene->OnEffectUpdated(nullptr);
    // Attenuation0 returns to its tree value 1, overwriting the 9 set just above.
    EXPECT_FLOAT_EQ(1.0f, lights[0]->GetD3DLight().Attenuation0);
    EXPECT_FLOAT_EQ(3.0f, lights[0]->GetD3DLight().Attenuation2);

    // The disabled light gives its device slot up in the next frame.
    Frame();
    // Two of the three lights remain active, with Sun light.02 first.
    ASSERT_EQ(2u, m_pScene->GetLightManager()->GetActiveLights().size());
    EXPECT_EQ(lights[1], m_pScene->GetLightManager()->GetActiveLights()[0]);
}

TEST_F(SceneTest, UpdateDrawsEveryVisiblePartOncePerPass)
{
    ScenePack::Scene pack;
    AddPlainMaterial(&pack, "Bark");
    AddGeom(&pack, "Near", "Scene Root", 1);
    AddGeom(&pack, "Hidden", "Scene Root", 1);
    AddGeom(&pack, "Behind", "Scene Root", 1);
    // Behind is placed at z 50 and its first matrix key removed; the cases below expect it to fail
    // the frustum test.
    SetObject(pack.mutable_geomobject(2)->mutable_object(), "Behind", "Scene Root", 0.0f, 0.0f, 50.0f);
    pack.mutable_geomobject(2)->mutable_object()->mutable_matrixframe()->DeleteSubrange(0, 1);
    AddCamera(&pack, "Cam", "Scene Root");
    Load("frame.sss", pack);

    // With the effect chosen here, the cases count two draws for one visible part.
    MeshTestEffects::Choose(*m_pScene->FindMaterial("Bark"), 2, false);
    for (const char* name : {"Near", "Hidden", "Behind"})
    {
        GeomObject* pObject = m_pScene->GetGeomObject(name);
        // Lighting and culling are off, so the square shows white whatever its normals or winding.
        pObject->SetRenderStateOverride(D3DRS_LIGHTING, FALSE);
        pObject->SetRenderStateOverride(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    m_pScene->GetGeomObject("Hidden")->SetVisible(false, false);
    // Unlit and untextured: the vertices' default colour, white.
    m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);

    struct Case
    {
        bool nearVisible;
        unsigned draws;
        uint32_t centre;
    };
    // The object behind the camera fails its frustum test; the hidden one
    // draws nothing: two passes of one part.
    const Case cases[] = {{true, 2, 0xFFFFFF}, {false, 0, 0x000000}};
    for (const Case& c : cases)
    {
        m_pScene->GetGeomObject("Near")->SetVisible(c.nearVisible, false);
        // Cleared to black on each pass, so the centre pixel shows only this frame.
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        m_pDevice->ResetCounts();
        Frame();
        EXPECT_EQ(c.draws, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive)) << c.nearVisible;
        CD3DTestDevice::TPixels pixels;
        ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        EXPECT_EQ(c.centre, pixels.At(pixels.width / 2, pixels.height / 2) & 0xFFFFFF) << c.nearVisible;
        // A corner pixel stays black: the square does not reach it.
        EXPECT_EQ(0u, pixels.At(2, 2) & 0xFFFFFF);
    }
    // After the frames the cache's frame depth is back to 0.
    EXPECT_EQ(0u, m_pCache->GetFrameDepth());
}

TEST_F(SceneTest, HostilePacksLoadUpdateDrawAndGo)
{
    ScenePack::Scene pack;
    AddPlainMaterial(&pack, "Bark");
    // Trunk has two meshes and is the parent of Lamp and Cam.
    AddGeom(&pack, "Trunk", "Scene Root", 2);
    AddGeom(&pack, "Self", "Self", 1);
    AddGeom(&pack, "Mutual1", "Mutual2", 1);
    AddGeom(&pack, "Mutual2", "Mutual1", 1);
    AddLight(&pack, "Lamp", "Trunk");
    AddCamera(&pack, "Cam", "Trunk");
    // A mesh whose bytes disagree with its counts.
    ScenePack::GeomObject* pBroken = AddGeom(&pack, "Broken", "Scene Root", 2);
    pBroken->mutable_meshframe(0)->mutable_mesh(0)->set_numvertices(40);
    // Morph frames of unequal counts.
    ScenePack::GeomObject* pMorph = AddGeom(&pack, "Morph", "Scene Root", 1);
    // The first frame has one mesh and the second two, so the frames cannot morph.
    ScenePack::MeshFrame* pSecond = pMorph->add_meshframe();
    pSecond->set_time(500);
    AddSquare(pSecond, "Bark");
    AddSquare(pSecond, "Bark");
    // A 15-value matrix.
    ScenePack::GeomObject* pShort = AddGeom(&pack, "Short", "Scene Root", 1);
    pShort->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    // An environment that is present but has no ambient colour.
    pack.mutable_environment();
    // Encoded once, before the load, as the source of the cuts below.
    const std::string bytes = ScenePackTest::Encode(pack);

    {
        CLogCapture log;
        Load("hostile.sss", pack);
        // Self and the Mutual pair: two loops, two lines.
        EXPECT_EQ(2u, LinesContaining(log, "would be its own ancestor"));
        EXPECT_EQ(1u, LinesContaining(log, "morph frames of object Morph do not match"));
        GeomObject* pLoaded = m_pScene->GetGeomObject("Broken");
        ASSERT_TRUE(pLoaded);
        // Broken keeps one of its two meshes, and the surviving mesh reports index 0.
        EXPECT_EQ(1, pLoaded->GetMeshCount());
        EXPECT_EQ(0u, pLoaded->GetMesh(0)->GetMeshIndex());
        // The morph frames are dropped while the object stays.
        EXPECT_TRUE(m_pScene->GetGeomObject("Morph")->GetMorphFrames().empty());
        Frame();
    }

    // Cut at many points: the whole items are built, the parse failure is
    // the one line, and the scene still updates, draws and goes.
    const size_t step = bytes.size() / 23 + 1;
    for (size_t cut = 1; cut < bytes.size(); cut += step)
    {
        m_pScene.reset(new Scene(m_pRealDevice));
        const std::string name = "cut" + std::to_string(cut) + ".sss";
        WritePack(name, bytes.substr(0, cut));
        CLogCapture log;
        CProgress progress;
        // Counted first so the number of progress calls can be compared with it.
        const uint32_t items = m_pScene->ParseSceneFile(name);
        m_pScene->Load(name, &progress);
        // A cut between two items leaves a whole, shorter pack.
        EXPECT_GE(1u, log.CountLines("FAILED to parse scene file: " + name)) << cut;
        EXPECT_EQ(0u, LinesContaining(log, "FAILED to load")) << cut;
        EXPECT_EQ(items, progress.calls.size()) << cut;
        for (const auto& entry : m_pScene->GetRegistry())
            EXPECT_FALSE(entry.first.empty()) << cut;
        Frame();
    }
    m_pScene.reset();
}

// What a hostile pack adds to a small good one, the start of the one line it
// must give, and what must hold of the scene after its load.
struct THostileCase
{
    // Label shown through SCOPED_TRACE when a case fails.
    const char* what;
    // Adds the hostile part to a copy of the good pack.
    std::function<void(ScenePack::Scene*)> build;
    // Prefix that the one remaining log line must start with.
    std::string line;
    std::function<void(Scene&)> check;
};

// A chain of marker objects, each the parent of the next. Objects link in
// the order of their names: deeper first, each link finds its parent not yet
// linked; from the top, each link finds the whole chain above its parent.
void AddChain(ScenePack::Scene* pPack, int length, bool bFromTheTop)
{
    // Example, length 3: built from the bottom, depths 1, 2 and 3 are named Link000002, Link000001
    // and Link000000, so name order reaches the deepest first; built from the top, they are
    // Link000001 to Link000003.
    const auto name = [length, bFromTheTop](int depth) {
        char text[16];
        snprintf(text, sizeof(text), "Link%06d", bFromTheTop ? depth : length - depth);
        return std::string(text);
    };
    for (int depth = 1; depth <= length; ++depth)
        AddGeom(pPack, name(depth), depth == 1 ? "Scene Root" : name(depth - 1), 0);
}

void AddImage(ScenePack::Scene* pPack, const std::string& name, const std::string& bytes)
{
    ScenePack::TextureImage* pImage = pPack->add_textureimage();
    pImage->set_name(name);
    pImage->set_data(bytes);
}

// A map of the texture for the pack's first material: a Diffuse3 map, for
// which the test effects have one.
void AddBarkMap(ScenePack::Scene* pPack, const std::string& texture, int width, int height)
{
    // mutable_material(0) needs a material already in the pack; the tests add Bark first.
    ScenePack::TextureMap* pMap = pPack->mutable_material(0)->add_texturemap();
    pMap->set_typename_("Diffuse3");
    pMap->set_texcoordchannel(0);
    pMap->set_width(width);
    pMap->set_height(height);
    pMap->add_texture(texture);
}

// The width of the scene's one texture (0 when it has none or several).
UINT OnlyTextureWidth(Scene& scene)
{
    if (scene.GetTextureCache().size() != 1)
        return 0;
    // Zeroed so that a failed GetLevelDesc reads as width 0.
    D3DSURFACE_DESC desc = {};
    // The cache's one entry is treated as a 2D texture.
    static_cast<IDirect3DTexture9*>(scene.GetTextureCache().begin()->second)->GetLevelDesc(0, &desc);
    return desc.Width;
}

std::string DeepJson(int depth)
{
    // Example: DeepJson(2) is {"diffuseMixMode": [[]]}, arrays nested depth levels deep.
    return "{\"diffuseMixMode\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Each row holds what no real pack holds: the load gives one line for it,
// builds the rest, and the scene registers its tuning, is walked by pattern,
// updates, draws and goes.
TEST_F(SceneTest, HostilePacksAreRefusedWithOneLineEach)
{
    // The expected lines quote the first 64 of these 20000 characters followed by "...".
    const std::string longName(20000, 'n');
    const int chain = 30000;
    // Every object 128 levels further down goes under the root, the first
    // at depth 129, which the chain's naming numbers as given.
    const auto deepLine = [&](int firstNumber) {
        char first[16];
        snprintf(first, sizeof(first), "Link%06d", firstNumber);
        // With 30000 links and the 128 levels named above, (chain - 1) / MaxTreeDepth is 29999 /
        // 128 = 234: the links at depths 129, 257, … up to 30000.
        return "ERROR: " + std::to_string((chain - 1) / Object::MaxTreeDepth) + " objects of hostile.sss lay deeper " +
               "than " + std::to_string(Object::MaxTreeDepth) + " levels below SceneRoot (the first \"" + first +
               "\"); they hang under SceneRoot";
    };
    const auto checkChain = [&](Scene& scene) {
        int deepest = 0, links = 0;
        for (const auto& entry : scene.GetRegistry())
            if (entry.first.compare(0, 4, "Link") == 0)
            {
                deepest = std::max(deepest, DepthBelowRoot(entry.second));
                ++links;
            }
        // Every link stays registered, none hangs deeper than MaxTreeDepth, and at least one
        // reaches it.
        EXPECT_EQ(links, chain);
        EXPECT_EQ(deepest, Object::MaxTreeDepth);
    };
    const THostileCase cases[] = {
        {"objects parented one to the next, far deeper than the tree may be",
         [&](ScenePack::Scene* pPack) { AddChain(pPack, chain, false); }, deepLine(chain - Object::MaxTreeDepth - 1),
         checkChain},
        {"a deep chain linked from its top",
         [&](ScenePack::Scene* pPack) { AddChain(pPack, chain, true); }, deepLine(Object::MaxTreeDepth + 1),
         checkChain},
        {"a material whose metadata nests far deeper than any property",
         [](ScenePack::Scene* pPack) { pPack->mutable_material(0)->set_metadata(DeepJson(100000)); },
         "Error: material Bark: metadata is nested deeper than 64 levels",
         [](Scene& scene) {
             ASSERT_NE(scene.FindMaterial("Bark"), nullptr);
             EXPECT_TRUE(scene.FindMaterial("Bark")->GetProperties().is_null());
         }},
        {"an object whose metadata nests far deeper than any property",
         [](ScenePack::Scene* pPack) {
             AddGeom(pPack, "Tagged", "Scene Root", 1)->mutable_object()->set_metadata(DeepJson(100000));
         },
         "ERROR: Object Tagged: metadata is nested deeper than 64 levels",
         [](Scene& scene) {
             ASSERT_NE(scene.GetGeomObject("Tagged"), nullptr);
             EXPECT_TRUE(scene.GetGeomObject("Tagged")->GetProperties().is_null());
         }},
        {"an object named beyond any key", [&](ScenePack::Scene* pPack) { AddGeom(pPack, longName, "Trunk", 1); },
         "ERROR: object \"" + longName.substr(0, 64) + "...\" of hostile.sss has a name of 20000 characters",
         [](Scene& scene) { EXPECT_EQ(scene.GetRegistry().size(), 1u); }},
        {"a light named beyond any key", [&](ScenePack::Scene* pPack) { AddLight(pPack, longName, "Trunk"); },
         "ERROR: light \"" + longName.substr(0, 64) + "...\" of hostile.sss has a name of 20000 characters",
         [](Scene& scene) { EXPECT_TRUE(scene.GetLights().empty()); }},
        {"a camera named beyond any key", [&](ScenePack::Scene* pPack) { AddCamera(pPack, longName, "Trunk"); },
         "ERROR: camera \"" + longName.substr(0, 64) + "...\" of hostile.sss has a name of 20000 characters",
         [](Scene& scene) { EXPECT_EQ(scene.GetActiveCamera(), nullptr); }},
        {"a material named beyond any key", [&](ScenePack::Scene* pPack) { AddPlainMaterial(pPack, longName); },
         "ERROR: material \"" + longName.substr(0, 64) + "...\" of hostile.sss has a name of 20000 characters",
         [&](Scene& scene) { EXPECT_EQ(scene.FindMaterial(longName), nullptr); }},
        {"a texture image named beyond any file", [&](ScenePack::Scene* pPack) { AddImage(pPack, longName, SmallBmp()); },
         "ERROR: texture image \"" + longName.substr(0, 64) + "...\" of hostile.sss has a name of 20000 characters",
         [](Scene& scene) { EXPECT_TRUE(scene.GetTextureCache().empty()); }},
        {"a texture map naming a texture beyond any file",
         [&](ScenePack::Scene* pPack) { AddBarkMap(pPack, longName, 0, 0); },
         "FAILED to find and load texture: " + longName.substr(0, 64) + "... (a name of 20000 characters)",
         [](Scene& scene) { EXPECT_TRUE(scene.GetTextureCache().empty()); }},
        {"a texture map declaring a negative size",
         [](ScenePack::Scene* pPack) {
             AddImage(pPack, "grey.bmp", SmallBmp());
             AddBarkMap(pPack, "grey.bmp", -1, -1);
         },
         "Error: texture map grey.bmp declares the size -1 x -1, which the device can't create",
         [](Scene& scene) { EXPECT_EQ(OnlyTextureWidth(scene), 2u); }},
        {"a texture map declaring 65536 on a side",
         [](ScenePack::Scene* pPack) {
             AddImage(pPack, "grey.bmp", SmallBmp());
             AddBarkMap(pPack, "grey.bmp", 65536, 65536);
         },
         "Error: texture map grey.bmp declares the size 65536 x 65536, which the device can't create",
         [](Scene& scene) { EXPECT_EQ(OnlyTextureWidth(scene), 2u); }},
        {"an image of no bytes",
         [](ScenePack::Scene* pPack) {
             AddImage(pPack, "empty.bmp", "");
             AddBarkMap(pPack, "empty.bmp", 0, 0);
         },
         "FAILED to load texture empty.bmp: the image is empty",
         [](Scene& scene) { EXPECT_TRUE(scene.GetTextureCache().empty()); }},
    };

    // The lines the good part of every pack gives by itself.
    const auto loadAndRun = [this](const ScenePack::Scene& pack, int* pVisited) {
        // Each pack gets a fresh scene; tuning registration, a walk over all names and two frames
        // follow every load.
        m_pScene.reset(new Scene(m_pRealDevice));
        Load("hostile.sss", pack);
        TuningControl tuning;
        m_pScene->RegisterTuning(&tuning, "Scene.");
        m_pScene->ForEachObjectMatching(".*", CountObject, pVisited);
        Frame();
        Frame();
    };
    ScenePack::Scene good;
    AddPlainMaterial(&good, "Bark");
    AddGeom(&good, "Trunk", "Scene Root", 1);
    // The lines the good pack gives alone; a case's own line is what remains once these are taken
    // out.
    std::vector<std::string> baseline;
    {
        CLogCapture log;
        int visited = 0;
        loadAndRun(good, &visited);
        EXPECT_EQ(visited, 1);
        baseline = log.GetLines();
    }

    for (const THostileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScenePack::Scene pack = good;
        c.build(&pack);
        std::vector<std::string> lines;
        {
            CLogCapture log;
            int visited = 0;
            loadAndRun(pack, &visited);
            // The walk visits each registered object once.
            EXPECT_EQ(static_cast<size_t>(visited), m_pScene->GetRegistry().size());
            c.check(*m_pScene);
            // The scene is deleted inside the capture, so lines from its teardown count too.
            m_pScene.reset();
            lines = log.GetLines();
        }
        for (const std::string& line : baseline)
        {
            // Each baseline line removes one matching line, so an extra repeat of a baseline line
            // still remains.
            const auto found = std::find(lines.begin(), lines.end(), line);
            if (found != lines.end())
                lines.erase(found);
        }
        // On failure, the message lists what remains, each line clipped to 200 characters.
        EXPECT_EQ(lines.size(), 1u) << [&] {
            std::string text;
            for (const std::string& line : lines)
                text += ClipForLog(line, 200) + "\n";
            return text;
        }();
        if (!lines.empty())
        {
            // Only the start of the line is compared; the rest may vary.
            EXPECT_EQ(lines[0].compare(0, c.line.size(), c.line), 0) << ClipForLog(lines[0], 200);
        }
    }
}
}  // namespace
