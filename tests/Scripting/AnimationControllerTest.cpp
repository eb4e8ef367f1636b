// The animation controller on the CPU: entries of the three kinds on keyed
// pack objects, a morphing geometry object and a skinned one, their starts,
// stops, lengths, progress and started state, and the Lua entries with
// their arguments taken from the stack.
#include <windows.h>

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Scene/ObjectTestSupport.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Scripting/AnimationController.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "SkinningTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

namespace
{
// Fixture giving every test a fresh device-less scene, a fresh controller and a new Lua state,
// with the clock at zero. Tests register keyed objects through AddKeyed, move the global clock
// with SetClock, and read an object's pose after Evaluate. TearDown closes Lua, then destroys the
// controller and only then the scene whose objects the controller has touched.
class AnimationControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Start times in the tests count from zero. For example, a Start at clock 2.0 with an
        // offset of 0.5 reports a controller start time of 1.5.
        ObjectTest::SetClock(0.0);
        m_pScene.reset(new Scene(nullptr));
        m_pController.reset(new AnimationController());
        // A new state for each test. The Lua tests check lua_gettop to see how many arguments each
        // Lua entry popped and how many results it pushed.
        L = luaL_newstate();
    }
    void TearDown() override
    {
        lua_close(L);
        // The controller goes before the scene whose objects it touches.
        m_pController.reset();
        m_pScene.reset();
    }

    // A registered pack object with a key every 100 ms from 0 to endMs, its
    // pack range starting at packStartMs.
    Object* AddKeyed(const std::string& name, int endMs, int packStartMs = 0)
    {
        // Keys fall every 100 ms. For example, an endMs of 3000 gives 3000 / 100 + 1 = 31 keys at
        // 0, 100, …, 3000 ms. The integer division drops any remainder, so 1050 also gives 11 keys
        // ending at 1000.
        ScenePack::ObjectProperties properties = ObjectTest::EvenlyKeyed(name, endMs / 100 + 1, 100);
        // The pack range's start is what the StartOfPack sentinel reads. An offset of 500 makes
        // the "all" entry start at 0.5 s.
        properties.set_animtimestart(packStartMs);
        Object* pObject = new Object(properties);
        // The object is handed to the scene, which TearDown destroys last. The returned pointer is
        // used only while the scene lives.
        m_pScene->AddObject(pObject);
        return pObject;
    }
    // Moves the global timer that the objects' animation timers and the controller read. The
    // progress and freeze tests rely on this.
    static void SetClock(float seconds) { GetGlobalTimer()->SetTime(seconds); }
    // Evaluates the object's animation at the present moment.
    static void Evaluate(Object* pObject)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Applies the object's animation at the present clock under an identity parent.
        // GetLocalMatrix then holds the pose at that moment.
        pObject->UpdateTransform(identity);
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<AnimationController> m_pController;
    lua_State* L = nullptr;
};

TEST_F(AnimationControllerTest, LengthIsFramesTimesThePeriodOverTheSpeed)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    m_pController->SetAnimationSpeed("walk", 2.0f);
    // Thirty frames at 1/30 s each last 1 s, and a speed of 2 halves that: 30 × (1/30) / 2 = 0.5.
    EXPECT_FLOAT_EQ(0.5f, m_pController->GetAnimationLength("walk"));
    // Saturated frame numbers do not overflow the difference.
    m_pController->AddAnimation("long", pWalker, INT32_MIN, INT32_MAX);
    // The span INT32_MAX − INT32_MIN is 4294967295, which does not fit in int32. At speed 1 that
    // gives about 1.43e8 s. The tolerance of 100 allows for float steps of 16 at that size.
    EXPECT_NEAR(4294967295.0 / 30.0, m_pController->GetAnimationLength("long"), 100.0);
}

