// The streaming pieces on Wine's DirectSound, heard in this program's own
// sink: the ring and its watchdog, the OGG stream, the worker threads'
// lifetimes, and the music player run frame by frame on a debug clock.
#include "Sound/DirectSound.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSoundStream.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace SoundTest;

namespace
{
HWND s_hWnd = nullptr;
HRESULT s_hrStart = E_FAIL;

WAVEFORMATEX Pcm16(int channels, int rate)
{
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * channels * 2;
    return f;
}

int ThreadCount()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 e = {};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId())
            ++n;
    CloseHandle(snap);
    return n;
}

class Stream : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_hWnd = MakeSoundWindow();
        s_hrStart = InitDirectSound(s_hWnd);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    static void TearDownTestSuite()
    {
        ReleaseDirectSound();
        CoUninitialize();
        DestroyWindow(s_hWnd);
    }

protected:
    void SetUp() override { ASSERT_EQ(S_OK, s_hrStart); }
};

TEST_F(Stream, TheRingItsCursorsAndItsWatchdog)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm16(2, 44100)));
    EXPECT_EQ(529200u, stream.GetBufferSize());
    EXPECT_EQ(1, stream.GetState());
    // Equal cursors: the whole ring is free.
    EXPECT_EQ(529200u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.Stop()) << "stopping a stopped stream";
    ASSERT_TRUE(stream.AddSilence());
    EXPECT_EQ(17640u, stream.GetWritten());
    EXPECT_EQ(529200u - 17640u, stream.GetAvailableSize());
    {
        CLogCapture log;
        std::vector<BYTE> tooMuch(529200, 0);
        EXPECT_FALSE(stream.AddSoundData(tooMuch.data(), static_cast<DWORD>(tooMuch.size())));
        EXPECT_TRUE(log.HasLine("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize"));
        EXPECT_EQ(17640u, stream.GetWritten());
    }
    // Mute, a volume while muted, unmute: the volume set while muted.
    stream.ToggleMute();
    EXPECT_TRUE(stream.SetVolume(40));
    stream.ToggleMute();
    EXPECT_EQ(40, stream.GetVolume());
    EXPECT_EQ(44100u, stream.GetFormat().nSamplesPerSec);
}

TEST_F(Stream, TheWatchdogStopsOneSecondOfDataAboutOneSecondAfterPlay)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, Pcm16(2, 44100)));
    std::vector<int16_t> tone = Sine(440, 1.0, 44100, 0.3);
    std::vector<int16_t> stereo;
    for (int16_t s : tone) {
        stereo.push_back(s);
        stereo.push_back(s);
    }
    ASSERT_TRUE(stream.AddSoundData(reinterpret_cast<const BYTE*>(stereo.data()), 176400));
    DWORD start = timeGetTime();
    ASSERT_TRUE(stream.Play());
    while (stream.IsPlaying() && timeGetTime() - start < 5000)
        Sleep(5);
    DWORD elapsed = timeGetTime() - start;
    EXPECT_TRUE(stream.IsFinished());
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 1500u);
    EXPECT_EQ(0u, stream.GetWritten());
    EXPECT_EQ(0u, stream.GetWriteCursor());
}

TEST_F(Stream, AStreamWithoutBufferCannotPlay)
{
    CLogCapture log;
    DirectSoundStream stream;
    EXPECT_FALSE(stream.Play());
    EXPECT_TRUE(log.HasLine("DirectSoundStream == Can't play!"));
    EXPECT_EQ(0u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.SetVolume(50));
}

TEST_F(Stream, ASinglePlayOfTwoSecondsEndsInStateOneAfterItsSilence)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("STREAM_2S.OGG", 0));
    EXPECT_NEAR(2.0f, ogg.GetDuration(), 0.01f);
    uint64_t mark = CSink::Mark();
    DWORD start = timeGetTime();
    ASSERT_TRUE(ogg.Play(false));
    EXPECT_TRUE(ogg.IsPlaying());
    while (ogg.IsPlaying() && timeGetTime() - start < 10000)
        Sleep(5);
    DWORD elapsed = timeGetTime() - start;
    EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
    EXPECT_GE(elapsed, 2000u);
    EXPECT_LT(elapsed, 3500u);
    EXPECT_FALSE(ogg.GetStream()->IsPlaying());
    EXPECT_EQ(0u, ogg.GetStream()->GetWriteCursor());
    std::vector<float> left, right;
    CSink::Read(mark, &left, &right);
    std::vector<Segment> heard = FindSegments(left, right, 0.05f, 4800);
    ASSERT_FALSE(heard.empty());
    // The whole item reached the sink (48 kHz): about two seconds of it.
    size_t frames = 0;
    for (const Segment& s : heard)
        frames += s.end - s.start;
    EXPECT_GT(frames, 96000u * 9 / 10);
}

