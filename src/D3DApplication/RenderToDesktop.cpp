/*
 * Shows the application's frames on the desktop through a DirectDraw overlay that appears wherever
 * the screen holds the key colour. RenderToDesktop saves the user's wallpaper, style and
 * background colour with SaveDesktop. Init then makes a DesktopRenderer, from the installed
 * factory or as an OverlayRenderer. SetKeyColor shows the overlay and paints the desktop
 * background in the key colour, and RestoreDesktop undoes only the changes that are still in
 * place. OverlayRenderer makes a flipping UYVY or YUY2 overlay, and each Draw packs a 32-bit BGRA
 * frame into that format with SSE2 or SSSE3 loops that reproduce a scalar pair routine bit for
 * bit.
 */
#include "D3DApplication/RenderToDesktop.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#include <vector>

#include "Utils/Log.h"
#include "Utils/WindowsHelpers.h"

namespace
{
// Shared by every RenderToDesktop instance. While it is null, Init builds an OverlayRenderer.
RenderToDesktop::TOverlayRendererFactory s_OverlayRendererFactory = nullptr;

const char DesktopKey[] = "Control Panel\\Desktop";
const char StyleValue[] = "WallpaperStyle";
// Stretched: the bitmap covers the desktop.
const char StretchedStyle[] = "2";

std::string ReadWallpaperStyle()
{
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, DesktopKey, StyleValue, &style, false);
    return style;
}

std::string GetDesktopWallpaper()
{
    // The buffer is one byte longer than the size passed in and starts zeroed, so the returned
    // text is terminated even when the path fills the buffer.
    char wallpaper[MAX_PATH + 1] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, wallpaper, 0);
    return wallpaper;
}

void SetDesktopWallpaper(const std::string& path)
{
    // The wallpaper path is handed to SystemParametersInfoA as a writable buffer, so a terminated
    // copy is made. SPIF_SENDCHANGE broadcasts the change to running programs.
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back('\0');
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, writable.data(), SPIF_SENDCHANGE);
}
}  // namespace

// Places Background.bmp in the executable's folder: for a module path C:\App\x.exe, this gives
// C:\App\Background.bmp. A failed or truncated GetModuleFileNameA yields length 0 or MAX_PATH,
// which leaves the folder empty and the path just Background.bmp.
RenderToDesktop::RenderToDesktop()
{
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    m_strBackgroundBitmapPath = folder + "Background.bmp";
}

// Takes effect at the next Init of any instance. Renderers already created are kept.
void RenderToDesktop::SetOverlayRendererFactory(TOverlayRendererFactory factory)
{
    s_OverlayRendererFactory = factory;
}

RenderToDesktop::~RenderToDesktop()
{
    Release();
}

// Deletes both owned renderers. m_pActiveRenderer only aliases one of them and is just cleared.
// Because each pointer is set to null, a second call deletes nothing.
void RenderToDesktop::Release()
{
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = nullptr;
    delete m_pGDIRenderer;
    m_pGDIRenderer = nullptr;
    m_pActiveRenderer = nullptr;
    m_bReady = false;
}

HRESULT RenderToDesktop::SaveDesktop()
{
    m_bDesktopSaved = false;
    // Taken whether or not the colour is used yet: the device layer saves the
    // desktop before Init switches the colour on, and restoring a colour
    // never read would paint the user's desktop black.
    m_SavedBackgroundColor = GetSysColor(COLOR_BACKGROUND);
    m_strSavedWallpaperStyle = ReadWallpaperStyle();
    m_strSavedWallpaper = GetDesktopWallpaper();
    m_bDesktopSaved = true;
    return S_OK;
}

// The new renderer is created first. A null result from the factory gives E_NOTIMPL, and a failed
// OverlayRenderer Init returns its own error. In both cases the previous renderer stays in place
// and m_bReady stays false, so PresentToDesktop and SetKeyColor do nothing with it.
HRESULT RenderToDesktop::Init(int width, int height)
{
    m_bReady = false;
    m_bUseBackgroundColor = true;
    DesktopRenderer* pRenderer = nullptr;
    if (s_OverlayRendererFactory)
    {
        pRenderer = s_OverlayRendererFactory(width, height);
        if (!pRenderer)
            return E_NOTIMPL;
    }
    else
    {
        OverlayRenderer* pOverlay = new OverlayRenderer;
        const HRESULT hr = pOverlay->Init(width, height);
        if (FAILED(hr))
        {
            delete pOverlay;
            return hr;
        }
        pRenderer = pOverlay;
    }
    // The old renderer is deleted only after the new one has succeeded. The new one is both owned
    // and active.
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = pRenderer;
    m_pActiveRenderer = pRenderer;
    m_bReady = true;
    return S_OK;
}

