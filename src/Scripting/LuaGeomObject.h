// The Lua binding of a geometry object: the class "lua_GeomObject", a
// lua_Object of kind GeomObject. Its Lua methods come with the geometry
// object bindings; here it is made and destroyed.
#pragma once

#include "Scripting/LuaObject.h"

class lua_GeomObject : public lua_Object
{
public:
    lua_GeomObject();
    // Logs the deletion when debug output is on, then the lua_Object part.
    ~lua_GeomObject() override;

    static const char ClassName[];
    static const ScriptMethod<lua_GeomObject> Methods[];
};
