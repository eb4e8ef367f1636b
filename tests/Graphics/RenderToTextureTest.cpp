/*
 * Tests the render-to-texture helpers against a real Direct3D 9 device seen through a test device
 * that can fail chosen calls, adjust caps and report reference counts. The free helpers come
 * first: power-of-two rounding, format names, and the render-target format probe. The probe is
 * driven through a filtering IDirect3D9 that refuses listed formats and records every format it is
 * asked about. The remaining tests check CRenderToTexture through its whole life: Init, Begin/End
 * redirecting and restoring the device's target, depth and viewport, and recreation after a reset.
 * They also check the shared depth-surface cache, non-power-of-two targets, and that every failure
 * returns the device's code, logs its site and gives back every reference.
 */
#include <d3dx9.h>

#include <string>
#include <vector>

#include "Graphics/D3DFormats.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "GraphicsTest.h"
#include "Utils/Log.h"

namespace
{
// ----------------------------------------------------------------------
// Powers of two

struct TPowerCase
{
    // The value fed to all three helpers; 0 and 0xFFFFFFFF mark the edges of the unsigned range.
    unsigned n;
    bool isPower;
    // The power chosen on the log scale. Between 1024 and 2048 the split is 1024·√2 ≈ 1448.15, so
    // 1448 goes down and 1449 goes up. Between 512 and 1024 it is about 724, so 600 goes down.
    unsigned nearest;
    // The largest power not above n, with 0 for 0. So 1025 and even 1920 give 1024.
    unsigned previous;
};

// Each row pins all three helpers for one input, so a rounding change shows up against both
// neighbours of a boundary. Examples are 1448/1449 and 3/5 around 2.83 and 5.66.
const TPowerCase s_PowerCases[] = {
    {0, false, 0, 0},
    {1, true, 1, 1},
    {2, true, 2, 2},
    {3, false, 4, 2},
    {5, false, 4, 4},
    {600, false, 512, 512},
    {1024, true, 1024, 1024},
    {1025, false, 1024, 1024},
    {1080, false, 1024, 1024},
    {1448, false, 1024, 1024},
    {1449, false, 2048, 1024},
    {1920, false, 2048, 1024},
    // log2 in single precision lands a hair below these exponents.
    {8192, true, 8192, 8192},
    {32768, true, 32768, 32768},
    {0x80000000u, true, 0x80000000u, 0x80000000u},
    // The next power does not fit in 32 bits: the nearest that does.
    {0xFFFFFFFFu, false, 0x80000000u, 0x80000000u},
};

TEST(PowerOfTwoTest, FitsSidesOnTheLogScale)
{
    // The streamed value names the failing row, since EXPECT_EQ alone would only show the two
    // results.
    for (const TPowerCase& c : s_PowerCases)
    {
        EXPECT_EQ(IsPowerOfTwo(c.n), c.isPower) << c.n;
        EXPECT_EQ(NearestPowerOfTwo(c.n), c.nearest) << c.n;
        EXPECT_EQ(PreviousPowerOfTwo(c.n), c.previous) << c.n;
    }
}

// ----------------------------------------------------------------------
// Format names

TEST(D3DFormatNameTest, NamesTheListedFormatsOnly)
{
    // A raw DWORD rather than D3DFORMAT, so that values outside the enum, such as 0xFFFFFFFF, can
    // be listed and cast at the call.
    struct TNameCase
    {
        DWORD value;
        const char* name;
    };
    static const TNameCase s_Cases[] = {
        {0, "D3DFMT_UNKNOWN"},
        {20, "D3DFMT_R8G8B8"},
        {21, "D3DFMT_A8R8G8B8"},
        {30, "D3DFMT_X4R4G4B4"},
        {61, "D3DFMT_L6V5U5"},
        {79, "D3DFMT_D24X4S4"},
        {84, "D3DFMT_D32_LOCKABLE"},
        {85, "D3DFMT_S8_LOCKABLE"},
        {117, "D3DFMT_CxV8U8"},
        {MAKEFOURCC('M', 'E', 'T', '1'), "D3DFMT_MULTI2_ARGB8"},
        {MAKEFOURCC('D', 'X', 'T', '5'), "D3DFMT_DXT5"},
        {MAKEFOURCC('U', 'Y', 'V', 'Y'), "D3DFMT_UYVY"},
        {31, "UNKNOWN FORMAT"},
        {32, "UNKNOWN FORMAT"},
        {36, "UNKNOWN FORMAT"},
        {67, "UNKNOWN FORMAT"},
        {82, "UNKNOWN FORMAT"},
        {83, "UNKNOWN FORMAT"},
        {0xFFFFFFFF, "UNKNOWN FORMAT"},
    };
    // Values between named formats must fall through to the shared fallback text. A name must
    // never leak to a neighbouring gap value.
    for (const TNameCase& c : s_Cases)
        EXPECT_STREQ(GetD3DFormatName(static_cast<D3DFORMAT>(c.value)), c.name) << c.value;

    // Every listed value has a name of its own.
    static const DWORD s_Listed[] = {
        0,   20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  40,  41,  50,  51,  52,  60,
        61,  62,  63,  64,  70,  71,  73,  75,  77,  79,  80,  81,  84,  85,  100, 101, 102, 110,
        111, 112, 113, 114, 115, 116, 117, MAKEFOURCC('M', 'E', 'T', '1'), MAKEFOURCC('D', 'X', 'T', '1'),
        MAKEFOURCC('D', 'X', 'T', '2'), MAKEFOURCC('D', 'X', 'T', '3'), MAKEFOURCC('D', 'X', 'T', '4'),
        MAKEFOURCC('D', 'X', 'T', '5'), MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'),
    };
    // Names seen so far. Each new name is compared with all earlier ones, so two values sharing
    // one name fail at the later value.
    std::vector<std::string> names;
    for (DWORD value : s_Listed)
    {
        const std::string name = GetD3DFormatName(static_cast<D3DFORMAT>(value));
        // compare(0, 7, ...) checks only the prefix. A value that slipped into the fallback would
        // fail here, since that text lacks it.
        EXPECT_EQ(name.compare(0, 7, "D3DFMT_"), 0) << value;
        for (const std::string& other : names)
            EXPECT_NE(name, other) << value;
        names.push_back(name);
    }
}

// ----------------------------------------------------------------------
// Render-target format probes, against the real Direct3D object seen
// through a filter that can refuse formats and records what was asked.

class CFormatFilterD3D final : public IDirect3D9
{
public:
    // m_pReal is borrowed: the filter neither adds nor drops references on it.
    explicit CFormatFilterD3D(IDirect3D9* pReal) : m_pReal(pReal) {}

