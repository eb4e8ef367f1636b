// The statistics client: its hits seen at the request seam, its identity in
// the maker's key, and whole hits through WinINet to the test listener.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/GoogleAnalytics4.h"
#include "D3DApplication/HttpClient.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestListener.h"

namespace
{
// Registry key under HKEY_LOCAL_MACHINE that holds the client identifier, the session count and
// the opt-out switch, all read and written by the functions tested in this file.
const char* const MakerKey = "Software\\Velmora";

// The client with its requests caught at the seam.
struct CSeamClient
{
    // The defaults make a returning client in its seventh session with client id "CID". The tests
    // expect "sct" to carry this count, and "_fv" to appear only when bFirstVisit is true.
    explicit CSeamClient(bool bFirstVisit = false, int sessionCount = 7)
        : m_pRequests(std::make_shared<std::vector<std::string>>()),
          m_pClient(new GoogleAnalytics4(sessionCount, bFirstVisit, "CID"))
    {
        // The lambda holds its own shared_ptr to the list, so the list stays valid for as long as
        // the client can call the seam. After m_pClient.reset() the client still sends its "end"
        // hit here.
        std::shared_ptr<std::vector<std::string>> pRequests = m_pRequests;
        m_pClient->SetRequestSeam([pRequests](const std::string& objectName) { pRequests->push_back(objectName); });
    }
    // The names of the fields after the base query, in order.
    std::vector<std::string> FieldNames(size_t hit) const
    {
        std::vector<std::string> names;
        const std::string& request = m_pRequests->at(hit);
        // The fields to list start right after "&seg=1", which is 6 characters long, so every
        // request passed in must contain it. For example, "...&seg=1&sr=1x1&en=e&_s=1" yields
        // {"en", "_s"}.
        const size_t base = request.find("&seg=1") + 6;
        size_t at = request.find('&', base);
        while (at != std::string::npos)
        {
            const size_t equals = request.find('=', at);
            const std::string name = request.substr(at + 1, equals - at - 1);
            // "sr" and "ul" belong to the base query; they follow "seg" only when set, so they are
            // dropped here rather than skipped by position.
            if (name != "sr" && name != "ul")
                names.push_back(name);
            // The search resumes from the '=' so that the next name starts at the following '&'. A
            // value that itself held '&' would split a field, which is why values are expected
            // URL-encoded.
            at = request.find('&', equals);
        }
        return names;
    }
    std::string Field(size_t hit, const std::string& name, bool* pFound = nullptr) const
    {
        // pFound tells a field present with an empty value apart from a field that is absent; both
        // return an empty string.
        return TestListener::QueryField(m_pRequests->at(hit), name, pFound);
    }
    bool Has(size_t hit, const std::string& name) const
    {
        // True for fields whose value is empty, such as "up.empty" or "ep.none".
        bool bFound = false;
        Field(hit, name, &bFound);
        return bFound;
    }
    std::shared_ptr<std::vector<std::string>> m_pRequests;
    std::unique_ptr<GoogleAnalytics4> m_pClient;
};

// The maker's identity values and the opt-out switch, restored afterwards.
struct CMakerValues
{
    CRegistryValue guid{HKEY_LOCAL_MACHINE, MakerKey, "ClientGuid"};
    CRegistryValue count{HKEY_LOCAL_MACHINE, MakerKey, "SessionCount"};
    CRegistryValue disable{HKEY_LOCAL_MACHINE, MakerKey, "DisableAnalytics"};
};

std::string StoredText(const char* name)
{
    DWORD type = 0;
    std::string bytes;
    if (!ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, MakerKey, name, &type, &bytes))
        return "<missing>";
    return bytes;
}
}  // namespace

