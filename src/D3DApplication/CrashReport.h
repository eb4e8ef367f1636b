// The crash road: a crash (or a fatal start) leaves a minidump, ends the
// program and starts a second copy with "/SHOWEXCEPTION", which offers to
// mail the log and the dump to the maker, at most once a calendar day.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// The unhandled-exception filter: writes the dump, then the crash hook ends
// the process. 1 when the dump was written, else 0 (in practice it never returns).
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pException);
// Where the platform cannot search the program's own frames for a handler
// (a Winelib build), sends faults in its own code to CrashExceptionFilter
// before the search; nothing elsewhere.
void SendOwnCodeFaultsToCrashFilter();
// Sends uncaught C++ exceptions down the same road (a dump without exception
// information, then the crash hook).
void InstallTerminateHandler();

// "minidump.dmp" in the temporary folder, else in the current folder.
std::string GetCrashDumpPath();
// What a program starts to start itself again: its own path, or path + ".so"
// where that exists (a Winelib program's own path names its launcher script).
std::string GetSelfStartPath(const std::string& ownPath);

// Shows dialog 199 and, on "Send Error Report", mails the files (log first,
// dump second); ends the process with exit code 1 in every case.
[[noreturn]] void ShowCrashReportDialog(const std::vector<std::string>& files);
INT_PTR CALLBACK CrashReportDialogProc(HWND hDialog, UINT message, WPARAM wParam, LPARAM lParam);

// The mail exchanger crash reports go to (an "smtp://host:port" URL); tests
// point it at their listener.
void SetCrashReportMailUrl(const std::string& url);

std::string Base64Encode(const unsigned char* pData, size_t length);

struct CrashReportAttachment
{
    std::string name;                 // as shown in the mail
    std::vector<std::string> lines;   // base64, at most 72 characters, each with CRLF
};

// One report mail: header lines, then the attachment parts as MIME lines,
// handed to libcurl as many lines (or pieces of one) as fit in each read.
class CrashReportMail
{
public:
    CrashReportMail() = default;
    ~CrashReportMail();
    CrashReportMail(const CrashReportMail&) = delete;
    CrashReportMail& operator=(const CrashReportMail&) = delete;

    void SetTo(const std::string& address);
    void SetFrom(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // A file that is missing, unreadable or larger than the cap is left out.
    void AddAttachment(const std::string& path, std::string displayName);
    void BuildLines();
    static size_t ReadCallback(char* pBuffer, size_t size, size_t count, void* pUser);
    // True when the mail exchanger took the mail.
    bool Send();

    const std::vector<std::string>& GetLines() const { return m_Lines; }
    const std::vector<CrashReportAttachment>& GetAttachments() const { return m_Attachments; }

    // Larger attachments are left out.
    static const long long MaxAttachmentSize = 64LL * 1024 * 1024;

private:
    void* m_pCurl = nullptr;
    std::string m_strTo;
    std::vector<std::string> m_Lines;
    std::vector<CrashReportAttachment> m_Attachments;
    int m_nNextLine = 0;
    bool m_bBuilt = false;
    size_t m_LineOffset = 0;  // bytes of the next line already handed out
};