    // Formats for which CheckDeviceFormat answers D3DERR_NOTAVAILABLE without consulting the real
    // object.
    std::vector<D3DFORMAT> m_Refused;
    // Every format queried, in call order and with repeats. Tests compare it whole to prove both
    // the probe order and that the search stops at the first pass.
    std::vector<D3DFORMAT> m_Asked;

    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        // Recorded before the refusal check, so refused formats also appear in the asked list.
        m_Asked.push_back(format);
        for (D3DFORMAT refused : m_Refused)
        {
            if (refused == format)
                return D3DERR_NOTAVAILABLE;
        }
        return m_pReal->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
    }

    // Everything else goes to the real object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppObject) override
    {
        return m_pReal->QueryInterface(riid, ppObject);
    }
    // Fixed counts keep the stack-allocated filter alive whatever the code under test does with
    // AddRef or Release. The real object's count stays untouched.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* p) override { return m_pReal->RegisterSoftwareDevice(p); }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return m_pReal->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* p) override
    {
        return m_pReal->GetAdapterIdentifier(a, f, p);
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a, D3DFORMAT f) override
    {
        return m_pReal->GetAdapterModeCount(a, f);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* p) override
    {
        return m_pReal->EnumAdapterModes(a, f, m, p);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* p) override
    {
        return m_pReal->GetAdapterDisplayMode(a, p);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override
    {
        return m_pReal->CheckDeviceType(a, t, d, b, w);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w,
                                                         D3DMULTISAMPLE_TYPE m, DWORD* q) override
    {
        return m_pReal->CheckDeviceMultiSampleType(a, t, f, w, m, q);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT f, D3DFORMAT r,
                                                     D3DFORMAT d) override
    {
        return m_pReal->CheckDepthStencilMatch(a, t, f, r, d);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override
    {
        return m_pReal->CheckDeviceFormatConversion(a, t, s, d);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* p) override
    {
        return m_pReal->GetDeviceCaps(a, t, p);
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT a) override { return m_pReal->GetAdapterMonitor(a); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD f, D3DPRESENT_PARAMETERS* p,
                                           IDirect3DDevice9** d) override
    {
        return m_pReal->CreateDevice(a, t, w, f, p, d);
    }

private:
    IDirect3D9* m_pReal;
};

// Supplies the Direct3D object and display format of the real device to the format tests.
class RenderTargetFormatTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // GetDirect3D adds a reference, which TearDown gives back. The null check there covers a
        // SetUp that failed before this point.
        ASSERT_EQ(m_pRealDevice->GetDirect3D(&m_pD3D), D3D_OK);
        D3DDISPLAYMODE mode;
        ASSERT_EQ(m_pRealDevice->GetDisplayMode(0, &mode), D3D_OK);
        // The adapter format passed to every CheckDeviceFormat call the tests trigger.
        m_DisplayFormat = mode.Format;
    }
    void TearDown() override
    {
        if (m_pD3D)
            m_pD3D->Release();
        CGraphicsTest::TearDown();
    }

    IDirect3D9* m_pD3D = nullptr;
    D3DFORMAT m_DisplayFormat = D3DFMT_UNKNOWN;
};

TEST_F(RenderTargetFormatTest, ChecksRenderTargetTextures)
{
    // A block-compressed format must be rejected as a render-target texture even though the device
    // can sample it.
    EXPECT_TRUE(CheckRenderTargetFormat(m_pD3D, m_DisplayFormat, D3DFMT_A8R8G8B8));
    EXPECT_FALSE(CheckRenderTargetFormat(m_pD3D, m_DisplayFormat, D3DFMT_DXT1));
}

