/*
 * Helpers for texture-map tests that build, load and inspect image data through a real Direct3D 9
 * device. Scene packs are parsed once from main storage and cached for the process. Their images
 * can be looked up by name or fetched as raw bytes. Test images are painted pixel by pixel into a
 * system-memory A8R8G8B8 surface and encoded with D3DX. ReadLevel, DecodeImage and
 * DrawTextureWindow turn a texture level, encoded bytes or a rendered quad back into pixels for
 * comparison. SetUp and TearDown reset Map's size modifier and mip settings around each test so
 * one test's settings do not carry into the next.
 */
#include "TexMapTestSupport.h"

#include <map>

#include "Graphics/ResourceManager.h"
#include "MapForType.h"
#include "Utils/MetaStorage.h"

void CImageSet::Add(const std::string& name, const std::string& bytes)
{
    m_Images.emplace_back();
    m_Images.back().set_name(name);
    m_Images.back().set_data(bytes);
    // The table stores the address of the element just appended, so an entry is usable only while
    // that element keeps its address; adding the same name twice repoints the entry to the newer
    // image.
    m_Table[name] = &m_Images.back();
}

// Takes one snapshot of four counters in field order: total, loaded and created texture memory
// from the state manager, then the resource manager's texture memory.
TTextureMemory TTextureMemory::Now()
{
    const CStateManager* p = CStateManager::Instance();
    return {p->GetTotalMemory(), p->GetLoadedTextureMemory(), p->GetCreatedTextureMemory(),
            CResourceManager::GetInstance()->GetTextureMemory()};
}

// A null texture yields an all-zero description. Only plain and cube textures read format and size
// from level 0; any other type keeps its type and level count but zero format, width and height,
// because desc stays zeroed.
TTextureDesc Describe(IDirect3DBaseTexture9* pTexture)
{
    TTextureDesc result = {};
    if (!pTexture)
        return result;
    result.type = pTexture->GetType();
    result.levels = pTexture->GetLevelCount();
    D3DSURFACE_DESC desc = {};
    if (result.type == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(pTexture)->GetLevelDesc(0, &desc);
    else if (result.type == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(pTexture)->GetLevelDesc(0, &desc);
    result.format = desc.Format;
    result.width = desc.Width;
    result.height = desc.Height;
    return result;
}

void CTexMapTest::SetUp()
{
    CGraphicsTest::SetUp();
    Map::SetTextureSizeModifier(nullptr);
    Map::GetMipLevelSettings() = MipLevelSettings();
}

void CTexMapTest::TearDown()
{
    // Defaults are restored again after the test, before the base teardown, so a test that changed
    // them leaves nothing behind.
    Map::SetTextureSizeModifier(nullptr);
    Map::GetMipLevelSettings() = MipLevelSettings();
    CGraphicsTest::TearDown();
}

void CTexMapTest::TearDownTestSuite()
{
    // Runs once after all tests of the suite rather than per test.
    Map::ReleaseProcessResources();
}

const ScenePack::Scene& CTexMapTest::Pack(const char* name)
{
    // The cache keyed by file name lives for the process, so each pack is opened and parsed at
    // most once. If loading fails, the empty or partly parsed scene stays cached, and later calls
    // return it without retrying or reporting again.
    static std::map<std::string, std::unique_ptr<ScenePack::Scene>> s_Packs;
    std::unique_ptr<ScenePack::Scene>& pPack = s_Packs[name];
    if (!pPack)
    {
        pPack.reset(new ScenePack::Scene);
        Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
        Storage::IStorageFile* pFile = pStorage->OpenFile(name);
        EXPECT_NE(pFile, nullptr) << name;
        if (pFile)
        {
            const int size = pFile->GetSize();
            const void* pData = pFile->GetData(size);
            // A null data pointer or a parse failure is a non-fatal test failure; the file is
            // closed either way.
            EXPECT_TRUE(pData && pPack->ParseFromArray(pData, size)) << name;
            pStorage->CloseFile(pFile);
        }
    }
    return *pPack;
}

TextureImageTable CTexMapTest::ImagesOf(const ScenePack::Scene& pack)
{
    TextureImageTable table;
    // Pointers refer into pack, so the table is valid only as long as pack is; with duplicate
    // names the last image wins.
    for (const ScenePack::TextureImage& image : pack.textureimage())
        table[image.name()] = &image;
    return table;
}

std::string CTexMapTest::PackImage(const char* pack, const char* image)
{
    // A linear search returns a copy of the first matching image's bytes; a miss records a
    // non-fatal failure and returns an empty string.
    for (const ScenePack::TextureImage& candidate : Pack(pack).textureimage())
        if (candidate.name() == image)
            return candidate.data();
    ADD_FAILURE() << image << " is not in " << pack;
    return std::string();
}

ScenePack::TextureMap CTexMapTest::Message(const char* typeName, const std::vector<std::string>& textures, int width,
                                           int height, int addressModes)
{
    ScenePack::TextureMap message;
    message.set_typename_(typeName);
    message.set_addressmodes(addressModes);
    message.set_texcoordchannel(0);
    message.set_width(width);
    message.set_height(height);
    for (const std::string& texture : textures)
        message.add_texture(texture);
    return message;
}

std::unique_ptr<Map> CTexMapTest::MakeMap(const std::string& typeName)
{
    return MakeMapForType(typeName);
}

std::string CTexMapTest::MakeImage(D3DXIMAGE_FILEFORMAT fileFormat, UINT width, UINT height,
                                   const std::function<D3DCOLOR(UINT x, UINT y)>& color)
{
    IDirect3DSurface9* pSurface = nullptr;
    // Surface creation failure returns empty bytes. If locking fails, the surface is still
    // encoded, just without the painted colors.
    if (FAILED(m_pRealDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &pSurface, nullptr)))
        return std::string();
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, 0)))
    {
        for (UINT y = 0; y < height; ++y)
        {
            // Rows are stepped by Pitch, which can be larger than width * 4 bytes.
            DWORD* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < width; ++x)
                pRow[x] = color(x, y);
        }
        pSurface->UnlockRect();
    }
    ID3DXBuffer* pBuffer = nullptr;
    std::string bytes;
    // An encoding failure returns an empty string; pBuffer is released only on success, the only
    // case where it is set.
    if (SUCCEEDED(D3DXSaveSurfaceToFileInMemory(&pBuffer, fileFormat, pSurface, nullptr, nullptr)))
    {
        bytes.assign(static_cast<const char*>(pBuffer->GetBufferPointer()), pBuffer->GetBufferSize());
        pBuffer->Release();
    }
    pSurface->Release();
    return bytes;
}

