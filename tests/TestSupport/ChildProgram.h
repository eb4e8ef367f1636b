// Runs one of the build's own programs from a test and waits for it: for the
// behaviour that ends a process (a failed start, a run that ends by itself).
// In the sanitizer build the child gets the sanitizer runtime the test
// program was started with.
#pragma once

#include <windows.h>

#include <string>

struct TChildResult
{
    bool bStarted = false;
    bool bFinished = false;   // false: still running at the time-out, then ended
    DWORD exitCode = 0;
    DWORD startError = 0;     // GetLastError of the last failed start
};

// The path of a program built into the test program's own folder
// ("name.exe" in either build).
std::string GetSiblingProgramPath(const std::string& fileName);

// A child started and watched by the test while it runs (to answer its
// message box, post it a message); ended when the object goes if it still runs.
class CChildProcess
{
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts "program arguments" in the working folder (empty: the test's).
    // A failed start is tried twice more: under load Wine has refused one
    // now and then.
    bool Start(const std::string& program, const std::string& arguments, const std::string& workingFolder);
    DWORD GetId() const { return m_Process.dwProcessId; }
    bool IsRunning() const;
    // The exit code of a child that has ended; false while it runs.
    bool GetExitCode(DWORD* pExitCode) const;
    DWORD GetStartError() const { return m_StartError; }
    // Waits at most timeoutMs; a child still running then is ended and
    // reported unfinished.
    TChildResult Finish(DWORD timeoutMs);

private:
    PROCESS_INFORMATION m_Process = {};
    bool m_bStarted = false;
    DWORD m_StartError = 0;
};

// Starts "program arguments" in the working folder and waits at most
// timeoutMs; a child still running then is ended and reported unfinished.
TChildResult RunChildProgram(const std::string& program, const std::string& arguments,
                             const std::string& workingFolder, DWORD timeoutMs);

// For the child programs: the value of "--name=value" in a command line (up
// to the next blank), or empty.
std::string GetSwitchValue(const std::string& commandLine, const std::string& name);

// Called by the test programs' main before it clears LD_PRELOAD.
void RememberSanitizerPreload();

// While it lives, the programs that code under test starts itself (not
// through CChildProcess) get the sanitizer runtime as well; nothing in the
// Windows build.
class CSanitizerPreloadScope
{
public:
    CSanitizerPreloadScope();
    ~CSanitizerPreloadScope();
    CSanitizerPreloadScope(const CSanitizerPreloadScope&) = delete;
    CSanitizerPreloadScope& operator=(const CSanitizerPreloadScope&) = delete;
};