TEST_F(AnimationControllerTest, TheFirstEntryOfANameWins)
{
    Object* pFirst = AddKeyed("First", 3000);
    Object* pSecond = AddKeyed("Second", 3000);
    m_pController->AddAnimation("walk", pFirst, 0, 30);
    // A duplicate name is ignored. The entry keeps pFirst and 30 frames, so the length is 1.0, not
    // the 2.0 that 60 frames would give.
    m_pController->AddAnimation("walk", pSecond, 0, 60);
    EXPECT_EQ(pFirst, m_pController->FindAnimation("walk")->object);
    EXPECT_NEAR(1.0f, m_pController->GetAnimationLength("walk"), 1e-6f);
    ASSERT_TRUE(m_pController->Start("walk", -1, false, false, 0.0f));
    EXPECT_TRUE(pFirst->IsAnimationStarted(false));
    EXPECT_FALSE(pSecond->IsAnimationStarted(false));
    // Starting an entry also makes it the controller's current entry.
    EXPECT_EQ(m_pController->FindAnimation("walk"), m_pController->GetCurrent());
}

TEST_F(AnimationControllerTest, StartPlaysTheFramesOrThePackRange)
{
    Object* pWalker = AddKeyed("Walker", 3000, 500);
    // Frames 6 to 30 at 30 per second give a start of 6/30 = 0.2 s and a duration of 24/30 = 0.8
    // s.
    m_pController->AddAnimation("part", pWalker, 6, 30);
    m_pController->AddAnimation("all", pWalker, AnimationController::StartOfPack, AnimationController::EndOfPack);

    SetClock(2.0f);
    // The last argument puts the object's timer 0.5 s into the animation already. Since the clock
    // reads 2.0, the controller records a start time of 2.0 − 0.5 = 1.5.
    ASSERT_TRUE(m_pController->Start("part", -1, false, false, 0.5f));
    EXPECT_NEAR(0.2f, pWalker->GetAnimationStartTime(), 1e-3f);
    EXPECT_NEAR(0.8f, pWalker->GetAnimationDuration(), 1e-3f);
    EXPECT_NEAR(0.5, pWalker->GetAnimationTimer().GetTime(), 1e-6);
    EXPECT_FLOAT_EQ(1.5f, m_pController->GetStartTime());
    EXPECT_NEAR(0.8f, m_pController->GetDuration(), 1e-5f);

    // The sentinels take the object's pack range. That range starts at 0.5 s (packStartMs 500) and
    // runs to the last key at 3.0 s, so the duration is 2.5.
    ASSERT_TRUE(m_pController->Start("all", -1, false, false, 0.0f));
    EXPECT_FLOAT_EQ(0.5f, pWalker->GetAnimationStartTime());
    EXPECT_FLOAT_EQ(2.5f, pWalker->GetAnimationDuration());
}

TEST_F(AnimationControllerTest, AMeshEntryPlaysTheMorphRangeForTheSentinels)
{
    GeomObject* pMorph = SkinningTest::AddMorphingObject(*m_pScene, "Morph", {200, 1200});
    ASSERT_EQ(2u, pMorph->GetMeshAnimation().m_KeyTimes.size());
    // The mesh sentinels take the morph key times instead. Keys at 200 and 1200 ms give a start of
    // 0.2 s and a duration of 1.0 s.
    m_pController->AddMeshAnimation("all", pMorph, AnimationController::StartOfPack, AnimationController::EndOfPack);
    m_pController->AddMeshAnimation("part", pMorph, 15, 30);
    m_pController->AddMeshAnimation("before", pMorph, -30, 30);

    ASSERT_TRUE(m_pController->Start("all", -1, false, false, 0.0f));
    const MeshAnimation& animation = pMorph->GetMeshAnimation();
    EXPECT_TRUE(animation.IsStarted());
    EXPECT_FLOAT_EQ(0.2f, animation.m_fStart);
    EXPECT_FLOAT_EQ(1.0f, animation.m_fDuration);
    EXPECT_TRUE(m_pController->IsAnimationStarted("all"));

    // Stopped first, so that IsStarted below reflects the next Start alone.
    pMorph->StopMeshAnimation();
    // Frames 15 to 30 give a start of 0.5 s and a duration of 0.5 s.
    ASSERT_TRUE(m_pController->Start("part", 1, false, false, 0.0f));
    EXPECT_TRUE(animation.IsStarted());
    EXPECT_NEAR(0.5f, animation.m_fStart, 1e-3f);
    EXPECT_NEAR(0.5f, animation.m_fDuration, 1e-3f);
    // A start below zero starts at zero.
    ASSERT_TRUE(m_pController->Start("before", 1, false, false, 0.0f));
    EXPECT_EQ(0.0f, animation.m_fStart);
    // The duration is measured from the clamped start: 30/30 − 0 = 1.0, not the 2.0 that frames
    // −30 to 30 would span.
    EXPECT_NEAR(1.0f, animation.m_fDuration, 1e-3f);
}

