/*
 * Provides small Direct3D helpers: a pausable application clock, two ways of drawing textured
 * screen quads, a device gamma ramp and the device cursor. The clock reads ticks through a
 * function pointer and is a single lazily built instance chosen by the tick rate available.
 * DrawTexturedRect draws from stack memory and brackets its cached states with
 * PushStates/PopStates. DrwaRect draws from two pooled buffers it keeps in function statics and
 * leaves its states set. The gamma functions share a ramp saved on first use. The cursor path
 * reads the icon's bitmaps, composes top-down A8R8G8B8 pixels, then either returns them or copies
 * them into a scratch surface for the device.
 */
#include "Graphics/DXUtil.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"

namespace DXUtil
{
// ----------------------------------------------------------------------
// Application clock

CApplicationClock::CApplicationClock(TReadTicks readTicks, double ticksPerSecond)
    : m_pReadTicks(readTicks), m_dTicksPerSecond(ticksPerSecond)
{
}

float CApplicationClock::Query(int command)
{
    // While the clock is stopped, every command except Start reads the stored stop time.
    // Application time therefore stays frozen, and a repeated Stop keeps the first stop time.
    const int64_t now = (m_bStopped && command != TimerStart) ? m_llStopTime : m_pReadTicks();
    switch (command)
    {
    // Example: with base 100, a Stop at 150 and a Start at 400, the base becomes 350. Time at 400
    // then reads 50 ticks, as it did at the Stop.
    case TimerStart:
        // After a Stop the clock goes on from where it stopped; a Start
        // without one starts application time again at 0. Adding the
        // current time to the base there would set the time back by
        // whatever the base held, below 0 from the second Start on.
        if (m_bStopped)
            m_llBaseTime += now - m_llStopTime;
        else
            m_llBaseTime = now;
        m_llStopTime = 0;
        m_bStopped = false;
        return 0.0f;
    case TimerStop:
        m_llStopTime = now;
        m_bStopped = true;
        return 0.0f;
    case TimerAppTime:
        // Ticks since the base are divided by the rate in double before narrowing to float. With
        // the multimedia timer's 1000 ticks per second, 2500 ticks read 2.5 seconds.
        return static_cast<float>(static_cast<double>(now - m_llBaseTime) / m_dTicksPerSecond);
    default:
        // Unknown commands return -1, but while the clock runs they still read the tick source.
        return -1.0f;
    }
}

namespace
{
int64_t ReadPerformanceCounter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t ReadMultimediaTimer()
{
    // A 32-bit millisecond count, widened to 64 bits.
    return timeGetTime();
}

CApplicationClock& GetApplicationClock()
{
    // The clock is built once, on first use. The performance counter is used only when its
    // frequency is reported and positive; otherwise the rate is 1000, so the division in Query
    // never has a zero divisor.
    static CApplicationClock s_Clock = []() {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            return CApplicationClock(ReadPerformanceCounter, static_cast<double>(frequency.QuadPart));
        return CApplicationClock(ReadMultimediaTimer, 1000.0);
    }();
    return s_Clock;
}
}  // namespace

// All callers share this one clock, so a Stop anywhere freezes application time for everyone.
float QueryTimer(int command)
{
    return GetApplicationClock().Query(command);
}

// ----------------------------------------------------------------------
// Screen rectangles

namespace
{
// Member order must match the FVF order: position with rhw, diffuse colour, one 2D texture
// coordinate. The static_assert checks 16 + 4 + 8 = 28 bytes, with no padding.
struct TScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
const DWORD ScreenVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(TScreenVertex) == 28, "pre-transformed vertex with colour and one texture");

// The same layout without the colour: 16 + 8 = 24 bytes.
struct TQuadVertex
{
    float x, y, z, rhw;
    float u, v;
};
const DWORD QuadVertexFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
static_assert(sizeof(TQuadVertex) == 24, "pre-transformed vertex with one texture");
}  // namespace

