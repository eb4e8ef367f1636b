// Units driven by real scripts: AI coroutines on the "Unit" class, the
// script's AddUnit with its numbering of repeated names, the frame update
// (dead coroutines, frustum culling, the overlay's debug strings) and the
// ownership of units between the manager and Lua.
#include <cmath>
#include <cstring>
#include <functional>

#include "Engine/Mesh.h"
#include "Graphics/DebugInfo.h"
#include "SkinningTestSupport.h"
#include "UnitScriptTestSupport.h"

using namespace UnitScriptTest;

namespace
{
// The scene's camera placed at `eye` looking at `at` and applied: its six
// planes are what the units read. The camera looks along its local -Z.
void LookFrom(Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
{
    D3DXMATRIX view;
    // Up is +Z, because the ground lies in the xy plane with height along z.
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ObjectTest::SetView(camera, view);
    // Apply is given no device; it is called here only so the camera's planes become the ones the
    // units test against.
    camera.Apply(nullptr);
}
}  // namespace

TEST_F(UnitScriptFixture, AWalkingUnitArrivesInTheFramesItsSpeedNeeds)
{
    // The Walk AI from the prelude calls FollowPath toward GoalX, GoalY every frame and records
    // its frame count in Log. Surface heights are turned off for this unit.
    ASSERT_TRUE(Run("GoalX, GoalY = 6.5, 2.5\n"
                    "Deer = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Walk')\n"
                    "Deer:SetSpeed(3)\n"
                    "Deer:SetGetPositionFromSurface(false)"));
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    ASSERT_NE(pUnit, nullptr);
    // AddUnit starts one coroutine from the named AI.
    EXPECT_EQ(pUnit->GetCoroutines().size(), 1u);
    CLogCapture log;
    // 120 frames is ample: about 40 are needed for a path of 4 at 0.1 a frame.
    for (int i = 0; i < 120; ++i)
        Frame();
    // The Lua tables are copied into plain globals so GlobalNumber can read them.
    ASSERT_TRUE(Run("Frames = Log.Deer Length = PathLength.Deer"));
    const double frames = GlobalNumber("Frames");
    const double length = GlobalNumber("Length");
    // At 3 per second, 1/30 s a frame: a tenth a step, arrival in the step
    // that reaches the end of the path over the net.
    EXPECT_GE(length, 4.0 - 1e-3);
    // For a length of exactly 4.0: ceil(40 − 0.001) = 40 frames. The small offset stops an exact
    // multiple from rounding up to 41, and the tolerance allows one frame either way.
    EXPECT_NEAR(frames, std::ceil(length / 0.1 - 1e-3), 1.0) << length;
    EXPECT_NEAR(pUnit->GetPosition().x, 6.5f, 1e-3f);
    EXPECT_NEAR(pUnit->GetPosition().y, 2.5f, 1e-3f);
    EXPECT_FALSE(log.GetText().find("Stack size") != std::string::npos) << log.GetText();
    EXPECT_FALSE(log.GetText().find("Error while updating units") != std::string::npos) << log.GetText();
}

TEST_F(UnitScriptFixture, RepeatedNamesAreNumberedOnCopiedHierarchies)
{
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "B = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "C = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')"));
    // The first unit keeps the given name. The repeats are named from the mesh name with a
    // two-digit counter, and their dummy and mesh get the same suffix.
    ASSERT_NE(m_pManager->FindUnit("Deer"), nullptr);
    CUnit* pFirst = m_pManager->FindUnit("_DeerBody_01");
    CUnit* pSecond = m_pManager->FindUnit("_DeerBody_02");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pFirst->GetRootDummy()->GetName(), "Deer_Root_01");
    EXPECT_EQ(pFirst->GetMesh()->GetName(), "DeerBody_01");
    // The copy hangs under the copied dummy, the dummy under the source's parent.
    EXPECT_EQ(pFirst->GetMesh()->GetParent(), pFirst->GetRootDummy());
    EXPECT_EQ(pFirst->GetRootDummy()->GetParent(), m_pScene->GetRoot());
    EXPECT_EQ(m_pScene->FindObject("Deer_Root_02"), pSecond->GetRootDummy());
    // The global of a numbered unit is named after it.
    lua_getglobal(L, "_DeerBody_01");
    EXPECT_TRUE(lua_isuserdata(L, -1));
    lua_pop(L, 1);

