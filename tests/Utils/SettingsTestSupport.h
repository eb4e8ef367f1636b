// Helpers of the settings tests: registry keys of their own under the product
// key, the log's new lines, and running a console program for its output.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport/TestLog.h"

namespace SettingsTest
{
// Where both programs keep the user's settings.
extern const char* const ProductKey;

// A fresh key HKLM\<product key>\SettingsTests\<name>, deleted with everything
// under it when the object goes.
class CTestKey
{
public:
    explicit CTestKey(const std::string& name);
    ~CTestKey();
    CTestKey(const CTestKey&) = delete;
    CTestKey& operator=(const CTestKey&) = delete;

    const std::string& Path() const { return m_Path; }
    HKEY Handle() const { return m_hKey; }
    // Writes a value byte for byte, with the length given (no terminator added).
    bool SetRaw(const std::string& name, DWORD type, const std::string& bytes);
    // The bytes stored under a value; false when missing.
    bool GetRaw(const std::string& name, DWORD* pType, std::string* pBytes) const;

private:
    std::string m_Path;
    HKEY m_hKey = nullptr;
};

using TestLog::LogLinesSince;
using TestLog::LogMark;
using TestLog::LogSince;
size_t CountOf(const std::string& text, const std::string& part);

// Runs a command line with its standard output going to a file, waits for it
// (at most timeoutMs) and returns what it wrote; false when it did not run or end.
bool RunAndCapture(const std::string& commandLine, std::string* pOutput, DWORD timeoutMs = 30000);
}  // namespace SettingsTest
