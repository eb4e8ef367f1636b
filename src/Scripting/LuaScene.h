// The Lua binding of one Scene: the class "lua_Scene". Its lookups, which
// create and cache the object bindings, come with the scene bindings; here
// it is made and destroyed.
#pragma once

#include <vector>

#include "Scripting/ScriptClass.h"

class Scene;
class lua_Object;

class lua_Scene
{
public:
    // No scene bound, an empty cache.
    lua_Scene() = default;
    // Frees the cache's storage; the bindings in it are not deleted.
    ~lua_Scene() = default;
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    Scene* GetScene() const { return m_pScene; }

    static const char ClassName[];
    static const ScriptMethod<lua_Scene> Methods[];

private:
    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_LuaObjects;
};
