// The information registry of geometry objects on the device: registration
// order through creation and destruction, what an object answers, picking
// through the camera (nearest first, cycling, toggling, nothing behind the
// eye), hiding with the children, the panel's lines, a selection that is
// destroyed, and the font file.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/ObjectInformation.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "Scene/Scene.pb.h"
#include "SceneBoxesTestSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

using SceneBoxes::AddBox;
using SceneBoxes::Aim;

namespace
{
// Every test here shares this one manager, so a selection or camera set through it outlives a test
// unless TearDown clears it.
CObjectInformationManager& Manager()
{
    return *CObjectInformationManager::GetInstance();
}

class ObjectInformationTest : public CGraphicsTest
{
protected:
    // The scene is built after the base SetUp because it needs m_pDevice. The eye at the origin
    // looks toward y=10, so the ray through the centre pixel runs along +y through the boxes
    // placed around y=10 and y=20.
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_pScene.reset(new Scene(m_pDevice));
        m_pCamera.reset(new Camera("Viewer"));
        // At the origin looking along +y (the packs' world is Z-up).
        Aim(*m_pCamera, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0));
        m_pScene->SetActiveCamera(m_pCamera.get());
    }
    // The selection is cleared before the scene and its objects go. The scene is reset before the
    // camera because it holds the camera as active.
    void TearDown() override
    {
        Manager().SetSelected(nullptr);
        m_pScene.reset();
        m_pCamera.reset();
        CGraphicsTest::TearDown();
    }

    // One frame: the meshes take their frustum tests; the camera becomes
    // the one picks are made through.
    void Frame()
    {
        m_pRealDevice->BeginScene();
        m_pScene->Update();
        m_pRealDevice->EndScene();
        // Picks below need both this camera and the frustum results that Update has just produced,
        // so every pick test calls Frame first.
        Manager().SetCamera(m_pCamera.get());
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<Camera> m_pCamera;
};

// The centre pixel of the 256 x 256 test target.
const int Cx = 128;
const int Cy = 128;
}  // namespace

TEST_F(ObjectInformationTest, RegistrationFollowsCreationAndDestruction)
{
    std::vector<GeomObject*> living;
    std::vector<GeomObject*> created;
    // A fixed-seed generator makes the interleaving of creates and deletes the same on every run.
    unsigned seed = 2024;
    const auto next = [&seed]() {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 400; ++round)
    {
        // About two rounds in three create an object; an empty list always creates one, so the
        // delete branch never indexes an empty vector.
        if (living.empty() || next() % 3 != 0)
        {
            GeomObject* pObject = new GeomObject("Object" + std::to_string(round));
            living.push_back(pObject);
            created.push_back(pObject);
        }
        else
        {
            // Deletes a random living object and drops it from both lists; created stays in
            // creation order.
            const size_t i = next() % living.size();
            delete living[i];
            created.erase(std::find(created.begin(), created.end(), living[i]));
            living.erase(living.begin() + i);
        }
    }
    // The registry holds exactly the living ones of these, in creation order.
    const std::set<CObjectInformation*> ours(created.begin(), created.end());
    // The registry may hold other entries, so only addresses made here are kept, and they must
    // match created in order.
    std::vector<CObjectInformation*> registered;
    for (CObjectInformation* pEntry : Manager().GetObjects())
        if (ours.count(pEntry))
            registered.push_back(pEntry);
    EXPECT_EQ(registered, std::vector<CObjectInformation*>(created.begin(), created.end()));
    // Once the rest are deleted, none of this test's addresses may remain registered.
    for (GeomObject* pObject : living)
        delete pObject;
    for (CObjectInformation* pEntry : Manager().GetObjects())
        EXPECT_EQ(ours.count(pEntry), 0u);
}

