/*
 * Implements the raw clocks, the local timers, the choice of global timer and the clock readings
 * that debug-timer mode substitutes. The raw clocks read GetCurrentTickTime or
 * GetCurrentPerformanceCounter, and in debug-timer mode those return the global timer's time in
 * milliseconds. That makes every clock follow the fixed debug step. The calendar readings add the
 * global timer's seconds to a fixed base date, so one run gives the same dates each time.
 */
#include "Utils/Timer.h"

#include <mmsystem.h>

int g_nDebugTimer = 0;

namespace
{
// Virtual "now" of the raw clocks in debug-timer mode: global milliseconds.
int64_t DebugMilliseconds()
{
    // Truncates toward zero: a global time of 1.2345 s reads as 1234 ms.
    return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000.0);
}

UINT GetMinimumTimerPeriod()
{
    TIMECAPS caps;
    // Without device caps the resolution requested falls back to 1 ms.
    if (timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR)
        return 1;
    return caps.wPeriodMin;
}

// The fixed local date that debug-timer mode starts from: Monday 2022-08-01 01:35:25.000.
SYSTEMTIME DebugBaseDate()
{
    SYSTEMTIME base = {};
    base.wYear = 2022;
    base.wMonth = 8;
    base.wDayOfWeek = 1;
    base.wDay = 1;
    base.wHour = 1;
    base.wMinute = 35;
    base.wSecond = 25;
    return base;
}

