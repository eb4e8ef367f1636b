/*
 * Opens RCDATA resources by name and lists the names of every resource type. An opened resource is
 * handed out as a CResourceFile that reads the locked bytes in place and frees the resource when
 * deleted through CloseFile.
 */
#include "Utils/ResourceStorage.h"

#include <memory>

namespace Storage
{
IStorageFile* CResourceStorage::OpenFile(const char* name)
{
    HRSRC hInfo = FindResourceA(m_hModule, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!hInfo)
        return nullptr;
    HGLOBAL hResource = LoadResource(m_hModule, hInfo);
    if (!hResource)
        return nullptr;
    const void* pData = LockResource(hResource);
    const DWORD size = SizeofResource(m_hModule, hInfo);
    // The size must fit the int size of CMemoryFile; on refusal the loaded resource is freed here,
    // as no file will own it.
    if (!pData || size > 0x7FFFFFFF)
    {
        FreeResource(hResource);
        return nullptr;
    }
    return new CResourceFile(hResource, pData, static_cast<int>(size));
}

namespace
{
std::string ResourceNameText(LPCSTR name)
{
    // Numeric ids come back as decimal text, for example id 101 as "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    return name;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param)
{
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(ResourceNameText(name));
    return TRUE;
}

BOOL CALLBACK CollectType(HMODULE hModule, LPSTR type, LONG_PTR param)
{
    EnumResourceNamesA(hModule, type, CollectName, param);
    // TRUE keeps the enumeration going over every type.
    return TRUE;
}
}  // namespace

void CResourceStorage::BuildNameCache()
{
    EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&m_Names));
}

bool CResourceStorage::FindFiles(const char* pattern, std::vector<std::string>* pList)
{
    // The names are enumerated on the first call and reused afterwards.
    if (m_Names.empty())
        BuildNameCache();
    const CNamePattern matcher(pattern);
    bool bAny = false;
    for (const std::string& name : m_Names)
    {
        if (!matcher.Matches(name))
            continue;
        bAny = true;
        // Without a list, the first match answers the question.
        if (!pList)
            return true;
        pList->push_back(name);
    }
    return bAny;
}
}  // namespace Storage
