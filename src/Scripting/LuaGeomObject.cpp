#include "Scripting/LuaGeomObject.h"

#include "Engine/Object.h"
#include "Utils/Log.h"

const char lua_GeomObject::ClassName[] = "lua_GeomObject";

const ScriptMethod<lua_GeomObject> lua_GeomObject::Methods[] = {
    {nullptr, nullptr},
};

lua_GeomObject::lua_GeomObject()
{
    m_Kind = LUA_OBJECT_KIND_GEOM_OBJECT;
}

lua_GeomObject::~lua_GeomObject()
{
    if (m_bOutputDebugInfo)
        CLog::Printf(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n", m_pObject ? m_pObject->GetName().c_str() : "");
}
