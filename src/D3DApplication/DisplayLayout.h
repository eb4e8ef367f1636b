// The frame's picture geometry: the letterboxed (or pillarboxed) viewport of
// the widescreen emulation and of very wide screens, whether the emulation
// is on, and the aspect ratio the scene is drawn for. Pure: the device's
// viewport and the settings in, the layout out.
#pragma once

#include <d3d9.h>

class Node;

struct DisplayLayout
{
    bool bSuperWide;                   // wider than 32:9: letterboxed to 32:9
    float fWidescreenAspect;           // aspect of the letterboxed picture
    bool bWidescreen;                  // widescreen emulation on
    float fAspectRatio;                // what the scene is drawn for
    bool bWideMonitor;                 // wider than 1.6: no emulation key
    D3DVIEWPORT9 fullViewport;         // the device's
    D3DVIEWPORT9 widescreenViewport;   // inside fullViewport
};

// viewport: the device's; monitorAspect: the monitor's physical aspect ratio
// (from MonitorAspectRatio); settings: WidescreenMode and MonitorAspectRatio
// are read; desktopAspect: width / height of the current adapter's desktop.
// The letterbox is chosen by the monitor's aspect ratio and sized in pixels
// through the pixel aspect, so on non-square pixels it still lies inside the
// viewport.
DisplayLayout ComputeDisplayLayout(const D3DVIEWPORT9& viewport, float monitorAspect, Node& settings,
                                   float desktopAspect, bool bWallpaperMode);
