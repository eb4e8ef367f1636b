// Figures of the effect manager over the real effect library (carried among
// this program's resources): indexing against reading the same bytes, a
// choice against the regular-expression work it must do, loading every
// effect, one meta expansion against running the same Lua, and the
// compiled-variant cache against compiling.
#include <windows.h>

#include <d3d9.h>

#include <lua.hpp>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Engine/EffectManager.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"

namespace
{
// The whole effect library is worked on in each run, so fewer repeats are taken than in the other
// benches.
const int Repeats = 5;

// This returns the shared instance over the main storage; main destroys it. The index figure and
// LoadFigures make their own local managers instead.
EffectManager* Manager()
{
    return EffectManager::GetInstance(Storage::GetMainStorage());
}

void IndexFigures()
{
    std::vector<std::string> names;
    Storage::GetMainStorage()->FindFiles(".*\\.xml", &names);
    // The baseline lists the same .xml files and reads each one fully into a string. The total is
    // checked so the reads are not dropped.
    const double read = Bench::BestOf(Repeats, [&] {
        std::vector<std::string> listed;
        Storage::GetMainStorage()->FindFiles(".*\\.xml", &listed);
        size_t total = 0;
        for (const std::string& name : listed)
        {
            Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(name.c_str());
            std::string text(static_cast<const char*>(pFile->GetData(pFile->GetSize())), pFile->GetSize());
            total += text.size();
            Storage::GetMainStorage()->CloseFile(pFile);
        }
        if (total == 0)
            printf("no effect files\n");
    });
    // A new manager is made in every run, so each run indexes the library from the start and does
    // not reuse the shared instance's index.
    const double index = Bench::BestOf(Repeats, [] {
        EffectManager manager(Storage::GetMainStorage());
        manager.LoadEffectFiles();
    });
    Bench::PrintFigure("Indexing the effect library", index * 1000.0, "ms");
    Bench::PrintRatio("Indexing / opening and reading the same files", index, read, "<= 10");

    const int Finds = 200;
    // The untimed first call lets the shared instance do its first-use work, so the timed loop
    // measures lookups only. The index size read afterwards sets how many entries the regex
    // baseline walks.
    Manager()->FindEffect({"Diffuse", "Light"}, "Basic.*");
    const size_t entries = Manager()->GetIndex().size();
    const double find = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Finds; ++i)
            Manager()->FindEffect({"Diffuse", "Light"}, "Basic.*");
    });
    const double regex = Bench::BestOf(Repeats, [&] {
        int matches = 0;
        for (int i = 0; i < Finds; ++i)
        {
            // One expression is built per find and matched against every entry's name. This is the
            // regex work the FindEffect ratio is measured against.
            std::regex expression("Basic.*", std::regex::ECMAScript);
            for (size_t e = 0; e < entries; ++e)
                matches += std::regex_match(Manager()->GetIndex()[e]->GetName(), expression);
        }
        if (matches == 0)
            printf("no match\n");
    });
    Bench::PrintRatio("FindEffect / one regex and a match per entry", find, regex, "<= 1.5");
}

void LoadFigures()
{
    double slowest = 0.0;
    std::string slowestName;
    const double start = Bench::Now();
    EffectManager manager(Storage::GetMainStorage());
    manager.LoadEffectFiles();
    // map holds pointers into values, so values must live as long as map is used; a std::map does
    // not move its nodes.
    std::map<std::string, int32_t> values = {{"DiffuseTexCoordIndex", 0}, {"BumpTexCoordIndex", 0},
                                             {"LightTexCoordIndex", 1},    {"MatDiffMixType", 2},
                                             {"MatDiffMixIndex", 0}};
    LuaVariableMap map;
    for (auto& entry : values)
        map[entry.first] = &entry.second;
    for (const auto& pFile : manager.GetIndex())
    {
        const double fileStart = Bench::Now();
        std::shared_ptr<Effect> pEffect = pFile->GetEffect();
        // Meta effects are split, expanded with map and compiled through a copy, and that time
        // counts toward the file's time.
        if (pEffect->IsMetaEffect())
        {
            Effect copy = *pEffect;
            copy.GetMetaText().Split();
            copy.GetMetaText().Update(map);
            copy.CompileMetaText();
        }
        const double took = Bench::Now() - fileStart;
        // A strictly greater time is needed to replace the slowest file, so when two files tie,
        // the first one is kept.
        if (took > slowest)
        {
            slowest = took;
            slowestName = pFile->GetFileName();
        }
    }
    // The total starts before the manager is made, so it includes indexing by LoadEffectFiles as
    // well as every file.
    Bench::PrintFigure("Loading every effect (meta ones expanded and compiled)", (Bench::Now() - start) * 1000.0,
                       "ms");
    Bench::PrintFigure("Slowest file (" + slowestName + ")", slowest * 1000.0, "ms");
}

