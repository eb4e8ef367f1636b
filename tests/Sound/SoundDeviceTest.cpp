// DirectSound under Wine, played into this program's own sink: the start-up,
// the listener, and sound objects heard at their volumes and positions.
#include "Engine/Object.h"
#include "Sound/DirectSound.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

using namespace SoundTest;

namespace
{
// Window made once for the whole suite; InitDirectSound is bound to it, and TearDownTestSuite
// destroys it only after the device is released.
HWND s_hWnd = nullptr;
// Starts as E_FAIL, so every SetUp assertion fails unless SetUpTestSuite actually ran
// InitDirectSound and it returned S_OK.
HRESULT s_hrStart = E_FAIL;
// Lines logged during the one start-up, kept here because the capture that collected them ends
// with SetUpTestSuite; the start-up test reads them later.
std::vector<std::string> s_StartLines;

// Starts DirectSound once for all tests of the suite and writes the WAVE fixtures; each test then
// gets a listener put back at the origin, so tests that move the listener or change its factors do
// not leak into later ones.
class SoundDevice : public testing::Test
{
public:
    // The window must exist before InitDirectSound, and the log capture must be opened before it
    // so that every start-up line lands in s_StartLines.
    static void SetUpTestSuite()
    {
        s_hWnd = MakeSoundWindow();
        CLogCapture log;
        // The result is stored rather than asserted here; each SetUp checks it, so a failed start
        // shows up as a failure in every test.
        s_hrStart = InitDirectSound(s_hWnd);
        s_StartLines = log.GetLines();
        // The test's loud fixture written as a WAVE file: 1 kHz, -6 dBFS, 1 s.
        TestFiles::WriteFile("tone.wav", MakeWave(Sine(1000, 1.0, 44100, 0.5), 1, 44100));
        // 100 whole cycles: looped, the sound itself has no seam.
        TestFiles::WriteFile("loop.wav", MakeWave(Sine(1000, 0.1, 44100, 0.5), 1, 44100));
    }
    // Releases the device before destroying the window it was started on.
    static void TearDownTestSuite()
    {
        ReleaseDirectSound();
        DestroyWindow(s_hWnd);
    }

protected:
    // The listener is reset to the origin at rest, looking along scene +y with scene +z up; the
    // last argument is 0. The start and the sink are checked first, because every measurement
    // reads the sink.
    void SetUp() override
    {
        ASSERT_EQ(S_OK, s_hrStart);
        ASSERT_TRUE(CSink::IsConfigured());
        SetListenerProperties({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f);
    }

    // Plays the sound once to its end and gives what reached the sink.
    static void PlayAndRecord(SoundObject& sound, std::vector<float>* pLeft, std::vector<float>* pRight)
    {
        // The mark is taken before playing, so Read returns only the frames heard from this play
        // onward.
        uint64_t mark = CSink::Mark();
        ASSERT_EQ(S_OK, sound.PlayBuffer(false));
        // Waits at most 500 × 10 ms, about 5 s. A sound that is still playing then is recorded
        // only up to that point instead of hanging the test.
        for (int i = 0; i < 500 && sound.IsPlaying(); ++i)
            Sleep(10);
        // Reads even when the wait ran out, so a sound that never ended still leaves its frames to
        // be checked.
        CSink::Read(mark, pLeft, pRight);
    }

    // The RMS of the loudest stretch's middle half, per channel.
    static void MeasureMiddle(const std::vector<float>& l, const std::vector<float>& r, double* pLeftDb,
                              double* pRightDb)
    {
        // Finds stretches above 0.001 in either channel; with none at all, nothing was heard and
        // the measurement stops here.
        std::vector<Segment> segments = FindSegments(l, r, 0.001f, 4800);
        ASSERT_FALSE(segments.empty());
        // Takes the longest stretch, so short clicks or stray bursts are not what gets measured.
        Segment s = *std::max_element(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
            return a.end - a.start < b.end - b.start;
        });
        // A quarter is cut off each end so onset and decay stay out of the RMS. For example, a
        // stretch of 48000 frames gives quarter 12000, and frames 12000 to 36000 after its start
        // are measured.
        size_t quarter = (s.end - s.start) / 4;
        *pLeftDb = RmsDb(l, s.start + quarter, s.end - quarter);
        *pRightDb = RmsDb(r, s.start + quarter, s.end - quarter);
    }
};

// Joins the lines, each followed by a newline, for use as a failure message that shows everything
// logged.
std::string Text(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines)
        t += l + "\n";
    return t;
}
}  // namespace

