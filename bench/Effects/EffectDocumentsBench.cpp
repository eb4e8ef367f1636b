// Figures of effect documents: a meta expansion against running the same Lua
// in an open state, document loads against TinyXML's parse and against the
// bare shader calls, and the keyword lookup against a plain map lookup.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <lua.hpp>
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Effects/EffectKeywords.h"
#include "Effects/EffectXmlLoader.h"
#include "Effects/LuaMetaText.h"
#include "Effects/LuaState.h"
#include "Engine/Effect.h"
#include "Graphics/StateManager.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

namespace
{
// Each figure is what Bench::BestOf returns over this many runs of its lambda; the lambdas repeat
// their work an inner number of times, and the printed figure divides by that inner count.
const int Repeats = 30;

// A library of about 8 KB: functions that build shader text.
std::string MakeLibrary(const std::string& name)
{
    // Functions are appended until the text reaches 8 * 1024 characters; the size is checked
    // before each append, so the result can run past 8 KB by up to one function.
    std::string text = "-- " + name + "\n";
    for (int i = 0; text.size() < 8 * 1024; ++i)
    {
        const std::string index = std::to_string(i);
        text += "function " + name + "Part" + index + "(a, b)\n"
                "  local lines = {}\n"
                "  for i = 1, 4 do lines[#lines + 1] = string.format('mad r%d, v%d, c%d, r%d', i, a, b + i, i) end\n"
                "  return table.concat(lines, '\\n')\n"
                "end\n";
    }
    // The entry function named after the library calls Part0 and then Part1 with its arguments
    // swapped. Both parts exist because the loop runs many times before reaching 8 KB. For
    // LibraryA(1, 2), each part returns four 'mad' lines joined by newlines.
    text += "function " + name + "(a, b) return " + name + "Part0(a, b) .. " + name + "Part1(b, a) end\n";
    return text;
}

// The block loads both libraries by name, with no extension, through require, and then prints what
// their entry functions return.
const char* const s_Block = "require(\"LibraryA\") require(\"LibraryB\") print(LibraryA(1, 2), LibraryB(3, 4))";

void MetaFigures()
{
    const std::string folder = "EffectDocumentsBench";
    // If the folder already exists the call fails, and the result is ignored; the files below are
    // rewritten either way.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string libraries[2] = {MakeLibrary("LibraryA"), MakeLibrary("LibraryB")};
    for (int i = 0; i < 2; ++i)
    {
        // CREATE_ALWAYS rewrites each file on every run. i picks the file name (0 is LibraryA.lua,
        // 1 is LibraryB.lua) and the matching text in libraries[i].
        HANDLE file = CreateFileA((folder + (i ? "\\LibraryB.lua" : "\\LibraryA.lua")).c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, libraries[i].data(), static_cast<DWORD>(libraries[i].size()), &written, nullptr);
        CloseHandle(file);
    }
    // disk is declared before storage and state, so it outlives both; storage holds a pointer to
    // it.
    Storage::CDiskStorage disk(folder.c_str());
    Storage::CMetaStorage storage;
    storage.AddStorage(&disk, false);

    CLuaState state;
    SetupEffectLuaState(state, &storage);
    CLuaMetaText text;
    text.SetLuaState(&state);
    // The block is wrapped in a lua element, and Split runs once before timing, so the expansion
    // figure covers only Update.
    const std::string source = std::string("<x><lua>") + s_Block + "</lua></x>";
    text.SetText(source.data(), source.size());
    text.Split();
    const int Expansions = 20;
    const double expansion = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
            text.Update(LuaVariableMap());
    });
    // Each library's output is several 'mad' lines, so a short output means require or the call
    // failed and the figures below timed a failing expansion.
    if (text.GetOutputText().size() < 20)
        printf("EffectDocumentsBench: the expansion printed nothing: %s\n", text.GetOutputText().c_str());

    // The same Lua in an open state: both libraries and the block, one text.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "print", LuaPrint);
    // plain joins both libraries' text and the print call into one chunk, so the same functions
    // are defined and called without require or the storage.
    const std::string plain = libraries[0] + "\n" + libraries[1] + "\nprint(LibraryA(1, 2), LibraryB(3, 4))";
    const double direct = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
        {
            luaL_dostring(L, plain.c_str());
            // Clearing the stack drops whatever the chunk left on it, such as an error message, so
            // it does not grow over 20 runs times Repeats.
            lua_settop(L, 0);
        }
    });
    lua_close(L);

    // Where an expansion's time goes.
    const double reset = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
            state.Reset();
    });
    const double search = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
            for (const char* candidate : {"LibraryA.lua", "LibraryA", "LibraryB.lua", "LibraryB"})
            {
                // As require does: the listing, compared by name.
                std::vector<std::string> names;
                // Every candidate lists all files again, and four candidates per expansion give
                // four listings. The static volatile counter keeps the comparisons from being
                // dropped.
                storage.FindFiles(".*", &names);
                static volatile size_t s_Found = 0;
                for (const std::string& name : names)
                    s_Found = s_Found + (EqualsNoCase(name, candidate) ? 1 : 0);
            }
    });
    // The libraries run in the effect state after the Reset loop, so this run is what defines
    // LibraryA and LibraryB there.
    const double libraryRun = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
        {
            lua_State* pState = state.GetState();
            luaL_dostring(pState, libraries[0].c_str());
            luaL_dostring(pState, libraries[1].c_str());
            lua_settop(pState, 0);
        }
    });
    // This figure depends on libraryRun having just defined LibraryA and LibraryB in the same
    // state, so it must stay after that figure and after the Reset loop.
    const double blockRun = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Expansions; ++i)
        {
            luaL_dostring(state.GetState(), "print(LibraryA(1, 2), LibraryB(3, 4))");
            lua_settop(state.GetState(), 0);
        }
    });
    // Dividing a run by its inner count and scaling by 1e6 gives microseconds per operation. For
    // example, a best run of 0.002 seconds over 20 expansions prints 100 us.
    Bench::PrintFigure("meta.expansion", expansion / Expansions * 1e6, "us per expansion");
    Bench::PrintFigure("meta.split.reset", reset / Expansions * 1e6, "us");
    Bench::PrintFigure("meta.split.library_search", search / Expansions * 1e6, "us");
    Bench::PrintFigure("meta.split.library_run", libraryRun / Expansions * 1e6, "us");
    Bench::PrintFigure("meta.split.block_run", blockRun / Expansions * 1e6, "us");
    // The full expansion is set against the same Lua run straight in an open state, with a target
    // of at most 5 times.
    Bench::PrintRatio("meta.expansion_vs_dostring_in_open_state", expansion, direct, "<= 5");
}

