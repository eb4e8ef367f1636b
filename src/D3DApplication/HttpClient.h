// A WinINet client that fires requests without waiting for them: the root
// handle works asynchronously, each request finishes on its own and its
// completion callback closes it. Nobody reads a response.
//
// Even an asynchronous WinINet call can hold its caller for tens of
// milliseconds (its locks, its worker threads' start, a name lookup), so a
// client with a sender thread takes requests into a queue and that thread
// makes the calls: the caller only copies the texts.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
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

    // Starts the thread that sends queued requests; true when it runs. Once
    // per client (the client and its thread live until the process ends).
    bool StartSender();
    // Queues the request for the sender thread and returns at once; without
    // a sender thread it is sent here. A null data text or referrer stays null.
    void QueueRequest(const char* verb, const std::string& objectName, const char* data, const char* referrer);
    // Called on the sender thread before each queued request is sent (tests).
    void SetSenderHook(std::function<void()> hook);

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
    // Requests queued or sent and not yet completed.
    long GetRequestsInFlight() const
    {
        // The queue first: the sender counts a request in flight before it
        // leaves the queue's count.
        const long queued = m_Queued.load();
        return queued + m_InFlight.load();
    }
    // Waits at most timeoutMs for every queued request to be sent and every
    // request in flight to complete; true when none is left.
    bool WaitForRequests(DWORD timeoutMs) const;

    static void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR context, DWORD status, LPVOID pInfo,
                                        DWORD infoLength);

private:
    struct CQueuedRequest
    {
        std::string verb;
        std::string objectName;
        std::string data;
        std::string referrer;
        bool bData = false;
        bool bReferrer = false;
    };
    static DWORD WINAPI SenderThread(LPVOID pParameter);
    void SendQueued();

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
    // The host and the headers: set on the caller's thread, read by the sender.
    mutable std::mutex m_TextLock;
    // The sender thread's queue; the lock is held only to add or take
    // requests. A slim lock and a condition variable: neither needs a
    // round trip to another process where a kernel event would.
    SRWLOCK m_QueueLock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_QueueFilled = CONDITION_VARIABLE_INIT;
    std::deque<CQueuedRequest> m_Queue;
    std::function<void()> m_SenderHook;
    bool m_bSenderRunning = false;
    // Queued and not yet handed to WinINet.
    std::atomic<long> m_Queued{0};
};
