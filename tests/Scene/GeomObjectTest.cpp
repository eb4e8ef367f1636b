// Geometry objects on the test program's device: visibility, bounds, rays,
// clones, the render-queue parts and their groups, drawing with light
// exclusions and debug visuals, and the mesh animation's clock, events and
// blending.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "ObjectTestSupport.h"
#include "MeshEffectsTest.h"
#include "MeshTestEffects.h"
#include "SceneTestSupport.h"
#include "TestSupport/LogCapture.h"

using namespace SceneTest;

namespace
{
// Each test gets a new Scene on the real device, with the object clock at 0. Objects passed
// through Keep are owned by the fixture and deleted at teardown. Objects attached to the scene by
// loading or cloning are not kept here.
class GeomObjectTest : public CMeshEffectsTest
{
protected:
    // The base SetUp runs before the clock reset and the scene, so the scene is built on a ready
    // device and animation clocks start at 0.
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        ObjectTest::SetClock(0.0);
        m_pScene.reset(new Scene(m_pRealDevice));
    }
    void TearDown() override
    {
        // Deletes the kept objects newest first, so a clone or child made later goes before the
        // objects kept ahead of it.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            delete *it;
        m_Objects.clear();
        // The scene is released only after the kept objects, which were all built with its
        // pointer.
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    // Keep records ownership and returns its argument unchanged, so creation can be wrapped
    // inline, as in Keep(new GeomObject(...)).
    template <class T>
    T* Keep(T* pObject)
    {
        m_Objects.push_back(pObject);
        return pObject;
    }
    // An object of `meshes` squares at heights 0, 1, ...; not registered.
    GeomObject* MakeSquares(const std::string& name, int meshes, const std::string& material = "Bark")
    {
        ScenePack::Scene pack;
        // The object is built from the entry AddGeom put into the local pack while the pack is
        // still alive. Nothing is added to the scene.
        return Keep(new GeomObject(*AddGeom(&pack, name, "Scene Root", meshes, material), m_pScene.get()));
    }
    // Two frames of one square: the second lifted by 2, `step` ms later.
    GeomObject* MakeMorphing(const std::string& name, int step = 1000)
    {
        ScenePack::GeomObject data;
        SetObject(data.mutable_object(), name, "Scene Root");
        for (int frame = 0; frame < 2; ++frame)
        {
            ScenePack::MeshFrame* pFrame = data.add_meshframe();
            // Frame times are in milliseconds: a step of 500 gives key times 0 and 0.5 s, as the
            // first test checks.
            pFrame->set_time(frame * step);
            AddSquare(pFrame, "Bark", 2.0f * frame);
        }
        return Keep(new GeomObject(data, m_pScene.get()));
    }

    std::unique_ptr<Scene> m_pScene;
    std::vector<Object*> m_Objects;
};

TEST_F(GeomObjectTest, FramesGiveMeshesAndMorphData)
{
    GeomObject* pNone = MakeSquares("None", 0);
    EXPECT_EQ(0, pNone->GetMeshCount());
    GeomObject* pOne = MakeSquares("One", 2);
    EXPECT_EQ(2, pOne->GetMeshCount());
    // An object loaded from one frame has meshes but no morph frames and no key times, so it
    // cannot be animated.
    EXPECT_TRUE(pOne->GetMorphFrames().empty());
    EXPECT_TRUE(pOne->GetMeshAnimation().m_KeyTimes.empty());
    GeomObject* pTwo = MakeMorphing("Two", 500);
    EXPECT_EQ(1, pTwo->GetMeshCount());
    ASSERT_EQ(2u, pTwo->GetMorphFrames().size());
    EXPECT_EQ((std::vector<float>{0.0f, 0.5f}), pTwo->GetMeshAnimation().m_KeyTimes);
    EXPECT_FLOAT_EQ(0.5f, pTwo->GetMorphFrames()[1].time);
    EXPECT_EQ(1u, pTwo->GetMorphFrames()[1].meshes.size());
}

TEST_F(GeomObjectTest, VisibilityStopsAtANonGeometryChild)
{
    GeomObject* pTop = Keep(new GeomObject("Top"));
    GeomObject* pChild = Keep(new GeomObject("Child"));
    GeomObject* pGrandchild = Keep(new GeomObject("Grandchild"));
    Object* pGroup = Keep(new Object("Group"));
    GeomObject* pBelowGroup = Keep(new GeomObject("BelowGroup"));
    pTop->AddChild(pChild);
    pChild->AddChild(pGrandchild);
    pTop->AddChild(pGroup);
    pGroup->AddChild(pBelowGroup);

    // The second argument makes the change recursive. It reaches Child and Grandchild, but stops
    // at the plain Object, so BelowGroup stays visible.
    pTop->SetVisible(false, true);
    EXPECT_FALSE(pTop->IsVisible());
    EXPECT_FALSE(pChild->IsVisible());
    EXPECT_FALSE(pGrandchild->IsVisible());
    EXPECT_TRUE(pBelowGroup->IsVisible());
    // Without recursion only Top changes, and Child keeps the hidden state from before.
    pTop->SetVisible(true, false);
    EXPECT_TRUE(pTop->IsVisible());
    EXPECT_FALSE(pChild->IsVisible());
}

TEST_F(GeomObjectTest, BoundsAndRays)
{
    GeomObject* pEmpty = Keep(new GeomObject("Empty"));
    float low[3], high[3];
    // With no meshes the box is inverted, FLT_MAX to -FLT_MAX, so it can absorb any real box
    // merged into it.
    pEmpty->GetBoundsMin(low, true);
    pEmpty->GetBoundsMax(high, true);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(FLT_MAX, low[i]);
        EXPECT_EQ(-FLT_MAX, high[i]);
    }

