/*
 * Starts another program of the build from a test, retrying CreateProcessA, and then either waits
 * for it with a time-out or lets the test poll it while it runs. CChildProcess owns the process
 * and thread handles from a successful Start until Finish, which closes them and clears
 * m_bStarted. The destructor calls Finish(0) for any child it still holds. Under Wine, the
 * LD_PRELOAD value saved by RememberSanitizerPreload goes into the Unix environment only while
 * Start runs or a CSanitizerPreloadScope lives. The gtest sharding variables are removed before
 * every start.
 */
#include "TestSupport/ChildProgram.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__WINE__)
namespace
{
// Filled by a static object's constructor in the test main: made on first use.
std::string& SanitizerPreload()
{
    static std::string s_Preload;
    return s_Preload;
}
}  // namespace
#endif

// Must run while LD_PRELOAD is still set. A null result leaves the saved value empty, and later
// starts then add no preload.
void RememberSanitizerPreload()
{
#if defined(__WINE__)
    const char* preload = getenv("LD_PRELOAD");
    if (preload)
        SanitizerPreload() = preload;
#endif
}

// When nothing was saved, LD_PRELOAD is left as it is.
CSanitizerPreloadScope::CSanitizerPreloadScope()
{
#if defined(__WINE__)
    if (!SanitizerPreload().empty())
        setenv("LD_PRELOAD", SanitizerPreload().c_str(), 1);
#endif
}

// LD_PRELOAD is unset whether or not the constructor set it.
CSanitizerPreloadScope::~CSanitizerPreloadScope()
{
#if defined(__WINE__)
    unsetenv("LD_PRELOAD");
#endif
}

std::string GetSiblingProgramPath(const std::string& fileName)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns MAX_PATH when it cuts the path short. The check then keeps an
    // empty folder, so the result is fileName alone, relative to the current folder. Example:
    // C:\t\a.exe with "b.exe" gives C:\t\b.exe.
    std::string folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
#if defined(__WINE__)
    // A Winelib program is its .so; the .exe beside it is a shell launcher.
    return folder + fileName + ".so";
#else
    return folder + fileName;
#endif
}

CChildProcess::~CChildProcess()
{
    // Finish(0) terminates a child that is still running at once and closes its handles.
    if (m_bStarted)
        Finish(0);
}

bool CChildProcess::Start(const std::string& program, const std::string& arguments, const std::string& workingFolder)
{
    // The program is quoted so that a path with blanks stays one argument. CreateProcessA may
    // write into the command line, which is why it is copied into a zero-terminated vector.
    std::string commandLine = "\"" + program + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    // Zeroed so that GetId reads 0 after a failed start.
    ZeroMemory(&m_Process, sizeof(m_Process));
    // A sharded test program has read its share; a test program it starts
    // must run the tests its command line names, not a share of them.
    SetEnvironmentVariableA("GTEST_TOTAL_SHARDS", nullptr);
    SetEnvironmentVariableA("GTEST_SHARD_INDEX", nullptr);
#if defined(__WINE__)
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
#endif
#if defined(__WINE__)
    // Wine starts the child from this process's Unix environment.
    if (!SanitizerPreload().empty())
        setenv("LD_PRELOAD", SanitizerPreload().c_str(), 1);
#endif
    // Makes up to three attempts, 250 ms apart. Each failure is printed, and m_StartError keeps
    // the code of the last one.
    for (int attempt = 0; attempt < 3 && !m_bStarted; ++attempt)
    {
        if (attempt > 0)
            Sleep(250);
        m_bStarted = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                                    &m_Process) != FALSE;
        if (!m_bStarted)
        {
            m_StartError = GetLastError();
            fprintf(stderr, "Starting %s failed (%lu)\n", commandLine.c_str(), static_cast<unsigned long>(m_StartError));
            fflush(stderr);
        }
    }
#if defined(__WINE__)
    // Removed again so the preload stays out of this process's own environment.
    unsetenv("LD_PRELOAD");
#endif
    return m_bStarted;
}

bool CChildProcess::IsRunning() const
{
    return m_bStarted && WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT;
}

bool CChildProcess::GetExitCode(DWORD* pExitCode) const
{
    // False before a start, after Finish, and while the child runs.
    return m_bStarted && !IsRunning() && GetExitCodeProcess(m_Process.hProcess, pExitCode);
}

TChildResult CChildProcess::Finish(DWORD timeoutMs)
{
    TChildResult result;
    result.bStarted = m_bStarted;
    if (!m_bStarted)
        return result;
    result.bFinished = WaitForSingleObject(m_Process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!result.bFinished)
    {
        // A child past the time-out is terminated with exit code 255 and given up to 5 s to end
        // before its exit code is read.
        TerminateProcess(m_Process.hProcess, 255);
        WaitForSingleObject(m_Process.hProcess, 5000);
    }
    GetExitCodeProcess(m_Process.hProcess, &result.exitCode);
    CloseHandle(m_Process.hThread);
    CloseHandle(m_Process.hProcess);
    // Clearing this makes the destructor skip Finish and makes IsRunning false.
    m_bStarted = false;
    return result;
}

TChildResult RunChildProgram(const std::string& program, const std::string& arguments,
                             const std::string& workingFolder, DWORD timeoutMs)
{
    CChildProcess child;
    if (!child.Start(program, arguments, workingFolder))
    {
        // A failed start leaves bStarted false and carries the last start error.
        TChildResult result;
        result.startError = child.GetStartError();
        return result;
    }
    return child.Finish(timeoutMs);
}

std::string GetSwitchValue(const std::string& commandLine, const std::string& name)
{
    // Example: "--mode=fast --x=1" with name "mode" finds the key "--mode=" at 0 and the next
    // blank at 11, so substr(7, 4) gives "fast". With no blank after it, the value runs to the
    // end. Only the first match counts.
    const std::string key = "--" + name + "=";
    const size_t start = commandLine.find(key);
    if (start == std::string::npos)
        return std::string();
    const size_t end = commandLine.find(' ', start);
    return commandLine.substr(start + key.size(), end == std::string::npos ? std::string::npos : end - start - key.size());
}
