// Figures of the woodland's grass drawn in the program's own frame at
// 1280x720 (qualities 2 and 4, cameras "Camera02_30_10" and "Camera02_30_03"):
//   - grass draw calls per frame against the sub-areas drawn (target: 1.00);
//   - SetIndices and SetStreamSource per drawn field (target: at most 1 each);
//   - blades drawn per frame (printed);
//   - state calls of the grass that reach the device, and the render, stage
//     and sampler states where the state cache and the device disagree after
//     the grass (target: 0, so the cache passes no set of a held value);
//   - the grass step's CPU time outside device calls against the whole
//     frame's time (target: at most 0.05, and at most 0.3 ms at quality 4);
//   - the frame time with grass against the same frame without (target: at
//     most 1.5 at quality 2);
//   - a regeneration at quality 4 (target: at most 0.5 s);
//   - one quality-4 field under a projection texture, in one pass and in two:
//     its frame time against the plain wave program's (printed), its draw
//     calls (two passes: exactly twice the plain ones) and the states where
//     cache and device disagree after each (target: 0);
//   - SortTriangles of the quality-4 fields against std::sort of as many
//     (float, uint32) pairs (target: at most 3).
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/TuningControl.h"
#include "app/WoodlandHarness.h"

namespace
{
const int Frames = 20;
// Set to run only the counts (no timing).
const bool CountsOnly = GetEnvironmentVariableA("GRASS_BENCH_COUNTS", nullptr, 0) > 0;
const char* const Cameras[] = {"Camera02_30_10", "Camera02_30_03"};

struct TGrassPass
{
    unsigned draws = 0;
    unsigned drawnAreas = 0;
    unsigned drawnFields = 0;
    unsigned indices = 0;
    unsigned streams = 0;
    unsigned stateSets = 0;
    uint64_t blades = 0;
};

// One grass step as the frame runs it, after a frame that set the camera.
TGrassPass CountGrassPass(CWoodlandHarness& harness)
{
    CD3DCountingDevice* pCounting = harness.GetCountingDevice();
    CHarnessTarnholm& app = harness.App();
    pCounting->BeginScene();
    pCounting->ResetCounts();
    app.RenderGrass();
    TGrassPass pass;
    pass.draws = pCounting->GetCount(ED3DCall::DrawIndexedPrimitive);
    pass.indices = pCounting->GetCount(ED3DCall::SetIndices);
    pass.streams = pCounting->GetCount(ED3DCall::SetStreamSource);
    pass.stateSets = pCounting->GetStateSetCount();
    pCounting->EndScene();
    for (const GrassField* pField : app.m_pGrass->GetFields())
    {
        pass.drawnAreas += static_cast<unsigned>(pField->GetDrawnSubAreas());
        pass.drawnFields += pField->GetDrawnSubAreas() > 0 ? 1 : 0;
        for (const GrassSubArea* pArea : pField->GetSubAreas())
            if (pField->GetMaxDrawDistance() > pArea->m_fDistance &&
                (!pField->GetFrustumCulling() || pArea->m_bVisible))
                pass.blades += static_cast<uint64_t>(pArea->m_nBladeCount);
    }
    return pass;
}

// Cached render, stage and sampler states that differ from the device's.
unsigned CacheDisagreements(IDirect3DDevice9* pDevice)
{
    CStateManager* pCache = CStateManager::Instance();
    unsigned differing = 0;
    for (DWORD state = D3DRS_ZENABLE; state <= D3DRS_BLENDOPALPHA; ++state)
    {
        // Between D3DRS_PATCHEDGESTYLE and D3DRS_DEBUGMONITORTOKEN lies no
        // Direct3D 9 state, though the device answers for it.
        if (state == 164)
            continue;
        DWORD value = 0;
        if (SUCCEEDED(pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value)))
        {
            const DWORD cached = pCache->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state));
            if (value != cached)
            {
                ++differing;
                std::printf("  render state %lu: device 0x%lX, cache 0x%lX\n", static_cast<unsigned long>(state),
                            static_cast<unsigned long>(value), static_cast<unsigned long>(cached));
            }
        }
    }
    for (DWORD stage = 0; stage < CStateManager::TextureStageCount; ++stage)
        for (DWORD type = D3DTSS_COLOROP; type <= D3DTSS_CONSTANT; ++type)
        {
            DWORD value = 0;
            if (SUCCEEDED(pDevice->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value)))
            {
                const DWORD cached = pCache->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type));
                if (value != cached)
                {
                    ++differing;
                    std::printf("  stage %lu state %lu: device 0x%lX, cache 0x%lX\n", static_cast<unsigned long>(stage),
                                static_cast<unsigned long>(type), static_cast<unsigned long>(value),
                                static_cast<unsigned long>(cached));
                }
            }
        }
    for (DWORD sampler = 0; sampler < CStateManager::SamplerCount; ++sampler)
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type)
        {
            DWORD value = 0;
            if (SUCCEEDED(pDevice->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), &value)))
            {
                const DWORD cached = pCache->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type));
                if (value != cached)
                {
                    ++differing;
                    std::printf("  sampler %lu state %lu: device 0x%lX, cache 0x%lX\n",
                                static_cast<unsigned long>(sampler), static_cast<unsigned long>(type),
                                static_cast<unsigned long>(value), static_cast<unsigned long>(cached));
                }
            }
        }
    return differing;
}