    // A refused call still counts: the unit is refused (bad AI is fine, a
    // missing mesh is not), and the next call gets _04.
    CLogCapture log;
    // The refused call consumed _03, which shows in the mesh name it looked for. The next call
    // gets _04, leaving four units: Deer, _01, _02 and _04.
    ASSERT_TRUE(Run("D = Units:AddUnit('Deer_Root', 'NoSuchMesh', 'Deer', 'Idle')\n"
                    "E = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')"));
    EXPECT_TRUE(log.HasLine("Error while adding unit. Unit mesh name \"NoSuchMesh_03\" is incorrect")) << log.GetText();
    EXPECT_NE(m_pManager->FindUnit("_DeerBody_04"), nullptr);
    EXPECT_EQ(m_pManager->GetUnitCount(), 4);
}

TEST_F(UnitScriptFixture, AMeshOutsideItsDummyIsCopiedForNumberingButCloneRefusesIt)
{
    ASSERT_TRUE(Run("A = Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')\n"
                    "B = Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')"));
    CUnit* pCopy = m_pManager->FindUnit("_StagBody_01");
    ASSERT_NE(pCopy, nullptr);
    // A mesh outside its dummy is still copied with the numbered name, and the copy hangs under
    // the scene root like its source.
    EXPECT_EQ(pCopy->GetMesh()->GetName(), "StagBody_01");
    EXPECT_EQ(pCopy->GetMesh()->GetParent(), m_pScene->GetRoot());

    CLogCapture log;
    // Clone looks for the suffixed mesh under the copied dummy. The mesh is not there, so Clone
    // returns false and logs the incorrect mesh name.
    ASSERT_TRUE(Run("Cloned = Units:Clone('Stag', '_c', 'Idle')"));
    EXPECT_TRUE(log.HasLine("Error while adding unit. Unit mesh name \"StagBody_c\" is incorrect")) << log.GetText();
    lua_getglobal(L, "Cloned");
    EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    // The copied hierarchy stays in the scene.
    EXPECT_NE(m_pScene->FindObject("Stag_Root_c"), nullptr);
}

TEST_F(UnitScriptFixture, CloneCopiesSettingsAndGivesTheCloneACoroutine)
{
    // Speed 7 and an acceleration type are set on the source before cloning.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Doe', 'Idle')\n"
                    "A:SetSpeed(7)\n"
                    "A:SetAccelerationType('Manual')\n"
                    "Cloned = Units:Clone('Doe', '_x', 'Idle')"));
    CUnit* pClone = m_pManager->FindUnit("Doe_x");
    ASSERT_NE(pClone, nullptr);
    // The clone takes the source's speed. Its dummy takes the clone's suffix, and it gets its own
    // coroutine.
    EXPECT_FLOAT_EQ(pClone->GetSpeed(), 7.0f);
    EXPECT_EQ(pClone->GetAccelerationType(), AccelerationAutomatic);
    EXPECT_EQ(pClone->GetCoroutines().size(), 1u);
    EXPECT_EQ(pClone->GetRootDummy()->GetName(), "Deer_Root_x");
}

TEST_F(UnitScriptFixture, AFinishedCoroutineIsReportedEveryLaterFrame)
{
    // Once returns without yielding, so its coroutine ends cleanly in the first frame. Raises
    // errors in that same frame.
    ASSERT_TRUE(Run("function Unit:Once() self:SetSpeed(1) end\n"
                    "function Unit:Raises() error('boom') end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Once', 'Once')\n"
                    "B = Units:AddUnit('Stag_Root', 'StagBody', 'Raiser', 'Raises')"));
    CLogCapture log;
    Frame();
    // In the first frame only the raising coroutine is reported.
    EXPECT_EQ(log.CountLines("Error while updating units (coroutine Once_coroutine)."), 0u);
    EXPECT_EQ(log.CountLines("Error while updating units (coroutine Raiser_coroutine)."), 1u);
    Frame();
    Frame();
    // In each later frame both dead coroutines are resumed again and fail: two frames × two units
    // gives four "dead coroutine" lines, two of them for Once. The Lua stack is left empty after
    // each update.
    EXPECT_EQ(log.CountLines("Error while updating units (coroutine Once_coroutine)."), 2u);
    EXPECT_EQ(log.CountLines("LUA: cannot resume dead coroutine"), 4u) << log.GetText();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UnitScriptFixture, AddedCoroutinesAreNumberedFromTwo)
{
    // Each Counter coroutine adds 1 a frame. Two of them over two frames give Count = 4.
    ASSERT_TRUE(Run("Count = 0\n"
                    "function Unit:Counter() while true do Count = Count + 1 coroutine.yield() end end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "A:AddCoroutine('Counter')\n"
                    "A:AddCoroutine('Counter')"));
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    ASSERT_EQ(pUnit->GetCoroutines().size(), 3u);
    // The AI coroutine is Deer_coroutine; coroutines added later are numbered from 2.
    EXPECT_EQ(pUnit->GetCoroutines()[1].name, "Deer_coroutine2");
    EXPECT_EQ(pUnit->GetCoroutines()[2].name, "Deer_coroutine3");
    Frame();
    Frame();
    EXPECT_EQ(GlobalNumber("Count"), 4.0);
}

