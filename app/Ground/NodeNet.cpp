// The node net: the net's searches (a breadth-first wave over the links),
// its random picks and its named node collections, and the surface's
// shortcuts to them.
#include "Ground/RegularNet.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "Ground/NodeCollection.h"
#include "Ground/Surface.h"
#include "Scripting/Spline.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace
{
// Marks a node the current search has not reached. The start gets -1 instead, so it is never
// entered into a wave.
const int32_t Untouched = INT_MAX;

float Distance(const NetNode* a, const NetNode* b)
{
    return a->DistanceTo(b->GetPosition());
}

// A position at infinity (or not a number) has no nearest node.
bool IsFinite(const D3DXVECTOR3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A float truncated toward zero, held to the int32 range (NaN gives `nan`).
int32_t TruncateHeld(float value, int32_t nan)
{
    // Example: 3.7 gives 3, -3.7 gives -3, and 3e9 gives INT_MAX.
    if (std::isnan(value))
        return nan;
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int32_t>(value);
}
}  // namespace

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

bool RegularNet::FindPath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path, bool simplify)
{
    // Start equal to goal gives false here; FindPathFromPosition handles that case before calling.
    if (!pStart || !pGoal || pStart == pGoal)
        return false;
    m_bFound = false;
    // Every grid node is reset, not only those the last search touched, so waves from an earlier
    // search never carry over.
    for (std::vector<NetNode*>& row : m_Rows)
        for (NetNode* pNode : row)
            if (pNode)
                pNode->m_nWave = Untouched;
    m_CurrentWave.clear();
    m_NextWave.clear();
    m_CurrentWave.push_back(pStart);
    // With -1, wave 1 nodes look for wave 0 and find none, so TracePath reaches the start only
    // through its link check.
    pStart->m_nWave = -1;
    int32_t level = 0;
    // Each call expands one ring. The loop ends when the goal is met, which clears both waves, or
    // when no untouched node is left.
    while (!m_CurrentWave.empty())
        ExpandWave(++level, pGoal);
    if (!m_bFound)
        return false;
    if (!TracePath(pStart, pGoal, path))
        return false;
    if (simplify)
        SimplifyPath(path);
    return true;
}

void RegularNet::ExpandWave(int32_t level, NetNode* pGoal)
{
    for (NetNode* pNode : m_CurrentWave)
    {
        for (const NetLink& link : pNode->m_Links)
        {
            NetNode* pTarget = link.m_pTarget;
            // Reached nodes, the start included, are skipped. So each node joins at most one wave,
            // numbered by its link hops from the start.
            if (pTarget->m_nWave != Untouched)
                continue;
            pTarget->m_nWave = level;
            m_NextWave.push_back(pTarget);
            // Stopping at the goal leaves the rest of this ring unmarked; the walk back from the
            // goal needs only the lower waves.
            if (pTarget == pGoal)
            {
                m_CurrentWave.clear();
                m_NextWave.clear();
                m_bFound = true;
                return;
            }
        }
    }
    m_CurrentWave.swap(m_NextWave);
    m_NextWave.clear();
}

bool RegularNet::TracePath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path) const
{
    // The path is appended to what the caller passed, and on failure it is cut back to that
    // length.
    const size_t first = path.size();
    NetNode* pNode = pGoal;
    for (;;)
    {
        path.push_back(pNode);
        NetNode* pBest = nullptr;
        float bestCost = FLT_MAX;
        bool atStart = false;
        // Walks from the goal back to the start, each step going to the cheapest linked node one
        // wave lower.
        for (const NetLink& link : pNode->m_Links)
        {
            // A direct link to the start ends the walk at once, even when a lower-wave link was
            // already seen.
            if (link.m_pTarget == pStart)
            {
                atStart = true;
                break;
            }
            // The first of equally cheap steps back wins.
            if (link.m_pTarget->m_nWave == pNode->m_nWave - 1 && link.m_fCost < bestCost)
            {
                pBest = link.m_pTarget;
                bestCost = link.m_fCost;
            }
        }
        if (atStart)
            break;
        // Links are symmetric, so a node of wave w > 1 always has one of
        // wave w - 1; only links changed behind the search's back break that.
        if (!pBest)
        {
            path.resize(first);
            return false;
        }
        pNode = pBest;
    }
    path.push_back(pStart);
    // Nodes are collected goal first, so reversing only the appended part gives start to goal.
    // Example: goal G, then B, then A, then start S, gives [S, A, B, G].
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
    return true;
}

void RegularNet::SimplifyPath(std::vector<NetNode*>& path) const
{
    if (path.size() < 3)
        return;
    // Drops the middle node when its neighbours lie closer than 1.5 times the summed cell sides.
    // Example: 2 by 2 cells give threshold 6. For S, A, B, C and D spaced 2 apart in a line, S to
    // B is 4, so A is dropped. S to C is 6, not below 6, so B is kept. B to D is 4, so C is
    // dropped, leaving [S, B, D].
    const float threshold = 1.5f * (m_fCellX + m_fCellY);
    size_t previous = 0, middle = 1;
    // The first and last nodes are never removed.
    while (middle + 1 < path.size())
    {
        if (Distance(path[previous], path[middle + 1]) < threshold)
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(middle));
        else
            previous = middle++;
    }
}

