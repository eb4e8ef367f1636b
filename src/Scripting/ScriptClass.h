// Binding of an engine class to Lua as a userdata class.
//
// ScriptClass<T>::Register(L) makes, for a class named N:
//   - the global N: the methods table. Each method is a C closure of
//     CallMethod whose upvalue points at its ScriptMethod entry; "new" and
//     the table's "__call" make an instance, so N() and N:new() both work;
//   - registry[N]: the instances' metatable. getmetatable(instance) gives the
//     methods table; __index looks in the methods first, then in the
//     instance's own table, where __newindex stores what scripts assign.
// An instance is a ScriptUserdata that owns its object: __gc deletes it,
// unless ScriptOwnership<T> says another owner holds it.
//
// An owner that deletes the object itself clears the instance (Clear): the
// instance lets go of its field table and takes the class's second
// metatable, registry["N (cleared)"], the same without __gc, so the
// collector frees it in one pass with no finalizer to wait for. Methods on
// a cleared instance log one line and give nothing.
//
// T supplies `static const char ClassName[]` and `static const
// ScriptMethod<T> Methods[]` (ended by a null name); an instance is made
// with T(lua_State*) when T has that constructor, else with T().
//
// Lua errors raised here (luaL_checkudata) unwind through these frames:
// none of them holds an object with a destructor while Lua may raise.
// One Lua state at a time per process: the methods reference is static.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "Graphics/DeviceStateDump.h"
#include "Utils/Log.h"

// The full userdata of every bound instance (Unit instances share it).
struct ScriptUserdata
{
    void* object;       // owned; null after Gc or when construction failed
    int instanceTable;  // registry reference of the instance's field table
};

// The name of a class's metatable for cleared instances.
inline void ClearedMetatableName(const char* className, char (&out)[96])
{
    std::snprintf(out, sizeof(out), "%s (cleared)", className);
}

// The instance at index when it is one of the class, cleared or not; null
// for anything else. Raises nothing.
inline ScriptUserdata* TestScriptInstance(lua_State* L, int index, const char* className)
{
    if (void* p = luaL_testudata(L, index, className))
        return static_cast<ScriptUserdata*>(p);
    char cleared[96];
    ClearedMetatableName(className, cleared);
    return static_cast<ScriptUserdata*>(luaL_testudata(L, index, cleared));
}

// For an owner that deletes an instance's object itself, before the state
// closes: takes the object out of the userdata at the top of the stack,
// releases its field table and takes its metatable away, so that no
// finalizer runs for it and a method call on it raises, whatever global
// still holds it. Returns the object, for the caller to delete (null when
// the userdata had none). The stack is as it was.
inline void* DetachScriptUserdata(lua_State* L)
{
    ScriptUserdata* pData = static_cast<ScriptUserdata*>(lua_touserdata(L, -1));
    if (!pData || !pData->object)
        return nullptr;
    void* pObject = pData->object;
    pData->object = nullptr;
    luaL_unref(L, LUA_REGISTRYINDEX, pData->instanceTable);
    pData->instanceTable = LUA_NOREF;
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    return pObject;
}

// What an instance's finalizer does with its object. A class whose objects
// may belong to someone else specialises it (visible wherever
// ScriptClass<T> is used).
template <class T>
struct ScriptOwnership
{
    static void Release(T* pObject) { delete pObject; }
};

// One Lua method: a member of T that takes its arguments from the stack
// (the instance already removed) and returns the number of its results.
template <class T>
struct ScriptMethod
{
    const char* name;
    int (T::*method)(lua_State* L);
};

template <class T>
class ScriptClass
{
public:
    static void Register(lua_State* L)
    {
        lua_newtable(L);
        s_MethodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_rawgeti(L, LUA_REGISTRYINDEX, s_MethodsRef);
        const int methods = lua_gettop(L);

        luaL_newmetatable(L, T::ClassName);
        const int metatable = lua_gettop(L);

        lua_pushvalue(L, methods);
        lua_setglobal(L, T::ClassName);

        lua_pushvalue(L, methods);
        lua_setfield(L, metatable, "__metatable");
        lua_pushvalue(L, methods);
        lua_pushcclosure(L, Index, 1);
        lua_setfield(L, metatable, "__index");
        lua_pushcfunction(L, NewIndex);
        lua_setfield(L, metatable, "__newindex");
        lua_pushcfunction(L, ToString);
        lua_setfield(L, metatable, "__tostring");
        lua_pushcfunction(L, Gc);
        lua_setfield(L, metatable, "__gc");

        lua_newtable(L);
        lua_pushcfunction(L, New);
        lua_pushvalue(L, -1);
        lua_setfield(L, methods, "new");
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, methods);

        char clearedName[96];
        ClearedMetatableName(T::ClassName, clearedName);
        luaL_newmetatable(L, clearedName);
        const int cleared = lua_gettop(L);
        for (const char* field : {"__metatable", "__index", "__newindex", "__tostring"})
        {
            lua_getfield(L, metatable, field);
            lua_setfield(L, cleared, field);
        }