    GeomObject* pSteps = MakeSquares("Steps", 2);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10.0f, 0.0f, 0.0f);
    pSteps->SetWorldMatrix(world);
    pSteps->GetLocalBoundsMin(low);
    pSteps->GetLocalBoundsMax(high);
    // The local box ignores the world matrix: the squares span x from -1 to 1, and the second one
    // sits at height 1.
    EXPECT_EQ(-1.0f, low[0]);
    EXPECT_EQ(1.0f, high[2]);
    pSteps->GetBoundsMin(low, false);
    // World bounds follow the translation: the local minimum of -1 plus 10 gives 9.
    EXPECT_EQ(9.0f, low[0]);
    // A geometry child widens the recursive box.
    GeomObject* pChild = MakeSquares("Step3", 1);
    pSteps->AddChild(pChild);
    D3DXMatrixTranslation(&world, -5.0f, 0.0f, 0.0f);
    pChild->SetWorldMatrix(world);
    pSteps->GetBoundsMin(low, true);
    // Recursive bounds take in the child's minimum, -1 - 5 = -6. The non-recursive call below
    // still gives 9.
    EXPECT_EQ(-6.0f, low[0]);
    pSteps->GetBoundsMin(low, false);
    EXPECT_EQ(9.0f, low[0]);

    // The nearest of the two squares, wherever the ray starts.
    float hit[3] = {7, 7, 7};
    const float fromAbove[3] = {10.0f, 0.5f, 10.0f}, down[3] = {0, 0, -1};
    ASSERT_TRUE(pSteps->IntersectRay(hit, fromAbove, down));
    // Coming down from z = 10, the first square met is the upper one at height 1. Coming up from
    // below, it is the one at 0.
    EXPECT_FLOAT_EQ(1.0f, hit[2]);
    const float fromBelow[3] = {10.0f, 0.5f, -10.0f}, up[3] = {0, 0, 1};
    ASSERT_TRUE(pSteps->IntersectRay(hit, fromBelow, up));
    EXPECT_FLOAT_EQ(0.0f, hit[2]);
    float untouched[3] = {7, 7, 7};
    const float beside[3] = {50.0f, 50.0f, 10.0f};
    EXPECT_FALSE(pSteps->IntersectRay(untouched, beside, down));
    EXPECT_EQ(7.0f, untouched[0]);
    // An object with no meshes never reports a hit.
    EXPECT_FALSE(pEmpty->IntersectRay(untouched, fromAbove, down));
}

