/*
 * Checks that the vertex and index buffer managers pack parts with the same format, pool and usage
 * back to back into shared Direct3D buffers sized in whole blocks, and that these buffers are
 * compacted, grown, rebuilt or retried as parts come and go. Each part keeps a system-memory copy:
 * Lock(true) marks it changed, and Update or GetBuffer uploads it. The tests read the Direct3D
 * buffers back to see which spans an upload rewrote. They also check that the cache's memory
 * counters equal the bytes of the buffers that exist. The test device counts calls such as
 * CreateVertexBuffer and can be told to fail the next ones.
 */
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "GraphicsTest.h"

namespace
{
// Position only: three floats make 12 bytes, so one block of 5000 vertices is 60000 bytes.
const DWORD Fvf12 = D3DFVF_XYZ;                                   // 12 bytes a vertex
// Position (12), normal (12) and diffuse colour (4) make 28 bytes, so one block of 5000 vertices
// is 140000 bytes.
const DWORD Fvf28 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;  // 28 bytes a vertex

typedef std::shared_ptr<CManagedVertexBuffer> PVertexPart;
typedef std::shared_ptr<CManagedIndexBuffer> PIndexPart;

PVertexPart MakeVertexPart(uint32_t bytes, uint8_t fill, DWORD fvf = Fvf12, D3DPOOL pool = D3DPOOL_MANAGED,
                           DWORD usage = 0, bool exclusive = false)
{
    // Arguments in order: size, format, usage, pool, exclusive flag and a name.
    PVertexPart pPart = CVertexBufferManager::Instance()->CreateBuffer(bytes, fvf, usage, pool, exclusive, "Test");
    // A zero-size part is never locked, so nothing marks it changed.
    if (bytes)
        memset(pPart->Lock(true), fill, bytes);
    return pPart;
}

PIndexPart MakeIndexPart(uint32_t bytes, D3DFORMAT format = D3DFMT_INDEX16, D3DPOOL pool = D3DPOOL_MANAGED)
{
    return CIndexBufferManager::Instance()->CreateBuffer(bytes, format, 0, pool, false, "Test");
}

// Changes a part's system-memory copy without marking it changed: whatever
// the next upload copies of it shows in the Direct3D buffer.
void Poison(const PVertexPart& pPart, uint8_t value)
{
    // Lock(false) hands out the copy without marking the part changed, so these bytes reach the
    // Direct3D buffer only when an upload rewrites this part's span.
    memset(pPart->Lock(false), value, pPart->GetSize());
}

template <class TBuffer>
std::vector<uint8_t> ReadBuffer(TBuffer* pBuffer)
{
    // Returns an empty vector for a null buffer or a failed lock, so Holds then fails every check.
    std::vector<uint8_t> bytes;
    void* pData = nullptr;
    // Offset 0 and size 0 lock the whole buffer; the desc gives its size in bytes.
    if (!pBuffer || FAILED(pBuffer->Lock(0, 0, &pData, D3DLOCK_READONLY)))
        return bytes;
    // Picks the descriptor type that matches the buffer's GetDesc.
    typename std::conditional<std::is_same<TBuffer, IDirect3DVertexBuffer9>::value, D3DVERTEXBUFFER_DESC,
                              D3DINDEXBUFFER_DESC>::type desc;
    pBuffer->GetDesc(&desc);
    bytes.assign(static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + desc.Size);
    pBuffer->Unlock();
    return bytes;
}

// True when bytes[offset, offset + count) all equal value.
bool Holds(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t count, uint8_t value)
{
    // A span that runs past the end counts as a mismatch.
    if (offset + count > bytes.size())
        return false;
    for (uint32_t i = offset; i < offset + count; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

class CBufferManagerTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // After a fatal failure in the base setup there is no cache worth reading.
        if (!HasFatalFailure())
            SetBaseline();
    }

    // Records the counters so that later checks measure only what this test created.
    void SetBaseline()
    {
        m_VertexMemory = m_pCache->GetVertexBufferMemory();
        m_IndexMemory = m_pCache->GetIndexBufferMemory();
        m_TotalMemory = m_pCache->GetTotalMemory();
    }

    // The counters moved by exactly the bytes of the Direct3D buffers that exist.
    void ExpectCountersMatchBuffers()
    {
        uint64_t vertexBytes = 0, indexBytes = 0;
        // The Exists checks keep this check from creating a manager that the test never made.
        if (CVertexBufferManager::Exists())
            for (const auto& pInfo : CVertexBufferManager::Instance()->GetSharedBuffers())
                vertexBytes += pInfo->pBuffer ? pInfo->dwAllocatedBytes : 0;
        if (CIndexBufferManager::Exists())
            for (const auto& pInfo : CIndexBufferManager::Instance()->GetSharedBuffers())
                indexBytes += pInfo->pBuffer ? pInfo->dwAllocatedBytes : 0;
        EXPECT_EQ(m_pCache->GetVertexBufferMemory() - m_VertexMemory, vertexBytes);
        EXPECT_EQ(m_pCache->GetIndexBufferMemory() - m_IndexMemory, indexBytes);
        // The total counter must grow by exactly the vertex and index bytes together.
        EXPECT_EQ(m_pCache->GetTotalMemory() - m_TotalMemory, vertexBytes + indexBytes);
    }

    unsigned m_VertexMemory = 0;
    unsigned m_IndexMemory = 0;
    unsigned m_TotalMemory = 0;
};
}  // namespace

