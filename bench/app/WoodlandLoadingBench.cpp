// Figures of the loading screen and the help overlay over the woodland as the
// program loads and draws it at 1280x720, each against a baseline of the same
// run:
//   - the woodland's load (the frame's device set-up, with the loading screen
//     laid out on the device's window) against the same load whose loading
//     screen counts its steps and draws nothing (target <= 1.05);
//   - a woodland frame with every help line shown against the same frame
//     without them (target <= 1.05).
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "D3DApplication/OnScreenMessages.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/Timer.h"
#include "app/WoodlandHarness.h"

namespace
{
// Loads are seconds long: a few rounds of each, taken in turn.
const int LoadRounds = 3;
const int FrameRounds = 5;
const int Frames = 8;
const char* const BenchCamera = "Camera02_30_04";
// Seconds after F1 when every line of the list is fully shown (the last of
// about a dozen starts 1.2 s in and fades in for 0.25 s; the first leaves
// after 7 s).
const float FullListSeconds = 2.5f;

struct TLoadFigures
{
    double seconds = 0.0;
    double inLoadingScreen = 0.0;
    unsigned presents = 0;
};

TLoadFigures TimeLoad(IDirect3DDevice9* pDevice, bool bDrawLoadingScreen)
{
    TLoadFigures figures;
    CWoodlandHarness harness;
    CWoodlandHarness::TLoad load;
    load.bOnDeviceWindow = true;
    load.bDrawLoadingScreen = bDrawLoadingScreen;
    const double start = Bench::Now();
    if (!harness.Create(pDevice, 3, load))
        return figures;
    figures.seconds = Bench::Now() - start;
    figures.presents = harness.GetCountingDevice()->GetCount(ED3DCall::Present);
    figures.inLoadingScreen = harness.App().m_dLoadingScreenSeconds;
    return figures;
}

void Loads(IDirect3DDevice9* pDevice)
{
    // The first load pays for the packs' first reads and the driver's
    // shader compiles: not the loading screen's cost.
    TimeLoad(pDevice, true);
    TLoadFigures drawnLoad;
    const std::vector<double> best = Bench::BestOfEach(LoadRounds, {[&] { TimeLoad(pDevice, false); },
                                                                    [&] {
                                                                        const TLoadFigures figures =
                                                                            TimeLoad(pDevice, true);
                                                                        if (drawnLoad.seconds == 0.0 ||
                                                                            figures.seconds < drawnLoad.seconds)
                                                                            drawnLoad = figures;
                                                                    }});
    const double quiet = best[0], drawn = best[1];
    Bench::PrintFigure("Woodland load, loading screen drawing nothing", quiet * 1000.0, "ms");
    Bench::PrintFigure("Woodland load with the loading screen", drawn * 1000.0, "ms");
    Bench::PrintFigure("Loading pictures presented in that load", drawnLoad.presents, "");
    Bench::PrintFigure("Time in the loading screen's calls in that load", drawnLoad.inLoadingScreen * 1000.0, "ms");
    if (drawnLoad.presents > 0)
        Bench::PrintFigure("Per picture", drawnLoad.inLoadingScreen / drawnLoad.presents * 1000.0, "ms");
    Bench::PrintRatio("Woodland load with the loading screen over the load drawing nothing", drawn, quiet, "<= 1.05");
}

void HelpFrames(IDirect3DDevice9* pDevice)
{
    CWoodlandHarness harness;
    if (!harness.Create(pDevice, 3) || !harness.UseCamera(BenchCamera))
    {
        std::printf("WoodlandLoadingBench: no woodland camera, no frame figures\n");
        return;
    }
    CD3DCountingDevice* pCounting = harness.GetCountingDevice();
    auto frames = [&] {
        for (int i = 0; i < Frames; ++i)
        {
            harness.DrawFrame();
            pCounting->Present(nullptr, nullptr, nullptr, nullptr);
        }
    };
    frames();

    // F1 on a clock that stands still: every line stays fully shown.
    COnScreenMessages& messages = COnScreenMessages::GetInstance();
    messages.messages.clear();
    GetGlobalTimer()->SetTime(100.0f);
    harness.App().ShowHelpOverlay();
    GetGlobalTimer()->SetTime(100.0f + FullListSeconds);
    const std::vector<OnScreenMessage> shown = messages.messages;
    frames();
    int fullyShown = 0;
    for (const OnScreenMessage& message : messages.messages)
        fullyShown += message.alpha == 255 ? 1 : 0;
    Bench::PrintFigure("Help lines shown (key texts and descriptions)", static_cast<double>(shown.size()), "");
    Bench::PrintFigure("Of them fully opaque", fullyShown, "");

    const std::vector<double> best = Bench::BestOfEach(FrameRounds, {[&] {
                                                                          messages.messages.clear();
                                                                          frames();
                                                                      },
                                                                      [&] {
                                                                          messages.messages = shown;
                                                                          frames();
                                                                      }});
    messages.messages.clear();
    const double without = best[0] / Frames, with = best[1] / Frames;
    Bench::PrintFigure("Woodland frame at quality 3, 1280x720", without * 1000.0, "ms");
    Bench::PrintFigure("Help lines, time added per frame", (with - without) * 1000.0, "ms");
    Bench::PrintRatio("Woodland frame with the help lines over without", with, without, "<= 1.05");
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(CWoodlandHarness::Width, CWoodlandHarness::Height);
    if (!pDevice)
    {
        std::printf("WoodlandLoadingBench: no Direct3D device, no figures\n");
        return 0;
    }
    HelpFrames(pDevice);
    Loads(pDevice);
    Bench::ReleaseDevice();
    return 0;
}
