/*
 * Builds the ground net from a geometry object by casting a ray straight down at every grid point,
 * then removes points covered by obstacles, links the rest and lists them. Load can instead take
 * the net from a cache, which must carry the hash of the object's vertex data. Obstacles must be
 * added before Generate, because only Generate removes covered nodes. Height queries split each
 * cell into two triangles and take the plane of the half under the point. Queries return null or
 * leave their output alone until Generate or Load succeeds.
 */
#include "Ground/Surface.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Utils/Log.h"

namespace
{
const float Down[3] = {0.0f, 0.0f, -1.0f};

// Node count is cells + 1, capped at INT_MAX. A count of 0 or less gives fewer than 2 nodes, so
// InitGrid builds no rows.
int32_t NodeCount(int32_t cells)
{
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(cells) + 1, INT_MAX));
}
}  // namespace

bool Surface::Generate(GeomObject* pObject, int32_t cellsX, int32_t cellsY)
{
    if (!pObject)
    {
        CLog::Printf(&g_Log, "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    float lo[3], hi[3];
    pObject->GetBoundsMin(lo, false);
    pObject->GetBoundsMax(hi, false);
    m_pSource = pObject;
    // The grid spans the object's XY bounds. Without rows the net is still linked and gathered and
    // Generate returns true, with no nodes.
    m_Net.InitGrid(lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1], NodeCount(cellsX), NodeCount(cellsY));
    if (m_Net.HasRows())
    {
        const float cellX = m_Net.GetCellX(), cellY = m_Net.GetCellY();
        for (int32_t r = 0; r <= m_Net.GetCellsY(); ++r)
            for (int32_t c = 0; c <= m_Net.GetCellsX(); ++c)
            {
                // The ray starts one unit above the object's top, so every hit lies below its
                // origin. The hit's z becomes the node height.
                const float origin[3] = {lo[0] + static_cast<float>(c) * cellX, lo[1] + static_cast<float>(r) * cellY,
                                         hi[2] + 1.0f};
                float hit[3];
                if (pObject->IntersectRay(hit, origin, Down))
                    m_Net.AddNode(r, c, hit[2]);
            }
    }
    // Removal has to come before LinkNodes so that removed nodes get no links.
    RemoveCoveredNodes();
    m_Net.LinkNodes();
    m_Net.GatherNodes();
    m_bInitialized = true;
    return true;
}

void Surface::RemoveCoveredNodes()
{
    // A node is removed when a ray from above the obstacle's top at the node's XY hits the
    // obstacle at all.
    for (GeomObject* pObstacle : m_Obstacles)
    {
        float top[3];
        pObstacle->GetBoundsMax(top, false);
        // The last node row and column are not tested.
        for (int32_t r = 0; r < m_Net.GetCellsY(); ++r)
            for (int32_t c = 0; c < m_Net.GetCellsX(); ++c)
            {
                const NetNode* pNode = m_Net.GetNode(r, c);
                if (!pNode)
                    continue;
                const float origin[3] = {pNode->m_fX, pNode->m_fY, top[2] + 1.0f};
                float hit[3];
                if (pObstacle->IntersectRay(hit, origin, Down))
                    m_Net.RemoveNode(r, c);
            }
    }
}

bool Surface::Load(const std::string& fileName, GeomObject* pObject, int32_t cellsX, int32_t cellsY)
{
    // The cache holds no links, so they are rebuilt here. Obstacles are not applied again: nodes
    // removed before saving are simply absent from the file.
    if (!m_Net.LoadCache(fileName, ComputeHash(pObject), cellsX, cellsY))
        return false;
    m_Net.LinkNodes();
    m_Net.GatherNodes();
    m_bInitialized = true;
    m_pSource = pObject;
    return true;
}

bool Surface::Save(const std::string& fileName)
{
    if (!m_bInitialized)
    {
        CLog::Printf(&g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    // The hash is recomputed from the source object at save time.
    return m_Net.SaveCache(fileName, ComputeHash(m_pSource));
}

SurfaceHash Surface::ComputeHash(const GeomObject* pObject)
{
    // A null object, or one with no meshes, keeps these starting words.
    SurfaceHash hash = {{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu}};
    if (!pObject)
        return hash;
    for (int i = 0; i < pObject->GetMeshCount(); ++i)
    {
        if (i > 0)
        {
            // Kept as stored caches carry it: only a one-mesh object hashes
            // its vertices.
            hash = SurfaceHash{{0, 0, 0}};
            continue;
        }
        const Mesh* pMesh = pObject->GetMesh(0);
        if (!pMesh)
            continue;
        const uint32_t count = pMesh->GetVertexCount();
        std::vector<uint32_t> positions(3 * static_cast<size_t>(count));
        pMesh->CopyVertices(positions.data(), count * 12u, D3DFVF_XYZ);
        // With D3DFVF_XYZ each vertex is three 32-bit words, so all x words fold into word 0, all
        // y into word 1 and all z into word 2.
        for (size_t v = 0; v < positions.size(); ++v)
            hash.m_Words[v % 3] ^= positions[v];
    }
    return hash;
}

bool Surface::GetHeight(float x, float y, float (&point)[3]) const
{
    // Before initialization the call returns true and leaves point untouched.
    if (!m_bInitialized)
        return true;
    int32_t r = 0, c = 0;
    if (!m_Net.GetCell(x, y, &r, &c))
        return false;
    // The cell's corners: A at (r, c), B one column on, C diagonal, E one row on. Any one missing
    // gives false.
    const NetNode* pA = m_Net.GetNode(r, c);
    const NetNode* pB = m_Net.GetNode(r, c + 1);
    const NetNode* pC = m_Net.GetNode(r + 1, c + 1);
    const NetNode* pE = m_Net.GetNode(r + 1, c);
    if (!pA || !pB || !pC || !pE)
        return false;
    const D3DXVECTOR3 a = pA->GetPosition(), corner = pC->GetPosition();
    // The cell is split along A-C; P is the third corner of the half that
    // holds the point.
    const D3DXVECTOR3 p = std::fabs(a.y - y) * (m_Net.GetCellX() / m_Net.GetCellY()) > std::fabs(a.x - x)
                              ? pE->GetPosition()
                              : pB->GetPosition();
    // For example, with square cells of 10, A at (0, 0) and the point at (2, 7), 7 > 2 picks E, so
    // the plane is through A, E and C.
    const D3DXVECTOR3 toA = a - p, toC = corner - p;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &toA, &toC);
    D3DXVec3Normalize(&normal, &normal);
    // An upright triangle has no height at a point.
    if (normal.z == 0.0f)
        return false;
    // Solves the plane through P, n · (X - P) = 0, for z at (x, y).
    const float z = p.z - (normal.x * (x - p.x) + normal.y * (y - p.y)) / normal.z;
    if (!std::isfinite(z))
        return false;
    point[0] = x;
    point[1] = y;
    point[2] = z;
    return true;
}

bool Surface::IsValidPosition(float x, float y, float (&position)[3]) const
{
    if (!m_bInitialized)
        return true;
    if (GetHeight(x, y, position))
        return true;
    // When no height is found, the point tested is whatever position already holds. It counts as
    // valid within cellX + cellY of the node FindNodeNear returns.
    const D3DXVECTOR3 at(position[0], position[1], position[2]);
    const NetNode* pNode = m_Net.FindNodeNear(at);
    return pNode && pNode->DistanceTo(at) <= m_Net.GetCellX() + m_Net.GetCellY();
}

NetNode* Surface::FindNode(float x, float y) const
{
    int32_t r = 0, c = 0;
    if (!m_bInitialized || !m_Net.GetCell(x, y, &r, &c))
        return nullptr;
    // Offsets are (row, column): the cell's own node first, then its eight neighbours going round.
    // The first existing one wins.
    static const int32_t Around[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& offset : Around)
        if (NetNode* pNode = m_Net.GetNode(r + offset[0], c + offset[1]))
            return pNode;
    return nullptr;
}

NetNode* Surface::GetNode(int32_t row, int32_t column) const
{
    return m_bInitialized ? m_Net.GetNode(row, column) : nullptr;
}

NetNode* Surface::FindNodeNear(const D3DXVECTOR3& position) const
{
    return m_bInitialized ? m_Net.FindNodeNear(position) : nullptr;
}

void Surface::AddObstacle(GeomObject* pObject)
{
    // A null object is ignored. Obstacles only affect a later Generate.
    if (pObject)
        m_Obstacles.push_back(pObject);
}

void Surface::DrawNet(CDebugInfo& overlay) const
{
    if (m_bInitialized)
        m_Net.DrawNet(overlay);
}