uint64_t FileTimeToUInt64(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME UInt64ToFileTime(uint64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// The debug base date plus the global timer's seconds, in 100-ns units.
uint64_t DebugFileTime(const SYSTEMTIME& base)
{
    FILETIME ft;
    SystemTimeToFileTime(&base, &ft);
    // Seconds times 10^7 gives FILETIME's 100-ns units: 2.5 s adds 25,000,000.
    return FileTimeToUInt64(ft) + static_cast<uint64_t>(GetGlobalTimer()->GetTime() * 10000000.0);
}

const uint64_t UnixEpochAsFileTime = 116444736000000000ull;
}  // namespace

// ---------------------------------------------------------------------------
// Raw clocks

CMultimediaTimer::CMultimediaTimer() : m_uPeriod(GetMinimumTimerPeriod())
{
    // The finer timer resolution is requested only around each reading and released right after.
    timeBeginPeriod(m_uPeriod);
    m_dwStart = GetCurrentTickTime();
    timeEndPeriod(m_uPeriod);
}

double CMultimediaTimer::GetTime()
{
    timeBeginPeriod(m_uPeriod);
    const DWORD now = GetCurrentTickTime();
    timeEndPeriod(m_uPeriod);
    // A signed difference keeps the span right across the 49.7-day wrap.
    const int32_t elapsed = static_cast<int32_t>(now - m_dwStart);
    // Milliseconds are scaled to seconds, then by speed, then offset: 1500 ms at speed 2 with
    // offset 3 gives 6.0.
    return elapsed * 0.001 * m_fSpeed + m_fOffset;
}

void CMultimediaTimer::SetTime(float time)
{
    timeBeginPeriod(m_uPeriod);
    m_dwStart = GetCurrentTickTime();
    timeEndPeriod(m_uPeriod);
    m_fOffset = time;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    m_fSpeed = speed;
    SetTime(static_cast<float>(GetTime()));
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
    : m_llStart(GetCurrentPerformanceCounter()), m_llFrequency(GetCurrentPerformanceFrequency())
{
    // A missing or zero frequency becomes 1000 so the division below never divides by zero.
    if (m_llFrequency <= 0)
        m_llFrequency = 1000;
    m_dInvFrequency = 1.0 / static_cast<double>(m_llFrequency);
}

double CQueryPerformanceTimer::GetTime()
{
    // Counter ticks since the last SetTime, converted to seconds, plus the time set then.
    return static_cast<double>(GetCurrentPerformanceCounter() - m_llStart) * m_dInvFrequency + m_dOffset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
    m_llStart = GetCurrentPerformanceCounter();
    m_dOffset = time;
}

// ---------------------------------------------------------------------------
// Local timers

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* pGlobal)
    : m_fSpeed(speed), m_dTime(startTime), m_dLastGlobal(pGlobal->GetTime()), m_pGlobal(pGlobal)
{
}

double CLocalTimer::GetTime()
{
    const double global = m_pGlobal->GetTime();
    // Each read adds the global timer's movement since the previous read times the speed: the
    // global clock moving 0.5 s at speed 2 adds 1.0 s.
    m_dTime += (global - m_dLastGlobal) * m_fSpeed;
    m_dLastGlobal = global;
    return m_dTime;
}

void CLocalTimer::SetTime(float time)
{
    m_dTime = time;
    m_dLastGlobal = m_pGlobal->GetTime();
}

void CLocalTimer::SetSpeed(float speed)
{
    // Reading first books the span since the last read at the old speed; only later spans use the
    // new one.
    GetTime();
    m_fSpeed = speed;
}

// ---------------------------------------------------------------------------
// The global timer

void EnableDebugTimer()
{
    g_nDebugTimer = 1;
}

int IsDebugTimerEnabled()
{
    return g_nDebugTimer;
}

CTimer* GetGlobalTimer()
{
    // Here the flag must equal exactly 1, while the clock readings below test for any nonzero
    // value.
    if (g_nDebugTimer == 1)
    {
        // The debug and real timers are separate objects, each made once, so switching modes later
        // returns the other one with its own time.
        static CGlobalDebugTimer* s_pDebugTimer = new CGlobalDebugTimer;
        return s_pDebugTimer;
    }
    static CTimer* s_pRealTimer = nullptr;
    if (!s_pRealTimer)
    {
        LARGE_INTEGER frequency;
        // The performance counter is preferred whenever it reports a positive frequency.
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            s_pRealTimer = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            s_pRealTimer = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return s_pRealTimer;
}

// ---------------------------------------------------------------------------
// Clock readings

void GetCurrentLocalTime(SYSTEMTIME* pTime)
{
    if (!g_nDebugTimer)
    {
        GetLocalTime(pTime);
        return;
    }
    const FILETIME ft = UInt64ToFileTime(DebugFileTime(DebugBaseDate()));
    FileTimeToSystemTime(&ft, pTime);
}

void GetCurrentSystemTime(SYSTEMTIME* pTime)
{
    if (!g_nDebugTimer)
    {
        GetSystemTime(pTime);
        return;
    }
    // In debug-timer mode, system time is the same value as local time, with no conversion to UTC.
    GetCurrentLocalTime(pTime);
}

void GetCurrentSystemTimeAsFileTime(FILETIME* pTime)
{
    if (!g_nDebugTimer)
    {
        GetSystemTimeAsFileTime(pTime);
        return;
    }
    *pTime = UInt64ToFileTime(DebugFileTime(DebugBaseDate()));
}

DWORD GetCurrentTickTime()
{
    if (g_nDebugTimer)
        return static_cast<DWORD>(DebugMilliseconds());
    return timeGetTime();
}

int64_t GetCurrentPerformanceCounter()
{
    // Milliseconds, which matches the frequency of 1000 returned below, so counter divided by
    // frequency gives seconds.
    if (g_nDebugTimer)
        return DebugMilliseconds();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t GetCurrentPerformanceFrequency()
{
    if (g_nDebugTimer)
        return 1000;
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return 0;
    return frequency.QuadPart;
}

int64_t GetCurrentCalendarTime()
{
    FILETIME ft;
    if (!g_nDebugTimer)
    {
        GetSystemTimeAsFileTime(&ft);
        // Subtracting the 1970 epoch as a FILETIME and dividing by 10^7 gives whole seconds.
        return static_cast<int64_t>((FileTimeToUInt64(ft) - UnixEpochAsFileTime) / 10000000ull);
    }
    // The base date is local time: convert it to UTC as the C library's mktime would.
    const SYSTEMTIME local = DebugBaseDate();
    SYSTEMTIME utc;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        utc = local;
    SystemTimeToFileTime(&utc, &ft);
    // The global timer's seconds are truncated before they are added: 3.9 s adds 3.
    return static_cast<int64_t>((FileTimeToUInt64(ft) - UnixEpochAsFileTime) / 10000000ull) +
           static_cast<int64_t>(GetGlobalTimer()->GetTime());
}
