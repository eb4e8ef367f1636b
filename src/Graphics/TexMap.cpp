// The texture maps: members, frame animation, texture transform, and filling a
// map from a pack message through the scene's texture cache.
#include "Graphics/TexMap.h"

#include <cmath>
#include <cstring>

#include "Engine/Camera.h"
#include "Engine/Scene.h"
#include "Graphics/PixelFormat.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Random.h"
#include "Utils/TextLimits.h"

namespace
{
// Process-wide, and shared by every map's load. Null leaves the declared sizes untouched.
// Map::SetTextureSizeModifier sets it, and nothing here deletes it.
Map::CTextureSizeModifier* g_pTextureSizeModifier = nullptr;

// Returns only 2D textures. Cube and volume textures give null, which CombineDiffuseAlpha treats
// as a pair it can't combine.
IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* pTexture)
{
    if (!pTexture || pTexture->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(pTexture);
}

// The file bytes of a texture: the pack's image of that name, else the main
// storage's file (kept open until the load is done).
class CTextureBytes
{
public:
    // A pack image of that name takes precedence over storage. If the pack has the name but the
    // image is empty, the failure is logged and storage is not tried; a null image entry falls
    // through to storage.
    CTextureBytes(const TextureImageTable& images, const std::string& name)
    {
        const auto image = images.find(name);
        if (image != images.end() && image->second)
        {
            m_pData = image->second->data().data();
            m_Size = image->second->data().size();
            if (m_Size == 0)
                CLog::Printf(&g_Log, "FAILED to load texture %s: the image is empty\n", name.c_str());
            return;
        }
        Storage::CMetaStorage* pStorage = Storage::GetMainStorage();
        m_pFile = pStorage->OpenFile(name.c_str());
        if (!m_pFile)
        {
            CLog::Printf(&g_Log, "FAILED to find and load texture: %s\n", name.c_str());
            return;
        }
        // A size of 0 or less never reads data, so m_Size stays 0 and the log says the file is
        // empty.
        const int size = m_pFile->GetSize();
        if (size > 0)
        {
            m_pData = m_pFile->GetData(size);
            // A null read leaves the size 0, so callers need only test GetSize.
            m_Size = m_pData ? static_cast<size_t>(size) : 0;
        }
        if (m_Size == 0)
            CLog::Printf(&g_Log, "FAILED to load texture %s: %s\n", name.c_str(),
                         size > 0 ? "its file can't be read" : "the file is empty");
    }
    // Closes the storage file only if one was opened; pack images hold no file.
    ~CTextureBytes()
    {
        if (m_pFile)
            Storage::GetMainStorage()->CloseFile(m_pFile);
    }
    // Copying is deleted so the same file can't be closed twice.
    CTextureBytes(const CTextureBytes&) = delete;
    CTextureBytes& operator=(const CTextureBytes&) = delete;

    const void* GetData() const { return m_pData; }
    size_t GetSize() const { return m_Size; }

private:
    Storage::IStorageFile* m_pFile = nullptr;
    const void* m_pData = nullptr;
    size_t m_Size = 0;
};

// Camera-space reflection vectors to the cube's axes: a quarter turn about x
// and z mirrored, since the packs' world is Z-up.
const D3DXMATRIX& CubeAxesMatrix()
{
    // Built once, on first use. D3DX matrices act on row vectors, so the product applies the
    // rotation first and the z mirror second.
    static const D3DXMATRIX s_Matrix = [] {
        D3DXMATRIX rotation, scaling, product;
        D3DXMatrixRotationX(&rotation, -1.5707964f);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        D3DXMatrixMultiply(&product, &rotation, &scaling);
        return product;
    }();
    return s_Matrix;
}
}  // namespace

