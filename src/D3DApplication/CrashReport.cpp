#include "D3DApplication/CrashReport.h"

#include "D3DApplication/ScreensaverApp.h"
#include "Utils/Log.h"

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* /*pException*/)
{
    CScreensaverApp::OnCrash();
    return EXCEPTION_EXECUTE_HANDLER;
}

void ShowCrashReportDialog(const char* /*logPath*/, const char* /*dumpPath*/)
{
    ExitProcess(1);
}

void CScreensaverApp::OnCrash()
{
    // Lines held back by a line limit reach the file before the end.
    g_Log.SetLineLimit(-1);
    ExitProcess(1);
}

void CScreensaverApp::StoreErrorReportTime() {}
