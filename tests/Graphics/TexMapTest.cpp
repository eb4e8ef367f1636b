// The texture maps on the real device: the packs' images through their
// materials' maps, format choice, trimming, alpha from brightness, the
// half-size retry, the texture cache, combining, memory counters, and bad
// bytes failing cleanly.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Scene.h"
#include "Graphics/ResourceManager.h"
#include "TestSupport/LogCapture.h"
#include "TexMapTestSupport.h"
#include "Utils/MemoryFile.h"
#include "Utils/MetaStorage.h"

namespace
{
// The pixel format a DDS file stores (its FourCC).
D3DFORMAT DdsFormat(const std::string& bytes)
{
    if (bytes.size() < 128)
        return D3DFMT_UNKNOWN;
    // The four FourCC bytes at offset 84, packed by MAKEFOURCC, give the D3DFORMAT itself, since
    // the DXT formats are defined as those same codes.
    return static_cast<D3DFORMAT>(MAKEFOURCC(bytes[84], bytes[85], bytes[86], bytes[87]));
}

std::string Extension(const std::string& name)
{
    // Takes the text from the last dot on, dot included: "MASK.DDS" gives ".DDS", which differs
    // from ".dds" in the checks that compare the case exactly.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

unsigned Brightness(uint32_t pixel)
{
    // The plain mean of red, green and blue, rounded down, with alpha ignored: 0xFF040506 gives (4
    // + 5 + 6) / 3 = 5.
    return (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
}

int ChannelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    // The largest difference over blue, green and red (shifts 0, 8 and 16); alpha is never
    // compared.
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

// Every texture of the scene's cache counted once.
unsigned CacheBytes(Scene& scene)
{
    unsigned total = 0;
    // Each cache entry is taken as a 2D texture for its memory size.
    for (const auto& entry : scene.GetTextureCache())
        total += CStateManager::GetTextureMemorySize(static_cast<IDirect3DTexture9*>(entry.second));
    return total;
}

// Files of storage held in memory; a file listed without data opens but
// gives no data pointer. Counts what is opened and closed.
class CTestStorage : public Storage::IStorage
{
    class CFile : public Storage::CMemoryFile
    {
    public:
        CFile(const std::string& bytes, bool bData) : m_bData(bData)
        {
            SetBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
        }
        // A file added without data still opens but gives a null data pointer; that is how the
        // "its file can't be read" case is made.
        const void* GetData(int count) override { return m_bData ? CMemoryFile::GetData(count) : nullptr; }

    private:
        bool m_bData;
    };

public:
    void Add(const std::string& name, const std::string& bytes, bool bData = true)
    {
        // A second Add under the same name replaces the first.
        m_Files[name] = {bytes, bData};
    }
    Storage::IStorageFile* OpenFile(const char* name) override
    {
        // An unknown name returns null and is not counted, so m_nOpened counts only files that
        // were actually opened.
        const auto file = m_Files.find(name);
        if (file == m_Files.end())
            return nullptr;
        ++m_nOpened;
        // Each open makes a new file that CloseFile deletes, so equal open and close counts show
        // the loader closed every file it opened.
        return new CFile(file->second.first, file->second.second);
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        ++m_nClosed;
        delete file;
    }
    // Lists nothing, so these files can be found only by opening them by name.
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }

    int m_nOpened = 0, m_nClosed = 0;

private:
    std::map<std::string, std::pair<std::string, bool>> m_Files;
};

// One pack's materials built as the materials will: one map per texture map.
struct CPackMaps
{
    // maps and messages run in parallel: entry i of each belongs to the same texture map, and the
    // message pointers lead into the pack, which has to outlive them.
    std::vector<std::unique_ptr<Map>> maps;
    std::vector<const ScenePack::TextureMap*> messages;
};
}  // namespace

TEST_F(CTexMapTest, EveryPackImageLoadsThroughItsMaterialsMaps)
{
    for (const char* packName : {"TARNHOLM.SSS", "SKYBOX2048.SSS", "SKYBOX1024.SSS"})
    {
        SCOPED_TRACE(packName);
        const ScenePack::Scene& pack = Pack(packName);
        const TextureImageTable images = ImagesOf(pack);
        ASSERT_FALSE(images.empty());
        Scene scene(m_pDevice);
        CLogCapture log;
        const TTextureMemory before = TTextureMemory::Now();
        // Clears the device's call counts so the CreateTexture count below covers only this pack's
        // loads.
        m_pDevice->ResetCounts();

        CPackMaps built;
        std::set<std::string> used;
        for (const ScenePack::Material& material : pack.material())
            for (const ScenePack::TextureMap& message : material.texturemap())
            {
                built.maps.push_back(MakeMap(message.typename_()));
                built.messages.push_back(&message);
                // Every map of the pack loads into the same scene, so maps that share an image and
                // a kind share one cached texture.
                built.maps.back()->LoadFromScenePack(message, images, scene, "");
                used.insert(message.texture(0));
            }
        // Each image of the table is the first texture of at least one map.
        EXPECT_EQ(used.size(), images.size()) << "every image is some material's";
        EXPECT_EQ(log.FindLineStarting("FAILED"), -1) << log.GetText();
        EXPECT_EQ(log.FindLineStarting("Error"), -1) << log.GetText();

        for (size_t i = 0; i < built.maps.size(); ++i)
        {
            Map& map = *built.maps[i];
            const ScenePack::TextureMap& message = *built.messages[i];
            const std::string& name = message.texture(0);
            SCOPED_TRACE(name + " as " + message.typename_());
            ASSERT_EQ(map.GetTextures().size(), 1u);
            EXPECT_EQ(map.GetName(), name);
            const TTextureDesc desc = Describe(map.GetCurrentTexture());
            EXPECT_EQ(desc.type, D3DRTYPE_TEXTURE);
            EXPECT_EQ(desc.levels, 1u);   // the mip settings start at 1
            EXPECT_EQ(desc.width, static_cast<UINT>(message.width()));
            EXPECT_EQ(desc.height, static_cast<UINT>(message.height()));
            const std::string extension = Extension(name);
            // A DDS keeps the format stored in its file, a TGA loads with alpha and anything else
            // loads opaque.
            if (extension == ".dds")
                EXPECT_EQ(desc.format, DdsFormat(images.at(name)->data()));
            else if (extension == ".tga")
                EXPECT_EQ(desc.format, D3DFMT_A8R8G8B8);
            else
                EXPECT_EQ(desc.format, D3DFMT_X8R8G8B8);
        }

        // One creation per (name, kind), each counted once, everywhere.
        const TTextureMemory after = TTextureMemory::Now();
        const unsigned bytes = CacheBytes(scene);
        EXPECT_GT(bytes, 0u);
        // Loaded, total and resource memory each grow by exactly the cache's bytes, so a texture
        // shared through the cache is counted once; the created counter does not move for these
        // loads.
        EXPECT_EQ(after.loaded - before.loaded, bytes);
        EXPECT_EQ(after.total - before.total, bytes);
        EXPECT_EQ(after.created, before.created);
        EXPECT_EQ(after.resources - before.resources, bytes);
        // One creation per cache entry, even where several materials name the same image.
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), scene.GetTextureCache().size());
    }
}