TEST_F(GeomObjectTest, ClonesTakeSuffixedNamesAndMaterials)
{
    m_pScene->AddMaterial("Bark", std::make_shared<Material>("Bark"));
    ScenePack::Scene pack;
    AddGeom(&pack, "Oak", "Scene Root", 1);
    AddGeom(&pack, "Branch", "Oak", 1);
    AddLight(&pack, "Glow", "Oak");
    WritePack("clone.sss", pack);
    m_pScene->Load("clone.sss", nullptr);
    GeomObject* pOak = m_pScene->GetGeomObject("Oak");
    ASSERT_TRUE(pOak);
    ASSERT_EQ(2, pOak->GetChildCount());

    // With attach set, the clone goes under the scene root and is registered by its suffixed name.
    // Its material "Bark" is copied as "Bark_b" into the scene. Its meshes point back to the
    // clone. The child light is not cloned.
    GeomObject* pClone = pOak->Clone("_b", m_pScene.get(), nullptr, false, true, true);
    EXPECT_EQ("Oak_b", pClone->GetName());
    EXPECT_EQ(m_pScene->GetRoot(), pClone->GetParent());
    EXPECT_EQ(pClone, m_pScene->GetGeomObject("Oak_b"));
    Material* pBark = m_pScene->FindMaterial("Bark_b");
    ASSERT_TRUE(pBark);
    EXPECT_EQ(pBark, pClone->GetMesh(0)->GetMaterial());
    EXPECT_EQ(pClone, pClone->GetMesh(0)->GetOwner());
    // Only the geometry child is cloned, under the clone, and registered.
    ASSERT_EQ(1, pClone->GetChildCount());
    EXPECT_EQ("Branch_b", pClone->GetChild(0)->GetName());
    EXPECT_EQ(pClone->GetChild(0), m_pScene->GetGeomObject("Branch_b"));
    // The source keeps both of its children, so cloning leaves it unchanged.
    EXPECT_EQ(2, pOak->GetChildCount());

    // The same suffix again reuses the material; without attach the copy is
    // a child of the source's parent and not registered.
    GeomObject* pLoose = Keep(pOak->Clone("_b", m_pScene.get(), nullptr, true, false, false));
    EXPECT_EQ(pBark, pLoose->GetMesh(0)->GetMaterial());
    EXPECT_EQ(m_pScene->GetRoot(), pLoose->GetParent());
    EXPECT_EQ(pClone, m_pScene->GetGeomObject("Oak_b"));
    EXPECT_NE(pOak->GetMesh(0)->GetManagedVertexBuffer(), pLoose->GetMesh(0)->GetManagedVertexBuffer());

    // With attach and a parent: a child of that parent only.
    GeomObject* pHolder = Keep(new GeomObject("Holder"));
    // With the fourth argument false the vertex buffer is shared. With the last argument false no
    // child is cloned, as the empty child list shows.
    GeomObject* pHeld = pOak->Clone("_c", m_pScene.get(), pHolder, false, true, false);
    EXPECT_EQ(pHolder, pHeld->GetParent());
    EXPECT_EQ(pOak->GetMesh(0)->GetManagedVertexBuffer(), pHeld->GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_EQ(0, pHeld->GetChildCount());
    // pHeld was attached to the scene, so it is taken out and handed to the fixture to delete.
    // pClone stays with the scene.
    m_pScene->RemoveObject(pHeld);
    Keep(pHeld);
}

TEST_F(GeomObjectTest, PartsSortByVertexBufferAndBlending)
{
    Camera camera("Cam");
    // Distance keys are measured through the applied camera, so one is applied before any
    // UpdateSortKey.
    camera.Apply(m_pDevice);
    GeomObject* pFirst = MakeSquares("First", 2);
    GeomObject* pSecond = MakeSquares("Second", 1);
    GeomObject* pBlended = MakeSquares("Blended", 1);
    pBlended->GetMesh(0)->SetBlended(true);

    auto part = [](GeomObject* pObject, int i) { return static_cast<GeomObjectPart*>(pObject->GetPart(i)); };
    // Before an update, a part's key is just its group base: the opaque group, or the blended
    // group for a blended mesh.
    EXPECT_EQ(GeomObjectPart::OpaqueGroup, part(pFirst, 0)->GetSortKey());
    EXPECT_EQ(GeomObjectPart::BlendedGroup, part(pBlended, 0)->GetSortKey());
    for (GeomObject* pObject : {pFirst, pSecond, pBlended})
        for (int i = 0; i < pObject->GetPartCount(); ++i)
            part(pObject, i)->UpdateSortKey();
    // One pooled buffer holds the squares of both objects: one group.
    const int32_t group = part(pFirst, 0)->GetSortKey();
    EXPECT_GE(group, GeomObjectPart::OpaqueGroup);
    EXPECT_LT(group, GeomObjectPart::BlendedGroup);
    EXPECT_EQ(group, part(pFirst, 1)->GetSortKey());
    EXPECT_EQ(group, part(pSecond, 0)->GetSortKey());
    EXPECT_EQ(GeomObjectPart::BlendedGroup, part(pBlended, 0)->GetSortKey());
    // A buffer met later takes the next number; one met before keeps its own.
    IDirect3DVertexBuffer9* pOther = nullptr;
    ASSERT_EQ(D3D_OK, m_pRealDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pOther, nullptr));
    // The first lookup of a buffer gives it a new number above every earlier one. Later lookups of
    // the same buffer return that number again.
    const int32_t next = GeomObjectPart::GetVertexBufferGroup(pOther);
    EXPECT_GT(next, group);
    EXPECT_EQ(next, GeomObjectPart::GetVertexBufferGroup(pOther));
    EXPECT_EQ(group, GeomObjectPart::GetVertexBufferGroup(pFirst->GetMesh(0)->GetVertexBuffer()));
    pOther->Release();

    // A distance that is not a number counts as 0 plus the mesh's share.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // A NaN translation makes the camera distance NaN, which the key treats as 0.
    world._41 = std::numeric_limits<float>::quiet_NaN();
    pFirst->SetWorldMatrix(world);
    pBlended->SetWorldMatrix(world);
    part(pFirst, 1)->UpdateSortKey();
    part(pBlended, 0)->UpdateSortKey();
    // The second mesh adds its share of 0.0001 to the distance of 0.
    EXPECT_FLOAT_EQ(0.0001f, part(pFirst, 1)->GetSortKeyFloat());
    // A blended part stores the negated distance. 0 becomes -0.0, with no mesh share added.
    EXPECT_FLOAT_EQ(-0.0f, part(pBlended, 0)->GetSortKeyFloat());
    // Blended parts sort far to near by the negated distance.
    D3DXMatrixTranslation(&world, 0.0f, 0.0f, -40.0f);
    pBlended->SetWorldMatrix(world);
    part(pBlended, 0)->UpdateSortKey();
    // The test expects -40 for an object moved 40 units down z, so larger distances sort first.
    EXPECT_FLOAT_EQ(-40.0f, part(pBlended, 0)->GetSortKeyFloat());
}