TEST_F(UnitScriptFixture, ACoroutineThatAddsCoroutinesAndRaisesIsReportedByItsOwnName)
{
    // Names past the short-string length, and a list that grows (and moves)
    // while the raising coroutine runs.
    ASSERT_TRUE(Run("function Unit:Grows() for i = 1, 20 do self:AddCoroutine('Idle') end error('grown') end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'AVeryLongDeerName', 'Grows')"));
    CLogCapture log;
    Frame();
    EXPECT_EQ(log.CountLines("Error while updating units (coroutine AVeryLongDeerName_coroutine)."), 1u)
        << log.GetText();
    EXPECT_EQ(m_pManager->FindUnit("AVeryLongDeerName")->GetCoroutines().size(), 21u);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UnitScriptFixture, FrustumCullingHidesAndShowsTheMesh)
{
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "A:SetUsageFrustumCulling(true)"));
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    GeomObject* pMesh = pUnit->GetMesh();
    // The camera is added to the scene and hung under its root; LookFrom then sets its view.
    Camera* pCamera = new Camera("Camera");
    m_pScene->AddObject(pCamera);
    m_pScene->GetRoot()->AddChild(pCamera);
    // Looking at the unit: inside.
    LookFrom(*pCamera, D3DXVECTOR3(2.5f, -10.0f, 5.0f), D3DXVECTOR3(2.5f, 2.5f, 0.0f));
    Frame();
    EXPECT_TRUE(pMesh->IsVisible());
    // Looking away: hidden in the same update.
    LookFrom(*pCamera, D3DXVECTOR3(2.5f, -10.0f, 5.0f), D3DXVECTOR3(2.5f, -30.0f, 0.0f));
    Frame();
    EXPECT_FALSE(pMesh->IsVisible());
    ASSERT_TRUE(Run("InView = A:LyingInFrustum()"));
    lua_getglobal(L, "InView");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // Switching culling off shows it at once.
    ASSERT_TRUE(Run("A:SetUsageFrustumCulling(false)"));
    EXPECT_TRUE(pMesh->IsVisible());

    // A box straddling a plane stays inside; one whose corners lie on a
    // plane is outside. The unit's box: x 2.1..2.9.
    for (int i = 0; i < 6; ++i)
        CurrentFrustumPlanes[i] = D3DXPLANE(0.0f, 0.0f, 0.0f, 1.0f);
    // The plane x = 2.5 cuts the box spanning x 2.1 to 2.9. Part of the box is on the inner side,
    // so the unit counts as inside.
    CurrentFrustumPlanes[0] = D3DXPLANE(1.0f, 0.0f, 0.0f, -2.5f);
    EXPECT_TRUE(pUnit->IsInFrustum());
    // Plane 0 keeps z ≥ 0 and plane 1 keeps z ≤ 0. The box spans z 0 to 0.8, so its best corners
    // lie exactly on plane 1 at distance 0, and that counts as outside.
    CurrentFrustumPlanes[0] = D3DXPLANE(0.0f, 0.0f, 1.0f, 0.0f);  // z = 0 on the lower face...
    CurrentFrustumPlanes[1] = D3DXPLANE(0.0f, 0.0f, -1.0f, 0.0f);  // ...and nothing above
    EXPECT_FALSE(pUnit->IsInFrustum());
    // Resetting plane 1 brings the unit back inside.
    CurrentFrustumPlanes[1] = D3DXPLANE(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(pUnit->IsInFrustum());
}