TEST_F(CTexMapTest, SkyBoxSettingsKeepTheDomeWholeAndHalvingHalvesIt)
{
    const ScenePack::Scene& pack = Pack("SKYBOX2048.SSS");
    const TextureImageTable images = ImagesOf(pack);
    const ScenePack::TextureMap& message = pack.material(0).texturemap(0);
    ASSERT_EQ(message.texture(0), "Skybox2048.tga");

    // The woodland's sky-box settings: one diffuse level, no modifier.
    Map::GetMipLevelSettings().nDiffuse = 1;
    {
        // The inner scope destroys this scene and map before the halving modifier is set, so the
        // second load can't take the first texture from a cache.
        Scene scene(m_pDevice);
        DiffuseMap map;
        map.LoadFromScenePack(message, images, scene, "");
        const TTextureDesc desc = Describe(map.GetCurrentTexture());
        EXPECT_EQ(desc.format, D3DFMT_A8R8G8B8);
        // The dome keeps its 3000 x 750 sides with a single level and no modifier.
        EXPECT_EQ(desc.width, 3000u);
        EXPECT_EQ(desc.height, 750u);
        EXPECT_EQ(desc.levels, 1u);
    }
    // Set only after the first load, so the names the modifier records come from the second load
    // alone.
    CDividingModifier halving(2);
    Map::SetTextureSizeModifier(&halving);
    Scene scene(m_pDevice);
    DiffuseMap map;
    map.LoadFromScenePack(message, images, scene, "");
    const TTextureDesc desc = Describe(map.GetCurrentTexture());
    // Dividing by 2 gives 1500 x 375 from the same message.
    EXPECT_EQ(desc.width, 1500u);
    EXPECT_EQ(desc.height, 375u);
    // The modifier sees the name alone.
    EXPECT_EQ(halving.m_Names, std::vector<std::string>{"Skybox2048.tga"});
}

TEST_F(CTexMapTest, DrawnTexturesShowTheImageColours)
{
    struct TCase
    {
        const char* pack;
        const char* image;
        UINT x0, y0;
        int tolerance;   // DXT blocks decode with small rounding differences
    } const cases[] = {
        {"TARNHOLM.SSS", "Ground_Forest.dds", 384, 512, 3},
        {"SKYBOX2048.SSS", "Skybox2048.tga", 1400, 300, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.image);
        // The same file bytes are decoded on their own as the reference the drawn window is
        // compared with.
        const std::string bytes = PackImage(c.pack, c.image);
        CD3DTestDevice::TPixels image;
        ASSERT_TRUE(DecodeImage(bytes, &image));

        Scene scene(m_pDevice);
        CImageSet images;
        images.Add(c.image, bytes);
        DiffuseMap map;
        // The message declares the image's own sides, so no resize changes the pixels.
        map.LoadFromScenePack(Message("Diffuse", {c.image}, image.width, image.height), images.GetTable(), scene, "");
        ASSERT_NE(map.GetCurrentTexture(), nullptr);

        CD3DTestDevice::TPixels drawn;
        // Draws a 256 x 256 window of the texture at (x0, y0) and reads it back, pixel for pixel,
        // against the same window of the decoded image.
        ASSERT_TRUE(DrawTextureWindow(map.GetCurrentTexture(), image.width, image.height, c.x0, c.y0, 256, 256,
                                      &drawn));
        int worst = 0;
        // The largest channel difference of any pixel must stay within the tolerance: 3 for DXT
        // blocks, 0 for the TGA.
        for (UINT y = 0; y < 256; ++y)
            for (UINT x = 0; x < 256; ++x)
                worst = std::max(worst, ChannelDifference(drawn.At(x, y), image.At(c.x0 + x, c.y0 + y)));
        EXPECT_LE(worst, c.tolerance);
        // Not a flat picture: the window shows the image's detail.
        std::set<uint32_t> colours(drawn.data.begin(), drawn.data.end());
        EXPECT_GT(colours.size(), 100u);
    }
}

