#include "Scripting/LuaObject.h"

#include "Engine/Object.h"
#include "Scripting/AnimationController.h"
#include "Utils/Log.h"

#include <cmath>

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

void lua_Object::ComputeEulerAngles(float (&angles)[3]) const
{
    angles[0] = angles[1] = angles[2] = 0.0f;
    if (!m_pObject)
        return;
    const D3DXMATRIX& w = m_pObject->GetWorldMatrix();
    const float a = static_cast<float>(std::asin(static_cast<double>(w._13)));
    const float t = std::atan2(w._21, w._22);
    angles[0] = a;
    angles[1] = a < 1.5707964f ? 0.0f - t : t - 0.0f;
}
