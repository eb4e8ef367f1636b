// Figures of the device layer on a real device: what the render-state cache
// saves on a frame of mostly repeated state sets, and what the vertex pool
// costs against one Direct3D buffer per mesh.
#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/Random.h"

namespace
{
// main sets this device from Bench::CDevice, and both figure functions use it.
IDirect3DDevice9* s_pDevice = nullptr;

// ----------------------------------------------------------------------
// A frame of state sets, most of which repeat the value already set: the
// way drawing code sets everything it needs before every draw.

enum EKind
{
    RenderState,
    TextureStageState,
    SamplerState
};

// One state set. kind picks which Set call the run functions make, and index is ignored for render
// states.
struct TSet
{
    EKind kind;
    DWORD index;  // stage or sampler
    DWORD type;
    DWORD value;
};

// FrameSets is the frame length, the divisor for the figures per set and, divided by 20, the
// number of push/pop draws (500).
const int FrameSets = 10000;

// The states a drawing routine touches: 8 render states, 4 states of two
// texture stages, 3 states of two samplers.
std::vector<TSet> StateSlots()
{
    // The three tables give 8 + 2 * 4 + 2 * 3 = 22 slots, and every slot starts with value 1.
    static const DWORD s_RenderStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE,  D3DRS_ZWRITEENABLE,
                                           D3DRS_SRCBLEND,         D3DRS_DESTBLEND, D3DRS_ALPHAREF,
                                           D3DRS_FOGENABLE,        D3DRS_LIGHTING};
    static const DWORD s_StageStates[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1};
    static const DWORD s_SamplerStates[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_ADDRESSU};
    std::vector<TSet> slots;
    for (DWORD type : s_RenderStates)
        slots.push_back({RenderState, 0, type, 1});
    for (DWORD stage = 0; stage < 2; ++stage)
        for (DWORD type : s_StageStates)
            slots.push_back({TextureStageState, stage, type, 1});
    for (DWORD sampler = 0; sampler < 2; ++sampler)
        for (DWORD type : s_SamplerStates)
            slots.push_back({SamplerState, sampler, type, 1});
    return slots;
}

// Every tenth set changes a state to another value (1..4); the others set a
// state to the value it already has. Run after the slots' own values.
std::vector<TSet> MakeFrame()
{
    // The fixed seed makes the frame the same on every run, so its counts can be compared.
    SeedRandom(2024);
    std::vector<TSet> slots = StateSlots();
    std::vector<TSet> frame;
    for (int i = 0; i < FrameSets; ++i)
    {
        // slot is a reference into slots, so a changed value stays in the slot. Later picks of
        // that slot then repeat the new value, which is why most sets of the frame repeat the
        // value already set.
        TSet& slot = slots[RandomNext() % slots.size()];
        if (i % 10 == 0)
            slot.value = 1 + (slot.value + RandomNext() % 3) % 4;
        frame.push_back(slot);
    }
    return frame;
}

// Every set goes through the state manager, which decides what reaches the device. RunFrameDirect
// below makes the same sets straight on the device.
void RunFrameCached(CStateManager* pCache, const std::vector<TSet>& frame)
{
    for (const TSet& set : frame)
    {
        switch (set.kind)
        {
        case RenderState:
            pCache->SetRenderState(static_cast<D3DRENDERSTATETYPE>(set.type), set.value);
            break;
        case TextureStageState:
            pCache->SetTextureStageState(set.index, static_cast<D3DTEXTURESTAGESTATETYPE>(set.type), set.value);
            break;
        case SamplerState:
            pCache->SetSamplerState(set.index, static_cast<D3DSAMPLERSTATETYPE>(set.type), set.value);
            break;
        }
    }
}

void RunFrameDirect(IDirect3DDevice9* pDevice, const std::vector<TSet>& frame)
{
    for (const TSet& set : frame)
    {
        switch (set.kind)
        {
        case RenderState:
            pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(set.type), set.value);
            break;
        case TextureStageState:
            pDevice->SetTextureStageState(set.index, static_cast<D3DTEXTURESTAGESTATETYPE>(set.type), set.value);
            break;
        case SamplerState:
            pDevice->SetSamplerState(set.index, static_cast<D3DSAMPLERSTATETYPE>(set.type), set.value);
            break;
        }
    }
}

void StateCacheFigures()
{
    CStateManager* pCache = CStateManager::Instance();
    // The prologue sets every slot to 1, the starting value MakeFrame assumes. The frame's
    // unchanged sets are then repeats of what the cache already holds.
    const std::vector<TSet> prologue = StateSlots();
    const std::vector<TSet> frame = MakeFrame();

    // The calls that reach the device, counted on the way.
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(s_pDevice);
    pCache->SetDevice(pCounting);
    // The prologue runs before ResetCounts, so only calls caused by the frame are counted.
    RunFrameCached(pCache, prologue);
    pCounting->ResetCounts();
    RunFrameCached(pCache, frame);
    const unsigned calls = pCounting->GetStateSetCount();
    // The cache returns to the real device before the wrapper is released, and the timings below
    // use no counting.
    pCache->SetDevice(s_pDevice);
    pCounting->Release();
    Bench::PrintFigure("state_cache.device_calls_per_10000_sets", calls, "calls (target <= 1000)");

    const double direct = Bench::BestOf(7, [&] { RunFrameDirect(s_pDevice, frame); });
    pCache->SetDevice(s_pDevice);
    const double cached = Bench::BestOf(7, [&] { RunFrameCached(pCache, frame); });
    // BestOf gives seconds for the whole frame. Dividing by 10,000 and multiplying by 1e9 gives
    // nanoseconds per set.
    Bench::PrintFigure("state_cache.direct_call", direct / FrameSets * 1e9, "ns per set");
    Bench::PrintFigure("state_cache.cached_set", cached / FrameSets * 1e9, "ns per set");
    Bench::PrintRatio("state_cache.cached_set_vs_direct_call", cached, direct, "< 1");

    // Saving and restoring: a draw routine pushes, sets 20 states, pops.
    const double framed = Bench::BestOf(7, [&] {
        // The 500 draws of 20 sets each use every frame set exactly once, so this run makes the
        // same 10,000 sets as the direct timing it is compared with.
        for (int draw = 0; draw < FrameSets / 20; ++draw)
        {
            pCache->PushStates();
            for (int i = 0; i < 20; ++i)
            {
                const TSet& set = frame[draw * 20 + i];
                if (set.kind == RenderState)
                    pCache->SetRenderState(static_cast<D3DRENDERSTATETYPE>(set.type), set.value);
                else if (set.kind == TextureStageState)
                    pCache->SetTextureStageState(set.index, static_cast<D3DTEXTURESTAGESTATETYPE>(set.type),
                                                 set.value);
                else
                    pCache->SetSamplerState(set.index, static_cast<D3DSAMPLERSTATETYPE>(set.type), set.value);
            }
            pCache->PopStates();
        }
    });
    Bench::PrintRatio("state_cache.push_20_sets_pop_vs_direct_calls", framed, direct, "");
}

