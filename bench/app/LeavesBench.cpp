// Figures of the swaying leaves in the woodland as the program carries it
// (quality 3, 1280x720, one tour camera held), each against a baseline of the
// same run:
//   - frames per second with the swaying leaves against the same frame with
//     the crowns drawn as plain scene meshes (target: at least 0.8);
//   - the leaves pass's own CPU time outside device calls (sort keys, sort,
//     wind, constants; the proxy's timing of the calls taken out) against
//     std::sort of as many floats plus one noise value each (target: at
//     most 4);
//   - the constant registers one Leaves loads per frame, at most over the
//     crowns in view, against 27 (target: at most 1).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Leaves.h"
#include "LeavesSet.h"
#include "Scene/ImprovedPerlinNoise.h"
#include "Utils/Timer.h"
#include "app/WoodlandHarness.h"

namespace
{
const int Frames = 40;
const int Passes = 2000;
const char* const BenchCamera = "Camera02_30_04";

// Seconds per frame (Render and Present), best of three runs.
double FrameTime(CWoodlandHarness& harness)
{
    CD3DCountingDevice* pCounting = harness.GetCountingDevice();
    for (int i = 0; i < 5; ++i)
    {
        harness.DrawFrame();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
    }
    return Bench::BestOf(3, [&] {
               for (int i = 0; i < Frames; ++i)
               {
                   harness.DrawFrame();
                   pCounting->Present(nullptr, nullptr, nullptr, nullptr);
               }
           }) /
           Frames;
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(CWoodlandHarness::Width, CWoodlandHarness::Height);
    if (!pDevice)
    {
        std::printf("no device\n");
        return 1;
    }
    int result = 0;
    {
        CWoodlandHarness harness;
        if (!harness.Create(pDevice, 3) || !harness.UseCamera(BenchCamera) || !harness.App().m_pLeaves)
        {
            std::printf("the woodland did not load with its leaves\n");
            Bench::ReleaseDevice();
            return 1;
        }
        CHarnessTarnholm& app = harness.App();
        LeavesSet* pSet = app.m_pLeaves;
        Scene* pScene = app.m_pMainScene;
        CD3DCountingDevice* pCounting = harness.GetCountingDevice();

        const double swaying = FrameTime(harness);
        // The crowns as plain meshes of the scene's queue.
        app.m_pLeaves = nullptr;
        for (int i = 0; i < pSet->GetLeavesCount(); ++i)
            pScene->GetRenderQueue().Add(pSet->GetLeaves(i)->GetObject());
        const double plain = FrameTime(harness);
        for (int i = 0; i < pSet->GetLeavesCount(); ++i)
            pScene->GetRenderQueue().Remove(pSet->GetLeaves(i)->GetObject());
        app.m_pLeaves = pSet;
        Bench::PrintFigure("Frame time with swaying leaves", swaying * 1000.0, "ms");
        Bench::PrintFigure("Frame time with the crowns as plain meshes", plain * 1000.0, "ms");
        Bench::PrintRatio("Frames per second with swaying leaves vs plain crowns", plain, swaying, ">= 0.8");

        // The pass's own work, device calls timed out.
        const int count = pSet->GetLeavesCount();
        std::vector<Leaves*> order;
        for (int i = 0; i < count; ++i)
            order.push_back(pSet->GetLeaves(i));
        harness.DrawFrame();
        CStateManager* pStates = CStateManager::Instance();
        pStates->PushStates();
        pCounting->ResetCounts();
        pCounting->ResetTiming();
        pCounting->SetTiming(true);
        const double passStart = Bench::Now();
        for (int pass = 0; pass < Passes; ++pass)
        {
            for (Leaves* pLeaves : order)
                pLeaves->UpdateSortKey();
            std::sort(order.begin(), order.end(),
                      [](const Leaves* a, const Leaves* b) { return a->GetSortKeyFloat() < b->GetSortKeyFloat(); });
            for (Leaves* pLeaves : order)
            {
                pLeaves->UpdateWind();
                pLeaves->SetShaderConstants();
            }
        }
        const double passElapsed = Bench::Now() - passStart;
        pCounting->SetTiming(false);
        // The proxy times each call with two counter reads; about one read's
        // cost per call falls outside the timed window: the instrument's, not
        // the pass's.
        unsigned calls = 0;
        for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
            calls += pCounting->GetCount(static_cast<ED3DCall>(call));
        const double readCost = Bench::BestOf(3, [] {
                                    LARGE_INTEGER counter;
                                    for (int i = 0; i < 10000; ++i)
                                        QueryPerformanceCounter(&counter);
                                }) /
                                10000;
        const double passTime = (passElapsed - pCounting->GetSecondsInCalls() - calls * readCost) / Passes;
        Bench::PrintFigure("Device calls per pass", static_cast<double>(calls) / Passes, "");
        Bench::PrintFigure("Counter read (timing the proxy's calls)", readCost * 1e9, "ns");
        pStates->PopStates();
        pDevice->SetVertexShader(nullptr);

        std::vector<float> keys(static_cast<size_t>(count));
        volatile float sink = 0.0f;
        const double baseStart = Bench::Now();
        for (int pass = 0; pass < Passes; ++pass)
        {
            for (int i = 0; i < count; ++i)
                keys[static_cast<size_t>(i)] = static_cast<float>((i * 7919 + pass * 31) % 1000);
            std::sort(keys.begin(), keys.end());
            for (int i = 0; i < count; ++i)
                sink += ImprovedPerlinNoise(keys[static_cast<size_t>(i)] * 0.01f, 0.5f, 0.25f);
        }
        const double baseTime = (Bench::Now() - baseStart) / Passes;
        Bench::PrintFigure("Leaves", static_cast<double>(count), "");
        Bench::PrintFigure("Leaves pass CPU time outside device calls", passTime * 1e6, "us");
        Bench::PrintFigure("std::sort of as many floats plus one noise each", baseTime * 1e6, "us");
        Bench::PrintRatio("Leaves pass CPU time vs sort and noise", passTime, baseTime,
                          "<= 4");

        // Registers per Leaves in one frame.
        harness.DrawFrame();
        unsigned most = 0;
        for (Leaves* pLeaves : order)
        {
            pStates->PushStates();
            pCounting->ResetCounts();
            pLeaves->Render();
            most = std::max(most, pCounting->GetVertexConstantRegisters());
            pStates->PopStates();
        }
        pDevice->SetVertexShader(nullptr);
        Bench::PrintFigure("Constant registers per Leaves and frame, at most", most, "");
        Bench::PrintRatio("Constant registers per Leaves vs 27", most, 27.0, "<= 1");
    }
    Material::EnableBumpMaps();
    Bench::ReleaseDevice();
    return result;
}