bool RegularNet::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pGoal, std::vector<NetNode*>& path,
                                      bool simplify)
{
    NetNode* pStart = FindNearestNode(position, pGoal);
    if (!pStart)
        return false;
    // When the position's chosen node is the goal itself, the path is that one node and the call
    // succeeds.
    if (pStart == pGoal)
    {
        path.push_back(pGoal);
        return true;
    }
    return FindPath(pStart, pGoal, path, simplify);
}

NetNode* RegularNet::FindNearestNode(const D3DXVECTOR3& position, NetNode* pGoal) const
{
    // A position that is not finite, or that lies exactly on the goal, has no start node.
    if (!pGoal || !IsFinite(position))
        return nullptr;
    const D3DXVECTOR3 g = pGoal->GetPosition() - position;
    if (g.x == 0.0f && g.y == 0.0f && g.z == 0.0f)
        return nullptr;
    int32_t r = 0, c = 0;
    // A position whose cell GetCell refuses gives no node.
    if (!GetCell(position.x, position.y, &r, &c))
        return nullptr;
    const float gLength = D3DXVec3Length(&g);
    // Cell indices stay well inside int32 (GetCell), so r + 1 and c + 1 do too.
    NetNode* const candidates[4] = {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1), GetNode(r + 1, c)};
    NetNode* pBest = nullptr;
    float bestScore = 0.0f;
    for (NetNode* pNode : candidates)
    {
        if (!pNode)
            continue;
        const D3DXVECTOR3 v = pNode->GetPosition() - position;
        // A corner lying exactly at the position is taken at once.
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
            return pNode;
        // The cosine of the angle between the way to the goal and the way
        // to the node: later ties win, and no node behind the position does.
        const float score = D3DXVec3Dot(&g, &v) / (gLength * D3DXVec3Length(&v));
        // Example: with the goal straight along +x, a corner along +x scores 1. One along +y
        // scores 0 and still qualifies. One along -x scores -1 and is never taken.
        if (score >= bestScore)
        {
            pBest = pNode;
            bestScore = score;
        }
    }
    // When every corner is missing or lies behind, FindNodeNear on the position decides instead.
    return pBest ? pBest : FindNodeNear(position);
}

bool RegularNet::IsInside(const D3DXVECTOR3& point) const
{
    int32_t r = 0, c = 0;
    // GetCell must accept the point, the cell must lie inside the grid, and all four of its
    // corners must exist.
    if (!GetCell(point.x, point.y, &r, &c) || r < 0 || c < 0 || r >= m_nCellsY || c >= m_nCellsX)
        return false;
    return GetNode(r, c) && GetNode(r, c + 1) && GetNode(r + 1, c) && GetNode(r + 1, c + 1);
}

