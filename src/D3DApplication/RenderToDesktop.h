// The desktop presentation of the wallpaper mode without desktop composition:
// the application base copies every frame into system memory and hands the
// pixels to the active desktop renderer, which shows them behind the desktop
// icons (a DirectDraw overlay keyed on the desktop's background colour).
//
// RenderToDesktop saves the user's desktop, puts a bitmap of the key colour
// on it and restores it; OverlayRenderer shows the frames in a DirectDraw
// overlay that the key colour lets through.
#pragma once

#include <windows.h>

#include <ddraw.h>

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

// Packs rows of 32-bit pixels (blue lowest) into 4:2:2 YUV, one 32-bit group
// per pixel pair (an odd last column is dropped): U Y0 V Y1 with bUYVY, else
// Y0 U Y1 V. Integer BT.601 arithmetic, or with bShaderConverted the pixels
// already hold Y in red, U in blue and V in green and only chroma is averaged.
// Destination rows lie pitch bytes apart. Every instruction set gives the same bytes.
enum class PackingInstructions
{
    SSE2,   // every x86-64 processor
    SSSE3,  // byte shuffles, where the processor has them
};
bool HasPackingInstructions(PackingInstructions instructions);
PackingInstructions GetBestPackingInstructions();
void PackYuvRows(const BYTE* pPixels, int width, int height, BYTE* pDestination, int pitch, bool bShaderConverted,
                 bool bUYVY, PackingInstructions instructions = GetBestPackingInstructions());

// The frames in an overlay surface keyed on the desktop's background colour.
class OverlayRenderer : public DesktopRenderer
{
public:
    OverlayRenderer() = default;
    ~OverlayRenderer() override;
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // DirectDraw, the primary surface and an overlay flip chain ("UYVY",
    // else "YUY2") of the frame size. Every failure logs its line.
    HRESULT Init(int width, int height);
    HRESULT Draw(const void* pBits) override;
    // Shows the overlay over the whole screen where the desktop has the key colour.
    HRESULT SetColorKey(COLORREF key) override;
    // Releases the DirectDraw objects.
    void Release();

    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nFullScreenWidth = 0;
    int m_nFullScreenHeight = 0;
    bool m_bOverlayCap = false;
    bool m_bOverlayStretchCap = false;
    bool m_bSrcColorKeyCap = false;
    bool m_bDestColorKeyCap = false;
    DWORD m_dwAlignBoundarySrc = 0;
    DWORD m_dwAlignSizeSrc = 0;
    DWORD m_dwAlignBoundaryDest = 0;
    DWORD m_dwAlignSizeDest = 0;
    float m_fMinOverlayStretch = 0.0f;
    float m_fMaxOverlayStretch = 0.0f;
    DDPIXELFORMAT m_OverlayFormat = {};
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    float m_fOne = 1.0f;
    COLORREF m_KeyColor = 0;

protected:
    // The device's capabilities (DirectDraw's GetCaps).
    virtual HRESULT GetOverlayCaps(DDCAPS* pCaps);

private:
    HRESULT CreateOverlay();
};

class RenderToDesktop
{
public:
    // The tests' seam: makes a ready renderer for a frame size, or null.
    // Without one Init sets up an OverlayRenderer.
    typedef DesktopRenderer* (*TOverlayRendererFactory)(int width, int height);
    static void SetOverlayRendererFactory(TOverlayRendererFactory factory);

    // The key colour reads the same as a COLORREF and as an X8R8G8B8 pixel.
    static constexpr COLORREF KeyColor = 0x100010;

    // The background bitmap is "Background.bmp" in the program's folder.
    RenderToDesktop();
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
    // Style "2" (stretched) and the key-coloured background bitmap as the
    // desktop wallpaper.
    HRESULT ShowBackgroundBitmap();
    // Puts back what SaveDesktop found, except what the user changed since:
    // a style other than "2", a wallpaper other than the bitmap, a colour
    // other than the key colour stay.
    HRESULT RestoreDesktop();
    // Releases the renderers' drawing resources and forgets them.
    void Release();

    bool m_bReady = false;
    DesktopRenderer* m_pActiveRenderer = nullptr;
    DesktopRenderer* m_pOverlayRenderer = nullptr;  // owned
    // The GDI renderer's slot: nothing makes one.
    DesktopRenderer* m_pGDIRenderer = nullptr;
    bool m_bDesktopSaved = false;
    COLORREF m_SavedBackgroundColor = 0;
    std::string m_strSavedWallpaper;
    std::string m_strBackgroundBitmapPath;
    std::string m_strSavedWallpaperStyle;
    COLORREF m_KeyColor = 0;
    bool m_bUseBackgroundColor = false;
};
