/*
 * A Direct3D 9 object for tests that forwards to a real one it makes at construction. Configured
 * fake adapters can override identifiers, mode lists, the desktop mode, caps and the format and
 * device-type checks. Install routes CD3DApplication's Direct3D creation to a chosen instance.
 * CreateDevice logs each call in m_CreateCalls, including how many earlier wrapped devices are
 * still held elsewhere. It can refuse a set number of creations, and when m_bWrapDevices is set it
 * wraps each new device in a CD3DCountingDevice carrying preset failures and keeps one reference
 * to it.
 */
#include "TestSupport/D3DTestDirect3D.h"

#include <algorithm>
#include <cstring>

#include "D3DApplication/d3dapp.h"
#include "TestSupport/D3DCountingDevice.h"

namespace
{
// Not a held reference: Install stores the pointer without AddRef.
CD3DTestDirect3D* s_pInstalled = nullptr;

// Ignores the SDK version. Answers with an added reference, which the caller owns like one from
// Direct3DCreate9, or null when nothing is installed.
IDirect3D9* WINAPI CreateInstalled(UINT)
{
    if (!s_pInstalled)
        return nullptr;
    s_pInstalled->AddRef();
    return s_pInstalled;
}
}  // namespace

// m_pD3D holds the one reference Direct3DCreate9 returns.
CD3DTestDirect3D::CD3DTestDirect3D() : m_pD3D(Direct3DCreate9(D3D_SDK_VERSION)) {}

CD3DTestDirect3D::~CD3DTestDirect3D()
{
    // Drops the reference kept for each wrapped device at CreateDevice; a device the caller still
    // holds lives on.
    for (CD3DCountingDevice* pDevice : m_Devices)
        pDevice->Release();
    if (m_pD3D)
        m_pD3D->Release();
}

void CD3DTestDirect3D::Install(CD3DTestDirect3D* pD3D)
{
    s_pInstalled = pD3D;
    // Null clears the hook as well as the pointer.
    CD3DApplication::SetDirect3DCreate(pD3D ? CreateInstalled : nullptr);
}

unsigned CD3DTestDirect3D::CountDevicesHeldElsewhere() const
{
    unsigned count = 0;
    for (CD3DCountingDevice* pDevice : m_Devices)
    {
        // With only this object's reference left, the AddRef and Release pair returns 1. A device
        // the caller still holds returns 2 or more and is counted.
        pDevice->AddRef();
        count += pDevice->Release() > 1 ? 1 : 0;
    }
    return count;
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::QueryInterface(REFIID riid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    // Only IUnknown and IDirect3D9 are answered. Any other IID nulls *ppObject and gets
    // E_NOINTERFACE.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3D9))
    {
        AddRef();
        *ppObject = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    *ppObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CD3DTestDirect3D::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount));
}

