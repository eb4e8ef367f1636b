// Keyframed transform animation on the debug clock, stepped by hand: the key
// grid built from pack frames, interpolation, loops, blended starts, time
// events, stopping, reversed and shared keys, and recursive starts.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Object.h"
#include "ObjectTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace ObjectTest;

namespace
{
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

D3DXMATRIX Mean(const D3DXMATRIX& a, const D3DXMATRIX& b, float f)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        m[i] = a[i] * (1.0f - f) + b[i] * f;
    return m;
}

// An object under a root, both made on the debug clock at time 0.
class AnimationTest : public testing::Test
{
protected:
    void SetUp() override { SetClock(0.0); }

    Object* Add(const ScenePack::ObjectProperties& data)
    {
        m_Objects.emplace_back(new Object(data));
        m_Root.AddChild(m_Objects.back().get());
        return m_Objects.back().get();
    }
    // Moves the clock to `seconds` and runs a frame.
    void Frame(double seconds)
    {
        SetClock(seconds);
        m_Root.Update();
    }

    Object m_Root{"Root"};
    std::vector<std::unique_ptr<Object>> m_Objects;
};

// Two keys, a turn and a stretch apart, from 0 to `endMs`.
ScenePack::ObjectProperties TwoKeys(const std::string& name, int endMs, const D3DXMATRIX& first,
                                    const D3DXMATRIX& last)
{
    ScenePack::ObjectProperties data = PackObject(name, {0, endMs}, endMs);
    SetMatrix(data.mutable_matrixframe(0)->mutable_matrix(), first);
    SetMatrix(data.mutable_matrixframe(1)->mutable_matrix(), last);
    return data;
}

D3DXMATRIX Turned(float angle, float x)
{
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle);
    return turn * Translation(x, 0, 0);
}
}  // namespace

TEST_F(AnimationTest, TheTourCamerasKeysLieOnAGridOf166AndAHalfMilliseconds)
{
    // 201 frames whose spacing wobbles between 166 and 167 ms, the last one 134.
    std::vector<int> times;
    for (int k = 0; k < 200; ++k)
        times.push_back(static_cast<int>(k * 166.5));
    times[199] = 33166;
    times.push_back(33300);
    Object* pCamera = Add(PackObject("Camera01", times, 33300));
    EXPECT_EQ(pCamera->GetFrameTable().size(), 201u);
    EXPECT_FLOAT_EQ(pCamera->GetFrameDuration(), 166.5f);
    ASSERT_EQ(pCamera->GetKeyCount(), 201);
    for (int k = 0; k < 201; ++k)
    {
        EXPECT_EQ(pCamera->GetFrameTable()[k], k);
        EXPECT_FLOAT_EQ(pCamera->GetKeyTime(k), std::round(k * 166.5f) / 1000.0f) << k;
    }
    EXPECT_FLOAT_EQ(pCamera->GetKeyTime(1), 0.167f);
    EXPECT_FLOAT_EQ(pCamera->GetKeyTime(2), 0.333f);
    EXPECT_FLOAT_EQ(pCamera->GetKeyTime(3), 0.5f);
    EXPECT_FLOAT_EQ(pCamera->GetKeyTime(200), 33.3f);
}

TEST_F(AnimationTest, KeysAbout33MillisecondsApartLieOnThe30PerSecondGrid)
{
    struct
    {
        int step;
        float frameDuration;
        size_t slots;
    } cases[] = {
        {33, 33.333332f, 11},
        {34, 34.0f, 11},  // the grid's step, the end's duration
        {32, 32.0f, 11},
        {50, 50.0f, 11},  // its own grid
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        Object object(EvenlyKeyed("Keys", 11, c.step));
        EXPECT_FLOAT_EQ(object.GetFrameDuration(), c.frameDuration);
        EXPECT_EQ(object.GetFrameTable().size(), c.slots);
        for (int k = 1; k < 11; ++k)
            EXPECT_FLOAT_EQ(object.GetKeyTime(k), std::round(k * c.frameDuration) / 1000.0f) << k;
    }

    // Uneven spacing: the slots between two keys map to the earlier one.
    Object gaps(PackObject("Gaps", {0, 100, 400}, 400));
    EXPECT_EQ(gaps.GetFrameTable(), std::vector<int32_t>({0, 1, 1, 1, 2}));
    EXPECT_FLOAT_EQ(gaps.GetFrameDuration(), 100.0f);
    EXPECT_FLOAT_EQ(gaps.GetKeyTime(2), 0.4f);
}

