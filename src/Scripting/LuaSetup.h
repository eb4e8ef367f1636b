// Entry of a host into the scripting layer:
//
//     lua_State* L = InitLuaState();      // the layer's own state
//     lua_Proxy* pProxy = CreateLuaProxy(L);
//     ... run the script and its entry points through protected calls ...
//     lua_close(L);                       // before the scene goes
//
// The state is separate from the effect manager's: that one has fewer
// libraries and is closed and made again at every meta-effect expansion,
// which would destroy the bound instances of this layer. The host owns and
// closes the state; one such state per process at a time.
#pragma once

struct lua_State;
class lua_Proxy;

// A new state with every standard library and math.random seeded from the
// program's generator; null when it cannot be made. Its panic function
// logs the error that nobody caught.
lua_State* InitLuaState();

// Registers "lua_Proxy", makes the global Proxy, then registers
// "lua_Scene", "lua_Object", "lua_GeomObject", "Unit" and "UnitManager". The proxy belongs to its
// userdata; null (with a log line) when a step failed.
lua_Proxy* CreateLuaProxy(lua_State* L);

// The function the state calls on an error outside any protected call.
int LuaPanic(lua_State* L);
