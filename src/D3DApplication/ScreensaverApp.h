// The screensaver and animated-wallpaper frame over the application base:
// the user's settings, the two run modes, the loading screen, the text
// overlay, letterboxing, sound start-up, the tray icon and orderly start and
// stop. The product derives from it and supplies its scene through four pure
// operations (LoadScene, UpdateFrame, RenderScene, DeleteSceneObjects).
//
// Order of a run, as seen from the frame (the base's hooks are in d3dapp.h):
//
//   constructor        "/w" and "/a", window size, maker-key switches, version
//   Create             "/SHOWNORES", "/SHOWEXCEPTION", single instance, seed,
//                      window name, log and its header, crash filter, tuning
//                      text, settings (first read), base switches; then
//                      CD3DApplication::Create:
//     InitApplication    settings (second read), windowed flag, display mode
//     InitDeviceObjects  overlay font, letterbox, gamma, texture quality and
//                        filtering, hot keys, frame-rate limit, tray icon,
//                        splash target, LoadScene, sounds, last loading picture
//   Run                the base's loop (UpdateFrame, then Render per frame);
//                      afterwards the wallpaper tidy-up and the settings program
//   WM_CLOSE           DestroyDeviceObjects: write-back, scene, sounds, managers
//
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/LoadingScreen.h"
#include "D3DApplication/d3dapp.h"
#include "Engine/Scene.h"
#include "Graphics/CachedText.h"
#include "Graphics/GlyphFont.h"
#include "Graphics/TexMap.h"
#include "Sound/SoundObject.h"
#include "Utils/SettingsNode.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

class CMusicPlayer;
class CStateManager;