ULONG STDMETHODCALLTYPE CD3DTestDirect3D::Release()
{
    // The count is returned from the local, because this may already be deleted.
    const LONG count = InterlockedDecrement(&m_nRefCount);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::RegisterSoftwareDevice(void* pInitializeFunction)
{
    return m_pD3D->RegisterSoftwareDevice(pInitializeFunction);
}

UINT STDMETHODCALLTYPE CD3DTestDirect3D::GetAdapterCount()
{
    // Once fake adapters are set up, their number replaces the real count.
    return m_Adapters.empty() ? m_pD3D->GetAdapterCount() : static_cast<UINT>(m_Adapters.size());
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                                 D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    // The real identifier is fetched first and then patched. Description is always replaced, while
    // an empty deviceName or a zero vendorId keeps the real value.
    const HRESULT hr = m_pD3D->GetAdapterIdentifier(Real(adapter), flags, pIdentifier);
    const TAdapter* pFake = Fake(adapter);
    if (SUCCEEDED(hr) && pFake)
    {
        // strncpy leaves no terminator when it truncates, so the last byte is set by hand.
        strncpy(pIdentifier->Description, pFake->description.c_str(), sizeof(pIdentifier->Description) - 1);
        pIdentifier->Description[sizeof(pIdentifier->Description) - 1] = '\0';
        if (!pFake->deviceName.empty())
        {
            strncpy(pIdentifier->DeviceName, pFake->deviceName.c_str(), sizeof(pIdentifier->DeviceName) - 1);
            pIdentifier->DeviceName[sizeof(pIdentifier->DeviceName) - 1] = '\0';
        }
        if (pFake->vendorId)
            pIdentifier->VendorId = pFake->vendorId;
    }
    return hr;
}

UINT STDMETHODCALLTYPE CD3DTestDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const TAdapter* pFake = Fake(adapter);
    // Fake modes are filtered by format. With modes X8R8G8B8 800x600, R5G6B5 640x480 and X8R8G8B8
    // 1024x768, asking for X8R8G8B8 counts 2.
    if (pFake && !pFake->bRealModes)
        return static_cast<UINT>(std::count_if(pFake->modes.begin(), pFake->modes.end(),
                                               [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
    return m_pD3D->GetAdapterModeCount(Real(adapter), format);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                                             D3DDISPLAYMODE* pMode)
{
    const TAdapter* pFake = Fake(adapter);
    if (pFake && !pFake->bRealModes)
    {
        for (const D3DDISPLAYMODE& candidate : pFake->modes)
        {
            if (candidate.Format != format)
                continue;
            // mode counts down over the entries of the asked format only. With the list above,
            // mode 1 for X8R8G8B8 skips 800x600 and returns 1024x768, while mode 2 falls through
            // to D3DERR_INVALIDCALL.
            if (mode-- == 0)
            {
                *pMode = candidate;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }
    return m_pD3D->EnumAdapterModes(Real(adapter), format, mode, pMode);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode)
{
    const TAdapter* pFake = Fake(adapter);
    // A desktop mode with Width 0 means no override; a null pMode also goes to the real object.
    if (pFake && pFake->desktopMode.Width && pMode)
    {
        *pMode = pFake->desktopMode;
        return D3D_OK;
    }
    return m_pD3D->GetAdapterDisplayMode(Real(adapter), pMode);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType,
                                                            D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                                            BOOL windowed)
{
    const TAdapter* pFake = Fake(adapter);
    // Refusal is by display format, whatever back-buffer format is asked for.
    if (pFake && std::find(pFake->failingFormats.begin(), pFake->failingFormats.end(), displayFormat) !=
                     pFake->failingFormats.end())
        return D3DERR_NOTAVAILABLE;
    if (pFake && pFake->bNoReference && deviceType == D3DDEVTYPE_REF)
        return D3DERR_NOTAVAILABLE;
    return m_pD3D->CheckDeviceType(Real(adapter), deviceType, displayFormat, backBufferFormat, windowed);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType,
                                                              D3DFORMAT adapterFormat, DWORD usage,
                                                              D3DRESOURCETYPE type, D3DFORMAT checkFormat)
{
    const TAdapter* pFake = Fake(adapter);
    // Only depth-stencil queries are refused, so the same format still passes as a texture or
    // render-target format.
    if (pFake && (usage & D3DUSAGE_DEPTHSTENCIL) &&
        std::find(pFake->refusedDepthFormats.begin(), pFake->refusedDepthFormats.end(), checkFormat) !=
            pFake->refusedDepthFormats.end())
        return D3DERR_NOTAVAILABLE;
    return m_pD3D->CheckDeviceFormat(Real(adapter), deviceType, adapterFormat, usage, type, checkFormat);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                                       D3DFORMAT surfaceFormat, BOOL windowed,
                                                                       D3DMULTISAMPLE_TYPE type,
                                                                       DWORD* pQualityLevels)
{
    const TAdapter* pFake = Fake(adapter);
    // ~0u means no override. Otherwise every type and format gets the same level count, and 0
    // reports D3DERR_NOTAVAILABLE with *pQualityLevels set to 0.
    if (pFake && pFake->multisampleLevels != ~0u)
    {
        if (pQualityLevels)
            *pQualityLevels = pFake->multisampleLevels;
        return pFake->multisampleLevels ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    return m_pD3D->CheckDeviceMultiSampleType(Real(adapter), deviceType, surfaceFormat, windowed, type,
                                              pQualityLevels);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType,
                                                                   D3DFORMAT adapterFormat,
                                                                   D3DFORMAT renderTargetFormat,
                                                                   D3DFORMAT depthStencilFormat)
{
    return m_pD3D->CheckDepthStencilMatch(Real(adapter), deviceType, adapterFormat, renderTargetFormat,
                                          depthStencilFormat);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType,
                                                                        D3DFORMAT sourceFormat,
                                                                        D3DFORMAT targetFormat)
{
    return m_pD3D->CheckDeviceFormatConversion(Real(adapter), deviceType, sourceFormat, targetFormat);
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps)
{
    const HRESULT hr = m_pD3D->GetDeviceCaps(Real(adapter), deviceType, pCaps);
    const TAdapter* pFake = Fake(adapter);
    if (SUCCEEDED(hr) && pFake)
    {
        // The caller sees the fake ordinal, not the real one the caps came from.
        pCaps->AdapterOrdinal = adapter;
        if (pFake->pixelShaderVersion)
            pCaps->PixelShaderVersion = pFake->pixelShaderVersion;
        if (pFake->adaptersInGroup)
        {
            // Adapter 0 leads the group: with adaptersInGroup 2, adapter 0 reports 2 and adapter 1
            // reports 0, and both name master 0.
            pCaps->NumberOfAdaptersInGroup = adapter == 0 ? pFake->adaptersInGroup : 0;
            pCaps->MasterAdapterOrdinal = 0;
            pCaps->AdapterOrdinalInGroup = adapter;
        }
        // ~0u keeps the real Caps2.
        if (pFake->caps2 != ~0u)
            pCaps->Caps2 = pFake->caps2;
        if (pFake->bNoHardwareTnL)
            pCaps->DevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    }
    return hr;
}

HMONITOR STDMETHODCALLTYPE CD3DTestDirect3D::GetAdapterMonitor(UINT adapter)
{
    return m_pD3D->GetAdapterMonitor(Real(adapter));
}

HRESULT STDMETHODCALLTYPE CD3DTestDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pParameters,
                                                         IDirect3DDevice9** ppDevice)
{
    TCreateCall call;
    call.adapter = adapter;
    call.deviceType = deviceType;
    call.flags = behaviorFlags;
    call.parameters = *pParameters;
    // Counted before this creation, so the log shows which earlier devices the caller had not let
    // go.
    call.devicesAlive = CountDevicesHeldElsewhere();
    if (m_nCreateFailures > 0)
    {
        // A forced failure uses up one of the counted failures and never reaches the real object,
        // but it is still logged.
        --m_nCreateFailures;
        call.result = m_hrCreateFailure;
        m_CreateCalls.push_back(call);
        *ppDevice = nullptr;
        return m_hrCreateFailure;
    }
    IDirect3DDevice9* pReal = nullptr;
    call.result = m_pD3D->CreateDevice(Real(adapter), deviceType, hFocusWindow, behaviorFlags, pParameters, &pReal);
    m_CreateCalls.push_back(call);
    if (FAILED(call.result))
    {
        *ppDevice = nullptr;
        return call.result;
    }
    if (m_bWrapDevices)
    {
        m_pLastDevice = new CD3DCountingDevice(pReal);
        // The proxy took its own reference on pReal, so the one CreateDevice returned is dropped
        // here.
        pReal->Release();
        // GetDirect3D on the device then answers this object, which outlives it because the
        // destructor above releases the devices first.
        m_pLastDevice->SetDirect3D(this);
        for (const TFailure& failure : m_NewDeviceFailures)
            m_pLastDevice->FailNext(failure.call, failure.hr, failure.count);
        // One reference stays here, to see later whether the caller let go.
        m_Devices.push_back(m_pLastDevice);
        // The count is now 2: the construction's 1 kept in m_Devices and 1 for the caller. After
        // the caller lets go, CountDevicesHeldElsewhere sees 1.
        m_pLastDevice->AddRef();
        *ppDevice = m_pLastDevice;
    }
    else
    {
        *ppDevice = pReal;
    }
    return call.result;
}
