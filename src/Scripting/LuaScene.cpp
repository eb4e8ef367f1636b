/*
 * Serves a script's scene binding: name lookups, registry queries, name listings and unit cloning.
 * GetObject and GetGeomObject first search the cache m_LuaObjects by object name. On a miss they
 * build an instance through the lua_Object or lua_GeomObject class global, store it in the global
 * named after the object and add it to the cache by registry reference. HasObject and the
 * FillTable pair read only the scene's registry and never touch the cache. CloneUnitObject copies
 * a unit's geometry subtree under a suffix. DeleteLuaObjects and the destructor are the only paths
 * that take entries out of the cache.
 */
#include "Scripting/LuaScene.h"

#include <cstring>
#include <regex>
#include <unordered_map>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaGeomObject.h"
#include "Scripting/LuaObject.h"
#include "Utils/Log.h"

// Lua errors (luaL_checkudata, metamethods of the globals or of a script's
// table) unwind through these methods: wherever Lua may raise, no object
// with a destructor is alive. Names are kept on the Lua stack for that.

const char lua_Scene::ClassName[] = "lua_Scene";

// Script-visible method names paired with the members that serve them; the closing null pair ends
// the list.
const ScriptMethod<lua_Scene> lua_Scene::Methods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

namespace
{
// Shared by GetObject, GetGeomObject and HasObject whenever the name argument is bad; FillTable
// logs its own texts instead.
const char BadNameText[] = "Error in function Scene:GetObject bad parameters\n";
// Longer name patterns are refused (names themselves are short).
const size_t MaxNamePatternLength = 256;

// The name argument, left on top as a string; false when it is missing or
// neither a string nor a number.
bool TakeName(lua_State* L)
{
    // Only the top slot is checked, so the name is always the last argument. lua_isstring also
    // accepts numbers, so a name given as 12 is read as "12".
    if (lua_gettop(L) == 0 || !lua_isstring(L, -1))
        return false;
    // Text up to the first NUL, as every name argument is read.
    const char* pText = lua_tostring(L, -1);
    // Pushing a fresh copy and replacing the argument leaves a real string on top. It holds the
    // text only up to the first NUL, so "ab\0cd" becomes "ab".
    lua_pushstring(L, pText);
    lua_replace(L, -2);
    return true;
}

// An exact-name lookup in the scene's registry; null when there is no scene or no entry, and a
// registered null pointer is returned as it is.
Object* FindRegistered(const Scene* pScene, const char* name)
{
    if (!pScene)
        return nullptr;
    const Scene::Registry& registry = pScene->GetRegistry();
    const auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}
}  // namespace

// Keeps the state LuaMainThread gives for L rather than L itself, because L may belong to an entry
// point's coroutine; the destructor and LiveBinding use this stored state later.
lua_Scene::lua_Scene(lua_State* L) : m_pLuaState(LuaMainThread(L)) {}

lua_Scene::~lua_Scene()
{
    // Only entries made by MakeBinding hold references; natively added ones carry LUA_NOREF and
    // are skipped, so nothing is unreferenced twice.
    if (m_pLuaState)
        for (const Entry& entry : m_LuaObjects)
            if (entry.ref != LUA_NOREF)
                luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, entry.ref);
}

// For a referenced entry the pointer is read back out of its userdata rather than taken from
// entry.pBinding, so a binding whose userdata was cleared reads as null. Native entries return
// their stored pointer.
lua_Object* lua_Scene::LiveBinding(const Entry& entry) const
{
    if (entry.ref == LUA_NOREF)
        return entry.pBinding;
    lua_rawgeti(m_pLuaState, LUA_REGISTRYINDEX, entry.ref);
    const ScriptUserdata* pData = static_cast<const ScriptUserdata*>(lua_touserdata(m_pLuaState, -1));
    lua_pop(m_pLuaState, 1);
    return pData ? static_cast<lua_Object*>(pData->object) : nullptr;
}

