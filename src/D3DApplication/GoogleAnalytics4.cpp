/*
 * Builds analytics collection hits and hands them to the HTTP client. It also keeps the client's
 * identity in the registry. The constructor fixes the base query ("v", "tid", "cid", "seg"), a
 * random session id and the engagement clock. The Set* methods extend the base query or the user
 * properties, and SetAppName and SetAppVersion rebuild the request headers. Every Send* call goes
 * through SendHit, which adds the session, sequence, event, parameter and property fields in
 * sorted order, URL-encodes each value and queues one POST, or passes it to the request seam when
 * one is set. The registry helpers read and write text values under one key, shared with another
 * program.
 */
#include "D3DApplication/GoogleAnalytics4.h"

#include <windows.h>
#include <objbase.h>
#include <urlmon.h>

#include <cstdio>
#include <vector>

#include "D3DApplication/Deployment.h"
#include "D3DApplication/HttpClient.h"
#include "D3DApplication/SystemInformation.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/WindowsHelpers.h"

namespace
{
const char* const MakerKey = "Software\\Velmora";
// Longer than any identifier or count this program writes.
const DWORD MaxIdentityValue = 256;
// The destructor's wait for the last hits: the window is gone by then.
const DWORD FinalHitsWaitMs = 1000;

// A 32-bit process running under WOW64 gets the 64-bit registry view, so both bitnesses read and
// write the same values.
REGSAM MakerView()
{
    return IsWow64() ? KEY_WOW64_64KEY : 0;
}

enum class EValue
{
    Missing,
    Text,
    Unusable
};

// A REG_SZ of the maker's key, refusing other types and values of more
// than `limit` bytes without reading them.
EValue ReadMakerText(const char* name, DWORD limit, std::string* pText)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, KEY_QUERY_VALUE | MakerView(), &hKey) != ERROR_SUCCESS)
        return EValue::Missing;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer, so it only reports the type and the byte size. The value
    // is refused before anything is read from it.
    LONG result = RegQueryValueExA(hKey, name, nullptr, &type, nullptr, &size);
    EValue state = EValue::Missing;
    if (result == ERROR_SUCCESS)
    {
        state = EValue::Unusable;
        if (type == REG_SZ && size <= limit)
        {
            // One zero byte more than the stored size, so the text is terminated even when it was
            // stored without its zero. For example, "abc" stored with its zero gives size 4 and a
            // 5-byte buffer, and strnlen then yields 3.
            std::vector<char> buffer(size + 1, '\0');
            DWORD read = size;
            if (RegQueryValueExA(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && read <= size)
            {
                pText->assign(buffer.data(), strnlen(buffer.data(), read));
                state = EValue::Text;
            }
        }
    }
    RegCloseKey(hKey);
    if (state == EValue::Unusable)
        CLog::Printf(&g_Log, "Registry value %s is not a usable text\n", name);
    return state;
}

// Stored with its terminating zero, as the other program reads it.
bool WriteMakerText(const char* name, const std::string& text)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | MakerView(),
                        nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return false;
    const bool bWritten = RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    // Writes the key to disk before it is closed, so the other program sees the value at once.
    // Only the set call decides the result.
    RegFlushKey(hKey);
    RegCloseKey(hKey);
    return bWritten;
}

std::string FormatInt(long long value)
{
    // 32 bytes hold any long long: at most 19 digits plus a sign.
    char text[32];
    snprintf(text, sizeof(text), "%lld", value);
    return text;
}
}  // namespace

