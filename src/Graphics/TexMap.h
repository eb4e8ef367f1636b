// The texture maps of a material: each map is filled from one pack
// `TextureMap` message, holds the Direct3D textures it names (in the scene's
// texture cache), and gives the material, before every pass, its current
// texture, texture-coordinate index, address modes and texture transform.
// A map with several textures can play them as frames; a map can scroll,
// rotate and scale its coordinates over time.
//
// Loading: a texture is looked up in the scene's cache by (prefix + name,
// kind); on a miss its bytes come from the pack's image table or else the
// main storage, and the map's own `Load` creates it in a format chosen by the
// file's extension and the adapter, cut by whole mip levels when the size
// modifier made it smaller (TexMapLoading.cpp). Environment maps build a cube
// from one DDS file or six face images and share finished cubes by name.
//
// Process-wide values, window thread only: the size modifier, the four
// mip-level settings, the environment cube cache and the format checker's
// Direct3D object. `Map::ReleaseProcessResources` lets go of the Direct3D
// objects among them; call it before the device goes.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Utils/Timer.h"

class Scene;
namespace ScenePack
{
class TextureMap;
class TextureImage;
}  // namespace ScenePack

// The kinds of maps: the numbering the packs, the materials and the scene's
// texture cache share.
enum MapKind
{
    MAP_DIFFUSE = 0,
    MAP_DIFFUSE2 = 1,
    MAP_DIFFUSE3 = 2,
    MAP_BUMP = 3,
    MAP_ENVIRONMENT = 4,
    MAP_ALPHA = 5,
    MAP_LIGHT = 6,
    MAP_DIFFUSEALPHA = 7,
    MAP_ENVALPHA = 8,
    MAP_PROJECTION = 9,
    MAP_SPECULAR = 10,
    MAP_UNKNOWN = 11
};

// The kind a pack's `typeName` stands for ("Diffuse" 0 ... "Specular" 10);
// any other name is MAP_UNKNOWN.
MapKind GetMapKindFromName(const std::string& typeName);

// Rates of a texture transform animation.
struct TextureTransformAnimation
{
    float fRotationSpeed = 0.0f;   // radians per second
    float fRotationCenterU = 0.0f;
    float fRotationCenterV = 0.0f;
    float fScrollSpeedU = 0.0f;    // texture units per second
    float fScrollSpeedV = 0.0f;
    float fScaleU = 1.0f;
    float fScaleV = 1.0f;
};

// A parameter block that maps keep and copy for their users; the map itself
// never reads it.
struct MapExtraParameters
{
    float fValues[4];
    float fFirst[3];
    float fSecond[3];
    DWORD dwWord;
};

// What a map hands to `Map::Load` for each texture.
struct TextureLoadInfo
{
    unsigned uWidth = 0;
    unsigned uHeight = 0;
    std::string strName;   // as the message names it, without prefix
    int nCount = 1;        // textures of the map
    int nIndex = 0;        // this texture's place among them
    int nSkipLevels = 0;   // top mip levels to cut from a DDS image
};

// The pack's images by name, as scene loading builds them.
typedef std::map<std::string, const ScenePack::TextureImage*> TextureImageTable;

// The number of mip levels created per kind of map; each starts at 1.
struct MipLevelSettings
{
    int nDiffuse = 1;       // also projection maps
    int nLight = 1;
    int nDiffuseAlpha = 1;
    int nAlpha = 1;
};

// Bits per pixel and, for alpha, red, green and blue, a mask and a shift,
// of the uncompressed formats whose alpha can be made from brightness; 0
// bits for any other format.
struct TexturePixelLayout
{
    unsigned uBits;
    DWORD dwAlphaMask, dwAlphaShift;
    DWORD dwRedMask, dwRedShift;
    DWORD dwGreenMask, dwGreenShift;
    DWORD dwBlueMask, dwBlueShift;
};
TexturePixelLayout GetTexturePixelLayout(D3DFORMAT format);