TEST_F(GeomObjectTest, ALightOffForOneObjectIsOnForTheNext)
{
    ScenePack::Scene pack;
    ScenePack::Light* pLamp = AddLight(&pack, "Lamp", "Scene Root", 5.0f);
    // The exclusion is given by object name and resolved at load into the object's list of
    // excluded lights.
    pLamp->add_excludedobject("Shaded");
    AddGeom(&pack, "Shaded", "Scene Root", 1);
    AddGeom(&pack, "Lit", "Scene Root", 1);
    AddCamera(&pack, "Cam", "Scene Root");
    WritePack("exclusion.sss", pack);
    m_pScene->Load("exclusion.sss", nullptr);
    GeomObject* pShaded = m_pScene->GetGeomObject("Shaded");
    GeomObject* pLit = m_pScene->GetGeomObject("Lit");
    ASSERT_EQ(1u, pShaded->GetExcludedLights().size());
    Light* pLight = pShaded->GetExcludedLights()[0];

    m_pScene->GetActiveCamera()->Apply(m_pDevice);
    m_pScene->GetLightManager()->UpdateDeviceLights();
    ASSERT_TRUE(m_pCache->GetLightEnable(0));
    for (GeomObject* pObject : {pShaded, pLit})
        pObject->GetMesh(0)->SetCullTest(false);

    m_pDevice->ResetCounts();
    pShaded->RenderMesh(m_pDevice, 0);
    // Two LightEnable calls: the lamp is switched off for the draw and back on after it, so slot 0
    // ends up on again.
    EXPECT_EQ(2u, m_pDevice->GetCount(ED3DCall::LightEnable));
    EXPECT_TRUE(m_pCache->GetLightEnable(0));
    m_pDevice->ResetCounts();
    pLit->RenderMesh(m_pDevice, 0);
    // An object with no excluded lights makes no LightEnable calls at all.
    EXPECT_EQ(0u, m_pDevice->GetCount(ED3DCall::LightEnable));

    // A light of its own enabled flag off is neither switched nor collected.
    std::set<Light*> switchedOff;
    // A light whose own enabled flag is off is left alone by ExcludeLights, which then collects
    // nothing.
    pLight->Disable();
    pShaded->ExcludeLights(switchedOff);
    EXPECT_TRUE(switchedOff.empty());
    pLight->Enable();

    // In omni mode, a light whose range misses the box is off for the object.
    Material* pLitMaterial = pLit->GetMesh(0)->GetMaterial();
    // Omni mode turns on range culling: at 100 units away the lamp, created with 5.0f, misses the
    // box and is switched off.
    MeshTestEffects::ChooseOmni(*pLitMaterial);
    pLitMaterial->UpdateEffect();
    ASSERT_TRUE(pLitMaterial->IsOmniMode());
    D3DXMATRIX distant;
    D3DXMatrixTranslation(&distant, 100.0f, 0.0f, 0.0f);
    pLit->SetWorldMatrix(distant);
    pLit->ExcludeLights(switchedOff);
    EXPECT_EQ(1u, switchedOff.count(pLight));
    EXPECT_FALSE(m_pCache->GetLightEnable(0));
    // ExcludeLights does not switch lights back on, so slot 0 is restored by hand before the next
    // check.
    m_pCache->LightEnable(0, TRUE);
    switchedOff.clear();
    // With range culling off, the distant object excludes nothing.
    pLit->SetLightRangeCulling(false);
    pLit->ExcludeLights(switchedOff);
    EXPECT_TRUE(switchedOff.empty());
    // Puts back a non-omni effect so the shared material is left as before.
    MeshTestEffects::Choose(*pLitMaterial, 1, false);
    pLitMaterial->UpdateEffect();
    EXPECT_FALSE(pLitMaterial->IsOmniMode());
}

