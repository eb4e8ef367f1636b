/*
 * Implements a WinINet client whose requests complete in the background. Each request owns a heap
 * context holding its handle, a copy of its body and a pointer to the client's in-flight count.
 * The status callback closes the handle, frees the context and lowers the count. QueueRequest
 * copies requests into a deque that the sender thread drains through SendRequest, which opens the
 * root and connection handles as needed. m_Queued and m_InFlight together let WaitForRequests tell
 * when nothing is left to send or complete.
 */
#include "D3DApplication/HttpClient.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "D3DApplication/Deployment.h"
#include "Utils/SanitizerStack.h"

namespace
{
struct CEndpoint
{
    std::string host = TARNHOLM_COLLECTION_HOST;
    INTERNET_PORT port = TARNHOLM_COLLECTION_PORT;
    bool bSecure = TARNHOLM_COLLECTION_SECURE;
};

// Guards the endpoint shared by all clients. Each client copies it once at construction, so a
// later SetCollectionEndpoint affects only new clients.
std::mutex s_EndpointLock;
CEndpoint& Endpoint()
{
    static CEndpoint s_Endpoint;
    return s_Endpoint;
}

// One request on its way: handed to WinINet as the request's context and
// freed by its completion.
struct CRequestContext
{
    HINTERNET hRequest = nullptr;
    char* pData = nullptr;
    std::atomic<long>* pInFlight = nullptr;
};

char* CopyText(const char* text)
{
    // A null text stays null, so "no body" and "no headers" can be told apart from an empty text.
    if (!text)
        return nullptr;
    const size_t length = strlen(text);
    char* pCopy = new char[length + 1];
    memcpy(pCopy, text, length + 1);
    return pCopy;
}

void FreeContext(CRequestContext* pContext)
{
    delete[] pContext->pData;
    delete pContext;
}
}  // namespace

void SetCollectionEndpoint(const std::string& host, INTERNET_PORT port, bool bSecure)
{
    std::lock_guard<std::mutex> lock(s_EndpointLock);
    Endpoint().host = host;
    Endpoint().port = port;
    Endpoint().bSecure = bSecure;
}

