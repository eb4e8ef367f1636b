/*
 * Combines member storages into one, asked in list order. Each file it opens is remembered with
 * the member that opened it, so closing or removing a member returns the file to that member.
 */
#include "Utils/MetaStorage.h"

#include <algorithm>

namespace Storage
{
void CMetaStorage::AddStorage(IStorage* pStorage, bool bAtFront)
{
    // A member put at the front is asked before every earlier one.
    if (bAtFront)
        m_Storages.insert(m_Storages.begin(), pStorage);
    else
        m_Storages.push_back(pStorage);
}

void CMetaStorage::RemoveStorage(IStorage* pStorage)
{
    // The member's open files are closed before it leaves the list, so none is left without an
    // owner to close it.
    for (auto it = m_OpenFiles.begin(); it != m_OpenFiles.end();)
    {
        if (it->second == pStorage)
        {
            pStorage->CloseFile(it->first);
            it = m_OpenFiles.erase(it);
        }
        else
            ++it;
    }
    // Every occurrence of the member is removed.
    m_Storages.erase(std::remove(m_Storages.begin(), m_Storages.end(), pStorage), m_Storages.end());
}

IStorageFile* CMetaStorage::OpenFile(const char* name)
{
    for (IStorage* pStorage : m_Storages)
    {
        if (IStorageFile* file = pStorage->OpenFile(name))
        {
            // The owner is recorded so that CloseFile can route the file back.
            m_OpenFiles[file] = pStorage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::CloseFile(IStorageFile* file)
{
    auto it = m_OpenFiles.find(file);
    if (it == m_OpenFiles.end())
        return;
    IStorage* pOwner = it->second;
    m_OpenFiles.erase(it);
    pOwner->CloseFile(file);
}

bool CMetaStorage::FindFiles(const char* pattern, std::vector<std::string>* pList)
{
    bool bResult = false;
    for (IStorage* pStorage : m_Storages)
        bResult = pStorage->FindFiles(pattern, pList) || bResult;
    return bResult;
}

int64_t CMetaStorage::GetModificationTime(const char* name)
{
    // A time of zero counts as unknown; the first member with a nonzero time wins.
    for (IStorage* pStorage : m_Storages)
        if (const int64_t time = pStorage->GetModificationTime(name))
            return time;
    return 0;
}
}  // namespace Storage
