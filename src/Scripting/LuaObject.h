// The Lua binding of one scene Object: the class "lua_Object". Each binding
// owns an AnimationController for the object's animations and never owns the
// object (the Scene does). lua_GeomObject derives from it for geometry
// objects. Its Lua methods come with the object bindings; here it is made
// and destroyed.
#pragma once

// windows.h first: it renames GetObject, and every user must see the same name.
#include <windows.h>

#include <memory>

#include "Scripting/ScriptClass.h"

class AnimationController;
class Object;
class Scene;

enum LuaObjectKind
{
    LUA_OBJECT_KIND_OBJECT = 1,
    LUA_OBJECT_KIND_GEOM_OBJECT = 2,
};

class lua_Object
{
public:
    // No object or scene bound; a controller of its own.
    lua_Object();
    // Logs the deletion when debug output is on; deletes the controller,
    // which takes its modifiers off the scene's objects: the scene must
    // still be there.
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    void SetObject(Object* pObject) { m_pObject = pObject; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    Scene* GetScene() const { return m_pScene; }
    void SetOutputDebugInfo(bool output) { m_bOutputDebugInfo = output; }
    int GetKind() const { return m_Kind; }
    // Angles (a, b, 0) in radians from the object's world matrix; zeros
    // without an object.
    void ComputeEulerAngles(float (&angles)[3]) const;
    AnimationController* GetAnimationController() const { return m_pAnimationController.get(); }

    static const char ClassName[];
    static const ScriptMethod<lua_Object> Methods[];

protected:
    bool m_bOutputDebugInfo = false;
    float m_fBoundingBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pAnimationController;
    int m_Kind = LUA_OBJECT_KIND_OBJECT;
};
