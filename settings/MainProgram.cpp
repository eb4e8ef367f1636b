/*
 * Locates the screensaver executable by trying a fixed list of candidate paths, starts it with an
 * installation folder as its working directory, and blocks until it exits. It also finds the
 * program's window, either at top level or beneath the desktop's icon view, so that a registered
 * reload message can be posted to it. FindMainProgramPath feeds RunMainProgram.
 * FindMainProgramWindow feeds NotifyMainProgram through two enumeration callbacks that share one
 * TSearch and fill one TMainProgramWindows. The enumeration stops once the icon view, its list and
 * the program's window are all recorded.
 */
#include "MainProgram.h"

#include <shlobj.h>

#include <cstring>
#include <vector>

#include "SettingsDlg.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/MessageBox.h"
#include "Utils/WindowsHelpers.h"

const char* const MainProgramFileName = "Tarnholm 3D Screensaver.exe";

namespace
{
const char* const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const InstallerKey = "Tarnholm 3D Screensaver_is1";
const char* const BundleInstallerKey = "Tarnholm 3D Screensaver and Animated Wallpaper_is1";

// A folder value of the registry; empty when missing, not REG_SZ or empty.
std::string ReadFolderValue(const std::string& subKey, const char* name, bool bUse64)
{
    std::string folder;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, name, &folder, bUse64)))
        folder.clear();
    return folder;
}

bool Exists(const std::string& path)
{
    // The empty check comes first, so the empty result of a failed FindMainProgramPath counts as
    // not found. A folder with the candidate's name also passes, because only the attributes'
    // validity is tested.
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path)
{
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ClassOf(HWND hWnd)
{
    // The buffer is zero-filled, so a failed GetClassNameA yields an empty name, which matches
    // none of the compared classes.
    char name[1024] = {};
    GetClassNameA(hWnd, name, sizeof(name));
    return name;
}

// Carries both the result struct and the wanted class through the single LPARAM that the
// enumeration callbacks receive.
struct TSearch
{
    TMainProgramWindows* pWindows;
    const char* className;
};

BOOL CALLBACK FindMainProgramChildProc(HWND hWnd, LPARAM lParam)
{
    TSearch& search = *reinterpret_cast<TSearch*>(lParam);
    TMainProgramWindows& w = *search.pWindows;
    const std::string name = ClassOf(hWnd);
    // A SysListView32 whose parent is SHELLDLL_DefView is taken as the desktop's icon list; any
    // other list view is ignored.
    if (name == "SysListView32")
    {
        const HWND hParent = GetParent(hWnd);
        if (hParent && ClassOf(hParent) == "SHELLDLL_DefView")
        {
            w.defView = hParent;
            w.listView = hWnd;
            // Returning FALSE ends this child enumeration only once the program's window is known
            // too. If the list is found first, the search goes on.
            return w.mainWindow ? FALSE : TRUE;
        }
    }
    else if (name == search.className)
    {
        w.mainWindow = hWnd;
        return w.listView ? FALSE : TRUE;
    }
    return TRUE;
}

BOOL CALLBACK FindMainProgramWindowProc(HWND hWnd, LPARAM lParam)
{
    TSearch& search = *reinterpret_cast<TSearch*>(lParam);
    TMainProgramWindows& w = *search.pWindows;
    // A top-level window of the wanted class is the program running as a screensaver. Its children
    // are not searched.
    if (ClassOf(hWnd) == search.className)
    {
        w.mainWindow = hWnd;
        return w.defView && w.listView ? FALSE : TRUE;
    }
    // The child callback may stop early, but that only ends this window's children. The decision
    // to continue the top-level enumeration is made on the next line.
    EnumChildWindows(hWnd, FindMainProgramChildProc, lParam);
    // Every top-level window is visited until all three handles are set. If one is never found,
    // the enumeration simply runs to the end.
    return w.defView && w.listView && w.mainWindow ? FALSE : TRUE;
}
}  // namespace

