// One drawable piece of a geometry object: a triangle list in one flexible
// vertex format, drawn with one material. The mesh keeps its vertices and
// 16-bit indices in system memory and in the pooled device buffers, its local
// box with the box's corners, a cached frustum test and an occluder test, its
// skin weights and bones, and answers ray queries.
//
// Meshes are shared by intrusive reference (RefCounter): a copy starts with
// no holders and shares the vertex and index data and every buffer with its
// source; Clone gives the copy vertices and a vertex buffer of its own.
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/RefCounter.h"
#include "Graphics/BufferManager.h"

namespace ScenePack
{
class Mesh;
}
struct TMeshData;
class COccluderManager;
class GeomObject;
class Material;
class Scene;
class TuningControl;

class Mesh : public RefCounter
{
public:
    typedef std::vector<uint8_t> TVertexData;
    typedef std::vector<uint16_t> TIndexData;

    // Three weights and four palette slots per vertex of a skinned mesh; a
    // slot of 255 holds no bone.
    struct TSkinWeight
    {
        float weights[3];
        uint8_t bones[4];
    };
    struct TBone
    {
        std::string name;
        uint8_t slot;
    };

    // Builds the mesh from checked pack data; the pack message gives the
    // material name and the bones. Scene and owner are not owned.
    Mesh(const ScenePack::Mesh& pack, const TMeshData& data, Scene* pScene, GeomObject* pOwner, uint32_t meshIndex,
         bool optimise);
    // Checks the pack mesh first: null, with the check's log line, when its
    // data is refused.
    static boost::intrusive_ptr<Mesh> FromScenePack(const ScenePack::Mesh& pack, Scene* pScene, GeomObject* pOwner,
                                                    uint32_t meshIndex, bool optimise);
    Mesh(const Mesh& source) = default;
    Mesh& operator=(const Mesh& source) = default;
    ~Mesh() override;

