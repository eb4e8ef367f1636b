// Figures of the crash report and the statistics hits, each against a
// baseline in the same run:
//   - mailing a 1 MB log and a 600 KB dump to the local listener, over the
//     same message bytes written through a bare socket in one SMTP exchange
//     (target <= 10);
//   - SendHit's mean and maximum over 1000 hits (to the listener, to a closed
//     port, to a host that never resolves), over a bare asynchronous
//     HttpSendRequestA to the same place (target <= 1.5, maximum < 5 ms);
//   - the process's handles left after 1000 hits (target <= 10);
//   - a crash of the crash test program to its report dialog shown, over a
//     plain start of the same program to its first window (target <= 3),
//     with the minidump's own time and size beside it.
// The runner starts the listener beside it (TARNHOLM_SMTP_PORT, TARNHOLM_HTTP_PORT).
#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/CrashReport.h"
#include "D3DApplication/Deployment.h"
#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/HttpClient.h"
#include "TestSupport/ChildProgram.h"

#if defined(__WINE__)
// Wine exports it, but its headers do not declare it.
extern "C" BOOL WINAPI GetProcessHandleCount(HANDLE hProcess, PDWORD pCount);
#endif

namespace
{
// Count of hits per place for both SendHit and the bare requests; each hit adds elapsed / Hits to
// the mean, so the sums come out as averages.
const int Hits = 1000;

// Reads a port number from the environment; 0 when the variable is unset or its text does not
// start with a number, which main takes as no listener.
int Port(const char* name)
{
    char text[32] = {};
    return GetEnvironmentVariableA(name, text, sizeof(text)) ? atoi(text) : 0;
}

// Fills a file with size pseudo-random bytes that depend only on seed, so every run writes the
// same attachments; true only when all bytes were written.
bool WriteFileBytes(const std::string& path, size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
    {
        // One step of a linear congruential sequence; each byte is taken from bits 16 to 23 of the
        // new state, and the seeds 1 and 2 in main give the log and the dump different contents.
        seed = seed * 214013u + 2531011u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool bOk = WriteFile(hFile, bytes.data(), static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(hFile);
    return bOk;
}

// One SMTP exchange over a bare socket with the message already built.
bool SendRawMail(int port, const std::string& message)
{
    // Connects to the listener on loopback; on a failed connect the socket is closed and the
    // exchange counts as failed.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        closesocket(s);
        return false;
    }
    // Gathers received data until a CRLF has arrived; an empty string means the peer closed or
    // recv failed, and the callers treat that as failure.
    auto readReply = [&]() {
        char buffer[512];
        std::string reply;
        while (reply.find("\r\n") == std::string::npos)
        {
            const int length = recv(s, buffer, sizeof(buffer), 0);
            if (length <= 0)
                return std::string();
            reply.append(buffer, length);
        }
        return reply;
    };
    auto say = [&](const std::string& text) { return send(s, text.data(), static_cast<int>(text.size()), 0) > 0; };
    // The server's greeting comes first; after that each command is sent and its reply read, and
    // once bOk is false the && chain sends nothing more.
    bool bOk = !readReply().empty();
    for (const char* command : {"EHLO bench\r\n", "MAIL FROM:<" TARNHOLM_SUPPORT_MAIL ">\r\n",
                                "RCPT TO:<" TARNHOLM_SUPPORT_MAIL ">\r\n", "DATA\r\n"})
        bOk = bOk && say(command) && !readReply().empty();
    // The prepared message and then the lone-dot line end the DATA part; the reply to QUIT is not
    // read before the socket closes.
    bOk = bOk && say(message) && say(".\r\n") && !readReply().empty() && say("QUIT\r\n");
    closesocket(s);
    return bOk;
}

// The report as the program makes it.
void FillReport(CrashReportMail& mail, const std::string& log, const std::string& dump)
{
    mail.SetTo(TARNHOLM_SUPPORT_MAIL);
    mail.SetFrom(TARNHOLM_REPORT_SENDER, TARNHOLM_REPORT_SENDER_NAME);
    mail.SetSubject("Crash report data");
    mail.AddAttachment(log, "bench.txt");
    mail.AddAttachment(dump, "minidump.dmp");
}

// Builds the same report as FillReport and collects whatever ReadCallback hands out, in 64 KB
// pieces, until it returns 0; the result is what SendRawMail writes as the baseline.
std::string BuildMessage(const std::string& log, const std::string& dump)
{
    CrashReportMail mail;
    FillReport(mail, log, dump);
    std::string message;
    std::vector<char> buffer(65536);
    for (size_t length; (length = CrashReportMail::ReadCallback(buffer.data(), 1, buffer.size(), &mail)) > 0;)
        message.append(buffer.data(), length);
    return message;
}

struct THitFigures
{
    double mean = 0;
    double maximum = 0;
};

// Points collection at host and port, then times each SendEvent call on its own: the figures are
// how long the caller is held, not how long the requests take to finish.
THitFigures TimeSendHits(const std::string& host, INTERNET_PORT port, int* pHandlesLeft)
{
    SetCollectionEndpoint(host, port, false);
    GoogleAnalytics4* pClient = new GoogleAnalytics4(1, false, "BENCH");
    CHttpClient* pHttp = pClient->GetHttpClient();
    // The first hit opens the root handle and the connection.
    pClient->SendEvent("warm");
    // Waiting here keeps the warm-up hit and the handles it opens out of both the timings and the
    // handle count.
    pHttp->WaitForRequests(30000);
    DWORD handlesBefore = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
    THitFigures figures;
    for (int i = 0; i < Hits; ++i)
    {
        // Bench::Now brackets only the call, so a hit that is queued and sent later counts only
        // its queuing.
        const double start = Bench::Now();
        pClient->SendEvent("bench");
        const double elapsed = Bench::Now() - start;
        // Example: if every hit takes 2 ms, 1000 additions of 0.002 / 1000 give a mean of 2 ms.
        figures.mean += elapsed / Hits;
        figures.maximum = std::max(figures.maximum, elapsed);
    }
    // All requests get up to 120 s to finish before handles are counted again, so the difference
    // shows handles that stay open, not ones still in flight.
    pHttp->WaitForRequests(120000);
    DWORD handlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
    if (pHandlesLeft)
        *pHandlesLeft = static_cast<int>(handlesAfter) - static_cast<int>(handlesBefore);
    delete pClient;
    return figures;
}

// A bare asynchronous POST through WinINet, its completion ignored.
void CALLBACK BareCallback(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD)
{
    (void)status;
}

// The baseline: a session opened with INTERNET_FLAG_ASYNC, one connection, and per hit a POST
// opened and sent, with the open and the send both inside the timed span.
THitFigures TimeBareRequests(const std::string& host, INTERNET_PORT port)
{
    HINTERNET hInternet = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    InternetSetStatusCallback(hInternet, BareCallback);
    HINTERNET hConnection =
        InternetConnectA(hInternet, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    THitFigures figures;
    std::vector<HINTERNET> requests;
    const char* acceptTypes[] = {nullptr};
    for (int i = 0; i < Hits; ++i)
    {
        const double start = Bench::Now();
        HINTERNET hRequest = HttpOpenRequestA(hConnection, "POST", "/g/collect?v=2&bench=1", nullptr, "Application",
                                              acceptTypes, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES, 2);
        HttpSendRequestA(hRequest, nullptr, 0, const_cast<char*>(""), 0);
        const double elapsed = Bench::Now() - start;
        requests.push_back(hRequest);
        figures.mean += elapsed / Hits;
        figures.maximum = std::max(figures.maximum, elapsed);
    }
    // The requests get two seconds to run before their handles are closed; their completions go to
    // BareCallback, which ignores them.
    Sleep(2000);
    for (HINTERNET hRequest : requests)
        InternetCloseHandle(hRequest);
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hInternet);
    return figures;
}

// ---- Crash to report dialog ------------------------------------------------

const char* const CrashProgram = "..\\tests\\CrashTestProgram.exe";
// Opened under HKEY_LOCAL_MACHINE in the 64-bit view by CReportDateAside, which holds the report
// date aside.
const char* const CrashProductKey = "Software\\Velmora\\FrameTest 3D Screensaver";
const DWORD CrashWaitMs = 300000;
// Number of timed plain starts after the untimed first one; the smallest is kept.
const int PlainStarts = 3;

struct TWindowSearch
{
    DWORD processId = 0;     // 0: any other process
    bool bReportDialog = false;
    HWND hWnd = nullptr;
    // Id of the process that owns the matching window, handed back so its exit can be waited for.
    DWORD foundProcess = 0;
};

// EnumWindows callback: TRUE skips a window and goes on, FALSE stops at the first match. Windows
// that are hidden or belong to this process never match.
BOOL CALLBACK FindShownWindow(HWND hWnd, LPARAM parameter)
{
    TWindowSearch* pSearch = reinterpret_cast<TWindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    if (!IsWindowVisible(hWnd) || processId == GetCurrentProcessId() ||
        (pSearch->processId && processId != pSearch->processId))
        return TRUE;
    if (pSearch->bReportDialog)
    {
        char className[64] = {};
        char title[64] = {};
        GetClassNameA(hWnd, className, sizeof(className));
        GetWindowTextA(hWnd, title, sizeof(title));
        // A report dialog must have the system dialog class, the title Error and a child control
        // with id 202; anything else is passed over.
        if (strcmp(className, "#32770") != 0 || strcmp(title, "Error") != 0 || !GetDlgItem(hWnd, 202))
            return TRUE;
    }
    pSearch->hWnd = hWnd;
    pSearch->foundProcess = processId;
    return FALSE;
}

// With processId 0 any other process matches; hWnd is null and *pProcess 0 when no window matched.
HWND FindWindowOf(DWORD processId, bool bReportDialog, DWORD* pProcess = nullptr)
{
    TWindowSearch search;
    search.processId = processId;
    search.bReportDialog = bReportDialog;
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
    if (pProcess)
        *pProcess = search.foundProcess;
    return search.hWnd;
}

// Seconds from the start of the program to its first shown window; 0 when
// it showed none. The program is closed afterwards.
double TimePlainStart()
{
    CChildProcess child;
    const double start = Bench::Now();
    if (!child.Start(GetSiblingProgramPath(CrashProgram), "", std::string()))
        return 0.0;
    double shown = 0.0;
    HWND hWnd = nullptr;
    // Polls every 2 ms while the child runs, for at most CrashWaitMs (300 s); a child that exits
    // without a window leaves shown at 0.
    while (child.IsRunning() && Bench::Now() - start < CrashWaitMs / 1000.0)
    {
        if ((hWnd = FindWindowOf(child.GetId(), false)) != nullptr)
        {
            shown = Bench::Now() - start;
            break;
        }
        Sleep(2);
    }
    // WM_CLOSE is posted only when a window was found, so the program closes the way a user would
    // close it before Finish.
    if (hWnd)
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
    child.Finish(CrashWaitMs);
    return shown;
}

struct TCrashFigures
{
    double toWindow = 0.0;      // start to the crashing program's first window
    double faultToDialog = 0.0; // that window to the report dialog shown
    double dumpTime = 0.0;      // the dump file's life while it was written
    double dumpBytes = 0.0;
    bool bDialog = false;
};

// The crash test program's access fault on its first idle turn, right
// after its window shows; its report copy's dialog answered "Don't send".
TCrashFigures TimeCrash()
{
    TCrashFigures figures;
    const std::string dump = GetCrashDumpPath();
    DeleteFileA(dump.c_str());
    CChildProcess child;
    const double start = Bench::Now();
    if (!child.Start(GetSiblingProgramPath(CrashProgram), "--crash=access", std::string()))
        return figures;
    double windowShown = 0.0, dumpStarted = 0.0, dumpEnded = 0.0;
    HWND hDialog = nullptr;
    DWORD reportProcess = 0;
    // The loop does not check whether the child still runs: the dialog may belong to another
    // process, since FindWindowOf with 0 accepts any process but this one.
    while (Bench::Now() - start < CrashWaitMs / 1000.0)
    {
        const double now = Bench::Now();
        if (windowShown == 0.0 && FindWindowOf(child.GetId(), false))
            windowShown = now;
        // The dump counts as started on the first turn its file exists and as ended on the first
        // turn it can be opened; both times are rounded to the 2 ms poll.
        if (dumpStarted == 0.0 && GetFileAttributesA(dump.c_str()) != INVALID_FILE_ATTRIBUTES)
            dumpStarted = now;
        if (dumpStarted != 0.0 && dumpEnded == 0.0)
        {
            // The writer shares no reading: the file opens once it is closed.
            HANDLE hFile = CreateFileA(dump.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (hFile != INVALID_HANDLE_VALUE)
            {
                dumpEnded = now;
                LARGE_INTEGER size = {};
                GetFileSizeEx(hFile, &size);
                figures.dumpBytes = static_cast<double>(size.QuadPart);
                CloseHandle(hFile);
            }
        }
        // Once the dialog is found the loop ends, and dialogShown is read right after, so the last
        // poll's delay is inside faultToDialog.
        if ((hDialog = FindWindowOf(0, true, &reportProcess)) != nullptr)
            break;
        Sleep(2);
    }
    const double dialogShown = Bench::Now();
    child.Finish(CrashWaitMs);
    if (!hDialog)
        return figures;
    figures.bDialog = true;
    // When the child's window was never seen, the fault is counted from the start: toWindow
    // becomes 0 and faultToDialog covers the whole run.
    if (windowShown == 0.0)
        windowShown = start;
    figures.toWindow = windowShown - start;
    figures.faultToDialog = dialogShown - windowShown;
    // Zero when the dump was never seen or never opened.
    figures.dumpTime = dumpEnded > dumpStarted ? dumpEnded - dumpStarted : 0.0;
    HANDLE hReport = OpenProcess(SYNCHRONIZE, FALSE, reportProcess);
    // Posting does not wait for the dialog to handle the click; the wait on the report process
    // keeps it from running into later work.
    PostMessageA(hDialog, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
    if (hReport)
    {
        WaitForSingleObject(hReport, CrashWaitMs);
        CloseHandle(hReport);
    }
    return figures;
}

// The day's report date would keep the dialog away: out of the way while
// the crash runs, put back afterwards.
struct CReportDateAside
{
    bool bHad = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // Copies the value LastErrorReportTime and removes it from the key, if both are there; bHad
    // records whether the copy succeeded, so the destructor knows whether to restore it or delete
    // it.
    CReportDateAside()
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CrashProductKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                          &hKey) != ERROR_SUCCESS)
            return;
        DWORD size = 0;
        if (RegQueryValueExA(hKey, "LastErrorReportTime", nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
        {
            // One byte of room beyond the first size query; the second query then sets size to the
            // count it read, and bytes is trimmed to that.
            bytes.resize(size + 1);
            bHad = RegQueryValueExA(hKey, "LastErrorReportTime", nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS;
            bytes.resize(size);
            RegDeleteValueA(hKey, "LastErrorReportTime");
        }
        RegCloseKey(hKey);
    }
    ~CReportDateAside()
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CrashProductKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &hKey) !=
            ERROR_SUCCESS)
            return;
        if (bHad)
            RegSetValueExA(hKey, "LastErrorReportTime", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        else
            RegDeleteValueA(hKey, "LastErrorReportTime");
        RegCloseKey(hKey);
    }
};

void CrashToDialog()
{
    // Lives for the whole function, so the date is put back on every return, the early one
    // included.
    CReportDateAside aside;
    // The first start pays for the program's first load from disk.
    TimePlainStart();
    double plain = 0.0;
    for (int i = 0; i < PlainStarts; ++i)
    {
        const double start = TimePlainStart();
        // Keeps the fastest start that showed a window: starts of 0.12 s, 0 and 0.10 s give 0.10
        // s.
        if (start > 0.0 && (plain == 0.0 || start < plain))
            plain = start;
    }
    const TCrashFigures crash = TimeCrash();
    if (plain == 0.0 || !crash.bDialog)
    {
        printf("ReportBench: %s, no crash figures\n", plain == 0.0 ? "no window of a plain start" : "no report dialog");
        return;
    }
    Bench::PrintFigure("Plain start to the first window", plain * 1000.0, "ms");
    Bench::PrintFigure("Crashing start to its first window", crash.toWindow * 1000.0, "ms");
    Bench::PrintFigure("Fault to the report dialog shown", crash.faultToDialog * 1000.0, "ms");
    Bench::PrintFigure("Minidump written in", crash.dumpTime * 1000.0, "ms");
    Bench::PrintFigure("Minidump size", crash.dumpBytes / 1024.0, "KB");
    // Both crash figures are ratios to the fastest plain start; the second takes the minidump's
    // write time out of the fault-to-dialog span.
    Bench::PrintRatio("Fault to the report dialog over a plain start", crash.faultToDialog, plain, "<= 3");
    Bench::PrintRatio("Fault to the report dialog less the minidump, over a plain start",
                      crash.faultToDialog - crash.dumpTime, plain, "(the dump's share)");
}

// Binding to port 0 makes the system pick a free loopback port; the socket is closed right away,
// so nothing listens on the port returned.
INTERNET_PORT ClosedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}
}  // namespace

