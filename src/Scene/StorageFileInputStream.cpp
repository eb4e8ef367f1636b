#include "Scene/StorageFileInputStream.h"

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* pFile) : m_pFile(pFile)
{
    if (!m_pFile)
        return;
    const int size = m_pFile->GetSize();
    const int position = m_pFile->Tell();
    if (size > 0 && position >= 0 && position < size)
        m_nRemaining = static_cast<uint32_t>(size - position);
}

StorageFileInputStream::~StorageFileInputStream()
{
    if (m_pFile)
        m_pFile->ReleaseData();
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    m_nLastChunk = 0;
    if (m_nRemaining == 0)
        return false;
    const int n = m_nRemaining < static_cast<uint32_t>(ChunkSize) ? static_cast<int>(m_nRemaining) : ChunkSize;
    // Valid until the next GetData, which is no earlier than the next call
    // here: as long as the stream's contract asks.
    const void* pChunk = m_pFile->GetData(n);
    if (!pChunk)
    {
        // The file is shorter than it said: end the stream here rather than
        // pass a cut pack off as a whole one.
        m_bReadFailed = true;
        m_nRemaining = 0;
        return false;
    }
    m_pFile->Seek(m_pFile->Tell() + n);
    *data = pChunk;
    *size = n;
    m_nPosition += n;
    m_nRemaining -= n;
    m_nLastChunk = n;
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    // Only bytes of the last chunk can be given back.
    if (count <= 0 || count > m_nLastChunk)
        return;
    m_pFile->Seek(m_pFile->Tell() - count);
    m_nPosition -= count;
    m_nRemaining += count;
    m_nLastChunk -= count;
}

bool StorageFileInputStream::Skip(int count)
{
    m_nLastChunk = 0;
    if (count < 0)
        return false;
    // Skipping exactly to the end succeeds; past it, the stream ends at the end.
    const bool enough = static_cast<uint32_t>(count) <= m_nRemaining;
    const uint32_t step = enough ? static_cast<uint32_t>(count) : m_nRemaining;
    m_pFile->Seek(m_pFile->Tell() + static_cast<int>(step));
    m_nPosition += step;
    m_nRemaining -= step;
    return enough;
}
