/*
 * Checks the byte counters that the fixture's cache keeps for buffers, surfaces and created or
 * loaded textures, plus the resource manager's texture total and the result-code naming and
 * logging. The tests never read a counter's absolute value, because other work in the fixture may
 * already have counted something. Each one takes a TCounters snapshot, makes one call and compares
 * the difference. A failed call must leave the counters exactly as they were. Releasing a resource
 * takes nothing off a counter: buffers are taken off only through the explicit Remove calls.
 */
#include <d3dx9.h>

#include <string>

#include "Graphics/DXError.h"
#include "Graphics/ResourceManager.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Log.h"

namespace
{
// A snapshot of all five counters, so that one comparison can show a call changed none of them.
struct TCounters
{
    unsigned total, vertex, index, loaded, created;

    static TCounters Of(const CStateManager* p)
    {
        return {p->GetTotalMemory(), p->GetVertexBufferMemory(), p->GetIndexBufferMemory(),
                p->GetLoadedTextureMemory(), p->GetCreatedTextureMemory()};
    }
    // Equal only when all five counters match, which is how a failed call is shown to have counted
    // nothing.
    bool operator==(const TCounters& o) const
    {
        return total == o.total && vertex == o.vertex && index == o.index && loaded == o.loaded &&
               created == o.created;
    }
};

// One texture to create; bytes is the expected size over every level and, for a cube, all six
// faces.
struct TTextureCase
{
    UINT size;
    UINT levels;
    D3DFORMAT format;
    bool bCube;
    unsigned bytes;
};
}  // namespace

