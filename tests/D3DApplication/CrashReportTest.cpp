// The crash road: the report mail's lines and encoding on the CPU, and whole
// crashes of the crash test program with its "/SHOWEXCEPTION" copy, the
// dialog answered and the mail taken by the test listener.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3DApplication/CrashReport.h"
#include "D3DApplication/Deployment.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TestListener.h"
#include "TestSupport/Xdotool.h"

namespace
{
// Product key that holds "LastErrorReportTime", the ddMMyy text of the last report sent.
const char* const ProductKey = "Software\\Velmora\\FrameTest 3D Screensaver";
const char* const ProgramName = "CrashTestProgram.exe";
// Caps for what a loaded machine needs; a passing run waits far less.
const DWORD ProcessWaitMs = 180000;
// The wait for the listener to receive the report mail.
const DWORD MailWaitMs = 60000;

// A minimal decoder: it skips every character outside the alphabet, including '=', CR and LF, so
// wrapped lines decode as one. It gathers 6 bits per character and emits a byte whenever 8 are
// held. For "Zg==": Z=25 and g=32 give 12 bits, the top 8 are 0x66 ('f'), 4 bits are left over,
// and the padding is ignored.
std::string Decode64(const std::string& text)
{
    std::string bytes;
    unsigned int group = 0;
    int bits = 0;
    for (char c : text)
    {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        // group is unsigned, so bits shifted off the top simply drop out; only the low bits+8 are
        // ever read.
        group = (group << 6) | value;
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Adapts a std::string to Base64Encode's byte pointer and length.
std::string Base64(const std::string& bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The whole message as libcurl would read it, through buffers of `room` bytes.
std::string ReadWholeMail(CrashReportMail& mail, size_t room, size_t* pCalls = nullptr)
{
    // Calls ReadCallback with an element size of 1 and room elements, as a reader pulling the
    // message would, until it returns 0. Each chunk must fit the buffer offered.
    std::string message;
    std::vector<char> buffer(room);
    size_t calls = 0;
    for (;;)
    {
        const size_t length = CrashReportMail::ReadCallback(buffer.data(), 1, room, &mail);
        if (length == 0)
            break;
        EXPECT_LE(length, room);
        message.append(buffer.data(), length);
        ++calls;
    }
    if (pCalls)
        *pCalls = calls;
    return message;
}

std::string Today()
{
    char text[16] = {};
    // ddMMyy gives six digits, day, month and year, the same form the report stores as
    // LastErrorReportTime.
    GetDateFormatA(0, 0, nullptr, "ddMMyy", text, sizeof(text));
    return text;
}

std::string WorkingFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return folder;
}

std::string CrashLogPath()
{
    // SetUp points LogsRootDir at the working folder, so the crashing program writes its log here.
    return WorkingFolder() + "\\FrameTest.log";
}
}  // namespace

// ---- The mail on the CPU ------------------------------------------------------

TEST(CrashReportMail, Base64FollowsTheStandardsVectors)
{
    const struct
    {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                 {std::string("\xFF\xFE\x00", 3), "//4A"}};
    // The last case checks a zero byte kept by the explicit length, and a final group with no
    // padding.
    for (const auto& c : cases)
        EXPECT_EQ(Base64(c.bytes), c.text) << c.bytes;
}

class CMailFiles : public testing::Test
{
protected:
    // Each test starts with an emptied folder, so files left by earlier runs cannot be attached.
    void SetUp() override { m_Folder = TestFiles::MakeCleanFolder("mail-files"); }
    std::string Make(const std::string& name, const std::string& contents)
    {
        const std::string path = m_Folder + "\\" + name;
        EXPECT_TRUE(TestFiles::WriteFile(path, contents));
        return path;
    }
    std::string m_Folder;
};

TEST_F(CMailFiles, AHundredBytesGoOutAsOneLineOf72AndOneOf64)
{
    std::string bytes;
    // The char values wrap, giving 100 varied bytes. 100 bytes make 34 groups of 4, or 136 base64
    // characters, which wrap at 72 into lines of 72 and 64, each ending in CRLF.
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>(i * 37 + 11);
    CrashReportMail mail;
    mail.AddAttachment(Make("hundred.bin", bytes), "hundred.bin");
    ASSERT_EQ(mail.GetAttachments().size(), 1u);
    const std::vector<std::string>& lines = mail.GetAttachments()[0].lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 72u + 2);
    EXPECT_EQ(lines[1].size(), 64u + 2);
    EXPECT_EQ(lines[0].substr(72), "\r\n");
    EXPECT_EQ(Decode64(lines[0] + lines[1]), bytes);
}

TEST_F(CMailFiles, PartsByTheNumberOfReadableAttachments)
{
    const std::string log = Make("run.log", "log line\r\n");
    const std::string dump = Make("minidump.dmp", "MDMP....");
    const std::string empty = Make("empty.dmp", "");
    const std::string missing = m_Folder + "\\missing.dmp";
    // The three header lines begin every message, whatever its attachments.
    const std::string header = "To: <" TARNHOLM_SUPPORT_MAIL ">\r\nFrom: Name <from@x.example>\r\nSubject: Crash report data\r\n";
    const std::string boundary = "==cd42448edf10bca4640bc7d6365e1961==";
    const std::string partLog = "Content-Type: application/x-msdownload; name=\"run.txt\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "Content-Disposition: attachment; filename=\"run.txt\"\r\n\r\n" +
                                Base64("log line\r\n") + "\r\n\r\n\r\n";
    // Each part is its three headers, a blank line, the base64 lines, and then three CRLFs.
    const std::string partDump = "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n\r\n" +
                                 Base64("MDMP....") + "\r\n\r\n\r\n";
    const std::string partEmpty = "Content-Type: application/x-msdownload; name=\"empty.dmp\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"empty.dmp\"\r\n\r\n\r\n\r\n";
    // Files that cannot be read are left out before the form is chosen. No readable file gives
    // headers only; one gives a single part with no multipart header; two give multipart/mixed,
    // with each part opened by "--boundary" and the whole closed by "--boundary--".
    const struct
    {
        std::vector<std::pair<std::string, std::string>> files;
        std::string body;
    } cases[] = {
        // No readable file: the three header lines alone.
        {{{missing, "missing.dmp"}}, ""},
        // One: a single-part message.
        {{{missing, "missing.dmp"}, {dump, "minidump.dmp"}}, partDump},
        // An empty file is a part without base64 lines.
        {{{empty, "empty.dmp"}}, partEmpty},
        // Two: multipart, log first.
        {{{log, "run.txt"}, {dump, "minidump.dmp"}},
         "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary + "\r\n" + partLog +
             "--" + boundary + "\r\n" + partDump + "--" + boundary + "--\r\n"},
    };
    for (const auto& c : cases)
    {
        CrashReportMail mail;
        mail.SetTo(TARNHOLM_SUPPORT_MAIL);
        mail.SetFrom("from@x.example", "Name");
        mail.SetSubject("Crash report data");
        for (const auto& file : c.files)
            mail.AddAttachment(file.first, file.second);
        // 4096 bytes hold every line whole. The file count labels the failing case.
        EXPECT_EQ(ReadWholeMail(mail, 4096), header + c.body) << c.files.size();
    }
}

TEST_F(CMailFiles, ANameWithoutExtensionIsKeptAndAnEmptyNameComesFromThePath)
{
    CrashReportMail mail;
    mail.AddAttachment(Make("README", "x"), "README");
    // An empty display name falls back to the file name taken from the path; a name without an
    // extension is kept as given.
    mail.AddAttachment(Make("other.dat", "y"), "");
    ASSERT_EQ(mail.GetAttachments().size(), 2u);
    EXPECT_EQ(mail.GetAttachments()[0].name, "README");
    EXPECT_EQ(mail.GetAttachments()[1].name, "other.dat");
}

TEST_F(CMailFiles, ASmallReadBufferTakesEveryLineInPieces)
{
    CrashReportMail mail;
    mail.SetTo(TARNHOLM_SUPPORT_MAIL);
    mail.SetFrom("from@x.example", "A rather long display name");
    mail.SetSubject("Crash report data");
    mail.AddAttachment(Make("a.log", std::string(300, 'a')), "a.txt");
    mail.AddAttachment(Make("b.dmp", std::string(200, 'b')), "b.dmp");
    // A second mail with the same content supplies the reference text, which is read with a buffer
    // large enough for any line.
    CrashReportMail whole;
    whole.SetTo(TARNHOLM_SUPPORT_MAIL);
    whole.SetFrom("from@x.example", "A rather long display name");
    whole.SetSubject("Crash report data");
    whole.AddAttachment(m_Folder + "\\a.log", "a.txt");
    whole.AddAttachment(m_Folder + "\\b.dmp", "b.dmp");
    size_t calls = 0;
    const std::string pieces = ReadWholeMail(mail, 10, &calls);
    EXPECT_EQ(pieces, ReadWholeMail(whole, 100000));
    // More calls than lines shows that at least one line was handed out across several reads of 10
    // bytes.
    EXPECT_GT(calls, mail.GetLines().size());
    // A size or count of zero reads nothing.
    char buffer[4];
    // An element size of 0 or a count of 0 offers no room, and reads nothing.
    EXPECT_EQ(CrashReportMail::ReadCallback(buffer, 0, 4, &whole), 0u);
    EXPECT_EQ(CrashReportMail::ReadCallback(buffer, 4, 0, &whole), 0u);
}

TEST(CrashReportPaths, TheDumpLiesInTheTemporaryFolderAndALauncherScriptStartsItsLibrary)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    EXPECT_EQ(GetCrashDumpPath(), std::string(temp) + "minidump.dmp");
    const std::string folder = TestFiles::MakeCleanFolder("self-start");
    ASSERT_TRUE(TestFiles::WriteFile(folder + "\\plain.exe", "x"));
    ASSERT_TRUE(TestFiles::WriteFile(folder + "\\script.exe", "x"));
    ASSERT_TRUE(TestFiles::WriteFile(folder + "\\script.exe.so", "x"));
    // A path is returned as it is unless a file with ".so" appended exists beside it; in that case
    // the ".so" path is returned.
    EXPECT_EQ(GetSelfStartPath(folder + "\\plain.exe"), folder + "\\plain.exe");
    EXPECT_EQ(GetSelfStartPath(folder + "\\script.exe"), folder + "\\script.exe.so");
}

