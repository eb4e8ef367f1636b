// Figures of the texture maps on a real device, with the images of the packs
// the screensaver program carries:
//   - every pack texture at full size through the maps, against the bare
//     D3DX creation of the same bytes with the same arguments (speed ratio,
//     target >= 0.9), in MB of file bytes per second;
//   - DDS images at half size, one level cut from the file first, against
//     the bare creation from the whole file at that size (time ratio, target
//     <= 0.5);
//   - the bytes the counters grew by beside the level sizes created, and the
//     creations that reached the device beside the distinct (name, kind)
//     pairs the maps asked for: both pairs must be equal.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/Scene.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "MapForType.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/MetaStorage.h"

namespace
{
IDirect3DDevice9* s_pDevice = nullptr;
const int Repeats = 5;

// The best times of two pieces of work run in turn, so that both meet the
// same load of the machine.
void BestOfInterleaved(const std::function<void()>& first, const std::function<void()>& second, double* pFirst,
                       double* pSecond)
{
    for (int i = 0; i < Repeats; ++i)
    {
        *pFirst = std::min(*pFirst, Bench::BestOf(1, first));
        *pSecond = std::min(*pSecond, Bench::BestOf(1, second));
    }
}

class CHalving : public Map::CTextureSizeModifier
{
public:
    void modify(const char*, unsigned* pWidth, unsigned* pHeight) override
    {
        *pWidth >>= 1;
        *pHeight >>= 1;
    }
};

struct TPack
{
    std::unique_ptr<ScenePack::Scene> pMessage;
    TextureImageTable images;
};

std::vector<TPack> LoadPacks()
{
    std::vector<TPack> packs;
    for (const char* name : {"TARNHOLM.SSS", "SKYBOX2048.SSS", "SKYBOX1024.SSS"})
    {
        TPack pack;
        pack.pMessage.reset(new ScenePack::Scene);
        Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(name);
        if (!pFile)
            continue;
        const int size = pFile->GetSize();
        const void* pData = pFile->GetData(size);
        if (pData && pack.pMessage->ParseFromArray(pData, size))
        {
            for (const ScenePack::TextureImage& image : pack.pMessage->textureimage())
                pack.images[image.name()] = &image;
            packs.push_back(std::move(pack));
        }
        Storage::GetMainStorage()->CloseFile(pFile);
    }
    return packs;
}

// A texture the maps made, with what they made it from.
struct TMade
{
    size_t pack;
    const std::string* pBytes;
    const ScenePack::TextureMap* pMessage;
    int kind;
    IDirect3DTexture9* pTexture;   // held when kept
};

// What loading every material map of the packs asked for and made.
struct TLoadRun
{
    size_t fileBytes = 0;      // of the textures created
    unsigned levelBytes = 0;   // level sizes of the textures created
    size_t pairs = 0;          // distinct (name, kind) asked for
};

// Builds the maps of every material into one scene per pack; the scenes
// release the textures when the run ends unless pKept takes them.
TLoadRun LoadAllMaps(const std::vector<TPack>& packs, std::vector<TMade>* pKept)
{
    TLoadRun run;
    for (size_t packIndex = 0; packIndex < packs.size(); ++packIndex)
    {
        const TPack& pack = packs[packIndex];
        Scene scene(s_pDevice);
        std::vector<std::unique_ptr<Map>> maps;
        std::map<std::pair<std::string, int>, const ScenePack::TextureMap*> asked;
        for (const ScenePack::Material& material : pack.pMessage->material())
            for (const ScenePack::TextureMap& message : material.texturemap())
            {
                maps.push_back(MakeMapForType(message.typename_()));
                maps.back()->LoadFromScenePack(message, pack.images, scene, "");
                asked.insert({{message.texture(0), maps.back()->GetKind()}, &message});
            }
        run.pairs += asked.size();
        for (const auto& entry : scene.GetTextureCache())
        {
            IDirect3DTexture9* pTexture = static_cast<IDirect3DTexture9*>(entry.second);
            const std::string& bytes = pack.images.at(entry.first.first)->data();
            run.fileBytes += bytes.size();
            run.levelBytes += CStateManager::GetTextureMemorySize(pTexture);
            if (pKept)
            {
                pTexture->AddRef();
                pKept->push_back({packIndex, &bytes, asked.at(entry.first), entry.first.second, pTexture});
            }
        }
    }
    return run;
}

// The bare creation the maps make for each (name, kind), with the same
// arguments: size from the message, the kind's mip levels and the format
// asked for.
struct TRawCall
{
    size_t pack;
    const std::string* pBytes;
    UINT width, height, levels;
    D3DFORMAT format;
};

void MapFigures(const std::vector<TPack>& packs)
{
    CStateManager* pCache = CStateManager::Instance();
    CD3DCountingDevice* pCounting = new CD3DCountingDevice(s_pDevice);
    pCache->SetDevice(pCounting);

    // Counting, once.
    const unsigned totalBefore = pCache->GetTotalMemory();
    const unsigned resourcesBefore = CResourceManager::GetInstance()->GetTextureMemory();
    pCounting->ResetCounts();
    const TLoadRun counted = LoadAllMaps(packs, nullptr);
    Bench::PrintFigure("maps.counter_growth_bytes", pCache->GetTotalMemory() - totalBefore, "bytes");
    Bench::PrintFigure("maps.resource_manager_growth_bytes",
                       CResourceManager::GetInstance()->GetTextureMemory() - resourcesBefore, "bytes");
    Bench::PrintFigure("maps.level_bytes_created", counted.levelBytes, "bytes");
    Bench::PrintFigure("maps.d3dx_creations", pCounting->GetCount(ED3DCall::CreateTexture), "textures");
    Bench::PrintFigure("maps.distinct_name_kind_pairs", static_cast<double>(counted.pairs), "pairs");
    pCache->SetDevice(s_pDevice);
    pCounting->Release();

    // The same creations made bare, with the arguments the maps used.
    std::vector<TMade> made;
    LoadAllMaps(packs, &made);
    std::vector<TRawCall> raw;
    const MipLevelSettings& mips = Map::GetMipLevelSettings();
    for (const TMade& m : made)
    {
        const UINT levels = m.kind == MAP_LIGHT          ? mips.nLight
                            : m.kind == MAP_DIFFUSEALPHA ? mips.nDiffuseAlpha
                            : m.kind == MAP_ALPHA        ? mips.nAlpha
                                                         : mips.nDiffuse;
        // A DDS file keeps its own format (asked as D3DFMT_UNKNOWN); any other
        // image was asked for the format it came out in.
        D3DSURFACE_DESC desc;
        m.pTexture->GetLevelDesc(0, &desc);
        const std::string& name = m.pMessage->texture(0);
        const bool bDds = name.size() > 4 && name.compare(name.size() - 4, 4, ".dds") == 0;
        raw.push_back({m.pack, m.pBytes, static_cast<UINT>(m.pMessage->width()), static_cast<UINT>(m.pMessage->height()),
                       levels, bDds ? D3DFMT_UNKNOWN : desc.Format});
        m.pTexture->Release();
    }

    // Like the scenes, each pack's textures live until the pack is done.
    const auto bareRun = [&] {
        std::vector<IDirect3DTexture9*> alive;
        const auto releaseAll = [&alive] {
            for (IDirect3DTexture9* pTexture : alive)
                pTexture->Release();
            alive.clear();
        };
        for (size_t i = 0; i < raw.size(); ++i)
        {
            const TRawCall& call = raw[i];
            if (i > 0 && raw[i - 1].pack != call.pack)
                releaseAll();
            IDirect3DTexture9* pTexture = nullptr;
            D3DXIMAGE_INFO info;
            if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
                    s_pDevice, call.pBytes->data(), static_cast<UINT>(call.pBytes->size()), call.width, call.height,
                    call.levels, 0, call.format, D3DPOOL_MANAGED, Map::TextureFilter, D3DX_DEFAULT, 0, &info,
                    nullptr, &pTexture)))
                alive.push_back(pTexture);
        }
        releaseAll();
    };
    double mapped = 1e30, bare = 1e30;
    BestOfInterleaved([&] { LoadAllMaps(packs, nullptr); }, bareRun, &mapped, &bare);
    const double megabytes = counted.fileBytes / 1048576.0;
    Bench::PrintFigure("maps.full_size_load", megabytes / mapped, "MB/s");
    Bench::PrintFigure("maps.bare_d3dx_load", megabytes / bare, "MB/s");
    Bench::PrintRatio("maps.full_size_speed.vs_bare_d3dx", megabytes / mapped, megabytes / bare, ">= 0.9");
}

