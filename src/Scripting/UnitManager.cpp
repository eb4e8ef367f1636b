/*
 * Owns the units: builds each from a scene dummy and mesh, either as a plain unit or as an
 * instance of the script's "Unit" class with an AI coroutine, and clones scene hierarchies under a
 * suffix for copies. m_Units stays ordered by the ids handed out from m_nNextId, and Update runs
 * the manager's collision pass, when ManagerResolvedCollisions is set, before stepping each unit.
 * While scripts run (m_nScriptDepth above 0), deletions only unlist a unit and park it in
 * m_DeferredDeletes until the outermost LeaveScript frees it. It also answers occupancy and
 * nearest-unit queries for units and paths.
 */
#include "Scripting/UnitManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <utility>

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/Mesh.h"
#include "Graphics/DebugInfo.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/Unit.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Random.h"


// Without a Lua state the thread and resume references are never taken, and the destructor skips
// releasing them.
UnitManager::UnitManager(lua_State* L) : m_pLuaState(L), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    if (!L)
        return;
    // The state may be a coroutine's thread: anchored, it lives as long as
    // the manager, which releases the units' references through it.
    lua_pushthread(L);
    // luaL_ref pops the pushed thread and anchors it in the registry, so the garbage collector
    // keeps it while the manager lives.
    m_nThreadRef = luaL_ref(L, LUA_REGISTRYINDEX);
    LuaRawGetGlobal(L, "coroutine");
    // If "coroutine" is not a table a nil stands in for resume; lua_remove then drops the
    // looked-up global, leaving only resume or nil on top.
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "resume");
    else
        lua_pushnil(L);
    lua_remove(L, -2);
    // luaL_ref returns LUA_REFNIL (-1) for a nil, which is why the destructor tests m_nResumeRef
    // against -1.
    m_nResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

std::unordered_map<std::string, int>& UnitNameCounter()
{
    // One counter per requested name, shared by every manager and kept for the whole run; it
    // counts calls, including those whose add fails.
    static std::unordered_map<std::string, int> counter;
    return counter;
}

UnitManager::~UnitManager()
{
    // Deferred units are already off m_Units, so they are freed here and not again below.
    for (CUnit* pUnit : m_DeferredDeletes)
        delete pUnit;
    m_DeferredDeletes.clear();
    // Each unit's destructor takes it off the list.
    while (!m_Units.empty())
    {
        CUnit* pUnit = m_Units.front();
        delete pUnit;
        // If a destructor did not unlist its unit, it is erased here, so the loop always shrinks
        // the list and ends.
        if (!m_Units.empty() && m_Units.front() == pUnit)
            m_Units.erase(m_Units.begin());
    }
    // The manager owns the custom paths and frees them with itself.
    for (auto& entry : m_CustomPaths)
        delete entry.second;
    m_CustomPaths.clear();
    if (m_pLuaState && m_nResumeRef != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nResumeRef);
    if (m_pLuaState)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nThreadRef);
    CLog::Printf(&g_Log, "Unit manager deleted. \n");
}

CUnit* UnitManager::AddUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName)
{
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!CheckNewUnit(dummyName, meshName, unitName, pDummy, pMesh))
        return nullptr;

    // A unit with no script behind it: it gets no Lua reference and no coroutine.
    CUnit* pUnit = new CUnit(nullptr);
    Attach(pUnit, pDummy, pMesh, unitName);
    return pUnit;
}

void UnitManager::Attach(CUnit* pUnit, Object* pDummy, GeomObject* pMesh, const std::string& unitName)
{
    pUnit->SetRootDummy(pDummy);
    pUnit->SetPosition(*pDummy->GetWorldPosition());
    pUnit->SetMesh(pMesh);
    pUnit->SetName(unitName);
    pUnit->SetScene(m_pScene);
    if (m_pSurface)
        pUnit->SetSurface(m_pSurface);
    // Ids only grow, so a later unit gets a higher id; the stable sort below keeps m_Units in id
    // order, and equal ids keep their insertion order.
    pUnit->SetId(m_nNextId++);
    pUnit->SetManager(this);

    m_Units.push_back(pUnit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetId() < b->GetId(); });
}

