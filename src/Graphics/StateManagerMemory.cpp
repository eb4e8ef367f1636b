// The render-state cache's video-memory accounting: creation wrappers that
// count what they create, and the sizes of textures and surfaces.
#include "Graphics/StateManager.h"

#include <d3dx9.h>

namespace
{
// Bytes of one level or surface.
unsigned LevelSize(D3DFORMAT format, unsigned width, unsigned height)
{
    // Block-compressed sizes follow from 4x4 blocks. DXT1 stores 8 bytes per block, so a 256x256
    // level is 65536 / 16 = 4096 blocks x 8 = 32768 bytes. The division is integer, so a level of
    // fewer than 16 pixels, such as 2x2, counts 0 bytes.
    if (format == D3DFMT_DXT1)
        return (width * height / 16) * 8;
    // DXT2 to DXT5 store 16 bytes per 4x4 block, which is one byte per pixel: a 256x256 level
    // counts 65536 bytes.
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return width * height;
    // Uncompressed formats go through the per-pixel table. A format missing from it yields 0, so
    // such a level adds nothing to any counter.
    return CStateManager::GetBytesPerPixel(format) * width * height;
}
}  // namespace

// Maps each format to its bytes per pixel. The 32-bit colour formats, the 24-bit depth formats
// with 8 bits of stencil or padding, and the two-channel 16-bit float format give 4. The 16-bit
// formats give 2. Every other format gives 0, and LevelSize then reports 0 bytes.
unsigned CStateManager::GetBytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

// Sums LevelSize over every mip level the texture reports; a level whose description can't be read
// is skipped. A 256x256 A8R8G8B8 texture with its full chain of 9 levels gives 262144 + 65536 + …
// + 16 + 4 = 349524 bytes.
unsigned CStateManager::GetTextureMemorySize(IDirect3DTexture9* pTexture)
{
    if (!pTexture)
        return 0;
    unsigned total = 0;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(pTexture->GetLevelDesc(level, &desc)))
            total += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    return total;
}

// GetLevelDesc on a cube texture describes one face at that level, so the loop sums a single face
// and the result is that sum times six. A one-level cube of edge 64 in A8R8G8B8 gives 64 x 64 x 4
// = 16384 per face, and 98304 in all.
unsigned CStateManager::GetCubeTextureMemorySize(IDirect3DCubeTexture9* pTexture)
{
    if (!pTexture)
        return 0;
    unsigned face = 0;
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(pTexture->GetLevelDesc(level, &desc)))
            face += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    return face * 6;
}

// A null surface, or one whose description fails, counts 0. Only format, width and height enter
// the size, so multisampling doesn't change it.
unsigned CStateManager::GetSurfaceMemorySize(IDirect3DSurface9* pSurface)
{
    if (!pSurface)
        return 0;
    D3DSURFACE_DESC desc;
    if (FAILED(pSurface->GetDesc(&desc)))
        return 0;
    return LevelSize(desc.Format, desc.Width, desc.Height);
}

// ----------------------------------------------------------------------
// Buffers

HRESULT CStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                          IDirect3DVertexBuffer9** ppBuffer)
{
    // Without a device the call fails before touching ppBuffer, and the counters stay as they
    // were.
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // On success the requested length is added, both to the total and to the vertex-buffer share;
    // pool and usage don't affect the count.
    const HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr))
    {
        m_dwTotalMemory += length;
        m_dwVertexBufferMemory += length;
    }
    return hr;
}

HRESULT CStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DIndexBuffer9** ppBuffer)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, ppBuffer, nullptr);
    if (SUCCEEDED(hr))
    {
        m_dwTotalMemory += length;
        m_dwIndexBufferMemory += length;
    }
    return hr;
}

// Undoes CreateVertexBuffer's accounting. The caller passes the length the buffer was created
// with, so both counters return to their earlier values; the amount is not checked against what
// was added.
void CStateManager::RemoveVertexBufferMemory(UINT bytes)
{
    m_dwTotalMemory -= bytes;
    m_dwVertexBufferMemory -= bytes;
}