TEST_F(AnimationControllerTest, StartBlendedRefusesAMeshEntryButMakesItCurrent)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    GeomObject* pMorph = SkinningTest::AddMorphingObject(*m_pScene, "Morph", {0, 1000});
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    m_pController->AddMeshAnimation("morph", pMorph, 0, 30);
    ASSERT_TRUE(m_pController->StartBlended(0.5f, "walk", -1, 0.0f, false, false));
    EXPECT_TRUE(pWalker->IsAnimationStarted(false));

    CLogCapture log;
    // A mesh entry cannot blend. The call returns false with one logged line, yet the entry still
    // becomes current while the morph stays unstarted.
    EXPECT_FALSE(m_pController->StartBlended(0.5f, "morph", -1, 0.0f, false, false));
    EXPECT_EQ((std::vector<std::string>{"Error at function AnimationController::StartBlended impossible to start "
                                        "mesh animation with blending."}),
              log.GetLines());
    EXPECT_EQ(m_pController->FindAnimation("morph"), m_pController->GetCurrent());
    EXPECT_FALSE(pMorph->IsMeshAnimationStarted());
}

TEST_F(AnimationControllerTest, StopFreezesButTheObjectStillCountsAsStarted)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    Object* pChild = AddKeyed("Child", 3000);
    pWalker->AddChild(pChild);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    // Started with the third argument true. The Stop below reaches the child as well, setting its
    // speed from the default 1.0 to 0.
    ASSERT_TRUE(m_pController->Start("walk", -1, true, false, 0.0f));
    SetClock(0.3f);
    Evaluate(pWalker);
    const D3DXMATRIX before = pWalker->GetLocalMatrix();
    m_pController->Stop("walk");
    EXPECT_EQ(0.0, pWalker->GetAnimationTimer().GetSpeed());
    EXPECT_EQ(0.0, pChild->GetAnimationTimer().GetSpeed());
    SetClock(0.7f);
    Evaluate(pWalker);
    // With the timer frozen, the pose evaluated at 0.7 s matches the one taken at 0.3 s.
    EXPECT_EQ(before, pWalker->GetLocalMatrix());
    // A stopped entry is frozen, not ended, so the controller still reports it as started.
    EXPECT_TRUE(m_pController->IsAnimationStarted("walk"));
    EXPECT_TRUE(m_pController->IsAnyAnimationStarted());
}

TEST_F(AnimationControllerTest, NothingCountsAsStartedBeforeTheControllerStartedSomething)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    // Started directly on the object, bypassing the controller. The controller has no current
    // entry, so each of its queries below reports nothing started and a progress of 0.
    pWalker->StartAnimation(0, 1000, 1.0f, -1, false, false, 0);
    ASSERT_TRUE(pWalker->IsAnimationStarted(false));
    EXPECT_FALSE(m_pController->IsAnimationStarted("walk"));
    EXPECT_FALSE(m_pController->IsAnyAnimationStarted());
    EXPECT_FALSE(m_pController->IsEntryStarted(m_pController->FindAnimation("walk"), true));
    EXPECT_EQ(0.0f, m_pController->GetAnimationProgress("walk"));
}