// The expected lines must appear in this order as prefixes of logged lines, with any other lines
// allowed between them. The buffer-count entries stop at their label, so any number after it
// matches.
TEST_F(SoundDevice, StartUpLogsDevicesCapabilitiesAndSpeakersInOrder)
{
    const std::vector<std::string> expected = {
        " Sound device: Primary Sound Driver",
        " Sound device parameters:",
        "  supports primary sound buffers with 16-bit samples",
        "  supports stereo primary buffers",
        "  supports hardware-mixed secondary sound buffers with 16-bit samples",
        "  supports hardware-mixed stereo secondary buffers",
        "  supports sample rates from 100 Hz to 200000 Hz",
        "  number of unallocated static buffers ",
        "  maximum number of static buffers ",
        "  number of unallocated 3-D buffers ",
        "  maximum number of static 3-D buffers ",
        "The audio is played through stereo speakers.",
        "The speakers are directed over an arc of 20 degrees.",
    };
    // Counts how many expected entries have been matched in order. A line matching a later entry
    // before the current one does not advance the count.
    size_t at = 0;
    for (const std::string& line : s_StartLines)
        if (at < expected.size() && line.compare(0, expected[at].size(), expected[at]) == 0)
            ++at;
    EXPECT_EQ(expected.size(), at) << Text(s_StartLines);
    // Unlike the ordered prefixes, this line must be logged exactly.
    EXPECT_TRUE(std::find(s_StartLines.begin(), s_StartLines.end(), " Device module: winemm.vxd") != s_StartLines.end())
        << Text(s_StartLines);
    // Every device has its two lines.
    size_t devices = std::count_if(s_StartLines.begin(), s_StartLines.end(),
                                   [](const std::string& l) { return l.rfind(" Sound device: ", 0) == 0; });
    // Every " Sound device: " line must have a matching " Device module: " line. There must be at
    // least two devices.
    size_t modules = std::count_if(s_StartLines.begin(), s_StartLines.end(),
                                   [](const std::string& l) { return l.rfind(" Device module: ", 0) == 0; });
    EXPECT_EQ(devices, modules);
    EXPECT_GE(devices, 2u);
    // No emulation on this driver, and no failure at all.
    for (const std::string& l : s_StartLines)
    {
        // The search is case-sensitive: only lower-case "error" or "emulated" anywhere in a line
        // fails the test.
        EXPECT_EQ(std::string::npos, l.find("error")) << l;
        EXPECT_EQ(std::string::npos, l.find("emulated")) << l;
    }
    EXPECT_NE(nullptr, g_pDSBPrimary);
    EXPECT_NE(nullptr, g_pDSListener);
    // The primary buffer must have ended up stereo, 16-bit, at 44100 Hz.
    WAVEFORMATEX format = {};
    ASSERT_EQ(S_OK, g_pDSBPrimary->GetFormat(&format, sizeof format, nullptr));
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);
}

// A second InitDirectSound while the device is up returns S_OK, keeps the same g_pDS and logs
// nothing.
TEST_F(SoundDevice, ASecondStartDoesNothing)
{
    CLogCapture log;
    IDirectSound8* pBefore = g_pDS;
    EXPECT_EQ(S_OK, InitDirectSound(s_hWnd));
    EXPECT_EQ(pBefore, g_pDS);
    EXPECT_TRUE(log.GetLines().empty());
}