// Records the key, asks the renderer to show its output keyed to that colour, and then paints the
// desktop background in it. This makes the plain desktop area where the frame appears. The system
// colour is changed only when the renderer returns exactly S_OK.
HRESULT RenderToDesktop::SetKeyColor()
{
    if (!m_pActiveRenderer || !m_bReady)
        return E_FAIL;
    m_KeyColor = KeyColor;
    HRESULT hr = m_pActiveRenderer->SetColorKey(KeyColor);
    if (hr == S_OK && m_bUseBackgroundColor)
    {
        const INT element = COLOR_BACKGROUND;
        const COLORREF color = KeyColor;
        if (!SetSysColors(1, &element, &color))
            hr = E_FAIL;
    }
    return hr;
}

// Sets the wallpaper style to stretched and the wallpaper to Background.bmp. It then invalidates
// every window so the desktop repaints at once.
HRESULT RenderToDesktop::ShowBackgroundBitmap()
{
    WriteRegistryString(HKEY_CURRENT_USER, DesktopKey, StyleValue, StretchedStyle, false);
    SetDesktopWallpaper(m_strBackgroundBitmapPath);
    InvalidateRect(nullptr, nullptr, TRUE);
    return S_OK;
}

// Without a prior SaveDesktop there is nothing to restore, so this returns E_FAIL. Each setting is
// put back only while it still holds this class's value, so anything the user changed in the
// meantime is kept.
HRESULT RenderToDesktop::RestoreDesktop()
{
    if (!m_bDesktopSaved)
        return E_FAIL;
    const bool bStyleOurs = ReadWallpaperStyle() == StretchedStyle;
    if (bStyleOurs)
        WriteRegistryString(HKEY_CURRENT_USER, DesktopKey, StyleValue, m_strSavedWallpaperStyle, false);
    const std::string current = GetDesktopWallpaper();
    if (current == m_strBackgroundBitmapPath)
        SetDesktopWallpaper(m_strSavedWallpaper);
    else if (bStyleOurs)
        SetDesktopWallpaper(current);  // the restored style takes effect
    // m_KeyColor equals KeyColor only after a SetKeyColor. The background colour is replaced only
    // while the desktop still shows that key.
    if (m_bUseBackgroundColor && m_KeyColor == KeyColor && GetSysColor(COLOR_BACKGROUND) == m_KeyColor)
    {
        const INT element = COLOR_BACKGROUND;
        const COLORREF color = m_SavedBackgroundColor;
        if (!SetSysColors(1, &element, &color))
            return E_FAIL;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// The overlay renderer

namespace
{
// The signature of DirectDrawCreateEx, which is loaded at run time from DDRAW.DLL.
typedef HRESULT(WINAPI* DirectDrawCreateExProc)(GUID*, LPVOID*, REFIID, IUnknown*);

// Tried in this order, and the first format the driver accepts is used.
const DWORD OverlayFourCCs[] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};

template <class T>
void ReleaseInterface(T** ppObject)
{
    if (*ppObject)
    {
        (*ppObject)->Release();
        *ppObject = nullptr;
    }
}

const char* TrueFalse(bool bValue)
{
    return bValue ? "true" : "false";
}

// Restores a lost surface; false when that fails.
bool RestoreIfLost(IDirectDrawSurface7* pSurface, bool* pRestored)
{
    // A null surface, or any IsLost result other than DDERR_SURFACELOST, counts as usable.
    // pRestored is only ever set to true, so one flag collects the result over several surfaces.
    if (!pSurface || pSurface->IsLost() != DDERR_SURFACELOST)
        return true;
    if (FAILED(pSurface->Restore()))
        return false;
    *pRestored = true;
    return true;
}
}  // namespace

namespace
{
// One pixel pair (8 bytes in) into one 4-byte group.
void PackYuvPair(const BYTE* p, BYTE* pOut, bool bShaderConverted, bool bUYVY)
{
    // Pixels arrive as B, G, R, A bytes. p[3] and p[7], the alpha bytes, are not read.
    const int b0 = p[0], g0 = p[1], r0 = p[2];
    const int b1 = p[4], g1 = p[5], r1 = p[6];
    int y0, y1, u, v;
    if (bShaderConverted)
    {
        // The shader has already stored Y in red, U in blue and V in green, so each pixel keeps
        // its own Y while U and V are averaged over the pair.
        y0 = r0;
        y1 = r1;
        u = (b0 + b1) >> 1;
        v = (g0 + g1) >> 1;
    }
    else
    {
        // Each term is truncated on its own; the SIMD versions reproduce these exact truncations.
        // Black gives Y 16, U 128, V 128. White gives Y 63+129+25+16 = 233 and U
        // (111+111-37-37-73-73+256)>>1 = 129. Over all inputs, Y stays within 16..233 and U and V
        // within 18..239, so the byte casts below lose nothing.
        y0 = (r0 >> 2) + ((g0 * 65) >> 7) + ((b0 * 13) >> 7) + 16;
        y1 = (r1 >> 2) + ((g1 * 65) >> 7) + ((b1 * 13) >> 7) + 16;
        u = (((b0 * 56) >> 7) + ((b1 * 56) >> 7) - ((r0 * 19) >> 7) - ((r1 * 19) >> 7) - ((g0 * 37) >> 7) -
             ((g1 * 37) >> 7) + 256) >> 1;
        v = (((r0 * 56) >> 7) + ((r1 * 56) >> 7) - ((g0 * 47) >> 7) - ((g1 * 47) >> 7) - ((b0 * 9) >> 7) -
             ((b1 * 9) >> 7) + 256) >> 1;
    }
    const BYTE chroma[2] = {static_cast<BYTE>(u), static_cast<BYTE>(v)};
    // UYVY is written as U Y0 V Y1 and YUY2 as Y0 U Y1 V.
    pOut[bUYVY ? 0 : 1] = chroma[0];
    pOut[bUYVY ? 1 : 0] = static_cast<BYTE>(y0);
    pOut[bUYVY ? 2 : 3] = chroma[1];
    pOut[bUYVY ? 3 : 2] = static_cast<BYTE>(y1);
}

// (c * k) >> 7 in each 16-bit lane of channels 0..255, the same truncated
// terms as PackYuvPair: the high half of c * 512k (k is at most 65, so 512k
// fits an unsigned 16-bit lane).
inline __m128i Scaled(__m128i channel, int k)
{
    // For example, c = 255 and k = 65 give (255 * 33280) >> 16 = 129, which equals (255 * 65) >>
    // 7.
    return _mm_mulhi_epu16(channel, _mm_set1_epi16(static_cast<short>(static_cast<unsigned short>(k * 512))));
}

// Y of eight pixels from their channels (one pixel per 16-bit lane).
inline __m128i IntegerLuma(__m128i b, __m128i g, __m128i r)
{
    // Each lane is at most 233, so 16-bit adds cannot overflow.
    return _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(r, 2), Scaled(g, 65)),
                         _mm_add_epi16(Scaled(b, 13), _mm_set1_epi16(16)));
}

