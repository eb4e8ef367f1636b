/*
 * Builds per-vertex tangents and binormals for an indexed mesh, and separately splits vertices at
 * texture seams that wrap. Prepare computes each triangle's face vectors from its texture
 * gradients. It also builds a hash table mapping each distinct position to an entry, with a list
 * of the triangles that touch each entry. SmoothAt then groups the triangles at one entry by
 * shared edges and by the angle between their vectors, writes each group's averaged vector into
 * the vertices, and copies vertices that an earlier group already used. mappingNewToOld records
 * which original vertex each copy came from. Prepare must run before any smoothing call; stamp
 * counters let the scratch arrays be reused without clearing.
 */
#include "Scene/MeshMender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Utils/Log.h"

namespace
{
// Shorter vectors are left as they are when normalising.
const float MinLength = 1.1920929e-7f;
// Lists up to this long find neighbours by a plain scan; longer ones through
// a sorted edge index, which gives the same answers.
const size_t ScanLimit = 48;

void Normalize(D3DXVECTOR3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > MinLength)
        v /= length;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Directions are compared after normalising, so lengths do not matter. Two zero vectors also count
// as smoothable, and a NaN passes neither test. With a minimum of 0, vectors at up to 90 degrees
// smooth together.
bool CanSmoothVectors(D3DXVECTOR3 a, D3DXVECTOR3 b, float minCreaseCos)
{
    Normalize(a);
    Normalize(b);
    if (Dot(a, b) >= minCreaseCos)
        return true;
    return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f && b.x == 0.0f && b.y == 0.0f && b.z == 0.0f;
}

D3DXVECTOR3 XYZ(const D3DXVECTOR4& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

uint32_t FloatBits(float f)
{
    // Mapping -0 to +0 gives both the same hash, as == treats them as equal. Positions with a NaN
    // never reach the table.
    if (f == 0.0f)
        f = 0.0f;  // -0 is +0
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Spreads the hash over the table's low bits (the hash itself is kept).
uint32_t SlotOf(uint32_t hash, uint32_t mask)
{
    // The mask must be one less than a power-of-two table size.
    return (hash * 0x9E3779B1u ^ (hash >> 15)) & mask;
}

// An edge of two position entries as one key, the same in either direction.
uint64_t EdgeKey(uint32_t a, uint32_t b)
{
    // For example, (5, 2) and (2, 5) both give (2 << 32) | 5.
    return a < b ? (static_cast<uint64_t>(a) << 32) | b : (static_cast<uint64_t>(b) << 32) | a;
}

// The position entries of a triangle's corners but one at `entry`.
void OtherCorners(const uint32_t* corners, uint32_t entry, uint32_t* pOthers)
{
    // For example, corners {7, 3, 9} with entry 3 give {7, 9}. If two corners share the entry,
    // only the first is skipped.
    const int skip = corners[0] == entry ? 0 : (corners[1] == entry ? 1 : 2);
    pOthers[0] = corners[skip == 0 ? 1 : 0];
    pOthers[1] = corners[skip == 2 ? 1 : 2];
}
}  // namespace

// --------------------------------------------------------------------------
// Checkers

bool MeshMender::CanSmoothNormalsChecker::CanSmooth(const Triangle& a, const Triangle& b,
                                                    const float& minCreaseCos) const
{
    return CanSmoothVectors(a.normal, b.normal, minCreaseCos);
}

bool MeshMender::CanSmoothTangentsChecker::CanSmooth(const Triangle& a, const Triangle& b,
                                                     const float& minCreaseCos) const
{
    return CanSmoothVectors(a.tangent, b.tangent, minCreaseCos);
}

bool MeshMender::CanSmoothBinormalsChecker::CanSmooth(const Triangle& a, const Triangle& b,
                                                      const float& minCreaseCos) const
{
    // The binormal's w is ignored.
    return CanSmoothVectors(XYZ(a.binormal), XYZ(b.binormal), minCreaseCos);
}

// --------------------------------------------------------------------------
// Positions

uint32_t MeshMender::HashPosition(const Position& position)
{
    // Coordinates that are swapped give the same hash; lookups compare whole positions, so a
    // collision only costs probes.
    return FloatBits(position.x) ^ FloatBits(position.y) ^ FloatBits(position.z);
}

// A linear probe in which each slot holds an entry plus one and 0 marks an empty slot. The probe
// ends because Prepare keeps at most half the slots full. A position with a NaN never compares
// equal, so it returns NoEntry.
uint32_t MeshMender::PositionTriangles::Find(const Position& position) const
{
    if (slots.empty())
        return NoEntry;
    const uint32_t mask = static_cast<uint32_t>(slots.size() - 1);
    for (uint32_t slot = SlotOf(HashPosition(position), mask);; slot = (slot + 1) & mask)
    {
        if (slots[slot] == 0)
            return NoEntry;
        if (positions[slots[slot] - 1] == position)
            return slots[slot] - 1;
    }
}

// --------------------------------------------------------------------------
// The run

MeshMender::MeshMender() : m_MinNormalCreaseCos(0.3f), m_MinTangentCreaseCos(0.0f), m_MinBinormalCreaseCos(0.0f)
{
}

// Checks every index, then smooths tangents and binormals within 90 degrees of each other, writes
// the triangles' possibly renamed indices back, and orthogonalises. On a bad index it returns
// false with nothing changed. Normals are used as they are, not smoothed. The three thresholds
// stay at 0 after the run.
bool MeshMender::BuildTangentSpace(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                                   std::vector<uint32_t>& mappingNewToOld)
{
    // One or two trailing indices form no triangle and are ignored.
    const size_t indexCount = indices.size() - indices.size() % 3;
    for (size_t i = 0; i < indexCount; ++i)
    {
        if (indices[i] >= vertices.size())
        {
            CLog::Printf(&g_Log, "ERROR: MeshMender::BuildTangentSpace: index %u of %u vertices, no tangents\n",
                         indices[i], static_cast<unsigned>(vertices.size()));
            return false;
        }
    }

    m_MinNormalCreaseCos = 0.0f;
    m_MinTangentCreaseCos = 0.0f;
    m_MinBinormalCreaseCos = 0.0f;
    Prepare(vertices, indices, mappingNewToOld);

    // Positions in the order they first appear: split copies are numbered
    // the same way on every run.
    for (uint32_t entry = 0; entry < m_PositionTriangles.GetCount(); ++entry)
    {
        // The binormal pass at an entry reuses the neighbours and the edge index that the tangent
        // pass left for that entry.
        SmoothTangentsAt(entry, vertices, mappingNewToOld);
        SmoothBinormalsAt(entry, vertices, mappingNewToOld);
    }

    // Indices may now name copies made by the smoothing.
    for (size_t t = 0; t < m_Triangles.size(); ++t)
        std::copy(m_Triangles[t].indices, m_Triangles[t].indices + 3, indices.begin() + 3 * t);

    OrthogonalizeTangentsAndBinormals(vertices);
    return true;
}

void MeshMender::Prepare(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                         std::vector<uint32_t>& mappingNewToOld)
{
    // The mapping restarts as the identity for the vertices passed in.
    const uint32_t vertexCount = static_cast<uint32_t>(vertices.size());
    mappingNewToOld.clear();
    for (uint32_t v = 0; v < vertexCount; ++v)
        mappingNewToOld.push_back(v);
    m_InitialVertexCount = vertexCount;

    // Face vectors from the texture gradients. A triangle whose texture
    // coordinates span no area gets infinite or undefined vectors: it
    // smooths with nothing, and orthogonalising repairs its vertices.
    const size_t triangleCount = indices.size() / 3;
    m_Triangles.clear();
    m_Triangles.reserve(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
    {
        Triangle triangle;
        std::copy(indices.begin() + 3 * t, indices.begin() + 3 * t + 3, triangle.indices);
        const Vertex& v0 = vertices[triangle.indices[0]];
        const Vertex& v1 = vertices[triangle.indices[1]];
        const Vertex& v2 = vertices[triangle.indices[2]];
        const D3DXVECTOR3 e1 = v1.position - v0.position;
        const D3DXVECTOR3 e2 = v2.position - v0.position;
        const float ds1 = v1.s - v0.s, ds2 = v2.s - v0.s;
        const float dt1 = v1.t - v0.t, dt2 = v2.t - v0.t;
        // For example, v0 at the origin with (s, t) = (0, 0), v1 = (1, 0, 0) with (1, 0) and v2 =
        // (0, 1, 0) with (0, 1) give r = 1, tangent (1, 0, 0) and binormal (0, 1, 0).
        const float r = 1.0f / (dt2 * ds1 - ds2 * dt1);
        // Face normals are not computed here and stay zero.
        triangle.normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        triangle.tangent = (e1 * dt2 - e2 * dt1) * r;
        const D3DXVECTOR3 binormal = (e2 * ds1 - e1 * ds2) * r;
        triangle.binormal = D3DXVECTOR4(binormal.x, binormal.y, binormal.z, 0.0f);
        triangle.handled = false;
        // A group of -1 marks a triangle not yet grouped.
        triangle.group = -1;
        triangle.id = static_cast<uint32_t>(t);
        m_Triangles.push_back(triangle);
    }

    // Each vertex's position entry: a vertex position is looked up once,
    // not once per corner.
    PositionTriangles& table = m_PositionTriangles;
    table.positions.clear();
    table.ids.clear();
    size_t capacity = 16;
    // The capacity is a power of two of at least 16 that reaches twice the most entries possible,
    // plus 2, keeping the table at most half full. For example, 10 vertices and 4 triangles give
    // min(10, 12) = 10, which needs 22 slots and so gives 32.
    while (capacity < 2 * std::min<size_t>(vertexCount, 3 * triangleCount) + 2)
        capacity *= 2;
    table.slots.assign(capacity, 0);
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    std::vector<uint32_t> vertexEntries(vertexCount, NoEntry);
    std::vector<bool> seen(vertexCount, false);
    m_CornerEntries.resize(3 * triangleCount);
    for (size_t corner = 0; corner < 3 * triangleCount; ++corner)
    {
        const uint32_t v = indices[corner];
        if (!seen[v])
        {
            seen[v] = true;
            const Position p = {vertices[v].position.x, vertices[v].position.y, vertices[v].position.z};
            // A position with a NaN equals no other, not even itself: it has
            // no list, and nothing could be smoothed at it.
            if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z))
            {
                uint32_t slot = SlotOf(HashPosition(p), mask);
                // Probes until an empty slot or an equal position.
                while (table.slots[slot] != 0 && !(table.positions[table.slots[slot] - 1] == p))
                    slot = (slot + 1) & mask;
                if (table.slots[slot] == 0)
                {
                    table.positions.push_back(p);
                    // The slot stores the count after the push, which readers take back as the
                    // entry by subtracting one.
                    table.slots[slot] = table.GetCount();
                }
                vertexEntries[v] = table.slots[slot] - 1;
            }
        }
        // Corners of a vertex with a NaN position keep NoEntry.
        m_CornerEntries[corner] = vertexEntries[v];
    }

    // Each entry's triangle ids, in triangle and corner order.
    const uint32_t entryCount = table.GetCount();
    // A counting sort: starts[e+1] first counts the corners at entry e, and the running sum turns
    // the counts into ranges of ids. For example, counts 2, 1, 3 give starts 0, 2, 3, 6. A
    // triangle with two corners at one entry appears twice in that entry's list.
    table.starts.assign(entryCount + 1, 0);
    for (uint32_t entry : m_CornerEntries)
    {
        if (entry != NoEntry)
            ++table.starts[entry + 1];
    }
    for (uint32_t e = 0; e < entryCount; ++e)
        table.starts[e + 1] += table.starts[e];
    table.ids.resize(table.starts[entryCount]);
    // One write cursor per entry, starting at its range.
    std::vector<uint32_t> fill(table.starts.begin(), table.starts.end() - 1);
    for (size_t corner = 0; corner < m_CornerEntries.size(); ++corner)
    {
        const uint32_t entry = m_CornerEntries[corner];
        if (entry != NoEntry)
            table.ids[fill[entry]++] = static_cast<uint32_t>(corner / 3);
    }

    // Two neighbours are kept per triangle, each found at the entry its stamp names; a stamp
    // stores the entry plus one, so 0 means none.
    m_Neighbours.assign(2 * triangleCount, NoEntry);
    m_NeighbourStamp.assign(triangleCount, 0);
    m_EdgeIndexEntry = NoEntry;
    // The stamps are compared with m_GroupStamp, which only counts up from 1, so arrays of zeros
    // never match and need no clearing between positions.
    m_UsedStamp.assign(vertexCount, 0);
    m_ReplaceStamp.assign(vertexCount, 0);
    m_Replacement.assign(vertexCount, 0);
    m_GroupStamp = 0;
}

// New slots start at 0, which matches no stamp in use.
void MeshMender::GrowVertexScratch(size_t vertexCount)
{
    if (m_UsedStamp.size() < vertexCount)
    {
        m_UsedStamp.resize(vertexCount, 0);
        m_ReplaceStamp.resize(vertexCount, 0);
        m_Replacement.resize(vertexCount, 0);
    }
}

// --------------------------------------------------------------------------
// Smoothing at one position

void MeshMender::SmoothTangentsAt(uint32_t positionEntry, std::vector<Vertex>& vertices,
                                  std::vector<uint32_t>& mapping)
{
    SmoothAt(positionEntry, EKind::Tangent, vertices, mapping);
}

void MeshMender::SmoothBinormalsAt(uint32_t positionEntry, std::vector<Vertex>& vertices,
                                   std::vector<uint32_t>& mapping)
{
    SmoothAt(positionEntry, EKind::Binormal, vertices, mapping);
}

void MeshMender::SmoothNormalsAt(uint32_t positionEntry, std::vector<Vertex>& vertices,
                                 std::vector<uint32_t>& mapping)
{
    SmoothAt(positionEntry, EKind::Normal, vertices, mapping);
}

// At one position entry, triangles joined through shared edges whose vectors pass the checker form
// groups. Each group's normalised vector sum goes into the vertices at this position. The first
// group to use a vertex writes into it; a later group gets a copy. For example, if vertex 5 sits
// in two groups, the second pushes copy 12, sets mapping[12] = 5 and renames its corners to 12.
void MeshMender::SmoothAt(uint32_t positionEntry, EKind kind, std::vector<Vertex>& vertices,
                          std::vector<uint32_t>& mapping)
{
    // An entry past the table is ignored.
    if (positionEntry >= m_PositionTriangles.GetCount())
        return;
    const uint32_t* list = m_PositionTriangles.ids.data() + m_PositionTriangles.starts[positionEntry];
    const uint32_t* listEnd = m_PositionTriangles.ids.data() + m_PositionTriangles.starts[positionEntry + 1];

    // The flags left by an earlier position or kind are reset first.
    for (const uint32_t* id = list; id != listEnd; ++id)
    {
        m_Triangles[*id].handled = false;
        m_Triangles[*id].group = -1;
    }

    static const CanSmoothNormalsChecker normalsChecker;
    static const CanSmoothTangentsChecker tangentsChecker;
    static const CanSmoothBinormalsChecker binormalsChecker;
    const CanSmoothChecker& checker =
        kind == EKind::Normal ? static_cast<const CanSmoothChecker&>(normalsChecker)
                              : kind == EKind::Tangent ? static_cast<const CanSmoothChecker&>(tangentsChecker)
                                                       : static_cast<const CanSmoothChecker&>(binormalsChecker);
    const float minCreaseCos = kind == EKind::Normal    ? m_MinNormalCreaseCos
                               : kind == EKind::Tangent ? m_MinTangentCreaseCos
                                                        : m_MinBinormalCreaseCos;

    uint32_t groupCount = 0;
    // Each triangle still ungrouped starts a new flood. m_Groups is reused between calls, and only
    // its first groupCount lists are valid.
    for (const uint32_t* id = list; id != listEnd; ++id)
    {
        if (!m_Triangles[*id].handled)
            GroupTriangles(*id, positionEntry, m_Groups, groupCount, checker, minCreaseCos);
    }

    // Every vertex at this position used by an earlier group carries that
    // group's vector: a later group takes a copy of it.
    const uint32_t usedStamp = ++m_GroupStamp;
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        const std::vector<uint32_t>& group = m_Groups[g];
        D3DXVECTOR3 vector(0.0f, 0.0f, 0.0f);
        for (uint32_t t : group)
        {
            const Triangle& triangle = m_Triangles[t];
            vector += kind == EKind::Normal    ? triangle.normal
                      : kind == EKind::Tangent ? triangle.tangent
                                               : XYZ(triangle.binormal);
        }
        Normalize(vector);

        // A fresh stamp per group makes the replacements of earlier groups count as absent.
        const uint32_t replaceStamp = ++m_GroupStamp;
        m_GroupVertices.clear();
        for (uint32_t t : group)
        {
            Triangle& triangle = m_Triangles[t];
            for (int k = 0; k < 3; ++k)
            {
                // Only corners at this position change; the triangle's other corners are dealt
                // with at their own entries.
                if (m_CornerEntries[3 * t + k] != positionEntry)
                    continue;
                uint32_t v = triangle.indices[k];
                // A vertex this group has split already: every index of it in
                // the group names the copy.
                if (m_ReplaceStamp[v] == replaceStamp)
                    v = triangle.indices[k] = m_Replacement[v];
                Vertex* pVertex;
                if (m_UsedStamp[v] != usedStamp)
                {
                    pVertex = &vertices[v];
                }
                else
                {
                    const uint32_t copy = static_cast<uint32_t>(vertices.size());
                    vertices.push_back(vertices[v]);
                    // A copy of a copy maps to the vertex that existed before the run.
                    mapping.push_back(v < m_InitialVertexCount ? v : mapping[v]);
                    GrowVertexScratch(vertices.size());
                    m_ReplaceStamp[v] = replaceStamp;
                    m_Replacement[v] = copy;
                    triangle.indices[k] = copy;
                    v = copy;
                    // The pointer is taken after the push, since push_back can reallocate the
                    // vertices.
                    pVertex = &vertices[copy];
                }
                if (kind == EKind::Normal)
                    pVertex->normal = vector;
                else if (kind == EKind::Tangent)
                    pVertex->tangent = vector;
                else
                    pVertex->binormal = D3DXVECTOR4(vector.x, vector.y, vector.z, 1.0f);
                m_GroupVertices.push_back(v);
            }
        }
        // Vertices are marked only after the whole group is written, so vertices shared within one
        // group are not split.
        for (uint32_t v : m_GroupVertices)
            m_UsedStamp[v] = usedStamp;
    }
}

