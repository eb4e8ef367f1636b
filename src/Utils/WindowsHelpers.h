// Small helpers over the Windows API that several parts share: the WOW64
// test behind the 64-bit registry view, string and number access to registry
// values, the processor clock for the system log, and text files read as lines
// from the program's storage. A few helpers of the same family have no callers
// yet and are kept for the programs that will need them.
//
// Registry helpers return S_OK or E_FAIL and log nothing; the caller decides
// whether a missing value is worth a line. Strings are written as REG_SZ with
// the text's length and no terminating zero (the settings store writes the
// same way), so every reader here stops at the length the registry returns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a resource of the given type in a module (null: the program
// itself); false when it is missing or cannot be loaded. The bytes stay valid
// as long as the module is loaded.
bool FindModuleResource(HMODULE hModule, LPCSTR name, LPCSTR type, const void** ppData, DWORD* pSize);
// A resource's bytes as text: up to the first zero byte, never past its size.
std::string ResourceText(const void* pData, size_t size);

// True when a 32-bit build runs on 64-bit Windows; settings then live in the
// 64-bit view of the registry, where the installer put them.
bool IsWow64();

// A REG_DWORD under HKEY_LOCAL_MACHINE (the 64-bit view under WOW64); any other
// type fails.
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD* pValue);
// The same under any root, with the 64-bit view only when asked for (the
// settings program's form).
HRESULT ReadRegistryDword(HKEY hRoot, const std::string& subKey, const std::string& valueName, DWORD* pValue,
                          bool bUse64BitView);

// A REG_SZ value: the text up to the first zero within the returned length.
// An empty value succeeds and leaves *pValue as it was.
HRESULT ReadRegistryString(HKEY hRoot, const std::string& subKey, const std::string& valueName, std::string* pValue,
                           bool bUse64BitView);

// Creates the key when needed and writes the text as REG_SZ without its
// terminating zero (an empty text gives a zero-length value), then flushes.
HRESULT WriteRegistryString(HKEY hRoot, const std::string& subKey, const std::string& valueName,
                            const std::string& value, bool bUse64BitView);

// Deletes a value under HKEY_LOCAL_MACHINE (never the 64-bit view).
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName);
HRESULT DeleteRegistryValue(HKEY hRoot, const std::string& subKey, const std::string& valueName, bool bUse64BitView);

// The processor clock in MHz from its time-stamp counter over a 50 ms busy
// wait; -1 when nothing could be measured.
int MeasureCpuClock();

// Reads a text file through the main storage and splits it at every "\n" and
// every "\r", each a separator of its own (so CR LF leaves an empty entry).
// A missing or empty file logs one line and leaves *pLines unchanged.
void LoadStringsFile(const char* fileName, std::vector<std::string>* pLines);

// --- Helpers without callers yet ---------------------------------------------

// Size of a file in bytes; 0 with *pFound false when it cannot be opened.
int64_t GetFileSizeByName(const char* path, bool* pFound);

// Starts a program. For a secure screensaver ("ScreenSaverIsSecure" "1" in
// the user's desktop settings) the outside helper "ExecDLL.dll" in the system
// folder starts it when installed. Otherwise, or when the helper fails:
// through the shell when bUseShell (the file with its parameters), else with
// CreateProcessA (the file, or none when empty, and the parameters as the
// command line). True when it started.
bool LaunchProcess(const std::string& file, const std::string& parameters, bool bUseShell);

// True when the current thread's token is a member of the Administrators group.
bool IsUserAdministrator();

// True when the user's locale measures in US units.
bool IsUsMeasurementSystem();

// False for the two locations the maker does not serve (geographical ids 24
// and 244); true otherwise, also when the location is not known.
bool CheckGeoLocation();
