// The wallpaper's notification-area icon: its messages, its balloon, its
// popup menu (on a short-lived thread per right click, so that the window
// thread keeps drawing) and the settings program it starts.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Utils/Log.h"

namespace
{
// OnTrayMessage treats a message with this number as a notification from the tray icon, and reads
// the mouse message it reports from lParam.
const UINT TrayCallbackMessage = 0x7E8;

// Both flags together grey an item out and make it unselectable; BuildTrayMenu greys Start while
// the wallpaper runs and Stop while it is stopped.
const UINT Disabled = MF_GRAYED | MF_DISABLED;

// lstrcpynA copies at most size - 1 characters and always ends with a terminator, so a text too
// long for the fixed field is cut rather than overrunning it.
void CopyText(char* pDestination, size_t size, const std::string& text)
{
    lstrcpynA(pDestination, text.c_str(), static_cast<int>(size));
}
}  // namespace

// Lists the menu top to bottom as text, command id and AppendMenuA flags. The sound and music
// switches appear only when offered, each checked when it is on, and every text passes through
// translate.
std::vector<TrayMenuItem> BuildTrayMenu(bool bActive, bool bOfferSounds, bool bSoundsOn, bool bOfferMusic,
                                        bool bMusicOn, bool bAutorun,
                                        const std::function<std::string(const std::string&)>& translate)
{
    // A separator has no text and id 0, and only its flag matters to AppendMenuA.
    const TrayMenuItem separator = {std::string(), 0, MF_SEPARATOR};
    std::vector<TrayMenuItem> items;
    items.push_back({translate("Start"), TrayStart, MF_STRING | (bActive ? Disabled : 0u)});
    items.push_back({translate("Stop"), TrayStop, MF_STRING | (bActive ? 0u : Disabled)});
    items.push_back(separator);
    items.push_back({translate("Restart"), TrayRestart, MF_STRING});
    items.push_back(separator);
    if (bOfferSounds)
        items.push_back({translate("Enable sounds"), TraySounds, MF_STRING | (bSoundsOn ? MF_CHECKED : 0u)});
    if (bOfferMusic)
        items.push_back({translate("Enable music"), TrayMusic, MF_STRING | (bMusicOn ? MF_CHECKED : 0u)});
    items.push_back(separator);
    items.push_back({translate("Settings..."), TraySettings, MF_STRING});
    items.push_back(separator);
    items.push_back({translate("Run at Windows startup"), TrayAutorun, MF_STRING | (bAutorun ? MF_CHECKED : 0u)});
    items.push_back(separator);
    items.push_back({translate("Exit"), TrayExit, MF_STRING});
    return items;
}

// Returns 0 for the messages it consumes: a wallpaper broadcast and the icon's own notifications.
// Returns -1 for everything else, including display changes and the taskbar-created message, even
// after it has restored the icon.
LRESULT CScreensaverApp::OnTrayMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The broadcast also comes for unrelated changes, so the wallpaper stops only while active and
    // only when the stored wallpaper value really differs; the balloon then shows for 3 seconds.
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        if (m_bActive && IsDesktopWallpaperChanged())
        {
            StopWallpaper();
            ShowTrayBalloon(3.0f, "Wallpaper has been stopped.");
        }
        return 0;
    }
    if (message == WM_DISPLAYCHANGE)
        return -1;
    if (message == TrayCallbackMessage)
    {
        // A right click snapshots the menu state and hands it to a new thread. The request is
        // owned by that thread, or deleted here when the thread cannot start.
        if (lParam == WM_RBUTTONUP)
        {
            m_hTrayMenuWindow = hWnd;
            // The thread gets a copy of what it shows: a settings reload may
            // rewrite the settings while the menu is open.
            TrayMenuRequest* pRequest = new TrayMenuRequest;
            pRequest->items = BuildTrayMenu(m_bActive != FALSE, m_bTraySoundsChecked != 0, IsSoundsInWallpaper(),
                                            m_bTrayMusicChecked != 0, IsMusicInWallpaper(), m_bAutorun != 0,
                                            [this](const std::string& text) { return Translate(text); });
            pRequest->hTarget = m_hTrayMenuWindow;
            HANDLE hThread = CreateThread(nullptr, 0, TrayMenuThread, pRequest, 0, nullptr);
            // Nothing waits for the thread, so its handle is closed at once; this does not end the
            // thread.
            if (hThread)
                CloseHandle(hThread);
            else
                delete pRequest;
        }
        return 0;
    }
    // A zero message number means none was registered, and the check keeps WM_NULL (0) from
    // matching.
    if (m_uTaskbarCreatedMessage != 0 && message == m_uTaskbarCreatedMessage)
    {
        // The shell restarted: the icon is gone from it.
        if (!m_pDesktopShell->Shell_NotifyIconA(NIM_MODIFY, &m_TrayIcon))
            m_pDesktopShell->Shell_NotifyIconA(NIM_ADD, &m_TrayIcon);
        return -1;
    }
    return -1;
}

// Runs the menu loop off the window thread. A 5x5 popup of the system "Static" class, made on this
// thread, owns the menu. TPM_RETURNCMD returns the chosen id, and a dismissed menu returns 0. That
// 0 is still posted as WM_COMMAND 0. The request is freed on every path.
DWORD WINAPI CScreensaverApp::TrayMenuThread(LPVOID pParameter)
{
    TrayMenuRequest* pRequest = static_cast<TrayMenuRequest*>(pParameter);
    HWND hWnd = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
    HMENU hMenu = CreatePopupMenu();
    if (hMenu)
    {
        for (const TrayMenuItem& item : pRequest->items)
            AppendMenuA(hMenu, item.flags, item.id, item.text.c_str());
        POINT cursor;
        // The menu only closes on a click elsewhere when its owner window is in the foreground, so
        // without that no menu is shown.
        if (GetCursorPos(&cursor) == 1 && SetForegroundWindow(hWnd))
        {
            const UINT chosen = static_cast<UINT>(TrackPopupMenu(
                hMenu, TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, cursor.x, cursor.y, 0, hWnd, nullptr));
            // Lets the menu close properly.
            PostMessageA(hWnd, WM_NULL, 0, 0);
            PostMessageA(pRequest->hTarget, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
        }
        DestroyMenu(hMenu);
    }
    if (hWnd)
        DestroyWindow(hWnd);
    delete pRequest;
    return 0;
}

// Works on a copy, so m_TrayIcon's flags stay as they are, and sets only NIF_INFO, so the icon and
// tip are left unchanged. For example, 3.0 seconds becomes a timeout of 3000 ms. The title and
// text fit the structure's 64 and 256 character fields, and only the text is translated.
void CScreensaverApp::ShowTrayBalloon(float seconds, const std::string& text)
{
    NOTIFYICONDATAA balloon = m_TrayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    CopyText(balloon.szInfoTitle, 64, m_strWallpaperTitle);
    CopyText(balloon.szInfo, 256, Translate(text));
    m_pDesktopShell->Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

void CScreensaverApp::OpenSettings()
{
    // Runs the settings program with its quoted path and "/c". The log line printed with " ... "
    // is finished by StartLoggedProcess with "succeeded" or "failed (code)".
    const std::string commandLine = "\"" + FindSettingsProgram() + "\" /c";
    CLog::Printf(&g_Log, "%s ... ", commandLine.c_str());
    StartLoggedProcess(commandLine);
}
