/*
 * Runs the Lua side of effect text expansion. CLuaState owns one state with the base, table, math,
 * string and os libraries; Reset replaces it with a fresh state and restores the variable table
 * and every function registered so far. The C functions print, PrintToLog and require, and the
 * variable table's __index, work on file-scope globals that LuaMetaGlobals sets. BeginExpansion
 * must run before a text's blocks, and BeginBlock before each block.
 */
#include "LuaState.h"

#include <lua.hpp>

#include <memory>

#include "EffectKeywords.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Storage.h"

namespace
{
// Shared by the C functions below; one expansion runs at a time.
std::vector<std::string> g_LibraryPatterns;
Storage::IStorage* g_pLibraryStorage = nullptr;
// Each candidate file name is tried once per expansion, so a second require of the same library
// loads nothing; BeginExpansion clears the set.
std::set<std::string> g_TriedLibraries;
LuaVariableMap g_Variables;
LuaVariableNames g_MissingVariables;
std::string g_PrintBuffer;
std::string g_LogPrefixName;
int32_t g_BlockIndex = -1;

const char* const VariableIndexGlobal = "__variable_index";

// Numbers count as text because lua_tolstring converts them; nil, booleans and tables do not.
bool IsText(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Errors raised from these functions unwind through this frame; nothing with
// a destructor may be alive where luaL_error is called.
int RaiseIncorrectArgument(lua_State* L)
{
    // Without the position luaL_error would put in front.
    lua_pushstring(L, "incorrect argument");
    // lua_error does not return; the return only gives the function its lua_CFunction form.
    return lua_error(L);
}

// The file runs in the calling state, so its globals are visible to the block that required it.
// luaL_loadstring stops at the first NUL, so a file with an embedded zero runs only up to that
// point. A load or run error is logged, not raised.
void LoadLibraryFile(lua_State* L, const std::string& name)
{
    Storage::IStorageFile* pFile = g_pLibraryStorage->OpenFile(name.c_str());
    if (!pFile)
        return;
    const int size = pFile->GetSize();
    bool bLoaded = false;
    if (size >= 0)
    {
        std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]);
        // A short read fills the rest with zeros.
        pFile->Read(buffer.get(), size);
        buffer[size] = 0;
        bLoaded = luaL_loadstring(L, buffer.get()) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
    }
    if (!bLoaded)
        CLog::Printf(&g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
    // Through the storage, so that it forgets the file as well.
    g_pLibraryStorage->CloseFile(pFile);
}

// The library storage's files of that name, in listing order. A library
// name is a file name, never a pattern: each listed name is compared with it
// as it is, without regard to case, as storage names are. (Compiled as a
// pattern, a name of pattern characters backtracked for ever over the
// listing, and a long one exhausted the stack.)
std::vector<std::string> FindLibraryFiles(const std::string& candidate)
{
    std::vector<std::string> listed, found;
    g_pLibraryStorage->FindFiles(".*", &listed);
    for (const std::string& file : listed)
        if (file.size() == candidate.size() && EqualsNoCase(file, candidate.c_str()))
            found.push_back(file);
    return found;
}

// Each '?' in a pattern becomes the library name: with "?.lua" and "?", require("fx") tries
// "fx.lua" and then "fx". A candidate is marked as tried even while no storage is set.
void LoadLibrary(lua_State* L, const std::string& libraryName)
{
    for (const std::string& pattern : g_LibraryPatterns)
    {
        std::string candidate;
        for (char c : pattern)
            if (c == '?')
                candidate += libraryName;
            else
                candidate += c;
        if (!g_TriedLibraries.insert(candidate).second || !g_pLibraryStorage)
            continue;
        for (const std::string& file : FindLibraryFiles(candidate))
            LoadLibraryFile(L, file);
    }
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}
}  // namespace

CLuaState::CLuaState()
{
    Open();
}

CLuaState::~CLuaState()
{
    if (m_pState)
        lua_close(m_pState);
}

void CLuaState::Open()
{
    m_pState = luaL_newstate();
    if (!m_pState)
    {
        CLog::Printf(&g_Log, "Error: can't create Lua state\n");
        return;
    }
    OpenLibrary(m_pState, luaopen_base, "");
    OpenLibrary(m_pState, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_pState, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_pState, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_pState, luaopen_os, LUA_OSLIBNAME);
}

void CLuaState::SetVariableTableName(const std::string& name)
{
    m_VariableTableName = name;
    SetupVariableTable();
}