TEST_F(RenderTargetFormatTest, ChoosesTheFirstFormatThatPasses)
{
    // The device's own answer, through its Direct3D object and display mode.
    EXPECT_EQ(ChooseRenderTargetFormat(m_pDevice), D3DFMT_X8R8G8B8);
    // Baseline for proving that the failing one-argument calls below hand back the Direct3D object
    // they obtained.
    const DWORD d3dReferences = CD3DTestDevice::GetRefCount(m_pD3D);

    struct TChoiceCase
    {
        std::vector<D3DFORMAT> refused;
        D3DFORMAT expected;
        std::vector<D3DFORMAT> asked;
    };
    // Refusing formats one by one walks the probe order X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5. When
    // all four are refused, the result is D3DFMT_UNKNOWN after exactly four questions.
    const TChoiceCase cases[] = {
        {{}, D3DFMT_X8R8G8B8, {D3DFMT_X8R8G8B8}},
        {{D3DFMT_X8R8G8B8}, D3DFMT_A8R8G8B8, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}},
        {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
         D3DFMT_X1R5G5B5,
         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5}},
        {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5},
         D3DFMT_R5G6B5,
         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}},
        {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5},
         D3DFMT_UNKNOWN,
         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}},
    };
    for (const TChoiceCase& c : cases)
    {
        // A fresh filter for each case, so m_Asked holds only that case's questions.
        CFormatFilterD3D filter(m_pD3D);
        filter.m_Refused = c.refused;
        EXPECT_EQ(ChooseRenderTargetFormat(&filter, m_DisplayFormat), c.expected);
        EXPECT_EQ(filter.m_Asked, c.asked);
    }

    // A device that will not tell its display mode gets no format, and the
    // Direct3D object it handed out is given back.
    m_pDevice->FailNext(ED3DCall::GetDisplayMode, D3DERR_INVALIDCALL);
    // Here GetDirect3D succeeds and GetDisplayMode fails, so the object obtained first must still
    // be released.
    EXPECT_EQ(ChooseRenderTargetFormat(m_pDevice), D3DFMT_UNKNOWN);
    m_pDevice->FailNext(ED3DCall::GetDirect3D, D3DERR_INVALIDCALL);
    EXPECT_EQ(ChooseRenderTargetFormat(m_pDevice), D3DFMT_UNKNOWN);
    // Equal counts show that neither failure path kept a reference to the Direct3D object.
    EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pD3D), d3dReferences);
}

// ----------------------------------------------------------------------
// CRenderToTexture on the real device

class RenderToTextureTest : public CGraphicsTest
{
protected:
    // The reference GetRenderTarget adds is dropped at once. The returned pointer is only
    // compared, and stays valid while the device still holds the surface.
    IDirect3DSurface9* RenderTarget0()
    {
        IDirect3DSurface9* pSurface = nullptr;
        m_pRealDevice->GetRenderTarget(0, &pSurface);
        if (pSurface)
            pSurface->Release();
        return pSurface;
    }
    // Same pattern as RenderTarget0. It yields null when the device has no depth surface bound.
    IDirect3DSurface9* DepthSurface()
    {
        IDirect3DSurface9* pSurface = nullptr;
        m_pRealDevice->GetDepthStencilSurface(&pSurface);
        if (pSurface)
            pSurface->Release();
        return pSurface;
    }
    // Reads level 0 only; desc stays zeroed if GetLevelDesc fails, so size checks would then fail
    // visibly.
    static D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* pTexture)
    {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(0, &desc);
        return desc;
    }
    // Every pixel of the texture's level 0 equals the colour.
    void ExpectTextureFilled(IDirect3DTexture9* pTexture, uint32_t color)
    {
        // The ASSERTs below return only from this helper, not from the calling test.
        IDirect3DSurface9* pLevel = nullptr;
        ASSERT_EQ(pTexture->GetSurfaceLevel(0, &pLevel), D3D_OK);
        CD3DTestDevice::TPixels pixels;
        // The level is released before the result is checked, so a failed read does not leak the
        // reference.
        const bool bRead = CD3DTestDevice::ReadSurface(m_pRealDevice, pLevel, &pixels);
        pLevel->Release();
        ASSERT_TRUE(bRead);
        // Counting every mismatch, rather than stopping at the first, keeps a single failure
        // report per texture.
        size_t wrong = 0;
        for (uint32_t pixel : pixels.data)
            wrong += pixel != color;
        EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << pixels.data[0] << " expected " << color;
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // The search resumes one past each hit, so overlapping occurrences are counted too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
};

