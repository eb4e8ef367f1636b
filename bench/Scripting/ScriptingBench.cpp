// Figures of the scripting layer: the SSE skinning against the scalar
// reference (20,000 vertices on four bones each, with and without tangent
// frames), a second application at the same moment against the first, the
// allocations of skinned frames, and a Lua method call through the class
// binding against the same member behind a bare closure.
#include <windows.h>

#include <d3dx9.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/AllocationCount.h"
#include "BenchSupport/Bench.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaSetup.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Scripting/SkinningKernels.h"
#include "Scripting/SkinningReference.h"
#include "Scripting/SkinningTestSupport.h"
#include "Utils/Timer.h"

namespace
{
const uint32_t VertexCount = 20000;

void KernelFigures()
{
    std::vector<D3DXMATRIX> palette(SkinPaletteSize);
    // One seed feeds the palette and both skins, so every run skins the same data.
    uint32_t state = 7;
    SkinningReference::MakeRandomPalette(palette.data(), 40, state);
    // The entries past the first 40 are set to identity, so the whole palette holds set matrices.
    for (uint32_t i = 40; i < SkinPaletteSize; ++i)
        D3DXMatrixIdentity(&palette[i]);
    for (bool tangents : {false, true})
    {
        SkeletalAnimationModifierSSE::TSkinBuffer skin(VertexCount * SkinVertexStride);
        SkinningReference::MakeRandomSkin(skin.data(), VertexCount, SkinVertexStride, 40, state, 4);
        // Eight floats of tangent frame per vertex, all 0.5, and a 32-byte output stride per
        // vertex.
        std::vector<float> frames(8 * VertexCount, 0.5f), outFrames(8 * VertexCount);
        std::vector<uint8_t> out(VertexCount * 32);
        const double sse = Bench::BestOf(50, [&]() {
            if (tangents)
                SkinVerticesWithTangents(VertexCount, skin.data(), SkinVertexStride, frames.data(), out.data(), 32,
                                         outFrames.data(), palette.data());
            else
                SkinVertices(VertexCount, skin.data(), SkinVertexStride, out.data(), 32, palette.data());
        });
        const double reference = Bench::BestOf(50, [&]() {
            SkinningReference::SkinVertices(VertexCount, skin.data(), SkinVertexStride, out.data(), 32, palette.data(),
                                            tangents ? frames.data() : nullptr,
                                            tangents ? outFrames.data() : nullptr);
        });
        const std::string name = std::string("skinned vertices per ms, SSE") + (tangents ? " with tangents" : "");
        Bench::PrintFigure(name, VertexCount / (sse * 1000.0), "vertices/ms");
        // The throughput ratio is the reference time over the SSE time; at least 2 is the target.
        Bench::PrintRatio(name + " vs scalar", VertexCount / sse, VertexCount / reference, ">= 2");
    }
}

void ModifierFigures()
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    Scene scene(nullptr);
    std::vector<SkinningTest::TVertex> vertices(VertexCount);
    uint32_t state = 11;
    // A linear congruential step. The top 24 bits over 2^24 give a float in [0, 1), so the three
    // draws times 4 place each vertex in a 4-unit cube.
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (SkinningTest::TVertex& v : vertices)
    {
        v = SkinningTest::OnBone(next() * 4, next() * 4, next() * 4, 0);
        for (int j = 0; j < 4; ++j)
            v.bones[j] = static_cast<uint8_t>(j);
        v.weights[0] = 0.4f;
        v.weights[1] = 0.3f;
        v.weights[2] = 0.2f;
    }
    std::vector<uint16_t> indices;
    // Consecutive vertices form triangles. 6,666 triangles cover vertices 0 to 19,997 and leave
    // the last two unused. All indices fit in 16 bits.
    for (uint32_t i = 0; i + 2 < VertexCount; i += 3)
        indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    for (int b = 0; b < 4; ++b)
        SkinningTest::AddBone(scene, "Bone" + std::to_string(b), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                                                            float(b), 0, 0, 1));
    GeomObject* pObject = SkinningTest::AddSkinnedObject(
        scene, "Skinned",
        {SkinningTest::MakeSkinnedMesh(vertices, indices, {{"Bone0", 0}, {"Bone1", 1}, {"Bone2", 2}, {"Bone3", 3}})});
    SkinningTest::UpdateScene(scene);
    SkeletalAnimationModifierSSE modifier(&scene);
    // A first Apply outside timing, before any figure is taken.
    modifier.Apply(pObject);

    float now = 0.0f;
    // Each run moves the time on by 0.04, so every timed Apply is at a new moment. The second
    // figure keeps the time fixed.
    const double first = Bench::BestOf(50, [&]() {
        GetGlobalTimer()->SetTime(now += 0.04f);
        modifier.Apply(pObject);
    });
    const double second = Bench::BestOf(50, [&]() { modifier.Apply(pObject); });
    Bench::PrintFigure("skinned object Apply, 20,000 vertices", first * 1000.0, "ms");
    Bench::PrintRatio("a second Apply at the same moment", second, first, "< 0.01");

    // Allocations over 100 frames, each at a new time, divided by 100 when printed.
    const long long before = Bench::AllocationCount();
    for (int frame = 0; frame < 100; ++frame)
    {
        GetGlobalTimer()->SetTime(now += 0.04f);
        SkinningTest::UpdateScene(scene);
    }
    Bench::PrintFigure("allocations per skinned frame (target 0)",
                       static_cast<double>(Bench::AllocationCount() - before) / 100.0, "");
}

// Upvalue 1 holds the proxy as light userdata. The member is called directly, without the class
// binding's lookup.
int BareGetTime(lua_State* L)
{
    return static_cast<lua_Proxy*>(lua_touserdata(L, lua_upvalueindex(1)))->GetTime(L);
}

void LuaFigures()
{
    lua_State* L = InitLuaState();
    lua_Proxy* pProxy = L ? CreateLuaProxy(L) : nullptr;
    if (!pProxy)
    {
        std::printf("no Lua state\n");
        return;
    }
    lua_pushlightuserdata(L, pProxy);
    lua_pushcclosure(L, BareGetTime, 1);
    lua_setglobal(L, "BareGetTime");
    // Taken in turns, so that both see the same load on the machine.
    double method = 1e30, bare = 1e30;
    // Each round times one run of each and keeps the minimum over 15 rounds.
    for (int round = 0; round < 15; ++round)
    {
        method = std::min(method, Bench::BestOf(1, [&]() {
            RunLuaChunk(L, "local p = Proxy for i = 1, 1000000 do p:GetTime() end", "method");
        }));
        bare = std::min(bare, Bench::BestOf(1, [&]() {
            RunLuaChunk(L, "local f = BareGetTime for i = 1, 1000000 do f() end", "bare");
        }));
    }
    // Times 1000 gives milliseconds for the million calls.
    Bench::PrintFigure("Proxy:GetTime() through the binding, 10^6 calls", method * 1000.0, "ms");
    Bench::PrintRatio("Proxy:GetTime() vs a bare closure", method, bare, "<= 2");
    lua_close(L);
}
}  // namespace

int main()
{
    KernelFigures();
    ModifierFigures();
    LuaFigures();
    return 0;
}