TEST_F(Stream, PlayLoopedDuringASinglePlayRestartsLooped)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("STREAM_2S.OGG", 0));
    ASSERT_TRUE(ogg.Play(false));
    Sleep(300);
    ASSERT_TRUE(ogg.Play(true));
    EXPECT_EQ(COggStream::StatePlayingLooped, ogg.GetState());
    Sleep(2600);
    EXPECT_EQ(COggStream::StatePlayingLooped, ogg.GetState()) << "a looped play never ends by itself";
    EXPECT_TRUE(ogg.Stop());
    EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
    EXPECT_EQ(0u, ogg.GetStream()->GetWritten());
}

TEST_F(Stream, PlayWithoutASourceFailsAndLeavesTheLockFree)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    EXPECT_FALSE(ogg.Play(true));
    // Stop takes the lock: it would hang if Play had kept it.
    EXPECT_TRUE(ogg.Stop());
    EXPECT_FALSE(ogg.IsPlaying());
}

TEST_F(Stream, DamagedItemsAreRefusedOrPlayWhatDecodes)
{
    // The reader measures the whole item when it opens it: a stream whose
    // pages are overwritten is refused there.
    for (const char* name : {"NOT_OGG.OGG", "missing.ogg", "STREAM_CORRUPT.OGG", "STREAM_TRUNCATED.OGG"}) {
        CLogCapture log;
        COggStream ogg;
        ASSERT_TRUE(ogg.Init());
        EXPECT_FALSE(ogg.Open(name, 0)) << name;
        EXPECT_GE(log.FindLineStarting(std::string("m_pOggStream->Open 0 ") + name + " FAILED: "), 0) << name;
    }
    // Pages missing: what decodes plays, and the single play still ends in
    // state 1, ready to play again.
    {
        CLogCapture log;
        COggStream ogg;
        ASSERT_TRUE(ogg.Init());
        ASSERT_TRUE(ogg.Open("STREAM_HOLES.OGG", 0));
        ASSERT_TRUE(ogg.Play(false));
        DWORD start = timeGetTime();
        while (ogg.IsPlaying() && timeGetTime() - start < 10000)
            Sleep(10);
        EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
        EXPECT_EQ(0u, log.CountLines("OggStream::Run NumFails >= 10"));
        EXPECT_TRUE(ogg.Play(false));
        EXPECT_TRUE(ogg.Stop());
    }
}

// Every page of this item meets a hole, on every pass of a looped play: the
// worker gives up after its tenth failed chunk, once, and from then on the
// stream refuses to play instead of playing its pre-fill and staying
// "playing" for ever.
TEST_F(Stream, AWorkerThatGaveUpRefusesEveryLaterPlay)
{
    const std::string gaveUp = "OggStream::Run NumFails >= 10";
    const std::string refused = "COggStream::Play: the stream's worker has ended";
    CLogCapture log;
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("STREAM_RENUMBERED.OGG", 0));
    ASSERT_TRUE(ogg.Play(true));
    DWORD start = timeGetTime();
    while (!ogg.HasGivenUp() && timeGetTime() - start < 20000)
        Sleep(10);
    ASSERT_TRUE(ogg.HasGivenUp());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ogg.GetHandle(), 5000)) << "the worker has ended";
    EXPECT_EQ(1u, log.CountLines(gaveUp));
    EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
    EXPECT_FALSE(ogg.GetStream()->IsPlaying());
    for (bool looped : {false, true, false}) {
        size_t before = log.CountLines(refused);
        EXPECT_FALSE(ogg.Play(looped)) << looped;
        EXPECT_EQ(before + 1, log.CountLines(refused)) << looped;
        EXPECT_EQ(COggStream::StateStopped, ogg.GetState()) << looped;
        EXPECT_FALSE(ogg.IsPlaying()) << looped;
    }
    // Longer than two pre-filled chunks would play: nothing started.
    Sleep(600);
    EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
    EXPECT_FALSE(ogg.GetStream()->IsPlaying());
    EXPECT_EQ(1u, log.CountLines(gaveUp));
    EXPECT_TRUE(ogg.Stop());
}

