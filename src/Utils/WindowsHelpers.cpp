/*
 * Wraps registry, resource, process and locale calls in small functions that report plain success
 * or failure. Registry functions open a key in the view ViewFlag picks from the cached WOW64 test,
 * then read, write or delete through it. The clock measurement times two busy waits on the
 * performance counter with the time-stamp counter and subtracts the cost of the set-up. Starting a
 * program tries the helper library first, then falls back to the shell or CreateProcessA.
 */
#include "Utils/WindowsHelpers.h"

#include <shellapi.h>
#include <x86intrin.h>

#include <cstdlib>
#include <cstring>

#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Win32File.h"

namespace
{
typedef void(WINAPI* GetNativeSystemInfoProc)(LPSYSTEM_INFO);
typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, PBOOL);

bool DetectWow64()
{
    HMODULE hKernel = GetModuleHandleA("kernel32");
    if (!hKernel)
        return false;
    // Both entry points are looked up at run time; when either is missing, the process counts as
    // not running under WOW64.
    GetNativeSystemInfoProc pGetNativeSystemInfo =
        reinterpret_cast<GetNativeSystemInfoProc>(GetProcAddress(hKernel, "GetNativeSystemInfo"));
    if (!pGetNativeSystemInfo)
        return false;
    SYSTEM_INFO info;
    pGetNativeSystemInfo(&info);
    IsWow64ProcessProc pIsWow64Process =
        reinterpret_cast<IsWow64ProcessProc>(GetProcAddress(hKernel, "IsWow64Process"));
    BOOL bWow64 = FALSE;
    return pIsWow64Process && pIsWow64Process(GetCurrentProcess(), &bWow64) && bWow64;
}

REGSAM ViewFlag(bool bUse64BitView)
{
    // A process not under WOW64 passes no view flag.
    return (bUse64BitView && IsWow64()) ? KEY_WOW64_64KEY : 0;
}

// Queries a value whole: asks for its size, then reads into a buffer of
// that size, again when the value grew in between. Only the bytes the
// registry reports as written are kept.
LONG QueryValue(HKEY hKey, const std::string& valueName, DWORD* pType, std::string* pData)
{
    DWORD size = 0;
    LONG result = RegQueryValueExA(hKey, valueName.c_str(), nullptr, pType, nullptr, &size);
    // A first size of zero skips the loop: the data is cleared and the success code returned, so
    // an empty value reads as empty text.
    for (int attempt = 0; result == ERROR_SUCCESS && size > 0 && attempt < 4; ++attempt)
    {
        pData->resize(size);
        DWORD got = size;
        result = RegQueryValueExA(hKey, valueName.c_str(), nullptr, pType, reinterpret_cast<BYTE*>(&(*pData)[0]), &got);
        if (result == ERROR_MORE_DATA)
        {
            // When the value grew, the size reported in got is used; otherwise the buffer doubles.
            // So 100 bytes with got 120 retries at 120, and with got 0 retries at 200.
            size = got > size ? got : size * 2;
            result = ERROR_SUCCESS;
            continue;
        }
        if (result == ERROR_SUCCESS)
            pData->resize(got);
        return result;
    }
    if (result == ERROR_SUCCESS && size > 0)
        return ERROR_MORE_DATA;  // kept growing: refuse rather than cut
    pData->clear();
    return result;
}
}  // namespace

bool FindModuleResource(HMODULE hModule, LPCSTR name, LPCSTR type, const void** ppData, DWORD* pSize)
{
    HRSRC hInfo = FindResourceA(hModule, name, type);
    // Each step runs only when the previous one gave a handle; the outputs are written only on
    // success.
    HGLOBAL hResource = hInfo ? LoadResource(hModule, hInfo) : nullptr;
    const void* pData = hResource ? LockResource(hResource) : nullptr;
    if (!pData)
        return false;
    *ppData = pData;
    *pSize = SizeofResource(hModule, hInfo);
    return true;
}

std::string ResourceText(const void* pData, size_t size)
{
    const char* pText = static_cast<const char*>(pData);
    // strnlen stops at size, so a resource without a terminating zero is still read within its
    // bounds; a null pointer gives empty text.
    return pText ? std::string(pText, strnlen(pText, size)) : std::string();
}

bool IsWow64()
{
    // The bitness of a process never changes while it runs.
    static const bool s_bWow64 = DetectWow64();
    return s_bWow64;
}

HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD* pValue)
{
    return ReadRegistryDword(HKEY_LOCAL_MACHINE, subKey, valueName, pValue, true);
}

HRESULT ReadRegistryDword(HKEY hRoot, const std::string& subKey, const std::string& valueName, DWORD* pValue,
                          bool bUse64BitView)
{
    HKEY hKey = nullptr;
    if (!pValue || RegOpenKeyExA(hRoot, subKey.c_str(), 0, KEY_READ | ViewFlag(bUse64BitView), &hKey) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result =
        RegQueryValueExA(hKey, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // The key is closed before the result is judged, so every path releases it, and a failed close
    // also fails the read.
    const bool bClosed = RegCloseKey(hKey) == ERROR_SUCCESS;
    // Only a REG_DWORD of exactly four bytes passes; any other type fails even when it fits the
    // buffer.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) || !bClosed)
        return E_FAIL;
    *pValue = value;
    return S_OK;
}

HRESULT ReadRegistryString(HKEY hRoot, const std::string& subKey, const std::string& valueName, std::string* pValue,
                           bool bUse64BitView)
{
    HKEY hKey = nullptr;
    if (!pValue || RegOpenKeyExA(hRoot, subKey.c_str(), 0, KEY_READ | ViewFlag(bUse64BitView), &hKey) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    std::string data;
    const LONG result = QueryValue(hKey, valueName, &type, &data);
    const bool bClosed = RegCloseKey(hKey) == ERROR_SUCCESS;
    if (result != ERROR_SUCCESS || type != REG_SZ || !bClosed)
        return E_FAIL;
    if (data.empty())
        return S_OK;
    // A stored terminating zero is cut away, along with anything after an inner zero, so "ab\0"
    // gives "ab".
    const size_t zero = data.find('\0');
    if (zero != std::string::npos)
        data.resize(zero);
    pValue->swap(data);
    return S_OK;
}

HRESULT WriteRegistryString(HKEY hRoot, const std::string& subKey, const std::string& valueName,
                            const std::string& value, bool bUse64BitView)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(hRoot, subKey.c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(bUse64BitView), nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const bool bWritten =
        RegSetValueExA(hKey, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
    // The key is flushed before it is closed, and it is closed even when the write failed; success
    // needs both the write and the flush.
    const bool bFlushed = RegFlushKey(hKey) == ERROR_SUCCESS;
    RegCloseKey(hKey);
    return bWritten && bFlushed ? S_OK : E_FAIL;
}

HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName)
{
    // This overload passes false, so it never uses the 64-bit view, unlike the DWORD reader's
    // short form.
    return DeleteRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName, false);
}

HRESULT DeleteRegistryValue(HKEY hRoot, const std::string& subKey, const std::string& valueName, bool bUse64BitView)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, subKey.c_str(), 0, KEY_SET_VALUE | ViewFlag(bUse64BitView), &hKey) != ERROR_SUCCESS)
        return E_FAIL;
    const bool bDeleted = RegDeleteValueA(hKey, valueName.c_str()) == ERROR_SUCCESS;
    const bool bClosed = RegCloseKey(hKey) == ERROR_SUCCESS;
    return bDeleted && bClosed ? S_OK : E_FAIL;
}

namespace
{
// Time-stamp cycles spent in a busy wait of 50 ms on the performance counter,
// or, for bEmpty, in the same set-up that stops at its first reading (the
// fixed cost subtracted from the real wait).
int64_t CyclesOfWait(bool bEmpty)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        frequency.QuadPart = 0;
    // The target is 50 ms in counter ticks: at 10,000,000 ticks per second it is 10,000 × 50 =
    // 500,000. When the frequency cannot be read, the target is 0 and the loop reads the counter
    // once.
    const int64_t target = frequency.QuadPart / 1000 * 50;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    const uint64_t before = __rdtsc();
    do
    {
        QueryPerformanceCounter(&now);
    } while (!bEmpty && now.QuadPart - start.QuadPart < target);
    const uint64_t after = __rdtsc();
    return static_cast<int64_t>(after - before);
}
}  // namespace

int MeasureCpuClock()
{
    const int64_t wait = CyclesOfWait(false);
    const int64_t empty = CyclesOfWait(true);
    if (wait <= 0 || empty < 0)
        return -1;
    // Cycles over 50,000 microseconds give MHz: 150,010,000 cycles waited minus 10,000 empty is
    // 150,000,000, and divided by 50,000 that gives 3000.
    return static_cast<int>((wait - empty) / 50000);
}

