// The Lua binding of one Scene: the class "lua_Scene". Lookups by name make
// lua_Object and lua_GeomObject bindings, store each in the Lua global named
// after its object and keep it in the cache. The cache holds each binding
// through a registry reference to its userdata, so a script that drops or
// replaces the global never leaves a dangling entry; the binding lives until
// DeleteLuaObjects deletes it or the state is closed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Scripting/ScriptClass.h"

class Object;
class Scene;
class lua_Object;

class lua_Scene
{
public:
    // No scene bound, an empty cache.
    explicit lua_Scene(lua_State* L);
    // Releases the cache's references; the bindings are not deleted (their
    // userdata's finalizers do that, or DeleteLuaObjects did).
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    Scene* GetScene() const { return m_pScene; }

    // Appends a binding made natively (the caller keeps its userdata alive)
    // unless the pointer is cached; true when appended.
    bool AddLuaObject(lua_Object* pBinding);
    bool ContainsLuaObject(const lua_Object* pBinding) const;
    bool FindLuaObjectByName(const std::string& name) const;
    bool ContainsObject(const Object* pObject) const;
    int GetLuaObjectCount() const { return static_cast<int>(m_LuaObjects.size()); }
    // The live binding of the k-th cache entry; null once deleted.
    lua_Object* GetLuaObject(int index) const;
    // Deletes every cached binding still alive (clearing its userdata and
    // stripping its metatable, so no finalizer runs for it), then empties
    // the cache.
    void DeleteLuaObjects(lua_State* L);
    // The per-frame debug view of every cached binding.
    void Update();

    // --- Lua methods ---------------------------------------------------------------
    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);

    // Clones the geometry of R's subtree under the suffix (see .cpp).
    static void CloneObjectTree(Object* pRoot, const std::string& suffix, Scene* pScene, bool copyMeshes);

    static const char ClassName[];
    static const ScriptMethod<lua_Scene> Methods[];

private:
    struct Entry
    {
        lua_Object* pBinding;
        int ref;  // registry reference of the binding's userdata; none when added natively
    };
    // While the cache holds its reference nothing else deletes a binding
    // before lua_close; at close, finalizers may have run first, so the
    // deletion goes through the userdata.
    lua_Object* Binding(const Entry& entry) const { return entry.pBinding; }
    lua_Object* LiveBinding(const Entry& entry) const;
    void DeleteLuaObject(lua_State* L, const Entry& entry);
    // Makes a binding through the global class (kind 1 or 2) for the name at
    // `nameIndex`, stores it in that global, caches it and pushes it.
    void MakeBinding(lua_State* L, int nameIndex, Object* pObject, bool geometry);
    int FillTable(lua_State* L, bool geometry);
    // GetObject (any object, kind 1) or GetGeomObject (geometry, kind 2).
    int Lookup(lua_State* L, bool geometry);

    lua_State* m_pLuaState;
    Scene* m_pScene = nullptr;
    std::vector<Entry> m_LuaObjects;
};