lua_Object* lua_Scene::GetLuaObject(int index) const
{
    // Negative or too-large indices give null without touching the vector.
    return index >= 0 && index < GetLuaObjectCount() ? Binding(m_LuaObjects[index]) : nullptr;
}

// Rejecting a pointer that is already cached keeps each binding in one entry, so DeleteLuaObjects
// can never delete it twice.
bool lua_Scene::AddLuaObject(lua_Object* pBinding)
{
    if (!pBinding || ContainsLuaObject(pBinding))
        return false;
    // LUA_NOREF marks the entry as native: the cache holds no reference for it, and
    // DeleteLuaObject deletes the pointer directly.
    m_LuaObjects.push_back({pBinding, LUA_NOREF});
    return true;
}

// A linear pointer comparison over the cache; a null argument never matches anything.
bool lua_Scene::ContainsLuaObject(const lua_Object* pBinding) const
{
    for (const Entry& entry : m_LuaObjects)
        if (pBinding && Binding(entry) == pBinding)
            return true;
    return false;
}

// Matches the bound object's name exactly; entries without an object are skipped.
bool lua_Scene::FindLuaObjectByName(const std::string& name) const
{
    for (const Entry& entry : m_LuaObjects)
    {
        const lua_Object* pBinding = Binding(entry);
        if (pBinding && pBinding->GetObject() && pBinding->GetObject()->GetName() == name)
            return true;
    }
    return false;
}

// Compares engine objects rather than bindings, so any cached binding of that object counts.
bool lua_Scene::ContainsObject(const Object* pObject) const
{
    for (const Entry& entry : m_LuaObjects)
    {
        const lua_Object* pBinding = Binding(entry);
        if (pBinding && pObject && pBinding->GetObject() == pObject)
            return true;
    }
    return false;
}

void lua_Scene::DeleteLuaObject(lua_State* L, const Entry& entry)
{
    // Recorded so that CheckStackSize can confirm the stack is back at its entry height.
    const int entryTop = lua_gettop(L);
    if (entry.ref == LUA_NOREF)
    {
        // A native binding has no userdata to clear, so it is deleted straight away.
        delete entry.pBinding;
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry.ref);
    // Its own userdata, whatever the global of its name holds now.
    delete static_cast<lua_Object*>(DetachScriptUserdata(L));
    // Pops the userdata pushed above, for a net stack change of zero.
    lua_pop(L, 1);
    CheckStackSize(L, "lua_Scene::DeleteLuaObject", entryTop);
}

void lua_Scene::DeleteLuaObjects(lua_State* L)
{
    for (const Entry& entry : m_LuaObjects)
    {
        // Only bindings of object or geometry-object kind are deleted; entries of any other kind
        // keep their binding but still lose their reference below.
        const lua_Object* pBinding = LiveBinding(entry);
        if (pBinding && (pBinding->GetKind() == LUA_OBJECT_KIND_OBJECT ||
                         pBinding->GetKind() == LUA_OBJECT_KIND_GEOM_OBJECT))
            DeleteLuaObject(L, entry);
        // Every referenced entry is unreferenced whether or not it was deleted, so after the clear
        // no registry slot still pins a userdata.
        if (entry.ref != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, entry.ref);
    }
    // With the cache emptied, the destructor later has nothing left to unreference.
    m_LuaObjects.clear();
}

void lua_Scene::Update()
{
    // The count belongs to lua_Object as a whole, so this one check skips the loop in every scene
    // while no debug output is active.
    if (lua_Object::GetDebugOutputCount() == 0)
        return;
    // By index: a debug view never changes the cache, but stay safe.
    for (size_t i = 0; i < m_LuaObjects.size(); ++i)
        if (lua_Object* pBinding = Binding(m_LuaObjects[i]))
            pBinding->Update();
}