void DrawTexturedRect(IDirect3DDevice9* pDevice, const RECT& rect, IDirect3DBaseTexture9* pTexture, DWORD alpha,
                      D3DBLEND srcBlend, D3DBLEND destBlend, bool bBlend, D3DCOLOR color)
{
    if (!pDevice)
        return;
    // Subtracting 0.5 puts texel centres on pixel centres. With left 0 and right 64, the quad
    // spans -0.5 to 63.5 and covers pixels 0 to 63.
    const float left = static_cast<float>(rect.left) - 0.5f;
    const float top = static_cast<float>(rect.top) - 0.5f;
    const float right = static_cast<float>(rect.right) - 0.5f;
    const float bottom = static_cast<float>(rect.bottom) - 0.5f;
    // Two triangles: top-left, top-right, bottom-right, then top-left, bottom-right, bottom-left.
    const TScreenVertex vertices[6] = {
        {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},     {right, top, 0.0f, 1.0f, color, 1.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, bottom, 0.0f, 1.0f, color, 0.0f, 1.0f},
    };
    // Only the low byte of alpha is used, moved into the texture factor's alpha: alpha 128 gives
    // 0x80000000.
    const DWORD alphaFactor = (alpha & 0xFF) << 24;

    CStateManager* pCache = CStateManager::Instance();
    // PopStates at the end restores every cached state set below. Device bindings (texture, FVF,
    // shaders) are not restored.
    pCache->PushStates();
    pCache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pCache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    pCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
    pCache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    pCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // With blending off, the computed alpha does not reach the target, and the quad's colour
    // replaces what is there.
    pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, bBlend ? TRUE : FALSE);
    pCache->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    pCache->SetRenderState(D3DRS_DESTBLEND, destBlend);
    pCache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    // Only this exact pair takes the modulate path. The vertex colour is used only on this path;
    // the other path ignores it.
    if (srcBlend == D3DBLEND_DESTCOLOR && destBlend == D3DBLEND_SRCCOLOR)
    {
        // result = 2 x source x destination. Where the texture's alpha (times
        // the given alpha) falls to 0 the source becomes mid grey, which
        // leaves the destination as good as unchanged (x 254/255).
        pCache->SetRenderState(D3DRS_TEXTUREFACTOR, alphaFactor + 0x7F7F7F);
        // Stage 0 gives texture × vertex colour, and texture alpha × factor alpha. Stage 1 then
        // blends that colour towards the factor's 0x7F grey by the stage-0 alpha. With alpha 0,
        // the factor is 0x007F7F7F and the result is plain grey.
        pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pCache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        pCache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        pCache->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        pCache->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        // Stage 2 is disabled so that no stage state set earlier continues the chain.
        pCache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pCache->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
        // The colour is the texture alone, and the alpha is the texture's alpha scaled by
        // alpha/255.
        pCache->SetRenderState(D3DRS_TEXTUREFACTOR, alphaFactor);
        pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        pCache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pCache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    pDevice->SetTexture(0, pTexture);
    pDevice->SetFVF(ScreenVertexFVF);
    // This draw uses the fixed-function pipeline, so the caller has to bind its shaders again
    // afterwards.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TScreenVertex));
    pCache->PopStates();
}

void DrawTexturedRectAlpha(IDirect3DDevice9* pDevice, const RECT& rect, IDirect3DBaseTexture9* pTexture,
                           DWORD alpha, DWORD /*unused*/, bool bBlend, D3DCOLOR color)
{
    // The fifth argument is dropped, and the blend is fixed to source alpha over inverse source
    // alpha.
    DrawTexturedRect(pDevice, rect, pTexture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, bBlend, color);
}