TEST_F(GeomObjectTest, StatesAreAppliedAndRestored)
{
    GeomObject* pObject = MakeSquares("States", 1);
    pObject->GetMesh(0)->SetCullTest(false);
    pObject->SetZWrite(FALSE);
    pObject->SetAmbient(0xFF102030);
    pObject->SetAdditiveBlend();
    pObject->SetFogEnable(false);
    pObject->SetDepthBias(0.5f);
    pObject->SetRenderStateOverride(D3DRS_CULLMODE, D3DCULL_NONE);
    // Read before any change, so the draw below can be checked to restore it.
    const DWORD before = m_pCache->GetRenderState(D3DRS_ZWRITEENABLE);

    // Push and pop around ApplyRenderStates, so its values can be read directly and then undone.
    m_pCache->PushStates();
    pObject->ApplyRenderStates();
    EXPECT_EQ(0u, m_pCache->GetRenderState(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(0xFF102030u, m_pCache->GetRenderState(D3DRS_AMBIENT));
    // Additive blending sets the source factor to source alpha and the destination factor to one.
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), m_pCache->GetRenderState(D3DRS_SRCBLEND));
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_ONE), m_pCache->GetRenderState(D3DRS_DESTBLEND));
    EXPECT_EQ(0u, m_pCache->GetRenderState(D3DRS_FOGENABLE));
    // The depth bias render state holds the float's bits: 0.5f is 0x3F000000.
    EXPECT_EQ(0x3F000000u, m_pCache->GetRenderState(D3DRS_DEPTHBIAS));
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_NONE), m_pCache->GetRenderState(D3DRS_CULLMODE));
    m_pCache->PopStates();

    // A draw leaves the states as it found them.
    pObject->RenderMesh(m_pDevice, 0);
    EXPECT_EQ(before, m_pCache->GetRenderState(D3DRS_ZWRITEENABLE));
    // A frame depth of 0 shows the draw popped every state it pushed, and the cache still matches
    // the device.
    EXPECT_EQ(0u, m_pCache->GetFrameDepth());
    ExpectCacheMatchesDevice();
}

