/*
 * Tests CManagedTexture, a render target made on its first GetTexture call rather than in its
 * constructor, and its RefCounter base. The fixture's counting device shows when CreateTexture
 * runs and, through FailNext, makes it fail once. Extra AddRef calls on the Direct3D texture show
 * whether the cache's InvalidateDeviceObjects and the object's destruction release it.
 */
#include <boost/intrusive_ptr.hpp>

#include "Engine/RefCounter.h"
#include "Graphics/ManagedTexture.h"
#include "GraphicsTest.h"

namespace
{
class ManagedTextureTest : public CGraphicsTest
{
};

TEST_F(ManagedTextureTest, MadeAtFirstUseAsAFixedSizeRenderTarget)
{
    const unsigned totalBefore = m_pCache->GetTotalMemory();
    boost::intrusive_ptr<CManagedTexture> pTexture(new CManagedTexture(64, 32));
    // Construction alone creates nothing; the stored result is still S_OK.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), 0u);
    EXPECT_EQ(pTexture->GetCreateResult(), S_OK);

    IDirect3DTexture9* pD3DTexture = pTexture->GetTexture();
    ASSERT_NE(pD3DTexture, nullptr);
    // A second call returns the same texture, and the count shows no second creation.
    EXPECT_EQ(pTexture->GetTexture(), pD3DTexture);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(pD3DTexture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(pD3DTexture->GetLevelCount(), 1u);
    // Not counted in the memory totals.
    EXPECT_EQ(m_pCache->GetTotalMemory(), totalBefore);
}

TEST_F(ManagedTextureTest, EmptyAfterAResetAndMadeAgainOnUse)
{
    boost::intrusive_ptr<CManagedTexture> pTexture(new CManagedTexture(16, 16));
    IDirect3DTexture9* pFirst = pTexture->GetTexture();
    ASSERT_NE(pFirst, nullptr);
    // An extra reference held so that the texture's release by InvalidateDeviceObjects can be seen
    // afterwards.
    pFirst->AddRef();
    m_pCache->InvalidateDeviceObjects();
    // Only the reference taken here is left.
    EXPECT_EQ(pFirst->Release(), 0u);

    // A default-pool texture still held would make the reset fail.
    ASSERT_TRUE(ResetThroughCache());
    // Zeroed after the reset so that only the re-creation on the next use is counted.
    m_pDevice->ResetCounts();
    ASSERT_NE(pTexture->GetTexture(), nullptr);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), 1u);
}

TEST_F(ManagedTextureTest, AFailedCreationShowsAsNoTextureAndIsTriedAgain)
{
    boost::intrusive_ptr<CManagedTexture> pTexture(new CManagedTexture(16, 16));
    // FailNext fails only the next CreateTexture, so the following GetTexture tries again,
    // succeeds and sets the stored result back to D3D_OK.
    m_pDevice->FailNext(ED3DCall::CreateTexture, E_OUTOFMEMORY);
    EXPECT_EQ(pTexture->GetTexture(), nullptr);
    EXPECT_EQ(pTexture->GetCreateResult(), E_OUTOFMEMORY);
    EXPECT_NE(pTexture->GetTexture(), nullptr);
    EXPECT_EQ(pTexture->GetCreateResult(), D3D_OK);

    // No device bound: no texture either.
    boost::intrusive_ptr<CManagedTexture> pOther(new CManagedTexture(16, 16));
    m_pCache->SetDevice(nullptr);
    // With no bound device, GetTexture returns null and records D3DERR_INVALIDCALL without a
    // device call.
    EXPECT_EQ(pOther->GetTexture(), nullptr);
    EXPECT_EQ(pOther->GetCreateResult(), D3DERR_INVALIDCALL);
    m_pCache->SetDevice(m_pDevice);
}

TEST_F(ManagedTextureTest, TheLastHolderDestroysIt)
{
    boost::intrusive_ptr<CManagedTexture> pHolder(new CManagedTexture(8, 8));
    // The count starts at 0 and the one intrusive_ptr makes it 1.
    EXPECT_EQ(pHolder->GetRefCount(), 1);
    IDirect3DTexture9* pD3DTexture = pHolder->GetTexture();
    ASSERT_NE(pD3DTexture, nullptr);
    pD3DTexture->AddRef();
    {
        boost::intrusive_ptr<CManagedTexture> pSecond = pHolder;
        EXPECT_EQ(pHolder->GetRefCount(), 2);
        pHolder.reset();
        EXPECT_EQ(pSecond->GetRefCount(), 1);
        // The object's own reference plus the one taken above.
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pD3DTexture), 2u);
    }
    // The object released its texture on the way out.
    EXPECT_EQ(pD3DTexture->Release(), 0u);
}

TEST(RefCounterTest, StartsAtZeroAndACopyHasHoldersOfItsOwn)
{
    struct TCounted : RefCounter
    {
        explicit TCounted(bool* pDestroyed) : m_pDestroyed(pDestroyed) {}
        ~TCounted() override { *m_pDestroyed = true; }
        bool* m_pDestroyed;
    };
    bool destroyed = false;
    bool copyDestroyed = false;
    TCounted* pObject = new TCounted(&destroyed);
    EXPECT_EQ(pObject->GetRefCount(), 0);
    boost::intrusive_ptr<TCounted> pHolder(pObject);
    // A copy starts with no holders of its own; it does not take the original's count of 1, so
    // releasing the original's holder leaves the copy alive.
    TCounted* pCopy = new TCounted(*pObject);
    pCopy->m_pDestroyed = &copyDestroyed;
    EXPECT_EQ(pCopy->GetRefCount(), 0);
    boost::intrusive_ptr<TCounted> pCopyHolder(pCopy);
    pHolder.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(copyDestroyed);
    pCopyHolder.reset();
    EXPECT_TRUE(copyDestroyed);
}
}  // namespace
