// Usage analytics, as far as the application base needs them: the switch that
// keeps them off and the client type the base holds. The client itself (the
// hits, the session, the identifiers) belongs to the screensaver frame; until
// it exists, the base never makes a client and every analytics call it has
// is skipped.
#pragma once

#include <string>

class GoogleAnalytics4
{
public:
    virtual ~GoogleAnalytics4() = default;
    // One event hit without parameters.
    virtual void SendEvent(std::string name) = 0;
    // A page view of the screen name, which becomes the current page.
    virtual void SendScreenView(const std::string& screenName) = 0;
};

// True when the value DisableAnalytics exists under the maker's key
// (HKEY_LOCAL_MACHINE "Software\Velmora"), whatever its text.
bool IsAnalyticsDisabled();