TEST_F(CBufferManagerTest, PartsOfOneFormatShareOneBufferBackToBack)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    PVertexPart b = MakeVertexPart(240, 0xB1);
    PVertexPart c = MakeVertexPart(36, 0xC1);
    PVertexPart other = MakeVertexPart(56, 0xD1, Fvf28);
    // Another format or another pool never joins the first buffer, which is why there are three
    // shared buffers.
    PVertexPart otherPool = MakeVertexPart(24, 0xE1, Fvf12, D3DPOOL_SYSTEMMEM);

    // The first GetBuffer uploads all three changed parts with a single buffer creation.
    IDirect3DVertexBuffer9* pBuffer = c->GetBuffer();
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(a->GetBuffer(), pBuffer);
    EXPECT_EQ(b->GetBuffer(), pBuffer);
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 120u);
    EXPECT_EQ(c->GetOffset(), 360u);
    // The start index is the offset in vertices: 360 / 12 = 30.
    EXPECT_EQ(c->GetStartIndex(), 30u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 1u) << "one upload placed all three";
    EXPECT_NE(other->GetBuffer(), pBuffer);
    EXPECT_NE(otherPool->GetBuffer(), pBuffer);
    EXPECT_EQ(CVertexBufferManager::Instance()->GetSharedBuffers().size(), 3u);

    const std::vector<uint8_t> bytes = ReadBuffer(pBuffer);
    // 396 bytes fit in one block, so the buffer is 60000 bytes.
    ASSERT_EQ(bytes.size(), 60000u) << "one block of 5000 vertices";
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xA1));
    EXPECT_TRUE(Holds(bytes, 120, 240, 0xB1));
    EXPECT_TRUE(Holds(bytes, 360, 36, 0xC1));
    ExpectCountersMatchBuffers();
}

TEST_F(CBufferManagerTest, FreeingAMiddlePartClosesTheGapAtTheNextUpdate)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    PVertexPart b = MakeVertexPart(240, 0xB1);
    PVertexPart c = MakeVertexPart(36, 0xC1);
    IDirect3DVertexBuffer9* pBuffer = a->GetBuffer();
    const auto pInfo = a->GetBufferInfo();

    b.reset();
    // Changing A makes its GetBuffer run the update that also removes B's space.
    memset(a->Lock(true), 0xA2, 120);
    EXPECT_EQ(a->GetBuffer(), pBuffer) << "the buffer keeps its size and stays";
    EXPECT_EQ(a->GetOffset(), 0u);
    // C moves from 360 down to 120.
    EXPECT_EQ(c->GetOffset(), 120u) << "C moved down by B's size";
    // 120 + 36 = 156 bytes, which is 156 / 12 = 13 vertices; the allocation stays at one block.
    EXPECT_EQ(pInfo->dwTotalBytes, 156u);
    EXPECT_EQ(pInfo->dwElementCount, 13u);
    EXPECT_EQ(pInfo->dwAllocatedBytes, 60000u);
    EXPECT_EQ(pInfo->Parts.size(), 2u);

    const std::vector<uint8_t> bytes = ReadBuffer(pBuffer);
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xA2));
    EXPECT_TRUE(Holds(bytes, 120, 36, 0xC1));
    ExpectCountersMatchBuffers();
}

