// Figures of the text batch on a real device: a batch of 1,000 characters
// drawn every frame makes one draw call and is not rebuilt while its text
// stays, and what one Draw costs against a bare DrawIndexedPrimitive of the
// same buffers.
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <string>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Graphics/BufferManager.h"
#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"
#include "Graphics/StateManager.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
const int Frames = 100;
const int Draws = 2000;

// 20 lines of 50 characters.
void AddThousandCharacters(CachedText& text)
{
    const std::string line = "The quick brown fox jumps over the lazy dog 0123.";
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 20; ++i)
        text.AddText(line + static_cast<char>('A' + i), 2.0f, 2.0f + 12.0f * i, white, 0.25f);
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(256, 256);
    if (!pDevice)
    {
        printf("FontBench: no Direct3D device\n");
        return 1;
    }
    CStateManager* pCache = CStateManager::Instance();
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(pDevice);
    pCache->SetDevice(pCounting);
    {
        GlyphFont font;
        if (!font.LoadFromResource("NEWFONT.FNT"))
        {
            printf("FontBench: no font\n");
            return 1;
        }
        CachedText text;
        text.SetFont(&font);
        AddThousandCharacters(text);

        // Frames of a fixed text: one draw call each, built once.
        int rebuilds = 0;
        pCounting->ResetCounts();
        for (int frame = 0; frame < Frames; ++frame)
        {
            rebuilds += text.IsBuilt() ? 0 : 1;
            pCounting->BeginScene();
            text.Draw();
            pCounting->EndScene();
        }
        Bench::PrintFigure("cached_text.characters", text.GetCharCount(), "characters");
        Bench::PrintFigure("cached_text.draw_calls_per_frame",
                           static_cast<double>(pCounting->GetCount(ED3DCall::DrawIndexedPrimitive)) / Frames,
                           "calls (target 1)");
        Bench::PrintFigure("cached_text.rebuilds_per_frame_unchanged", static_cast<double>(rebuilds - 1) / (Frames - 1),
                           "rebuilds (target 0)");

        // CPU time of Draw against the draw call alone, on the same buffers
        // (the states and bindings that Draw sets are left in place).
        pCache->SetDevice(pDevice);
        IDirect3DVertexBuffer9* pVertices = text.GetVertexBuffer()->GetBuffer();
        const UINT offset = text.GetVertexBuffer()->GetOffset();
        IDirect3DIndexBuffer9* pIndices = text.GetIndexBuffer()->GetBuffer();
        const UINT startIndex = text.GetIndexBuffer()->GetStartIndex();
        const UINT quads = text.GetQuadCount();
        pDevice->BeginScene();
        const double drawn = Bench::BestOf(5, [&] {
            for (int i = 0; i < Draws; ++i)
                text.Draw();
        });
        pDevice->SetStreamSource(0, pVertices, offset, sizeof(CachedText::Vertex));
        pDevice->SetIndices(pIndices);
        const double bare = Bench::BestOf(5, [&] {
            for (int i = 0; i < Draws; ++i)
                pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quads * 4, startIndex, quads * 2);
        });
        pDevice->EndScene();
        Bench::PrintFigure("cached_text.draw", drawn / Draws * 1e6, "us per Draw");
        Bench::PrintFigure("cached_text.bare_draw_indexed_primitive", bare / Draws * 1e6, "us per call");
        Bench::PrintRatio("cached_text.draw_vs_bare_draw_indexed_primitive", drawn, bare, "");

        CVertexBufferManager::Release();
        CIndexBufferManager::Release();
    }
    pCache->SetDevice(pDevice);
    pCounting->Release();
    Bench::ReleaseDevice();
    return 0;
}
