// Registry values and keys that a test changes and puts back as they were.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// Writes a value byte for byte with exactly the length given (no terminator
// added, whatever follows in memory); true on success.
bool SetRegistryValueExactly(HKEY hKey, const std::string& name, DWORD type, const std::string& bytes);

// One value for the length of a test: what it held (or that it was missing)
// comes back when the object goes.
class CRegistryValue
{
public:
    CRegistryValue(HKEY hRoot, const std::string& subKey, const std::string& name);
    ~CRegistryValue();
    CRegistryValue(const CRegistryValue&) = delete;
    CRegistryValue& operator=(const CRegistryValue&) = delete;

    void Set(DWORD type, const std::string& bytes);
    // A REG_SZ text with its terminating zero, as reg.exe writes it.
    void SetText(const std::string& text) { Set(REG_SZ, text + '\0'); }
    void Remove();

private:
    std::string m_Name;
    HKEY m_hKey = nullptr;
    bool m_bHadValue = false;
    DWORD m_SavedType = 0;
    std::string m_Saved;
};

// A whole key with its values and sub-keys, restored exactly (or deleted,
// when it did not exist) when the object goes.
class CRegistryKeySnapshot
{
public:
    CRegistryKeySnapshot(HKEY hRoot, const std::string& subKey);
    ~CRegistryKeySnapshot();
    CRegistryKeySnapshot(const CRegistryKeySnapshot&) = delete;
    CRegistryKeySnapshot& operator=(const CRegistryKeySnapshot&) = delete;

    struct TKey
    {
        std::vector<std::pair<std::string, std::pair<DWORD, std::string>>> values;
        std::vector<std::pair<std::string, std::unique_ptr<TKey>>> children;
    };

private:
    HKEY m_hRoot;
    std::string m_SubKey;
    std::unique_ptr<TKey> m_pSaved;  // null: the key did not exist
};

// Runs Wine's reg.exe with the arguments ("add ...", "delete ..."), waits for
// it and returns whether it ended with exit code 0.
bool RunReg(const std::string& arguments);
// The raw bytes of a value; false when it is missing.
bool ReadRegistryValueBytes(HKEY hKey, const std::string& name, DWORD* pType, std::string* pBytes);
bool ReadRegistryValueBytes(HKEY hRoot, const std::string& subKey, const std::string& name, DWORD* pType,
                            std::string* pBytes);
