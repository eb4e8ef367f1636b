#include "Scripting/UnitManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"


UnitManager::UnitManager(lua_State* L) : m_pLuaState(L), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    if (!L)
        return;
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    m_nResumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

UnitManager::~UnitManager()
{
    // Each unit's destructor takes it off the list.
    while (!m_Units.empty())
    {
        CUnit* pUnit = m_Units.front();
        delete pUnit;
        if (!m_Units.empty() && m_Units.front() == pUnit)
            m_Units.erase(m_Units.begin());
    }
    for (auto& entry : m_CustomPaths)
        delete entry.second;
    m_CustomPaths.clear();
    if (m_pLuaState && m_nResumeRef != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_nResumeRef);
    CLog::Printf(&g_Log, "Unit manager deleted. \n");
}

CUnit* UnitManager::AddUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName)
{
    Object* pDummy = m_pScene ? m_pScene->FindObject(dummyName) : nullptr;
    if (!pDummy)
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    GeomObject* pMesh = m_pScene->GetGeomObject(meshName);
    if (!pMesh)
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName))
    {
        CLog::Printf(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }

    CUnit* pUnit = new CUnit(nullptr);
    pUnit->SetRootDummy(pDummy);
    pUnit->SetPosition(*pDummy->GetWorldPosition());
    pUnit->SetMesh(pMesh);
    pUnit->SetName(unitName);
    pUnit->SetScene(m_pScene);
    if (m_pSurface)
        pUnit->SetSurface(m_pSurface);
    pUnit->SetId(m_nNextId++);
    pUnit->SetManager(this);

    m_Units.push_back(pUnit);
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetId() < b->GetId(); });
    return pUnit;
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (CUnit* pUnit : m_Units)
        if (pUnit->GetName() == name)
            return pUnit;
    return nullptr;
}

CUnit* UnitManager::GetUnitByIndex(int32_t index) const
{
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
    RemoveUnit(pUnit);
    delete pUnit;
}

void UnitManager::RemoveUnit(CUnit* pUnit)
{
    auto it = std::find(m_Units.begin(), m_Units.end(), pUnit);
    if (it != m_Units.end())
        m_Units.erase(it);
}

bool UnitManager::IsOverlapping(const CUnit* pUnit) const
{
    return pUnit && IsPositionOccupied(pUnit->GetPosition(), pUnit);
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const
{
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
    const float r = std::min(GetLength(), range);
    if (count < 1)
        return false;
    const float step = r / static_cast<float>(count);
    float d = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        d += step;
        D3DXVECTOR3 p;
        if (!GetPositionAt(d, &p))
            return true;
        if (pManager && pManager->IsPositionOccupied(p, pUnit))
            return true;
    }
    return false;
}
