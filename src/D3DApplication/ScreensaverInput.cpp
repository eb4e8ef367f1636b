// The frame's window procedure and its input policy: before the first frame
// no input ends the screensaver; afterwards any key or button that neither a
// hot key nor the controlled camera takes does (Print Screen spared), mouse
// movement only when DisableOnMouseActivate is 0, and in the wallpaper never.
// The hot keys, the tray commands, the settings-reload message and muting
// while the monitor sleeps are here too. Window thread only.
#include <stdexcept>

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/HelpOverlay.h"
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/Screenshot.h"
#include "Engine/Camera.h"
#include "Engine/ControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"
#include "Utils/TuningUtils.h"

namespace
{
// The title of a new foreground window is read up to this length.
const int MaxForegroundTitle = 2047;

// How long the tray balloon stays up when a composition change stops the wallpaper.
const float WallpaperStoppedBalloonSeconds = 3.0f;

bool IsCtrlDown()
{
    // GetKeyState sets the high bit of its SHORT while a key is down. The 0xF000 mask catches that
    // for either Ctrl key.
    return ((GetKeyState(VK_LCONTROL) | GetKeyState(VK_RCONTROL)) & 0xF000) != 0;
}

// Callback for ForEachObjectMatching. Cameras take the float aspect passed through pUser; other
// objects are left alone.
void SetCameraAspect(Object* pObject, void* pUser)
{
    if (pObject->GetType() == OBJECT_TYPE_CAMERA)
        static_cast<Camera*>(pObject)->SetAspectRatio(*static_cast<float*>(pUser));
}
}  // namespace

LRESULT CScreensaverApp::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return WndProc(hWnd, message, wParam, lParam);
}

