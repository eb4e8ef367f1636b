// Small file-system helpers.
#pragma once

#include <cstddef>

// True when the path names an existing file or folder.
bool GetFileExists(const char* path);

// The running program's folder with its trailing backslash ("C:\a\" for
// C:\a\b.exe); empty when the path holds no backslash.
void GetExecutableFolder(char* buffer, size_t size);
