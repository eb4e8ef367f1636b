// Figures of the swaying leaves in the woodland as the program carries it
// (quality 3, 1280x720, one tour camera held), each against a baseline of the
// same run:
//   - frames per second with the swaying leaves against the same frame with
//     the crowns drawn as plain scene meshes (target: at least 0.8);
//   - the leaves pass's own CPU time outside device calls (sort keys, sort,
//     wind, constants: the pass less the same device calls made alone) against
//     std::sort of as many floats plus one noise value each (target: at
//     most 4);
//   - the constant registers one Leaves loads per frame, at most over the
//     crowns in view, against 27 (target: at most 1).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <functional>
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
const int Passes = 500;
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

        // The pass's own work: the pass against the same device calls made
        // alone, in rounds taken in turn with the sort-and-noise baseline,
        // the best of each (the machine is shared). Nothing times single
        // calls inside the window: at two counter reads a call the
        // instrument cost more than the pass.
        const int count = pSet->GetLeavesCount();
        std::vector<Leaves*> order;
        for (int i = 0; i < count; ++i)
            order.push_back(pSet->GetLeaves(i));
        harness.DrawFrame();
        CStateManager* pStates = CStateManager::Instance();
        pStates->PushStates();
        auto leavesPass = [&] {
            for (Leaves* pLeaves : order)
                pLeaves->UpdateSortKey();
            std::sort(order.begin(), order.end(),
                      [](const Leaves* a, const Leaves* b) { return a->GetSortKeyFloat() < b->GetSortKeyFloat(); });
            for (Leaves* pLeaves : order)
            {
                pLeaves->UpdateWind();
                pLeaves->SetShaderConstants();
            }
        };
        // What one pass sends the device once its cached states are set:
        // the registers, declaration, program and no pixel shader of each
        // Leaves (values do not change the calls' cost).
        std::vector<D3DXVECTOR4> registers(27, D3DXVECTOR4(0.5f, 0.25f, 0.125f, 1.0f));
        auto callsAlone = [&] {
            for (Leaves* pLeaves : order)
            {
                if (!pLeaves->GetShader())
                    continue;
                if (pLeaves->GetLighting())
                {
                    pCounting->SetVertexShaderConstantF(0, &registers[0].x, 27);
                }
                else
                {
                    pCounting->SetVertexShaderConstantF(0, &registers[0].x, 18);
                    pCounting->SetVertexShaderConstantF(20, &registers[20].x, 7);
                }
                pCounting->SetVertexDeclaration(pLeaves->GetDeclaration());
                pCounting->SetVertexShader(pLeaves->GetShader());
                pCounting->SetPixelShader(nullptr);
            }
        };
        leavesPass();
        pCounting->ResetCounts();
        leavesPass();
        unsigned passCalls = 0, passRegisters = pCounting->GetVertexConstantRegisters();
        for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
            passCalls += pCounting->GetCount(static_cast<ED3DCall>(call));
        pCounting->ResetCounts();
        callsAlone();
        unsigned aloneCalls = 0, aloneRegisters = pCounting->GetVertexConstantRegisters();
        for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
            aloneCalls += pCounting->GetCount(static_cast<ED3DCall>(call));
        Bench::PrintFigure("Device calls per pass", passCalls, "");
        if (aloneCalls != passCalls || aloneRegisters != passRegisters)
            std::printf("FAILED: the calls alone (%u, %u registers) are not the pass's (%u, %u registers)\n",
                        aloneCalls, aloneRegisters, passCalls, passRegisters);

        std::vector<float> keys(static_cast<size_t>(count));
        volatile float sink = 0.0f;
        int basePass = 0;
        auto sortAndNoise = [&] {
            for (int i = 0; i < count; ++i)
                keys[static_cast<size_t>(i)] = static_cast<float>((i * 7919 + basePass * 31) % 1000);
            ++basePass;
            std::sort(keys.begin(), keys.end());
            for (int i = 0; i < count; ++i)
                sink += ImprovedPerlinNoise(keys[static_cast<size_t>(i)] * 0.01f, 0.5f, 0.25f);
        };
        auto perPass = [](const std::function<void()>& work) {
            return Bench::BestOf(1, [&] {
                       for (int pass = 0; pass < Passes; ++pass)
                           work();
                   }) /
                   Passes;
        };
        double withCalls = 1e30, calls = 1e30, baseTime = 1e30;
        for (int round = 0; round < 11; ++round)
        {
            withCalls = std::min(withCalls, perPass(leavesPass));
            calls = std::min(calls, perPass(callsAlone));
            baseTime = std::min(baseTime, perPass(sortAndNoise));
        }
        const double passTime = withCalls - calls;
        pStates->PopStates();
        pDevice->SetVertexShader(nullptr);

        Bench::PrintFigure("Leaves", static_cast<double>(count), "");
        Bench::PrintFigure("Leaves pass with its device calls", withCalls * 1e6, "us");
        Bench::PrintFigure("The same device calls alone", calls * 1e6, "us");
        Bench::PrintFigure("Leaves pass CPU time outside device calls", passTime * 1e6, "us");
        Bench::PrintFigure("std::sort of as many floats plus one noise each", baseTime * 1e6, "us");
        Bench::PrintRatio("Leaves pass CPU time vs sort and noise", passTime, baseTime, "<= 4");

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