// Unreserved characters pass through unchanged; every other byte becomes %XX in upper-case hex.
// This covers bytes above 0x7F and an embedded zero, which is built with an explicit length so the
// std::string keeps it.
TEST(UrlEncode, KeepsTheUnreservedAndEncodesEveryOtherByteInUpperCase)
{
    const struct
    {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"My Saver/Screensaver", "My%20Saver%2FScreensaver"},
        {"1920x1080", "1920x1080"},
        {std::string("\x80\xff\xe4", 3), "%80%FF%E4"},
        {"a&b=c?d%", "a%26b%3Dc%3Fd%25"},
        {std::string("\0z", 2), "%00z"},
    };
    // The input text is streamed into the failure message to name the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

// A first visit with session count 1. Four send calls give five requests, because the screen view
// sends a page-view hit before its own "ScreenView" hit.
TEST(AnalyticsClient, FirstHitsOfANewClientCarryTheSessionAndPageRules)
{
    CSeamClient seam(true, 1);
    GoogleAnalytics4& client = *seam.m_pClient;
    client.SetAppName("My_Saver");
    client.SetAppVersion("1.5.12f");
    client.SetScreenResolution("1280x720");
    client.SetUserLanguage("en");
    client.SetUserProperty("screen_count", "3");
    client.SetUserProperty("screen_size", "1920x1080");
    client.SetUserProperty("empty", "");
    client.SendTiming(1234);
    client.SendScreenView("My_Saver/Screensaver");
    client.SendEvent("supportSession");
    client.SendEvent("Custom");
    // Order of the requests: 0 timing, 1 page view, 2 ScreenView, 3 the "supportSession"
    // keep-alive (sent as page_view), 4 Custom.
    ASSERT_EQ(seam.m_pRequests->size(), 5u);

    for (const std::string& request : *seam.m_pRequests)
        EXPECT_EQ(request.rfind("/g/collect?v=2&tid=", 0), 0u) << request;
    // The base query keeps a fixed order: cid, seg, then sr and ul, which were set before the
    // first send.
    EXPECT_NE(seam.m_pRequests->at(0).find("&cid=CID&seg=1&sr=1280x720&ul=en&"), std::string::npos);

    // The first hit: the first visit and the session start, a numeric
    // parameter, no page yet.
    EXPECT_EQ(seam.FieldNames(0),
              (std::vector<std::string>{"_et", "_fv", "_p", "_s", "_ss", "en", "epn.value", "sct", "sid",
                                        "up.app_name", "up.app_version", "up.empty", "up.screen_size",
                                        "upn.screen_count"}));
    // The numeric parameter 1234 goes out under "epn.", and "_s" counts the hits of the session: 1
    // here, 2 on hit 1, 5 on hit 4.
    EXPECT_EQ(seam.Field(0, "en"), "timing");
    EXPECT_EQ(seam.Field(0, "epn.value"), "1234");
    EXPECT_EQ(seam.Field(0, "_s"), "1");
    EXPECT_EQ(seam.Field(0, "sct"), "1");
    // "up.empty" is sent with an empty value; bFound shows that the field is present rather than
    // missing.
    bool bFound = false;
    EXPECT_EQ(seam.Field(0, "up.empty", &bFound), "");
    EXPECT_TRUE(bFound);

    // The page view sets the page and carries no parameters.
    EXPECT_EQ(seam.FieldNames(1), (std::vector<std::string>{"_p", "_s", "dl", "dt", "en", "sct", "up.app_name",
                                                            "up.app_version", "up.empty", "up.screen_size",
                                                            "upn.screen_count"}));
    // The page location is URL-encoded, so '/' becomes %2F.
    EXPECT_EQ(seam.Field(1, "dl"), "My_Saver%2FScreensaver");
    EXPECT_EQ(seam.Field(1, "_s"), "2");

    // The screen view after it: its parameters as text fields, and the page.
    EXPECT_EQ(seam.Field(2, "en"), "ScreenView");
    EXPECT_EQ(seam.Field(2, "ep.page_location"), "My_Saver%2FScreensaver");
    EXPECT_EQ(seam.Field(2, "ep.page_title"), "My_Saver%2FScreensaver");
    EXPECT_TRUE(seam.Has(2, "sid") && seam.Has(2, "_et") && seam.Has(2, "dl") && seam.Has(2, "dt"));
    // "_fv" and "_ss" ride only on the session's first hit, even though this is a first visit.
    EXPECT_FALSE(seam.Has(2, "_fv") || seam.Has(2, "_ss"));

    // The keep-alive is a page view without a page: the page stays.
    EXPECT_EQ(seam.Field(3, "en"), "page_view");
    EXPECT_EQ(seam.Field(3, "dl"), "My_Saver%2FScreensaver");
    // The keep-alive keeps the page fields but carries neither the session id nor the engagement
    // time.
    EXPECT_FALSE(seam.Has(3, "sid") || seam.Has(3, "_et"));
    EXPECT_EQ(seam.Field(4, "en"), "Custom");
    // The fifth request has "_s" of 5, because the page view before the ScreenView hit counts too.
    EXPECT_EQ(seam.Field(4, "_s"), "5");

    // The session id is the same on every hit that carries one.
    EXPECT_EQ(seam.Field(0, "sid"), seam.Field(2, "sid"));
}