// U of the four pairs in lanes 0-3, V in lanes 4-7, from the channels of
// eight pixels: each pixel's terms, summed over its pair by the madd.
inline __m128i IntegerChroma(__m128i b, __m128i g, __m128i r)
{
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i uTerms = _mm_sub_epi16(Scaled(b, 56), _mm_add_epi16(Scaled(r, 19), Scaled(g, 37)));
    const __m128i vTerms = _mm_sub_epi16(Scaled(r, 56), _mm_add_epi16(Scaled(g, 47), Scaled(b, 9)));
    // madd adds each pixel's term to its neighbour's, giving one 32-bit sum per pair. Pair sums
    // range from about -220 to 222, so the signed pack to 16 bits never saturates.
    const __m128i sums = _mm_packs_epi32(_mm_madd_epi16(uTerms, ones), _mm_madd_epi16(vTerms, ones));
    return _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(256)), 1);
}

// Eight pixels (32 bytes in) into four groups (16 bytes out), with exactly
// the arithmetic of PackYuvPair, in SSE2 alone.
template <bool bShaderConverted, bool bUYVY>
inline void PackYuvEight(const BYTE* p, BYTE* pOut)
{
    // low holds pixels 0-3 and high holds pixels 4-7, eight bytes per pair.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    // Blue-green and red-alpha halves of each pixel, sign-extended so that
    // the saturating packs keep every bit.
    const __m128i bg = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                       _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
    const __m128i ra = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    const __m128i b = _mm_and_si128(bg, byteMask);
    // A logical shift drops the sign bits that the sign extension above may have put in the high
    // byte, leaving green alone.
    const __m128i g = _mm_srli_epi16(bg, 8);
    const __m128i r = _mm_and_si128(ra, byteMask);
    __m128i y, chroma;
    if (bShaderConverted)
    {
        const __m128i ones = _mm_set1_epi16(1);
        y = r;
        // madd adds the two blue values of each pair into one 32-bit lane, and the shift halves
        // the sum. U then sits in the low 16 bits of each 32-bit lane and V is shifted into the
        // high 16, giving the 16-bit lane order U0 V0 U1 V1.
        const __m128i u = _mm_srai_epi32(_mm_madd_epi16(b, ones), 1);
        const __m128i v = _mm_srai_epi32(_mm_madd_epi16(g, ones), 1);
        chroma = _mm_or_si128(u, _mm_slli_epi32(v, 16));
    }
    else
    {
        y = IntegerLuma(b, g, r);
        // U0 V0 U1 V1 ... from U0..U3 V0..V3.
        const __m128i uv = IntegerChroma(b, g, r);
        // Shifting by 8 bytes brings V0..V3 down to lanes 0-3. The unpack then interleaves them
        // with U0..U3.
        chroma = _mm_unpacklo_epi16(uv, _mm_srli_si128(uv, 8));
    }
    // Lanes U0 V0 U1 V1 ... beside Y0 Y1 Y2 Y3 ...: one byte of each per lane.
    const __m128i groups = bUYVY ? _mm_or_si128(chroma, _mm_slli_epi16(y, 8)) : _mm_or_si128(y, _mm_slli_epi16(chroma, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), groups);
}

