// The camera tour on the debug clock with cameras of its own: names read as
// groups, show times and speeds (and refused), the fade, the order of the
// groups and the start group, empty groups, and what a leaving and a
// returning camera's path does.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CameraSelector.h"
#include "Engine/Camera.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace
{
// These non-finite values are fed as bad input to the fade and to the initial group.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

void SetClock(double seconds)
{
    // Moves the debug clock; the switches and show timers below read this time.
    GetGlobalTimer()->SetTime(static_cast<float>(seconds));
}

void AddFrame(ScenePack::ObjectProperties* pObject, int timeMs, float x)
{
    // Appends one key at timeMs: a translation to (x, 0, 100), stored as the 16 matrix floats in
    // D3DX element order.
    ScenePack::MatrixFrame* pFrame = pObject->add_matrixframe();
    pFrame->set_time(timeMs);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0.0f, 100.0f);
    for (int i = 0; i < 16; ++i)
        pFrame->mutable_matrix()->add_values(m[i]);
}

// A pack camera flying a path of `keys` keys over [start, end] ms (one key:
// a camera that stands still).
ScenePack::Camera MakeCameraMessage(const std::string& name, int start, int end, int keys)
{
    ScenePack::Camera data;
    ScenePack::ObjectProperties* pObject = data.mutable_object();
    pObject->set_name(name);
    pObject->set_animtimestart(start);
    pObject->set_animtimeend(end);
    // Keys are spread evenly over [start, end] with integer math; three keys over 0 to 33300 fall
    // at 0, 16650 and 33300, each 10 units further along x. A single key sits at start.
    for (int k = 0; k < keys; ++k)
        AddFrame(pObject, keys > 1 ? start + (end - start) * k / (keys - 1) : start, 10.0f * static_cast<float>(k));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 16.0f / 9.0f, 11.0f, 817000.0f);
    for (int i = 0; i < 16; ++i)
        data.mutable_projectionmatrix()->add_values(projection[i]);
    return data;
}

class CameraSelectorTest : public testing::Test
{
protected:
    // Timers made after this follow the debug clock.
    void SetUp() override
    {
        EnableDebugTimer();
        SetClock(0.0);
    }

    // A camera of the shipped kind: its path runs from 0 to 33300 ms.
    Camera* MakeCamera(const std::string& name, int start = 0, int end = 33300, int keys = 2)
    {
        // The fixture owns every camera, so the pointers filed in a selector stay valid until the
        // test ends, even after the selector is gone.
        m_Cameras.emplace_back(new Camera(MakeCameraMessage(name, start, end, keys)));
        return m_Cameras.back().get();
    }
    // Made and filed as the loading does it; false when refused.
    bool File(CCameraSelector& selector, Camera* pCamera)
    {
        TCameraInfo info;
        // A refused camera is never added, so no group is created for it.
        if (!CCameraSelector::MakeCameraInfo(pCamera, &info))
            return false;
        selector.AddCamera(info);
        return true;
    }
    // Switches at the clock's time; the camera's name, or "" for none.
    static std::string SwitchAt(CCameraSelector& selector, double seconds)
    {
        // The clock is set before Update, so Update sees the new time.
        SetClock(seconds);
        Camera* pCamera = selector.Update();
        // An empty name stands for Update returning no camera.
        return pCamera ? pCamera->GetName() : "";
    }

    std::vector<std::unique_ptr<Camera>> m_Cameras;
};