TEST_F(CTexMapTest, ExtensionsAndDisplayChooseTheFormats)
{
    const std::string dds = PackImage("TARNHOLM.SSS", "Bark_Oak.dds");
    // Red and green rise 4 per pixel with a fixed blue, staying within a byte over 64 pixels (at
    // most 252).
    const auto grey = [](UINT x, UINT y) -> D3DCOLOR { return 0xFF000000 | ((x * 4) << 16) | ((y * 4) << 8) | 0x40; };
    const std::string png = MakeImage(D3DXIFF_PNG, 64, 64, grey);
    const std::string jpg = MakeImage(D3DXIFF_JPG, 64, 64, grey);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());

    struct TCase
    {
        const char* type;
        const char* name;
        const std::string* bytes;
        D3DFORMAT display;   // UNKNOWN: the real display (32-bit under Xvfb)
        D3DFORMAT expected;
    } const cases[] = {
        {"Diffuse", "bark.dds", &dds, D3DFMT_UNKNOWN, D3DFMT_DXT1},
        {"Diffuse", "bark.png", &png, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
        {"Diffuse", "bark.jpg", &jpg, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8},
        {"Diffuse", "bark", &jpg, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8},        // no extension: opaque
        {"Diffuse", "BARK.DDS", &dds, D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8},    // case-sensitive test
        {"Light", "bark.jpg", &jpg, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
        {"Light", "bark.dds", &dds, D3DFMT_UNKNOWN, D3DFMT_DXT1},
        {"DiffuseAlpha", "bark.png", &png, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
        {"DiffuseAlpha", "BARK.DDS", &dds, D3DFMT_UNKNOWN, D3DFMT_DXT1},   // last four characters, any case
        {"Alpha", "bark.Dds", &dds, D3DFMT_UNKNOWN, D3DFMT_DXT1},
        {"Alpha", "bark.jpg", &jpg, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
        {"Diffuse", "bark.png", &png, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4},
        {"Diffuse", "bark.jpg", &jpg, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8},
        {"Diffuse", "bark.dds", &dds, D3DFMT_R5G6B5, D3DFMT_DXT1},
        {"DiffuseAlpha", "bark.png", &png, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4},
        {"Light", "bark.jpg", &jpg, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8},
        {"Alpha", "bark.jpg", &jpg, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4},
    };
    // On a 16-bit display each result matches the first format of that choice's 16-bit list in
    // ChoosersTryTheirFormatsInOrder: X8R8G8B8 for opaque, A8R8G8B8 for light, A4R4G4B4 for the
    // alpha choices, while a DDS keeps DXT1.
    for (const TCase& c : cases)
    {
        // The trace names the image, the kind and the display, since the same image appears in
        // several cases.
        SCOPED_TRACE(std::string(c.name) + " as " + c.type + (c.display == D3DFMT_R5G6B5 ? " on 16 bits" : ""));
        // Reports the display format to the test device; UNKNOWN leaves the real one.
        m_pDevice->ReportDisplayFormat(c.display);
        Scene scene(m_pDevice);
        CImageSet images;
        images.Add(c.name, *c.bytes);
        std::unique_ptr<Map> map = MakeMap(c.type);
        map->LoadFromScenePack(Message(c.type, {c.name}, 64, 64), images.GetTable(), scene, "");
        EXPECT_EQ(Describe(map->GetCurrentTexture()).format, c.expected);
    }
    // Puts back the real display format so later tests don't run with a 16-bit display.
    m_pDevice->ReportDisplayFormat(D3DFMT_UNKNOWN);
}

TEST_F(CTexMapTest, HalvedDdsLosesItsTopLevelBeforeCreation)
{
    const std::string bytes = PackImage("TARNHOLM.SSS", "Ground_Forest.dds");
    ASSERT_EQ(DdsFormat(bytes), D3DFMT_DXT1);

    // Through the map: the halving modifier asks for one level less.
    CDividingModifier halving(2);
    // The modifier halves the 1024 sides, which the map turns into one skipped level, trimmed from
    // the DDS before the texture is created.
    Map::SetTextureSizeModifier(&halving);
    // D3DX_DEFAULT keeps the full remaining chain: 10 levels after one is cut from 11.
    Map::GetMipLevelSettings().nDiffuse = D3DX_DEFAULT;
    Scene scene(m_pDevice);
    CImageSet images;
    images.Add("Ground_Forest.dds", bytes);
    DiffuseMap map;
    map.LoadFromScenePack(Message("Diffuse", {"Ground_Forest.dds"}, 1024, 1024), images.GetTable(), scene, "");
    const TTextureDesc desc = Describe(map.GetCurrentTexture());
    EXPECT_EQ(desc.format, D3DFMT_DXT1);
    EXPECT_EQ(desc.width, 512u);
    EXPECT_EQ(desc.height, 512u);
    EXPECT_EQ(desc.levels, 10u);

    // Its top level is the file's second level, not a filtered copy of the first.
    TextureLoadInfo info;
    // Loads straight from memory, without a map or a scene; the info gives the sides to create.
    info.uWidth = info.uHeight = 512;
    info.strName = "Ground_Forest.dds";
    IDirect3DTexture9* pWhole = Map::LoadTextureFromMemory(bytes.data(), static_cast<UINT>(bytes.size()), info,
                                                           D3DX_DEFAULT, D3DFMT_UNKNOWN);
    info.uWidth = info.uHeight = 1024;
    // A second load at the file's own 1024 sides keeps all 11 levels, the reference for the
    // comparison below.
    IDirect3DTexture9* pFull = Map::LoadTextureFromMemory(bytes.data(), static_cast<UINT>(bytes.size()), info,
                                                          D3DX_DEFAULT, D3DFMT_UNKNOWN);
    ASSERT_NE(pWhole, nullptr);
    ASSERT_NE(pFull, nullptr);
    EXPECT_EQ(pFull->GetLevelCount(), 11u);
    CD3DTestDevice::TPixels trimmedTop, fileSecond;
    ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(map.GetCurrentTexture()), 0, &trimmedTop));
    ASSERT_TRUE(ReadLevel(pFull, 1, &fileSecond));
    // The bytes of the map's top level equal the full texture's level 1, so the trim took the
    // file's own second level and did not scale down the first.
    EXPECT_EQ(trimmedTop.data, fileSecond.data);
    // Textures loaded through LoadTextureFromMemory stay outside the scene's cache, so the test
    // releases them itself.
    pWhole->Release();
    pFull->Release();
}

TEST_F(CTexMapTest, BrightnessBecomesAlpha)
{
    // Blocks of 16 x 16 pixels, each one grey level, so that the JPEG keeps
    // them: levels 0 to 15 and a few brighter ones.
    const auto blocks = [](UINT x, UINT y) -> D3DCOLOR {
        // Four 16-pixel columns and four rows of blocks on a 64 x 64 image give block numbers 0 to
        // 15.
        const UINT block = (y / 16) * 4 + x / 16;
        // Blocks 0 to 11 take their own number as the grey level; from 12 on the level is 40 *
        // block - 400, so block 13 gives 120 and block 15 gives 200.
        const UINT level = block < 12 ? block : 40 * block - 400;
        return D3DCOLOR_ARGB(255, level, level, level);
    };
    const std::string mask = MakeImage(D3DXIFF_JPG, 64, 64, blocks);
    ASSERT_FALSE(mask.empty());
    CImageSet images;
    images.Add("mask.jpg", mask);
    images.Add("mask.png", MakeImage(D3DXIFF_PNG, 64, 64, [](UINT, UINT) -> D3DCOLOR { return 0x80FFFFFF; }));
    images.Add("MASK.DDS", PackImage("TARNHOLM.SSS", "Leaves_Oak.dds"));

    // alpha map: alpha = brightness; threshold diffuse-alpha: 0 below 5, else 255;
    // plain diffuse-alpha: brightness again.
    struct TCase
    {
        const char* type;
        int addressModes;
        bool bThreshold;
    } const cases[] = {{"Alpha", 1, false}, {"DiffuseAlpha", 41, true}, {"DiffuseAlpha", 40, false}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.addressModes));
        Scene scene(m_pDevice);
        std::unique_ptr<Map> map = MakeMap(c.type);
        map->LoadFromScenePack(Message(c.type, {"mask.jpg"}, 64, 64, c.addressModes), images.GetTable(), scene, "");
        CD3DTestDevice::TPixels pixels;
        // Reads the top level's pixels, alpha in the top byte.
        ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(map->GetCurrentTexture()), 0, &pixels));
        std::set<unsigned> seen;
        for (uint32_t pixel : pixels.data)
        {
            const unsigned brightness = Brightness(pixel);
            seen.insert(brightness);
            // With the threshold a brightness of 4 gives alpha 0 and 5 gives 255; without it the
            // alpha is the brightness itself.
            const unsigned expected = !c.bThreshold ? brightness : brightness < 5 ? 0 : 255;
            ASSERT_EQ(pixel >> 24, expected) << std::hex << pixel;
        }
        // The edge of the threshold is in the picture.
        EXPECT_TRUE(seen.count(4) && seen.count(5));
    }

    // PNG keeps its own alpha.
    {
        Scene scene(m_pDevice);
        AlphaMap map;
        map.LoadFromScenePack(Message("Alpha", {"mask.png"}, 64, 64), images.GetTable(), scene, "");
        CD3DTestDevice::TPixels pixels;
        ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(map.GetCurrentTexture()), 0, &pixels));
        // The PNG's own alpha of 0x80 survives; a white pixel turned into alpha from its
        // brightness would give 255.
        EXPECT_EQ(pixels.At(10, 10) >> 24, 0x80u);
    }

    // MASK.DDS keeps its DXT format by its last four characters, but is not
    // ".dds" from its last dot: the conversion stops at the format.
    CLogCapture log;
    Scene scene(m_pDevice);
    DiffuseAlphaMap map;
    // 41 sets the threshold bit, so this load would take the brightness path, which a DXT texture
    // can't go through.
    map.LoadFromScenePack(Message("DiffuseAlpha", {"MASK.DDS"}, 512, 512, 41), images.GetTable(), scene, "");
    // The texture stays DXT5, the format of the DDS it came from.
    EXPECT_EQ(Describe(map.GetCurrentTexture()).format, D3DFMT_DXT5);
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Error in src/Graphics/TexMap, line 482"});
}