// ----------------------------------------------------------------------
// 1,000 small meshes of one vertex format, each filled and uploaded as it is
// made, against one Direct3D buffer per mesh.

const int Meshes = 1000;
const DWORD MeshFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;  // 28 bytes
// 24 vertices of 28 bytes each (12 position, 12 normal, 4 colour) give 672 bytes per mesh.
const UINT MeshBytes = 24 * 28;

void BufferPoolFigures()
{
    std::vector<uint8_t> vertices(MeshBytes, 0x5A);
    CStateManager* pCache = CStateManager::Instance();
    pCache->SetDevice(s_pDevice);

    // The buffers are reused across repeats. releaseBuffers releases each buffer and sets it to
    // null, so an entry left null by a failed creation is skipped.
    std::vector<IDirect3DVertexBuffer9*> buffers(Meshes, nullptr);
    auto releaseBuffers = [&] {
        for (IDirect3DVertexBuffer9*& pBuffer : buffers)
        {
            if (pBuffer)
                pBuffer->Release();
            pBuffer = nullptr;
        }
    };
    // The time starts very large so that the first repeat's time always becomes the minimum.
    double direct = 1e30;
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        const double start = Bench::Now();
        for (int i = 0; i < Meshes; ++i)
        {
            if (FAILED(s_pDevice->CreateVertexBuffer(MeshBytes, D3DUSAGE_WRITEONLY, MeshFormat, D3DPOOL_MANAGED,
                                                     &buffers[i], nullptr)))
                continue;
            void* pData = nullptr;
            if (SUCCEEDED(buffers[i]->Lock(0, MeshBytes, &pData, 0)))
            {
                memcpy(pData, vertices.data(), MeshBytes);
                buffers[i]->Unlock();
            }
        }
        direct = std::min(direct, Bench::Now() - start);
        // Release comes after the time is taken, so only creation and filling are timed.
        releaseBuffers();
    }

    // The reserve keeps push_back from reallocating during the timed loop.
    std::vector<std::shared_ptr<CManagedVertexBuffer>> parts;
    parts.reserve(Meshes);
    double pooled = 1e30;
    unsigned created = 0;
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        // Each repeat gets a new counting wrapper and starts from an empty pool, because the pool
        // is released at the end of the repeat. created keeps the count of the last repeat.
        CD3DCountingDevice* pCounting = new CD3DCountingDevice(s_pDevice);
        pCache->SetDevice(pCounting);
        const double start = Bench::Now();
        for (int i = 0; i < Meshes; ++i)
        {
            parts.push_back(CVertexBufferManager::Instance()->CreateBuffer(MeshBytes, MeshFormat, D3DUSAGE_WRITEONLY,
                                                                           D3DPOOL_MANAGED, false, "Mesh"));
            // The memcpy goes through the pointer Lock returns, and Update is inside the timed
            // span, so the pooled figure includes the upload.
            memcpy(parts.back()->Lock(true), vertices.data(), MeshBytes);
            parts.back()->Update();
        }
        pooled = std::min(pooled, Bench::Now() - start);
        created = pCounting->GetCount(ED3DCall::CreateVertexBuffer);
        parts.clear();
        CVertexBufferManager::Release();
        pCache->SetDevice(s_pDevice);
        pCounting->Release();
    }
    // The 1,000 meshes of 24 vertices make 24,000 vertices in all, which the 5000-vertex blocks of
    // the label refer to.
    Bench::PrintFigure("buffer_pool.direct3d_buffers_for_1000_meshes", created,
                       "buffers (target 1 + one per 5000-vertex block: 5)");
    Bench::PrintFigure("buffer_pool.direct_create_fill_per_mesh", direct / Meshes * 1e6, "us");
    Bench::PrintFigure("buffer_pool.pooled_create_fill_upload_per_mesh", pooled / Meshes * 1e6, "us");
    Bench::PrintRatio("buffer_pool.pooled_vs_1000_direct_buffers", pooled, direct, "");
}
}  // namespace

int main()
{
    // The device is owned by this object, which lives until main returns.
    Bench::CDevice device;
    s_pDevice = device.GetDevice();
    if (!s_pDevice)
    {
        printf("GraphicsBench: no Direct3D device\n");
        return 1;
    }
    StateCacheFigures();
    BufferPoolFigures();
    return 0;
}