// ---- Whole crashes ------------------------------------------------------------

namespace
{
struct TDialog
{
    HWND hWnd = nullptr;
    DWORD processId = 0;
};

BOOL CALLBACK FindReportDialog(HWND hWnd, LPARAM parameter)
{
    char className[64] = {};
    char title[64] = {};
    GetClassNameA(hWnd, className, sizeof(className));
    GetWindowTextA(hWnd, title, sizeof(title));
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    // Matches a visible standard dialog (class "#32770") titled "Error" that belongs to another
    // process and has control 202. Returning FALSE stops EnumWindows at the first match.
    if (strcmp(className, "#32770") == 0 && strcmp(title, "Error") == 0 && IsWindowVisible(hWnd) &&
        processId != GetCurrentProcessId() && GetDlgItem(hWnd, 202))
    {
        TDialog* pDialog = reinterpret_cast<TDialog*>(parameter);
        pDialog->hWnd = hWnd;
        pDialog->processId = processId;
        return FALSE;
    }
    return TRUE;
}

TDialog WaitForReportDialog(DWORD timeoutMs)
{
    // Unsigned subtraction of tick counts stays correct across wrap-around. A timeout of 0 makes
    // exactly one scan.
    const DWORD start = GetTickCount();
    TDialog dialog;
    for (;;)
    {
        EnumWindows(FindReportDialog, reinterpret_cast<LPARAM>(&dialog));
        if (dialog.hWnd || GetTickCount() - start >= timeoutMs)
            return dialog;
        Sleep(50);
    }
}

// Processes of the crash test program now running.
int CountCrashPrograms()
{
    // -1 means the snapshot failed. Matching is by substring, so every process whose name contains
    // the program's name is counted.
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry))
    {
        if (strstr(entry.szExeFile, "CrashTestProgram"))
            ++count;
    }
    CloseHandle(hSnapshot);
    return count;
}