bool UnitManager::CheckNewUnit(const std::string& dummyName, const std::string& meshName,
                               const std::string& unitName, Object*& pDummy, GeomObject*& pMesh) const
{
    // Checks run dummy, then mesh, then name, and the first failure logs and returns false; pDummy
    // may be set even when a later check fails.
    pDummy = m_pScene ? m_pScene->FindObject(dummyName) : nullptr;
    if (!pDummy)
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return false;
    }
    // Reaching this line means pDummy was found, so m_pScene is not null here.
    pMesh = m_pScene->GetGeomObject(meshName);
    if (!pMesh)
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return false;
    }
    if (FindUnit(unitName))
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return false;
    }
    return true;
}

CUnit* UnitManager::AddUnitScripted(const std::string& dummyName, const std::string& meshName,
                                    const std::string& unitName, const std::string& aiFunction, lua_State* L)
{
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!L || !CheckNewUnit(dummyName, meshName, unitName, pDummy, pMesh))
        return nullptr;
    ScriptCall call(this);
    // The instance first. When the global "Unit" no longer makes units the
    // script entry raises the argument error (not here: these frames hold
    // strings); nothing is made.
    LuaRawGetGlobal(L, CUnit::ClassName);
    // The call's result is not checked: either the instance or an error value sits on top, and the
    // instance test below tells them apart.
    lua_pcall(L, 0, 1, 0);
    ScriptUserdata* pData = TestScriptInstance(L, -1, CUnit::ClassName);
    if (!pData)
    {
        lua_pop(L, 1);
        m_bRaisePending = true;
        return nullptr;
    }
    CUnit* pUnit = static_cast<CUnit*>(pData->object);
    if (!pUnit)
    {
        lua_pop(L, 1);
        CLog::Printf(&g_Log, "Error while adding unit. Unit \"%s\" could not be made.\n", unitName.c_str());
        return nullptr;
    }
    if (pUnit->GetManager())
    {
        // The script's "Unit" gave an instance that is already a managed unit.
        lua_pop(L, 1);
        CLog::Printf(&g_Log, "Error while adding unit. Unit \"%s\" is already a managed unit.\n", unitName.c_str());
        return nullptr;
    }
    // Stores the instance as a global under the unit's name, which pops it; it is then pushed
    // again for luaL_ref to pop, leaving the stack as it was.
    LuaRawSetGlobal(L, unitName.c_str());
    LuaRawGetGlobal(L, unitName.c_str());
    pUnit->SetLuaReference(luaL_ref(L, LUA_REGISTRYINDEX));
    // Attached before its coroutine is made, so the script it starts already sees a managed unit
    // with an id.
    Attach(pUnit, pDummy, pMesh, unitName);
    pUnit->CreateCoroutine(L, aiFunction);
    // The script may have deleted it meanwhile; it is freed once the
    // outermost script call returns.
    if (std::find(m_Units.begin(), m_Units.end(), pUnit) == m_Units.end())
        return nullptr;
    return pUnit;
}

CUnit* UnitManager::AddUnitNumbered(std::string dummyName, std::string meshName, std::string unitName,
                                    const std::string& aiFunction, lua_State* L)
{
    // The first call for a name uses the names as given; each later call clones. Example: the
    // second call for "Car" with mesh "CarMesh" gets n 1, suffix "_01", mesh "CarMesh_01" and unit
    // name "_CarMesh_01".
    const int n = UnitNameCounter()[unitName]++;
    if (n >= 1 && m_pScene)
    {
        const std::string suffix = FormatString("_%02i", n);
        CloneSceneObjects(m_pScene->FindObject(dummyName), suffix);
        GeomObject* pMeshObject = m_pScene->GetGeomObject(meshName);
        meshName += suffix;
        // The mesh may already be a copy, made when it lies under the cloned dummy; it is only
        // cloned when its suffixed name is still missing.
        if (!m_pScene->GetGeomObject(meshName))
            CloneSceneObjects(pMeshObject, suffix);
        dummyName += suffix;
        unitName = "_" + meshName;
    }
    return AddUnitScripted(dummyName, meshName, unitName, aiFunction, L);
}

