/*
 * Lua methods of the geometry binding lua_GeomObject. Its Methods table maps script names to
 * members wrapped by lua_Object::Guarded, reusing many lua_Object members and adding geometry
 * ones. Each method takes its arguments last first with the LuaPop functions and reaches the
 * engine GeomObject through Geom(), which is null unless the bound object is geometry. On bad
 * input a method logs a line plus the object's name and returns without raising.
 */
#include "Scripting/LuaGeomObject.h"

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaArguments.h"
#include "Utils/Log.h"

#include <string>

const char lua_GeomObject::ClassName[] = "lua_GeomObject";

// Ends with a null pair; "StartUnblockedAnimation" is bound to the same member as
// "StartAnimation".
const ScriptMethod<lua_GeomObject> lua_GeomObject::Methods[] = {
    {"GetPosition", &lua_Object::Guarded<lua_Object, &lua_Object::GetPosition>},
    {"SetPosition", &lua_Object::Guarded<lua_Object, &lua_Object::SetPosition>},
    {"AddAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::AddAnimation>},
    {"StartAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StartAnimation>},
    {"StopAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StopAnimation>},
    {"Link", &lua_Object::Guarded<lua_Object, &lua_Object::Link>},
    {"Unlink", &lua_Object::Guarded<lua_Object, &lua_Object::Unlink>},
    {"Clone", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::Clone>},
    {"IsVisible", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::IsVisible>},
    {"SetVisible", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::SetVisible>},
    {"AddMeshAnimation", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::AddMeshAnimation>},
    {"AddSkeletalAnimation", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::AddSkeletalAnimation>},
    {"GetName", &lua_Object::Guarded<lua_Object, &lua_Object::GetName>},
    {"IsAnimationStarted", &lua_Object::Guarded<lua_Object, &lua_Object::IsAnimationStarted>},
    {"StartUnblockedAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StartAnimation>},
    {"SetStartAnimationFromParent", &lua_Object::Guarded<lua_Object, &lua_Object::SetStartAnimationFromParent>},
    {"SetMaterial", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::SetMaterial>},
    {"GetMaterialName", &lua_Object::Guarded<lua_GeomObject, &lua_GeomObject::GetMaterialName>},
    {"GetDistanceToUnit", &lua_Object::Guarded<lua_Object, &lua_Object::GetDistanceToUnit>},
    {"GetEulerAngles", &lua_Object::Guarded<lua_Object, &lua_Object::GetEulerAngles>},
    {"GetParentName", &lua_Object::Guarded<lua_Object, &lua_Object::GetParentName>},
    {nullptr, nullptr},
};

lua_GeomObject::lua_GeomObject()
{
    // This kind makes ~lua_Object choose its double-tab deletion line.
    m_Kind = LUA_OBJECT_KIND_GEOM_OBJECT;
}

lua_GeomObject::~lua_GeomObject()
{
    // Runs before ~lua_Object, so with debug output on two lines appear: this one, then the
    // lua_Object line.
    if (m_bOutputDebugInfo)
        CLog::Printf(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n", m_pObject ? m_pObject->GetName().c_str() : "");
}

GeomObject* lua_GeomObject::Geom() const
{
    // Bound by lua_Scene::GetGeomObject, which checks the type.
    return m_pObject && m_pObject->GetType() == OBJECT_TYPE_GEOMETRY ? static_cast<GeomObject*>(m_pObject) : nullptr;
}

void lua_GeomObject::LogGeomNameLine() const
{
    CLog::Printf(&g_Log, "\tlua_GeomObject name: \"%s\"\n", m_pObject ? m_pObject->GetName().c_str() : "");
}

bool lua_GeomObject::IsMeshIndex(float value, int& index) const
{
    // Truncation, then an unsigned compare: with 3 meshes, 2.9 gives 2 and passes, 3.0 fails, -1
    // becomes 4294967295 and fails, while -0.5 truncates to 0 and passes.
    index = LuaNumberToInt32(value);
    const GeomObject* pGeom = Geom();
    return pGeom && static_cast<unsigned>(index) < static_cast<unsigned>(pGeom->GetMeshCount());
}

int lua_GeomObject::Clone(lua_State* L)
{
    std::string parentName, suffix;
    GeomObject* pGeom = Geom();
    // Pops parentName, the last argument, before suffix. The || stops at the first failure, so
    // values popped before it are already gone when the error is logged.
    if (!LuaPopString(L, -1, parentName) || !LuaPopString(L, -1, suffix) || !pGeom || !m_pScene)
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogNameLine();
        return 0;
    }
    Object* pParent = m_pScene->FindObject(parentName);
    pGeom->Clone(suffix, m_pScene, pParent, true, true, true);
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* L)
{
    lua_pushboolean(L, m_pObject->IsVisible() ? 1 : 0);
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L)
{
    bool visible = false;
    GeomObject* pGeom = Geom();
    if (!LuaPopBoolean(L, visible) || !pGeom)
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogNameLine();
        return 0;
    }
    pGeom->SetVisible(visible, false);
    // Only direct children are walked here, and children that are not geometry are skipped.
    for (int i = 0; i < pGeom->GetChildCount(); ++i)
    {
        Object* pChild = pGeom->GetChild(i);
        if (pChild && pChild->GetType() == OBJECT_TYPE_GEOMETRY)
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
    }
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    // The height before popping; name, start and end are three values, hence entry - 3 in the
    // check.
    const int entry = lua_gettop(L);
    float end = 0.0f, start = 0.0f;
    std::string name;
    if (!LuaPopNumber(L, end) || !LuaPopNumber(L, start) || !LuaPopString(L, -1, name) || !Geom())
    {
        CLog::Printf(&g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
        LogGeomNameLine();
        return 0;
    }
    // Frame numbers arrive as floats and are truncated toward zero, e.g. 10.7 becomes 10.
    m_pAnimationController->AddMeshAnimation(name, m_pObject, LuaNumberToInt32(start), LuaNumberToInt32(end));
    CheckStackSize(L, "lua_GeomObject::AddMeshAnimation", entry - 3);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float end = 0.0f, start = 0.0f;
    std::string bones, name;
    // Four values are popped, last first: end, start, bones, name. Only a scene is required here,
    // not geometry.
    if (!LuaPopNumber(L, end) || !LuaPopNumber(L, start) || !LuaPopString(L, -1, bones) ||
        !LuaPopString(L, -1, name) || !m_pScene)
    {
        CLog::Printf(&g_Log,
                     "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
        LogGeomNameLine();
        return 0;
    }
    m_pAnimationController->AddSkeletalAnimation(name, LuaNumberToInt32(start), LuaNumberToInt32(end), m_pScene,
                                                 bones, m_pObject->GetName());
    CheckStackSize(L, "lua_GeomObject::AddSkeletalAnimation", entry - 4);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    // The mesh index, parameter 2, is on top and is popped before the material name.
    if (!LuaPopNumber(L, value))
    {
        CLog::Printf(&g_Log,
                     "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogGeomNameLine();
        return 0;
    }
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log,
                     "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomNameLine();
        return 0;
    }
    // A missing scene is treated like an unknown material name.
    Material* pMaterial = m_pScene ? m_pScene->FindMaterial(name) : nullptr;
    if (!pMaterial)
    {
        CLog::Printf(&g_Log, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                     name.c_str());
        LogGeomNameLine();
        return 0;
    }
    int index = 0;
    if (!IsMeshIndex(value, index))
    {
        const GeomObject* pGeom = Geom();
        // The upper bound is the mesh count minus one, e.g. [0, 2] for 3 meshes, or [0, -1] when
        // the object is not geometry.
        CLog::Printf(&g_Log, "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n",
                     0, (pGeom ? pGeom->GetMeshCount() : 0) - 1);
        LogGeomNameLine();
        return 0;
    }
    // IsMeshIndex passed, so Geom() is non-null and `index` names an existing mesh.
    Geom()->GetMesh(index)->SetMaterial(pMaterial);
    // The number and the name were popped: two below the entry height.
    CheckStackSize(L, "lua_GeomObject::SetMaterial", entry - 2);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    if (!LuaPopNumber(L, value))
    {
        CLog::Printf(
            &g_Log,
            "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n");
        LogGeomNameLine();
        return 0;
    }
    int index = 0;
    if (!IsMeshIndex(value, index))
    {
        const GeomObject* pGeom = Geom();
        CLog::Printf(&g_Log,
                     "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n", 0,
                     (pGeom ? pGeom->GetMeshCount() : 0) - 1);
        LogGeomNameLine();
        // An empty string is still pushed on a bad index, so the method returns its one result.
        lua_pushstring(L, "");
    }
    else
    {
        // A mesh without a material has no name to give.
        const Material* pMaterial = Geom()->GetMesh(index)->GetMaterial();
        lua_pushstring(L, pMaterial ? pMaterial->GetName().c_str() : "");
    }
    // One value was popped and one pushed, so the height equals the entry height.
    CheckStackSize(L, "lua_GeomObject::GetMaterialName", entry);
    return 1;
}