std::string FixedFunctionDocument()
{
    std::string pass;
    // Each of the six stages sets four texture-stage states, binds the texture variable Map0 to
    // Map5 for its index, and sets two sampler states.
    for (int stage = 0; stage < 6; ++stage)
        pass += "<Stage><TextureStageState State=\"ColorOp\" Value=\"Modulate\"/>"
                "<TextureStageState State=\"ColorArg1\" Value=\"Texture\"/>"
                "<TextureStageState State=\"ColorArg2\" Value=\"Current\"/>"
                "<TextureStageState State=\"TexCoordIndex\" Value=\"" + std::to_string(stage) + "\"/>"
                "<Texture Value=\"Variable:Map" + std::to_string(stage) + "\"/>"
                "<SamplerState State=\"MinFilter\" Value=\"Linear\"/>"
                "<SamplerState State=\"AddressU\" Value=\"Wrap\"/></Stage>";
    pass += "<RenderState State=\"CullMode\" Value=\"CCW\"/><RenderState State=\"AlphaBlendEnable\" Value=\"False\"/>"
            "<RenderState State=\"TextureFactor\" Value=\"0x80808080\"/>"
            "<Transform State=\"Texture0\" Value=\"Variable:TextureMatrix\"/>";
    // The same pass text goes into both techniques, A and B, so one document carries twelve
    // stages.
    return "<?xml version=\"1.0\"?>\n<Effect><Name>Bench</Name><Condition><Texture>Diffuse</Texture></Condition>"
           "<Technique><Name>A</Name><Pass>" + pass + "</Pass></Technique>"
           "<Technique><Name>B</Name><Pass>" + pass + "</Pass></Technique></Effect>";
}

const char* const s_VertexCode = "vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\n"
                                 "dp3 r0.x, v3, c4\nmul oD0, r0.x, c5\nmov oT0, v7\n";
const char* const s_PixelCode = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n";