TEST_F(AnimationControllerTest, ProgressIsTheFractionOfTheCurrentLoop)
{
    // With keys to 1000 ms and frames 0 to 30, one pass lasts 1 s. At 2.25 s the loop is 0.25 into
    // its third pass.
    Object* pWalker = AddKeyed("Walker", 1000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    ASSERT_TRUE(m_pController->Start("walk", -1, false, false, 0.0f));
    SetClock(2.25f);
    EXPECT_NEAR(0.25f, m_pController->GetAnimationProgress("walk"), 1e-3f);
    SetClock(2.75f);
    EXPECT_NEAR(0.75f, m_pController->GetAnimationProgress("walk"), 1e-3f);
    EXPECT_EQ(0.0f, m_pController->GetAnimationProgress("missing"));

    // The clock still reads 2.75 when the morph starts. Frames 0 to 60 last 2 s, so at 3.25 it is
    // 0.5 s in: 0.5 / 2 = 0.25.
    GeomObject* pMorph = SkinningTest::AddMorphingObject(*m_pScene, "Morph", {0, 2000});
    m_pController->AddMeshAnimation("morph", pMorph, 0, 60);
    ASSERT_TRUE(m_pController->Start("morph", -1, false, false, 0.0f));
    SetClock(3.25f);
    EXPECT_NEAR(0.25f, m_pController->GetAnimationProgress("morph"), 1e-3f);
}

TEST_F(AnimationControllerTest, SpeedReachesTheObjectOnlyWhenItsEntryIsCurrentAndStarted)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    Object* pRunner = AddKeyed("Runner", 3000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    m_pController->AddAnimation("run", pRunner, 0, 30);
    // Before a Start, the speed is stored only in the entry, and the object's timer keeps 1.0.
    m_pController->SetAnimationSpeed("walk", 3.0f);
    EXPECT_EQ(1.0, pWalker->GetAnimationTimer().GetSpeed());
    ASSERT_TRUE(m_pController->Start("walk", -1, false, false, 0.0f));
    // Start hands the stored speed to the object.
    EXPECT_EQ(3.0, pWalker->GetAnimationTimer().GetSpeed());
    // While the entry is current and started, a new speed reaches the object at once.
    m_pController->SetAnimationSpeed("walk", 0.5f);
    EXPECT_EQ(0.5, pWalker->GetAnimationTimer().GetSpeed());
    // "run" is not current, so only its entry takes the 4.0.
    m_pController->SetAnimationSpeed("run", 4.0f);
    EXPECT_EQ(1.0, pRunner->GetAnimationTimer().GetSpeed());
    EXPECT_EQ(4.0f, m_pController->FindAnimation("run")->speed);
}

TEST_F(AnimationControllerTest, StartWithParamsChoosesTheBlendAndStampsTheStart)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    AnimationStartParams params;
    CLogCapture log;
    // A default-built params record is refused with one logged line.
    EXPECT_FALSE(m_pController->StartWithParams(params));
    EXPECT_EQ(1u, log.CountLines("Error at function AnimationController::Start wrong animation parameters."));

    SetClock(1.25f);
    params.name = "walk";
    params.blendTime = 0.5f;
    ASSERT_TRUE(m_pController->StartWithParams(params));
    // The record is stamped with the clock at which it started.
    EXPECT_FLOAT_EQ(1.25f, params.startedAt);
    EXPECT_TRUE(pWalker->IsAnimationStarted(false));
}

TEST_F(AnimationControllerTest, UnknownNamesAreOneLineAndNoResult)
{
    struct TCase
    {
        const char* what;
        bool (*call)(AnimationController&);
        const char* logged;
    };
    // Each case calls with the unknown name "nope". Stop and SetAnimationSpeed return nothing, so
    // the comma gives false. GetAnimationLength counts as a result only when it is not 0.
    const TCase cases[] = {
        {"Start", [](AnimationController& c) { return c.Start("nope", -1, false, false, 0.0f); },
         "Error at function AnimationController::Start no animation with given name \"nope\"."},
        {"StartBlended", [](AnimationController& c) { return c.StartBlended(1.0f, "nope", -1, 0.0f, false, false); },
         "Error at function AnimationController::StartBlended no animation with given name \"nope\"."},
        {"Stop", [](AnimationController& c) { return c.Stop("nope"), false; },
         "Error at function AnimationController::Stop no animation with given name \"nope\"."},
        {"SetAnimationSpeed", [](AnimationController& c) { return c.SetAnimationSpeed("nope", 2.0f), false; },
         "Error at function AnimationController::SetAnimationSpeed no animation with given name \"nope\"."},
        {"IsAnimationStarted", [](AnimationController& c) { return c.IsAnimationStarted("nope"); },
         "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation "
         "\"nope\"."},
        {"GetAnimationLength", [](AnimationController& c) { return c.GetAnimationLength("nope") != 0.0f; },
         "Error at function AnimationController::GetAnimationLength no animation with name \"nope\"."},
    };
    for (const TCase& c : cases)
    {
        CLogCapture log;
        // Every case must fail, and each must log exactly its one line.
        EXPECT_FALSE(c.call(*m_pController)) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.logged}, log.GetLines()) << c.what;
    }
    // None of the failed lookups changed the current entry.
    EXPECT_EQ(nullptr, m_pController->GetCurrent());
}

