// A proxy of the device interface that forwards every call to a real
// Direct3D 9 device and counts the calls per method; a test can also make the
// next calls of a method fail with a chosen result, to see how the caller
// copes with a device that refuses something. Everything else is the real
// device's doing. For benchmarks it can also time the calls and record the
// ones that draw (scene, clears, states, textures, shaders, streams, draws)
// to replay them on the device.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Each value names one device method, in the order this class declares its overrides. Its number
// indexes m_Calls, m_FailCounts and m_FailResults, so GetCount and FailNext both key on it.
enum class ED3DCall : unsigned
{
    TestCooperativeLevel,
    GetAvailableTextureMem,
    EvictManagedResources,
    GetDirect3D,
    GetDeviceCaps,
    GetDisplayMode,
    GetCreationParameters,
    SetCursorProperties,
    SetCursorPosition,
    ShowCursor,
    CreateAdditionalSwapChain,
    GetSwapChain,
    GetNumberOfSwapChains,
    Reset,
    Present,
    GetBackBuffer,
    GetRasterStatus,
    SetDialogBoxMode,
    SetGammaRamp,
    GetGammaRamp,
    CreateTexture,
    CreateVolumeTexture,
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    UpdateSurface,
    UpdateTexture,
    GetRenderTargetData,
    GetFrontBufferData,
    StretchRect,
    ColorFill,
    CreateOffscreenPlainSurface,
    SetRenderTarget,
    GetRenderTarget,
    SetDepthStencilSurface,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    GetTransform,
    MultiplyTransform,
    SetViewport,
    GetViewport,
    SetMaterial,
    GetMaterial,
    SetLight,
    GetLight,
    LightEnable,
    GetLightEnable,
    SetClipPlane,
    GetClipPlane,
    SetRenderState,
    GetRenderState,
    CreateStateBlock,
    BeginStateBlock,
    EndStateBlock,
    SetClipStatus,
    GetClipStatus,
    GetTexture,
    SetTexture,
    GetTextureStageState,
    SetTextureStageState,
    GetSamplerState,
    SetSamplerState,
    ValidateDevice,
    SetPaletteEntries,
    GetPaletteEntries,
    SetCurrentTexturePalette,
    GetCurrentTexturePalette,
    SetScissorRect,
    GetScissorRect,
    SetSoftwareVertexProcessing,
    GetSoftwareVertexProcessing,
    SetNPatchMode,
    GetNPatchMode,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    ProcessVertices,
    CreateVertexDeclaration,
    SetVertexDeclaration,
    GetVertexDeclaration,
    SetFVF,
    GetFVF,
    CreateVertexShader,
    SetVertexShader,
    GetVertexShader,
    SetVertexShaderConstantF,
    GetVertexShaderConstantF,
    SetVertexShaderConstantI,
    GetVertexShaderConstantI,
    SetVertexShaderConstantB,
    GetVertexShaderConstantB,
    SetStreamSource,
    GetStreamSource,
    SetStreamSourceFreq,
    GetStreamSourceFreq,
    SetIndices,
    GetIndices,
    CreatePixelShader,
    SetPixelShader,
    GetPixelShader,
    SetPixelShaderConstantF,
    GetPixelShaderConstantF,
    SetPixelShaderConstantI,
    GetPixelShaderConstantI,
    SetPixelShaderConstantB,
    GetPixelShaderConstantB,
    DrawRectPatch,
    DrawTriPatch,
    DeletePatch,
    CreateQuery,
    // Not a call: it sizes the three per-call arrays, so it must stay last. A value added before
    // it grows all three arrays.
    Count
};
// Callers see an ordinary IDirect3DDevice9 and hand it around as one. The counts, fail budgets,
// caps and display overrides, the kept gamma ramp, the timing and the recording all live on this
// object. Every setting therefore applies to each caller holding this proxy rather than the real
// device.
class CD3DCountingDevice final : public IDirect3DDevice9
{
public:
    // Holds one reference on pDevice. The new object's own count is 1.
    explicit CD3DCountingDevice(IDirect3DDevice9* pDevice);

