/*
 * Wraps an IDirect3DDevice9 for tests. Each method counts its call in m_Calls under its ED3DCall
 * index, optionally times it, and forwards it to the wrapped device. FailNext arms an
 * HRESULT-returning method to return a chosen error for a number of calls without reaching the
 * device; those calls are still counted and timed. While m_bRecording is set, state-setting and
 * draw calls hand Record a closure that repeats them, copying any data behind pointers, and Replay
 * later runs them in order against another device. A few getters report an overridden caps value,
 * display format, Direct3D object or gamma ramp instead of the device's own.
 */
#include "TestSupport/D3DCountingDevice.h"

namespace
{
// The vertices a primitive list, strip or fan of that many primitives uses.
UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT count)
{
    // Used only to size the copies of user-pointer data while recording. Examples: 4 triangles in
    // a list use 12 vertices, and in a strip or fan 6. A strip of 3 lines uses 4 vertices. An
    // unknown type gives 0, so nothing is copied.
    switch (type)
    {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        return 0;
    }
}
}  // namespace

CD3DCountingDevice::CCallTimer::CCallTimer(CD3DCountingDevice& device) : m_Device(device)
{
    // Starts the clock only when timing is on. Declared after the count, the timer covers the rest
    // of the method: the failure check, recording and forwarded call.
    if (m_Device.m_bTiming)
        QueryPerformanceCounter(&m_Start);
}

CD3DCountingDevice::CCallTimer::~CCallTimer()
{
    if (!m_Device.m_bTiming)
        return;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    // Adds QueryPerformanceCounter ticks; GetSecondsInCalls converts them to seconds.
    m_Device.m_nTicksInCalls += end.QuadPart - m_Start.QuadPart;
}

double CD3DCountingDevice::GetSecondsInCalls() const
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Example: 3,000,000 ticks at a frequency of 10,000,000 per second give 0.3 s. ResetCounts
    // does not clear the ticks.
    return static_cast<double>(m_nTicksInCalls) / static_cast<double>(frequency.QuadPart);
}

void CD3DCountingDevice::Replay(IDirect3DDevice9* pDevice) const
{
    // Runs each recorded closure against pDevice in recording order. Replay is const and leaves
    // the recording in place, so it can be replayed more than once.
    for (const auto& call : m_Recording)
        call(pDevice);
}

CD3DCountingDevice::CD3DCountingDevice(IDirect3DDevice9* pDevice) : m_pDevice(pDevice)
{
    // The wrapper holds one reference on the wrapped device for its whole life.
    m_pDevice->AddRef();
}

CD3DCountingDevice::~CD3DCountingDevice()
{
    // Runs from the last Release and gives back the reference taken in the constructor.
    m_pDevice->Release();
}

unsigned CD3DCountingDevice::GetStateSetCount() const
{
    // Example: 5 render, 2 texture-stage and 3 sampler state sets give 10.
    return GetCount(ED3DCall::SetRenderState) + GetCount(ED3DCall::SetTextureStageState) +
           GetCount(ED3DCall::SetSamplerState);
}

void CD3DCountingDevice::ResetCounts()
{
    // Clears only the call counts and the vertex constant register total. Armed failures, the
    // recording and the timed ticks stay.
    for (unsigned& count : m_Calls)
        count = 0;
    m_nVertexConstantRegisters = 0;
}

void CD3DCountingDevice::FailNext(ED3DCall call, HRESULT hr, unsigned count)
{
    // A later FailNext for the same call replaces both the armed count and the result, and count 0
    // disarms it. QueryInterface and the methods that return no HRESULT never read these arrays.
    m_FailCounts[static_cast<unsigned>(call)] = count;
    m_FailResults[static_cast<unsigned>(call)] = hr;
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::QueryInterface(REFIID riid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    // Only IUnknown and IDirect3DDevice9 return the wrapper, so code that queries either one keeps
    // going through the counters.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirect3DDevice9))
    {
        AddRef();
        *ppObject = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    // Any other interface comes straight from the wrapped device and bypasses counting.
    return m_pDevice->QueryInterface(riid, ppObject);
}

ULONG STDMETHODCALLTYPE CD3DCountingDevice::AddRef()
{
    // The count changes atomically, so references taken on several threads stay balanced.
    return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount));
}