enum class EAnswer
{
    // Control 202 is the send button and 200 is the don't-send button, as used by Answer below.
    ClickSend,    // xdotool clicks "Send Error Report"
    SendMessage,  // the button's command, by message
    DontSend,
    CloseBox,
    Escape,
};

void Answer(const TDialog& dialog, EAnswer answer)
{
    switch (answer)
    {
    case EAnswer::ClickSend:
    {
        RECT button = {};
        GetWindowRect(GetDlgItem(dialog.hWnd, 202), &button);
        // GetWindowRect gives screen coordinates, so the click lands at the button's centre.
        EXPECT_TRUE(ClickWithXdotool((button.left + button.right) / 2, (button.top + button.bottom) / 2));
        break;
    }
    case EAnswer::SendMessage:
        PostMessageA(dialog.hWnd, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), 0);
        break;
    case EAnswer::DontSend:
        PostMessageA(dialog.hWnd, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
        break;
    case EAnswer::CloseBox:
        PostMessageA(dialog.hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case EAnswer::Escape:
        // Escape is posted as a key-down followed by a key-up, like a real press.
        PostMessageA(dialog.hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(dialog.hWnd, WM_KEYUP, VK_ESCAPE, 0);
        break;
    }
}

struct TCrash
{
    // The exit code of the crashed program, whether a report dialog appeared, and the report
    // process's exit code and whether it ended within the wait.
    DWORD crashedExit = 0;
    bool bDialog = false;
    DWORD reportExit = 0;
    bool bReportEnded = false;
};

class CCrashRoad : public testing::Test
{
protected:
    void SetUp() override
    {
        // The listener is started by the runner. Each test begins with it accepting mail and
        // holding none.
        ASSERT_NE(TestListener::GetSmtpPort(), 0) << "the runner starts the listener";
        TestListener::SetSmtpMode("ok");
        TestListener::Clear();
        // The trailing backslash matters: the log is expected at exactly CrashLogPath().
        m_LogsRoot.SetText(WorkingFolder() + "\\");
        DeleteFileA(GetCrashDumpPath().c_str());
        DeleteFileA(CrashLogPath().c_str());
    }
    // A test that made the listener refuse mail must not leave it refusing for the next test.
    void TearDown() override { TestListener::SetSmtpMode("ok"); }

    // Crashes the program as told and answers the dialog of its copy.
    TCrash Crash(const std::string& how, EAnswer answer, bool bExpectDialog = true)
    {
        // Starts the program with `how` as its arguments and waits for it to exit. It then finds
        // the dialog of the copy the program started, answers it, and waits for that copy to end.
        // If the copy does not end, it is killed with exit code 99.
        TCrash crash;
        CChildProcess child;
        EXPECT_TRUE(child.Start(GetSiblingProgramPath(ProgramName), how, std::string())) << GetLastError();
        const TChildResult result = child.Finish(ProcessWaitMs);
        EXPECT_TRUE(result.bFinished) << how;
        crash.crashedExit = result.exitCode;
        if (!bExpectDialog)
            return crash;
        const TDialog dialog = WaitForReportDialog(ProcessWaitMs);
        crash.bDialog = dialog.hWnd != nullptr;
        if (!crash.bDialog)
            return crash;
        // SYNCHRONIZE allows waiting, PROCESS_QUERY_INFORMATION allows reading the exit code, and
        // PROCESS_TERMINATE allows the fallback kill.
        HANDLE hReport = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                     dialog.processId);
        EXPECT_NE(hReport, nullptr) << GetLastError();
        if (!hReport)
            return crash;
        Answer(dialog, answer);
        crash.bReportEnded = WaitForSingleObject(hReport, ProcessWaitMs) == WAIT_OBJECT_0;
        if (!crash.bReportEnded)
            TerminateProcess(hReport, 99);
        GetExitCodeProcess(hReport, &crash.reportExit);
        CloseHandle(hReport);
        return crash;
    }

    std::string StoredDate()
    {
        DWORD type = 0;
        std::string bytes;
        if (!ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, ProductKey, "LastErrorReportTime", &type, &bytes))
            return "<missing>";
        // The raw bytes are returned, including the terminating zero, or "<missing>" if the value
        // is absent.
        return bytes;
    }

    // These values are restored after each test by CRegistryValue, so each test can set or remove
    // them freely.
    CRegistryValue m_LogsRoot{HKEY_LOCAL_MACHINE, "Software\\Velmora", "LogsRootDir"};
    CRegistryValue m_Date{HKEY_LOCAL_MACHINE, ProductKey, "LastErrorReportTime"};
};