TEST_F(CGraphicsTest, TexturesCountTheBytesOfEveryLevel)
{
    // Levels 0 asks for the full chain, so 256 x 256 A8R8G8B8 gives 262144 + 65536 + 16384 + 4096
    // + 1024 + 256 + 64 + 16 + 4 = 349524. DXT1 is half a byte per pixel (256 x 256 / 2 = 32768)
    // and DXT5 one byte. L8 counts 0, as the bytes-per-pixel table below gives 0 for it.
    const TTextureCase cases[] = {
        {256, 1, D3DFMT_DXT1, false, 32768},
        {256, 1, D3DFMT_DXT5, false, 65536},
        {256, 1, D3DFMT_A8R8G8B8, false, 262144},
        {256, 1, D3DFMT_L8, false, 0},
        {256, 0, D3DFMT_A8R8G8B8, false, 349524},
        {256, 0, D3DFMT_A8R8G8B8, true, 6 * 349524},
        {256, 1, D3DFMT_R5G6B5, false, 131072},
        // Levels of 2 x 2 and 1 x 1 count nothing in DXT1: 8 (4 x 4) only.
        {4, 0, D3DFMT_DXT1, false, 8},
    };
    for (const TTextureCase& c : cases)
    {
        const TCounters before = TCounters::Of(m_pCache);
        unsigned counted = 0;
        HRESULT hr;
        if (c.bCube)
        {
            IDirect3DCubeTexture9* pCube = nullptr;
            hr = m_pCache->CreateCubeTexture(c.size, c.levels, 0, c.format, D3DPOOL_MANAGED, &pCube);
            ASSERT_EQ(hr, D3D_OK) << GetDXErrorName(hr);
            // The size is read from the texture itself while it is still alive, before Release.
            counted = CStateManager::GetCubeTextureMemorySize(pCube);
            pCube->Release();
        }
        else
        {
            IDirect3DTexture9* pTexture = nullptr;
            hr = m_pCache->CreateTexture(c.size, c.size, c.levels, 0, c.format, D3DPOOL_MANAGED, &pTexture);
            ASSERT_EQ(hr, D3D_OK) << GetDXErrorName(hr) << " format " << c.format;
            counted = CStateManager::GetTextureMemorySize(pTexture);
            pTexture->Release();
        }
        EXPECT_EQ(counted, c.bytes) << c.size << " format " << c.format;
        // The creation was counted, and releasing took nothing off.
        const TCounters after = TCounters::Of(m_pCache);
        // Measured after Release, so the creation is still in the created and total counters and
        // never in the loaded one.
        EXPECT_EQ(after.created - before.created, c.bytes);
        EXPECT_EQ(after.total - before.total, c.bytes);
        EXPECT_EQ(after.loaded, before.loaded);
    }
    // A null texture, cube or surface has size 0.
    EXPECT_EQ(CStateManager::GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(CStateManager::GetCubeTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(CStateManager::GetSurfaceMemorySize(nullptr), 0u);
}

TEST_F(CGraphicsTest, BytesPerPixelKnowsTheProgramsFormats)
{
    const struct
    {
        D3DFORMAT format;
        unsigned bytes;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4}, {D3DFMT_D24X8, 4}, {D3DFMT_G16R16F, 4},
        {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_R16F, 2}, {D3DFMT_L8, 0},
        {D3DFMT_A16B16G16R16F, 0}, {D3DFMT_DXT1, 0},
    };
    // Formats outside the table give 0. DXT1 is one of them, yet the texture test above counts
    // DXT1 textures, so block formats are sized by another path.
    for (const auto& c : cases)
        EXPECT_EQ(CStateManager::GetBytesPerPixel(c.format), c.bytes) << c.format;
}

TEST_F(CGraphicsTest, BufferCreationCountsOnlyWhatWasCreated)
{
    TCounters before = TCounters::Of(m_pCache);
    IDirect3DVertexBuffer9* pVertices = nullptr;
    // The fixture's device makes only the next vertex buffer creation fail, with this code, and
    // the cache must pass the code back without counting.
    m_pDevice->FailNext(ED3DCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(m_pCache->CreateVertexBuffer(4096, 0, 0, D3DPOOL_MANAGED, &pVertices), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(TCounters::Of(m_pCache) == before);

    ASSERT_EQ(m_pCache->CreateVertexBuffer(4096, 0, 0, D3DPOOL_MANAGED, &pVertices), D3D_OK);
    TCounters after = TCounters::Of(m_pCache);
    EXPECT_EQ(after.total - before.total, 4096u);
    EXPECT_EQ(after.vertex - before.vertex, 4096u);
    pVertices->Release();
    // Release alone does not lower the counter: only the matching Remove call with the same size
    // brings every counter back to the snapshot.
    m_pCache->RemoveVertexBufferMemory(4096);
    EXPECT_TRUE(TCounters::Of(m_pCache) == before);

    IDirect3DIndexBuffer9* pIndices = nullptr;
    ASSERT_EQ(m_pCache->CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices), D3D_OK);
    after = TCounters::Of(m_pCache);
    EXPECT_EQ(after.index - before.index, 600u);
    EXPECT_EQ(after.total - before.total, 600u);
    pIndices->Release();
    m_pCache->RemoveIndexBufferMemory(600);
    EXPECT_TRUE(TCounters::Of(m_pCache) == before);

    IDirect3DSurface9* pDepth = nullptr;
    ASSERT_EQ(m_pCache->CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &pDepth),
              D3D_OK);
    // A depth surface counts as created memory: 64 x 32 pixels x 4 bytes for D24S8 = 8192.
    EXPECT_EQ(TCounters::Of(m_pCache).created - before.created, 64u * 32u * 4u);
    pDepth->Release();
}

TEST_F(CGraphicsTest, LoadedTexturesCountAsLoaded)
{
    // A small image file made by D3DX itself.
    IDirect3DTexture9* pSource = nullptr;
    // The image is made on the real device, not through the cache, so nothing it does is in the
    // snapshot taken below.
    ASSERT_EQ(m_pRealDevice->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pSource, nullptr), D3D_OK);
    LPD3DXBUFFER pFile = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&pFile, D3DXIFF_BMP, pSource, nullptr), D3D_OK);
    pSource->Release();
    const std::string folder = TestFiles::MakeCleanFolder("Loaded");
    const std::string path = folder + "\\image.bmp";
    ASSERT_TRUE(TestFiles::WriteFile(
        path, std::string(static_cast<const char*>(pFile->GetBufferPointer()), pFile->GetBufferSize())));

    const TCounters before = TCounters::Of(m_pCache);
    IDirect3DTexture9* pTexture = nullptr;
    // Both loads, from memory and from the same bytes in a file, count 32 x 16 x 4 = 2048 as
    // loaded memory each, 4096 in all, and nothing as created.
    ASSERT_EQ(m_pCache->CreateTextureFromFileInMemoryEx(pFile->GetBufferPointer(), pFile->GetBufferSize(), 32, 16, 1,
                                                        0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                        D3DX_FILTER_NONE, 0, nullptr, nullptr, &pTexture),
              D3D_OK);
    pTexture->Release();
    ASSERT_EQ(m_pCache->CreateTextureFromFileEx(path.c_str(), 32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &pTexture),
              D3D_OK);
    pTexture->Release();
    const TCounters after = TCounters::Of(m_pCache);
    EXPECT_EQ(after.loaded - before.loaded, 2u * 32u * 16u * 4u);
    EXPECT_EQ(after.total - before.total, 2u * 32u * 16u * 4u);
    EXPECT_EQ(after.created, before.created);

    // A file that is no image counts nothing.
    const char junk[] = "not an image";
    // The size includes the terminating zero. A failed decode must leave every counter as it was.
    EXPECT_NE(m_pCache->CreateTextureFromFileInMemory(junk, sizeof(junk), &pTexture), D3D_OK);
    EXPECT_TRUE(TCounters::Of(m_pCache) == after);
    pFile->Release();
}