TEST_F(GeomObjectTest, HiddenObjectsDrawOnlyTheirDebugVisuals)
{
    Camera camera("Cam");
    camera.Apply(m_pDevice);
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    GeomObject* pEmpty = Keep(new GeomObject("Marker"));
    GeomObject* pHidden = MakeSquares("Hidden", 1);
    pHidden->GetMesh(0)->SetCullTest(false);
    // Hidden, not recursive: the mesh is not drawn, but debug flags still apply.
    pHidden->SetVisible(false, false);

    struct Case
    {
        GeomObject* pObject;
        uint32_t flags;
        size_t lines;
    };
    // Axes are 3 lines, the box 12; a mesh's vectors never without a mesh.
    const Case cases[] = {{pEmpty, DebugAxes, 3}, {pEmpty, DebugAxes | DebugBox | DebugMesh, 15},
                          {pHidden, DebugBox, 12}, {pHidden, 0, 0}};
    for (const Case& c : cases)
    {
        pDebug->Clear();
        c.pObject->ClearDebugFlags(0xFFFFFFFF);
        c.pObject->AddDebugFlags(c.flags);
        m_pDevice->ResetCounts();
        c.pObject->RenderMesh(m_pDevice, 0);
        // None of the cases issues a mesh draw call, whether the object is hidden or has no mesh.
        EXPECT_EQ(0u, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive)) << c.pObject->GetName();
        // Each 3D line is stored as two vertices.
        EXPECT_EQ(2 * c.lines, pDebug->GetLines3D().GetVertices().size()) << c.pObject->GetName() << c.flags;
    }

    // With octree culling off, an octree-hidden object is drawn.
    pHidden->SetVisible(true, false);
    pHidden->ClearDebugFlags(0xFFFFFFFF);
    // With no material the mesh is still drawn once octree culling is off. The second draw is the
    // only one counted, because the counts are not reset between the draws.
    pHidden->GetMesh(0)->SetMaterial(nullptr);
    // Octree hiding alone suppresses the draw while octree culling is on.
    pHidden->SetOctreeHidden(true);
    m_pDevice->ResetCounts();
    pHidden->RenderMesh(m_pDevice, 0);
    EXPECT_EQ(0u, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));
    pHidden->SetOctreeCulling(false);
    pHidden->RenderMesh(m_pDevice, 0);
    EXPECT_EQ(1u, m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive));
    pDebug->Clear();
}

