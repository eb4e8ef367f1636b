// The Lua binding of one scene Object: the class "lua_Object". Each binding
// owns an AnimationController for the object's animations and never owns the
// object (the Scene does). lua_GeomObject derives from it for geometry
// objects. Every Lua method takes its arguments last first (LuaArguments.h)
// and logs its own failures followed by the object's name line.
#pragma once

// windows.h first: it renames GetObject, and every user must see the same name.
#include <windows.h>

#include <d3dx9math.h>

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
    void SetOutputDebugInfo(bool output);
    // Bindings with debug output on, in the process: the per-frame pass over
    // a scene's cache is skipped while there is none.
    static int GetDebugOutputCount() { return s_DebugOutputCount; }
    int GetKind() const { return m_Kind; }
    // Angles (a, b, 0) in radians from the object's world matrix; zeros
    // without an object.
    void ComputeEulerAngles(float (&angles)[3]) const;
    AnimationController* GetAnimationController() const { return m_pAnimationController.get(); }
    // The per-frame debug view (name label and box); nothing unless debug
    // output is on.
    virtual void Update();
    // Where a label for the world point goes: the point through the device
    // state's view and projection into the device's viewport, its origin
    // added. False when the point lies outside the view or behind the eye.
    static bool ProjectLabel(const D3DXVECTOR3& point, unsigned& x, unsigned& y);

    // --- Lua methods ---------------------------------------------------------------
    // Every Lua method goes through this: a binding without an object (one a
    // script made with lua_Object()) logs one line and answers nothing.
    template <class T, int (T::*Method)(lua_State*)>
    int Guarded(lua_State* L)
    {
        if (!m_pObject)
        {
            LogUnbound();
            return 0;
        }
        return (static_cast<T*>(this)->*Method)(L);
    }
    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

    static const char ClassName[];
    static const ScriptMethod<lua_Object> Methods[];

protected:
    // "\tObject name: ..." after a bad argument.
    void LogNameLine() const;
    static void LogUnbound();
    // Moves the child's object under pNewParent keeping its world transform;
    // pRemover takes it off first (the child's own parent when null).
    void Reparent(lua_State* L, const char* function, Object* pNewParent, const D3DXMATRIX& newParentWorld,
                  bool fromThis);
    // local := (left ? m x local : local x m).
    void MultiplyLocal(const D3DXMATRIX& m, bool left);
    int Rotate(lua_State* L, const char* function, int axis, bool parent);
    int SetMatrixFrom(lua_State* L, const char* function, bool world);

    static inline int s_DebugOutputCount = 0;
    bool m_bOutputDebugInfo = false;
    float m_fBoundingBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pAnimationController;
    int m_Kind = LUA_OBJECT_KIND_OBJECT;
};