TEST_F(CBufferManagerTest, FreeingTheLastPartKeepsTheOthersInPlace)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    PVertexPart b = MakeVertexPart(240, 0xB1);
    PVertexPart c = MakeVertexPart(36, 0xC1);
    a->Update();
    const auto pInfo = a->GetBufferInfo();

    // After a part is removed, the next update rewrites the whole buffer from every copy.
    c.reset();
    // A is poisoned but not marked changed, so its 0xEE bytes show only because of that full
    // rewrite.
    Poison(a, 0xEE);
    memset(b->Lock(true), 0xB2, 240);
    b->Update();
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 120u);
    EXPECT_EQ(pInfo->dwTotalBytes, 360u);
    const std::vector<uint8_t> bytes = ReadBuffer(b->GetBuffer());
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xEE)) << "the whole buffer was rewritten from A";
    EXPECT_TRUE(Holds(bytes, 120, 240, 0xB2));
}

TEST_F(CBufferManagerTest, AChangedPartUploadsOnlyItsOwnSpan)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    PVertexPart b = MakeVertexPart(240, 0xB1);
    PVertexPart c = MakeVertexPart(36, 0xC1);
    c->Update();

    // A and B are poisoned but not marked changed; if the upload of C wrote their spans, 0xEE
    // would show.
    Poison(a, 0xEE);
    Poison(b, 0xEE);
    memset(c->Lock(true), 0xC2, 36);
    EXPECT_FALSE(c->IsUploaded());
    c->Update();
    EXPECT_TRUE(a->IsUploaded());
    EXPECT_TRUE(b->IsUploaded());
    const std::vector<uint8_t> bytes = ReadBuffer(c->GetBuffer());
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xA1)) << "A was copied again";
    EXPECT_TRUE(Holds(bytes, 120, 240, 0xB1)) << "B was copied again";
    EXPECT_TRUE(Holds(bytes, 360, 36, 0xC2));
    // The upload writes into the existing buffer and creates nothing.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 1u);
}

TEST_F(CBufferManagerTest, AJoiningPartUploadsItselfWhenItFitsAndEverythingWhenItGrows)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    PVertexPart b = MakeVertexPart(240, 0xB1);
    PVertexPart c = MakeVertexPart(36, 0xC1);
    c->Update();
    IDirect3DVertexBuffer9* pFirst = c->GetBuffer();

    Poison(a, 0xEE);
    // D fits after 120 + 240 + 36 = 396 bytes in the existing block, so it uploads only its own
    // span and A's poison stays out of the buffer.
    PVertexPart d = MakeVertexPart(48, 0xD1);
    EXPECT_EQ(d->GetBuffer(), pFirst);
    EXPECT_EQ(d->GetOffset(), 396u);
    std::vector<uint8_t> bytes = ReadBuffer(pFirst);
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xA1)) << "A was not touched";
    EXPECT_TRUE(Holds(bytes, 396, 48, 0xD1));

    // 60000 more bytes no longer fit in one block: re-created at two blocks
    // and filled from every copy.
    PVertexPart e = MakeVertexPart(60000, 0xF1);
    IDirect3DVertexBuffer9* pSecond = e->GetBuffer();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(e->GetBufferInfo()->dwAllocatedBytes, 120000u);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 2u);
    bytes = ReadBuffer(pSecond);
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xEE));
    EXPECT_TRUE(Holds(bytes, 120, 240, 0xB1));
    EXPECT_TRUE(Holds(bytes, 396, 48, 0xD1));
    EXPECT_TRUE(Holds(bytes, 444, 60000, 0xF1));
    EXPECT_EQ(a->GetBuffer(), pSecond);
    ExpectCountersMatchBuffers();
}