ULONG STDMETHODCALLTYPE CD3DCountingDevice::Release()
{
    const LONG count = InterlockedDecrement(&m_nRefCount);
    // The last Release deletes the wrapper, and its destructor releases the wrapped device.
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::TestCooperativeLevel()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::TestCooperativeLevel);
    // Every device method starts with this pattern. The count goes up before the failure check, so
    // calls failed by FailNext are still counted. An armed failure is used up and returned before
    // anything is recorded or sent to the device.
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->TestCooperativeLevel();
}

UINT STDMETHODCALLTYPE CD3DCountingDevice::GetAvailableTextureMem()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetAvailableTextureMem);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    // Methods that return something other than an HRESULT are counted and timed but cannot be
    // failed.
    return m_pDevice->GetAvailableTextureMem();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::EvictManagedResources()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::EvictManagedResources);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->EvictManagedResources();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetDirect3D(IDirect3D9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetDirect3D);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // With a substitute Direct3D object set, callers get it with a reference added instead of the
    // device's own. A null out pointer falls through to the device.
    if (m_pD3D && a0)
    {
        m_pD3D->AddRef();
        *a0 = m_pD3D;
        return D3D_OK;
    }
    return m_pDevice->GetDirect3D(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetDeviceCaps(D3DCAPS9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetDeviceCaps);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    const HRESULT hr = m_pDevice->GetDeviceCaps(a0);
    if (SUCCEEDED(hr))
        a0->TextureCaps = (a0->TextureCaps & ~m_dwTextureCapsClear) | m_dwTextureCapsSet;
    // A zero override keeps the device's vertex shader version.
    if (SUCCEEDED(hr) && m_dwVertexShaderVersion != 0)
        a0->VertexShaderVersion = m_dwVertexShaderVersion;
    return hr;
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetDisplayMode(UINT a0, D3DDISPLAYMODE* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetDisplayMode);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    const HRESULT hr = m_pDevice->GetDisplayMode(a0, a1);
    // D3DFMT_UNKNOWN means no override. The format is replaced only after a successful call that
    // has an output struct.
    if (SUCCEEDED(hr) && a1 && m_DisplayFormat != D3DFMT_UNKNOWN)
        a1->Format = m_DisplayFormat;
    return hr;
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetCreationParameters);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetCreationParameters(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetCursorProperties(UINT a0, UINT a1, IDirect3DSurface9* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetCursorProperties);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Cursor calls are passed on but never recorded.
    return m_pDevice->SetCursorProperties(a0, a1, a2);
}

void STDMETHODCALLTYPE CD3DCountingDevice::SetCursorPosition(int a0, int a1, DWORD a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetCursorPosition);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    // Void methods have no result to fail, so they always reach the device.
    m_pDevice->SetCursorPosition(a0, a1, a2);
}

BOOL STDMETHODCALLTYPE CD3DCountingDevice::ShowCursor(BOOL a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::ShowCursor);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    return m_pDevice->ShowCursor(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* a0, IDirect3DSwapChain9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateAdditionalSwapChain);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // The swap chain comes straight from the wrapped device.
    return m_pDevice->CreateAdditionalSwapChain(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetSwapChain(UINT a0, IDirect3DSwapChain9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetSwapChain);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetSwapChain(a0, a1);
}