void UnitManager::CloneSceneObjects(Object* pRoot, const std::string& postfix)
{
    // Nothing to copy without a root or a scene to register the copies in.
    if (!pRoot || !m_pScene)
        return;
    std::vector<std::pair<Object*, Object*>> pairs;
    // Breadth first: every object comes after its parent in pairs, and the root comes first.
    std::deque<Object*> queue(1, pRoot);
    while (!queue.empty())
    {
        Object* pObject = queue.front();
        queue.pop_front();
        pairs.emplace_back(pObject, nullptr);
        for (int i = 0; i < pObject->GetChildCount(); ++i)
            queue.push_back(pObject->GetChild(i));
    }
    for (auto& pair : pairs)
    {
        Object* pSource = pair.first;
        const std::string name = pSource->GetName() + postfix;
        // Only geometry and plain objects are copied; any other type keeps a null copy and is
        // skipped in the passes below.
        if (pSource->GetType() == OBJECT_TYPE_GEOMETRY)
            pair.second = new GeomObject(*static_cast<GeomObject*>(pSource), name, m_bCloneUnitMeshes);
        else if (pSource->GetType() == OBJECT_TYPE_OBJECT)
            pair.second = new Object(*pSource, name);
    }
    for (auto& pair : pairs)
    {
        Object* pClone = pair.second;
        if (!pClone)
            continue;
        Object* pSourceParent = pair.first->GetParent();
        Object* pNewParent = pSourceParent;
        // Finds the copy of the source's parent; if the parent was not copied, or is outside the
        // subtree (as for the root), the copy hangs under the source's own parent.
        for (const auto& other : pairs)
            if (other.first == pSourceParent && other.second)
            {
                pNewParent = other.second;
                break;
            }
        // The copy constructor hung the copy under the source's parent.
        if (pClone->GetParent())
            pClone->GetParent()->RemoveChild(pClone);
        if (pNewParent)
            pNewParent->AddChild(pClone);
        // A clash of names is only logged: the copy is still added to the scene.
        if (m_pScene->FindObject(pClone->GetName()))
            CLog::Printf(&g_Log, "[Clone] ERROR: Scene already contains object with name %s\n",
                         pClone->GetName().c_str());
        m_pScene->AddObject(pClone);
    }
    for (auto& pair : pairs)
    {
        if (!pair.second || pair.second->GetType() != OBJECT_TYPE_GEOMETRY)
            continue;
        GeomObject* pGeom = static_cast<GeomObject*>(pair.second);
        // Bone names take the postfix as well, matching the renamed copies.
        for (int i = 0; i < pGeom->GetMeshCount(); ++i)
            pGeom->GetMesh(i)->RenameBones(postfix);
    }
}

void UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    CUnit* pSource = FindUnit(unitName);
    if (!pSource)
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n", unitName.c_str());
        return;
    }
    if (postfix.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty string).\n");
        return;
    }
    if (FindUnit(unitName + postfix))
    {
        CLog::Printf(&g_Log,
                     "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s already exist).\n",
                     (unitName + postfix).c_str());
        return;
    }
    // Only the scene objects are cloned; no unit is made here.
    CloneSceneObjects(pSource->GetRootDummy(), postfix);
}

CUnit* UnitManager::CloneUnit(const std::string& unitName, const std::string& postfix, const std::string* pAiFunction,
                              lua_State* L)
{
    // The source stays valid while the script runs: deletions wait.
    ScriptCall call(this);
    CUnit* pSource = FindUnit(unitName);
    if (!pSource)
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone no unit with name %s.\n", unitName.c_str());
        return nullptr;
    }
    if (postfix.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (pAiFunction && pAiFunction->empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(unitName + postfix))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                     (unitName + postfix).c_str());
        return nullptr;
    }
    // Repeats the checks already passed above, then clones the root dummy's subtree. Example: unit
    // "Tank" with root "TankRoot" and postfix "_b" gives dummy "TankRoot_b" and unit "Tank_b".
    CloneUnitHierarchy(unitName, postfix);
    const std::string dummyName = (pSource->GetRootDummy() ? pSource->GetRootDummy()->GetName() : std::string()) + postfix;
    const std::string meshName = (pSource->GetMesh() ? pSource->GetMesh()->GetName() : std::string()) + postfix;
    // A given AI function makes a scripted unit, which also needs L; with a null L AddUnitScripted
    // returns null.
    CUnit* pUnit = pAiFunction ? AddUnitScripted(dummyName, meshName, pSource->GetName() + postfix, *pAiFunction, L)
                               : AddUnit(dummyName, meshName, pSource->GetName() + postfix);
    // Settings are copied only onto a unit that was actually made.
    if (pUnit)
        pUnit->CopySettings(*pSource);
    return pUnit;
}

