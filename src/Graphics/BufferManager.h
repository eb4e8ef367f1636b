// Pooled vertex and index buffers.
//
// A user asks a pool for a logical buffer (a part), writes its system-memory
// copy, and before each draw asks the part for its Direct3D buffer and its
// place in it. Parts with the same format, usage and pool are packed back to
// back into one shared Direct3D buffer, which the pool creates, grows by
// whole blocks and fills lazily, when a changed part is about to be drawn.
// Static buffers upload only the span of the changed parts; freed parts leave
// a gap until the next full rewrite closes it. After a device reset every
// shared buffer is re-created and refilled from the copies at its next use.
//
// Ownership: users hold parts by shared pointer (the pool returns the only
// strong reference); the pool owns the shared buffers; part and shared buffer
// know each other by weak pointer only. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <boost/align/aligned_allocator.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceObject.h"
#include "Graphics/Singleton.h"

template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
class CBufferManager;

// One logical buffer: a part of a shared Direct3D buffer.
template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
class CManagedBuffer
{
public:
    typedef CBufferManager<TBuffer, TFormat, MaxElements, Granularity> TManager;
    typedef typename TManager::TBufferInfo TBufferInfo;
    typedef std::vector<uint8_t, boost::alignment::aligned_allocator<uint8_t, 16>> TData;

    // The system-memory copy (never a Direct3D lock). With write = true the
    // part is uploaded again at its next Update; there is no unlock.
    uint8_t* Lock(bool write);
    // Uploads the part (and whatever else changed in its shared buffer) when
    // it has changed since its last upload.
    void Update();
    // Update, then the Direct3D buffer: null when it could not be created or
    // the pool is gone. Read it again for every draw: a rewrite caused by
    // another part can move this one or replace the buffer.
    TBuffer GetBuffer();
    // Update, then the part's byte offset in the Direct3D buffer.
    uint32_t GetOffset();
    // Update, then the part's first element in the Direct3D buffer (for
    // index parts: the start index to draw from).
    uint32_t GetStartIndex();

    uint32_t GetSize() const { return static_cast<uint32_t>(m_Data.size()); }
    uint32_t GetElementCount() const { return m_dwElementCount; }
    uint32_t GetStride() const { return m_dwStride; }
    TFormat GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_dwUsage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsExclusive() const { return m_bExclusive; }
    bool IsUploaded() const { return m_bUploaded; }
    const std::string& GetName() const { return m_strName; }
    // The shared buffer that holds the part (null once the pool is gone).
    std::shared_ptr<TBufferInfo> GetBufferInfo() const { return m_pBufferInfo.lock(); }

    // Made by the pool only (public for make_shared, which puts the part and
    // its reference counts in one allocation).
    struct TPrivate
    {
    };
    CManagedBuffer(TPrivate, TManager* pManager, uint32_t size, TFormat format, DWORD usage, D3DPOOL pool,
                   bool exclusive, uint32_t stride, const std::string& name);

private:
    friend TManager;

    TData m_Data;
    TManager* m_pManager;
    std::weak_ptr<TBufferInfo> m_pBufferInfo;
    TBuffer m_pBuffer = nullptr;  // not owned
    uint32_t m_dwOffset = 0;
    bool m_bUploaded = false;
    uint32_t m_dwUploadLength = 0;  // leading bytes to upload; 0 is the whole part
    bool m_bExclusive;
    TFormat m_Format;
    DWORD m_dwUsage;
    D3DPOOL m_Pool;
    uint32_t m_dwStride;
    uint32_t m_dwElementCount;
    std::string m_strName;
};

// The pool of one kind of buffer: TBuffer is IDirect3DVertexBuffer9* (format:
// FVF code) or IDirect3DIndexBuffer9* (format: index format). A shared buffer
// holds at most MaxElements elements and grows by Granularity elements.
template <class TBuffer, class TFormat, uint32_t MaxElements, uint32_t Granularity>
class CBufferManager : public singleton<CBufferManager<TBuffer, TFormat, MaxElements, Granularity>>,
                       public CDeviceObject
{
public:
    typedef CManagedBuffer<TBuffer, TFormat, MaxElements, Granularity> TPart;

    // One shared Direct3D buffer and the parts packed into it, in order.
    struct TBufferInfo
    {
        uint32_t dwTotalBytes = 0;      // parts in the list, freed ones not yet removed included
        uint32_t dwAllocatedBytes = 0;  // size of the Direct3D buffer last created
        DWORD dwUsage = 0;
        D3DPOOL Pool = D3DPOOL_DEFAULT;
        TFormat Format{};
        bool bExclusive = false;
        TBuffer pBuffer = nullptr;  // owned
        uint32_t dwStride = 0;
        uint32_t dwElementCount = 0;
        bool bUpToDate = false;
        // A part in the list: the weak reference tells whether it still
        // lives, the plain pointer reaches it without taking a reference
        // (all of it runs on the window thread).
        struct TPartEntry
        {
            std::weak_ptr<TPart> pWeak;
            TPart* pPart;
            TPart* Get() const { return pWeak.expired() ? nullptr : pPart; }
        };
        std::list<TPartEntry> Parts;

        TBufferInfo() = default;
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;
        // Releases the Direct3D buffer (the pool is going away; the counters
        // are not touched).
        ~TBufferInfo();

        // Creates or grows the Direct3D buffer and uploads the changed parts,
        // closing the gaps of freed parts when it rewrites everything.
        void UpdateManagedBuffers();
        // Releases the Direct3D buffer, takes its bytes off the counters and
        // leaves every part without a buffer, to be uploaded again.
        void ReleaseBuffer();
    };

    // A new part of size bytes, zero-filled, not yet uploaded. An exclusive
    // part opens a shared buffer of its own (every part is exclusive on a
    // device that cannot offset streams).
    std::shared_ptr<TPart> CreateBuffer(uint32_t size, TFormat format, DWORD usage, D3DPOOL pool, bool exclusive,
                                        const std::string& name);
    // Places a new part in the first shared buffer that takes it, or opens one.
    void AddBuffer(const std::shared_ptr<TPart>& pPart);

    // Releases every Direct3D buffer, whatever its pool; the next Update of
    // any part re-creates and refills its shared buffer.
    void InvalidateDeviceResources() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetSharedBuffers() const { return m_Buffers; }

    // Bytes per element of a format.
    static uint32_t GetStride(TFormat format);

private:
    friend class singleton<CBufferManager>;
    CBufferManager() = default;
    ~CBufferManager() override = default;

    std::vector<std::shared_ptr<TBufferInfo>> m_Buffers;
};

typedef CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000> CVertexBufferManager;
typedef CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000> CIndexBufferManager;
typedef CVertexBufferManager::TPart CManagedVertexBuffer;
typedef CIndexBufferManager::TPart CManagedIndexBuffer;

extern template class CManagedBuffer<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
extern template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
