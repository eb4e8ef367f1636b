/*
 * Tests the timers. A CLocalTimer runs from a parent timer at its own speed and starting time, and
 * CAdjustableLocalTimer adds AddTime. CGlobalRealTimer advances only on Update and reads a raw
 * clock given as its template argument. In debug-timer mode the global timer steps a fixed amount
 * per Update, and the process's other clocks and time queries follow it.
 */
#include <windows.h>

#include "TestSupport/GTest.h"
#include "Utils/Timer.h"

namespace
{
// A timer whose time and frame length the test sets by hand.
class CManualTimer : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    double GetFrameTime() override { return m_dFrame; }
    double GetAverageFrameTime() override { return m_dFrame; }
    double m_dTime = 0.0;
    double m_dFrame = 0.0;
};

// A raw clock for the global timer, moved by hand.
struct CManualRawClock
{
    // Static, so whatever clock object the timer holds reads the value the test sets.
    static double s_dNow;
    double GetTime() { return s_dNow; }
};
double CManualRawClock::s_dNow = 0.0;

// Puts the process back in real-timer mode when a debug-timer test ends.
struct CDebugTimerScope
{
    CDebugTimerScope() { EnableDebugTimer(); }
    // Only the mode is reset; a step changed with SetSpeed stays, which is why the wrap test sets
    // the step back itself.
    ~CDebugTimerScope() { g_nDebugTimer = 0; }
};
}  // namespace

TEST(Timer, LocalTimerFollowsAtItsOwnSpeed)
{
    CManualTimer global;
    global.m_dTime = 10.0;
    CLocalTimer local(2.0f, 1.0f, &global);
    // Local time starts at the second constructor argument, 1, whatever the global time is. Then
    // 1.5 global seconds at speed 2 give 1 + 3 = 4.
    EXPECT_DOUBLE_EQ(local.GetTime(), 1.0);

    global.m_dTime += 1.5;
    EXPECT_DOUBLE_EQ(local.GetTime(), 4.0);

    local.SetSpeed(0.0f);
    global.m_dTime += 10.0;
    EXPECT_DOUBLE_EQ(local.GetTime(), 4.0);

    global.m_dFrame = 0.04;
    local.SetSpeed(0.5f);
    // Frame time is scaled too: 0.04 × 0.5 = 0.02. After SetTime(7), 2 global seconds at speed 0.5
    // give 8.
    EXPECT_DOUBLE_EQ(local.GetFrameTime(), 0.02);
    local.SetTime(7.0f);
    global.m_dTime += 2.0;
    EXPECT_DOUBLE_EQ(local.GetTime(), 8.0);
}

TEST(Timer, AdjustableLocalTimerChangesSpeedBackToTheLastRead)
{
    CManualTimer global;
    CAdjustableLocalTimer timer(&global);
    global.m_dTime = 2.0;
    timer.SetSpeed(3.0f);  // not brought up to date: the 2 s count at speed 3
    EXPECT_DOUBLE_EQ(timer.GetTime(), 6.0);
    timer.AddTime(1.5f);
    // AddTime is not scaled by the speed: 6 + 1.5 = 7.5.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 7.5);
    global.m_dFrame = 0.1;
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 0.0);
}

TEST(Timer, GlobalTimerStepsPausesAndAverages)
{
    CManualRawClock::s_dNow = 100.0;
    CGlobalRealTimer<CManualRawClock> timer;
    timer.SetTime(0.0f);
    // SetTime(0) takes the raw 100 s as its start, and before any Update the average frame time is
    // 0.
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);

    CManualRawClock::s_dNow = 100.5;
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 0.5);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.5);

    timer.Pause();
    EXPECT_EQ(timer.GetFrameTime(), 0.0);
    CManualRawClock::s_dNow = 105.5;  // five seconds paused
    timer.Update();
    // While paused, the five raw seconds are skipped; after Resume, only the 0.25 s since the last
    // Update counts.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.5);
    timer.Resume();
    CManualRawClock::s_dNow = 105.75;
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 0.25);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.75);

    timer.SetSpeed(2.0f);
    CManualRawClock::s_dNow = 106.75;
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 2.0);
    // At speed 2, one raw second becomes a 2 s step: 0.75 + 2 = 2.75.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.75);
}

TEST(Timer, RealGlobalTimerMovesOnlyOnUpdate)
{
    CTimer* global = GetGlobalTimer();
    ASSERT_EQ(global, GetGlobalTimer());
    global->SetTime(0.0f);
    Sleep(20);
    // The sleep does not show until Update, and since the time started at 0, the time after one
    // Update equals that step.
    EXPECT_EQ(global->GetTime(), 0.0);
    global->Update();
    // Whatever the machine's load made of the sleep: time moved by the step.
    EXPECT_GT(global->GetTime(), 0.0);
    EXPECT_EQ(global->GetTime(), global->GetFrameTime());
}

TEST(Timer, DebugTimerStepsAndDrivesEveryClock)
{
    CDebugTimerScope debug;
    CTimer* timer = GetGlobalTimer();
    ASSERT_NE(timer, nullptr);
    timer->SetTime(0.0f);
    CMultimediaTimer multimedia;
    CQueryPerformanceTimer performance;
    for (int i = 0; i < 3; ++i)
        timer->Update();
    // Each debug Update steps 0.01 s, so three give 0.03. The multimedia and performance clocks
    // follow within about a millisecond, and after SetTime(90) the tick count reads 90000.
    EXPECT_NEAR(timer->GetTime(), 0.03, 1e-6);
    EXPECT_NEAR(timer->GetFrameTime(), 0.01, 1e-6);
    EXPECT_NEAR(multimedia.GetTime(), 0.03, 0.0011);
    EXPECT_NEAR(performance.GetTime(), 0.03, 0.0011);

    timer->SetTime(90.0f);
    SYSTEMTIME local;
    GetCurrentLocalTime(&local);
    EXPECT_EQ(local.wYear, 2022);
    EXPECT_EQ(local.wMonth, 8);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 36);
    EXPECT_EQ(local.wSecond, 55);
    EXPECT_EQ(local.wDayOfWeek, 1);
    EXPECT_EQ(GetCurrentTickTime(), 90000u);
    EXPECT_EQ(GetCurrentPerformanceFrequency(), 1000);
}

TEST(Timer, MultimediaClockCountsAcrossTheWrap)
{
    CDebugTimerScope debug;
    CTimer* timer = GetGlobalTimer();
    // Just before the 32-bit millisecond clock wraps (2^32 ms = 4294967.296 s).
    timer->SetTime(4294967.0f);
    CMultimediaTimer clock;
    timer->SetSpeed(0.5f);  // the debug timer's step
    timer->Update();
    EXPECT_NEAR(clock.GetTime(), 0.5, 0.0011);
    // Puts the debug step back to 0.01 s, which the other debug-timer test expects.
    timer->SetSpeed(0.01f);
}
