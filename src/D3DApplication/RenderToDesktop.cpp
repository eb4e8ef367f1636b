#include "D3DApplication/RenderToDesktop.h"

#include "Utils/WindowsHelpers.h"

namespace
{
RenderToDesktop::TOverlayRendererFactory s_OverlayRendererFactory = nullptr;
}  // namespace

void RenderToDesktop::SetOverlayRendererFactory(TOverlayRendererFactory factory)
{
    s_OverlayRendererFactory = factory;
}

RenderToDesktop::~RenderToDesktop()
{
    delete m_pOverlayRenderer;
}

HRESULT RenderToDesktop::SaveDesktop()
{
    m_bDesktopSaved = false;
    if (m_bUseBackgroundColor)
        m_SavedBackgroundColor = GetSysColor(COLOR_BACKGROUND);
    m_strSavedWallpaperStyle.clear();
    ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallpaperStyle", &m_strSavedWallpaperStyle,
                       false);
    char wallpaper[MAX_PATH + 1] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    m_strSavedWallpaper = wallpaper;
    m_bDesktopSaved = true;
    return S_OK;
}

HRESULT RenderToDesktop::Init(int width, int height)
{
    m_bReady = false;
    m_bUseBackgroundColor = true;
    DesktopRenderer* pRenderer = s_OverlayRendererFactory ? s_OverlayRendererFactory(width, height) : nullptr;
    if (!pRenderer)
        return E_NOTIMPL;
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = pRenderer;
    m_pActiveRenderer = pRenderer;
    m_bReady = true;
    return S_OK;
}

HRESULT RenderToDesktop::SetKeyColor()
{
    if (!m_pActiveRenderer || !m_bReady)
        return E_FAIL;
    m_KeyColor = KeyColor;
    HRESULT hr = m_pActiveRenderer->SetColorKey(KeyColor);
    if (hr == S_OK && m_bUseBackgroundColor)
    {
        const INT element = COLOR_BACKGROUND;
        const COLORREF color = KeyColor;
        if (!SetSysColors(1, &element, &color))
            hr = E_FAIL;
    }
    return hr;
}