    // A plain pointer with no reference added. It is good only while the proxy, which owns the one
    // reference, is alive; a caller keeping it longer must AddRef it.
    IDirect3DDevice9* GetRealDevice() const { return m_pDevice; }
    // call must be below Count: ED3DCall::Count itself would read one past the end of m_Calls.
    unsigned GetCount(ED3DCall call) const { return m_Calls[static_cast<unsigned>(call)]; }
    // SetRenderState + SetTextureStageState + SetSamplerState.
    unsigned GetStateSetCount() const;
    // Call it after a test's set-up and before the part being measured, so that calls from device
    // creation and set-up don't mix into the figures.
    void ResetCounts();
    // The next `count` calls of `call` return hr without reaching the device.
    void FailNext(ED3DCall call, HRESULT hr, unsigned count = 1);
    // GetDeviceCaps reports TextureCaps with these bits set and cleared, to
    // stand for a device of other abilities (D3DX asks the same proxy).
    // Xvfb's screen has no gamma table, so the device's ramp reads back as
    // nothing it was given. From this call on the proxy keeps the ramp of
    // swap chain 0 the way a display does: it starts as `initial`, each
    // SetGammaRamp replaces it (and still reaches the device) and
    // GetGammaRamp returns it.
    void KeepGammaRamp(const D3DGAMMARAMP& initial)
    {
        // Copied in before the flag goes up, so the first GetGammaRamp after this already sees
        // initial and never m_GammaRamp's undefined bytes.
        m_GammaRamp = initial;
        // Nothing in the class turns the flag off again, so the kept ramp stays in force for the
        // rest of the proxy's life.
        m_bKeepGammaRamp = true;
    }
    // Each call replaces both masks outright; two calls don't combine. A second call must repeat
    // any bit of the first that should stay set or cleared.
    void AdjustTextureCaps(DWORD set, DWORD clear)
    {
        m_dwTextureCapsSet = set;
        m_dwTextureCapsClear = clear;
    }
    // GetDeviceCaps reports this vertex shader version (0: the real one),
    // to stand for a device without vertex programs.
    void ReportVertexShaderVersion(DWORD version) { m_dwVertexShaderVersion = version; }
    // The float4 registers SetVertexShaderConstantF has loaded since the
    // last ResetCounts.
    unsigned GetVertexConstantRegisters() const { return m_nVertexConstantRegisters; }
    // GetDisplayMode reports this format in place of the real one
    // (D3DFMT_UNKNOWN: the real one), to stand for a display of another depth.
    void ReportDisplayFormat(D3DFORMAT format) { m_DisplayFormat = format; }
    // GetDirect3D answers this object (a Direct3D proxy the device was made
    // through) instead of the real device's. Not held: it outlives the device.
    void SetDirect3D(IDirect3D9* pD3D) { m_pD3D = pD3D; }

    // The time spent inside the calls that reach the device (and their
    // counting) while timing is on.
    void SetTiming(bool bOn) { m_bTiming = bOn; }
    // Reads the total in m_nTicksInCalls as seconds. Only ResetTiming zeroes that total, so
    // turning timing off and on again keeps adding to the same figure.
    double GetSecondsInCalls() const;
    // Zeroes the total but leaves m_bTiming alone, so a running measurement carries on from zero.
    void ResetTiming() { m_nTicksInCalls = 0; }