// A kind's value is its index in s_Names, and the loop reads up to MAP_UNKNOWN. The list therefore
// needs one name per kind, in enumeration order. Matching is exact and case-sensitive; an
// unmatched name gives MAP_UNKNOWN.
MapKind GetMapKindFromName(const std::string& typeName)
{
    static const char* const s_Names[] = {"Diffuse", "Diffuse2",     "Diffuse3", "Bump",       "Environment", "Alpha",
                                          "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int kind = 0; kind < MAP_UNKNOWN; ++kind)
        if (typeName == s_Names[kind])
            return static_cast<MapKind>(kind);
    return MAP_UNKNOWN;
}

// Returns the whole number of halvings between the two widths, computed as log2 of the integer
// quotient and truncated. 1024 over 256 gives quotient 4 and 2 levels; quotient 3 gives 1.58, so
// 1. A modified width of 0, or one larger than the stored width, gives 0.
int GetSkipLevels(unsigned storedWidth, unsigned modifiedWidth)
{
    if (modifiedWidth == 0)
        return 0;
    const unsigned quotient = storedWidth / modifiedWidth;
    if (quotient == 0)
        return 0;
    // In single precision on purpose: log10(2) x 3.321928 is just above 1
    // there, and just below it in double.
    const float levels = std::log10(static_cast<float>(quotient)) * 3.321928f;
    return static_cast<int>(levels);
}

// 32-bit FNV-1a over the string's bytes. Each byte is widened as unsigned, so characters above 127
// hash alike whatever the signedness of char.
uint32_t HashFnv1a(const std::string& text)
{
    uint32_t hash = 0x811c9dc5u;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// ---------------------------------------------------------------------------
// Environment cube cache

EnvironmentMapCache::EnvironmentMapCache() : m_Cubes(8)
{
    // The map starts with 8 buckets and rehashes once the entries outnumber the buckets.
    m_Cubes.max_load_factor(1.0f);
}

EnvironmentMapCache::~EnvironmentMapCache()
{
    Clear();
}

// Returns the cube without adding a reference. A caller that keeps it must take its own, as
// SetCubeTexture does.
IDirect3DCubeTexture9* EnvironmentMapCache::Find(const std::string& name) const
{
    const auto entry = m_Cubes.find(name);
    return entry == m_Cubes.end() ? nullptr : entry->second;
}

void EnvironmentMapCache::Set(const std::string& name, IDirect3DCubeTexture9* pCube)
{
    // operator[] inserts an empty entry for a new name, so setting null under an unknown name
    // leaves a null entry behind.
    IDirect3DCubeTexture9*& pEntry = m_Cubes[name];
    if (pEntry == pCube)
        return;
    // The new cube gains its reference before the old one is released.
    if (pCube)
        pCube->AddRef();
    if (pEntry)
        pEntry->Release();
    pEntry = pCube;
}

void EnvironmentMapCache::Clear()
{
    // Each non-null cube loses the reference the cache took in Set.
    for (auto& entry : m_Cubes)
        if (entry.second)
            entry.second->Release();
    m_Cubes.clear();
}

EnvironmentMapCache& EnvironmentMapCache::Instance()
{
    // Never destroyed: it would release its cubes after the device is gone.
    static EnvironmentMapCache* s_pCache = new EnvironmentMapCache;
    return *s_pCache;
}

// ---------------------------------------------------------------------------
// Map

Map::Map() : m_FrameTimer(1.0f, 0.0f, GetGlobalTimer()), m_TransformTimer(1.0f, 0.0f, GetGlobalTimer())
{
    // Zeroed first so fields outside the two arrays start at 0. The arrays then get random values,
    // RandomNext scaled by 1000 / 32767.
    memset(&m_ExtraParameters, 0, sizeof(m_ExtraParameters));
    for (int i = 0; i < 3; ++i)
    {
        m_ExtraParameters.fFirst[i] = static_cast<float>(RandomNext()) / 32767.0f * 1000.0f;
        m_ExtraParameters.fSecond[i] = static_cast<float>(RandomNext()) / 32767.0f * 1000.0f;
    }
    // Identity, so a map that is never animated leaves coordinates unchanged.
    D3DXMatrixIdentity(&m_mTransform);
}

void Map::UpdateTransform()
{
    // Without textures, or without a started animation, the matrix keeps its last value.
    if (m_Textures.empty() || !m_bTransformAnimated)
        return;
    const float t = static_cast<float>(m_TransformTimer.GetTime());
    const TextureTransformAnimation& a = m_TransformAnimation;
    // Rotation angle and scroll grow linearly with the timer; the centre and scale are constant.
    // At t = 2 with a rotation speed of 0.5 the angle is 1 radian.
    m_CurrentTransform.fAngle = t * a.fRotationSpeed;
    m_CurrentTransform.fCenterU = a.fRotationCenterU;
    m_CurrentTransform.fCenterV = a.fRotationCenterV;
    m_CurrentTransform.fOffsetU = t * a.fScrollSpeedU;
    m_CurrentTransform.fOffsetV = t * a.fScrollSpeedV;
    m_CurrentTransform.fScaleU = a.fScaleU;
    m_CurrentTransform.fScaleV = a.fScaleV;

    const TransformState& c = m_CurrentTransform;
    // The map's static tiling multiplies the animated scale, and its static offset adds to the
    // animated scroll.
    const D3DXVECTOR3 scaling(m_fTilingU * c.fScaleU, m_fTilingV * c.fScaleV, 0.0f);
    const D3DXVECTOR3 center(c.fCenterU, c.fCenterV, 0.0f);
    // Rotation about the z axis, written as a quaternion of the half angle.
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(c.fAngle / 2.0f), std::cos(c.fAngle / 2.0f));
    const D3DXVECTOR3 translation(m_fOffsetU + c.fOffsetU, m_fOffsetV + c.fOffsetV, 0.0f);
    // Scales about the origin (no scaling centre is given), rotates about (centerU, centerV), then
    // translates.
    D3DXMatrixTransformation(&m_mTransform, nullptr, nullptr, &scaling, &center, &rotation, &translation);
    // Two-component coordinates take their translation from the third row.
    m_mTransform(2, 0) = m_mTransform(3, 0);
    m_mTransform(2, 1) = m_mTransform(3, 1);
    m_bChanged = true;
}

int Map::GetCurrentTextureIndex()
{
    // A fixed frame wins even if it is past the last texture; GetCurrentTexture then returns null.
    if (m_nFixedFrame >= 0)
        return m_nFixedFrame;
    // A rate of zero, a negative rate or NaN shows frame 0.
    if (!(m_fFrameRate > 0.0f) || m_Textures.empty())
        return 0;
    // At 10 frames per second, time 2.35 and phase 0, the frame is trunc(23.5) = 23; with 5
    // textures the index is 23 % 5 = 3. At time -0.25 the frame is -2, which wraps to 4294967294,
    // giving 4294967294 % 5 = 4.
    const double frame = std::trunc(static_cast<double>(m_fFrameRate) * m_FrameTimer.GetTime() + m_fFramePhase);
    // A negative frame wraps as an unsigned 32-bit value, as the frame count
    // always did; through 64 bits, since a negative double to unsigned is
    // undefined.
    if (!(std::fabs(frame) < 9.2e18))
        return 0;
    const uint32_t wrapped = static_cast<uint32_t>(static_cast<int64_t>(frame));
    return static_cast<int>(wrapped % static_cast<uint32_t>(m_Textures.size()));
}

void Map::SetFrameRate(float framesPerSecond)
{
    // Changing the rate restarts the animation at frame 0.
    m_fFramePhase = 0.0f;
    m_FrameTimer.SetTime(0.0f);
    m_fFrameRate = framesPerSecond;
}

void Map::SetFrameTimeOffset(float seconds)
{
    // A positive offset starts the timer in the past-negative range. At 10 frames per second an
    // offset of 0.5 gives frame -5, which then wraps.
    m_FrameTimer.SetTime(-seconds);
}

void Map::StartTransformAnimation(const TextureTransformAnimation& animation, float startTime)
{
    m_bTransformAnimated = true;
    // Runs with the new settings from startTime. The matrix stays identity until the next
    // UpdateTransform.
    m_TransformTimer.SetTime(startTime);
    m_TransformAnimation = animation;
    m_CurrentTransform = TransformState();
    D3DXMatrixIdentity(&m_mTransform);
    m_bChanged = true;
}

TextureTransformAnimation Map::GetTransformAnimation() const
{
    return m_TransformAnimation;
}

void Map::SetExtraParameters(const MapExtraParameters& parameters)
{
    m_ExtraParameters = parameters;
    // The flag records that the parameters were supplied, as opposed to the random ones the
    // constructor made.
    m_bExtraParameters = true;
}

void Map::AddTexture(IDirect3DBaseTexture9* pTexture)
{
    // Takes no reference on the texture.
    m_Textures.push_back(pTexture);
    m_bChanged = true;
}

DWORD Map::GetTexCoordIndex() const
{
    return m_wTexCoordChannel;
}

DWORD Map::GetTextureTransformFlags() const
{
    // COUNT2 is reported under the same conditions in which UpdateTransform builds a matrix.
    return !m_Textures.empty() && m_bTransformAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int index = GetCurrentTextureIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_Textures.size())
        return nullptr;
    return m_Textures[index];
}