// The formats a chooser tries, in order, for a 16-bit display (R5G6B5) or any
// other; the first supported one wins.
enum ETextureFormatChoice
{
    FORMAT_CHOICE_ALPHA,
    FORMAT_CHOICE_DIFFUSE_ALPHA,
    FORMAT_CHOICE_OPAQUE,
    FORMAT_CHOICE_LIGHT
};
struct TTextureFormatTry
{
    D3DFORMAT format;
    bool bRefresh;   // the format checker takes the display mode again first
};
std::vector<TTextureFormatTry> GetTextureFormatTries(ETextureFormatChoice choice, bool b16BitDisplay);

// Cuts the top `levels` mip levels out of a DXT-compressed DDS image. True
// with the smaller image in *pTrimmed; false when the bytes are to be used
// unchanged: not a DXT DDS, nothing to cut, or (one log line naming the
// texture) a header or levels that do not lie inside the bytes.
bool TrimDdsMipLevels(const void* pData, size_t size, unsigned levels, const char* name,
                      std::vector<BYTE>* pTrimmed);

// Whole top mip levels a reduction of the stored width to the modified one
// drops: log2 of the integer quotient, truncated (0 when nothing is reduced,
// when either width is 0 or the modifier enlarged).
int GetSkipLevels(unsigned storedWidth, unsigned modifiedWidth);

// 32-bit FNV-1a over the bytes of the text.
uint32_t HashFnv1a(const std::string& text);

// Finished environment cubes by map name (the key of the map's first
// texture), shared by every environment map of that name. Each entry holds a
// reference on its cube until `Clear`, so a cube handed out is never one that
// was released with the maps that made it.
class EnvironmentMapCache
{
public:
    EnvironmentMapCache();
    ~EnvironmentMapCache();
    EnvironmentMapCache(const EnvironmentMapCache&) = delete;
    EnvironmentMapCache& operator=(const EnvironmentMapCache&) = delete;

    // The cube of the name; null when there is none (or its creation failed).
    IDirect3DCubeTexture9* Find(const std::string& name) const;
    // Records the cube (null records a failed one) in place of any earlier.
    void Set(const std::string& name, IDirect3DCubeTexture9* pCube);
    // Releases every cube and forgets the names.
    void Clear();

    // The process-wide cache.
    static EnvironmentMapCache& Instance();

private:
    struct CHash
    {
        size_t operator()(const std::string& text) const { return HashFnv1a(text); }
    };
    std::unordered_map<std::string, IDirect3DCubeTexture9*, CHash> m_Cubes;
};

// ---------------------------------------------------------------------------
// The maps

class DiffuseMap;

class Map
{
public:
    // Changes the size in which a texture is created; one process-wide
    // instance, null unless the application sets one.
    class CTextureSizeModifier
    {
    public:
        virtual void modify(const char* textureName, unsigned* pWidth, unsigned* pHeight) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    // The seven values of the transform as last computed.
    struct TransformState
    {
        float fAngle = 0.0f;
        float fCenterU = 0.0f, fCenterV = 0.0f;
        float fOffsetU = 0.0f, fOffsetV = 0.0f;
        float fScaleU = 1.0f, fScaleV = 1.0f;
    };

    Map();
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;

    // ---- Virtual operations, in slot order ----------------------------------

    // Recomputes the transform matrix from the transform animation; nothing
    // without textures or a running animation. Once per frame.
    virtual void UpdateTransform();
    // Creates the texture of one file's bytes; null on failure (logged).
    virtual IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                                    const TextureLoadInfo& info) = 0;
    virtual int GetKind() const = 0;
    // The frame to show: the fixed frame when set, else the animated frame
    // modulo the number of textures (0 without animation or textures).
    virtual int GetCurrentTextureIndex();
    // Restarts the frame animation at this rate (0: none).
    virtual void SetFrameRate(float framesPerSecond);
    // The frame animation starts this many seconds later.
    virtual void SetFrameTimeOffset(float seconds);
    virtual void StartTransformAnimation(const TextureTransformAnimation& animation, float startTime);
    virtual TextureTransformAnimation GetTransformAnimation() const;
    virtual void SetExtraParameters(const MapExtraParameters& parameters);
    virtual void AddTexture(IDirect3DBaseTexture9* pTexture);
    // The D3DTSS_TEXCOORDINDEX value.
    virtual DWORD GetTexCoordIndex() const;
    virtual ~Map() = default;
    // D3DTTFF_COUNT2 while the map has textures and a transform animation
    // runs, else D3DTTFF_DISABLE.
    virtual DWORD GetTextureTransformFlags() const;
    // Null when the current index is not one of the textures.
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // ---- Loading ------------------------------------------------------------