TEST_F(ObjectInformationTest, WhatAGeometryObjectAnswers)
{
    // The box spans y 9 to 11, so its near face is 9 units from the eye.
    GeomObject* pBox = AddBox(*m_pScene, "Crate", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    GeomObject empty("Nothing");
    CObjectInformation* pInfo = pBox;
    EXPECT_EQ(pInfo->GetName(), "Crate");
    // A box mesh: 8 corners and 12 triangles.
    EXPECT_EQ(pInfo->GetVertexCount(), 8u);
    EXPECT_EQ(pInfo->GetFaceCount(), 12u);
    EXPECT_TRUE(pInfo->IsVisible());
    EXPECT_TRUE(pInfo->m_Pickable);
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 3.0f, 4.0f, 5.0f);
    pBox->SetMatrix(moved);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With an identity parent the world matrix equals the local one, so GetPosition reports the
    // translation (3, 4, 5).
    pBox->UpdateTransform(identity);
    EXPECT_EQ(pInfo->GetPosition(), D3DXVECTOR3(3, 4, 5));
    pBox->SetVisible(false, false);
    EXPECT_FALSE(pInfo->IsVisible());
    const CObjectInformation& emptyInfo = empty;
    // An object with no mesh reports zero counts.
    EXPECT_EQ(emptyInfo.GetVertexCount(), 0u);
    EXPECT_EQ(emptyInfo.GetFaceCount(), 0u);
}

TEST_F(ObjectInformationTest, PicksCycleFromNearToFarAndASingleHitToggles)
{
    GeomObject* pNear = AddBox(*m_pScene, "Near", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    GeomObject* pFar = AddBox(*m_pScene, "Far", D3DXVECTOR3(-3, 19, -3), D3DXVECTOR3(3, 21, 3));
    // Behind the eye on the same line: never picked.
    GeomObject* pBehind = AddBox(*m_pScene, "Behind", D3DXVECTOR3(-1, -11, -1), D3DXVECTOR3(1, -9, 1));
    Frame();

    float distance = 0.0f;
    EXPECT_TRUE(pNear->PickAt(Cx, Cy, &distance));
    // The distance runs from the eye to the hit, here the near face at y=9.
    EXPECT_NEAR(distance, 9.0f, 0.05f) << "|hit - eye|";
    // This box lies on the same line but behind the eye, so it is never hit.
    EXPECT_FALSE(pBehind->PickAt(Cx, Cy, &distance));

    // Repeated picks at one pixel step through the hits from nearest to farthest and then wrap.
    const GeomObject* expected[] = {pNear, pFar, pNear, pFar};
    for (const GeomObject* pExpected : expected)
    {
        Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
        ASSERT_EQ(Manager().GetSelected(), pExpected);
        // The selected object gets its low six debug flag bits set; the other one gets them
        // cleared.
        EXPECT_EQ(pExpected->GetDebugFlags() & 0x3F, 0x3Fu);
        const GeomObject* pOther = pExpected == pNear ? pFar : pNear;
        EXPECT_EQ(pOther->GetDebugFlags() & 0x3F, 0u);
    }
    // A new pixel starts from the nearest again.
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx + 1, Cy);
    EXPECT_EQ(Manager().GetSelected(), pNear);

    // Only the far box under this pixel: it selects and deselects in turn.
    const int edge = 128 + 20;  // beside the near box, on the far one
    // With one hit, picks alternate between selecting it and deselecting it.
    for (const GeomObject* pExpected : {pFar, static_cast<GeomObject*>(nullptr), pFar})
    {
        Manager().HandlePick(CObjectInformationManager::PickEvent, edge, Cy);
        EXPECT_EQ(Manager().GetSelected(), pExpected);
    }
    // Nothing there: the selection stays.
    Manager().HandlePick(CObjectInformationManager::PickEvent, 2, 2);
    EXPECT_EQ(Manager().GetSelected(), pFar);

    // Unpickable objects are passed over.
    pNear->m_Pickable = false;
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    EXPECT_EQ(Manager().GetSelected(), pFar);
}

