// The Lua class "UnitManager": a script's view of its unit manager. The
// host calls UnitManager::Update each frame; scripts add, clone and delete
// units and lay out custom paths.
#include "Scripting/UnitManager.h"

#include <lua.hpp>

#include "Scripting/LuaArguments.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"

// Binds UnitManager to Lua. A method table maps script-visible names to member handlers. Each
// handler pops its arguments from the top of the Lua stack, last argument first, logs and returns
// early on a wrong type, and otherwise calls the matching UnitManager member. Most handlers then
// call CheckStackSize with the stack height they expect after popping and pushing. AddUnit and
// Clone run through a helper that returns -1 when m_bRaisePending was set during the call; the
// thin wrapper raises the Lua error only after the helper's locals have been destroyed.
const char UnitManager::ClassName[] = "UnitManager";

// Each entry pairs the name a script calls with its member handler; the closing null pair marks
// the end of the table.
const ScriptMethod<UnitManager> UnitManager::Methods[] = {
    {"AddUnit", &UnitManager::LuaAddUnit},
    {"SetUsageFrustumCulling", &UnitManager::LuaSetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::LuaSetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::LuaOutputDebugInfo},
    {"Clone", &UnitManager::LuaClone},
    {"GetUnit", &UnitManager::LuaGetUnit},
    {"AddCustomPathPoint", &UnitManager::LuaAddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::LuaBuildCustomPath},
    {"RebuildCustomPath", &UnitManager::LuaRebuildCustomPath},
    {"SetPathLoop", &UnitManager::LuaSetPathLoop},
    {"GetCustomPathLength", &UnitManager::LuaGetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::LuaAddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::LuaAddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::LuaReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::LuaSetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::LuaDeleteUnit},
    {nullptr, nullptr},
};

// When the global "Unit" made something else than a unit, the argument
// error of luaL_checkudata is raised here, in a frame that holds nothing
// with a destructor.
int UnitManager::RaiseIfPending(lua_State* L, int results)
{
    // A negative count is the helpers' sentinel for a pending error; any other value passes
    // through as the number of Lua results.
    if (results >= 0)
        return results;
    // The flag is cleared first because the raise below does not return, and a stale flag would
    // otherwise reach the next call.
    m_bRaisePending = false;
    lua_pushnil(L);
    // A nil never matches the unit metatable, so luaL_checkudata raises its argument error here;
    // the return after it is never reached.
    luaL_checkudata(L, -1, CUnit::ClassName);
    return 0;
}

int UnitManager::LuaAddUnit(lua_State* L)
{
    // The string locals and the call guard live in AddUnitFromScript, so they are destroyed before
    // RaiseIfPending can raise.
    return RaiseIfPending(L, AddUnitFromScript(L));
}

int UnitManager::LuaClone(lua_State* L)
{
    return RaiseIfPending(L, CloneFromScript(L));
}

int UnitManager::AddUnitFromScript(lua_State* L)
{
    // Only what this call sets counts (a C++ caller may have left it).
    m_bRaisePending = false;
    // The script calls AddUnit(dummyName, meshName, unitName, aiFunction); popping from the top
    // reads them in reverse.
    std::string dummyName, meshName, unitName, aiFunction;
    if (!LuaPopString(L, -1, aiFunction) || !LuaPopString(L, -1, unitName) || !LuaPopString(L, -1, meshName) ||
        !LuaPopString(L, -1, dummyName))
    {
        CLog::Printf(&g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        // A bad argument returns no results, so the script's call yields nil and nothing is
        // raised.
        return 0;
    }
    ScriptCall call(this);
    CUnit* pUnit = AddUnitNumbered(dummyName, meshName, unitName, aiFunction, L);
    // Returning -1 rather than raising here lets the strings and the guard run their destructors
    // first.
    if (m_bRaisePending)
        return -1;
    // The new unit is handed back through its registry reference, the same object the script side
    // already holds.
    if (pUnit)
        lua_rawgeti(L, LUA_REGISTRYINDEX, pUnit->GetLuaReference());
    else
        lua_pushnil(L);
    return 1;
}

int UnitManager::LuaSetUsageFrustumCulling(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool use = false;
    if (!LuaPopBoolean(L, use))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
        return 0;
    }
    // One argument was popped and nothing pushed, so the stack should end one below its entry
    // height.
    CheckStackSize(L, "UnitManager::SetUsageFrustumCulling", entry - 1);
    SetUsageFrustumCulling(use);
    return 0;
}

int UnitManager::LuaSetBoundingBoxScale(lua_State* L)
{
    const int entry = lua_gettop(L);
    float scale = 0.0f;
    if (!LuaPopNumber(L, scale))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::SetBoundingBoxScale", entry - 1);
    SetBoundingBoxScale(scale);
    return 0;
}

int UnitManager::LuaOutputDebugInfo(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool output = false;
    if (!LuaPopBoolean(L, output))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::OutputDebugInfo", entry - 1);
    OutputDebugInfo(output);
    return 0;
}

