// Files in a disk folder.
#pragma once

#include <memory>
#include <string>

#include "Utils/Storage.h"
#include "Utils/Win32File.h"

namespace Storage
{
class CDiskFile : public IStorageFile
{
public:
    int GetSize() override;
    int Read(void* buffer, int count) override;
    int Tell() override;
    bool Seek(int position) override;
    // Reads count bytes at the position into a buffer of its own; the
    // position is the same afterwards.
    const void* GetData(int count) override;
    void ReleaseData() override { m_pData.reset(); }

    bool Open(const char* path) { return m_File.OpenRead(path); }

private:
    CWin32File m_File;
    std::unique_ptr<uint8_t[]> m_pData;
};

class CDiskStorage : public IStorage
{
public:
    CDiskStorage() = default;
    explicit CDiskStorage(const char* folder) { SetFolder(folder); }

    // Keeps the folder with a trailing backslash; relative folders are taken
    // from the process's current folder. An empty text means the current folder.
    void SetFolder(const char* folder);
    const std::string& GetFolder() const { return m_Folder; }

    IStorageFile* OpenFile(const char* name) override;
    void CloseFile(IStorageFile* file) override { delete file; }
    // False when the folder cannot be listed.
    bool FindFiles(const char* pattern, std::vector<std::string>* pList) override;
    // The last-write time of the name exactly as passed (not inside the folder).
    int64_t GetModificationTime(const char* name) override;

private:
    std::string m_Folder;
};
}  // namespace Storage
