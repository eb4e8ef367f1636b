// What the loading screen keeps between its pictures, and its rules that need
// no device: the colour of a tuning triple and the logo's rectangle.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <functional>

class TuningControl;

struct LoadingScreenState
{
    // Seconds of the loading clock (timeGetTime by default; tests set their own).
    std::function<float()> clock;
    bool bColoursRead = false;
    D3DCOLOR helpColour = 0;
    D3DCOLOR progressTextColour = 0;
    D3DCOLOR progressLineBackgroundColour = 0;
    D3DCOLOR progressLineForegroundColour = 0;
    BYTE lastPercent = 255;     // 255: no picture yet
    bool bLastDrawTimeSet = false;
    float lastDrawTime = 0.0f;
    IDirect3DTexture9* pLogo = nullptr;
    RECT logoRect = {0, 0, 0, 0};
    bool bLogoPrepared = false;
    bool bLogoMaxBottomSet = false;
    float logoMaxBottom = 0.0f;
    // The splash target received the 100 % picture.
    bool bSplashFilled = false;
};

// The ARGB word of "<group>.R", ".G", ".B" (read B, G, R; created with the
// default when missing): each channel clamped to 0..1, x 255 + 0.5, alpha 255.
D3DCOLOR ReadLoadingColour(TuningControl& tuning, const char* group, float defaultValue);

// The logo of w0 x h0 pixels on a back buffer of that size: scaled by the
// height / 1080 on a wide picture (aspect above 1) or else by the width / 1920,
// centred, and moved up so that its bottom stays at maxBottom.
RECT ComputeLogoRect(UINT w0, UINT h0, UINT backBufferWidth, UINT backBufferHeight, float aspectRatio,
                     float maxBottom);
