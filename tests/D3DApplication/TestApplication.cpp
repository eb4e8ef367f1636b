/*
 * Gives the application base a test double whose hooks each append their name to m_Hooks and
 * return a result the test chose, so a test can check which hooks ran and in what order. RunFrames
 * sets a frame target and a one-minute timer, then enters Run. Each drawn frame clears to
 * m_ClearColor and reaches PostFrame, which counts it, calls m_OnFrame and closes the window at
 * the target. If the timer fires first, HandleMessage sets m_bGaveUp and closes the window
 * instead. The destructor tears down whatever window, device or monitor windows a test left
 * behind.
 */
#include "TestApplication.h"

#include "Graphics/StateManager.h"
#include "Utils/LanguageTable.h"
#include "Utils/Timer.h"

CTestApplication::CTestApplication(const char* commandLine) : CD3DApplication(commandLine)
{
    m_strWindowTitle = "Tarnholm test application";
}

namespace
{
const UINT_PTR GiveUpTimer = 0x7E57;
const UINT GiveUpAfter = 60000;
}  // namespace

CTestApplication::~CTestApplication()
{
    // A start without the window's close leaves this set for the session.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    // A test that ends early leaves the device and window to their owner, as
    // the entry point does after Run.
    if (m_pd3dDevice || m_pD3D || IsWindow(m_hWnd))
        DestroyWindowAndDevice();
    // Extra monitor windows are destroyed here only when they differ from the main window, which
    // DestroyWindowAndDevice already handled, and only when they are still valid handles, so
    // windows that are already gone are skipped.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
    {
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd && IsWindow(m_Monitors[i].hWnd))
            DestroyWindow(m_Monitors[i].hWnd);
    }
}

int CTestApplication::RunFrames(unsigned frames)
{
    m_nFramesToDraw = frames;
    SetTimer(m_hWnd, GiveUpTimer, GiveUpAfter, nullptr);
    return Run();
}

LRESULT CTestApplication::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only this timer id is taken here; every other message, including other timers, goes on to
    // the base's handler.
    if (message == WM_TIMER && wParam == GiveUpTimer)
    {
        KillTimer(hWnd, GiveUpTimer);
        m_bGaveUp = true;
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    }
    return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
}

HRESULT CTestApplication::InitApplication()
{
    m_Hooks.push_back("InitApplication");
    // Set inside the hook, so whether the start is windowed or full screen follows the test's
    // field.
    m_bWindowed = m_bWindowedAfterInit ? TRUE : FALSE;
    return m_hrInitApplication;
}

HRESULT CTestApplication::InitDeviceObjects()
{
    m_Hooks.push_back("InitDeviceObjects");
    return m_hrInitDeviceObjects;
}

HRESULT CTestApplication::ResetDevice()
{
    m_Hooks.push_back("ResetDevice");
    ++m_nResets;
    // A failed state-manager reset returns E_FAIL before the global timer is resumed; m_nResets
    // still counts the attempt.
    if (!CStateManager::Instance()->ResetDevice(m_pAdapterPresentParams))
        return E_FAIL;
    m_pGlobalTimer->Resume();
    return S_OK;
}

HRESULT CTestApplication::Render()
{
    if (FAILED(m_hrRender))
        return m_hrRender;
    m_pd3dDevice->BeginScene();
    // The depth buffer is cleared only when the device was given an automatic depth-stencil, since
    // Direct3D rejects a Z clear on a device without one.
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | (m_d3dpp.EnableAutoDepthStencil ? D3DCLEAR_ZBUFFER : 0),
                        m_ClearColor, 1.0f, 0);
    m_pd3dDevice->EndScene();
    return S_OK;
}

void CTestApplication::PostFrame()
{
    ++m_nFramesDrawn;
    if (m_OnFrame)
        m_OnFrame(*this);
    // With a target of 0 the window never closes here; the equality test posts WM_CLOSE once, on
    // exactly the target frame.
    if (m_nFramesToDraw && m_nFramesDrawn == m_nFramesToDraw)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

HRESULT CTestApplication::ReleaseDeviceObjects()
{
    m_Hooks.push_back("ReleaseDeviceObjects");
    return S_OK;
}

HRESULT CTestApplication::DestroyDeviceObjects()
{
    m_Hooks.push_back("DestroyDeviceObjects");
    return S_OK;
}

HRESULT CTestApplication::FinalCleanup()
{
    m_Hooks.push_back("FinalCleanup");
    return S_OK;
}

std::string CTestApplication::Translate(const std::string& text)
{
    return ::Translate(text);
}

void CTestApplication::OnMonitorPowerChanged(bool on)
{
    m_Hooks.push_back(on ? "MonitorOn" : "MonitorOff");
    if (m_OnMonitorPower)
        m_OnMonitorPower(*this, on);
}