// An iterative depth-first walk over edge neighbours at this position. A triangle joins the group
// of each neighbour that is already grouped and passes the checker; with no such neighbour it
// opens a new group.
void MeshMender::GroupTriangles(uint32_t start, uint32_t positionEntry, std::vector<std::vector<uint32_t>>& groups,
                                uint32_t& groupCount, const CanSmoothChecker& checker, float minCreaseCos)
{
    // Grouping a triangle groups its first neighbour (and everything it
    // reaches) before its second: the second waits on the stack.
    m_Stack.clear();
    uint32_t current = start;
    for (;;)
    {
        // The inner walk stops at NoEntry or at a triangle already handled, then resumes from the
        // stack.
        while (current != NoEntry && !m_Triangles[current].handled)
        {
            Triangle& triangle = m_Triangles[current];
            uint32_t neighbours[2];
            GetNeighbours(positionEntry, current, &neighbours[0], &neighbours[1]);
            for (uint32_t n : neighbours)
            {
                if (n == NoEntry)
                    continue;
                const Triangle& neighbour = m_Triangles[n];
                if (neighbour.group != -1 && checker.CanSmooth(triangle, neighbour, minCreaseCos))
                {
                    groups[neighbour.group].push_back(current);
                    triangle.group = neighbour.group;
                }
            }
            if (triangle.group == -1)
            {
                triangle.group = static_cast<int32_t>(groupCount);
                if (groups.size() <= groupCount)
                    groups.emplace_back();
                groups[groupCount].clear();
                groups[groupCount].push_back(current);
                ++groupCount;
            }
            triangle.handled = true;
            // The second neighbour is pushed even when it is NoEntry; popping it ends the inner
            // walk at once.
            m_Stack.push_back(neighbours[1]);
            current = neighbours[0];
        }
        if (m_Stack.empty())
            return;
        current = m_Stack.back();
        m_Stack.pop_back();
    }
}