TEST_F(AnimationControllerTest, AddingRefusesWhatCannotPlay)
{
    Object* pPlain = AddKeyed("Plain", 1000);
    CLogCapture log;
    // Three refusals: a null object, a plain Object for a mesh entry (it needs a GeomObject), and
    // a skeletal entry whose skin object "Missing" is absent. Each logs its line in call order,
    // and none is counted.
    m_pController->AddAnimation("none", nullptr, 0, 30);
    m_pController->AddMeshAnimation("plain", pPlain, 0, 30);
    m_pController->AddSkeletalAnimation("skin", 0, 30, m_pScene.get(), "Plain", "Missing");
    EXPECT_EQ(0, m_pController->GetAnimationCount());
    EXPECT_EQ((std::vector<std::string>{"Error while adding animation \"none\": no object.",
                                        "Error while adding mesh animation \"plain\": no GeomObject.",
                                        "Error while adding animation no GeomObject with name \"Missing\""}),
              log.GetLines());
}

// ---------------------------------------------------------------------------
// Skeletal entries

class SkeletalControllerTest : public AnimationControllerTest
{
protected:
    void SetUp() override
    {
        AnimationControllerTest::SetUp();
        // The bone object, named as the skeletal entries' bone root.
        m_pBones = AddKeyed("Deer_Bip01", 1000);
        std::vector<SkinningTest::TVertex> vertices = {SkinningTest::OnBone(0, 0, 0, 0), SkinningTest::OnBone(1, 0, 0, 0),
                                                       SkinningTest::OnBone(0, 1, 0, 0)};
        // One skinned mesh whose bone "Deer_Bip01" maps to index 0. Passing it twice below gives
        // the deer two meshes, and so two skin records.
        const ScenePack::Mesh mesh = SkinningTest::MakeSkinnedMesh(vertices, {0, 1, 2}, {{"Deer_Bip01", 0}});
        D3DXMATRIX local;
        // A translation of (5, 6, 7), so that the write-back checks compare against a matrix that
        // is not the identity.
        D3DXMatrixTranslation(&local, 5.0f, 6.0f, 7.0f);
        m_pDeer = SkinningTest::AddSkinnedObject(*m_pScene, "Deer", {mesh, mesh}, &local);
        // Brings the world matrices up to date before the tests read them.
        SkinningTest::UpdateScene(*m_pScene);
    }

    Object* m_pBones = nullptr;
    GeomObject* m_pDeer = nullptr;
};

