// The ground grid's net: one slot per grid node, row r along Y and column c
// along X, holding a NetNode where the ground was found and nothing where
// it was not; the nodes linked to their neighbours; and the grid's cache
// file, which spares casting rays at every start.
//
// Over the links the net finds paths for the scripting layer's units: a
// breadth-first wave from the start, so a path has the fewest steps; among
// equal-step predecessors the cheaper link wins, and the path can then be
// thinned out. It also picks random nodes and keeps named node collections
// from which scripts draw destinations.
//
// Cache file (little-endian; the record count follows from the size):
//   0   int32    format, 0
//   4   int32    version, 1
//   8   3 uint32 SurfaceHash of the object the grid was made from
//   20  float    sizeX, sizeY, cellX, cellY, originX, originY
//   44  int32    cellsX, cellsY
//   52  records of 20 bytes, one per node, columns outer, rows inner:
//       int32 row, int32 column, float x, float y, float z
//
// Window thread only.
#pragma once

#include <d3dx9.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ground/NetNode.h"
#include "Ground/NodeCollection.h"
#include "Ground/SurfaceHash.h"

class CDebugInfo;
class GeomObject;

class RegularNet
{
public:
    // More cells a side than this are no grid of a ground: such a grid is
    // never built and such a cache never read.
    static const int32_t MaxCells = 4096;
    static const uint32_t CacheHeaderSize = 52;
    static const uint32_t CacheRecordSize = 20;

    RegularNet() = default;
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // --- Building -----------------------------------------------------------
    // Forgets every node and sets the grid up: cells = nodes - 1, cell sizes
    // from the sizes. Fewer than 2 node columns or rows (or more than
    // MaxCells + 1) build no rows, so every slot reads as empty.
    void InitGrid(float originX, float originY, float sizeX, float sizeY, int32_t nodeColumns, int32_t nodeRows);
    // A node at the slot's grid position and the given height, replacing the
    // slot's node; nothing for a slot outside the grid.
    void AddNode(int32_t row, int32_t column, float height);
    void RemoveNode(int32_t row, int32_t column);
    // Links every node to its existing neighbours (up, right, down, left,
    // then the diagonals whose two orthogonal neighbours exist), then sets
    // each link's cost to 9 - the links of its target: entering an inner
    // node costs 1, a node by a hole or the border more.
    void LinkNodes();
    // Lists every node row by row and sets each node's value to 0.
    void GatherNodes();

    // --- Cache ----------------------------------------------------------------
    // Reads the cache through the main storage (a resource of the name before
    // a file). The file must carry the expected hash and cell counts (an
    // expected count of 0 takes the file's); a short file or an impossible
    // grid is refused before anything is allocated. Missing file: false
    // without a message; every other refusal: one line.
    bool LoadCache(const std::string& fileName, const SurfaceHash& expected, int32_t cellsX, int32_t cellsY);
    // Writes the cache file (a path on disk); false when it cannot be written.
    bool SaveCache(const std::string& fileName, const SurfaceHash& hash) const;

    // --- Queries --------------------------------------------------------------
    // Null for an empty slot or one outside the grid.
    NetNode* GetNode(int32_t row, int32_t column) const;
    // The cell under a point, truncated toward zero (a point less than a cell
    // before the origin is in cell 0). Points far away give indices far
    // outside the grid; false for a point that is not a number.
    bool GetCell(float x, float y, int32_t* pRow, int32_t* pColumn) const;
    // The node at the point's cell, else the first node of the nearest ring
    // around it; from far outside the grid, the nearest node of all. Null
    // when there is none, or for a point that is not a number.
    NetNode* FindNodeNear(const D3DXVECTOR3& position) const;
    // One white overlay line per link, from the node to its target.
    void DrawNet(CDebugInfo& overlay) const;