TEST_F(CGraphicsTest, TheResourceManagerTotalsTexturesAndCubesOnly)
{
    // GetInstance returns the same object each time, so the total is read first and only the
    // difference is checked.
    CResourceManager* pManager = CResourceManager::GetInstance();
    ASSERT_EQ(pManager, CResourceManager::GetInstance());
    const unsigned before = pManager->GetTextureMemory();

    IDirect3DTexture9* pTexture = nullptr;
    IDirect3DCubeTexture9* pCube = nullptr;
    IDirect3DVolumeTexture9* pVolume = nullptr;
    ASSERT_EQ(m_pRealDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), D3D_OK);
    ASSERT_EQ(m_pRealDevice->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pCube, nullptr), D3D_OK);
    ASSERT_EQ(m_pRealDevice->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pVolume, nullptr),
              D3D_OK);
    pManager->AddTexture("Render texture 16x16", pTexture);
    pManager->AddTexture("cube", pCube);
    pManager->AddTexture("volume", pVolume);
    // 1024 bytes for the 16 x 16 texture plus 6 x 8 x 8 x 4 = 1536 for the cube. The volume
    // texture adds nothing and is only logged as an unknown type.
    EXPECT_EQ(pManager->GetTextureMemory() - before, 16u * 16u * 4u + 6u * 8u * 8u * 4u);
    EXPECT_NE(NewLogText().find("CResourceManager: unknown texture type: 4\n"), std::string::npos);
    // A count of zero on the caller's Release shows AddTexture took no reference of its own.
    EXPECT_EQ(pTexture->Release(), 0u) << "the manager takes no reference";
    pCube->Release();
    pVolume->Release();
}

TEST(DXError, NamesResultCodesAndLogsFailedCalls)
{
    // Known codes are named as their constants; an unknown failure code comes back as its
    // hexadecimal value.
    EXPECT_STREQ(GetDXErrorName(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(GetDXErrorName(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(GetDXErrorName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    EXPECT_STREQ(GetDXErrorName(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    EXPECT_STREQ(GetDXErrorName(S_OK), "S_OK");
    EXPECT_STREQ(GetDXErrorName(static_cast<HRESULT>(0x80001234)), "0x80001234");

    // Only the log text written from here on is searched.
    const size_t start = g_Log.GetText().size();
    // D3DCheck returns true for success without logging. On failure it returns false and logs the
    // formatted call text and the code's name after "FAILED: ".
    EXPECT_TRUE(D3DCheck(S_OK, "never %s", "logged"));
    EXPECT_FALSE(D3DCheck(D3DERR_NOTAVAILABLE, "pDevice->Thing(%d)", 3));
    const std::string text = g_Log.GetText().substr(start);
    EXPECT_NE(text.find("FAILED: pDevice->Thing(3): D3DERR_NOTAVAILABLE\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("never"), std::string::npos);
}
