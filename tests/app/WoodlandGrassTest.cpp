// The woodland's grass as the program carries it: the pack loaded on the
// device, the tuning text, the height map and the ground's cache from the
// resources; the four shipped pairs of ground and sample generated at the
// lowest and the highest quality. Writes grass-top-view.png: the height map,
// dimmed, with every blade of the highest quality as a dot of its sample's
// colour.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Ground/Surface.h"
#include "TestSupport/LogCapture.h"
#include "Utils/FormatString.h"
#include "Utils/MetaStorage.h"
#include "Utils/Random.h"
#include "Utils/TuningControl.h"

namespace
{
// Read twice: once from storage for the top view below, and passed to ReadGenParams as the height
// map each field grows from.
const char* const MapName = "Grass_Surface01_01.jpg";
// The top view is square, and the map is scaled to it with a triangle filter whatever its own
// size.
const UINT ViewSize = 512;

class WoodlandGrassTest : public CGraphicsTest
{
};

// One blade at the highest quality: its centre in world X and Y, and its sample index 0 to 3 into
// the colour table.
struct TDot
{
    float x, y;
    int sample;
};

// The height map scaled to the view, dimmed, with the dots on it.
bool SaveTopView(IDirect3DDevice9* pDevice, const Surface& surface, const std::vector<TDot>& dots,
                 const std::string& path)
{
    Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(MapName);
    if (!pFile)
        return false;
    // The whole file is read into a string first, because D3DX decodes it from memory rather than
    // from the main storage.
    std::string bytes(static_cast<size_t>(pFile->GetSize()), '\0');
    pFile->Read(&bytes[0], static_cast<int>(bytes.size()));
    Storage::GetMainStorage()->CloseFile(pFile);
    IDirect3DSurface9* pView = nullptr;
    // A system-memory surface, so the CPU can lock it and write the dots directly.
    if (FAILED(pDevice->CreateOffscreenPlainSurface(ViewSize, ViewSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pView,
                                                    nullptr)))
        return false;
    bool saved = false;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(D3DXLoadSurfaceFromFileInMemory(pView, nullptr, nullptr, bytes.data(),
                                                  static_cast<UINT>(bytes.size()), nullptr, D3DX_FILTER_TRIANGLE, 0,
                                                  nullptr)) &&
        SUCCEEDED(pView->LockRect(&locked, nullptr, 0)))
    {
        for (UINT y = 0; y < ViewSize; ++y)
        {
            DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < ViewSize; ++x)
                pRow[x] = (pRow[x] >> 1) & 0x7F7F7F;
        }
        const DWORD colours[4] = {0x40FF40, 0xFF8020, 0xFF40FF, 0x40C0FF};
        const RegularNet& net = surface.GetNet();
        for (const TDot& dot : dots)
        {
            // North up: the map's first row lies at the largest Y.
            const float u = (dot.x - net.GetOriginX()) / net.GetSizeX();
            // V counts down from the surface's largest Y, so a dot at max Y lands on row 0 and one
            // at max Y minus the net's Y size would land on the excluded row 512.
            const float v = (surface.GetMaxY() - dot.y) / net.GetSizeY();
            // The test is written negated so that a NaN coordinate fails every comparison and is
            // skipped too.
            if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
                continue;
            const UINT x = static_cast<UINT>(u * ViewSize), y = static_cast<UINT>(v * ViewSize);
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colours[dot.sample];
        }
        pView->UnlockRect();
        // Saved is true only when decoding, locking and the PNG write all succeeded; the view is
        // released on every path after it was created.
        saved = SUCCEEDED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, pView, nullptr, nullptr));
    }
    pView->Release();
    return saved;
}