    // --- Paths ------------------------------------------------------------------
    // Appends the path from start to goal (start first) to `path`, thinned
    // out with simplify. False, the list untouched, for a missing or equal
    // start and goal and for a goal the start cannot reach. Searches reuse
    // the net's two wave lists: after the first, they allocate nothing
    // beyond the growth of `path`.
    bool FindPath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path, bool simplify);
    // From the node FindNearestNode picks for the position; a start that is
    // the goal gives the goal alone.
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pGoal, std::vector<NetNode*>& path,
                              bool simplify);
    // Of the four corners of the position's cell, one the position lies on,
    // else the one most in the goal's direction (not behind the position;
    // later corners win ties), else FindNodeNear. Null when the position is
    // the goal's or not finite.
    NetNode* FindNearestNode(const D3DXVECTOR3& position, NetNode* pGoal) const;
    // Whether all four corners of the point's cell exist.
    bool IsInside(const D3DXVECTOR3& point) const;
    // Whether every node of the list is reachable from the first; logs the answer.
    bool AllNodeReachable();

    // --- Random picks (the program's random generator) --------------------------
    // Gathers the node list on the first call. Null without nodes.
    NetNode* GetRandomNode();
    // A node whose cell lies between the two distances of the position's
    // cell, measured between cell indices (not node positions); the last
    // node row and column are never picked. Null when none does, and for a
    // position that is not finite.
    NetNode* GetRandomNodeInRange(const D3DXVECTOR3& position, float minDistance, float maxDistance) const;

    // --- Collections (by exact name; the first of equal names serves) -----------
    NodeCollection* FindNodeCollection(const std::string& name) const;
    // A new, empty collection at the end of the list, even when the name is taken.
    NodeCollection* AddNodeCollection(const std::string& name);
    // Each finds the named collection, or adds it, and adds to it.
    void AddNodeToCollection(const std::string& name, NetNode* pNode);
    void AddNodesToCollectionByPosition(const std::string& name, float radius, const D3DXVECTOR3& centre);
    void AddNodesToCollection(const std::string& name, GeomObject* pArea);
    // Null for an unknown or empty collection.
    NetNode* GetRandomCollectionNode(const std::string& name) const;
    size_t GetCollectionCount() const { return m_Collections.size(); }

    float GetOriginX() const { return m_fOriginX; }
    float GetOriginY() const { return m_fOriginY; }
    float GetSizeX() const { return m_fSizeX; }
    float GetSizeY() const { return m_fSizeY; }
    float GetMaxX() const { return m_fOriginX + m_fSizeX; }
    float GetMaxY() const { return m_fOriginY + m_fSizeY; }
    float GetCellX() const { return m_fCellX; }
    float GetCellY() const { return m_fCellY; }
    int32_t GetCellsX() const { return m_nCellsX; }
    int32_t GetCellsY() const { return m_nCellsY; }
    float GetMinHeight() const { return m_fMinHeight; }
    float GetMaxHeight() const { return m_fMaxHeight; }
    // The gathered node list.
    uint32_t GetNodeCount() const { return static_cast<uint32_t>(m_Nodes.size()); }
    NetNode* GetListNode(uint32_t i) const { return i < m_Nodes.size() ? m_Nodes[i] : nullptr; }
    bool AreNodesGathered() const { return m_bNodesGathered; }
    // Whether InitGrid built rows (a grid of at least one cell).
    bool HasRows() const { return !m_Rows.empty(); }
    // The net's version: every change of nodes or links (grid set-up, nodes
    // added or removed, links made) takes a new number, unique among all
    // nets of the process, so a path searched before is still the net's
    // answer while it stays, even against a later net at the same address.
    uint32_t GetVersion() const { return m_nVersion; }

private:
    void DeleteNodes();
    NetNode* NearestOfAll(const D3DXVECTOR3& position) const;
    // One wave of the search: every untouched neighbour of the current
    // wave joins the next one, numbered `level`; reaching the goal ends it.
    void ExpandWave(int32_t level, NetNode* pGoal);
    // Walks back from the goal through ever lower waves and reverses.
    bool TracePath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path) const;
    // Drops every node whose neighbours on the path lie closer together
    // than 1.5 x (cellX + cellY); start and goal stay.
    void SimplifyPath(std::vector<NetNode*>& path) const;
    NodeCollection* FindOrAddNodeCollection(const std::string& name);

    std::vector<std::vector<NetNode*>> m_Rows;
    bool m_bNodesGathered = false;
    std::vector<NetNode*> m_Nodes;
    float m_fSizeX = 0.0f;
    float m_fSizeY = 0.0f;
    float m_fCellY = 0.0f;
    float m_fCellX = 0.0f;
    float m_fOriginX = 0.0f;
    float m_fOriginY = 0.0f;
    int32_t m_nCellsY = 0;
    int32_t m_nCellsX = 0;
    float m_fMinHeight = FLT_MAX;
    float m_fMaxHeight = -FLT_MAX;
    std::vector<NetNode*> m_CurrentWave;
    std::vector<NetNode*> m_NextWave;
    bool m_bFound = false;
    std::vector<std::unique_ptr<NodeCollection>> m_Collections;
    uint32_t m_nVersion = NextVersion();

    static uint32_t NextVersion();
};