// One entry of the frame's hot-key list: the key handling, the loading
// screen and the help overlay all read it.
struct HotKey
{
    int vkey;
    int message;                         // WM_KEYDOWN
    std::function<bool(void*)> handler;  // called with a pointer to param
    std::string keyText;                 // "F1", not translated
    std::string description;             // already translated
    int param;                           // the virtual-key code
};

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    // The frame-rate limit of the wallpaper mode.
    static constexpr float WallpaperFrameRate = 25.0f;

    explicit CScreensaverApp(const std::string& commandLine);

    // ---- Overrides of the base, in its table's order -----------------------

    void PostFrame() override {}
    HRESULT InitApplication() override;
    HRESULT InitDeviceObjects() override;
    HRESULT ResetDevice() override;
    HRESULT UpdateFrame() override = 0;
    HRESULT Render() override;
    HRESULT DestroyDeviceObjects() override;
    void CheckPause() override;
    void SelectDisplayMode(DWORD adapter) override;
    HRESULT Create(HINSTANCE hInstance) override;
    int Run() override;
    // The frame's window procedure (WndProc), then the base's.
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CScreensaverApp() override;
    std::string Translate(const std::string& text) override;
    std::string GetName() override { return m_strName; }
    std::string GetTitle() override { return m_strShortName; }
    std::string GetVersion() override { return m_strVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // ---- The frame's own operations, in table order --------------------------

    // Per-frame sound update; the product fills it.
    virtual void UpdateSounds() {}
    // Adds the step to the loading progress and draws a picture when one is due.
    virtual void DrawLoadingScreen(unsigned step);
    virtual void DrawLoadingProgress(unsigned percent) { (void)percent; }
    virtual void DrawLoadingExtras() {}
    virtual float GetLoadingTextTop() { return 0.0f; }
    // Adds the hot-key list to m_Text (positions in the 1024 x 768 design space).
    virtual void DrawHelpList(D3DCOLOR colour, unsigned x, unsigned y, unsigned lineStep);
    // Full path of the first installation folder holding the file; empty when none.
    virtual std::string FindInstalledFile(const std::string& name);
    // The folder (with its backslash) of the external scene pack; when the
    // pack is missing the program restarts itself with "/SHOWNORES".
    virtual std::string GetExternalPackFolder();
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMonitorMute(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCameraHotKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningPanelKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The product builds its scene into m_pMainScene, with the frame as the
    // loading-progress handler.
    virtual void LoadScene() = 0;
    // DirectSound and the music player as the settings allow; once (the
    // wanted switches are cleared by the first call).
    virtual void InitSounds();
    // Fills m_Settings with the defaults, then lays the product key over them.
    virtual void ReadSettings();
    // The frame's defaults; the product adds its own after calling this.
    virtual void SetDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool only3D);
    virtual void DeleteSounds();
    // The product's clean-up before the main scene is deleted.
    virtual void DeleteSceneObjects() = 0;
    virtual void UpdateSoundListener();
    // The product draws its scene (inside the letterbox).
    virtual void RenderScene() = 0;
    // Sampler filters, fixed render states and the mip-level count.
    virtual void SetTextureFiltering();
    virtual bool OnHotKey(void* pParam);
    virtual void AddHotKey(int vkey, int ignored, int message, const std::string& keyText,
                           const std::string& description, const std::function<bool(void*)>& handler, int param);

    // ---- Interfaces of the extra bases ---------------------------------------

    void OnChange(const std::string& path, float& value) override
    {
        (void)path;
        (void)value;
    }
    // Both loaders report here: the loading screen advances and the window's
    // messages are handled; a WM_CLOSE among them ends the process at once.
    void OnLoadingProgress(int current, int total) override;
    void modify(const char* textureName, unsigned* pWidth, unsigned* pHeight) override
    {
        ModifyTextureSize(textureName, pWidth, pHeight);
    }
    // Halves both sizes unless high-quality textures are on.
    void ModifyTextureSize(const char* textureName, unsigned* pWidth, unsigned* pHeight);

    // ---- Helpers --------------------------------------------------------------

    // The monitor's aspect ratio from the setting MonitorAspectRatio.
    float GetMonitorAspectRatio();
    // The overlay text's line scale for the back-buffer width.
    float GetLineScale();
    // The overlay font, its scale and colour.
    void LoadOverlayFont();
    // Where the log file goes: LogsRootDir when set, else the system folder.
    std::string GetLogFilePath();
    // Clears the active flag and posts WM_CLOSE to the main window.
    void RequestClose();
    // A sound of the program's resources (or a file) for the product; always
    // a new object appended to m_Sounds, silent when it could not load.
    SoundObject* LoadSound(const std::string& name, bool b3D, bool bFrequencyControl);
    SoundObject* CreateSoundObject(const char* pName, bool b3D, bool bFrequencyControl);
    // F1: lays the hot-key list over the picture, or starts its fade-out.
    virtual void ShowHelpOverlay();
    // Opacity (0..255) of the first on-screen message; 0 when there is none.
    virtual int GetMessageAlpha();
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // The paths FindInstalledFile tries, in its order: the program's folder,
    // AppPath, the installer's two InstallLocation values, the folder under
    // Program Files, the current folder.
    std::vector<std::string> GetInstalledFileCandidates(const std::string& name);

    // ---- Hooks of the frame's Render that later parts fill ---------------------

    // The timed on-screen messages into m_Text, with the text shadow's offset.
    void DrawOnScreenMessages();
    // Whether someone else changed the desktop wallpaper since the last look
    // (the watch on "Control Panel\Desktop" is re-armed).
    bool IsDesktopWallpaperChanged();
    // The tray menu's commands. Start re-applies the desktop and re-bases the
    // timer, or restarts the program when the display size or composition
    // changed; Stop restores the desktop and mutes what plays.
    void StartWallpaper();
    void StopWallpaper();
    // The display size differs from the one at start-up, or composition,
    // which the wallpaper window needs, went off.
    bool IsRestartNeeded();
    // Starts a new copy with the log-on command and closes this one.
    void Restart();
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    // Starts the settings program with "/c"; the frame keeps running.
    void OpenSettings();
    // The tray icon's messages (the wallpaper part): 0 for a message it
    // consumed, -1 otherwise.
    LRESULT OnTrayMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ShowTrayBalloon(float seconds, const std::string& text);
    // "\"<program path>\" /w"; empty (and one log line) when it cannot be made whole.
    std::string GetAutorunCommand();

    // The crash hook: ends the process (exit code 1).
    static void OnCrash();
    // Remembers the day a crash report was sent; nothing sends one yet.
    static void StoreErrorReportTime();

    // ---- Members, in declaration order -------------------------------------

    std::string m_strName;
    std::string m_strTitle;
    std::string m_strWallpaperTitle;
    std::string m_strShortName;
    std::string m_strVersion;
    std::string m_strBuildHash;
    HANDLE m_hInstanceMutex;
    int m_bPausedByScreensaver;
    HANDLE m_hQuitEvent;
    HANDLE m_hPauseEvent;
    GlyphFont m_Font;
    CachedText m_Text;
    float m_TextColour[4];
    float m_fTextScale;
    Scene* m_pMainScene;
    CMusicPlayer* m_pMusicPlayer;
    std::vector<SoundObject*> m_Sounds;
    BYTE m_bMusicWanted;
    BYTE m_bMusicReady;
    BYTE m_bSoundsWanted;
    BYTE m_bSoundsReady;
    BYTE m_bSoundsMutedByPause;
    BYTE m_bMusicMutedByPause;
    BYTE m_bTraySoundsChecked;
    BYTE m_bTrayMusicChecked;
    Node m_Settings;
    float m_fGamma;
    int m_bShowFPS;
    BYTE m_bShowFPSChanged;
    BYTE m_bWidescreenChanged;
    CStateManager* m_pStateManager;
    CLocalTimer m_FrameClock;
    BYTE m_bWideMonitor;
    BYTE m_bFPSKeyDisabled;
    unsigned m_nLoadingProgress;
    unsigned m_nLoadingTotal;
    float m_fAspectRatio;
    BYTE m_bWidescreen;
    float m_fWidescreenAspect;
    BYTE m_bSuperWide;
    D3DVIEWPORT9 m_FullViewport;
    D3DVIEWPORT9 m_WidescreenViewport;
    int m_nHelpTop;
    float m_fLineScale[4];
    D3DCOLOR m_BackgroundColour;
    BYTE m_bFirstFrameRendered;
    int m_bHighQualityTextures;
    BYTE m_bOpenSettingsOnExit;
    unsigned m_uReloadMessage;
    TuningControl m_Tuning;
    int m_nFirstMouseX;
    int m_nFirstMouseY;
    std::vector<HotKey> m_HotKeys;
    int m_nFrameCount;
    float m_fLowestFPS;
    float m_fHighestFPS;
    float m_fFirstFrameTime;
    HWND m_hTrayMenuWindow;
    NOTIFYICONDATAA m_TrayIcon;
    unsigned m_uTaskbarCreatedMessage;
    BYTE m_bAutorun;
    BYTE m_bAutorunChanged;
    std::string m_strSavedWallpaper;
    HANDLE m_hDesktopChangeEvent;
    HKEY m_hDesktopKey;

protected:
    // The frame's window procedure.
    LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    // What a wallpaper pause or stop mutes (the sounds and music the
    // wallpaper plays), and what Start or the end of the pause unmutes again.
    void MuteForPause();
    void UnmuteAfterPause();
    // Single instance of the mode: the mutex and the quit and pause events.
    HRESULT CreateInstanceObjects();
    // Ends every other process whose program name holds " Screensaver.exe"
    // (exit code 9), whatever its mode or product.
    static void TerminateOtherInstances();
    // The log-on start value (written when m_bAutorunChanged).
    void WriteAutorun();
    void ReadAutorun();
    // Puts back the desktop wallpaper, style and colour the wallpaper mode changed.
    void RestoreDesktop();
    // Starts the settings program after the loop, or opens its help page.
    void OpenSettingsProgram();
    // The settings program in the system folder: the name with underscores
    // for blanks when "C:" is NTFS and that file exists, else the one with blanks.
    std::string FindSettingsProgram();
    // The tray menu, on a thread of its own per right click; the parameter
    // is a TrayMenuRequest the thread deletes.
    static DWORD WINAPI TrayMenuThread(LPVOID pParameter);
    // Overlay values the first Render reads from the tuning tree.
    void ReadOverlayTuning();
    // The tuning panel into m_Text, in the style of the "Tuning." values.
    void DrawTuningPanel();
    // Steps of InitDeviceObjects: the hot-key list, the maker's frame-rate
    // limit, and the wallpaper's tray icon and desktop watch.
    void AddHotKeys();
    void ApplyCustomFrameRateLimit();
    void StartWallpaperServices();
    // The debug overlay's console, the debug vectors' length and the
    // multi-pass depth bias on their tuning values.
    void BindDeviceTuning();
    // Gamma from GammaControl (the ramp set unless it is 50), and full-size
    // textures from the settings, with the frame as the texture maps' size modifier.
    void ApplyGamma();
    void ApplyTextureQuality();

    bool m_bLanguageChosen;
    bool m_bFirstRender;
    bool m_bFPSMeasured;
    bool m_bOverlayTuningRead;
    bool m_bTuningPanelShown;
    float m_fTextShadowShiftX;
    float m_fTextShadowShiftY;
    D3DCOLOR m_FPSTextColour;

public:
    // The loading screen's pictures so far, its colours and its logo.
    LoadingScreenState m_LoadingScreen;

protected:
    void PrepareLoadingLogo();
    void ReleaseLoadingLogo();
    // The P key: a screenshot into the pictures folder; a failure is one log line.
    void TakeScreenshot();
};

