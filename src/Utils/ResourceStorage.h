// The RCDATA resources of a module (the running program by default), opened
// by name without regard to case and read in place.
#pragma once

#include <windows.h>

#include "Utils/MemoryFile.h"

namespace Storage
{
class CResourceFile : public CMemoryFile
{
public:
    CResourceFile(HGLOBAL hResource, const void* pData, int size) : m_hResource(hResource)
    {
        SetBytes(static_cast<const uint8_t*>(pData), size);
    }
    ~CResourceFile() override { FreeResource(m_hResource); }

private:
    HGLOBAL m_hResource;
};

class CResourceStorage : public IStorage
{
public:
    explicit CResourceStorage(HMODULE hModule = nullptr) : m_hModule(hModule) {}

    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    // Lists the names of resources of every type (numeric ids as decimal
    // text), enumerated once; true when any matched.
    bool FindFiles(const char* pattern, std::vector<std::string>* pList) override;

private:
    void BuildNameCache();

    HMODULE m_hModule;
    std::vector<std::string> m_Names;
};
}  // namespace Storage
