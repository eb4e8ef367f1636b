// One screensaver and one wallpaper at a time: a new copy asks the running
// copy of its mode to quit through its event and ends it by force when it
// does not go; a screensaver pauses a running wallpaper until it has ended.
// The names are shared by every process of the logged-on user.
#include <windows.h>

#include <tlhelp32.h>

#include "D3DApplication/ScreensaverApp.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace
{
const char ScreensaverMutexName[] = "Velmora Screensaver mutex";
const char ScreensaverQuitEventName[] = "Velmora Screensaver event";
const char WallpaperMutexName[] = "Velmora Animated Wallpaper mutex";
const char WallpaperQuitEventName[] = "Velmora Animated Wallpaper event";
const char WallpaperPauseEventName[] = "Velmora Animated Wallpaper pause event";

// What every copy of the program, of any mode or product, is named with.
const char InstanceProgramMark[] = " Screensaver.exe";
const UINT ForcedExitCode = 9;

const DWORD QuitWaitMs = 1000;
const int TakeOverTries = 10;
const DWORD TakeOverIntervalMs = 500;
const DWORD PauseCheckIntervalMs = 1000;

// The wallpaper's pause checks run at most once a second.
bool s_bPauseCheckStarted = false;
DWORD s_dwLastPauseCheck = 0;

// A new mutex of the name, owned; null when the name is taken. A null handle
// (an error other than the name existing, such as access denied) means
// someone else holds the name as well.
HANDLE CreateOwnMutex(const char* name, DWORD* pError)
{
    HANDLE hMutex = CreateMutexA(nullptr, TRUE, name);
    *pError = GetLastError();
    if (hMutex && *pError != ERROR_ALREADY_EXISTS)
        return hMutex;
    if (hMutex)
        CloseHandle(hMutex);
    return nullptr;
}

void SignalNamedEvent(const char* name)
{
    HANDLE hEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (hEvent)
    {
        SetEvent(hEvent);
        CloseHandle(hEvent);
    }
}
}  // namespace

HRESULT CScreensaverApp::CreateInstanceObjects()
{
    const char* mutexName = m_bWallpaperMode ? WallpaperMutexName : ScreensaverMutexName;
    const char* quitName = m_bWallpaperMode ? WallpaperQuitEventName : ScreensaverQuitEventName;

    HANDLE hMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (!hMutex || GetLastError() == ERROR_ALREADY_EXISTS)
    {
        // The running copy quits on its next idle turn.
        SignalNamedEvent(quitName);
        if (hMutex)
        {
            WaitForSingleObject(hMutex, QuitWaitMs);
            CloseHandle(hMutex);
        }
        DWORD error = 0;
        hMutex = CreateOwnMutex(mutexName, &error);
        if (!hMutex)
        {
            TerminateOtherInstances();
            for (int attempt = 0; attempt < TakeOverTries && !hMutex; ++attempt)
            {
                hMutex = CreateOwnMutex(mutexName, &error);
                if (!hMutex)
                    SleepPrecise(TakeOverIntervalMs);
            }
        }
        if (!hMutex)
        {
            CLog::Printf(&g_Log, "Failed to take over \"%s\" (%u)\n", mutexName, static_cast<unsigned>(error));
            return E_FAIL;
        }
    }
    // Held until the process ends.
    m_hInstanceMutex = hMutex;

    m_hQuitEvent = CreateEventA(nullptr, FALSE, FALSE, quitName);
    if (m_bWallpaperMode)
        m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, WallpaperPauseEventName);
    else
        SignalNamedEvent(WallpaperPauseEventName);
    return S_OK;
}

void CScreensaverApp::TerminateOtherInstances()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD ownId = GetCurrentProcessId();
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry))
    {
        if (entry.th32ProcessID == ownId)
            continue;
        entry.szExeFile[sizeof(entry.szExeFile) - 1] = '\0';
        if (!strstr(entry.szExeFile, InstanceProgramMark))
            continue;
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (hProcess)
        {
            TerminateProcess(hProcess, ForcedExitCode);
            CloseHandle(hProcess);
        }
    }
    CloseHandle(hSnapshot);
}

void CScreensaverApp::CheckPause()
{
    if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0)
    {
        m_bActive = FALSE;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    if (!m_bWallpaperMode)
        return;

    const DWORD now = timeGetTime();
    if (!s_bPauseCheckStarted)
    {
        s_bPauseCheckStarted = true;
        s_dwLastPauseCheck = now;
    }
    if (now - s_dwLastPauseCheck <= PauseCheckIntervalMs)
        return;

    if (m_bPausedByScreensaver && !m_bActive)
    {
        HANDLE hScreensaver = OpenMutexA(SYNCHRONIZE, FALSE, ScreensaverMutexName);
        if (hScreensaver)
        {
            CloseHandle(hScreensaver);
        }
        else
        {
            // The paused span does not count.
            m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
            m_bActive = TRUE;
            UnmuteAfterPause();
            m_bPausedByScreensaver = 0;
        }
    }

    if (m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0 && m_bActive)
    {
        m_bActive = FALSE;
        MuteForPause();
        m_bPausedByScreensaver = 1;
    }
    s_dwLastPauseCheck = now;
}
