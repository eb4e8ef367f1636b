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
#include <unordered_map>
#include <vector>

#include "Scripting/ScriptClass.h"
#include "Utils/Timer.h"

struct lua_State;
class GeomObject;
class Object;
class CPath;
class CUnit;
class Scene;
class Surface;

// A predicted meeting of two units, handled pair by pair while
// ManagerResolvedCollisions is set.
struct SimpleCollision
{
    CUnit* unitA;  // the one earlier in the unit list
    CUnit* unitB;
    D3DXVECTOR3 point;  // midpoint of the two predicted positions
    int32_t state;      // 0 new, 1 waiting, 2 blocked by a resolving unit
    float startTime;
    float waitTime;
};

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
    // The same as a Lua instance of "Unit" in the global of the unit's name,
    // with its coroutine running aiFunction. luaL_checkudata may raise when
    // the global "Unit" no longer makes units.
    CUnit* AddUnitScripted(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                           const std::string& aiFunction, lua_State* L);
    // The script's AddUnit: a name used before gets a numbered copy of the
    // dummy's tree (and of the mesh when it lies outside).
    CUnit* AddUnitNumbered(std::string dummyName, std::string meshName, std::string unitName,
                           const std::string& aiFunction, lua_State* L);
    // Copies of root and everything below it named + postfix, each under
    // the copy of its parent (the copied root under root's parent); lights
    // and cameras are not copied.
    void CloneSceneObjects(Object* pRoot, const std::string& postfix);
    void CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    CUnit* CloneScripted(const std::string& unitName, const std::string& postfix, const std::string& aiFunction,
                         lua_State* L);
    CUnit* Clone(const std::string& unitName, const std::string& postfix);
    // Once per frame: the collision pairs (when switched on), each unit's
    // update in id order, the custom paths on the overlay. Units deleted by
    // a coroutine leave the list at once and are destroyed after the loop;
    // units added are updated from the next frame.
    void Update(lua_State* L);
    CUnit* FindUnit(const std::string& name) const;
    // Whether the unit is on the list or waiting for its deferred deletion.
    bool FindUnitPointer(const CUnit* pUnit) const;
    // Around every call into script code: units deleted meanwhile wait until
    // the outermost call has returned (its callers may still use them).
    void EnterScript() { ++m_nScriptDepth; }
    void LeaveScript();
    struct ScriptCall
    {
        explicit ScriptCall(UnitManager* pManager) : m_pManager(pManager) { if (m_pManager) m_pManager->EnterScript(); }
        ~ScriptCall() { if (m_pManager) m_pManager->LeaveScript(); }
        ScriptCall(const ScriptCall&) = delete;
        ScriptCall& operator=(const ScriptCall&) = delete;
        UnitManager* m_pManager;
    };
    int32_t GetUnitCount() const { return static_cast<int32_t>(m_Units.size()); }
    CUnit* GetUnitByIndex(int32_t index) const;
    void DeleteUnit(const std::string& name);
    // Takes the unit off the list (the unit's destructor calls it) and
    // drops the collision pairs naming it.
    void RemoveUnit(CUnit* pUnit);

    // Broadcast settings.
    void SetUsageFrustumCulling(bool use);
    void SetBoundingBoxScale(float scale);
    void OutputDebugInfo(bool output);
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetCloneUnitMeshes(bool clone) { m_bCloneUnitMeshes = clone; }

    // (0, 0, 0) for a missing or empty collection.
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& collectionName) const;
    void AddNodesToCollectionByPosition(const std::string& collectionName, const D3DXVECTOR3& position,
                                        float radius);
    // Makes the collection; filling it from a box is not implemented.
    void AddNodesToCollectionByBoundingBox(const std::string& collectionName, const std::string& geomObjectName);

    // --- Custom paths -----------------------------------------------------------
    void AddCustomPathPoint(float x, float y, float z);
    void ReversePathPoints();
    void BuildCustomPath(const std::string& name, const std::string& type);
    void RebuildCustomPath(const std::string& name, const std::string& type);
    void BuildCustomPathPoints(const std::string& name, bool rebuild);
    void BuildCustomPathPolyline(const std::string& name, bool rebuild);
    void BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    void BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    void SetPathLoop(const std::string& name, bool loop);
    float GetCustomPathLength(const std::string& name) const;
    void DrawCustomPaths() const;
    void DrawCustomPathsIfEnabled() const;
    void ClearCustomPaths();
    const std::vector<D3DXVECTOR3>& GetPathPoints() const { return m_PathPoints; }
    bool HasCustomPathEntry(const std::string& name) const { return m_CustomPaths.count(name) != 0; }

    // --- Collision pairs --------------------------------------------------------
    bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* pPoint, bool useUndisturbedSpeed);
    void DetectCollisions();
    bool ProcessCollision(SimpleCollision& pair);
    void DrawCollisions() const;
    const std::list<std::shared_ptr<SimpleCollision>>& GetCollisions() const { return m_Collisions; }
    CLocalTimer& GetTimer() { return m_Timer; }
    int32_t GetResumeRef() const { return m_nResumeRef; }
    lua_State* GetLuaState() const { return m_pLuaState; }

    // --- Lua "UnitManager" ------------------------------------------------------
    int LuaAddUnit(lua_State* L);
    int LuaSetUsageFrustumCulling(lua_State* L);
    int LuaSetBoundingBoxScale(lua_State* L);
    int LuaOutputDebugInfo(lua_State* L);
    int LuaClone(lua_State* L);
    int LuaGetUnit(lua_State* L);
    int LuaAddCustomPathPoint(lua_State* L);
    int LuaBuildCustomPath(lua_State* L);
    int LuaRebuildCustomPath(lua_State* L);
    int LuaSetPathLoop(lua_State* L);
    int LuaGetCustomPathLength(lua_State* L);
    int LuaAddNodesToCollectionByPosition(lua_State* L);
    int LuaAddNodesToCollectionByBoundingBox(lua_State* L);
    int LuaReversePathPoints(lua_State* L);
    int LuaSetCloneUnitMeshes(lua_State* L);
    int LuaDeleteUnit(lua_State* L);

    static const char ClassName[];
    static const ScriptMethod<UnitManager> Methods[];

    // Planar, strict: some other unit closer than the two radii together.
    bool IsOverlapping(const CUnit* pUnit) const;
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const;
    // 3D; of equal distances the earlier unit; null when alone.
    CUnit* FindNearestUnit(const CUnit* pUnit) const;
    // Null when there is no path of that name.
    CPath* GetCustomPath(const std::string& name) const;

    const std::vector<CUnit*>& GetUnits() const { return m_Units; }