TEST_F(GeomObjectTest, GetFrameSamplesTheKeys)
{
    struct Case
    {
        std::vector<float> keys;
        float time;
        int index;
        float blend;
    };
    // Mean key spacing here is 1. For 3.5, just past the last key, the result clamps to the last
    // interval with blend 1. For 4.5, further past, it falls back to frame 0 with blend 0. The
    // case at 2.0 lands in interval [0.2, 3], giving blend (2 - 0.2) / 2.8.
    const Case cases[] = {
        {{0, 1, 2, 3}, 1.5f, 1, 0.5f},
        {{0, 1, 2, 3}, 3.0f, 2, 1.0f},   // the last key
        {{0, 1, 2, 3}, 3.5f, 2, 1.0f},   // less than a mean spacing past it
        {{0, 1, 2, 3}, 4.5f, 0, 0.0f},   // further past it
        {{0, 1, 2, 3}, -0.5f, 0, 0.0f},  // before the first key
        {{0, 0.1f, 0.2f, 3}, 2.0f, 2, (2.0f - 0.2f) / 2.8f},
        {{0, 0.1f, 0.2f, 3}, 0.15f, 1, 0.5f},  // searched upwards
        {{0, 2.9f, 2.95f, 3}, 1.0f, 0, 1.0f / 2.9f},  // searched downwards
        {{1, 1, 1}, 1.0f, 0, 0.0f},  // no span between the keys
        {{0, 1, 1, 2}, 1.0f, 1, 0.0f},  // a zero-length interval
    };
    for (const Case& c : cases)
    {
        MeshAnimation animation;
        animation.m_KeyTimes = c.keys;
        // A duration of 100 with endless loops (-1) means no sample time here wraps.
        animation.m_fDuration = 100.0f;
        animation.m_nLoopCount = -1;
        animation.m_bStarted = true;
        animation.m_Timer.SetTime(c.time);
        // Sentinels show which outputs GetFrame writes.
        int index = -7;
        float blend = -7.0f, time = -7.0f;
        animation.GetFrame(index, &blend, &time);
        EXPECT_EQ(c.index, index) << c.time;
        EXPECT_NEAR(c.blend, blend, 1e-5f) << c.time;
        EXPECT_FLOAT_EQ(c.time, time);
        // A zero span and a zero-length interval give blend 0, never a NaN.
        EXPECT_FALSE(std::isnan(blend));
    }

    MeshAnimation stopped;
    stopped.m_KeyTimes = {0, 1};
    int index = 5;
    float blend = -7.0f, time = -7.0f;
    // A stopped animation resets the index to 0 and leaves blend and time as they were. Null
    // outputs are accepted.
    stopped.GetFrame(index, &blend, &time);
    EXPECT_EQ(0, index);
    EXPECT_EQ(-7.0f, blend);
    EXPECT_EQ(-7.0f, time);
    stopped.GetFrame(index, nullptr, nullptr);
}

TEST_F(GeomObjectTest, LoopsEndAtTheEndOrRewind)
{
    for (const bool rewind : {false, true})
    {
        MeshAnimation animation;
        animation.m_KeyTimes = {0, 1};
        animation.m_fDuration = 1.0f;
        animation.m_nLoopCount = 2;
        animation.m_bRewindWhenDone = rewind;
        animation.m_bStarted = true;
        int index;
        float blend, time;
        animation.m_Timer.SetTime(1.25f);
        // At 1.25 s the first 1 s loop is done and the second one reads 0.25, still started.
        animation.GetFrame(index, &blend, &time);
        EXPECT_TRUE(animation.IsStarted());
        EXPECT_FLOAT_EQ(0.25f, time);
        animation.m_Timer.SetTime(2.0f);
        // At 2.0 s both loops are done and the animation stops. It either rewinds to time 0 with
        // blend 0, or holds the end with time 1 and blend 1.
        animation.GetFrame(index, &blend, &time);
        EXPECT_FALSE(animation.IsStarted());
        EXPECT_FLOAT_EQ(rewind ? 0.0f : 1.0f, time);
        EXPECT_FLOAT_EQ(rewind ? 0.0f : 1.0f, blend);
    }
}

