// Figures of the materials on a real device: the per-pass variable refresh of
// a static Diffuse + Light material against sending the same values straight
// to the device, what a repeated BeginPass still sends, how often the
// normalization cube is made and how fast it is filled against D3DX, and how
// many meta variants many equal materials compile.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Effects/MaterialMessage.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/D3DCountingDevice.h"
#include "Utils/MetaStorage.h"

namespace
{
// Each timed loop repeats its call this many times, and the best time of 5 runs divided by Rounds
// gives the figure per call.
const int Rounds = 2000;

// A flat 8 x 8 BMP of one colour, as a pack image.
std::string FlatImage(IDirect3DDevice9* pDevice, D3DCOLOR color)
{
    // The texture is made in the managed pool so that it can be locked. If creation fails, the
    // result is an empty string, and the image that receives it carries no bytes.
    IDirect3DTexture9* pTexture = nullptr;
    if (FAILED(pDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr)))
        return std::string();
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pTexture->LockRect(0, &locked, nullptr, 0)))
    {
        // Each row is addressed through Pitch because a row can be longer than 8 texels of 4
        // bytes. Each texel takes one 32-bit DWORD, which is the size of an A8R8G8B8 texel.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
        pTexture->UnlockRect(0);
    }
    ID3DXBuffer* pBuffer = nullptr;
    std::string bytes;
    // The texture is encoded as BMP bytes in memory. If saving fails, bytes stays empty, and the
    // texture is released either way.
    if (SUCCEEDED(D3DXSaveTextureToFileInMemory(&pBuffer, D3DXIFF_BMP, pTexture, nullptr)))
    {
        bytes.assign(static_cast<const char*>(pBuffer->GetBufferPointer()), pBuffer->GetBufferSize());
        pBuffer->Release();
    }
    pTexture->Release();
    return bytes;
}

// This is the texel callback that D3DXFillCubeTexture calls. The texel size and the user pointer
// are ignored. The direction is normalized and mapped from -1..1 to 0..1 per axis, so (0, 0, 1)
// gives (0.5, 0.5, 1.0) with alpha 0.
void WINAPI FillNormalized(D3DXVECTOR4* pOut, const D3DXVECTOR3* pTexCoord, const D3DXVECTOR3*, void*)
{
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, pTexCoord);
    *pOut = D3DXVECTOR4(direction.x * 0.5f + 0.5f, direction.y * 0.5f + 0.5f, direction.z * 0.5f + 0.5f, 0.0f);
}
}  // namespace

