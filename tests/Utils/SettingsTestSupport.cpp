/*
 * Gives the settings tests a scratch registry key under the product key that lives only as long as
 * its CTestKey object, a substring counter, and a way to run a command line with its console
 * output captured. CTestKey opens its handle in the constructor, and SetRaw and GetRaw go through
 * that handle. RunAndCapture routes the child's stdout and stderr into a numbered file in the
 * current directory, reads the file back and deletes it.
 */
#include "SettingsTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"

namespace SettingsTest
{
const char* const ProductKey = "Software\\Velmora\\Tarnholm 3D Screensaver";

CTestKey::CTestKey(const std::string& name) : m_Path(std::string(ProductKey) + "\\SettingsTests\\" + name)
{
    // Deleting first drops anything an earlier run left under this name, so the test starts from
    // an empty key; if creation then fails, m_hKey stays null and the destructor skips closing it.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Path.c_str());
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_Path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                    &m_hKey, nullptr);
}

CTestKey::~CTestKey()
{
    if (m_hKey)
        RegCloseKey(m_hKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Path.c_str());
}

bool CTestKey::SetRaw(const std::string& name, DWORD type, const std::string& bytes)
{
    return SetRegistryValueExactly(m_hKey, name, type, bytes);
}

bool CTestKey::GetRaw(const std::string& name, DWORD* pType, std::string* pBytes) const
{
    return ReadRegistryValueBytes(m_hKey, name, pType, pBytes);
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Each search resumes after the end of the previous match, so hits are counted without
    // overlap: "aaaa" holds "aa" twice, not three times.
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

bool RunAndCapture(const std::string& commandLine, std::string* pOutput, DWORD timeoutMs)
{
    // The counter gives every call in this process its own file, captured-output-1.txt, then
    // captured-output-2.txt, and so on.
    static int s_nRun = 0;
    const std::string path = "captured-output-" + std::to_string(++s_nRun) + ".txt";
    // The inheritable handle, together with bInheritHandles TRUE below, lets the child use the
    // file as its stdout and stderr.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = hFile;
    startup.hStdError = hFile;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process;
    // CreateProcessA may write into its command-line buffer, so it gets a modifiable copy rather
    // than the const argument.
    std::string writable = commandLine;
    const bool bStarted = CreateProcessA(nullptr, &writable[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                         nullptr, &startup, &process) != FALSE;
    // The child holds its own inherited handle, so the parent's copy can close at once; the output
    // is read back later by path.
    CloseHandle(hFile);
    if (!bStarted)
        return false;
    // On timeout the child is killed and whatever it wrote so far is still read back, but the call
    // returns false.
    const bool bEnded = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!bEnded)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *pOutput = TestFiles::ReadFile(path);
    DeleteFileA(path.c_str());
    return bEnded;
}
}  // namespace SettingsTest