bool Map::ConsumeChanged()
{
    // An animated or fixed-frame map with textures reports a change on every call and leaves its
    // flag set, so its texture is applied each time. Any other map reports the flag once and
    // clears it.
    if ((m_fFrameRate > 0.0f || m_nFixedFrame >= 0) && !m_Textures.empty())
        return true;
    const bool bChanged = m_bChanged;
    m_bChanged = false;
    return bChanged;
}

void Map::SetAddress(DWORD addressU, DWORD addressV)
{
    m_dwAddressU = addressU;
    m_dwAddressV = addressV;
    m_bChanged = true;
}

void Map::SetOffset(float u, float v)
{
    m_fOffsetU = u;
    m_fOffsetV = v;
    m_bChanged = true;
}

void Map::SetTiling(float u, float v)
{
    m_fTilingU = u;
    m_fTilingV = v;
    m_bChanged = true;
}

void Map::SetFixedFrame(int frame)
{
    m_nFixedFrame = frame;
    m_bChanged = true;
}

void Map::ClearTextures()
{
    m_Textures.clear();
    m_bChanged = true;
}

void Map::SetTextureSizeModifier(CTextureSizeModifier* pModifier)
{
    // Stored for every map; ownership stays with the caller.
    g_pTextureSizeModifier = pModifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_pTextureSizeModifier;
}

