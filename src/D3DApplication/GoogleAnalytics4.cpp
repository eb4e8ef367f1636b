#include "D3DApplication/GoogleAnalytics4.h"

#include <windows.h>

#include "Utils/WindowsHelpers.h"

bool IsAnalyticsDisabled()
{
    std::string value;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Velmora", "DisableAnalytics", &value, true) == S_OK;
}
