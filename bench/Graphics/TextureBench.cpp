// Figures of the screen-rectangle helper and the pixel formats on a real
// device: what one textured rectangle costs in device calls and time against
// the bare draw call it wraps, and a per-pixel texture fill against clearing
// the same locked texture.
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Graphics/DXUtil.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
// The device every figure here draws through; main sets it before either figure runs and releases
// it after both have finished.
IDirect3DDevice9* s_pDevice = nullptr;

// Each measured loop issues this many draws, and every per-draw figure below divides its totals by
// this count.
const int Draws = 1000;
const UINT TextureSize = 256;

// Returns a one-level managed 32-bit texture, or null when creation fails; if the lock fails, the
// texture is still returned, only unfilled.
IDirect3DTexture9* MakeTexture(UINT size)
{
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(s_pDevice->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Every byte of a row holds that row's index, so row 3 is all 3s; rows step by Pitch,
        // because the driver may pad a row beyond size * 4 bytes.
        for (UINT y = 0; y < size; ++y)
            memset(static_cast<char*>(locked.pBits) + y * locked.Pitch, static_cast<int>(y), size * 4);
        pTexture->UnlockRect(0);
    }
    return pTexture;
}

// Snapshots every value the state cache holds in a fixed order: render states, then each stage's
// texture stage states, then each sampler's states. Two snapshots can therefore be compared
// position by position.
std::vector<DWORD> CachedStates(CStateManager* pCache)
{
    std::vector<DWORD> states;
    for (DWORD state = 0; state < CStateManager::RenderStateCount; ++state)
        states.push_back(pCache->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)));
    for (DWORD stage = 0; stage < CStateManager::TextureStageCount; ++stage)
        for (DWORD type = 0; type < CStateManager::TextureStageStateCount; ++type)
            states.push_back(pCache->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)));
    for (DWORD sampler = 0; sampler < CStateManager::SamplerCount; ++sampler)
        for (DWORD type = 0; type < CStateManager::SamplerStateCount; ++type)
            states.push_back(pCache->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)));
    return states;
}

// ----------------------------------------------------------------------
// DrawTexturedRect against the DrawPrimitiveUP it makes