TEST(AnalyticsClient, ParametersBecomeFieldsByNameAndValue)
{
    CSeamClient seam;
    // "debug_mode" becomes "_dbg=1" whatever its value. "42", being all digits, goes under "epn.".
    // "-3" stays text under "ep.". Non-ASCII bytes and spaces are percent-encoded, and an empty
    // value still yields a field.
    seam.m_pClient->SendHit("evt", {{"debug_mode", "whatever"},
                                    {"count", "42"},
                                    {"minus", "-3"},
                                    {"blank", "a b/c"},
                                    {"high", "\xC3\xA4"},
                                    {"none", ""}});
    ASSERT_EQ(seam.m_pRequests->size(), 1u);
    EXPECT_EQ(seam.Field(0, "_dbg"), "1");
    EXPECT_EQ(seam.Field(0, "epn.count"), "42");
    EXPECT_EQ(seam.Field(0, "ep.minus"), "-3");
    EXPECT_EQ(seam.Field(0, "ep.blank"), "a%20b%2Fc");
    EXPECT_EQ(seam.Field(0, "ep.high"), "%C3%A4");
    EXPECT_TRUE(seam.Has(0, "ep.none"));
    // Not a first visit: no "_fv"; the first hit of the session: "_ss".
    EXPECT_FALSE(seam.Has(0, "_fv"));
    EXPECT_EQ(seam.Field(0, "_ss"), "1");
    // 7 is CSeamClient's default session count.
    EXPECT_EQ(seam.Field(0, "sct"), "7");
}

TEST(AnalyticsClient, EachLanguageCallAddsToTheBaseQueryAndAPropertyIsReplaced)
{
    CSeamClient seam;
    seam.m_pClient->SetUserLanguage("en");
    seam.m_pClient->SetUserLanguage("de");
    seam.m_pClient->SetUserProperty("p", "1");
    seam.m_pClient->SetUserProperty("p", "x");
    seam.m_pClient->SendEvent("e");
    // Each SetUserLanguage call appends another "ul" to the base query in call order, rather than
    // replacing the earlier one.
    EXPECT_NE(seam.m_pRequests->at(0).find("&seg=1&ul=en&ul=de&"), std::string::npos);
    // The second SetUserProperty replaces the first. "x" is not a number, so the property goes
    // under "up." and no "upn.p" remains from the earlier "1".
    EXPECT_EQ(seam.Field(0, "up.p"), "x");
    EXPECT_FALSE(seam.Has(0, "upn.p"));
}