TEST_F(CTexMapTest, LargeFailuresAreTriedOnceAtHalfSize)
{
    // A small image: only the sizes in the load info make the creation large.
    const std::string jpg = MakeImage(D3DXIFF_JPG, 32, 32, [](UINT x, UINT) -> D3DCOLOR { return 0xFF000000 | x; });
    struct TCase
    {
        UINT width, height;
        unsigned failures;
        bool bLoaded;
        UINT loadedWidth, loadedHeight;
        std::vector<std::string> lines;
    };
    const std::string error = "Error loading texture big.jpg: E_OUTOFMEMORY";
    const std::vector<TCase> cases = {
        {4096, 16, 1, true, 2048, 8, {error, "Trying to load half sized texture: SUCCEEDED"}},
        {16, 2048, 1, true, 8, 1024, {error, "Trying to load half sized texture: SUCCEEDED"}},
        {4096, 16, 2, false, 0, 0, {error, "Trying to load half sized texture: FAILED", "Error: E_OUTOFMEMORY"}},
        {2047, 1024, 1, false, 0, 0, {error}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CLogCapture log;
        const TTextureMemory before = TTextureMemory::Now();
        m_pDevice->ResetCounts();
        // The next given number of CreateTexture calls fail with E_OUTOFMEMORY: one failure lets
        // the half-size retry succeed, two make it fail too.
        m_pDevice->FailNext(ED3DCall::CreateTexture, E_OUTOFMEMORY, c.failures);
        TextureLoadInfo info;
        info.uWidth = c.width;
        info.uHeight = c.height;
        info.strName = "big.jpg";
        IDirect3DTexture9* pTexture =
            Map::LoadTextureFromMemory(jpg.data(), static_cast<UINT>(jpg.size()), info, 1, D3DFMT_X8R8G8B8);
        // Stops any failures left over, so later creations in this test and others work.
        m_pDevice->FailNext(ED3DCall::CreateTexture, S_OK, 0);
        EXPECT_EQ(log.GetLines(), c.lines);
        // A failed first creation is retried at half size only when a side is large: a side of
        // 2048 or 4096 is retried, 2047 x 1024 is not and makes one call.
        EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), c.failures == 1 && !c.bLoaded ? 1u : 2u);
        const TTextureMemory after = TTextureMemory::Now();
        ASSERT_EQ(pTexture != nullptr, c.bLoaded);
        if (!pTexture)
        {
            // A load that fails leaves the total and resource memory as they were.
            EXPECT_EQ(after.total, before.total);
            EXPECT_EQ(after.resources, before.resources);
            continue;
        }
        const TTextureDesc desc = Describe(pTexture);
        // The retry halves both sides: 4096 x 16 comes back as 2048 x 8.
        EXPECT_EQ(desc.width, c.loadedWidth);
        EXPECT_EQ(desc.height, c.loadedHeight);
        // Only the texture that was made is counted, not the size first asked for.
        EXPECT_EQ(after.loaded - before.loaded, CStateManager::GetTextureMemorySize(pTexture));
        EXPECT_EQ(after.resources - before.resources, CStateManager::GetTextureMemorySize(pTexture));
        pTexture->Release();
    }
}

