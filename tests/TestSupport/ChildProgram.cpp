#include "TestSupport/ChildProgram.h"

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

void RememberSanitizerPreload()
{
#if defined(__WINE__)
    const char* preload = getenv("LD_PRELOAD");
    if (preload)
        SanitizerPreload() = preload;
#endif
}

std::string GetSiblingProgramPath(const std::string& fileName)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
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

TChildResult RunChildProgram(const std::string& program, const std::string& arguments,
                             const std::string& workingFolder, DWORD timeoutMs)
{
    TChildResult result;
    std::string commandLine = "\"" + program + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
#if defined(__WINE__)
    // Wine starts the child from this process's Unix environment.
    if (!SanitizerPreload().empty())
        setenv("LD_PRELOAD", SanitizerPreload().c_str(), 1);
#endif
    result.bStarted = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                                     &process) != FALSE;
#if defined(__WINE__)
    unsetenv("LD_PRELOAD");
#endif
    if (!result.bStarted)
        return result;
    result.bFinished = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!result.bFinished)
    {
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
