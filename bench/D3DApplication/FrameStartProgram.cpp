// A program on the screensaver frame without a scene, for the frame's
// figures; it starts as the screensaver program does (the frame's Create
// with its log, settings and display set-up). Argument: the mode.
//   frame-first              ends once the first frame is presented
//   frame-paced --out=<file> draws paced frames for 10 s after the first,
//                            then writes what it measured (PacedRun.h)
#include <windows.h>

#include <string>

#include "D3DApplication/ScreensaverApp.h"
#include "PacedRun.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"

namespace
{
const double PacedSeconds = 10.0;

class CBenchFrame : public CScreensaverApp
{
public:
    CBenchFrame(const std::string& commandLine, bool bPaced)
        : CScreensaverApp(commandLine), m_bPaced(bPaced), m_Paced(PacedSeconds)
    {
        m_strName = "FrameBench";
        m_strTitle = m_strName + " 3D Screensaver";
        m_strShortName = "framebench";
    }

    HRESULT UpdateFrame() override
    {
        m_Paced.OnUpdate();
        return S_OK;
    }
    void LoadScene() override {}
    void DeleteSceneObjects() override {}
    void RenderScene() override {}
    void PostFrame() override { m_Paced.OnFrameDrawn(); }
    bool IsFrameDue() override
    {
        const bool bDue = CScreensaverApp::IsFrameDue();
        if (bDue)
            m_Paced.OnPresentDue();
        return bDue;
    }
    void CheckPause() override
    {
        const bool bDone = m_Paced.OnIdle();
        // The turn after the first present ends the start; the paced run ends after its span.
        if (m_bPaced ? bDone : (m_dwFrameCount > 0 && m_bPresentedLastTurn))
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

    bool m_bPaced;
    CPacedRun m_Paced;
};
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    const std::string commandLine = commandLineText ? commandLineText : "";
    const bool bPaced = commandLine.compare(0, 11, "frame-paced") == 0;
    int result = 4;
    {
        CBenchFrame frame(commandLine, bPaced);
        if (SUCCEEDED(frame.Create(hInstance)))
            result = frame.Run();
        frame.DestroyWindowAndDevice();
        if (bPaced && !frame.m_Paced.Write(GetSwitchValue(commandLine, "out"), frame.m_fFrameRateLimit))
            result = 5;
    }
    g_Log.SetLineLimit(-1);
    return result;
}
