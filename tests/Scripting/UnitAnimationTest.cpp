// The unit's animations on keyed pack objects: the animation set with its
// carried-over frame time and speed ranges, speed-dependent animations,
// cycles, the collision animation and the overlay columns.
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/LogCapture.h"
#include "UnitTestSupport.h"

using namespace UnitTest;

class UnitAnimationTest : public UnitFixture
{
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        m_pUnit = AddUnit("Dancer", D3DXVECTOR3(0, 0, 0));
        ASSERT_TRUE(m_pUnit);
        // Two pack objects keyed every 100 ms over 2 s; 60 frames of 1/30 s.
        for (const char* name : {"First", "Second"})
        {
            Object* pObject = new Object(ObjectTest::EvenlyKeyed(name, 21, 100));
            m_pScene->AddObject(pObject);
            m_pUnit->GetAnimationController().AddAnimation(name, pObject, 0, 60);
        }
    }
    void SetFrame(float seconds) { GetGlobalTimer()->SetSpeed(seconds); }
    // A frame as the program runs it: the clock, the scene's animations
    // (which end a pass played once), then the unit's set.
    void SetFrameStep()
    {
        Frame();
        m_pScene->GetRoot()->Update();
        m_pUnit->UpdateAnimationSet();
    }
    std::string Current() const
    {
        AnimationEntry* pCurrent = m_pUnit->GetAnimationController().GetCurrent();
        return pCurrent ? pCurrent->name : "";
    }

    CUnit* m_pUnit = nullptr;
};

TEST_F(UnitAnimationTest, ALoopingSetStartsTheNextInTheFrameTheFirstEnds)
{
    ASSERT_FLOAT_EQ(m_pUnit->GetAnimationController().GetAnimationLength("First"), 2.0f);
    SetFrame(0.3f);
    m_pUnit->SetUseAnimationSet(true);
    m_pUnit->SetAnimationSetLoop(true);
    m_pUnit->AddAnimationToSet("First");
    m_pUnit->AddAnimationToSet("Second");
    m_pUnit->AddSetAnimationParameters("First", 0.0f, 4.0f);

    std::vector<std::string> played;
    float offset = -1.0f, speedMidway = -1.0f;
    for (int i = 0; i < 10; ++i)
    {
        SetFrameStep();
        played.push_back(m_pUnit->GetCurrentSetAnimationParams().name);
        if (played.back() == "Second" && offset < 0.0f)
            offset = m_pUnit->GetCurrentSetAnimationParams().timeOffset;
        if (i == 3)
            speedMidway = m_pUnit->GetSpeed();
    }
    // Started at 0.3 s, "First" has 0.2 s left at 2.1 s: the next frame's
    // rest, 0.1 s, goes to "Second".
    EXPECT_EQ(played, (std::vector<std::string>{"First", "First", "First", "First", "First", "First", "Second",
                                                "Second", "Second", "Second"}));
    EXPECT_NEAR(offset, 0.1f, 1e-3);
    EXPECT_EQ(Current(), "Second");
    // 0 to 4 over the play of "First": 0.45 s in (progress 0.45 / 2) of it.
    EXPECT_NEAR(speedMidway, 4.0f * 0.9f / 2.0f, 1e-3);
    // "Second" has no range: the unit stands.
    EXPECT_EQ(m_pUnit->GetSpeed(), 0.0f);
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSet(), 2);
}

TEST_F(UnitAnimationTest, ASetWithoutLoopEmptiesAndAnswersNothing)
{
    SetFrame(0.25f);
    m_pUnit->SetUseAnimationSet(true);
    m_pUnit->AddAnimationToSet("First");
    m_pUnit->AddAnimationToSet("Second");
    m_pUnit->AddAnimationToSet("Second");
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSetName("First"), 1);
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSetName("Second"), 0);
    for (int i = 0; i < 40 && m_pUnit->GetNumAnimationsInSet() > 0; ++i)
    {
        SetFrameStep();
    }
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSet(), 0);
    EXPECT_EQ(m_pUnit->GetCurrentSetAnimation(), "");
    EXPECT_EQ(m_pUnit->NextSetAnimation(), "");

    CLogCapture log;
    m_pUnit->AddAnimationToSet("Missing");
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{"Error at CUnit::AddAnimationToSet failed to add animation "
                                                        "Missing to set,",
                                                        " animation with given name was not added to controller"}));
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSet(), 0);
}