TEST_F(ObjectInformationTest, OnlyTheBehindObjectOnTheLineGivesNoPick)
{
    AddBox(*m_pScene, "Behind", D3DXVECTOR3(-1, -11, -1), D3DXVECTOR3(1, -9, 1));
    // A box around the eye: its far wall is ahead, its near wall behind.
    GeomObject* pAround = AddBox(*m_pScene, "Around", D3DXVECTOR3(-50, -5, -50), D3DXVECTOR3(50, 30, 50));
    // With the cull test off, the mesh takes no frustum test in Frame, and PickAt has no result to
    // use.
    pAround->GetMesh(0)->SetCullTest(false);
    Frame();
    float distance = 0.0f;
    EXPECT_FALSE(pAround->PickAt(Cx, Cy, &distance)) << "its last frustum test never ran";
    pAround->GetMesh(0)->SetCullTest(true);
    Frame();
    ASSERT_TRUE(pAround->PickAt(Cx, Cy, &distance));
    // The eye is inside the box; the wall at y=30 counts, while the nearer wall at y=−5, behind
    // the eye, is dropped.
    EXPECT_NEAR(distance, 30.0f, 0.1f) << "the wall ahead, though the one behind is nearer";
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    EXPECT_EQ(Manager().GetSelected(), pAround);
}

