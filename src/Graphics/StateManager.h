// The render-state cache: the one object through which the renderer reaches
// the Direct3D 9 device.
//
// It keeps a shadow copy of the render, texture-stage and sampler states and
// calls the device only when a value changes. PushStates / PopStates bracket
// temporary changes: a frame records the old value of a state the first time
// it changes inside the frame, and popping puts back exactly those values.
// It also keeps the transforms, the eight fixed-function lights, user clip
// plane 0 (in world space, converted to clip space for vertex shaders), the
// video-memory counters, and the list of device objects that must release
// their resources before a device reset.
//
// Textures, shaders, streams, indices and draw calls go to the device directly.
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <vector>

class CDeviceObject;

class CStateManager
{
public:
    static const unsigned RenderStateCount = 210;         // D3DRENDERSTATETYPE 0..209
    static const unsigned TextureStageCount = 8;
    static const unsigned TextureStageStateCount = 33;    // up to D3DTSS_CONSTANT
    static const unsigned SamplerCount = 8;
    static const unsigned SamplerStateCount = 14;         // up to D3DSAMP_DMAPOFFSET
    static const unsigned LightCount = 8;
    // Nested frames above the base frame that exist from the start; deeper
    // nesting grows the storage (see PushStates).
    static const unsigned PreallocatedFrames = 10;

    // The single instance, made on first use.
    static CStateManager* Instance();
    // The instance when it exists, else null (it is gone at the end of exit).
    static CStateManager* ExistingInstance();

    // ------------------------------------------------------------------
    // Device binding

    // Binds the device and takes every cached render, texture-stage and
    // sampler state from it: read back where the device answers, else the
    // Direct3D 9 default. The cache never starts out believing a value the
    // device does not hold. Transforms, lights and the clip plane are kept.
    void SetDevice(IDirect3DDevice9* pDevice);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // The bound device's capabilities, as read when it was bound (zeroed
    // without a device or when the device would not tell).
    const D3DCAPS9* GetDeviceCaps();

