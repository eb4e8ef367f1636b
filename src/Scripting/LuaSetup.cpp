/*
 * Builds the scripting layer's Lua state and its single proxy. InitLuaState opens the standard
 * libraries inside lua_cpcall, seeds math.random and installs a panic function that logs.
 * CreateLuaProxy then runs RegisterClasses inside lua_cpcall, so any Lua error during registration
 * comes back as a status and a message instead of unwinding into the host.
 */
#include "Scripting/LuaSetup.h"

#include <lua.hpp>

#include "Scripting/LuaArguments.h"
#include "Scripting/LuaGeomObject.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScene.h"
#include "Scripting/ScriptClass.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace
{
// Run through lua_cpcall, so an error while opening the libraries is reported to the caller
// instead of reaching the panic function.
int OpenLibraries(lua_State* L)
{
    luaL_openlibs(L);
    return 0;
}

// Runs inside lua_cpcall: an error on the way comes back as a result.
int RegisterClasses(lua_State* L)
{
    // lua_cpcall passes its pointer as a light userdata at index 1; it is read before settop
    // clears the stack.
    lua_Proxy** ppProxy = static_cast<lua_Proxy**>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    LuaRecordMainThread(L);
    ScriptClass<lua_Proxy>::Register(L);
    lua_getglobal(L, lua_Proxy::ClassName);
    // An error from the constructor unwinds to lua_cpcall, which reports it.
    lua_call(L, 0, 1);
    *ppProxy = ScriptClass<lua_Proxy>::Check(L, -1);
    // The host renders through the proxy until lua_close, whatever the
    // script does with the global.
    lua_pushvalue(L, -1);
    luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, "Proxy");
    ScriptClass<lua_Scene>::Register(L);
    ScriptClass<lua_Object>::Register(L);
    ScriptClass<lua_GeomObject>::Register(L);
    ScriptClass<CUnit>::Register(L);
    ScriptClass<UnitManager>::Register(L);
    return 0;
}
}  // namespace

int LuaPanic(lua_State* L)
{
    // Logs the value on top; once this returns, Lua ends the process.
    CLog::Printf(&g_Log, "LUA: unprotected error: %s\n", LuaErrorText(L, -1));
    return 0;
}

lua_State* InitLuaState()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return nullptr;
    lua_atpanic(L, LuaPanic);
    // Recorded so that any values left behind by the seeding are reported.
    const int top = lua_gettop(L);
    if (lua_cpcall(L, OpenLibraries, nullptr) != 0)
    {
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
        lua_close(L);
        return nullptr;
    }

    lua_getglobal(L, "math");
    lua_getfield(L, -1, "randomseed");
    // The math table is dropped, leaving only randomseed for the call.
    lua_remove(L, -2);
    lua_pushnumber(L, RandomFloat(-1.17549435e-38f, 3.40282347e+38f));
    // A failure here leaves the generator unseeded, which is no harm.
    if (lua_pcall(L, 1, 0, 0) != 0)
        lua_pop(L, 1);

    if (lua_gettop(L) != top)
        LogStackSizeError("InitLuaState", top, lua_gettop(L));
    return L;
}

lua_Proxy* CreateLuaProxy(lua_State* L)
{
    lua_Proxy* pProxy = nullptr;
    const int top = lua_gettop(L);
    if (lua_cpcall(L, RegisterClasses, &pProxy) != 0)
    {
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
        // Drops the error message, restoring the caller's stack; the result is null.
        lua_settop(L, top);
        return nullptr;
    }
    return pProxy;
}
