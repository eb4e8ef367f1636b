/*
 * Wraps one Win32 handle. Each opening call first closes any handle already held, so an object can
 * be reused without leaking. Every call on a closed object returns 0, false or -1 without reaching
 * the system. ReadAll uses a temporary object whose destructor closes the file on every path.
 */
#include "Utils/Win32File.h"

bool CWin32File::OpenRead(const char* path)
{
    Close();
    m_hFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

bool CWin32File::Create(const char* path)
{
    Close();
    m_hFile = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

void CWin32File::Close()
{
    if (IsOpen())
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

uint32_t CWin32File::Read(void* buffer, uint32_t count)
{
    DWORD got = 0;
    // A failed read and the end of the file both give 0, so callers cannot tell them apart.
    if (!IsOpen() || !ReadFile(m_hFile, buffer, count, &got, nullptr))
        return 0;
    return got;
}

bool CWin32File::Write(const void* data, uint32_t count)
{
    DWORD written = 0;
    return IsOpen() && WriteFile(m_hFile, data, count, &written, nullptr) && written == count;
}

int64_t CWin32File::GetSize() const
{
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(m_hFile, &size))
        return -1;
    return size.QuadPart;
}

int64_t CWin32File::Tell() const
{
    LARGE_INTEGER zero, pos;
    zero.QuadPart = 0;
    // Moving the pointer by zero from the current place is how the position is read back.
    if (!IsOpen() || !SetFilePointerEx(m_hFile, zero, &pos, FILE_CURRENT))
        return -1;
    return pos.QuadPart;
}

bool CWin32File::Seek(int64_t position)
{
    LARGE_INTEGER pos;
    pos.QuadPart = position;
    return IsOpen() && position >= 0 && SetFilePointerEx(m_hFile, pos, nullptr, FILE_BEGIN);
}

bool CWin32File::ReadWhole(std::string* pContents, int64_t maxSize, int64_t* pSize)
{
    const int64_t size = GetSize();
    // *pSize is filled before the size checks, so a caller sees the real size even when the file
    // is too large.
    if (pSize)
        *pSize = size;
    // The 0x7FFFFFFF cap keeps the size within the uint32_t count Read accepts.
    if (size < 0 || size > maxSize || size > 0x7FFFFFFF)
        return false;
    pContents->resize(static_cast<size_t>(size));
    return size == 0 || Read(&(*pContents)[0], static_cast<uint32_t>(size)) == static_cast<uint32_t>(size);
}

bool CWin32File::ReadAll(const char* path, std::string* pContents, int64_t maxSize, int64_t* pSize)
{
    // Preset to -1 so a file that cannot be opened reports an unknown size.
    if (pSize)
        *pSize = -1;
    CWin32File file;
    return file.OpenRead(path) && file.ReadWhole(pContents, maxSize, pSize);
}
