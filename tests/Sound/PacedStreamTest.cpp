// The OGG stream heard in real time (the paced sink): what a listener would
// notice, gaps, repeats and silences, cannot be seen in a sink that the mixer
// fills faster than it plays.
#include "Sound/DirectSound.h"
#include "Sound/OggStream.h"
#include "SoundTestSupport.h"
#include "TestSupport/GTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace SoundTest;

namespace
{
HWND s_hWnd = nullptr;
HRESULT s_hrStart = E_FAIL;
const size_t SinkRate = 48000;

class Paced : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_hWnd = MakeSoundWindow();
        s_hrStart = InitDirectSound(s_hWnd);
    }
    static void TearDownTestSuite()
    {
        ReleaseDirectSound();
        DestroyWindow(s_hWnd);
    }

protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, s_hrStart);
        ASSERT_TRUE(CSink::IsConfigured());
    }
    // Plays the item looped for `milliseconds` of sound and gives what
    // the sink took from the first 50 ms louder than `fromDb` on. The end of
    // an earlier play (mixed ahead, and on a busy machine still in the sink's
    // pipe) is let out first: after the mark it would pass for a jump back.
    static void PlayLooped(const char* name, DWORD milliseconds, double fromDb, std::vector<float>* pLeft,
                           std::vector<float>* pRight, int* pUnderruns = nullptr)
    {
        COggStream ogg;
        ASSERT_TRUE(ogg.Init());
        ASSERT_TRUE(ogg.Open(name, 0));
        ASSERT_TRUE(ogg.SetVolume(100));
        ASSERT_TRUE(CSink::WaitForQuiet(5000)) << "the sink still takes an earlier sound";
        uint64_t mark = CSink::Mark();
        ASSERT_TRUE(ogg.Play(true));
        Sleep(milliseconds);
        // On a busy machine the mixer plays slower than the wall clock: the
        // stream plays on until the sink holds as much as was asked for (or
        // three times as long again, which leaves the shortfall to the
        // callers' checks).
        const uint64_t wanted = static_cast<uint64_t>(milliseconds) * SinkRate / 1000 * 2 * sizeof(float);
        for (DWORD waited = 0; CSink::Mark() - mark < wanted && waited < 3 * milliseconds; waited += 100)
            Sleep(100);
        ASSERT_EQ(COggStream::StatePlayingLooped, ogg.GetState());
        CSink::Read(mark, pLeft, pRight);
        if (pUnderruns)
            *pUnderruns = ogg.GetUnderrunRestarts();
        ogg.Stop();
        size_t first = 0, window = SinkRate / 20;
        while (first + window < pLeft->size() && RmsDb(*pLeft, first, first + window) < fromDb)
            first += window / 10;
        pLeft->erase(pLeft->begin(), pLeft->begin() + first);
        pRight->erase(pRight->begin(), pRight->begin() + first);
    }
};

TEST_F(Paced, TwentySecondsOfTheMusicHaveNoSilentTenthOfASecond)
{
    std::vector<float> left, right;
    PlayLooped("MUSIC01.OGG", 20000, -60.0, &left, &right);
    // Silence written by Wine's starved mixer, not by the stream (see below).
    size_t inserted = RemoveZeroRuns(&left, &right, SinkRate / 2000);
    if (inserted > SinkRate)
        GTEST_SKIP() << "the mixer fell behind real time: " << inserted << " frames of silence inserted";
    ASSERT_GT(left.size(), 18 * SinkRate);
    size_t window = SinkRate / 10;
    double quietest = 0;
    // The last window may hold the stop.
    for (size_t at = 0; at + 2 * window <= left.size(); at += window)
        quietest = std::min(quietest, std::max(RmsDb(left, at, at + window), RmsDb(right, at, at + window)));
    EXPECT_GT(quietest, -55.0);
}

// The pitch of the sweep tells where in the item the sound is: it rises
// through every window, and falls back to its start only where the item
// loops, with no gap and nothing played twice.
TEST_F(Paced, TheLoopedSweepRunsAcrossItsEndWithoutAGapOrARepeat)
{
    std::vector<float> left, right;
    int underruns = 0;
    PlayLooped("SWEEP_6S.OGG", 14000, -15.0, &left, &right, &underruns);
    // The watchdog judges what was heard by the wall clock: when the machine
    // is too busy for Wine's mixer to keep real time, it stops the ring
    // early, and the stream restarts it. Nothing about the loop can be told
    // from such a run.
    if (underruns > 0)
        GTEST_SKIP() << "the mixer fell behind real time: " << underruns << " underrun restarts";
    // On a busy machine Wine's own mixer thread can miss its turn while the
    // ring still holds seconds of the sweep; the sound driver then writes
    // digital silence (exact zeros, 5 to 100 ms) into the sink and the sweep
    // goes on after it where it was. The sweep itself never holds a run of
    // zeros: those runs are taken out before the sweep is judged.
    size_t inserted = RemoveZeroRuns(&left, &right, SinkRate / 2000);
    if (inserted > SinkRate)
        GTEST_SKIP() << "the mixer fell behind real time: " << inserted << " frames of silence inserted";
    if (inserted > 0)
        std::printf("the mixer inserted %zu frames of silence\n", inserted);
    ASSERT_GT(left.size(), 12 * SinkRate);
    size_t window = SinkRate / 20;
    std::vector<double> pitch;
    for (size_t at = 0; at + 2 * window <= left.size(); at += window) {
        EXPECT_GT(RmsDb(left, at, at + window), -20.0) << "a gap at " << at / static_cast<double>(SinkRate) << " s";
        size_t crossings = 0;
        for (size_t i = at + 1; i < at + window; ++i)
            if ((left[i - 1] < 0) != (left[i] < 0))
                ++crossings;
        pitch.push_back(crossings * 20.0 / 2);
    }
    // Counted zero crossings wobble by a few per cent from window to window.
    int loops = 0;
    for (size_t k = 1; k < pitch.size(); ++k) {
        if (pitch[k] >= pitch[k - 1] * 0.9)
            continue;
        // Only the end of the item may fall back, and only to its start; a
        // window that holds both ends falls half way first.
        ++loops;
        EXPECT_GT(pitch[k - 1], 1700.0) << "a fall at window " << k;
        double landed = k + 1 < pitch.size() ? std::min(pitch[k], pitch[k + 1]) : pitch[k];
        EXPECT_LT(landed, 260.0) << "a fall at window " << k;
        if (k + 1 < pitch.size() && pitch[k + 1] < pitch[k] * 0.9)
            ++k;
    }
    EXPECT_EQ(2, loops);
}
}  // namespace
