/*
 * Checks that a reset through the state cache calls InvalidateDeviceResources on each live
 * CDeviceObject in the order they were made, that a failed reset keeps the cached states, and that
 * textures and pooled buffers rebuild after resets so a scene draws the same pixels.
 * CRecordingObject only logs its id when it is invalidated. CPatternTexture drops its default-pool
 * texture on invalidation and builds it again the next time Get is called. CScene draws two quads
 * from the vertex and index buffer managers, then unbinds the texture, stream and indices so that
 * a reset is not blocked.
 */
#include <d3dx9.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceObject.h"
#include "GraphicsTest.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Appends its id to a shared log each time it is invalidated. The log is not owned and must
// outlive the object.
class CRecordingObject : public CDeviceObject
{
public:
    CRecordingObject(std::vector<int>* pLog, int id) : m_pLog(pLog), m_nId(id) {}
    void InvalidateDeviceResources() override { m_pLog->push_back(m_nId); }

private:
    std::vector<int>* m_pLog;
    int m_nId;
};

// A default-pool texture with a fixed pattern that rebuilds itself at its
// first use after a reset, the way the program's own textures do.
class CPatternTexture : public CDeviceObject
{
public:
    // Eight texels a side, split into four 4 x 4 cells.
    static const UINT Size = 8;

    // The destructor uses the same release path, so no texture outlives the object.
    ~CPatternTexture() override { InvalidateDeviceResources(); }

    // Creates the texture on the first call, and on the first call after each invalidation. If
    // creation fails, it returns null and tries again on the next call.
    IDirect3DTexture9* Get()
    {
        if (!m_pTexture)
            Create();
        return m_pTexture;
    }

    void InvalidateDeviceResources() override
    {
        if (m_pTexture)
        {
            // Release returns the references left. The reset test expects 0, meaning the texture
            // itself was freed.
            m_LastReleaseCount = m_pTexture->Release();
            m_pTexture = nullptr;
        }
    }

    // Counts successful creations only.
    int m_nCreations = 0;
    ULONG m_LastReleaseCount = 0;

private:
    // Four colour cells, so that a flipped or shifted drawing shows.
    static uint32_t Pattern(UINT x, UINT y)
    {
        static const uint32_t s_Colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        // x * 2 / Size is 0 for x below 4 and 1 from 4 on, so the index is column + 2 x row. That
        // gives red top left, green top right, blue bottom left and white bottom right.
        return s_Colors[(x * 2 / Size) + 2 * (y * 2 / Size)];
    }

    void Create()
    {
        CStateManager* pCache = CStateManager::Instance();
        IDirect3DDevice9* pDevice = pCache->GetDevice();
        IDirect3DTexture9* pSource = nullptr;
        // The pattern is first written to a lockable system-memory copy; the default-pool texture
        // is made with no usage flags.
        if (FAILED(pDevice->CreateTexture(Size, Size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pSource, nullptr)))
            return;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(pSource->LockRect(0, &locked, nullptr, 0)))
        {
            for (UINT y = 0; y < Size; ++y)
            {
                // Rows are Pitch bytes apart, which may be more than Size x 4.
                uint32_t* pRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < Size; ++x)
                    pRow[x] = Pattern(x, y);
            }
            pSource->UnlockRect(0);
        }
        // The default-pool texture is made through the cache, and UpdateTexture copies the pattern
        // into it.
        if (SUCCEEDED(pCache->CreateTexture(Size, Size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_pTexture)))
        {
            pDevice->UpdateTexture(pSource, m_pTexture);
            ++m_nCreations;
        }
        // The source is released on every path that created it.
        pSource->Release();
    }

    IDirect3DTexture9* m_pTexture = nullptr;
};