// Allows SSSE3 instructions only in the functions marked with it, so the rest of the file builds
// for SSE2. These functions are reached only after HasPackingInstructions has confirmed SSSE3.
#define TARNHOLM_SSSE3 __attribute__((target("ssse3")))

// One channel (byte offset 0 blue, 1 green, 2 red) of eight pixels, one per
// 16-bit lane.
TARNHOLM_SSSE3 inline __m128i ShuffledChannel(__m128i low, __m128i high, char offset)
{
    const char o = offset;
    // A -1 index writes a zero byte. low fills lanes 0-3 and high fills lanes 4-7, with the upper
    // byte of each lane zero.
    return _mm_or_si128(
        _mm_shuffle_epi8(low, _mm_setr_epi8(o, -1, o + 4, -1, o + 8, -1, o + 12, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm_shuffle_epi8(high, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, o, -1, o + 4, -1, o + 8, -1, o + 12, -1)));
}

// The same eight pixels with SSSE3's byte shuffles, which take the channels
// apart and put the bytes in order in one instruction each.
template <bool bShaderConverted, bool bUYVY>
TARNHOLM_SSSE3 inline void PackYuvEightShuffled(const BYTE* p, BYTE* pOut)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    if (bShaderConverted)
    {
        // B0 B1 G0 G1 of each pair, added pairwise into 16-bit lanes and halved:
        // U0 V0 U1 V1 ...
        const __m128i pairs = _mm_or_si128(
            _mm_shuffle_epi8(low, _mm_setr_epi8(0, 4, 1, 5, 8, 12, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm_shuffle_epi8(high, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 1, 5, 8, 12, 9, 13)));
        // maddubs adds each neighbouring pair of unsigned bytes into a 16-bit lane. Each sum is at
        // most 510 before halving.
        const __m128i chroma = _mm_srli_epi16(_mm_maddubs_epi16(pairs, _mm_set1_epi8(1)), 1);
        // The red bytes (Y) into the other byte of each lane.
        const __m128i luma = _mm_or_si128(
            _mm_shuffle_epi8(low, bUYVY ? _mm_setr_epi8(-1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1)
                                        : _mm_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm_shuffle_epi8(high, bUYVY ? _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14)
                                         : _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1)));
        const __m128i groups = _mm_or_si128(luma, bUYVY ? chroma : _mm_slli_epi16(chroma, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), groups);
        return;
    }
    const __m128i b = ShuffledChannel(low, high, 0);
    const __m128i g = ShuffledChannel(low, high, 1);
    const __m128i r = ShuffledChannel(low, high, 2);
    // U0..U3 V0..V3 Y0..Y7 as bytes, then in the order of the format.
    const __m128i bytes = _mm_packus_epi16(IntegerChroma(b, g, r), IntegerLuma(b, g, r));
    // The index lists pick U0, Y0, V0, Y1 and so on for UYVY, or Y0, U0, Y1, V0 and so on for
    // YUY2, from bytes 0-3 (U), 4-7 (V) and 8-15 (Y).
    const __m128i order = bUYVY ? _mm_setr_epi8(0, 8, 4, 9, 1, 10, 5, 11, 2, 12, 6, 13, 3, 14, 7, 15)
                                : _mm_setr_epi8(8, 0, 9, 4, 10, 1, 11, 5, 12, 2, 13, 6, 14, 3, 15, 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_shuffle_epi8(bytes, order));
}

