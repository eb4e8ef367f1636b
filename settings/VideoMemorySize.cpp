/*
 * Finds the video memory of the adapter chosen in the settings: the stored CurMonitor text becomes
 * an adapter number, checked against Direct3D's adapter count, and that adapter's monitor goes to
 * the memory query, with DirectDraw's total as the fallback.
 */
#include "VideoMemorySize.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "D3DApplication/Direct3DCreate.h"
#include "D3DApplication/VideoMemory.h"
#include "SettingsDlg.h"
#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

int ParseStoredMonitorNumber(const std::string& raw)
{
    if (raw.size() < 3)
        return 0;
    const char* pText = raw.c_str() + 2;
    char* pEnd = nullptr;
    // strtoll sets errno only on failure, so it is cleared first; a leftover ERANGE would reject a
    // good number.
    errno = 0;
    const long long value = strtoll(pText, &pEnd, 10);
    if (pEnd == pText || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    // Only blanks may follow the number ("1.5" is no monitor number).
    while (*pEnd == ' ' || *pEnd == '\t')
        ++pEnd;
    return *pEnd == '\0' ? static_cast<int>(value) : 0;
}

UINT GetStoredMonitorAdapter(IDirect3D9* pD3D)
{
    std::string raw;
    UINT n = 0;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, SettingsProductKey, "CurMonitor", &raw, true)))
        n = static_cast<UINT>(ParseStoredMonitorNumber(raw));
    if (n > pD3D->GetAdapterCount() - 1)
        n = 0;
    return n;
}

DWORD GetVideoMemorySize()
{
    DWORD size = 0;
    IDirect3D9* pD3D = CreateDirect3D();
    if (pD3D)
    {
        const UINT adapter = GetStoredMonitorAdapter(pD3D);
        QueryVideoControllerMemory(pD3D->GetAdapterMonitor(adapter), &size);
        // Released before the fallback: the Direct3D object only maps the adapter to its monitor.
        pD3D->Release();
    }
    if (size == 0)
        size = QueryDirectDrawVideoMemory();
    if (size == 0)
        CLog::Printf(&g_Log, "Warning: the video memory size is not known\n");
    return size;
}