// Seconds per frame (Render and Present), and of the grass step alone its
// seconds outside device calls.
void TimeFrames(CWoodlandHarness& harness, double* pFrame, double* pGrassOwn)
{
    CD3DCountingDevice* pCounting = harness.GetCountingDevice();
    for (int i = 0; i < 3; ++i)
    {
        harness.DrawFrame();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
    }
    const double start = Bench::Now();
    for (int i = 0; i < Frames; ++i)
    {
        harness.DrawFrame();
        pCounting->Present(nullptr, nullptr, nullptr, nullptr);
    }
    *pFrame = (Bench::Now() - start) / Frames;
    if (!pGrassOwn)
        return;
    double own = 0.0;
    for (int i = 0; i < Frames; ++i)
    {
        pCounting->BeginScene();
        pCounting->ResetTiming();
        pCounting->SetTiming(true);
        const double grassStart = Bench::Now();
        harness.App().RenderGrass();
        const double elapsed = Bench::Now() - grassStart;
        pCounting->SetTiming(false);
        pCounting->EndScene();
        own += elapsed - pCounting->GetSecondsInCalls();
    }
    *pGrassOwn = own / Frames;
}

void SetPairs(CHarnessTarnholm& app, float value)
{
    for (int j = 1; j <= 4; ++j)
        *app.m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.Grass_Sample0" + std::to_string(j)) = value;
    app.OnTuningChanged("Grass.Generation.Grass_Surface01.Grass_Sample01", &value);
}
// The field of sample 01 alone under a texture black on one half, plain,
// then in one pass and in two; then the sort of every quality-4 field.
void ShadowFigures(CWoodlandHarness& harness, IDirect3DDevice9* pDevice)
{
    CHarnessTarnholm& app = harness.App();
    if (!harness.UseCamera(Cameras[1]))
        return;
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(pDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
        return;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x)
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    x < 32 ? 0xFF000000 : 0xFFFFFFFF;
        pTexture->UnlockRect(0);
    }
    // Sort the fields first, while all four stand.
    uint64_t triangles = 0;
    for (const GrassField* pField : app.m_pGrass->GetFields())
        triangles += pField->GetTotalTriangles();
    // Once, from the order the fields were built in: a second sort would
    // find its keys sorted already.
    const D3DXVECTOR3 eye(0.0f, 0.0f, 500.0f);
    const double sortStart = Bench::Now();
    app.m_pGrass->SortTriangles(eye, true);
    const double sort = Bench::Now() - sortStart;
    std::vector<std::pair<float, uint32_t>> pairs(triangles);
    uint32_t seed = 12345;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        seed = seed * 214013u + 2531011u;
        pairs[i] = std::make_pair(static_cast<float>(seed >> 8), static_cast<uint32_t>(i));
    }
    const double baseline = Bench::BestOf(1, [&] { std::sort(pairs.begin(), pairs.end()); });
    Bench::PrintFigure("Grass triangles sorted at quality 4", static_cast<double>(triangles), "");
    Bench::PrintRatio("Grass SortTriangles vs std::sort of as many pairs", sort, baseline, "<= 3.00");

    *app.m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.Grass_Sample02") = 0.0f;
    *app.m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.Grass_Sample03") = 0.0f;
    *app.m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.Grass_Sample04") = 0.0f;
    app.OnTuningChanged("Grass.Generation.Grass_Surface01.Grass_Sample02",
                        app.m_Tuning.GetValuePtr("Grass.Generation.Grass_Surface01.Grass_Sample02"));
    if (app.m_pGrass->GetFieldCount() == 1)
    {
        GrassField* pField = app.m_pGrass->GetFields()[0];
        D3DXMATRIX projection;
        D3DXMatrixScaling(&projection, 0.001f, 0.001f, 0.0f);
        pField->SetProjectionMatrix(projection);
        harness.DrawFrame();
        const TGrassPass plain = CountGrassPass(harness);
        double plainTime = 0.0;
        if (!CountsOnly)
            TimeFrames(harness, &plainTime, nullptr);
        pField->SetProjectionTexture(pTexture);
        for (bool twoPasses : {false, true})
        {
            const std::string mode = twoPasses ? "two passes" : "one pass";
            app.m_pGrass->EnableProjectionShadows(true);
            app.m_pGrass->EnableDoublePass(twoPasses);
            harness.DrawFrame();
            const TGrassPass pass = CountGrassPass(harness);
            Bench::PrintRatio("Grass shadow draw calls vs plain, " + mode, pass.draws, plain.draws,
                              twoPasses ? "= 2.00" : "= 1.00");
            Bench::PrintFigure("States where cache and device disagree after the grass shadows, " + mode,
                               CacheDisagreements(harness.GetRealDevice()), "(target 0)");
            if (CountsOnly)
                continue;
            double time = 0.0;
            TimeFrames(harness, &time, nullptr);
            Bench::PrintRatio("Frame time of one quality-4 field with shadows vs plain, " + mode, time, plainTime,
                              "(printed)");
        }
        pField->SetProjectionTexture(nullptr);
        app.m_pGrass->EnableProjectionShadows(false);
        app.m_pGrass->EnableDoublePass(false);
    }
    pTexture->Release();
    SetPairs(app, 1.0f);
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(CWoodlandHarness::Width, CWoodlandHarness::Height);
    if (!pDevice)
    {
        std::printf("GrassFrameBench: no Direct3D device, no figures\n");
        return 0;
    }
    for (int quality : {2, 4})
    {
        CWoodlandHarness harness;
        if (!harness.Create(pDevice, quality))
            continue;
        CHarnessTarnholm& app = harness.App();
        const std::string q = " at quality " + std::to_string(quality);
        for (const char* camera : Cameras)
        {
            if (!harness.UseCamera(camera))
            {
                std::printf("GrassFrameBench: no camera %s\n", camera);
                continue;
            }
            const std::string where = q + ", " + camera;
            harness.DrawFrame();
            const TGrassPass pass = CountGrassPass(harness);
            Bench::PrintFigure("Grass sub-areas drawn" + where, pass.drawnAreas, "");
            if (pass.drawnAreas > 0)
                Bench::PrintRatio("Grass draw calls per drawn sub-area" + where, pass.draws, pass.drawnAreas,
                                  "= 1.00");
            if (pass.drawnFields > 0)
            {
                Bench::PrintRatio("SetIndices per drawn grass field" + where, pass.indices, pass.drawnFields,
                                  "<= 1.00");
                Bench::PrintRatio("SetStreamSource per drawn grass field" + where, pass.streams, pass.drawnFields,
                                  "<= 1.00");
            }
            Bench::PrintFigure("Grass blades drawn per frame" + where, static_cast<double>(pass.blades), "");
            Bench::PrintFigure("Grass state sets reaching the device per frame" + where, pass.stateSets, "");
            Bench::PrintFigure("States where cache and device disagree after the grass" + where,
                               CacheDisagreements(harness.GetRealDevice()), "(target 0)");

            if (CountsOnly)
                continue;
            double withGrass = 0.0, grassOwn = 0.0, without = 0.0;
            TimeFrames(harness, &withGrass, &grassOwn);
            Bench::PrintFigure("Frame time with grass" + where, withGrass * 1000.0, "ms");
            Bench::PrintFigure("Grass CPU time outside device calls" + where, grassOwn * 1000.0, "ms");
            Bench::PrintRatio("Grass CPU time vs the whole frame" + where, grassOwn, withGrass, "<= 0.05");
            if (quality == 4)
                Bench::PrintRatio("Grass CPU time vs 0.3 ms" + where, grassOwn, 0.0003, "<= 1.00");

            SetPairs(app, 0.0f);
            TimeFrames(harness, &without, nullptr);
            SetPairs(app, 1.0f);
            Bench::PrintFigure("Frame time without grass" + where, without * 1000.0, "ms");
            if (quality == 2)
                Bench::PrintRatio("Frame time with grass vs without" + where, withGrass, without, "<= 1.5");
        }
        if (quality == 4)
        {
            ShadowFigures(harness, pDevice);
            const double regenerate = Bench::BestOf(3, [&] { app.m_pGrass->Regenerate(4); });
            Bench::PrintRatio("Regenerate at quality 4 vs 0.5 s", regenerate, 0.5, "<= 1.00");
        }
    }
    Bench::ReleaseDevice();
    return 0;
}