MipLevelSettings& Map::GetMipLevelSettings()
{
    // One settings object, shared by every map.
    static MipLevelSettings s_Settings;
    return s_Settings;
}

// ---------------------------------------------------------------------------
// Filling a map from the pack

void Map::LoadFromScenePack(const ScenePack::TextureMap& message, const TextureImageTable& images, Scene& scene,
                            const std::string& prefix)
{
    m_bChanged = true;
    // The map takes the prefixed name of its first texture; a message without textures names it
    // "Unloaded".
    m_strName = message.texture_size() == 0 ? std::string("Unloaded") : prefix + message.texture(0);
    const int kind = GetKind();
    m_wAddressModes = static_cast<WORD>(message.addressmodes());
    // Bits 2-3 hold the U mode and bits 4-5 the V mode, each plus one. Address modes 0x14 give
    // ((0x14 >> 2) & 3) + 1 = 2 for U and ((0x14 >> 4) & 3) + 1 = 2 for V.
    m_dwAddressU = ((m_wAddressModes >> 2) & 3) + 1;
    m_dwAddressV = ((m_wAddressModes >> 4) & 3) + 1;
    m_wTexCoordChannel = static_cast<WORD>(message.texcoordchannel());

    // A declared size the device can't create would make D3DX build the
    // largest texture it can (a negative one reads as four thousand million):
    // the image's own size serves instead, as for a map that declares none.
    unsigned declaredWidth = static_cast<unsigned>(message.width());
    unsigned declaredHeight = static_cast<unsigned>(message.height());
    D3DCAPS9 caps;
    IDirect3DDevice9* pDevice = scene.GetDevice();
    // Without a device or its caps, only negative sizes are rejected.
    const bool bCaps = pDevice && SUCCEEDED(pDevice->GetDeviceCaps(&caps));
    if (message.texture_size() > 0 &&
        (message.width() < 0 || message.height() < 0 ||
         (bCaps && (declaredWidth > caps.MaxTextureWidth || declaredHeight > caps.MaxTextureHeight))))
    {
        CLog::Printf(&g_Log, "Error: texture map %s declares the size %d x %d, which the device can't create; the "
                             "image's own size is used\n",
                     ClipForLog(m_strName).c_str(), message.width(), message.height());
        declaredWidth = declaredHeight = 0;
    }

    Scene::TextureCache& cache = scene.GetTextureCache();
    const int count = message.texture_size();
    for (int i = 0; i < count; ++i)
    {
        const std::string& name = message.texture(i);
        // The name is skipped before any lookup or load, so no texture is added for it.
        if (name.size() > MaxItemNameLength)
        {
            // No file bears such a name; it is never looked up.
            CLog::Printf(&g_Log, "FAILED to find and load texture: %s (a name of %u characters)\n",
                         ClipForLog(name).c_str(), static_cast<unsigned>(name.size()));
            continue;
        }
        // The key joins the prefixed name with the map kind. The same file used as two kinds
        // therefore gets two cache entries.
        const std::pair<std::string, int> key(prefix + name, kind);
        unsigned width = declaredWidth;
        unsigned height = declaredHeight;
        // The modifier sees the unprefixed name and may change the size about to be loaded.
        if (g_pTextureSizeModifier)
            g_pTextureSizeModifier->modify(name.c_str(), &width, &height);

        IDirect3DBaseTexture9* pTexture = nullptr;
        const auto cached = cache.find(key);
        if (cached != cache.end())
        {
            pTexture = cached->second;
            // The flag is overwritten for each name, so after the loop it describes the last
            // texture handled.
            m_bLoadedLast = false;
        }
        else
        {
            TextureLoadInfo info;
            info.uWidth = width;
            info.uHeight = height;
            info.strName = name;
            info.nCount = count;
            info.nIndex = i;
            // Declared width 512 modified to 128 skips 2 levels. With no declared size the
            // quotient is 0, and nothing is skipped.
            info.nSkipLevels = GetSkipLevels(declaredWidth, width);
            const CTextureBytes bytes(images, name);
            // The size must fit a UINT for Load. An empty or unreadable image loads nothing, yet
            // still counts as a fresh load.
            if (bytes.GetSize() != 0 && bytes.GetSize() <= 0xFFFFFFFFu)
            {
                pTexture = Load(scene.GetDevice(), bytes.GetData(), static_cast<UINT>(bytes.GetSize()), info);
                // Only successful loads are cached, so a failed name is retried by the next map
                // that asks for it.
                if (pTexture)
                    cache[key] = pTexture;
            }
            m_bLoadedLast = true;
        }
        if (pTexture)
            AddTexture(pTexture);

        // For environment and specular maps, a cube cached under the first texture's key replaces
        // the 2D textures, and the remaining names are not loaded.
        if (i == 0 && (kind == MAP_ENVIRONMENT || kind == MAP_SPECULAR))
        {
            IDirect3DCubeTexture9* pCube = EnvironmentMapCache::Instance().Find(key.first);
            if (pCube)
            {
                // A map that is not an EnvironmentMap still stops loading here, without taking the
                // cube.
                if (EnvironmentMap* pEnvironment = dynamic_cast<EnvironmentMap*>(this))
                    pEnvironment->SetCubeTexture(pCube);
                break;
            }
        }
    }
}

