// The user's settings: the frame's defaults, the reading of the product key
// over them, and the start-up step that follows (windowed flag, display mode).
#include "D3DApplication/ScreensaverSettings.h"

#include <climits>

#include "D3DApplication/ScreensaverApp.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

const char* const MakerKey = "Software\\Velmora";

// MakerKey, a backslash and the title joined; for example, title "Aurora" gives MakerKey +
// "\Aurora".
std::string GetProductKey(const std::string& title)
{
    return std::string(MakerKey) + "\\" + title;
}

// Reads into a local string, so *pText stays untouched when the value is missing; GetLogFilePath
// relies on that to see an empty folder.
bool ReadMakerFlag(const char* name, std::string* pText)
{
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, MakerKey, name, &text, true)))
        return false;
    *pText = text;
    return true;
}

bool IsMakerFlagOn(const char* name)
{
    std::string text;
    // Only the exact text "1" counts; "true", " 1" or "01" all leave the flag off.
    return ReadMakerFlag(name, &text) && text == "1";
}

// Skips spaces and '\t' through '\r', takes an optional sign, then the digits up to the first
// non-digit. For example, "  -42abc" gives -42. The loop allows INT_MAX + 1 so that "-2147483648"
// parses; "2147483648" fails at the later range check, and *pLimit changes only on success.
bool ParseFrameRateLimit(const std::string& text, int* pLimit)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        bNegative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (bNegative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return false;
    *pLimit = static_cast<int>(value);
    return true;
}

// Defaults are written into the settings tree before the registry is read, so any value the key
// lacks keeps them.
void CScreensaverApp::SetDefaultSettings()
{
    static const struct
    {
        const char* name;
        int value;
    } s_Defaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},            {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"HighQualityTextures", 1},
    };
    for (const auto& entry : s_Defaults)
        m_Settings.GetValue(entry.name) = Node::Value(entry.value);
}

// GraphicsQuality isn't among the defaults, so the first log line shows only a value already in
// the tree before the registry load.
void CScreensaverApp::ReadSettings()
{
    CLog::Printf(&g_Log, "Reading m_Settings\n");
    SetDefaultSettings();
    if (m_Settings.HasValue("GraphicsQuality", Node::TypeInt))
        CLog::Printf(&g_Log, "Autodetected graphics quality: %i\n", m_Settings.GetValue("GraphicsQuality").GetInt());
    // A failed load is only logged; the defaults stay in force.
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetProductKey(m_strTitle)))
        CLog::Printf(&g_Log, "Warning: Can't load m_Settings!\n");
}

// The Windowed tuning value is truncated to an int, and any nonzero result means windowed.
// Wallpaper mode then forces windowed and its own frame-rate limit.
HRESULT CScreensaverApp::InitApplication()
{
    ReadSettings();
    if (m_Settings.HasValue("GraphicsQuality", Node::TypeInt))
        CLog::Printf(&g_Log, "Setting graphics quality: %i\n", m_Settings.GetValue("GraphicsQuality").GetInt());
    m_bWindowed = static_cast<int>(*m_Tuning.GetValuePtr("Windowed")) != 0;
    if (m_bWallpaperMode)
    {
        CLog::Printf(&g_Log, "Switching to windowed mode\n");
        m_bWindowed = TRUE;
        // The window's creation chose 25 or 30 frames a second by the
        // monitor's refresh rate; the wallpaper keeps its own limit.
        m_fFrameRateLimit = WallpaperFrameRate;
    }
    // The display mode is chosen only after the windowed flag is final.
    SelectDisplayMode(m_dwCurrentMonitor);
    return S_OK;
}