TEST_F(AnimationTest, HalfwayBetweenKeysIsTheElementWiseMean)
{
    const D3DXMATRIX first = Turned(0.0f, 0.0f), last = Turned(1.5f, 8.0f);
    Object* pObject = Add(TwoKeys("Swing", 1000, first, last));
    pObject->StartAnimation(0, 1000, 1.0f, -1, false, false, 0);
    EXPECT_TRUE(pObject->IsAnimationStarted(false));
    Frame(0.5);
    // The mean of two rotations is no rotation: nothing re-orthonormalises it.
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(first, last, 0.5f), 1e-6f, "halfway");
    EXPECT_NEAR(pObject->GetAnimationTime(), 500.0f, 1e-3f);
    Frame(0.25);  // time runs back: the pose follows
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(first, last, 0.25f), 1e-6f, "a quarter");
    // The world follows the parent.
    m_Root.SetMatrix(Translation(0, 0, 100));
    Frame(0.75);
    ExpectMatrixNear(pObject->GetWorldMatrix(), Mean(first, last, 0.75f), 1e-6f, "the root's own matrix is not used");

    // A frame whose clock has not moved leaves the pose alone.
    pObject->SetMatrix(first);
    Frame(0.75);
    EXPECT_EQ(pObject->GetLocalMatrix(), first);
}

TEST_F(AnimationTest, TwoPassesOfOneSecondEndOnTheEndPoseOrWithRewindTheStart)
{
    const D3DXMATRIX first = Turned(0.0f, 0.0f), last = Turned(1.0f, 4.0f);
    for (bool rewind : {false, true})
    {
        SCOPED_TRACE(rewind ? "rewind" : "no rewind");
        SetClock(0.0);
        Object* pObject = Add(TwoKeys(rewind ? "Rewound" : "Played", 1000, first, last));
        pObject->StartAnimation(0, 1000, 1.0f, 2, false, rewind, 0);
        Frame(1.5);
        EXPECT_TRUE(pObject->IsAnimationStarted(false));
        ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(first, last, 0.5f), 1e-6f, "second pass");
        Frame(2.0);
        EXPECT_FALSE(pObject->IsAnimationStarted(false));
        ExpectMatrixNear(pObject->GetLocalMatrix(), rewind ? first : last, 1e-6f, "after two passes");
        Frame(2.6);
        ExpectMatrixNear(pObject->GetLocalMatrix(), rewind ? first : last, 1e-6f, "stays");
        EXPECT_EQ(pObject->GetAnimationTime(), 0.0f);
    }
}

TEST_F(AnimationTest, ABlendedStartGlidesFromThePoseIntoTheAnimation)
{
    const D3DXMATRIX first = Turned(0.0f, 0.0f), last = Turned(0.8f, 10.0f), pose = Turned(-0.5f, -20.0f);
    Object* pObject = Add(TwoKeys("Glide", 1000, first, last));
    pObject->SetMatrix(pose);
    pObject->StartAnimationBlended(0, 1000, 1.0f, -1, false, false, 0, 0.5f);
    // During the blend the pose moves toward the key after the start key.
    Frame(0.125);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(pose, last, 0.25f), 1e-5f, "a quarter of the blend");
    Frame(0.375);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(pose, last, 0.75f), 1e-5f, "three quarters");
    // Past the blend the timer restarts from the excess.
    Frame(0.625);
    EXPECT_NEAR(pObject->GetAnimationTimer().GetTime(), 0.125, 1e-6);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(first, last, 0.125f), 1e-5f, "the animation proper");
    Frame(0.875);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Mean(first, last, 0.375f), 1e-5f, "later");

    // A blend shorter than 5 ms is a plain start.
    SetClock(0.0);
    Object* pPlain = Add(TwoKeys("Plain", 1000, first, last));
    pPlain->SetMatrix(pose);
    pPlain->StartAnimationBlended(0, 1000, 1.0f, -1, false, false, 0, 0.004f);
    Frame(0.25);
    ExpectMatrixNear(pPlain->GetLocalMatrix(), Mean(first, last, 0.25f), 1e-5f, "no blend");
}

