// The loading screen: the logo centred on black, "Loading... NN%", a thin
// progress bar and, outside the wallpaper, the hot-key list. Drawn from the
// loaders' progress reports on the window thread, at most one picture per
// 50 ms and per new percentage; the 100 % picture goes into the splash target
// that the device layer fades out over the first frames.
#include "D3DApplication/LoadingScreen.h"

#include <d3dx9.h>
#include <mmsystem.h>

#include "D3DApplication/ScreensaverApp.h"
#include "Graphics/DXError.h"
#include "Graphics/DXUtil.h"
#include "Graphics/ImageSize.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/StateManager.h"
#include "Utils/FormatString.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "Utils/Win32File.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Design units of the loading screen: an 800 x 600 window.
const float DesignWidth = 800.0f;
const float DesignHeight = 600.0f;
// The logo's bottom limit in design units. DrawLoadingScreen scales it to the window on its first
// call; a 1200-high window gives 900.
const float LogoBottomLine = 450.0f;
// Seconds between pictures; the 100 % picture ignores it.
const float MinPictureSpacing = 0.05f;
// Resource id of the built-in logo, looked up as RT_RCDATA.
const unsigned LogoResource = 104;
// Any real logo is far smaller; a larger picture is refused before it is loaded.
const uint32_t MaxLogoSide = 4096;
// Passed to ReadAll as the size limit for logo.jpg.
const int64_t MaxLogoFileSize = 16 * 1024 * 1024;

// Maps 0..1 to a byte with rounding: 0.549 gives 140 and 0.431 gives 110. NaN and values at or
// below 0 give 0; values at or above 1 give 255.
unsigned ChannelByte(float value)
{
    if (value >= 1.0f)
        return 255;
    if (!(value > 0.0f))
        return 0;
    return static_cast<unsigned>(value * 255.0f + 0.5f);
}

struct CBarVertex
{
    // Laid out to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, set before drawing: a screen-space
    // position, rhw and a colour.
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(CBarVertex) == 20, "pre-transformed coloured vertices are 20 bytes");

void DrawBarQuad(IDirect3DDevice9* pDevice, float x0, float y0, float x1, float y1, D3DCOLOR colour)
{
    const CBarVertex vertices[4] = {
        {x0, y0, 0.0f, 1.0f, colour},
        {x1, y0, 0.0f, 1.0f, colour},
        {x1, y1, 0.0f, 1.0f, colour},
        {x0, y1, 0.0f, 1.0f, colour},
    };
    // Two triangles, 0-1-2 and 0-2-3, cover the rectangle from (x0, y0) to (x1, y1).
    static const WORD s_Indices[6] = {0, 1, 2, 0, 2, 3};
    pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, s_Indices, D3DFMT_INDEX16, vertices,
                                    sizeof(CBarVertex));
}

// "Loading... %.1i%%" of the language table with the number put in; any
// other "%" of the text stays as it is.
std::string FormatLoadingText(const std::string& pattern, unsigned percent)
{
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        // compare stops at the end of the string, so a lone trailing "%" is simply copied. For
        // example, "Loading... %.1i%%" with 42 gives "Loading... 42%".
        if (pattern.compare(i, 4, "%.1i") == 0)
        {
            text += FormatString("%.1u", percent);
            i += 3;
        }
        else if (pattern.compare(i, 2, "%%") == 0)
        {
            text += '%';
            ++i;
        }
        else
        {
            text += pattern[i];
        }
    }
    return text;
}
}  // namespace

// Reads B, G and R under "LoadingColors.<group>.", all with one default, and clamps each through
// ChannelByte. The result is always opaque.
D3DCOLOR ReadLoadingColour(TuningControl& tuning, const char* group, float defaultValue)
{
    const std::string prefix = std::string("LoadingColors.") + group + ".";
    const float b = *tuning.GetValue(prefix + "B", defaultValue);
    const float g = *tuning.GetValue(prefix + "G", defaultValue);
    const float r = *tuning.GetValue(prefix + "R", defaultValue);
    return D3DCOLOR_ARGB(255, ChannelByte(r), ChannelByte(g), ChannelByte(b));
}

