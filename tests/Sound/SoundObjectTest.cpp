// Sound objects and the DirectSound state without a device: the volume
// curve, the speaker sentences, the module list and what an object without a
// buffer does.
#include "Engine/Object.h"
#include "Sound/DirectSound.h"
#include "Sound/SoundObject.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

#include <memory>

// Every expected value fits millibels = 5000·log10(percent/100), rounded and held within
// −10000..0; for example 50 % gives 5000·(−0.30103) ≈ −1505, and 2 % gives ≈ −8495.
TEST(SoundVolume, PercentToMillibelsFollowsTheProgramsCurve)
{
    const struct
    {
        int percent;
        LONG millibels;
    } cases[] = {{100, 0},      {50, -1505},     {10, -5000},    {1, -10000},   {0, -10000},
                 {99, -22},     {25, -3010},     {90, -229},     {2, -8495},    {75, -625},
                 // Settings can ask for anything: outside 0..100 the ends hold.
                 {-1, -10000},  {-500, -10000},  {101, 0},       {250, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.millibels, PercentToMillibels(c.percent)) << c.percent << " %";
}

// −9999 mb lies just above the floor: 100·10^(−9999/5000) ≈ 1.002 comes back as 1 %, while −10000
// and anything below it give 0.
TEST(SoundVolume, MillibelsToPercentIsTheCurveBackwards)
{
    const struct
    {
        LONG millibels;
        int percent;
    } cases[] = {{0, 100}, {-1505, 50}, {-5000, 10}, {-10000, 0}, {-20000, 0}, {-9999, 1}, {-3010, 25}, {-22, 99}};
    for (const auto& c : cases)
        EXPECT_EQ(c.percent, MillibelsToPercent(c.millibels)) << c.millibels;
    // 1 % is already silence; from 2 % on every step survives the way there and back.
    for (int p = 2; p <= 100; ++p)
        EXPECT_EQ(p, MillibelsToPercent(PercentToMillibels(p))) << p;
}

// An arc sentence appears for the geometries 5, 10, 20 and 180 in the high word (0x05, 0x0A, 0x14,
// 0xB4), but not for 7 or 0, which leave the stereo sentence alone; a low byte that names no
// arrangement gives the fallback text.
TEST(DirectSoundState, SpeakerSentences)
{
    const std::string stereo = "The audio is played through stereo speakers.\n";
    const struct
    {
        DWORD config;
        std::string text;
    } cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1,
         "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {0x00140004, stereo + "The speakers are directed over an arc of 20 degrees."},
        {0x000A0004, stereo + "The speakers are directed over an arc of 10 degrees."},
        {0x00050004, stereo + "The speakers are directed over an arc of 5 degrees."},
        {0x00B40004, stereo + "The speakers are directed over an arc of 180 degrees."},
        {0x00070004, stereo},
        {0x00000004, stereo},
        {8, "unknown speaker config"},
        {0xFF, "unknown speaker config"},
        // Only the low byte names the arrangement.
        {0x00140001, "The audio is played through headphones."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, SpeakerConfigText(c.config)) << std::hex << c.config;
}

// Runs with g_pDS null, as the start-up without a device leaves it. The listener setters return
// E_FAIL and leave the recorded factors as they were, and GetDistanceFactor gives 0.
TEST(DirectSoundState, WithoutDirectSoundTheListenerCallsFailAndChangeNothing)
{
    ASSERT_EQ(nullptr, g_pDS);
    EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig());
    const DS3DLISTENER before = GetListenerRecord();
    EXPECT_EQ(E_FAIL, SetDistanceFactor(2.5f));
    EXPECT_EQ(E_FAIL, SetRolloffFactor(3.0f));
    EXPECT_EQ(before.flDistanceFactor, GetListenerRecord().flDistanceFactor);
    EXPECT_EQ(before.flRolloffFactor, GetListenerRecord().flRolloffFactor);
    EXPECT_EQ(0.0f, GetDistanceFactor());
    // Even caps that were never filled come back with dwSize set to sizeof(DSCAPS).
    EXPECT_EQ(sizeof(DSCAPS), GetSoundDeviceBufferCaps().dwSize);
    // The update is remembered even without a listener.
    EXPECT_EQ(E_FAIL, SetListenerProperties({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f));
    // GetListenerPosition gives back the second given coordinate as y, while the record's y holds
    // the third, so the two keep the vector in different axis orders.
    EXPECT_EQ(2.0f, GetListenerPosition().y);
    EXPECT_EQ(3.0f, GetListenerRecord().vPosition.y);
    // Without DirectSound the toggle leaves master mute off.
    ToggleMasterMute();
    EXPECT_FALSE(IsMasterMuted());
    CLogCapture log;
    // Releasing when nothing was created succeeds and writes no log line.
    EXPECT_EQ(S_OK, ReleaseDirectSound());
    EXPECT_TRUE(log.GetLines().empty());
}

// Every call on an object whose Create failed must fail or report an idle state, never reach a
// buffer. RestoreBuffers is the one call that reports S_OK.
TEST(SoundObjectWithoutDevice, CreateSaysThereIsNoDirectSoundAndTheObjectStaysSilent)
{
    CLogCapture log;
    SoundObject sound;
    EXPECT_EQ(E_FAIL, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    EXPECT_EQ(std::vector<std::string>{"  SoundObject error: No DirectSound interface"}, log.GetLines());
    // CreateStaticBuffer checks for the listener and logs its own line; HasLine is used because
    // the capture still holds Create's line.
    EXPECT_EQ(E_FAIL, sound.CreateStaticBuffer(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    EXPECT_TRUE(log.HasLine("  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface"));
    EXPECT_EQ(E_FAIL, sound.PlayBuffer(true));
    EXPECT_EQ(E_FAIL, sound.PlayBuffer(3));
    EXPECT_EQ(E_FAIL, sound.Stop());
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(E_FAIL, sound.SetVolume(40));
    // After the failed setters, GetVolume gives 0 and GetPlayTime gives −1.
    EXPECT_EQ(0, sound.GetVolume());
    EXPECT_EQ(E_FAIL, sound.SetPlayTime(0.0f));
    EXPECT_EQ(-1.0f, sound.GetPlayTime());
    EXPECT_EQ(S_OK, sound.RestoreBuffers());
    EXPECT_FALSE(sound.IsSoftwareBuffer());
    EXPECT_FALSE(sound.Is3D());
    // Distances are kept even without a 3D buffer; the minimum is never 0.
    EXPECT_EQ(E_FAIL, sound.SetObjectProperties(0.0f, 50.0f));
    float lo = 0, hi = 0;
    sound.GetDistances(&lo, &hi);
    // 1.1920929e-07f equals FLT_EPSILON: the requested minimum of 0 is raised to it, while the
    // maximum of 50 is kept.
    EXPECT_EQ(1.1920929e-07f, lo);
    EXPECT_EQ(50.0f, hi);
    sound.SetPosition({1, 2, 3});
    D3DVECTOR v = sound.GetPosition();
    // The position set just before is not kept without a 3D buffer; the test expects the
    // components to add up to 0.
    EXPECT_EQ(0.0f, v.x + v.y + v.z);
    sound.Update();
    // Mute toggles on the object itself even without a buffer.
    sound.ToggleMute();
    EXPECT_TRUE(sound.IsMuted());
    sound.ToggleMute();
    EXPECT_FALSE(sound.IsMuted());
}

// GetAll is shared by every test, so positions are counted from the size found at the start.
TEST(SoundObjectWithoutDevice, TheModuleListHoldsLiveObjectsInCreationOrder)
{
    const size_t before = SoundObject::GetAll().size();
    auto a = std::make_unique<SoundObject>();
    auto b = std::make_unique<SoundObject>();
    auto c = std::make_unique<SoundObject>();
    ASSERT_EQ(before + 3, SoundObject::GetAll().size());
    EXPECT_EQ(a.get(), SoundObject::GetAll()[before]);
    EXPECT_EQ(c.get(), SoundObject::GetAll()[before + 2]);
    // b is asked to play just before it is destroyed. The list must then drop it, and c moves up
    // into its place.
    b->PlayBuffer(2);
    b.reset();
    ASSERT_EQ(before + 2, SoundObject::GetAll().size());
    EXPECT_EQ(c.get(), SoundObject::GetAll()[before + 1]);
    // Nothing destroyed is reached any more.
    SoundObject::UpdateAll();
    SoundObject::ToggleMuteAll();
    EXPECT_TRUE(a->IsMuted());
    EXPECT_TRUE(c->IsMuted());
    // UpdatePositionsAll stores the scale it is given; it is set back to 1 so that later tests see
    // the usual scale.
    SoundObject::UpdatePositionsAll(2.0f);
    EXPECT_EQ(2.0f, SoundObject::GetPositionScale());
    SoundObject::UpdatePositionsAll(1.0f);
}

// FindByObject matches only a real attachment. Attaching null leaves nothing to find, and after
// DetachObject the dummy no longer leads to second.
TEST(SoundObjectWithoutDevice, AttachedObjectsAreFoundAndFollowed)
{
    Object dummy("Dummy_sound_birds01");
    Object other("Dummy_sound_birds02");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dummy.SetPosition(D3DXVECTOR3(5, 6, 7));
    // The dummy's transform is updated with its new position so that there is a placed object to
    // attach to.
    dummy.UpdateTransform(identity);
    SoundObject first, second;
    first.AttachToObject(nullptr);
    EXPECT_EQ(nullptr, first.GetAttachedObject());
    EXPECT_EQ(nullptr, SoundObject::FindByObject(nullptr));
    second.AttachToObject(&dummy);
    EXPECT_EQ(&dummy, second.GetAttachedObject());
    EXPECT_EQ(&second, SoundObject::FindByObject(&dummy));
    EXPECT_EQ(nullptr, SoundObject::FindByObject(&other));
    second.DetachObject();
    EXPECT_EQ(nullptr, SoundObject::FindByObject(&dummy));
}
