// The wallpaper's tray commands (start, stop, restart, its sound and music
// switches), the watch for a desktop wallpaper the user picked, and the
// log-on start value. Window thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "D3DApplication/CrashReport.h"
#include "D3DApplication/DesktopShell.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/ScreensaverApp.h"
#include "D3DApplication/ScreensaverSettings.h"
#include "Sound/MusicPlayer.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// The per-user Run key; ReadAutorun and WriteAutorun use only the value named below.
const char RunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char AutorunValue[] = "VelmoraAnimatedWallpaper";
// Holds the "WallPaper" value that IsDesktopWallpaperChanged reads.
const char DesktopKey[] = "Control Panel\\Desktop";
// The command is formatted into a buffer of this size; a longer one would be cut.
const size_t CommandBufferLength = 1024;

// Each char is passed to tolower as unsigned char, because a negative char value would be outside
// tolower's range.
std::string Lowered(const std::string& text)
{
    std::string lowered = text;
    for (char& c : lowered)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

// Completes a log line the caller has begun, with "succeeded" or "failed (error code)". Nothing
// waits for the new process, so both of its handles are closed at once.
bool StartLoggedProcess(const std::string& commandLine)
{
    PROCESS_INFORMATION process;
    if (!StartShownProgram(commandLine, &process))
    {
        CLog::Printf(&g_Log, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    CLog::Printf(&g_Log, "succeeded\n");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Builds the quoted path followed by " /w", which is 5 characters longer than the path. A
// 1018-character path gives 1023 and is accepted; a 1019-character path reaches 1024 and comes
// back empty. An empty path also comes back empty.
std::string FormatAutorunCommand(const std::string& programPath)
{
    const std::string command = "\"" + programPath + "\" /w";
    if (programPath.empty() || command.size() >= CommandBufferLength)
    {
        CLog::Printf(&g_Log, "The program path does not fit the log-on command: %u characters\n",
                     static_cast<unsigned>(programPath.size()));
        return std::string();
    }
    return command;
}

// Both failure cases end up empty. Length 0 passes an empty path. A path that filled the buffer
// passes all 1024 bytes, which makes a 1029-character command, so FormatAutorunCommand rejects it
// and logs why.
std::string CScreensaverApp::GetAutorunCommand()
{
    char path[CommandBufferLength] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(sizeof(path)));
    // A path that filled the buffer was cut.
    if (length == 0 || length >= sizeof(path) - 1)
        return FormatAutorunCommand(std::string(path, length ? sizeof(path) : 0));
    // Log-on and restart start it: a Winelib build's own path can name its
    // launcher script, which started as a program runs nothing.
    return FormatAutorunCommand(GetSelfStartPath(std::string(path, length)));
}

// m_bAutorun is left as it was when the value cannot be read. Otherwise it is set only when the
// value matches this copy's own command, ignoring case, so an entry naming another path reads as
// off.
void CScreensaverApp::ReadAutorun()
{
    std::string value;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, RunKey, AutorunValue, &value, true)))
        return;
    m_bAutorun = !value.empty() && Lowered(value) == Lowered(GetAutorunCommand());
}

// Writes nothing unless the setting changed. Turning the setting off writes an empty string, which
// ReadAutorun reads back as off.
void CScreensaverApp::WriteAutorun()
{
    if (!m_bAutorunChanged)
        return;
    std::string data;
    if (m_bAutorun)
    {
        data = GetAutorunCommand();
        // A cut command would start nothing: write none (the line is logged).
        if (data.empty())
            return;
    }
    WriteRegistryString(HKEY_CURRENT_USER, RunKey, AutorunValue, data, true);
}

// A changed display size, or composition lost since start, restarts the whole process. Otherwise
// the wallpaper resumes in one of two ways. The desktop renderer shows its bitmap and key color
// with composition off, or the composited window is shown without activation. Sound and music are
// unmuted on both paths.
void CScreensaverApp::StartWallpaper()
{
    CLog::Printf(&g_Log, "Start wallpaper: composition %s\n",
                 m_pDesktopShell->IsCompositionEnabled() ? "Enabled" : "Disabled");

    if (IsRestartNeeded())
    {
        Restart();
    }
    else
    {
        // The stopped time does not jump the animation.
        m_pGlobalTimer->SetTime(static_cast<float>(m_pGlobalTimer->GetTime()));
        m_bActive = TRUE;
        if (m_pRenderToDesktop && m_pRenderToDesktop->m_bReady)
        {
            m_pRenderToDesktop->ShowBackgroundBitmap();
            m_pRenderToDesktop->SetKeyColor();
            if (m_pDesktopShell->IsCompositionEnabled())
                m_pDesktopShell->EnableComposition(false);
        }
        else if (m_bDesktopComposition)
        {
            ShowWindow(m_hWnd, SW_SHOWNA);
            m_pDesktopShell->RefreshDesktopWindow();
        }
    }

    UnmuteAfterPause();
}