// Scales the picture by the back buffer height over 1080 when the aspect ratio exceeds 1,
// otherwise by the width over 1920, and centres it. If its bottom would pass maxBottom, it is
// raised to sit on it. For example, 400x200 on 1920x1080 at 16/9 gives scale 1 and a rect
// 760..1160 by 440..640; with maxBottom 600, the bottom becomes 600 and the top 400.
RECT ComputeLogoRect(UINT w0, UINT h0, UINT backBufferWidth, UINT backBufferHeight, float aspectRatio,
                     float maxBottom)
{
    const float scale = aspectRatio > 1.0f ? backBufferHeight / 1080.0f : backBufferWidth / 1920.0f;
    const int w = static_cast<int>(w0 * scale);
    const int h = static_cast<int>(h0 * scale);
    RECT rect;
    rect.left = static_cast<LONG>((static_cast<int>(backBufferWidth) - w) * 0.5f);
    rect.right = rect.left + w;
    rect.top = static_cast<LONG>((static_cast<int>(backBufferHeight) - h) * 0.5f);
    rect.bottom = rect.top + h;
    if (static_cast<float>(rect.bottom) > maxBottom)
    {
        rect.bottom = static_cast<LONG>(maxBottom);
        rect.top = rect.bottom - h;
    }
    return rect;
}

void CScreensaverApp::ReleaseLoadingLogo()
{
    if (m_LoadingScreen.pLogo)
    {
        m_LoadingScreen.pLogo->Release();
        m_LoadingScreen.pLogo = nullptr;
    }
}

void CScreensaverApp::PrepareLoadingLogo()
{
    LoadingScreenState& state = m_LoadingScreen;
    // Marked at once, so a failed load is not retried for every picture.
    state.bLogoPrepared = true;
    CStateManager* pCache = CStateManager::Instance();
    D3DXIMAGE_INFO info = {};

    // "logo.jpg" of the current folder first; anything unusable there leaves
    // the program's own. Its header is read here before D3DX sees it: Wine's
    // decoder overruns its buffer on a frame that claims a huge size.
    std::string bytes;
    int64_t fileSize = 0;
    const bool bRead = CWin32File::ReadAll("logo.jpg", &bytes, MaxLogoFileSize, &fileSize);
    // A file that exists but was not read in full still reaches the check below and is logged as
    // unusable.
    if (bRead || fileSize > 0)
    {
        uint32_t width = 0, height = 0;
        const bool bKnown = bRead && ReadImageSize(bytes.data(), bytes.size(), &width, &height) == EImageSize::Known;
        // An unknown header, a zero side or a side over the limit skips D3DX by short-circuit. Any
        // of these, or a D3DX failure, leaves pLogo null.
        if (!bKnown || width == 0 || height == 0 || width > MaxLogoSide || height > MaxLogoSide ||
            FAILED(pCache->CreateTextureFromFileInMemoryEx(bytes.data(), static_cast<UINT>(bytes.size()),
                                                           D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                           D3DX_DEFAULT, 0, &info, nullptr, &state.pLogo)))
        {
            state.pLogo = nullptr;
            CLog::Printf(&g_Log, "logo.jpg is not a usable picture (%u x %u, %u bytes): the built-in logo is shown\n",
                         width, height, static_cast<unsigned>(bytes.size()));
        }
    }
    // Reached when logo.jpg is missing or unusable.
    if (!state.pLogo)
    {
        const void* pData = nullptr;
        DWORD size = 0;
        // From the resource's bytes: D3DX looks for resources by name only.
        if (!FindModuleResource(nullptr, MAKEINTRESOURCEA(LogoResource), RT_RCDATA, &pData, &size) ||
            FAILED(pCache->CreateTextureFromFileInMemoryEx(pData, size, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                                           0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                           D3DX_DEFAULT, 0, &info, nullptr, &state.pLogo)))
            state.pLogo = nullptr;
    }
    // info describes whichever picture loaded. logoMaxBottom has been set by DrawLoadingScreen
    // before this runs.
    if (state.pLogo)
        state.logoRect = ComputeLogoRect(info.Width, info.Height, m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight,
                                         m_fAspectRatio, state.logoMaxBottom);
}

