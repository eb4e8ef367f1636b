// Figures of the scene scripts' frame: the proxy's Render of an empty
// Render function against a bare coroutine.create and coroutine.resume of
// that function from C, and with 200 cached bindings; a scripted frame
// (Render, then the update of 50 units whose coroutines yield) against 51
// protected calls of an empty Lua function; the Lua memory after 10,000
// frames against after 100.
#include <windows.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "BenchSupport/Bench.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScene.h"
#include "Scripting/LuaSetup.h"
#include "Scripting/UnitManager.h"
#include "Utils/Timer.h"

namespace
{
// The count of Render frames; the scripted-frame runs use one hundredth of it, 200 frames.
const int Frames = 20000;
const int UnitCount = 50;
const int Cells = 24;

// Idle yields forever, so a unit's coroutine never finishes and every update resumes it once.
// Empty is the target of the baseline calls.
const char Script[] = R"(
function Proxy:Render() end
function Unit:Idle() while true do coroutine.yield() end end
function Empty() end
)";

// One scene, ground, Lua state, proxy and unit manager per instance. The destructor closes the
// state, which also frees the manager userdata that pManager points into.
struct TWorld
{
    std::unique_ptr<Scene> pScene;
    Surface surface;
    lua_State* L = nullptr;
    lua_Proxy* pProxy = nullptr;
    UnitManager* pManager = nullptr;

    TWorld()
    {
        pScene.reset(new Scene(nullptr));
        // A flat ground: the height function gives 0 everywhere on a Cells by Cells grid.
        GeomObject* pGround = GroundTest::AddGround(*pScene, "Ground", 0, 0, Cells, 1.0f,
                                                   [](float, float) { return 0.0f; });
        surface.Generate(pGround, Cells, Cells);
        // Objects O0 to O199 exist for BindAll and for the Render script in LuaMemoryRatio.
        for (int i = 0; i < 200; ++i)
            pScene->AddObject(new Object("O" + std::to_string(i)));
        L = InitLuaState();
        // The proxy is created before the script runs, since the script defines a method on Proxy.
        pProxy = CreateLuaProxy(L);
        pProxy->SetScene(pScene.get());
        RunLuaChunk(L, Script, "bench");
        RunLuaChunk(L, "Units = UnitManager()", "bench");
        lua_getglobal(L, "Units");
        // Check reads the userdata at the top of the stack. luaL_ref then pops it, leaving the
        // stack empty.
        pManager = ScriptClass<UnitManager>::Check(L, -1);
        // The host's own reference: a script dropping "Units" frees nothing
        // the host still uses (released by lua_close).
        luaL_ref(L, LUA_REGISTRYINDEX);
        pManager->SetScene(pScene.get());
        pManager->SetSurface(&surface);
    }
    ~TWorld() { lua_close(L); }

    // 50 units, ten to a row, 2 apart, starting at 1.5. For example, i = 23 gives x = 1.5 + 3 * 2
    // = 7.5 and y = 1.5 + 2 * 2 = 5.5. The root is updated before each unit is added.
    void AddUnits()
    {
        for (int i = 0; i < UnitCount; ++i)
        {
            const std::string name = "U" + std::to_string(i);
            Object* pDummy = new Object(name + "Dummy");
            pScene->AddObject(pDummy);
            D3DXMATRIX m;
            D3DXMatrixTranslation(&m, 1.5f + (i % 10) * 2.0f, 1.5f + (i / 10) * 2.0f, 0.0f);
            pDummy->SetMatrix(m);
            pScene->GetRoot()->AddChild(pDummy);
            GeomObject* pMesh = GroundTest::AddBox(*pScene, name + "Mesh", D3DXVECTOR3(-0.3f, -0.3f, 0),
                                                   D3DXVECTOR3(0.3f, 0.3f, 0.6f));
            pDummy->AddChild(pMesh);
            pScene->GetRoot()->Update();
            pManager->AddUnitScripted(name + "Dummy", name + "Mesh", name, "Idle", L);
        }
    }

    void BindAll()
    {
        // Looks up each of the 200 objects once from Lua, before any timing in the bound world.
        RunLuaChunk(L, "local s = Proxy:GetScene() for i = 0, 199 do s:GetObject('O' .. i) end", "bench");
    }

