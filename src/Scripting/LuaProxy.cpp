#include "Scripting/LuaProxy.h"

#include "Scripting/LuaArguments.h"
#include "Utils/Log.h"

const char lua_Proxy::ClassName[] = "lua_Proxy";

const ScriptMethod<lua_Proxy> lua_Proxy::Methods[] = {
    {"GetTime", &lua_Proxy::GetTime},
    {nullptr, nullptr},
};

lua_Proxy::lua_Proxy(lua_State* L) : m_pLuaState(L), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_Timer.SetTime(0.0f);
}

lua_Proxy::~lua_Proxy()
{
    CLog::Printf(&g_Log, "Lua proxy deleted.\n");
}

int lua_Proxy::GetTime(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, static_cast<float>(m_Timer.GetTime()));
    CheckStackSize(L, "lua_Proxy::GetTime", entry + 1);
    return 1;
}
