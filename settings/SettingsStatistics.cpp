/*
 * Starts the settings dialog's usage statistics once the monitor table exists. Unless analytics is
 * disabled or no client id can be had, it creates the shared global analytics object. It tags that
 * object with the application name, screen resolution, languages, OS version, country and each
 * monitor's size, then sends one screen view. OnVisitWebsite later sends its event through the
 * same global, which stays null when this returns early.
 */
#include "SettingsStatistics.h"

#include <cstdio>
#include <string>

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/ProductLanguage.h"
#include "SettingsDlg.h"

std::shared_ptr<GoogleAnalytics4> g_pSettingsAnalytics;

void StartSettingsStatistics(const CSettingsDlg& dlg)
{
    if (IsAnalyticsDisabled())
        return;
    std::string appName = "Tarnholm";
    // Spaces become underscores before the name serves as the app name and the screen-view prefix.
    for (char& c : appName)
        if (c == ' ')
            c = '_';
    const TClientGuid clientGuid = GetOrCreateClientGuid();
    // Without a client id no analytics object is made, and g_pSettingsAnalytics stays null.
    if (clientGuid.text.empty())
        return;
    g_pSettingsAnalytics = std::make_shared<GoogleAnalytics4>(IncrementSessionCount(), clientGuid.bCreated,
                                                              clientGuid.text);
    GoogleAnalytics4& analytics = *g_pSettingsAnalytics;
    analytics.SetAppName(appName);
    analytics.SetAppVersion("1.0.5");

    char text[64];
    snprintf(text, sizeof(text), "%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
             static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
    analytics.SetScreenResolution(text);
    const std::string language = GetLanguage(SettingsProductKey);
    analytics.SetUserLanguage(language);
    analytics.SetUserProperty("language", language);

    const TMachineLocale locale = GetMachineLocale();
    if (!locale.osVersion.empty())
        analytics.SetUserProperty("os_version", locale.osVersion);
    snprintf(text, sizeof(text), "%u", static_cast<unsigned>(dlg.GetMonitorCount()));
    analytics.SetUserProperty("screen_count", text);
    for (DWORD k = 0; k < dlg.GetMonitorCount(); ++k)
    {
        const MonitorRecord& monitor = dlg.GetMonitor(k);
        char name[32];
        // The first monitor uses "screen_size" and the others their one-based number, so index 1
        // gives "screen_size2".
        if (k == 0)
            snprintf(name, sizeof(name), "screen_size");
        else
            snprintf(name, sizeof(name), "screen_size%i", static_cast<int>(k + 1));
        // Size from the monitor rectangle: left 1920, right 3840, top 0 and bottom 1080 give
        // "1920x1080".
        snprintf(text, sizeof(text), "%ix%i", monitor.nRight - monitor.nLeft, monitor.nBottom - monitor.nTop);
        analytics.SetUserProperty(name, text);
    }
    if (!locale.country.empty())
        analytics.SetUserProperty("country", locale.country);
    if (!locale.osLanguage.empty())
        analytics.SetUserProperty("os_language", locale.osLanguage);

    analytics.SendScreenView(appName + "/Settings");
}