        for (const ScriptMethod<T>* pEntry = T::Methods; pEntry->name; ++pEntry)
        {
            lua_pushlightuserdata(L, const_cast<ScriptMethod<T>*>(pEntry));
            lua_pushvalue(L, metatable);
            lua_pushvalue(L, cleared);
            lua_pushcclosure(L, CallMethod, 3);
            lua_setfield(L, methods, pEntry->name);
        }
        lua_pop(L, 3);
    }

    // The instance at index (one of this class) no longer reaches its
    // object, which its owner has deleted or is deleting: its field table
    // is released and it needs no finalizer any more.
    static void Clear(lua_State* L, int index)
    {
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_testudata(L, index, T::ClassName));
        if (!pData)
            return;
        pData->object = nullptr;
        luaL_unref(L, LUA_REGISTRYINDEX, pData->instanceTable);
        pData->instanceTable = LUA_NOREF;
        char clearedName[96];
        ClearedMetatableName(T::ClassName, clearedName);
        luaL_getmetatable(L, clearedName);
        if (lua_istable(L, -1))
            lua_setmetatable(L, index);
        else
            lua_pop(L, 1);
    }

    // The object of the instance at narg; a Lua argument error (naming the
    // class) when the value there is not an instance of this class.
    static T* Check(lua_State* L, int narg)
    {
        return static_cast<T*>(static_cast<ScriptUserdata*>(luaL_checkudata(L, narg, T::ClassName))->object);
    }

    // N() passes the methods table first, N:new() too; N.new() passes
    // nothing, and then there is nothing to remove.
    static int New(lua_State* L)
    {
        if (lua_gettop(L) >= 1)
            lua_remove(L, 1);
        // The userdata first, fully set up, then the object: whatever Lua
        // raises on the way, the finalizer frees what was made.
        ScriptUserdata* pData = static_cast<ScriptUserdata*>(lua_newuserdata(L, sizeof(ScriptUserdata)));
        pData->object = nullptr;
        pData->instanceTable = LUA_NOREF;
        luaL_getmetatable(L, T::ClassName);
        lua_setmetatable(L, -2);
        lua_newtable(L);
        pData->instanceTable = luaL_ref(L, LUA_REGISTRYINDEX);
        pData->object = Construct(L);
        return 1;
    }

    // Upvalues: the method's entry, the class's metatable, which an
    // instance must have (what luaL_checkudata tests, without looking the
    // class name up on every call), and the metatable of cleared instances.
    static int CallMethod(lua_State* L)
    {
        ScriptUserdata* pData = nullptr;
        if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
        {
            if (lua_rawequal(L, -1, lua_upvalueindex(2)) || lua_rawequal(L, -1, lua_upvalueindex(3)))
                pData = static_cast<ScriptUserdata*>(lua_touserdata(L, 1));
            lua_pop(L, 1);
        }
        if (!pData)
            pData = static_cast<ScriptUserdata*>(luaL_checkudata(L, 1, T::ClassName));
        const ScriptMethod<T>* pEntry = static_cast<const ScriptMethod<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
        T* pObject = static_cast<T*>(pData->object);
        if (!pObject || !pEntry)
        {
            CLog::Printf(&g_Log, "Error: %s instance without an object at method %s.\n", T::ClassName,
                         pEntry ? pEntry->name : "?");
            return 0;
        }
        // The instance stays at 1 in this frame, so the collector cannot
        // free the object while a method that re-enters the script runs;
        // the method sees its arguments only.
        lua_pushlightuserdata(L, pObject);
        lua_pushlightuserdata(L, const_cast<ScriptMethod<T>*>(pEntry));
        lua_pushcclosure(L, &Invoke, 2);
        lua_insert(L, 2);
        lua_call(L, lua_gettop(L) - 2, LUA_MULTRET);
        return lua_gettop(L) - 1;
    }

    static int Invoke(lua_State* L)
    {
        T* pObject = static_cast<T*>(lua_touserdata(L, lua_upvalueindex(1)));
        const ScriptMethod<T>* pEntry = static_cast<const ScriptMethod<T>*>(lua_touserdata(L, lua_upvalueindex(2)));
        return (pObject->*(pEntry->method))(L);
    }

    // Methods (the table in upvalue 1) hide instance fields of the same name.
    static int Index(lua_State* L)
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        const ScriptUserdata* pData = static_cast<const ScriptUserdata*>(lua_touserdata(L, 1));
        // A cleared or finalized instance has no fields.
        if (!pData || pData->instanceTable == LUA_NOREF)
        {
            lua_pushnil(L);
            return 1;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, pData->instanceTable);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int NewIndex(lua_State* L)
    {
        const ScriptUserdata* pData = static_cast<const ScriptUserdata*>(lua_touserdata(L, 1));
        // A cleared or finalized instance keeps nothing.
        if (pData && pData->instanceTable != LUA_NOREF)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, pData->instanceTable);
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_settable(L, -3);
        }
        lua_settop(L, 0);
        return 0;
    }

    static int Gc(lua_State* L)
    {
        // Only instances of this class: a finalizer taken out of the
        // metatable by hand must not free anything else.
        ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_testudata(L, 1, T::ClassName));
        if (!pData)
            return 0;
        luaL_unref(L, LUA_REGISTRYINDEX, pData->instanceTable);
        pData->instanceTable = LUA_NOREF;
        T* pObject = static_cast<T*>(pData->object);
        pData->object = nullptr;
        ScriptOwnership<T>::Release(pObject);
        return 0;
    }

    static int ToString(lua_State* L)
    {
        const ScriptUserdata* pData = static_cast<const ScriptUserdata*>(lua_touserdata(L, 1));
        char pointer[32];
        FormatPointer(pData ? pData->object : nullptr, pointer);
        lua_pushfstring(L, "%s (%s)", T::ClassName, pointer);
        return 1;
    }

    static int GetMethodsRef() { return s_MethodsRef; }

private:
    static T* Construct(lua_State* L)
    {
        if constexpr (std::is_constructible<T, lua_State*>::value)
            return new T(L);
        else
            return new T();
    }

    // Into a fixed buffer: the text must not outlive a Lua call that raises.
    static void FormatPointer(const void* p, char (&out)[32])
    {
        const std::string text = PointerText(p);
        const size_t length = text.size() < sizeof(out) - 1 ? text.size() : sizeof(out) - 1;
        std::memcpy(out, text.data(), length);
        out[length] = 0;
    }

    static inline int s_MethodsRef = LUA_NOREF;
};