// The base64 body of the part named `name`, its lines checked on the way.
std::string PartBytes(const std::string& mail, const std::string& name)
{
    // Finds the named part and joins its base64 lines up to the first empty line, checking that
    // none exceeds 72 characters, then decodes the result. "<no part>" marks an attachment that is
    // missing.
    const std::string start = "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    size_t at = mail.find(start);
    if (at == std::string::npos)
        return "<no part>";
    at += start.size();
    std::string text;
    for (;;)
    {
        const size_t end = mail.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        const std::string line = mail.substr(at, end - at);
        EXPECT_LE(line.size(), 72u);
        text += line;
        at = end + 2;
    }
    return Decode64(text);
}
}  // namespace

TEST_F(CCrashRoad, EachCrashOffersTheReportAndSendingMailsTheLogAndTheDump)
{
    const struct
    {
        const char* how;
        bool bDump;  // the fatal start keeps no dump of its own
    } cases[] = {{"--crash=access", true}, {"--crash=throw", true}, {"--crash=fatal", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        m_Date.Remove();
        TestListener::Clear();
        DeleteFileA(GetCrashDumpPath().c_str());
        // Only the first case clicks the button through xdotool; the others post the button's
        // command.
        const TCrash crash = Crash(c.how, &c == &cases[0] ? EAnswer::ClickSend : EAnswer::SendMessage);
        EXPECT_EQ(crash.crashedExit, 1u);
        ASSERT_TRUE(crash.bDialog);
        EXPECT_TRUE(crash.bReportEnded);
        EXPECT_EQ(crash.reportExit, 1u);

        // A fatal start keeps no dump, so its dump must be absent or empty. The two crashes leave
        // a minidump starting with "MDMP".
        const std::string dump = TestFiles::Exists(GetCrashDumpPath()) ? TestFiles::ReadFile(GetCrashDumpPath()) : "";
        if (c.bDump)
            EXPECT_EQ(dump.substr(0, 4), "MDMP");
        else
            EXPECT_EQ(dump, "");
        const std::string log = TestFiles::ReadFile(CrashLogPath());
        EXPECT_NE(log.find("FrameTest 3D Screensaver"), std::string::npos);

        const std::vector<std::string> mails = TestListener::WaitForMails(1, MailWaitMs);
        ASSERT_EQ(mails.size(), 1u);
        const std::string& mail = mails[0];
        // The listener records the SMTP envelope (MAIL FROM, then RCPT TO, then a blank line)
        // ahead of the message headers.
        EXPECT_EQ(mail.rfind("MAIL FROM:<" TARNHOLM_SUPPORT_MAIL ">", 0), 0u) << mail.substr(0, 200);
        EXPECT_NE(mail.find("\r\nRCPT TO:<" TARNHOLM_SUPPORT_MAIL ">\r\n\r\nTo: <" TARNHOLM_SUPPORT_MAIL ">\r\n"),
                  std::string::npos);
        EXPECT_NE(mail.find("\r\nSubject: Crash report data\r\n"), std::string::npos);
        // The log is attached under the name "FrameTest.txt" and must match the log file byte for
        // byte.
        EXPECT_EQ(PartBytes(mail, "FrameTest.txt"), log);
        if (c.bDump)
            EXPECT_EQ(PartBytes(mail, "minidump.dmp"), dump);
        else
            EXPECT_EQ(PartBytes(mail, "minidump.dmp"), "<no part>");
        // Sending stores today's date with its terminating zero, as read by StoredDate.
        EXPECT_EQ(StoredDate(), Today() + '\0');
    }
}

TEST_F(CCrashRoad, DeclinedReportsStoreNoDateAndSendNothing)
{
    // (A fatal start goes down the same road as a crash, without the dump
    // that takes Wine half a minute to write.)
    const struct
    {
        EAnswer answer;
        const char* how;
    } cases[] = {{EAnswer::DontSend, "--crash=access"}, {EAnswer::CloseBox, "--crash=fatal"},
                 {EAnswer::Escape, "--crash=fatal"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Another day's report: the dialog comes again.
        m_Date.SetText("010100");
        const TCrash crash = Crash(c.how, c.answer);
        EXPECT_EQ(crash.crashedExit, 1u);
        ASSERT_TRUE(crash.bDialog);
        EXPECT_TRUE(crash.bReportEnded);
        EXPECT_EQ(crash.reportExit, 1u);
        EXPECT_EQ(StoredDate(), std::string("010100") + '\0');
    }
    EXPECT_TRUE(TestListener::ReadMails().empty());
}

TEST_F(CCrashRoad, ASecondCrashOnTheDayOfAReportEndsSilently)
{
    m_Date.SetText(Today());
    // With today's date stored, the crashed program starts no reporting copy. Crash is told not to
    // wait for a dialog.
    const TCrash crash = Crash("--crash=fatal", EAnswer::DontSend, false);
    EXPECT_EQ(crash.crashedExit, 1u);
    // The crashed copy started none: a copy would now be waiting at its dialog.
    EXPECT_EQ(CountCrashPrograms(), 0);
    EXPECT_EQ(WaitForReportDialog(0).hWnd, nullptr);
}

TEST_F(CCrashRoad, AMailRefusedPutsTheDateBack)
{
    const struct
    {
        const char* mode;
        bool bHad;  // a date of another day stored before
    } cases[] = {{"550", false}, {"hangup", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // The listener rejects the mail with a 550 reply or hangs up. The stored date must return
        // to what it was before: removed when there was none, otherwise the old text.
        TestListener::SetSmtpMode(c.mode);
        if (c.bHad)
            m_Date.SetText("010100");
        else
            m_Date.Remove();
        const TCrash crash = Crash("--crash=fatal", EAnswer::SendMessage);
        ASSERT_TRUE(crash.bDialog);
        EXPECT_TRUE(crash.bReportEnded);
        EXPECT_EQ(crash.reportExit, 1u);
        EXPECT_EQ(StoredDate(), c.bHad ? std::string("010100") + '\0' : std::string("<missing>"));
    }
    EXPECT_TRUE(TestListener::ReadMails().empty());
}