TEST_F(SkeletalControllerTest, TwoAddsGiveOneModifierWhichTheDestructorRemoves)
{
    const D3DXMATRIX world = m_pDeer->GetWorldMatrix();
    // Hidden first, so that the IsVisible check below shows that adding the skeletal entry made
    // the deer visible.
    m_pDeer->SetVisible(false, false);
    m_pController->AddSkeletalAnimation("run", 0, 30, m_pScene.get(), "Deer_Bip01", "Deer");
    m_pController->AddSkeletalAnimation("walk", 0, 15, m_pScene.get(), "Deer_Bip01", "Deer");
    // There are two named entries, but they share the one skin object, so only one skeletal record
    // and one modifier exist.
    EXPECT_EQ(2, m_pController->GetAnimationCount());
    EXPECT_EQ(AnimationEntry::KIND_SKELETAL, m_pController->FindAnimation("walk")->kind);
    ASSERT_EQ(1u, m_pController->GetSkeletalEntries().size());
    ASSERT_EQ(1, m_pDeer->GetModifierCount());
    const SkeletalAnimationModifierSSE* pModifier = m_pController->GetSkeletalEntries()[0]->modifier.get();
    EXPECT_EQ(pModifier, m_pDeer->GetModifier(0));
    // Prepared at once, on the bind pose at the identity; the object's place
    // written back afterwards.
    EXPECT_TRUE(pModifier->IsSetUp());
    ASSERT_EQ(2u, pModifier->GetSkinRecords().size());
    float position[3];
    // Bytes 64 to 75 of the first skin record must hold (1, 0, 0), the coordinates given to the
    // second vertex, without the (5, 6, 7) translation.
    std::memcpy(position, pModifier->GetSkinRecords()[0].vertices.data() + 64, 12);
    EXPECT_EQ((std::vector<float>{1, 0, 0}), std::vector<float>(position, position + 3));
    EXPECT_EQ(world, m_pDeer->GetLocalMatrix());
    EXPECT_EQ(world, m_pDeer->GetWorldMatrix());
    EXPECT_TRUE(m_pDeer->IsVisible());
    // Cull tests are off on every mesh while the modifier is attached.
    for (int i = 0; i < m_pDeer->GetMeshCount(); ++i)
        EXPECT_FALSE(m_pDeer->GetMesh(i)->GetCullTest());

    m_pController->SetSkeletalEnabled(false);
    EXPECT_FALSE(pModifier->IsEnabled());
    // Destroying the controller detaches the modifier and turns the meshes' cull tests back on.
    m_pController.reset();
    EXPECT_EQ(0, m_pDeer->GetModifierCount());
    for (int i = 0; i < m_pDeer->GetMeshCount(); ++i)
        EXPECT_TRUE(m_pDeer->GetMesh(i)->GetCullTest());
}

TEST_F(SkeletalControllerTest, TheSkeletalEntryStartsTheBonesRecursively)
{
    Object* pLeg = AddKeyed("Deer_Leg", 1000);
    m_pBones->AddChild(pLeg);
    m_pController->AddSkeletalAnimation("run", 0, 30, m_pScene.get(), "Deer_Bip01", "Deer");
    // The third argument true reaches the bone object's children, so the leg starts too.
    ASSERT_TRUE(m_pController->Start("run", 1, true, false, 0.0f));
    EXPECT_TRUE(m_pBones->IsAnimationStarted(false));
    // Only the leg runs on: the skeletal test asks the whole hierarchy.
    m_pBones->StopAnimation(false, false);
    ASSERT_TRUE(pLeg->IsAnimationStarted(false));
    EXPECT_TRUE(m_pController->IsAnimationStarted("run"));
    // Passing false gives false here, where only the leg is still running.
    EXPECT_FALSE(m_pController->IsEntryStarted(m_pController->FindAnimation("run"), false));
}

TEST_F(SkeletalControllerTest, MeshesSkinnedByTheDeviceOrAMissingBoneObjectGetNoModifier)
{
    for (int i = 0; i < m_pDeer->GetMeshCount(); ++i)
        m_pDeer->GetMesh(i)->SetSkinning(true);
    // With every mesh skinned by the device, no modifier is made, though the named entry is still
    // counted.
    m_pController->AddSkeletalAnimation("run", 0, 30, m_pScene.get(), "Deer_Bip01", "Deer");
    EXPECT_TRUE(m_pController->GetSkeletalEntries().empty());
    EXPECT_EQ(0, m_pDeer->GetModifierCount());
    EXPECT_EQ(1, m_pController->GetAnimationCount());

    m_pDeer->GetMesh(1)->SetSkinning(false);
    CLogCapture log;
    m_pController->AddSkeletalAnimation("walk", 0, 30, m_pScene.get(), "Missing", "Deer");
    EXPECT_EQ((std::vector<std::string>{"Error while adding animation no object with name \"Missing\""}),
              log.GetLines());
    // After the failed add, one skeletal record exists now that mesh 1 is skinned on the CPU. No
    // named entry was added, so the count stays 1.
    EXPECT_EQ(1u, m_pController->GetSkeletalEntries().size());
    EXPECT_EQ(1, m_pController->GetAnimationCount());
}

