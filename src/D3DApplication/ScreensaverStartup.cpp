// Start-up and shut-down of the frame: Create and Run, the log file, finding
// the installation's files, and whether the shell started the program.
#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <cctype>
#include <vector>

#include "D3DApplication/CrashReport.h"
#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/MessageBox.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Folders of these calls are read into buffers of this size.
const DWORD FolderLength = 2048;
// How long the wallpaper waits when the shell started it at log-on, so that
// the desktop is up first.
const DWORD AutorunDelayMs = 5000;

// Returns the system folder, or empty when the call fails or the path doesn't fit, since a result
// of FolderLength or more is the size it would need.
std::string GetSystemFolder()
{
    char folder[FolderLength] = {};
    const UINT length = GetSystemDirectoryA(folder, FolderLength);
    return (length > 0 && length < FolderLength) ? std::string(folder, length) : std::string();
}

// A truncated name comes back with a length equal to the buffer size, so the length < FolderLength
// test turns it into an empty result.
std::string GetProgramPath()
{
    char path[FolderLength] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, FolderLength);
    return (length > 0 && length < FolderLength) ? std::string(path, length) : std::string();
}

// The part of a path up to and including its last backslash; empty without one.
std::string FolderOf(const std::string& path)
{
    // For example, "C:\App\x.scr" gives "C:\App\", and "x.scr" gives an empty string.
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path)
{
    // An empty path is false without asking the system; any attributes count, so a folder of that
    // name also passes.
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Case-insensitive and exact in length: the loop stops at the shorter end, and both must end
// together. "Explorer.EXE" matches "explorer.exe", but "explorer.exe2" doesn't.
bool EqualsNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
    {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// Create and Run

HRESULT CScreensaverApp::Create(HINSTANCE hInstance)
{
    // The crash-report globals are set before anything below can fail.
    g_ProductTitle = m_strTitle;
    g_pfnReportSentHook = StoreErrorReportTime;

    const std::string commandLine = GetCommandLineA();
    // /SHOWNORES is the command line GetExternalPackFolder starts a fresh copy with; that copy
    // only shows the error and exits.
    if (commandLine.find("/SHOWNORES") != std::string::npos)
    {
        ShowMessageBox(nullptr, Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                       Translate("Error!").c_str(), MB_ICONERROR);
        ExitProcess(0);
    }
    // In the /SHOWEXCEPTION case the crash dialog is shown, and then start-up goes on as usual.
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        // The log the crashed copy wrote, wherever its rule put it.
        const std::string logPath = GetLogFilePath();
        ReadSettings();
        ShowCrashReportDialog({logPath, GetCrashDumpPath()});
    }

    if (FAILED(CreateInstanceObjects()))
        return E_FAIL;

    // Testing mode leaves the generator unseeded here, so random sequences repeat between runs.
    if (!m_bTestingMode)
        SeedRandom(static_cast<unsigned>(GetCurrentCalendarTime()));

    SYSTEMTIME now;
    GetCurrentSystemTime(&now);
    const std::string& title = m_bWallpaperMode ? m_strWallpaperTitle : m_strTitle;
    m_strWindowTitle = title + FormatString("(c) %i Velmora", static_cast<int>(now.wYear));

    // The log opens unless the maker flag DisableLogging is exactly "1"; the Printf calls below
    // run either way.
    if (!IsMakerFlagOn("DisableLogging"))
    {
        const std::string logPath = GetLogFilePath();
        g_Log.Open(logPath.c_str());
    }
    CLog::Printf(&g_Log, "%s %s (%s %s)\n", title.c_str(), m_strVersion.c_str(), __DATE__, __TIME__);
    CLog::Printf(&g_Log, "Architecture: x86\n");
    CLog::Printf(&g_Log, "Build Hash: %s\n", GetBuildHash().c_str());

    // Crash handling is installed after the log is open and before the tuning, settings and base
    // start-up run.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    SendOwnCodeFaultsToCrashFilter();
    InstallTerminateHandler();
    g_pCrashHook = OnCrash;

    m_Tuning.LoadFromResource();

    std::string installation;
    // AppPath is read here only for the log line; it stays empty when missing.
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "AppPath", &installation, true);
    CLog::Printf(&g_Log, "Installation directory: %s\n", installation.c_str());

    m_Tuning.SetChangeHandler(this);
    // Settings are read after the tuning and its change handler are in place; a second call resets
    // the defaults and reloads the key.
    ReadSettings();

    // Out-of-range values are the base's to settle.
    m_dwCurrentMonitor = static_cast<DWORD>(m_Settings.GetValue("CurMonitor").GetInt());
    m_bMultiMonitorMode = m_Settings.GetValue("EnableMultiMonitorMode").GetInt();
    m_bShowBlackScreens = m_Settings.GetValue("ShowBlackScreens").GetInt();
    m_bMultisampling = m_Settings.GetValue("EnableAntialiasing").GetInt() != 0;
    m_dwMultisampleQuality = static_cast<DWORD>(m_Settings.GetValue("AntialiasingQualityLevel").GetInt());

    m_uReloadMessage = RegisterWindowMessageA("VelmoraReloadRegInfoMessage");

    if (m_Settings.GetValue("DisableMonitorSleep").GetInt() != 0)
        m_bDisableMonitorSleep = TRUE;

    // The five-second wait happens only for a wallpaper run whose parent process is the shell.
    if (m_bWallpaperMode && IsStartedByExplorer())
    {
        CLog::Printf(&g_Log, "Autorun\n");
        SleepPrecise(AutorunDelayMs);
    }
    return CD3DApplication::Create(hInstance);
}

