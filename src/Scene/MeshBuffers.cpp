// Buffer creation with the vertex-cache reordering, clones, usage changes,
// morph frames and the triangle sort.
#include <algorithm>
#include <cfloat>
#include <utility>
#include <cstring>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Graphics/DXError.h"
#include "Scene/ScenePackData.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

namespace
{
// The default face optimiser, which forwards to D3DX. s_pOptimizeFaces can point to any function
// of the same signature.
HRESULT WINAPI_OptimizeFaces(const void* pIndices, UINT faceCount, UINT vertexCount, BOOL indices32,
                             DWORD* pFaceRemap)
{
    return D3DXOptimizeFaces(pIndices, faceCount, vertexCount, indices32, pFaceRemap);
}

// Vertex i of pFrom to place pRemap[i] of pTo. A copy of a size known here is
// a few moves; one of a size known only at run time is a library call per
// vertex, which costs more than the move itself.
template <uint32_t Stride>
void MoveVerticesOf(uint8_t* pTo, const uint8_t* pFrom, const DWORD* pRemap, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(pTo + static_cast<size_t>(pRemap[i]) * Stride, pFrom + static_cast<size_t>(i) * Stride, Stride);
}

// The strides listed get a copy of fixed size; any other stride takes the loop with a copy sized
// at run time, which gives the same bytes.
void MoveVertices(uint8_t* pTo, const uint8_t* pFrom, const DWORD* pRemap, uint32_t count, uint32_t stride)
{
    switch (stride)
    {
    case 24: return MoveVerticesOf<24>(pTo, pFrom, pRemap, count);
    case 32: return MoveVerticesOf<32>(pTo, pFrom, pRemap, count);
    case 36: return MoveVerticesOf<36>(pTo, pFrom, pRemap, count);
    case 40: return MoveVerticesOf<40>(pTo, pFrom, pRemap, count);
    case 48: return MoveVerticesOf<48>(pTo, pFrom, pRemap, count);
    default:
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(pTo + static_cast<size_t>(pRemap[i]) * stride, pFrom + static_cast<size_t>(i) * stride,
                        stride);
    }
}
}  // namespace

Mesh::TOptimizeFaces Mesh::s_pOptimizeFaces = WINAPI_OptimizeFaces;
// The default vertex order is the one given by OrderVerticesByFirstUse, below.
Mesh::TOptimizeVertices Mesh::s_pOptimizeVertices = OrderVerticesByFirstUse;
bool Mesh::s_bOptimize = true;

// Each vertex's new place is the order in which the indices first name it, and vertices that no
// index names follow in their old order. For example, 4 vertices and the one triangle {2, 0, 3}
// give the remap {1, 3, 0, 2}.
HRESULT OrderVerticesByFirstUse(const void* pIndices, UINT faceCount, UINT vertexCount, BOOL indices32,
                                DWORD* pVertexRemap)
{
    // A null pointer is accepted only when its count is zero.
    if ((!pIndices && faceCount) || (!pVertexRemap && vertexCount))
        return D3DERR_INVALIDCALL;
    // No real place can equal this marker, since every place is below vertexCount.
    const DWORD Unused = 0xFFFFFFFFu;
    std::fill(pVertexRemap, pVertexRemap + vertexCount, Unused);
    DWORD next = 0;
    for (UINT k = 0; k < 3 * faceCount; ++k)
    {
        const DWORD index = indices32 ? static_cast<const uint32_t*>(pIndices)[k]
                                      : static_cast<const uint16_t*>(pIndices)[k];
        // An index past the vertices fails, leaving the remap partly filled.
        if (index >= vertexCount)
            return D3DERR_INVALIDCALL;
        if (pVertexRemap[index] == Unused)
            pVertexRemap[index] = next++;
    }
    for (UINT i = 0; i < vertexCount; ++i)
        if (pVertexRemap[i] == Unused)
            pVertexRemap[i] = next++;
    return D3D_OK;
}