TEST_F(Stream, StopWhileTheWorkerDecodesWaitsForTheChunkAndRewinds)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("SWEEP_6S.OGG", 0));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ogg.Play(i % 2 == 0));
        // The ring drains 81920 bytes in under half a second: the worker is
        // decoding, or about to, at these moments.
        Sleep(400 + 37 * (i % 5));
        EXPECT_TRUE(ogg.Stop());
        EXPECT_EQ(COggStream::StateStopped, ogg.GetState());
        EXPECT_FALSE(ogg.GetStream()->IsPlaying());
        EXPECT_EQ(0u, ogg.GetStream()->GetWritten());
        EXPECT_EQ(0u, ogg.GetStream()->GetWriteCursor());
        EXPECT_NEAR(0.0f, ogg.GetPosition(), 0.001f);
    }
}

// Right after Play the worker fills the ring chunk after chunk. A Stop in
// that burst waits for the chunk in progress; the worker, which had already
// seen the stream playing, must not then add another chunk to the stopped
// ring (nor move the rewound source on) once Stop has let go of the lock.
TEST_F(Stream, AStopDuringTheFirstRefillsStaysStopped)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("SWEEP_6S.OGG", 0));
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(ogg.Play(i % 2 == 0));
        Sleep(i % 10);
        EXPECT_TRUE(ogg.Stop());
        // Long enough for a worker that went on to have decoded its chunk.
        Sleep(60);
        EXPECT_EQ(COggStream::StateStopped, ogg.GetState()) << i;
        EXPECT_EQ(0u, ogg.GetStream()->GetWritten()) << i;
        EXPECT_EQ(0u, ogg.GetStream()->GetWriteCursor()) << i;
        EXPECT_NEAR(0.0f, ogg.GetPosition(), 0.001f) << i;
    }
}

// The ring stops by itself too (its watchdog at an underrun) and the worker
// then goes on filling it. Stop must still leave it rewound and empty, or
// the next Play starts with what was left in it.
TEST_F(Stream, StopEmptiesARingThatStoppedByItself)
{
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open("SWEEP_6S.OGG", 0));
    for (bool looped : {true, false}) {
        ASSERT_TRUE(ogg.Play(looped));
        // As the watchdog stops it: the worker refills the stopped ring and
        // then, the ring not restarting, settles in state 1.
        ASSERT_TRUE(ogg.GetStream()->Stop());
        DWORD start = timeGetTime();
        while (ogg.IsPlaying() && timeGetTime() - start < 5000)
            Sleep(10);
        ASSERT_EQ(COggStream::StateStopped, ogg.GetState()) << looped;
        EXPECT_TRUE(ogg.Stop());
        EXPECT_EQ(0u, ogg.GetStream()->GetWritten()) << looped;
        EXPECT_EQ(0u, ogg.GetStream()->GetWriteCursor()) << looped;
        EXPECT_EQ(ogg.GetStream()->GetBufferSize(), ogg.GetStream()->GetAvailableSize()) << looped;
    }
}