// Undoes CreateIndexBuffer's accounting, with the same rule: pass the creation length.
void CStateManager::RemoveIndexBufferMemory(UINT bytes)
{
    m_dwTotalMemory -= bytes;
    m_dwIndexBufferMemory -= bytes;
}

// ----------------------------------------------------------------------
// Textures and surfaces

void CStateManager::AddCreatedTextureMemory(unsigned bytes)
{
    // Textures and surfaces the device creates directly (CreateTexture, CreateCubeTexture,
    // CreateDepthStencilSurface) count here, apart from those D3DX loads. Both kinds also add to
    // the total.
    m_dwTotalMemory += bytes;
    m_dwCreatedTextureMemory += bytes;
}

void CStateManager::AddLoadedTextureMemory(unsigned bytes)
{
    // The D3DX loads from a file, from memory and from a resource count here.
    m_dwTotalMemory += bytes;
    m_dwLoadedTextureMemory += bytes;
}

HRESULT CStateManager::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateTexture(width, height, levels, usage, format, pool, ppTexture, pSharedHandle);
    // The size is measured from the texture the device actually made, not from the arguments. A
    // request with levels = 0 therefore counts every level of the generated chain.
    if (SUCCEEDED(hr) && *ppTexture)
        AddCreatedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** ppTexture, HANDLE* pSharedHandle)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateCubeTexture(edgeLength, levels, usage, format, pool, ppTexture, pSharedHandle);
    // A cube counts all six faces through GetCubeTextureMemorySize.
    if (SUCCEEDED(hr) && *ppTexture)
        AddCreatedTextureMemory(GetCubeTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                                 BOOL discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, multiSample, multiSampleQuality,
                                                            discard, ppSurface, pSharedHandle);
    // A depth-stencil surface counts with the created textures. A 1024x768 D24S8 surface adds 1024
    // x 768 x 4 = 3145728 bytes.
    if (SUCCEEDED(hr) && *ppSurface)
        AddCreatedTextureMemory(GetSurfaceMemorySize(*ppSurface));
    return hr;
}

HRESULT CStateManager::CreateTextureFromFile(const char* path, IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // The count comes from the texture D3DX built, which can differ in size and format from the
    // image in the file.
    const HRESULT hr = D3DXCreateTextureFromFileA(m_pDevice, path, ppTexture);
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateTextureFromFileEx(const char* path, UINT width, UINT height, UINT mipLevels,
                                               DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                               DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                               PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, path, width, height, mipLevels, usage, format, pool,
                                                    filter, mipFilter, colorKey, pSrcInfo, pPalette, ppTexture);
    // The Ex loads may rescale or convert the image, and the count follows the resulting texture,
    // not the width, height or format passed in.
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateTextureFromFileInMemory(const void* pData, UINT size, IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // Loads from bytes already in memory and counts the result like a file load.
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width, UINT height,
                                                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                       DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                       D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                       IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, pData, size, width, height, mipLevels, usage,
                                                           format, pool, filter, mipFilter, colorKey, pSrcInfo,
                                                           pPalette, ppTexture);
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateTextureFromResource(HMODULE hModule, const char* resource, IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    // Loads from a module resource; the count is taken from the texture that results.
    const HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, hModule, resource, ppTexture);
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateTextureFromResourceEx(HMODULE hModule, const char* resource, UINT width, UINT height,
                                                   UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                   DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                   D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                   IDirect3DTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, hModule, resource, width, height, mipLevels, usage,
                                                        format, pool, filter, mipFilter, colorKey, pSrcInfo, pPalette,
                                                        ppTexture);
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetTextureMemorySize(*ppTexture));
    return hr;
}

HRESULT CStateManager::CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                                         IDirect3DCubeTexture9** ppTexture)
{
    if (!m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, pData, size, ppTexture);
    // The only cube load here; it counts six faces as loaded texture memory.
    if (SUCCEEDED(hr) && *ppTexture)
        AddLoadedTextureMemory(GetCubeTextureMemorySize(*ppTexture));
    return hr;
}