TEST_F(CBufferManagerTest, BuffersGrowToTheNextWholeBlockAboveTheTotal)
{
    struct TCase
    {
        bool bIndex;
        DWORD format;
        uint32_t bytes;
        uint32_t allocated;
    };
    // The allocation is the next whole block above the total, even when the total fills a block
    // exactly: for Fvf28, 140000 and 140001 bytes both give 280000 and 100 bytes give 140000; for
    // INDEX16, 79999 bytes give 80000 and 80000 give 160000; for INDEX32, 8 bytes give 160000.
    const TCase cases[] = {
        {false, Fvf28, 140000, 280000}, {false, Fvf28, 140001, 280000}, {false, Fvf28, 100, 140000},
        {true, D3DFMT_INDEX16, 79999, 80000}, {true, D3DFMT_INDEX16, 80000, 160000}, {true, D3DFMT_INDEX32, 8, 160000},
    };
    for (const TCase& c : cases)
    {
        uint32_t allocated = 0;
        if (c.bIndex)
        {
            PIndexPart pPart = MakeIndexPart(c.bytes, static_cast<D3DFORMAT>(c.format));
            EXPECT_NE(pPart->GetBuffer(), nullptr);
            allocated = pPart->GetBufferInfo()->dwAllocatedBytes;
        }
        else
        {
            PVertexPart pPart = MakeVertexPart(c.bytes, 0x11, c.format);
            EXPECT_NE(pPart->GetBuffer(), nullptr);
            allocated = pPart->GetBufferInfo()->dwAllocatedBytes;
        }
        EXPECT_EQ(allocated, c.allocated) << c.bytes << " bytes";
        ExpectCountersMatchBuffers();
        // Deleting a pool releases its buffers without touching the counters.
        CVertexBufferManager::Release();
        CIndexBufferManager::Release();
        // The counters still hold the released bytes, so the next case needs a new baseline.
        SetBaseline();
    }
}

TEST_F(CBufferManagerTest, AnIndexBufferHoldsAtMostAMillionIndices)
{
    // 999000 indices plus 1000 more make exactly 1000000 and still share one buffer; 1001 more
    // would pass that, so a second buffer opens.
    PIndexPart big = MakeIndexPart(999000 * 2);
    PIndexPart fits = MakeIndexPart(1000 * 2);
    EXPECT_EQ(fits->GetBufferInfo(), big->GetBufferInfo());
    PIndexPart tooMany = MakeIndexPart(1001 * 2);
    EXPECT_NE(tooMany->GetBufferInfo(), big->GetBufferInfo());
    EXPECT_EQ(CIndexBufferManager::Instance()->GetSharedBuffers().size(), 2u);
    // 1000001 indices alone exceed the limit; the part still gets a buffer, at offset 0.
    PIndexPart huge = MakeIndexPart(1000001 * 2);
    EXPECT_NE(huge->GetBuffer(), nullptr) << "a part above the limit gets a buffer of its own";
    EXPECT_EQ(huge->GetOffset(), 0u);

    // Vertex buffers have no such limit.
    PVertexPart v1 = MakeVertexPart(12 * 999000, 0x01);
    PVertexPart v2 = MakeVertexPart(12 * 2000, 0x02);
    EXPECT_EQ(v1->GetBufferInfo(), v2->GetBufferInfo());
}

TEST_F(CBufferManagerTest, AnExclusivePartOpensItsOwnBufferThatOthersMayJoin)
{
    PVertexPart shared = MakeVertexPart(24, 0x01);
    // An exclusive part opens a new buffer instead of joining shared's.
    PVertexPart exclusive = MakeVertexPart(36, 0x02, Fvf12, D3DPOOL_MANAGED, 0, true);
    PVertexPart joiner = MakeVertexPart(12, 0x03);
    EXPECT_NE(exclusive->GetBufferInfo(), shared->GetBufferInfo());
    // A later part joins the first matching buffer, which here is shared's.
    EXPECT_EQ(joiner->GetBufferInfo(), shared->GetBufferInfo()) << "the first matching buffer is taken";
    EXPECT_EQ(exclusive->GetOffset(), 0u);

    // Behind an exclusive part when it opened the only matching buffer.
    shared.reset();
    joiner.reset();
    // Releasing the pool removes the earlier buffers, so the exclusive part opens the only
    // matching buffer.
    CVertexBufferManager::Release();
    exclusive = MakeVertexPart(36, 0x02, Fvf12, D3DPOOL_MANAGED, 0, true);
    joiner = MakeVertexPart(12, 0x03);
    EXPECT_EQ(joiner->GetBufferInfo(), exclusive->GetBufferInfo());
    EXPECT_EQ(exclusive->GetOffset(), 0u);
    // The joiner sits directly behind the 36 exclusive bytes.
    EXPECT_EQ(joiner->GetOffset(), 36u);
}

TEST_F(CBufferManagerTest, WithoutStreamOffsetsEveryPartHasABufferOfItsOwn)
{
    // A device whose capabilities cannot be read counts as one without them.
    m_pDevice->FailNext(ED3DCall::GetDeviceCaps, D3DERR_INVALIDCALL);
    // SetDevice reads the capabilities; the failed read leaves DevCaps2 at 0, so there are no
    // stream offsets.
    m_pCache->SetDevice(m_pDevice);
    EXPECT_EQ(m_pCache->GetDeviceCaps()->DevCaps2, 0u);
    PVertexPart a = MakeVertexPart(24, 0x01);
    PVertexPart b = MakeVertexPart(24, 0x02);
    // Reading the real capabilities again does not change parts that already exist: they stay
    // exclusive, each in its own buffer at offset 0.
    m_pCache->SetDevice(m_pDevice);
    EXPECT_NE(m_pCache->GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    EXPECT_TRUE(a->IsExclusive());
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 0u);
}

