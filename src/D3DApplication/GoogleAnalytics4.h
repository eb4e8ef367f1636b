// Usage statistics as web collection hits: each hit is one POST with an empty
// body to "/g/collect?" and a query carrying the client, the session, the
// event, its parameters and the user's properties. Hits go out through the
// asynchronous HTTP client's sender thread and nobody waits for an answer.
// Also the registry values around the client: the opt-out switch, the client
// identifier and the session counter under the maker's key.
#pragma once

#include <functional>
#include <map>
#include <string>

class CHttpClient;

class GoogleAnalytics4
{
public:
    typedef std::map<std::string, std::string> TParameters;
    // Receives each finished request ("/g/collect?" + query) instead of the
    // HTTP client: how tests see the hits.
    typedef std::function<void(const std::string& objectName)> TRequestSeam;

    GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId);
    // Sends "end", then waits at most a second for the requests in flight:
    // the process usually ends right after, and would take the last hit with it.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Each call appends "&sr=" / "&ul=" to every later query.
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    // "supportSession" goes out as "page_view" without parameters.
    void SendEvent(std::string name);
    // "page_view" and then "ScreenView", both with the screen as page.
    void SendScreenView(const std::string& screenName);
    void SendTiming(int milliseconds);
    void SendHit(const std::string& eventName, TParameters parameters);

    std::string GetUserAgent();
    void UpdateHeaders();

    void SetRequestSeam(TRequestSeam seam) { m_RequestSeam = std::move(seam); }
    const std::string& GetBaseQuery() const { return m_strBaseQuery; }
    CHttpClient* GetHttpClient() const { return m_pHttpClient; }

private:
    CHttpClient* m_pHttpClient;  // never freed: completions may follow the client's end
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    unsigned int m_uEngagementStart;
    std::string m_strCurrentPage;
    int m_nSessionCount;
    int m_nSessionId;
    int m_nHitSequence;
    bool m_bFirstVisit;
    std::map<std::string, std::string> m_UserProperties;
    TRequestSeam m_RequestSeam;
};

// Letters, digits and "-._~" stay; every other byte becomes "%XX" (upper case).
std::string UrlEncode(const std::string& text);

// True when the value DisableAnalytics exists under the maker's key
// (HKEY_LOCAL_MACHINE "Software\Velmora"), whatever its text.
bool IsAnalyticsDisabled();

struct TClientGuid
{
    std::string text;
    bool bCreated = false;
};
// The stored ClientGuid, or a new one written there (bCreated). An
// identifier that cannot be stored, or a stored value that is no text of
// an identifier's size, gives an empty text: no statistics this run.
TClientGuid GetOrCreateClientGuid();
// SessionCount + 1 (1 when it is missing or no decimal within int), stored back.
int IncrementSessionCount();

// The user properties that describe the machine: "%i.%i.%i" of the Windows
// version, the user's country (ISO 3166 two letters) and the interface
// language (ISO 639); empty when unknown.
struct TMachineLocale
{
    std::string osVersion;
    std::string country;
    std::string osLanguage;
};
TMachineLocale GetMachineLocale();
