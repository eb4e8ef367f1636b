/*
 * Skins the meshes of one geometry object on the CPU from the world matrices of bone objects found
 * in the scene. Apply runs Setup on its first call, and again when the object's mesh count or any
 * mesh's vertex count no longer matches what was prepared. Setup bakes each mesh into a staging
 * record (world-space position, normal, weights, bone indices and texture sets) and binds the
 * bones named by the first mesh to slots with their inverse bind matrices. Each later Apply, once
 * the timer has moved on, rebuilds the palette from the bones' current world matrices. It then
 * hands every record to the skinning kernels, which write into the mesh's vertex buffer and, when
 * there is one, its tangent buffer.
 */
#include "Scripting/SkeletalAnimationModifierSSE.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Graphics/StateManager.h"
#include "Scripting/FvfLayout.h"
#include "Scripting/SkinningKernels.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

bool SkeletalAnimationModifierSSE::s_bGlobalEnabled = true;

namespace
{
// Position, normal and three 2D texture sets: the 48-byte vertices that a
// two-set mesh gets, since the skinning writes sets 0 to 2 there.
const DWORD SkeletalFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;
// Dynamic and write-only, since the kernels rewrite this buffer on every pass and never read it
// back.
const DWORD SkeletalUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
// One tangent frame per vertex is eight floats: tangent xyz plus a pad, then binormal xyz plus a
// pad.
const uint32_t TangentFrameBytes = 32;

// The inverse, or false for a matrix without one (a zero or not finite
// determinant: D3DX would leave the output unwritten or make it up).
bool Invert(D3DXMATRIX* pOut, const D3DXMATRIX& m)
{
    // The determinant is checked as well as the returned pointer, because a near-singular matrix
    // can come back with a zero or non-finite determinant.
    float determinant = 0.0f;
    return D3DXMatrixInverse(pOut, &determinant, &m) && determinant != 0.0f && std::isfinite(determinant);
}

// s = w0 + w1 + w2 + w3, then every weight times the reciprocal estimate of
// s refined by one Newton-Raphson step (2r - r r s).
void NormaliseWeights(float (&w)[4])
{
    const __m128 weights = _mm_loadu_ps(w);
    const __m128 sum = _mm_set1_ps(w[0] + w[1] + w[2] + w[3]);
    const __m128 r = _mm_rcp_ps(sum);
    // The reciprocal estimate is only roughly accurate; 2r - r*r*s is r(2 - r s), which about
    // doubles the correct bits. For s = 2 and r = 0.5 it gives 0.5 again.
    const __m128 refined = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, r), sum));
    _mm_storeu_ps(w, _mm_mul_ps(weights, refined));
}

void Store4(uint8_t* pOut, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    std::memcpy(pOut, values, sizeof(values));
}
}  // namespace

// The palette starts as identity, so each palette entry equals its slot's bind pose until a bone
// drives it.
SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* pScene)
    : m_Slots(SlotCount), m_Palette(SkinPaletteSize), m_pScene(pScene), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // A bone that is missing, or the index 255, holds the bind pose.
    for (D3DXMATRIX& m : m_Palette)
        D3DXMatrixIdentity(&m);
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() = default;

void SkeletalAnimationModifierSSE::Apply(Object* pObject)
{
    if (!s_bGlobalEnabled || !pObject || pObject->GetType() != OBJECT_TYPE_GEOMETRY)
        return;
    GeomObject* pGeom = static_cast<GeomObject*>(pObject);
    // Re-preparation is triggered by a mesh index now past the object's last mesh, or by a record
    // whose staged vertex count (bytes / stride) differs from the mesh's current full vertex
    // count.
    if (!m_bSetUp)
        Setup(pGeom);
    else
        for (const SkinRecord& record : m_Skins)
            if (static_cast<int>(record.meshIndex) >= pGeom->GetMeshCount() ||
                record.vertices.size() / record.stride != pGeom->GetMesh(record.meshIndex)->GetFullVertexCount())
            {
                Setup(pGeom);
                break;
            }
    if (m_Slots.empty() || !m_bEnabled)
        return;

    // The staged positions were already moved into world space in Setup, so the object is drawn
    // with identity to avoid placing it twice. Setup has to run before this line to capture the
    // object's real placement; a later re-Setup reads this identity.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pGeom->SetWorldMatrix(identity);

    // Nothing is computed twice for one moment.
    if (m_Timer.GetTime() < static_cast<double>(FLT_EPSILON))
        return;
    // Resetting the timer lets the check above skip the next call unless time has passed since
    // this pass.
    m_Timer.SetTime(0.0f);

    // Slots up to the highest bound index are visited; a slot without a bone keeps whatever matrix
    // it last got. inverseBind * boneWorld maps a bind-pose world vertex into the bone's frame and
    // out again by its current placement, so the palette is identity while the bones stay where
    // they were bound.
    for (int i = 0; i < m_nBoneCount; ++i)
        if (const Object* pBone = m_Slots[i].pBone)
            D3DXMatrixMultiply(&m_Palette[i], &m_Slots[i].inverseBind, &pBone->GetWorldMatrix());
    for (SkinRecord& record : m_Skins)
        SkinMesh(pGeom, record);
}