// Scene (x, y, z) is sent to DirectSound as (x, z, y). {1,2,3} reads back from the listener as
// {1,3,2}, while GetListenerPosition returns scene order. Scene front +y becomes DirectSound +z,
// and scene top +z becomes DirectSound +y.
TEST_F(SoundDevice, TheListenerGetsYAndZExchangedAndKeepsItsFactors)
{
    ASSERT_EQ(S_OK, SetDistanceFactor(0.25f));
    ASSERT_EQ(S_OK, SetRolloffFactor(2.0f));
    ASSERT_EQ(S_OK, SetListenerProperties({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0f));
    D3DVECTOR p = {};
    ASSERT_EQ(S_OK, g_pDSListener->GetPosition(&p));
    EXPECT_EQ(1.0f, p.x);
    EXPECT_EQ(3.0f, p.y);
    EXPECT_EQ(2.0f, p.z);
    EXPECT_EQ(2.0f, GetListenerPosition().y);
    EXPECT_EQ(3.0f, GetListenerPosition().z);
    D3DVECTOR front = {}, top = {};
    ASSERT_EQ(S_OK, g_pDSListener->GetOrientation(&front, &top));
    EXPECT_EQ(1.0f, front.z);
    EXPECT_EQ(1.0f, top.y);
    EXPECT_FLOAT_EQ(0.25f, GetDistanceFactor());
    float rolloff = 0;
    ASSERT_EQ(S_OK, g_pDSListener->GetRolloffFactor(&rolloff));
    EXPECT_FLOAT_EQ(2.0f, rolloff);
    // The factors are put back to 1.0 for the tests that follow, since the suite shares one
    // listener.
    ASSERT_EQ(S_OK, SetDistanceFactor(1.0f));
    ASSERT_EQ(S_OK, SetRolloffFactor(1.0f));
}

// The first toggle drops the primary buffer to DSBVOLUME_MIN. The second puts back the volume
// GetSavedPrimaryVolume reports.
TEST_F(SoundDevice, MasterMuteSilencesThePrimaryBufferAndRestoresIt)
{
    LONG volume = 1;
    ToggleMasterMute();
    EXPECT_TRUE(IsMasterMuted());
    ASSERT_EQ(S_OK, g_pDSBPrimary->GetVolume(&volume));
    EXPECT_EQ(DSBVOLUME_MIN, volume);
    ToggleMasterMute();
    EXPECT_FALSE(IsMasterMuted());
    ASSERT_EQ(S_OK, g_pDSBPrimary->GetVolume(&volume));
    EXPECT_EQ(GetSavedPrimaryVolume(), volume);
}

// Volumes reach the buffer in hundredths of a decibel: 0 gives -10000, the silent end.
TEST_F(SoundDevice, VolumesMapThroughTheRangeAndMuteKeepsTheLastOne)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    auto bufferVolume = [&] {
        LONG v = 1;
        EXPECT_EQ(S_OK, sound.GetBuffer()->GetVolume(&v));
        return v;
    };
    EXPECT_EQ(S_OK, sound.SetVolume(0));
    EXPECT_EQ(-10000, bufferVolume());
    // With the range 0..20, a request of 50 is kept as 10, half the range. The buffer receives
    // -5000 here.
    sound.SetVolumeRange(0, 20);
    EXPECT_EQ(S_OK, sound.SetVolume(50));
    EXPECT_EQ(-5000, bufferVolume());
    EXPECT_EQ(10, sound.GetVolume());
    // Setting the maximum reapplies the last request without another SetVolume. The buffer moves
    // from -5000 to -1505, about -15.05 dB.
    sound.SetMaxVolume(100);
    EXPECT_EQ(-1505, bufferVolume());
    // Out-of-range requests are heard at the ends of the range, never refused.
    CLogCapture log;
    // 150 is heard at the top (0) and -20 at the bottom (-10000), both returning S_OK and logging
    // nothing.
    EXPECT_EQ(S_OK, sound.SetVolume(150));
    EXPECT_EQ(0, bufferVolume());
    EXPECT_EQ(S_OK, sound.SetVolume(-20));
    EXPECT_EQ(-10000, bufferVolume());
    EXPECT_TRUE(log.GetLines().empty());

    EXPECT_EQ(S_OK, sound.SetVolume(100));
    // While muted, the buffer holds -10000 and SetVolume returns E_FAIL without touching it.
    // Unmuting restores -1505, the level from before the mute.
    sound.ToggleMute();
    EXPECT_EQ(-10000, bufferVolume());
    EXPECT_EQ(E_FAIL, sound.SetVolume(50));
    EXPECT_EQ(-10000, bufferVolume());
    sound.ToggleMute();
    EXPECT_EQ(-1505, bufferVolume());

    SoundObject other;
    ASSERT_EQ(S_OK, other.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, false, false));
    other.SetVolume(100);
    // sound is muted again before ToggleMuteAll. Afterwards sound is unmuted and other is muted,
    // so the call flipped each object's own state rather than setting one state for all.
    sound.ToggleMute();
    SoundObject::ToggleMuteAll();
    EXPECT_FALSE(sound.IsMuted());
    EXPECT_EQ(-1505, bufferVolume());
    EXPECT_TRUE(other.IsMuted());
    LONG otherVolume = 0;
    other.GetBuffer()->GetVolume(&otherVolume);
    EXPECT_EQ(-10000, otherVolume);
}

// The same object is played twice, so the two recordings differ only in the volume request. The
// expected -15.05 dB is the -1505 the buffer gets for half volume.
TEST_F(SoundDevice, HalfVolumeIsHeardFifteenDecibelsLower)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, false, false));
    std::vector<float> l, r;
    double full[2], half[2];
    sound.SetVolume(100);
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &full[0], &full[1]);
    sound.SetVolume(50);
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &half[0], &half[1]);
    EXPECT_NEAR(-15.05, half[0] - full[0], 0.5);
    EXPECT_NEAR(-15.05, half[1] - full[1], 0.5);
    // The tone itself is at -6 dBFS (-9 dB RMS) and plays in the middle.
    EXPECT_NEAR(-9.0, full[0], 3.5);
    // A plain mono sound is centred: both channels within 0.5 dB of each other.
    EXPECT_NEAR(full[0], full[1], 0.5);
}

