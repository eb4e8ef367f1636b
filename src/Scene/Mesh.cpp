/*
 * Holds one mesh's vertices and 16-bit indices from the scene pack, creates its device buffers and
 * answers geometric questions about it. Loading moves skin blend data out of the vertices into
 * m_SkinWeights, chooses or creates the material, and then the constructor derives the local
 * bounds and eight box corners. IsInFrustum and IsOccluded test those corners, and IsInFrustum
 * caches its answer per frustum plane set and world transform. CopyVertices converts the data to
 * another vertex format, and the ray queries walk the locked buffers one triangle at a time.
 */
#include "Engine/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/OccluderManager.h"
#include "Engine/Scene.h"
#include "Graphics/StateManager.h"
#include "Scene/GeometryHelpers.h"
#include "Scene/ScenePackData.h"
#include "Utils/Log.h"

namespace
{
// Position types that carry blend data, and the byte-index flag.
const DWORD BlendBits = 0x100C;
// Position, three weights and four bone bytes.
const uint32_t SkinnedPrefix = 28;

const char* OwnerName(const GeomObject* pOwner)
{
    // An ownerless mesh logs an empty name, so the log lines still format.
    return pOwner ? pOwner->GetName().c_str() : "";
}

// D3DXVec3TransformCoord's arithmetic, inline: the bounds run it for every
// vertex, where a library call each costs more than the sums.
void TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    const float w = m._14 * v.x + m._24 * v.y + m._34 * v.z + m._44;
    pOut->x = (m._11 * v.x + m._21 * v.y + m._31 * v.z + m._41) / w;
    pOut->y = (m._12 * v.x + m._22 * v.y + m._32 * v.z + m._42) / w;
    pOut->z = (m._13 * v.x + m._23 * v.y + m._33 * v.z + m._43) / w;
}

// a x + b y + c z + d > 0 for some point (zero and NaN do not count).
bool AnyPointOutside(const D3DXPLANE& plane, const D3DXVECTOR3* pPoints, int count)
{
    for (int i = 0; i < count; ++i)
        if (plane.a * pPoints[i].x + plane.b * pPoints[i].y + plane.c * pPoints[i].z + plane.d > 0.0f)
            return true;
    return false;
}
}  // namespace

Mesh::Mesh(const ScenePack::Mesh& pack, const TMeshData& data, Scene* pScene, GeomObject* pOwner,
           uint32_t meshIndex, bool optimise)
    : m_pOwner(pOwner), m_dwMeshIndex(meshIndex), m_pScene(pScene)
{
    // The smoothed set is used only when the scene's name pattern matches the owner's name;
    // without a scene or an owner it stays off.
    m_bUseSmoothedSet = pScene && pOwner && pScene->MatchesNamePattern(pOwner->GetName());
    m_pVertexData = std::make_shared<TVertexData>();
    m_pIndexData = std::make_shared<TIndexData>();
    // Zero planes and an identity matrix are only a first cache key; m_bFrustumCached decides
    // whether the cache is used.
    for (D3DXPLANE& plane : m_CachedPlanes)
        plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXMatrixIdentity(&m_CachedMatrix);

    LoadFromScenePack(pack, data, optimise);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Bounds under the identity give the local box; a mesh with no vertices gets FLT_MAX as its
    // minimum and -FLT_MAX as its maximum.
    GetBounds(identity, &m_LocalMin, &m_LocalMax);
    const D3DXVECTOR3& m = m_LocalMin;
    const D3DXVECTOR3& M = m_LocalMax;
    // The corners are not in box winding order; they serve only as a set of points for the frustum
    // and occluder tests.
    m_Corners.reserve(8);
    m_Corners.push_back(D3DXVECTOR3(m.x, m.y, m.z));
    m_Corners.push_back(D3DXVECTOR3(M.x, M.y, M.z));
    m_Corners.push_back(D3DXVECTOR3(m.x, m.y, M.z));
    m_Corners.push_back(D3DXVECTOR3(m.x, M.y, M.z));
    m_Corners.push_back(D3DXVECTOR3(M.x, m.y, M.z));
    m_Corners.push_back(D3DXVECTOR3(M.x, m.y, m.z));
    m_Corners.push_back(D3DXVECTOR3(M.x, M.y, m.z));
    m_Corners.push_back(D3DXVECTOR3(m.x, M.y, m.z));
}