// Returns up to two triangles of this entry's list that share an edge with the given triangle,
// taking the earliest in list order. The result is cached per triangle for the last entry asked.
void MeshMender::GetNeighbours(uint32_t positionEntry, uint32_t triangle, uint32_t* pFirst, uint32_t* pSecond)
{
    if (m_NeighbourStamp[triangle] == positionEntry + 1)
    {
        *pFirst = m_Neighbours[2 * triangle];
        *pSecond = m_Neighbours[2 * triangle + 1];
        return;
    }

    const uint32_t begin = m_PositionTriangles.starts[positionEntry];
    const uint32_t end = m_PositionTriangles.starts[positionEntry + 1];
    const uint32_t* list = m_PositionTriangles.ids.data();
    const uint32_t* e = &m_CornerEntries[3 * triangle];
    // The triangle's edges: corner 1 to 0, 0 to 2, 2 to 1.
    const uint32_t edges[3][2] = {{e[1], e[0]}, {e[0], e[2]}, {e[2], e[1]}};
    uint32_t found[2] = {NoEntry, NoEntry};  // places in the list

    if (end - begin <= ScanLimit)
    {
        // Every triangle of the list has a corner at this position, and any
        // two corners of a triangle form one of its edges: two triangles of
        // the list share an edge exactly when, one corner here set aside in
        // each, a remaining corner of one is at a remaining corner of the
        // other.
        uint32_t mine[2];
        OtherCorners(e, positionEntry, mine);
        int count = 0;
        // The scan stops after two matches.
        for (uint32_t place = begin; place < end && count < 2; ++place)
        {
            const uint32_t other = list[place];
            if (other == triangle)
                continue;
            uint32_t theirs[2];
            OtherCorners(&m_CornerEntries[3 * other], positionEntry, theirs);
            bool shares = false;
            for (uint32_t corner : mine)
                shares = shares || (corner != NoEntry && (corner == theirs[0] || corner == theirs[1]));
            if (shares)
                found[count++] = place;
        }
    }
    else
    {
        // The edge index is built once per entry and reused for every triangle there.
        if (m_EdgeIndexEntry != positionEntry)
            BuildEdgeIndex(positionEntry);
        // The two smallest places over the ranges of the triangle's edges;
        // each range is sorted by place, so its first two others suffice.
        for (const auto& edge : edges)
        {
            if (edge[0] == NoEntry || edge[1] == NoEntry)
                continue;
            const uint64_t key = EdgeKey(edge[0], edge[1]);
            // (key, 0) sorts at or before every pair with that key.
            auto it = std::lower_bound(m_EdgeIndex.begin(), m_EdgeIndex.end(), std::make_pair(key, 0u));
            int taken = 0;
            for (; it != m_EdgeIndex.end() && it->first == key && taken < 2; ++it)
            {
                const uint32_t place = it->second;
                if (list[place] == triangle || place == found[0] || place == found[1])
                    continue;
                ++taken;
                // Keeps the two smallest places seen so far, in order.
                if (place < found[0])
                {
                    found[1] = found[0];
                    found[0] = place;
                }
                else if (place < found[1])
                {
                    found[1] = place;
                }
            }
        }
    }

    *pFirst = found[0] == NoEntry ? NoEntry : list[found[0]];
    *pSecond = found[1] == NoEntry ? NoEntry : list[found[1]];
    m_Neighbours[2 * triangle] = *pFirst;
    m_Neighbours[2 * triangle + 1] = *pSecond;
    m_NeighbourStamp[triangle] = positionEntry + 1;
}

