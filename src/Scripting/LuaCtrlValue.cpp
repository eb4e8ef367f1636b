/*
 * Copies one tuning value into a Lua global and, when asked, starts a script function as a
 * coroutine fed with that value. Update runs UpdateProtected through lua_cpcall with the object as
 * light userdata, so any Lua error is caught, logged and the stack height restored.
 */
#include "Scripting/LuaCtrlValue.h"

#include <lua.hpp>

#include "Scripting/LuaArguments.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

LuaCtrlValue::LuaCtrlValue(const std::string& name, const std::string& path, const std::string& coroutineFunction,
                           bool runCoroutine, TuningControl* pTuning)
    : m_Name(name),
      m_Path(path),
      m_CoroutineFunction(coroutineFunction),
      m_bRunCoroutine(runCoroutine),
      m_pTuningControl(pTuning)
{
}

void LuaCtrlValue::Update(lua_State* L)
{
    // Protected: a tuning change calls this from the host, outside any Lua
    // call, and a script may have replaced "coroutine" or the globals.
    const int top = lua_gettop(L);
    if (lua_cpcall(L, UpdateProtected, this) != 0)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    lua_settop(L, top);
}

// No object with a destructor is alive here where Lua may raise.
int LuaCtrlValue::UpdateProtected(lua_State* L)
{
    const LuaCtrlValue* pValue = static_cast<const LuaCtrlValue*>(lua_touserdata(L, 1));
    // Drops the light userdata that lua_cpcall placed at slot 1, so the height to report against
    // is 0.
    lua_settop(L, 0);
    const int entryTop = lua_gettop(L);
    const float* pNumber = pValue->m_pTuningControl ? pValue->m_pTuningControl->GetValuePtr(pValue->m_Path) : nullptr;
    if (!pNumber)
    {
        CLog::Printf(&g_Log, "Error at function LuaCtrlValue::Update TunningControl is not set.\n");
        return 0;
    }
    const float value = *pNumber;
    lua_pushnumber(L, value);
    lua_setfield(L, LUA_GLOBALSINDEX, pValue->m_Name.c_str());
    if (pValue->m_bRunCoroutine)
    {
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "create");
        lua_remove(L, -2);
        // A global that is not a function makes coroutine.create raise inside the pcall below, and
        // that error is then logged.
        lua_getfield(L, LUA_GLOBALSINDEX, pValue->m_CoroutineFunction.c_str());
        if (lua_pcall(L, 1, 1, 0) != 0)
        {
            CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
            return 0;
        }
        lua_pushfstring(L, "%s_coroutine", pValue->m_CoroutineFunction.c_str());
        // This copy is consumed by lua_settable together with the key, which leaves the coroutine
        // itself at `h` as the argument of resume below.
        lua_pushvalue(L, -2);
        lua_settable(L, LUA_GLOBALSINDEX);
        const int h = lua_gettop(L);
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "resume");
        lua_remove(L, -2);
        lua_pushvalue(L, h);
        lua_pushnumber(L, value);
        if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0)
        {
            CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
            return 0;
        }
        // A failing body makes resume return false and a message, e.g. (false, "msg") at h+1 and
        // h+2; any other outcome is not logged.
        if (lua_gettop(L) - h == 2 && lua_type(L, h + 1) == LUA_TBOOLEAN && !lua_toboolean(L, h + 1))
        {
            CLog::Printf(&g_Log, "Error while updating ctrl values (coroutine %s_coroutine).\n",
                         pValue->m_CoroutineFunction.c_str());
            CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
        }
        // Drops the coroutine and resume's results, back to the height before create.
        lua_settop(L, h - 1);
    }
    CheckStackSize(L, "LuaCtrlValue::Update", entryTop);
    return 0;
}