void MetaFigures()
{
    // Both effects come from the shared instance, and the figures stop if either is missing; pMix
    // is only checked here.
    Effect* pMeta = Manager()->FindEffect({"Diffuse", "Bump"}, "Basic.*");
    Effect* pMix = Manager()->FindEffect({"Diffuse"}, "MatDiffMix.*");
    if (!pMeta || !pMix)
    {
        printf("meta effects missing\n");
        return;
    }
    // zero is shared by three names, and type gives MatDiffMixType the value 2.
    int32_t zero = 0, type = 2;
    const LuaVariableMap map = {{"DiffuseTexCoordIndex", &zero}, {"BumpTexCoordIndex", &zero},
                                {"MatDiffMixType", &type},       {"MatDiffMixIndex", &zero}};
    Effect copy = *pMeta;
    copy.GetMetaText().Split();
    // Split runs once before timing, so the expansion figure covers only Update.
    const double expand = Bench::BestOf(Repeats, [&] { copy.GetMetaText().Update(map); });
    // The same Lua in an open state: the libraries' text and the blocks' calls.
    std::string chunk;
    // Both files are read from the main storage and joined, then the calls are added, so the chunk
    // defines and calls the same functions the meta blocks use.
    for (const char* item : {"BUMPVS.LUA", "BUMPPS.LUA"})
    {
        Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(item);
        chunk.append(static_cast<const char*>(pFile->GetData(pFile->GetSize())), pFile->GetSize());
        chunk += "\n";
        Storage::GetMainStorage()->CloseFile(pFile);
    }
    chunk += "local a = BumpVS(0, 0, -1) local b = BumpPS(0, 0)\n";
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const double plain = Bench::BestOf(Repeats, [&] { luaL_dostring(L, chunk.c_str()); });
    lua_close(L);
    Bench::PrintRatio("Meta expansion (BumpVS, BumpPS) / luaL_dostring of the same Lua", expand, plain, "<= 5");

    // The cache: a hit and its copy against compiling the same output.
    Effect compiled = *pMeta;
    compiled.GetMetaText().Split();
    compiled.GetMetaText().Update(map);
    // Every run copies the expanded but not yet compiled effect and compiles the copy, so the
    // figure includes that copy.
    const double compile = Bench::BestOf(Repeats, [&] {
        Effect fresh = compiled;
        fresh.CompileMetaText();
    });
    // After timing, the kept effect is compiled itself, and that compiled effect is what goes into
    // the cache.
    compiled.CompileMetaText();
    const std::map<std::string, int32_t> key = {{"BumpTexCoordIndex", 0}, {"DiffuseTexCoordIndex", 0}};
    int compiles = 0;
    // The cache is keyed by the file name and the value map. The first lookup misses and adds the
    // effect; the nine after it hit, so compiles should come out as 1.
    for (int i = 0; i < 10; ++i)
    {
        if (!Manager()->FindCompiledMetaEffect({compiled.GetFileName(), key}))
        {
            Manager()->AddCompiledMetaEffect(compiled.GetFileName(), key, compiled);
            ++compiles;
        }
    }
    const double hit = Bench::BestOf(Repeats, [&] {
        // pFound is dereferenced without a check; it is found because the loop above added it
        // under the same key.
        Effect* pFound = Manager()->FindCompiledMetaEffect({compiled.GetFileName(), key});
        Effect copyOfHit = *pFound;
    });
    Bench::PrintRatio("Compiled-variant cache hit and copy / CompileMetaText", hit, compile, "<= 0.1");
    Bench::PrintFigure("Compiles for ten lookups with equal values", compiles, "");
}
}  // namespace

int main()
{
    IDirect3DDevice9* pDevice = Bench::CreateDevice(256, 256);
    if (!pDevice)
    {
        printf("EffectManagerBench: no Direct3D device\n");
        return 1;
    }
    CStateManager::Instance()->SetDevice(pDevice);
    // Effects are destroyed with the instance while the device still exists, before the state
    // manager lets go of it and the device is released.
    g_Log.SetLineLimit(0);
    IndexFigures();
    LoadFigures();
    MetaFigures();
    EffectManager::DestroyInstance();
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return 0;
}
