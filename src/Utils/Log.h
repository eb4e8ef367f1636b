// The process-wide log: printf-style messages with a local-time stamp in front
// of every line, kept whole in memory and, once a file is open, written and
// flushed to it message by message so that the file is complete after a crash.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Utils/Win32File.h"

class CLog
{
public:
    CLog() = default;
    virtual ~CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The logging call of the whole system. Formats into one shared buffer
    // (at most MaxMessageLength characters), stamps every line and hands the
    // text to the log's Write. Serialised process-wide: one call completes
    // before another starts, whatever thread it comes from.
    static bool Printf(CLog* pLog, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    virtual bool Write(const char* text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetName() { return m_Name; }

    // Longest formatted message; longer output is cut here before stamping.
    static const int MaxMessageLength = 14997;
    // "hh:mm:ss:mmmm - "
    static const int StampLength = 16;

protected:
    // Rewrites the shared message with stamps at every line start and returns
    // whether the message ended with a line break.
    static bool AddTimestamps(bool bLineStart);

    bool m_bLineStart = true;
    std::string m_Name;
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile() override;

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;

    // -1: unlimited (also writes out what was held back), 0: suspended,
    // n > 0: n more messages, then suspended with a warning line.
    virtual void SetLineLimit(int lines);

    // Creates or empties the file. Text logged before stays in memory only.
    bool Open(const char* path);
    bool AppendText(const char* text);

    bool IsOpened() const { return m_bOpened; }

private:
    void WriteToFile(const char* text, size_t length);

    bool m_bOpened = false;
    CWin32File m_File;
    // Every message written so far, in order, as it went to the file (with LF
    // line ends). Kept in blocks so that a long run's text never moves.
    std::vector<std::string> m_Text;
    int m_nLinesLeft = -1;
    int m_nHoldBackLines = 10;
    std::deque<std::string> m_HeldLines;
    std::string m_FileLine;  // reused for the CR LF form of each message
};

// The main log; every message of the system goes here.
extern CLogFile g_Log;