    // --- Bounds and visibility --------------------------------------------
    // Per-axis minimum (maximum) of the positions under the matrix.
    D3DXVECTOR3 GetBoundsMin(const D3DXMATRIX& matrix) const;
    D3DXVECTOR3 GetBoundsMax(const D3DXMATRIX& matrix) const;
    const D3DXVECTOR3& GetLocalMin() const { return m_LocalMin; }
    const D3DXVECTOR3& GetLocalMax() const { return m_LocalMax; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    // Whether some corner of the box lies strictly inside each plane of the
    // current frustum, under the owner's world matrix. Computed again only
    // when the planes or the cache's world transform changed (word by word);
    // recompute = false answers the stored result.
    bool IsInFrustum(bool recompute);
    // Whether one of the scene's occluder volumes hides the box under the
    // device's world transform.
    bool IsOccluded(IDirect3DDevice9* pDevice);
    // How many times the frustum test has computed (for the cache's tests).
    uint32_t GetFrustumComputeCount() const { return m_nFrustumComputes; }

    // --- Data ---------------------------------------------------------------
    // Copies the vertices into pDest (at most length bytes), converting to
    // fvf (0: the mesh's own) part by part: position, normal, diffuse colour
    // and the first three texture sets where both formats have them; the
    // rest is zero.
    void CopyVertices(void* pDest, uint32_t length, DWORD fvf) const;
    // Appends the suffix to every bone name.
    void RenameBones(const std::string& suffix);

    void SetMaterial(Material* pMaterial);
    Material* GetMaterial() const { return m_pMaterial; }
    DWORD GetFVF() const { return m_dwFVF; }
    uint32_t GetStride() const { return m_dwStride; }
    uint16_t GetVertexCount() const { return static_cast<uint16_t>(m_dwVertexCount); }
    uint32_t GetFullVertexCount() const { return m_dwVertexCount; }
    uint32_t GetTriangleCount() const { return m_dwTriangleCount; }
    uint32_t GetIndexCount() const { return 3 * m_dwTriangleCount; }
    uint16_t GetIndex(uint32_t i) const { return (*m_pIndexData)[i]; }
    bool IsBlended() const { return m_bBlended; }
    void SetBlended(bool blended) { m_bBlended = blended; }
    void SetCullMode(DWORD cullMode) { m_dwCullMode = cullMode; }
    void SetCullTest(bool cullTest) { m_bCullTest = cullTest; }
    bool GetCullTest() const { return m_bCullTest; }
    // Drawing with a bone stream and palette: nothing in the program turns
    // it on; the processor skinning leaves meshes that have it alone.
    void SetSkinning(bool skinning) { m_bSkinning = skinning; }
    bool GetSkinning() const { return m_bSkinning; }
    void SetFVFPerPass(bool perPass) { m_bFVFPerPass = perPass; }
    void SetUseMaterial(bool useMaterial) { m_bUseMaterial = useMaterial; }
    void SetOccluders(COccluderManager* pOccluders) { m_pOccluders = pOccluders; }
    uint32_t GetBoneCount() const { return static_cast<uint32_t>(m_Bones.size()); }
    const TBone& GetBone(uint32_t i) const { return m_Bones[i]; }
    const std::vector<TSkinWeight>& GetSkinWeights() const { return m_SkinWeights; }
    const TVertexData& GetVertexData() const { return *m_pVertexData; }
    const TIndexData& GetIndexData() const { return *m_pIndexData; }
    GeomObject* GetOwner() const { return m_pOwner; }
    // A copied object takes its meshes' copies over at their positions.
    void SetOwner(GeomObject* pOwner, uint32_t meshIndex)
    {
        m_pOwner = pOwner;
        m_dwMeshIndex = meshIndex;
    }
    uint32_t GetMeshIndex() const { return m_dwMeshIndex; }
    // The Direct3D vertex buffer, uploaded first.
    IDirect3DVertexBuffer9* GetVertexBuffer();
    const std::shared_ptr<CManagedVertexBuffer>& GetManagedVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetManagedIndexBuffer() const { return m_pIndexBuffer; }
    const std::shared_ptr<CManagedVertexBuffer>& GetTangentBuffer() const { return m_pTangentBuffers[m_bUseSmoothedSet]; }

    // --- Buffers (MeshBuffers.cpp) ----------------------------------------------
    // Creates and fills the index and vertex buffers, reordered for the
    // vertex cache when optimise is set.
    void CreateBuffers(bool optimise);
    // A copy with vertices and a vertex buffer of its own; the index data and
    // buffer stay shared. The caller takes the first reference.
    Mesh* Clone() const;
    // Re-creates the vertex buffer and the current tangent buffer with these
    // usage flags when theirs differ; later buffers take them too.
    void SetVertexUsage(DWORD usage);
    // The buffer takes the place of the vertex buffer in another format (the
    // same vertices in the same order); the format, the vertex size and the
    // system-memory vertices follow it.
    void ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& pBuffer, DWORD fvf);
    // Writes (1 - t) a + t b into the positions and normals of the vertex
    // buffer's copy, for the vertices all three hold.
    void BlendMorphFrames(float t, const class SoftwareMesh& a, const class SoftwareMesh& b);

    // The face and vertex reordering calls, replaceable by tests. The vertex
    // call gives, per old vertex, its new position.
    typedef HRESULT (*TOptimizeFaces)(const void* pIndices, UINT faceCount, UINT vertexCount, BOOL indices32,
                                      DWORD* pFaceRemap);
    typedef HRESULT (*TOptimizeVertices)(const void* pIndices, UINT faceCount, UINT vertexCount, BOOL indices32,
                                         DWORD* pVertexRemap);
    static TOptimizeFaces s_pOptimizeFaces;
    static TOptimizeVertices s_pOptimizeVertices;
    // The program-wide switch (on).
    static bool s_bOptimize;

    // --- Drawing (MeshRender.cpp) --------------------------------------------
    // Draws once per pass of the material (once without one).
    void Render(IDirect3DDevice9* pDevice);
    // Debug: the wireframe, and normals and tangent frames as overlay lines.
    void DrawVectors();
    // Binds the length of the debug vectors to the tuning key
    // Debug.VectorsLength (0.01 until then).
    static void RegisterTuning(TuningControl& tuning);
    static float GetVectorsLength() { return s_fVectorsLength; }

    // --- Tangent frames (MeshTangents.cpp) -------------------------------------
    void BuildTangentFrames();
    void ComputeTangentFrames(bool smoothedSet);

