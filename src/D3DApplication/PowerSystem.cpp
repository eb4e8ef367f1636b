/*
 * Implements the power interface by passing each call unchanged to the Win32 function of the same
 * purpose, so the calling code behaves the same with this object or with a test's IPowerSystem.
 * The class holds no state. GetWindowsPowerSystem hands every caller the same function-local
 * static instance, which is built on the first call and lives until the process ends.
 */
#include "D3DApplication/PowerSystem.h"

namespace
{
class CWindowsPowerSystem : public IPowerSystem
{
public:
    BOOL GetLastInputInfo(LASTINPUTINFO* pInfo) override { return ::GetLastInputInfo(pInfo); }
    DWORD GetTickCount() override { return ::GetTickCount(); }
    BOOL GetPowerOffTimeout(int* pSeconds) override
    {
        return SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, pSeconds, 0);
    }
    BOOLEAN GetCurrentPowerPolicies(GLOBAL_POWER_POLICY* pGlobal, POWER_POLICY* pPolicy) override
    {
        return ::GetCurrentPowerPolicies(pGlobal, pPolicy);
    }
    BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* pStatus) override { return ::GetSystemPowerStatus(pStatus); }
    BOOLEAN SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled) override
    {
        return ::SetSuspendState(bHibernate, bForce, bWakeupEventsDisabled);
    }
    BOOL SetSystemPowerState(BOOL bSuspend, BOOL bForce) override { return ::SetSystemPowerState(bSuspend, bForce); }
    HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, const GUID* pSetting, DWORD flags) override
    {
        return ::RegisterPowerSettingNotification(hRecipient, pSetting, flags);
    }
    BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY hNotify) override
    {
        return ::UnregisterPowerSettingNotification(hNotify);
    }
    HANDLE OpenMonitorDevice() override
    {
        // Opens the display device by its device name with read access only, which is all
        // GetDevicePowerState needs. The caller must close the returned handle.
        return CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    BOOL GetDevicePowerState(HANDLE hDevice, BOOL* pOn) override { return ::GetDevicePowerState(hDevice, pOn); }
};
}  // namespace

IPowerSystem* GetWindowsPowerSystem()
{
    // Constructed once, on the first call, and never deleted by callers, because the returned
    // pointer refers to static storage.
    static CWindowsPowerSystem s_PowerSystem;
    return &s_PowerSystem;
}