boost::intrusive_ptr<Mesh> Mesh::FromScenePack(const ScenePack::Mesh& pack, Scene* pScene, GeomObject* pOwner,
                                               uint32_t meshIndex, bool optimise)
{
    TMeshData data;
    // When the pack's mesh data cannot be read, no mesh is built and the result is null.
    if (!MeshDataFromMessage(pack, OwnerName(pOwner), meshIndex, &data))
        return nullptr;
    return boost::intrusive_ptr<Mesh>(new Mesh(pack, data, pScene, pOwner, meshIndex, optimise));
}

Mesh::~Mesh() = default;

void Mesh::LoadFromScenePack(const ScenePack::Mesh& pack, const TMeshData& data, bool optimise)
{
    m_dwFVF = data.fvf;
    if (m_dwFVF & D3DFVF_DIFFUSE)
        CLog::Printf(&g_Log, "Object %s[%u] have vertex color.\n", OwnerName(m_pOwner), m_dwMeshIndex);
    m_dwStride = D3DXGetFVFVertexSize(m_dwFVF);
    // More than 65535 vertices is logged, but loading goes on.
    if (data.vertexCount > 65535)
        CLog::Printf(&g_Log, "ERROR: Object %s contain more than 65535 vertices\n", OwnerName(m_pOwner));
    m_dwVertexCount = data.vertexCount;
    m_pVertexData->assign(data.pVertices, data.pVertices + static_cast<size_t>(data.vertexCount) * data.stride);

    // The checked read lets only XYZB4 through as a blended position, so
    // every vertex here holds 16 blend bytes after its position.
    if ((m_dwFVF & BlendBits) != 0 && data.stride >= SkinnedPrefix)
    {
        // The blend bits give way to a plain XYZ position; for XYZB4 | NORMAL | TEX1 the stride
        // drops from 48 to 32 bytes, and rest is the 20 bytes of normal and texture set.
        const DWORD fvf = (m_dwFVF & ~BlendBits) | D3DFVF_XYZ;
        const uint32_t stride = D3DXGetFVFVertexSize(fvf);
        const uint32_t rest = data.stride - SkinnedPrefix;
        TVertexData vertices(static_cast<size_t>(m_dwVertexCount) * stride);
        m_SkinWeights.resize(m_dwVertexCount);
        for (uint32_t i = 0; i < m_dwVertexCount; ++i)
        {
            const uint8_t* pSource = data.pVertices + static_cast<size_t>(i) * data.stride;
            uint8_t* pDest = vertices.data() + static_cast<size_t>(i) * stride;
            std::memcpy(pDest, pSource, 12);
            // The 16 bytes after the position, weights and bone bytes, become this vertex's entry
            // in m_SkinWeights.
            std::memcpy(&m_SkinWeights[i], pSource + 12, sizeof(TSkinWeight));
            std::memcpy(pDest + 12, pSource + SkinnedPrefix, rest);
        }
        m_dwFVF = fvf;
        m_dwStride = stride;
        *m_pVertexData = std::move(vertices);
    }

    // Trailing indices that do not make a whole triangle are not counted.
    m_dwTriangleCount = data.indexCount / 3;
    // The pack's indices are little-endian, as this processor's.
    m_pIndexData->resize(data.indexCount);
    if (data.indexCount > 0)
        std::memcpy(m_pIndexData->data(), data.pIndices, 2 * static_cast<size_t>(data.indexCount));

    // Above 65,535 vertices a reordered index cut to 16 bits would name
    // another vertex: such meshes keep their stored order.
    const bool doOptimise = m_SkinWeights.empty() && optimise && s_bOptimize && m_dwVertexCount <= 65535;
    CreateBuffers(doOptimise);

    // A material the scene does not list is replaced by a new one of the same name, which the
    // scene keeps; without a scene the mesh has no material.
    Material* pMaterial = m_pScene ? m_pScene->FindMaterial(pack.materialname()) : nullptr;
    if (pMaterial)
    {
        // A mesh with one texture set: the Light map reads that set.
        if (((m_dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) == 1 &&
            pMaterial->GetMaterialEffect().IsSlotPresent(MaterialEffect::SLOT_LIGHT))
            pMaterial->GetMap(MAP_LIGHT)->SetTexCoordChannel(0);
    }
    else if (m_pScene)
        pMaterial = m_pScene->KeepUnlistedMaterial(std::make_shared<Material>(pack.materialname()));
    SetMaterial(pMaterial);

    if (!m_SkinWeights.empty())
    {
        m_Bones.reserve(pack.bone_size());
        for (const ScenePack::Bone& bone : pack.bone())
            m_Bones.push_back(TBone{bone.name(), static_cast<uint8_t>(bone.index() & 0xFF)});
    }
}

D3DXVECTOR3 Mesh::GetBoundsMin(const D3DXMATRIX& matrix) const
{
    // Each of the two getters runs a full pass over the vertices.
    D3DXVECTOR3 minimum, maximum;
    GetBounds(matrix, &minimum, &maximum);
    return minimum;
}

D3DXVECTOR3 Mesh::GetBoundsMax(const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 minimum, maximum;
    GetBounds(matrix, &minimum, &maximum);
    return maximum;
}

void Mesh::GetBounds(const D3DXMATRIX& matrix, D3DXVECTOR3* pMin, D3DXVECTOR3* pMax) const
{
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    D3DXVECTOR3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const uint8_t* pVertices = m_pVertexData->data();
    for (uint32_t i = 0; i < m_dwVertexCount; ++i)
    {
        D3DXVECTOR3 v, p;
        std::memcpy(&v, pVertices + static_cast<size_t>(i) * m_dwStride, sizeof(v));
        // Only the first 12 bytes of each vertex, the position, are read.
        TransformCoord(&p, v, matrix);
        // A coordinate that is not a number changes neither side.
        low.x = std::min(low.x, p.x);
        low.y = std::min(low.y, p.y);
        low.z = std::min(low.z, p.z);
        high.x = std::max(high.x, p.x);
        high.y = std::max(high.y, p.y);
        high.z = std::max(high.z, p.z);
    }
    *pMin = low;
    *pMax = high;
}

void Mesh::TransformCorners(const D3DXMATRIX& world, D3DXVECTOR3* pOut) const
{
    for (size_t i = 0; i < m_Corners.size(); ++i)
        D3DXVec3TransformCoord(&pOut[i], &m_Corners[i], &world);
}

bool Mesh::IsInFrustum(bool recompute)
{
    if (!recompute)
        return m_bInFrustum;
    // The cache key is the device's world transform, while the test itself uses the owner's
    // matrix; RenderMesh sets the device transform to that same matrix first.
    const D3DMATRIX* pWorld = CStateManager::Instance()->GetTransform(D3DTS_WORLD);
    if (m_bFrustumCached && std::memcmp(m_CachedPlanes, CurrentFrustumPlanes, sizeof(m_CachedPlanes)) == 0 &&
        std::memcmp(&m_CachedMatrix, pWorld, sizeof(m_CachedMatrix)) == 0)
        return m_bInFrustum;
    m_CachedMatrix = D3DXMATRIX(*pWorld);
    std::memcpy(m_CachedPlanes, CurrentFrustumPlanes, sizeof(m_CachedPlanes));
    m_bFrustumCached = true;
    // The counter grows only when the cache misses and the test really runs.
    ++m_nFrustumComputes;

    D3DXMATRIX world;
    if (m_pOwner)
        world = m_pOwner->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&world);
    D3DXVECTOR3 corners[8];
    TransformCorners(world, corners);
    m_bInFrustum = true;
    // The mesh counts as in the frustum while every plane has at least one corner with a positive
    // value; the first plane with none ends the loop.
    for (int plane = 0; plane < 6 && m_bInFrustum; ++plane)
        m_bInFrustum = AnyPointOutside(m_CachedPlanes[plane], corners, 8);
    return m_bInFrustum;
}

