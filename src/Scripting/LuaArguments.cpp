/*
 * Shared helpers of the Lua methods: they take typed arguments off the stack, read and write
 * globals, return vectors, find the main thread and report stack heights through g_Log. Each pop
 * tests the value's type first and removes it only when the test passes. The two instance pops
 * share PopInstance, whose luaL_checkudata call is the one place here that raises, and RunLuaChunk
 * turns load and run errors into a log line.
 */
#include "Scripting/LuaArguments.h"

#include <lua.hpp>

#include <cstring>

#include <d3dx9math.h>

#include "Scripting/ScriptClass.h"
#include "Utils/Log.h"
#include "Utils/TuningUtils.h"

bool LuaPopString(lua_State* L, int index, std::string& out)
{
    // lua_isstring also accepts numbers; lua_tolstring then converts such a number to a string in
    // its own stack slot, which does no harm here because that slot is removed next.
    if (lua_gettop(L) == 0 || !lua_isstring(L, index))
        return false;
    const char* pText = lua_tolstring(L, index, nullptr);
    out.assign(pText, std::strlen(pText));
    lua_remove(L, index);
    return true;
}

bool LuaPopNumber(lua_State* L, float& out)
{
    if (lua_gettop(L) == 0 || !lua_isnumber(L, -1))
        return false;
    // lua_tonumber gives a double, and narrowing to float rounds large or fine values, e.g.
    // 16777217 arrives as 16777216.
    out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopBoolean(lua_State* L, bool& out)
{
    // The type test is needed because lua_toboolean alone would read every value but nil and false
    // as true.
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN)
        return false;
    out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

void LuaRawGetGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

void LuaRawSetGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    // The stack goes from [value, name] to [name, value], the key-below-value order lua_rawset
    // expects; rawset then pops both.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

bool LuaGetGlobalString(lua_State* L, const char* name, std::string& out)
{
    lua_getglobal(L, name);
    if (!lua_isstring(L, -1))
        return false;
    const char* pText = lua_tolstring(L, -1, nullptr);
    out.assign(pText, std::strlen(pText));
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalNumber(lua_State* L, const char* name, double& out)
{
    lua_getglobal(L, name);
    if (!lua_isnumber(L, -1))
        return false;
    out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool& out)
{
    lua_getglobal(L, name);
    if (lua_type(L, -1) != LUA_TBOOLEAN)
        return false;
    out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

namespace
{
// The object of the instance of `className` on top; false (stack as it was)
// for a value that is not a userdata. Raises for another class.
bool PopInstance(lua_State* L, const char* className, void*& out)
{
    const int top = lua_gettop(L);
    if (top == 0 || !lua_isuserdata(L, top))
        return false;
    // A cleared instance gives its null object; anything else raises.
    ScriptUserdata* pData = TestScriptInstance(L, top, className);
    // luaL_checkudata either returns the userdata or raises a Lua error and does not come back, so
    // callers must still accept a null `out` with a true result.
    if (!pData)
        pData = static_cast<ScriptUserdata*>(luaL_checkudata(L, top, className));
    out = pData->object;
    lua_pop(L, 1);
    return true;
}
}  // namespace

bool LuaPopLuaObject(lua_State* L, lua_Object*& out)
{
    void* pObject = nullptr;
    if (!PopInstance(L, "lua_Object", pObject))
        return false;
    out = static_cast<lua_Object*>(pObject);
    return true;
}

bool LuaPopUnit(lua_State* L, CUnit*& out)
{
    void* pObject = nullptr;
    if (!PopInstance(L, "Unit", pObject))
        return false;
    out = static_cast<CUnit*>(pObject);
    return true;
}

int LuaPushVector(lua_State* L, const D3DXVECTOR3& v)
{
    lua_settop(L, 0);
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, v.x);
    lua_rawseti(L, 1, 1);
    lua_pushnumber(L, v.y);
    lua_rawseti(L, 1, 2);
    lua_pushnumber(L, v.z);
    lua_rawseti(L, 1, 3);
    lua_getglobal(L, "Vector");
    // lua_setmetatable pops the value: with nil it removes any metatable, with a table it installs
    // it. Any other value of the global is popped and left unused.
    if (lua_istable(L, -1) || lua_isnil(L, -1))
        lua_setmetatable(L, 1);
    else
        lua_pop(L, 1);
    return 1;
}

namespace
{
// A string key in the registry, which every thread of the state shares.
const char MainThreadKey[] = "tarnholm.MainThread";
}

lua_State* LuaMainThread(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, MainThreadKey);
    lua_State* pMain = lua_tothread(L, -1);
    lua_pop(L, 1);
    return pMain ? pMain : L;
}

void LuaRecordMainThread(lua_State* L)
{
    lua_pushthread(L);
    lua_setfield(L, LUA_REGISTRYINDEX, MainThreadKey);
}

void LogStackSizeError(const char* function, int expected, int current)
{
    CLog::Printf(&g_Log, "Error: Stack size error at function \"%s\".\n", function);
    CLog::Printf(&g_Log, "       Correct stack size: %d, current size: %d.\n", expected, current);
}

bool CheckStackSize(lua_State* L, const char* function, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return true;
    LogStackSizeError(function, expected, current);
    return false;
}

bool CheckStackSizeOld(lua_State* L, const char* firstLine, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return true;
    CLog::Printf(&g_Log, "%s", firstLine);
    CLog::Printf(&g_Log, "       Stack size before %d after %d\n", expected, current);
    return false;
}

int32_t LuaNumberToInt32(double value)
{
    return TuningTruncToInt(value);
}

const char* LuaErrorText(lua_State* L, int index)
{
    // For a number, lua_tostring converts the value in its slot to a string. An index past the top
    // has type LUA_TNONE, whose name is "no value".
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return lua_tostring(L, index);
    return lua_typename(L, type);
}

bool RunLuaChunk(lua_State* L, const std::string& chunk, const char* chunkName)
{
    const int top = lua_gettop(L);
    // lua_pcall runs only when the load succeeded; either failure leaves its message on top for
    // the log line below.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkName) == 0 && lua_pcall(L, 0, 0, 0) == 0)
    {
        lua_settop(L, top);
        return true;
    }
    CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    lua_settop(L, top);
    return false;
}