CHttpClient::CHttpClient(const std::string& agent) : m_strAgent(agent)
{
    std::lock_guard<std::mutex> lock(s_EndpointLock);
    m_bSecure = Endpoint().bSecure;
    m_Port = Endpoint().port;
    m_pHost = CopyText(Endpoint().host.c_str());
    m_pHeaders = CopyText("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
}

CHttpClient::~CHttpClient()
{
    delete[] m_pHost;
    delete[] m_pHeaders;
}

bool CHttpClient::Open(const std::string& agent)
{
    if (!m_hInternet)
    {
        m_strAgent = agent;
        m_hInternet = InternetOpenA(m_strAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC);
    }
    // The status callback is set again on every call, including when the root handle already
    // existed.
    if (!m_hInternet)
        return RecordError(false);
    InternetSetStatusCallback(m_hInternet, StatusCallback);
    return true;
}

bool CHttpClient::Connect()
{
    if (!m_hInternet && !Open(m_strAgent))
        return false;
    if (!m_hConnection)
    {
        std::lock_guard<std::mutex> lock(m_TextLock);
        // The connection's context is the client; only request handles carry
        // request contexts, and only they run asynchronous operations.
        m_hConnection = InternetConnectA(m_hInternet, m_pHost ? m_pHost : "localhost", m_Port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    }
    return m_hConnection ? true : RecordError(false);
}

bool CHttpClient::SendRequest(const char* verb, const char* objectName, const char* data, const char* referrer)
{
    if (!Open(m_strAgent) || !Connect())
        return false;

    CRequestContext* pContext = new CRequestContext;
    pContext->pData = CopyText(data);
    pContext->pInFlight = &m_InFlight;

    // No INTERNET_FLAG_IGNORE_CERT_CN_INVALID: a certificate for another host
    // is refused.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    if (m_bSecure)
        flags |= INTERNET_FLAG_SECURE;
    const char* acceptTypes[] = {nullptr};
    HINTERNET hRequest = HttpOpenRequestA(m_hConnection, verb, objectName, nullptr, referrer, acceptTypes, flags,
                                          reinterpret_cast<DWORD_PTR>(pContext));
    // m_hRequest only ever holds the latest request; earlier handles are closed by their
    // completions.
    m_hRequest = hRequest;
    pContext->hRequest = hRequest;
    if (!hRequest)
    {
        RecordError(false);
        FreeContext(pContext);
        return false;
    }

    // Counted before sending: the completion may run before the call returns.
    m_InFlight.fetch_add(1);
    const DWORD dataLength = pContext->pData ? static_cast<DWORD>(strlen(pContext->pData)) : 0;
    std::string headers;
    bool bHeaders = false;
    {
        std::lock_guard<std::mutex> lock(m_TextLock);
        bHeaders = m_pHeaders != nullptr;
        if (bHeaders)
            headers = m_pHeaders;
    }
    // The header length of -1 tells WinINet the headers are zero-terminated. The copy taken under
    // the lock keeps the text alive even if SetHeaders replaces it meanwhile.
    if (HttpSendRequestA(hRequest, bHeaders ? headers.c_str() : nullptr, bHeaders ? static_cast<DWORD>(-1) : 0,
                         pContext->pData, dataLength))
        return true;
    m_dwLastError = GetLastError();
    if (m_dwLastError == ERROR_IO_PENDING)
        return false;
    // Failed at once: no completion follows.
    m_InFlight.fetch_sub(1);
    InternetCloseHandle(hRequest);
    m_hRequest = nullptr;
    FreeContext(pContext);
    return false;
}

bool CHttpClient::StartSender()
{
    if (m_bSenderRunning)
        return true;
    HANDLE hThread = CreateThread(nullptr, 0, SenderThread, this, 0, nullptr);
    if (!hThread)
        return false;
    // The thread handle is closed at once. The thread itself keeps running, since SendQueued never
    // returns.
    CloseHandle(hThread);
    m_bSenderRunning = true;
    return true;
}

void CHttpClient::QueueRequest(const char* verb, const std::string& objectName, const char* data,
                               const char* referrer)
{
    // Without a sender thread, the request is sent on the caller's thread, with the caller's
    // texts.
    if (!m_bSenderRunning)
    {
        SendRequest(verb, objectName.c_str(), data, referrer);
        return;
    }
    CQueuedRequest request;
    request.verb = verb;
    request.objectName = objectName;
    request.bData = data != nullptr;
    if (data)
        request.data = data;
    request.bReferrer = referrer != nullptr;
    if (referrer)
        request.referrer = referrer;
    // Counted before it is queued: a wait never sees it neither queued nor sent.
    m_Queued.fetch_add(1);
    AcquireSRWLockExclusive(&m_QueueLock);
    // The sender empties the queue before it sleeps: only a first request wakes it.
    const bool bWasEmpty = m_Queue.empty();
    m_Queue.push_back(std::move(request));
    ReleaseSRWLockExclusive(&m_QueueLock);
    if (bWasEmpty)
        WakeConditionVariable(&m_QueueFilled);
}

void CHttpClient::SetSenderHook(std::function<void()> hook)
{
    AcquireSRWLockExclusive(&m_QueueLock);
    m_SenderHook = std::move(hook);
    ReleaseSRWLockExclusive(&m_QueueLock);
}

DWORD WINAPI CHttpClient::SenderThread(LPVOID pParameter)
{
    AnnounceThreadStackToSanitizer();
    static_cast<CHttpClient*>(pParameter)->SendQueued();
    return 0;
}

void CHttpClient::SendQueued()
{
    AcquireSRWLockExclusive(&m_QueueLock);
    for (;;)
    {
        while (m_Queue.empty())
            SleepConditionVariableSRW(&m_QueueFilled, &m_QueueLock, INFINITE, 0);
        CQueuedRequest request = std::move(m_Queue.front());
        m_Queue.pop_front();
        // The hook is copied under the lock so SetSenderHook can replace it while this request is
        // being sent.
        const std::function<void()> hook = m_SenderHook;
        // The lock is released for the slow WinINet calls, so callers can keep queuing meanwhile.
        ReleaseSRWLockExclusive(&m_QueueLock);

        if (hook)
            hook();
        SendRequest(request.verb.c_str(), request.objectName.c_str(), request.bData ? request.data.c_str() : nullptr,
                    request.bReferrer ? request.referrer.c_str() : nullptr);
        // Pending or done now: the in-flight count has it.
        m_Queued.fetch_sub(1);
        AcquireSRWLockExclusive(&m_QueueLock);
    }
}

void CALLBACK CHttpClient::StatusCallback(HINTERNET hInternet, DWORD_PTR context, DWORD status, LPVOID pInfo,
                                          DWORD infoLength)
{
    switch (status)
    {
    case INTERNET_STATUS_REQUEST_COMPLETE:
    {
        // The connection's context is the client, not a request context.
        DWORD handleType = 0;
        DWORD size = sizeof(handleType);
        // Completions of the root or connection handle carry the client or nothing as context, so
        // only request handles are treated as request contexts.
        if (!context || !InternetQueryOptionA(hInternet, INTERNET_OPTION_HANDLE_TYPE, &handleType, &size) ||
            handleType != INTERNET_HANDLE_TYPE_HTTP_REQUEST)
            return;
        CRequestContext* pContext = reinterpret_cast<CRequestContext*>(context);
        InternetCloseHandle(pContext->hRequest);
        printf("Status: Request complete: %s\n", pContext->pData ? pContext->pData : "");
        std::atomic<long>* pInFlight = pContext->pInFlight;
        FreeContext(pContext);
        // The count is lowered last, so a wait that sees zero never races with this context being
        // freed.
        pInFlight->fetch_sub(1);
        break;
    }
    case INTERNET_STATUS_COOKIE_HISTORY:
    {
        // The accepted, leashed, downgraded and rejected flags lead the record.
        const BOOL* pFlags = static_cast<const BOOL*>(pInfo);
        static const char* const s_Lines[] = {"Cookie Accepted\n", "Cookie Leashed\n", "Cookie Downgraded\n",
                                              "Cookie Rejected\n"};
        // The first four BOOLs of the record are read only when at least that many bytes are
        // given.
        if (!pInfo || infoLength < 4 * sizeof(BOOL))
            return;
        for (int i = 0; i < 4; ++i)
            if (pFlags[i])
                fputs(s_Lines[i], stdout);
        break;
    }
    default:
        break;
    }
}

bool CHttpClient::Get(const char* objectName, const char* referrer)
{
    return SendRequest("GET", objectName, nullptr, referrer);
}

bool CHttpClient::Post(const char* objectName)
{
    return SendRequest("POST", objectName, "", "Application");
}

bool CHttpClient::Head(const char* objectName, const char* referrer)
{
    return SendRequest("HEAD", objectName, nullptr, referrer);
}

void CHttpClient::CloseRequest()
{
    if (m_hRequest)
        InternetCloseHandle(m_hRequest);
    m_hRequest = nullptr;
}

void CHttpClient::CloseConnection()
{
    CloseRequest();
    if (m_hConnection)
        InternetCloseHandle(m_hConnection);
    m_hConnection = nullptr;
}

void CHttpClient::CloseAll()
{
    // The handles close in order: request, then connection, then root.
    CloseConnection();
    if (m_hInternet)
        InternetCloseHandle(m_hInternet);
    m_hInternet = nullptr;
}

void CHttpClient::SetHost(const char* host)
{
    // A new host takes effect only when a connection is next opened; an existing connection keeps
    // the old one.
    std::lock_guard<std::mutex> lock(m_TextLock);
    delete[] m_pHost;
    m_pHost = CopyText(host);
}

void CHttpClient::SetHeaders(const char* headers)
{
    std::lock_guard<std::mutex> lock(m_TextLock);
    delete[] m_pHeaders;
    m_pHeaders = CopyText(headers);
}

bool CHttpClient::RecordError(bool bResult)
{
    if (!bResult)
        m_dwLastError = GetLastError();
    return bResult;
}

bool CHttpClient::WaitForRequests(DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (GetRequestsInFlight() > 0)
    {
        // The unsigned difference survives the tick count's wrap. With a timeout of 0, any pending
        // request makes this return false at once.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        // The counts are polled every 5 ms.
        Sleep(5);
    }
    return true;
}