TEST_F(ObjectInformationTest, ToggleHidesTheSelectionWithItsGeometryChildren)
{
    GeomObject* pParent = AddBox(*m_pScene, "Parent", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    GeomObject* pChild = AddBox(*m_pScene, "Child", D3DXVECTOR3(4, 9, -1), D3DXVECTOR3(5, 11, 1));
    GeomObject* pGrandchild = AddBox(*m_pScene, "Grandchild", D3DXVECTOR3(6, 9, -1), D3DXVECTOR3(7, 11, 1));
    pParent->AddChild(pChild);
    pChild->AddChild(pGrandchild);
    // A toggle with nothing selected changes nothing.
    Manager().HandlePick(CObjectInformationManager::ToggleVisibilityEvent, 0, 0);  // nothing selected
    EXPECT_TRUE(pParent->IsVisible());
    Manager().SetSelected(pParent);
    // Hiding the selection also hides its children down to the grandchild.
    Manager().HandlePick(CObjectInformationManager::ToggleVisibilityEvent, 0, 0);
    EXPECT_FALSE(pParent->IsVisible());
    EXPECT_FALSE(pChild->IsVisible());
    EXPECT_FALSE(pGrandchild->IsVisible());
    Manager().HandlePick(CObjectInformationManager::ToggleVisibilityEvent, 0, 0);
    EXPECT_TRUE(pParent->IsVisible());
    EXPECT_TRUE(pGrandchild->IsVisible());
    // An event code that is neither pick nor toggle is ignored.
    Manager().HandlePick(7, 0, 0);  // another event: nothing
    EXPECT_TRUE(pParent->IsVisible());
}

TEST_F(ObjectInformationTest, ThePanelLines)
{
    GeomObject* pBox = AddBox(*m_pScene, "Crate", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    GeomObject* pBare = AddBox(*m_pScene, "Bare", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    // Without a material the panel lines for this mesh are shorter; see the end of the test.
    pBare->GetMesh(0)->SetMaterial(nullptr);
    pBox->AddChild(pBare);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pBare->UpdateTransform(pBox->GetWorldMatrix());
    Frame();
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();

    // Clearing before each PrintInfo means the console holds only the lines from that call.
    pOverlay->Clear();
    Manager().SetSelected(nullptr);
    Manager().PrintInfo();
    EXPECT_FALSE(pOverlay->HasConsoleLines()) << "nothing selected, nothing printed";

    Manager().SetSelected(pBox);
    Manager().PrintInfo();
    // The position is the object's translation, and the camera sits at the origin, so both
    // position and distance read 0. The effect name is read at run time rather than written out.
    const std::vector<std::string> withMaterial = {
        "Object: Crate",
        "Position: 0.000000, 0.000000, 0.000000",
        "Animation time: 0.000000",
        "Distance from camera: 0.000000",
        "Parent: SceneRoot",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 8   material: Box   maps: ",
        "   effect: " + pBox->GetMesh(0)->GetMaterial()->GetMaterialEffect().GetEffect().GetName(),
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 1.00 1.00 1.00 1.00, A 1.00 1.00 1.00 1.00, S 0.00 0.00 0.00 0.00)",
        "]",
    };
    EXPECT_EQ(std::vector<std::string>(pOverlay->GetConsoleLines().begin(), pOverlay->GetConsoleLines().end()),
              withMaterial);

    // A pack material: its three colours, ambient first, and its metadata in compact form.
    ScenePack::Material message;
    message.set_name("Moss");
    const auto setColor = [](ScenePack::Color* pColor, float r, float g, float b, float a) {
        pColor->set_r(r);
        pColor->set_g(g);
        pColor->set_b(b);
        pColor->set_a(a);
    };
    setColor(message.mutable_ambient(), 0.1f, 0.2f, 0.3f, 1.0f);
    setColor(message.mutable_diffuse(), 0.5f, 0.25f, 0.75f, 1.0f);
    setColor(message.mutable_specular(), 1.0f, 0.0f, 0.0f, 0.5f);
    setColor(message.mutable_emissive(), 0.0f, 0.0f, 0.0f, 0.0f);
    message.set_power(8.0f);
    message.set_twosided(false);
    message.set_metadata("{ \"wet\": true,\n  \"n\": [1, 2] }");
    Material moss(message, TextureImageTable(), *m_pScene);
    Material* pBoxMaterial = pBox->GetMesh(0)->GetMaterial();
    pBox->GetMesh(0)->SetMaterial(&moss);
    pOverlay->Clear();
    Manager().PrintInfo();
    const std::vector<std::string> withProps(pOverlay->GetConsoleLines().begin(), pOverlay->GetConsoleLines().end());
    // The box's own material is restored before the ASSERT, so a failure cannot leave the mesh
    // pointing at the local moss.
    pBox->GetMesh(0)->SetMaterial(pBoxMaterial);
    ASSERT_EQ(withProps.size(), 11u);
    EXPECT_EQ(withProps[6], "Mesh 0: [faces: 12   vertices: 8   material: Moss   maps: ");
    EXPECT_EQ(withProps[9], "   material props: (D 0.10 0.20 0.30 1.00, A 0.50 0.25 0.75 1.00, S 1.00 0.00 0.00 0.50)");
    // The metadata is reprinted without whitespace and with its keys sorted, n before wet, and the
    // closing bracket joins this line.
    EXPECT_EQ(withProps[10], "   metadata: {\"n\":[1,2],\"wet\":true}]");

    pOverlay->Clear();
    Manager().SetSelected(pBare);
    Manager().PrintInfo();
    const std::vector<std::string> lines(pOverlay->GetConsoleLines().begin(), pOverlay->GetConsoleLines().end());
    // For the bare child the parent is Crate, and the mesh line appears twice, the second time
    // closed.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "Parent: Crate");
    EXPECT_EQ(lines[6], "Mesh 0: [faces: 12   vertices: 8");
    EXPECT_EQ(lines[8], "Mesh 0: [faces: 12   vertices: 8]") << "without a material the mesh line comes again";
    pOverlay->Clear();
}

TEST_F(ObjectInformationTest, VertexFormatWords)
{
    const struct
    {
        // Each case lists the format flags, the tangent and blend switches, and the expected
        // words; every group starts with "S: " and every word ends in a space.
        DWORD fvf;
        bool tangents, blend;
        const char* words;
    } cases[] = {
        {D3DFVF_XYZ, false, false, "S: POSITION "},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, false, false, "S: POSITION_RHW COLOR0 "},
        {D3DFVF_XYZB1, false, false, "S: POSITION_B1 "},
        {D3DFVF_XYZB5 | D3DFVF_SPECULAR, false, false, "S: POSITION_B5 COLOR1 "},
        {D3DFVF_XYZW, false, false, "S: POSITION_W "},
        {D3DFVF_NORMAL, false, false, "S: NORMAL "},
        {D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE4(2), false, false,
         "S: POSITION TEXCOORD0(2) TEXCOORD1(3) TEXCOORD2(4) "},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), true, true,
         "S: POSITION TEXCOORD0(1)  S: TANGENT BINORMAL  S: TEXCOORD0(3) BLENDINDICES "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeVertexFormat(c.fvf, c.tangents, c.blend), c.words) << std::hex << c.fvf;
}

