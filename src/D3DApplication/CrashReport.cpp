#include "D3DApplication/CrashReport.h"

#include <dbghelp.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "D3DApplication/Deployment.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/d3dapp.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
const int IdDialog = 199;
const int IdDontSend = 200;
const int IdSend = 202;
const DWORD OwnPathLength = 260;
const DWORD FolderLength = 2048;

typedef BOOL(WINAPI* MiniDumpWriteDumpProc)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                             PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
typedef DWORD(WINAPI* SymGetOptionsProc)();
typedef DWORD(WINAPI* SymSetOptionsProc)(DWORD);
typedef BOOL(WINAPI* SymInitializeProc)(HANDLE, PCSTR, BOOL);

// A dump needs the module list, not the modules' symbols. A symbol handler
// that meets the process for the first time inside MiniDumpWriteDump may
// load every module's symbols first (Wine's reads the debug information of
// each Unix library the process has loaded, which took about 25 s with the
// GL driver's): the process is made known beforehand with deferred loads.
void PrepareSymbolHandler(HMODULE hDbgHelp)
{
    auto pGet = reinterpret_cast<SymGetOptionsProc>(reinterpret_cast<void*>(GetProcAddress(hDbgHelp, "SymGetOptions")));
    auto pSet = reinterpret_cast<SymSetOptionsProc>(reinterpret_cast<void*>(GetProcAddress(hDbgHelp, "SymSetOptions")));
    auto pInitialize =
        reinterpret_cast<SymInitializeProc>(reinterpret_cast<void*>(GetProcAddress(hDbgHelp, "SymInitialize")));
    if (!pGet || !pSet || !pInitialize)
        return;
    pSet(pGet() | SYMOPT_DEFERRED_LOADS);
    pInitialize(GetCurrentProcess(), nullptr, TRUE);
}

// DBGHELP.DLL beside the program first (a newer one may ship with it), then
// the system's.
bool WriteMinidump(EXCEPTION_POINTERS* pException)
{
    HMODULE hDbgHelp = nullptr;
    char path[OwnPathLength] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, OwnPathLength);
    if (length > 0 && length < OwnPathLength)
    {
        char* pSlash = strrchr(path, '\\');
        if (pSlash && static_cast<size_t>(pSlash - path) + 1 + sizeof("DBGHELP.DLL") <= OwnPathLength)
        {
            strcpy(pSlash + 1, "DBGHELP.DLL");
            hDbgHelp = LoadLibraryA(path);
        }
    }
    if (!hDbgHelp)
        hDbgHelp = LoadLibraryA("DBGHELP.DLL");
    if (!hDbgHelp)
        return false;
    MiniDumpWriteDumpProc pWrite =
        reinterpret_cast<MiniDumpWriteDumpProc>(reinterpret_cast<void*>(GetProcAddress(hDbgHelp, "MiniDumpWriteDump")));
    if (!pWrite)
        return false;
    PrepareSymbolHandler(hDbgHelp);
    HANDLE hFile = CreateFileA(GetCrashDumpPath().c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    MINIDUMP_EXCEPTION_INFORMATION information;
    information.ThreadId = GetCurrentThreadId();
    information.ExceptionPointers = pException;
    information.ClientPointers = FALSE;
    const BOOL bWritten = pWrite(GetCurrentProcess(), GetCurrentProcessId(), hFile, MiniDumpNormal,
                                 pException ? &information : nullptr, nullptr, nullptr);
    CloseHandle(hFile);
    return bWritten != FALSE;
}

void OnUncaughtException()
{
    WriteMinidump(nullptr);
    if (g_pCrashHook)
        g_pCrashHook();
    TerminateProcess(GetCurrentProcess(), 1);
}

// The report process ends the usual way, exit-time destructors and all. A
// Winelib program's exit() is the Unix C library's: it ends the process
// without telling Wine the code, and the parent reads 0. There ExitProcess
// hands Wine the code first and then runs the same exit().
[[noreturn]] void EndReportProcess()
{
#if defined(__WINE__)
    ExitProcess(1);
#else
    exit(1);
#endif
}

// The crashed process ends at once: exit-time destructors would run over the
// state the crash left (a lock held at the fault hangs it, with the instance
// mutex still held).
[[noreturn]] void EndCrashedProcess()
{
    g_Log.Close();
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

std::string Today()
{
    char text[16] = {};
    if (!GetDateFormatA(0, 0, nullptr, "ddMMyy", text, sizeof(text)))
        return std::string();
    return text;
}

std::string ProductKey()
{
    return "Software\\Velmora\\" + g_ProductTitle;
}

// The stored date as it was, to put back when the mail does not get through.
struct CStoredDate
{
    bool bHad = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;

    void Read()
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &hKey) !=
            ERROR_SUCCESS)
            return;
        DWORD size = 0;
        if (RegQueryValueExA(hKey, "LastErrorReportTime", nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
        {
            bytes.resize(size);
            DWORD read = size;
            bHad = RegQueryValueExA(hKey, "LastErrorReportTime", nullptr, &type, bytes.empty() ? nullptr : bytes.data(),
                                    &read) == ERROR_SUCCESS;
            bytes.resize(bHad ? read : 0);
        }
        RegCloseKey(hKey);
    }
    void Restore() const
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &hKey) !=
            ERROR_SUCCESS)
            return;
        if (bHad)
            RegSetValueExA(hKey, "LastErrorReportTime", 0, type, bytes.empty() ? nullptr : bytes.data(),
                           static_cast<DWORD>(bytes.size()));
        else
            RegDeleteValueA(hKey, "LastErrorReportTime");
        RegFlushKey(hKey);
        RegCloseKey(hKey);
    }
};
}  // namespace

