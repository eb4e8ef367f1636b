// Ends a test program whose current test has stopped dead, after saying which
// test and where its thread stands: a hang then costs minutes instead of the
// whole time-out, and the log shows where it was.
#pragma once

#include <windows.h>

namespace TestWatchdog
{
// Follows the tests through a listener of the test framework; call after
// InitGoogleTest.
void Install();

// Waits for the test thread to end; ends the process with exit code 124
// when one test runs longer than the limit (TARNHOLM_TEST_STALL_SECONDS,
// default 480).
void WaitForTests(HANDLE hTestThread);
}  // namespace TestWatchdog
