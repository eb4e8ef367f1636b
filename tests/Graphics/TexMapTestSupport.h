// The fixture of the texture-map tests on the real device: the render-state
// cache on the counting proxy (CGraphicsTest), the texture maps' process-wide
// settings back at their start values around every test, the packs' images,
// images made on the spot, and the memory counters.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/TexMap.h"
#include "GraphicsTest.h"
#include "Scene/Scene.pb.h"

// Images by name, as a pack's image table holds them.
class CImageSet
{
public:
    void Add(const std::string& name, const std::string& bytes);
    const TextureImageTable& GetTable() const { return m_Table; }

private:
    std::list<ScenePack::TextureImage> m_Images;
    TextureImageTable m_Table;
};

// Divides both sides of every texture by a fixed factor.
class CDividingModifier : public Map::CTextureSizeModifier
{
public:
    explicit CDividingModifier(unsigned divisor) : m_Divisor(divisor) {}
    void modify(const char* textureName, unsigned* pWidth, unsigned* pHeight) override
    {
        m_Names.push_back(textureName);
        *pWidth /= m_Divisor;
        *pHeight /= m_Divisor;
    }
    std::vector<std::string> m_Names;

private:
    unsigned m_Divisor;
};

// The counters a texture creation feeds.
struct TTextureMemory
{
    unsigned total, loaded, created, resources;
    static TTextureMemory Now();
};

struct TTextureDesc
{
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    UINT width, height, levels;
};
TTextureDesc Describe(IDirect3DBaseTexture9* pTexture);

class CTexMapTest : public CGraphicsTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The cube cache and the format checker let go before the device does.
    static void TearDownTestSuite();

    // A pack of the program, parsed once per test program.
    static const ScenePack::Scene& Pack(const char* name);
    static TextureImageTable ImagesOf(const ScenePack::Scene& pack);
    // The bytes of one image of a pack (a failure when it is not there).
    static std::string PackImage(const char* pack, const char* image);

    static ScenePack::TextureMap Message(const char* typeName, const std::vector<std::string>& textures,
                                         int width, int height, int addressModes = 0);
    // The map class a pack type name stands for.
    static std::unique_ptr<Map> MakeMap(const std::string& typeName);

    // An image file of the given size made from a colour function.
    std::string MakeImage(D3DXIMAGE_FILEFORMAT fileFormat, UINT width, UINT height,
                          const std::function<D3DCOLOR(UINT x, UINT y)>& color);
    // Level 0 of a texture (or of a decoded image file) as 32-bit A8R8G8B8 pixels.
    bool ReadLevel(IDirect3DTexture9* pTexture, UINT level, CD3DTestDevice::TPixels* pPixels);
    bool DecodeImage(const std::string& bytes, CD3DTestDevice::TPixels* pPixels);
    // Draws texels [x0, x0 + w) x [y0, y0 + h) of the texture one to one at
    // the target's top left with point sampling, and reads the target back.
    bool DrawTextureWindow(IDirect3DBaseTexture9* pTexture, UINT textureWidth, UINT textureHeight, UINT x0, UINT y0,
                           UINT w, UINT h, CD3DTestDevice::TPixels* pTarget);
};