void TrimFigures(const std::vector<TPack>& packs)
{
    // Every DDS image of the packs, at half its size.
    std::vector<const ScenePack::TextureImage*> dds;
    for (const TPack& pack : packs)
        for (const auto& image : pack.images)
            if (image.first.size() > 4 && image.first.compare(image.first.size() - 4, 4, ".dds") == 0)
                dds.push_back(image.second);
    struct TSize
    {
        UINT width, height;
    };
    std::vector<TSize> sizes;
    for (const ScenePack::TextureImage* pImage : dds)
    {
        D3DXIMAGE_INFO info;
        D3DXGetImageInfoFromFileInMemory(pImage->data().data(), static_cast<UINT>(pImage->data().size()), &info);
        sizes.push_back({info.Width / 2, info.Height / 2});
    }
    const auto trimmedRun = [&] {
        for (size_t i = 0; i < dds.size(); ++i)
        {
            TextureLoadInfo info;
            info.uWidth = sizes[i].width;
            info.uHeight = sizes[i].height;
            info.strName = dds[i]->name();
            info.nSkipLevels = 1;
            IDirect3DTexture9* pTexture = Map::LoadTextureFromMemory(
                dds[i]->data().data(), static_cast<UINT>(dds[i]->data().size()), info, D3DX_DEFAULT, D3DFMT_UNKNOWN);
            if (pTexture)
                pTexture->Release();
        }
    };
    const auto bareRun = [&] {
        for (size_t i = 0; i < dds.size(); ++i)
        {
            IDirect3DTexture9* pTexture = nullptr;
            D3DXIMAGE_INFO info;
            if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
                    s_pDevice, dds[i]->data().data(), static_cast<UINT>(dds[i]->data().size()), sizes[i].width,
                    sizes[i].height, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, Map::TextureFilter,
                    D3DX_DEFAULT, 0, &info, nullptr, &pTexture)))
                pTexture->Release();
        }
    };
    double trimmed = 1e30, bare = 1e30;
    BestOfInterleaved(trimmedRun, bareRun, &trimmed, &bare);
    Bench::PrintFigure("dds_half_size.trimmed", trimmed * 1e3, "ms");
    Bench::PrintFigure("dds_half_size.bare_untrimmed", bare * 1e3, "ms");
    Bench::PrintRatio("dds_half_size.trimmed.vs_bare_untrimmed", trimmed, bare, "<= 0.5");
}
}  // namespace

int main()
{
    s_pDevice = Bench::CreateDevice(256, 256);
    if (!s_pDevice)
    {
        printf("TexMapBench: no Direct3D device\n");
        return 1;
    }
    CStateManager::Instance()->SetDevice(s_pDevice);
    const std::vector<TPack> packs = LoadPacks();
    if (packs.size() != 3)
        printf("TexMapBench: the packs are not all there\n");
    MapFigures(packs);
    TrimFigures(packs);
    Map::ReleaseProcessResources();
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return 0;
}