// A screen-space vertex with rhw and one texture coordinate pair, matching VertexFormat.
struct TVertex
{
    float x, y, z, rhw;
    float u, v;
};
const DWORD VertexFormat = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Two textured quads from pooled vertex and index parts: the left one shows
// the whole pattern, the right one shows it mirrored.
class CScene
{
public:
    CScene()
    {
        // The left quad runs u from 0 to 1 and the right from 1 to 0, which mirrors the pattern.
        m_pLeft = MakeQuad(16, 16, 112, 240, 0.0f, 1.0f, "Left");
        m_pRight = MakeQuad(144, 16, 240, 240, 1.0f, 0.0f, "Right");
        for (int i = 0; i < 2; ++i)
        {
            // Each quad gets its own six 16-bit indices: two triangles over corners 0-1-2 and
            // 0-2-3.
            m_pIndices[i] = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, 0,
                                                                            D3DPOOL_DEFAULT, false, "Quad");
            static const WORD s_Quad[6] = {0, 1, 2, 0, 2, 3};
            memcpy(m_pIndices[i]->Lock(true), s_Quad, sizeof(s_Quad));
        }
    }

    void Draw(IDirect3DDevice9* pDevice, IDirect3DTexture9* pTexture)
    {
        CStateManager* pCache = CStateManager::Instance();
        // The states below are set through the cache between a push and a pop, so the caller's
        // states return after drawing.
        pCache->PushStates();
        pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
        pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // Colour comes from the texture alone. Point sampling with clamping keeps each cell's
        // colour exact at the checked pixels.
        pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pCache->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        pCache->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        pCache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        pCache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        pDevice->BeginScene();
        pDevice->SetTexture(0, pTexture);
        pDevice->SetFVF(VertexFormat);
        const std::shared_ptr<CManagedVertexBuffer> quads[2] = {m_pLeft, m_pRight};
        for (int i = 0; i < 2; ++i)
        {
            // GetOffset places each quad within the vertex buffer it shares with the other quad.
            pDevice->SetStreamSource(0, quads[i]->GetBuffer(), quads[i]->GetOffset(), sizeof(TVertex));
            pDevice->SetIndices(m_pIndices[i]->GetBuffer());
            // GetStartIndex is where this quad's indices begin in the index buffer; each quad
            // draws four vertices as two triangles.
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, m_pIndices[i]->GetStartIndex(), 2);
        }
        pDevice->EndScene();
        // Bound objects would keep default-pool resources alive through a reset.
        pDevice->SetTexture(0, nullptr);
        pDevice->SetStreamSource(0, nullptr, 0, 0);
        pDevice->SetIndices(nullptr);
        pCache->PopStates();
    }

    std::shared_ptr<CManagedVertexBuffer> m_pLeft;
    std::shared_ptr<CManagedVertexBuffer> m_pRight;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices[2];

private:
    static std::shared_ptr<CManagedVertexBuffer> MakeQuad(float left, float top, float right, float bottom, float u0,
                                                          float u1, const char* name)
    {
        std::shared_ptr<CManagedVertexBuffer> pQuad = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(TVertex), VertexFormat, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
        // For pre-transformed vertices, the -0.5 shift lines texel centres up with pixel centres,
        // so cells end on exact pixels.
        const TVertex vertices[4] = {
            {left - 0.5f, top - 0.5f, 0.0f, 1.0f, u0, 0.0f},
            {right - 0.5f, top - 0.5f, 0.0f, 1.0f, u1, 0.0f},
            {right - 0.5f, bottom - 0.5f, 0.0f, 1.0f, u1, 1.0f},
            {left - 0.5f, bottom - 0.5f, 0.0f, 1.0f, u0, 1.0f},
        };
        memcpy(pQuad->Lock(true), vertices, sizeof(vertices));
        return pQuad;
    }
};
}  // namespace

TEST_F(CGraphicsTest, AResetInvalidatesTheDeviceObjectsInTheOrderTheyWereMade)
{
    std::vector<int> log;
    std::unique_ptr<CRecordingObject> pFirst(new CRecordingObject(&log, 1));
    std::unique_ptr<CRecordingObject> pSecond(new CRecordingObject(&log, 2));
    std::unique_ptr<CRecordingObject> pThird(new CRecordingObject(&log, 3));
    // The objects made first (1, 2, 3) are invalidated first.
    ASSERT_TRUE(ResetThroughCache());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

    pSecond.reset();
    log.clear();
    ASSERT_TRUE(ResetThroughCache());
    EXPECT_EQ(log, (std::vector<int>{1, 3})) << "a destroyed object is no longer invalidated";
}