TEST_F(AnimationTest, ATimeEventFiresOncePerPass)
{
    struct
    {
        const char* what;
        double step;
    } cases[] = {
        {"steps landing on it", 0.25},
        {"steps jumping it", 0.3},
        {"steps crossing the wrap", 0.7},
        {"steps longer than the event's distance to the wrap", 1.5},
        {"small steps", 0.01},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Objects.clear();  // the last case's callbacks name its locals
        SetClock(0.0);
        Object* pObject = Add(TwoKeys("Evented", 2000, Turned(0, 0), Turned(1, 1)));
        std::vector<float> fired;
        std::vector<int> values;
        pObject->AddTimeEvent(
            1.0f,
            [&](int value, Object* pSource, float time) {
                EXPECT_EQ(pSource, pObject);
                values.push_back(value);
                fired.push_back(time);
            },
            42);
        // Outside the pass: never.
        pObject->AddTimeEvent(
            2.5f, [&](int, Object*, float) { ADD_FAILURE() << "an event outside the pass fired"; }, 0);
        pObject->StartAnimation(0, 2000, 1.0f, -1, false, false, 0);
        const int steps = static_cast<int>(std::floor(9.9 / c.step));
        for (int i = 1; i <= steps; ++i)
            Frame(i * c.step);
        // The event at 1.0 s of each 2 s pass: 1, 3, 5, 7, 9 s of the clock.
        EXPECT_EQ(fired.size(), 5u);
        EXPECT_EQ(values, std::vector<int>(fired.size(), 42));
        for (float time : fired)
        {
            EXPECT_GE(time, 0.0f);
            EXPECT_LE(time, 2.0f);
        }
    }

    // A callback that adds events while it runs (the list grows under it).
    m_Objects.clear();
    SetClock(0.0);
    Object* pGrowing = Add(TwoKeys("Growing", 2000, Turned(0, 0), Turned(1, 1)));
    int added = 0;
    pGrowing->AddTimeEvent(
        0.5f,
        [&](int, Object* pSource, float) {
            for (int i = 0; i < 64; ++i, ++added)
                pSource->AddTimeEvent(1.9f, [](int, Object*, float) {}, i);
        },
        0);
    pGrowing->StartAnimation(0, 2000, 1.0f, -1, false, false, 0);
    Frame(0.6);
    EXPECT_EQ(added, 64);

    // Events go with ClearTimeEvents.
    m_Objects.clear();
    SetClock(0.0);
    Object* pObject = Add(TwoKeys("Cleared", 2000, Turned(0, 0), Turned(1, 1)));
    pObject->AddTimeEvent(1.0f, [](int, Object*, float) { ADD_FAILURE() << "a cleared event fired"; }, 0);
    pObject->ClearTimeEvents();
    pObject->StartAnimation(0, 2000, 1.0f, -1, false, false, 0);
    Frame(1.5);
}

TEST_F(AnimationTest, KeyframeCallbacksRunWhileTheirKeyStartsTheInterval)
{
    Object* pObject = Add(EvenlyKeyed("Stepped", 5, 100));
    std::vector<int> calls;
    pObject->AddKeyframeCallback(1, [&] { calls.push_back(1); });
    pObject->AddKeyframeCallback(3, [&] { calls.push_back(3); });
    pObject->StartAnimation(0, 400, 1.0f, -1, false, false, 0);
    for (double t : {0.05, 0.15, 0.18, 0.25, 0.35})
        Frame(t);
    EXPECT_EQ(calls, std::vector<int>({1, 1, 3}));
}