// The destination is checked against destStride and vertexCount from PrepareMesh; after a format
// change on the mesh this returns without writing.
void SkeletalAnimationModifierSSE::SkinMesh(GeomObject* pObject, SkinRecord& record)
{
    Mesh* pMesh = pObject->GetMesh(static_cast<int>(record.meshIndex));
    const std::shared_ptr<CManagedVertexBuffer>& pBuffer = pMesh->GetManagedVertexBuffer();
    // The mesh as it was prepared: otherwise the writes would miss its vertices.
    if (!pBuffer || pMesh->GetStride() != record.destStride ||
        pBuffer->GetSize() < static_cast<size_t>(record.vertexCount) * record.destStride)
        return;
    uint8_t* pVertices = pBuffer->Lock(true);
    if (!pVertices)
        return;
    const std::shared_ptr<CManagedVertexBuffer>& pFrames = pMesh->GetTangentBuffer();
    // Tangents are skinned only when frames were staged and the mesh's tangent buffer still holds
    // one 32-byte frame per vertex; otherwise only vertices are written.
    if (!record.tangents.empty() && pFrames &&
        pFrames->GetSize() >= static_cast<size_t>(record.vertexCount) * TangentFrameBytes)
    {
        SkinVerticesWithTangents(record.vertexCount, record.vertices.data(), record.stride, record.tangents.data(),
                                 pVertices, record.destStride, reinterpret_cast<float*>(pFrames->Lock(true)),
                                 m_Palette.data());
    }
    else
    {
        SkinVertices(record.vertexCount, record.vertices.data(), record.stride, pVertices, record.destStride,
                     m_Palette.data());
    }
}

// Slots and records are rebuilt from scratch, and m_bSetUp is set first, so a mesh-less object is
// not set up again on every Apply.
void SkeletalAnimationModifierSSE::Setup(GeomObject* pObject)
{
    m_Slots.assign(SlotCount, BoneSlot());
    m_bSetUp = true;
    m_Skins.clear();
    if (!pObject || pObject->GetMeshCount() == 0)
        return;

    // Normals and tangents use the inverse transpose of the world matrix, which keeps them
    // perpendicular under non-uniform scale.
    const D3DXMATRIX world = pObject->GetWorldMatrix();
    D3DXMATRIX inverse, normalMatrix;
    if (Invert(&inverse, world))
        D3DXMatrixTranspose(&normalMatrix, &inverse);
    else
    {
        CLog::Printf(&g_Log, "Error: object %s has a world matrix without inverse, normals are not turned!\n",
                     pObject->GetName().c_str());
        D3DXMatrixIdentity(&normalMatrix);
    }
    for (int e = 0; e < pObject->GetMeshCount(); ++e)
        PrepareMesh(pObject, static_cast<uint32_t>(e), world, normalMatrix);

    // The bone list of the first mesh binds the bones for every mesh; the bone indices staged in
    // other meshes refer to the same slots.
    const Mesh* pFirst = pObject->GetMesh(0);
    for (uint32_t i = 0; i < pFirst->GetBoneCount(); ++i)
    {
        const Mesh::TBone& bone = pFirst->GetBone(i);
        Object* pBone = m_pScene ? m_pScene->FindObject(bone.name) : nullptr;
        if (!pBone)
        {
            CLog::Printf(&g_Log, "Error: can't find bone object %s\n", bone.name.c_str());
            continue;
        }
        // Bones stand in the scene as objects; they are not drawn.
        if (pBone->GetType() == OBJECT_TYPE_GEOMETRY)
            static_cast<GeomObject*>(pBone)->SetVisible(false, false);
        AddBone(pBone, bone.slot);
    }
}