// ---------------------------------------------------------------------------
// Lua entries

TEST_F(AnimationControllerTest, LuaEntriesTakeTheirArgumentsLastFirst)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    CLogCapture log;
    // A marker left below the arguments. The stack height of 1 afterwards shows that exactly the
    // call's own arguments were popped.
    lua_pushstring(L, "below");
    lua_pushstring(L, "walk");
    lua_pushnumber(L, 0);
    // The end is passed as a numeric string, which Lua converts, so the entry ends at frame 30.
    lua_pushstring(L, "30");
    m_pController->LuaAddAnimation(L, pWalker);
    EXPECT_EQ(1, lua_gettop(L));
    ASSERT_TRUE(m_pController->FindAnimation("walk"));
    EXPECT_EQ(30, m_pController->FindAnimation("walk")->end);

    lua_pushstring(L, "walk");
    lua_pushnumber(L, 1);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    // Takes the name, loop mode and two flags, leaving only the marker.
    m_pController->LuaStart(L);
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_TRUE(pWalker->IsAnimationStarted(false));

    lua_pushstring(L, "walk");
    m_pController->LuaGetAnimationLength(L);
    // The length is pushed as one result: 30 frames at 30 per second is 1.0.
    EXPECT_NEAR(1.0, lua_tonumber(L, -1), 1e-6);
    lua_pop(L, 1);

    lua_pushstring(L, "walk");
    lua_pushboolean(L, 1);
    // A stop through Lua freezes the timer like Stop, and no error is logged for any of these
    // calls.
    m_pController->LuaStop(L);
    EXPECT_EQ(0.0, pWalker->GetAnimationTimer().GetSpeed());
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(AnimationControllerTest, LuaLoopModesAreTruncatedAndSaturated)
{
    struct TCase
    {
        double loopMode;
        float checkAt;  // seconds into a one-second pass
        bool running;
    };
    // Loop modes are truncated and saturated. For example, 2.9 becomes 2 passes of 1 s, running at
    // 1.5 s and ended at 2.5 s. HUGE_VAL, 1e30 and −1 keep running past 100 s, while NaN and
    // −HUGE_VAL have ended by 0.5 s.
    const TCase cases[] = {
        {2.9, 1.5f, true}, {2.9, 2.5f, false},   {std::nan(""), 0.5f, false}, {HUGE_VAL, 100.5f, true},
        {-HUGE_VAL, 0.5f, false}, {1e30, 100.5f, true}, {-1.0, 100.5f, true},
    };
    for (const TCase& c : cases)
    {
        SetClock(0.0f);
        // A fresh controller for each case. The objects stay in the scene, so each case names a
        // new one from the registry's size.
        m_pController.reset(new AnimationController());
        Object* pWalker = AddKeyed("Walker" + std::to_string(m_pScene->GetRegistry().size()), 1000);
        m_pController->AddAnimation("walk", pWalker, 0, 30);
        lua_pushstring(L, "walk");
        lua_pushnumber(L, c.loopMode);
        lua_pushboolean(L, 0);
        lua_pushboolean(L, 0);
        m_pController->LuaStart(L);
        // All four arguments were popped, and nothing was pushed.
        EXPECT_EQ(0, lua_gettop(L));
        SetClock(c.checkAt);
        // The object is evaluated at the check time before its started state is read.
        Evaluate(pWalker);
        EXPECT_EQ(c.running, pWalker->IsAnimationStarted(false)) << c.loopMode << " at " << c.checkAt;
    }
}