int main()
{
    IDirect3DDevice9* pRealDevice = Bench::CreateDevice(256, 256);
    if (!pRealDevice)
    {
        std::printf("MaterialBench: no device\n");
        return 1;
    }
    // The state manager sends its calls through this counting wrapper, so the device calls it
    // makes can be counted. FlatImage and the bare constant upload use pRealDevice directly, so
    // they stay out of the counts.
    CD3DCountingDevice* pDevice = new CD3DCountingDevice(pRealDevice);
    CStateManager* pCache = CStateManager::Instance();
    pCache->SetDevice(pDevice);

    // The table stores pointers into this vector. The vector is sized before the pointers are
    // taken and it outlives the scene block, so the pointers stay valid.
    std::vector<ScenePack::TextureImage> images(2);
    images[0].set_name("d.bmp");
    images[0].set_data(FlatImage(pRealDevice, D3DCOLOR_XRGB(200, 100, 50)));
    images[1].set_name("l.bmp");
    images[1].set_data(FlatImage(pRealDevice, D3DCOLOR_XRGB(128, 128, 128)));
    TextureImageTable table;
    for (const ScenePack::TextureImage& image : images)
        table[image.name()] = &image;

    {
        // The scene and every material live in this block, so they are destroyed before the effect
        // manager and the devices are torn down below.
        Scene scene(pRealDevice);

        // ---- Per-pass refresh of a static Diffuse + Light material --------
        Material lit(MaterialMessage("Lit", {{"Diffuse", {"d.bmp"}}, {"Light", {"l.bmp"}, 1}}), table, scene);
        // One BeginPass comes before the material effect is taken and its refresh is timed.
        lit.BeginPass(pDevice, 0);
        MaterialEffect& effect = lit.GetMaterialEffect();
        const double refresh = Bench::BestOf(5, [&]() {
            for (int i = 0; i < Rounds; ++i)
                effect.UpdateMapVariables(-1);
        }) / Rounds;
        // The same values straight to the device: one register per standard
        // variable the technique reads, at least one.
        const size_t registers = effect.GetStandardVariables().empty() ? 1 : effect.GetStandardVariables().size();
        // Each constant register holds four floats, so registers * 4 values are sent in one call
        // from register 0.
        std::vector<float> data(registers * 4, 1.0f);
        const double bare = Bench::BestOf(5, [&]() {
            for (int i = 0; i < Rounds; ++i)
                pRealDevice->SetVertexShaderConstantF(0, data.data(), static_cast<UINT>(registers));
        }) / Rounds;
        Bench::PrintRatio("Material per-pass variable refresh (static Diffuse + Light)", refresh, bare, "<= 3");

        // Static-map variable writes per pass: sentinels in every bound map
        // variable, counted when a refresh overwrites them.
        std::vector<EffectVariablePtr> mapVariables;
        // Only names the technique reads are collected. A variable it does not use is not watched.
        for (const char* name : {"DiffuseTexCoordIndex", "DiffuseAddressU", "DiffuseAddressV", "LightTexCoordIndex",
                                 "LightAddressU", "LightAddressV", "DiffuseTransformFlags", "LightTransformFlags"})
            if (lit.GetTechnique()->IsVariableUsed(name))
                mapVariables.push_back(lit.GetTechnique()->GetVariable(name));
        // After each refresh, every watched variable that no longer holds the sentinel counts as
        // one write. The sum over 100 passes divided by 100 gives writes per pass.
        unsigned writes = 0;
        for (int i = 0; i < 100; ++i)
        {
            for (const EffectVariablePtr& pVariable : mapVariables)
                pVariable->SetDWORD(0xBADC0DE);
            effect.UpdateMapVariables(-1);
            for (const EffectVariablePtr& pVariable : mapVariables)
                writes += pVariable->GetDWORD() != 0xBADC0DE;
        }
        Bench::PrintFigure("Static-map variable writes per pass (target 0)", writes / 100.0, "writes");

        // ---- What a repeated BeginPass sends ---------------------------------
        lit.BeginPass(pDevice, 0);
        // The counts are reset only after one uncounted BeginPass, so the figure covers just the
        // 100 repeats.
        pDevice->ResetCounts();
        for (int i = 0; i < 100; ++i)
            lit.BeginPass(pDevice, 0);
        unsigned calls = 0;
        // This sums the counter of every ED3DCall value below Count, giving all device calls of
        // any kind.
        for (unsigned call = 0; call < static_cast<unsigned>(ED3DCall::Count); ++call)
            calls += pDevice->GetCount(static_cast<ED3DCall>(call));
        Bench::PrintFigure("Device calls per repeated Material::BeginPass", calls / 100.0, "calls");
        Bench::PrintFigure("Render, texture-stage and sampler-state calls per repeated BeginPass (target 0)",
                           pDevice->GetStateSetCount() / 100.0, "calls");

        // ---- The normalization cube ------------------------------------------
        pDevice->ResetCounts();
        {
            // Fifty materials are built from equal messages and each begins a pass. They are
            // destroyed at the end of this block, and then the cube creations seen by the counting
            // device are read.
            std::vector<std::unique_ptr<Material>> bumped;
            for (int i = 0; i < 50; ++i)
            {
                const ScenePack::Material message =
                    MaterialMessage("Bump", {{"Diffuse", {"d.bmp"}}, {"Bump", {"d.bmp"}}});
                bumped.emplace_back(new Material(message, table, scene));
                bumped.back()->BeginPass(pDevice, 0);
            }
        }
        Bench::PrintFigure("Normalization cube creations for 50 materials (target 1)",
                           pDevice->GetCount(ED3DCall::CreateCubeTexture), "creations");
        // The reference cube is made on the real device, with an edge of 256 and one level, and
        // only when GetNormalizationCubeMap returns a cube. Its creation therefore adds nothing to
        // the counts.
        IDirect3DCubeTexture9* pReference = nullptr;
        if (GetNormalizationCubeMap() &&
            SUCCEEDED(pRealDevice->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &pReference,
                                                     nullptr)))
        {
            // Both fills are timed as best of 5 whole fills. The ratio of the two is printed
            // against the target "<= 1".
            const double fill = Bench::BestOf(5, []() { FillNormalizationCubeMap(); });
            const double d3dx = Bench::BestOf(5, [&]() { D3DXFillCubeTexture(pReference, FillNormalized, nullptr); });
            Bench::PrintRatio("Normalization cube fill against D3DXFillCubeTexture", fill, d3dx, "<= 1");
            pReference->Release();
        }

        // ---- Meta variants -------------------------------------------------
        EffectManager* pManager = EffectManager::GetInstance(Storage::GetMainStorage());
        // The count taken before lets only the compiles caused by these 20 materials be reported.
        const size_t before = pManager->GetCompiledMetaEffectCount();
        {
            std::vector<std::unique_ptr<Material>> mixed;
            for (int i = 0; i < 20; ++i)
            {
                // Every message carries the same mix options, so all 20 materials ask for equal
                // meta values.
                const ScenePack::Material message = MaterialMessage(
                    "Mix", {{"Diffuse", {"d.bmp"}}}, R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1})");
                mixed.emplace_back(new Material(message, table, scene));
                mixed.back()->UpdateEffect();
            }
        }
        Bench::PrintFigure("Meta compiles for 20 materials with equal values (target 1)",
                           static_cast<double>(pManager->GetCompiledMetaEffectCount() - before), "compiles");
    }

    // The state manager is pointed back at the real device before the counting wrapper is
    // released, so the cache never keeps a released wrapper.
    EffectManager::DestroyInstance();
    Map::ReleaseProcessResources();
    pCache->SetDevice(pRealDevice);
    pDevice->Release();
    Bench::ReleaseDevice();
    return 0;
}
