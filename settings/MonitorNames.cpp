/*
 * Gets a monitor's friendly name from WMI: the device id is reduced to its model code, every
 * WmiMonitorID object is read into a bounded TWmiMonitorId, and ChooseMonitorName picks the one
 * whose instance name has the same code. ReadMonitorId converts each COM object into plain data
 * right away, so the matching code needs no COM and can be tested on its own. Texts move between
 * char, WCHAR and char16_t only by copying code units.
 */
#include "MonitorNames.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "D3DApplication/ComScope.h"

namespace
{
const GUID CLSID_Locator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const GUID IID_Locator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

std::u16string FromWide(const WCHAR* pText)
{
    // A null pointer gives an empty text.
    std::u16string text;
    if (pText)
        for (const WCHAR* p = pText; *p; ++p)
            text.push_back(static_cast<char16_t>(*p));
    return text;
}

// A wide text for COM, freed by the caller with SysFreeString.
BSTR ToBstr(const char16_t* pText)
{
    std::vector<OLECHAR> wide;
    for (const char16_t* p = pText; *p; ++p)
        wide.push_back(static_cast<OLECHAR>(*p));
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The pointer is set to null after Release, so a second call, or a call on a pointer that was
// never set, does nothing.
template <typename T>
void ReleaseObject(T** pp)
{
    if (*pp)
    {
        (*pp)->Release();
        *pp = nullptr;
    }
}

// Reads the properties of one "WmiMonitorID" object, never past the
// friendly name's array nor in another element type than it has.
TWmiMonitorId ReadMonitorId(IWbemClassObject* pObject)
{
    TWmiMonitorId id;
    VARIANT value;
    // The VARIANT must be initialised before the first Get. It is cleared after each property so
    // that a BSTR or array from the previous Get is freed before the next one.
    VariantInit(&value);
    if (SUCCEEDED(pObject->Get(L"InstanceName", 0, &value, nullptr, nullptr)) && V_VT(&value) == VT_BSTR)
        id.instanceName = FromWide(V_BSTR(&value));
    VariantClear(&value);
    // The length is converted in place to VT_UI4 from whatever integer type WMI delivers. A null
    // value or a failed conversion leaves nameLength at 0.
    if (SUCCEEDED(pObject->Get(L"UserFriendlyNameLength", 0, &value, nullptr, nullptr)) &&
        V_VT(&value) != VT_NULL && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4)))
        id.nameLength = V_UI4(&value);
    VariantClear(&value);
    if (SUCCEEDED(pObject->Get(L"UserFriendlyName", 0, &value, nullptr, nullptr)) && (V_VT(&value) & VT_ARRAY) &&
        V_ARRAY(&value) && SafeArrayGetDim(V_ARRAY(&value)) == 1)
    {
        SAFEARRAY* pArray = V_ARRAY(&value);
        const VARTYPE type = V_VT(&value) & VT_TYPEMASK;
        LONG lower = 0;
        // If the bound calls fail, lower 0 and upper -1 make the loop below run zero times.
        LONG upper = -1;
        SafeArrayGetLBound(pArray, 1, &lower);
        SafeArrayGetUBound(pArray, 1, &upper);
        // Only integer element types are read. Any other type leaves bNamePresent false, and
        // ChooseMonitorName then skips the object.
        const bool bIntegers = type == VT_I4 || type == VT_UI4 || type == VT_I2 || type == VT_UI2 ||
                               type == VT_UI1 || type == VT_I1;
        if (bIntegers)
        {
            id.bNamePresent = true;
            // At most MaxFriendlyNameLength (64) elements are kept, however long the array is.
            for (LONG i = lower; i <= upper && id.friendlyName.size() < MaxFriendlyNameLength; ++i)
            {
                // SafeArrayGetElement copies exactly the array's element size.
                unsigned long long element = 0;
                if (FAILED(SafeArrayGetElement(pArray, &i, &element)))
                    break;
                id.friendlyName.push_back(static_cast<unsigned>(element & 0xFFFFFFFFu));
            }
        }
    }
    VariantClear(&value);
    return id;
}
}  // namespace