// Adds step to the progress count and draws one picture when it is due. A device that needs a
// reset is reset and the picture still drawn. Any other cooperative-level failure returns before
// the step is added.
void CScreensaverApp::DrawLoadingScreen(unsigned step)
{
    LoadingScreenState& state = m_LoadingScreen;
    if (!m_pd3dDevice)
        return;
    const HRESULT hrLevel = m_pd3dDevice->TestCooperativeLevel();
    if (hrLevel == D3DERR_DEVICENOTRESET)
    {
        CLog::Printf(&g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        ResetDevice();
    }
    else if (FAILED(hrLevel))
    {
        CLog::Printf(&g_Log, "DrawLoadingScreen FAILED: %s\n", GetDXErrorName(hrLevel));
        return;
    }

    RECT window = {0, 0, 0, 0};
    GetClientRect(m_hWnd, &window);
    const float windowWidth = static_cast<float>(window.right - window.left);
    const float windowHeight = static_cast<float>(window.bottom - window.top);
    const float scaleX = windowWidth / DesignWidth;
    const float scaleY = windowHeight / DesignHeight;
    // Taken from the first window height only; later resizes keep it.
    if (!state.bLogoMaxBottomSet)
    {
        state.bLogoMaxBottomSet = true;
        state.logoMaxBottom = windowHeight / DesignHeight * LogoBottomLine;
    }
    // The tuning values are read once and then kept.
    if (!state.bColoursRead)
    {
        state.bColoursRead = true;
        state.helpColour = ReadLoadingColour(m_Tuning, "Help", 0.549f);
        state.progressTextColour = ReadLoadingColour(m_Tuning, "ProgressText", 0.431f);
        state.progressLineBackgroundColour = ReadLoadingColour(m_Tuning, "ProgressLineBackground", 0.549f);
        state.progressLineForegroundColour = ReadLoadingColour(m_Tuning, "ProgressLineForeground", 1.0f);
    }

    // The overshoot first: a total of 0 has no percentage at all.
    m_nLoadingProgress += step;
    BYTE percent = 100;
    // Past the total, or with no total, percent stays 100. Once a 100 % picture has been drawn,
    // later calls only release the logo and drop an unfilled splash target.
    if (m_nLoadingProgress > m_nLoadingTotal || m_nLoadingTotal == 0)
    {
        if (state.lastPercent >= 100)
        {
            ReleaseLoadingLogo();
            // A splash target without the last picture would fade in whatever
            // its memory held.
            if (!state.bSplashFilled && m_pSplash)
            {
                delete m_pSplash;
                m_pSplash = nullptr;
            }
            return;
        }
    }
    else
    {
        // For example, 3 of 8 gives 37.5, truncated to 37.
        percent = static_cast<BYTE>(static_cast<unsigned>(static_cast<float>(m_nLoadingProgress) /
                                                          static_cast<float>(m_nLoadingTotal) * 100.0f));
    }

    // state.clock, when set, replaces timeGetTime as the time source in seconds.
    const float now = state.clock ? state.clock() : static_cast<float>(timeGetTime()) / 1000.0f;
    if (!state.bLastDrawTimeSet)
    {
        state.bLastDrawTimeSet = true;
        // Set one second back, so the first picture is never held back by the spacing.
        state.lastDrawTime = now - 1.0f;
    }
    // A picture is drawn at 100 %, or when more than the spacing has passed and the percentage
    // changed. lastDrawTime moves only when a picture is drawn.
    if (!(percent == 100 ||
          (now - state.lastDrawTime > MinPictureSpacing && percent <= 100 && percent != state.lastPercent)))
        return;
    state.lastDrawTime = now;

    bool bToSplash = false;
    // Only the 100 % picture goes into the splash target, and only if Begin succeeds.
    if (percent == 100 && m_pSplash && m_pSplash->IsInitialized())
    {
        // A failed step logs itself and leaves the target disabled.
        bToSplash = SUCCEEDED(m_pSplash->Begin());
    }
    state.lastPercent = percent;

    if (!state.bLogoPrepared)
        PrepareLoadingLogo();

    CStateManager* pCache = CStateManager::Instance();
    // The clear writes all four channels, making alpha opaque black, then writing is limited to
    // RGB for the drawing.
    pCache->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    IDirect3DSurface9* pDepth = nullptr;
    // The depth clear happens only when a depth surface exists; the reference it returns is
    // released.
    if (SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&pDepth)) && pDepth)
    {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        pDepth->Release();
    }
    pCache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();

    if (state.pLogo)
        DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, state.logoRect, state.pLogo, 255, 0, true, 0xFFFFFFFF);

    m_Text.Clear();
    // The colour's R, G and B bytes become 0..1 floats with full alpha.
    const float textColour[4] = {((state.progressTextColour >> 16) & 0xFF) / 255.0f,
                                 ((state.progressTextColour >> 8) & 0xFF) / 255.0f,
                                 (state.progressTextColour & 0xFF) / 255.0f, 1.0f};
    const std::string text = FormatLoadingText(Translate("Loading... %.1i%%"), percent);
    // The text is centred on design point (400, 470).
    m_Text.AddTextAligned(text.c_str(), scaleX * 400.0f, scaleY * 470.0f, 0.5f, 0.5f, textColour,
                          m_fTextScale * 1.5f);
    if (!m_bWallpaperMode)
        DrawHelpList(state.helpColour, 37, 645, 15);

    // Paired with PopStates at the end, so the states set for the bar do not outlast this call.
    pCache->PushStates();
    const float x0 = 330.0f * scaleX;
    const float x1 = 470.0f * scaleX;
    // For example, 50 % on an 800-wide window gives x0 330, x1 470, and a fill ending at 400.
    const float xFill = x0 + percent / 100.0f * 140.0f * scaleX;
    const float y0 = 499.0f * scaleY;
    // The bar is 0.2 % of the back buffer height thick, e.g. 2.16 pixels at 1080.
    const float y1 = y0 + m_d3dpp.BackBufferHeight * 0.002f;
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pCache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    DrawBarQuad(m_pd3dDevice, x0, y0, x1, y1, state.progressLineBackgroundColour);
    DrawBarQuad(m_pd3dDevice, x0, y0, xFill, y1, state.progressLineForegroundColour);
    DrawLoadingExtras();
    m_Text.Draw();
    m_pd3dDevice->EndScene();

    // The 100 % picture goes to the splash target instead of being presented. bSplashFilled
    // records whether End succeeded.
    if (bToSplash)
    {
        state.bSplashFilled = SUCCEEDED(m_pSplash->End());
    }
    else if (m_bWallpaperMode && m_bWallpaperTarget && m_pRenderToDesktop)
    {
        PresentToDesktop();
    }
    else
    {
        if (m_bMultiMonitorMode)
            PresentToSecondaryMonitors();
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    pCache->PopStates();
}