TEST_F(Stream, WorkersEndWithTheirOwnersAndDoNotPileUp)
{
    int before = ThreadCount();
    for (int i = 0; i < 100; ++i) {
        HANDLE ring = nullptr, decoder = nullptr;
        {
            COggStream ogg;
            ASSERT_TRUE(ogg.Init());
            ASSERT_TRUE(ogg.Open("STREAM_2S.OGG", 0));
            ASSERT_TRUE(ogg.Play(i % 2 == 0));
            DuplicateHandle(GetCurrentProcess(), ogg.GetHandle(), GetCurrentProcess(), &decoder, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            DuplicateHandle(GetCurrentProcess(), ogg.GetStream()->GetHandle(), GetCurrentProcess(), &ring, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(decoder, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ring, 0));
        CloseHandle(decoder);
        CloseHandle(ring);
    }
    EXPECT_LE(ThreadCount(), before + 2);
}

// --------------------------------------------------------- music player ---

class Player : public Stream
{
protected:
    void SetUp() override
    {
        Stream::SetUp();
        for (int k = 0; k < 3; ++k)
            TestFiles::WriteFile("track" + std::to_string(k) + ".wav",
                                 MakeWave(Sine(300 + 200 * k, 0.3, 44100, 0.3), 1, 44100));
        TestFiles::WriteFile("ten.wav", MakeWave(Sine(500, 10.0, 22050, 0.3), 1, 22050));
    }
    void Frame(CMusicPlayer& player, float seconds = 0.04f)
    {
        m_Clock.SetTime(static_cast<float>(m_Clock.GetTime()) + seconds);
        player.Update();
    }
    CGlobalDebugTimer m_Clock;
};

TEST_F(Player, OneTrackLoopedStaysPlayingAndStopWithoutAWaitDoesNothing)
{
    CMusicPlayer player(&m_Clock);
    ASSERT_TRUE(player.AddTrack((WorkPath("track0.wav")).c_str(), 0, MusicTrackWave, 0, 100));
    EXPECT_EQ(0, player.GetTrack(0)->GetVolume()) << "a new track is silent";
    player.SetVolume(80);
    player.Play(true, false);
    for (int i = 0; i < 20; ++i)
        Frame(player);
    EXPECT_EQ(Idle, player.GetCurrentCommand());
    EXPECT_EQ(0, player.GetPlayingTrack());
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(80, player.GetTrack(0)->GetVolume());
    player.Stop(false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
}

TEST_F(Player, ThreeTracksPlayOnceEachInTurn)
{
    CMusicPlayer player(&m_Clock);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(player.AddTrack(WorkPath("track" + std::to_string(k) + ".wav").c_str(), 0, MusicTrackWave, 0, 100));
    player.Play(false, false);
    std::vector<int> order;
    DWORD start = timeGetTime();
    while (order.size() < 4 && timeGetTime() - start < 10000) {
        int playing = player.GetPlayingTrack();
        if (playing >= 0 && (order.empty() || order.back() != playing))
            order.push_back(playing);
        Frame(player);
        Sleep(10);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), order);
}

TEST_F(Player, FadesRiseOverOneSecondAndFallOverTwoBeforeTheEnd)
{
    CMusicPlayer player(&m_Clock);
    ASSERT_TRUE(player.AddTrack(WorkPath("ten.wav").c_str(), 0, MusicTrackWave, 0, 100));
    player.Play(false, true);
    CMusicTrack* track = player.GetTrack(0);
    std::vector<int> rise;
    for (int i = 0; i < 30; ++i) {
        Frame(player, 0.05f);
        rise.push_back(track->GetVolume());
    }
    // Rising through the first second, then at the player volume.
    EXPECT_GT(rise[5], 0);
    EXPECT_LT(rise[5], 100);
    EXPECT_TRUE(std::is_sorted(rise.begin(), rise.end()));
    EXPECT_EQ(100, rise.back());
    // A static sound reads position 0: it never reaches its fade-out point by
    // position, and the wait ends when it stops.
    EXPECT_EQ(WaitForFadeOutPoint, player.GetCurrentCommand());
}

TEST_F(Player, ASingleFadedPlayOfTenSecondsFadesInAndOutThenStartsTheNext)
{
    CMusicPlayer player(&m_Clock);
    ASSERT_TRUE(player.AddTrack("TONE_STEREO_10S.OGG", 0, MusicTrackOgg, 0, 100));
    CMusicTrack* track = player.GetTrack(0);
    player.Play(false, true);
    // Frames of 20 ms, the fade clock kept with the wall clock.
    std::vector<int> volumes;
    std::vector<float> positions;
    bool restarted = false;
    DWORD start = timeGetTime();
    while (timeGetTime() - start < 15000 && !restarted) {
        Sleep(20);
        Frame(player, 0.02f);
        volumes.push_back(track->GetVolume());
        positions.push_back(track->GetPosition());
        // The next track (this one again) starts: the position falls back.
        restarted = positions.size() > 1 && positions.back() < positions[positions.size() - 2] - 1.0f;
    }
    ASSERT_TRUE(restarted);
    size_t top = std::max_element(volumes.begin(), volumes.end()) - volumes.begin();
    EXPECT_EQ(100, volumes[top]);
    // In over about one second (50 frames), out over about two (100 frames),
    // starting once the position has passed 8 s.
    size_t riseEnd = std::find(volumes.begin(), volumes.end(), 100) - volumes.begin();
    EXPECT_NEAR(50.0, static_cast<double>(riseEnd), 8.0);
    size_t fallStart = riseEnd;
    while (fallStart < volumes.size() && volumes[fallStart] == 100)
        ++fallStart;
    ASSERT_LT(fallStart, volumes.size());
    EXPECT_GT(positions[fallStart - 1], 8.0f);
    size_t fallEnd = fallStart;
    while (fallEnd < volumes.size() && volumes[fallEnd] > 0)
        ++fallEnd;
    EXPECT_NEAR(100.0, static_cast<double>(fallEnd - fallStart), 10.0);
    EXPECT_TRUE(std::is_sorted(volumes.begin() + fallStart, volumes.begin() + fallEnd, std::greater<int>()));
}

TEST_F(Player, AnUrgentPushDropsTheWaitingCommands)
{
    CMusicPlayer player(&m_Clock);
    player.Push(WaitForFadeOutPoint - 5, false);
    player.Push(WaitWhilePlaying, false);
    player.Push(StopTrack, false);
    player.Push(Idle, true);
    ASSERT_EQ(1u, player.GetQueue().size());
    EXPECT_EQ(Idle, player.GetQueue()[0].code);
    EXPECT_TRUE(player.IsUrgentAtHead());
    // An earlier urgent entry stays.
    player.Push(StopTrack, true);
    EXPECT_EQ(2u, player.GetQueue().size());
    EXPECT_EQ(Idle, player.Pop());
    EXPECT_TRUE(player.IsUrgentAtHead());
    EXPECT_EQ(StopTrack, player.Pop());
    EXPECT_FALSE(player.IsUrgentAtHead());
}

TEST_F(Player, TracksThatCannotStartAdvanceWithoutAHang)
{
    CMusicPlayer player(&m_Clock);
    // Streams whose workers have ended refuse to play.
    ASSERT_TRUE(player.AddTrack("STREAM_2S.OGG", 0, MusicTrackOgg, 0, 100));
    ASSERT_TRUE(player.AddTrack("STREAM_2S.OGG", 0, MusicTrackOgg, 0, 100));
    for (int k = 0; k < 2; ++k)
        player.GetTrack(k)->m_pOggStream->Join();
    // Each Update returns, and moves on by one track.
    player.Play(false, false);
    std::vector<int> order = {player.GetCurrentTrack()};
    for (int i = 0; i < 4; ++i) {
        Frame(player);
        order.push_back(player.GetCurrentTrack());
    }
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0}), order);
}