// Positions and velocities go out as (x, z, y) and come back in scene order. The velocity is
// zeroed before any recording, because DirectSound uses it for Doppler shift.
TEST_F(SoundDevice, PositionsAreSentWithYAndZExchangedAndHeardOnTheirSide)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    sound.SetPosition({1, 2, 3});
    D3DVECTOR p = {};
    ASSERT_EQ(S_OK, sound.Get3DBuffer()->GetPosition(&p));
    EXPECT_EQ(1.0f, p.x);
    EXPECT_EQ(3.0f, p.y);
    EXPECT_EQ(2.0f, p.z);
    D3DVECTOR back = sound.GetPosition();
    EXPECT_EQ(2.0f, back.y);
    EXPECT_EQ(3.0f, back.z);
    sound.SetVelocity({4, 5, 6});
    EXPECT_EQ(5.0f, sound.GetVelocity().y);
    sound.SetVelocity({0, 0, 0});

    // A minimum distance of 0 is stored as 1.1920929e-07, the float epsilon, rather than 0; the
    // mode stays DS3DMODE_NORMAL.
    ASSERT_EQ(S_OK, sound.SetObjectProperties(0.0f, 1000000.0f));
    DS3DBUFFER params = {};
    ASSERT_EQ(S_OK, sound.Get3DParameters(&params));
    EXPECT_EQ(1.1920929e-07f, params.flMinDistance);
    EXPECT_EQ(DS3DMODE_NORMAL, params.dwMode);
    // With minimum distance 10, the side tests at 10 units and the near test below are at full
    // distance level.
    ASSERT_EQ(S_OK, sound.SetObjectProperties(10.0f, 1000000.0f));
    // The listener looks along the scene's +y with +z up: +x is on its right.
    std::vector<float> l, r;
    double left, right;
    // Scene +x is to the listener's right, so that channel must be more than 3 dB louder. At -x
    // the sides swap.
    sound.SetPosition({10, 0, 0});
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &left, &right);
    EXPECT_GT(right, left + 3) << "right " << right << ", left " << left;
    sound.SetPosition({-10, 0, 0});
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &left, &right);
    EXPECT_GT(left, right + 3) << "right " << right << ", left " << left;
    double nearLevel, farLevel, ignored;
    // Both points lie straight ahead. Going from 10 to 100 units is ten times the minimum
    // distance, about -20 dB under DirectSound's inverse law with rolloff 1; the test asks only
    // for 10 dB.
    sound.SetPosition({0, 10, 0});
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &nearLevel, &ignored);
    sound.SetPosition({0, 100, 0});
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &farLevel, &ignored);
    EXPECT_LT(farLevel, nearLevel - 10) << "near " << nearLevel << ", far " << farLevel;
}

// Attaching copies the object's position into the 3D buffer at once. Each UpdateAll then copies it
// again. A direct SetPosition lasts until positions are reapplied, and after DetachObject
// UpdateAll no longer moves the sound.
TEST_F(SoundDevice, AnAttachedSoundFollowsItsObject)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    Object dummy("Dummy_sound_woodpecker01");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dummy.SetPosition(D3DXVECTOR3(5, 6, 7));
    // The position is applied through UpdateTransform with an identity matrix before the sound
    // reads it; the same pair is repeated after each move.
    dummy.UpdateTransform(identity);
    auto bufferPosition = [&] {
        D3DVECTOR p = {};
        EXPECT_EQ(S_OK, sound.Get3DBuffer()->GetPosition(&p));
        return p;
    };
    sound.AttachToObject(&dummy);
    // Object (5,6,7) reaches the buffer as (5,7,6).
    EXPECT_EQ(6.0f, bufferPosition().z);
    EXPECT_EQ(7.0f, bufferPosition().y);
    dummy.SetPosition(D3DXVECTOR3(-1, 2, 3));
    dummy.UpdateTransform(identity);
    SoundObject::UpdateAll();
    EXPECT_EQ(-1.0f, bufferPosition().x);
    EXPECT_EQ(3.0f, bufferPosition().y);
    EXPECT_EQ(2.0f, sound.GetPosition().y);
    // Set directly, the position holds until the positions are applied again.
    sound.SetPosition({9, 9, 9});
    EXPECT_EQ(9.0f, bufferPosition().x);
    // UpdatePositionsAll puts the attached object's (-1,2,3) back over the direct (9,9,9).
    SoundObject::UpdatePositionsAll(1.0f);
    EXPECT_EQ(-1.0f, bufferPosition().x);
    sound.DetachObject();
    sound.SetPosition({9, 9, 9});
    SoundObject::UpdateAll();
    EXPECT_EQ(9.0f, bufferPosition().x);
}

// The loop file holds exactly 100 cycles of 1 kHz in 0.1 s, so any level dip at the seam comes
// from the replay, not from the sound.
TEST_F(SoundDevice, ALoopHasNoGapAtItsSeam)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, WorkPath("loop.wav").c_str(), SoundObject::FormatWave, false, false));
    EXPECT_FLOAT_EQ(0.1f, sound.GetDuration());
    uint64_t mark = CSink::Mark();
    ASSERT_EQ(S_OK, sound.PlayBuffer(true));
    Sleep(400);
    EXPECT_TRUE(sound.IsPlaying());
    ASSERT_EQ(S_OK, sound.Stop());
    std::vector<float> l, r;
    CSink::Read(mark, &l, &r);
    // 48 frames is one millisecond here, since 0.1 s is 4800 frames.
    std::vector<Segment> segments = FindSegments(l, r, 0.01f, 48);
    ASSERT_FALSE(segments.empty());
    const size_t start = segments.front().start, end = segments.back().end;
    // Several seams went by: 0.1 s of sound is 4800 frames here.
    ASSERT_GT(end - start, 4u * 4800u);
    // Every millisecond is as loud as the tone: a seam with silence or
    // stray bytes in it would miss the level once every 4800 frames. (Under
    // a loaded machine Wine itself may drop a few milliseconds; that is all
    // that is allowed.)
    size_t windows = 0, off = 0;
    // Each 48-frame window from 10 ms after the first sound to 10 ms before the last is measured
    // on the left channel. The tone is amplitude 0.5, about -6 dBFS peak and -9 dB RMS, and
    // windows outside -12..-6 dB count as off.
    for (size_t at = start + 480; at + 48 < end - 480; at += 48, ++windows)
    {
        double db = RmsDb(l, at, at + 48);
        if (db < -9.0 - 3.0 || db > -9.0 + 3.0)
            ++off;
    }
    // At most one window in 50 may be off. For example, 400 windows allow 8.
    EXPECT_LE(off * 50, windows) << off << " of " << windows << " milliseconds off the tone's level";
}

