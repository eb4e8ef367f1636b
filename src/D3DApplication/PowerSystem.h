// The power-management calls of the application base, behind one interface so
// that a test can drive the power plan and the idle time and see the suspend
// request without the machine going to sleep. GetWindowsPowerSystem gives the
// real calls.
#pragma once

#include <windows.h>

#include <powrprof.h>

class IPowerSystem
{
public:
    virtual ~IPowerSystem() = default;

    virtual BOOL GetLastInputInfo(LASTINPUTINFO* pInfo) = 0;
    virtual DWORD GetTickCount() = 0;
    // SPI_GETPOWEROFFTIMEOUT, in seconds.
    virtual BOOL GetPowerOffTimeout(int* pSeconds) = 0;
    virtual BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* pGlobal, POWER_POLICY* pPolicy) = 0;
    virtual BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* pStatus) = 0;
    virtual BOOLEAN SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled) = 0;
    virtual BOOL SetSystemPowerState(BOOL bSuspend, BOOL bForce) = 0;
    virtual HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, const GUID* pSetting, DWORD flags) = 0;
    virtual BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY hNotify) = 0;
    // The display device for GetDevicePowerState ("\\.\LCD"); INVALID_HANDLE_VALUE on failure.
    virtual HANDLE OpenMonitorDevice() = 0;
    virtual BOOL GetDevicePowerState(HANDLE hDevice, BOOL* pOn) = 0;
};

// The process-wide object that makes the real Windows calls.
IPowerSystem* GetWindowsPowerSystem();
