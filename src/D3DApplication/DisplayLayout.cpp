/*
 * Derives the frame's letterbox or pillarbox from the viewport and the monitor's physical aspect,
 * then decides from the settings whether widescreen emulation is on. The target aspect is 1.6, or
 * 32:9 when the viewport is wider than that. The picture's height or width shrinks so the target,
 * corrected by the pixel aspect k, fits inside the viewport, centred.
 */
#include "D3DApplication/DisplayLayout.h"

#include "Utils/SettingsNode.h"

namespace
{
const float NormalWidescreenAspect = 1.6f;
const float SuperWideAspect = 32.0f / 9.0f;
// Desktops narrower than this count as 4:3 or 5:4 monitors.
const float NarrowDesktopAspect = 1.59f;
const int MonitorAspect4To3 = 1;
const int MonitorAspectOfDesktop = 4;
}  // namespace

DisplayLayout ComputeDisplayLayout(const D3DVIEWPORT9& viewport, float monitorAspect, Node& settings,
                                   float desktopAspect, bool bWallpaperMode)
{
    DisplayLayout layout;
    layout.bSuperWide = false;
    layout.fWidescreenAspect = NormalWidescreenAspect;
    layout.fullViewport = viewport;
    layout.widescreenViewport = viewport;

    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    // An empty viewport skips this and leaves both viewports as given, which avoids dividing by
    // zero.
    if (viewport.Width > 0 && viewport.Height > 0)
    {
        const float r = width / height;
        if (r > SuperWideAspect)
        {
            layout.fWidescreenAspect = SuperWideAspect;
            layout.bSuperWide = true;
        }
        // The monitor's physical aspect over the viewport's pixel aspect.
        const float k = monitorAspect * height / width;
        // r x k is the monitor's own aspect: on square pixels (k = 1) it is r.
        if (layout.fWidescreenAspect > r * k)
        {
            // Example: 1024x768 with monitorAspect 4/3 gives r = 1.333 and k = 1; 1.6 > 1.333, so
            // h = 1024 / 1.6 = 640 and Y = (768 - 640) / 2 = 64.
            DWORD h = static_cast<DWORD>(width / layout.fWidescreenAspect * k);
            h = h < viewport.Height ? h : viewport.Height;
            layout.widescreenViewport.Height = h;
            layout.widescreenViewport.Y = static_cast<DWORD>((height - static_cast<float>(h)) * 0.5f);
        }
        else
        {
            // Example: 1920x1080 with monitorAspect 16/9 gives k = 1; 1.6 < 1.778, so w = 1080 x
            // 1.6 = 1728 and X = 96.
            DWORD w = static_cast<DWORD>(height * layout.fWidescreenAspect / k);
            w = w < viewport.Width ? w : viewport.Width;
            layout.widescreenViewport.Width = w;
            layout.widescreenViewport.X = static_cast<DWORD>((width - static_cast<float>(w)) * 0.5f);
        }
    }

    layout.bWidescreen = false;
    // Wallpaper mode never emulates. Otherwise code 0 or 1 always turns emulation on, and code 4
    // turns it on only for desktops narrower than 1.59.
    if (!bWallpaperMode && settings.GetValue("WidescreenMode").GetInt() != 0)
    {
        const int code = settings.GetValue("MonitorAspectRatio").GetInt();
        if (code == 0 || code == MonitorAspect4To3)
            layout.bWidescreen = true;
        if (code == MonitorAspectOfDesktop && desktopAspect < NarrowDesktopAspect)
            layout.bWidescreen = true;
    }

    layout.fAspectRatio = (layout.bWidescreen || layout.bSuperWide) ? layout.fWidescreenAspect : monitorAspect;
    layout.bWideMonitor = monitorAspect > NormalWidescreenAspect;
    return layout;
}