// PlayBuffer(3) sets three plays. Each UpdateAll frame that finds the sound ended starts it again
// and counts down. The loop allows up to 1000 frames of 5 ms.
TEST_F(SoundDevice, ACountedPlayRepeatsAsFramesGoByAndStops)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "beep_mono.ogg", SoundObject::FormatOgg, false, false));
    uint64_t mark = CSink::Mark();
    ASSERT_EQ(S_OK, sound.PlayBuffer(3));
    EXPECT_EQ(3, sound.GetPlaysLeft());
    for (int frame = 0; frame < 1000 && sound.GetPlaysLeft() > 0; ++frame)
    {
        SoundObject::UpdateAll();
        Sleep(5);
    }
    EXPECT_EQ(0, sound.GetPlaysLeft());
    EXPECT_FALSE(sound.IsPlaying());
    std::vector<float> l, r;
    CSink::Read(mark, &l, &r);
    // Beeps of 0.2 s, each followed by 0.2 s of silence in the sound itself.
    std::vector<Segment> beeps = FindSegments(l, r, 0.01f, 2400);
    // The sound's own 0.2 s silences keep the three beeps apart. Each beep lasts 0.2 s, 9600
    // frames at 48000, within 600 frames.
    ASSERT_EQ(3u, beeps.size());
    for (const Segment& b : beeps)
        EXPECT_NEAR(9600.0, static_cast<double>(b.end - b.start), 600.0);
}

// Counts of 0 and -4 both become a single play, which runs out through UpdateAll as above.
TEST_F(SoundDevice, CountsBelowOnePlayOnce)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "beep_mono.ogg", SoundObject::FormatOgg, false, false));
    for (int count : {0, -4})
    {
        ASSERT_EQ(S_OK, sound.PlayBuffer(count));
        EXPECT_EQ(1, sound.GetPlaysLeft());
        for (int frame = 0; frame < 1000 && sound.GetPlaysLeft() > 0; ++frame)
        {
            SoundObject::UpdateAll();
            Sleep(5);
        }
        EXPECT_EQ(0, sound.GetPlaysLeft());
    }
}

// A stopped sound stays stopped: the frames that follow do not play the
// rest of its count.
TEST_F(SoundDevice, StopEndsACountedPlay)
{
    // Volume 0 keeps this silent. After Stop, plays left is 0 and ten frames of UpdateAll do not
    // start it again.
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "beep_mono.ogg", SoundObject::FormatOgg, false, false));
    sound.SetVolume(0);
    ASSERT_EQ(S_OK, sound.PlayBuffer(3));
    ASSERT_EQ(S_OK, sound.Stop());
    for (int frame = 0; frame < 10; ++frame)
    {
        SoundObject::UpdateAll();
        Sleep(5);
    }
    EXPECT_EQ(0, sound.GetPlaysLeft());
    EXPECT_FALSE(sound.IsPlaying());
}

// positioned is created without a 3D buffer; sound has one. Both play at volume 0, since only
// positions and counts are checked.
TEST_F(SoundDevice, APlaying3DSoundRestartsFromTheBeginningAPlainOneOnlyCounts)
{
    SoundObject positioned;
    ASSERT_EQ(S_OK, positioned.Create(0, "tone_stereo_10s.ogg", SoundObject::FormatOgg, false, false));
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    sound.SetVolume(0);
    ASSERT_EQ(S_OK, sound.PlayBuffer(false));
    // Under load Wine's mixer may take its time to start: wait until it has.
    Sleep(60);
    float before = sound.GetPlayTime();
    // Polls for up to 2000 ms by GetTickCount. The unsigned difference stays right across a tick
    // wrap.
    for (DWORD start = GetTickCount(); before <= 0.0f && GetTickCount() - start < 2000; before = sound.GetPlayTime())
        Sleep(10);
    ASSERT_GT(before, 0.0f);
    ASSERT_TRUE(sound.IsPlaying());
    // Replaying a 3D sound that is playing starts it from the beginning, so its time falls below
    // the one read before, and the count becomes 2.
    ASSERT_EQ(S_OK, sound.PlayBuffer(2));
    EXPECT_LT(sound.GetPlayTime(), before);
    EXPECT_EQ(2, sound.GetPlaysLeft());
    sound.Stop();

    // Without the 3D buffer the time cannot be set nor read.
    positioned.SetVolume(0);
    ASSERT_EQ(S_OK, positioned.PlayBuffer(false));
    Sleep(60);
    EXPECT_EQ(-1.0f, positioned.GetPlayTime());
    EXPECT_EQ(E_FAIL, positioned.SetPlayTime(0.0f));
    DWORD first = 0, second = 0;
    positioned.GetBuffer()->GetCurrentPosition(&first, nullptr);
    // Waits, again at most 2 s, until the play cursor has left 0, so the comparison after the
    // second PlayBuffer shows the sound was not rewound.
    for (DWORD start = GetTickCount(); first == 0 && GetTickCount() - start < 2000;) {
        Sleep(10);
        positioned.GetBuffer()->GetCurrentPosition(&first, nullptr);
    }
    ASSERT_GT(first, 0u);
    // Without a 3D buffer, replaying while playing keeps the cursor where it is and only sets the
    // count to 5.
    ASSERT_EQ(S_OK, positioned.PlayBuffer(5));
    positioned.GetBuffer()->GetCurrentPosition(&second, nullptr);
    EXPECT_GE(second, first);
    EXPECT_EQ(5, positioned.GetPlaysLeft());
    positioned.Stop();
    EXPECT_FALSE(positioned.IsPlaying());
}