TEST_F(CBufferManagerTest, ADynamicBufferIsRewrittenWholeOnEveryChange)
{
    PVertexPart a = MakeVertexPart(120, 0xA1, Fvf12, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    PVertexPart b = MakeVertexPart(36, 0xB1, Fvf12, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    // Dynamic default-pool buffers are rewritten whole, so A's unmarked poison appears after only
    // B changed.
    b->Update();
    Poison(a, 0xEE);
    memset(b->Lock(true), 0xB2, 36);
    b->Update();
    const std::vector<uint8_t> bytes = ReadBuffer(b->GetBuffer());
    EXPECT_TRUE(Holds(bytes, 0, 120, 0xEE));
    EXPECT_TRUE(Holds(bytes, 120, 36, 0xB2));
}

TEST_F(CBufferManagerTest, AResetReleasesEveryBufferAndTheNextUseRefillsIt)
{
    PVertexPart a = MakeVertexPart(120, 0xA1, Fvf12, D3DPOOL_DEFAULT);
    PVertexPart b = MakeVertexPart(36, 0xB1, Fvf12, D3DPOOL_MANAGED);
    PVertexPart c = MakeVertexPart(48, 0xC1, Fvf12, D3DPOOL_SYSTEMMEM);
    PIndexPart i = MakeIndexPart(64);
    a->Update();
    b->Update();
    c->Update();
    i->Update();
    // freed sits between b and after in the managed buffer; it is dropped once the buffer is
    // refilled.
    PVertexPart freed = MakeVertexPart(24, 0x77, Fvf12, D3DPOOL_MANAGED);
    PVertexPart after = MakeVertexPart(12, 0xD1, Fvf12, D3DPOOL_MANAGED);
    after->Update();
    freed.reset();

    // The reset releases every Direct3D buffer and sets each allocation to 0 in all pools, so b no
    // longer counts as uploaded.
    ASSERT_TRUE(ResetThroughCache());
    for (const auto& pInfo : CVertexBufferManager::Instance()->GetSharedBuffers())
    {
        EXPECT_EQ(pInfo->pBuffer, nullptr);
        EXPECT_EQ(pInfo->dwAllocatedBytes, 0u);
    }
    EXPECT_EQ(CIndexBufferManager::Instance()->GetSharedBuffers()[0]->pBuffer, nullptr);
    EXPECT_FALSE(b->IsUploaded());
    ExpectCountersMatchBuffers();

    // The first GetBuffer after the reset creates the managed buffer again and fills it from every
    // copy, which brings b back as well.
    IDirect3DVertexBuffer9* pBuffer = after->GetBuffer();
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(b->GetBuffer(), pBuffer);
    EXPECT_TRUE(b->IsUploaded()) << "the whole shared buffer was refilled";
    // b's 36 bytes come first; the 24 bytes of the freed part are gone.
    EXPECT_EQ(after->GetOffset(), 36u) << "the freed part was dropped";
    const std::vector<uint8_t> bytes = ReadBuffer(pBuffer);
    EXPECT_TRUE(Holds(bytes, 0, 36, 0xB1));
    EXPECT_TRUE(Holds(bytes, 36, 12, 0xD1));
    // The default-pool, system-memory and index parts each get their buffers again on their next
    // use.
    EXPECT_NE(a->GetBuffer(), nullptr);
    EXPECT_NE(c->GetBuffer(), nullptr);
    EXPECT_NE(i->GetBuffer(), nullptr);
    ExpectCountersMatchBuffers();
}

TEST_F(CBufferManagerTest, AnEmptyPartAloneNeverGetsABuffer)
{
    // A zero-size part alone causes no buffer creation.
    PVertexPart alone = MakeVertexPart(0, 0, Fvf28);
    EXPECT_EQ(alone->GetBuffer(), nullptr);
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 0u);

    // Behind others it takes no room, and changing it uploads nothing.
    PVertexPart a = MakeVertexPart(24, 0xA1);
    PVertexPart empty = MakeVertexPart(0, 0);
    a->Update();
    Poison(a, 0xEE);
    // Marking the empty part changed and updating it writes nothing, so A's poison stays out.
    empty->Lock(true);
    empty->Update();
    EXPECT_TRUE(empty->IsUploaded());
    EXPECT_EQ(empty->GetOffset(), 24u);
    EXPECT_TRUE(Holds(ReadBuffer(a->GetBuffer()), 0, 24, 0xA1));
}

TEST_F(CBufferManagerTest, AFailedCreationIsLoggedAndTriedAgainLater)
{
    struct TCase
    {
        bool bIndex;
        const char* line;
    };
    const TCase cases[] = {
        {false,
         "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::"
         "TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"},
        {true,
         "FAILED to create buffer: CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::"
         "TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"},
    };
    for (const TCase& c : cases)
    {
        // Only log text written after this point is searched, so the line must come from this
        // case.
        const size_t logStart = NewLogText().size();
        // Only the next creation call fails; the first GetBuffer returns null and the counters add
        // nothing for it.
        m_pDevice->FailNext(c.bIndex ? ED3DCall::CreateIndexBuffer : ED3DCall::CreateVertexBuffer,
                            D3DERR_OUTOFVIDEOMEMORY);
        if (c.bIndex)
        {
            PIndexPart pPart = MakeIndexPart(64);
            EXPECT_EQ(pPart->GetBuffer(), nullptr);
            ExpectCountersMatchBuffers();
            // The next GetBuffer tries the creation again and succeeds.
            EXPECT_NE(pPart->GetBuffer(), nullptr) << "tried again at the next use";
        }
        else
        {
            PVertexPart pPart = MakeVertexPart(64 * 12, 0x11);
            EXPECT_EQ(pPart->GetBuffer(), nullptr);
            ExpectCountersMatchBuffers();
            EXPECT_NE(pPart->GetBuffer(), nullptr) << "tried again at the next use";
        }
        EXPECT_EQ(NewLogText().substr(logStart).find(c.line) != std::string::npos, true) << NewLogText();
        ExpectCountersMatchBuffers();
    }
}

TEST_F(CBufferManagerTest, AFailedGrowthDropsTheOldBufferAndRetriesWhileTheTotalExceedsIt)
{
    PVertexPart a = MakeVertexPart(120, 0xA1);
    a->Update();
    const auto pInfo = a->GetBufferInfo();
    ASSERT_EQ(pInfo->dwAllocatedBytes, 60000u);

    // 120 + 60000 = 60120 bytes exceed one block, so the next upload must grow the buffer to
    // 120000.
    PVertexPart big = MakeVertexPart(60000, 0xB1);
    // The next two creations fail, so the growth fails twice before a third try.
    m_pDevice->FailNext(ED3DCall::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY, 2);
    EXPECT_EQ(big->GetBuffer(), nullptr);
    // The failed growth releases the old buffer but keeps 60000 as its size, and the counters drop
    // it.
    EXPECT_EQ(pInfo->dwAllocatedBytes, 60000u) << "the old size is remembered";
    ExpectCountersMatchBuffers();
    // The part that lived in the old buffer neither hands out the released
    // buffer nor counts as uploaded: it tries the growth again.
    EXPECT_FALSE(a->IsUploaded());
    EXPECT_EQ(a->GetBuffer(), nullptr);
    // Three creations so far: the first buffer and two failed attempts at growth.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateVertexBuffer), 3u);

    // The third try succeeds at two blocks and copies A's 0xA1 bytes back in from its copy.
    EXPECT_NE(big->GetBuffer(), nullptr);
    EXPECT_EQ(pInfo->dwAllocatedBytes, 120000u);
    EXPECT_TRUE(Holds(ReadBuffer(big->GetBuffer()), 0, 120, 0xA1));
    ExpectCountersMatchBuffers();
}

TEST_F(CBufferManagerTest, PartsThatOutliveTheirPoolKeepOnlyTheirCopy)
{
    PVertexPart a = MakeVertexPart(24, 0xA1);
    ASSERT_NE(a->GetBuffer(), nullptr);
    // Releasing the pool while A still lives drops its Direct3D buffer but not its copy.
    CVertexBufferManager::Release();
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(a->Lock(true)[0], 0xA1);
    // With no pool left, Update gives A no buffer, and its buffer info is gone.
    a->Update();
    EXPECT_EQ(a->GetBufferInfo(), nullptr);
}