void DrwaRect(IDirect3DDevice9* pDevice, int width, int height, IDirect3DBaseTexture9* pTexture)
{
    if (!pDevice)
        return;
    // These statics are shared by all calls and live until the process exits.
    static std::shared_ptr<CManagedVertexBuffer> s_pVertices;
    static std::shared_ptr<CManagedIndexBuffer> s_pIndices;
    // Made once and kept; made again only if the pools were deleted under
    // them (the parts then belong to no buffer and would draw nothing).
    if (!s_pVertices || !s_pVertices->GetBufferInfo())
    {
        s_pVertices = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(TQuadVertex), QuadVertexFVF, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true,
            "DXUtil::DrwaRect");
    }
    if (!s_pIndices || !s_pIndices->GetBufferInfo())
    {
        s_pIndices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                   D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                                   "DXUtil::DrwaRect");
        // The vertex order is top-left, top-right, bottom-left, bottom-right, so 0-1-2 and 1-3-2
        // are the two triangles. The indices are written only once, when the index buffer is made.
        static const WORD s_Indices[6] = {0, 1, 2, 1, 3, 2};
        memcpy(s_pIndices->Lock(true), s_Indices, sizeof(s_Indices));
    }

    // The quad spans the whole target from -0.5 to width - 0.5 and height - 0.5, the same
    // half-pixel shift as DrawTexturedRect. The vertices are written on every call because the
    // size can change.
    const float right = static_cast<float>(width) - 0.5f;
    const float bottom = static_cast<float>(height) - 0.5f;
    const TQuadVertex vertices[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
        {-0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
        {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    memcpy(s_pVertices->Lock(true), vertices, sizeof(vertices));
    s_pVertices->Update();
    s_pIndices->Update();
    IDirect3DVertexBuffer9* pVertexBuffer = s_pVertices->GetBuffer();
    IDirect3DIndexBuffer9* pIndexBuffer = s_pIndices->GetBuffer();
    // When either pool has no device buffer, nothing is drawn and none of the states below are
    // set.
    if (!pVertexBuffer || !pIndexBuffer)
        return;

    // The part's offset is passed as the stream offset, and its start index is passed to the draw.
    pDevice->SetStreamSource(0, pVertexBuffer, s_pVertices->GetOffset(), sizeof(TQuadVertex));
    pDevice->SetIndices(pIndexBuffer);
    pDevice->SetFVF(QuadVertexFVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetTexture(0, pTexture);
    // Stages 1 and 2 are unbound so that no earlier texture is sampled.
    pDevice->SetTexture(1, nullptr);
    pDevice->SetTexture(2, nullptr);

    CStateManager* pCache = CStateManager::Instance();
    pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pCache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pCache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pCache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pCache->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // These cached states are not pushed, so they stay in effect for whatever draws next.
    pCache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // With culling off, the winding of the two triangles does not matter.
    pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pCache->SetRenderState(D3DRS_ZENABLE, FALSE);
    pCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    pCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // With COLORVERTEX off, vertex colour is not used, and ambient is set to white.
    pCache->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    pCache->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    // Base vertex 0, four vertices, and two triangles starting at the part's start index.
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_pIndices->GetStartIndex(), 2);
}

// ----------------------------------------------------------------------
// Gamma

namespace
{
// Holds the ramp that was in effect at the first SetGammaRamp call of the process; it is taken
// once and never refreshed.
bool s_bGammaSaved = false;
D3DGAMMARAMP s_SavedGammaRamp;

WORD ToGammaEntry(double value)
{
    // The negated test also sends NaN to 0. Values at or above 65535 are clamped, and the rest are
    // truncated.
    if (!(value > 0.0))
        return 0;
    if (value >= 65535.0)
        return 65535;
    return static_cast<WORD>(value);
}
}  // namespace

WORD GammaScale(WORD entry, double k)
{
    // Example: entry 40000 with k 2 gives 80000, clamped to 65535; with k 0.5 it gives 20000.
    return ToGammaEntry(entry * k);
}

WORD GammaPower(WORD entry, double k)
{
    // Example: entry 16384 with k 2 gives 0.25 to the power 0.5 = 0.5, × 65535 = 32767.5,
    // truncated to 32767. For positive k, 0 and 65535 map to themselves, and k above 1 raises the
    // values in between.
    return ToGammaEntry(std::pow(entry * (1.0 / 65535.0), 1.0 / k) * 65535.0);
}

void SetGammaRamp(IDirect3DDevice9* pDevice, TGammaFunction f, double k)
{
    if (!pDevice || !f)
        return;
    // A null device or function does nothing. The saved ramp is read only on the first call that
    // has both.
    if (!s_bGammaSaved)
    {
        // Kept whole, all 16 bits of every entry: it is what the user's
        // screen must look like again.
        pDevice->GetGammaRamp(0, &s_SavedGammaRamp);
        s_bGammaSaved = true;
    }
    // Starting from the saved copy keeps entries 0 and 1 as they were. It also makes each call
    // absolute, rather than building on the previous call's ramp.
    D3DGAMMARAMP ramp = s_SavedGammaRamp;
    for (int i = 2; i < 256; ++i)
    {
        ramp.red[i] = f(s_SavedGammaRamp.red[i], k);
        ramp.blue[i] = f(s_SavedGammaRamp.blue[i], k);
        ramp.green[i] = f(s_SavedGammaRamp.green[i], k);
    }
    // Swap chain 0 only, with no calibration.
    pDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}
}  // namespace DXUtil

// ----------------------------------------------------------------------
// Device cursor

namespace
{
// The icon information's bitmaps, deleted with it.
struct CIconInfo
{
    // Zero-initialised, so the destructor deletes nothing when GetIconInfo fails or is never
    // called.
    ICONINFO info = {};
    bool bValid = false;

    // A null cursor is marked invalid without calling GetIconInfo.
    explicit CIconInfo(HCURSOR hCursor) { bValid = hCursor && GetIconInfo(hCursor, &info); }
    // GetIconInfo creates mask and colour bitmaps that the caller must delete; they are deleted
    // here on every way out of the function that holds this object.
    ~CIconInfo()
    {
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
    // A copy would delete the same bitmaps twice.
    CIconInfo(const CIconInfo&) = delete;
    CIconInfo& operator=(const CIconInfo&) = delete;
};

// A bitmap's rows as 32-bit bottom-up pixels, read through a memory device
// context compatible with the screen.
bool ReadBitmapRows(HBITMAP hBitmap, unsigned width, unsigned rows, std::vector<uint32_t>* pPixels)
{
    // The screen DC is needed only to make the compatible memory DC, and both are released before
    // returning.
    HDC hScreen = GetDC(nullptr);
    if (!hScreen)
        return false;
    HDC hMemory = CreateCompatibleDC(hScreen);
    bool bRead = false;
    if (hMemory)
    {
        BITMAPINFO info;
        memset(&info, 0, sizeof(info));
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        // A positive height asks for a bottom-up DIB, so row 0 is the bottom row.
        info.bmiHeader.biHeight = static_cast<LONG>(rows);
        info.bmiHeader.biPlanes = 1;
        // At 32 bits per pixel, every row is a multiple of four bytes, so the buffer is exactly
        // width × rows values. Monochrome bits come out as 0x000000 or 0xFFFFFF.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        pPixels->assign(static_cast<size_t>(width) * rows, 0);
        // Succeeds only if every row was copied; GetDIBits returns the number of scan lines it
        // read.
        bRead = GetDIBits(hMemory, hBitmap, 0, rows, pPixels->data(), &info, DIB_RGB_COLORS) == static_cast<int>(rows);
        DeleteDC(hMemory);
    }
    ReleaseDC(nullptr, hScreen);
    return bRead;
}

// The cursor's size: a monochrome cursor's mask holds the AND mask above the
// XOR image, so its image is half the mask's height.
bool GetCursorSize(const ICONINFO& info, unsigned* pWidth, unsigned* pMaskRows, unsigned* pImageRows)
{
    BITMAP mask;
    if (!info.hbmMask || !GetObjectA(info.hbmMask, sizeof(mask), &mask) || mask.bmWidth <= 0 || mask.bmHeight <= 0)
        return false;
    *pWidth = static_cast<unsigned>(mask.bmWidth);
    *pMaskRows = static_cast<unsigned>(mask.bmHeight);
    *pImageRows = info.hbmColor ? *pMaskRows : *pMaskRows / 2;
    // Example: a monochrome 32 × 64 mask gives 32 image rows, while a colour cursor's image is as
    // tall as its mask. A one-row monochrome mask gives 0 image rows and fails.
    return *pImageRows > 0;
}

// Top-down A8R8G8B8 pixels: the colour, opaque, where the mask is clear;
// transparent black where it is set.
bool ReadCursorPixels(const ICONINFO& info, unsigned width, unsigned maskRows, unsigned imageRows,
                      std::vector<uint32_t>* pPixels)
{
    std::vector<uint32_t> mask;
    std::vector<uint32_t> color;
    // The whole mask bitmap is read. For a monochrome cursor, that is the AND mask and the XOR
    // image together.
    if (!ReadBitmapRows(info.hbmMask, width, maskRows, &mask))
        return false;
    if (info.hbmColor && !ReadBitmapRows(info.hbmColor, width, imageRows, &color))
        return false;
    pPixels->assign(static_cast<size_t>(width) * imageRows, 0);
    for (unsigned y = 0; y < imageRows; ++y)
    {
        // Bottom-up bitmaps: top row y is stored at rows - 1 - y.
        const uint32_t* pMaskRow = &mask[static_cast<size_t>(maskRows - 1 - y) * width];
        // For a monochrome cursor, the XOR image is the lower half of the bitmap: its top row y is
        // bitmap row imageRows + y, stored at index maskRows - 1 - imageRows - y. With 64 mask
        // rows and y = 0, the AND row is index 63 and the XOR row is index 31.
        const uint32_t* pColorRow = info.hbmColor ? &color[static_cast<size_t>(imageRows - 1 - y) * width]
                                                  : &mask[static_cast<size_t>(maskRows - 1 - imageRows - y) * width];
        uint32_t* pOut = &(*pPixels)[static_cast<size_t>(y) * width];
        // Only the mask's RGB bits are compared. A texel whose mask bit is set becomes transparent
        // whatever its image, so inverting pixels become transparent as well.
        for (unsigned x = 0; x < width; ++x)
            pOut[x] = (pMaskRow[x] & 0x00FFFFFF) == 0 ? (pColorRow[x] | 0xFF000000u) : 0;
    }
    return true;
}
}  // namespace

bool ReadCursorImage(HCURSOR hCursor, TCursorImage* pImage)
{
    CIconInfo icon(hCursor);
    unsigned maskRows = 0;
    // pImage must not be null. Width and height are written before the pixels are read, so a
    // failure can leave them set.
    if (!icon.bValid || !GetCursorSize(icon.info, &pImage->width, &maskRows, &pImage->height))
        return false;
    pImage->hotSpotX = icon.info.xHotspot;
    pImage->hotSpotY = icon.info.yHotspot;
    return ReadCursorPixels(icon.info, pImage->width, maskRows, pImage->height, &pImage->pixels);
}

HRESULT CreateDeviceCursor(IDirect3DDevice9* pDevice, HCURSOR hCursor)
{
    if (!pDevice)
        return E_FAIL;
    CIconInfo icon(hCursor);
    unsigned width = 0;
    unsigned maskRows = 0;
    unsigned imageRows = 0;
    if (!icon.bValid || !GetCursorSize(icon.info, &width, &maskRows, &imageRows))
        return E_FAIL;

    IDirect3DSurface9* pSurface = nullptr;
    // The scratch surface is released on every path below.
    HRESULT hr =
        pDevice->CreateOffscreenPlainSurface(width, imageRows, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &pSurface, nullptr);
    if (FAILED(hr))
        return hr;

    std::vector<uint32_t> pixels;
    if (!ReadCursorPixels(icon.info, width, maskRows, imageRows, &pixels))
    {
        pSurface->Release();
        return E_FAIL;
    }
    D3DLOCKED_RECT locked;
    hr = pSurface->LockRect(&locked, nullptr, 0);
    if (SUCCEEDED(hr))
    {
        // The pixels are copied row by row because the lock's pitch can be larger than width × 4
        // bytes.
        for (unsigned y = 0; y < imageRows; ++y)
            memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                   &pixels[static_cast<size_t>(y) * width], width * sizeof(uint32_t));
        pSurface->UnlockRect();
        hr = pDevice->SetCursorProperties(icon.info.xHotspot, icon.info.yHotspot, pSurface);
    }
    pSurface->Release();
    // Any success code is reported as S_OK. A failed lock returns its own code, and the cursor is
    // not set.
    return FAILED(hr) ? hr : S_OK;
}