std::u16string GetMonitorModelCode(const std::u16string& id)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    // The loop stops after two non-empty parts. For example, "MONITOR\ABC1234\{...}" yields
    // "MONITOR" and "ABC1234", and a leading or doubled backslash produces no empty part.
    while (start <= id.size() && parts.size() < 2)
    {
        size_t end = id.find(u'\\', start);
        if (end == std::u16string::npos)
            end = id.size();
        if (end > start)
            parts.push_back(id.substr(start, end - start));
        // After the last part, end is id.size(), so start becomes size+1 and the loop ends.
        start = end + 1;
    }
    return parts.size() == 2 ? parts[1] : std::u16string();
}

std::string ChooseMonitorName(const std::u16string& key, const std::vector<TWmiMonitorId>& objects)
{
    std::string result;
    for (const TWmiMonitorId& object : objects)
    {
        const std::u16string code = GetMonitorModelCode(object.instanceName);
        // An empty code never matches, even when the key is empty too.
        if (code.empty() || code != key)
            continue;
        // Skipped objects leave an earlier match's name in place. A later match whose first
        // element is 0 still replaces it with an empty name.
        if (object.nameLength == 0 || !object.bNamePresent)
            continue;
        std::string name;
        for (size_t i = 0; i < object.nameLength && i < object.friendlyName.size() && i < MaxFriendlyNameLength; ++i)
        {
            if (object.friendlyName[i] == 0)
                break;
            // Only the low byte of each element is kept. An element of 0x41 becomes 'A'.
            name.push_back(static_cast<char>(object.friendlyName[i] & 0xFF));
        }
        result = name;
    }
    return result;
}

std::string QueryMonitorNamesWmi(const DISPLAY_DEVICEA* pDevice)
{
    std::u16string deviceId;
    // Bounded by the array size in case DeviceID has no terminator. Going through unsigned char
    // keeps bytes above 127 from sign-extending.
    for (size_t i = 0; i < sizeof(pDevice->DeviceID) && pDevice->DeviceID[i]; ++i)
        deviceId.push_back(static_cast<unsigned char>(pDevice->DeviceID[i]));
    const std::u16string key = GetMonitorModelCode(deviceId);

    // Declared before the COM pointers, so it is destroyed after they are released below and after
    // the return value is computed.
    const CComScope com;
    IWbemLocator* pLocator = nullptr;
    IWbemServices* pServices = nullptr;
    IEnumWbemClassObject* pEnum = nullptr;
    std::vector<TWmiMonitorId> objects;
    BSTR nameSpace = ToBstr(u"ROOT\\WMI");
    BSTR language = ToBstr(u"WQL");
    BSTR query = ToBstr(u"SELECT * FROM WmiMonitorID");
    // Each step runs only if the previous one succeeded. Any failure leaves objects empty, and the
    // result is an empty name.
    if (SUCCEEDED(CoCreateInstance(CLSID_Locator, nullptr, CLSCTX_INPROC_SERVER, IID_Locator,
                                   reinterpret_cast<void**>(&pLocator))) &&
        SUCCEEDED(pLocator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &pServices)) &&
        SUCCEEDED(CoSetProxyBlanket(pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(pServices->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                       nullptr, &pEnum)) &&
        pEnum)
    {
        for (;;)
        {
            IWbemClassObject* pObject = nullptr;
            ULONG returned = 0;
            if (FAILED(pEnum->Next(WBEM_INFINITE, 1, &pObject, &returned)) || returned == 0 || !pObject)
                break;
            // The properties are copied out before Release, so nothing in objects refers to the
            // COM object.
            objects.push_back(ReadMonitorId(pObject));
            pObject->Release();
        }
    }
    // These are released in reverse order of acquisition. Pointers left null by a failed step are
    // skipped by ReleaseObject.
    ReleaseObject(&pEnum);
    ReleaseObject(&pServices);
    ReleaseObject(&pLocator);
    SysFreeString(query);
    SysFreeString(language);
    SysFreeString(nameSpace);
    return ChooseMonitorName(key, objects);
}
