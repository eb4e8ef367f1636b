// The product's application class: the woodland screensaver on the frame.
// It names the product, keeps its defaults, loads its scene and updates it
// every frame; the frame and the application base do the rest.
#pragma once

#include <string>

#include "D3DApplication/ScreensaverApp.h"

class CTarnholm : public CScreensaverApp
{
public:
    explicit CTarnholm(const std::string& commandLine);

    // ---- Overrides, in the frame's table order -------------------------------

    // The fade-in of the first three seconds.
    HRESULT UpdateFrame() override;
    ~CTarnholm() override;
    void LoadScene() override;
    void SetDefaultSettings() override;
    void DeleteSceneObjects() override {}
    void RenderScene() override {}

    // The clear colour from the tuning values BackgroundColor.R, .G and .B.
    void SetBackgroundColour(float r, float g, float b);
};

// The whole run of the screensaver program: the application object on this
// function's stack, Create, Run, and the release of the device and window.
// The exit code of the process.
int RunScreensaverApp(HINSTANCE hInstance, const char* commandLine);