// The level is converted without filtering into a system-memory A8R8G8B8 copy of the level's own
// size, so any source format reads back as 32-bit pixels. Returns false for a null texture, a bad
// level or any failed step, and releases each surface it obtained.
bool CTexMapTest::ReadLevel(IDirect3DTexture9* pTexture, UINT level, CD3DTestDevice::TPixels* pPixels)
{
    D3DSURFACE_DESC desc;
    if (!pTexture || FAILED(pTexture->GetLevelDesc(level, &desc)))
        return false;
    IDirect3DSurface9* pLevel = nullptr;
    IDirect3DSurface9* pCopy = nullptr;
    bool bRead = false;
    if (SUCCEEDED(pTexture->GetSurfaceLevel(level, &pLevel)) &&
        SUCCEEDED(m_pRealDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, &pCopy, nullptr)) &&
        SUCCEEDED(D3DXLoadSurfaceFromSurface(pCopy, nullptr, nullptr, pLevel, nullptr, nullptr, D3DX_FILTER_NONE, 0)))
        bRead = CD3DTestDevice::ReadSurface(m_pRealDevice, pCopy, pPixels);
    if (pCopy)
        pCopy->Release();
    if (pLevel)
        pLevel->Release();
    return bRead;
}

bool CTexMapTest::DecodeImage(const std::string& bytes, CD3DTestDevice::TPixels* pPixels)
{
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info)))
        return false;
    IDirect3DSurface9* pSurface = nullptr;
    bool bRead = false;
    // The surface takes the size reported by the image info, so loading needs no scaling and
    // D3DX_FILTER_NONE leaves pixels unchanged.
    if (SUCCEEDED(m_pRealDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, &pSurface, nullptr)) &&
        SUCCEEDED(D3DXLoadSurfaceFromFileInMemory(pSurface, nullptr, nullptr, bytes.data(),
                                                  static_cast<UINT>(bytes.size()), nullptr, D3DX_FILTER_NONE, 0,
                                                  nullptr)))
        bRead = CD3DTestDevice::ReadSurface(m_pRealDevice, pSurface, pPixels);
    if (pSurface)
        pSurface->Release();
    return bRead;
}

bool CTexMapTest::DrawTextureWindow(IDirect3DBaseTexture9* pTexture, UINT textureWidth, UINT textureHeight, UINT x0,
                                    UINT y0, UINT w, UINT h, CD3DTestDevice::TPixels* pTarget)
{
    struct TVertex
    {
        float x, y, z, rhw, u, v;
    };
    // Texture coordinates select the window from x0 to x0 + w and from y0 to y0 + h; for a texture
    // 64 wide, x0 = 16 and w = 32 give u from 0.25 to 0.75.
    const float u0 = static_cast<float>(x0) / textureWidth, v0 = static_cast<float>(y0) / textureHeight;
    const float u1 = static_cast<float>(x0 + w) / textureWidth, v1 = static_cast<float>(y0 + h) / textureHeight;
    // Positions are shifted by -0.5 so Direct3D 9 pixel centers fall on texel centers, mapping
    // each window texel to one target pixel from the top-left. The strip order is top-left,
    // top-right, bottom-left, bottom-right.
    const float left = -0.5f, top = -0.5f, right = w - 0.5f, bottom = h - 0.5f;
    const TVertex quad[4] = {{left, top, 0.5f, 1.0f, u0, v0},
                             {right, top, 0.5f, 1.0f, u1, v0},
                             {left, bottom, 0.5f, 1.0f, u0, v1},
                             {right, bottom, 0.5f, 1.0f, u1, v1}};
    IDirect3DDevice9* d = m_pRealDevice;
    // The clear color is opaque black, so target pixels outside the w by h quad read as
    // 0xFF000000.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // Lighting, depth, culling and blending are off, and color comes straight from the texture
    // with point sampling and no mip filtering, so output pixels equal texels of the base level.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTexture(0, pTexture);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TVertex));
    // Unbinding before EndScene leaves the device holding no reference to pTexture after the call.
    d->SetTexture(0, nullptr);
    d->EndScene();
    // This reads the whole render target; the drawn window occupies its top-left w by h pixels.
    return CD3DTestDevice::ReadRenderTarget(d, pTarget);
}
