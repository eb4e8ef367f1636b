// The calling convention of every Lua method of the scripting layer.
//
// A method takes its arguments from the top of the stack, the last argument
// first, each with one of the functions below, which removes it. On a
// missing or wrongly typed argument it logs its own line(s) and returns
// normally; only luaL_checkudata (in ScriptClass::CallMethod and the
// LuaPop... functions for instances) raises a Lua error. Methods that check
// their stack height compare it with the expected one and log the report.
//
// Every function here returns true on success; on failure the stack is left
// as it was unless said otherwise.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;
struct D3DXVECTOR3;
class lua_Object;
class CUnit;

// The value at `index` when it is a string or a number: its text up to the
// first NUL byte; the value is removed (lua_remove at that index).
bool LuaPopString(lua_State* L, int index, std::string& out);
// The top value when it is a number or a numeric string.
bool LuaPopNumber(lua_State* L, float& out);
// The top value when its type is boolean (a number or nil is refused).
bool LuaPopBoolean(lua_State* L, bool& out);

// Raw access to a global: a metatable the script set on the globals table
// cannot raise through C++ frames here. Get pushes it; set pops the top.
void LuaRawGetGlobal(lua_State* L, const char* name);
void LuaRawSetGlobal(lua_State* L, const char* name);

// The global when it is a string or a number; on failure the value pushed
// for the test stays on the stack.
bool LuaGetGlobalString(lua_State* L, const char* name, std::string& out);
// The global when it is a number or a numeric string; on failure it stays.
bool LuaGetGlobalNumber(lua_State* L, const char* name, double& out);
// The global when its type is boolean; on failure it stays.
bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool& out);

// The top value when it is a userdata: it must then be an instance of
// "lua_Object" (any other class raises the Lua argument error of
// luaL_checkudata); its object, and the value is removed. False for a value
// that is not a userdata.
bool LuaPopLuaObject(lua_State* L, lua_Object*& out);
// The same for the class "Unit".
bool LuaPopUnit(lua_State* L, CUnit*& out);

// A "Vector" result: {x, y, z} at stack slot 1 (the stack is cleared
// first, so extra arguments cannot displace it) with the global "Vector" as
// metatable when that is a table, none when it is nil. Returns 1.
int LuaPushVector(lua_State* L, const D3DXVECTOR3& v);

// The state's main thread, which lives until lua_close (a method may run
// on a coroutine's thread, which is collected when the coroutine is);
// CreateLuaProxy records it. L itself when nothing was recorded.
lua_State* LuaMainThread(lua_State* L);
// Records L, which must be the main thread.
void LuaRecordMainThread(lua_State* L);

// The two lines of the stack-height report:
//   Error: Stack size error at function "<function>".
//          Correct stack size: <expected>, current size: <current>.
void LogStackSizeError(const char* function, int expected, int current);
// Compares the height with the expected one and reports a difference;
// true when they agree. The stack is not changed either way.
bool CheckStackSize(lua_State* L, const char* function, int expected);
// The older form: the caller's own first line, then
//          Stack size before <expected> after <current>
bool CheckStackSizeOld(lua_State* L, const char* firstLine, int expected);

// A Lua number as an int32: truncated toward zero, saturated, NaN as 0.
int32_t LuaNumberToInt32(double value);

// What an error value says, for a log line: its text when it is a string
// or a number, else its type name (never null).
const char* LuaErrorText(lua_State* L, int index);

// Loads and runs a chunk in a protected call. An error is logged as
// "LUA: <text>" and popped: the stack is as before either way.
bool RunLuaChunk(lua_State* L, const std::string& chunk, const char* chunkName);
