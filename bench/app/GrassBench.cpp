// Figures of the woodland's ground and grass, from the pack, the tuning
// text, the height map and the ground's cache as the program carries them:
//   - the ground grid loaded from its cache against the same grid generated
//     by casting its rays (target: at most 1/20, and at most 2 ms);
//   - the four grass fields of the highest quality generated, per blade,
//     against the least any generation must do per blade: transforming the
//     sample's vertices (D3DXVec3TransformCoord) and copying the finished
//     geometry into the buffers (target: at most 3; all four at most 0.5 s);
//   - the private bytes a generation of the four leaves behind against the
//     bytes of their buffer parts (target: at most 1.25).
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Ground/Surface.h"
#include "Utils/Random.h"
#include "Utils/TuningControl.h"

namespace
{
const char* const MapName = "Grass_Surface01_01.jpg";
const int Quality = 4;

// The commit charge: PagefileUsage, which Windows fills like PrivateUsage and
// Wine alone (whose headers lack the larger record).
SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

void GroundFigures(GeomObject* pGround)
{
    const double load = Bench::BestOf(20, [&] {
        Surface surface;
        if (!surface.Load("Grass_Surface01.bin", pGround, 60, 60))
            std::printf("the ground's cache did not load\n");
    });
    const double generate = Bench::BestOf(3, [&] {
        Surface surface;
        surface.Generate(pGround, 60, 60);
    });
    Bench::PrintFigure("ground grid: load of the cache", load * 1000.0, "ms   target <= 2 ms");
    Bench::PrintFigure("ground grid: generation by rays", generate * 1000.0, "ms");
    Bench::PrintRatio("ground grid: load / generation", load, generate, "<= 0.05");
}

struct TRun
{
    double seconds = 0.0;
    uint32_t blades = 0;
    uint32_t vertices = 0;
    uint64_t partBytes = 0;
    SIZE_T privateGained = 0;
};

// The four fields of the quality, from the same seed each time; they live
// until the next run.
TRun GenerateAll(GrassController& controller, Scene& scene, const D3DCAPS9& caps,
                 const std::vector<GrassGenParams>& records, std::vector<std::unique_ptr<GrassField>>& fields)
{
    fields.clear();
    TRun run;
    SeedRandom(1);
    const SIZE_T before = PrivateBytes();
    const double start = Bench::Now();
    for (const GrassGenParams& params : records)
    {
        fields.emplace_back(new GrassField(&controller, &scene, &caps));
        fields.back()->Generate(params);
    }
    run.seconds = Bench::Now() - start;
    run.privateGained = PrivateBytes() - before;
    for (const auto& pField : fields)
    {
        run.blades += pField->GetBladeCount();
        run.vertices += pField->GetTotalVertices();
        if (pField->GetVertexBuffer())
            run.partBytes += pField->GetVertexBuffer()->GetSize() + pField->GetIndexBuffer()->GetSize();
    }
    return run;
}

// What every generation of the same blades must do: each sample vertex of
// each blade through D3DXVec3TransformCoord into a vertex array, and the
// finished geometry copied into new parts of the buffer pools.
double Baseline(const std::vector<GrassGenParams>& records, const std::vector<std::unique_ptr<GrassField>>& fields)
{
    double seconds = 0.0;
    for (size_t f = 0; f < fields.size(); ++f)
    {
        const GrassField& field = *fields[f];
        const Mesh* pMesh = records[f].m_pSample->GetMesh(0);
        std::vector<uint8_t> sample(24u * pMesh->GetVertexCount());
        pMesh->CopyVertices(sample.data(), static_cast<uint32_t>(sample.size()), GrassField::GrassFVF);
        const uint32_t vertexBytes = 24u * field.GetTotalVertices();
        const uint32_t indexBytes = field.GetIndexBuffer() ? field.GetIndexBuffer()->GetSize() : 0;
        const std::vector<uint8_t> indices(indexBytes);
        D3DXMATRIX transform;
        D3DXMatrixRotationZ(&transform, 0.5f);
        seconds += Bench::BestOf(3, [&] {
            std::vector<uint8_t> vertices(vertexBytes);
            uint8_t* pOut = vertices.data();
            for (uint32_t n = 0; n < field.GetBladeCount(); ++n)
                for (uint32_t i = 0; i < pMesh->GetVertexCount(); ++i, pOut += 24)
                {
                    D3DXVECTOR3 position;
                    std::memcpy(&position, sample.data() + 24 * i, sizeof position);
                    D3DXVec3TransformCoord(&position, &position, &transform);
                    std::memcpy(pOut, &position, sizeof position);
                }
            auto pVertexPart = CVertexBufferManager::Instance()->CreateBuffer(
                vertexBytes, GrassField::GrassFVF, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Baseline");
            std::memcpy(pVertexPart->Lock(true), vertices.data(), vertexBytes);
            auto pIndexPart = CIndexBufferManager::Instance()->CreateBuffer(
                indexBytes, field.GetIndexFormat(), D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Baseline");
            if (indexBytes > 0)
                std::memcpy(pIndexPart->Lock(true), indices.data(), indexBytes);
        });
    }
    return seconds;
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(256, 256);
    if (!pDevice)
    {
        std::printf("no device\n");
        return 1;
    }
    CStateManager::Instance()->SetDevice(pDevice);
    int status = 0;
    {
        TuningControl tuning;
        tuning.LoadFromResource();
        Scene scene(pDevice);
        scene.ParseSceneFile("tarnholm.SSS");
        scene.Load("tarnholm.SSS", nullptr);
        scene.GetRoot()->Update();
        GeomObject* pGround = scene.GetGeomObject("Grass_Surface01");
        if (!pGround)
        {
            std::printf("the woodland has no grass ground\n");
            return 1;
        }
        GroundFigures(pGround);

        D3DCAPS9 caps;
        pDevice->GetDeviceCaps(&caps);
        GrassController controller(&scene, &caps, &tuning, "Grass", Quality, "Ambient.Grass");
        controller.GetSurface(pGround, 60, 60);
        std::vector<GrassGenParams> records;
        // The controller took the samples out of the scene's registry.
        if (controller.GetSamples().size() < 4)
        {
            std::printf("the woodland has fewer than four grass samples\n");
            return 1;
        }
        for (int j = 1; j <= 4; ++j)
            records.push_back(controller.ReadGenParams(pGround, controller.GetSamples()[j - 1], j, MapName, Quality));

        // Memory first, while nothing of a generation has been made before:
        // what one generation of the four keeps.
        std::vector<std::unique_ptr<GrassField>> fields;
        const TRun memory = GenerateAll(controller, scene, caps, records, fields);
        Bench::PrintFigure("grass: private bytes gained by a generation", static_cast<double>(memory.privateGained),
                           "bytes");
        Bench::PrintFigure("grass: bytes of the buffer parts", static_cast<double>(memory.partBytes), "bytes");
        Bench::PrintRatio("grass: private bytes gained / part bytes", static_cast<double>(memory.privateGained),
                          static_cast<double>(memory.partBytes), "<= 1.25");

        // Then the best of five runs.
        TRun best;
        best.seconds = 1e30;
        for (int i = 0; i < 5; ++i)
        {
            fields.clear();
            const TRun run = GenerateAll(controller, scene, caps, records, fields);
            if (run.seconds < best.seconds)
                best = run;
        }
        if (best.blades == 0)
        {
            std::printf("no grass was generated\n");
            status = 1;
        }
        const double baseline = Baseline(records, fields);
        Bench::PrintFigure("grass: blades of the four fields at quality 4", best.blades, "blades");
        Bench::PrintFigure("grass: generation of the four fields", best.seconds * 1000.0, "ms   target <= 500 ms");
        Bench::PrintFigure("grass: generation per blade", best.seconds / best.blades * 1e6, "us");
        Bench::PrintFigure("grass: baseline per blade", baseline / best.blades * 1e6, "us");
        Bench::PrintRatio("grass: generation / baseline per blade", best.seconds, baseline, "<= 3");
        fields.clear();
    }
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return status;
}
