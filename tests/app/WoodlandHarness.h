// The product on a real device as the program runs it: a CTarnholm whose
// device is a counting proxy over the given one, set up through the frame's
// own device set-up (which loads the woodland from the resources), drawn
// through the frame's Render into a 1280x720 target and read back before it
// would be presented. The tests and the benchmark share it.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tarnholm.h"
#include "TestSupport/D3DCountingDevice.h"

class Camera;

// The product with the frame's members a test needs to reach.
class CHarnessTarnholm : public CTarnholm
{
public:
    CHarnessTarnholm() : CTarnholm("") {}

    // The overlay values the first Render reads: read them again.
    void ForgetOverlayValues() { m_bOverlayTuningRead = false; }

    // With it cleared the load's loading screen counts its steps and draws
    // nothing.
    bool m_bDrawLoadingScreen = true;
    // Seconds spent in the loading screen's calls.
    double m_dLoadingScreenSeconds = 0.0;
    void DrawLoadingScreen(unsigned step) override
    {
        LARGE_INTEGER start, end, frequency;
        QueryPerformanceCounter(&start);
        if (m_bDrawLoadingScreen)
            CTarnholm::DrawLoadingScreen(step);
        else
            m_nLoadingProgress += step;
        QueryPerformanceCounter(&end);
        QueryPerformanceFrequency(&frequency);
        m_dLoadingScreenSeconds += static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    }
};

class CWoodlandHarness
{
public:
    static constexpr UINT Width = 1280;
    static constexpr UINT Height = 720;
    // The grass's wind: with all of these at 0 the grass holds still.
    static const char* const GrassWindKeys[7];

    struct TPixels
    {
        UINT width = 0;
        UINT height = 0;
        std::vector<uint32_t> data;  // row by row, alpha cleared
        uint32_t At(UINT x, UINT y) const { return data[y * width + x]; }
    };

    CWoodlandHarness() = default;
    ~CWoodlandHarness() { Destroy(); }
    CWoodlandHarness(const CWoodlandHarness&) = delete;
    CWoodlandHarness& operator=(const CWoodlandHarness&) = delete;

    // Builds the product over the device with the tuning text of the
    // resources and the graphics quality, and runs the frame's device
    // set-up. False (with the reason on stderr) when the target cannot be made.
    struct TLoad
    {
        // The frame's window is the device's while the woodland loads, as in
        // the program: the loading screen lays itself out on its client area
        // (with none it draws at the origin) and the sounds start on it.
        bool bOnDeviceWindow = false;
        // Cleared: the loading screen counts its steps and draws nothing.
        bool bDrawLoadingScreen = true;
    };
    bool Create(IDirect3DDevice9* pDevice, int graphicsQuality, const TLoad& load);
    bool Create(IDirect3DDevice9* pDevice, int graphicsQuality) { return Create(pDevice, graphicsQuality, TLoad()); }
    // The frame's release, then the application object; the render target
    // and the proxy go, the device is the caller's again.
    void Destroy();

    // One frame through the frame's Render into the target, covered by the
    // device layer's black quad while the tour fades; read back when pPixels
    // is given.
    bool DrawFrame(TPixels* pPixels = nullptr);

    // Makes the scene camera of the name current, the tour holding it fully
    // faded in (null when there is none).
    Camera* UseCamera(const std::string& name);
    // A world point's pixel through the current camera; false when it lies
    // off the target or behind the eye.
    bool Project(const float (&point)[3], UINT* pX, UINT* pY) const;

    CHarnessTarnholm& App() { return *m_pApp; }
    CD3DCountingDevice* GetCountingDevice() const { return m_pCounting; }
    IDirect3DDevice9* GetRealDevice() const { return m_pDevice; }

    // Every pixel of a frame equals the colour (alpha ignored): count.
    static size_t CountColour(const TPixels& pixels, D3DCOLOR colour);
    // The target as it is now.
    bool ReadTarget(TPixels* pPixels);

private:

    IDirect3DDevice9* m_pDevice = nullptr;
    CD3DCountingDevice* m_pCounting = nullptr;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DSurface9* m_pOldTarget = nullptr;
    IDirect3DSurface9* m_pOldDepth = nullptr;
    IDirect3DSurface9* m_pReadBack = nullptr;
    std::unique_ptr<CHarnessTarnholm> m_pApp;
};

// Writes render target 0 of the device as screenshots\<name>.png in the
// working folder.
void SaveDeviceTarget(IDirect3DDevice9* pDevice, const std::string& name);