// An override set by SetVertexUsage wins; otherwise only a mesh with skin weights is dynamic.
DWORD Mesh::GetVertexUsage() const
{
    if (m_bUsageOverride)
        return m_dwUsageOverride;
    return m_SkinWeights.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

// The owner's name goes through "%s", so a percent sign in it is not read as a format. For
// example, owner "Box", index 3 and "_mesh%02u" give "Box_mesh03".
std::string Mesh::GetBufferName(const char* suffixFormat) const
{
    return FormatString("%s", m_pOwner ? m_pOwner->GetName().c_str() : "") + FormatString(suffixFormat, m_dwMeshIndex);
}

// Builds a 16-bit index buffer and a vertex buffer. When optimising, triangles are reordered
// first; then vertices are renumbered in the new index order. Each result is written back into
// m_pIndexData and m_pVertexData, so the data on the CPU matches the buffers. The vertex step runs
// only after the face step succeeds, and a failed step falls back to a plain copy.
void Mesh::CreateBuffers(bool optimise)
{
    TIndexData& indices = *m_pIndexData;
    TVertexData& vertices = *m_pVertexData;
    const std::string name = GetBufferName("_mesh%02u");
    const char* owner = m_pOwner ? m_pOwner->GetName().c_str() : "";

    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(2 * indices.size()), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    uint16_t* pS = reinterpret_cast<uint16_t*>(m_pIndexBuffer->Lock(true));

    bool facesDone = false;
    if (optimise && m_dwTriangleCount > 0)
    {
        std::vector<DWORD> faceRemap(m_dwTriangleCount);
        // FALSE marks the indices as 16-bit.
        HRESULT hr = s_pOptimizeFaces(indices.data(), m_dwTriangleCount, m_dwVertexCount, FALSE, faceRemap.data());
        // A remap that names no triangle counts as the call's failure.
        if (SUCCEEDED(hr))
            for (DWORD face : faceRemap)
                if (face >= m_dwTriangleCount)
                    hr = D3DERR_INVALIDCALL;
        if (FAILED(hr))
            CLog::Printf(&g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", owner,
                         GetDXErrorName(hr));
        else
        {
            // New triangle k is old triangle faceRemap[k].
            for (uint32_t k = 0; k < m_dwTriangleCount; ++k)
            {
                const uint16_t* pFrom = indices.data() + 3 * static_cast<size_t>(faceRemap[k]);
                pS[3 * k] = pFrom[0];
                pS[3 * k + 1] = pFrom[1];
                pS[3 * k + 2] = pFrom[2];
            }
            // The vertex step below reads the reordered indices from here.
            std::memcpy(indices.data(), pS, 3 * sizeof(uint16_t) * m_dwTriangleCount);
            facesDone = true;
        }
    }
    // An empty mesh has no storage to copy from (nor into).
    if (!facesDone && !indices.empty())
        std::memcpy(pS, indices.data(), 2 * indices.size());
    else if (indices.size() > 3 * m_dwTriangleCount)
        std::memcpy(pS + 3 * m_dwTriangleCount, indices.data() + 3 * m_dwTriangleCount,
                    2 * (indices.size() - 3 * m_dwTriangleCount));

    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(vertices.size()), m_dwFVF, GetVertexUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        name);
    uint8_t* pV = m_pVertexBuffer->Lock(true);

    bool verticesDone = false;
    if (facesDone)
    {
        std::vector<DWORD> vertexRemap(m_dwVertexCount);
        HRESULT hr =
            s_pOptimizeVertices(indices.data(), m_dwTriangleCount, m_dwVertexCount, FALSE, vertexRemap.data());
        // Every new place must be taken exactly once.
        if (SUCCEEDED(hr))
        {
            // The remap must be a permutation. A place taken twice would overwrite one vertex and
            // leave another place unwritten.
            std::vector<uint8_t> taken(m_dwVertexCount, 0);
            for (DWORD place : vertexRemap)
            {
                if (place >= m_dwVertexCount || taken[place])
                {
                    hr = D3DERR_INVALIDCALL;
                    break;
                }
                taken[place] = 1;
            }
        }
        if (FAILED(hr))
            CLog::Printf(&g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", owner,
                         GetDXErrorName(hr));
        else
        {
            // Vertex i moves to place remap[i], and each index is renamed through the same map, so
            // every triangle still names the same vertex data.
            MoveVertices(pV, vertices.data(), vertexRemap.data(), m_dwVertexCount, m_dwStride);
            for (size_t k = 0; k < indices.size(); ++k)
                pS[k] = static_cast<uint16_t>(vertexRemap[indices[k]]);
            std::memcpy(vertices.data(), pV, vertices.size());
            std::memcpy(indices.data(), pS, 2 * indices.size());
            verticesDone = true;
        }
    }
    // A failed or skipped reorder copies the vertices as they are.
    if (!verticesDone && !vertices.empty())
        std::memcpy(pV, vertices.data(), vertices.size());
}

