/*
 * Manages off-screen render targets. Init reads the device's caps and back buffer, CreateTarget
 * makes the one-level texture at a size fitted to the device, and GetDepthSurface supplies depth
 * surfaces from a cache shared by every target. Begin saves the device's render target, depth
 * surface and viewport, binds the texture and clears it; End puts the saved state back. Each
 * target counts itself in s_nLiveTargets so that the last one to go empties the shared cache.
 * InvalidateDeviceResources drops the texture and depth surfaces, and the next Begin or GetTexture
 * makes them again from the size and depth request recorded earlier.
 */
#include "Graphics/RenderToTexture.h"

#include <d3dx9.h>

#include <cstdint>
#include <vector>

#include "Graphics/D3DFormats.h"
#include "Graphics/DXError.h"
#include "Graphics/PackColor.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/StateManager.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

// ----------------------------------------------------------------------
// Powers of two. Computed on integers: log2 in single precision puts 8192 and
// 32768 a hair below their exponent, which would call them no power of two.

bool IsPowerOfTwo(unsigned n)
{
    // n & (n - 1) clears the lowest set bit, so only a single-bit value gives zero; the n != 0
    // test excludes 0, for which the mask is also zero.
    return n != 0 && (n & (n - 1)) == 0;
}

unsigned PreviousPowerOfTwo(unsigned n)
{
    if (n == 0)
        return 0;
    unsigned power = 1;
    // Each shift that leaves n nonzero doubles power, so power ends at the top set bit. For
    // example, 12 becomes 6, 3 and 1 before reaching 0, which gives 8.
    while (n >>= 1)
        power <<= 1;
    return power;
}

unsigned NearestPowerOfTwo(unsigned n)
{
    const unsigned lower = PreviousPowerOfTwo(n);
    // Zero and exact powers are their own answer.
    if (lower == 0 || lower == n)
        return lower;
    // Nearest on the log scale: the upper power once n passes lower x sqrt(2),
    // that is once n^2 > 2 x lower^2 (never equal for integers).
    const uint64_t square = static_cast<uint64_t>(n) * n;
    // Example: 1448^2 = 2096704 is not above 2 x 1024^2 = 2097152, so 1448 gives 1024, while
    // 1449^2 = 2099601 is above it and gives 2048. The bound on lower stops 2^31 from shifting out
    // to 0; inputs at or above 2^31 give 2^31.
    if (square > 2 * static_cast<uint64_t>(lower) * lower && lower < 0x80000000u)
        return lower << 1;
    return lower;
}

// ----------------------------------------------------------------------
// The depth-surface cache: targets of the same size and format share one
// depth-stencil surface. It holds a reference to every surface it lists, so
// that a surface is never handed out after its maker let go of it; a reset
// (any target's invalidation) or the end of the last target empties it.

namespace
{
// Each entry carries one reference owned by the cache, apart from any references held by the
// targets using it.
std::vector<IDirect3DSurface9*> g_DepthSurfaceCache;
unsigned s_nLiveTargets = 0;

// Releases only the cache's own references. A target still holding one of these surfaces keeps it
// until it releases the surface itself.
void EmptyDepthSurfaceCache()
{
    for (IDirect3DSurface9* pSurface : g_DepthSurfaceCache)
        pSurface->Release();
    g_DepthSurfaceCache.clear();
}

template <class T>
void SafeRelease(T*& p)
{
    // Nulling the pointer makes a second call on the same member do nothing, which the many
    // overlapping release paths rely on.
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}

bool HasStencil(D3DFORMAT format)
{
    // Only these formats count as having stencil; with any other depth format Begin leaves stencil
    // uncleared.
    return format == D3DFMT_D24S8 || format == D3DFMT_D24FS8 || format == D3DFMT_D24X4S4;
}
}  // namespace

// ----------------------------------------------------------------------

CRenderToTexture::CRenderToTexture()
{
    // Paired with the decrement in the destructor, which empties the shared cache when the count
    // returns to zero.
    ++s_nLiveTargets;
    ZeroMemory(&m_BackBufferDesc, sizeof(m_BackBufferDesc));
    ZeroMemory(&m_SavedViewport, sizeof(m_SavedViewport));
    ZeroMemory(&m_Viewport, sizeof(m_Viewport));
}