TEST_F(UnitAnimationTest, SpeedDependentAnimationsFollowTheUnitsSpeedAndScale)
{
    m_pUnit->SetSpeed(3.0f);
    m_pUnit->AddSpeedDependentAnimation(2.0f, "First");
    m_pUnit->UpdateSpeedDependentAnimations();
    AnimationEntry* pEntry = m_pUnit->GetAnimationController().FindAnimation("First");
    EXPECT_FLOAT_EQ(pEntry->speed, 1.5f);
    m_pUnit->SetScale(2.0f);
    m_pUnit->UpdateSpeedDependentAnimations();
    EXPECT_FLOAT_EQ(pEntry->speed, 0.75f);
    // Added again: the base speed is replaced; up to 0.001 counts as 0.001.
    m_pUnit->AddSpeedDependentAnimation(0.0001f, "First");
    ASSERT_EQ(m_pUnit->GetSpeedDependentAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(m_pUnit->GetSpeedDependentAnimations()[0].baseSpeed, 0.001f);

    CLogCapture log;
    m_pUnit->AddSpeedDependentAnimation(0.0f, "First");
    m_pUnit->AddSpeedDependentAnimation(1.0f, "Missing");
    EXPECT_EQ(log.GetLines(),
              (std::vector<std::string>{"Failed to add speed dependent animation, unit speed must be > 0.",
                                        "Failed to add speed dependent animation, no animation with name Missing at "
                                        "unit Dancer."}));
    EXPECT_EQ(m_pUnit->GetSpeedDependentAnimations().size(), 1u);
}

TEST_F(UnitAnimationTest, CyclesAreTruncatedAndOnlySuccessfulStartsAreRemembered)
{
    const struct
    {
        float cycles;
        int32_t loopMode;
    } cases[] = {{2.9f, 2}, {-1.7f, -1}, {0.5f, 0}, {1e20f, INT32_MAX}, {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CUnit::CyclesToLoopMode(c.cycles), c.loopMode) << c.cycles;

    ASSERT_TRUE(m_pUnit->StartUnblockedAnimation("First", 2.9f, true, false));
    EXPECT_EQ(m_pUnit->GetLastUnblockedAnimation().name, "First");
    EXPECT_EQ(m_pUnit->GetLastUnblockedAnimation().loopMode, 2);
    CLogCapture log;
    EXPECT_FALSE(m_pUnit->StartUnblockedAnimation("Missing", 1.0f, true, false));
    EXPECT_EQ(m_pUnit->GetLastUnblockedAnimation().name, "First");
    EXPECT_EQ(log.GetLines().back(), "\tFailed to start animation \"Missing\" for unit \"Dancer\"");
}

TEST_F(UnitAnimationTest, AfterABlockTheLastUnblockedAnimationRestartsOnce)
{
    ASSERT_TRUE(m_pUnit->StartUnblockedAnimation("First", 1.0f, true, false));
    m_pUnit->SetCollisionAnimation("Second", 0.0f, 0.0f, true, false);
    // A unit standing on this one's spot: no arc around it, blocked.
    CUnit* pOther = AddUnit("Other", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(m_pUnit->DetectCollisions());
    m_pUnit->ResolveCollision(0.0f);
    ASSERT_TRUE(m_pUnit->IsBlockedByCollision());
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ(Current(), "Second");

    pOther->SetPosition(D3DXVECTOR3(30, 0, 0));
    EXPECT_FALSE(m_pUnit->DetectCollisions());
    EXPECT_FALSE(m_pUnit->IsBlockedByCollision());
    EXPECT_TRUE(m_pUnit->GetRestoreUnblockedAnimation());
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ(Current(), "First");
    EXPECT_FALSE(m_pUnit->GetRestoreUnblockedAnimation());
    // Once: nothing more to do.
    m_pUnit->GetAnimationController().Start("Second", 1, true, false, 0.0f);
    m_pUnit->UpdateCollisionAnimation();
    EXPECT_EQ(Current(), "Second");
}

TEST_F(UnitAnimationTest, UnitsTakeOverlayColumnsInTurn)
{
    // The first unit that asks writes at 310, the next at 640.
    CUnit* pOther = AddUnit("Other", D3DXVECTOR3(10, 0, 0));
    EXPECT_EQ(m_pUnit->GetDebugColumn(), 310);
    EXPECT_EQ(pOther->GetDebugColumn(), 640);
    EXPECT_EQ(m_pUnit->GetDebugColumn(), 310);
}