TEST_F(GeomObjectTest, StartNeedsKeysAndARange)
{
    GeomObject* pStill = MakeSquares("Still", 1);
    // An object with no key times does not start.
    pStill->StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(pStill->IsMeshAnimationStarted());

    GeomObject* pMorph = MakeMorphing("Morph");
    pMorph->SetStatic(true);
    // An empty range, 500 to 500, does not start either. The static flag and the non-dynamic
    // buffer stay.
    pMorph->StartMeshAnimation(500, 500, 0, 1.0f, -1, false);
    EXPECT_FALSE(pMorph->IsMeshAnimationStarted());
    EXPECT_TRUE(pMorph->IsStatic());
    EXPECT_FALSE(pMorph->GetMesh(0)->GetManagedVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);

    // Starting clears the static flag and gives the mesh a dynamic vertex buffer for the blended
    // vertices.
    pMorph->StartMeshAnimation(0, 1000, 250, 2.0f, -1, false);
    EXPECT_TRUE(pMorph->IsMeshAnimationStarted());
    EXPECT_FALSE(pMorph->IsStatic());
    EXPECT_TRUE(pMorph->GetMesh(0)->GetManagedVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);
    // Speed 2 from an offset of 0.25 s: 0.1 s later the clock reads 0.45.
    ObjectTest::SetClock(0.1);
    int index;
    float time;
    pMorph->GetMeshAnimation().GetFrame(index, nullptr, &time);
    EXPECT_NEAR(0.45f, time, 1e-5f);
}

TEST_F(GeomObjectTest, EventsFireAsTheClockPassesThem)
{
    GeomObject* pMorph = MakeMorphing("Morph");
    std::vector<int> fired;
    const auto record = [&fired](int value, GeomObject*, float) { fired.push_back(value); };
    pMorph->AddMeshAnimationEvent(0.2f, record, 2);
    pMorph->AddMeshAnimationEvent(0.5f, record, 5);
    pMorph->AddMeshAnimationEvent(0.9f, record, 9);
    // At 1.5 s the event lies beyond the 0 to 1 s span, so the animation time never reaches it.
    pMorph->AddMeshAnimationEvent(1.5f, record, 15);  // outside the range: never
    pMorph->AddMeshAnimationEvent(0.3f, MeshAnimationCallback(), 3);  // empty: skipped
    pMorph->StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);

    struct Step
    {
        double clock;
        std::vector<int> expected;
    };
    // Each step fires the events in the span after the previous time, up to and including the new
    // time. At 1.3 the time wraps to 0.3, so 0.9 and 0.2 both fire, in the order they were added.
    // At 1.5 the time is 0.5, and repeating it refires the event at 0.5.
    const Step steps[] = {
        {0.4, {2}},
        {0.8, {5}},
        {1.3, {2, 9}},  // wrapped around: after the old time and up to the new
        {1.5, {5}},
        {1.5, {5}},  // an event at exactly the current time fires again
    };
    for (const Step& step : steps)
    {
        fired.clear();
        ObjectTest::SetClock(step.clock);
        pMorph->UpdateAnimation();
        EXPECT_EQ(step.expected, fired) << step.clock;
    }
}

TEST_F(GeomObjectTest, BlendingWritesTheMeansIntoADynamicBuffer)
{
    GeomObject* pMorph = MakeMorphing("Morph");
    pMorph->StartMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    // A quarter of the way between heights 0 and 2 gives z = 0.5.
    ObjectTest::SetClock(0.25);
    pMorph->UpdateAnimation();
    Mesh* pMesh = pMorph->GetMesh(0);
    ASSERT_TRUE(pMesh->GetManagedVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);
    const float* pVertices = reinterpret_cast<const float*>(pMesh->GetManagedVertexBuffer()->Lock(false));
    const uint32_t stride = pMesh->GetStride() / sizeof(float);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_FLOAT_EQ(0.5f, pVertices[v * stride + 2]) << v;

    // A copy takes the animation over and blends its own meshes.
    GeomObject* pCopy = Keep(new GeomObject(*pMorph, "MorphCopy", true));
    EXPECT_TRUE(pCopy->IsMeshAnimationStarted());
    EXPECT_EQ(0, pCopy->GetChildCount());
    ObjectTest::SetClock(0.75);
    pCopy->UpdateAnimation();
    const float* pCopied = reinterpret_cast<const float*>(pCopy->GetMesh(0)->GetManagedVertexBuffer()->Lock(false));
    // At 0.75 s the copy blends to 1.5. The original's buffer, not updated since, still reads 0.5.
    EXPECT_FLOAT_EQ(1.5f, pCopied[2]);
    EXPECT_FLOAT_EQ(0.5f, pVertices[2]);
}
}  // namespace