TEST_F(UnitScriptFixture, DebugStringsShowInTheirFrameOnly)
{
    // Note adds its string in the first frame only, then just yields.
    ASSERT_TRUE(Run("function Unit:Note() self:AddDebugString('hello') coroutine.yield() "
                    "while true do coroutine.yield() end end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Note')\n"
                    "A:OutputDebugInfo(true)"));
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    Frame();
    // After the frame that added it, the string list is already empty again.
    EXPECT_TRUE(pUnit->GetDebugStrings().empty());
    // The lines and the box reach the overlay (a negative radius: lines of 100).
    pUnit->SetRadius(-1.0f);
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    // The overlay is a shared instance; clearing it first leaves only this frame's lines.
    pOverlay->Clear();
    Frame();
    bool longLine = false;
    const auto& vertices = pOverlay->GetLines3D().GetVertices();
    // The vertices come in pairs, one line segment per pair. The check looks for a segment of
    // length 100.
    for (size_t i = 0; i + 1 < vertices.size(); i += 2)
    {
        const D3DXVECTOR3 d(vertices[i + 1].x - vertices[i].x, vertices[i + 1].y - vertices[i].y,
                            vertices[i + 1].z - vertices[i].z);
        if (std::fabs(D3DXVec3Length(&d) - 100.0f) < 1e-3f)
            longLine = true;
    }
    EXPECT_TRUE(longLine);
    // The overlay is cleared again so later tests do not see these lines.
    pOverlay->Clear();
}

TEST_F(UnitScriptFixture, IdsGrowAndDeletedUnitsLeaveAtOnce)
{
    // DeleteUnit is given an extra argument, which does not stop the deletion.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'One', 'Idle')\n"
                    "B = Units:AddUnit('Deer_Root', 'DeerBody', 'Two', 'Idle')\n"
                    "C = Units:AddUnit('Stag_Root', 'StagBody', 'Three', 'Idle')\n"
                    "Units:DeleteUnit('Two', 'extra')\n"
                    "D = Units:AddUnit('Stag_Root', 'StagBody', 'Four', 'Idle')"));
    ASSERT_EQ(m_pManager->GetUnitCount(), 3);
    // Ids are 1, 3 and 4: the deleted unit's id 2 is not reused, and Four takes the next number.
    EXPECT_EQ(m_pManager->GetUnitByIndex(0)->GetId(), 1);
    EXPECT_EQ(m_pManager->GetUnitByIndex(1)->GetId(), 3);
    EXPECT_EQ(m_pManager->GetUnitByIndex(2)->GetId(), 4);
    // The deleted unit's instance no longer reaches a unit.
    CLogCapture log;
    // The deleted unit's instance logs one line for the call instead of reaching a unit.
    ASSERT_TRUE(Run("B:SetSpeed(3)"));
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
}

TEST_F(UnitScriptFixture, ADeletedUnitsInstanceIsFreedByOneCollection)
{
    // Seen holds Gone's instance only by a weak key. After both deletes and after the unit and
    // coroutine globals are cleared, one full collection removes the key.
    ASSERT_TRUE(Run("Seen = setmetatable({}, {__mode = 'k'})\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'Kept', 'Idle')\n"
                    "Seen[Units:AddUnit('Stag_Root', 'StagBody', 'Gone', 'Idle')] = true\n"
                    "B = Units:AddUnit('Deer_Root', 'DeerBody', 'Held', 'Idle')\n"
                    "B.Note = 'kept'\n"
                    "Units:DeleteUnit('Gone') Units:DeleteUnit('Held')\n"
                    "Gone = nil Gone_coroutine = nil Held = nil Held_coroutine = nil\n"
                    "collectgarbage('collect')\n"
                    "Left = next(Seen) and 1 or 0"));
    EXPECT_EQ(GlobalNumber("Left"), 0.0);
    // The instance a script still holds stays a harmless "Unit": fields,
    // methods and arguments answer as for a unit that is gone.
    CLogCapture log;
    // B still holds Held's cleared instance. Its old field is gone, new fields are not kept, it
    // stays of class Unit with a "Unit" string form, its distance reads as 0, and SetSpeed logs
    // one line.
    ASSERT_TRUE(Run("NoNote = B.Note == nil and 1 or 0\n"
                    "B.Other = 1 NoOther = B.Other == nil and 1 or 0\n"
                    "SameClass = getmetatable(B) == Unit and 1 or 0\n"
                    "Named = tostring(B):sub(1, 4) == 'Unit' and 1 or 0\n"
                    "Distance = A:GetDistanceToUnit(B)\n"
                    "B:SetSpeed(3)"));
    EXPECT_EQ(GlobalNumber("NoNote"), 1.0);
    EXPECT_EQ(GlobalNumber("NoOther"), 1.0);
    EXPECT_EQ(GlobalNumber("SameClass"), 1.0);
    EXPECT_EQ(GlobalNumber("Named"), 1.0);
    EXPECT_EQ(GlobalNumber("Distance"), 0.0);
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    // A script's "Unit" that hands out the cleared instance makes no unit.
    ASSERT_TRUE(Run("local mk = Unit Unit = function() return B end\n"
                    "Again = Units:AddUnit('Deer_Root', 'DeerBody', 'Again', 'Idle')\n"
                    "Unit = mk"));
    EXPECT_EQ(log.CountLines("Error while adding unit. Unit \"Again\" could not be made."), 1u) << log.GetText();
    EXPECT_EQ(m_pManager->GetUnitCount(), 1);
}

