#include "Tarnholm.h"

#include <cmath>

#include "Utils/TuningControl.h"

namespace
{
// Seconds of the fade-in after the start.
const double FadeInSeconds = 3.0;
const float Pi = 3.14159265f;

// A tuning colour channel as a byte: x 255 in single precision, truncated,
// the low eight bits kept (no clamping).
DWORD ChannelByte(float channel)
{
    return static_cast<DWORD>(static_cast<int>(channel * 255.0f)) & 0xFF;
}
}  // namespace

CTarnholm::CTarnholm(const std::string& commandLine) : CScreensaverApp(commandLine)
{
    m_strName = "Tarnholm";
    m_strTitle = m_strName + " 3D Screensaver";
    m_strWallpaperTitle = m_strName + " 3D Animated Wallpaper";
    m_strShortName = "tarnholm";
    m_strVersion = "1.0";
}

CTarnholm::~CTarnholm() = default;

HRESULT CTarnholm::UpdateFrame()
{
    const double t = m_FrameClock.GetTime();
    if (t < FadeInSeconds)
    {
        const float k = static_cast<float>(t / FadeInSeconds);
        m_fFade = sinf(k * Pi * 0.5f);
    }
    return S_OK;
}

void CTarnholm::SetDefaultSettings()
{
    CScreensaverApp::SetDefaultSettings();
    // Without a stored mode the desktop's: mode 0 would be the smallest.
    m_Settings.GetValue("UseDesktopRes") = Node::Value(1);
}

void CTarnholm::LoadScene()
{
    m_Tuning.AddCallback3("BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B",
                          [this](float r, float g, float b) { SetBackgroundColour(r, g, b); });
}

void CTarnholm::SetBackgroundColour(float r, float g, float b)
{
    m_BackgroundColour = D3DCOLOR_ARGB(255, ChannelByte(r), ChannelByte(g), ChannelByte(b));
}