TEST_F(CTexMapTest, CacheKeepsOneTexturePerNameAndKind)
{
    const std::string bytes = PackImage("TARNHOLM.SSS", "Shade.dds");
    CImageSet images;
    images.Add("Shade.dds", bytes);
    Scene scene(m_pDevice);
    m_pDevice->ResetCounts();

    DiffuseMap first, second;
    LightMap light;
    // The first load creates the texture and records it as loaded; WasLoadedLast reports whether
    // the last load created it.
    first.LoadFromScenePack(Message("Diffuse", {"Shade.dds"}, 64, 16), images.GetTable(), scene, "");
    EXPECT_TRUE(first.WasLoadedLast());
    // The message type differs but the map's class kind is MAP_DIFFUSE, so this load finds the
    // first map's texture under the same key and creates nothing.
    second.LoadFromScenePack(Message("Diffuse2", {"Shade.dds"}, 64, 16), images.GetTable(), scene, "");
    EXPECT_FALSE(second.WasLoadedLast());
    // A light map of the same image gets its own texture under the MAP_LIGHT key.
    light.LoadFromScenePack(Message("Light", {"Shade.dds"}, 64, 16), images.GetTable(), scene, "");

    EXPECT_EQ(first.GetCurrentTexture(), second.GetCurrentTexture());
    ASSERT_NE(light.GetCurrentTexture(), nullptr);
    EXPECT_NE(light.GetCurrentTexture(), first.GetCurrentTexture());
    EXPECT_EQ(scene.GetTextureCache().size(), 2u);
    EXPECT_EQ(scene.GetTextureCache().count({"Shade.dds", MAP_DIFFUSE}), 1u);
    EXPECT_EQ(scene.GetTextureCache().count({"Shade.dds", MAP_LIGHT}), 1u);
    // Three maps, two keys, two creations.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::CreateTexture), 2u);

    // A prefix makes another key: the combined textures of an alpha map.
    DiffuseMap prefixed;
    // The prefix is joined straight onto the image name, with no separator, both for the map's
    // name and for its cache key.
    prefixed.LoadFromScenePack(Message("Diffuse", {"Shade.dds"}, 64, 16), images.GetTable(), scene, "Bark.dds");
    EXPECT_EQ(prefixed.GetName(), "Bark.ddsShade.dds");
    EXPECT_EQ(scene.GetTextureCache().count({"Bark.ddsShade.dds", MAP_DIFFUSE}), 1u);
}

