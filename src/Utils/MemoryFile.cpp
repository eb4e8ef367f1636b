/*
 * An in-memory implementation of the storage file interface over a byte range that SetBytes
 * installs; the bytes are not owned. Reads copy from the current position and advance it, Seek
 * clamps to the range, and GetData hands out pointers into the bytes.
 */
#include "Utils/MemoryFile.h"

#include <cstring>

namespace Storage
{
int CMemoryFile::Read(void* buffer, int count)
{
    // A negative count reads nothing and fails; a count of zero succeeds.
    if (count <= 0)
        return count == 0 ? 1 : 0;
    const int available = m_nSize - m_nPosition;
    const int copied = count < available ? count : available;
    // An empty file may have no bytes at all: never hand memcpy a null pointer.
    if (copied > 0)
        memcpy(buffer, m_pData + m_nPosition, copied);
    m_nPosition += copied;
    // A short read still advances to the end and zero-fills the rest of the buffer, so the caller
    // never sees stale bytes; it returns 0.
    if (copied < count)
    {
        memset(static_cast<uint8_t*>(buffer) + copied, 0, count - copied);
        return 0;
    }
    return 1;
}

bool CMemoryFile::Seek(int position)
{
    if (position < 0 || position > m_nSize)
    {
        // Out of range, the position is clamped to 0 or the size, and false is returned.
        m_nPosition = position < 0 ? 0 : m_nSize;
        return false;
    }
    m_nPosition = position;
    return true;
}

const void* CMemoryFile::GetData(int count)
{
    // A request longer than what is left gives null; a zero-length request on a file without bytes
    // gets a valid non-null address.
    if (count < 0 || count > m_nSize - m_nPosition)
        return nullptr;
    static const uint8_t s_Empty = 0;
    return m_pData ? m_pData + m_nPosition : &s_Empty;
}
}  // namespace Storage
