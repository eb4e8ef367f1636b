// What a paced run of an application measures about itself, for the start
// programs: from its first presented frame for a fixed span, the process's
// CPU, the window thread's CPU, the part of that the frames' own work took,
// and the frames drawn. Written as "name<TAB>value" lines. A frame's work is
// its update and drawing, and its present on a later turn of the loop: the
// window thread waits only in the turns between.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

class CPacedRun
{
public:
    explicit CPacedRun(double seconds) : m_dSeconds(seconds) {}

    // From the application's hooks: the frame's work starts with its update,
    // and again when the loop finds the drawn frame due for presenting, and
    // ends at the next idle turn; the run starts at the first frame drawn.
    void OnUpdate()
    {
        m_dWorkStart = ThreadCpu();
        m_bInFrame = true;
    }
    void OnPresentDue()
    {
        if (!m_bInFrame)
            OnUpdate();
    }
    void OnFrameDrawn()
    {
        if (m_nFrames++ == 0)
        {
            m_dWallStart = Now();
            m_dProcessStart = ProcessCpu();
            m_dThreadStart = ThreadCpu();
            m_dWork = 0.0;
        }
    }
    // True once the span has passed: the application then closes.
    bool OnIdle()
    {
        if (m_bInFrame)
        {
            m_dWork += ThreadCpu() - m_dWorkStart;
            m_bInFrame = false;
        }
        if (m_nFrames == 0 || Now() - m_dWallStart < m_dSeconds)
            return false;
        if (m_dWall == 0.0)
        {
            m_dWall = Now() - m_dWallStart;
            m_dProcess = ProcessCpu() - m_dProcessStart;
            m_dThread = ThreadCpu() - m_dThreadStart;
        }
        return true;
    }
    bool Write(const std::string& path, float frameRateLimit) const
    {
        FILE* pFile = fopen(path.c_str(), "w");
        if (!pFile)
            return false;
        fprintf(pFile, "wall\t%.6f\nprocess\t%.6f\nthread\t%.6f\nwork\t%.6f\nframes\t%d\nlimit\t%.1f\n", m_dWall,
                m_dProcess, m_dThread, m_dWork, m_nFrames, frameRateLimit);
        fclose(pFile);
        return m_dWall > 0.0;
    }

private:
    static double Seconds(const FILETIME& time)
    {
        return ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 1e-7;
    }
    static double ProcessCpu()
    {
        FILETIME creation, exit, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
        return Seconds(kernel) + Seconds(user);
    }
    static double ThreadCpu()
    {
        FILETIME creation, exit, kernel, user;
        GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
        return Seconds(kernel) + Seconds(user);
    }
    static double Now()
    {
        LARGE_INTEGER counter, frequency;
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    }

    double m_dSeconds;
    int m_nFrames = 0;
    bool m_bInFrame = false;
    double m_dWorkStart = 0.0;
    double m_dWork = 0.0;
    double m_dWallStart = 0.0;
    double m_dProcessStart = 0.0;
    double m_dThreadStart = 0.0;
    double m_dWall = 0.0;
    double m_dProcess = 0.0;
    double m_dThread = 0.0;
};