    // Fills the map from one pack message: name, address modes, channel, and
    // each named texture found in the scene's cache or loaded into it. The
    // prefix goes before every texture name in the cache key and the name.
    // Failures are logged and leave textures out: names longer than any file
    // name and empty images one line each; a declared size that is negative
    // or beyond the device's largest texture one line, and the images' own
    // sizes serve.
    void LoadFromScenePack(const ScenePack::TextureMap& message, const TextureImageTable& images, Scene& scene,
                           const std::string& prefix);
    // Copies the colour of each of the diffuse map's textures into this map's
    // texture of the same place, keeping this map's alpha; a mismatch is
    // logged and both stay in use.
    void CombineDiffuseAlpha(const DiffuseMap& diffuse);
    // True when the material must bind the map again: always while it plays
    // frames, else once after each change.
    bool ConsumeChanged();

    // ---- Plain accessors ----------------------------------------------------

    const std::string& GetName() const { return m_strName; }
    DWORD GetAddressU() const { return m_dwAddressU; }
    DWORD GetAddressV() const { return m_dwAddressV; }
    void SetAddress(DWORD addressU, DWORD addressV);
    WORD GetAddressModes() const { return m_wAddressModes; }
    WORD GetTexCoordChannel() const { return m_wTexCoordChannel; }
    // A new channel; the material binds the map again.
    void SetTexCoordChannel(WORD channel)
    {
        m_wTexCoordChannel = channel;
        m_bChanged = true;
    }
    const D3DXMATRIX& GetTransformMatrix() const { return m_mTransform; }
    const TransformState& GetCurrentTransform() const { return m_CurrentTransform; }
    void SetOffset(float u, float v);
    void SetTiling(float u, float v);
    void SetFixedFrame(int frame);
    void ClearTextures();
    const std::vector<IDirect3DBaseTexture9*>& GetTextures() const { return m_Textures; }
    const MapExtraParameters& GetExtraParameters() const { return m_ExtraParameters; }
    bool HasExtraParameters() const { return m_bExtraParameters; }
    bool IsTransformAnimated() const { return m_bTransformAnimated; }
    // The last texture LoadFromScenePack handled was not found in the cache.
    bool WasLoadedLast() const { return m_bLoadedLast; }

    // ---- Process-wide settings ----------------------------------------------

    static void SetTextureSizeModifier(CTextureSizeModifier* pModifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    static MipLevelSettings& GetMipLevelSettings();
    // The D3DX filter textures are created with.
    static const DWORD TextureFilter = D3DX_FILTER_TRIANGLE;

    // ---- Texture creation (TexMapLoading.cpp) -------------------------------

    // Creates a managed texture from file bytes, trimmed first when the info
    // asks to skip levels; a failure at 2048 or more on a side is tried once
    // more at half size. Counts what it creates.
    static IDirect3DTexture9* LoadTextureFromMemory(const void* pData, UINT size, const TextureLoadInfo& info,
                                                    UINT mipLevels, D3DFORMAT format);
    // Whether adapter 0 can hold textures of the format in its display mode
    // (the mode and Direct3D object kept from the first call, taken again
    // with bRefresh).
    static bool IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format, bool bRefresh);
    static D3DFORMAT ChooseAlphaFormat(IDirect3DDevice9* pDevice);
    static D3DFORMAT ChooseDiffuseAlphaFormat(IDirect3DDevice9* pDevice);
    static D3DFORMAT ChooseOpaqueFormat(IDirect3DDevice9* pDevice);
    static D3DFORMAT ChooseLightFormat(IDirect3DDevice9* pDevice);
    // Rewrites the alpha of every level from the pixels' brightness; in
    // threshold mode alpha is 0 below brightness 5 and full from 5 on.
    static void SetAlphaFromBrightness(IDirect3DTexture9* pTexture, bool bThreshold);