void DiffuseAlphaMap::LoadWithDiffuse(const ScenePack::TextureMap& message, const TextureImageTable& images,
                                      Scene& scene, const DiffuseMap* pDiffuse)
{
    if (!pDiffuse)
    {
        // Without a diffuse map the alpha textures load under their plain names, and nothing is
        // combined.
        LoadFromScenePack(message, images, scene, std::string());
        return;
    }
    // The diffuse name prefixes the keys, so the combined textures are cached apart from plain
    // loads of the same files. A texture taken from the cache is not combined again.
    LoadFromScenePack(message, images, scene, pDiffuse->GetName());
    if (m_bLoadedLast)
        CombineDiffuseAlpha(*pDiffuse);
}

void Map::CombineDiffuseAlpha(const DiffuseMap& diffuse)
{
    const std::vector<IDirect3DBaseTexture9*>& sources = diffuse.GetTextures();
    // Only equal, non-zero counts are combined, pairing textures by position.
    if (m_Textures.empty() || m_Textures.size() != sources.size())
        return;
    for (size_t i = 0; i < m_Textures.size(); ++i)
    {
        IDirect3DTexture9* pDest = AsTexture(m_Textures[i]);
        IDirect3DTexture9* pSource = AsTexture(sources[i]);
        if (pDest && pSource && CopyTextureLevels(pDest, pSource))
            continue;
        CLog::Printf(&g_Log, "Can't combine two textures: '%s' and '%s'. ", m_strName.c_str(),
                     diffuse.GetName().c_str());
        // The reasons are logged only when both sides are 2D textures.
        if (pDest && pSource)
        {
            const unsigned destLevels = pDest->GetLevelCount();
            const unsigned sourceLevels = pSource->GetLevelCount();
            if (destLevels != sourceLevels)
                CLog::Printf(&g_Log, "There are have different mipmap levels: %u and %u. ", destLevels,
                             sourceLevels);
            D3DSURFACE_DESC destDesc, sourceDesc;
            if (SUCCEEDED(pDest->GetLevelDesc(0, &destDesc)) && SUCCEEDED(pSource->GetLevelDesc(0, &sourceDesc)) &&
                (destDesc.Width != sourceDesc.Width || destDesc.Height != sourceDesc.Height))
                CLog::Printf(&g_Log, "There are have different sizes: (%u, %u) and (%u, %u).", destDesc.Width,
                             destDesc.Height, sourceDesc.Width, sourceDesc.Height);
        }
        CLog::Printf(&g_Log, "\n");
    }
}