// Reading a field the table lacks, such as Variable.Bloom, calls VariableIndex with the table and
// the key. A field that a script assigns is afterwards read directly. The stack is left as it was
// found.
void CLuaState::SetupVariableTable()
{
    if (m_VariableTableName.empty() || !m_pState)
        return;
    lua_State* L = m_pState;
    lua_newtable(L);
    lua_setglobal(L, m_VariableTableName.c_str());
    lua_pushcfunction(L, VariableIndex);
    lua_setglobal(L, VariableIndexGlobal);

    lua_getglobal(L, m_VariableTableName.c_str());
    lua_newtable(L);
    lua_getglobal(L, VariableIndexGlobal);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void CLuaState::RegisterFunction(lua_CFunction function, const std::string& name)
{
    m_Functions.emplace_back(function, name);
    if (m_pState)
        lua_register(m_pState, name.c_str(), function);
}

// Closing the state discards every global and loaded library. The variable table and the
// registered functions are then restored in registration order, so a later function of the same
// name wins.
void CLuaState::Reset()
{
    if (m_pState)
        lua_close(m_pState);
    Open();
    SetupVariableTable();
    if (!m_pState)
        return;
    for (const auto& entry : m_Functions)
        lua_register(m_pState, entry.second.c_str(), entry.first);
}

// Arguments are appended with no separator and no newline, so print("a", 1) adds "a1". A non-text
// argument raises an error after the arguments before it have already been appended.
int LuaPrint(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        g_PrintBuffer.append(text, length);
    }
    return 0;
}

// Writes one log line per argument, for example "fx(2) - text" for block 2 with the prefix fx.
int LuaPrintToLog(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        CLog::Printf(&g_Log, "%s(%i) ", g_LogPrefixName.c_str(), g_BlockIndex);
        CLog::Printf(&g_Log, "- %s \n", lua_tostring(L, i));
    }
    return 0;
}

int LoadLuaLibraries(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!IsText(L, i))
            return RaiseIncorrectArgument(L);
        LoadLibrary(L, lua_tostring(L, i));
    }
    return 0;
}

// Called as __index with the key on top of the stack. A non-text key is returned as its own value,
// and a number key is looked up as its text. An absent name yields 0 and is recorded as missing; a
// present entry with no value yields 0 without being recorded.
int VariableIndex(lua_State* L)
{
    if (!IsText(L, -1))
    {
        lua_pushvalue(L, -1);
        return 1;
    }
    lua_Number value = 0;
    {
        const std::string name = lua_tostring(L, -1);
        const auto it = g_Variables.find(name);
        if (it == g_Variables.end())
            g_MissingVariables.insert(name);
        else if (it->second)
            value = *it->second;
    }
    lua_pushnumber(L, value);
    return 1;
}

// print and require are registered after the base library is opened, so they replace base's print
// and fill the require name.
void SetupEffectLuaState(CLuaState& state, Storage::IStorage* pStorage)
{
    LuaMetaGlobals::SetLibraryPatterns({"?.lua", "?"});
    LuaMetaGlobals::SetLibraryStorage(pStorage);
    state.SetVariableTableName("Variable");
    state.RegisterFunction(LuaPrintToLog, "PrintToLog");
    state.RegisterFunction(LoadLuaLibraries, "require");
    state.RegisterFunction(LuaPrint, "print");
}

namespace LuaMetaGlobals
{
void SetLibraryPatterns(const std::vector<std::string>& patterns)
{
    g_LibraryPatterns = patterns;
}

void SetLibraryStorage(Storage::IStorage* pStorage)
{
    g_pLibraryStorage = pStorage;
}

void SetLogPrefixName(const std::string& name)
{
    g_LogPrefixName = name;
}

// Each map entry points at its value, which is read only when a block looks it up, so the values
// pointed to must stay valid until the expansion ends.
void BeginExpansion(const LuaVariableMap& variables)
{
    g_TriedLibraries.clear();
    g_Variables = variables;
    g_MissingVariables.clear();
}

void BeginBlock(int32_t index)
{
    g_PrintBuffer.clear();
    g_BlockIndex = index;
}

const std::string& GetPrintBuffer()
{
    return g_PrintBuffer;
}

const LuaVariableNames& GetMissingVariables()
{
    return g_MissingVariables;
}
}  // namespace LuaMetaGlobals
