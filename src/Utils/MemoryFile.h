// An open file over bytes in memory: the base of resource and archive files.
#pragma once

#include "Utils/Storage.h"

namespace Storage
{
class CMemoryFile : public IStorageFile
{
public:
    int GetSize() override { return m_nSize; }
    int Read(void* buffer, int count) override;
    int Tell() override { return m_nPosition; }
    bool Seek(int position) override;
    // Points into the bytes themselves: no copy is made.
    const void* GetData(int count) override;
    void ReleaseData() override {}

protected:
    void SetBytes(const uint8_t* pData, int size)
    {
        m_pData = pData;
        m_nSize = size;
        m_nPosition = 0;
    }

private:
    const uint8_t* m_pData = nullptr;
    int m_nSize = 0;
    int m_nPosition = 0;
};
}  // namespace Storage