void CScreensaverApp::DrawHelpList(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep)
{
    // One row per hot key: x, y and lineStep are scaled by m_fScaleX and m_fScaleY, plus 2
    // line-scale units per row. Keys with an empty text or description leave no gap.
    const float lineScale = GetLineScale();
    const int keyX = static_cast<int>(x * m_fScaleX);
    const int descriptionX = static_cast<int>(keyX + 20.0f * m_fScaleX);
    int rowY = static_cast<int>(y * m_fScaleY);
    const int rowStep = static_cast<int>(lineStep * m_fScaleY + 2.0f * lineScale);
    // Alpha comes from the colour's top byte; colours from ReadLoadingColour are always opaque.
    const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                           ((colour >> 24) & 0xFF) / 255.0f};
    for (const HotKey& key : m_HotKeys)
    {
        if (key.keyText.empty() || key.description.empty())
            continue;
        m_Text.AddTextAligned(key.keyText.c_str(), static_cast<float>(keyX), static_cast<float>(rowY), 0.0f, 1.0f,
                              rgba, m_fTextScale);
        m_Text.AddTextAligned(key.description.c_str(), static_cast<float>(descriptionX), static_cast<float>(rowY),
                              0.0f, 1.0f, rgba, m_fTextScale);
        rowY += rowStep;
    }
}