bool SkeletalAnimationModifierSSE::PrepareMesh(GeomObject* pObject, uint32_t e, const D3DXMATRIX& world,
                                               const D3DXMATRIX& normalMatrix)
{
    Mesh* pMesh = pObject->GetMesh(static_cast<int>(e));
    const char* name = pObject->GetName().c_str();
    // Tangent frames are built before staging, so the frames exist when they are copied below.
    if (!pMesh->GetTangentBuffer())
        if (Material* pMaterial = pMesh->GetMaterial())
        {
            if (pMaterial->IsDirty())
                pMaterial->UpdateEffect();
            if (pMaterial->NeedsTangents())
                pMesh->BuildTangentFrames();
        }

    const uint32_t count = pMesh->GetFullVertexCount();
    if (pMesh->GetBoneCount() == 0)
    {
        CLog::Printf(&g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", e, name);
        return false;
    }
    const std::vector<Mesh::TSkinWeight>& weights = pMesh->GetSkinWeights();
    if (weights.empty() || weights.size() < count)
    {
        CLog::Printf(&g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", e, name);
        return false;
    }

    // The kernels write position, normal and 2D texture sets in that order.
    const DWORD fvf = pMesh->GetFVF();
    const std::shared_ptr<CManagedVertexBuffer>& pSource = pMesh->GetManagedVertexBuffer();
    const uint8_t* pData = pSource ? pSource->Lock(false) : nullptr;
    const FvfLayout layout(pData, fvf);
    // A mesh with exactly two texture sets gets a new 48-byte buffer, since the kernels write a
    // third set that its own vertices lack.
    const bool newBuffer = layout.texSetCount == 2;
    // The staging stride holds position (0), normal (16), weights (32), set 0 (48), bone count
    // (56) and four bone indices (60); the wider stride adds sets 1 and 2 at 64 and 72.
    const uint32_t stride = layout.texSetCount <= 1 ? SkinVertexStride : SkinVertexStrideWithSets;
    // These are the bytes the kernels write per destination vertex: position, normal and one set
    // make 32; two more sets make 48.
    const uint32_t written = stride == SkinVertexStride ? 32 : 48;
    const auto refuseFormat = [&]() {
        CLog::Printf(&g_Log, "Error: mesh %u of object %s has vertex format 0x%X, not position, normal and texture sets!\n",
                     e, name, static_cast<unsigned>(fvf));
        return false;
    };
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !layout.hasNormal || layout.hasDiffuse ||
        layout.hasSpecular || layout.texSetCount == 0)
        return refuseFormat();
    if (!newBuffer && layout.vertexSize < written)
    {
        CLog::Printf(&g_Log, "Error: mesh %u of object %s has %u-byte vertices, the skinning writes %u!\n", e, name,
                     layout.vertexSize, written);
        return false;
    }
    // Sets 0 to 2 are read (and written) as u, v pairs.
    for (uint32_t k = 0; k < std::min<uint32_t>(layout.texSetCount, 3); ++k)
        if (layout.texSetFloats[k] != 2)
            return refuseFormat();
    // The source vertices are read from system memory, one layout.vertexSize block per vertex.
    if (!pData || pSource->GetSize() < static_cast<size_t>(count) * layout.vertexSize)
    {
        CLog::Printf(&g_Log, "Error: mesh %u of object %s has no vertices in system memory!\n", e, name);
        return false;
    }

    m_Skins.emplace_back();
    SkinRecord& record = m_Skins.back();
    record.meshIndex = e;
    record.stride = stride;
    record.vertexCount = count;
    record.vertices.assign(static_cast<size_t>(count) * stride, 0);
    const std::shared_ptr<CManagedVertexBuffer>& pFrames = pMesh->GetTangentBuffer();
    const float* pSourceFrames = nullptr;
    if (pFrames && pFrames->GetSize() >= static_cast<size_t>(count) * TangentFrameBytes)
    {
        // Frames are staged only when the source buffer holds a full 32-byte frame per vertex.
        record.tangents.assign(static_cast<size_t>(count) * 8, 0.0f);
        pSourceFrames = reinterpret_cast<const float*>(pFrames->Lock(false));
    }

    std::shared_ptr<CManagedVertexBuffer> pSkeletal;
    uint8_t* pSkeletalData = nullptr;
    if (newBuffer)
    {
        CStateManager::Instance();
        // The name is the object's name followed by the mesh number, so object "Hero", mesh 3
        // gives "Heromesh03_skeletal".
        const std::string bufferName = FormatString("%s", pObject->GetName().c_str()) +
                                       FormatString("mesh%02u_skeletal", e);
        pSkeletal = CVertexBufferManager::Instance()->CreateBuffer(count * D3DXGetFVFVertexSize(SkeletalFvf),
                                                                   SkeletalFvf, SkeletalUsage, D3DPOOL_DEFAULT,
                                                                   false, bufferName);
        pSkeletalData = pSkeletal->Lock(true);
    }
    // With no new buffer the data pointer is null, and this layout is used only under the
    // pSkeletalData check below.
    const FvfLayout skeletal(pSkeletalData, SkeletalFvf);

    for (uint32_t j = 0; j < count; ++j)
    {
        uint8_t* pOut = record.vertices.data() + static_cast<size_t>(j) * stride;
        D3DXVECTOR3 v;
        D3DXVec3TransformCoord(&v, reinterpret_cast<const D3DXVECTOR3*>(layout.Position(j)), &world);
        Store4(pOut, v.x, v.y, v.z, 1.0f);

        const Mesh::TSkinWeight& source = weights[j];
        float w[4] = {source.weights[0], source.weights[1], source.weights[2], 0.0f};
        // The fourth weight is whatever the three stored ones leave: 0.5, 0.3 and 0.1 give 0.1, a
        // sum of 1.
        w[3] = 1.0f - (w[1] + w[0] + w[2]);
        // The count of indices other than NoBone is stored beside the indices for the kernels.
        uint32_t bones = 0;
        for (int k = 0; k < 4; ++k)
            bones += source.bones[k] != NoBone ? 1 : 0;
        NormaliseWeights(w);
        std::memcpy(pOut + 32, w, sizeof(w));

        // The normal is stored with w = 0, so translation never reaches it.
        D3DXVec3TransformNormal(&v, reinterpret_cast<const D3DXVECTOR3*>(layout.Normal(j)), &normalMatrix);
        Store4(pOut + 16, v.x, v.y, v.z, 0.0f);
        if (pSourceFrames)
        {
            const D3DXVECTOR3* pFrame = reinterpret_cast<const D3DXVECTOR3*>(pSourceFrames + 8 * static_cast<size_t>(j));
            D3DXVECTOR3 tangent, binormal;
            D3DXVec3TransformNormal(&tangent, pFrame, &normalMatrix);
            D3DXVec3TransformNormal(&binormal, reinterpret_cast<const D3DXVECTOR3*>(reinterpret_cast<const float*>(pFrame) + 4),
                                    &normalMatrix);
            float* pT = record.tangents.data() + 8 * static_cast<size_t>(j);
            const float frame[8] = {tangent.x, tangent.y, tangent.z, 0.0f, binormal.x, binormal.y, binormal.z, 0.0f};
            std::memcpy(pT, frame, sizeof(frame));
        }

        std::memcpy(pOut + 48, layout.TexSet(j, 0), 8);
        std::memcpy(pOut + 56, &bones, 4);
        std::memcpy(pOut + 60, source.bones, 4);
        if (layout.texSetCount > 1)
            std::memcpy(pOut + 64, layout.TexSet(j, 1), 8);
        if (layout.texSetCount > 2)
            std::memcpy(pOut + 72, layout.TexSet(j, 2), 8);

        // The new buffer starts with the unskinned pose, copying position, normal and sets 0 and 1
        // from the source.
        if (pSkeletalData)
        {
            std::memcpy(skeletal.MutablePosition(j), layout.Position(j), 12);
            std::memcpy(skeletal.MutableNormal(j), layout.Normal(j), 12);
            std::memcpy(skeletal.MutableTexSet(j, 0), layout.TexSet(j, 0), 8);
            std::memcpy(skeletal.MutableTexSet(j, 1), layout.TexSet(j, 1), 8);
        }
    }

    // The mesh is switched to the new buffer, and from here on reports its stride.
    if (pSkeletal)
        pMesh->ReplaceVertexBuffer(pSkeletal, SkeletalFvf);
    // The stride is read after any replacement; SkinMesh only writes while the mesh still has this
    // stride.
    record.destStride = pMesh->GetStride();
    return true;
}

void SkeletalAnimationModifierSSE::AddBone(Object* pBone, uint8_t index)
{
    if (!pBone)
        return;
    if (index >= SlotCount)
    {
        CLog::Printf(&g_Log, "Error: bone %s with index %i is out of range!\n", pBone->GetName().c_str(), index);
        return;
    }
    if (m_Slots[index].pBone)
    {
        CLog::Printf(&g_Log, "Error: bone %s with index %i is already present!\n", pBone->GetName().c_str(), index);
        return;
    }
    D3DXMATRIX inverse;
    if (!Invert(&inverse, pBone->GetWorldMatrix()))
    {
        CLog::Printf(&g_Log, "Error: bone %s with index %i has a world matrix without inverse!\n",
                     pBone->GetName().c_str(), index);
        return;
    }
    // The palette loop runs up to the highest bound index, so bones at slots 0 and 5 give a count
    // of 6.
    m_nBoneCount = std::max(m_nBoneCount, index + 1);
    // The bone's world matrix now is taken as its bind pose, so the palette entry is identity
    // until the bone moves.
    m_Slots[index].inverseBind = inverse;
    m_Slots[index].pBone = pBone;
}

// Only the pointer is cleared, so the bone count stays as it was and the palette entry keeps its
// last matrix.
void SkeletalAnimationModifierSSE::RemoveBone(uint8_t index)
{
    if (index < m_Slots.size())
        m_Slots[index].pBone = nullptr;
}