TEST_F(CTexMapTest, FramesOfSeveralTexturesKeepTheirOrder)
{
    // Gives a pixel function that returns one colour everywhere.
    const auto flat = [](D3DCOLOR colour) { return [colour](UINT, UINT) { return colour; }; };
    CImageSet images;
    images.Add("f0.png", MakeImage(D3DXIFF_PNG, 8, 8, flat(0xFFFF0000)));
    images.Add("f2.png", MakeImage(D3DXIFF_PNG, 8, 8, flat(0xFF0000FF)));
    Scene scene(m_pDevice);
    CLogCapture log;
    DiffuseMap map;
    // The middle name is in no table, so it logs one line and is skipped while the others load.
    map.LoadFromScenePack(Message("Diffuse", {"f0.png", "missing.png", "f2.png"}, 8, 8), images.GetTable(), scene,
                          "");
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"FAILED to find and load texture: missing.png"});
    ASSERT_EQ(map.GetTextures().size(), 2u);
    // The map takes the name of its first texture.
    EXPECT_EQ(map.GetName(), "f0.png");
    CD3DTestDevice::TPixels pixels;
    // The second texture kept is f2.png's blue, so the order of the names survives the gap.
    ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(map.GetTextures()[1]), 0, &pixels));
    EXPECT_EQ(pixels.At(0, 0), 0xFF0000FFu);
}

TEST_F(CTexMapTest, TexturesComeFromTheMainStorageToo)
{
    // A file of storage, opened and closed again.
    CTestStorage storage;
    // The image is in no table passed to the map; the load has to find it in the main storage.
    storage.Add("Stored.dds", PackImage("TARNHOLM.SSS", "Shade.dds"));
    Storage::CMetaStorage* pMain = Storage::GetMainStorage();
    pMain->AddStorage(&storage, false);
    Scene scene(m_pDevice);
    DiffuseMap map;
    // An empty image table sends the lookup to the storage, which opens the file once and closes
    // it once.
    map.LoadFromScenePack(Message("Diffuse", {"Stored.dds"}, 64, 16), TextureImageTable(), scene, "");
    EXPECT_EQ(storage.m_nOpened, 1);
    EXPECT_EQ(storage.m_nClosed, 1);
    // The storage is removed before the format is checked; the texture made from it is still
    // there.
    pMain->RemoveStorage(&storage);
    EXPECT_EQ(Describe(map.GetCurrentTexture()).format, D3DFMT_DXT1);
}

TEST_F(CTexMapTest, MismatchedCombineNamesBothAndTheirDifferences)
{
    const auto colour = [](UINT x, UINT y) -> D3DCOLOR { return D3DCOLOR_ARGB(255, x * 8, y * 8, 100); };
    CImageSet images;
    images.Add("Bark.png", MakeImage(D3DXIFF_PNG, 32, 32, colour));
    images.Add("Mask.jpg", MakeImage(D3DXIFF_JPG, 64, 64, colour));
    Scene scene(m_pDevice);
    DiffuseMap diffuse;
    // The two kinds get different mip counts, so the pair disagrees in levels as well as in sides.
    Map::GetMipLevelSettings().nDiffuse = 1;
    Map::GetMipLevelSettings().nDiffuseAlpha = 2;
    diffuse.LoadFromScenePack(Message("Diffuse", {"Bark.png"}, 32, 32), images.GetTable(), scene, "");

    CLogCapture log;
    DiffuseAlphaMap alpha;
    // LoadWithDiffuse puts the diffuse map's name in front of its own image's name, both as its
    // name and as its cache key.
    alpha.LoadWithDiffuse(Message("DiffuseAlpha", {"Mask.jpg"}, 64, 64), images.GetTable(), scene, &diffuse);
    EXPECT_EQ(alpha.GetName(), "Bark.pngMask.jpg");
    // One line gives both names, the two level counts and the two sizes.
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{
                                  "Can't combine two textures: 'Bark.pngMask.jpg' and 'Bark.png'. There are have "
                                  "different mipmap levels: 2 and 1. There are have different sizes: (64, 64) and "
                                  "(32, 32)."});
    EXPECT_NE(alpha.GetCurrentTexture(), nullptr);   // in use all the same

    // A second map of the pair takes the texture ready from the cache: no
    // second combine.
    CLogCapture again;
    DiffuseAlphaMap second;
    // The pair's key is already in the cache, so the second map creates nothing and logs nothing.
    second.LoadWithDiffuse(Message("DiffuseAlpha", {"Mask.jpg"}, 64, 64), images.GetTable(), scene, &diffuse);
    EXPECT_FALSE(second.WasLoadedLast());
    EXPECT_TRUE(again.GetLines().empty());
}

