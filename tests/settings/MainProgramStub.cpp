// Stands in for the screensaver program in the run mode's tests: writes its
// command line and its current folder to "stub-record.txt" beside itself,
// waits a little, then appends "ended": a record without that line means the
// program that started it did not wait.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Utils/SanitizerStack.h"

namespace
{
void Append(const std::string& path, const std::string& text)
{
    HANDLE hFile = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(hFile);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    AnnounceThreadStackToSanitizer();
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string record = own;
    record = record.substr(0, record.find_last_of('\\') + 1) + "stub-record.txt";
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    Append(record, std::string(GetCommandLineA()) + "\n" + current + "\n");
    Sleep(400);
    Append(record, "ended\n");
    return 0;
}