UINT STDMETHODCALLTYPE CD3DCountingDevice::GetNumberOfSwapChains()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetNumberOfSwapChains);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    return m_pDevice->GetNumberOfSwapChains();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::Reset(D3DPRESENT_PARAMETERS* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::Reset);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Reset is not recorded, so Replay never resets the target. An armed failure leaves the
    // wrapped device untouched.
    return m_pDevice->Reset(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::Present(const RECT* a0, const RECT* a1, HWND a2, const RGNDATA* a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::Present);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Present is not recorded either. A failure armed with FailNext skips the real present.
    return m_pDevice->Present(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetBackBuffer(UINT a0, UINT a1, D3DBACKBUFFER_TYPE a2, IDirect3DSurface9** a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetBackBuffer);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetBackBuffer(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetRasterStatus(UINT a0, D3DRASTER_STATUS* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetRasterStatus);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetRasterStatus(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetDialogBoxMode(BOOL a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetDialogBoxMode);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->SetDialogBoxMode(a0);
}

void STDMETHODCALLTYPE CD3DCountingDevice::SetGammaRamp(UINT a0, DWORD a1, const D3DGAMMARAMP* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetGammaRamp);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    m_pDevice->SetGammaRamp(a0, a1, a2);
    // Only swap chain 0 is kept, and only after the ramp has gone to the device, so GetGammaRamp
    // can hand back exactly what was set.
    if (m_bKeepGammaRamp && a0 == 0 && a2)
        m_GammaRamp = *a2;
}

void STDMETHODCALLTYPE CD3DCountingDevice::GetGammaRamp(UINT a0, D3DGAMMARAMP* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetGammaRamp);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    m_pDevice->GetGammaRamp(a0, a1);
    // The device's ramp is read first. When the ramp is kept, it is then overwritten with the last
    // one set through this wrapper for swap chain 0. Other swap chains get the device's ramp.
    if (m_bKeepGammaRamp && a0 == 0 && a1)
        *a1 = m_GammaRamp;
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateTexture(UINT a0, UINT a1, UINT a2, DWORD a3, D3DFORMAT a4, D3DPOOL a5, IDirect3DTexture9** a6, HANDLE* a7)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Creation calls are counted and can fail but are not recorded. A replay refers to resources
    // only through the pointers captured by Set calls.
    return m_pDevice->CreateTexture(a0, a1, a2, a3, a4, a5, a6, a7);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateVolumeTexture(UINT a0, UINT a1, UINT a2, UINT a3, DWORD a4, D3DFORMAT a5, D3DPOOL a6, IDirect3DVolumeTexture9** a7, HANDLE* a8)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateVolumeTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateVolumeTexture(a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateCubeTexture(UINT a0, UINT a1, DWORD a2, D3DFORMAT a3, D3DPOOL a4, IDirect3DCubeTexture9** a5, HANDLE* a6)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateCubeTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateCubeTexture(a0, a1, a2, a3, a4, a5, a6);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateVertexBuffer(UINT a0, DWORD a1, DWORD a2, D3DPOOL a3, IDirect3DVertexBuffer9** a4, HANDLE* a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateVertexBuffer);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateVertexBuffer(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateIndexBuffer(UINT a0, DWORD a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DIndexBuffer9** a4, HANDLE* a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateIndexBuffer);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateIndexBuffer(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateRenderTarget(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, BOOL a5, IDirect3DSurface9** a6, HANDLE* a7)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateRenderTarget);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateRenderTarget(a0, a1, a2, a3, a4, a5, a6, a7);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateDepthStencilSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, BOOL a5, IDirect3DSurface9** a6, HANDLE* a7)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateDepthStencilSurface);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateDepthStencilSurface(a0, a1, a2, a3, a4, a5, a6, a7);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::UpdateSurface(IDirect3DSurface9* a0, const RECT* a1, IDirect3DSurface9* a2, const POINT* a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::UpdateSurface);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Surface and texture copies run on the wrapped device now and are not replayed.
    return m_pDevice->UpdateSurface(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::UpdateTexture(IDirect3DBaseTexture9* a0, IDirect3DBaseTexture9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::UpdateTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->UpdateTexture(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetRenderTargetData(IDirect3DSurface9* a0, IDirect3DSurface9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetRenderTargetData);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetRenderTargetData(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetFrontBufferData(UINT a0, IDirect3DSurface9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetFrontBufferData);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetFrontBufferData(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::StretchRect(IDirect3DSurface9* a0, const RECT* a1, IDirect3DSurface9* a2, const RECT* a3, D3DTEXTUREFILTERTYPE a4)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::StretchRect);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->StretchRect(a0, a1, a2, a3, a4);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::ColorFill(IDirect3DSurface9* a0, const RECT* a1, D3DCOLOR a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::ColorFill);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // ColorFill is not recorded, so a replay repeats only Clear.
    return m_pDevice->ColorFill(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateOffscreenPlainSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DSurface9** a4, HANDLE* a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateOffscreenPlainSurface);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateOffscreenPlainSurface(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetRenderTarget(DWORD a0, IDirect3DSurface9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetRenderTarget);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The closure captures the surface pointer as it is, without adding a reference, so the
        // surface must still exist when Replay runs.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetRenderTarget(a0, a1); });
    }
    return m_pDevice->SetRenderTarget(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetRenderTarget(DWORD a0, IDirect3DSurface9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetRenderTarget);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Get calls are counted and can be failed but are never recorded, since they set nothing.
    return m_pDevice->GetRenderTarget(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetDepthStencilSurface(IDirect3DSurface9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetDepthStencilSurface);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetDepthStencilSurface(a0); });
    }
    // Captures the depth surface pointer, with no reference taken, just like the render target.
    return m_pDevice->SetDepthStencilSurface(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetDepthStencilSurface(IDirect3DSurface9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetDepthStencilSurface);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetDepthStencilSurface(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::BeginScene()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::BeginScene);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The scene brackets are recorded so that a replayed draw falls inside a scene as the
        // original did.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->BeginScene(); });
    }
    return m_pDevice->BeginScene();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::EndScene()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::EndScene);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        Record([=](IDirect3DDevice9* pDevice) { pDevice->EndScene(); });
    }
    return m_pDevice->EndScene();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::Clear(DWORD a0, const D3DRECT* a1, DWORD a2, D3DCOLOR a3, float a4, DWORD a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::Clear);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The a0 rectangles are copied because the caller's array may be gone by replay time; a0 =
        // 2 copies 2 rects. The closure tests the captured a1 only for null, so a null array
        // replays as null.
        std::vector<D3DRECT> rects(a1 ? a1 : nullptr, a1 ? a1 + a0 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->Clear(a0, a1 ? rects.data() : nullptr, a2, a3, a4, a5); });
    }
    return m_pDevice->Clear(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetTransform);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The matrix is copied into the closure. A null pointer replays as null, and the default
        // matrix goes unused.
        const D3DMATRIX matrix = a1 ? *a1 : D3DMATRIX();
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetTransform(a0, a1 ? &matrix : nullptr); });
    }
    return m_pDevice->SetTransform(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetTransform(D3DTRANSFORMSTATETYPE a0, D3DMATRIX* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetTransform);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetTransform(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::MultiplyTransform);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // MultiplyTransform is not recorded, so a replay sees only the SetTransform calls.
    return m_pDevice->MultiplyTransform(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetViewport(const D3DVIEWPORT9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetViewport);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Copied by value, like the matrix, so the caller's viewport may change or go away before
        // replay.
        const D3DVIEWPORT9 viewport = a0 ? *a0 : D3DVIEWPORT9();
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetViewport(a0 ? &viewport : nullptr); });
    }
    return m_pDevice->SetViewport(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetViewport(D3DVIEWPORT9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetViewport);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetViewport(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetMaterial(const D3DMATERIAL9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetMaterial);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        const D3DMATERIAL9 material = a0 ? *a0 : D3DMATERIAL9();
        // The material is copied whole. A null pointer replays as null.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetMaterial(a0 ? &material : nullptr); });
    }
    return m_pDevice->SetMaterial(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetMaterial(D3DMATERIAL9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetMaterial);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetMaterial(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetLight(DWORD a0, const D3DLIGHT9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetLight);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        const D3DLIGHT9 light = a1 ? *a1 : D3DLIGHT9();
        // Both the light index and a copy of the light are captured. Enabling the light is a
        // separate recorded call.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetLight(a0, a1 ? &light : nullptr); });
    }
    return m_pDevice->SetLight(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetLight(DWORD a0, D3DLIGHT9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetLight);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetLight(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::LightEnable(DWORD a0, BOOL a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::LightEnable);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Only the index and the flag are captured.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->LightEnable(a0, a1); });
    }
    return m_pDevice->LightEnable(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetLightEnable(DWORD a0, BOOL* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetLightEnable);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetLightEnable(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetClipPlane(DWORD a0, const float* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetClipPlane);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // A clip plane is four floats, so four are copied.
        std::vector<float> plane(a1 ? a1 : nullptr, a1 ? a1 + 4 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetClipPlane(a0, a1 ? plane.data() : nullptr); });
    }
    return m_pDevice->SetClipPlane(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetClipPlane(DWORD a0, float* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetClipPlane);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetClipPlane(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetRenderState(D3DRENDERSTATETYPE a0, DWORD a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetRenderState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Render, texture-stage and sampler state sets are recorded by value, and their counts
        // also feed GetStateSetCount.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetRenderState(a0, a1); });
    }
    return m_pDevice->SetRenderState(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetRenderState(D3DRENDERSTATETYPE a0, DWORD* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetRenderState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetRenderState(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE a0, IDirect3DStateBlock9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateStateBlock);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateStateBlock(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::BeginStateBlock()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::BeginStateBlock);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // State block calls are not recorded, but Set calls made between BeginStateBlock and
    // EndStateBlock are, so a replay applies them directly.
    return m_pDevice->BeginStateBlock();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::EndStateBlock(IDirect3DStateBlock9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::EndStateBlock);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // The returned state block comes straight from the wrapped device.
    return m_pDevice->EndStateBlock(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetClipStatus(const D3DCLIPSTATUS9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetClipStatus);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->SetClipStatus(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetClipStatus(D3DCLIPSTATUS9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetClipStatus);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetClipStatus(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetTexture(DWORD a0, IDirect3DBaseTexture9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetTexture(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetTexture(DWORD a0, IDirect3DBaseTexture9* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetTexture);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Only the texture pointer is captured, with no reference taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetTexture(a0, a1); });
    }
    return m_pDevice->SetTexture(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetTextureStageState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetTextureStageState(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetTextureStageState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Stage, state type and value are captured as plain numbers.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetTextureStageState(a0, a1, a2); });
    }
    return m_pDevice->SetTextureStageState(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetSamplerState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetSamplerState(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetSamplerState);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Sampler, state type and value are captured as plain numbers.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetSamplerState(a0, a1, a2); });
    }
    return m_pDevice->SetSamplerState(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::ValidateDevice(DWORD* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::ValidateDevice);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // ValidateDevice can be failed to test how callers handle a rejected setup.
    return m_pDevice->ValidateDevice(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetPaletteEntries(UINT a0, const PALETTEENTRY* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetPaletteEntries);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Palette calls are passed on but not recorded.
    return m_pDevice->SetPaletteEntries(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetPaletteEntries(UINT a0, PALETTEENTRY* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetPaletteEntries);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetPaletteEntries(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetCurrentTexturePalette(UINT a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetCurrentTexturePalette);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->SetCurrentTexturePalette(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetCurrentTexturePalette(UINT* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetCurrentTexturePalette);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetCurrentTexturePalette(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetScissorRect(const RECT* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetScissorRect);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        const RECT rect = a0 ? *a0 : RECT();
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetScissorRect(a0 ? &rect : nullptr); });
    }
    // The rectangle was copied above, so a replay uses its values at the time of the call.
    return m_pDevice->SetScissorRect(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetScissorRect(RECT* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetScissorRect);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetScissorRect(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetSoftwareVertexProcessing(BOOL a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetSoftwareVertexProcessing);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Not recorded, so the vertex processing mode is not part of a replay.
    return m_pDevice->SetSoftwareVertexProcessing(a0);
}

BOOL STDMETHODCALLTYPE CD3DCountingDevice::GetSoftwareVertexProcessing()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetSoftwareVertexProcessing);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    return m_pDevice->GetSoftwareVertexProcessing();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetNPatchMode(float a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetNPatchMode);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // N-patch mode is passed on but not recorded.
    return m_pDevice->SetNPatchMode(a0);
}

float STDMETHODCALLTYPE CD3DCountingDevice::GetNPatchMode()
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetNPatchMode);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    return m_pDevice->GetNPatchMode();
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawPrimitive(D3DPRIMITIVETYPE a0, UINT a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawPrimitive);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // DrawPrimitive and DrawIndexedPrimitive read from the bound buffers, so only their
        // numbers are captured. The buffers must hold the same data when Replay runs.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->DrawPrimitive(a0, a1, a2); });
    }
    return m_pDevice->DrawPrimitive(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT a1, UINT a2, UINT a3, UINT a4, UINT a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawIndexedPrimitive);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        Record([=](IDirect3DDevice9* pDevice) { pDevice->DrawIndexedPrimitive(a0, a1, a2, a3, a4, a5); });
    }
    return m_pDevice->DrawIndexedPrimitive(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, const void* a2, UINT a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawPrimitiveUP);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        const BYTE* pVertices = static_cast<const BYTE*>(a2);
        // The user-pointer vertices are copied: PrimitiveVertexCount vertices of a3 bytes each,
        // widened to size_t before multiplying. Example: 2 triangles in a list with a 24-byte
        // stride copy 6 x 24 = 144 bytes. The closure passes the copy, not the caller's pointer.
        std::vector<BYTE> vertices(pVertices, pVertices ? pVertices + size_t(PrimitiveVertexCount(a0, a1)) * a3 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->DrawPrimitiveUP(a0, a1, vertices.data(), a3); });
    }
    return m_pDevice->DrawPrimitiveUP(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, UINT a2, UINT a3, const void* a4, D3DFORMAT a5, const void* a6, UINT a7)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawIndexedPrimitiveUP);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        const BYTE* pIndices = static_cast<const BYTE*>(a4);
        const BYTE* pVertices = static_cast<const BYTE*>(a6);
        // Copies PrimitiveVertexCount(type, primitive count) indices of 4 bytes for D3DFMT_INDEX32
        // and 2 otherwise. Copies a1 + a2 vertices of a7 bytes each, from the start of the array
        // up to the last vertex the range can name. Example: a strip of 3 triangles with 16-bit
        // indices copies 5 x 2 = 10 bytes; a1 = 2, a2 = 4 and a 16-byte stride copy 96 bytes.
        std::vector<BYTE> indices(pIndices, pIndices ? pIndices + size_t(PrimitiveVertexCount(a0, a3)) * (a5 == D3DFMT_INDEX32 ? 4 : 2) : nullptr);
        std::vector<BYTE> vertices(pVertices, pVertices ? pVertices + size_t(a1 + a2) * a7 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->DrawIndexedPrimitiveUP(a0, a1, a2, a3, indices.data(), a5, vertices.data(), a7); });
    }
    return m_pDevice->DrawIndexedPrimitiveUP(a0, a1, a2, a3, a4, a5, a6, a7);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::ProcessVertices(UINT a0, UINT a1, UINT a2, IDirect3DVertexBuffer9* a3, IDirect3DVertexDeclaration9* a4, DWORD a5)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::ProcessVertices);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // ProcessVertices is passed on but not recorded.
    return m_pDevice->ProcessVertices(a0, a1, a2, a3, a4, a5);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* a0, IDirect3DVertexDeclaration9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateVertexDeclaration);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // The declaration comes straight from the wrapped device. Only its later binding is recorded.
    return m_pDevice->CreateVertexDeclaration(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetVertexDeclaration);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The declaration pointer is captured with no reference taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetVertexDeclaration(a0); });
    }
    return m_pDevice->SetVertexDeclaration(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetVertexDeclaration);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetVertexDeclaration(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetFVF(DWORD a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetFVF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The FVF code is captured by value.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetFVF(a0); });
    }
    return m_pDevice->SetFVF(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetFVF(DWORD* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetFVF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetFVF(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateVertexShader(const DWORD* a0, IDirect3DVertexShader9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateVertexShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreateVertexShader(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetVertexShader(IDirect3DVertexShader9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetVertexShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The shader pointer is captured with no reference taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetVertexShader(a0); });
    }
    return m_pDevice->SetVertexShader(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetVertexShader(IDirect3DVertexShader9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetVertexShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetVertexShader(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetVertexShaderConstantF(UINT a0, const float* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetVertexShaderConstantF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Registers are added after the failure check but before the device call, whether or not
    // recording is on, so a call the device then rejects still counts. Only this float vertex
    // setter adds to the total. Example: two calls with counts 3 and 1 give 4 until ResetCounts.
    m_nVertexConstantRegisters += a2;
    if (m_bRecording)
    {
        // Each float register holds four floats, so count 3 copies 12.
        std::vector<float> values(a1 ? a1 : nullptr, a1 ? a1 + 4 * a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetVertexShaderConstantF(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetVertexShaderConstantF(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetVertexShaderConstantF(UINT a0, float* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetVertexShaderConstantF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetVertexShaderConstantF(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetVertexShaderConstantI(UINT a0, const int* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetVertexShaderConstantI);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Integer registers hold four values each, so count 2 copies 8 ints.
        std::vector<int> values(a1 ? a1 : nullptr, a1 ? a1 + 4 * a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetVertexShaderConstantI(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetVertexShaderConstantI(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetVertexShaderConstantI(UINT a0, int* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetVertexShaderConstantI);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetVertexShaderConstantI(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetVertexShaderConstantB(UINT a0, const BOOL* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetVertexShaderConstantB);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // A boolean register is one BOOL, so count 5 copies 5.
        std::vector<BOOL> values(a1 ? a1 : nullptr, a1 ? a1 + a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetVertexShaderConstantB(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetVertexShaderConstantB(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetVertexShaderConstantB(UINT a0, BOOL* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetVertexShaderConstantB);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetVertexShaderConstantB(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetStreamSource(UINT a0, IDirect3DVertexBuffer9* a1, UINT a2, UINT a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetStreamSource);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The buffer pointer is captured with the stream's offset and stride, and no reference is
        // taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetStreamSource(a0, a1, a2, a3); });
    }
    return m_pDevice->SetStreamSource(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetStreamSource(UINT a0, IDirect3DVertexBuffer9** a1, UINT* a2, UINT* a3)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetStreamSource);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetStreamSource(a0, a1, a2, a3);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetStreamSourceFreq(UINT a0, UINT a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetStreamSourceFreq);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The stream number and frequency are captured as plain numbers.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetStreamSourceFreq(a0, a1); });
    }
    return m_pDevice->SetStreamSourceFreq(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetStreamSourceFreq(UINT a0, UINT* a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetStreamSourceFreq);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetStreamSourceFreq(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetIndices(IDirect3DIndexBuffer9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetIndices);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The index buffer pointer is captured with no reference taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetIndices(a0); });
    }
    return m_pDevice->SetIndices(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetIndices(IDirect3DIndexBuffer9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetIndices);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetIndices(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreatePixelShader(const DWORD* a0, IDirect3DPixelShader9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreatePixelShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->CreatePixelShader(a0, a1);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetPixelShader(IDirect3DPixelShader9* a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetPixelShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // The pixel shader pointer is captured with no reference taken.
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetPixelShader(a0); });
    }
    return m_pDevice->SetPixelShader(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetPixelShader(IDirect3DPixelShader9** a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetPixelShader);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetPixelShader(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetPixelShaderConstantF(UINT a0, const float* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetPixelShaderConstantF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Pixel float constants are copied four per register, like vertex ones, but add nothing to
        // the register total.
        std::vector<float> values(a1 ? a1 : nullptr, a1 ? a1 + 4 * a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetPixelShaderConstantF(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetPixelShaderConstantF(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetPixelShaderConstantF(UINT a0, float* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetPixelShaderConstantF);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetPixelShaderConstantF(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetPixelShaderConstantI(UINT a0, const int* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetPixelShaderConstantI);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // Four ints per register, as for vertex integer constants.
        std::vector<int> values(a1 ? a1 : nullptr, a1 ? a1 + 4 * a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetPixelShaderConstantI(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetPixelShaderConstantI(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetPixelShaderConstantI(UINT a0, int* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetPixelShaderConstantI);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetPixelShaderConstantI(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::SetPixelShaderConstantB(UINT a0, const BOOL* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::SetPixelShaderConstantB);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    if (m_bRecording)
    {
        // One BOOL per register is copied.
        std::vector<BOOL> values(a1 ? a1 : nullptr, a1 ? a1 + a2 : nullptr);
        Record([=](IDirect3DDevice9* pDevice) { pDevice->SetPixelShaderConstantB(a0, a1 ? values.data() : nullptr, a2); });
    }
    return m_pDevice->SetPixelShaderConstantB(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::GetPixelShaderConstantB(UINT a0, BOOL* a1, UINT a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::GetPixelShaderConstantB);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->GetPixelShaderConstantB(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawRectPatch(UINT a0, const float* a1, const D3DRECTPATCH_INFO* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawRectPatch);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // Patch drawing is passed on but not recorded.
    return m_pDevice->DrawRectPatch(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DrawTriPatch(UINT a0, const float* a1, const D3DTRIPATCH_INFO* a2)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DrawTriPatch);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    return m_pDevice->DrawTriPatch(a0, a1, a2);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::DeletePatch(UINT a0)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::DeletePatch);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // DeletePatch is counted and can fail but is not recorded.
    return m_pDevice->DeletePatch(a0);
}

HRESULT STDMETHODCALLTYPE CD3DCountingDevice::CreateQuery(D3DQUERYTYPE a0, IDirect3DQuery9** a1)
{
    const unsigned call = static_cast<unsigned>(ED3DCall::CreateQuery);
    ++m_Calls[call];
    const CCallTimer timer(*this);
    if (m_FailCounts[call] > 0)
    {
        --m_FailCounts[call];
        return m_FailResults[call];
    }
    // The query comes straight from the wrapped device, and its creation is not recorded.
    return m_pDevice->CreateQuery(a0, a1);
}