TEST_F(WoodlandGrassTest, TheFourShippedPairsGrowFromTheShippedMapAtTheLowestAndHighestQuality)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromResource());
    std::unique_ptr<Scene> pScene(new Scene(m_pRealDevice));
    pScene->ParseSceneFile("tarnholm.SSS");
    pScene->Load("tarnholm.SSS", nullptr);
    // The scene tree is updated once after loading, before the ground's world position is read
    // below.
    pScene->GetRoot()->Update();
    GeomObject* pGround = pScene->GetGeomObject("Grass_Surface01");
    ASSERT_TRUE(pGround);

    D3DCAPS9 caps;
    ASSERT_EQ(D3D_OK, m_pRealDevice->GetDeviceCaps(&caps));
    std::printf("device caps: MaxVertexIndex %lu (0x%lX), MaxPrimitiveCount %lu (0x%lX)\n",
                static_cast<unsigned long>(caps.MaxVertexIndex), static_cast<unsigned long>(caps.MaxVertexIndex),
                static_cast<unsigned long>(caps.MaxPrimitiveCount),
                static_cast<unsigned long>(caps.MaxPrimitiveCount));
    // The caps are kept as test properties as well as printed, so the index and primitive limits
    // travel with the results.
    RecordProperty("MaxVertexIndex", static_cast<int>(caps.MaxVertexIndex));
    RecordProperty("MaxPrimitiveCount", static_cast<int>(caps.MaxPrimitiveCount));

    std::vector<TDot> dots;
    {
        GrassController controller(pScene.get(), &caps, &tuning, "Grass", 0, "Ambient.Grass");
        // The shipped cache is this ground's: no line while it loads, and
        // none while the grass grows (the materials have their maps).
        CLogCapture log;
        // Eight generations in all, each sample at quality 0 and then quality 4, under one log
        // capture.
        for (int quality : {0, 4})
            for (int j = 1; j <= 4; ++j)
            {
                // The controller took the samples out of the scene's registry.
                ASSERT_LE(static_cast<size_t>(j), controller.GetSamples().size());
                GeomObject* pSample = controller.GetSamples()[j - 1];
                ASSERT_EQ(FormatString("Grass_Sample%02i", j), pSample->GetName());
                // A distinct, repeatable seed per pair: quality 4 and sample 3 give 403.
                SeedRandom(static_cast<unsigned>(100 * quality + j));
                GrassGenParams params = controller.ReadGenParams(pGround, pSample, j, MapName, quality);
                // A fresh field per pair, destroyed at the end of the iteration; only its dots
                // outlive it.
                GrassField field(&controller, pScene.get(), &caps);
                ASSERT_TRUE(field.Generate(params)) << quality << " " << j;
                EXPECT_GT(field.GetBladeCount(), 0u);
                EXPECT_LE(field.GetBladeCount(), field.GetBudget());
                std::printf("quality %d, sample %02d: budget %u, %u blades in %u attempts, %zu sub-areas, %s, "
                            "%u vertices, %u triangles\n",
                            quality, j, field.GetBudget(), field.GetBladeCount(), field.GetAttemptCount(),
                            field.GetSubAreas().size(),
                            field.GetIndexFormat() == D3DFMT_INDEX32 ? "INDEX32" : "INDEX16",
                            field.GetTotalVertices(), field.GetTotalTriangles());
                // Only the highest quality contributes dots to the view.
                if (quality != 4)
                    continue;
                const uint8_t* pVertices = field.GetVertexBuffer()->Lock(false);
                const D3DXVECTOR3& at = *pGround->GetWorldPosition();
                for (uint32_t n = 0; n < field.GetBladeCount(); ++n)
                {
                    float x = 0.0f, y = 0.0f;
                    // A blade's dot is the mean of its sample's vertex positions, read as
                    // consecutive 24-byte vertices with the position in the first three floats.
                    for (uint32_t i = 0; i < field.GetVerticesPerSample(); ++i)
                    {
                        float position[3];
                        // Copied out byte-wise, because the buffer is read through an unaligned
                        // uint8_t pointer.
                        std::memcpy(position, pVertices + (n * field.GetVerticesPerSample() + i) * 24,
                                    sizeof position);
                        x += position[0] / field.GetVerticesPerSample();
                        y += position[1] / field.GetVerticesPerSample();
                    }
                    // The positions are taken as relative to the ground, so its world X and Y are
                    // added.
                    dots.push_back({x + at.x, y + at.y, j - 1});
                }
            }
        // Checked once, after all eight generations, so any line from any of them fails the test.
        EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
        // All eight generations shared one cached surface for this ground.
        EXPECT_EQ(1u, controller.GetCachedSurfaceCount());
        // The cached 60 by 60 surface supplies the net origin, size and max Y that place the dots.
        Surface* pSurface = controller.GetSurface(pGround, 60, 60);
        ASSERT_TRUE(pSurface);
        EXPECT_TRUE(SaveTopView(m_pRealDevice, *pSurface, dots, "grass-top-view.png"));
    }
}
}  // namespace
