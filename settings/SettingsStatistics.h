// The usage statistics of a settings start.
#pragma once

#include <memory>

class CSettingsDlg;
class GoogleAnalytics4;

// The program's one statistics client; the last release (at the program's
// end) sends its closing event.
extern std::shared_ptr<GoogleAnalytics4> g_pSettingsAnalytics;

// The client, its user properties (language, Windows, monitors, country) and
// the screen view "Tarnholm/Settings"; nothing when statistics are switched
// off or no client identifier can be had.
void StartSettingsStatistics(const CSettingsDlg& dlg);
