/*
 * Builds skinned and morphing test geometry in memory as ScenePack messages, then turns it into
 * engine objects handed to a scene. MakeSkinnedMesh and OnBone produce packed vertex bytes,
 * indices and a bone table. AddSkinnedObject and AddMorphingObject wrap meshes in a GeomObject
 * whose object part is parented to "Scene Root", clear its materials unless asked not to, and pass
 * it to Scene::AddObject. PositionAt and NormalAt read results back from a vertex block by stride.
 */
#include "SkinningTestSupport.h"

#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"

namespace SkinningTest
{
namespace
{
// Appends `size` raw bytes, so each vertex field lands in the order the format lays them out, with
// no padding between fields.
void Append(std::string& bytes, const void* p, size_t size)
{
    bytes.append(static_cast<const char*>(p), size);
}

// Writes name, parent "Scene Root", a zero animation span and a single matrix frame holding
// whatever `local` is, copied as 16 floats in D3DXMATRIX element order.
void SetIdentityFrame(ScenePack::ObjectProperties* pObject, const std::string& name, const D3DXMATRIX& local)
{
    pObject->set_name(name);
    pObject->set_parentname("Scene Root");
    pObject->set_animtimestart(0);
    pObject->set_animtimeend(0);
    ScenePack::Matrix* pMatrix = pObject->add_matrixframe()->mutable_matrix();
    for (int i = 0; i < 16; ++i)
        pMatrix->add_values(local[i]);
}
}  // namespace

ScenePack::Mesh MakeSkinnedMesh(const std::vector<TVertex>& vertices, const std::vector<uint16_t>& indices,
                                const std::vector<std::pair<std::string, int>>& bones, int sets, bool normal,
                                DWORD extra)
{
    // XYZB4 with LASTBETA_UBYTE4 means position (12 bytes), three float weights (12) and four bone
    // index bytes (4). The texture count sits in the TEXCOUNT bits, so sets = 2 with a normal
    // gives XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX2.
    const DWORD fvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | (normal ? D3DFVF_NORMAL : 0) |
                      (static_cast<DWORD>(sets) << D3DFVF_TEXCOUNT_SHIFT) | extra;
    // The plain format after the split: what the extra parts add in bytes.
    const DWORD plain = D3DFVF_XYZ | (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4));
    // Size of the same vertex without blend data. For sets = 1 with a normal, plain is XYZ |
    // NORMAL | TEX1: 12 + 12 + 8 = 32 bytes.
    const uint32_t plainSize = D3DXGetFVFVertexSize(plain);
    // Bytes of `plain` that are written field by field below (position and normal). The remainder,
    // plainSize - known, covers colours and texture sets. In the example above, 32 - 24 leaves 8
    // bytes for one u, v pair.
    const uint32_t known = 12 + (normal ? 12 : 0);
    std::string bytes;
    for (const TVertex& v : vertices)
    {
        // The blend data goes right after the position, as XYZB4 | LASTBETA_UBYTE4 requires: 12
        // bytes of weights, then 4 bone bytes.
        Append(bytes, &v.position, 12);
        Append(bytes, v.weights, 12);
        Append(bytes, v.bones, 4);
        if (normal)
            Append(bytes, &v.normal, 12);
        // The sets, as wide as the format makes them (zeros past u, v).
        std::string rest(plainSize - known, '\0');
        // With a diffuse or specular colour in `extra`, the colours come before the texture sets,
        // so the whole remainder stays zero. Otherwise each set's u, v is copied at 8-byte steps
        // while it still fits in `rest`.
        if (!(extra & (D3DFVF_DIFFUSE | D3DFVF_SPECULAR)))
            for (int s = 0; s < sets && 8 * (s + 1) <= static_cast<int>(rest.size()); ++s)
                std::memcpy(&rest[8 * s], v.sets[s], 8);
        // Appended for every vertex, so each vertex takes 28 bytes, plus 12 with a normal, plus
        // the remainder.
        bytes += rest;
    }
    ScenePack::Mesh mesh;
    mesh.set_materialname("Skin");
    mesh.set_vertexformat(fvf);
    mesh.set_numvertices(static_cast<int32_t>(vertices.size()));
    mesh.set_vertices(bytes);
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    // Indices are stored as their raw 16-bit values, 2 bytes each, so numindices times 2 is the
    // string length.
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    // Bone name and index pairs are written in the caller's order, with no check for duplicates.
    for (const auto& bone : bones)
    {
        ScenePack::Bone* pBone = mesh.add_bone();
        pBone->set_name(bone.first);
        pBone->set_index(bone.second);
    }
    return mesh;
}