// The frame's skeleton refresh takes up whatever changed in the unit's tree
// since the last frame, by the manager's update alone (no scene update in
// between).
TEST_F(UnitScriptFixture, TheSkeletonRefreshTakesUpEveryChangeOfTheTree)
{
    const auto translation = [](float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        return m;
    };
    // Each case names a change to the unit's tree and applies it between frames.
    const struct
    {
        const char* change;
        std::function<void(Object& root, GeomObject& mesh, Object& extra)> apply;
    } cases[] = {
        {"the dummy's local matrix", [&](Object& root, GeomObject&, Object&) { root.SetMatrix(translation(3, 2, 0)); }},
        {"the mesh's local matrix", [&](Object&, GeomObject& mesh, Object&) { mesh.SetMatrix(translation(0, 0, 1)); }},
        {"the mesh's world matrix overwritten",
         [&](Object&, GeomObject& mesh, Object&) { mesh.SetWorldMatrix(translation(9, 9, 9)); }},
        {"the dummy's parent's world matrix",
         [&](Object& root, GeomObject&, Object&) {
             // GetParent returns a const pointer; the parent is the scene root here, whose world
             // matrix the case overwrites.
             const_cast<Object*>(root.GetParent())->SetWorldMatrix(translation(0, 0, 5));
         }},
        {"a child added", [&](Object& root, GeomObject&, Object& extra) { root.AddChild(&extra); }},
        {"a child's child added", [&](Object&, GeomObject& mesh, Object& extra) { mesh.AddChild(&extra); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        // A fresh fixture for each case, because every case changes the scene.
        TearDown();
        SetUp();
        ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')"));
        CUnit* pUnit = m_pManager->FindUnit("Deer");
        Object* pRoot = pUnit->GetRootDummy();
        GeomObject* pMesh = pUnit->GetMesh();
        // Extra is in the scene but in no tree until a case hangs it under the dummy or the mesh.
        Object* pExtra = new Object("Extra");
        m_pScene->AddObject(pExtra);
        pExtra->SetMatrix(translation(0, 1, 0));
        for (int i = 0; i < 3; ++i)
            Frame();
        c.apply(*pRoot, *pMesh, *pExtra);
        // Only the manager's update runs, so any refresh of world matrices comes from it and not
        // from the scene.
        m_pManager->Update(L);

        const Object* pParent = pRoot->GetParent();
        D3DXMATRIX expected;
        // World equals local times parent world in D3DX's row-vector order. memcmp demands
        // bitwise-equal results.
        D3DXMatrixMultiply(&expected, &pRoot->GetLocalMatrix(), &pParent->GetWorldMatrix());
        EXPECT_EQ(std::memcmp(&expected, &pRoot->GetWorldMatrix(), sizeof(D3DXMATRIX)), 0);
        D3DXMatrixMultiply(&expected, &pMesh->GetLocalMatrix(), &pRoot->GetWorldMatrix());
        EXPECT_EQ(std::memcmp(&expected, &pMesh->GetWorldMatrix(), sizeof(D3DXMATRIX)), 0);
        // Only an object added to the unit's tree is the refresh's.
        const Object* pExtraParent = pExtra->GetParent();
        // Extra is checked only when the case made it part of the unit's tree.
        if (pExtraParent == pRoot || pExtraParent == pMesh)
        {
            D3DXMatrixMultiply(&expected, &pExtra->GetLocalMatrix(), &pExtraParent->GetWorldMatrix());
            EXPECT_EQ(std::memcmp(&expected, &pExtra->GetWorldMatrix(), sizeof(D3DXMATRIX)), 0);
        }
    }
}

TEST_F(UnitScriptFixture, CoroutinesMayDeleteAndAddUnitsDuringTheUpdate)
{
    // Killer runs first in the frame: it deletes Victim and then itself, and adds Late running
    // Lately.
    ASSERT_TRUE(Run("Ran = {}\n"
                    "function Unit:Killer() Ran.k = (Ran.k or 0) + 1 Units:DeleteUnit('Victim') "
                    "Units:DeleteUnit('Killer') Units:AddUnit('Stag_Root', 'StagBody', 'Late', 'Lately') "
                    "while true do coroutine.yield() end end\n"
                    "function Unit:Counting() while true do Ran.v = (Ran.v or 0) + 1 coroutine.yield() end end\n"
                    "function Unit:Lately() while true do Ran.l = (Ran.l or 0) + 1 coroutine.yield() end end\n"
                    "K = Units:AddUnit('Deer_Root', 'DeerBody', 'Killer', 'Killer')\n"
                    "V = Units:AddUnit('Deer_Root', 'DeerBody', 'Victim', 'Counting')"));
    // After the first frame only Late is left. Victim was deleted before its turn came, and Late
    // does not run in the frame that added it.
    Frame();
    EXPECT_EQ(m_pManager->GetUnitCount(), 1);
    EXPECT_NE(m_pManager->FindUnit("Late"), nullptr);
    ASSERT_TRUE(Run("VictimRan = Ran.v or 0 LateRan = Ran.l or 0"));
    EXPECT_EQ(GlobalNumber("VictimRan"), 0.0);
    EXPECT_EQ(GlobalNumber("LateRan"), 0.0);
    Frame();
    ASSERT_TRUE(Run("LateRan = Ran.l or 0"));
    // Late's coroutine first runs in the next frame.
    EXPECT_EQ(GlobalNumber("LateRan"), 1.0);
}

TEST_F(UnitScriptFixture, AUnitSurvivesItsGlobalWhileTheManagerHoldsIt)
{
    // The script drops every global that points at the unit, and a full collection runs; the
    // manager still holds the unit.
    ASSERT_TRUE(Run("A = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "A = nil Deer = nil Deer_coroutine = nil\n"
                    "collectgarbage('collect')"));
    CUnit* pUnit = m_pManager->FindUnit("Deer");
    ASSERT_NE(pUnit, nullptr);
    pUnit->SetOutputDebugInfo(true);
    Frame();
    // Counts each occurrence of the deletion line for a name in the captured log.
    const auto deletions = [](const std::string& text, const std::string& name) {
        const std::string line = "Unit \"" + name + "\" deleted.";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    };
    // A bare unit of the script's own is the script's: its finalizer deletes it.
    {
        CLogCapture log;
        // A bare Unit() with debug output is deleted by its own finalizer, and logs under an empty
        // name. The managed Deer is untouched.
        ASSERT_TRUE(Run("local u = Unit() u:OutputDebugInfo(true) u:SetSpeed(2) u = nil collectgarbage('collect')"));
        EXPECT_EQ(deletions(log.GetText(), ""), 1u) << log.GetText();
        EXPECT_EQ(deletions(log.GetText(), "Deer"), 0u) << log.GetText();
    }
    EXPECT_EQ(m_pManager->GetUnitCount(), 1);
    // At close the unit's finalizer and the manager's run in either order:
    // the held unit is deleted once, by the manager.
    CLogCapture log;
    // Closing the state runs the finalizers. Deer's deletion is logged exactly once, and L is
    // cleared so TearDown does not close the state again.
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(deletions(log.GetText(), "Deer"), 1u) << log.GetText();
}

TEST_F(UnitScriptFixture, ScriptsDeletingOrDroppingAUnitWhileItIsMadeFreeNothingInUse)
{
    // coroutine.create deletes the unit being added: AddUnit gives nil.
    ASSERT_TRUE(Run("local c = coroutine.create\n"
                    "coroutine.create = function(f) Units:DeleteUnit('Deer') return c(f) end\n"
                    "Got = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "coroutine.create = c\n"
                    "GotNil = Got == nil and 1 or 0"));
    EXPECT_EQ(GlobalNumber("GotNil"), 1.0);
    EXPECT_EQ(m_pManager->GetUnitCount(), 0);
    // Unit() deletes the clone's source: the clone still copies it.
    ASSERT_TRUE(Run("Units:AddUnit('Deer_Root', 'DeerBody', 'Doe', 'Idle')\n"
                    "local mk = Unit\n"
                    "Unit = function() Units:DeleteUnit('Doe') return mk() end\n"
                    "Cloned = Units:Clone('Doe', '_c', 'Idle') and 1 or 0\n"
                    "Unit = mk"));
    EXPECT_EQ(GlobalNumber("Cloned"), 1.0);
    EXPECT_EQ(m_pManager->FindUnit("Doe"), nullptr);
    EXPECT_NE(m_pManager->FindUnit("Doe_c"), nullptr);
    Frame();
    // A bare unit's last reference dropped inside its own method.
    ASSERT_TRUE(Run("local c = coroutine.create\n"
                    "local u = Unit()\n"
                    "coroutine.create = function(f) u = nil collectgarbage('collect') return c(f) end\n"
                    "u:AddCoroutine('Idle')\n"
                    "coroutine.create = c\n"
                    "collectgarbage('collect')"));
    EXPECT_EQ(m_pManager->GetUnitCount(), 1);
}

TEST_F(UnitScriptFixture, AScriptDroppingTheManagerMidFrameFreesNothingInUse)
{
    // Drop clears the global Units and collects inside the frame's update. The host's registry
    // reference keeps the manager alive, so both units remain after two frames.
    ASSERT_TRUE(Run("function Unit:Drop() Units = nil collectgarbage('collect') while true do coroutine.yield() end end\n"
                    "Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Drop')\n"
                    "Units:AddUnit('Stag_Root', 'StagBody', 'Stag', 'Idle')"));
    Frame();
    Frame();
    EXPECT_EQ(m_pManager->GetUnitCount(), 2);
    EXPECT_NE(m_pManager->FindUnit("Stag"), nullptr);
}

TEST_F(UnitScriptFixture, AnInstanceAlreadyManagedIsRefusedWithOneLine)
{
    // Unit is made to return the same bare instance every time, so A takes it and it becomes
    // managed.
    ASSERT_TRUE(Run("local u = Unit() local mk = Unit Unit = function() return u end\n"
                    "A = Units:AddUnit('Deer_Root', 'DeerBody', 'A', 'Idle')"));
    CLogCapture log;
    // B and C get the same instance back, so each is refused with one line and returns nil.
    ASSERT_TRUE(Run("B = Units:AddUnit('Stag_Root', 'StagBody', 'B', 'Idle')\n"
                    "C = Units:AddUnit('Deer_Root', 'DeerBody', 'C', 'Idle')\n"
                    "Refused = (B == nil and C == nil) and 1 or 0"));
    EXPECT_EQ(log.CountLines("Error while adding unit. Unit \"B\" is already a managed unit."), 1u);
    EXPECT_EQ(log.CountLines("Error while adding unit. Unit \"C\" is already a managed unit."), 1u);
    EXPECT_EQ(GlobalNumber("Refused"), 1.0);
    EXPECT_EQ(m_pManager->GetUnitCount(), 1);
    ASSERT_TRUE(Run("Units:DeleteUnit('C') Units:DeleteUnit('A')"));
    EXPECT_EQ(m_pManager->GetUnitCount(), 0);
    // This frame runs after the refusals and deletions.
    Frame();
}

TEST_F(UnitScriptFixture, AGlobalsTableThatRaisesDoesNotStopTheManager)
{
    // New globals raise; the chunk itself sets its result raw.
    ASSERT_TRUE(Run("setmetatable(_G, {__newindex = function() error('x') end})\n"
                    "local a = Units:AddUnit('Deer_Root', 'DeerBody', 'Deer', 'Idle')\n"
                    "Units:Clone('Deer', '_c', 'Idle')\n"
                    "a:AddCoroutine('Idle')\n"
                    "rawset(_G, 'Same', rawequal(Units:GetUnit('Deer_c'), rawget(_G, 'Deer_c')) and 1 or 0)"));
    EXPECT_EQ(m_pManager->GetUnitCount(), 2);
    EXPECT_EQ(GlobalNumber("Same"), 1.0);
    Frame();
    // The metatable is removed so later chunks can set globals normally.
    ASSERT_TRUE(Run("setmetatable(_G, nil)"));
}

TEST_F(UnitScriptFixture, ReleasedReferencesLeaveNoGarbageBehind)
{
    // Each cycle adds a unit, deletes it, and clears its two globals. The first 550 cycles let the
    // state's own tables reach their size before the baseline in kilobytes is taken.
    ASSERT_TRUE(Run("for i = 1, 50 do\n"
                    "  local name = 'Cycle' .. i\n"
                    "  Units:AddUnit('Deer_Root', 'DeerBody', name, 'Idle')\n"
                    "  Units:DeleteUnit(name)\n"
                    "  _G[name] = nil _G[name .. '_coroutine'] = nil\n"
                    "end\n"
                    "collectgarbage('collect')\n"
                    "for i = 51, 550 do\n"
                    "  local name = 'Cycle' .. i\n"
                    "  Units:AddUnit('Deer_Root', 'DeerBody', name, 'Idle')\n"
                    "  Units:DeleteUnit(name)\n"
                    "  _G[name] = nil _G[name .. '_coroutine'] = nil\n"
                    "end\n"
                    "collectgarbage('collect') Last = collectgarbage('count')"));
    // The state's own tables (globals, strings, registry slots) settle
    // during the first few hundred names; after that nothing may grow.
    ASSERT_TRUE(Run("for i = 551, 2550 do\n"
                    "  local name = 'Cycle' .. i\n"
                    "  Units:AddUnit('Deer_Root', 'DeerBody', name, 'Idle')\n"
                    "  Units:DeleteUnit(name)\n"
                    "  _G[name] = nil _G[name .. '_coroutine'] = nil\n"
                    "end\n"
                    "collectgarbage('collect') Later = collectgarbage('count')"));
    // A coroutine, an instance or its field table kept per cycle would be
    // hundreds of kilobytes over these 2000 cycles; the tables' own slack
    // is a few.
    EXPECT_LT(GlobalNumber("Later") - GlobalNumber("Last"), 32.0) << GlobalNumber("Last") << " " << GlobalNumber("Later");
}

TEST_F(UnitScriptFixture, NumberedCopiesRenameTheBonesOfTheirSkinnedMeshes)
{
    // "Fawn_Root" holds the skinned "FawnBody" and two levels of bone dummies.
    Object* pRoot = new Object("Fawn_Root");
    m_pScene->AddObject(pRoot);
    m_pScene->GetRoot()->AddChild(pRoot);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Two bone dummies on two levels: Fawn_Bip01 under the root, and Fawn_Bip01_Spine under it.
    Object* pHip = SkinningTest::AddBone(*m_pScene, "Fawn_Bip01", identity);
    Object* pSpine = SkinningTest::AddBone(*m_pScene, "Fawn_Bip01_Spine", identity);
    pRoot->AddChild(pHip);
    pHip->AddChild(pSpine);
    const SkinningTest::TVertex v = SkinningTest::OnBone(0.2f, 0.2f, 0.2f, 0);
    // The body's three vertices are weighted to bones 0 and 1, which the mesh names as the two
    // dummies.
    GeomObject* pBody = SkinningTest::AddSkinnedObject(
        *m_pScene, "FawnBody",
        {SkinningTest::MakeSkinnedMesh({v, SkinningTest::OnBone(-0.2f, 0.1f, 0, 1), SkinningTest::OnBone(0.1f, -0.2f, 0, 0)},
                                       {0, 1, 2}, {{"Fawn_Bip01", 0}, {"Fawn_Bip01_Spine", 1}})});
    pRoot->AddChild(pBody);
    m_pScene->GetRoot()->Update();

    ASSERT_TRUE(Run("A = Units:AddUnit('Fawn_Root', 'FawnBody', 'Fawn', 'Idle')\n"
                    "B = Units:AddUnit('Fawn_Root', 'FawnBody', 'Fawn', 'Idle')"));
    CUnit* pCopy = m_pManager->FindUnit("_FawnBody_01");
    ASSERT_NE(pCopy, nullptr);
    // The copied bones take the _01 suffix and keep their nesting under the copied root.
    Object* pHipCopy = m_pScene->FindObject("Fawn_Bip01_01");
    Object* pSpineCopy = m_pScene->FindObject("Fawn_Bip01_Spine_01");
    ASSERT_TRUE(pHipCopy && pSpineCopy);
    EXPECT_EQ(pHipCopy->GetParent(), pCopy->GetRootDummy());
    EXPECT_EQ(pSpineCopy->GetParent(), pHipCopy);
    GeomObject* pMesh = pCopy->GetMesh();
    ASSERT_EQ(pMesh->GetMeshCount(), 1);
    // The copied mesh's bone entries point to the renamed dummies, while the source mesh keeps its
    // original names.
    EXPECT_EQ(pMesh->GetMesh(0)->GetBone(0).name, "Fawn_Bip01_01");
    EXPECT_EQ(pMesh->GetMesh(0)->GetBone(1).name, "Fawn_Bip01_Spine_01");
    // The source keeps its names.
    EXPECT_EQ(pBody->GetMesh(0)->GetBone(0).name, "Fawn_Bip01");
    // Frames run with the copied skinned unit in the scene.
    for (int i = 0; i < 3; ++i)
        Frame();
}
