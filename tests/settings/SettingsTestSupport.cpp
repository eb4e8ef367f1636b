/*
 * Registry and path helpers for the settings tests, and CSettingsStartTest's setup and teardown.
 * SetText stores text under HKEY_LOCAL_MACHINE with its terminating zero and GetText strips it
 * again, so a written value reads back unchanged.
 */
#include "SettingsTestSupport.h"

#include "TestSupport/ChildProgram.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/TestFiles.h"

void SetText(const std::string& subKey, const std::string& name, const std::string& text)
{
    HKEY hKey = nullptr;
    // When the key cannot be opened or created, nothing is written and the caller is not told.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    SetRegistryValueExactly(hKey, name, REG_SZ, text + '\0');
    RegCloseKey(hKey);
}

void RemoveValue(const std::string& subKey, const std::string& name)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(hKey, name.c_str());
    RegCloseKey(hKey);
}

std::string GetText(const std::string& subKey, const std::string& name)
{
    DWORD type = 0;
    std::string bytes;
    if (!ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, subKey, name, &type, &bytes))
        return "<missing>";
    // Strips every trailing zero, so "abc\0\0" reads as "abc".
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

std::string MakeFullFolder(const std::string& name)
{
    const std::string relative = TestFiles::MakeCleanFolder(name);
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    std::string path = full;
    // Without the trailing backslash, callers can append "\\x.scr".
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

std::string GetBinFolder()
{
    const std::string sibling = GetSiblingProgramPath("x");
    // For "C:\b\tests\x" the two cuts give "C:\b\tests" and then "C:\b\", so the result is
    // "C:\b\bin\".
    std::string folder = sibling.substr(0, sibling.find_last_of('\\'));   // ...\tests
    folder = folder.substr(0, folder.find_last_of('\\') + 1);              // ...\ with the build's root
    return folder + "bin\\";
}

std::string OnDisk(const std::string& name)
{
#if defined(__WINE__)
    return name + ".so";
#else
    return name;
#endif
}

void CSettingsStartTest::SetUp()
{
    // Deleting the whole product key gives each case a start without stored settings.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey);
    m_Disable.SetText("1");
}

void CSettingsStartTest::TearDown()
{
    CD3DTestDirect3D::Install(nullptr);
}