// One row of pairs: eight pixels at a time, the rest pair by pair.
typedef void (*TPackRow)(const BYTE* p, BYTE* pOut, int pairs);

template <bool bShaderConverted, bool bUYVY>
void PackYuvRow(const BYTE* p, BYTE* pOut, int pairs)
{
    // For width 1366 there are 683 pairs: 170 wide steps cover 680 pairs and three pairs go
    // through the scalar routine.
    const int wide = pairs / 4;
    for (int i = 0; i < wide; ++i, p += 32, pOut += 16)
        PackYuvEight<bShaderConverted, bUYVY>(p, pOut);
    for (int pair = wide * 4; pair < pairs; ++pair, p += 8, pOut += 4)
        PackYuvPair(p, pOut, bShaderConverted, bUYVY);
}

template <bool bShaderConverted, bool bUYVY>
TARNHOLM_SSSE3 void PackYuvRowShuffled(const BYTE* p, BYTE* pOut, int pairs)
{
    const int wide = pairs / 4;
    for (int i = 0; i < wide; ++i, p += 32, pOut += 16)
        PackYuvEightShuffled<bShaderConverted, bUYVY>(p, pOut);
    for (int pair = wide * 4; pair < pairs; ++pair, p += 8, pOut += 4)
        PackYuvPair(p, pOut, bShaderConverted, bUYVY);
}

template <bool bShaderConverted, bool bUYVY>
TPackRow ChoosePackRow(PackingInstructions instructions)
{
    // The SSSE3 row is chosen only when it is both requested and reported by the CPU. Every other
    // case uses the SSE2 row.
    if (instructions == PackingInstructions::SSSE3 && HasPackingInstructions(PackingInstructions::SSSE3))
        return PackYuvRowShuffled<bShaderConverted, bUYVY>;
    return PackYuvRow<bShaderConverted, bUYVY>;
}
}  // namespace

bool HasPackingInstructions(PackingInstructions instructions)
{
    // SSE2 is treated as always present. SSSE3 is read from CPUID leaf 1, ECX, once, and cached in
    // a static for later calls.
    if (instructions == PackingInstructions::SSE2)
        return true;
    static const bool bSsse3 = []() {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
    }();
    return bSsse3;
}

PackingInstructions GetBestPackingInstructions()
{
    return HasPackingInstructions(PackingInstructions::SSSE3) ? PackingInstructions::SSSE3 : PackingInstructions::SSE2;
}

