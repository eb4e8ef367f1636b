// A small owner of a Win32 file handle. Product code reads and writes files
// through Win32 so that Windows paths and case-insensitive names work the same
// under every C runtime.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

class CWin32File
{
public:
    CWin32File() = default;
    ~CWin32File() { Close(); }
    CWin32File(const CWin32File&) = delete;
    CWin32File& operator=(const CWin32File&) = delete;

    // Opens an existing file for reading (others may read and write it too).
    bool OpenRead(const char* path);
    // Creates the file or empties an existing one, for reading and writing;
    // others may read it while it is open (a log is read while being written).
    bool Create(const char* path);
    void Close();
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    HANDLE GetHandle() const { return m_hFile; }
    void Swap(CWin32File& other) { std::swap(m_hFile, other.m_hFile); }

    // Reads up to count bytes; returns the number that arrived.
    uint32_t Read(void* buffer, uint32_t count);
    bool Write(const void* data, uint32_t count);
    int64_t GetSize() const;
    int64_t Tell() const;
    bool Seek(int64_t position);

    // Reads the whole open file when it holds at most maxSize bytes; *pSize
    // (when given) receives its size, -1 when that is unknown. False when it
    // is larger or cannot be read.
    bool ReadWhole(std::string* pContents, int64_t maxSize, int64_t* pSize = nullptr);
    // Reads a whole file of at most maxSize bytes into a string; false when it
    // cannot be opened or read, or is larger. *pSize (when given) receives
    // its size, -1 when it could not be opened or measured, so that a
    // caller can tell a file that is too large apart.
    static bool ReadAll(const char* path, std::string* pContents, int64_t maxSize, int64_t* pSize = nullptr);

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};
