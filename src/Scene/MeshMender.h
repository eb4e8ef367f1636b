// Tangent frames for an indexed triangle mesh, beside the normals it has.
//
// For every distinct vertex position the triangles that touch it are sorted
// into smoothing groups: triangles joined across shared edges (by exact
// positions, so across texture seams too) whose face tangents, or binormals,
// are at most 90 degrees apart. Each group averages its faces' vectors; where
// two groups meet at one vertex, the later group gets a copy of the vertex.
// At the end every frame is made orthogonal to the vertex normal.
//
// The mesh prepares position, normal and texture coordinates, runs
// BuildTangentSpace and rebuilds its buffers from the result (new vertices at
// the end, indices redirected to them, a map from every vertex to the mesh
// vertex it descends from). Window thread, data owned by the caller.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <vector>

class MeshMender
{
public:
    // One vertex of the run (15 floats).
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;  // as the mesh delivers it
        float s;
        float t;
        D3DXVECTOR3 tangent;
        // w is 1 on every binormal the run writes; the mesh's own value
        // stays on vertices no triangle reaches.
        D3DXVECTOR4 binormal;

        Vertex()
            : position(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f), s(0.0f), t(0.0f), tangent(0.0f, 0.0f, 0.0f),
              binormal(0.0f, 0.0f, 0.0f, 0.0f)
        {
        }
    };

    struct Triangle
    {
        uint32_t indices[3];
        D3DXVECTOR3 normal;  // not filled by the tangent run
        // Face vectors from the texture gradients, not normalised.
        D3DXVECTOR3 tangent;
        D3DXVECTOR4 binormal;  // x, y, z used
        bool handled;
        int32_t group;  // -1: none
        uint32_t id;    // place in m_Triangles
    };

    // Whether two faces may share one smoothed vector of a kind.
    class CanSmoothChecker
    {
    public:
        virtual ~CanSmoothChecker() = default;
        // True when the faces' vectors, normalised, have a cosine of at least
        // minCreaseCos, or when both are exactly zero.
        virtual bool CanSmooth(const Triangle& a, const Triangle& b, const float& minCreaseCos) const = 0;
    };
    class CanSmoothNormalsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, const float& minCreaseCos) const override;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, const float& minCreaseCos) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker
    {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, const float& minCreaseCos) const override;
    };

    MeshMender();

    // Fills tangent and binormal of every vertex, in place. Vertices may be
    // appended; indices keep their count (one or two left over after the
    // last whole triangle are kept as they are); mappingNewToOld is filled
    // with one entry per final vertex naming the incoming vertex it descends
    // from.
    // False, with one log line and nothing changed, when an index names no
    // vertex.
    bool BuildTangentSpace(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& mappingNewToOld);

    // Not used by the tangent run (the face normals it needs are not filled
    // there): the same smoothing for vertex normals, over the position entry
    // of the last prepared run.
    void SmoothNormalsAt(uint32_t positionEntry, std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping);

    // Not used by the tangent run: moves a triangle's corners across a
    // texture seam (coordinates in 0..1 more than 0.5 apart along an edge) by
    // copying the smaller corner's vertex with the coordinate plus 1.
    void FixWrappedTexCoords(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                             std::vector<uint32_t>& mappingNewToOld);

    // A vertex position, equal when x, y and z are equal as floats (so -0 and
    // +0 are one position and a NaN is no position at all).
    struct Position
    {
        float x, y, z;
        bool operator==(const Position& other) const { return x == other.x && y == other.y && z == other.z; }
    };
    // The exclusive-or of the three bit patterns, with -0 taken as +0 so
    // that equal positions hash alike.
    static uint32_t HashPosition(const Position& position);

    // The triangles at each distinct position: an open-addressing hash table
    // from the position to its entry, entries numbered in the order their
    // positions first appear, and each entry's triangle ids (a triangle once
    // per corner at that position) in triangle and corner order.
    struct PositionTriangles
    {
        std::vector<uint32_t> slots;  // entry + 1 per slot, 0 free; a power of two long
        std::vector<Position> positions;
        std::vector<uint32_t> starts;  // entry e: ids[starts[e]] .. ids[starts[e + 1] - 1]
        std::vector<uint32_t> ids;

        uint32_t GetCount() const { return static_cast<uint32_t>(positions.size()); }
        // The entry of a position, or NoEntry.
        uint32_t Find(const Position& position) const;
    };
    static constexpr uint32_t NoEntry = 0xFFFFFFFFu;

    float m_MinNormalCreaseCos;
    float m_MinTangentCreaseCos;
    float m_MinBinormalCreaseCos;
    std::vector<Triangle> m_Triangles;
    PositionTriangles m_PositionTriangles;
    uint32_t m_InitialVertexCount = 0;

protected:
    enum class EKind
    {
        Normal,
        Tangent,
        Binormal
    };

    void Prepare(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                 std::vector<uint32_t>& mappingNewToOld);
    void SmoothTangentsAt(uint32_t positionEntry, std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping);
    void SmoothBinormalsAt(uint32_t positionEntry, std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping);
    // Sorts the triangles reachable from start into groups (an explicit
    // stack in place of recursion: a position may be shared by tens of
    // thousands of triangles).
    void GroupTriangles(uint32_t start, uint32_t positionEntry, std::vector<std::vector<uint32_t>>& groups,
                        uint32_t& groupCount, const CanSmoothChecker& checker, float minCreaseCos);
    void OrthogonalizeTangentsAndBinormals(std::vector<Vertex>& vertices) const;

private:
    void SmoothAt(uint32_t positionEntry, EKind kind, std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping);
    // The first two triangles of the entry's list (in list order, T itself
    // left out) that share an edge with T; computed once per position.
    void GetNeighbours(uint32_t positionEntry, uint32_t triangle, uint32_t* pFirst, uint32_t* pSecond);
    void BuildEdgeIndex(uint32_t positionEntry);
    void GrowVertexScratch(size_t vertexCount);

    // Per triangle: the position entry of each corner (NoEntry for a corner
    // whose position has a NaN).
    std::vector<uint32_t> m_CornerEntries;
    // Neighbours per triangle, valid while m_NeighbourStamp matches.
    std::vector<uint32_t> m_Neighbours;
    std::vector<uint32_t> m_NeighbourStamp;
    uint32_t m_PositionStamp = 0;
    // The edges of a long list, sorted, as (edge key, list place) pairs.
    std::vector<std::pair<uint64_t, uint32_t>> m_EdgeIndex;
    uint32_t m_EdgeIndexEntry = NoEntry;
    // Per vertex: used by an earlier group at this position; replaced in the
    // current group.
    std::vector<uint32_t> m_UsedStamp;
    std::vector<uint32_t> m_ReplaceStamp;
    std::vector<uint32_t> m_Replacement;
    uint32_t m_GroupStamp = 0;
    std::vector<std::vector<uint32_t>> m_Groups;
    std::vector<uint32_t> m_Stack;
    std::vector<uint32_t> m_GroupVertices;
};