    // What Render does for the script, without the proxy.
    void BareCoroutine()
    {
        // Stack trace: coroutine, create, Proxy, Render; removing Proxy leaves create with Render
        // as its argument. The first pcall leaves coroutine and the new thread. Fetching resume
        // and moving it below the thread, then pushing Proxy, resumes the thread with Proxy as
        // self. settop clears the rest.
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "create");
        lua_getglobal(L, "Proxy");
        lua_getfield(L, -1, "Render");
        lua_remove(L, -2);
        lua_pcall(L, 1, 1, 0);
        lua_getfield(L, -2, "resume");
        lua_insert(L, -2);
        lua_getglobal(L, "Proxy");
        lua_pcall(L, 2, LUA_MULTRET, 0);
        lua_settop(L, 0);
    }

    void EmptyCalls(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            lua_getglobal(L, "Empty");
            // No results are asked for, so each call leaves the stack as it found it.
            lua_pcall(L, 0, 0, 0);
        }
    }

    double Memory()
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        // A full collection first, so garbage is not counted. The kilobyte count is scaled to
        // bytes, and the byte remainder is added.
        return lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
    }
};

// Replaces Render with one that makes garbage every frame: an object lookup whose index cycles
// through 0 to 49 with time, a position, and a fresh table of names. It returns memory after
// 10,000 frames over memory after 100.
double LuaMemoryRatio()
{
    TWorld world;
    world.AddUnits();
    RunLuaChunk(world.L,
                "function Proxy:Render()\n"
                "  local s = self:GetScene() local o = s:GetObject('O' .. (math.floor(self:GetTime() * 30) % 50))\n"
                "  local p = o:GetPosition() local t = {} s:FillTableWithObjectNames(t, 'O1.')\n"
                "end",
                "bench");
    double atHundred = 0.0;
    for (int f = 1; f <= 10000; ++f)
    {
        GetGlobalTimer()->Update();
        world.pProxy->Render(world.L);
        world.pManager->Update(world.L);
        // Measured after 100 frames, not at the start.
        if (f == 100)
            atHundred = world.Memory();
    }
    return world.Memory() / atHundred;
}
}  // namespace

int main()
{
    EnableDebugTimer();
    // The timer is set up before any world is built or any frame runs.
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(1.0f / 30.0f);

    // Separate worlds, so the 200 bindings made in bound cannot affect the plain figures.
    TWorld plain;
    TWorld bound;
    bound.BindAll();
    // The results come in the order of the lambdas; the indices below rely on it.
    const std::vector<double> renderTimes = Bench::BestOfEach(
        7, {[&] {
                for (int f = 0; f < Frames; ++f)
                    plain.pProxy->Render(plain.L);
            },
            [&] {
                for (int f = 0; f < Frames; ++f)
                    plain.BareCoroutine();
            },
            [&] {
                for (int f = 0; f < Frames; ++f)
                    bound.pProxy->Render(bound.L);
            }});

    TWorld units;
    units.AddUnits();
    const std::vector<double> frameTimes = Bench::BestOfEach(
        7, {[&] {
                for (int f = 0; f < Frames / 100; ++f)
                {
                    GetGlobalTimer()->Update();
                    units.pProxy->Render(units.L);
                    units.pManager->Update(units.L);
                }
            },
            [&] {
                // 51 calls per frame, one for Render and one for each of the 50 units, to compare
                // with a scripted frame.
                for (int f = 0; f < Frames / 100; ++f)
                    units.EmptyCalls(UnitCount + 1);
            }});

    Bench::PrintFigure("Empty Render through the proxy", renderTimes[0] * 1e6 / Frames, "us per frame");
    Bench::PrintFigure("Bare coroutine create and resume", renderTimes[1] * 1e6 / Frames, "us per frame");
    Bench::PrintFigure("Empty Render, 200 cached bindings", renderTimes[2] * 1e6 / Frames, "us per frame");
    Bench::PrintFigure("Scripted frame, 50 units", frameTimes[0] * 1e6 / (Frames / 100), "us per frame");
    Bench::PrintRatio("Empty Render / bare coroutine", renderTimes[0], renderTimes[1], "<= 1.3");
    Bench::PrintRatio("Render with 200 bindings / empty Render", renderTimes[2], renderTimes[0], "<= 1.2");
    Bench::PrintRatio("Scripted frame / 51 empty calls", frameTimes[0], frameTimes[1], "<= 6");
    // Dividing by 1.0 prints the memory ratio itself against its target.
    Bench::PrintRatio("Lua memory after 10000 frames / after 100", LuaMemoryRatio(), 1.0, "<= 1.05");
    return 0;
}
