/*
 * Helpers for the sound tests. MakeWave and Sine build PCM WAVE items, and ResourceBytes and
 * WorkPath reach the bundled items and the written ones. CSink reads back what the mixer wrote to
 * the file named by TARNHOLM_SOUND_SINK, which the code treats as 48000 Hz frames of two 4-byte
 * floats, left then right. Mark takes the sink's size before a sound plays; Read waits for the
 * sink to grow and splits what followed the mark into two channels. RemoveZeroRuns, FindSegments
 * and RmsDb then measure those channels.
 */
#include "SoundTestSupport.h"

#include "Utils/Win32File.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SoundTest
{
// samples holds every channel's values interleaved. One second of mono at 44100 Hz gives 88200
// data bytes and a RIFF size of 36 + 88200.
std::string MakeWave(const std::vector<int16_t>& samples, int channels, int rate)
{
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>(v >> 8));
    };
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out += "RIFF";
    u32(4 + 8 + 16 + 8 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out += "data";
    u32(data);
    for (int16_t s : samples)
        u16(static_cast<uint16_t>(s));
    return out;
}

std::vector<int16_t> Sine(double hz, double seconds, int rate, double level)
{
    // The count is seconds · rate, rounded, so 0.05 s at 44100 Hz gives 2205 samples; level scales
    // the full-scale value 32767.
    std::vector<int16_t> s(static_cast<size_t>(seconds * rate + 0.5));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(level * 32767 * std::sin(2 * 3.14159265358979 * hz * i / rate)));
    return s;
}

std::string ResourceBytes(const char* name)
{
    // Looks up resources of type 10, RT_RCDATA, in the test program itself; gives an empty string
    // when any step fails.
    HRSRC hInfo = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    HGLOBAL hData = hInfo ? LoadResource(nullptr, hInfo) : nullptr;
    const char* p = hData ? static_cast<const char*>(LockResource(hData)) : nullptr;
    return p ? std::string(p, SizeofResource(nullptr, hInfo)) : std::string();
}

std::string WorkPath(const std::string& name)
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return std::string(folder) + "\\" + name;
}

std::vector<Shipped> ShippedSounds()
{
    // Twenty-one entries, each a name, a channel count and a flag; only the ambient item is
    // stereo.
    std::vector<Shipped> all = {{"ambient01.ogg", 2, false}, {"river_flow_mono.ogg", 1, true}};
    for (int k = 1; k <= 4; ++k)
        all.push_back({"woodpecker0" + std::to_string(k) + ".ogg", 1, true});
    all.push_back({"cuckoo01.ogg", 1, true});
    for (int k = 1; k <= 8; ++k)
        all.push_back({"bird_" + std::to_string(k) + ".ogg", 1, true});
    for (int k = 1; k <= 6; ++k)
        all.push_back({"cricket_" + std::to_string(k) + ".ogg", 1, true});
    return all;
}

