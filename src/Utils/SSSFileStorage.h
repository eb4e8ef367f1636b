// An archive of named records inside one file of another storage.
//
// Layout (little-endian): a 32-bit index size n, then n index bytes: a 16-bit
// entry count and per entry a 16-bit name length, the name, a 16-bit kind
// length, the kind and an 8-byte position (the first 4 bytes locate the
// record). A record is a 32-bit content size followed by the content.
#pragma once

#include <map>
#include <memory>

#include "Utils/MemoryFile.h"

namespace Storage
{
class CSSSFile : public CMemoryFile
{
public:
    explicit CSSSFile(std::vector<uint8_t> content) : m_Content(std::move(content))
    {
        SetBytes(m_Content.data(), static_cast<int>(m_Content.size()));
    }

private:
    std::vector<uint8_t> m_Content;
};

class CSSSFileStorage : public IStorage
{
public:
    struct Entry
    {
        std::string name;
        std::string kind;
        uint32_t position = 0;
        uint32_t reserved = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;

    // Opens the archive through the parent and reads its index. A truncated
    // or inconsistent index gives one log line, no entries and false.
    bool Open(IStorage* pParent, const char* name);

    // Entry keys are name + "+" + the kind's word ("Cam01+camera"), or the
    // bare name for kinds without one.
    IStorageFile* OpenFile(const char* key) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    bool FindFiles(const char* pattern, std::vector<std::string>* pList) override;

    const std::map<std::string, Entry>& GetEntries() const { return m_Entries; }

private:
    bool ReadIndex();
    void CloseArchive();

    IStorage* m_pParent = nullptr;
    IStorageFile* m_pFile = nullptr;
    std::string m_Name;
    std::map<std::string, Entry> m_Entries;
};
}  // namespace Storage