int main()
{
    WSADATA data;
    // Winsock must be started before the sockets in ClosedPort and SendRawMail.
    WSAStartup(MAKEWORD(2, 2), &data);
    const int smtpPort = Port("TARNHOLM_SMTP_PORT");
    const int httpPort = Port("TARNHOLM_HTTP_PORT");
    if (!smtpPort || !httpPort)
    {
        printf("ReportBench: no listener (TARNHOLM_SMTP_PORT, TARNHOLM_HTTP_PORT)\n");
        return 1;
    }

    // The mail.
    CreateDirectoryA("report-bench", nullptr);
    const std::string log = "report-bench\\bench.log";
    const std::string dump = "report-bench\\minidump.dmp";
    // The log is 1 MB and the dump 600 KB, each with its own seed.
    if (!WriteFileBytes(log, 1024 * 1024, 1) || !WriteFileBytes(dump, 600 * 1024, 2))
    {
        printf("ReportBench: cannot write the attachments\n");
        return 1;
    }
    // The report mail goes to the listener's SMTP port on loopback, for both the timed sends and
    // the message built for the baseline.
    SetCrashReportMailUrl("smtp://127.0.0.1:" + std::to_string(smtpPort));
    const std::string message = BuildMessage(log, dump);
    bool bMailed = true;
    const double mailTime = Bench::BestOf(3, [&]() {
        CrashReportMail mail;
        FillReport(mail, log, dump);
        // Send runs on each of the three rounds; one failed round leaves bMailed false.
        bMailed = mail.Send() && bMailed;
    });
    bool bRaw = true;
    // The bare socket sends the same message BuildMessage produced, in three rounds, and bRaw
    // turns false if any round fails.
    const double rawTime = Bench::BestOf(3, [&]() { bRaw = SendRawMail(smtpPort, message) && bRaw; });
    Bench::PrintFigure("report mail bytes", static_cast<double>(message.size()), "bytes");
    Bench::PrintFigure("report mailed", bMailed && bRaw ? 1.0 : 0.0, "(1: both exchanges accepted)");
    Bench::PrintRatio("report mail over bare socket", mailTime, rawTime, "<= 10");

    // The hits.
    const struct
    {
        const char* name;
        std::string host;
        INTERNET_PORT port;
    } places[] = {{"listener", "127.0.0.1", static_cast<INTERNET_PORT>(httpPort)},
                  {"closed port", "127.0.0.1", ClosedPort()},
                  {"unresolvable host", TARNHOLM_COLLECTION_HOST, 80}};
    // For each place, SendHit is timed first and the bare requests second, against the same host
    // and port.
    for (const auto& place : places)
    {
        int handlesLeft = 0;
        const THitFigures hits = TimeSendHits(place.host, place.port, &handlesLeft);
        const THitFigures bare = TimeBareRequests(place.host, place.port);
        const std::string name = std::string("SendHit, ") + place.name;
        Bench::PrintFigure(name + ", mean", hits.mean * 1000.0, "ms");
        Bench::PrintFigure(name + ", maximum", hits.maximum * 1000.0, "ms (target < 5)");
        Bench::PrintRatio(name + ", mean over bare HttpSendRequestA", hits.mean, bare.mean, "<= 1.5");
        Bench::PrintRatio(name + ", maximum over bare HttpSendRequestA", hits.maximum, bare.maximum, "<= 1.5");
        Bench::PrintFigure(name + ", handles left after 1000 hits", handlesLeft, "(target <= 10)");
    }

    // Crash figures come last; they print nothing but a reason when either the plain start or the
    // dialog is missing.
    CrashToDialog();
    return 0;
}