// ---- The crashed process ----------------------------------------------------

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pException)
{
    const bool bWritten = WriteMinidump(pException);
    if (g_pCrashHook)
        g_pCrashHook();
    return bWritten ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

#if defined(__WINE__)
namespace
{
// A Winelib program's own code is ELF code. When it faults, Wine searches its
// frames for a handler, calls the C++ personality routine it finds there as if
// it were a Windows frame handler, and the search faults in turn, again and
// again until the stack is gone: the filter is never reached. Nothing in that
// code handles a fault, so an error raised in it, or in a Unix library it
// calls (which belongs to no Windows module), takes the crash road at once.
LONG CALLBACK OwnCodeFaultHandler(EXCEPTION_POINTERS* pException)
{
    const EXCEPTION_RECORD* pRecord = pException->ExceptionRecord;
    // Errors only: debug output and other notices go on as usual.
    if ((pRecord->ExceptionCode & 0xC0000000) != 0xC0000000)
        return EXCEPTION_CONTINUE_SEARCH;
    HMODULE hModule = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(pRecord->ExceptionAddress), &hModule) &&
        hModule != GetModuleHandleA(nullptr))
        return EXCEPTION_CONTINUE_SEARCH;
    CrashExceptionFilter(pException);
    // As an unhandled exception ends a process when the filter returns.
    TerminateProcess(GetCurrentProcess(), pRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace
#endif

void SendOwnCodeFaultsToCrashFilter()
{
#if defined(__WINE__)
    static bool s_bInstalled = false;
    if (!s_bInstalled)
        s_bInstalled = AddVectoredExceptionHandler(1, OwnCodeFaultHandler) != nullptr;
#endif
}

void InstallTerminateHandler()
{
    std::set_terminate(OnUncaughtException);
}

std::string GetCrashDumpPath()
{
    char folder[FolderLength] = {};
    const DWORD length = GetTempPathA(FolderLength, folder);
    const std::string base = (length > 0 && length < FolderLength) ? std::string(folder, length) : ".\\";
    return base + "minidump.dmp";
}

std::string GetSelfStartPath(const std::string& ownPath)
{
    const std::string library = ownPath + ".so";
    if (GetFileAttributesA(library.c_str()) != INVALID_FILE_ATTRIBUTES)
        return library;
    return ownPath;
}

void CScreensaverApp::OnCrash()
{
    // Lines held back by a line limit reach the file before the end.
    g_Log.SetLineLimit(-1);

    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), "LastErrorReportTime", &stored, IsWow64());
    const std::string today = Today();
    if (!today.empty() && today == stored)
        EndCrashedProcess();

    char path[OwnPathLength] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, OwnPathLength);
    // A path cut at the buffer's end names no program.
    if (length == 0 || length >= OwnPathLength)
        EndCrashedProcess();
    std::string commandLine = "\"" + GetSelfStartPath(std::string(path, length)) + "\" /SHOWEXCEPTION";

    // The copy attaches this log: it must be complete and closed.
    const std::string logPath = g_Log.GetName();
    g_Log.Close();

    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof(process));
    if (CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EndCrashedProcess();
    }
    ShowCrashReportDialog({logPath, GetCrashDumpPath()});
}

void CScreensaverApp::StoreErrorReportTime()
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WOW64_64KEY | KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return;
    const std::string today = Today();
    RegSetValueExA(hKey, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    RegFlushKey(hKey);
    RegCloseKey(hKey);
}

// ---- The report -------------------------------------------------------------

void ShowCrashReportDialog(const std::vector<std::string>& files)
{
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IdDialog), nullptr,
                                           CrashReportDialogProc, 0);
    if (result != IdSend)
        EndReportProcess();

    CStoredDate previous;
    previous.Read();
    // Stored before sending: a crash while sending must not offer it again.
    if (g_pfnReportSentHook)
        g_pfnReportSentHook();

    bool bSent = false;
    {
        CrashReportMail mail;
        mail.SetTo(TARNHOLM_SUPPORT_MAIL);
        mail.SetFrom(TARNHOLM_REPORT_SENDER, TARNHOLM_REPORT_SENDER_NAME);
        mail.SetSubject("Crash report data");
        for (const std::string& path : files)
        {
            const size_t slash = path.find_last_of('\\');
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            const size_t dot = name.find_last_of('.');
            if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
                name = name.substr(0, dot) + ".txt";
            mail.AddAttachment(path, name);
        }
        bSent = mail.Send();
    }
    // A mail that never arrived is no report: the next crash today offers it again.
    if (!bSent)
        previous.Restore();
    EndReportProcess();
}

INT_PTR CALLBACK CrashReportDialogProc(HWND hDialog, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (message)
    {
    case WM_INITDIALOG:
    {
        RECT window;
        GetWindowRect(hDialog, &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        const int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.5 - width / 2);
        const int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.5 - height / 2);
        SetWindowPos(hDialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        case IDCANCEL:
        case IdDontSend:
            EndDialog(hDialog, IdDontSend);
            return TRUE;
        case IdSend:
            EndDialog(hDialog, IdSend);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        EndDialog(hDialog, IdDontSend);
        return TRUE;
    default:
        return FALSE;
    }
}
