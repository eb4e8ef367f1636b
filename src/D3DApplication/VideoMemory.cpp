// Video memory of an adapter, from whichever source answers: WMI's video
// controllers (the main query), DxDiag, or DirectDraw. The adapter is matched
// by the PnP device id of the display device that drives a monitor.
#include <objbase.h>
#include <ddraw.h>
#include <dxdiag.h>
#include <wbemcli.h>

#include <cstring>

#include "D3DApplication/ComScope.h"
#include "D3DApplication/d3dapp.h"

namespace
{
// Capacity in WCHARs of every device-id buffer here; callers of GetAdapterDeviceId must pass at
// least this many, and MultiByteToWideChar is bounded by it.
const DWORD DeviceIdLength = 512;

const GUID IID_DirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
const GUID CLSID_Locator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const GUID IID_Locator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const GUID CLSID_DxDiag = {0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
const GUID IID_DxDiag = {0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};

typedef HRESULT(WINAPI* DirectDrawCreateExProc)(GUID*, void**, REFIID, IUnknown*);
typedef HRESULT(WINAPI* DirectDrawEnumerateExAProc)(LPDDENUMCALLBACKEXA, void*, DWORD);
typedef HRESULT(WINAPI* CoSetProxyBlanketProc)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE,
                                               DWORD);

// Substring test on UTF-16 text (the C library's wide functions differ
// between the builds). An empty needle matches nothing: an adapter whose id
// is unknown must not take the first controller's memory.
bool ContainsText(const WCHAR* haystack, const WCHAR* needle)
{
    if (!haystack || !needle || !needle[0])
        return false;
    // Each haystack position is tried as a start: for needle "AB" in "XABY", X fails at once, then
    // the match from A runs until the needle ends, giving true.
    for (const WCHAR* pStart = haystack; *pStart; ++pStart)
    {
        const WCHAR* h = pStart;
        const WCHAR* n = needle;
        while (*h && *n && *h == *n)
        {
            ++h;
            ++n;
        }
        if (!*n)
            return true;
    }
    return false;
}

// State shared with MatchDirectDrawDevice through the enumeration's context pointer: the monitor
// sought, and what is copied out when that monitor is seen.
struct CDirectDrawMatch
{
    HMONITOR hMonitor;
    bool bFound;
    GUID guid;
    char driverName[MAX_PATH];
};

BOOL WINAPI MatchDirectDrawDevice(GUID* pGuid, LPSTR /*description*/, LPSTR driverName, void* pContext,
                                  HMONITOR hMonitor)
{
    CDirectDrawMatch* pMatch = static_cast<CDirectDrawMatch*>(pContext);
    // The callback always returns TRUE, so enumeration runs to the end and a later entry for the
    // same monitor overwrites an earlier one.
    if (hMonitor == pMatch->hMonitor)
    {
        pMatch->bFound = true;
        if (pGuid)
            pMatch->guid = *pGuid;
        // strncpy leaves no terminator when the name fills the buffer, hence the explicit one on
        // the last byte.
        strncpy(pMatch->driverName, driverName ? driverName : "", sizeof(pMatch->driverName) - 1);
        pMatch->driverName[sizeof(pMatch->driverName) - 1] = '\0';
    }
    return TRUE;
}

// Releases a COM interface pointer if set.
template <class T>
void SafeRelease(T** pp)
{
    if (*pp)
    {
        (*pp)->Release();
        *pp = nullptr;
    }
}

// The leading decimal number of a text ("512 MB" gives 512); 0 without one.
DWORD LeadingNumber(const WCHAR* text)
{
    DWORD value = 0;
    // Digits are read until the first non-digit; the check before each step saturates at
    // 0xFFFFFFFF instead of wrapping, e.g. 429496729 followed by 6 would exceed the DWORD range.
    for (const WCHAR* p = text; *p >= '0' && *p <= '9'; ++p)
    {
        const DWORD digit = static_cast<DWORD>(*p - '0');
        if (value > (0xFFFFFFFFu - digit) / 10)
            return 0xFFFFFFFFu;
        value = value * 10 + digit;
    }
    return value;
}
}  // namespace