// Mute is a toggle, so each toggle here sets a flag, and only UnmuteAfterPause undoes it. The flag
// is what keeps the two calls paired.
void CScreensaverApp::MuteForPause()
{
    if (m_bSoundsReady && IsSoundsInWallpaper())
    {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByPause = 1;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper())
    {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByPause = 1;
    }
}

// Toggles back only the channels that MuteForPause marked, and clears each mark.
void CScreensaverApp::UnmuteAfterPause()
{
    if (m_bSoundsReady && IsSoundsInWallpaper() && m_bSoundsMutedByPause)
    {
        SoundObject::ToggleMuteAll();
        m_bSoundsMutedByPause = 0;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedByPause)
    {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByPause = 0;
    }
}

// A monitor index at or past MaxAdapters falls back to adapter 0. A mode recorded as 1920x1080
// that now reads 2560x1440 needs a restart. A failed mode query does not count as a change.
bool CScreensaverApp::IsRestartNeeded()
{
    D3DDISPLAYMODE mode = {};
    const AdapterRecord& adapter = m_Adapters[m_dwCurrentMonitor < MaxAdapters ? m_dwCurrentMonitor : 0];
    if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(adapter.uOrdinal, &mode)) &&
        (mode.Width != adapter.d3ddmDesktop.Width || mode.Height != adapter.d3ddmDesktop.Height))
        return true;
    return m_bDesktopComposition && !m_pDesktopShell->IsCompositionEnabled();
}

// Mirrors StartWallpaper. The renderer puts the desktop back and turns composition on again, or
// the composited window is hidden, and then sound and music are muted.
void CScreensaverApp::StopWallpaper()
{
    m_bActive = FALSE;
    if (m_pRenderToDesktop && m_pRenderToDesktop->m_bReady)
    {
        m_pRenderToDesktop->RestoreDesktop();
        if (!m_pDesktopShell->IsCompositionEnabled())
            m_pDesktopShell->EnableComposition(true);
    }
    else if (m_bDesktopComposition)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        m_pDesktopShell->RefreshDesktopWindow();
    }
    MuteForPause();
}

// The new copy starts with the same log-on command and its "/w". ShellExecuteA is tried only when
// CreateProcess fails.
void CScreensaverApp::Restart()
{
    const std::string command = GetAutorunCommand();
    CLog::Printf(&g_Log, "Restarting %s ... ", command.c_str());
    if (!StartLoggedProcess(command))
        ShellExecuteA(GetDesktopWindow(), "open", command.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The new copy opens the log and takes over through the wallpaper mutex.
    g_Log.Close();
    RequestClose();
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    // Any positive value turns the setting off, and anything else turns it on.
    const unsigned on = m_Settings.GetValue("SoundsInWallpaper").GetInt() > 0 ? 0u : 1u;
    m_Settings.GetValue("SoundsInWallpaper") = Node::Value(static_cast<int>(on));
    // While the wallpaper is stopped, the pause flag takes the new value. The next StartWallpaper
    // then unmutes only when the sounds were just switched on.
    if (m_bActive)
        SoundObject::ToggleMuteAll();
    else
        m_bSoundsMutedByPause = static_cast<BYTE>(on);
    // Stored under the product key as the text "2: " followed by the new value, for example "2:
    // 1".
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "SoundsInWallpaper", FormatString("2: %u", on),
                        true);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    // Without a music player nothing changes, not even the setting.
    if (!m_pMusicPlayer)
        return;
    // Same flip and pause-flag rule as ToggleSoundsInWallpaper, applied to the player's mute.
    const unsigned on = m_Settings.GetValue("MusicInWallpaper").GetInt() > 0 ? 0u : 1u;
    m_Settings.GetValue("MusicInWallpaper") = Node::Value(static_cast<int>(on));
    if (m_bActive)
        m_pMusicPlayer->ToggleMute();
    else
        m_bMusicMutedByPause = static_cast<BYTE>(on);
    WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle), "MusicInWallpaper", FormatString("2: %u", on),
                        true);
}

// Polls the event without waiting. A registry notification fires only once, so it is armed again
// before the value is read; a change made after the read then signals the next call. Any value set
// under the key signals, and the comparison with the saved path filters those.
bool CScreensaverApp::IsDesktopWallpaperChanged()
{
    if (!m_hDesktopChangeEvent || WaitForSingleObject(m_hDesktopChangeEvent, 0) != WAIT_OBJECT_0)
        return false;
    if (m_hDesktopKey)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hDesktopChangeEvent, TRUE);
    std::string wallpaper;
    ReadRegistryString(HKEY_CURRENT_USER, DesktopKey, "WallPaper", &wallpaper, false);
    const bool bChanged = wallpaper != m_strSavedWallpaper;
    m_strSavedWallpaper = wallpaper;
    return bChanged;
}

// Does nothing unless the renderer is ready; otherwise it puts the desktop back and then releases
// the renderer.
void CScreensaverApp::RestoreDesktop()
{
    if (!m_pRenderToDesktop || !m_pRenderToDesktop->m_bReady)
        return;
    m_pRenderToDesktop->RestoreDesktop();
    m_pRenderToDesktop->Release();
}