    // --- Ray queries ----------------------------------------------------------
    // The nearest hit of the ray (world space) with the triangles under the
    // world matrix; pHit and pTriangle are left alone without a hit.
    bool IntersectRay(D3DXVECTOR3* pHit, uint32_t* pTriangle, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction, const D3DXMATRIX& world) const;
    // The nearest hit ahead of the origin (along the direction), passing
    // over hits behind it: what a pick from the eye sees.
    bool IntersectRayAhead(D3DXVECTOR3* pHit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                           const D3DXMATRIX& world) const;

private:
    static float s_fVectorsLength;

    void LoadFromScenePack(const ScenePack::Mesh& pack, const TMeshData& data, bool optimise);
    DWORD GetVertexUsage() const;
    // Both sides of the box in one pass over the vertices.
    void GetBounds(const D3DXMATRIX& matrix, D3DXVECTOR3* pMin, D3DXVECTOR3* pMax) const;
    bool NearestHit(D3DXVECTOR3* pHit, uint32_t* pTriangle, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                    const D3DXMATRIX& world, bool aheadOnly) const;
    std::string GetBufferName(const char* suffixFormat) const;
    void TransformCorners(const D3DXMATRIX& world, D3DXVECTOR3* pOut) const;

    std::shared_ptr<TVertexData> m_pVertexData;
    TVertexData m_SmoothedVertexData;
    uint32_t m_dwVertexCount = 0;
    std::shared_ptr<TIndexData> m_pIndexData;
    uint32_t m_dwTriangleCount = 0;
    Material* m_pMaterial = nullptr;
    DWORD m_dwFVF = 0;
    std::vector<TSkinWeight> m_SkinWeights;
    bool m_bBlended = false;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    uint32_t m_dwStride = 0;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    DWORD m_dwCullMode = 0;
    D3DXVECTOR3 m_LocalMin;
    D3DXVECTOR3 m_LocalMax;
    std::vector<D3DXVECTOR3> m_Corners;
    D3DXPLANE m_CachedPlanes[6];
    bool m_bInFrustum = false;
    D3DXMATRIX m_CachedMatrix;
    bool m_bFrustumCached = false;
    uint32_t m_nFrustumComputes = 0;
    bool m_bCullTest = true;
    bool m_bFVFPerPass = true;
    bool m_bUseMaterial = true;
    std::vector<TBone> m_Bones;
    GeomObject* m_pOwner = nullptr;
    uint32_t m_dwMeshIndex = 0;
    std::shared_ptr<CManagedVertexBuffer> m_pTangentBuffers[2];
    COccluderManager* m_pOccluders = nullptr;
    bool m_bOccluded = false;
    std::vector<uint32_t> m_VertexRemap;
    std::vector<uint32_t> m_Indices32;
    bool m_bUsageOverride = false;
    DWORD m_dwUsageOverride = 0;
    Scene* m_pScene = nullptr;
    bool m_bUseSmoothedSet = false;
    bool m_bSkinning = false;
};

// One morph frame of a mesh: position and normal of every vertex.
class SoftwareMesh : public RefCounter
{
public:
    struct TVertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
    };

    // Empty, with one log line, when the pack mesh is refused by the checked
    // read or its format does not start with a position and a normal.
    SoftwareMesh(const ScenePack::Mesh& pack, const char* owner, uint32_t meshIndex);

    const std::vector<TVertex>& GetVertices() const { return m_Vertices; }
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_Vertices.size()); }

private:
    std::vector<TVertex> m_Vertices;
};

// Sorts the triangles (three 16-bit indices each) by their mean distance
// from the eye under the matrix: far ones first or near ones first. Leaves
// them as they are, with one log line, when an index names no vertex.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst,
                             const void* pVertices, uint32_t vertexCount, uint32_t stride, uint16_t* pTriangles,
                             uint32_t triangleCount);
// The same for three 32-bit indices each.
void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst,
                             const void* pVertices, uint32_t vertexCount, uint32_t stride, uint32_t* pTriangles,
                             uint32_t triangleCount);

// Whether the line through origin along direction meets the triangle (both
// sides, behind the origin too); the meeting point goes to pHit.
bool IntersectRayTriangle(D3DXVECTOR3* pHit, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

// The vertex order of first use by the index list, unused vertices last: per
// old vertex, its new position (as D3DXOptimizeVertices gives it).
HRESULT OrderVerticesByFirstUse(const void* pIndices, UINT faceCount, UINT vertexCount, BOOL indices32,
                                DWORD* pVertexRemap);