TEST_F(AnimationTest, StoppingHoldsThePoseOrResetsToTheFirstKey)
{
    const D3DXMATRIX first = Turned(0.0f, 1.0f), last = Turned(1.0f, 4.0f);
    Object* pParent = Add(TwoKeys("Parent", 1000, first, last));
    Object child(TwoKeys("Child", 1000, first, last));
    pParent->AddChild(&child);
    pParent->StartAnimation(0, 1000, 1.0f, -1, true, false, 0);
    EXPECT_TRUE(child.IsAnimationStarted(false));
    Frame(0.5);
    pParent->StopAnimation(false, false);
    EXPECT_FALSE(pParent->IsAnimationStarted(false));
    EXPECT_TRUE(pParent->IsAnimationStarted(true)) << "the child still plays";
    Frame(0.75);
    ExpectMatrixNear(pParent->GetLocalMatrix(), Mean(first, last, 0.5f), 1e-6f, "held");
    ExpectMatrixNear(child.GetLocalMatrix(), Mean(first, last, 0.75f), 1e-6f, "child plays on");

    child.SetStatic(true);
    pParent->StopAnimation(true, true);
    EXPECT_EQ(pParent->GetLocalMatrix(), first);
    EXPECT_EQ(child.GetLocalMatrix(), first);
    EXPECT_FALSE(child.IsStatic()) << "reset unfreezes";
    EXPECT_FALSE(pParent->IsAnimationStarted(true));
}

