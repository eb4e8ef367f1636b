/*
 * File helpers for tests: a recursive delete behind MakeCleanFolder, whole-file writing and
 * reading through CWin32File, an existence check, and reading a whole file from the main storage
 * as text.
 */
#include "TestSupport/TestFiles.h"

#include <windows.h>

#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"
#include "Utils/Win32File.h"

namespace TestFiles
{
namespace
{
// Tests write files of a few MiB at most.
const int64_t MaxTestFileSize = 256 << 20;

void DeleteTree(const std::string& folder)
{
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::string name = data.cFileName;
            // Every folder lists itself and its parent; recursing into them would never end.
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path);
            else
            {
                // Clears a read-only attribute, which would otherwise stop DeleteFileA.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    // Failures are ignored, so a folder that still holds an undeletable file stays in place.
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(folder.c_str());
}
}  // namespace

std::string MakeCleanFolder(const std::string& name)
{
    // On a missing folder DeleteTree finds nothing and its removal fails quietly, so the folder is
    // simply created.
    DeleteTree(name);
    CreateDirectoryA(name.c_str(), nullptr);
    return name;
}

bool WriteFile(const std::string& path, const std::string& contents)
{
    CWin32File file;
    return file.Create(path.c_str()) && file.Write(contents.data(), static_cast<uint32_t>(contents.size()));
}

std::string ReadFile(const std::string& path)
{
    std::string contents;
    CWin32File::ReadAll(path.c_str(), &contents, MaxTestFileSize);
    return contents;
}

bool Exists(const std::string& path)
{
    // Any existing entry counts, folders included.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadStorageText(const char* name)
{
    Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(name);
    if (!pFile)
        return std::string();
    // The text is sized from GetSize; an empty file returns an empty string without calling Read.
    std::string text(static_cast<size_t>(pFile->GetSize()), '\0');
    if (!text.empty())
        pFile->Read(&text[0], static_cast<int>(text.size()));
    Storage::GetMainStorage()->CloseFile(pFile);
    return text;
}
}  // namespace TestFiles