TEST(AnalyticsClient, TheEndEventLeavesWithTheClient)
{
    CSeamClient seam;
    // Destroying the client sends exactly one more hit, the "end" event. The lambda's copy of the
    // shared_ptr keeps m_pRequests readable afterwards.
    seam.m_pClient.reset();
    ASSERT_EQ(seam.m_pRequests->size(), 1u);
    EXPECT_EQ(TestListener::QueryField(seam.m_pRequests->at(0), "en"), "end");
}

TEST(AnalyticsIdentity, AClientGuidIsMadeOnceAndKept)
{
    CMakerValues values;
    // With the value removed, the first call has to create and store a new identifier.
    values.guid.Remove();
    const TClientGuid first = GetOrCreateClientGuid();
    ASSERT_TRUE(first.bCreated);
    ASSERT_EQ(first.text.size(), 36u);
    for (size_t i = 0; i < first.text.size(); ++i)
    {
        // The 36 characters follow the 8-4-4-4-12 layout: dashes at 8, 13, 18 and 23, and
        // upper-case hex digits everywhere else.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(first.text[i], '-') << first.text;
        else
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(first.text[i])) || (first.text[i] >= 'A' && first.text[i] <= 'F'))
                << first.text;
    }
    // Stored with its terminating zero.
    EXPECT_EQ(StoredText("ClientGuid"), first.text + '\0');
    // The second call reads the stored value back, so bCreated is false and the text is the same.
    const TClientGuid second = GetOrCreateClientGuid();
    EXPECT_FALSE(second.bCreated);
    EXPECT_EQ(second.text, first.text);
    // An empty stored text is an identifier too (empty: no client).
    values.guid.SetText("");
    // An empty stored string is returned as it is and not replaced by a new identifier.
    const TClientGuid empty = GetOrCreateClientGuid();
    EXPECT_FALSE(empty.bCreated);
    EXPECT_EQ(empty.text, "");
}

TEST(AnalyticsIdentity, AnUnusableClientGuidGivesNoClientAndStaysAsItWas)
{
    CMakerValues values;
    const struct
    {
        DWORD type;
        std::string bytes;
    } cases[] = {
        {REG_SZ, std::string(64 * 1024, 'A')},
        {REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
        {REG_BINARY, std::string("ABCD")},
        {REG_MULTI_SZ, std::string("A\0B\0\0", 5)},
    };
    for (const auto& c : cases)
    {
        // Each case stores an unusable value: an over-long REG_SZ of 64 KiB, or a non-string type.
        // The call must return empty text, log exactly one line, and leave the type and bytes
        // exactly as they were.
        values.guid.Set(c.type, c.bytes);
        // The capture is made inside the loop, so the line count belongs to the current case
        // alone.
        CLogCapture log;
        const TClientGuid result = GetOrCreateClientGuid();
        EXPECT_EQ(result.text, "") << c.type;
        EXPECT_FALSE(result.bCreated) << c.type;
        EXPECT_EQ(log.CountLines("Registry value ClientGuid is not a usable text"), 1u) << c.type;
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(ReadRegistryValueBytes(HKEY_LOCAL_MACHINE, MakerKey, "ClientGuid", &type, &bytes));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(AnalyticsIdentity, NoClientGuidWhenItCannotBeStored)
{
    CMakerValues values;
    values.guid.Remove();
    // A read-only maker's key: the value cannot be written.
    HKEY hKey = nullptr;
    // READ_CONTROL lets the test read the old DACL and WRITE_DAC lets it replace it; no value
    // access is needed on this handle.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, READ_CONTROL | WRITE_DAC, &hKey), ERROR_SUCCESS);
    // Deny writing values to everyone; put the old security back afterwards.
    DWORD size = 0;
    // This first call passes a null buffer only to learn the size the descriptor needs.
    RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> saved(size);
    ASSERT_EQ(RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, saved.data(), &size), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR denyAll;
    InitializeSecurityDescriptor(&denyAll, SECURITY_DESCRIPTOR_REVISION);
    ACL emptyAcl;
    InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
    // A DACL that is present but has no entries grants no access to anyone, so opening the key for
    // writing should fail.
    SetSecurityDescriptorDacl(&denyAll, TRUE, &emptyAcl, FALSE);
    const bool bDenied = RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &denyAll) == ERROR_SUCCESS;
    HKEY hProbe = nullptr;
    // A probe checks that the denial really holds. Where it does not, the test skips instead of
    // asserting on a write that would succeed.
    const bool bEnforced = RegOpenKeyExA(HKEY_LOCAL_MACHINE, MakerKey, 0, KEY_SET_VALUE, &hProbe) != ERROR_SUCCESS;
    if (hProbe)
        RegCloseKey(hProbe);
    TClientGuid result;
    if (bDenied && bEnforced)
        result = GetOrCreateClientGuid();
    // The saved DACL is put back before any assertion or skip, so a failure cannot leave the key
    // locked for later tests; the result was captured first.
    RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, reinterpret_cast<PSECURITY_DESCRIPTOR>(saved.data()));
    RegCloseKey(hKey);
    if (!(bDenied && bEnforced))
        GTEST_SKIP() << "this Wine does not enforce key security";
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.bCreated);
    EXPECT_EQ(StoredText("ClientGuid"), "<missing>");
}