// The product's title ("Tarnholm 3D Screensaver"), which names its settings
// key; the crash report reads it.
extern std::string g_ProductTitle;
// Called by the crash report once the user sent one.
extern void (*g_pfnReportSentHook)();

// The settings program after the loop: the name with underscores for blanks
// when the system volume is NTFS and that file exists, else the one with blanks.
std::string ChooseSettingsProgram(const std::string& withBlanks, const std::string& withUnderscores, bool bNtfs,
                                  const std::function<bool(const std::string&)>& exists);

// Starts a command line shown normally and logs "succeeded" or "failed (error)";
// the process's handles are closed at once.
bool StartLoggedProcess(const std::string& commandLine);

// The tray menu's commands, as WM_COMMAND ids.
enum ETrayCommand
{
    TrayExit = 1001,
    TrayStart = 1002,
    TrayStop = 1003,
    TraySettings = 1004,
    TrayAutorun = 1006,
    TrayRestart = 1007,
    TraySounds = 1008,
    TrayMusic = 1009,
};

// A command line started shown normally (STARTF_USESHOWWINDOW, SW_SHOWNORMAL).
bool StartShownProgram(const std::string& commandLine, PROCESS_INFORMATION* pProcess);

// The log-on command for a program path: the quoted path and " /w"; empty,
// with one log line, when the path is empty or the command would not fit
// its buffer of 1024 characters.
std::string FormatAutorunCommand(const std::string& programPath);

// One item of the tray menu: id 0 is a separator.
struct TrayMenuItem
{
    std::string text;
    UINT id;
    UINT flags;
};
// What the menu thread shows, copied at the click on the window thread.
struct TrayMenuRequest
{
    std::vector<TrayMenuItem> items;
    HWND hTarget;
};
// The menu's items for the wallpaper's state; texts through translate.
std::vector<TrayMenuItem> BuildTrayMenu(bool bActive, bool bOfferSounds, bool bSoundsOn, bool bOfferMusic,
                                        bool bMusicOn, bool bAutorun,
                                        const std::function<std::string(const std::string&)>& translate);

// One process of a snapshot.
struct ProcessEntry
{
    DWORD id;
    DWORD parentId;
    std::string exeName;
};
// One pass over a snapshot in its order: true when the parent of process
// ownId is a process named "explorer.exe" (any case). When the own entry
// comes first the first such entry after it decides, else the last one before it.
bool IsParentExplorer(const std::vector<ProcessEntry>& entries, DWORD ownId);
// The same over this process and a snapshot of the system's processes.
bool IsStartedByExplorer();