// Lists (edge key, place) for every edge of every triangle at the entry whose two corners both
// have entries, sorted by key and then by place.
void MeshMender::BuildEdgeIndex(uint32_t positionEntry)
{
    m_EdgeIndex.clear();
    const uint32_t begin = m_PositionTriangles.starts[positionEntry];
    const uint32_t end = m_PositionTriangles.starts[positionEntry + 1];
    for (uint32_t place = begin; place < end; ++place)
    {
        const uint32_t* o = &m_CornerEntries[3 * m_PositionTriangles.ids[place]];
        const uint32_t edges[3][2] = {{o[1], o[0]}, {o[0], o[2]}, {o[2], o[1]}};
        for (const auto& edge : edges)
        {
            if (edge[0] != NoEntry && edge[1] != NoEntry)
                m_EdgeIndex.emplace_back(EdgeKey(edge[0], edge[1]), place);
        }
    }
    std::sort(m_EdgeIndex.begin(), m_EdgeIndex.end());
    m_EdgeIndexEntry = positionEntry;
}

// --------------------------------------------------------------------------
// Orthogonalising

void MeshMender::OrthogonalizeTangentsAndBinormals(std::vector<Vertex>& vertices) const
{
    // Removes each vertex's normal component from the tangent, and its normal and tangent
    // components from the binormal. For example, normal (0, 0, 1) and tangent (1, 0, 0.5) give
    // tangent (1, 0, 0).
    for (Vertex& vertex : vertices)
    {
        const D3DXVECTOR3& normal = vertex.normal;
        D3DXVECTOR3 tangent = vertex.tangent;
        D3DXVECTOR3 binormal = XYZ(vertex.binormal);

        const D3DXVECTOR3 t = tangent - Dot(tangent, normal) * normal;
        const D3DXVECTOR3 b = binormal - Dot(binormal, normal) * normal - Dot(binormal, t) * t;
        const float tLength = Length(t);
        const float bLength = Length(b);
        // A vector too short to normalise keeps its earlier value.
        if (tLength > MinLength)
            tangent = t / tLength;
        if (bLength > MinLength)
            binormal = b / bLength;

        const float lt = Length(tangent);
        const float lb = Length(binormal);
        bool axisFallback = false;
        // When both vectors are usable, only a nearly parallel pair gets its binormal rebuilt as N
        // x T. If only the tangent is usable, the binormal becomes N x T; if only the binormal is,
        // the tangent becomes B x N; if neither is, the axis fallback applies. NaN lengths fail
        // every comparison, so they land in the first branch and are caught as repaired.
        if (!(lt <= 0.001f || lb <= 0.001f))
        {
            if (Dot(binormal, tangent) > 0.999f)
                binormal = Cross(normal, tangent);
        }
        else if (lt > 0.5f)
        {
            binormal = Cross(normal, tangent);
        }
        else if (lb > 0.5f)
        {
            tangent = Cross(binormal, normal);
        }
        else
        {
            axisFallback = true;
        }
        // Degenerate texture coordinates leave infinite or undefined vectors,
        // which would reach the shaders: such a vertex takes the axis
        // fallback too.
        const bool repaired = !axisFallback && !(IsFinite(tangent) && IsFinite(binormal));
        if (axisFallback || repaired)
        {
            // For example, normal (0, 1, 0) picks the x axis, giving tangent (0, 0, -1) and
            // binormal (-1, 0, 0).
            const D3DXVECTOR3 axis = normal.y > normal.x ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
            tangent = Cross(normal, axis);
            binormal = Cross(normal, tangent);
        }

        vertex.tangent = tangent;
        vertex.binormal.x = binormal.x;
        vertex.binormal.y = binormal.y;
        vertex.binormal.z = binormal.z;
        // Only a repaired vertex has its w reset; the axis fallback alone keeps w.
        if (repaired)
            vertex.binormal.w = 1.0f;
    }
}