TEST_F(CameraSelectorTest, NamesGiveGroupShowTimeAndSpeed)
{
    struct TCase
    {
        const char* name;
        const char* logLine;  // "" when filed
        int32_t group;
        float showTime;
        float speed;
        // Expected random-start flag; only the name with a number after "c" sets it.
        bool randomStart;
    } const cases[] = {
        {"Camera01_30c600_01", "", 1, 30.0f, 0.0555f, true},
        {"Camera02_30_07", "", 2, 30.0f, 1.11f, false},
        // The rest after the numbers is free.
        {"Camera3_45abc", "", 3, 45.0f, 0.74f, false},
        {"Camera1000_5", "", 1000, 5.0f, 6.66f, false},
        {"Camera7_10cx", "", 7, 10.0f, 3.33f, false},
        {"MyCamera1_10", "FAILED to match camera name: MyCamera1_10", 0, 0, 0, false},
        {"camera1_10", "FAILED to match camera name: camera1_10", 0, 0, 0, false},
        {"Camera1", "FAILED to match camera name: Camera1", 0, 0, 0, false},
        {"Camera_1_10", "FAILED to match camera name: Camera_1_10", 0, 0, 0, false},
        {"Camera0_20", "Bad camera Camera0_20.", 0, 0, 0, false},
        // Nothing to divide the path by.
        {"Camera1_0", "Bad camera Camera1_0.", 0, 0, 0, false},
        {"Camera1_30c0", "Bad camera Camera1_30c0.", 0, 0, 0, false},
        // Numbers beyond 32 bits, and a group that would need a million
        // empty groups before it.
        {"Camera1_2147483648", "Bad camera Camera1_2147483648.", 0, 0, 0, false},
        {"Camera1_30c99999999999999999999", "Bad camera Camera1_30c99999999999999999999.", 0, 0, 0, false},
        {"Camera4294967297_30", "Bad camera Camera4294967297_30.", 0, 0, 0, false},
        {"Camera99999999_30", "Bad camera Camera99999999_30.", 0, 0, 0, false},
        {"Camera1001_30", "Bad camera Camera1001_30.", 0, 0, 0, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture and selector per case, so each case's log lines and groups stand alone.
        CLogCapture log;
        CCameraSelector selector;
        Camera* pCamera = MakeCamera(c.name);
        // The return is ignored here; refusal is judged by the log line and the empty groups.
        File(selector, pCamera);
        // A refused name logs exactly one line and creates no group at all.
        if (*c.logLine)
        {
            EXPECT_EQ(log.GetLines(), std::vector<std::string>({c.logLine}));
            EXPECT_TRUE(selector.m_Groups.empty());
            continue;
        }
        EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
        // Filing into group N creates N groups, and all groups below N stay empty.
        ASSERT_EQ(selector.m_Groups.size(), static_cast<size_t>(c.group));
        for (int32_t g = 0; g + 1 < c.group; ++g)
            EXPECT_EQ(selector.m_Groups[g]->GetCount(), 0u);
        ASSERT_EQ(selector.m_Groups[c.group - 1]->GetCount(), 1u);
        const TCameraInfo& info = selector.m_Groups[c.group - 1]->GetItem(0);
        EXPECT_EQ(info.m_pCamera, pCamera);
        EXPECT_EQ(info.m_iGroup, c.group);
        EXPECT_EQ(info.m_fShowTime, c.showTime);
        EXPECT_NEAR(info.m_fSpeed, c.speed, 1e-6f);
        EXPECT_EQ(info.m_bRandomStart, c.randomStart);
        EXPECT_EQ(info.m_iUseCount, 0);
    }
}

TEST_F(CameraSelectorTest, TheSpeedFollowsTheAnimationRange)
{
    CCameraSelector selector;
    TCameraInfo info;
    // The path runs from 1000 to 5000 ms, so 4 s of path: 4 / 20 = 0.2, and with "c80", 4 / 80 =
    // 0.05.
    ASSERT_TRUE(CCameraSelector::MakeCameraInfo(MakeCamera("Camera1_20", 1000, 5000), &info));
    EXPECT_NEAR(info.m_fSpeed, 0.2f, 1e-7f);
    ASSERT_TRUE(CCameraSelector::MakeCameraInfo(MakeCamera("Camera1_20c80", 1000, 5000), &info));
    EXPECT_NEAR(info.m_fSpeed, 0.05f, 1e-7f);
    // A camera that cannot move is filed all the same, and shown still.
    ASSERT_TRUE(CCameraSelector::MakeCameraInfo(MakeCamera("Camera1_20_still", 0, 0, 1), &info));
    EXPECT_EQ(info.m_fSpeed, 0.0f);
}

TEST_F(CameraSelectorTest, FadesInAndOutOverTheBlackTime)
{
    CCameraSelector selector;
    struct TCase
    {
        float black, show, t, fade;
    } const cases[] = {
        {3, 30, 0, 0},      {3, 30, 1.5f, 0.5f}, {3, 30, 3, 1},    {3, 30, 15, 1},   {3, 30, 27, 1},
        {3, 30, 28.5f, 0.5f}, {3, 30, 30, 0},    {3, 30, 31, 0},
        // Shorter than twice the black time: up for 3 s, then down from a third.
        {3, 4, 3, 1},       {3, 4, 3.0001f, 0.25f}, {3, 4, 4, 0},
        // No black time: no fade at all.
        {0, 30, 0, 1},      {0, 30, 30, 1},      {-1, 30, 0, 1},   {-1, 30, 15, 1},  {NaN, 30, 0, 1},
    };
    for (const TCase& c : cases)
    {
        selector.m_fBlackTime = c.black;
        selector.m_fShowTime = c.show;
        // The show timer is set directly, so only GetFade's arithmetic is under test.
        selector.m_ShowTimer.SetTime(c.t);
        const float fade = selector.GetFade();
        EXPECT_NEAR(fade, c.fade, 1e-4f) << "black " << c.black << " show " << c.show << " at " << c.t;
        // Every case, NaN and negative black times included, must stay within 0 to 1.
        EXPECT_TRUE(fade >= 0.0f && fade <= 1.0f);
    }
}

TEST_F(CameraSelectorTest, StartsFromAnUnseededDraw)
{
    for (unsigned seed : {1u, 77u, 4242u})
    {
        // The draw is taken and the seed reset, so the constructor consumes that same draw: its
        // start group is draw % 10.
        SeedRandom(seed);
        const int draw = RandomNext();
        SeedRandom(seed);
        CCameraSelector selector;
        EXPECT_EQ(selector.m_iCurrentGroup, draw % 10);
        EXPECT_EQ(selector.m_iNumChanges, 0);
        EXPECT_EQ(selector.m_fShowTime, 0.0f);
        EXPECT_EQ(selector.m_fBlackTime, 1.0f);
        EXPECT_EQ(selector.m_Current.m_pCamera, nullptr);
    }
}

TEST_F(CameraSelectorTest, GroupsTakeTurnsFromTheInitialGroup)
{
    CCameraSelector selector;
    ASSERT_TRUE(File(selector, MakeCamera("Camera01_30_a")));
    ASSERT_TRUE(File(selector, MakeCamera("Camera02_30_b")));
    // Group 2 comes first, then the groups alternate every 30 s of show time.
    selector.SetInitialGroup(2.0f);
    // The first update switches at once.
    EXPECT_EQ(SwitchAt(selector, 0.0), "Camera02_30_b");
    EXPECT_EQ(SwitchAt(selector, 29.99), "Camera02_30_b");
    EXPECT_EQ(SwitchAt(selector, 30.0), "Camera01_30_a");
    EXPECT_EQ(SwitchAt(selector, 59.9), "Camera01_30_a");
    EXPECT_EQ(SwitchAt(selector, 60.0), "Camera02_30_b");
    EXPECT_EQ(selector.m_iNumChanges, 3);
    // Camera02_30_b was shown at 0 s and 60 s, so it was used twice; Camera01_30_a was shown once.
    EXPECT_EQ(selector.m_Groups[0]->GetItem(0).m_iUseCount, 1);
    EXPECT_EQ(selector.m_Groups[1]->GetItem(0).m_iUseCount, 2);
    EXPECT_EQ(selector.m_Current.m_iUseCount, 2);
}

TEST_F(CameraSelectorTest, TheInitialGroupIsTakenOnlyWithinTheGroups)
{
    struct TCase
    {
        float value;
        int32_t currentGroup;
        const char* first;
    } const cases[] = {
        {2.0f, 0, "Camera2_30"},  {2.9f, 0, "Camera2_30"},  {1.0f, -1, "Camera1_30"}, {3.0f, 1, "Camera3_30"},
        // Left as constructed (here 7: the next is group 3).
        {0.0f, 7, "Camera3_30"},  {-1.0f, 7, "Camera3_30"}, {0.9f, 7, "Camera3_30"},  {4.0f, 7, "Camera3_30"},
        {NaN, 7, "Camera3_30"},   {Infinity, 7, "Camera3_30"}, {-Infinity, 7, "Camera3_30"},
        {1e10f, 7, "Camera3_30"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        SetClock(0.0);
        CCameraSelector selector;
        for (const char* name : {"Camera1_30", "Camera2_30", "Camera3_30"})
            ASSERT_TRUE(File(selector, MakeCamera(name)));
        // The index is set to 7 beforehand, so a refused value is seen leaving it unchanged.
        selector.m_iCurrentGroup = 7;
        selector.SetInitialGroup(c.value);
        EXPECT_EQ(selector.m_iCurrentGroup, c.currentGroup);
        EXPECT_EQ(SwitchAt(selector, 0.0), c.first);
    }
}

TEST_F(CameraSelectorTest, EmptyGroupsAreSkipped)
{
    CCameraSelector selector;
    ASSERT_TRUE(File(selector, MakeCamera("Camera1_10_a")));
    ASSERT_TRUE(File(selector, MakeCamera("Camera3_10_c")));
    // Filing into groups 1 and 3 creates three groups, with group 2 left empty.
    ASSERT_EQ(selector.m_Groups.size(), 3u);
    EXPECT_EQ(selector.m_Groups[1]->GetCount(), 0u);
    selector.SetInitialGroup(1.0f);
    const char* expected[] = {"Camera1_10_a", "Camera3_10_c", "Camera1_10_a", "Camera3_10_c"};
    // The four switches 10 s apart alternate between the two filled groups and never stop on the
    // empty one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(SwitchAt(selector, 10.0 * i), expected[i]) << i;
    EXPECT_EQ(selector.m_iNumChanges, 4);
    // Starting just before the empty group comes up.
    selector.m_iCurrentGroup = 0;
    EXPECT_EQ(SwitchAt(selector, 40.0), "Camera3_10_c");
}

TEST_F(CameraSelectorTest, WithoutCamerasNothingIsSwitched)
{
    CLogCapture log;
    CCameraSelector selector;
    // With no groups, the initial group is ignored and every Update returns no camera.
    selector.SetInitialGroup(1.0f);
    for (double t : {0.0, 10.0, 100.0})
        EXPECT_EQ(SwitchAt(selector, t), "");
    EXPECT_EQ(selector.m_iNumChanges, 0);
    EXPECT_EQ(selector.m_Current.m_pCamera, nullptr);
    // Only refused cameras: the same.
    File(selector, MakeCamera("Camera0_20"));
    // A refused camera adds no group, so there is still nothing to switch to and nothing is
    // counted.
    EXPECT_EQ(SwitchAt(selector, 200.0), "");
    EXPECT_EQ(selector.m_iNumChanges, 0);
    EXPECT_EQ(log.GetLines(), std::vector<std::string>({"Bad camera Camera0_20."}));
}

TEST_F(CameraSelectorTest, ALeavingCameraIsFrozenWhereItStands)
{
    CCameraSelector selector;
    Camera* pMoving = MakeCamera("Camera1_30_moving");
    // Standing still itself, with a child that flies with it.
    Camera* pCarried = MakeCamera("Camera2_30_carried", 0, 33300, 1);
    Camera* pChild = MakeCamera("Rig", 0, 33300, 2);
    pCarried->AddChild(pChild);
    Camera* pStill = MakeCamera("Camera3_30_still", 0, 33300, 1);
    for (Camera* pCamera : {pMoving, pCarried, pStill})
        ASSERT_TRUE(File(selector, pCamera));
    selector.SetInitialGroup(1.0f);

    EXPECT_EQ(SwitchAt(selector, 0.0), "Camera1_30_moving");
    EXPECT_TRUE(pMoving->IsAnimationStarted(false));
    EXPECT_NEAR(pMoving->GetAnimationSpeed(), 1.11f, 1e-6f);
    EXPECT_EQ(SwitchAt(selector, 30.0), "Camera2_30_carried");
    // On leaving, the camera's speed drops to 0.0001, yet its animation stays started, so it holds
    // nearly still where it stood.
    EXPECT_NEAR(pMoving->GetAnimationSpeed(), 0.0001f, 1e-9f);
    // Frozen, not stopped.
    EXPECT_TRUE(pMoving->IsAnimationStarted(false));
    // The still camera never starts its own animation; its child starts instead, at the parent's
    // speed of 1.11.
    EXPECT_FALSE(pCarried->IsAnimationStarted(false));
    EXPECT_TRUE(pChild->IsAnimationStarted(false));
    EXPECT_NEAR(pChild->GetAnimationSpeed(), 1.11f, 1e-6f);

    EXPECT_EQ(SwitchAt(selector, 60.0), "Camera3_30_still");
    // Leaving the carried camera freezes its child the same way.
    EXPECT_NEAR(pChild->GetAnimationSpeed(), 0.0001f, 1e-9f);
    EXPECT_FALSE(pStill->IsAnimationStarted(true));
    // The still camera never ran, so leaving it must not touch its speed.
    const float stillSpeed = pStill->GetAnimationSpeed();
    EXPECT_EQ(SwitchAt(selector, 90.0), "Camera1_30_moving");
    // Nothing of it ran: left alone.
    EXPECT_EQ(pStill->GetAnimationSpeed(), stillSpeed);
}

TEST_F(CameraSelectorTest, ARandomStartCameraResumesAndANormalOneRestarts)
{
    CCameraSelector selector;
    Camera* pRandom = MakeCamera("Camera01_30c600_r");
    Camera* pNormal = MakeCamera("Camera02_30_n");
    ASSERT_TRUE(File(selector, pRandom));
    ASSERT_TRUE(File(selector, pNormal));
    selector.SetInitialGroup(1.0f);

    // The pick draws first, then the position on the path.
    const unsigned seed = 2024;
    SeedRandom(seed);
    // The first draw picks the camera and the second places it on the path.
    RandomNext();
    const int draw = RandomNext();
    // The offset is the second draw's share of 32767 times the 33300 ms path; a draw of 16383
    // gives 16649 ms.
    const int offset = static_cast<int>(static_cast<float>(draw / 32767.0) * 33300.0f);
    SeedRandom(seed);
    EXPECT_EQ(SwitchAt(selector, 0.0), "Camera01_30c600_r");
    EXPECT_NEAR(pRandom->GetAnimationTimer().GetTime(), offset / 1000.0, 1e-6);
    EXPECT_NEAR(pRandom->GetAnimationSpeed(), 0.0555f, 1e-6f);

    // 30 s at 0.0555 move it 1.665 s along its path; there it is frozen.
    EXPECT_EQ(SwitchAt(selector, 30.0), "Camera02_30_n");
    const double left = pRandom->GetAnimationTimer().GetTime();
    // 30 s at 0.0555 moves the camera 1.665 s along its path.
    EXPECT_NEAR(left, offset / 1000.0 + 1.665, 1e-3);
    EXPECT_NEAR(pNormal->GetAnimationTimer().GetTime(), 0.0, 1e-9);

    // Back where it left (30 s at 0.0001 later), at its own speed again.
    EXPECT_EQ(SwitchAt(selector, 60.0), "Camera01_30c600_r");
    // It was frozen for 30 s at 0.0001, which adds 0.003 s.
    EXPECT_NEAR(pRandom->GetAnimationTimer().GetTime(), left + 0.003, 1e-4);
    EXPECT_NEAR(pRandom->GetAnimationSpeed(), 0.0555f, 1e-6f);
    // The normal camera played its whole path in its 30 s.
    EXPECT_NEAR(pNormal->GetAnimationTimer().GetTime(), 33.3, 1e-3);

    // ...and starts it from the beginning on its next turn.
    EXPECT_EQ(SwitchAt(selector, 90.0), "Camera02_30_n");
    EXPECT_NEAR(pNormal->GetAnimationTimer().GetTime(), 0.0, 1e-9);
    EXPECT_NEAR(pNormal->GetAnimationSpeed(), 1.11f, 1e-6f);
    // Each camera has been shown twice across the four switches.
    EXPECT_EQ(selector.m_Groups[0]->GetItem(0).m_iUseCount, 2);
    EXPECT_EQ(selector.m_Groups[1]->GetItem(0).m_iUseCount, 2);
}

TEST_F(CameraSelectorTest, StatisticsListEveryCameraWithItsUses)
{
    CCameraSelector selector;
    for (const char* name : {"Camera1_30_a", "Camera1_30_b", "Camera2_30_c"})
        ASSERT_TRUE(File(selector, MakeCamera(name)));
    selector.SetInitialGroup(1.0f);
    // Switches at 0, 30, 60 and 90 s: four changes, with group 2's single camera shown twice and
    // each group 1 camera once.
    for (int i = 0; i < 4; ++i)
        SwitchAt(selector, 30.0 * i);
    // The capture starts after the switches, so it holds only the statistics lines.
    CLogCapture log;
    selector.PrintStatistics();
    EXPECT_EQ(log.GetLines(), std::vector<std::string>({
                                  "============== Camera statistics ==============",
                                  "Num camera changes 4.",
                                  "============== Other cameras     ==============",
                                  "Camera1_30_a, (1)",
                                  "Camera1_30_b, (1)",
                                  "Camera2_30_c, (2)",
                                  "===============================================",
                              }));
}
}  // namespace
