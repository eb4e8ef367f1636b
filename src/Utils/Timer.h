// The program clock and the timers that follow it.
//
// The global timer advances once per drawn frame by the real time elapsed
// (times its speed), can be paused, and yields the length of the last step.
// Local timers follow another timer with a speed and start of their own;
// reading a local timer is what advances it. In debug-timer mode the global
// timer steps by a fixed 0.01 s per update and every raw clock reads that
// virtual time, so frames render reproducibly.
#pragma once

#include <windows.h>

#include <cstdint>

class CTimer
{
public:
    virtual ~CTimer() = default;
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0.0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual double GetFrameTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
};

// Raw clock on the multimedia timer (millisecond resolution).
class CMultimediaTimer : public CTimer
{
public:
    CMultimediaTimer();
    void SetSpeed(float speed) override;
    double GetTime() override;
    void SetTime(float time) override;

private:
    DWORD m_dwStart;
    UINT m_uPeriod;
    float m_fOffset = 0.0f;
    float m_fSpeed = 1.0f;
};

// Raw clock on the performance counter; always runs at speed 1.
class CQueryPerformanceTimer : public CTimer
{
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float time) override;

private:
    int64_t m_llStart;
    int64_t m_llFrequency;
    double m_dInvFrequency;
    double m_dOffset = 0.0;
};

// The global frame clock over a raw clock of type TRawClock. Time moves only
// in Update; pausing skips the paused span.
template <class TRawClock>
class CGlobalRealTimer : public CTimer
{
public:
    CGlobalRealTimer() { m_dLastRaw = m_RawClock.GetTime(); }

    void SetSpeed(float speed) override { m_dSpeed = speed; }
    double GetSpeed() override { return m_dSpeed; }
    void Update() override
    {
        if (m_bPaused)
            return;
        const double raw = m_RawClock.GetTime();
        ++m_dwUpdates;
        m_dFrameTime = (raw - m_dLastRaw) * m_dSpeed;
        m_dLastRaw = raw;
        m_dTime += m_dFrameTime;
    }
    double GetTime() override { return m_dTime; }
    void SetTime(float time) override
    {
        m_dTime = time;
        m_dTimeAtSet = time;
        m_dFrameTime = 0.0;
        m_dLastRaw = m_RawClock.GetTime();
        m_dwUpdates = 0;
        m_dPausedRaw = 0.0;
    }
    double GetFrameTime() override { return m_dFrameTime; }
    double GetAverageFrameTime() override
    {
        return m_dwUpdates ? (m_dTime - m_dTimeAtSet) / m_dwUpdates : 0.0;
    }
    void SetFrameTime(float frameTime) override { m_dFrameTime = frameTime; }
    void Pause() override
    {
        m_bPaused = true;
        m_dFrameTime = 0.0;
        m_dPausedRaw = m_RawClock.GetTime();
    }
    void Resume() override
    {
        m_bPaused = false;
        m_dLastRaw = m_RawClock.GetTime();
        m_dTimeAtSet += m_RawClock.GetTime() - m_dPausedRaw;
    }

private:
    double m_dSpeed = 1.0;
    double m_dTime = 0.0;
    double m_dLastRaw = 0.0;
    double m_dFrameTime = 0.0;
    TRawClock m_RawClock;
    double m_dPausedRaw = 0.0;
    bool m_bPaused = false;
    DWORD m_dwUpdates = 0;
    double m_dTimeAtSet = 0.0;
};

// The global timer in debug-timer mode: a fixed step per update.
class CGlobalDebugTimer : public CTimer
{
public:
    void SetSpeed(float step) override { m_dStep = step; }
    void Update() override { m_dTime += m_dStep; }
    double GetTime() override { return m_dTime; }
    void SetTime(float time) override { m_dTime = time; }
    double GetFrameTime() override { return m_dStep; }

private:
    double m_dStep = 0.01f;
    double m_dTime = 0.0;
};

// Follows another timer (not owned) at a speed of its own.
class CLocalTimer : public CTimer
{
public:
    CLocalTimer(float speed, float startTime, CTimer* pGlobal);
    void SetSpeed(float speed) override;
    double GetSpeed() override { return m_fSpeed; }
    double GetTime() override;
    void SetTime(float time) override;
    double GetFrameTime() override { return m_pGlobal->GetFrameTime() * m_fSpeed; }
    double GetAverageFrameTime() override { return m_pGlobal->GetAverageFrameTime() * m_fSpeed; }

protected:
    float m_fSpeed;
    double m_dTime;
    double m_dLastGlobal;
    CTimer* m_pGlobal;
};

// A local timer whose time can be moved by hand; a speed change takes effect
// back to the last read.
class CAdjustableLocalTimer : public CLocalTimer
{
public:
    explicit CAdjustableLocalTimer(CTimer* pGlobal) : CLocalTimer(1.0f, 0.0f, pGlobal) {}
    void SetSpeed(float speed) override { m_fSpeed = speed; }
    double GetAverageFrameTime() override { return 0.0; }
    void AddTime(float seconds) { m_dTime += seconds; }
};

// The process-wide global timer (the debug one in debug-timer mode), made on
// first use and never freed.
CTimer* GetGlobalTimer();
void EnableDebugTimer();
int IsDebugTimerEnabled();
// The application base switches debug-timer mode on through this flag.
extern int g_nDebugTimer;

// Clock readings with the debug-timer substitution: in debug-timer mode they
// give the fixed date 2022-08-01 01:35:25.000 (local) plus the global timer's
// seconds, or the global timer's time itself.
void GetCurrentLocalTime(SYSTEMTIME* pTime);
void GetCurrentSystemTime(SYSTEMTIME* pTime);
void GetCurrentSystemTimeAsFileTime(FILETIME* pTime);
DWORD GetCurrentTickTime();                 // milliseconds, as timeGetTime
int64_t GetCurrentPerformanceCounter();     // as QueryPerformanceCounter
int64_t GetCurrentPerformanceFrequency();   // 1000 in debug-timer mode
int64_t GetCurrentCalendarTime();           // seconds since 1970 (UTC)