// --------------------------------------------------------------------------
// Texture seams

void MeshMender::FixWrappedTexCoords(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                                     std::vector<uint32_t>& mappingNewToOld)
{
    const uint32_t initialCount = static_cast<uint32_t>(vertices.size());
    // Vertices the mapping does not cover map to themselves, so this runs alone or after
    // BuildTangentSpace.
    for (uint32_t v = static_cast<uint32_t>(mappingNewToOld.size()); v < initialCount; ++v)
        mappingNewToOld.push_back(v);

    const size_t indexCount = indices.size() - indices.size() % 3;
    for (size_t first = 0; first < indexCount; first += 3)
    {
        uint32_t* corners = &indices[first];
        // A triangle that names a vertex past the end is left alone.
        if (corners[0] >= vertices.size() || corners[1] >= vertices.size() || corners[2] >= vertices.size())
            continue;
        bool moved[3] = {false, false, false};
        for (int k = 0; k < 3; ++k)
        {
            const int next = (k + 1) % 3;
            for (int coordinate = 0; coordinate < 2; ++coordinate)
            {
                const auto value = [&](int corner) -> float& {
                    Vertex& vertex = vertices[corners[corner]];
                    return coordinate == 0 ? vertex.s : vertex.t;
                };
                const float a = value(k);
                const float b = value(next);
                if (!(a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f) || !(std::fabs(a - b) > 0.5f))
                    continue;
                const int corner = a < b ? k : next;
                if (!moved[corner])
                {
                    const uint32_t v = corners[corner];
                    Vertex copy = vertices[v];
                    vertices.push_back(copy);
                    // A copy records the same original as its source.
                    mappingNewToOld.push_back(mappingNewToOld[v]);
                    corners[corner] = static_cast<uint32_t>(vertices.size() - 1);
                    moved[corner] = true;
                }
                value(corner) += 1.0f;
            }
        }
    }
}