CUnit* UnitManager::CloneScripted(const std::string& unitName, const std::string& postfix,
                                  const std::string& aiFunction, lua_State* L)
{
    return CloneUnit(unitName, postfix, &aiFunction, L);
}

CUnit* UnitManager::Clone(const std::string& unitName, const std::string& postfix)
{
    return CloneUnit(unitName, postfix, nullptr, nullptr);
}

void UnitManager::Update(lua_State* L)
{
    const int top = L ? lua_gettop(L) : 0;
    if (ManagerResolvedCollisions)
    {
        DetectCollisions();
        // A pair whose ProcessCollision returns true is done and leaves the list.
        for (auto it = m_Collisions.begin(); it != m_Collisions.end();)
        {
            // Keeps the pair alive should a step drop it from the list.
            std::shared_ptr<SimpleCollision> pPair = *it;
            if (ProcessCollision(*pPair))
                it = m_Collisions.erase(it);
            else
                ++it;
        }
    }
    // Over a copy: coroutines may add and delete units. A deleted unit
    // leaves the list at once and waits in m_DeferredDeletes.
    m_UpdateList.assign(m_Units.begin(), m_Units.end());
    // The step loop runs at raised script depth, so any unit deleted inside it is freed at
    // LeaveScript, after the loop. Units added meanwhile are not in the copy and first step next
    // frame.
    EnterScript();
    for (CUnit* pUnit : m_UpdateList)
    {
        if (std::find(m_DeferredDeletes.begin(), m_DeferredDeletes.end(), pUnit) != m_DeferredDeletes.end())
            continue;
        pUnit->Update(L);
    }
    LeaveScript();
    // A stack that differs from its depth at entry is only logged, not restored.
    if (L && lua_gettop(L) != top)
    {
        CLog::Printf(&g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        CLog::Printf(&g_Log, "       Stack size before %d after %d\n", top, lua_gettop(L));
    }
    DrawCustomPathsIfEnabled();
}

bool UnitManager::FindUnitPointer(const CUnit* pUnit) const
{
    // Deferred units still count: their memory stays valid until LeaveScript frees them.
    return std::find(m_Units.begin(), m_Units.end(), pUnit) != m_Units.end() ||
           std::find(m_DeferredDeletes.begin(), m_DeferredDeletes.end(), pUnit) != m_DeferredDeletes.end();
}

void UnitManager::LeaveScript()
{
    // Only the outermost leave frees anything; the depth is set back to 0, so an extra leave
    // cannot push it below 0.
    if (--m_nScriptDepth > 0)
        return;
    m_nScriptDepth = 0;
    std::vector<CUnit*> deleted;
    // Swapped out first, so the loop walks a local list that deletions made by the destructors
    // cannot change.
    deleted.swap(m_DeferredDeletes);
    for (CUnit* pUnit : deleted)
        delete pUnit;
}

void UnitManager::DestroyUnit(CUnit* pUnit)
{
    // Unlisted and its collision pairs dropped at once, so no later pass sees it, even while its
    // deletion waits.
    RemoveUnit(pUnit);
    if (m_nScriptDepth > 0)
    {
        // The script no longer reaches it; its destruction waits for the
        // end of the loop, which may still be inside its own coroutine.
        pUnit->DetachFromScript();
        m_DeferredDeletes.push_back(pUnit);
        return;
    }
    delete pUnit;
}

void UnitManager::SetUsageFrustumCulling(bool use)
{
    for (CUnit* pUnit : m_Units)
        pUnit->SetUsageFrustumCulling(use);
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    for (CUnit* pUnit : m_Units)
    {
        pUnit->SetBoundingBoxScale(scale);
        pUnit->UpdateBoundingBox();
    }
}

void UnitManager::OutputDebugInfo(bool output)
{
    m_bOutputDebugInfo = output;
    for (CUnit* pUnit : m_Units)
        pUnit->SetOutputDebugInfo(output);
}

D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& collectionName) const
{
    NodeCollection* pCollection = m_pSurface ? m_pSurface->GetNet().FindNodeCollection(collectionName) : nullptr;
    if (!pCollection || pCollection->GetNodes().empty())
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const std::vector<NetNode*>& nodes = pCollection->GetNodes();
    // Any node of the collection, chosen by RandomNext() modulo the count; a missing or empty
    // collection gives the origin.
    const NetNode* pNode = nodes[RandomNext() % nodes.size()];
    return pNode->GetPosition();
}

