// Figures of the woodland in the program, each against a baseline of the same
// run:
// - the frame's own CPU time (the whole frame, the frame's Render and Present,
//   less the time spent inside device calls, timed in the counting proxy);
// - frames per second against a bare loop replaying the frame's recorded
//   device calls with the same buffers, textures and states;
// - the start of LoadScene to the first frame against parsing both loaded
//   packs and creating every one of their images as a texture with D3DX;
// - the peak working set at the first frame, less a bare device program's,
//   against the bytes of the packs loaded (both as processes of their own);
// and the process's start to its first frame, and the frame time at quality
// 1 and 3.
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "BenchSupport/PackBaseline.h"
#include "Engine/Material.h"
#include "TestSupport/ChildProgram.h"
#include "app/WoodlandHarness.h"

namespace
{
const int Frames = 40;
const char* const BenchCamera = "Camera02_30_04";

struct TFrameTimes
{
    double frame = 0.0;    // seconds per frame, Render and Present
    double own = 0.0;      // of which outside device calls
    double replay = 0.0;   // the recorded calls replayed and presented
};

// Frames of the harness's product from the camera, after a few that settle
// the queue and the driver's caches.
TFrameTimes TimeFrames(CWoodlandHarness& harness, bool bReplay)
{
    TFrameTimes times;
    CD3DCountingDevice* pCounting = harness.GetCountingDevice();
    IDirect3DDevice9* pDevice = harness.GetRealDevice();
    if (!harness.UseCamera(BenchCamera))
        return times;
    for (int i = 0; i < 5; ++i)
    {
        harness.DrawFrame();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
    }

    pCounting->ResetTiming();
    pCounting->SetTiming(true);
    const double start = Bench::Now();
    for (int i = 0; i < Frames; ++i)
    {
        harness.DrawFrame();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const double elapsed = Bench::Now() - start;
    pCounting->SetTiming(false);
    times.frame = elapsed / Frames;
    times.own = (elapsed - pCounting->GetSecondsInCalls()) / Frames;

    if (bReplay)
    {
        pCounting->StartRecording();
        harness.DrawFrame();
        pCounting->StopRecording();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < 5; ++i)
        {
            pCounting->Replay(pDevice);
            pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        }
        const double replayStart = Bench::Now();
        for (int i = 0; i < Frames; ++i)
        {
            pCounting->Replay(pDevice);
            pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        }
        times.replay = (Bench::Now() - replayStart) / Frames;
        Bench::PrintFigure("Recorded device calls per frame", static_cast<double>(pCounting->GetRecordedCount()), "");
    }
    return times;
}

// What a start program wrote ("name<TAB>value" lines); empty when it failed.
std::map<std::string, double> StartRun(const std::string& arguments)
{
    const std::string out = "woodland-start.txt";
    DeleteFileA(out.c_str());
    DeleteFileA((out + ".trace").c_str());
    const TChildResult result =
        RunChildProgram(GetSiblingProgramPath("helpers\\WoodlandStartProgram.exe"), arguments + " --out=" + out, "",
                        300000);
    if (!result.bFinished || result.exitCode != 0)
        return {};
    return Bench::ReadFigures(out);
}
// The working set along the woodland's start, as its start program traced it:
// where the load's memory goes, step by step.
void PrintLoadSteps()
{
    FILE* pFile = fopen("woodland-steps.txt", "r");
    if (!pFile)
        return;
    std::printf("Working set along LoadScene (seconds from its start):\n");
    char line[256];
    while (fgets(line, sizeof(line), pFile))
        std::printf("  %s", line);
    fclose(pFile);
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(CWoodlandHarness::Width, CWoodlandHarness::Height);
    if (!pDevice)
    {
        std::printf("WoodlandBench: no Direct3D device, no figures\n");
        return 0;
    }

    // The first load of the packs' bytes goes to the baseline, so that the
    // woodland's load does not gain from it.
    const double bare = Bench::TimeParseAndCreateTextures(pDevice, "tarnholm.SSS") +
                        Bench::TimeParseAndCreateTextures(pDevice, "Skybox2048.sss");
    std::map<int, TFrameTimes> frames;
    {
        CWoodlandHarness harness;
        const double start = Bench::Now();
        harness.Create(pDevice, 3);
        harness.UseCamera(BenchCamera);
        harness.DrawFrame();
        harness.GetCountingDevice()->Present(nullptr, nullptr, nullptr, nullptr);
        const double toFirstFrame = Bench::Now() - start;
        Bench::PrintFigure("Woodland set-up and load to the first frame", toFirstFrame * 1000.0, "ms");
        Bench::PrintFigure("Parsing both packs and creating every image", bare * 1000.0, "ms");
        if (bare > 0.0)
            Bench::PrintRatio("Load to first frame vs parse and textures", toFirstFrame, bare, "<= 1.5");
        frames[3] = TimeFrames(harness, true);
    }
    Material::EnableBumpMaps();
    {
        CWoodlandHarness harness;
        harness.Create(pDevice, 1);
        frames[1] = TimeFrames(harness, false);
    }

    const TFrameTimes& q3 = frames[3];
    Bench::PrintFigure("Frame time at quality 3, 1280x720", q3.frame * 1000.0, "ms");
    Bench::PrintFigure("Frame time at quality 1, 1280x720", frames[1].frame * 1000.0, "ms");
    Bench::PrintFigure("Own CPU time per frame outside device calls", q3.own * 1000.0, "ms");
    Bench::PrintRatio("Own CPU time per frame vs 4 ms", q3.own, 0.004, "<= 1.00");
    Bench::PrintFigure("Replayed frame time", q3.replay * 1000.0, "ms");
    if (q3.frame > 0.0)
        Bench::PrintRatio("Woodland frames per second vs the replay's", q3.replay, q3.frame, ">= 0.8");
    Bench::ReleaseDevice();

    // Processes of their own: the product as it starts, and a bare device.
    const std::map<std::string, double> woodland = StartRun("woodland --quality=3");
    MoveFileExA("woodland-start.txt.trace", "woodland-steps.txt", MOVEFILE_REPLACE_EXISTING);
    const std::map<std::string, double> device = StartRun("bare");
    if (woodland.count("start") && device.count("peak"))
    {
        Bench::PrintFigure("Process start to first frame (quality 3)", woodland.at("start") * 1000.0, "ms");
        Bench::PrintFigure("Process start to first frame, bare device", device.at("start") * 1000.0, "ms");
        Bench::PrintFigure("LoadScene to first frame in the program", woodland.at("load") * 1000.0, "ms");
        const double extra = woodland.at("peak") - device.at("peak");
        Bench::PrintFigure("Peak working set at the first frame", woodland.at("peak") / 1048576.0, "MB");
        Bench::PrintFigure("Peak working set of a bare device program", device.at("peak") / 1048576.0, "MB");
        Bench::PrintFigure("Scene packs loaded", woodland.at("packs") / 1048576.0, "MB");
        Bench::PrintRatio("Peak working set less a bare device's vs packs loaded", extra, woodland.at("packs"),
                          "<= 2.0");
        PrintLoadSteps();
    }
    else
    {
        std::printf("WoodlandBench: a start program failed, no start and memory figures\n");
    }
    return 0;
}
