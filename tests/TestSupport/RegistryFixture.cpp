/*
 * Saves registry state and writes it back byte for byte. ReadRegistryValueBytes reads raw values,
 * SaveKey copies a key's values and sub-keys into a TKey tree, and RestoreKey uses
 * SetRegistryValueExactly to recreate that tree. CRegistryValue guards one value for its lifetime
 * and CRegistryKeySnapshot guards a whole key, and both undo their changes in their destructors.
 */
#include "TestSupport/RegistryFixture.h"

bool ReadRegistryValueBytes(HKEY hKey, const std::string& name, DWORD* pType, std::string* pBytes)
{
    DWORD size = 0;
    // This first query passes no buffer, so it only learns the size; a missing value returns false
    // before *pBytes is touched.
    if (RegQueryValueExA(hKey, name.c_str(), nullptr, pType, nullptr, &size) != ERROR_SUCCESS)
        return false;
    pBytes->assign(size, '\0');
    if (size > 0 && RegQueryValueExA(hKey, name.c_str(), nullptr, pType, reinterpret_cast<BYTE*>(&(*pBytes)[0]),
                                     &size) != ERROR_SUCCESS)
        return false;
    // Keeps only as many bytes as the second read reported.
    pBytes->resize(size);
    return true;
}

namespace
{
std::unique_ptr<CRegistryKeySnapshot::TKey> SaveKey(HKEY hKey)
{
    auto pKey = std::make_unique<CRegistryKeySnapshot::TKey>();
    // Any result other than success ends the loops below, including a name too long for this
    // buffer.
    char name[16384];
    for (DWORD i = 0;; ++i)
    {
        DWORD length = sizeof(name);
        if (RegEnumValueA(hKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DWORD type = 0;
        std::string bytes;
        // The length written by the enumeration excludes the terminator, so the name is built from
        // it.
        if (ReadRegistryValueBytes(hKey, std::string(name, length), &type, &bytes))
            pKey->values.push_back({std::string(name, length), {type, bytes}});
    }
    for (DWORD i = 0;; ++i)
    {
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(hKey, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY hChild = nullptr;
        // A sub-key that cannot be opened for reading is left out of the snapshot, so the
        // snapshot's destructor deletes it without bringing it back.
        if (RegOpenKeyExA(hKey, name, 0, KEY_READ, &hChild) != ERROR_SUCCESS)
            continue;
        pKey->children.push_back({std::string(name, length), SaveKey(hChild)});
        RegCloseKey(hChild);
    }
    return pKey;
}

void RestoreKey(HKEY hParent, const std::string& subKey, const CRegistryKeySnapshot::TKey& key)
{
    HKEY hKey = nullptr;
    // RegCreateKeyExA opens the key or creates it; if it fails, this key and everything below it
    // are skipped.
    if (RegCreateKeyExA(hParent, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const auto& value : key.values)
        SetRegistryValueExactly(hKey, value.first, value.second.first, value.second.second);
    for (const auto& child : key.children)
        RestoreKey(hKey, child.first, *child.second);
    RegCloseKey(hKey);
}
}  // namespace

bool SetRegistryValueExactly(HKEY hKey, const std::string& name, DWORD type, const std::string& bytes)
{
    // The system adds the terminating zero to a text whose next byte in memory
    // happens to be one; a guard byte keeps the value exactly as given.
    const std::string guarded = bytes + '\xFF';
    // The length is bytes.size(), so the guard byte is never written.
    return RegSetValueExA(hKey, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(guarded.data()),
                          static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

CRegistryValue::CRegistryValue(HKEY hRoot, const std::string& subKey, const std::string& name) : m_Name(name)
{
    // The key is created if it is missing, and the destructor removes only the value, not the key.
    RegCreateKeyExA(hRoot, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr);
    // If the key could not be opened, m_hKey stays null, and the destructor then does nothing.
    m_bHadValue = m_hKey && ReadRegistryValueBytes(m_hKey, name, &m_SavedType, &m_Saved);
}

CRegistryValue::~CRegistryValue()
{
    if (!m_hKey)
        return;
    if (m_bHadValue)
        SetRegistryValueExactly(m_hKey, m_Name, m_SavedType, m_Saved);
    else
        RegDeleteValueA(m_hKey, m_Name.c_str());
    RegCloseKey(m_hKey);
}

void CRegistryValue::Set(DWORD type, const std::string& bytes)
{
    SetRegistryValueExactly(m_hKey, m_Name, type, bytes);
}

void CRegistryValue::Remove()
{
    RegDeleteValueA(m_hKey, m_Name.c_str());
}

CRegistryKeySnapshot::CRegistryKeySnapshot(HKEY hRoot, const std::string& subKey) : m_hRoot(hRoot), m_SubKey(subKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, subKey.c_str(), 0, KEY_READ, &hKey) == ERROR_SUCCESS)
    {
        m_pSaved = SaveKey(hKey);
        RegCloseKey(hKey);
    }
}

CRegistryKeySnapshot::~CRegistryKeySnapshot()
{
    // RegDeleteTreeA empties the key, then RegDeleteKeyA removes the now empty key itself, so
    // RestoreKey rebuilds it from nothing.
    RegDeleteTreeA(m_hRoot, m_SubKey.c_str());
    RegDeleteKeyA(m_hRoot, m_SubKey.c_str());
    if (m_pSaved)
        RestoreKey(m_hRoot, m_SubKey, *m_pSaved);
}

bool RunReg(const std::string& arguments)
{
    // CreateProcessA may write into the command line, so it gets a modifiable buffer rather than a
    // literal.
    std::string commandLine = "reg.exe " + arguments;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return false;
    // The wait lasts at most 30 seconds; on timeout the process is killed and the call counts as
    // failed whatever exit code it reports.
    const bool bEnded = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    if (!bEnded)
        TerminateProcess(process.hProcess, 1);
    // Starts at 1, so a failing GetExitCodeProcess counts as failure.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return bEnded && code == 0;
}

bool ReadRegistryValueBytes(HKEY hRoot, const std::string& subKey, const std::string& name, DWORD* pType,
                            std::string* pBytes)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    const bool bRead = ReadRegistryValueBytes(hKey, name, pType, pBytes);
    RegCloseKey(hKey);
    return bRead;
}