void UnitManager::AddNodesToCollectionByPosition(const std::string& collectionName, const D3DXVECTOR3& position,
                                                 float radius)
{
    if (m_pSurface)
        m_pSurface->GetNet().AddNodesToCollectionByPosition(collectionName, radius, position);
}

void UnitManager::AddNodesToCollectionByBoundingBox(const std::string& collectionName,
                                                    const std::string& geomObjectName)
{
    GeomObject* pObject = m_pScene ? m_pScene->GetGeomObject(geomObjectName) : nullptr;
    if (!pObject)
    {
        CLog::Printf(&g_Log, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                     geomObjectName.c_str());
        return;
    }
    if (m_pSurface && !m_pSurface->GetNet().FindNodeCollection(collectionName))
        m_pSurface->GetNet().AddNodeCollection(collectionName);
    CLog::Printf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    // Linear search; the first unit, by id, with the name wins.
    for (CUnit* pUnit : m_Units)
        if (pUnit->GetName() == name)
            return pUnit;
    return nullptr;
}

CUnit* UnitManager::GetUnitByIndex(int32_t index) const
{
    // Out of range, negative included, gives null rather than an index error.
    if (index < 0 || index >= GetUnitCount())
        return nullptr;
    return m_Units[index];
}

void UnitManager::DeleteUnit(const std::string& name)
{
    CUnit* pUnit = FindUnit(name);
    if (!pUnit)
    {
        CLog::Printf(&g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    DestroyUnit(pUnit);
}

void UnitManager::RemoveUnit(CUnit* pUnit)
{
    auto it = std::find(m_Units.begin(), m_Units.end(), pUnit);
    // Only the first occurrence is erased.
    if (it != m_Units.end())
        m_Units.erase(it);
    m_Collisions.remove_if([pUnit](const std::shared_ptr<SimpleCollision>& pPair) {
        return pPair->unitA == pUnit || pPair->unitB == pUnit;
    });
}

bool UnitManager::IsOverlapping(const CUnit* pUnit) const
{
    return pUnit && IsPositionOccupied(pUnit->GetPosition(), pUnit);
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const
{
    // With a null unit the radius is 0 and no unit is skipped. Example: radii 1 and 0.5 give a
    // limit of 1.5; dx 1, dy 1 give 2 < 2.25, so the position is occupied.
    const float radius = pUnit ? pUnit->GetRadius() : 0.0f;
    for (const CUnit* pOther : m_Units)
    {
        if (pOther == pUnit)
            continue;
        // Squared: no distance is below a sum under 0.
        const float limit = radius + pOther->GetRadius();
        const float dx = position.x - pOther->GetPosition().x, dy = position.y - pOther->GetPosition().y;
        if (limit > 0.0f && dx * dx + dy * dy < limit * limit)
            return true;
    }
    return false;
}

CUnit* UnitManager::FindNearestUnit(const CUnit* pUnit) const
{
    CUnit* pNearest = nullptr;
    float nearest = FLT_MAX;
    for (CUnit* pOther : m_Units)
    {
        if (pOther == pUnit)
            continue;
        // Full 3D distance; a null unit measures from the origin. Ties keep the earlier unit, the
        // lower id, and an empty list gives null.
        const D3DXVECTOR3 v = pOther->GetPosition() - (pUnit ? pUnit->GetPosition() : D3DXVECTOR3(0, 0, 0));
        const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (d < nearest)
        {
            nearest = d;
            pNearest = pOther;
        }
    }
    return pNearest;
}

CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    auto it = m_CustomPaths.find(name);
    return it == m_CustomPaths.end() ? nullptr : it->second;
}

// The path's side of the occupancy test: it needs the manager's units.
bool CPath::IsBlockedAhead(const CUnit* pUnit, const UnitManager* pManager, float range, int count)
{
    if (range < 0.0f)
        return true;
    // Samples count points evenly up to the nearer of the path's end and range, starting one step
    // ahead. Example: length 10, range 4, count 4 samples at 1, 2, 3 and 4.
    const float r = std::min(GetLength(), range);
    if (count < 1)
        return false;
    const float step = r / static_cast<float>(count);
    float d = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        d += step;
        D3DXVECTOR3 p;
        // A point the path cannot give counts as blocked.
        if (!GetPositionAt(d, &p))
            return true;
        if (pManager && pManager->IsPositionOccupied(p, pUnit))
            return true;
    }
    return false;
}
