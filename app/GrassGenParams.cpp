/*
 * Holds the settings for generating grass, plus a height map texture loaded from storage. Copies
 * share that texture through AddRef, and assignment, destruction and a successful reload unlock
 * and release it before dropping it. Clamp pulls numbers into range; Validate rejects what cannot
 * be used and loads the map when none is held. SampleHeightMap reads pixels only between
 * LockHeightMap and UnlockHeightMap.
 */
#include "GrassGenParams.h"

#include <d3dx9.h>

#include <algorithm>
#include <vector>

#include "Graphics/PixelFormat.h"
#include "Graphics/ImageSize.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"

namespace
{
// A file this large is no height map of a grass ground (a 32-bit bitmap of
// the largest accepted size is 64 MB).
const int MaxHeightMapFileSize = 128 * 1024 * 1024;

// trunc(size x f) as the row or column of a pixel; a negative or too large
// value (taken as unsigned) reads the last one.
UINT PixelIndex(UINT size, float f)
{
    // Example: size 256 and f 0.5 give 128; f 1.0 gives 256, which is limited to 255.
    const float position = static_cast<float>(size) * f;
    // Comparisons with NaN are false, so a NaN position also reads the last pixel; the upper bound
    // keeps the cast to UINT defined.
    if (!(position >= 0.0f && position < 4294967296.0f))
        return size - 1;
    return std::min(static_cast<UINT>(position), size - 1);
}
}  // namespace

GrassGenParams::GrassGenParams(const GrassGenParams& other)
{
    CopyFrom(other);
}

GrassGenParams& GrassGenParams::operator=(const GrassGenParams& other)
{
    // Without this check, ReleaseHeightMap could free the texture before CopyFrom adds its
    // reference to that same texture.
    if (this != &other)
    {
        ReleaseHeightMap();
        CopyFrom(other);
    }
    return *this;
}

GrassGenParams::~GrassGenParams()
{
    ReleaseHeightMap();
}

void GrassGenParams::CopyFrom(const GrassGenParams& other)
{
    m_pSample = other.m_pSample;
    m_pSurfaceObject = other.m_pSurfaceObject;
    m_pSurface = other.m_pSurface;
    m_nHeightCells = other.m_nHeightCells;
    m_nWidthCells = other.m_nWidthCells;
    m_fGrassPerCell = other.m_fGrassPerCell;
    m_nHeightSubAreas = other.m_nHeightSubAreas;
    m_nWidthSubAreas = other.m_nWidthSubAreas;
    m_nMinHeight = other.m_nMinHeight;
    m_fTotalScale = other.m_fTotalScale;
    m_fMaxScaleDelta = other.m_fMaxScaleDelta;
    m_HeightMapName = other.m_HeightMapName;
    // The texture is shared, not duplicated: this AddRef balances the Release each holder makes in
    // ReleaseHeightMap. No lock fields are copied.
    m_pHeightMap = other.m_pHeightMap;
    if (m_pHeightMap)
        m_pHeightMap->AddRef();
}

void GrassGenParams::Clamp()
{
    m_nWidthSubAreas = std::max(m_nWidthSubAreas, 1);
    m_nHeightSubAreas = std::max(m_nHeightSubAreas, 1);
    // Example: -5 becomes 0 and 300 becomes 255.
    m_nMinHeight = std::min(std::max(m_nMinHeight, 0), 255);
    // Written so that a value that is not a number takes the lower bound.
    if (!(m_fTotalScale >= 0.0f))
        m_fTotalScale = 0.0f;
    if (!(m_fMaxScaleDelta >= 0.0f))
        m_fMaxScaleDelta = 0.0f;
    m_fMaxScaleDelta = std::min(m_fMaxScaleDelta, 1.0f);
}

// Checks run in order and only the first failure is logged. The map loads only after the sample,
// surface and cell checks pass, and it stays loaded even if a later check fails. A negative
// m_nMinHeight cast to uint32_t, such as -1 giving 4294967295, fails the range check.
bool GrassGenParams::Validate()
{
    const char* failure = nullptr;
    // Each check is written as "not greater than", so that a value that is
    // not a number fails it.
    if (!m_pSample)
        failure = "Error while generating grass. Grass instance is NULL.\n";
    else if (!m_pSurfaceObject)
        failure = "Error while generating grass. Grass surface is NULL.\n";
    else if (!(m_nHeightCells > 0))
        failure = "Error while generating grass. Surface height cells must be > 0. \n";
    else if (!(m_nWidthCells > 0))
        failure = "Error while generating grass. Surface width cells must be > 0. \n";
    else if (!(m_fGrassPerCell > 0.0f))
        failure = "Error while generating grass. Grasses per cell must be > 0. \n";
    else if (!m_pHeightMap && !LoadHeightMap())
        failure = "Error while generating grass. Failed to load height map. \n";
    else if (!(m_nWidthSubAreas > 0))
        failure = "Error while generating grass. Width sub areas must be greater than 0. \n";
    else if (!(m_nHeightSubAreas > 0))
        failure = "Error while generating grass. Height sub areas must be greater than 0. \n";
    else if (static_cast<uint32_t>(m_nMinHeight) > 255u)
        failure = "Error while generating grass. Grass min height must be in range [0..255].\n";
    if (!failure)
        return true;
    CLog::Printf(&g_Log, "%s", failure);
    return false;
}

