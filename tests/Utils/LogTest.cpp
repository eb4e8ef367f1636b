/*
 * Checks the logging layer through its public calls: CLog::Printf formats a message and hands it
 * to a log object, and CLogFile keeps what it gets as text in memory, also writing it to a file
 * once Open succeeds. The tests split that text into lines and compare what follows each line's
 * leading time stamp, which Stamp checks and Unstamped cuts off. They cover how breaks are
 * stamped, the cut at CLog::MaxMessageLength, the line limit and its held-back tail, file output,
 * many threads logging at once, and a write that throws.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Log.h"

namespace
{
// The stamp is two digits, a colon, two digits, a colon, two digits, a colon, four digits and " -
// ", so 2+1+2+1+2+1+4+3 = 16 characters, the offset Unstamped cuts at.
const std::regex Stamp("^\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");

// Splits on '\n' only, so a '\r' before a break stays in the line. A final break adds no empty
// line, but an empty line between two breaks is kept: "a\n\nb\n" gives "a", "", "b", with start
// ending at 5, which is not below the size of 5.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
        lines.push_back(text.substr(start, pos - start));
    // Text after the last break still counts as a line even though no break ends it.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The line without its stamp, after checking that the stamp is there.
std::string Unstamped(const std::string& line)
{
    EXPECT_TRUE(std::regex_search(line, Stamp)) << line;
    // A line shorter than the stamp gives an empty string instead of making substr throw; the
    // check above has already reported it.
    return line.size() >= 16 ? line.substr(16) : std::string();
}
}  // namespace

TEST(Log, StampsEveryLineAndJoinsMessagesWithoutBreak)
{
    CLogFile log;
    CLog::Printf(&log, "first part, ");
    CLog::Printf(&log, "second part\n");
    // A double break must still give a stamped empty line, so the four calls make five lines, the
    // third holding only a stamp.
    CLog::Printf(&log, "one\n\nthree\n");
    CLog::Printf(&log, "after\n");

    const std::vector<std::string> lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Unstamped(lines[0]), "first part, second part");
    EXPECT_EQ(Unstamped(lines[1]), "one");
    EXPECT_EQ(Unstamped(lines[2]), "");
    EXPECT_EQ(Unstamped(lines[3]), "three");
    EXPECT_EQ(Unstamped(lines[4]), "after");
}

TEST(Log, EmptyMessageAtLineStartLeavesABareStamp)
{
    CLogFile log;
    // The empty message writes the stamp and leaves the line open, so "continued" joins it without
    // a second stamp: one line whose text after the stamp is just "continued".
    CLog::Printf(&log, "%s", "");
    CLog::Printf(&log, "continued\n");
    const std::vector<std::string> lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Unstamped(lines[0]), "continued");
}

TEST(Log, LongMessagesAreCutBeforeStamping)
{
    CLogFile log;
    const std::string longText(20000, 'x');
    CLog::Printf(&log, "%s", longText.c_str());
    // 20000 characters and no break: the text held is one stamp plus MaxMessageLength characters,
    // so the message is cut before stamping and no break is added.
    EXPECT_EQ(log.GetText().size(), size_t(CLog::StampLength + CLog::MaxMessageLength));

    // Every other character a line break: the stamped form is far longer than
    // the formatting buffer and must still come through whole.
    CLogFile broken;
    std::string lines;
    // Builds "a\na\n..." past the limit and cuts it there; the assert below needs the cut to land
    // on an 'a' so that every break is followed by a stamped line.
    while (lines.size() < size_t(CLog::MaxMessageLength))
        lines += "a\n";
    lines.resize(CLog::MaxMessageLength);
    CLog::Printf(&broken, "%s", lines.c_str());
    ASSERT_EQ(lines.back(), 'a');
    const size_t breaks = std::count(lines.begin(), lines.end(), '\n');
    // One stamp for the first line and one after each break, since stamping happens after the cut
    // and is not bound by the formatting buffer.
    EXPECT_EQ(broken.GetText().size(), lines.size() + CLog::StampLength * (breaks + 1));
}

TEST(Log, LineLimitSuspendsAndHoldsBackTheLatestTen)
{
    CLogFile log;
    // With a limit of two lines, messages 1 and 2 are shown, the warning line follows once, and
    // messages 3 to 14 are not shown.
    log.SetLineLimit(2);
    for (int i = 1; i <= 14; ++i)
        CLog::Printf(&log, "message %d\n", i);

    std::vector<std::string> lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Unstamped(lines[0]), "message 1");
    EXPECT_EQ(Unstamped(lines[1]), "message 2");
    EXPECT_EQ(lines[2], "WARNING! Maximum lines count was reached. Logging was suspended.");

    // Lifting the limit with -1 brings back only the latest ten held-back messages, 5 to 14, after
    // the two lines and the warning: 2 + 1 + 10 = 13 lines, message i at index i - 2.
    log.SetLineLimit(-1);
    lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 13u);
    for (int i = 5; i <= 14; ++i)
        EXPECT_EQ(Unstamped(lines[i - 2]), "message " + std::to_string(i));

    // With no limit, new messages are added again.
    CLog::Printf(&log, "unlimited again\n");
    EXPECT_EQ(Unstamped(SplitLines(log.GetText()).back()), "unlimited again");
}

TEST(Log, FileGetsEveryMessageAtOnceButNothingFromBeforeOpen)
{
    // The message logged before Open stays only in memory; the file gets exactly one stamped
    // "after open" line with its break written as \r\n.
    TestFiles::MakeCleanFolder("logs");
    CLogFile log;
    CLog::Printf(&log, "before open\n");
    ASSERT_TRUE(log.Open("logs\\run.log"));

    char full[MAX_PATH];
    // GetName is expected to give the full path, which GetFullPathNameA resolves against the
    // current folder.
    GetFullPathNameA("logs\\run.log", MAX_PATH, full, nullptr);
    EXPECT_EQ(log.GetName(), std::string(full));

    CLog::Printf(&log, "after open\n");
    // Read while the log still holds the file: the message must be there already.
    const std::string onDisk = TestFiles::ReadFile("logs\\run.log");
    ASSERT_EQ(onDisk.size(), size_t(CLog::StampLength) + strlen("after open\r\n"));
    EXPECT_EQ(onDisk.substr(CLog::StampLength), "after open\r\n");

    const std::vector<std::string> lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Unstamped(lines[0]), "before open");
    // After Close, messages leave the file as it was.
    log.Close();
    CLog::Printf(&log, "after close\n");
    EXPECT_EQ(TestFiles::ReadFile("logs\\run.log"), onDisk);
}

TEST(Log, FailedOpenKeepsLoggingToMemory)
{
    CLogFile log;
    // Open fails for a folder that does not exist, and logging still fills the in-memory text.
    EXPECT_FALSE(log.Open("no such folder\\deeper\\run.log"));
    EXPECT_FALSE(log.IsOpened());
    CLog::Printf(&log, "still kept\n");
    EXPECT_EQ(Unstamped(SplitLines(log.GetText())[0]), "still kept");
}

// Win32 threads, as the program's own streams use: in the Winelib build a
// thread the C library made is unknown to Wine.
struct CLoggingThread
{
    CLogFile* pLog;
    int nThread;
    // Thread entry point: writes 300 messages to the log that param names, so the CLoggingThread
    // and its log must outlive the thread.
    static DWORD WINAPI Run(void* param)
    {
        const CLoggingThread* self = static_cast<CLoggingThread*>(param);
        for (int i = 0; i < 300; ++i)
            CLog::Printf(self->pLog, "thread %d message %d with some text\n", self->nThread, i);
        return 0;
    }
};

TEST(Log, MessagesFromManyThreadsNeverInterleave)
{
    CLogFile log;
    // Four threads of 300 messages must give exactly 1200 lines, each a stamp and one whole
    // message; a line split or mixed by another thread fails the full-line pattern.
    CLoggingThread threads[4];
    HANDLE handles[4];
    for (int t = 0; t < 4; ++t)
    {
        threads[t] = {&log, t};
        handles[t] = CreateThread(nullptr, 0, CLoggingThread::Run, &threads[t], 0, nullptr);
        ASSERT_NE(handles[t], nullptr);
    }
    // Waits for all four threads before reading, so the text is complete.
    WaitForMultipleObjects(4, handles, TRUE, INFINITE);
    for (HANDLE h : handles)
        CloseHandle(h);

    const std::vector<std::string> lines = SplitLines(log.GetText());
    ASSERT_EQ(lines.size(), 1200u);
    const std::regex whole("^\\d\\d:\\d\\d:\\d\\d:\\d{4} - thread \\d message \\d+ with some text$");
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

namespace
{
// A log whose writes fail the way an exhausted heap makes them fail.
class CThrowingLog : public CLog
{
public:
    // Throws on each write so that Printf is left through an exception while it holds its lock.
    bool Write(const char*) override { throw std::bad_alloc(); }
};
}  // namespace

TEST(Log, AWriteThatThrowsLetsGoOfTheLock)
{
    CThrowingLog broken;
    // The exception must reach the caller instead of being swallowed inside Printf.
    EXPECT_THROW(CLog::Printf(&broken, "lost\n"), std::bad_alloc);

    // Another thread logs next: it must get through rather than wait for
    // the lock the failed call held.
    CLogFile log;
    CLoggingThread thread = {&log, 9};
    HANDLE handle = CreateThread(nullptr, 0, CLoggingThread::Run, &thread, 0, nullptr);
    ASSERT_NE(handle, nullptr);
    // A bound only for a hang; a working lock lets the thread through at once.
    EXPECT_EQ(WaitForSingleObject(handle, 60000), WAIT_OBJECT_0);
    CloseHandle(handle);
    // All 300 lines arriving shows that the thread logged everything, not only that it ended.
    EXPECT_EQ(SplitLines(log.GetText()).size(), 300u);
}