TEST_F(CGraphicsTest, AFailedResetIsLoggedAndTheNextOneInvalidatesAgain)
{
    std::vector<int> log;
    CRecordingObject object(&log, 7);
    // Fog is switched on to see whether a reset restores the default state.
    m_pCache->SetRenderState(D3DRS_FOGENABLE, TRUE);

    // A default-pool buffer that nobody releases blocks the reset.
    IDirect3DVertexBuffer9* pBlocker = nullptr;
    // This buffer is made on the real device, outside the buffer managers and the cache, so
    // nothing releases it during the reset.
    ASSERT_EQ(m_pRealDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &pBlocker, nullptr), D3D_OK);
    EXPECT_FALSE(ResetThroughCache());
    EXPECT_NE(NewLogText().find("FAILED to reset device: D3DERR_INVALIDCALL\n"), std::string::npos) << NewLogText();
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE)) << "states are kept on failure";
    pBlocker->Release();

    ASSERT_TRUE(ResetThroughCache());
    // The object was invalidated for the failed attempt and again for the successful one.
    EXPECT_EQ(log, (std::vector<int>{7, 7}));
    // A successful reset puts fog back to the device default of off.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    ExpectCacheMatchesDevice();
}

TEST_F(CGraphicsTest, AHundredResetsWithPoolAndTextureAliveDrawTheSamePixels)
{
    // The reference and buffer-memory figures taken here are compared once everything is released.
    const ULONG deviceReferences = CD3DTestDevice::GetRefCount(m_pRealDevice);
    const unsigned bufferMemory = m_pCache->GetVertexBufferMemory() + m_pCache->GetIndexBufferMemory();
    const std::string folder = TestFiles::MakeCleanFolder("Reset");
    std::unique_ptr<CPatternTexture> pTexture(new CPatternTexture);
    std::unique_ptr<CScene> pScene(new CScene);

    // The first draw creates the texture and one shared vertex buffer and one shared index buffer.
    pScene->Draw(m_pDevice, pTexture->Get());
    CD3DTestDevice::TPixels before;
    ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &before));
    EXPECT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, folder + "\\BeforeResets.png"));

    // What was drawn: the pattern's four cells on the left, mirrored on the
    // right, the clear colour around them.
    EXPECT_EQ(before.At(4, 4), 0x203040u);
    // The left quad spans x 16 to 112, so (30, 30) is in its red cell and (100, 30) in its green
    // cell. The right quad is mirrored, which puts green at (160, 30) and red at (230, 30).
    EXPECT_EQ(before.At(30, 30), 0xFF0000u);
    EXPECT_EQ(before.At(100, 30), 0x00FF00u);
    EXPECT_EQ(before.At(30, 220), 0x0000FFu);
    EXPECT_EQ(before.At(100, 220), 0xFFFFFFu);
    EXPECT_EQ(before.At(160, 30), 0x00FF00u);
    EXPECT_EQ(before.At(230, 30), 0xFF0000u);
    EXPECT_EQ(before.At(128, 128), 0x203040u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 1u) << "both quads share one buffer";
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateIndexBuffer), 1u);

    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(ResetThroughCache()) << "reset " << i;
    EXPECT_EQ(m_pCache->GetVertexBufferMemory() + m_pCache->GetIndexBufferMemory(), bufferMemory)
        << "released buffers are taken off the counters";
    EXPECT_EQ(pTexture->m_LastReleaseCount, 0u) << "the texture was really freed";

    pScene->Draw(m_pDevice, pTexture->Get());
    CD3DTestDevice::TPixels after;
    ASSERT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &after));
    EXPECT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, folder + "\\AfterResets.png"));
    EXPECT_TRUE(after.data == before.data) << "the drawing changed after the resets";
    // Rebuilding happens lazily at the next use, so a hundred resets add only one texture and one
    // buffer of each kind.
    EXPECT_EQ(pTexture->m_nCreations, 2);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 2u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateIndexBuffer), 2u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::Reset), 100u);

    // The scene, the buffer managers and the texture are released before the device's reference
    // count is compared.
    pScene.reset();
    CVertexBufferManager::Release();
    CIndexBufferManager::Release();
    pTexture.reset();
    EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pRealDevice), deviceReferences) << "Direct3D objects leaked";
}