// The vertex data and the vertex buffer are made anew for the clone. Blending morph frames into
// the clone therefore writes its own buffer; every other member is as the copy constructor leaves
// it.
Mesh* Mesh::Clone() const
{
    Mesh* pClone = new Mesh(*this);
    pClone->m_pVertexData = std::make_shared<TVertexData>(*m_pVertexData);
    pClone->m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(m_dwStride * m_dwVertexCount), m_dwFVF, GetVertexUsage() | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, false, GetBufferName("_mesh%02u_clone"));
    uint8_t* pV = pClone->m_pVertexBuffer->Lock(true);
    // Copying the smaller of the two sizes neither overruns the buffer nor overreads the data.
    const size_t bytes = std::min<size_t>(pClone->m_pVertexData->size(), pClone->m_pVertexBuffer->GetSize());
    if (bytes > 0)
        std::memcpy(pV, pClone->m_pVertexData->data(), bytes);
    return pClone;
}

namespace
{
// The same part again with other usage flags, holding the same bytes.
std::shared_ptr<CManagedVertexBuffer> WithUsage(const std::shared_ptr<CManagedVertexBuffer>& pOld, DWORD usage,
                                                const std::string& name)
{
    // The new buffer takes the old one's size, format, pool and exclusivity; only the usage
    // differs.
    std::shared_ptr<CManagedVertexBuffer> pNew = CVertexBufferManager::Instance()->CreateBuffer(
        pOld->GetSize(), pOld->GetFormat(), usage, pOld->GetPool(), pOld->IsExclusive(), name);
    if (pOld->GetSize() > 0)
        std::memcpy(pNew->Lock(true), pOld->Lock(false), pOld->GetSize());
    return pNew;
}
}  // namespace

// Only the tangent buffer of the set selected by m_bUseSmoothedSet is rebuilt; the other keeps its
// usage. The override is recorded even without a buffer, so buffers created later through
// GetVertexUsage take it.
void Mesh::SetVertexUsage(DWORD usage)
{
    const std::string name = GetBufferName("_mesh%02u");
    if (m_pVertexBuffer && m_pVertexBuffer->GetUsage() != usage)
        m_pVertexBuffer = WithUsage(m_pVertexBuffer, usage, name);
    std::shared_ptr<CManagedVertexBuffer>& pTangents = m_pTangentBuffers[m_bUseSmoothedSet];
    if (pTangents && pTangents->GetUsage() != usage)
        pTangents = WithUsage(pTangents, usage, name);
    m_bUsageOverride = true;
    m_dwUsageOverride = usage;
}

void Mesh::ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& pBuffer, DWORD fvf)
{
    m_pVertexBuffer = pBuffer;
    m_dwFVF = fvf;
    // The stride follows the new format, and the data on the CPU is rebuilt from the buffer. It is
    // empty if the buffer is null or cannot be locked.
    m_dwStride = D3DXGetFVFVertexSize(fvf);
    const uint8_t* pBytes = pBuffer ? pBuffer->Lock(false) : nullptr;
    m_pVertexData = pBytes ? std::make_shared<TVertexData>(pBytes, pBytes + pBuffer->GetSize())
                           : std::make_shared<TVertexData>();
    // The smoothed copy is in the old format; tangent frames read the plain one.
    m_SmoothedVertexData.clear();
}

// Only the first sizeof(TVertex) bytes of each vertex are kept. A failed read or an unsuitable
// format leaves m_Vertices empty.
SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& pack, const char* owner, uint32_t meshIndex)
{
    TMeshData data;
    if (!MeshDataFromMessage(pack, owner, meshIndex, &data))
        return;
    // The copy takes position and then normal from the start of each vertex, so the format must
    // have a plain XYZ position and a normal.
    if ((data.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !(data.fvf & D3DFVF_NORMAL))
    {
        CLog::Printf(&g_Log, "Morph frame %u of %s has no position and normal (format 0x%X)\n", meshIndex, owner,
                     static_cast<unsigned>(data.fvf));
        return;
    }
    m_Vertices.resize(data.vertexCount);
    for (uint32_t i = 0; i < data.vertexCount; ++i)
        std::memcpy(&m_Vertices[i], data.pVertices + static_cast<size_t>(i) * data.stride, sizeof(TVertex));
}

// The blend is linear: t = 0 gives frame a and t = 1 gives frame b. For example, at t = 0.25, x
// positions of 0 and 4 give 1. Normals are blended the same way and are not renormalised. Only the
// first six floats of each vertex are written.
void Mesh::BlendMorphFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b)
{
    if (!m_pVertexBuffer || m_dwStride < sizeof(SoftwareMesh::TVertex))
        return;
    uint8_t* pV = m_pVertexBuffer->Lock(true);
    if (!pV)
        return;
    // The count is bounded by the vertices the buffer holds and by each frame's vertex count.
    const uint32_t count = std::min({m_pVertexBuffer->GetSize() / m_dwStride, a.GetVertexCount(), b.GetVertexCount()});
    const float s = 1.0f - t;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SoftwareMesh::TVertex& va = a.GetVertices()[i];
        const SoftwareMesh::TVertex& vb = b.GetVertices()[i];
        float out[6] = {s * va.position.x + t * vb.position.x, s * va.position.y + t * vb.position.y,
                        s * va.position.z + t * vb.position.z, s * va.normal.x + t * vb.normal.x,
                        s * va.normal.y + t * vb.normal.y,     s * va.normal.z + t * vb.normal.z};
        std::memcpy(pV + static_cast<size_t>(i) * m_dwStride, out, sizeof(out));
    }
}