CRenderToTexture::~CRenderToTexture()
{
    SafeRelease(m_pTexture);
    SafeRelease(m_pDepthSurface);
    // Left held by a Begin without its End, or by an End that failed.
    ReleaseSavedSurfaces();
    SafeRelease(m_pDevice);
    if (--s_nLiveTargets == 0)
        EmptyDepthSurfaceCache();
}

void CRenderToTexture::LogFailure(unsigned line)
{
    CLog::Printf(&g_Log, "Error in %s, line %u\n", "src\\Graphics\\RenderToTexture", line);
}

void CRenderToTexture::ReleaseSavedSurfaces()
{
    SafeRelease(m_pSavedTarget);
    SafeRelease(m_pSavedDepth);
}

void CRenderToTexture::SetClearColor(const float color[4])
{
    for (int i = 0; i < 4; ++i)
        m_ClearColor[i] = color[i];
}

HRESULT CRenderToTexture::Init(IDirect3DDevice9* pDevice, unsigned width, unsigned height, DWORD options)
{
    // Every flag is reset from the options on each call, so a second Init does not inherit the
    // first one's choices.
    m_bInitialized = false;
    m_bCapsValid = false;
    m_bCapsPow2 = false;
    m_bNonPow2Target = false;
    m_bUseDepth = (options & UseDepth) != 0;
    m_bAllowNonPow2 = (options & AllowNonPow2) != 0;
    m_bNoDepthClear = (options & NoDepthClear) != 0;
    m_bShareDeviceDepth = (options & ShareDeviceDepth) != 0;
    m_bDepthHasStencil = false;
    // Returns before anything is released, so a null device leaves an earlier Init's resources in
    // place.
    if (!pDevice)
        return D3DERR_INVALIDCALL;

    D3DCAPS9 caps;
    if (SUCCEEDED(pDevice->GetDeviceCaps(&caps)))
    {
        m_bCapsValid = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }

    // Whatever an earlier Init made goes: the texture, the depth surface and
    // the reference to the device it was made on.
    SafeRelease(m_pTexture);
    SafeRelease(m_pDepthSurface);
    ReleaseSavedSurfaces();
    // The new device is referenced before the old reference is dropped, so a second Init on the
    // same device cannot release its last reference in between.
    pDevice->AddRef();
    SafeRelease(m_pDevice);
    m_pDevice = pDevice;

    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9* pBackBuffer = nullptr;
    hr = m_pDevice->GetRenderTarget(0, &pBackBuffer);
    if (FAILED(hr))
        return hr;
    hr = pBackBuffer->GetDesc(&m_BackBufferDesc);
    pBackBuffer->Release();
    if (FAILED(hr))
        return hr;
    // The target always takes the back buffer's format.
    m_Format = m_BackBufferDesc.Format;
    IDirect3DSurface9* pDeviceDepth = nullptr;
    hr = m_pDevice->GetDepthStencilSurface(&pDeviceDepth);
    // If the device has no depth surface this call fails, and so does Init, even without UseDepth.
    if (FAILED(hr))
        return hr;

    // These are requests only: CreateTarget may round them and then stores the size the driver
    // really made.
    m_nWidth = width ? width : m_BackBufferDesc.Width;
    m_nHeight = height ? height : m_BackBufferDesc.Height;

    hr = CreateTarget();
    if (FAILED(hr))
    {
        pDeviceDepth->Release();
        return hr;
    }

    if (m_bUseDepth)
    {
        D3DSURFACE_DESC depthDesc;
        hr = pDeviceDepth->GetDesc(&depthDesc);
        if (SUCCEEDED(hr))
            hr = GetDepthSurface(m_nWidth, m_nHeight, depthDesc.Format, &m_pDepthSurface);
        if (FAILED(hr))
            hr = GetDepthSurface(m_nWidth, m_nHeight, D3DFMT_D16, &m_pDepthSurface);
        if (FAILED(hr))
        {
            m_bInitialized = false;
            LogFailure(333);
            pDeviceDepth->Release();
            SafeRelease(m_pTexture);
            return hr;
        }
        D3DSURFACE_DESC ownDesc;
        // The stencil flag comes from the surface actually obtained, so the D16 fallback clears no
        // stencil.
        m_bDepthHasStencil = SUCCEEDED(m_pDepthSurface->GetDesc(&ownDesc)) && HasStencil(ownDesc.Format);
    }

    pDeviceDepth->Release();
    m_Viewport.X = 0;
    m_Viewport.Y = 0;
    // Uses the fitted size from CreateTarget, which may differ from the width and height
    // requested.
    m_Viewport.Width = m_nWidth;
    m_Viewport.Height = m_nHeight;
    m_Viewport.MinZ = 0.0f;
    m_Viewport.MaxZ = 1.0f;
    m_bInitialized = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateTarget()
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    SafeRelease(m_pTexture);
    m_bNonPow2Target = false;
    CStateManager* pCache = CStateManager::Instance();
    const unsigned width2 = NearestPowerOfTwo(m_nWidth);
    const unsigned height2 = NearestPowerOfTwo(m_nHeight);
    const bool bBothPow2 = IsPowerOfTwo(m_nWidth) && IsPowerOfTwo(m_nHeight);

    bool bCreated = false;
    // The exact size is tried only when the option is set, the caps were read, their POW2 bit is
    // clear and a side is not already a power of two. If creation fails here, the path below runs
    // instead.
    if (m_bAllowNonPow2 && m_bCapsValid && !m_bCapsPow2 && !bBothPow2)
    {
        if (SUCCEEDED(m_pDevice->CreateTexture(m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                               D3DPOOL_DEFAULT, &m_pTexture, nullptr)))
        {
            pCache->AddCreatedTextureMemory(CStateManager::GetTextureMemorySize(m_pTexture));
            m_bNonPow2Target = true;
            CLog::Printf(&g_Log, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ",
                         m_nWidth, m_nHeight, GetD3DFormatName(m_Format));
            bCreated = true;
        }
    }

    if (!bCreated)
    {
        // Example: 800 x 600 on a device with the POW2 bit becomes 1024 x 512, because 800^2 =
        // 640000 exceeds 2 x 512^2 = 524288 but 600^2 = 360000 does not.
        if (m_bCapsValid && m_bCapsPow2 && !bBothPow2)
        {
            m_nWidth = width2;
            m_nHeight = height2;
        }
        CLog::Printf(&g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_nWidth, m_nHeight,
                     GetD3DFormatName(m_Format));
        const HRESULT hr = D3DXCreateTexture(m_pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                             D3DPOOL_DEFAULT, &m_pTexture);
        if (FAILED(hr))
        {
            m_pTexture = nullptr;
            m_bInitialized = false;
            CLog::Printf(&g_Log, "error %x - %s\n", static_cast<unsigned>(hr), GetDXErrorName(hr));
            LogFailure(559);
            return hr;
        }
        pCache->AddCreatedTextureMemory(CStateManager::GetTextureMemorySize(m_pTexture));
    }

    D3DSURFACE_DESC desc;
    HRESULT hr = m_pTexture->GetLevelDesc(0, &desc);
    if (FAILED(hr))
    {
        SafeRelease(m_pTexture);
        return hr;
    }
    CLog::Printf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // For each side the driver's result must equal either the size asked for or that side's
    // nearest power of two.
    const bool bAccepted = (desc.Width == m_nWidth || desc.Width == width2) &&
                           (desc.Height == m_nHeight || desc.Height == height2);
    if (!bAccepted)
    {
        // The driver rounded to something else: ask for the nearest powers.
        m_nWidth = width2;
        m_nHeight = height2;
        SafeRelease(m_pTexture);
        m_bNonPow2Target = false;
        CLog::Printf(&g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_nWidth, m_nHeight,
                     GetD3DFormatName(m_Format));
        // The second attempt is kept whatever size the driver reports.
        hr = D3DXCreateTexture(m_pDevice, m_nWidth, m_nHeight, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                               &m_pTexture);
        if (FAILED(hr))
        {
            m_pTexture = nullptr;
            m_bInitialized = false;
            CLog::Printf(&g_Log, "error %x\n", static_cast<unsigned>(hr));
            LogFailure(583);
            return hr;
        }
        pCache->AddCreatedTextureMemory(CStateManager::GetTextureMemorySize(m_pTexture));
        hr = m_pTexture->GetLevelDesc(0, &desc);
        if (FAILED(hr))
        {
            SafeRelease(m_pTexture);
            return hr;
        }
        CLog::Printf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    }

    // Storing the real size makes GetWidth and GetHeight report it, and makes a later CreateTarget
    // after a reset ask for this size again.
    m_nWidth = desc.Width;
    m_nHeight = desc.Height;
    CResourceManager::GetInstance()->AddTexture(FormatString("Render texture %ux%u", m_nWidth, m_nHeight).c_str(),
                                                m_pTexture);
    return S_OK;
}

