// Owns the units of one script and one scene: makes a unit of a dummy
// object and a geometry object of the scene, lists them in the order of
// their ids (from 1, never reused), deletes them, and answers the proximity
// questions of units and paths (planar overlap and occupancy, the nearest
// unit in 3D). Also keeps the named custom paths. Window thread only.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"

struct lua_State;
class CPath;
class CUnit;
class Scene;
class Surface;
struct SimpleCollision;

class UnitManager
{
public:
    // Without a Lua state the manager serves units made in C++.
    explicit UnitManager(lua_State* L);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    // Both before the first unit: every unit copies them.
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetSurface(Surface* pSurface) { m_pSurface = pSurface; }
    Scene* GetScene() const { return m_pScene; }
    Surface* GetSurface() const { return m_pSurface; }

    // A unit standing on the dummy (an object of any type) with the
    // geometry object as its mesh; null with one log line when either is
    // missing or the name is taken.
    CUnit* AddUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName);
    CUnit* FindUnit(const std::string& name) const;
    int32_t GetUnitCount() const { return static_cast<int32_t>(m_Units.size()); }
    CUnit* GetUnitByIndex(int32_t index) const;
    void DeleteUnit(const std::string& name);
    // Takes the unit off the list (the unit's destructor calls it).
    void RemoveUnit(CUnit* pUnit);

    // Planar, strict: some other unit closer than the two radii together.
    bool IsOverlapping(const CUnit* pUnit) const;
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const;
    // 3D; of equal distances the earlier unit; null when alone.
    CUnit* FindNearestUnit(const CUnit* pUnit) const;
    // Null when there is no path of that name.
    CPath* GetCustomPath(const std::string& name) const;

    const std::vector<CUnit*>& GetUnits() const { return m_Units; }

private:
    std::vector<CUnit*> m_Units;
    Scene* m_pScene = nullptr;
    Surface* m_pSurface = nullptr;
    int32_t m_nNextId = 1;
    lua_State* m_pLuaState;
    int32_t m_nResumeRef = -1;
    std::list<std::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Timer;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PathPoints;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
};