HRESULT GetAdapterDeviceId(HMONITOR hMonitor, WCHAR* pDeviceId)
{
    // Cleared first so every failure path leaves an empty id, which ContainsText then refuses to
    // match.
    pDeviceId[0] = 0;
    HMODULE hDirectDraw = LoadLibraryA("ddraw.dll");
    if (!hDirectDraw)
        return E_FAIL;
    DirectDrawEnumerateExAProc pEnumerate =
        reinterpret_cast<DirectDrawEnumerateExAProc>(GetProcAddress(hDirectDraw, "DirectDrawEnumerateExA"));
    // DirectDraw's enumeration yields the driver name of the monitor's device; that name is then
    // looked up among the display devices to get its PnP device id.
    CDirectDrawMatch match;
    memset(&match, 0, sizeof(match));
    match.hMonitor = hMonitor;
    if (pEnumerate)
        pEnumerate(MatchDirectDrawDevice, &match, DDENUM_ATTACHEDSECONDARYDEVICES);

    HRESULT hr = E_FAIL;
    if (match.bFound)
    {
        DISPLAY_DEVICEA device;
        memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        // cb must be set before every EnumDisplayDevicesA call, so the increment resets it; the
        // loop ends when the index runs past the last device.
        for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i, device.cb = sizeof(device))
        {
            // Mirroring drivers and devices not attached to the desktop are passed over; the first
            // remaining device whose name equals the matched driver name, ignoring case, ends the
            // search.
            if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) ||
                !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
                continue;
            if (lstrcmpiA(device.DeviceName, match.driverName) != 0)
                continue;
            const int length =
                MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, pDeviceId, static_cast<int>(DeviceIdLength));
            // An id longer than the buffer does not convert at all: no id.
            if (length > 0)
                hr = S_OK;
            else
                pDeviceId[0] = 0;
            break;
        }
    }
    // On success DirectDraw stays loaded: the memory query that follows would
    // load it again, and loading it starts the whole driver.
    if (FAILED(hr))
        FreeLibrary(hDirectDraw);
    return hr;
}

HRESULT QueryVideoControllerMemory(HMONITOR hMonitor, DWORD* pMemory)
{
    *pMemory = 0;
    WCHAR deviceId[DeviceIdLength];
    // The result is ignored: on failure the id is empty, no controller matches, and the function
    // returns E_FAIL.
    GetAdapterDeviceId(hMonitor, deviceId);  // empty when not known

    // Declared before the interfaces are used, so it is destroyed only after the releases at the
    // end of the function.
    const CComScope com;
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pEnum = nullptr;
    bool bFound = false;

    BSTR nameSpace = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_VideoController");
    // Connects to the local root\cimv2 namespace as the current user; if either step fails the
    // pointers stay null and the result is E_FAIL.
    if (SUCCEEDED(CoCreateInstance(CLSID_Locator, nullptr, CLSCTX_INPROC_SERVER, IID_Locator,
                                   reinterpret_cast<void**>(&pLocator))) &&
        SUCCEEDED(pLocator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &pServices)))
    {
        // CoSetProxyBlanket is looked up at run time in the loaded ole32; when found it sets
        // call-level authentication with impersonation on the services proxy, and when missing the
        // query goes on without it.
        HMODULE hOle = GetModuleHandleA("ole32.dll");
        CoSetProxyBlanketProc pSetBlanket =
            hOle ? reinterpret_cast<CoSetProxyBlanketProc>(GetProcAddress(hOle, "CoSetProxyBlanket")) : nullptr;
        if (pSetBlanket)
            pSetBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

        if (SUCCEEDED(pServices->CreateInstanceEnum(className, 0, nullptr, &pEnum)) && pEnum)
        {
            IWbemClassObject* objects[10] = {};
            ULONG returned = 0;
            // One batch only: at most ten controllers, waiting up to 5000 ms; returned bounds the
            // loop and the check against 10 keeps the array in range.
            pEnum->Next(5000, 10, objects, &returned);
            for (ULONG i = 0; i < returned && i < 10; ++i)
            {
                VARIANT value;
                VariantInit(&value);
                // Once a controller has matched, later ones are only released; the first
                // controller whose PNPDeviceID contains the adapter's id gives the result.
                if (!bFound && SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &value, nullptr, nullptr)) &&
                    V_VT(&value) == VT_BSTR && ContainsText(V_BSTR(&value), deviceId))
                {
                    VARIANT ram;
                    VariantInit(&ram);
                    // AdapterRAM is converted in place to an unsigned 32-bit value; if that fails
                    // the controller does not count as found and later ones are still tried.
                    if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                        SUCCEEDED(VariantChangeType(&ram, &ram, 0, VT_UI4)))
                    {
                        *pMemory = V_UI4(&ram);
                        bFound = true;
                    }
                    VariantClear(&ram);
                }
                VariantClear(&value);
                objects[i]->Release();
            }
        }
    }
    SafeRelease(&pEnum);
    SafeRelease(&pServices);
    SafeRelease(&pLocator);
    SysFreeString(className);
    SysFreeString(nameSpace);
    return bFound ? S_OK : E_FAIL;
}

