// A script host for the units' Lua face: the layer's state with its
// classes, a scene without a device over a small flat ground with an
// unreachable island, the manager the scripts use (the global "Units") and
// frames stepped on the debug clock (the manager's update, then the
// scene's). Scripts are real chunks run in protected calls.
#pragma once

#include <windows.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "../Scene/ObjectTestSupport.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaSetup.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"
#include "UnitTestSupport.h"

namespace UnitScriptTest
{
using UnitTest::Step;

// A minimal vector class of the scripts' own, and the walking AI.
const char Prelude[] = R"(
Vector = {}
Vector.__index = Vector
function Vector.new(x, y, z) return setmetatable({x, y, z}, Vector) end
function Vector:Length() return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3]) end
Log = {}
PathLength = {}
function Unit:Walk()
  local frames = 0
  while true do
    frames = frames + 1
    self:FollowPath(GoalX, GoalY, 0)
    if frames == 1 then PathLength[self:GetName()] = self:GetPathLength() end
    if self:OnPosition() then
      Log[self:GetName()] = frames
      coroutine.yield()
      break
    end
    coroutine.yield()
  end
  while true do coroutine.yield() end
end
function Unit:Idle()
  while true do coroutine.yield() end
end
)";

class UnitScriptFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        UnitTest::StartUnitClock();
        // The counter outlives managers: each test starts from fresh names.
        UnitNameCounter().clear();
        m_pScene.reset(new Scene(nullptr));
        ASSERT_TRUE(UnitTest::MakeIslandGround(*m_pScene, m_Surface));

        AddDummyWithMesh("Deer_Root", "DeerBody", D3DXVECTOR3(2.5f, 2.5f, 0.0f), true);
        // A second dummy whose mesh hangs elsewhere in the scene.
        AddDummyWithMesh("Stag_Root", "StagBody", D3DXVECTOR3(4.5f, 2.5f, 0.0f), false);

        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        ASSERT_NE(CreateLuaProxy(L), nullptr);
        ASSERT_TRUE(Run(Prelude));
        ASSERT_TRUE(Run("Units = UnitManager()"));
        lua_getglobal(L, "Units");
        m_pManager = ScriptClass<UnitManager>::Check(L, -1);
        // The host's own reference: a script dropping "Units" frees nothing
        // the host still uses (released by lua_close).
        luaL_ref(L, LUA_REGISTRYINDEX);
        m_pManager->SetScene(m_pScene.get());
        m_pManager->SetSurface(&m_Surface);
    }
    void TearDown() override
    {
        // The state first: its finalizers destroy the manager and its units
        // while the scene still stands.
        if (L)
            lua_close(L);
        L = nullptr;
        m_pScene.reset();
        ManagerResolvedCollisions = false;
        GetGlobalTimer()->SetSpeed(0.01f);
    }

    // A dummy at `at` with a box of half side 0.4 below it (or, without
    // `inside`, below the scene's root).
    void AddDummyWithMesh(const std::string& dummy, const std::string& mesh, const D3DXVECTOR3& at, bool inside)
    {
        Object* pDummy = new Object(dummy);
        m_pScene->AddObject(pDummy);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, at.x, at.y, at.z);
        pDummy->SetMatrix(m);
        m_pScene->GetRoot()->AddChild(pDummy);
        GeomObject* pMesh = GroundTest::AddBox(*m_pScene, mesh, D3DXVECTOR3(-0.4f, -0.4f, 0), D3DXVECTOR3(0.4f, 0.4f, 0.8f));
        if (inside)
            pDummy->AddChild(pMesh);
        else
            m_pScene->GetRoot()->AddChild(pMesh);
        m_pScene->GetRoot()->Update();
    }

    bool Run(const std::string& chunk) { return RunLuaChunk(L, chunk, "test"); }

    // One frame: the manager's update, then the scene's; the clock steps.
    void Frame()
    {
        GetGlobalTimer()->Update();
        m_pManager->Update(L);
        m_pScene->GetRoot()->Update();
    }

    double GlobalNumber(const char* name)
    {
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::unique_ptr<Scene> m_pScene;
    Surface m_Surface;
    lua_State* L = nullptr;
    UnitManager* m_pManager = nullptr;
};
}  // namespace UnitScriptTest
