// A product on the screensaver frame that crashes on demand, for the crash
// road's tests. It reads the test listener's SMTP port from its environment
// (its "/SHOWEXCEPTION" copy inherits it) and sends its report there.
//   --crash=access   writes through a null pointer on the first idle turn
//   --crash=throw    throws a C++ exception nobody catches on that turn
//   --crash=fatal    fails its start in the device layer's Create
//   /SHOWEXCEPTION   (from the crashed copy) offers the report
#include <windows.h>

#include <stdexcept>
#include <string>

#include "D3DApplication/CrashReport.h"
#include "TestFrame.h"
#include "Utils/Log.h"
#include "Utils/SanitizerStack.h"

namespace
{
class CCrashingFrame : public CTestFrame
{
public:
    explicit CCrashingFrame(const std::string& commandLine) : CTestFrame(commandLine) {}
    HRESULT InitApplication() override
    {
        const HRESULT hr = CTestFrame::InitApplication();
        return m_bFailStart ? E_FAIL : hr;
    }
    bool m_bFailStart = false;
};

// Read at run time: a constant null the compiler would turn into a trap.
volatile INT_PTR s_NullAddress = 0;

// The access fault itself. The sanitizer build's checks would stop the
// program at the null store before the fault reached the crash road.
#if defined(__GNUC__)
__attribute__((no_sanitize("undefined", "address")))
#endif
void StoreThroughNull()
{
    *reinterpret_cast<volatile int*>(s_NullAddress) = 1;
}

void PointMailAtListener()
{
    char port[32] = {};
    if (GetEnvironmentVariableA("TARNHOLM_SMTP_PORT", port, sizeof(port)) && port[0])
        SetCrashReportMailUrl(std::string("smtp://127.0.0.1:") + port);
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    AnnounceThreadStackToSanitizer();
    PointMailAtListener();
    const std::string commandLine = commandLineText ? commandLineText : "";
    int result = 0;
    {
        CCrashingFrame frame(commandLine);
        frame.m_dwWindowWidth = 320;
        frame.m_dwWindowHeight = 240;
        *frame.m_Tuning.GetValuePtr("Windowed") = 1.0f;
        frame.m_bFailStart = commandLine.find("--crash=fatal") != std::string::npos;
        const bool bAccess = commandLine.find("--crash=access") != std::string::npos;
        const bool bThrow = commandLine.find("--crash=throw") != std::string::npos;
        frame.m_OnIdle = [bAccess, bThrow](CTestFrame&) {
            CLog::Printf(&g_Log, "Crashing now\n");
            if (bAccess)
                StoreThroughNull();
            if (bThrow)
                throw std::runtime_error("nobody catches this");
        };
        if (SUCCEEDED(frame.Create(hInstance)))
            result = frame.Run();
        frame.DestroyWindowAndDevice();
    }
    g_Log.SetLineLimit(-1);
    return result;
}