// ---------------------------------------------------------------------------
// Environment map

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_pCubeTexture(other.m_pCubeTexture),
                                                              m_bCubeComplete(other.m_bCubeComplete)
{
    // The copy holds its own reference to the shared cube.
    if (m_pCubeTexture)
        m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    Map::operator=(other);
    // The new cube gains its reference before the old one is released, so a cube both maps already
    // share is never freed in between.
    if (other.m_pCubeTexture)
        other.m_pCubeTexture->AddRef();
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = other.m_pCubeTexture;
    m_bCubeComplete = other.m_bCubeComplete;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    // Releases the reference this map took through SetCubeTexture, copying or assignment.
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* pCube)
{
    // The map may already hold this cube: it made it.
    if (pCube != m_pCubeTexture)
    {
        if (pCube)
            pCube->AddRef();
        if (m_pCubeTexture)
            m_pCubeTexture->Release();
        m_pCubeTexture = pCube;
    }
    // Set even when the cube is unchanged or null.
    m_bCubeComplete = true;
}

void EnvironmentMap::UpdateTransform()
{
    Map::UpdateTransform();
    // Without a cube this replaces the animated matrix from Map::UpdateTransform with a sphere-map
    // one: u = 0.5x + 0.5 and v = -0.5y + 0.5. A normal of (1, 0) maps to (1, 0.5).
    if (!m_pCubeTexture)
    {
        // Sphere-map coordinates from camera-space normals.
        m_mTransform = D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f,
                                  0.0f, 1.0f);
        m_bChanged = true;
        return;
    }
    // Reflections leave camera space through the camera's rotation alone.
    const Camera* pCamera = g_pCurrentCamera;
    D3DXMATRIX cameraToWorld;
    // Without a camera, or with a view matrix that can't be inverted, the previous matrix stays
    // and no change is reported.
    if (!pCamera || !D3DXMatrixInverse(&cameraToWorld, nullptr, &pCamera->GetViewMatrix()))
        return;
    // Clearing the translation row leaves the pure rotation needed for direction vectors.
    cameraToWorld(3, 0) = 0.0f;
    cameraToWorld(3, 1) = 0.0f;
    cameraToWorld(3, 2) = 0.0f;
    // Camera-space directions go to world space first, then to the cube's axes.
    D3DXMatrixMultiply(&m_mTransform, &cameraToWorld, &CubeAxesMatrix());
    m_bChanged = true;
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    // A cube is looked up with reflection vectors; the sphere map with camera-space normals.
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTextureTransformFlags() const
{
    // Three coordinates address a cube, two the sphere map.
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture;
    // Without a cube the first texture is always used, whatever the frame animation.
    return m_Textures.empty() ? nullptr : m_Textures[0];
}