void LoadStringsFile(const char* fileName, std::vector<std::string>* pLines)
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(fileName);
    const int size = pFile ? pFile->GetSize() : 0;
    if (!pFile || size <= 0)
    {
        if (pFile)
            pStorage->CloseFile(pFile);
        CLog::Printf(&g_Log, "Error: Failed to open strings file name \"%s\".\n", fileName);
        return;
    }
    std::string text(static_cast<size_t>(size), '\0');
    // The read counts as successful only when Read returns 1; the file is closed before that is
    // judged, so both paths release it.
    const bool bRead = pFile->Read(&text[0], size) == 1;
    pStorage->CloseFile(pFile);
    if (!bRead)
    {
        CLog::Printf(&g_Log, "Error: Failed to open strings file name \"%s\".\n", fileName);
        return;
    }

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' || text[i] == '\r')
        {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last separator is always added, so a file ending in "\n" yields a final
    // empty entry: "a\n" gives "a" and "".
    lines.push_back(text.substr(start));
    pLines->swap(lines);
}

int64_t GetFileSizeByName(const char* path, bool* pFound)
{
    CWin32File file;
    // A size that cannot be measured (-1) is treated the same as a file that cannot be opened.
    const int64_t size = file.OpenRead(path) ? file.GetSize() : -1;
    if (pFound)
        *pFound = size >= 0;
    return size >= 0 ? size : 0;
}

namespace
{
// A secure screensaver (one that asks for the password) may not start
// programs itself on some systems; an outside helper library in the system
// folder, when installed, does it instead.
typedef BOOL(WINAPI* ExecCreateProcessProc)(const char* file, const char* parameters, BOOL bUseShell);

bool LaunchThroughHelper(const std::string& file, const std::string& parameters, bool bUseShell)
{
    std::string secure;
    // Only a value that reads exactly "1" selects the helper; a missing or unreadable setting
    // falls straight back to the normal start.
    if (ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", &secure, false) != S_OK ||
        secure != "1")
        return false;
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // GetSystemDirectoryA returns the needed size, at least MAX_PATH, when the buffer is too
    // small, so that case is refused along with failure.
    if (length == 0 || length >= MAX_PATH)
        return false;
    HMODULE hHelper = LoadLibraryA((std::string(folder) + "\\ExecDLL.dll").c_str());
    if (!hHelper)
        return false;
    ExecCreateProcessProc pCreate = reinterpret_cast<ExecCreateProcessProc>(GetProcAddress(hHelper, "eCreateProcess"));
    const bool bStarted = pCreate && pCreate(file.c_str(), parameters.c_str(), bUseShell ? TRUE : FALSE) != FALSE;
    // The library is loaded only for this one call and is freed whatever the call returned.
    FreeLibrary(hHelper);
    return bStarted;
}
}  // namespace

bool LaunchProcess(const std::string& file, const std::string& parameters, bool bUseShell)
{
    if (LaunchThroughHelper(file, parameters, bUseShell))
        return true;
    if (bUseShell)
    {
        const HINSTANCE hResult = ShellExecuteA(
            nullptr, nullptr, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
        // ShellExecuteA reports success with a value above 32; smaller values are error codes.
        return reinterpret_cast<INT_PTR>(hResult) > 32;
    }
    // CreateProcessA may write to its command line, so the parameters are copied into a writable,
    // zero-terminated buffer.
    std::vector<char> commandLine(parameters.begin(), parameters.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));
    // With a null file name, the first token of the command line names the program.
    if (!CreateProcessA(file.empty() ? nullptr : file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // Both handles are closed at once: the caller neither waits for the program nor learns its
    // exit code.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
    PSID pAdministrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &pAdministrators))
        return false;
    BOOL bMember = FALSE;
    // A failed membership check counts as not an administrator.
    if (!CheckTokenMembership(nullptr, pAdministrators, &bMember))
        bMember = FALSE;
    FreeSid(pAdministrators);
    return bMember != FALSE;
}

bool IsUsMeasurementSystem()
{
    char text[8] = {};
    // LOCALE_IMEASURE gives "0" for metric and "1" for US units.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, sizeof(text)) > 0 && strcmp(text, "1") == 0;
}

bool CheckGeoLocation()
{
    char text[16] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IGEOID, text, sizeof(text)) <= 0)
        return true;
    // atoi gives 0 for text that is not a number, and 0 passes the check.
    const int geoId = atoi(text);
    return geoId != 24 && geoId != 244;
}