    // While recording, every drawing call is kept with copies of what its
    // pointers point at; the textures, buffers, shaders and surfaces it names
    // are not held and must outlive the replay.
    void StartRecording()
    {
        // Starting again drops the earlier recording, together with the copied vertex and constant
        // data its entries own.
        m_Recording.clear();
        m_bRecording = true;
    }
    // Keeps what was recorded, so Replay can run it any number of times afterwards.
    void StopRecording() { m_bRecording = false; }
    // Counts recorded calls, one entry per drawing call, not frames.
    size_t GetRecordedCount() const { return m_Recording.size(); }
    // The recorded calls once more, in order, on the given device.
    void Replay(IDirect3DDevice9* pDevice) const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** a0) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* a0) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT a0, D3DDISPLAYMODE* a1) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* a0) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT a0, UINT a1, IDirect3DSurface9* a2) override;
    void STDMETHODCALLTYPE SetCursorPosition(int a0, int a1, DWORD a2) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL a0) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* a0, IDirect3DSwapChain9** a1) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT a0, IDirect3DSwapChain9** a1) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* a0) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* a0, const RECT* a1, HWND a2, const RGNDATA* a3) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT a0, UINT a1, D3DBACKBUFFER_TYPE a2, IDirect3DSurface9** a3) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT a0, D3DRASTER_STATUS* a1) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL a0) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT a0, DWORD a1, const D3DGAMMARAMP* a2) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT a0, D3DGAMMARAMP* a1) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT a0, UINT a1, UINT a2, DWORD a3, D3DFORMAT a4, D3DPOOL a5, IDirect3DTexture9** a6, HANDLE* a7) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT a0, UINT a1, UINT a2, UINT a3, DWORD a4, D3DFORMAT a5, D3DPOOL a6, IDirect3DVolumeTexture9** a7, HANDLE* a8) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT a0, UINT a1, DWORD a2, D3DFORMAT a3, D3DPOOL a4, IDirect3DCubeTexture9** a5, HANDLE* a6) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT a0, DWORD a1, DWORD a2, D3DPOOL a3, IDirect3DVertexBuffer9** a4, HANDLE* a5) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT a0, DWORD a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DIndexBuffer9** a4, HANDLE* a5) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, BOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, BOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* a0, const RECT* a1, IDirect3DSurface9* a2, const POINT* a3) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* a0, IDirect3DBaseTexture9* a1) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* a0, IDirect3DSurface9* a1) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT a0, IDirect3DSurface9* a1) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* a0, const RECT* a1, IDirect3DSurface9* a2, const RECT* a3, D3DTEXTUREFILTERTYPE a4) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* a0, const RECT* a1, D3DCOLOR a2) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DSurface9** a4, HANDLE* a5) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD a0, IDirect3DSurface9* a1) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD a0, IDirect3DSurface9** a1) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* a0) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** a0) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD a0, const D3DRECT* a1, DWORD a2, D3DCOLOR a3, float a4, DWORD a5) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX* a1) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE a0, D3DMATRIX* a1) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX* a1) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* a0) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* a0) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* a0) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* a0) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD a0, const D3DLIGHT9* a1) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD a0, D3DLIGHT9* a1) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD a0, BOOL a1) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD a0, BOOL* a1) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD a0, const float* a1) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD a0, float* a1) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE a0, DWORD a1) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE a0, DWORD* a1) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE a0, IDirect3DStateBlock9** a1) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** a0) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* a0) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* a0) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD a0, IDirect3DBaseTexture9** a1) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD a0, IDirect3DBaseTexture9* a1) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD* a2) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD a2) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD* a2) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD a2) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* a0) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT a0, const PALETTEENTRY* a1) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT a0, PALETTEENTRY* a1) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT a0) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* a0) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* a0) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* a0) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL a0) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float a0) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE a0, UINT a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT a1, UINT a2, UINT a3, UINT a4, UINT a5) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, const void* a2, UINT a3) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, UINT a2, UINT a3, const void* a4, D3DFORMAT a5, const void* a6, UINT a7) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT a0, UINT a1, UINT a2, IDirect3DVertexBuffer9* a3, IDirect3DVertexDeclaration9* a4, DWORD a5) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* a0, IDirect3DVertexDeclaration9** a1) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* a0) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** a0) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD a0) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* a0) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* a0, IDirect3DVertexShader9** a1) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* a0) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** a0) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT a0, const float* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT a0, float* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT a0, const int* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT a0, int* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT a0, const BOOL* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT a0, BOOL* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT a0, IDirect3DVertexBuffer9* a1, UINT a2, UINT a3) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT a0, IDirect3DVertexBuffer9** a1, UINT* a2, UINT* a3) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT a0, UINT a1) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT a0, UINT* a1) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* a0) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** a0) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* a0, IDirect3DPixelShader9** a1) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* a0) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** a0) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT a0, const float* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT a0, float* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT a0, const int* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT a0, int* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT a0, const BOOL* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT a0, BOOL* a1, UINT a2) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT a0, const float* a1, const D3DRECTPATCH_INFO* a2) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT a0, const float* a1, const D3DTRIPATCH_INFO* a2) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT a0) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE a0, IDirect3DQuery9** a1) override;