void PackYuvRows(const BYTE* pPixels, int width, int height, BYTE* pDestination, int pitch, bool bShaderConverted,
                 bool bUYVY, PackingInstructions instructions)
{
    // One of the four instantiations is chosen once per frame, so the row loops carry no per-pixel
    // format tests.
    const TPackRow pack = bShaderConverted ? (bUYVY ? ChoosePackRow<true, true>(instructions)
                                                    : ChoosePackRow<true, false>(instructions))
                                           : (bUYVY ? ChoosePackRow<false, true>(instructions)
                                                    : ChoosePackRow<false, false>(instructions));
    // Source rows are read as exactly width * 4 bytes with no padding, which is why
    // PresentToDesktop packs padded surfaces first. Destination rows step by the surface pitch.
    // With an odd width, the last pixel of each row is not packed.
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row)
    {
        pack(pPixels + static_cast<size_t>(row) * static_cast<size_t>(width) * 4,
             pDestination + static_cast<ptrdiff_t>(row) * pitch, pairs);
    }
}

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

void OverlayRenderer::Release()
{
    // The attached back buffer goes first, then the overlay and the primary surface, and last the
    // DirectDraw object that created them.
    ReleaseInterface(&m_pBackBuffer);
    ReleaseInterface(&m_pOverlay);
    ReleaseInterface(&m_pPrimary);
    ReleaseInterface(&m_pDirectDraw);
    m_bReady = false;
}

HRESULT OverlayRenderer::GetOverlayCaps(DDCAPS* pCaps)
{
    return m_pDirectDraw->GetCaps(pCaps, nullptr);
}