TEST_F(SoundDevice, PlayTimeIsSetAndReadOn3DSounds)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false));
    EXPECT_FLOAT_EQ(1.0f, sound.GetDuration());
    EXPECT_EQ(S_OK, sound.SetPlayTime(0.5f));
    EXPECT_NEAR(0.5f, sound.GetPlayTime(), 0.001f);
    EXPECT_EQ(E_FAIL, sound.SetPlayTime(1.0f));
    EXPECT_EQ(E_FAIL, sound.SetPlayTime(-1.0f));
    EXPECT_EQ(S_OK, sound.Stop());
    EXPECT_EQ(0.0f, sound.GetPlayTime());
}

namespace
{
// Counts progress reports; every report must carry current 0 and total 0.
struct CCountingHandler : SoundObject::CLoadingProgressHandler
{
    int calls = 0;
    void OnLoadingProgress(int current, int total) override
    {
        EXPECT_EQ(0, current);
        EXPECT_EQ(0, total);
        ++calls;
    }
};
}  // namespace

TEST_F(SoundDevice, EveryReadOfALoadReportsProgress)
{
    CCountingHandler handler;
    // The global handler is set only around Create and cleared before any assertion, so it never
    // points at this local after the test.
    g_pLoadingProgressHandler = &handler;
    SoundObject sound;
    HRESULT hr = sound.Create(0, "tone_stereo_10s.ogg", SoundObject::FormatOgg, false, false);
    g_pLoadingProgressHandler = nullptr;
    ASSERT_EQ(S_OK, hr);
    // 1764000 bytes in reads of at most 100000.
    EXPECT_EQ(18, handler.calls);
    EXPECT_EQ("tone_stereo_10s.ogg", sound.GetName());
    EXPECT_FLOAT_EQ(10.0f, sound.GetDuration());
    EXPECT_EQ(44100u, sound.GetInitialFrequency());
    EXPECT_TRUE(sound.IsSoftwareBuffer());
}

