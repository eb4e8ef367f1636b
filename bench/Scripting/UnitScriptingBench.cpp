// Figures of the units' script side: 50 units whose coroutines only yield,
// one UnitManager::Update, against 50 bare resumes of the same coroutines
// from C and 50 protected calls of an empty Lua function; 50 walking units
// ("FollowPath", then yield) against 50 FollowPathStep calls from C++ plus
// the bare resumes; and the Lua memory after 1,000 add/delete cycles, next
// to the same cycle of plain Lua globals.
#include <windows.h>

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaSetup.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace
{
const int UnitCount = 50;
const int Cells = 24;

const char Script[] = R"(
function Unit:Idle() while true do coroutine.yield() end end
function Unit:Walk()
  local x, y = self:GetVariable('gx') + 0, self:GetVariable('gy') + 0
  while true do
    self:FollowPath(x, y, 0)
    coroutine.yield()
  end
end
function Empty() end
)";

struct TWorld
{
    std::unique_ptr<Scene> pScene;
    Surface surface;
    lua_State* L = nullptr;
    UnitManager* pManager = nullptr;
    std::vector<D3DXVECTOR3> goals;

    explicit TWorld(const char* ai)
    {
        pScene.reset(new Scene(nullptr));
        GeomObject* pGround = GroundTest::AddGround(*pScene, "Ground", 0, 0, Cells, 1.0f,
                                                   [](float, float) { return 0.0f; });
        surface.Generate(pGround, Cells, Cells);
        L = InitLuaState();
        CreateLuaProxy(L);
        RunLuaChunk(L, Script, "bench");
        RunLuaChunk(L, "Units = UnitManager()", "bench");
        lua_getglobal(L, "Units");
        pManager = ScriptClass<UnitManager>::Check(L, -1);
        // The host's own reference: a script dropping "Units" frees nothing
        // the host still uses (released by lua_close).
        luaL_ref(L, LUA_REGISTRYINDEX);
        pManager->SetScene(pScene.get());
        pManager->SetSurface(&surface);
        for (int i = 0; i < UnitCount; ++i)
        {
            const std::string name = "U" + std::to_string(i);
            Object* pDummy = new Object(name + "Dummy");
            pScene->AddObject(pDummy);
            const float x = 1.5f + (i % 10) * 2.0f, y = 1.5f + (i / 10) * 2.0f;
            D3DXMATRIX m;
            D3DXMatrixTranslation(&m, x, y, 0.0f);
            pDummy->SetMatrix(m);
            pScene->GetRoot()->AddChild(pDummy);
            GeomObject* pMesh = GroundTest::AddBox(*pScene, name + "Mesh", D3DXVECTOR3(-0.3f, -0.3f, 0),
                                                   D3DXVECTOR3(0.3f, 0.3f, 0.6f));
            pDummy->AddChild(pMesh);
            pScene->GetRoot()->Update();
            CUnit* pUnit = pManager->AddUnitScripted(name + "Dummy", name + "Mesh", name, ai, L);
            if (!pUnit)
                continue;
            // Back and forth along its row: no two units meet.
            const float gx = x < Cells / 2 ? Cells - 2.5f : 1.5f;
            pUnit->SetVariable("gx", std::to_string(gx));
            pUnit->SetVariable("gy", std::to_string(y));
            goals.push_back(D3DXVECTOR3(gx, y, 0.0f));
            pUnit->SetGetPositionFromSurface(false);
            pUnit->SetSpeed(2.0f);
        }
    }
    ~TWorld()
    {
        lua_close(L);
    }

    void Frame()
    {
        GetGlobalTimer()->Update();
        pManager->Update(L);
    }

    // Each unit's coroutine resumed once from C, with its unit.
    void BareResumes()
    {
        for (CUnit* pUnit : pManager->GetUnits())
        {
            lua_State* pThread = nullptr;
            lua_rawgeti(L, LUA_REGISTRYINDEX, pUnit->GetCoroutines()[0].reference);
            pThread = lua_tothread(L, -1);
            lua_pop(L, 1);
            lua_rawgeti(pThread, LUA_REGISTRYINDEX, pUnit->GetLuaReference());
            lua_resume(pThread, 1);
            lua_settop(pThread, 0);
        }
    }

    void EmptyCalls()
    {
        for (int i = 0; i < UnitCount; ++i)
        {
            lua_getglobal(L, "Empty");
            lua_pcall(L, 0, 0, 0);
        }
    }