void lua_Scene::MakeBinding(lua_State* L, int nameIndex, Object* pObject, bool geometry)
{
    // The class global chosen here decides the kind of instance: lua_GeomObject for GetGeomObject,
    // lua_Object otherwise.
    const char* className = geometry ? lua_GeomObject::ClassName : lua_Object::ClassName;
    lua_getglobal(L, className);
    // Calls the class global as a constructor with no arguments, expecting one result. A failed
    // call is only logged, and luaL_checkudata then raises unless the value on top is an instance
    // of that class.
    if (lua_pcall(L, 0, 1, 0) != 0)
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_checkudata(L, -1, className));
    lua_Object* pBinding = static_cast<lua_Object*>(pData->object);
    if (pBinding && pBinding->GetObject())
    {
        // The class gave an instance bound already (here or in another
        // scene's cache): binding it again would leave one cache pointing at
        // an object the other deletes.
        CLog::Printf(&g_Log, "Error in function Scene:%s() the object \"%s\" was given a binding already in use.\n",
                     geometry ? "GetGeomObject" : "GetObject", lua_tostring(L, nameIndex));
        // The foreign instance is replaced by nil, so the caller still receives exactly one
        // result.
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    // An instance whose userdata holds a null pointer is neither bound nor cached, but it is still
    // stored in the global and returned.
    if (pBinding)
    {
        pBinding->SetObject(pObject);
        pBinding->SetScene(m_pScene);
        if (!ContainsLuaObject(pBinding))
        {
            // luaL_ref pops the value it references, so the copy keeps the instance on top for
            // lua_setfield.
            lua_pushvalue(L, -1);
            m_LuaObjects.push_back({pBinding, luaL_ref(L, LUA_REGISTRYINDEX)});
        }
    }
    // setfield pops the instance into the global named after the object. getfield then reads that
    // global back, so the caller gets whatever the globals table now holds, including any effect
    // of its metamethods.
    lua_setfield(L, LUA_GLOBALSINDEX, lua_tostring(L, nameIndex));
    lua_getfield(L, LUA_GLOBALSINDEX, lua_tostring(L, nameIndex));
}

int lua_Scene::GetObject(lua_State* L)
{
    return Lookup(L, false);
}

int lua_Scene::GetGeomObject(lua_State* L)
{
    return Lookup(L, true);
}