    // ------------------------------------------------------------------
    // Cached states. A set with the cached value costs a comparison and no
    // device call. A set the device refuses is logged, returned and leaves
    // the cache (and the open frame) as it was. A stage, sampler or type
    // outside the tables is refused with a log line and D3DERR_INVALIDCALL;
    // reading one gives 0.

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const
    {
        return static_cast<DWORD>(state) < RenderStateCount ? m_RenderStates.values[state] : 0;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
    {
        return stage < TextureStageCount && static_cast<DWORD>(type) < TextureStageStateCount
                   ? m_TextureStageStates.values[stage * TextureStageStateCount + type]
                   : 0;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
    {
        return sampler < SamplerCount && static_cast<DWORD>(type) < SamplerStateCount
                   ? m_SamplerStates.values[sampler * SamplerStateCount + type]
                   : 0;
    }

    // Opens a save-and-restore frame. Nothing is saved now: a state is saved
    // the first time it changes inside the frame.
    void PushStates();
    // Restores what the current frame changed (render states, then texture
    // stages, then samplers, each in the order of first change), calling the
    // device only for values that differ, and closes the frame.
    void PopStates();
    // Frames open above the base frame.
    unsigned GetFrameDepth() const { return m_nFrame; }

    // ------------------------------------------------------------------
    // Transforms

    // The cached matrix of a transform type (writable). Code that writes it
    // and calls the device itself must call MarkClipPlaneNeedsTransform when
    // it changes the view or the projection.
    D3DMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type) { return &m_Transforms[TransformSlot(type)]; }
    // Always sends the matrix (no comparison). A projection is sent with its
    // near plane pushed out by the near-plane factor; the cache keeps the
    // caller's matrix. On failure the cached matrix stays as it was.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix);
    // Near plane of every projection sent = near x (1 + factor). Re-sends the
    // cached projection when the factor changes.
    void SetNearPlaneFactor(float factor);
    float GetNearPlaneFactor() const { return m_fNearPlaneFactor; }

    // ------------------------------------------------------------------
    // Lights 0..7

    // Always calls the device; keeps the light only when the device took it.
    HRESULT SetLight(DWORD index, const D3DLIGHT9* pLight);
    // Copies the cached light; S_OK when it is enabled, E_FAIL when not.
    HRESULT GetLight(DWORD index, D3DLIGHT9* pLight) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    bool GetLightEnable(DWORD index) const { return m_Lights[index].enabled != FALSE; }
    // Enable transitions up minus down.
    int GetEnabledLightCount() const { return m_nEnabledLightCount; }
    // Stored for the scene's light code; the cache does not look at it.
    void SetActiveLightList(void* pList) { m_pActiveLightList = pList; }
    void* GetActiveLightList() const { return m_pActiveLightList; }

    // ------------------------------------------------------------------
    // User clip plane 0. Fixed-function vertex processing takes it in world
    // space, vertex shaders in clip space.

    // Stores the world-space plane and sends it. On failure the stored plane
    // stays as it was.
    HRESULT SetClipPlane(DWORD index, const float* pPlane);
    bool IsClipPlaneEnabled() const { return (GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0; }
    // Converts the world plane with the inverse transpose of view x
    // projection; false when nothing changed since the last conversion.
    bool TransformClipPlane();
    void SetClipPlaneClipSpace();
    void SetClipPlaneWorldSpace();
    // Before a draw: hands the device the plane in the space that the bound
    // vertex processing needs. True when a shader is bound and the plane has
    // just switched from world to clip space.
    bool UpdateClipPlane();
    void MarkClipPlaneWorldSpace() { m_bClipPlaneInWorldSpace = true; }
    void MarkClipPlaneNeedsTransform() { m_bClipPlaneNeedsTransform = true; }
    const float* GetClipPlaneWorld() const { return m_fClipPlaneWorld; }
    const float* GetClipPlaneClipSpace() const { return m_fClipPlaneClipSpace; }
    bool IsClipPlaneInWorldSpace() const { return m_bClipPlaneInWorldSpace; }

    // ------------------------------------------------------------------
    // Device objects and device reset

    void AddDeviceObject(CDeviceObject* pObject);
    void RemoveDeviceObject(CDeviceObject* pObject);
    // Every registered object, first registered first.
    void InvalidateDeviceObjects();
    // Invalidates the device objects and resets the device. On success the
    // cache takes the states the reset left on the device and hands the device
    // back its transforms, lights and clip plane, which a reset also clears.
    // On failure: one log line, a 500 ms pause, false.
    bool ResetDevice(D3DPRESENT_PARAMETERS* pPresentParameters);

    // ------------------------------------------------------------------
    // Video memory accounting. Byte counters for diagnostics; they wrap
    // silently. Textures and surfaces are only ever added.

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** ppBuffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** ppBuffer);
    void RemoveVertexBufferMemory(UINT bytes);
    void RemoveIndexBufferMemory(UINT bytes);

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle = nullptr);
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** ppTexture, HANDLE* pSharedHandle = nullptr);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multiSampleQuality, BOOL discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle = nullptr);
    HRESULT CreateTextureFromFile(const char* path, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileEx(const char* path, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                    IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width, UINT height, UINT mipLevels,
                                            DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromResource(HMODULE hModule, const char* resource, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromResourceEx(HMODULE hModule, const char* resource, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                        PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
    HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size, IDirect3DCubeTexture9** ppTexture);

    // For code that creates textures and surfaces itself.
    void AddCreatedTextureMemory(unsigned bytes);
    void AddLoadedTextureMemory(unsigned bytes);

    unsigned GetTotalMemory() const { return m_dwTotalMemory; }
    unsigned GetVertexBufferMemory() const { return m_dwVertexBufferMemory; }
    unsigned GetIndexBufferMemory() const { return m_dwIndexBufferMemory; }
    unsigned GetLoadedTextureMemory() const { return m_dwLoadedTextureMemory; }
    unsigned GetCreatedTextureMemory() const { return m_dwCreatedTextureMemory; }

    // Bytes per pixel of the formats the program uses; 0 for any other.
    static unsigned GetBytesPerPixel(D3DFORMAT format);
    // Sum over all levels; a format without a size counts 0. Null gives 0.
    static unsigned GetTextureMemorySize(IDirect3DTexture9* pTexture);
    static unsigned GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture);
    static unsigned GetSurfaceMemorySize(IDirect3DSurface9* pSurface);

private:
    CStateManager();
    ~CStateManager() = default;
    CStateManager(const CStateManager&) = delete;
    CStateManager& operator=(const CStateManager&) = delete;
    friend struct CStateManagerOwner;

    // One kind of cached state (render, texture-stage or sampler): the values
    // and, per frame, which entries were saved and their old values. A record
    // array has one more entry than there are states, as each state is saved
    // at most once per frame.
    template <unsigned Count>
    struct TStateTable
    {
        struct TRecord
        {
            uint32_t index;
            DWORD oldValue;
        };
        struct TFrame
        {
            uint8_t flags[Count];
            TRecord records[Count + 1];
            unsigned recordCount;
        };

        DWORD values[Count];
        std::vector<TFrame> frames;
    };

    typedef TStateTable<RenderStateCount> TRenderStates;
    typedef TStateTable<TextureStageCount * TextureStageStateCount> TTextureStageStates;
    typedef TStateTable<SamplerCount * SamplerStateCount> TSamplerStates;

    struct TLightSlot
    {
        BOOL enabled;
        D3DLIGHT9 light;
    };

    static unsigned TransformSlot(D3DTRANSFORMSTATETYPE type);
    HRESULT SendProjection(const D3DMATRIX& projection);
    // After a reset: the device lost its transforms, lights and clip plane;
    // hand it the cached ones so that cache and device agree again.
    void RestoreFixedFunctionState();

    template <unsigned Count, class TCall>
    HRESULT CachedSet(TStateTable<Count>& table, uint32_t index, DWORD value, TCall call, const char* what);
    template <unsigned Count, class TCall>
    void RestoreFrame(TStateTable<Count>& table, TCall call, const char* what);

    IDirect3DDevice9* m_pDevice = nullptr;
    D3DCAPS9 m_Caps;
    TTextureStageStates m_TextureStageStates;
    TSamplerStates m_SamplerStates;
    TRenderStates m_RenderStates;
    // The current frame of all three kinds: 0 is the base frame.
    unsigned m_nFrame = 0;

    // Slots: spare, VIEW, WORLD, PROJECTION, WORLD1..3, TEXTURE0..7.
    D3DMATRIX m_Transforms[15];
    float m_fNearPlaneFactor = 0.0f;

    unsigned m_dwTotalMemory = 0;
    unsigned m_dwVertexBufferMemory = 0;
    unsigned m_dwIndexBufferMemory = 0;
    unsigned m_dwLoadedTextureMemory = 0;
    unsigned m_dwCreatedTextureMemory = 0;

    TLightSlot m_Lights[LightCount];
    int m_nEnabledLightCount = 0;

    std::list<CDeviceObject*> m_DeviceObjects;
    void* m_pActiveLightList = nullptr;

    float m_fClipPlaneClipSpace[4];
    float m_fClipPlaneWorld[4];
    bool m_bClipPlaneNeedsTransform = true;
    bool m_bClipPlaneInWorldSpace = true;
};