private:
    // A scope object tied to one forwarded call. It binds to the proxy by reference, so it must
    // not outlive the proxy, and it keeps its start reading in m_Start. Copying is deleted so that
    // a start reading has a single owner.
    class CCallTimer
    {
    public:
        explicit CCallTimer(CD3DCountingDevice& device);
        ~CCallTimer();
        CCallTimer(const CCallTimer&) = delete;
        CCallTimer& operator=(const CCallTimer&) = delete;

    private:
        CD3DCountingDevice& m_Device;
        LARGE_INTEGER m_Start;
    };

    // Private, so code outside the class can neither delete a proxy nor make one on the stack. Its
    // lifetime runs through the reference count that starts in m_nRefCount.
    ~CD3DCountingDevice();
    // Appends in call order, which is the order Replay uses. The function object must own copies
    // of any data the call points at, because the caller's buffers can be gone by replay time.
    void Record(std::function<void(IDirect3DDevice9*)> call) { m_Recording.push_back(std::move(call)); }

    // The real device that every forwarded call reaches. The reference taken in the constructor is
    // the proxy's to drop.
    IDirect3DDevice9* m_pDevice;
    // Stored without AddRef by SetDirect3D, so whatever it points at must outlive this proxy; null
    // until SetDirect3D is called.
    IDirect3D9* m_pD3D = nullptr;
    // Starts at 1 for the creator's reference, as the constructor's comment states.
    LONG m_nRefCount = 1;
    // Calls per method, indexed by ED3DCall; zero-filled at construction.
    unsigned m_Calls[static_cast<unsigned>(ED3DCall::Count)] = {};
    // Calls still to be refused, per method; 0 lets calls through.
    unsigned m_FailCounts[static_cast<unsigned>(ED3DCall::Count)] = {};
    // The HRESULT to hand back while the matching m_FailCounts entry is above 0.
    HRESULT m_FailResults[static_cast<unsigned>(ED3DCall::Count)] = {};
    bool m_bKeepGammaRamp = false;
    // Has no defined value until KeepGammaRamp fills it; m_bKeepGammaRamp is raised in the same
    // place, so the flag marks it valid.
    D3DGAMMARAMP m_GammaRamp;
    // 0 keeps the device's own vertex shader version.
    DWORD m_dwVertexShaderVersion = 0;
    unsigned m_nVertexConstantRegisters = 0;
    // This mask and the next both start at 0, so TextureCaps is left as the device reports it
    // until AdjustTextureCaps is called.
    DWORD m_dwTextureCapsSet = 0;
    DWORD m_dwTextureCapsClear = 0;
    // D3DFMT_UNKNOWN keeps the display's real format.
    D3DFORMAT m_DisplayFormat = D3DFMT_UNKNOWN;
    bool m_bTiming = false;
    // 64 bits wide, so long benchmark runs can't wrap the total.
    int64_t m_nTicksInCalls = 0;
    bool m_bRecording = false;
    // Each entry issues one call on whatever device it is handed, which need not be the proxy that
    // recorded it.
    std::vector<std::function<void(IDirect3DDevice9*)>> m_Recording;
};