TEST_F(Player, TheLogTellsOnceThatThereIsNoBassLibrary)
{
    CLogCapture log;
    CMusicPlayer player(&m_Clock);
    EXPECT_EQ(1u, log.CountLines("Loading bass library FAILED!"));
    EXPECT_FALSE(player.IsUsingBass());
}

TEST_F(Player, AFailedTrackLeavesNothingBehind)
{
    int before = ThreadCount();
    CMusicPlayer player(&m_Clock);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(player.AddTrack("NOT_OGG.OGG", 0, MusicTrackOgg, 0, 100));
        EXPECT_FALSE(player.AddTrack("missing.wav", 0, MusicTrackWave, 0, 100));
        EXPECT_FALSE(player.AddTrack("x", 0, 7, 0, 100));
    }
    EXPECT_EQ(0, player.GetTrackCount());
    EXPECT_LE(ThreadCount(), before + 2);
}
}  // namespace

// ------------------------------------------------------------- DirectShow ---

namespace
{
class Graph : public Stream
{
protected:
    void SetUp() override
    {
        Stream::SetUp();
        TestFiles::WriteFile("three.wav", MakeWave(Sine(700, 3.0, 44100, 0.3), 1, 44100));
        TestFiles::WriteFile("two.ogg", ResourceBytes("STREAM_2S.OGG"));
        TestFiles::WriteFile("text.mp3", "This is not a sound at all.\r\n");
        TestFiles::WriteFile("cut.ogg", ResourceBytes("STREAM_TRUNCATED.OGG"));
    }
    static bool WaitWhilePlaying(DirectShowObject& player, DWORD milliseconds)
    {
        DWORD start = timeGetTime();
        while (player.IsPlaying() && timeGetTime() - start < milliseconds)
            Sleep(10);
        return !player.IsPlaying();
    }
};

TEST_F(Graph, WaveAndOggFilesPlayIntoTheSinkForTheirDuration)
{
    struct Case
    {
        const char* file;
        float seconds;
    };
    for (const Case& c : {Case{"three.wav", 3.0f}, Case{"two.ogg", 2.0f}}) {
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(WorkPath(c.file).c_str())) << c.file;
        EXPECT_NEAR(c.seconds, player.GetDuration(), 0.05f) << c.file;
        uint64_t mark = CSink::Mark();
        DWORD start = timeGetTime();
        ASSERT_TRUE(player.Play(false));
        EXPECT_TRUE(WaitWhilePlaying(player, 10000)) << c.file;
        DWORD elapsed = timeGetTime() - start;
        // Not cut short: Wine's renderer reports the end once its last buffer
        // is handed to DirectSound, which on a busy machine was seen 120 ms
        // before the item's length had passed.
        EXPECT_GE(elapsed, static_cast<DWORD>(c.seconds * 1000 * 0.9)) << c.file;
        // Ended by itself: stopped, rewound.
        EXPECT_EQ(DirectShowObject::StateStopped, player.GetState()) << c.file;
        EXPECT_NEAR(0.0f, player.GetPosition(), 0.01f) << c.file;
        std::vector<float> left, right;
        CSink::Read(mark, &left, &right);
        // Gaps a starved mixer wrote would be counted within the stretches.
        RemoveZeroRuns(&left, &right, 48000 / 2000);
        std::vector<Segment> heard = FindSegments(left, right, 0.05f, 4800);
        size_t frames = 0;
        for (const Segment& s : heard)
            frames += s.end - s.start;
        // Wine's renderer drops what it still buffers when the graph stops at
        // the end of the media (up to about a second here): most of the item,
        // and never more than all of it, reaches the sink.
        EXPECT_GT(static_cast<double>(frames), c.seconds * 48000 * 0.5) << c.file;
        EXPECT_LT(static_cast<double>(frames), (c.seconds + 0.1) * 48000) << c.file;
        // And again from the start on the next Play.
        ASSERT_TRUE(player.Play(false));
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_TRUE(WaitWhilePlaying(player, 10000)) << c.file;
    }
}