int CScreensaverApp::Run()
{
    // Wallpaper clean-up and the settings window follow the base's message loop and use its result
    // unchanged.
    const int result = CD3DApplication::Run();

    if (m_bWallpaperMode && m_bWallpaperTarget)
    {
        WriteAutorun();
        m_pDesktopShell->Shell_NotifyIconA(NIM_DELETE, &m_TrayIcon);
        RestoreDesktop();
        if (!m_pDesktopShell->IsCompositionEnabled())
            m_pDesktopShell->EnableComposition(true);
    }

    if (m_bOpenSettingsOnExit)
        OpenSettingsProgram();
    return result;
}

std::string CScreensaverApp::FindSettingsProgram()
{
    char fileSystem[MAX_PATH + 1] = {};
    // When the call fails, the buffer stays empty, so the test below sees no "NTFS" and the name
    // with blanks is chosen.
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    std::string upper = fileSystem;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    const std::string folder = GetSystemFolder() + "\\";
    const std::string withBlanks = folder + m_strTitle + ".scr";
    std::string underscored = m_strTitle;
    for (char& c : underscored)
    {
        if (c == ' ')
            c = '_';
    }
    const std::string withUnderscores = folder + underscored + ".scr";
    // For example, title "My Saver" gives "My Saver.scr" or "My_Saver.scr" in the system folder;
    // the underscored name wins only on NTFS when it exists.
    return ChooseSettingsProgram(withBlanks, withUnderscores, upper == "NTFS", FileExists);
}