void TexturedRectFigures()
{
    IDirect3DTexture9* pTexture = MakeTexture(TextureSize);
    if (!pTexture)
    {
        printf("TextureBench: no texture\n");
        return;
    }
    // A small rectangle keeps the software rasteriser from setting the pace.
    const RECT rect = {8, 8, 40, 40};
    CStateManager* pCache = CStateManager::Instance();

    // Device calls, through the counting proxy.
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(s_pDevice);
    // With the cache pointed at the proxy, state sets the helper routes through the cache reach
    // the proxy too and are counted with its direct calls.
    pCache->SetDevice(pCounting);
    // Taken before the loop, so that any cached state the 1000 draws leave different shows up as a
    // nonzero changed count.
    const std::vector<DWORD> before = CachedStates(pCache);
    // Counting starts after the snapshot, so the totals below cover only the draw loop.
    pCounting->ResetCounts();
    // BeginScene and EndScene go to the real device, not the proxy, so they stay out of the
    // counts.
    s_pDevice->BeginScene();
    for (int i = 0; i < Draws; ++i)
        DXUtil::DrawTexturedRect(pCounting, rect, pTexture, 200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                                 0xFFFFFFFF);
    s_pDevice->EndScene();
    unsigned calls = 0;
    // Sums the count of every call kind the proxy tracks, from 0 up to ED3DCall::Count.
    for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
        calls += pCounting->GetCount(static_cast<ED3DCall>(call));
    const unsigned stateSets = pCounting->GetStateSetCount();
    const unsigned drawCalls = pCounting->GetCount(ED3DCall::DrawPrimitiveUP);
    const std::vector<DWORD> after = CachedStates(pCache);
    unsigned changed = 0;
    // Each differing position adds 1, because the comparison converts to 0 or 1.
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    // The cache goes back to the real device before the proxy is released, so it never keeps a
    // pointer to the released proxy.
    pCache->SetDevice(s_pDevice);
    pCounting->Release();

    // Totals become per-draw averages; for example, 5000 counted calls over 1000 draws print 5.
    Bench::PrintFigure("textured_rect.device_calls_per_draw", static_cast<double>(calls) / Draws, "calls");
    Bench::PrintFigure("textured_rect.state_sets_per_draw", static_cast<double>(stateSets) / Draws,
                       "sets (half of them the pop's restores)");
    Bench::PrintFigure("textured_rect.draw_calls_per_draw", static_cast<double>(drawCalls) / Draws,
                       "DrawPrimitiveUP (target 1)");
    Bench::PrintFigure("textured_rect.cached_states_changed_after_1000", changed, "states (target 0)");

    // Time per call against the bare draw of the same six vertices.
    struct TVertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    // Two triangles over the rectangle, each corner placed half a pixel up and left of the rect's
    // edges (8 and 40 become 7.5 and 39.5), with u and v running from 0 to 1 across it.
    const TVertex vertices[6] = {
        {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 0},   {39.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 0},
        {39.5f, 39.5f, 0, 1, 0xFFFFFFFF, 1, 1}, {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 0},
        {39.5f, 39.5f, 0, 1, 0xFFFFFFFF, 1, 1}, {7.5f, 39.5f, 0, 1, 0xFFFFFFFF, 0, 1},
    };
    // The texture and FVF are set once, outside the timing, so the bare figure times only the
    // DrawPrimitiveUP calls.
    s_pDevice->SetTexture(0, pTexture);
    s_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const double bare = Bench::BestOf(7, [&] {
        s_pDevice->BeginScene();
        for (int i = 0; i < Draws; ++i)
            s_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TVertex));
        s_pDevice->EndScene();
    });
    // Here the helper runs on the real device, so this timing includes any state work it does on
    // each call.
    const double helper = Bench::BestOf(7, [&] {
        s_pDevice->BeginScene();
        for (int i = 0; i < Draws; ++i)
            DXUtil::DrawTexturedRect(s_pDevice, rect, pTexture, 200, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
                                     0xFFFFFFFF);
        s_pDevice->EndScene();
    });
    // Stage 0 is unbound before the release, so the device holds no reference to the texture.
    s_pDevice->SetTexture(0, nullptr);
    pTexture->Release();
    // Seconds over 1000 draws times 1e6 gives microseconds per call; for example, 0.002 s prints
    // 2.
    Bench::PrintFigure("textured_rect.bare_draw_primitive_up", bare / Draws * 1e6, "us per call");
    Bench::PrintFigure("textured_rect.draw_textured_rect", helper / Draws * 1e6, "us per call");
    Bench::PrintRatio("textured_rect.vs_bare_draw_primitive_up", helper, bare, "");
}

// ----------------------------------------------------------------------
// FillTextureFromFunction against a locked memset

void FillFigures()
{
    // A 1024 x 1024 texture of 4-byte texels, so a locked level is at least 4 MiB.
    const UINT size = 1024;
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(s_pDevice->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
    {
        printf("TextureBench: no 1024 x 1024 texture\n");
        return;
    }
    const double clear = Bench::BestOf(7, [&] {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
        {
            // Writes Pitch * size bytes, padding included, which is the whole locked level.
            memset(locked.pBits, 0x40, static_cast<size_t>(locked.Pitch) * size);
            pTexture->UnlockRect(0);
        }
    });
    // Maps a texel index to the range 0 to 1: x = 512 gives 0.5, and x = 1023 gives about 0.999.
    const float step = 1.0f / size;
    const double fill = Bench::BestOf(5, [&] {
        // The callback ignores its first argument; each texel's color takes its first two channels
        // from x and y and sets the third to 0.5.
        FillTextureFromFunction(pTexture, [step](unsigned, unsigned x, unsigned y) {
            return TColorRGB{x * step, y * step, 0.5f};
        });
    });
    pTexture->Release();
    // Seconds times 1e3 give milliseconds.
    Bench::PrintFigure("fill_from_function.locked_memset_1024", clear * 1e3, "ms");
    Bench::PrintFigure("fill_from_function.fill_1024", fill * 1e3, "ms");
    Bench::PrintRatio("fill_from_function.vs_locked_memset", fill, clear, "");
}
}  // namespace

int main()
{
    s_pDevice = Bench::CreateDevice(256, 256);
    if (!s_pDevice)
    {
        printf("TextureBench: no Direct3D device\n");
        return 1;
    }
    // The state cache must hold the real device before either figure runs, since both figures
    // switch it and switch it back.
    CStateManager::Instance()->SetDevice(s_pDevice);
    TexturedRectFigures();
    FillFigures();
    // The cache is cleared before the device is released, so it never holds a released device.
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return 0;
}
