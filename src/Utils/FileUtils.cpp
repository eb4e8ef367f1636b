/*
 * Two Win32 helpers: an existence test by attributes, and the running program's folder written
 * into the caller's buffer.
 */
#include "Utils/FileUtils.h"

#include <windows.h>

#include <cstring>

bool GetFileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void GetExecutableFolder(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    const DWORD len = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    // A length equal to the buffer size means the path was cut to fit.
    if (len == 0 || len >= size)
    {
        buffer[0] = '\0';  // a cut path would name the wrong folder
        return;
    }
    char* slash = strrchr(buffer, '\\');
    if (slash)
        slash[1] = '\0';
    else
        buffer[0] = '\0';
}