HRESULT CRenderToTexture::GetDepthSurface(unsigned width, unsigned height, D3DFORMAT format,
                                          IDirect3DSurface9** ppSurface)
{
    if (!m_pDevice || !ppSurface)
        return D3DERR_INVALIDCALL;
    CLog::Printf(&g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
                 GetD3DFormatName(format));
    // The request is recorded before the lookup, even if creation then fails, so GetDepth and
    // Begin can ask again with the same size and format after a reset.
    m_bDepthRequested = true;
    m_nDepthWidth = width;
    m_nDepthHeight = height;
    m_DepthFormat = format;

    for (IDirect3DSurface9* pCached : g_DepthSurfaceCache)
    {
        D3DSURFACE_DESC desc;
        // A match needs the exact width, height and format; a surface whose description cannot be
        // read is skipped.
        if (SUCCEEDED(pCached->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
            desc.Format == format)
        {
            CLog::Printf(&g_Log, "found in cache\n");
            // The caller gets its own reference, separate from the cache's.
            pCached->AddRef();
            *ppSurface = pCached;
            return S_OK;
        }
    }

    IDirect3DSurface9* pSurface = nullptr;
    const HRESULT hr =
        m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, &pSurface, nullptr);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "error %x\n", static_cast<unsigned>(hr));
        return hr;
    }
    CStateManager::Instance()->AddCreatedTextureMemory(CStateManager::GetBytesPerPixel(format) * width * height);
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(pSurface->GetDesc(&desc)))
        CLog::Printf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // One reference for the cache here and one handed to the caller, so the surface lives until
    // both are released.
    pSurface->AddRef();
    g_DepthSurfaceCache.push_back(pSurface);
    *ppSurface = pSurface;
    return S_OK;
}