bool Mesh::IsOccluded(IDirect3DDevice9* pDevice)
{
    // The flag is reset first, so a skipped test never leaves an earlier true behind.
    m_bOccluded = false;
    if (!m_pOccluders || (m_pOwner && !m_pOwner->IsOccludable()) || m_pOccluders->GetVolumes().empty() || !pDevice)
        return false;
    D3DXMATRIX world;
    // The world transform comes from the device, not from the owner.
    if (FAILED(pDevice->GetTransform(D3DTS_WORLD, &world)))
        return false;
    D3DXVECTOR3 corners[8];
    TransformCorners(world, corners);
    // A world that is not finite places the mesh nowhere: it hides behind nothing.
    for (const D3DXVECTOR3& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
            return false;
    for (const OccluderQuad& volume : m_pOccluders->GetVolumes())
    {
        bool hidden = true;
        // A single volume hides the mesh when no corner lies on the positive side of any of its
        // five planes; the first such volume ends the search.
        for (int plane = 0; plane < 5 && hidden; ++plane)
            hidden = !AnyPointOutside(volume.planes[plane], corners, 8);
        if (hidden)
        {
            m_bOccluded = true;
            break;
        }
    }
    return m_bOccluded;
}

void Mesh::CopyVertices(void* pDest, uint32_t length, DWORD fvf) const
{
    const TVertexData& source = *m_pVertexData;
    if (length == 0)
        return;
    // With format 0 or the same format, the bytes are copied raw, capped at both lengths, and the
    // rest of the destination is not zeroed.
    if (fvf == 0 || fvf == m_dwFVF)
    {
        if (!source.empty())
            std::memcpy(pDest, source.data(), std::min<size_t>(length, source.size()));
        return;
    }
    uint8_t* pOut = static_cast<uint8_t*>(pDest);
    // Fields the source lacks stay zero.
    std::memset(pOut, 0, length);
    const VertexLayout from = GetVertexLayout(m_dwFVF);
    const VertexLayout to = GetVertexLayout(fvf);
    const uint32_t destStride = D3DXGetFVFVertexSize(fvf);
    if (destStride == 0)
        return;
    // Whole destination vertices only: never past the given length.
    const uint32_t count = std::min<uint32_t>(m_dwVertexCount, length / destStride);
    // At most three texture sets are copied, 8 bytes each; XYZ | NORMAL | TEX2 into XYZ | TEX1
    // with length 200 copies up to 10 vertices, moving set 0 from byte 24 to byte 12 and dropping
    // the normal.
    const uint32_t sets = std::min<uint32_t>(3, std::min(from.texCoordCount, to.texCoordCount));
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* pIn = source.data() + static_cast<size_t>(i) * m_dwStride;
        uint8_t* pVertex = pOut + static_cast<size_t>(i) * destStride;
        std::memcpy(pVertex, pIn, 12);
        if (from.hasNormal && to.hasNormal)
            std::memcpy(pVertex + to.normalOffset, pIn + from.normalOffset, 12);
        if (from.hasDiffuse && to.hasDiffuse)
            std::memcpy(pVertex + to.diffuseOffset, pIn + from.diffuseOffset, 4);
        for (uint32_t set = 0; set < sets; ++set)
            std::memcpy(pVertex + to.texCoordOffset + 8 * set, pIn + from.texCoordOffset + 8 * set, 8);
    }
}