namespace
{
// Orders triangles in place by the mean distance of their three transformed corners from the eye:
// farthest first when farFirst is set, otherwise nearest first.
template <class TIndex>
void SortTriangleIndices(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst, const void* pVertices,
                         uint32_t vertexCount, uint32_t stride, TIndex* pTriangles, uint32_t triangleCount)
{
    // Only the vertices the triangles name are measured: a part of a large
    // buffer is sorted without measuring the rest.
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (uint32_t k = 0; k < 3 * triangleCount; ++k)
    {
        // Any index past the vertices leaves all triangles as they were.
        if (pTriangles[k] >= vertexCount)
        {
            CLog::Printf(&g_Log, "Triangle sort: index %u of triangle %u names no vertex (%u vertices)\n",
                         static_cast<unsigned>(pTriangles[k]), k / 3, vertexCount);
            return;
        }
        lowest = std::min<uint32_t>(lowest, pTriangles[k]);
        highest = std::max<uint32_t>(highest, pTriangles[k]);
    }
    // With no triangles the loop never ran and lowest is still UINT32_MAX, so this return must
    // come before the range is used.
    if (triangleCount == 0)
        return;
    // Distances are stored at j - lowest; for example, indices 100 to 140 use 41 entries.
    std::vector<float> distance(highest - lowest + 1);
    const uint8_t* pBytes = static_cast<const uint8_t*>(pVertices);
    for (uint32_t j = lowest; j <= highest; ++j)
    {
        D3DXVECTOR3 p;
        // Each position is the first three floats at the vertex's stride.
        D3DXVec3TransformCoord(&p, reinterpret_cast<const D3DXVECTOR3*>(pBytes + static_cast<size_t>(j) * stride),
                               &matrix);
        const D3DXVECTOR3 offset = p - eye;
        distance[j - lowest] = D3DXVec3Length(&offset);
    }
    // One key per triangle; a position that is not a number sorts as the
    // farthest, so that the comparison stays a strict order.
    std::vector<std::pair<float, uint32_t>> keys(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const TIndex* pT = pTriangles + 3 * t;
        float key = (distance[pT[1] - lowest] + distance[pT[0] - lowest] + distance[pT[2] - lowest]) * 0.33333334f;
        if (key != key)
            key = FLT_MAX;
        keys[t] = std::make_pair(key, t);
    }
    // std::sort is not stable, so triangles with equal keys may come out in any order.
    if (farFirst)
        std::sort(keys.begin(), keys.end(), [](const std::pair<float, uint32_t>& x, const std::pair<float, uint32_t>& y) {
            return x.first > y.first;
        });
    else
        std::sort(keys.begin(), keys.end(), [](const std::pair<float, uint32_t>& x, const std::pair<float, uint32_t>& y) {
            return x.first < y.first;
        });
    // A copy of the old order is needed because the triangles are rewritten in place.
    const std::vector<TIndex> source(pTriangles, pTriangles + 3 * static_cast<size_t>(triangleCount));
    for (uint32_t t = 0; t < triangleCount; ++t)
        std::memcpy(pTriangles + 3 * static_cast<size_t>(t), source.data() + 3 * static_cast<size_t>(keys[t].second),
                    3 * sizeof(TIndex));
}
}  // namespace

void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst,
                             const void* pVertices, uint32_t vertexCount, uint32_t stride, uint16_t* pTriangles,
                             uint32_t triangleCount)
{
    // The overload for 16-bit indices.
    SortTriangleIndices(eye, matrix, farFirst, pVertices, vertexCount, stride, pTriangles, triangleCount);
}

void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& matrix, bool farFirst,
                             const void* pVertices, uint32_t vertexCount, uint32_t stride, uint32_t* pTriangles,
                             uint32_t triangleCount)
{
    // The overload for 32-bit indices.
    SortTriangleIndices(eye, matrix, farFirst, pVertices, vertexCount, stride, pTriangles, triangleCount);
}