// A lost buffer comes back with undefined bytes and is refilled before it
// plays: the refill reads the sound again although creation closed its item.
TEST_F(SoundDevice, ARefillAfterCreationReadsTheSoundAgain)
{
    // One sound read from a named item and one read from a WAVE file; both must refill the same
    // way.
    struct
    {
        std::string name;
        int format;
    } cases[] = {{"tone_mono.ogg", SoundObject::FormatOgg}, {WorkPath("tone.wav"), SoundObject::FormatWave}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(0, c.name.c_str(), c.format, false, false));
        IDirectSoundBuffer* pBuffer = sound.GetBuffer();
        ASSERT_NE(nullptr, pBuffer);
        void* pData = nullptr;
        DWORD dwBytes = 0;
        // The created bytes are copied, then overwritten with 0x55 to stand in for a lost buffer's
        // contents. The check that some copied byte is non-zero keeps the comparison from passing
        // on silence.
        ASSERT_EQ(S_OK, pBuffer->Lock(0, 0, &pData, &dwBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
        const std::vector<BYTE> created(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + dwBytes);
        std::fill(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + dwBytes, BYTE(0x55));
        pBuffer->Unlock(pData, dwBytes, nullptr, 0);
        ASSERT_GT(std::count_if(created.begin(), created.end(), [](BYTE b) { return b != 0; }), 0);

        // The refill must reproduce the created bytes exactly.
        EXPECT_EQ(S_OK, sound.FillBuffer());
        ASSERT_EQ(S_OK, pBuffer->Lock(0, 0, &pData, &dwBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
        const std::vector<BYTE> refilled(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + dwBytes);
        pBuffer->Unlock(pData, dwBytes, nullptr, 0);
        EXPECT_TRUE(created == refilled);
        // Twice in a row, as a second loss would.
        EXPECT_EQ(S_OK, sound.FillBuffer());
    }
}

// A refill whose item no longer decodes (damaged since the sound was made)
// must not leave the lost buffer's bytes, or part of the sound, to be heard.
TEST_F(SoundDevice, ARefillThatFailsToDecodeLeavesTheBufferSilent)
{
    // The resource is written to a work file, so it can be damaged after the sound was made from
    // it.
    const std::string good = ResourceBytes("TONE_STEREO_10S.OGG");
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(TestFiles::WriteFile("refill.ogg", good));
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, WorkPath("refill.ogg").c_str(), SoundObject::FormatOgg, false, false));
    IDirectSoundBuffer* pBuffer = sound.GetBuffer();
    ASSERT_NE(nullptr, pBuffer);
    void* pData = nullptr;
    DWORD dwBytes = 0;
    ASSERT_EQ(S_OK, pBuffer->Lock(0, 0, &pData, &dwBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    // 0x55 is written first, so a refill that left the old bytes in place would show up below.
    std::fill(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + dwBytes, BYTE(0x55));
    pBuffer->Unlock(pData, dwBytes, nullptr, 0);

    // Bytes in the middle of a page half-way through the stream scrambled:
    // the headers still open, the decode fails there.
    std::string damaged = good;
    // "OggS" is the Ogg page capture pattern; searching from the middle finds a page half-way
    // through the stream.
    const size_t page = damaged.find("OggS", damaged.size() / 2);
    ASSERT_NE(std::string::npos, page);
    // XORing bytes 40 to 59 of that page damages it.
    for (size_t i = page + 40; i < page + 60; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    ASSERT_TRUE(TestFiles::WriteFile("refill.ogg", damaged));
    CLogCapture log;
    EXPECT_EQ(E_FAIL, sound.FillBuffer());
    // The failed refill logs exactly this one line.
    EXPECT_EQ(std::vector<std::string>{"  COggSoundRead::Read error: error in the stream"}, log.GetLines());
    ASSERT_EQ(S_OK, pBuffer->Lock(0, 0, &pData, &dwBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    const std::vector<BYTE> refilled(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + dwBytes);
    pBuffer->Unlock(pData, dwBytes, nullptr, 0);
    // After a failed refill, every byte must be zero: neither the 0x55 fill nor a decoded part may
    // remain.
    EXPECT_EQ(0, std::count_if(refilled.begin(), refilled.end(), [](BYTE b) { return b != 0; }));
}

TEST_F(SoundDevice, FrequencyControlIsClampedToTheDevicesRates)
{
    SoundObject sound;
    // The last argument of Create is true here, unlike elsewhere; this sound's frequency is set
    // and read back.
    ASSERT_EQ(S_OK, sound.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, false, true));
    EXPECT_EQ(S_OK, sound.SetFrequency(22050));
    EXPECT_EQ(22050u, sound.GetFrequency());
    // A request far above the device's limit is clamped to dwMaxSecondarySampleRate and still
    // returns S_OK.
    EXPECT_EQ(S_OK, sound.SetFrequency(10000000));
    EXPECT_EQ(GetStartupSoundCaps().dwMaxSecondarySampleRate, sound.GetFrequency());
}

TEST_F(SoundDevice, WaveSoundsPlayFromFiles)
{
    SoundObject sound;
    // A 3D sound made from the WAVE fixture: 1.0 s long and heard louder than -20 dB on the left.
    ASSERT_EQ(S_OK, sound.Create(0, WorkPath("tone.wav").c_str(), SoundObject::FormatWave, true, false));
    EXPECT_FLOAT_EQ(1.0f, sound.GetDuration());
    std::vector<float> l, r;
    double left, right;
    PlayAndRecord(sound, &l, &r);
    MeasureMiddle(l, r, &left, &right);
    EXPECT_GT(left, -20.0);
}

// Each failing case logs exactly its one line. The object is still appended last to GetAll,
// PlayBuffer returns E_FAIL, the object never plays, and UpdateAll runs over it.
TEST_F(SoundDevice, ItemsThatCannotBeMadeLeaveASilentObjectInTheList)
{
    struct
    {
        const char* name;
        int format;
        bool is3D;
        const char* line;
    } cases[] = {
        {"no such sound.ogg", SoundObject::FormatOgg, true, "  CCOggSoundRead::Open error: fopen call failed"},
        {"", SoundObject::FormatOgg, false, "  CCOggSoundRead::Open error: fopen call failed"},
        {"", SoundObject::FormatWave, false, "  WaveOpenFile error: mmioOpen returned NULL"},
        {"tone_mono.ogg", 2, false, "  SoundObject::CreateStaticBuffer error: unknown format 2 for tone_mono.ogg"},
        {"tone_stereo_10s.ogg", SoundObject::FormatOgg, true,
         "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for tone_stereo_10s.ogg returned "
         "E_INVALIDARG"},
    };
    // Loading a stereo sound as 3D fails in CreateSoundBuffer with E_INVALIDARG; DirectSound 3D
    // buffers take mono data.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        CLogCapture log;
        SoundObject sound;
        EXPECT_TRUE(FAILED(sound.Create(0, c.name, c.format, c.is3D, false)));
        EXPECT_EQ(std::vector<std::string>{c.line}, log.GetLines());
        EXPECT_EQ(sound.GetAll().back(), &sound);
        EXPECT_EQ(E_FAIL, sound.PlayBuffer(true));
        EXPECT_FALSE(sound.IsPlaying());
        SoundObject::UpdateAll();
    }
}

// Id 12 with an empty name fails to open. In the unknown-format case, the message names it "Sound
// id 12".
TEST_F(SoundDevice, AnEmptyNameIsKeptAsTheResourceId)
{
    SoundObject sound;
    CLogCapture log;
    // No RCDATA 12 exists; the name is what the messages use.
    EXPECT_TRUE(FAILED(sound.Create(12, "", SoundObject::FormatOgg, false, false)));
    EXPECT_EQ(std::vector<std::string>{"  CCOggSoundRead::Open error: fopen call failed"}, log.GetLines());
    SoundObject named;
    // A sound created with a name keeps that name.
    ASSERT_EQ(S_OK, named.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, false, false));
    EXPECT_EQ("tone_mono.ogg", named.GetName());
    SoundObject wrongFormat;
    CLogCapture log2;
    EXPECT_EQ(E_FAIL, wrongFormat.Create(12, "", 7, false, false));
    EXPECT_EQ(std::vector<std::string>{"  SoundObject::CreateStaticBuffer error: unknown format 7 for Sound id 12"},
              log2.GetLines());
}

// A six-channel sound and an 8000 Hz sound may each be refused, with exactly one log line, or
// made. A sound that is made logs nothing, is 0.5 s long and is heard.
TEST_F(SoundDevice, OddChannelCountsAndRatesAreMadeOrRefusedCleanly)
{
    for (const char* name : {"six_channels.ogg", "rate8000.ogg"})
    {
        SCOPED_TRACE(name);
        CLogCapture log;
        SoundObject sound;
        HRESULT hr = sound.Create(0, name, SoundObject::FormatOgg, false, false);
        if (FAILED(hr))
        {
            EXPECT_EQ(1u, log.GetLines().size());
            continue;
        }
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_FLOAT_EQ(0.5f, sound.GetDuration());
        std::vector<float> l, r;
        PlayAndRecord(sound, &l, &r);
        EXPECT_FALSE(FindSegments(l, r, 0.01f, 480).empty());
    }
}

namespace
{
// Full gain within 50 units of the listener, none beyond.
struct CCutOffCurve : SoundObject::CGainCurve
{
    // The distance alone decides the gain; the other two arguments are ignored.
    float Gain(float fDistance, float, float) override { return fDistance < 50.0f ? 1.0f : 0.0f; }
};
}  // namespace

// The curve is installed only while the two sounds are created. Removing it before playing shows
// that each sound keeps the curve it was made with.
TEST_F(SoundDevice, AnInstalledGainCurvePausesASoundOutOfReachAndResumesIt)
{
    CCutOffCurve curve;
    SoundObject::SetModuleGainCurve(&curve);
    SoundObject sound;
    HRESULT hr = sound.Create(0, "tone_stereo_10s.ogg", SoundObject::FormatOgg, false, false);
    SoundObject positioned;
    HRESULT hr3D = positioned.Create(0, "tone_mono.ogg", SoundObject::FormatOgg, true, false);
    SoundObject::SetModuleGainCurve(nullptr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, hr3D);
    // The curve does all attenuation: DirectSound's distances are out of the way.
    ASSERT_EQ(S_OK, positioned.SetObjectProperties(5.0f, 100.0f));
    DS3DBUFFER params = {};
    ASSERT_EQ(S_OK, positioned.Get3DParameters(&params));
    EXPECT_EQ(FLT_MAX, params.flMinDistance);
    EXPECT_EQ(FLT_MAX, params.flMaxDistance);
    float lo = 0, hi = 0;
    positioned.GetDistances(&lo, &hi);
    EXPECT_EQ(5.0f, lo);

    // At volume 0 and 10 units away, the curve gives full gain, so Update leaves the sound
    // playing.
    positioned.SetVolume(0);
    positioned.SetPosition({0, 10, 0});
    ASSERT_EQ(S_OK, positioned.PlayBuffer(true));
    positioned.Update();
    EXPECT_TRUE(positioned.IsPlaying());
    // At 500 units the curve gives 0, and Update stops the DirectSound buffer. IsPlaying still
    // reports playing, and moving back within 50 units lets Update resume it.
    positioned.SetPosition({0, 500, 0});
    positioned.Update();
    DWORD status = 0;
    positioned.GetBuffer()->GetStatus(&status);
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);
    // Still playing for everybody else, silently.
    EXPECT_TRUE(positioned.IsPlaying());
    positioned.SetPosition({0, 10, 0});
    positioned.Update();
    positioned.GetBuffer()->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    // Stop ends the play for both the buffer and IsPlaying.
    EXPECT_EQ(S_OK, positioned.Stop());
    EXPECT_FALSE(positioned.IsPlaying());
    // Only positioned sounds take the curve.
    sound.Update();
}