HRESULT QueryDisplayMemoryDxDiag(HMONITOR hMonitor, DWORD* pMemory)
{
    *pMemory = 0;
    WCHAR deviceId[DeviceIdLength];
    GetAdapterDeviceId(hMonitor, deviceId);  // empty when not known

    const CComScope com;
    IDxDiagProvider* pProvider = nullptr;
    IDxDiagContainer* pRoot = nullptr;
    IDxDiagContainer* pDevices = nullptr;
    bool bFound = false;

    DXDIAG_INIT_PARAMS params;
    memset(&params, 0, sizeof(params));
    params.dwSize = sizeof(params);
    params.dwDxDiagHeaderVersion = 111;
    params.bAllowWHQLChecks = FALSE;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiag, nullptr, CLSCTX_INPROC_SERVER, IID_DxDiag,
                                   reinterpret_cast<void**>(&pProvider))) &&
        SUCCEEDED(pProvider->Initialize(&params)) && SUCCEEDED(pProvider->GetRootContainer(&pRoot)) &&
        SUCCEEDED(pRoot->GetChildContainer(L"DxDiag_DisplayDevices", &pDevices)))
    {
        DWORD count = 0;
        pDevices->GetNumberOfChildContainers(&count);
        for (DWORD i = 0; i < count && !bFound; ++i)
        {
            WCHAR name[256];
            IDxDiagContainer* pDevice = nullptr;
            // A child whose name or container cannot be fetched is skipped; the loop stops at the
            // first device with usable memory text.
            if (FAILED(pDevices->EnumChildContainerNames(i, name, 256)) ||
                FAILED(pDevices->GetChildContainer(name, &pDevice)))
                continue;
            VARIANT id;
            VariantInit(&id);
            if (SUCCEEDED(pDevice->GetProp(L"szKeyDeviceID", &id)) && V_VT(&id) == VT_BSTR &&
                ContainsText(V_BSTR(&id), deviceId))
            {
                VARIANT memory;
                VariantInit(&memory);
                if (SUCCEEDED(pDevice->GetProp(L"szDisplayMemoryEnglish", &memory)) && V_VT(&memory) == VT_BSTR)
                {
                    // The memory text's leading number is taken as megabytes: "2048 MB" gives
                    // 2048, i.e. 2147483648 bytes, while 8192 is clamped to 4095, i.e. 4293918720
                    // bytes.
                    const DWORD megabytes = LeadingNumber(V_BSTR(&memory));
                    // 4 GB and more do not fit: the largest whole megabyte count that does.
                    *pMemory = (megabytes >= 4096 ? 4095u : megabytes) * 1048576u;
                    bFound = true;
                }
                VariantClear(&memory);
            }
            VariantClear(&id);
            pDevice->Release();
        }
    }
    SafeRelease(&pDevices);
    SafeRelease(&pRoot);
    SafeRelease(&pProvider);
    return bFound ? S_OK : E_FAIL;
}

DWORD QueryDirectDrawVideoMemory()
{
    // Uses the default DirectDraw device (null GUID) and reports the total of DDSCAPS_VIDEOMEMORY,
    // not the free amount; the library is loaded and freed on every call.
    HMODULE hDirectDraw = LoadLibraryA("DDRAW.DLL");
    if (!hDirectDraw)
        return 0;
    DWORD total = 0;
    DirectDrawCreateExProc pCreate =
        reinterpret_cast<DirectDrawCreateExProc>(GetProcAddress(hDirectDraw, "DirectDrawCreateEx"));
    IDirectDraw7* pDirectDraw = nullptr;
    if (pCreate && SUCCEEDED(pCreate(nullptr, reinterpret_cast<void**>(&pDirectDraw), IID_DirectDraw7, nullptr)))
    {
        DDSCAPS2 caps;
        memset(&caps, 0, sizeof(caps));
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD free = 0;
        if (FAILED(pDirectDraw->GetAvailableVidMem(&caps, &total, &free)))
            total = 0;
        // Released before FreeLibrary, as the object's methods come from the library about to be
        // unloaded.
        pDirectDraw->Release();
    }
    FreeLibrary(hDirectDraw);
    return total;
}

DWORD CD3DApplication::GetVideoMemorySize()
{
    // Both 0xFFFFFFFF and 0 count as unknown; DirectDraw is then asked on every call and its
    // answer is not stored in m_dwVideoMemory.
    if (m_dwVideoMemory != 0xFFFFFFFF && m_dwVideoMemory != 0)
        return m_dwVideoMemory;
    return QueryDirectDrawVideoMemory();
}