LRESULT CScreensaverApp::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Until the device exists, only WM_CLOSE reaches the base class; every other message gets
    // default handling.
    if (!m_pd3dDevice)
    {
        // A close before the device still ends the loop through the base.
        if (message == WM_CLOSE)
            return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }

    const bool bWallpaperRendering = m_bWallpaperMode && m_bWallpaperTarget;
    if (bWallpaperRendering)
    {
        // A composition change stops the wallpaper: it announces this in the tray, stops updating,
        // hides the window and refreshes the desktop.
        if (message == WM_DWMCOMPOSITIONCHANGED)
        {
            CLog::Printf(&g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
            ShowTrayBalloon(WallpaperStoppedBalloonSeconds, Translate("Wallpaper has been stopped."));
            m_bActive = FALSE;
            ShowWindow(m_hWnd, SW_HIDE);
            m_pDesktopShell->RefreshDesktopWindow();
        }
        // Tray menu commands arrive as WM_COMMAND with a high word of 0, and all of them are
        // consumed here with 0.
        if (message == WM_COMMAND && HIWORD(wParam) == 0)
        {
            switch (LOWORD(wParam))
            {
            case TrayExit:
                RequestClose();
                break;
            case TrayStart:
                StartWallpaper();
                break;
            case TrayStop:
                StopWallpaper();
                break;
            case TraySettings:
                OpenSettings();
                break;
            case TrayAutorun:
                m_bAutorunChanged = 1;
                m_bAutorun = !m_bAutorun;
                WriteAutorun();
                break;
            case TrayRestart:
                Restart();
                break;
            case TraySounds:
                ToggleSoundsInWallpaper();
                break;
            case TrayMusic:
                ToggleMusicInWallpaper();
                break;
            default:
                // 0 is the menu closed without a choice.
                break;
            }
            return 0;
        }
        // A result of 0 from OnTrayMessage means it handled the message. Anything else continues
        // to the handling below.
        if (OnTrayMessage(hWnd, message, wParam, lParam) == 0)
            return 0;
    }

    // With desktop composition on, only WM_DESTROY is handled, and activation, cursor and input
    // handling are skipped.
    if (!m_bDesktopComposition)
    {
        switch (message)
        {
        case WM_DESTROY:
            RequestClose();
            break;
        case WM_ACTIVATEAPP:
            // Losing activation ends the screensaver, but not a desktop wallpaper. The new
            // foreground window's title is logged to show what took focus.
            if (!wParam && !bWallpaperRendering)
            {
                HWND hForeground = GetForegroundWindow();
                char title[MaxForegroundTitle + 1] = {};
                if (hForeground && GetWindowTextA(hForeground, title, sizeof(title)) > 0 && title[0])
                    CLog::Printf(&g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
                RequestClose();
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursor)
                SetCursor(nullptr);
            // Returning 1 keeps the default handling from setting a cursor again.
            return 1;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // In wallpaper mode, keys and clicks never reach OnKeyDown, so they cannot end the
            // program.
            if (!m_bWallpaperMode)
                OnKeyDown(hWnd, message, wParam, lParam);
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(hWnd, message, wParam, lParam);
            break;
        // WM_USER carries a mute state in wParam: nonzero mutes and zero restores, as
        // OnMonitorMute shows.
        case WM_USER:
            OnMonitorMute(hWnd, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are reserved by the system, hence the mask. Swallowing
            // SC_CLOSE and SC_SCREENSAVE keeps the system from closing or starting a screensaver
            // over this window.
            if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE)
                return 0;
            break;
        default:
            break;
        }
    }
    else if (message == WM_DESTROY)
    {
        RequestClose();
    }

    // The registered reload message rereads settings and autorun, then still passes to the base
    // class.
    if (m_uReloadMessage != 0 && message == m_uReloadMessage)
    {
        ReadSettings();
        ReadAutorun();
    }
    return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
}

bool CScreensaverApp::OnKeyDown(HWND /*hWnd*/, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    // Hot keys are skipped while Ctrl is held, so Ctrl with a hot-key letter falls through and can
    // end the screensaver.
    if (!IsCtrlDown())
    {
        for (const HotKey& key : m_HotKeys)
        {
            if (key.vkey != static_cast<int>(wParam) || key.message != static_cast<int>(message))
                continue;
            // The handler gets a copy, so it cannot change the stored parameter.
            int param = key.param;
            // The first handler that returns true consumes the key. A false result lets the search
            // continue, and afterwards the key may still end the screensaver, as S does.
            if (key.handler && key.handler(&param))
                return true;
        }
    }
    if (m_pMainScene)
    {
        Camera* pCamera = m_pMainScene->GetActiveCamera();
        // Keys the controlled camera steers with are consumed instead of ending the screensaver.
        if (pCamera && pCamera->GetName() == "ControlledCamera")
        {
            const CControlledCamera* pControlled = dynamic_cast<const CControlledCamera*>(pCamera);
            if (pControlled && pControlled->IsControlKey(static_cast<int>(wParam)))
                return true;
        }
    }
    // Until the first frame is drawn, every key and click is consumed and ends nothing.
    if (!m_bFirstFrameRendered)
        return true;
    // Print Screen never ends the screensaver, and neither does any key on a desktop wallpaper.
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && m_bWallpaperTarget)
        return false;
    RequestClose();
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND /*hWnd*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM lParam)
{
    if (!m_bFirstFrameRendered)
        return true;
    if (m_Settings.GetValue("DisableOnMouseActivate").GetInt() != 0 || (m_bWallpaperMode && m_bWallpaperTarget))
        return false;
    // The coordinates are signed 16-bit values, so positions left of or above the primary monitor
    // are negative.
    const int x = static_cast<SHORT>(LOWORD(lParam));
    const int y = static_cast<SHORT>(HIWORD(lParam));
    // -1 marks that no position has been recorded yet, so the first move only stores the reference
    // point.
    if (m_nFirstMouseX == -1)
        m_nFirstMouseX = x;
    if (m_nFirstMouseY == -1)
        m_nFirstMouseY = y;
    // No dead zone: a move of one pixel ends the screensaver.
    if (x != m_nFirstMouseX || y != m_nFirstMouseY)
        RequestClose();
    return false;
}

bool CScreensaverApp::OnMonitorMute(HWND /*hWnd*/, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/)
{
    if (wParam != 0)
    {
        // Nonzero wParam silences both sounds and music. Zero restores sounds to 100 and music to
        // the MusicVolumePercentage setting.
        SetSoundsVolume(0, false);
        if (m_pMusicPlayer)
            m_pMusicPlayer->SetVolume(0);
    }
    else
    {
        SetSoundsVolume(100, false);
        if (m_pMusicPlayer)
            m_pMusicPlayer->SetVolume(m_Settings.GetValue("MusicVolumePercentage").GetInt());
    }
    return false;
}