TEST_F(Graph, ALoopedTrackPlaysOnAndStopsOnRequest)
{
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(WorkPath("two.ogg").c_str()));
    ASSERT_TRUE(player.Play(true));
    Sleep(3000);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.Stop());
    EXPECT_TRUE(player.Stop());
    EXPECT_EQ(DirectShowObject::StateStopped, player.GetState());
}

// A Play that comes while the worker stops the graph at the end of the
// media: either the new play runs and is "playing", or it was cut short
// and the graph is stopped. Never a running graph in state 1, which nobody
// would stop again and which the worker would rewind at each end for ever.
TEST_F(Graph, APlayAtTheEndOfTheMediaLeavesStateAndGraphAgreeing)
{
    TestFiles::WriteFile("short.wav", MakeWave(Sine(900, 0.4, 44100, 0.3), 1, 44100));
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(WorkPath("short.wav").c_str()));
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(player.Play(false));
        // Around the end of the item, where the worker stops the graph.
        Sleep(350 + 7 * i);
        ASSERT_TRUE(player.Play(false));
        ASSERT_TRUE(WaitWhilePlaying(player, 5000)) << i;
        EXPECT_EQ(DirectShowObject::StateStopped, player.GetState()) << i;
        float first = player.GetPosition();
        Sleep(150);
        float second = player.GetPosition();
        EXPECT_NEAR(0.0f, first, 0.01f) << i;
        EXPECT_NEAR(0.0f, second, 0.01f) << i << ": the graph runs on in state 1";
    }
}

// A graph that gives up on its media (a decoder error, as a filter reports
// it) ends the worker's loop. Nothing would then end the play: the track
// is stopped there, and later plays are refused with a line instead of
// staying "playing" for ever, so that the music player moves on.
TEST_F(Graph, AnAbortedGraphStopsAndRefusesLaterPlays)
{
    const GUID mediaEventSink = {0x56a868a2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const std::string refused = "DirectShowObject::Play: the end-of-media worker has ended";
    for (long code : {EC_ERRORABORT, EC_USERABORT}) {
        CLogCapture log;
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(WorkPath("three.wav").c_str()));
        ASSERT_TRUE(player.Play(false));
        IMediaEventSink* pSink = nullptr;
        ASSERT_TRUE(SUCCEEDED(player.GetGraph()->QueryInterface(mediaEventSink, reinterpret_cast<void**>(&pSink))));
        pSink->Notify(code, code == EC_ERRORABORT ? E_FAIL : 0, 0);
        pSink->Release();
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(player.GetHandle(), 5000)) << code;
        EXPECT_FALSE(player.IsPlaying()) << code;
        EXPECT_EQ(DirectShowObject::StateStopped, player.GetState()) << code;
        EXPECT_FALSE(player.Play(false)) << code;
        EXPECT_FALSE(player.IsPlaying()) << code;
        EXPECT_EQ(1u, log.CountLines(refused)) << code;
    }
}