TEST_F(ObjectInformationTest, ADestroyedSelectionOrCameraIsForgotten)
{
    GeomObject* pBox = AddBox(*m_pScene, "Crate", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    Frame();
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    ASSERT_EQ(Manager().GetSelected(), pBox);
    // Destroying the selected object makes the manager forget it and reset its pick index. The
    // print and toggle that follow must not reach the deleted object.
    m_pScene->RemoveObject(pBox);
    delete pBox;
    EXPECT_EQ(Manager().GetSelected(), nullptr);
    EXPECT_EQ(Manager().GetPickIndex(), -1);
    Manager().PrintInfo();
    Manager().HandlePick(CObjectInformationManager::ToggleVisibilityEvent, 0, 0);

    // Without a camera nothing is picked.
    GeomObject* pOther = AddBox(*m_pScene, "Other", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    Frame();
    m_pScene->SetActiveCamera(nullptr);
    // Destroying the camera clears the manager's camera as well.
    m_pCamera.reset();
    EXPECT_EQ(Manager().GetCamera(), nullptr);
    // With no camera, PickAt fails even when no distance pointer is given.
    EXPECT_FALSE(pOther->PickAt(Cx, Cy, nullptr));
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    EXPECT_EQ(Manager().GetSelected(), nullptr);
}

TEST_F(ObjectInformationTest, AMissingOrDamagedFontLeavesTheManagerWorking)
{
    // With no font file the reload logs nothing.
    DeleteFileA("NewFont.fnt");
    {
        CLogCapture log;
        Manager().ReloadFont();
        EXPECT_TRUE(log.GetLines().empty()) << "a missing font is no error";
    }
    // A short file with no usable font data makes the reload log exactly one line.
    ASSERT_TRUE(TestFiles::WriteFile("NewFont.fnt", "fnt0 but nothing more"));
    {
        CLogCapture log;
        Manager().ReloadFont();
        EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    }
    // After a failed font load, picking and printing still work.
    DeleteFileA("NewFont.fnt");
    GeomObject* pBox = AddBox(*m_pScene, "Crate", D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1));
    Frame();
    Manager().HandlePick(CObjectInformationManager::PickEvent, Cx, Cy);
    EXPECT_EQ(Manager().GetSelected(), pBox);
    Manager().PrintInfo();
    EXPECT_TRUE(CDebugInfo::GetInstance()->HasConsoleLines());
    CDebugInfo::GetInstance()->Clear();
}

// Run only by the test below, as a program of its own: the object is made
// before the manager and goes after it at exit.
TEST(ObjectInformationExit, DISABLED_AnObjectOutlivesTheManager)
{
    // A static pointer is destroyed at program exit, after the manager, which is the order the
    // outer test needs.
    static std::unique_ptr<GeomObject> s_pLate;
    s_pLate.reset(new GeomObject("Late"));
    ASSERT_NE(CObjectInformationManager::GetExisting(), nullptr);
    EXPECT_EQ(CObjectInformationManager::GetExisting()->GetObjects().back(), s_pLate.get());
}

TEST(ObjectInformationExit, AnObjectOutlivingTheManagerLeavesItAlone)
{
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    // Runs the disabled test alone in a sibling program, in the current folder, with a 60000 ms
    // limit; exit code 0 shows the exit-time teardown finished cleanly.
    const TChildResult run = RunChildProgram(
        GetSiblingProgramPath("SceneInformationTests.exe"),
        "--gtest_also_run_disabled_tests --gtest_filter=ObjectInformationExit.DISABLED_AnObjectOutlivesTheManager",
        folder, 60000);
    ASSERT_TRUE(run.bStarted);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.exitCode, 0u);
}