    // Releases the environment cubes the cache holds and the format
    // checker's Direct3D object.
    static void ReleaseProcessResources();

protected:
    std::string m_strName;
    WORD m_wTexCoordChannel = 0;
    std::vector<IDirect3DBaseTexture9*> m_Textures;   // not owned: the scene's cache holds them
    CLocalTimer m_FrameTimer;
    float m_fFrameRate = 0.0f;
    WORD m_wAddressModes = 0;
    DWORD m_dwAddressU = D3DTADDRESS_WRAP;
    DWORD m_dwAddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_TransformTimer;
    bool m_bTransformAnimated = false;
    bool m_bExtraParameters = false;
    TextureTransformAnimation m_TransformAnimation;
    MapExtraParameters m_ExtraParameters;
    TransformState m_CurrentTransform;
    float m_fOffsetU = 0.0f, m_fOffsetV = 0.0f;
    float m_fTilingU = 1.0f, m_fTilingV = 1.0f;
    D3DXMATRIX m_mTransform;
    bool m_bLoadedLast = false;
    bool m_bChanged = false;
    float m_fFramePhase = 0.0f;
    int m_nFixedFrame = -1;
};

class DiffuseMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                            const TextureLoadInfo& info) override;
    int GetKind() const override { return MAP_DIFFUSE; }
    virtual void SetFactorAlpha(BYTE alpha) { m_byFactorAlpha = alpha; }
    virtual BYTE GetFactorAlpha() const { return m_byFactorAlpha; }

private:
    BYTE m_byFactorAlpha = 255;
};

class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                            const TextureLoadInfo& info) override;
    int GetKind() const override { return MAP_DIFFUSEALPHA; }
    // Without a diffuse map a plain load; with one, loads under the diffuse
    // map's name as prefix and combines the two unless the combined textures
    // came ready from the cache.
    void LoadWithDiffuse(const ScenePack::TextureMap& message, const TextureImageTable& images, Scene& scene,
                         const DiffuseMap* pDiffuse);
};

class ProjectionMap : public DiffuseMap
{
public:
    int GetKind() const override { return MAP_PROJECTION; }
    void SetExtent(float width, float height)
    {
        m_fExtentWidth = width;
        m_fExtentHeight = height;
    }
    float GetExtentWidth() const { return m_fExtentWidth; }
    float GetExtentHeight() const { return m_fExtentHeight; }

private:
    float m_fExtentWidth = 1024.0f;
    float m_fExtentHeight = 768.0f;
};

class AlphaMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                            const TextureLoadInfo& info) override;
    int GetKind() const override { return m_nKind; }
    void SetKind(int kind) { m_nKind = kind; }

private:
    int m_nKind = MAP_ALPHA;
};

class LightMap : public Map
{
public:
    IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                            const TextureLoadInfo& info) override;
    int GetKind() const override { return MAP_LIGHT; }
};

// Reflections through a cube texture (one DDS cube file, or six face images in
// the order +X, -X, +Y, -Y, +Z, -Z, after an extra 2D texture when the map
// names more than six), or through the sphere-map transform without one.
class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    // After the base transform: with a cube and a current camera (the one the
    // scene published last), camera-space reflection vectors turned to the
    // cube's axes; without a cube, the sphere-map matrix.
    void UpdateTransform() override;
    IDirect3DTexture9* Load(IDirect3DDevice9* pDevice, const void* pData, UINT size,
                            const TextureLoadInfo& info) override;
    int GetKind() const override { return MAP_ENVIRONMENT; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTextureTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    // Takes a reference on the cube and marks it complete.
    void SetCubeTexture(IDirect3DCubeTexture9* pCube);
    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
    bool IsCubeComplete() const { return m_bCubeComplete; }

private:
    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
    bool m_bCubeComplete = false;
};