void LoadFigures(IDirect3DDevice9* pDevice)
{
    const std::string fixed = FixedFunctionDocument();
    const int Loads = 50;
    // A new Effect and loader are made for every load, so their construction is part of the
    // per-document figure; the results are thrown away.
    const double loaded = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Loads; ++i)
        {
            Effect effect;
            EffectXmlLoader loader;
            loader.ParseEffectText(fixed.data(), fixed.size(), &effect);
        }
    });
    // TinyXML parses the same text here, so the ratio shows how much a full load costs over a bare
    // parse.
    const double parsed = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Loads; ++i)
        {
            TiXmlDocument document;
            document.Parse(fixed.c_str());
        }
    });
    Bench::PrintFigure("load.fixed_function", loaded / Loads * 1e6, "us per document");
    Bench::PrintRatio("load.fixed_function_vs_tinyxml_parse", loaded, parsed, "<= 3");

    // The declaration's registers 0, 3 and 7 match the v0, v3 and v7 inputs that s_VertexCode
    // declares.
    const std::string assembled =
        std::string("<Effect><Name>Shaders</Name><Technique><Pass>"
                    "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldViewProjection\"/>"
                    "<VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/>"
                    "<Register Number=\"3\" Type=\"FLOAT3\" Semantics=\"Normal\"/>"
                    "<Register Number=\"7\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/></Stream></Declaration><Code>") +
        s_VertexCode + "</Code></VertexShader><Stage><Texture Value=\"Variable:Diffuse\"/></Stage>"
                       "<PixelShader><Code>" + s_PixelCode + "</Code></PixelShader></Pass></Technique></Effect>";
    // The offsets follow the types: a FLOAT3 takes 12 bytes, so the normal starts at 12 and the
    // texture coordinate at 12 + 12 = 24.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    const int ShaderLoads = 20;
    const double shaderDocument = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < ShaderLoads; ++i)
        {
            Effect effect;
            EffectXmlLoader loader;
            loader.ParseEffectText(assembled.data(), assembled.size(), &effect);
        }
    });
    // The bare path assembles and creates the same two shaders and the declaration, then releases
    // them. pCode is released after the vertex shader is made and is then reused for the pixel
    // code.
    const double bare = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < ShaderLoads; ++i)
        {
            ID3DXBuffer* pCode = nullptr;
            IDirect3DVertexDeclaration9* pDeclaration = nullptr;
            IDirect3DVertexShader9* pVertex = nullptr;
            IDirect3DPixelShader9* pPixel = nullptr;
            D3DXAssembleShader(s_VertexCode, static_cast<UINT>(strlen(s_VertexCode)), nullptr, nullptr, 0, &pCode,
                               nullptr);
            pDevice->CreateVertexDeclaration(elements, &pDeclaration);
            pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pVertex);
            pCode->Release();
            D3DXAssembleShader(s_PixelCode, static_cast<UINT>(strlen(s_PixelCode)), nullptr, nullptr, 0, &pCode,
                               nullptr);
            pDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()), &pPixel);
            pCode->Release();
            pDeclaration->Release();
            pVertex->Release();
            pPixel->Release();
        }
    });
    Bench::PrintFigure("load.assembled", shaderDocument / ShaderLoads * 1e6, "us per document");
    Bench::PrintRatio("load.assembled_vs_bare_assemble_and_create", shaderDocument, bare, "<= 1.5");
    const double assembledParse = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < ShaderLoads; ++i)
        {
            TiXmlDocument document;
            document.Parse(assembled.c_str());
        }
    });
    // The parse time is given as a share of the shader-document load. For example, 0.4 ms of
    // parsing in a 2 ms load prints 20.
    Bench::PrintFigure("load.assembled.tinyxml_parse_share", assembledParse / shaderDocument * 100, "% of the load");
}

void KeywordFigures()
{
    const KeywordTable& table = RenderStateNames();
    const char* const names[] = {"AlphaBlendEnable", "CullMode", "ZWriteEnable", "TextureFactor", "DepthBias",
                                 "SrcBlend", "DestBlend", "Lighting"};
    std::vector<std::string> written, upper;
    for (const char* name : names)
    {
        written.push_back(name);
        // The upper-cased copies are made once, outside timing, because the map is looked up by
        // upper-case names; every one must be in the table, since find's result is dereferenced.
        upper.push_back(ToUpperAscii(name));
    }
    const int Lookups = 100000;
    // The volatile sink keeps the lookups from being dropped, and i % 8 cycles through the eight
    // names.
    volatile uint32_t sink = 0;
    const double found = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Lookups; ++i)
        {
            // A new string is made for the second parameter on every lookup, so its cost is part
            // of the keyword figure.
            std::string expected;
            sink = sink + FindRenderStateTypeKeyword(written[i % 8], expected);
        }
    });
    const double mapped = Bench::BestOf(Repeats, [&] {
        for (int i = 0; i < Lookups; ++i)
            sink = sink + table.find(upper[i % 8])->second;
    });
    // Scaling by 1e9 gives nanoseconds per lookup.
    Bench::PrintFigure("keyword.find", found / Lookups * 1e9, "ns per lookup");
    Bench::PrintRatio("keyword.find_vs_map_find_upper_cased", found, mapped, "<= 3");
}
}  // namespace

int main()
{
    // The Lua and keyword figures need no device, so they run before it is created and are printed
    // even when no device can be made.
    MetaFigures();
    KeywordFigures();
    IDirect3DDevice9* pDevice = Bench::CreateDevice(64, 64);
    if (!pDevice)
    {
        printf("EffectDocumentsBench: no Direct3D device\n");
        return 1;
    }
    // The state manager is given the device only for the load figures, and it is cleared before
    // the device is released.
    CStateManager::Instance()->SetDevice(pDevice);
    LoadFigures(pDevice);
    CStateManager::Instance()->SetDevice(nullptr);
    Bench::ReleaseDevice();
    return 0;
}