int lua_Scene::Lookup(lua_State* L, bool geometry)
{
    // On a bad name the error is logged and nil returned; a missing name leaves no name slot to
    // remove.
    if (!TakeName(L))
    {
        CLog::Printf(&g_Log, BadNameText);
        lua_pushnil(L);
        return 1;
    }
    // Later pushes sit above the name, so its index is kept in order to remove it from beneath the
    // result.
    const int nameIndex = lua_gettop(L);
    const char* name = lua_tostring(L, nameIndex);
    // A cache hit answers the global of that name, whatever it holds now.
    for (const Entry& entry : m_LuaObjects)
    {
        const lua_Object* pBinding = Binding(entry);
        if (!pBinding || !pBinding->GetObject() || pBinding->GetObject()->GetName() != name)
            continue;
        // For GetObject any cached binding with that name answers. For GetGeomObject only one of
        // geometry kind does; a plain binding of the same name logs the warning and the search
        // goes on.
        if (!geometry || pBinding->GetKind() == LUA_OBJECT_KIND_GEOM_OBJECT)
        {
            // name points into the Lua string at nameIndex, so it stays valid only until
            // lua_remove.
            lua_getfield(L, LUA_GLOBALSINDEX, name);
            lua_remove(L, nameIndex);
            return 1;
        }
        CLog::Printf(&g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n", name);
    }
    // On a cache miss the registry decides. For example, a non-geometry object "Root" is bound
    // through GetObject, while GetGeomObject("Root") logs that no such object exists and returns
    // nil.
    Object* pObject = FindRegistered(m_pScene, name);
    if (pObject && (!geometry || pObject->GetType() == OBJECT_TYPE_GEOMETRY))
        MakeBinding(L, nameIndex, pObject, geometry);
    else
    {
        CLog::Printf(&g_Log, "Error in function Scene:%s() no object with name \"%s\"\n",
                     geometry ? "GetGeomObject" : "GetObject", name);
        lua_pushnil(L);
    }
    // Removing the name slot drops the argument it replaced and leaves the one result on top.
    lua_remove(L, nameIndex);
    return 1;
}

int lua_Scene::HasObject(lua_State* L)
{
    if (!TakeName(L))
    {
        CLog::Printf(&g_Log, BadNameText);
        lua_pushboolean(L, 0);
        return 1;
    }
    // Asks only the registry, not the cache or the globals; a registered null pointer counts as
    // absent.
    const bool has = FindRegistered(m_pScene, lua_tostring(L, -1)) != nullptr;
    lua_pop(L, 1);
    lua_pushboolean(L, has ? 1 : 0);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L)
{
    return FillTable(L, false);
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L)
{
    return FillTable(L, true);
}

int lua_Scene::FillTable(lua_State* L, bool geometry)
{
    const char* function = geometry ? "Scene::FillTableWithGeomObjectNames" : "CUnit::FillTableWithObjects";
    const int entryTop = lua_gettop(L);
    // Expects the script's table at 1 and the name pattern at 2; TakeName checks only the pattern
    // on top.
    if (!TakeName(L))
    {
        CLog::Printf(&g_Log, "Error at function %s bad parameter 1, expected string.\n", function);
        return 0;
    }
    // The count is checked after TakeName, which never changes it; any count other than two clears
    // the stack and returns nothing.
    if (lua_gettop(L) != 2)
    {
        lua_settop(L, 0);
        CLog::Printf(&g_Log, "Error at function %s invalid parameter count.\n", function);
        return 0;
    }
    // The names go into a table of the layer's own first (raw sets, which do
    // not raise); the script's table, whose metamethods may raise, is
    // filled once no C++ object is alive.
    lua_newtable(L);
    int count = 0;
    bool patternValid = true;
    {
        // The regex lives in its own block so that it is destroyed before lua_settable below,
        // which may raise.
        std::regex expression;
        try
        {
            // The regex compiler recurses per character and per nesting
            // level: a long hostile pattern would overflow the stack.
            if (lua_objlen(L, 2) > MaxNamePatternLength)
                throw std::regex_error(std::regex_constants::error_complexity);
            // regex_match below must match the whole name, so "Tree" matches only "Tree", while
            // "Tree.*" also matches "Tree01".
            expression.assign(lua_tostring(L, 2), std::regex::ECMAScript);
        }
        catch (const std::regex_error&)
        {
            patternValid = false;
        }
        if (patternValid && m_pScene)
            for (const auto& item : m_pScene->GetRegistry())
            {
                // Null entries are skipped, and so are non-geometry objects for the geometry
                // listing.
                if (!item.second || (geometry && item.second->GetType() != OBJECT_TYPE_GEOMETRY))
                    continue;
                if (!std::regex_match(item.first, expression))
                    continue;
                lua_pushstring(L, item.first.c_str());
                // Keys run from 1 without gaps, so count is both the number of names and the
                // highest key.
                lua_rawseti(L, 3, ++count);
            }
    }
    // On a bad pattern the script's table is left untouched and nothing is returned.
    if (!patternValid)
    {
        CLog::Printf(&g_Log, "Error at function %s invalid pattern \"%.256s\".\n", function, lua_tostring(L, 2));
        lua_settop(L, 0);
        return 0;
    }
    // The copy goes through lua_settable, so the table's metamethods see each key. Keys 1..count
    // are overwritten, and any higher keys stay as they were.
    for (int k = 1; k <= count; ++k)
    {
        lua_pushnumber(L, k);
        lua_rawgeti(L, 3, k);
        lua_settable(L, 1);
    }
    lua_settop(L, 0);
    lua_pushnumber(L, count);
    // Two arguments in and the count out, so the expected height is one below the entry height.
    CheckStackSize(L, geometry ? "Scene::FillTableWithGeomObjectNames" : "Scene::FillTableWithObjects",
                   entryTop - 1);
    return 1;
}

int lua_Scene::CloneUnitObject(lua_State* L)
{
    bool copyMeshes = true;
    // The optional boolean must be the last argument and defaults to true, giving the order (unit
    // name, suffix[, copy meshes]).
    if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN)
        LuaPopBoolean(L, copyMeshes);
    std::string suffix, unitName;
    // The suffix sits above the unit name, so it is popped first.
    if (!LuaPopString(L, -1, suffix))
    {
        CLog::Printf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, unitName))
    {
        CLog::Printf(&g_Log, "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* pUnit = m_pScene ? m_pScene->GetGeomObject(unitName) : nullptr;
    // The named geometry object must have a parent, because cloning starts from that parent.
    if (!pUnit || !pUnit->GetParent())
    {
        CLog::Printf(&g_Log, "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                     unitName.c_str());
        return 0;
    }
    CloneObjectTree(pUnit->GetParent(), suffix, m_pScene, copyMeshes);
    // Returns the concatenation, for example "Soldier" with "_2" gives "Soldier_2"; nothing is
    // returned on any failure above.
    lua_pushstring(L, (unitName + suffix).c_str());
    return 1;
}

void lua_Scene::CloneObjectTree(Object* pRoot, const std::string& suffix, Scene* pScene, bool copyMeshes)
{
    if (!pRoot || !pScene)
        return;
    // Breadth-first list grown while it is walked by index, which push_back cannot invalidate;
    // each object comes after its parent.
    std::vector<Object*> list(1, pRoot);
    for (size_t i = 0; i < list.size(); ++i)
        for (int k = 0; k < list[i]->GetChildCount(); ++k)
            list.push_back(list[i]->GetChild(k));

    // Names ending in _Dummy01 or _Bip01 get the suffix before that ending, for example
    // "Man_Bip01" with "_2" becomes "Man_2_Bip01".
    const std::regex boneName("(.+)(_Dummy01|_Bip01)");
    std::unordered_map<Object*, GeomObject*> clones;
    std::vector<GeomObject*> order;
    for (Object* pSource : list)
    {
        if (pSource->GetType() != OBJECT_TYPE_GEOMETRY)
            continue;
        Object* pParent = pSource->GetParent();
        const auto found = clones.find(pParent);
        // Parents precede children, so a cloned parent is already in the map. A child whose parent
        // was not cloned, such as the root itself or a child of a non-geometry object, hangs under
        // that original parent.
        Object* pNewParent = found != clones.end() ? found->second : pParent;
        GeomObject* pClone =
            static_cast<GeomObject*>(pSource)->Clone(suffix, pScene, pNewParent, copyMeshes, false, false);
        if (!pClone)
            continue;
        // The check keeps a clone from being added as its own child.
        if (pNewParent && pNewParent != pClone)
            pNewParent->AddChild(pClone);
        std::smatch match;
        const std::string& sourceName = pSource->GetName();
        if (std::regex_match(sourceName, match, boneName))
            pClone->SetName(match[1].str() + suffix + match[2].str());
        clones[pSource] = pClone;
        order.push_back(pClone);
        // A clone that the scene refuses to register is still handed to the scene through
        // KeepUnregistered.
        if (!pScene->AddObject(pClone))
            pScene->KeepUnregistered(pClone);
    }
    // Bones are renamed only after every clone has been made and named.
    for (GeomObject* pClone : order)
        for (int m = 0; m < pClone->GetMeshCount(); ++m)
            pClone->GetMesh(m)->RenameBones(suffix);
}