void Mesh::RenameBones(const std::string& suffix)
{
    for (TBone& bone : m_Bones)
        bone.name += suffix;
}

void Mesh::SetMaterial(Material* pMaterial)
{
    m_pMaterial = pMaterial;
    // A null material leaves the blend flag as it was.
    if (pMaterial)
        m_bBlended = pMaterial->HasAlphaMap();
}

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer()
{
    // Null until the buffers have been created.
    return m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
}

bool IntersectRayTriangle(D3DXVECTOR3* pHit, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    // The float epsilon; a determinant this close to zero means the ray runs parallel to the
    // triangle's plane.
    const float Epsilon = 1.1920928955078125e-7f;
    const D3DXVECTOR3 e1 = b - a;
    const D3DXVECTOR3 e2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &e2);
    const float det = D3DXVec3Dot(&e1, &p);
    if (det > -Epsilon && det < Epsilon)
        return false;
    const D3DXVECTOR3 t0 = origin - a;
    // u and w are the barycentric weights of b and c, and the point lies inside the triangle only
    // when both are at least 0 and their sum is at most 1.
    const float u = D3DXVec3Dot(&t0, &p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &t0, &e1);
    const float w = D3DXVec3Dot(&direction, &q) / det;
    if (w < 0.0f || u + w > 1.0f)
        return false;
    // t is not checked, so a hit behind the origin is returned as well; IntersectRayAhead filters
    // those.
    const float t = D3DXVec3Dot(&e2, &q) / det;
    *pHit = origin + t * direction;
    return true;
}

