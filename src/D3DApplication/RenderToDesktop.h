// The desktop presentation of the wallpaper mode without desktop composition:
// the application base copies every frame into system memory and hands the
// pixels to the active desktop renderer, which shows them behind the desktop
// icons (a DirectDraw overlay keyed on the desktop's background colour).
//
// The renderers themselves belong to the screensaver frame. Here stands what
// the application base calls; the overlay renderer is made by the factory
// that the frame installs, and without one Init fails.
#pragma once

#include <windows.h>

#include <string>

class DesktopRenderer
{
public:
    virtual ~DesktopRenderer() = default;

    // pBits: width x height 32-bit pixels, row after row without gaps, blue in
    // the lowest byte. With the shader conversion on, Y is in the red byte,
    // U in the blue byte and V in the green byte.
    virtual HRESULT Draw(const void* pBits) = 0;
    virtual HRESULT SetColorKey(COLORREF key) { (void)key; return S_OK; }
    virtual bool IsReady() { return m_bReady; }
    virtual void SetShaderConverted(bool bConverted) { m_bShaderConverted = bConverted; }

    bool m_bReady = false;
    bool m_bShaderConverted = false;
};

class RenderToDesktop
{
public:
    // Makes the overlay renderer for a frame size; null when it cannot.
    typedef DesktopRenderer* (*TOverlayRendererFactory)(int width, int height);
    static void SetOverlayRendererFactory(TOverlayRendererFactory factory);

    // The key colour reads the same as a COLORREF and as an X8R8G8B8 pixel.
    static constexpr COLORREF KeyColor = 0x100010;

    RenderToDesktop() = default;
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    // Remembers the desktop wallpaper, its style and the background colour.
    HRESULT SaveDesktop();
    // Makes the overlay renderer for the frame size; on success it becomes
    // the active renderer. Logs nothing.
    HRESULT Init(int width, int height);
    // Gives the active renderer the key colour and puts it on the desktop background.
    HRESULT SetKeyColor();

    bool m_bReady = false;
    DesktopRenderer* m_pActiveRenderer = nullptr;
    DesktopRenderer* m_pOverlayRenderer = nullptr;  // owned
    bool m_bDesktopSaved = false;
    COLORREF m_SavedBackgroundColor = 0;
    std::string m_strSavedWallpaper;
    std::string m_strSavedWallpaperStyle;
    COLORREF m_KeyColor = 0;
    bool m_bUseBackgroundColor = false;
};
