// The script's view of the application: the one instance in the Lua global
// Proxy (made by CreateLuaProxy). So far it carries the script clock; the
// scenes, control values and entry points join it with the scene bindings.
#pragma once

#include "Scripting/ScriptClass.h"
#include "Utils/Timer.h"

class lua_Proxy
{
public:
    // The clock follows the global timer from time 0 at speed 1.
    explicit lua_Proxy(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    // Lua: Proxy:GetTime() -> the script clock's time in seconds.
    int GetTime(lua_State* L);

    lua_State* GetLuaState() const { return m_pLuaState; }
    CLocalTimer& GetTimer() { return m_Timer; }

    static const char ClassName[];
    static const ScriptMethod<lua_Proxy> Methods[];

private:
    lua_State* m_pLuaState;
    CLocalTimer m_Timer;
};