bool Mesh::IntersectRay(D3DXVECTOR3* pHit, uint32_t* pTriangle, const D3DXVECTOR3& origin,
                        const D3DXVECTOR3& direction, const D3DXMATRIX& world) const
{
    return NearestHit(pHit, pTriangle, origin, direction, world, false);
}

bool Mesh::IntersectRayAhead(D3DXVECTOR3* pHit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                             const D3DXMATRIX& world) const
{
    return NearestHit(pHit, nullptr, origin, direction, world, true);
}

bool Mesh::NearestHit(D3DXVECTOR3* pHit, uint32_t* pTriangle, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world, bool aheadOnly) const
{
    if (!m_pVertexBuffer || !m_pIndexBuffer)
        return false;
    const uint8_t* pVertices = m_pVertexBuffer->Lock(false);
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(m_pIndexBuffer->Lock(false));
    // The vertex count comes from the buffer's size, and a triangle with an index at or past that
    // count is dropped.
    const uint32_t vertexCount = m_pVertexBuffer->GetSize() / std::max<uint32_t>(1, m_dwStride);
    // The triangle count is limited by both the index data and the index buffer's size.
    const uint32_t triangles = std::min<uint32_t>(static_cast<uint32_t>(m_pIndexData->size()),
                                                  m_pIndexBuffer->GetSize() / 2) / 3;
    float nearest = FLT_MAX;
    bool found = false;
    for (uint32_t k = 0; k < triangles; ++k)
    {
        D3DXVECTOR3 corners[3];
        bool inside = true;
        for (int j = 0; j < 3; ++j)
        {
            const uint16_t index = pIndices[3 * k + j];
            if (index >= vertexCount)
            {
                inside = false;
                break;
            }
            // Corners are taken into world space, so hits and distances are in world units.
            D3DXVec3TransformCoord(&corners[j],
                                   reinterpret_cast<const D3DXVECTOR3*>(pVertices + static_cast<size_t>(index) * m_dwStride),
                                   &world);
        }
        D3DXVECTOR3 hit;
        if (!inside || !IntersectRayTriangle(&hit, corners[0], corners[1], corners[2], origin, direction))
            continue;
        const D3DXVECTOR3 offset = hit - origin;
        // In ahead mode, a hit at the origin or against the direction is skipped.
        if (aheadOnly && D3DXVec3Dot(&offset, &direction) <= 0.0f)
            continue;
        const float distance = D3DXVec3Length(&offset);
        // The nearest hit by distance from the origin wins; pHit and pTriangle are written only
        // for a nearer hit and stay untouched when nothing is found.
        if (distance < nearest)
        {
            nearest = distance;
            *pHit = hit;
            if (pTriangle)
                *pTriangle = k;
            found = true;
        }
    }
    return found;
}