int UnitManager::CloneFromScript(lua_State* L)
{
    // As in AddUnitFromScript, only a pending error set during this call may trigger the raise.
    m_bRaisePending = false;
    const int entry = lua_gettop(L);
    std::string aiFunction, postfix, unitName;
    // The script calls Clone(unitName, postfix, aiFunction). Unlike AddUnit, a bad argument
    // answers false instead of returning nothing.
    if (!LuaPopString(L, -1, aiFunction))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone() bad parameter 3 string expected.\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!LuaPopString(L, -1, postfix))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone() bad parameter 2 string expected.\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!LuaPopString(L, -1, unitName))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone() bad parameter 1 string expected.\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    CUnit* pUnit = CloneScripted(unitName, postfix, aiFunction, L);
    if (m_bRaisePending)
        return -1;
    lua_pushboolean(L, pUnit != nullptr);
    // Three arguments popped and one boolean pushed: an entry height of 3 must end at 1, which is
    // entry - 2.
    CheckStackSize(L, "UnitManager::Clone", entry - 2);
    return 1;
}

int UnitManager::LuaGetUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string unitName;
    if (!LuaPopString(L, -1, unitName))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // The unit is returned as the raw global named after it, so this lookup depends on each unit
    // being stored under its own name.
    if (FindUnit(unitName))
    {
        LuaRawGetGlobal(L, unitName.c_str());
        // One name popped and one value pushed leaves the stack at its entry height.
        CheckStackSize(L, "UnitManager::GetUnit", entry);
        return 1;
    }
    CLog::Printf(&g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n", unitName.c_str());
    lua_pushnil(L);
    return 1;
}

int UnitManager::LuaAddCustomPathPoint(lua_State* L)
{
    const int entry = lua_gettop(L);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // The script passes (x, y, z), so z sits on top and is popped first.
    if (!LuaPopNumber(L, z))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n");
        return 0;
    }
    if (!LuaPopNumber(L, y))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n");
        return 0;
    }
    if (!LuaPopNumber(L, x))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::AddCustomPathPoint", entry - 3);
    AddCustomPathPoint(x, y, z);
    return 0;
}

int UnitManager::LuaBuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type, name;
    // The script calls BuildCustomPath(name, type); RebuildCustomPath below takes the same two
    // strings.
    if (!LuaPopString(L, -1, type))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath bad parameter 1, string expected. \n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::BuildCustomPath", entry - 2);
    BuildCustomPath(name, type);
    return 0;
}

int UnitManager::LuaRebuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type, name;
    if (!LuaPopString(L, -1, type))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::RebuildCustomPath bad parameter 2, string expected. \n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::RebuildCustomPath", entry - 2);
    RebuildCustomPath(name, type);
    return 0;
}

int UnitManager::LuaSetPathLoop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool loop = false;
    // The script calls SetPathLoop(name, loop), so the boolean on top comes off before the name.
    if (!LuaPopBoolean(L, loop))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    CheckStackSize(L, "UnitManager::SetPathLoop", entry - 2);
    SetPathLoop(name, loop);
    return 0;
}

int UnitManager::LuaGetCustomPathLength(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    // The stack is checked before the length is pushed, so one popped argument means entry - 1.
    CheckStackSize(L, "UnitManager::GetCustomPathLength", entry - 1);
    lua_pushnumber(L, GetCustomPathLength(name));
    return 1;
}

int UnitManager::LuaAddNodesToCollectionByPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float radius = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    std::string name;
    // The script calls (name, x, y, z, radius). A wrong type returns silently without a log, and
    // the stack check runs only after the collection call.
    if (!LuaPopNumber(L, radius) || !LuaPopNumber(L, z) || !LuaPopNumber(L, y) || !LuaPopNumber(L, x) ||
        !LuaPopString(L, -1, name))
        return 0;
    AddNodesToCollectionByPosition(name, D3DXVECTOR3(x, y, z), radius);
    CheckStackSize(L, "UnitManager::AddNodesToCollectionByPosition", entry - 5);
    return 0;
}

int UnitManager::LuaAddNodesToCollectionByBoundingBox(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string geomObjectName, name;
    if (!LuaPopString(L, -1, geomObjectName) || !LuaPopString(L, -1, name))
        return 0;
    AddNodesToCollectionByBoundingBox(name, geomObjectName);
    CheckStackSize(L, "UnitManager::AddNodesToCollectionByBoundingBox", entry - 2);
    return 0;
}

int UnitManager::LuaReversePathPoints(lua_State*)
{
    // Any arguments the script passed are ignored and left on the stack.
    ReversePathPoints();
    return 0;
}

int UnitManager::LuaSetCloneUnitMeshes(lua_State* L)
{
    bool clone = false;
    // No stack-size check follows, unlike most other handlers.
    if (!LuaPopBoolean(L, clone))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
        return 0;
    }
    SetCloneUnitMeshes(clone);
    return 0;
}

int UnitManager::LuaDeleteUnit(lua_State* L)
{
    std::string unitName;
    // The name is read from stack index 1, the first argument, rather than from the top; a bad
    // argument returns silently.
    if (!LuaPopString(L, 1, unitName))
        return 0;
    DeleteUnit(unitName);
    return 0;
}