TEST_F(RenderToTextureTest, InitTakesTheBackBufferSizeAndFormat)
{
    // Three separate counters are sampled: the cache's total, the cache's created-texture figure,
    // and the resource manager's. Each must grow by the same texture size.
    const unsigned totalBefore = m_pCache->GetTotalMemory();
    const unsigned createdBefore = m_pCache->GetCreatedTextureMemory();
    const unsigned managerBefore = CResourceManager::GetInstance()->GetTextureMemory();
    {
        CRenderToTexture target;
        // A 0 x 0 request means "use the back buffer": the test device reports 256 x 256 in the
        // log line checked below.
        ASSERT_EQ(target.Init(m_pDevice, 0, 0), S_OK);
        EXPECT_TRUE(target.IsInitialized());
        EXPECT_EQ(target.GetWidth(), CD3DTestDevice::Width);
        EXPECT_EQ(target.GetHeight(), CD3DTestDevice::Height);
        EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
        const D3DVIEWPORT9* pViewport = target.GetTargetViewport();
        EXPECT_EQ(pViewport->X, 0u);
        EXPECT_EQ(pViewport->Y, 0u);
        EXPECT_EQ(pViewport->Width, CD3DTestDevice::Width);
        EXPECT_EQ(pViewport->Height, CD3DTestDevice::Height);
        EXPECT_EQ(pViewport->MinZ, 0.0f);
        EXPECT_EQ(pViewport->MaxZ, 1.0f);

        IDirect3DTexture9* pTexture = target.GetTexture();
        ASSERT_NE(pTexture, nullptr);
        const D3DSURFACE_DESC desc = LevelDesc(pTexture);
        EXPECT_EQ(pTexture->GetLevelCount(), 1u);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

        // 256 × 256 × 4 bytes for X8R8G8B8 gives 262144 bytes.
        const unsigned bytes = CD3DTestDevice::Width * CD3DTestDevice::Height * 4;
        EXPECT_EQ(m_pCache->GetTotalMemory() - totalBefore, bytes);
        EXPECT_EQ(m_pCache->GetCreatedTextureMemory() - createdBefore, bytes);
        EXPECT_EQ(CResourceManager::GetInstance()->GetTextureMemory() - managerBefore, bytes);
        EXPECT_NE(NewLogText().find(" RenderToTexture: Creating render target 256 x 256 x D3DFMT_X8R8G8B8... "
                                    "real params 256 x 256\n"),
                  std::string::npos)
            << NewLogText();
    }
}

TEST_F(RenderToTextureTest, BeginDrawsIntoTheTextureAndEndRestores)
{
    IDirect3DSurface9* pBackBuffer = RenderTarget0();
    IDirect3DSurface9* pDeviceDepth = DepthSurface();
    // A non-default viewport, so the restore after End can be told apart from a reset to the full
    // surface.
    D3DVIEWPORT9 before = {10, 20, 100, 50, 0.25f, 0.75f};
    ASSERT_EQ(m_pRealDevice->SetViewport(&before), D3D_OK);
    // Begin holds the back buffer while drawing. The count after End shows that reference was
    // given back.
    const ULONG backBufferRefs = CD3DTestDevice::GetRefCount(pBackBuffer);

    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice, 64, 32), S_OK);
    const float color[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    target.SetClearColor(color);

    ASSERT_EQ(target.Begin(), S_OK);
    IDirect3DSurface9* pLevel = nullptr;
    ASSERT_EQ(target.GetTexture()->GetSurfaceLevel(0, &pLevel), D3D_OK);
    EXPECT_EQ(RenderTarget0(), pLevel);
    pLevel->Release();
    // Without UseDepth, Begin unbinds depth entirely rather than keeping the device's surface.
    EXPECT_EQ(DepthSurface(), nullptr);
    D3DVIEWPORT9 during;
    m_pRealDevice->GetViewport(&during);
    EXPECT_EQ(during.Width, 64u);
    EXPECT_EQ(during.Height, 32u);
    ASSERT_EQ(target.End(), S_OK);

    // 0.5 packs to 128, 0.25 to 64.
    ExpectTextureFilled(target.GetTexture(), 0x008040FF);
    EXPECT_EQ(RenderTarget0(), pBackBuffer);
    EXPECT_EQ(DepthSurface(), pDeviceDepth);
    D3DVIEWPORT9 after;
    m_pRealDevice->GetViewport(&after);
    // memcmp covers every field, including MinZ and MaxZ, which a size-only check would miss.
    EXPECT_EQ(memcmp(&after, &before, sizeof(after)), 0);
    EXPECT_EQ(CD3DTestDevice::GetRefCount(pBackBuffer), backBufferRefs);

    // Clear clears whatever the device draws into, to black.
    ASSERT_EQ(target.Begin(), S_OK);
    EXPECT_EQ(target.Clear(), D3D_OK);
    ASSERT_EQ(target.End(), S_OK);
    ExpectTextureFilled(target.GetTexture(), 0x00000000);
}

TEST_F(RenderToTextureTest, ResetDropsTheTextureAndTheNextBeginMakesItAgain)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice, 128, 64), S_OK);
    // A reset drops the default-pool texture, but the target must stay initialised so that the
    // next use rebuilds it.
    ASSERT_TRUE(ResetThroughCache());
    EXPECT_TRUE(target.IsInitialized());

    // Moves the log window past Init's own creation line, so the count covers only the rebuild.
    m_LogStart = g_Log.GetText().size();
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    target.SetClearColor(color);
    ASSERT_EQ(target.Begin(), S_OK);
    ASSERT_EQ(target.End(), S_OK);
    // Exactly one creation line: Begin rebuilt the texture and End did not build it again.
    EXPECT_EQ(Count(NewLogText(), "Creating render target 128 x 64"), 1u) << NewLogText();
    ExpectTextureFilled(target.GetTexture(), 0x0000FF00);

    // GetTexture makes it too.
    ASSERT_TRUE(ResetThroughCache());
    // Clears call counts so the following GetTexture starts from a known state.
    m_pDevice->ResetCounts();
    ASSERT_NE(target.GetTexture(), nullptr);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 128u);
}