void CScreensaverApp::OpenSettingsProgram()
{
    const std::string program = FindSettingsProgram();
    CLog::Printf(&g_Log, "Opening settings window: %s ... ", program.c_str());
    PROCESS_INFORMATION process;
    if (StartShownProgram(program, &process))
    {
        CLog::Printf(&g_Log, "succeeded\n");
        // Waits up to 60 seconds on the started program's thread handle before closing both
        // handles. If the start fails, the product's .html page in the Windows folder is opened
        // instead.
        WaitForSingleObject(process.hThread, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return;
    }
    CLog::Printf(&g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
    char windows[FolderLength] = {};
    const UINT length = GetWindowsDirectoryA(windows, FolderLength);
    const std::string page =
        ((length > 0 && length < FolderLength) ? std::string(windows, length) : std::string()) + "\\" + m_strTitle +
        ".html";
    ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string ChooseSettingsProgram(const std::string& withBlanks, const std::string& withUnderscores, bool bNtfs,
                                  const std::function<bool(const std::string&)>& exists)
{
    // The existence test is passed in as a function; without NTFS it isn't called at all.
    return (bNtfs && exists(withUnderscores)) ? withUnderscores : withBlanks;
}

// ---------------------------------------------------------------------------
// Files

std::string CScreensaverApp::GetLogFilePath()
{
    // A missing or empty LogsRootDir sends the log to the system folder. Otherwise a backslash is
    // added when needed, so "D:\Logs" with name "x" gives "D:\Logs\x.log".
    std::string folder;
    ReadMakerFlag("LogsRootDir", &folder);
    if (folder.empty())
        return GetSystemFolder() + "\\" + m_strName + ".log";
    if (folder.back() != '\\')
        folder += '\\';
    return folder + m_strName + ".log";
}

// The candidates are, in order: the program's folder, AppPath, two uninstall entries, Program
// Files under the short name, and the current folder. FindInstalledFile takes the first that
// exists, so this order is the priority.
std::vector<std::string> CScreensaverApp::GetInstalledFileCandidates(const std::string& name)
{
    std::vector<std::string> candidates;
    candidates.push_back(FolderOf(GetProgramPath()) + name);

    std::string folder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "AppPath", &folder, true);
    if (!folder.empty())
        candidates.push_back(folder + "\\" + name);

    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strTitle;
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
    {
        folder.clear();
        ReadRegistryString(HKEY_LOCAL_MACHINE, uninstall + suffix, "InstallLocation", &folder, false);
        if (!folder.empty())
            candidates.push_back(folder + "\\" + name);
    }

    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_strShortName + "\\" + name);

    char current[FolderLength] = {};
    const DWORD length = GetCurrentDirectoryA(FolderLength, current);
    if (length > 0 && length < FolderLength)
        candidates.push_back(std::string(current, length) + "\\" + name);
    return candidates;
}

std::string CScreensaverApp::FindInstalledFile(const std::string& name)
{
    for (const std::string& candidate : GetInstalledFileCandidates(name))
    {
        if (FileExists(candidate))
            return candidate;
    }
    return std::string();
}

std::string CScreensaverApp::GetExternalPackFolder()
{
    // When the pack isn't found, the log is closed, a copy is started with /SHOWNORES and this
    // process exits with 1. An empty result comes back only when the program path or the start
    // fails.
    const std::string path = FindInstalledFile(m_strShortName + ".sss");
    if (!path.empty())
        return FolderOf(path);

    CLog::Printf(&g_Log, "ERROR: Can't find external SSS file\n");
    const std::string program = GetProgramPath();
    if (program.empty())
        return std::string();
    g_Log.Close();
    PROCESS_INFORMATION process;
    if (!StartShownProgram("\"" + GetSelfStartPath(program) + "\" /SHOWNORES", &process))
        return std::string();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ExitProcess(1);
    return std::string();
}

// ---------------------------------------------------------------------------
// Started by the shell

bool IsParentExplorer(const std::vector<ProcessEntry>& entries, DWORD ownId)
{
    // Scans until both its own entry and an explorer.exe entry have been seen, so only the first
    // explorer in the list is compared. It returns false when either is absent.
    bool bParentKnown = false;
    bool bExplorerKnown = false;
    DWORD parent = 0;
    DWORD explorer = 0;
    for (const ProcessEntry& entry : entries)
    {
        if (entry.id == ownId)
        {
            parent = entry.parentId;
            bParentKnown = true;
        }
        if (EqualsNoCase(entry.exeName, "explorer.exe"))
        {
            explorer = entry.id;
            bExplorerKnown = true;
        }
        if (bParentKnown && bExplorerKnown)
            return parent == explorer;
    }
    return false;
}

bool IsStartedByExplorer()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return false;
    std::vector<ProcessEntry> entries;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry))
    {
        // The name within its array, however the system filled it.
        const size_t length = strnlen(entry.szExeFile, sizeof(entry.szExeFile));
        entries.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID,
                                       std::string(entry.szExeFile, length)});
    }
    CloseHandle(hSnapshot);
    return IsParentExplorer(entries, GetCurrentProcessId());
}

bool StartShownProgram(const std::string& commandLine, PROCESS_INFORMATION* pProcess)
{
    // CreateProcessA may write into its command line, so it gets a writable, terminated copy.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // The output is zeroed first, so a failed start leaves null handles behind.
    ZeroMemory(pProcess, sizeof(*pProcess));
    return CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          pProcess) != FALSE;
}
