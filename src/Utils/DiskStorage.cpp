/*
 * Adapts a disk folder to the storage interface. CDiskStorage joins each name to its folder and
 * hands out CDiskFile objects. Each CDiskFile wraps a Win32 file, reports sizes and positions as
 * int and reads as 1 or 0, and returns whole ranges through a buffer it owns. A file from OpenFile
 * belongs to the caller until it is passed to CloseFile. GetData's buffer lives until the next
 * GetData or ReleaseData call, so its pointer is valid only until then.
 */
#include "Utils/DiskStorage.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace Storage
{
int CDiskFile::GetSize()
{
    const int64_t size = m_File.GetSize();
    if (size < 0)
        return 0;
    // Sizes past INT_MAX are reported as INT_MAX, so Seek and GetData never compare against more
    // than that.
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int CDiskFile::Read(void* buffer, int count)
{
    if (count <= 0)
        return count == 0 ? 1 : 0;
    const uint32_t got = m_File.Read(buffer, static_cast<uint32_t>(count));
    if (got < static_cast<uint32_t>(count))
    {
        // A short read zero-fills the rest of the buffer. Reading 10 bytes with 4 left leaves
        // bytes 4 to 9 zero and returns 0.
        memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
        return 0;
    }
    return 1;
}

int CDiskFile::Tell()
{
    const int64_t pos = m_File.Tell();
    return pos < 0 ? 0 : static_cast<int>(pos);
}

bool CDiskFile::Seek(int position)
{
    const int size = GetSize();
    if (position < 0 || position > size)
    {
        // An out-of-range position still moves the file to the nearer end (0 or the size), then
        // reports failure.
        m_File.Seek(position < 0 ? 0 : size);
        return false;
    }
    return m_File.Seek(position);
}

const void* CDiskFile::GetData(int count)
{
    m_pData.reset();
    const int position = Tell();
    // A count reaching past the end fails before anything is allocated, and the previous buffer is
    // already released.
    if (count < 0 || count > GetSize() - position)
        return nullptr;
    // At least one byte is allocated, so a zero count still gets a non-null pointer.
    m_pData.reset(new uint8_t[count > 0 ? count : 1]);
    const bool complete = Read(m_pData.get(), count) == 1;
    // The position is restored whether or not the read completed.
    Seek(position);
    if (!complete)
    {
        m_pData.reset();
        return nullptr;
    }
    return m_pData.get();
}

void CDiskStorage::SetFolder(const char* folder)
{
    m_Folder = folder ? folder : "";
    if (m_Folder.empty())
        m_Folder = ".\\";
    else if (m_Folder.back() != '\\')
        m_Folder += '\\';
}

IStorageFile* CDiskStorage::OpenFile(const char* name)
{
    std::unique_ptr<CDiskFile> file(new CDiskFile);
    if (!file->Open((m_Folder + name).c_str()))
        return nullptr;
    return file.release();
}

bool CDiskStorage::FindFiles(const char* pattern, std::vector<std::string>* pList)
{
    WIN32_FIND_DATAA data;
    // Every entry of the folder is listed and filtered by the pattern here. A null list only
    // checks that the folder can be listed.
    HANDLE hFind = FindFirstFileA((m_Folder + "*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    if (pList)
    {
        const CNamePattern matcher(pattern);
        do
        {
            if (matcher.Matches(data.cFileName))
                pList->push_back(data.cFileName);
        } while (FindNextFileA(hFind, &data));
    }
    FindClose(hFind);
    return true;
}

int64_t CDiskStorage::GetModificationTime(const char* name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data))
        return 0;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    // Converts 100-ns file-time ticks to whole seconds since the Unix epoch. For example, ticks
    // 25,000,000 past it give 2. Earlier times or a failed lookup give 0.
    const uint64_t unixEpoch = 116444736000000000ull;
    if (ticks < unixEpoch)
        return 0;
    return static_cast<int64_t>((ticks - unixEpoch) / 10000000ull);
}
}  // namespace Storage