// ---- Client -----------------------------------------------------------------

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId)
    : m_pHttpClient(nullptr),
      m_strClientId(clientId),
      m_strAppName(),
      m_uEngagementStart(0),
      m_nSessionCount(sessionCount),
      m_nSessionId(0),
      m_nHitSequence(0),
      m_bFirstVisit(bFirstVisit)
{
    // The app name and version are still empty: the agent falls back to "/".
    m_pHttpClient = new CHttpClient(GetUserAgent());
    // Started here, not by the first hit: a hit never waits for a thread.
    m_pHttpClient->StartSender();
    m_strBaseQuery = "v=2&tid=" TARNHOLM_MEASUREMENT_ID "&cid=" + clientId + "&seg=1";
    m_strAppName = "undefined";
    // The session id falls between 0 and 1000000000.
    m_nSessionId = RandomNext() % 1000000001;
    m_uEngagementStart = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    SendEvent("end");
    // With a seam set, no hit went to the HTTP client, so there is nothing to wait for.
    if (!m_RequestSeam)
        m_pHttpClient->WaitForRequests(FinalHitsWaitMs);
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_strAppName = name;
    m_UserProperties["app_name"] = name;
    UpdateHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_strAppVersion = version;
    m_UserProperties["app_version"] = version;
    UpdateHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_strScreenResolution = resolution;
    m_strBaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_strUserLanguage = language;
    m_strBaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(std::string name)
{
    if (name == "supportSession")
        SendHit("page_view", TParameters());
    else
        SendHit(name, TParameters());
}

void GoogleAnalytics4::SendScreenView(const std::string& screenName)
{
    TParameters parameters;
    parameters["page_location"] = screenName;
    parameters["page_title"] = screenName;
    SendHit("page_view", parameters);
    SendHit("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(int milliseconds)
{
    TParameters parameters;
    parameters["value"] = FormatInt(milliseconds);
    SendHit("timing", parameters);
}

void GoogleAnalytics4::SendHit(const std::string& eventName, TParameters parameters)
{
    // Each hit starts from the base query as it stands now, including any "&sr=" or "&ul="
    // appended so far.
    std::string query = m_strBaseQuery;

    const DWORD now = timeGetTime();
    parameters["session_id"] = FormatInt(m_nSessionId);
    // The engagement time counts from the previous hit, or from construction for the first one.
    // The unsigned difference survives the timer's wrap: a start of 4294967000 and a now of 200
    // give 496.
    parameters["engagement_time_msec"] = FormatInt(static_cast<unsigned int>(now - m_uEngagementStart));
    m_uEngagementStart = now;

    // std::map orders its names byte by byte.
    std::map<std::string, std::string> fields;
    // "_fv" goes on the first hit only, and only when the constructor was told this is a first
    // visit.
    if (m_bFirstVisit)
    {
        fields["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // "_ss" marks the first hit of the session. "_s" then numbers the hits 1, 2, 3 and so on.
    if (m_nHitSequence == 0)
    {
        fields["_ss"] = "1";
        m_nHitSequence = 1;
    }
    else
    {
        ++m_nHitSequence;
    }
    fields["sct"] = FormatInt(m_nSessionCount);
    fields["_s"] = FormatInt(m_nHitSequence);
    // A random value between 0 and 2147483647, new on every hit.
    fields["_p"] = FormatInt(RandomNext() % 2147483648LL);
    fields["en"] = eventName;

    // A page_view sends none of its parameters as fields. Its page_location becomes the current
    // page, which this hit and every later hit send as "dl" and "dt".
    if (eventName == "page_view")
    {
        TParameters::const_iterator location = parameters.find("page_location");
        if (location != parameters.end())
            m_strCurrentPage = location->second;
    }
    else
    {
        for (const auto& parameter : parameters)
        {
            // The two values added above become "_et" and "sid". Other names get "epn." when
            // IsNumericString accepts the value and "ep." otherwise. For example, SendTiming's
            // "value" of "1234" would go out as "epn.value".
            if (parameter.first == "engagement_time_msec")
                fields["_et"] = parameter.second;
            else if (parameter.first == "session_id")
                fields["sid"] = parameter.second;
            else if (parameter.first == "debug_mode")
                fields["_dbg"] = "1";
            else
                fields[(IsNumericString(parameter.second) ? "epn." : "ep.") + parameter.first] = parameter.second;
        }
    }
    if (!m_strCurrentPage.empty())
    {
        fields["dl"] = m_strCurrentPage;
        fields["dt"] = m_strCurrentPage;
    }
    for (const auto& property : m_UserProperties)
        fields[(IsNumericString(property.second) ? "upn." : "up.") + property.first] = property.second;

    for (const auto& field : fields)
        query += "&" + field.first + "=" + UrlEncode(field.second);

    const std::string objectName = "/g/collect?" + query;
    // The seam gets exactly what the HTTP client would have received: the object name, which
    // carries the whole query.
    if (m_RequestSeam)
        m_RequestSeam(objectName);
    else
        m_pHttpClient->QueueRequest("POST", objectName, "", "Application");
}

std::string GoogleAnalytics4::GetUserAgent()
{
    char agent[1024] = {};
    DWORD size = sizeof(agent);
    // ObtainUserAgentString gives the system's user agent. Its last byte is forced to zero in case
    // the text filled the buffer.
    if (SUCCEEDED(ObtainUserAgentString(0, agent, &size)))
    {
        agent[sizeof(agent) - 1] = '\0';
        return agent;
    }
    // Fallback: "name/version". With both still empty this is "/".
    return m_strAppName + "/" + m_strAppVersion;
}

void GoogleAnalytics4::UpdateHeaders()
{
    // The header lines are joined by "\n" and passed as one zero-terminated text. The client sends
    // it with each later request.
    const std::string headers = "User-Agent: " + GetUserAgent() +
                                "\nContent-Length: 0"
                                "\nContent-Type: text/plain; charset=utf-8"
                                "\nOrigin: " TARNHOLM_WEB_ORIGIN
                                "\nsec-fetch-site: cross-site"
                                "\nsec-fetch-mode: no-cors"
                                "\nsec-fetch-dest: empty"
                                "\nConnection: close\n";
    m_pHttpClient->SetHeaders(headers.c_str());
}

std::string UrlEncode(const std::string& text)
{
    static const char s_Hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Three bytes per input byte is the worst case, when every byte is escaped.
    encoded.reserve(text.size() * 3);
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
        {
            encoded += static_cast<char>(c);
        }
        else
        {
            encoded += '%';
            // High nibble first. A space (0x20) becomes "%20" and the byte 0xC3 becomes "%C3".
            encoded += s_Hex[c >> 4];
            encoded += s_Hex[c & 15];
        }
    }
    return encoded;
}

// ---- Registry identity ------------------------------------------------------

bool IsAnalyticsDisabled()
{
    std::string value;
    // Only the S_OK result of the read counts; the text read is not looked at.
    return ReadRegistryString(HKEY_LOCAL_MACHINE, MakerKey, "DisableAnalytics", &value, true) == S_OK;
}

TClientGuid GetOrCreateClientGuid()
{
    TClientGuid result;
    std::string stored;
    switch (ReadMakerText("ClientGuid", MaxIdentityValue, &stored))
    {
    case EValue::Text:
        result.text = stored;
        return result;
    case EValue::Unusable:
        // Overwriting it would make this machine a new client every start.
        return result;
    case EValue::Missing:
        break;
    }

    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
    {
        CLog::Printf(&g_Log, "CoCreateGuid failed\n");
        return result;
    }
    // The formatted identifier is 36 characters plus its zero, in upper-case hex and without
    // braces.
    char text[40];
    snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned int>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // An identifier that could not be stored is not used, because the next start would make
    // another one.
    if (!WriteMakerText("ClientGuid", text))
    {
        CLog::Printf(&g_Log, "Could not store ClientGuid\n");
        return result;
    }
    result.text = text;
    result.bCreated = true;
    return result;
}

int IncrementSessionCount()
{
    int count = 1;
    std::string stored;
    // At most 10 digits keeps std::stoll within range, since 9999999999 fits a long long. For
    // example, "41" gives 42. A missing, non-numeric or longer value gives 1.
    if (ReadMakerText("SessionCount", MaxIdentityValue, &stored) == EValue::Text && IsNumericString(stored) &&
        stored.size() <= 10)
    {
        const long long value = std::stoll(stored);
        // The count after the largest int starts over.
        if (value < 2147483647LL)
            count = static_cast<int>(value) + 1;
    }
    // The write result is ignored, so the count is returned even when it could not be stored.
    WriteMakerText("SessionCount", FormatInt(count));
    return count;
}

TMachineLocale GetMachineLocale()
{
    TMachineLocale locale;
    OSVERSIONINFOEXA version;
    if (GetOsVersion(&version))
    {
        char text[64];
        snprintf(text, sizeof(text), "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                 static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
        locale.osVersion = text;
    }

    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    // A call with no buffer returns the length needed, including the terminator. The extra byte in
    // the buffer keeps the text terminated.
    const int countryLength = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (countryLength > 0)
    {
        std::vector<char> buffer(countryLength + 1, '\0');
        if (GetGeoInfoA(nation, GEO_ISO2, buffer.data(), countryLength, 0) > 0)
            locale.country = buffer.data();
    }

    const LANGID language = GetUserDefaultUILanguage();
    // 0x1400: the neutral locale, which has no language name.
    if (language != 0 && language != 0x1400)
    {
        const LCID lcid = MAKELCID(language, SORT_DEFAULT);
        // The same length-first pattern as for the country code.
        const int languageLength = GetLocaleInfoA(lcid, LOCALE_SISO639LANGNAME, nullptr, 0);
        if (languageLength > 0)
        {
            std::vector<char> buffer(languageLength + 1, '\0');
            if (GetLocaleInfoA(lcid, LOCALE_SISO639LANGNAME, buffer.data(), languageLength) > 0)
                locale.osLanguage = buffer.data();
        }
    }
    return locale;
}
