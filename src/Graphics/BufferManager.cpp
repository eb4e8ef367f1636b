/*
 * Packs many small vertex or index buffers (parts) into shared Direct3D buffers (pools). Each part
 * keeps its bytes in memory; writing through Lock marks it stale, and the next GetBuffer,
 * GetOffset or GetStartIndex uploads the stale span of its pool, re-creating the device buffer
 * larger when the parts outgrow it. Freed parts leave gaps that the next upload closes by moving
 * later parts down. InvalidateDeviceResources drops every device buffer, and the next getter call
 * builds and fills them again from memory.
 */
#include "Graphics/BufferManager.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

namespace
{
// What differs between the vertex pool and the index pool.
template <class TBuffer>
struct TBufferTraits;

// The vertex pool's buffer creation and memory accounting, both through the state manager.
template <>
struct TBufferTraits<IDirect3DVertexBuffer9*>
{
    static const char* UpdateName()
    {
        // This name appears only in the creation failure log line.
        return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
               "UpdateManagedBuffers";
    }
    static HRESULT Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** ppBuffer)
    {
        return CStateManager::Instance()->CreateVertexBuffer(length, usage, fvf, pool, ppBuffer);
    }
    static void RemoveMemory(UINT bytes) { CStateManager::Instance()->RemoveVertexBufferMemory(bytes); }
};

// The index pool's counterparts; the format takes the place of the FVF.
template <>
struct TBufferTraits<IDirect3DIndexBuffer9*>
{
    static const char* UpdateName()
    {
        return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
               "UpdateManagedBuffers";
    }
    static HRESULT Create(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ppBuffer)
    {
        return CStateManager::Instance()->CreateIndexBuffer(length, usage, format, pool, ppBuffer);
    }
    static void RemoveMemory(UINT bytes) { CStateManager::Instance()->RemoveIndexBufferMemory(bytes); }
};
}  // namespace

// ----------------------------------------------------------------------
// CManagedBuffer

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::CManagedBuffer(TPrivate, TManager* pManager, uint32_t size,
                                                                           TFormat format, DWORD usage, D3DPOOL pool,
                                                                           bool exclusive, uint32_t stride,
                                                                           const std::string& name)
    : m_Data(size, 0),
      m_pManager(pManager),
      m_bExclusive(exclusive),
      m_Format(format),
      m_dwUsage(usage),
      m_Pool(pool),
      m_dwStride(stride),
      m_dwElementCount(size / stride),
      m_strName(name)
{
}

