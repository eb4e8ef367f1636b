// The Lua state in which the "<lua>" blocks of meta effects run, and the C
// functions it offers them (print, PrintToLog, require, the Variable lookup).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace Storage
{
class IStorage;
}

class CLuaState
{
public:
    // A new state with base, table, math, string and os (no io, package or debug).
    CLuaState();
    ~CLuaState();
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;

    void SetVariableTableName(const std::string& name);
    // The global of the variable-table name becomes an empty table whose
    // missing fields are looked up by VariableIndex.
    void SetupVariableTable();
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // A fresh state: libraries, variable table and registered functions again.
    void Reset();

    lua_State* GetState() const { return m_pState; }
    const std::string& GetVariableTableName() const { return m_VariableTableName; }

private:
    void Open();

    uint32_t m_Reserved = 0;
    lua_State* m_pState = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_Functions;
    std::string m_VariableTableName;
};

// The integer values of a material that blocks read through `Variable`.
typedef std::map<std::string, int32_t*> LuaVariableMap;
typedef std::set<std::string> LuaVariableNames;

// The functions behind the Lua globals.
int LuaPrint(lua_State* L);
int LuaPrintToLog(lua_State* L);
// require: each argument N is put into the library patterns ("?.lua", then
// "?"), and the storage's files whose names equal the result (without regard
// to case; never compared as a regular expression) run once per expansion.
int LoadLuaLibraries(lua_State* L);
int VariableIndex(lua_State* L);

// Sets a state up as the effect manager does: the library patterns "?.lua"
// and "?" over `pStorage`, the variable table "Variable", and the globals
// "PrintToLog", "require" and "print" in that order.
void SetupEffectLuaState(CLuaState& state, Storage::IStorage* pStorage);

// Process-wide values the functions share (window thread only).
namespace LuaMetaGlobals
{
void SetLibraryPatterns(const std::vector<std::string>& patterns);
void SetLibraryStorage(Storage::IStorage* pStorage);
// The name PrintToLog puts in front of its lines (the effect's file name).
void SetLogPrefixName(const std::string& name);

// Used by CLuaMetaText::Update.
void BeginExpansion(const LuaVariableMap& variables);
void BeginBlock(int32_t index);
const std::string& GetPrintBuffer();
const LuaVariableNames& GetMissingVariables();
}  // namespace LuaMetaGlobals
