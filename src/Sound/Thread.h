// The worker thread of the streaming objects (the streaming buffer's
// watchdog, the OGG stream's decoder, the DirectShow end-of-media waiter).
//
// Workers are never suspended from outside nor terminated: either can catch
// a thread inside the heap, the log or a sound driver's lock and deadlock the
// process. Instead a worker waits on its wake-up event when idle, its owner's
// Resume sets that event, and destruction sets the stop flag, wakes the
// worker and joins it. The worker's Run begins at the first Resume, as a
// thread created suspended would.
#pragma once

#include <windows.h>

#include <atomic>

template <int N>
class CThreadT
{
public:
    CThreadT()
    {
        m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    virtual ~CThreadT()
    {
        Join();
        if (m_hThread)
            CloseHandle(m_hThread);
        if (m_hWake)
            CloseHandle(m_hWake);
        if (m_hStop)
            CloseHandle(m_hStop);
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() { return m_hThread; }
    DWORD GetThreadId() const { return m_dwThreadId; }
    // False when the thread could not be made: its owner must not play.
    bool HasThread() const { return m_hThread != nullptr; }

    // Wakes an idle worker (or starts it the first time).
    void Resume()
    {
        if (m_hWake)
            SetEvent(m_hWake);
    }
    // Asks the worker to end, wakes it and waits until it has. Safe to call
    // more than once; owners call it before they free what the worker uses.
    void Join()
    {
        m_bStop = true;
        if (m_hStop)
            SetEvent(m_hStop);
        if (m_hThread && GetCurrentThreadId() != m_dwThreadId)
            WaitForSingleObject(m_hThread, INFINITE);
    }

protected:
    // Worker side: true once the owner wants the thread to end.
    bool IsStopping() const { return m_bStop; }
    // Worker side: waits for the next Resume; false when asked to end.
    bool WaitForWake()
    {
        HANDLE handles[2] = {m_hStop, m_hWake};
        DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return result == WAIT_OBJECT_0 + 1 && !m_bStop;
    }
    // Worker side: a pause of the loop that ends early when asked to end;
    // false then.
    bool Pause(DWORD dwMilliseconds) { return WaitForSingleObject(m_hStop, dwMilliseconds) == WAIT_TIMEOUT && !m_bStop; }
    HANDLE GetStopEvent() const { return m_hStop; }

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HANDLE m_hWake = nullptr;
    HANDLE m_hStop = nullptr;
    std::atomic<bool> m_bStop{false};
};

// Starts the thread of T (derived from this), which runs T::Run() from the
// first Resume on; T's destructor must Join before it frees what Run uses.
template <class T, class TBase>
class CThreadImpl : public TBase
{
public:
    CThreadImpl()
    {
        if (this->m_hWake && this->m_hStop)
            this->m_hThread = CreateThread(nullptr, 0, StartRoutine, this, 0, &this->m_dwThreadId);
    }

private:
    static DWORD WINAPI StartRoutine(LPVOID pParameter)
    {
        CThreadImpl* pThis = static_cast<CThreadImpl*>(pParameter);
        if (!pThis->WaitForWake())
            return 0;
        return static_cast<T*>(pThis)->Run();
    }
};