HWND MakeSoundWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TarnholmSoundTests";
    // On a second call the class is already registered. RegisterClassA then fails, but
    // CreateWindowA still uses the existing class.
    RegisterClassA(&wc);
    return CreateWindowA("TarnholmSoundTests", "Sound", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

namespace
{
std::string SinkPath()
{
    char path[1024] = {};
    DWORD n = GetEnvironmentVariableA("TARNHOLM_SOUND_SINK", path, sizeof path);
    // A result of 0 means the variable is unset; a result of at least the buffer size means it did
    // not fit.
    if (n == 0 || n >= sizeof path)
        return std::string();
    // A Unix path: seen from Windows through drive Z.
    return std::string("Z:") + path;
}

int64_t SinkSize()
{
    CWin32File file;
    return file.OpenRead(SinkPath().c_str()) ? file.GetSize() : 0;
}
}  // namespace

bool CSink::IsConfigured()
{
    return !SinkPath().empty();
}

uint64_t CSink::Mark()
{
    return static_cast<uint64_t>(SinkSize());
}

bool CSink::WaitForQuiet(DWORD milliseconds)
{
    // A tenth of a second at 48000 Hz in 8-byte frames: 4800 · 8 = 38400 bytes.
    const int64_t tenth = 48000 / 10 * 8;
    DWORD start = GetTickCount();
    do
    {
        CWin32File file;
        int64_t size = file.OpenRead(SinkPath().c_str()) ? file.GetSize() : 0;
        // Nothing reached the sink yet: nothing can still be on its way.
        int64_t n = std::min(size, tenth) / 8 * 8;
        if (n == 0)
            return true;
        // The tail is read as n / 4 floats with both channels interleaved, and counts as quiet
        // when its RMS is below −60 dB.
        std::vector<float> tail(static_cast<size_t>(n / 4));
        if (file.Seek(size - n) && file.Read(tail.data(), static_cast<uint32_t>(n)) == n &&
            RmsDb(tail, 0, tail.size()) < -60)
            return true;
        // Polls every 20 ms until the sink is quiet or the time is up.
        Sleep(20);
    } while (GetTickCount() - start < milliseconds);
    return false;
}

void CSink::Read(uint64_t mark, std::vector<float>* pLeft, std::vector<float>* pRight)
{
    // The mixer runs ahead of real time; once the sink has grown by a good
    // stretch of silence after the sound, everything played is in it.
    int64_t size = SinkSize();
    for (int i = 0; i < 100; ++i)
    {
        Sleep(20);
        int64_t now = SinkSize();
        // 48000 · 8 / 4 = 96000 bytes is a quarter second of frames. At least six polls are made,
        // and at most 100 of 20 ms each, about two seconds.
        if (now - size > 48000 * 8 / 4 && i >= 5)  // a quarter second of frames
            break;
    }
    CWin32File file;
    pLeft->clear();
    pRight->clear();
    if (!file.OpenRead(SinkPath().c_str()) || !file.Seek(static_cast<int64_t>(mark)))
        return;
    std::string bytes;
    int64_t size2 = file.GetSize() - static_cast<int64_t>(mark);
    if (size2 <= 0)
        return;
    bytes.resize(static_cast<size_t>(size2));
    bytes.resize(file.Read(&bytes[0], static_cast<uint32_t>(bytes.size())));
    // A trailing partial frame is dropped.
    size_t frames = bytes.size() / 8;
    pLeft->resize(frames);
    pRight->resize(frames);
    for (size_t i = 0; i < frames; ++i)
    {
        std::memcpy(&(*pLeft)[i], bytes.data() + i * 8, 4);
        std::memcpy(&(*pRight)[i], bytes.data() + i * 8 + 4, 4);
    }
}

// Takes out every run of at least `minimum` frames that are exactly zero on
// both channels; gives the number of frames taken out.
size_t RemoveZeroRuns(std::vector<float>* pLeft, std::vector<float>* pRight, size_t minimum)
{
    std::vector<float> left, right;
    size_t removed = 0, i = 0, n = pLeft->size();
    // With minimum 3, frames 1,0,0,0,2,0,0,3 (the same on both channels) lose the run of three and
    // keep the run of two, giving 1,2,0,0,3 and returning 3. A short zero run, or a single
    // non-zero frame, is copied as it stands.
    while (i < n) {
        size_t run = 0;
        while (i + run < n && (*pLeft)[i + run] == 0.0f && (*pRight)[i + run] == 0.0f)
            ++run;
        if (run >= minimum) {
            removed += run;
            i += run;
            continue;
        }
        for (size_t k = i; k < i + std::max<size_t>(run, 1); ++k) {
            left.push_back((*pLeft)[k]);
            right.push_back((*pRight)[k]);
        }
        i += std::max<size_t>(run, 1);
    }
    pLeft->swap(left);
    pRight->swap(right);
    return removed;
}

std::vector<Segment> FindSegments(const std::vector<float>& left, const std::vector<float>& right, float threshold,
                                  size_t gapFrames)
{
    std::vector<Segment> out;
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (std::fabs(left[i]) <= threshold && std::fabs(right[i]) <= threshold)
            continue;
        // A loud frame joins the last segment when it lies within gapFrames of that segment's end.
        // With a gap of 2, loud frames 3, 4 and 7 make [3, 8), and frame 11 starts a new [11, 12).
        if (!out.empty() && i - out.back().end <= gapFrames)
            out.back().end = i + 1;
        else
            out.push_back({i, i + 1});
    }
    return out;
}

double RmsDb(const std::vector<float>& s, size_t start, size_t end)
{
    end = std::min(end, s.size());
    if (end <= start)
        return -200;
    double sum = 0;
    for (size_t i = start; i < end; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    // The mean square is floored at 1e-20, which gives −200 dB, the same value as an empty range;
    // a full-scale sine gives about −3 dB.
    return 10 * std::log10(std::max(sum / (end - start), 1e-20));
}
}  // namespace SoundTest
