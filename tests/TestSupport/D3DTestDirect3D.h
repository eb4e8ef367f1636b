// A proxy of the Direct3D object for the application tests. It forwards to the
// real Direct3D 9 object and can, on demand:
//   - present made-up adapters (each one the real adapter 0 underneath) with
//     their own names, display modes, pixel-shader versions and formats that
//     fail the device-type check, to walk the enumeration's rules;
//   - make the next CreateDevice calls fail with a chosen result, and record
//     every CreateDevice call with the parameters it was given;
//   - hand out the devices it creates wrapped in a CD3DCountingDevice, so a
//     test can make device calls fail (a lost device, for one); a wrapped
//     device names this proxy as its Direct3D object.
// Install makes the application base create this object instead of its own.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <string>
#include <vector>

#include "TestSupport/D3DCountingDevice.h"


class CD3DTestDirect3D final : public IDirect3D9
{
public:
    struct TAdapter
    {
        std::string description = "Test adapter";
        std::string deviceName;                   // empty: the real adapter's
        bool bRealModes = true;                   // else the modes below, for every format asked
        std::vector<D3DDISPLAYMODE> modes;
        DWORD pixelShaderVersion = 0;             // 0: the real caps'
        std::vector<D3DFORMAT> failingFormats;    // CheckDeviceType fails for these
        DWORD adaptersInGroup = 0;                // 0: the real caps'; else adapter 0 leads a group
        DWORD multisampleLevels = ~0u;            // ~0: the real answer; 0: not available
        D3DDISPLAYMODE desktopMode = {};          // width 0: the real adapter's
        DWORD vendorId = 0;                       // 0: the real identifier's
        DWORD caps2 = ~0u;                        // ~0: the real caps'
        bool bNoHardwareTnL = false;              // caps without D3DDEVCAPS_HWTRANSFORMANDLIGHT
        std::vector<D3DFORMAT> refusedDepthFormats; // CheckDeviceFormat fails for these as depth buffers
        bool bNoReference = false;                // CheckDeviceType fails for every REF format
    };

    struct TCreateCall
    {
        UINT adapter;
        D3DDEVTYPE deviceType;
        DWORD flags;
        D3DPRESENT_PARAMETERS parameters;
        HRESULT result;
        unsigned devicesAlive;   // wrapped devices still held by the caller at the call
    };

    // Over a new real Direct3D object; the new proxy's own count is 1.
    CD3DTestDirect3D();

    // Made-up adapters in place of the real ones (none: the real ones).
    void SetAdapters(const std::vector<TAdapter>& adapters) { m_Adapters = adapters; }
    void FailCreateDevice(unsigned count, HRESULT hr)
    {
        m_nCreateFailures = count;
        m_hrCreateFailure = hr;
    }
    void WrapDevices(bool bWrap) { m_bWrapDevices = bWrap; }
    // Every wrapped device made from now on fails its first `count` calls of
    // `call` with hr (CreateAdditionalSwapChain, CreateDepthStencilSurface...).
    void FailOnNewDevices(ED3DCall call, HRESULT hr, unsigned count = 1)
    {
        m_NewDeviceFailures.push_back({call, hr, count});
    }
    const std::vector<TCreateCall>& GetCreateCalls() const { return m_CreateCalls; }
    // The counting proxy of the last device made (no reference added).
    CD3DCountingDevice* GetLastDevice() const { return m_pLastDevice; }
    // Wrapped devices made here that someone besides this proxy still holds.
    unsigned CountDevicesHeldElsewhere() const;

    // The application base makes this object (with a reference for itself)
    // while installed; null restores Direct3DCreate9.
    static void Install(CD3DTestDirect3D* pD3D);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE type, D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                         D3DFORMAT surfaceFormat, BOOL windowed,
                                                         D3DMULTISAMPLE_TYPE type, DWORD* pQualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType,
                                                          D3DFORMAT sourceFormat, D3DFORMAT targetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                           DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pParameters,
                                           IDirect3DDevice9** ppDevice) override;

private:
    ~CD3DTestDirect3D();
    // The real ordinal behind an adapter (every made-up one is adapter 0).
    UINT Real(UINT adapter) const { return m_Adapters.empty() ? adapter : 0; }
    const TAdapter* Fake(UINT adapter) const
    {
        return adapter < m_Adapters.size() ? &m_Adapters[adapter] : nullptr;
    }

    IDirect3D9* m_pD3D;
    LONG m_nRefCount = 1;
    std::vector<TAdapter> m_Adapters;
    unsigned m_nCreateFailures = 0;
    HRESULT m_hrCreateFailure = E_FAIL;
    bool m_bWrapDevices = false;
    struct TFailure
    {
        ED3DCall call;
        HRESULT hr;
        unsigned count;
    };
    std::vector<TFailure> m_NewDeviceFailures;
    CD3DCountingDevice* m_pLastDevice = nullptr;
    std::vector<CD3DCountingDevice*> m_Devices;
    std::vector<TCreateCall> m_CreateCalls;
};