    void NativeSteps()
    {
        GetGlobalTimer()->Update();
        const std::vector<CUnit*>& units = pManager->GetUnits();
        for (size_t i = 0; i < units.size() && i < goals.size(); ++i)
            units[i]->FollowPathStep(goals[i]);
    }
};

double LuaBytes(lua_State* L)
{
    return lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
}

// Collects until the count stops falling: an object whose finalizer one
// collection ran goes back only with the next, and shows in the difference.
double SettledLuaBytes(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    double bytes = LuaBytes(L);
    for (int pass = 0; pass < 8; ++pass)
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        const double next = LuaBytes(L);
        if (next >= bytes)
            break;
        bytes = next;
    }
    return bytes;
}

struct TMemoryFigures
{
    double onePass = 0.0;  // after one full collection, as the first cycle
    double settled = 0.0;  // after collections until nothing more is freed
};

// The cycle 1,000 times under a new name each: memory after the last as a
// ratio to after the first.
TMemoryFigures LuaMemoryRatios(const char* cycle)
{
    TMemoryFigures figures;
    for (int settled = 0; settled < 2; ++settled)
    {
        TWorld world("Idle");
        double first = 0.0;
        for (int i = 0; i < 1000; ++i)
        {
            lua_pushstring(world.L, ("Cycle" + std::to_string(i)).c_str());
            lua_setglobal(world.L, "Name");
            RunLuaChunk(world.L, cycle, "bench");
            if (i == 0)
            {
                if (settled)
                    first = SettledLuaBytes(world.L);
                else
                {
                    lua_gc(world.L, LUA_GCCOLLECT, 0);
                    first = LuaBytes(world.L);
                }
            }
        }
        if (settled)
            figures.settled = SettledLuaBytes(world.L) / first;
        else
        {
            lua_gc(world.L, LUA_GCCOLLECT, 0);
            figures.onePass = LuaBytes(world.L) / first;
        }
    }
    return figures;
}
}  // namespace

int main()
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    GetGlobalTimer()->SetSpeed(1.0f / 30.0f);
    const int frames = 200;

    TWorld idle("Idle");
    const std::vector<double> idleTimes = Bench::BestOfEach(
        7, {[&] {
                for (int f = 0; f < frames; ++f)
                    idle.Frame();
            },
            [&] {
                for (int f = 0; f < frames; ++f)
                    idle.BareResumes();
            },
            [&] {
                for (int f = 0; f < frames; ++f)
                    idle.EmptyCalls();
            }});

    TWorld walking("Walk");
    TWorld native("Idle");
    const std::vector<double> walkTimes = Bench::BestOfEach(
        7, {[&] {
                for (int f = 0; f < frames; ++f)
                    walking.Frame();
            },
            [&] {
                for (int f = 0; f < frames; ++f)
                {
                    native.NativeSteps();
                    native.BareResumes();
                }
            }});

    const double perUnit = 1e6 / (static_cast<double>(frames) * UnitCount);
    Bench::PrintFigure("Idle units, update", idleTimes[0] * perUnit, "us per unit");
    Bench::PrintFigure("Bare resumes from C", idleTimes[1] * perUnit, "us per unit");
    Bench::PrintFigure("Empty Lua calls", idleTimes[2] * perUnit, "us per unit");
    Bench::PrintFigure("Walking units, update", walkTimes[0] * perUnit, "us per unit");
    Bench::PrintRatio("Idle update / bare resumes", idleTimes[0], idleTimes[1], "<= 1.5");
    Bench::PrintRatio("Idle update / empty calls", idleTimes[0], idleTimes[2], "<= 5");
    Bench::PrintRatio("Walking update / native steps + resumes", walkTimes[0], walkTimes[1], "<= 1.5");
    const TMemoryFigures units = LuaMemoryRatios("Units:AddUnit('U0Dummy', 'U0Mesh', Name, 'Idle') Units:DeleteUnit(Name) "
                                                 "_G[Name] = nil _G[Name .. '_coroutine'] = nil");
    // The same two globals made and cleared by plain Lua: what the tables'
    // and strings' own growth comes to.
    const TMemoryFigures plain = LuaMemoryRatios("_G[Name] = {} _G[Name .. '_coroutine'] = coroutine.create(Empty) "
                                                 "_G[Name] = nil _G[Name .. '_coroutine'] = nil");
    Bench::PrintRatio("Lua memory after 1000 cycles / after one", units.onePass, 1.0, "<= 1.05");
    Bench::PrintFigure("  the same once collections free nothing more", units.settled, "x");
    Bench::PrintFigure("  plain Lua globals, same cycle", plain.onePass, "x (the tables' own growth)");
    return 0;
}
