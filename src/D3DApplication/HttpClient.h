// A WinINet client that fires requests without waiting for them: the root
// handle works asynchronously, each request finishes on its own and its
// completion callback closes it. Nobody reads a response.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <string>

// Where new clients connect: the statistics collection host by default. Tests
// point it at a listener of their own.
void SetCollectionEndpoint(const std::string& host, INTERNET_PORT port, bool bSecure);

class CHttpClient
{
public:
    explicit CHttpClient(const std::string& agent);
    // Frees the texts; no handle is closed (the process end releases them).
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // True when the request went out at once; false when it failed or is
    // still pending (last error 997), in which case it completes by itself.
    bool SendRequest(const char* verb, const char* objectName, const char* data, const char* referrer);

    bool Open(const std::string& agent);
    bool Connect();
    bool Get(const char* objectName, const char* referrer);
    bool Post(const char* objectName);
    bool Head(const char* objectName, const char* referrer);
    void CloseRequest();
    void CloseConnection();
    void CloseAll();
    void SetHost(const char* host);
    void SetHeaders(const char* headers);
    // Keeps GetLastError as the last error when bResult is false.
    bool RecordError(bool bResult);

    DWORD GetLastErrorCode() const { return m_dwLastError; }
    const char* GetHeaders() const { return m_pHeaders; }
    // Requests sent and not yet completed.
    long GetRequestsInFlight() const { return m_InFlight.load(); }
    // Waits at most timeoutMs for every request in flight to complete; true
    // when none is left.
    bool WaitForRequests(DWORD timeoutMs) const;

    static void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR context, DWORD status, LPVOID pInfo,
                                        DWORD infoLength);

private:
    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    DWORD m_dwLastError = 0;
    bool m_bSecure;
    char* m_pHost = nullptr;
    char* m_pHeaders = nullptr;
    std::string m_strAgent;
    INTERNET_PORT m_Port;
    // Shared with the request contexts; the client outlives its requests
    // (the analytics client never frees it).
    std::atomic<long> m_InFlight{0};
};