TEST_F(AnimationTest, ReversedKeysPlayBackwardAndSharedKeysTurnTogether)
{
    Object* pObject = Add(PackObject("Path", {0, 100, 300}, 300));
    std::unique_ptr<Object> pCopy(new Object(*pObject, "Path02"));
    const D3DXMATRIX k0 = pObject->GetKeyMatrix(0), k2 = pObject->GetKeyMatrix(2);

    pObject->SetKeysReversed(true);
    EXPECT_TRUE(pObject->GetKeysReversed());
    ASSERT_EQ(pObject->GetKeyCount(), 3);
    EXPECT_EQ(pObject->GetKeyMatrix(0), k2);
    EXPECT_EQ(pObject->GetKeyMatrix(2), k0);
    EXPECT_FLOAT_EQ(pObject->GetKeyTime(0), 0.0f);
    EXPECT_FLOAT_EQ(pObject->GetKeyTime(1), 0.2f);
    EXPECT_FLOAT_EQ(pObject->GetKeyTime(2), 0.3f);
    // The copy shares the keys: they turned for it as well.
    EXPECT_EQ(pCopy->GetKeyMatrix(0), k2);
    D3DXMATRIX firstKey;
    EXPECT_FLOAT_EQ(pCopy->GetFirstKey(&firstKey), 0.0f);
    EXPECT_EQ(firstKey, k2);

    pObject->StartAnimation(0, 300, 1.0f, 1, false, false, 0);
    Frame(0.3);
    EXPECT_EQ(pObject->GetLocalMatrix(), k0) << "ends where the keys began";

    // The same flag again changes nothing; false turns them back.
    pObject->SetKeysReversed(true);
    EXPECT_EQ(pObject->GetKeyMatrix(0), k2);
    pObject->SetKeysReversed(false);
    EXPECT_EQ(pObject->GetKeyMatrix(0), k0);
    EXPECT_FLOAT_EQ(pObject->GetKeyTime(1), 0.1f);

    // Without keys: time 0 and the identity.
    Object bare("Bare");
    D3DXMATRIX m = k2;
    EXPECT_EQ(bare.GetFirstKey(&m), 0.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(m, identity);
}

TEST_F(AnimationTest, AOneFrameObjectStaysIdleButPassesARecursiveStartOn)
{
    Object* pStill = Add(PackObject("Still", {0}, 0));
    Object child(EvenlyKeyed("Moving", 3, 500));
    Object stubborn(EvenlyKeyed("Stubborn", 3, 500));
    Object grandchild(EvenlyKeyed("Deep", 3, 500));
    pStill->AddChild(&child);
    pStill->AddChild(&stubborn);
    child.AddChild(&grandchild);
    stubborn.SetStartAnimationFromParent(false, false);
    pStill->SetStatic(true);

    pStill->StartAnimation(0, 1000, 2.0f, -1, true, false, 0);
    EXPECT_FALSE(pStill->IsAnimationStarted(false));
    EXPECT_TRUE(pStill->IsAnimationStarted(true));
    EXPECT_TRUE(child.IsAnimationStarted(false));
    EXPECT_TRUE(grandchild.IsAnimationStarted(false));
    EXPECT_FALSE(stubborn.IsAnimationStarted(false));
    EXPECT_FALSE(pStill->IsStatic()) << "a start unfreezes";
    EXPECT_FLOAT_EQ(child.GetAnimationSpeed(), 2.0f);

    // Speed for the whole subtree; at speed 2 half a second plays a second.
    pStill->SetAnimationSpeed(2.0f);
    Frame(0.25);
    EXPECT_EQ(*child.GetLocalPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(pStill->GetLocalMatrix(), Translation(0, 0, 0));

    // A start of one key or of no length changes nothing.
    pStill->StopAnimation(false, true);
    EXPECT_EQ(pStill->GetLocalMatrix(), Translation(0, 0, 0));
    Object* pPair = Add(EvenlyKeyed("Pair", 2, 500));
    pPair->StartAnimation(300, 300, 1.0f, -1, false, false, 0);
    EXPECT_FALSE(pPair->IsAnimationStarted(false));
}

TEST_F(AnimationTest, AStartFromALaterKeyAndAnOffsetTimer)
{
    Object* pObject = Add(EvenlyKeyed("Late", 5, 100));
    // Play 200..400 ms, timer starting 50 ms in.
    pObject->StartAnimation(200, 400, 1.0f, -1, false, false, 50);
    Frame(0.05);
    EXPECT_NEAR(pObject->GetAnimationTime(), 300.0f, 1e-3f);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Translation(3, 6, 9), 1e-5f, "key 3");
    // An end before the start plays on to the last key (the pack's end) and
    // wraps: a pass of 400 - (300 - 100) ms from 300 ms.
    pObject->StartAnimation(300, 100, 1.0f, -1, false, false, 0);
    Frame(0.1);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Translation(3.5f, 7, 10.5f), 1e-5f, "between keys 3 and 4");
    Frame(0.15);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Translation(4, 8, 12), 1e-5f, "the last key");
    Frame(0.3);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Translation(3.5f, 7, 10.5f), 1e-5f, "wrapped");
    // An end before the start that leaves no length does not start.
    CLogCapture log;
    pObject->StopAnimation(false, false);
    pObject->StartAnimation(900, 100, 1.0f, -1, false, false, 0);
    EXPECT_FALSE(pObject->IsAnimationStarted(false));
    EXPECT_EQ(LinesContaining(log, "Object Late"), 1u);
}

TEST_F(AnimationTest, ReversedUnevenKeysPlayWithoutOvershooting)
{
    // Keys at 0, 100 and 300 ms reversed lie at 0, 200 and 300 ms, while the
    // grid still maps 100-300 ms to key 1: the pose stays between the keys.
    Object* pObject = Add(PackObject("Uneven", {0, 100, 300}, 300));
    pObject->SetKeysReversed(true);
    pObject->StartAnimation(0, 300, 1.0f, -1, false, false, 0);
    Frame(0.15);
    EXPECT_EQ(*pObject->GetLocalPosition(), D3DXVECTOR3(1, 2, 3));
    Frame(0.25);
    ExpectMatrixNear(pObject->GetLocalMatrix(), Translation(0.5f, 1, 1.5f), 1e-5f, "between the last two keys");
}
