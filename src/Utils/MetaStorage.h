// A list of storages asked in order: the first that has a name wins.
#pragma once

#include <map>

#include "Utils/ResourceStorage.h"

namespace Storage
{
class CMetaStorage : public IStorage
{
public:
    // Members are not owned and must outlive their membership.
    void AddStorage(IStorage* pStorage, bool bAtFront);
    // Closes the files the member opened, then takes it out of the list.
    void RemoveStorage(IStorage* pStorage);

    IStorageFile* OpenFile(const char* name) override;
    // Gives the file back to the member that opened it; a file this storage
    // did not open is left alone.
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* pList) override;
    int64_t GetModificationTime(const char* name) override;
    // Files opened through this storage and not closed yet.
    size_t GetOpenFileCount() const { return m_OpenFiles.size(); }

private:
    std::vector<IStorage*> m_Storages;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

// The main storage: the program's own resources first, then what is added.
class CMainStorage : public CMetaStorage
{
public:
    CMainStorage() { AddStorage(&m_Resources, false); }

private:
    CResourceStorage m_Resources;
};
}  // namespace Storage
