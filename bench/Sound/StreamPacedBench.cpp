// The streaming figures, heard in real time (run with the paced sink): the
// CPU the OGG worker and the ring's watchdog take over 60 s of the built-in
// music against a bare ov_read decode of the same audio, silences and
// underruns in those 60 s, how late the watchdog stops a single play (against
// its own 50 ms period as this machine keeps it), and how long destroying a
// playing stream or graph takes (against destroying one that never played).
#include "BenchSupport/Bench.h"
#include "Sound/DirectShowObject.h"
#include "Sound/DirectSound.h"
#include "Sound/OggSoundRead.h"
#include "Sound/OggStream.h"
#include "Sound/SoundTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
double ThreadSeconds(HANDLE hThread)
{
    FILETIME created, ended, kernel, user;
    if (!hThread || !GetThreadTimes(hThread, &created, &ended, &kernel, &user))
        return 0;
    auto seconds = [](const FILETIME& f) {
        return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Seconds of this thread's CPU to decode `bytes` of PCM from the item with
// vorbisfile alone, 4096 bytes per call (as the reader asks for them).
double BareDecodeSeconds(const char* name, DWORD bytes)
{
    std::string item = SoundTest::ResourceBytes(name);
    COggSoundRead::CMemorySource source;
    source.pData = reinterpret_cast<const BYTE*>(item.data());
    source.size = item.size();
    OggVorbis_File vf;
    if (item.empty() || ov_open_callbacks(&source, &vf, nullptr, 0, COggSoundRead::s_MemoryCallbacks) < 0)
        return 0;
    std::vector<char> buffer(4096);
    double before = ThreadSeconds(GetCurrentThread());
    int section = 0;
    for (DWORD done = 0; done < bytes;) {
        long got = ov_read(&vf, buffer.data(), 4096, 0, 2, 1, &section);
        if (got <= 0)
            break;
        done += static_cast<DWORD>(got);
    }
    double seconds = ThreadSeconds(GetCurrentThread()) - before;
    ov_clear(&vf);
    return seconds;
}

void MusicFigures()
{
    const DWORD playMs = 60000;
    COggSoundRead reader;
    if (FAILED(reader.Open(0, "MUSIC01.OGG"))) {
        std::printf("MUSIC01.OGG cannot be opened\n");
        return;
    }
    DWORD bytes = reader.GetFormat().nAvgBytesPerSec * (playMs / 1000);
    reader.Close();
    // Baseline: a bare decode of the same 60 s on this thread.
    double bare = BareDecodeSeconds("MUSIC01.OGG", bytes);

    COggStream ogg;
    if (!ogg.Init() || !ogg.Open("MUSIC01.OGG", 0)) {
        std::printf("the stream cannot be opened\n");
        return;
    }
    ogg.SetVolume(100);
    uint64_t mark = SoundTest::CSink::Mark();
    ogg.Play(true);
    Sleep(playMs);
    double worker = ThreadSeconds(ogg.GetHandle()) + ThreadSeconds(ogg.GetStream()->GetHandle());
    int restarts = ogg.GetUnderrunRestarts();
    ogg.Stop();
    std::vector<float> left, right;
    SoundTest::CSink::Read(mark, &left, &right);
    // From the first sound on; the last window may hold the stop.
    size_t first = 0, window = 4800;
    while (first + window < left.size() && SoundTest::RmsDb(left, first, first + window) < -60)
        first += window / 10;
    int silent = 0;
    for (size_t at = first; at + 2 * window <= left.size(); at += window)
        if (std::max(SoundTest::RmsDb(left, at, at + window), SoundTest::RmsDb(right, at, at + window)) <= -50)
            ++silent;
    Bench::PrintFigure("OGG worker and watchdog, share of one core", 100.0 * worker / (playMs / 1000.0), "%");
    Bench::PrintRatio("OGG worker and watchdog CPU against a bare decode", worker, bare, "<= 1.3");
    Bench::PrintFigure("audio in the sink over 60 s", static_cast<double>(left.size() - first) / 48000, "s");
    Bench::PrintFigure("silent 100 ms windows in 60 s", silent, "(target 0)");
    Bench::PrintFigure("underrun restarts in 60 s", restarts, "(target 0)");
}

void WatchdogFigures()
{
    COggStream ogg;
    if (!ogg.Init() || !ogg.Open("STREAM_2S.OGG", 0))
        return;
    // Baseline: the watchdog's 50 ms period as this machine keeps it.
    HANDLE hTimer = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    double period = 0;
    for (int i = 0; i < 20; ++i) {
        double start = Bench::Now();
        WaitForSingleObject(hTimer, 50);
        period += (Bench::Now() - start) / 20;
    }
    CloseHandle(hTimer);
    // Everything written: the 2 s item and 0.1 s of silence.
    const double written = 2.1;
    double sum = 0, worst = 0;
    for (int i = 0; i < 20; ++i) {
        double start = Bench::Now();
        ogg.Play(false);
        while (ogg.GetStream()->IsPlaying() || ogg.GetState() == COggStream::StatePlayingOnce)
            Sleep(1);
        double late = Bench::Now() - start - written;
        sum += late;
        worst = std::max(worst, late);
        while (ogg.IsPlaying())
            Sleep(5);
    }
    Bench::PrintFigure("watchdog stop after the last byte heard, mean", 1000 * sum / 20, "ms (target <= 60)");
    Bench::PrintFigure("watchdog stop after the last byte heard, max", 1000 * worst, "ms (target <= 60)");
    Bench::PrintRatio("watchdog stop late, mean, against its period", sum / 20, period, "");
    Bench::PrintRatio("watchdog stop late, max, against its period", worst, period, "");
}

// The longest of 100 destructions of an object made by `make`, played (or
// not) and given 20 ms to get going.
template <class T>
double WorstDestruction(const std::function<T*()>& make, bool play)
{
    double worst = 0;
    for (int i = 0; i < 100; ++i) {
        T* object = make();
        if (object && play)
            object->Play(true);
        Sleep(20);
        double start = Bench::Now();
        delete object;
        worst = std::max(worst, Bench::Now() - start);
    }
    return worst;
}

void DestructionFigures()
{
    std::function<COggStream*()> makeOgg = [] {
        COggStream* ogg = new COggStream();
        if (!ogg->Init() || !ogg->Open("STREAM_2S.OGG", 0)) {
            delete ogg;
            return static_cast<COggStream*>(nullptr);
        }
        return ogg;
    };
    std::function<DirectShowObject*()> makeGraph = [] {
        DirectShowObject* graph = new DirectShowObject();
        if (!graph->Init() || !graph->Open(SoundTest::WorkPath("bench.wav").c_str())) {
            delete graph;
            return static_cast<DirectShowObject*>(nullptr);
        }
        return graph;
    };
    // Baselines: the same objects opened and never played.
    double idleOgg = WorstDestruction(makeOgg, false);
    double worstOgg = WorstDestruction(makeOgg, true);
    double idleGraph = WorstDestruction(makeGraph, false);
    double worstGraph = WorstDestruction(makeGraph, true);
    Bench::PrintFigure("destroying a playing COggStream, max of 100", 1000 * worstOgg, "ms (target <= 100)");
    Bench::PrintRatio("destroying a playing COggStream, against an idle one", worstOgg, idleOgg, "");
    Bench::PrintFigure("destroying a playing DirectShowObject, max of 100", 1000 * worstGraph, "ms (target <= 250)");
    Bench::PrintRatio("destroying a playing DirectShowObject, against an idle one", worstGraph, idleGraph, "");
}
}  // namespace

int main()
{
    HWND hWnd = SoundTest::MakeSoundWindow();
    if (FAILED(InitDirectSound(hWnd))) {
        std::printf("no DirectSound\n");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string wave = SoundTest::MakeWave(SoundTest::Sine(500, 3.0, 44100, 0.3), 1, 44100);
    HANDLE h = CreateFileA("bench.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    WriteFile(h, wave.data(), static_cast<DWORD>(wave.size()), &wrote, nullptr);
    CloseHandle(h);
    MusicFigures();
    WatchdogFigures();
    DestructionFigures();
    CoUninitialize();
    ReleaseDirectSound();
    DestroyWindow(hWnd);
    return 0;
}
