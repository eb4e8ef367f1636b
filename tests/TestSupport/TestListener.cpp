/*
 * Reads and steers the test listener through plain files in the working folder. Modes are written
 * to smtp-mode.txt and http-mode.txt. Recorded HTTP requests are read from hits.txt, one request
 * per line: method and path, then tab-separated headers. Mails are read from mail-1.txt,
 * mail-2.txt and so on, and ports come from environment variables. The waiting functions poll
 * these files every 20 ms until enough has arrived or the time-out passes, and Clear deletes the
 * files so that a case starts with nothing recorded.
 */
#include "TestSupport/TestListener.h"

#include <cstdio>
#include <cstdlib>

#include "TestSupport/TestFiles.h"

namespace TestListener
{
namespace
{
// An unset, empty or non-numeric value gives 0, since atoi returns 0 for text that does not start
// with digits.
int PortFromEnvironment(const char* name)
{
    char text[32] = {};
    if (!GetEnvironmentVariableA(name, text, sizeof(text)) || text[0] == '\0')
        return 0;
    return atoi(text);
}

// Splits at every separator and keeps empty parts, so "a,,b" split at ',' gives three parts and a
// trailing separator gives an empty last part. An empty text gives one empty part, never none,
// which ReadHits relies on when it reads fields[0].
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos)
        {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Mail files are numbered from 1: index 0 names mail-1.txt.
std::string MailName(size_t index)
{
    return "mail-" + std::to_string(index + 1) + ".txt";
}
}  // namespace

int GetSmtpPort()
{
    return PortFromEnvironment("TARNHOLM_SMTP_PORT");
}

int GetHttpPort()
{
    return PortFromEnvironment("TARNHOLM_HTTP_PORT");
}

void SetSmtpMode(const std::string& mode)
{
    TestFiles::WriteFile("smtp-mode.txt", mode);
}

void SetHttpMode(const std::string& mode)
{
    TestFiles::WriteFile("http-mode.txt", mode);
}

// Matches the name followed by ": " at the start of a header, case-sensitively; the first matching
// header wins.
std::string THit::Header(const std::string& name) const
{
    const std::string prefix = name + ": ";
    for (const std::string& header : headers)
        if (header.compare(0, prefix.size(), prefix) == 0)
            return header.substr(prefix.size());
    return std::string();
}

// A missing file means nothing has been recorded yet, not an error.
std::vector<THit> ReadHits()
{
    std::vector<THit> hits;
    if (!TestFiles::Exists("hits.txt"))
        return hits;
    for (const std::string& line : Split(TestFiles::ReadFile("hits.txt"), '\n'))
    {
        if (line.empty())
            continue;
        const std::vector<std::string> fields = Split(line, '\t');
        THit hit;
        // A first field without a blank becomes the method as a whole, with an empty path.
        const size_t blank = fields[0].find(' ');
        hit.method = fields[0].substr(0, blank);
        hit.path = blank == std::string::npos ? std::string() : fields[0].substr(blank + 1);
        // Every field after the first is kept as a whole "Name: value" header for THit::Header to
        // search.
        hit.headers.assign(fields.begin() + 1, fields.end());
        hits.push_back(hit);
    }
    return hits;
}

std::vector<THit> WaitForHits(size_t count, DWORD timeoutMs)
{
    return WaitForHits(std::string(), count, timeoutMs);
}

// An empty mark matches every path, because finding an empty string returns 0; this is how the
// two-argument form counts all hits. The file is reread on each round, so the result holds every
// matching hit, which may be more than count.
std::vector<THit> WaitForHits(const std::string& mark, size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    std::vector<THit> hits;
    for (;;)
    {
        hits.clear();
        for (const THit& hit : ReadHits())
            if (hit.path.find(mark) != std::string::npos)
                hits.push_back(hit);
        // Unsigned subtraction keeps the elapsed time right across a wrap of GetTickCount.
        if (hits.size() >= count || GetTickCount() - start >= timeoutMs)
            return hits;
        Sleep(20);
    }
}

void Clear()
{
    DeleteFileA("hits.txt");
    // Deletion stops at the first missing number, as ReadMails does, so files after a gap are
    // neither read nor deleted.
    for (size_t i = 0; TestFiles::Exists(MailName(i)); ++i)
        DeleteFileA(MailName(i).c_str());
}

std::vector<std::string> ReadMails()
{
    std::vector<std::string> mails;
    for (size_t i = 0; TestFiles::Exists(MailName(i)); ++i)
        mails.push_back(TestFiles::ReadFile(MailName(i)));
    return mails;
}

std::vector<std::string> WaitForMails(size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // Reads once before waiting, so a count that has already been reached returns at once.
    std::vector<std::string> mails = ReadMails();
    while (mails.size() < count && GetTickCount() - start < timeoutMs)
    {
        Sleep(20);
        mails = ReadMails();
    }
    return mails;
}

// Only the part after the first '?' is searched, field by field at '&'. The prefix "name=" keeps
// "ab=2" from matching the name "b". Example: for "/s?a=1&b=", the name "b" gives an empty value
// with *pFound true, while "c" gives an empty value with *pFound false.
std::string QueryField(const std::string& path, const std::string& name, bool* pFound)
{
    const size_t query = path.find('?');
    if (pFound)
        *pFound = false;
    if (query == std::string::npos)
        return std::string();
    for (const std::string& field : Split(path.substr(query + 1), '&'))
    {
        if (field.compare(0, name.size() + 1, name + "=") == 0)
        {
            if (pFound)
                *pFound = true;
            return field.substr(name.size() + 1);
        }
    }
    return std::string();
}
}  // namespace TestListener
