// The Lua binding of a geometry object: the class "lua_GeomObject", a
// lua_Object of kind GeomObject with visibility, materials, mesh and
// skeletal animations and deep clones. Failures log the geometry name line.
#pragma once

#include "Scripting/LuaObject.h"

class GeomObject;

class lua_GeomObject : public lua_Object
{
public:
    lua_GeomObject();
    // Logs the deletion when debug output is on, then the lua_Object part.
    ~lua_GeomObject() override;

    // --- Lua methods of its own ------------------------------------------------------
    int Clone(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);

    static const char ClassName[];
    static const ScriptMethod<lua_GeomObject> Methods[];

private:
    GeomObject* Geom() const;
    // "\tlua_GeomObject name: ..." after a bad argument.
    void LogGeomNameLine() const;
    // The mesh index as the layer reads it: float, truncated toward zero,
    // compared unsigned (a negative index is out of range).
    bool IsMeshIndex(float value, int& index) const;
};