bool CScreensaverApp::OnHotKey(void* pParam)
{
    switch (*static_cast<int*>(pParam))
    {
    case VK_F1:
        ShowHelpOverlay();
        return true;
    case 'W':
    {
        // The tuning panel uses the keys while it is drawn.
        if (m_bWideMonitor || *m_Tuning.GetValuePtr("Tuning.EnableDraw") >= 0.5f || m_bSuperWide)
            return false;
        m_bWidescreen = !m_bWidescreen;
        // Turning widescreen off restores the monitor's own aspect. Every camera in the scene
        // receives the new ratio.
        m_fAspectRatio = m_bWidescreen ? m_fWidescreenAspect : GetMonitorAspectRatio();
        if (m_pMainScene)
            m_pMainScene->ForEachObjectMatching(".*", SetCameraAspect, &m_fAspectRatio);
        m_bWidescreenChanged = 1;
        return true;
    }
    case 'F':
        // The F key is refused here as well when disabled, which matters if a binding exists
        // despite AddHotKeys.
        if (m_bFPSKeyDisabled)
            return false;
        m_bShowFPSChanged = 1;
        m_bShowFPS = !m_bShowFPS;
        return true;
    case 'M':
        SoundObject::ToggleMuteAll();
        if (m_pMusicPlayer)
            m_pMusicPlayer->ToggleMute();
        return true;
    case 'P':
        TakeScreenshot();
        return true;
    case 'S':
        // Not consumed: the key then ends the screensaver, and the settings
        // program starts after the loop.
        m_bOpenSettingsOnExit = 1;
        m_bResetBeforeRelease = true;
        return false;
    // F9 is consumed here but starts nothing in this handler.
    case VK_F9:
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::TakeScreenshot()
{
    // The scene stands still while the picture is written.
    m_pGlobalTimer->Pause();
    // A failing screenshot is only logged. The timer is resumed in either case.
    try
    {
        // The adapter the device renders on, by its Direct3D ordinal.
        Screenshot(m_Adapters[m_dwCurrentMonitor < MaxAdapters ? m_dwCurrentMonitor : 0].uOrdinal,
                   m_bMultiMonitorMode != FALSE, m_pd3dDevice, m_strName.c_str(), nullptr);
    }
    catch (const std::exception& error)
    {
        CLog::Printf(&g_Log, "Screenshot failed: %s\n", error.what());
    }
    m_pGlobalTimer->Resume();
}

void CScreensaverApp::ShowHelpOverlay()
{
    CHelpOverlay::Layout layout;
    layout.scaleX = m_fScaleX;
    layout.scaleY = m_fScaleY;
    layout.helpTop = m_nHelpTop;
    layout.lineScale = GetLineScale();
    layout.textScale = m_fTextScale;
    // Each colour channel takes the low byte of its tuning value.
    layout.colour = D3DCOLOR_XRGB(TuningLowByte(*m_Tuning.GetValuePtr("LogoColorR")),
                                  TuningLowByte(*m_Tuning.GetValuePtr("LogoColorG")),
                                  TuningLowByte(*m_Tuning.GetValuePtr("LogoColorB")));
    CHelpOverlay::GetInstance().Show(m_HotKeys, layout, COnScreenMessages::GetInstance());
}

int CScreensaverApp::GetMessageAlpha()
{
    const COnScreenMessages& messages = COnScreenMessages::GetInstance();
    // Returns 0 with no queued messages, otherwise the alpha of the first one.
    return messages.messages.empty() ? 0 : messages.messages.front().alpha;
}