TEST_F(CTexMapTest, MatchingCombineTakesTheDiffuseColours)
{
    CImageSet images;
    // Green rises 10 per column, so column 5 gives 50.
    images.Add("Bark.png", MakeImage(D3DXIFF_PNG, 16, 16, [](UINT x, UINT) -> D3DCOLOR {
                   return D3DCOLOR_ARGB(255, 200, x * 10, 30);
               }));
    // Black above row 8, white from row 8 down: brightness 0 or 255, which gives the same alpha
    // with or without the threshold bit set by the mode 1.
    images.Add("Mask.jpg", MakeImage(D3DXIFF_JPG, 16, 16, [](UINT, UINT y) -> D3DCOLOR {
                   return y < 8 ? 0xFF000000 : 0xFFFFFFFF;
               }));
    Scene scene(m_pDevice);
    DiffuseMap diffuse;
    diffuse.LoadFromScenePack(Message("Diffuse", {"Bark.png"}, 16, 16), images.GetTable(), scene, "");
    CLogCapture log;
    DiffuseAlphaMap alpha;
    alpha.LoadWithDiffuse(Message("DiffuseAlpha", {"Mask.jpg"}, 16, 16, 1), images.GetTable(), scene, &diffuse);
    // Same sides on both sides of the pair, so no mismatch line is logged.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetText();
    CD3DTestDevice::TPixels pixels;
    ASSERT_TRUE(ReadLevel(static_cast<IDirect3DTexture9*>(alpha.GetCurrentTexture()), 0, &pixels));
    // The pixel keeps the diffuse colour and takes its alpha from the mask: 0 at row 2 and 255 at
    // row 13.
    EXPECT_EQ(pixels.At(5, 2), D3DCOLOR_ARGB(0, 200, 50, 30));
    EXPECT_EQ(pixels.At(5, 13), D3DCOLOR_ARGB(255, 200, 50, 30));
}

// ---------------------------------------------------------------------------
// Bad input

// A declared size the device can't create (a negative one reads as four
// thousand million) would have D3DX make the largest texture it can: the
// image's own size serves instead, with one line for the map.
TEST_F(CTexMapTest, DeclaredSizesTheDeviceCantCreateGiveWayToTheImagesOwn)
{
    D3DCAPS9 caps;
    ASSERT_EQ(m_pDevice->GetDeviceCaps(&caps), D3D_OK);
    // The device's widest texture, so the last case asks for one texel more than it can create.
    const int widest = static_cast<int>(caps.MaxTextureWidth);
    const std::string image = MakeImage(D3DXIFF_BMP, 32, 16, [](UINT x, UINT y) -> D3DCOLOR {
        return D3DCOLOR_XRGB(x * 8, y * 16, 0);
    });
    const struct
    {
        const char* what;
        int width, height;
        UINT textureWidth, textureHeight;
        bool bLine;
    } cases[] = {
        {"the image's own, declared", 32, 16, 32, 16, false},
        {"declared larger", 64, 64, 64, 64, false},
        {"not declared", 0, 0, 32, 16, false},
        {"negative width", -1, 16, 32, 16, true},
        {"negative height", 32, -16, 32, 16, true},
        {"both far below zero", INT32_MIN, INT32_MIN, 32, 16, true},
        {"65536 wide", 65536, 16, 32, 16, true},
        {"65536 on both sides", 65536, 65536, 32, 16, true},
        {"one beyond the device", widest + 1, 16, 32, 16, true},
    };
    // Each case uses a new scene, so no texture from an earlier case comes from the cache.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CImageSet images;
        images.Add("bark.bmp", image);
        Scene scene(m_pDevice);
        CLogCapture log;
        std::unique_ptr<Map> map = MakeMap("Diffuse");
        // The declared sides come from the case; the image always has 32 x 16.
        map->LoadFromScenePack(Message("Diffuse", {"bark.bmp"}, c.width, c.height), images.GetTable(), scene, "");
        ASSERT_EQ(map->GetTextures().size(), 1u);
        const TTextureDesc desc = Describe(map->GetTextures()[0]);
        // Sizes the device can create, 64 x 64 included, are used as declared; a size of 0 falls
        // back to the image's own without a line.
        EXPECT_EQ(desc.width, c.textureWidth);
        EXPECT_EQ(desc.height, c.textureHeight);
        const std::vector<std::string> lines = log.GetLines();
        if (c.bLine)
        {
            ASSERT_EQ(lines.size(), 1u);
            // The line gives the declared sides as signed numbers, e.g. "-1 x 16".
            EXPECT_EQ(lines[0], "Error: texture map bark.bmp declares the size " + std::to_string(c.width) + " x " +
                                    std::to_string(c.height) + ", which the device can't create; the image's own "
                                    "size is used");
        }
        else
            EXPECT_TRUE(lines.empty()) << log.GetText();
    }
}