TEST_F(RenderToTextureTest, FitsTheSizeOnPowerOfTwoDevices)
{
    struct TFitCase
    {
        unsigned width, height;
        unsigned fittedWidth, fittedHeight;
    };
    // Each side is fitted on its own: 1920 → 2048 and 1080 → 1024, while 600 → 512 because it lies
    // below about 724. 1448 and 1449 straddle the 1024·√2 split.
    static const TFitCase s_Cases[] = {
        {1920, 1080, 2048, 1024},
        {1024, 600, 1024, 512},
        {1024, 1024, 1024, 1024},
        {1448, 256, 1024, 256},
        {1449, 256, 2048, 256},
    };
    // The caps are changed for the loop only and restored before the unchanged-size check below.
    m_pDevice->AdjustTextureCaps(D3DPTEXTURECAPS_POW2, D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    for (const TFitCase& c : s_Cases)
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice, c.width, c.height), S_OK);
        EXPECT_EQ(target.GetWidth(), c.fittedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(target.GetHeight(), c.fittedHeight) << c.width << " x " << c.height;
        EXPECT_EQ(LevelDesc(target.GetTexture()).Width, c.fittedWidth);
        EXPECT_EQ(LevelDesc(target.GetTexture()).Height, c.fittedHeight);
    }
    m_pDevice->AdjustTextureCaps(0, 0);

    // Without the power-of-two demand the size stays.
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice, 300, 200), S_OK);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 300u);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Height, 200u);
    // An exact size was kept, but without AllowNonPow2 the target is not flagged as a
    // non-power-of-two one.
    EXPECT_FALSE(target.IsNonPow2Target());
}

TEST_F(RenderToTextureTest, MakesTheTextureAgainWhenTheDriverRoundsTheSize)
{
    // Init cannot read the caps (so it does not fit), but D3DX sees a
    // power-of-two device and rounds 1448 x 600 up to 2048 x 1024: neither
    // the size asked for nor its nearest powers.
    m_pDevice->FailNext(ED3DCall::GetDeviceCaps, D3DERR_INVALIDCALL);
    // The caps are changed only around Init, so the later texture reads see the restored device.
    m_pDevice->AdjustTextureCaps(D3DPTEXTURECAPS_POW2, D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice, 1448, 600), S_OK);
    m_pDevice->AdjustTextureCaps(0, 0);
    // 1024 x 512 are the nearest powers of 1448 x 600, reached only after the rounded 2048 x 1024
    // texture was rejected.
    EXPECT_EQ(target.GetWidth(), 1024u);
    EXPECT_EQ(target.GetHeight(), 512u);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 1024u);
    const std::string log = NewLogText();
    // Two "real params" lines: the rounded first attempt and the adjusted retry.
    EXPECT_EQ(Count(log, "real params "), 2u) << log;
    EXPECT_NE(log.find("real params 2048 x 1024\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" RenderToTexture:  adjusting params to 1024 x 512 x D3DFMT_X8R8G8B8... real params 1024 x 512\n"),
              std::string::npos)
        << log;
}

TEST_F(RenderToTextureTest, ExactNonPowerOfTwoTargetsWhereAllowed)
{
    {
        CRenderToTexture target;
        // AllowNonPow2 asks for an exact-size texture when the device allows conditional
        // non-power-of-two textures.
        ASSERT_EQ(target.Init(m_pDevice, 300, 200, CRenderToTexture::AllowNonPow2), S_OK);
        EXPECT_TRUE(target.IsNonPow2Target());
        EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 300u);
        EXPECT_NE(NewLogText().find(" RenderToTexture: Creating render target (NONPOW2CONDITIONAL) 300 x 200 x "
                                    "D3DFMT_X8R8G8B8... real params 300 x 200\n"),
                  std::string::npos)
            << NewLogText();

        // Non-power-of-two textures need clamped addressing and no mipmapping. The stage given is
        // set to clamp on all three axes and to no min or mip filter.
        target.ApplyNonPow2SamplerStates(2);
        EXPECT_EQ(m_pCache->GetSamplerState(2, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
        EXPECT_EQ(m_pCache->GetSamplerState(2, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_CLAMP));
        EXPECT_EQ(m_pCache->GetSamplerState(2, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP));
        EXPECT_EQ(m_pCache->GetSamplerState(2, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_NONE));
        EXPECT_EQ(m_pCache->GetSamplerState(2, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
        // A wrap flag set first shows that ApplyNonPow2SamplerStates also clears the wrap state
        // numbered like the stage.
        m_pCache->SetRenderState(D3DRS_WRAP2, D3DWRAP_U);
        target.ApplyNonPow2SamplerStates(2);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_WRAP2), 0u);
        // All these states went through the cache, so the cache and the real device must still
        // agree.
        ExpectCacheMatchesDevice();
    }
    {
        // The exact path refused: fitted (here: unchanged) through D3DX.
        m_pDevice->FailNext(ED3DCall::CreateTexture, E_OUTOFMEMORY);
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice, 300, 200, CRenderToTexture::AllowNonPow2), S_OK);
        EXPECT_FALSE(target.IsNonPow2Target());
        EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 300u);
        // Nothing to do for a power-of-two target.
        target.ApplyNonPow2SamplerStates(3);
        // Stage 3 keeps the device default of WRAP, showing the call did nothing.
        EXPECT_EQ(m_pCache->GetSamplerState(3, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    }
    {
        // A power-of-two device fits instead.
        m_pDevice->AdjustTextureCaps(D3DPTEXTURECAPS_POW2, D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice, 300, 200, CRenderToTexture::AllowNonPow2), S_OK);
        m_pDevice->AdjustTextureCaps(0, 0);
        EXPECT_FALSE(target.IsNonPow2Target());
        // Fitted on the log scale: 300 lies below 256·√2 ≈ 362 and 200 lies above 128·√2 ≈ 181, so
        // both become 256.
        EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 256u);
        EXPECT_EQ(LevelDesc(target.GetTexture()).Height, 256u);
    }
}

