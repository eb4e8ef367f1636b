// A product on the screensaver frame for the frame's tests: it draws no scene,
// keeps its settings under a key of its own ("FrameTest 3D Screensaver"),
// starts at the desktop's mode and lets a test act while it "loads".
#pragma once

#include <functional>
#include <string>

#include "D3DApplication/ScreensaverApp.h"

class CTestFrame : public CScreensaverApp
{
public:
    explicit CTestFrame(const std::string& commandLine = "") : CScreensaverApp(commandLine)
    {
        m_strName = "FrameTest";
        m_strTitle = m_strName + " 3D Screensaver";
        m_strWallpaperTitle = m_strName + " 3D Animated Wallpaper";
        m_strShortName = "frametest";
    }

    HRESULT UpdateFrame() override { return S_OK; }
    void LoadScene() override
    {
        if (m_OnLoadScene)
            m_OnLoadScene(*this);
    }
    void SetDefaultSettings() override
    {
        CScreensaverApp::SetDefaultSettings();
        m_Settings.GetValue("UseDesktopRes") = Node::Value(1);
    }
    void CheckPause() override
    {
        CScreensaverApp::CheckPause();
        if (m_OnIdle)
            m_OnIdle(*this);
    }
    void DeleteSceneObjects() override { ++m_nDeleteSceneObjects; }
    void RenderScene() override { ++m_nScenesRendered; }
    bool OnHotKey(void* pParam) override
    {
        m_HotKeysCalled.push_back(*static_cast<int*>(pParam));
        return true;
    }

    std::function<void(CTestFrame&)> m_OnLoadScene;
    // Called on every idle turn of the main loop.
    std::function<void(CTestFrame&)> m_OnIdle;
    int m_nDeleteSceneObjects = 0;
    int m_nScenesRendered = 0;
    std::vector<int> m_HotKeysCalled;

    using CScreensaverApp::AddHotKeys;
    using CScreensaverApp::CreateInstanceObjects;
    using CScreensaverApp::ReadAutorun;
    using CScreensaverApp::StartWallpaperServices;
    using CScreensaverApp::WriteAutorun;
    using CScreensaverApp::ApplyCustomFrameRateLimit;
    using CScreensaverApp::ApplyGamma;
    using CScreensaverApp::BindDeviceTuning;
    using CScreensaverApp::ApplyTextureQuality;
};
