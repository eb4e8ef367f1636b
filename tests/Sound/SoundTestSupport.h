// Helpers of the sound tests: WAVE items made in memory, resource bytes,
// the test program's sound sink and the measures taken on what reached it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SoundTest
{
// A RIFF/WAVE item of 16-bit PCM.
std::string MakeWave(const std::vector<int16_t>& samples, int channels, int rate);
// A sine of `hz` at `level` (full scale 1), `seconds` long, mono.
std::vector<int16_t> Sine(double hz, double seconds, int rate, double level);
// The bytes of an RCDATA item of this program ("" when there is none).
std::string ResourceBytes(const char* name);
// A full Windows path (Z:\...) to `name` in the test's working folder.
std::string WorkPath(const std::string& name);

// The woodland's 21 sounds as it creates them: the ambience stereo and not
// positioned, everything else mono and positioned.
struct Shipped
{
    std::string name;
    int channels;
    bool is3D;
};
std::vector<Shipped> ShippedSounds();
// A small hidden window for DirectSound's cooperative level.
HWND MakeSoundWindow();

// The program's sound sink: 32-bit float stereo at 48 kHz, filled by the
// default sound device (as fast as it is mixed, not in real time).
class CSink
{
public:
    static bool IsConfigured();
    // Bytes in the sink now; a later Read(from) gives what came after.
    static uint64_t Mark();
    // Waits (up to `milliseconds`) until the last tenth of a second that
    // reached the sink is silent, so that what an earlier play left in the
    // mixer and the sink's pipe is out before a mark; false on time-out.
    static bool WaitForQuiet(DWORD milliseconds);
    // Waits until the mixer has written what was played, then reads the
    // frames after the mark: left and right.
    static void Read(uint64_t mark, std::vector<float>* pLeft, std::vector<float>* pRight);
};

// A stretch of sound in the sink: [start, end) in frames.
struct Segment
{
    size_t start;
    size_t end;
};
// Stretches louder than `threshold`, joined across quiet gaps shorter than
// `gapFrames`.
std::vector<Segment> FindSegments(const std::vector<float>& left, const std::vector<float>& right, float threshold,
                                  size_t gapFrames);
double RmsDb(const std::vector<float>& s, size_t start, size_t end);
// Takes out every run of at least `minimum` frames that are exactly zero on
// both channels: the digital silence a starved mixer writes into the sink on
// a busy machine (no item the tests play holds such a run). Gives the number
// of frames taken out.
size_t RemoveZeroRuns(std::vector<float>* pLeft, std::vector<float>* pRight, size_t minimum);
}  // namespace SoundTest