TEST_F(RenderToTextureTest, BeginAndEndRefuseUntilInitialised)
{
    CRenderToTexture target;
    // Begin logs its error site; the next check confirms End fails without logging.
    EXPECT_EQ(target.Begin(), E_FAIL);
    EXPECT_NE(NewLogText().find("Error in src\\Graphics\\RenderToTexture, line 368\n"), std::string::npos);
    m_LogStart = g_Log.GetText().size();
    EXPECT_EQ(target.End(), E_FAIL);
    EXPECT_EQ(NewLogText(), "");
    EXPECT_EQ(target.Clear(), E_FAIL);
    // A null device is rejected with D3DERR_INVALIDCALL and leaves the object uninitialised.
    EXPECT_EQ(target.Init(nullptr, 0, 0), D3DERR_INVALIDCALL);
    EXPECT_FALSE(target.IsInitialized());
}

TEST_F(RenderToTextureTest, FailuresReturnTheDeviceCodeLogTheSiteAndLeaveTheDeviceAsItWas)
{
    struct TFailCase
    {
        ED3DCall call;
        bool inEnd;
        unsigned line;
    };
    // Each row fails one device call, inside Begin or inside End, and names the log site expected
    // for it. Render target and depth setting share a site in each of the two.
    static const TFailCase s_Cases[] = {
        {ED3DCall::GetViewport, false, 379},
        {ED3DCall::GetRenderTarget, false, 386},
        {ED3DCall::GetDepthStencilSurface, false, 393},
        {ED3DCall::SetRenderTarget, false, 414},
        {ED3DCall::SetDepthStencilSurface, false, 414},
        {ED3DCall::SetViewport, false, 427},
        {ED3DCall::SetRenderTarget, true, 454},
        {ED3DCall::SetDepthStencilSurface, true, 454},
        {ED3DCall::SetViewport, true, 464},
    };
    IDirect3DSurface9* pBackBuffer = RenderTarget0();
    IDirect3DSurface9* pDeviceDepth = DepthSurface();
    const ULONG backBufferRefs = CD3DTestDevice::GetRefCount(pBackBuffer);
    const ULONG depthRefs = CD3DTestDevice::GetRefCount(pDeviceDepth);
    // Baselines for the back buffer, the device depth surface and the device. Every case must
    // return to all three.
    const ULONG deviceRefs = CD3DTestDevice::GetRefCount(m_pDevice);
    for (const TFailCase& c : s_Cases)
    {
        const std::string site = "Error in src\\Graphics\\RenderToTexture, line " + std::to_string(c.line) + "\n";
        {
            CRenderToTexture target;
            // A fresh 32 x 32 target per case; for End cases, Begin has already redirected the
            // device.
            ASSERT_EQ(target.Init(m_pDevice, 32, 32), S_OK);
            if (c.inEnd)
            {
                ASSERT_EQ(target.Begin(), S_OK);
            }
            m_LogStart = g_Log.GetText().size();
            m_pDevice->FailNext(c.call, D3DERR_DRIVERINTERNALERROR);
            const HRESULT hr = c.inEnd ? target.End() : target.Begin();
            EXPECT_EQ(hr, D3DERR_DRIVERINTERNALERROR) << site;
            EXPECT_NE(NewLogText().find(site), std::string::npos) << NewLogText();
            // Any mid-call failure leaves the target uninitialised, so the following Begin is
            // refused with E_FAIL.
            EXPECT_FALSE(target.IsInitialized()) << site;
            EXPECT_EQ(target.Begin(), E_FAIL) << site;
            // Restored bindings are checked for Begin failures and for an End that fails only at
            // SetViewport. The other End failures may leave the texture bound.
            if (!c.inEnd || c.line == 464)
            {
                EXPECT_EQ(RenderTarget0(), pBackBuffer) << site;
                EXPECT_EQ(DepthSurface(), pDeviceDepth) << site;
            }
        }
        // The target gave back everything, also what a failed End still held.
        m_pRealDevice->SetRenderTarget(0, pBackBuffer);
        m_pRealDevice->SetDepthStencilSurface(pDeviceDepth);
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pBackBuffer), backBufferRefs) << site;
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pDeviceDepth), depthRefs) << site;
        // Equal counts mean the destroyed target released the device and both surfaces, including
        // what a failed End still held.
        EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pDevice), deviceRefs) << site;
    }
}