TEST_F(CTexMapTest, BadBytesFailCleanly)
{
    const std::string jpg = PackImage("SKYBOX1024.SSS", "Skybox1024_top.jpg");
    const std::string tga = PackImage("SKYBOX2048.SSS", "Skybox2048.tga");
    const std::string dds = PackImage("TARNHOLM.SSS", "Ground_Forest.dds");
    std::string noise(5000, '\0');
    unsigned seed = 12345;
    for (char& c : noise)
        c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    // A valid DDS header over noise: the header alone promises levels that the data doesn't hold
    // in the right form.
    std::string ddsNoise = dds.substr(0, 128) + noise;   // a good header over noise
    std::string badHeader = dds;
    // Offsets 12 to 19 hold the height and the width; setting them to 0xFF makes both 0xFFFFFFFF.
    memset(&badHeader[12], 0xFF, 8);   // sides near 2^32
    // No file bears a name this long; it is never looked up.
    static const std::string s_LongName = std::string(20000, 'n') + ".jpg";

    struct TCase
    {
        const char* name;
        std::string bytes;
        const char* type;
        unsigned divisor;   // 2: the halving modifier, so a DDS is trimmed first
        const char* firstLine;   // null: nothing logged
    };
    // With divisor 2 a DDS goes through trimming first and logs a DDS line; with divisor 1 the
    // bytes go straight to the loader and log "Error loading texture".
    const std::vector<TCase> cases = {
        {"noise.jpg", noise, "Diffuse", 1, "Error loading texture noise.jpg: "},
        {"cut.jpg", jpg.substr(0, 300), "Diffuse", 1, "Error loading texture cut.jpg: "},
        {"header.jpg", jpg.substr(0, 2), "DiffuseAlpha", 1, "Error loading texture header.jpg: "},
        {"cut.tga", tga.substr(0, 10), "Diffuse", 1, "Error loading texture cut.tga: "},
        {"noise.tga", noise.substr(0, 17), "Light", 1, "Error loading texture noise.tga: "},
        {"cut.dds", dds.substr(0, 100), "Diffuse", 1, "Error loading texture cut.dds: "},
        {"cut2.dds", dds.substr(0, 100), "Diffuse", 2, "Error: DDS image cut2.dds is shorter than its header"},
        {"level.dds", dds.substr(0, 128 + 1000), "Diffuse", 2, "Error: DDS image level.dds: its top 1 levels"},
        {"level2.dds", dds.substr(0, 128 + 1000), "Alpha", 1, "Error loading texture level2.dds: "},
        {"noise.dds", ddsNoise, "Diffuse", 2, "Error: DDS image noise.dds: its top 1 levels"},
        {"sides.dds", badHeader, "Diffuse", 2, "Error: DDS image sides.dds: its top 1 levels"},
        {"empty.jpg", std::string(), "Diffuse", 1, "FAILED to load texture empty.jpg: the image is empty"},
        {"nowhere.jpg", std::string(), "Diffuse", 1, "FAILED to find and load texture: nowhere.jpg"},
        {"NoData.jpg", std::string(), "Diffuse", 1, "FAILED to load texture NoData.jpg: its file can't be read"},
        {s_LongName.c_str(), jpg, "Diffuse", 1, "FAILED to find and load texture: nnnnnnnnnnnnnnnn"},
    };
    CTestStorage noData;
    noData.Add("NoData.jpg", jpg, false);
    // NoData.jpg is found only in this storage, whose file opens but gives no data.
    Storage::GetMainStorage()->AddStorage(&noData, false);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A divisor of 1 leaves the sizes alone; 2 halves them and makes the map cut one DDS
        // level.
        CDividingModifier modifier(c.divisor);
        Map::SetTextureSizeModifier(&modifier);
        CImageSet images;
        // nowhere.jpg is in no table and no storage; NoData.jpg is left out of the table so the
        // lookup reaches the storage.
        if (strcmp(c.name, "nowhere.jpg") != 0 && strcmp(c.name, "NoData.jpg") != 0)
            images.Add(c.name, c.bytes);
        Scene scene(m_pDevice);
        CLogCapture log;
        const TTextureMemory before = TTextureMemory::Now();
        std::unique_ptr<Map> map = MakeMap(c.type);
        // The second name, Shade.dds, is in no table or storage, so its failure line proves the
        // map went on after the bad image.
        map->LoadFromScenePack(Message(c.type, {c.name, "Shade.dds"}, 1024, 1024), images.GetTable(), scene, "");
        // No texture, nothing counted, and the map went on to its next name.
        EXPECT_TRUE(map->GetTextures().empty());
        // Nothing is cached: a failed load adds no entry.
        EXPECT_TRUE(scene.GetTextureCache().empty());
        const TTextureMemory after = TTextureMemory::Now();
        EXPECT_EQ(after.total, before.total);
        EXPECT_EQ(after.resources, before.resources);
        const std::vector<std::string> lines = log.GetLines();
        if (!c.firstLine)
        {
            EXPECT_EQ(lines, std::vector<std::string>{"FAILED to find and load texture: Shade.dds"});
        }
        else
        {
            // At least the bad image's line and the Shade.dds line; the first only has to start
            // with the expected text.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].compare(0, strlen(c.firstLine), c.firstLine), 0) << lines[0];
            EXPECT_EQ(lines.back(), "FAILED to find and load texture: Shade.dds");
        }
    }
    Storage::GetMainStorage()->RemoveStorage(&noData);
    // The storage file was opened once and closed again, even though it gave no data.
    EXPECT_EQ(noData.m_nOpened, 1);
    EXPECT_EQ(noData.m_nClosed, 1);
}