bool RegularNet::AllNodeReachable()
{
    if (m_Nodes.empty())
    {
        CLog::Printf(&g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> path;
    // Each node is checked from the first node. Each FindPath resets every wave, so the cost grows
    // with the square of the node count.
    for (size_t i = 1; i < m_Nodes.size(); ++i)
    {
        path.clear();
        if (!FindPath(m_Nodes[0], m_Nodes[i], path, false))
        {
            CLog::Printf(&g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Random picks
// ---------------------------------------------------------------------------

NetNode* RegularNet::GetRandomNode()
{
    // The flat node list is gathered on first use.
    if (!m_bNodesGathered)
        GatherNodes();
    if (m_Nodes.empty())
        return nullptr;
    return m_Nodes[RandomNext() % m_Nodes.size()];
}

NetNode* RegularNet::GetRandomNodeInRange(const D3DXVECTOR3& position, float minDistance, float maxDistance) const
{
    int32_t cr = 0, cc = 0;
    // The negated comparison also turns away a NaN maximum.
    if (!IsFinite(position) || !GetCell(position.x, position.y, &cr, &cc) || !(maxDistance >= 0.0f))
        return nullptr;
    // The square of half-width maxDistance around the cell, within the grid
    // but for its last node row and column; a huge distance takes it all.
    const float spanX = maxDistance / m_fCellX;
    const float spanY = maxDistance / m_fCellY;
    // Example: cell column 5, maxDistance 3 and cell width 2 give span 1.5. That yields columns 3
    // to 6, from 3.5 and 6.5 truncated, then clipped to the grid. A NaN span gives first 0 and
    // last -1, an empty range.
    const int32_t firstColumn = std::max(0, TruncateHeld(static_cast<float>(cc) - spanX, 0));
    const int32_t lastColumn = std::min(TruncateHeld(static_cast<float>(cc) + spanX, -1), m_nCellsX - 1);
    const int32_t firstRow = std::max(0, TruncateHeld(static_cast<float>(cr) - spanY, 0));
    const int32_t lastRow = std::min(TruncateHeld(static_cast<float>(cr) + spanY, -1), m_nCellsY - 1);
    std::vector<NetNode*> candidates;
    for (int32_t column = firstColumn; column <= lastColumn; ++column)
        for (int32_t row = firstRow; row <= lastRow; ++row)
        {
            NetNode* pNode = GetNode(row, column);
            if (!pNode)
                continue;
            // Distances between cell indices, not node positions.
            const float dy = static_cast<float>(cr - row) * m_fCellY;
            const float dx = static_cast<float>(cc - column) * m_fCellX;
            // Example: 2 by 2 cells, with a node two columns and one row away, gives dx 4, dy 2
            // and d about 4.47.
            const float d = std::sqrt(dy * dy + dx * dx);
            // Both bounds are inclusive, so with minDistance 0 the position's own cell-corner node
            // can be picked.
            if (minDistance <= d && d <= maxDistance)
                candidates.push_back(pNode);
        }
    if (candidates.empty())
        return nullptr;
    // The pick is uniform among the candidates, taken modulo their count.
    return candidates[RandomNext() % candidates.size()];
}

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

NodeCollection* RegularNet::FindNodeCollection(const std::string& name) const
{
    // Names must match exactly, and the first match wins.
    for (const std::unique_ptr<NodeCollection>& pCollection : m_Collections)
        if (pCollection->GetName() == name)
            return pCollection.get();
    return nullptr;
}

NodeCollection* RegularNet::AddNodeCollection(const std::string& name)
{
    // AddNodeCollection itself does not check for a duplicate name. The returned pointer stays
    // valid as the vector grows, since only the unique_ptr moves.
    m_Collections.push_back(std::make_unique<NodeCollection>(this, name));
    return m_Collections.back().get();
}

NodeCollection* RegularNet::FindOrAddNodeCollection(const std::string& name)
{
    NodeCollection* pCollection = FindNodeCollection(name);
    return pCollection ? pCollection : AddNodeCollection(name);
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* pNode)
{
    // An unknown name creates the collection, so these three adders always find one.
    FindOrAddNodeCollection(name)->AddNode(pNode);
}

void RegularNet::AddNodesToCollectionByPosition(const std::string& name, float radius, const D3DXVECTOR3& centre)
{
    FindOrAddNodeCollection(name)->CollectNodesInRadius(radius, centre);
}

void RegularNet::AddNodesToCollection(const std::string& name, GeomObject* pArea)
{
    FindOrAddNodeCollection(name)->AddNodes(pArea);
}

NetNode* RegularNet::GetRandomCollectionNode(const std::string& name) const
{
    const NodeCollection* pCollection = FindNodeCollection(name);
    // An unknown name gives null, as does an empty collection.
    return pCollection ? pCollection->GetRandomNode() : nullptr;
}

// ---------------------------------------------------------------------------
// The surface's shortcuts
// ---------------------------------------------------------------------------

bool Surface::FindPath(NetNode* pStart, NetNode* pGoal, std::vector<NetNode*>& path, bool simplify)
{
    // An uninitialised surface, a null end, or a start equal to the goal gives false and leaves
    // the path as it was.
    if (!m_bInitialized || !pStart || !pGoal || pStart == pGoal)
        return false;
    // Cleared here because the net's search appends to the path.
    path.clear();
    return m_Net.FindPath(pStart, pGoal, path, simplify);
}

bool Surface::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pGoal, std::vector<NetNode*>& path,
                                   bool simplify)
{
    if (!m_bInitialized)
        return false;
    // Cleared first because the net appends; a start already on the goal's node comes back as that
    // single node.
    path.clear();
    return m_Net.FindPathFromPosition(position, pGoal, path, simplify);
}

bool Surface::FindPathToSpline(NetNode* pStart, NetNode* pGoal, CSpline& spline, bool simplify)
{
    if (!m_bInitialized || !pStart || !pGoal || pStart == pGoal)
        return false;
    std::vector<NetNode*> path;
    if (!m_Net.FindPath(pStart, pGoal, path, simplify))
        return false;
    // The spline is cleared only after a path is found, so a failed search leaves it untouched.
    spline.Clear();
    for (const NetNode* pNode : path)
        spline.AddPoint(pNode->GetPosition());
    return true;
}

NetNode* Surface::GetRandomNode()
{
    return m_bInitialized ? m_Net.GetRandomNode() : nullptr;
}

NetNode* Surface::GetRandomNodeInRange(const D3DXVECTOR3& position, float minDistance, float maxDistance) const
{
    return m_bInitialized ? m_Net.GetRandomNodeInRange(position, minDistance, maxDistance) : nullptr;
}