TEST_F(RenderToTextureTest, InitFailures)
{
    // The device's own queries: their code, no site line.
    static const ED3DCall s_Queries[] = {ED3DCall::GetViewport, ED3DCall::GetRenderTarget,
                                         ED3DCall::GetDepthStencilSurface};
    // Init's own device queries fail; the device's code must come back with no site line logged.
    for (ED3DCall call : s_Queries)
    {
        CRenderToTexture target;
        m_pDevice->FailNext(call, D3DERR_NOTFOUND);
        m_LogStart = g_Log.GetText().size();
        EXPECT_EQ(target.Init(m_pDevice, 32, 32), D3DERR_NOTFOUND);
        EXPECT_FALSE(target.IsInitialized());
        EXPECT_EQ(NewLogText().find("Error in"), std::string::npos) << NewLogText();
    }
    {
        // The texture cannot be made.
        CRenderToTexture target;
        m_pDevice->FailNext(ED3DCall::CreateTexture, E_OUTOFMEMORY);
        m_LogStart = g_Log.GetText().size();
        EXPECT_EQ(target.Init(m_pDevice, 32, 32), E_OUTOFMEMORY);
        EXPECT_FALSE(target.IsInitialized());
        // The HRESULT is logged in hex with its symbolic name before the site line.
        EXPECT_NE(NewLogText().find("error 8007000e - E_OUTOFMEMORY\n"), std::string::npos) << NewLogText();
        EXPECT_NE(NewLogText().find("Error in src\\Graphics\\RenderToTexture, line 559\n"), std::string::npos);
    }
    {
        // Neither the device's depth format nor D16 can be made.
        CRenderToTexture target;
        // The trailing 2 fails both attempts: the device's depth format first, then the D16
        // fallback. Both show in the log.
        m_pDevice->FailNext(ED3DCall::CreateDepthStencilSurface, E_OUTOFMEMORY, 2);
        m_LogStart = g_Log.GetText().size();
        EXPECT_EQ(target.Init(m_pDevice, 48, 48, CRenderToTexture::UseDepth), E_OUTOFMEMORY);
        EXPECT_FALSE(target.IsInitialized());
        EXPECT_NE(NewLogText().find("creating depth buffer 48 x 48 x D3DFMT_D24S8... error 8007000e\n"),
                  std::string::npos)
            << NewLogText();
        EXPECT_NE(NewLogText().find("creating depth buffer 48 x 48 x D3DFMT_D16... error 8007000e\n"),
                  std::string::npos);
        EXPECT_NE(NewLogText().find("Error in src\\Graphics\\RenderToTexture, line 333\n"), std::string::npos);
    }
    {
        // D16 when the device's depth format fails.
        CRenderToTexture target;
        // A single failure lets the second attempt succeed, so the depth surface falls back to
        // D16.
        m_pDevice->FailNext(ED3DCall::CreateDepthStencilSurface, E_OUTOFMEMORY);
        EXPECT_EQ(target.Init(m_pDevice, 48, 48, CRenderToTexture::UseDepth), S_OK);
        D3DSURFACE_DESC desc;
        ASSERT_NE(target.GetDepth(), nullptr);
        target.GetDepth()->GetDesc(&desc);
        EXPECT_EQ(desc.Format, D3DFMT_D16);
    }
}