TEST_F(Graph, MuteAndUnmuteRestoreTheVolume)
{
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(WorkPath("three.wav").c_str()));
    ASSERT_TRUE(player.SetVolume(60));
    player.ToggleMute();
    EXPECT_EQ(0, player.GetVolume());
    player.ToggleMute();
    EXPECT_EQ(60, player.GetVolume());
    player.ToggleMute();
    EXPECT_TRUE(player.SetVolume(30));
    player.ToggleMute();
    EXPECT_EQ(30, player.GetVolume());
}

TEST_F(Graph, FilesThatCannotBeRenderedAreRefusedWithOneLine)
{
    struct Case
    {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {WorkPath("text.mp3"), "m_pGraphBuilder->RenderFile FAILED: 80040218"},
        {WorkPath("cut.ogg"), "m_pGraphBuilder->RenderFile FAILED: 80040218"},
        {WorkPath("missing.wav"), "m_pGraphBuilder->RenderFile FAILED: 80070002"},
        {WorkPath(std::string(300, 'x') + ".wav"), "DirectShowObject::Open: the path is longer than 260 characters"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        EXPECT_FALSE(player.Open(c.path.c_str())) << c.path;
        EXPECT_EQ(0, log.FindLineStarting(c.line)) << c.path;
        EXPECT_EQ(1u, log.GetLines().size()) << c.path;
    }
}

TEST_F(Graph, WorkersOfTheRingAndTheGraphEndWithTheirOwners)
{
    int before = ThreadCount();
    for (int i = 0; i < 100; ++i) {
        HANDLE ring = nullptr, graph = nullptr;
        {
            DirectSoundStream stream;
            ASSERT_TRUE(stream.Create(g_pDS, Pcm16(2, 44100)));
            ASSERT_TRUE(stream.AddSilence());
            ASSERT_TRUE(stream.Play());
            DirectShowObject player;
            ASSERT_TRUE(player.Init());
            ASSERT_TRUE(player.Open(WorkPath("three.wav").c_str()));
            ASSERT_TRUE(player.Play(i % 2 == 0));
            DuplicateHandle(GetCurrentProcess(), stream.GetHandle(), GetCurrentProcess(), &ring, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            DuplicateHandle(GetCurrentProcess(), player.GetHandle(), GetCurrentProcess(), &graph, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ring, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(graph, 0));
        CloseHandle(ring);
        CloseHandle(graph);
    }
    // The graph's own threads may take a moment to wind down.
    int after = ThreadCount();
    for (int i = 0; i < 50 && after > before + 4; ++i) {
        Sleep(100);
        after = ThreadCount();
    }
    EXPECT_LE(after, before + 4);
}

TEST_F(Graph, APlaylistPlaysItsOggEntryStreamedAndItsWaveEntryThroughDirectShow)
{
    TestFiles::WriteFile("short.wav", MakeWave(Sine(900, 0.5, 44100, 0.3), 1, 44100));
    TestFiles::WriteFile("list.m3u", "#EXTM3U\r\ntwo.ogg\r\nshort.wav\r\n");
    CGlobalDebugTimer clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddPlaylist(WorkPath("list.m3u").c_str(), 0, 100));
    ASSERT_EQ(2, player.GetTrackCount());
    EXPECT_TRUE(player.GetTrack(0)->m_pOggStream != nullptr);
    EXPECT_TRUE(player.GetTrack(1)->m_pDirectShow != nullptr);
    player.Play(false, false);
    std::vector<int> order;
    DWORD start = timeGetTime();
    while (order.size() < 3 && timeGetTime() - start < 15000) {
        int playing = player.GetPlayingTrack();
        if (playing >= 0 && (order.empty() || order.back() != playing))
            order.push_back(playing);
        player.Update();
        Sleep(20);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 0}), order);
}
}  // namespace
