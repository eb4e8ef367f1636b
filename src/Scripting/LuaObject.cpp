#include "Scripting/LuaObject.h"

#include "Engine/Object.h"
#include "Scripting/AnimationController.h"
#include "Utils/Log.h"

const char lua_Object::ClassName[] = "lua_Object";

const ScriptMethod<lua_Object> lua_Object::Methods[] = {
    {nullptr, nullptr},
};

lua_Object::lua_Object() : m_pAnimationController(new AnimationController()) {}

lua_Object::~lua_Object()
{
    if (m_bOutputDebugInfo)
        CLog::Printf(&g_Log, m_Kind == LUA_OBJECT_KIND_GEOM_OBJECT ? "\t\tLuaObject \"%s\" deleted.\n"
                                                                   : "\tLuaObject \"%s\" deleted.\n",
                     m_pObject ? m_pObject->GetName().c_str() : "");
}
