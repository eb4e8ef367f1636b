// Files and folders for tests, through Win32 like the product code.
#pragma once

#include <string>

namespace TestFiles
{
// A fresh empty folder (relative to the test's working folder), emptied if it exists.
std::string MakeCleanFolder(const std::string& name);
bool WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// A file of the main storage (the program's resources) as text; empty when
// it cannot be opened.
std::string ReadStorageText(const char* name);
}  // namespace TestFiles