IDirect3DSurface9* CRenderToTexture::GetDepth()
{
    // Only remakes a surface that was requested earlier; the result is ignored, so this returns
    // null when creation fails.
    if (!m_pDepthSurface && m_bDepthRequested)
        GetDepthSurface(m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface);
    return m_pDepthSurface;
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    if (!m_pTexture)
        CreateTarget();
    return m_pTexture;
}

HRESULT CRenderToTexture::Begin()
{
    if (!m_bInitialized)
    {
        LogFailure(368);
        return E_FAIL;
    }
    if (!m_pTexture)
    {
        const HRESULT hr = CreateTarget();
        if (FAILED(hr))
            return hr;
    }

    // A Begin without its End would otherwise lose what the first one saved.
    ReleaseSavedSurfaces();
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    // failedLine always names the last step attempted: the viewport, then the render target, then
    // the depth surface.
    unsigned failedLine = 379;
    if (SUCCEEDED(hr))
    {
        hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
        failedLine = 386;
    }
    if (SUCCEEDED(hr))
    {
        // Fails on a device with no depth surface, so Begin then fails too.
        hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
        failedLine = 393;
    }
    if (FAILED(hr))
    {
        // Holding the back buffer would keep the device from ever resetting.
        ReleaseSavedSurfaces();
        LogFailure(failedLine);
        m_bInitialized = false;
        return hr;
    }

    IDirect3DSurface9* pLevel = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &pLevel);
    if (SUCCEEDED(hr))
    {
        // Init already holds a depth surface when UseDepth is set, so this runs only after a reset
        // or ReleaseTargets dropped it. A shared device depth takes its own reference from the
        // saved one.
        if (m_bUseDepth && !m_pDepthSurface)
        {
            if (m_bShareDeviceDepth)
            {
                m_pDepthSurface = m_pSavedDepth;
                if (m_pDepthSurface)
                    m_pDepthSurface->AddRef();
            }
            else
            {
                GetDepthSurface(m_nDepthWidth, m_nDepthHeight, m_DepthFormat, &m_pDepthSurface);
            }
        }
        hr = m_pDevice->SetRenderTarget(0, pLevel);
        if (SUCCEEDED(hr))
            hr = m_pDevice->SetDepthStencilSurface(m_bUseDepth ? m_pDepthSurface : nullptr);
        // The device holds its own reference to the bound surface, so this one can go.
        pLevel->Release();
    }
    if (SUCCEEDED(hr))
    {
        // Setting render target 0 resets the viewport to the whole target, so the target's
        // viewport is set afterwards.
        hr = m_pDevice->SetViewport(&m_Viewport);
        failedLine = 427;
    }
    else
    {
        failedLine = 414;
    }
    if (FAILED(hr))
    {
        // Leave the device drawing where it drew before.
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        m_pDevice->SetViewport(&m_SavedViewport);
        ReleaseSavedSurfaces();
        LogFailure(failedLine);
        m_bInitialized = false;
        return hr;
    }

    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepth && !m_bNoDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    // Stencil is cleared whenever the depth surface has it, even with NoDepthClear; depth clears
    // to 1.0 and stencil to 0.
    if (m_bDepthHasStencil)
        flags |= D3DCLEAR_STENCIL;
    m_pDevice->Clear(0, nullptr, flags, PackColor(m_ClearColor[0], m_ClearColor[1], m_ClearColor[2], m_ClearColor[3]),
                     1.0f, 0);
    return S_OK;
}