TEST_F(RenderToTextureTest, AnOwnDepthSurfaceIsSharedThroughTheCache)
{
    const unsigned createdBefore = m_pCache->GetCreatedTextureMemory();
    CRenderToTexture first;
    ASSERT_EQ(first.Init(m_pDevice, 64, 64, CRenderToTexture::UseDepth), S_OK);
    IDirect3DSurface9* pDepth = first.GetDepth();
    ASSERT_NE(pDepth, nullptr);
    D3DSURFACE_DESC desc;
    pDepth->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    // Texture and depth surface, 4 bytes a pixel each.
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory() - createdBefore, 2u * 64 * 64 * 4);

    // Begin draws with it and clears depth and stencil.
    ASSERT_EQ(first.Begin(), S_OK);
    EXPECT_EQ(DepthSurface(), pDepth);
    ASSERT_EQ(first.End(), S_OK);

    m_LogStart = g_Log.GetText().size();
    CRenderToTexture same;
    // Same size and format form the same cache key, so no new surface is created and the log says
    // it came from the cache.
    ASSERT_EQ(same.Init(m_pDevice, 64, 64, CRenderToTexture::UseDepth), S_OK);
    EXPECT_EQ(same.GetDepth(), pDepth);
    EXPECT_NE(NewLogText().find(" RenderToTexture:  creating depth buffer 64 x 64 x D3DFMT_D24S8... found in cache\n"),
              std::string::npos)
        << NewLogText();

    // Any difference of the key makes a surface of its own.
    CRenderToTexture other;
    ASSERT_EQ(other.Init(m_pDevice, 64, 32, CRenderToTexture::UseDepth), S_OK);
    EXPECT_NE(other.GetDepth(), pDepth);
    IDirect3DSurface9* pD16 = nullptr;
    // GetDepthSurface hands out a reference the caller must release, as done just below.
    ASSERT_EQ(other.GetDepthSurface(64, 64, D3DFMT_D16, &pD16), S_OK);
    EXPECT_NE(pD16, pDepth);
    pD16->Release();

    // Once both targets let go of it, a cached surface is still safe to hand
    // out: the cache holds a reference of its own.
    first.ReleaseTargets();
    same.ReleaseTargets();
    IDirect3DSurface9* pAgain = nullptr;
    ASSERT_EQ(other.GetDepthSurface(64, 64, D3DFMT_D24S8, &pAgain), S_OK);
    EXPECT_EQ(pAgain, pDepth);
    // Two references: the cache's own and the one just handed to pAgain. Neither target holds it
    // any longer.
    EXPECT_EQ(CD3DTestDevice::GetRefCount(pAgain), 2u);
    ASSERT_EQ(pAgain->GetDesc(&desc), D3D_OK);
    pAgain->Release();

    // A reset empties the cache; Begin asks for the remembered key again.
    ASSERT_TRUE(ResetThroughCache());
    EXPECT_TRUE(first.IsInitialized());
    // After the reset the cache is empty; Begin must recreate the depth surface at the remembered
    // 64 x 64 key and bind it.
    ASSERT_EQ(first.Begin(), S_OK);
    ASSERT_NE(first.GetDepth(), nullptr);
    first.GetDepth()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(DepthSurface(), first.GetDepth());
    ASSERT_EQ(first.End(), S_OK);
}

TEST_F(RenderToTextureTest, TheLastTargetEmptiesTheDepthCache)
{
    IDirect3DSurface9* pDepth = nullptr;
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice, 16, 16, CRenderToTexture::UseDepth), S_OK);
        pDepth = target.GetDepth();
        ASSERT_NE(pDepth, nullptr);
        pDepth->AddRef();
        // Three references: the target's, the cache's and the test's own AddRef.
        EXPECT_EQ(CD3DTestDevice::GetRefCount(pDepth), 3u);
    }
    // Only the test's reference remains: destroying the last target also released the cache's
    // reference. The Release below frees the surface.
    EXPECT_EQ(CD3DTestDevice::GetRefCount(pDepth), 1u);
    pDepth->Release();
}

TEST_F(RenderToTextureTest, SharesTheDevicesDepthSurfaceWhenAsked)
{
    IDirect3DSurface9* pDeviceDepth = DepthSurface();
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice, CD3DTestDevice::Width, CD3DTestDevice::Height,
                          CRenderToTexture::UseDepth | CRenderToTexture::ShareDeviceDepth),
              S_OK);
    // The flag is kept so that Begin knows to use the device's depth surface instead of an own
    // one.
    EXPECT_TRUE(target.GetShareDeviceDepth());
    // Reset drops the own surface; the next Begin takes the device's.
    ASSERT_TRUE(ResetThroughCache());
    // Re-read after the reset, since the device may now bind a different depth surface.
    pDeviceDepth = DepthSurface();
    ASSERT_EQ(target.Begin(), S_OK);
    EXPECT_EQ(DepthSurface(), pDeviceDepth);
    EXPECT_EQ(target.GetDepth(), pDeviceDepth);
    ASSERT_EQ(target.End(), S_OK);
}

TEST_F(RenderToTextureTest, GivesBackTheDeviceAndEverythingAnEarlierInitMade)
{
    IDirect3DSurface9* pDeviceDepth = DepthSurface();
    const ULONG deviceRefs = CD3DTestDevice::GetRefCount(m_pDevice);
    {
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice, 32, 32, CRenderToTexture::UseDepth), S_OK);
        // Init holds one reference to the device. A second Init on the same object must drop its
        // earlier device reference and resources rather than add to them.
        EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pDevice), deviceRefs + 1);
        ASSERT_EQ(target.Init(m_pDevice, 64, 64, CRenderToTexture::UseDepth), S_OK);
        EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pDevice), deviceRefs + 1);
        ASSERT_EQ(target.Begin(), S_OK);
        // Destroyed between Begin and End.
    }
    // The destructor, run while the target was still between Begin and End, released the device
    // reference.
    EXPECT_EQ(CD3DTestDevice::GetRefCount(m_pDevice), deviceRefs);
    IDirect3DSurface9* pBackBuffer = nullptr;
    m_pRealDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer);
    // The test rebinds the back buffer and depth itself before the reset, so nothing in the
    // default pool stays bound.
    m_pRealDevice->SetRenderTarget(0, pBackBuffer);
    m_pRealDevice->SetDepthStencilSurface(pDeviceDepth);
    pBackBuffer->Release();
    // A default-pool leftover would make the reset fail.
    EXPECT_TRUE(ResetThroughCache());
}
}  // namespace
