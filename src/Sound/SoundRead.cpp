/*
 * Looks up a sound item among the program's RCDATA resources by id or name and returns its handle,
 * locked bytes and size.
 */
#include "Sound/SoundRead.h"

bool FindSoundResource(WORD wResourceId, const char* pName, HGLOBAL* phResource, const BYTE** ppData,
                       DWORD* pdwSize)
{
    *phResource = nullptr;
    *ppData = nullptr;
    *pdwSize = 0;
    LPCSTR pKey = wResourceId ? MAKEINTRESOURCEA(wResourceId) : pName;
    if (!pKey || (!wResourceId && !*pName))
        return false;
    // Resource names are compared without regard to case.
    HRSRC hInfo = FindResourceA(nullptr, pKey, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!hInfo)
        return false;
    *phResource = LoadResource(nullptr, hInfo);
    *ppData = *phResource ? static_cast<const BYTE*>(LockResource(*phResource)) : nullptr;
    *pdwSize = SizeofResource(nullptr, hInfo);
    // This is true once the item is found, even if loading or locking gave no data, so callers
    // must check the data pointer.
    return true;
}
