// An event a child program sets once it is ready (its first frame drawn, or
// a stand-in's mutex taken); named after this process, so that parallel test
// programs do not share it.
#pragma once

#include <windows.h>

#include <string>

#include "TestSupport/ChildProgram.h"

class CReadyEvent
{
public:
    explicit CReadyEvent(const std::string& name) : m_strName(name + std::to_string(GetCurrentProcessId()))
    {
        m_hEvent = CreateEventA(nullptr, TRUE, FALSE, m_strName.c_str());
    }
    ~CReadyEvent() { CloseHandle(m_hEvent); }
    CReadyEvent(const CReadyEvent&) = delete;
    CReadyEvent& operator=(const CReadyEvent&) = delete;

    // The child's switch that names the event.
    std::string Switch() const { return "--ready-event=" + m_strName; }
    // Waits at most boundMs; gives up early once the child ended without setting it.
    bool Wait(const CChildProcess& child, DWORD boundMs)
    {
        for (DWORD waited = 0; waited < boundMs; waited += 100)
        {
            if (WaitForSingleObject(m_hEvent, 100) == WAIT_OBJECT_0)
                return true;
            if (!child.IsRunning())
                return WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0;
        }
        return false;
    }

private:
    std::string m_strName;
    HANDLE m_hEvent;
};