std::string GetFolderOfPath(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    // For example, "C:\A\b.exe" gives "C:\A\". The trailing backslash lets callers append a file
    // name directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindMainProgramPath(const std::string& fileName)
{
    // The push order sets the priority, because the first existing candidate wins. The order is:
    // own folder, AppPath, the two installers, the program-files folder, then the current folder.
    std::vector<std::string> candidates;
    char own[261] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
    // GetModuleFileNameA returns the buffer size when it truncates, so a length of 261 is rejected
    // rather than used as a cut-off path.
    if (length > 0 && length < sizeof(own))
        candidates.push_back(GetFolderOfPath(own) + fileName);

    // AppPath is read from the 64-bit registry view, while the uninstall entries below are read
    // with bUse64 false.
    const std::string appPath = ReadFolderValue(SettingsProductKey, "AppPath", true);
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + fileName);
    for (const char* installer : {InstallerKey, BundleInstallerKey})
    {
        const std::string location = ReadFolderValue(std::string(UninstallKey) + installer, "InstallLocation", false);
        if (!location.empty())
            candidates.push_back(location + "\\" + fileName);
    }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\Tarnholm 3D Screensaver\\" + fileName);
    char current[2048] = {};
    const DWORD currentLength = GetCurrentDirectoryA(sizeof(current), current);
    // When the buffer is too small, GetCurrentDirectoryA returns the required size, which is at
    // least sizeof(current), so the path is skipped.
    if (currentLength > 0 && currentLength < sizeof(current))
        candidates.push_back(std::string(current) + "\\" + fileName);

    for (const std::string& candidate : candidates)
        if (Exists(candidate))
            return candidate;
    return std::string();
}

int RunMainProgram(const std::string& fileName)
{
    const std::string path = FindMainProgramPath(fileName);
    if (!Exists(path))
    {
        CLog::Printf(&g_Log, "Error: \"%s\" was not found\n", fileName.c_str());
        ShowMessageBox(nullptr, Translate("Can't find the main file! Please reinstall screensaver.").c_str(),
                       Translate("Error!").c_str(), MB_ICONERROR);
        return 0;
    }

    // The installation's folder first, as the program expects; a folder
    // that no longer exists would make the start fail, so it is passed over.
    std::string folder;
    // Unlike FindMainProgramPath, this reads InstallLocation with bUse64 true and only from the
    // first installer's key. The executable's own folder is the last resort, so a found program
    // always yields a folder.
    const std::string candidates[] = {
        ReadFolderValue(SettingsProductKey, "AppPath", true),
        ReadFolderValue(std::string(UninstallKey) + InstallerKey, "InstallLocation", true),
        GetFolderOfPath(path)};
    for (const std::string& candidate : candidates)
    {
        if (IsFolder(candidate))
        {
            folder = candidate;
            break;
        }
    }

    // The path is quoted so that spaces in it, as in "Tarnholm 3D Screensaver.exe", do not split
    // it into arguments.
    std::string commandLine = "\"" + path + "\"";
    // CreateProcessA may write into its command line, so the command line is passed as a
    // zero-ended mutable copy rather than the string's buffer.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    {
        const DWORD code = GetLastError();
        CLog::Printf(&g_Log, "Error: \"%s\" could not be started (error %u)\n", path.c_str(),
                     static_cast<unsigned>(code));
        const std::string format =
            Translate("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        ShowMessageBox(nullptr, FormatString(format.c_str(), static_cast<unsigned>(code)).c_str(),
                       Translate("Error!").c_str(), MB_ICONERROR);
        return 0;
    }
    // This blocks with no timeout until the program ends. Its exit code is never read, so every
    // path returns 0.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

void FindMainProgramWindow(TMainProgramWindows* pWindows, const char* className)
{
    // The Progman handle is stored separately. The other fields are filled only when found and are
    // not reset here, so the caller passes a freshly constructed struct.
    pWindows->progman = FindWindowA("Progman", nullptr);
    TSearch search = {pWindows, className};
    EnumWindows(FindMainProgramWindowProc, reinterpret_cast<LPARAM>(&search));
}

void NotifyMainProgram(const char* className)
{
    TMainProgramWindows windows;
    FindMainProgramWindow(&windows, className);
    // RegisterWindowMessageA gives the same id in every process that registers this string, which
    // is how the receiver recognises the message.
    const UINT message = RegisterWindowMessageA("VelmoraReloadRegInfoMessage");
    // When no window of the class was found, every top-level window receives the message.
    PostMessageA(windows.mainWindow ? windows.mainWindow : HWND_BROADCAST, message, 0, 0);
}