TEST_F(AnimationControllerTest, LuaFramesOutOfRangeSaturate)
{
    Object* pWalker = AddKeyed("Walker", 1000);
    const struct
    {
        double start, end;
        int32_t expectedStart, expectedEnd;
    } cases[] = {
        {std::nan(""), 30, 0, 30},
        {-HUGE_VAL, HUGE_VAL, INT32_MIN, INT32_MAX},
        {1e30, -1e30, INT32_MAX, INT32_MIN},
        {2.9, -2.9, 2, -2},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string name = "walk" + std::to_string(n++);
        lua_pushstring(L, name.c_str());
        lua_pushnumber(L, c.start);
        lua_pushnumber(L, c.end);
        m_pController->LuaAddAnimation(L, pWalker);
        const AnimationEntry* pEntry = m_pController->FindAnimation(name);
        ASSERT_TRUE(pEntry) << name;
        EXPECT_EQ(c.expectedStart, pEntry->start) << name;
        EXPECT_EQ(c.expectedEnd, pEntry->end) << name;
        // Even a reversed or saturated range must start and give a length that is not NaN.
        EXPECT_TRUE(m_pController->Start(name, -1, false, false, 0.0f)) << name;
        EXPECT_FALSE(std::isnan(m_pController->GetAnimationLength(name))) << name;
    }
    // Every case's three arguments were popped.
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(AnimationControllerTest, LuaEntriesWithBadArgumentsLogOnceAndAddNothing)
{
    Object* pWalker = AddKeyed("Walker", 3000);
    m_pController->AddAnimation("walk", pWalker, 0, 30);
    struct TCase
    {
        const char* what;
        std::vector<const char*> values;  // Lua expressions, in call order
        void (*call)(AnimationController&, lua_State*, Object*);
        const char* logged;
    };
    const TCase cases[] = {
        {"AddAnimation with a text end", {"'walk2'", "0", "'end'"},
         [](AnimationController& c, lua_State* L, Object* p) { c.LuaAddAnimation(L, p); },
         "Units Error: bad parameters at function AnimationController::AddAnimation"},
        {"AddAnimation with a table name", {"{}", "0", "30"},
         [](AnimationController& c, lua_State* L, Object* p) { c.LuaAddAnimation(L, p); },
         "Units Error: bad parameters at function AnimationController::AddAnimation"},
        {"AddAnimation without arguments", {},
         [](AnimationController& c, lua_State* L, Object* p) { c.LuaAddAnimation(L, p); },
         "Units Error: bad parameters at function AnimationController::AddAnimation"},
        {"Start with a number for hold", {"'walk'", "1", "true", "1"},
         [](AnimationController& c, lua_State* L, Object*) { c.LuaStart(L); },
         "Units Error: bad parameters at function AnimationController::Start"},
        {"Start with a text loop mode", {"'walk'", "'loop'", "true", "false"},
         [](AnimationController& c, lua_State* L, Object*) { c.LuaStart(L); },
         "Units Error: bad parameters at function AnimationController::Start"},
        {"Stop with a number flag", {"'walk'", "1"},
         [](AnimationController& c, lua_State* L, Object*) { c.LuaStop(L); },
         "Units Error: bad parameters at function AnimationController::Stop"},
        {"Stop with nil for the name", {"nil", "true"},
         [](AnimationController& c, lua_State* L, Object*) { c.LuaStop(L); },
         "Units Error: bad parameters at function AnimationController::Stop"},
        {"GetAnimationLength of a table", {"{}"},
         [](AnimationController& c, lua_State* L, Object*) { EXPECT_EQ(1, c.LuaGetAnimationLength(L)); },
         "Units Error: bad parameters at function AnimationController::GetAnimationLength"},
    };
    for (const TCase& c : cases)
    {
        // Clears the stack so that each case sees only its own arguments.
        lua_settop(L, 0);
        for (const char* value : c.values)
            ASSERT_EQ(0, luaL_dostring(L, (std::string("return ") + value).c_str())) << value;
        CLogCapture log;
        c.call(*m_pController, L, pWalker);
        EXPECT_EQ(std::vector<std::string>{c.logged}, log.GetLines()) << c.what;
        // Nothing is added beyond the fixture's "walk", and neither its start nor its speed
        // changes.
        EXPECT_EQ(1, m_pController->GetAnimationCount()) << c.what;
        EXPECT_FALSE(pWalker->IsAnimationStarted(false)) << c.what;
        EXPECT_EQ(1.0, pWalker->GetAnimationTimer().GetSpeed()) << c.what;
    }
    lua_settop(L, 0);
}
}  // namespace
