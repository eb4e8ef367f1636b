// The height grid over one ground object: heights sampled by vertical rays
// cast onto the object at every grid node (or read from the grid's cache
// file, named after the object with ".bin"), the nodes linked into a net.
// The grass stands on it; the scripting layer's units walk on it and search
// paths over its net. Coordinates are world coordinates, Z up: the grid lies
// in the X-Y plane and a node's z is the ground height.
//
// A surface is generated or loaded once. Until then it is not initialised,
// and its queries answer as if the ground were everywhere (GetHeight and
// IsValidPosition true, the point untouched): units placed before the ground
// exists keep their positions.
//
// Window thread only.
#pragma once

#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ground/RegularNet.h"
#include "Ground/SurfaceHash.h"

class CDebugInfo;
class CSpline;
class GeomObject;

class Surface
{
public:
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Casts a ray straight down at every node of a cellsX x cellsY grid over
    // the object's world box; rays that miss leave holes. Nodes under an
    // obstacle are removed, the rest linked. False only without an object.
    bool Generate(GeomObject* pObject, int32_t cellsX, int32_t cellsY);
    // The cache file through the main storage, made for this object and
    // these cell counts (0 takes the file's count). False, not initialised,
    // when it is missing or refused.
    bool Load(const std::string& fileName, GeomObject* pObject, int32_t cellsX, int32_t cellsY);
    // Writes the cache file; false when not initialised or not written.
    bool Save(const std::string& fileName);

    // The ground height at (x, y) from the triangle of its cell, split along
    // the cell's diagonal: point = (x, y, height). False when a corner of the
    // cell is missing (holes, outside the grid) or the triangle stands
    // upright.
    bool GetHeight(float x, float y, float (&point)[3]) const;
    // True on the ground (position becomes (x, y, height)), or when the node
    // nearest to position lies within cellX + cellY of it.
    bool IsValidPosition(float x, float y, float (&position)[3]) const;
    // The first node of the cell under (x, y) or of the cells around it.
    NetNode* FindNode(float x, float y) const;
    NetNode* GetNode(int32_t row, int32_t column) const;
    NetNode* FindNodeNear(const D3DXVECTOR3& position) const;
    float GetMaxX() const { return m_Net.GetMaxX(); }
    float GetMaxY() const { return m_Net.GetMaxY(); }
    float GetMinHeight() const { return m_bInitialized ? m_Net.GetMinHeight() : 0.0f; }
    float GetMaxHeight() const { return m_bInitialized ? m_Net.GetMaxHeight() : 0.0f; }
    // Nodes under an obstacle are left out by a later Generate.
    void AddObstacle(GeomObject* pObject);
    // One line per link on the overlay, once initialised.
    void DrawNet(CDebugInfo& overlay) const;

    // The net's searches and picks, once initialised (before: false, null).
    // The path lists are emptied first.
    bool FindPath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path, bool simplify);
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pGoal, std::vector<NetNode*>& path,
                              bool simplify);
    // The path as the spline's control points, one per node; the spline is
    // untouched when there is none.
    bool FindPathToSpline(NetNode* pStart, NetNode* pGoal, CSpline& spline, bool simplify);
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRange(const D3DXVECTOR3& position, float minDistance, float maxDistance) const;

    // What identifies the object in a cache: the bit patterns of its first
    // mesh's vertex positions XOR-ed into three words. An object with two or
    // more meshes hashes to (0, 0, 0), one without any to the start words.
    static SurfaceHash ComputeHash(const GeomObject* pObject);

    bool IsInitialized() const { return m_bInitialized; }
    GeomObject* GetSourceObject() const { return m_pSource; }
    const RegularNet& GetNet() const { return m_Net; }
    RegularNet& GetNet() { return m_Net; }

private:
    void RemoveCoveredNodes();

    GeomObject* m_pSource = nullptr;
    bool m_bInitialized = false;
    std::vector<GeomObject*> m_Obstacles;
    RegularNet m_Net;
};