private:
    // The builder of the type; false for an unknown type.
    bool BuildByType(const std::string& name, const std::string& type, bool rebuild);
    // Builds into the named path (rebuild) or a new one; stores it on
    // success, frees it and leaves no path under the name on failure.
    template <class TBuild>
    void BuildInto(const std::string& name, bool rebuild, const char* failure, TBuild build);
    bool CheckNewUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                      Object*& pDummy, GeomObject*& pMesh) const;
    // The script entries' work; -1 with a Lua error on the stack to raise.
    int AddUnitFromScript(lua_State* L);
    int CloneFromScript(lua_State* L);
    int RaiseIfPending(lua_State* L, int results);
    void Attach(CUnit* pUnit, Object* pDummy, GeomObject* pMesh, const std::string& unitName);
    CUnit* CloneUnit(const std::string& unitName, const std::string& postfix, const std::string* pAiFunction,
                     lua_State* L);
    // Destroys the unit, or defers that to the end of the running update.
    void DestroyUnit(CUnit* pUnit);

    std::vector<CUnit*> m_Units;
    Scene* m_pScene = nullptr;
    Surface* m_pSurface = nullptr;
    int32_t m_nNextId = 1;
    lua_State* m_pLuaState;
    int32_t m_nResumeRef = -1;
    int32_t m_nThreadRef = -1;
    std::list<std::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Timer;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PathPoints;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
    int32_t m_nScriptDepth = 0;
    // The global "Unit" gave no unit: the script entry raises the error.
    bool m_bRaisePending = false;
    std::vector<CUnit*> m_DeferredDeletes;
    std::vector<CUnit*> m_UpdateList;  // the units as a frame's update began
};

// How often the script's AddUnit was called per unit name, process-wide.
std::unordered_map<std::string, int>& UnitNameCounter();