bool GrassGenParams::LoadHeightMap()
{
    Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(m_HeightMapName.c_str());
    if (!pFile)
    {
        CLog::Printf(&g_Log, "Error while generating grass. Failed to open file for height map \"%s\"\n",
                     m_HeightMapName.c_str());
        return false;
    }
    // The file's bytes and one zero byte, all handed to the decoder.
    const int size = pFile->GetSize();
    std::vector<BYTE> bytes;
    bool read = size >= 0 && size <= MaxHeightMapFileSize;
    if (read)
    {
        bytes.assign(static_cast<size_t>(size) + 1, 0);
        // A 1000-byte file gives 1001 bytes. An empty file skips Read and keeps just the zero
        // byte, and a Read result other than 1 fails.
        read = size == 0 || pFile->Read(bytes.data(), size) == 1;
    }
    pStorage->CloseFile(pFile);
    IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice();
    if (!read || !pDevice)
        return false;

    // The size an image claims decides before anything is decoded: read
    // from its header where it has one of the common kinds, else from D3DX.
    const UINT length = static_cast<UINT>(bytes.size());
    uint32_t width = 0, height = 0;
    const EImageSize claim = ReadImageSize(bytes.data(), bytes.size() - 1, &width, &height);
    if (claim == EImageSize::Unknown)
    {
        D3DXIMAGE_INFO info;
        if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), length, &info)))
            return false;
        width = info.Width;
        height = info.Height;
    }
    if (claim == EImageSize::Malformed || width == 0 || height == 0 || width > MaxHeightMapSize ||
        height > MaxHeightMapSize)
        return false;
    IDirect3DTexture9* pTexture = nullptr;
    // The result is one level in A8R8G8B8 format, placed in system memory so the CPU can lock and
    // read it.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), length, D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                   D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
                                                   &pTexture)) ||
        !pTexture)
        return false;
    // The old map is released only after the new texture exists, so a failed load keeps the
    // previous map.
    ReleaseHeightMap();
    m_pHeightMap = pTexture;
    return true;
}

bool GrassGenParams::LockHeightMap()
{
    // A repeated lock does nothing; a single UnlockHeightMap undoes it.
    if (m_bLocked)
        return true;
    if (!m_pHeightMap || FAILED(m_pHeightMap->GetSurfaceLevel(0, &m_pLevel)) || !m_pLevel)
    {
        m_pLevel = nullptr;
        return false;
    }
    D3DLOCKED_RECT locked;
    // A zero-sized level is refused, so PixelIndex never receives size 0, where size - 1 would
    // wrap.
    if (FAILED(m_pLevel->GetDesc(&m_LevelDesc)) || m_LevelDesc.Width == 0 || m_LevelDesc.Height == 0 ||
        FAILED(m_pLevel->LockRect(&locked, nullptr, 0)))
    {
        m_pLevel->Release();
        m_pLevel = nullptr;
        return false;
    }
    m_nPitch = locked.Pitch;
    m_pBits = static_cast<const BYTE*>(locked.pBits);
    m_bLocked = true;
    return true;
}

// Works with or without a lock: it unlocks only when locked and releases any level held.
void GrassGenParams::UnlockHeightMap()
{
    if (m_bLocked)
        m_pLevel->UnlockRect();
    if (m_pLevel)
        m_pLevel->Release();
    m_pLevel = nullptr;
    m_pBits = nullptr;
    m_nPitch = 0;
    m_bLocked = false;
}

void GrassGenParams::ReleaseHeightMap()
{
    // Unlocking first releases the level before the texture it came from.
    UnlockHeightMap();
    if (m_pHeightMap)
        m_pHeightMap->Release();
    m_pHeightMap = nullptr;
}

float GrassGenParams::SampleHeightMap(float u, float v) const
{
    // Without a lock, every sample reads 1.0.
    if (!m_bLocked)
        return 1.0f;
    const UINT column = PixelIndex(m_LevelDesc.Width, u);
    const UINT row = PixelIndex(m_LevelDesc.Height, v);
    D3DXCOLOR color(0.0f, 0.0f, 0.0f, 0.0f);
    // Rows lie m_nPitch bytes apart, which may exceed the width times the pixel size.
    // ReadPixelColor decodes the column by the level's format, and only red is returned.
    ReadPixelColor(m_pBits + static_cast<size_t>(row) * static_cast<size_t>(m_nPitch), m_LevelDesc.Format, column,
                   &color);
    return color.r;
}