HRESULT OverlayRenderer::Init(int width, int height)
{
    CLog::Printf(&g_Log, "Initializing overlay desktop renderer.\n");
    m_nWidth = width;
    m_nHeight = height;
    // The full-screen size is stored alongside the frame size.
    m_nFullScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_nFullScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bReady = false;

    // The library stays loaded for the objects made from it.
    HMODULE hDirectDraw = LoadLibraryA("DDRAW.DLL");
    if (!hDirectDraw)
    {
        CLog::Printf(&g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    DirectDrawCreateExProc pCreate =
        reinterpret_cast<DirectDrawCreateExProc>(GetProcAddress(hDirectDraw, "DirectDrawCreateEx"));
    if (!pCreate)
    {
        CLog::Printf(&g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT hr = pCreate(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Error failed to creat IID_IDirectDraw7.\n");
        m_pDirectDraw = nullptr;
        return hr;
    }
    // Normal cooperative level on the desktop window: the program shares the display in windowed
    // mode and takes no exclusive control.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }

    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The primary surface is the destination that UpdateOverlay shows the overlay on in
    // SetColorKey.
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Failed to creat surface.\n");
        m_pPrimary = nullptr;
        return hr;
    }
    DDPIXELFORMAT primaryFormat;
    ZeroMemory(&primaryFormat, sizeof(primaryFormat));
    primaryFormat.dwSize = sizeof(primaryFormat);
    hr = m_pPrimary->GetPixelFormat(&primaryFormat);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Failed to get pixel format from surface.\n");
        return hr;
    }
    CLog::Printf(&g_Log, "Direct draw initialized correctly.\n");

    // On any failure m_bReady stays false. Objects already created stay held until Release.
    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    CLog::Printf(&g_Log, "Overlay initialized correctly.\n");
    m_bReady = true;
    return S_OK;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps;
    ZeroMemory(&caps, sizeof(caps));
    caps.dwSize = sizeof(caps);
    HRESULT hr = GetOverlayCaps(&caps);
    if (FAILED(hr))
    {
        CLog::Printf(&g_Log, "Failed to get overlay caps.\n");
        return hr;
    }
    m_bOverlayCap = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_bOverlayStretchCap = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_bSrcColorKeyCap = (caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    m_bDestColorKeyCap = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    m_dwAlignBoundarySrc = caps.dwAlignBoundarySrc;
    m_dwAlignSizeSrc = caps.dwAlignSizeSrc;
    m_dwAlignBoundaryDest = caps.dwAlignBoundaryDest;
    m_dwAlignSizeDest = caps.dwAlignSizeDest;
    // The stretch limits are reported in thousandths, so 1000 becomes 1.0.
    m_fMinOverlayStretch = static_cast<float>(caps.dwMinOverlayStretch) * 0.001f;
    m_fMaxOverlayStretch = static_cast<float>(caps.dwMaxOverlayStretch) * 0.001f;
    // Overlay support, stretching and a destination colour key are required. The source colour key
    // capability is recorded but not checked.
    if (!m_bOverlayCap || !m_bOverlayStretchCap || !m_bDestColorKeyCap)
    {
        CLog::Printf(&g_Log, "Bad overlay caps.\n");
        CLog::Printf(&g_Log, "Overlay.Enabled (%s).\n", TrueFalse(m_bOverlayCap));
        CLog::Printf(&g_Log, "Overlay.Stretch(%s).\n", TrueFalse(m_bOverlayStretchCap));
        CLog::Printf(&g_Log, "Overlay.DestCKey(%s).\n", TrueFalse(m_bDestColorKeyCap));
        return E_FAIL;
    }

    for (DWORD fourCC : OverlayFourCCs)
    {
        DDSURFACEDESC2 desc;
        ZeroMemory(&desc, sizeof(desc));
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        desc.dwWidth = static_cast<DWORD>(m_nWidth);
        desc.dwHeight = static_cast<DWORD>(m_nHeight);
        desc.dwBackBufferCount = 1;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = fourCC;
        // A flipping chain in video memory with one back buffer. DDSCAPS_COMPLEX creates that back
        // buffer together with the overlay, attached to it, and GetAttachedSurface below fetches
        // it.
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        if (FAILED(m_pDirectDraw->CreateSurface(&desc, &m_pOverlay, nullptr)))
        {
            m_pOverlay = nullptr;
            continue;
        }
        // Black to start with; the result does not matter.
        DDBLTFX fill;
        ZeroMemory(&fill, sizeof(fill));
        fill.dwSize = sizeof(fill);
        fill.dwFillColor = 0;
        m_pOverlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
        // The chosen FourCC is kept, and Draw uses it to pick the byte order.
        m_OverlayFormat = desc.ddpfPixelFormat;
        break;
    }
    if (!m_pOverlay)
    {
        CLog::Printf(&g_Log, "Error while creating overlay no overlay formats support.\n");
        CLog::Printf(&g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }

    DDSCAPS2 backCaps;
    ZeroMemory(&backCaps, sizeof(backCaps));
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    hr = m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
    if (FAILED(hr))
    {
        m_pBackBuffer = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT OverlayRenderer::SetColorKey(COLORREF key)
{
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    // The whole frame is the source. The overlay is shown and becomes visible only where the
    // primary surface holds the key colour.
    RECT source = {0, 0, m_nWidth, m_nHeight};
    DDOVERLAYFX effects;
    ZeroMemory(&effects, sizeof(effects));
    effects.dwSize = sizeof(effects);
    effects.dckDestColorkey.dwColorSpaceLowValue = key;
    effects.dckDestColorkey.dwColorSpaceHighValue = key;
    // The key is stored so that Draw can show the overlay again after its surfaces are restored.
    m_KeyColor = key;
    return m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &effects);
}

HRESULT OverlayRenderer::Draw(const void* pBits)
{
    // pBits must hold m_nWidth * m_nHeight pixels of 4 bytes, with no row padding.
    if (!m_pBackBuffer || !m_pOverlay)
        return E_FAIL;
    bool bRestored = false;
    for (IDirectDrawSurface7* pSurface : {m_pPrimary, m_pOverlay, m_pBackBuffer})
    {
        if (!RestoreIfLost(pSurface, &bRestored))
            return E_FAIL;
    }
    // A restored overlay is hidden until it is shown again.
    if (bRestored)
        SetColorKey(m_KeyColor);

    DDSURFACEDESC2 desc;
    ZeroMemory(&desc, sizeof(desc));
    desc.dwSize = sizeof(desc);
    // The lock gives the back buffer's pitch, which is passed to PackYuvRows. The surface is
    // unlocked again before the flip.
    if (FAILED(m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)))
        return E_FAIL;
    if (!desc.lpSurface)
    {
        m_pBackBuffer->Unlock(nullptr);
        return E_FAIL;
    }
    PackYuvRows(static_cast<const BYTE*>(pBits), m_nWidth, m_nHeight, static_cast<BYTE*>(desc.lpSurface),
                static_cast<int>(desc.lPitch), m_bShaderConverted,
                m_OverlayFormat.dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y'));
    m_pBackBuffer->Unlock(nullptr);
    // DDFLIP_WAIT keeps retrying until the flip can be queued instead of returning while the
    // hardware is busy.
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
    return S_OK;
}