// The weights past the first stay 0 through value-initialisation, so the vertex follows `bone`
// fully. Its normal is +Z and its first texture set copies x, y.
TVertex OnBone(float x, float y, float z, uint8_t bone)
{
    TVertex v = {};
    v.position = D3DXVECTOR3(x, y, z);
    v.weights[0] = 1.0f;
    v.bones[0] = bone;
    // The unused bone slots carry 255 and have weight 0.
    v.bones[1] = v.bones[2] = v.bones[3] = 255;
    v.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    v.sets[0][0] = x;
    v.sets[0][1] = y;
    return v;
}

// Every mesh goes into one mesh frame at time 0. The local matrix is *pLocal, or the identity when
// pLocal is null.
GeomObject* AddSkinnedObject(Scene& scene, const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                             const D3DXMATRIX* pLocal, bool keepMaterials)
{
    ScenePack::GeomObject data;
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    SetIdentityFrame(data.mutable_object(), name, pLocal ? *pLocal : local);
    ScenePack::MeshFrame* pFrame = data.add_meshframe();
    pFrame->set_time(0);
    for (const ScenePack::Mesh& mesh : meshes)
        *pFrame->add_mesh() = mesh;
    // The loop condition tests keepMaterials, so when it is set no material is cleared.
    GeomObject* pObject = new GeomObject(data, &scene);
    // Without a material: choosing an effect is not what most tests are about.
    for (int i = 0; i < pObject->GetMeshCount() && !keepMaterials; ++i)
        pObject->GetMesh(i)->SetMaterial(nullptr);
    // The returned pointer is also registered with the scene through AddObject.
    scene.AddObject(pObject);
    return pObject;
}

// Adds one mesh frame per entry in timesMs, and frame k lifts the triangle to z = k. With times
// {0, 500}, the triangle sits at z = 0 at 0 ms and at z = 1 at 500 ms.
GeomObject* AddMorphingObject(Scene& scene, const std::string& name, const std::vector<int>& timesMs)
{
    ScenePack::GeomObject data;
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    SetIdentityFrame(data.mutable_object(), name, local);
    for (size_t k = 0; k < timesMs.size(); ++k)
    {
        ScenePack::MeshFrame* pFrame = data.add_meshframe();
        pFrame->set_time(timesMs[k]);
        ScenePack::Mesh* pMesh = pFrame->add_mesh();
        const float lift = static_cast<float>(k);
        // Each row is position, normal (0, 0, 1) and u, v: 8 floats, or 32 bytes. This matches the
        // XYZ | NORMAL | TEX1 format set below.
        const float vertices[3][8] = {{0, 0, lift, 0, 0, 1, 0, 0}, {1, 0, lift, 0, 0, 1, 1, 0}, {0, 1, lift, 0, 0, 1, 0, 1}};
        const uint16_t indices[3] = {0, 1, 2};
        pMesh->set_materialname("Skin");
        pMesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        pMesh->set_numvertices(3);
        pMesh->set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
        pMesh->set_numindices(3);
        pMesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    }
    GeomObject* pObject = new GeomObject(data, &scene);
    for (int i = 0; i < pObject->GetMeshCount(); ++i)
        pObject->GetMesh(i)->SetMaterial(nullptr);
    scene.AddObject(pObject);
    return pObject;
}

// A plain Object carrying only a name and a matrix, registered with the scene.
Object* AddBone(Scene& scene, const std::string& name, const D3DXMATRIX& local)
{
    Object* pBone = new Object(name);
    pBone->SetMatrix(local);
    scene.AddObject(pBone);
    return pBone;
}

void UpdateScene(Scene& scene)
{
    // Update is called on the scene root, so every object in the tree is updated.
    scene.GetRoot()->Update();
}

// memcpy avoids an unaligned float read. The size_t cast keeps i * stride from wrapping in 32
// bits.
D3DXVECTOR3 PositionAt(const uint8_t* pVertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, pVertices + static_cast<size_t>(i) * stride, 12);
    return v;
}

D3DXVECTOR3 NormalAt(const uint8_t* pVertices, uint32_t stride, uint32_t i)
{
    D3DXVECTOR3 v;
    // Reads 12 bytes at offset 12, so it fits only layouts where the normal follows the position
    // directly, as with XYZ | NORMAL.
    std::memcpy(&v, pVertices + static_cast<size_t>(i) * stride + 12, 12);
    return v;
}
}  // namespace SkinningTest
