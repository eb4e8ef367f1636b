#include "Utils/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>

CLogFile g_Log;

namespace
{
// One formatting buffer for every log object, as the message passes through it
// once per call under the lock below.
char s_Buffer[15000];
// The stamped form of the message: up to 16 more characters per line, so it
// lives apart from the formatting buffer and keeps its capacity between calls.
std::string s_Stamped;

class CLogLock
{
public:
    CLogLock() { InitializeCriticalSection(&m_cs); }
    ~CLogLock() { DeleteCriticalSection(&m_cs); }
    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

CLogLock& GetLogLock()
{
    static CLogLock lock;
    return lock;
}

// Held for the whole of a Printf call; let go also when a log's Write throws
// (out of memory), or every later message of every thread would wait forever.
class CLogLockHolder
{
public:
    CLogLockHolder() : m_Lock(GetLogLock()) { m_Lock.Enter(); }
    ~CLogLockHolder() { m_Lock.Leave(); }
    CLogLockHolder(const CLogLockHolder&) = delete;
    CLogLockHolder& operator=(const CLogLockHolder&) = delete;

private:
    CLogLock& m_Lock;
};
}  // namespace

bool CLog::Printf(CLog* pLog, const char* format, ...)
{
    CLogLockHolder lock;

    va_list args;
    va_start(args, format);
    // A count of MaxMessageLength + 1 keeps MaxMessageLength characters plus
    // the terminator, whatever the formatter reports.
    const int n = vsnprintf(s_Buffer, MaxMessageLength + 1, format, args);
    va_end(args);
    if (n < 0)
        s_Buffer[0] = '\0';
    s_Buffer[MaxMessageLength] = '\0';

    pLog->m_bLineStart = AddTimestamps(pLog->m_bLineStart);
    return pLog->Write(s_Stamped.c_str());
}

namespace
{
// The local time as "hh:mm:ss:mmmm - ". The offset from UTC is looked up once
// a minute (a time-zone or daylight-saving change takes effect at the next
// minute); every other call is a clock read and some arithmetic.
void FormatStamp(char* stamp)
{
    static uint64_t s_uMinute = ~0ull;
    static int64_t s_nBias = 0;
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    const uint64_t ticks = (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    const uint64_t TicksPerMinute = 600000000ull;
    if (ticks / TicksPerMinute != s_uMinute)
    {
        FILETIME local;
        FileTimeToLocalFileTime(&utc, &local);
        const uint64_t localTicks = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
        s_nBias = static_cast<int64_t>(localTicks - ticks);
        s_uMinute = ticks / TicksPerMinute;
    }
    const uint64_t ms = (ticks + s_nBias) / 10000ull;
    const unsigned fields[4] = {static_cast<unsigned>(ms / 3600000 % 24), static_cast<unsigned>(ms / 60000 % 60),
                                static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000)};
    char* out = stamp;
    for (int i = 0; i < 3; ++i)
    {
        *out++ = static_cast<char>('0' + fields[i] / 10);
        *out++ = static_cast<char>('0' + fields[i] % 10);
        *out++ = ':';
    }
    *out++ = '0';
    *out++ = static_cast<char>('0' + fields[3] / 100);
    *out++ = static_cast<char>('0' + fields[3] / 10 % 10);
    *out++ = static_cast<char>('0' + fields[3] % 10);
    memcpy(out, " - ", 4);
}
}  // namespace

bool CLog::AddTimestamps(bool bLineStart)
{
    // One clock reading for every stamp of this message.
    char stamp[32];
    FormatStamp(stamp);

    s_Stamped.clear();
    if (bLineStart)
        s_Stamped.append(stamp, StampLength);

    const char* pos = s_Buffer;
    bool bEndsWithBreak = false;
    for (;;)
    {
        const char* brk = strchr(pos, '\n');
        if (!brk)
            break;
        if (brk[1] == '\0')
        {
            bEndsWithBreak = true;
            break;
        }
        s_Stamped.append(pos, brk - pos);
        s_Stamped.push_back('\n');
        s_Stamped.append(stamp, StampLength);
        pos = brk + 1;
    }
    s_Stamped.append(pos);
    return bEndsWithBreak;
}

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Close()
{
    if (m_bOpened)
    {
        m_File.Close();
        m_bOpened = false;
    }
    return true;
}

bool CLogFile::Open(const char* path)
{
    CWin32File file;
    if (!file.Create(path))
        return false;
    // An earlier file is closed as the new one takes its place.
    m_File.Swap(file);
    m_bOpened = true;

    char full[MAX_PATH * 4];
    const DWORD len = GetFullPathNameA(path, sizeof(full), full, nullptr);
    m_Name = (len > 0 && len < sizeof(full)) ? std::string(full, len) : std::string(path);
    return true;
}

void CLogFile::WriteToFile(const char* text, size_t length)
{
    if (!m_bOpened)
        return;
    // The log file is a text file: lines end in CR LF on disk, LF in memory.
    m_FileLine.clear();
    const char* end = text + length;
    for (const char* pos = text; pos < end;)
    {
        const char* brk = static_cast<const char*>(memchr(pos, '\n', end - pos));
        if (!brk)
        {
            m_FileLine.append(pos, end - pos);
            break;
        }
        m_FileLine.append(pos, brk - pos);
        m_FileLine.append("\r\n", 2);
        pos = brk + 1;
    }
    // WriteFile hands the bytes to the system at once: nothing is held back in
    // the process, so the file is complete up to here even if the process dies.
    m_File.Write(m_FileLine.data(), static_cast<uint32_t>(m_FileLine.size()));
}

std::string CLogFile::GetText()
{
    size_t total = 0;
    for (const std::string& block : m_Text)
        total += block.size();
    std::string text;
    text.reserve(total);
    for (const std::string& block : m_Text)
        text += block;
    return text;
}

bool CLogFile::AppendText(const char* text)
{
    const size_t BlockSize = 256 * 1024;
    const size_t length = strlen(text);
    if (m_Text.empty() || m_Text.back().size() + length > m_Text.back().capacity())
    {
        m_Text.emplace_back();
        m_Text.back().reserve(length > BlockSize ? length : BlockSize);
    }
    m_Text.back().append(text, length);
    WriteToFile(text, length);
    return true;
}

bool CLogFile::Write(const char* text)
{
    if (m_nLinesLeft != 0)
    {
        AppendText(text);
        if (m_nLinesLeft > 0 && --m_nLinesLeft == 0)
            AppendText("WARNING! Maximum lines count was reached. Logging was suspended.\n");
    }
    else
    {
        if (static_cast<int>(m_HeldLines.size()) >= m_nHoldBackLines)
            m_HeldLines.pop_front();
        m_HeldLines.emplace_back(text);
    }
    return true;
}

void CLogFile::SetLineLimit(int lines)
{
    m_nLinesLeft = lines;
    if (lines == -1)
    {
        for (const std::string& line : m_HeldLines)
            AppendText(line.c_str());
        m_HeldLines.clear();
    }
}