// Returns the in-memory copy. A write lock marks the part and its pool stale and clears the upload
// length, so the whole part is copied next time; a read lock changes nothing.
template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
uint8_t* CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::Lock(bool write)
{
    if (write)
    {
        m_bUploaded = false;
        if (std::shared_ptr<TBufferInfo> pInfo = m_pBufferInfo.lock())
            pInfo->bUpToDate = false;
        m_dwUploadLength = 0;
    }
    return m_Data.data();
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
void CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::Update()
{
    // An uploaded part skips the pool scan; a part whose pool is gone has nothing to upload into.
    if (m_bUploaded)
        return;
    if (std::shared_ptr<TBufferInfo> pInfo = m_pBufferInfo.lock())
        pInfo->UpdateManagedBuffers();
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
TBuffer CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::GetBuffer()
{
    Update();
    // Once the pool is gone the copied pointer names a released buffer.
    return m_pBufferInfo.expired() ? nullptr : m_pBuffer;
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
uint32_t CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::GetOffset()
{
    Update();
    return m_dwOffset;
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
uint32_t CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity>::GetStartIndex()
{
    Update();
    // Example: offset 96 with a 32-byte stride gives start index 3.
    return m_dwOffset / m_dwStride;
}

// ----------------------------------------------------------------------
// TBufferInfo

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::TBufferInfo::~TBufferInfo()
{
    if (pBuffer)
        pBuffer->Release();
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
void CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::TBufferInfo::ReleaseBuffer()
{
    if (!pBuffer)
        return;
    // The memory account is reduced before the release. Callers that need it zero dwAllocatedBytes
    // themselves.
    TBufferTraits<TBuffer>::RemoveMemory(dwAllocatedBytes);
    pBuffer->Release();
    pBuffer = nullptr;
    // The parts copied the pointer: none may hand out the released buffer,
    // and each must be uploaded again into whatever buffer comes next.
    for (const TPartEntry& entry : Parts)
    {
        if (TPart* pPart = entry.Get())
        {
            pPart->m_bUploaded = false;
            pPart->m_pBuffer = nullptr;
        }
    }
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
void CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::TBufferInfo::UpdateManagedBuffers()
{
    typedef typename std::list<TPartEntry>::iterator TIterator;

    // A pool with no parts left gives up its device buffer and goes back to empty.
    if (Parts.empty())
    {
        ReleaseBuffer();
        dwTotalBytes = 0;
        dwAllocatedBytes = 0;
        dwElementCount = 0;
        return;
    }

    // Growth: to the smallest whole number of blocks above the total, so that
    // a few more parts fit before the next re-creation.
    bool bRecreated = false;
    if (dwTotalBytes > dwAllocatedBytes)
    {
        ReleaseBuffer();
        const uint64_t block = static_cast<uint64_t>(dwStride) * Granularity;
        // Example: stride 32 and granularity 5000 make a 160000-byte block; a total of 170000
        // bytes gets 320000, and a total of exactly 160000 also gets two blocks.
        const uint64_t newSize = (dwTotalBytes / block + 1) * block;
        HRESULT hr = E_OUTOFMEMORY;
        if (newSize <= 0xFFFFFFFFu)
            hr = TBufferTraits<TBuffer>::Create(static_cast<UINT>(newSize), dwUsage, Format, Pool, &pBuffer);
        if (SUCCEEDED(hr) && pBuffer)
            dwAllocatedBytes = static_cast<uint32_t>(newSize);
        else
        {
            pBuffer = nullptr;
            CLog::Printf(&g_Log, "FAILED to create buffer: %s (%s)\n", TBufferTraits<TBuffer>::UpdateName(),
                         GetDXErrorName(hr));
        }
        bRecreated = true;
    }
    // No buffer after a failed creation: the pool is marked up to date and the parts stay
    // unuploaded with null buffers, so GetBuffer hands out null.
    if (!pBuffer)
    {
        bUpToDate = true;
        return;
    }

    // The span to rewrite, [start, end), and the parts to copy, [first, last).
    bool bWhole = bRecreated || (dwUsage & D3DUSAGE_DYNAMIC);
    uint32_t start = 0;
    uint32_t end = dwTotalBytes;
    TIterator first = Parts.begin();
    TIterator last = Parts.end();
    if (!bWhole)
    {
        bool bChanged = false;
        bool bStopped = false;
        uint32_t offset = 0;
        // Example: parts A (100 bytes), B (200, stale) and C (50) give the span 100 to 300 and the
        // parts B alone; had B an upload length of 40, the span would end at 140.
        for (TIterator it = Parts.begin(); it != Parts.end(); ++it)
        {
            TPart* pPart = it->Get();
            if (!pPart)
            {
                // A gap: close it by rewriting everything.
                bWhole = true;
                bStopped = true;
                break;
            }
            if (!pPart->m_pBuffer)
            {
                // A part placed for the first time: everything from the first
                // change (or from it) to the end.
                if (!bChanged)
                {
                    start = offset;
                    first = it;
                }
                end = dwTotalBytes;
                last = Parts.end();
                bStopped = true;
                break;
            }
            if (!pPart->m_bUploaded)
            {
                if (!bChanged)
                {
                    bChanged = true;
                    start = offset;
                    first = it;
                }
                end = offset + (pPart->m_dwUploadLength ? std::min(pPart->m_dwUploadLength, pPart->GetSize())
                                                        : pPart->GetSize());
                last = std::next(it);
            }
            offset += pPart->GetSize();
        }
        // A scan that found nothing stale and no reason to stop falls back to rewriting
        // everything.
        if (!bStopped && !bChanged)
            bWhole = true;
    }
    if (bWhole)
    {
        start = 0;
        end = dwTotalBytes;
        first = Parts.begin();
        last = Parts.end();
    }

    // A span of no bytes (parts of size 0): a Direct3D lock of size 0 would
    // take the whole buffer, and nothing is to be copied anyway.
    uint8_t* pLocked = nullptr;
    const uint32_t span = end - start;
    if (span > 0)
    {
        void* pMemory = nullptr;
        // Only dynamic buffers are locked with discard; the others keep the bytes outside the
        // span.
        const HRESULT hr = pBuffer->Lock(start, span, &pMemory, (dwUsage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0);
        if (FAILED(hr) || !pMemory)
        {
            bUpToDate = true;
            return;
        }
        pLocked = static_cast<uint8_t*>(pMemory);
    }

    uint32_t written = 0;
    bool bRemoved = false;
    // Offsets are handed out as start plus bytes written, which packs the parts without gaps.
    for (TIterator it = first; it != last;)
    {
        TPart* pPart = it->Get();
        if (!pPart)
        {
            // The parts behind a freed one move down by its size.
            it = Parts.erase(it);
            bRemoved = true;
            continue;
        }
        const uint32_t length = pPart->m_dwUploadLength ? std::min(pPart->m_dwUploadLength, pPart->GetSize())
                                                        : pPart->GetSize();
        // Never past the locked span, whatever the bookkeeping says.
        if (length > span - std::min(written, span))
            break;
        // A part copied only in part keeps its full size in the layout, so the parts after it keep
        // their offsets.
        pPart->m_dwOffset = start + written;
        pPart->m_pBuffer = pBuffer;
        if (length > 0)
            memcpy(pLocked + written, pPart->m_Data.data(), length);
        pPart->m_bUploaded = true;
        // The full size, not the copied length, advances the write position.
        written += pPart->GetSize();
        ++it;
    }
    if (pLocked)
        pBuffer->Unlock();

    // The totals are recounted from the live parts after gaps were removed.
    if (bRemoved)
    {
        // The buffer keeps its size: buffers never shrink.
        dwTotalBytes = 0;
        dwElementCount = 0;
        for (const TPartEntry& entry : Parts)
        {
            if (TPart* pPart = entry.Get())
            {
                dwTotalBytes += pPart->GetSize();
                dwElementCount += pPart->GetElementCount();
            }
        }
    }
    bUpToDate = true;
}

// ----------------------------------------------------------------------
// CBufferManager

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
uint32_t CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::GetStride(TFormat format)
{
    // Vertex strides come from the FVF, index strides from the format: 2 bytes for 16-bit indices,
    // else 4.
    if constexpr (std::is_same<TBuffer, IDirect3DVertexBuffer9*>::value)
    {
        // An FVF without a size (0: the user draws with a vertex declaration)
        // is packed by the byte rather than dividing by zero.
        const UINT size = D3DXGetFVFVertexSize(format);
        return size ? size : 1;
    }
    else
        return format == D3DFMT_INDEX16 ? 2 : 4;
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
std::shared_ptr<typename CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::TPart>
CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::CreateBuffer(uint32_t size, TFormat format, DWORD usage,
                                                                         D3DPOOL pool, bool exclusive,
                                                                         const std::string& name)
{
    // Packing needs stream offsets; without them every part gets a buffer
    // of its own at offset 0.
    if (!(CStateManager::Instance()->GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        exclusive = true;
    // The part is placed in a pool at once, but its bytes are uploaded only when a getter first
    // asks.
    std::shared_ptr<TPart> pPart = std::make_shared<TPart>(typename TPart::TPrivate(), this, size, format, usage, pool,
                                                           exclusive, GetStride(format), name);
    AddBuffer(pPart);
    return pPart;
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
void CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::AddBuffer(const std::shared_ptr<TPart>& pPart)
{
    // A shared part joins the first pool with the same format, usage and memory pool that stays
    // within MaxElements; exclusive parts always get a pool of their own.
    if (!pPart->m_bExclusive)
    {
        for (const std::shared_ptr<TBufferInfo>& pInfo : m_Buffers)
        {
            if (pInfo->Format != pPart->m_Format || pInfo->dwUsage != pPart->m_dwUsage || pInfo->Pool != pPart->m_Pool)
                continue;
            if (static_cast<uint64_t>(pInfo->dwElementCount) + pPart->m_dwElementCount > MaxElements)
                continue;
            // Adding to the total and marking the pool stale lets the next update grow the buffer
            // if needed.
            pInfo->dwTotalBytes += pPart->GetSize();
            pInfo->dwElementCount += pPart->m_dwElementCount;
            pInfo->Parts.push_back({pPart, pPart.get()});
            pInfo->bUpToDate = false;
            pPart->m_pBufferInfo = pInfo;
            return;
        }
    }
    // The new pool has no device buffer yet; the first update creates it at the rounded-up size.
    std::shared_ptr<TBufferInfo> pInfo = std::make_shared<TBufferInfo>();
    pInfo->dwTotalBytes = pPart->GetSize();
    pInfo->dwUsage = pPart->m_dwUsage;
    pInfo->Pool = pPart->m_Pool;
    pInfo->Format = pPart->m_Format;
    pInfo->bExclusive = pPart->m_bExclusive;
    pInfo->dwStride = pPart->m_dwStride;
    pInfo->dwElementCount = pPart->m_dwElementCount;
    pInfo->Parts.push_back({pPart, pPart.get()});
    m_Buffers.push_back(pInfo);
    pPart->m_pBufferInfo = pInfo;
}

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
void CBufferManager<TBuffer, TFormat, MaxElements, Granularity>::InvalidateDeviceResources()
{
    // Zeroing the allocated size makes the next update re-create each buffer and rewrite all its
    // parts.
    for (const std::shared_ptr<TBufferInfo>& pInfo : m_Buffers)
    {
        pInfo->ReleaseBuffer();
        pInfo->dwAllocatedBytes = 0;
        pInfo->bUpToDate = false;
    }
}

// Two pool kinds are built: vertex pools keyed by FVF with no practical element cap and
// 5000-vertex blocks, and index pools keyed by format with at most 1000000 indices and 40000-index
// blocks.
template class CManagedBuffer<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