TEST(AnalyticsIdentity, TheSessionCountGrowsFromADecimalWithinIntElseStartsAtOne)
{
    CMakerValues values;
    const struct
    {
        std::string stored;  // "<missing>": no value
        int expected;
    } cases[] = {
        {"<missing>", 1},
        {"41", 42},
        {"0", 1},
        {"2147483646", 2147483647},
        {"4x2", 1},
        {"", 1},
        {"-3", 1},
        {" 5", 1},
        {"2147483647", 1},
        {"99999999999", 1},
        {std::string(5000, '7'), 1},
    };
    // Only a plain decimal from 1 up to 2147483646 is incremented. Missing, zero, signed, spaced,
    // non-digit, empty, or too long input restarts at 1; 2147483647 also restarts, because its
    // increment would not fit in an int. For example "41" gives 42, and "2147483646" gives
    // 2147483647. The new count is stored as decimal text with its terminating zero.
    for (const auto& c : cases)
    {
        if (c.stored == "<missing>")
            values.count.Remove();
        else
            values.count.SetText(c.stored);
        // substr(0, 20) keeps the failure message short for the 5000-digit case.
        EXPECT_EQ(IncrementSessionCount(), c.expected) << c.stored.substr(0, 20);
        EXPECT_EQ(StoredText("SessionCount"), std::to_string(c.expected) + '\0') << c.stored.substr(0, 20);
    }
    // Another type counts as no number.
    values.count.Set(REG_DWORD, std::string("\x05\0\0\0", 4));
    // A REG_DWORD holding 5 is not read as a count, so the count starts at 1.
    EXPECT_EQ(IncrementSessionCount(), 1);
}

TEST(AnalyticsIdentity, TheSwitchIsOnWhateverItsText)
{
    CMakerValues values;
    // The switch depends only on the value being present: any stored text, even "0" or an empty
    // one, disables analytics.
    values.disable.Remove();
    EXPECT_FALSE(IsAnalyticsDisabled());
    for (const char* text : {"1", "0", ""})
    {
        values.disable.SetText(text);
        EXPECT_TRUE(IsAnalyticsDisabled()) << text;
    }
}

TEST(AnalyticsIdentity, TheMachineLocaleOfTheTestPrefix)
{
    const TMachineLocale locale = GetMachineLocale();
    EXPECT_EQ(locale.country, "US");
    EXPECT_EQ(locale.osLanguage, "en");
    ASSERT_FALSE(locale.osVersion.empty());
    // The OS version is expected as three dot-separated numbers, that is, exactly two dots.
    EXPECT_EQ(std::count(locale.osVersion.begin(), locale.osVersion.end(), '.'), 2) << locale.osVersion;
}