HRESULT CRenderToTexture::End()
{
    if (!m_bInitialized)
        return E_FAIL;
    // Without a preceding Begin the saved target is null, which the device refuses for target 0,
    // so End then fails and leaves the target uninitialised.
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (FAILED(hr))
    {
        // The saved references stay held here and are released by the next Begin or the
        // destructor.
        LogFailure(454);
        m_bInitialized = false;
        return hr;
    }
    // Once bound again the device holds its own references, so the saved ones go.
    ReleaseSavedSurfaces();
    // Restored after the render target, because setting the target resets the viewport.
    hr = m_pDevice->SetViewport(&m_SavedViewport);
    if (FAILED(hr))
    {
        LogFailure(464);
        m_bInitialized = false;
        return hr;
    }
    return S_OK;
}

HRESULT CRenderToTexture::Clear()
{
    if (!m_bInitialized)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepth && !m_bNoDepthClear)
        flags |= D3DCLEAR_ZBUFFER;
    // A colour of 0 is black with zero alpha. Stencil is not cleared here, unlike in Begin.
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

void CRenderToTexture::ApplyNonPow2SamplerStates(DWORD sampler)
{
    // The cache keeps samplers 0 to 7, whose wrap states are WRAP0 to WRAP7.
    if (!m_bNonPow2Target || sampler >= CStateManager::SamplerCount)
        return;
    CStateManager* pCache = CStateManager::Instance();
    pCache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pCache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    pCache->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    pCache->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    pCache->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    pCache->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

// Keeps the device reference and the recorded depth request, so GetTexture, GetDepth and Begin can
// make the resources again.
void CRenderToTexture::ReleaseTargets()
{
    SafeRelease(m_pTexture);
    SafeRelease(m_pDepthSurface);
}

void CRenderToTexture::InvalidateDeviceResources()
{
    // Default-pool resources have to go before a device reset. Emptying the shared cache drops
    // only the cache's references; other targets release theirs in their own invalidation.
    SafeRelease(m_pTexture);
    SafeRelease(m_pDepthSurface);
    EmptyDepthSurfaceCache();
}
