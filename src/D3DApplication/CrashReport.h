// The crash road: the unhandled-exception filter and the report of a crash.
// A crashed or fatally failed program ends with exit code 1; no report
// dialog is offered.
#pragma once

#include <windows.h>

// Ends the process through the crash hook.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pException);

// The "/SHOWEXCEPTION" copy: offers the log and the dump of the crashed copy
// for a report, then ends the process (exit code 1).
void ShowCrashReportDialog(const char* logPath, const char* dumpPath);
