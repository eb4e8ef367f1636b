// An application derived from the application base, as the screensaver frame
// and the product derive from it: it clears every frame to one colour,
// records which hooks ran, and lets a test act at chosen frames.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"

class CTestApplication : public CD3DApplication
{
public:
    explicit CTestApplication(const char* commandLine = "");
    ~CTestApplication() override;

    // Makes the application as the entry point would, on this module.
    HRESULT CreateHere() { return Create(GetModuleHandleA(nullptr)); }
    // Runs the loop until the window closes; after `frames` drawn frames it
    // closes the window itself (0: never). A run that is still going after a
    // minute is given up: the window closes and m_bGaveUp tells.
    int RunFrames(unsigned frames);
    bool m_bGaveUp = false;

    D3DCOLOR m_ClearColor = D3DCOLOR_XRGB(0x20, 0x80, 0xC0);
    HRESULT m_hrInitApplication = S_OK;
    HRESULT m_hrInitDeviceObjects = S_OK;
    HRESULT m_hrRender = S_OK;
    bool m_bWindowedAfterInit = true;     // what InitApplication chooses
    unsigned m_nFramesToDraw = 0;
    unsigned m_nFramesDrawn = 0;
    unsigned m_nResets = 0;
    std::vector<std::string> m_Hooks;     // hook names in the order they ran
    // Called after every drawn frame (before it is presented).
    std::function<void(CTestApplication&)> m_OnFrame;
    std::function<void(CTestApplication&, bool)> m_OnMonitorPower;

    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    HRESULT InitApplication() override;
    HRESULT InitDeviceObjects() override;
    HRESULT ResetDevice() override;
    HRESULT Render() override;
    void PostFrame() override;
    HRESULT ReleaseDeviceObjects() override;
    HRESULT DestroyDeviceObjects() override;
    HRESULT FinalCleanup() override;
    std::string Translate(const std::string& text) override;
    void OnMonitorPowerChanged(bool on) override;
    std::string GetName() override { return "TarnholmTest"; }

    // Public for tests: the steps of Create and of the loop.
    using CD3DApplication::MeasureIdleTime;
    using CD3DApplication::ReleaseDevice;
    using CD3DApplication::RunMonitorPowerOffCountdown;
    using CD3DApplication::RunSleepCountdown;
    using CD3DApplication::SetUpPowerManagement;
};
