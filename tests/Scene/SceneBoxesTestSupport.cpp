/*
 * Builds geometry objects for the scene tests by filling a ScenePack::GeomObject message in memory
 * and constructing the object from it, the way a loaded pack would be. AddBox, AddQuad and
 * AddEmpty only choose vertices and indices and pass them to AddMeshObject, which writes one
 * identity matrix frame and, when there are vertices, one mesh frame holding one mesh.
 * SetBoxFrustum writes the global CurrentFrustumPlanes directly, and Aim sets a camera's
 * projection values and its view through ObjectTest::SetView.
 */
#include "SceneBoxesTestSupport.h"

#include <cmath>
#include <cstdint>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "ObjectTestSupport.h"
#include "Scene/Scene.pb.h"

namespace SceneBoxes
{
namespace
{
// Eight floats, 32 bytes, in the order of position, normal and one texture set; unskinned meshes
// take these bytes as they lie.
struct TVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

GeomObject* AddMeshObject(Scene& scene, const std::string& name, const std::vector<TVertex>& vertices,
                          const std::vector<uint16_t>& indices, const std::vector<std::string>& bones)
{
    ScenePack::GeomObject data;
    data.mutable_object()->set_name(name);
    ScenePack::Matrix* pMatrix = data.mutable_object()->add_matrixframe()->mutable_matrix();
    data.mutable_object()->mutable_matrixframe(0)->set_time(0);
    // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix, so the frame holds the identity.
    for (int i = 0; i < 16; ++i)
        pMatrix->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    // Without vertices no mesh frame is written, so the object gets no meshes.
    if (!vertices.empty())
    {
        ScenePack::MeshFrame* pFrame = data.add_meshframe();
        pFrame->set_time(0);
        ScenePack::Mesh* pMesh = pFrame->add_mesh();
        pMesh->set_materialname("Box");
        pMesh->set_numvertices(static_cast<int32_t>(vertices.size()));
        if (bones.empty())
        {
            pMesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            pMesh->set_vertices(
                std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(TVertex)));
        }
        else
        {
            // Skinned: three weights and four bone bytes after the position.
            pMesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
            // Each vertex becomes 48 bytes: 12 of position, 12 of three weights, 4 bone bytes,
            // then 20 of normal and texture coordinates copied from nx on; weight 1 with bone byte
            // 0 ties every vertex wholly to the first bone.
            std::string bytes;
            for (const TVertex& v : vertices)
            {
                const float weights[3] = {1.0f, 0.0f, 0.0f};
                const uint8_t indices[4] = {0, 0, 0, 0};
                bytes.append(reinterpret_cast<const char*>(&v), 12);
                bytes.append(reinterpret_cast<const char*>(weights), 12);
                bytes.append(reinterpret_cast<const char*>(indices), 4);
                bytes.append(reinterpret_cast<const char*>(&v.nx), 20);
            }
            pMesh->set_vertices(bytes);
        }
        pMesh->set_numindices(static_cast<int32_t>(indices.size()));
        // Two bytes for each 16-bit index.
        pMesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
        for (size_t b = 0; b < bones.size(); ++b)
        {
            ScenePack::Bone* pBone = pMesh->add_bone();
            pBone->set_name(bones[b]);
            // A bone's index is its position in the list given.
            pBone->set_index(static_cast<int32_t>(b));
        }
    }
    GeomObject* pObject = new GeomObject(data, &scene);
    for (int m = 0; m < pObject->GetMeshCount(); ++m)
        pObject->GetMesh(m)->SetUseMaterial(false);
    scene.AddObject(pObject);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // An identity transform keeps world positions equal to the vertex positions.
    pObject->UpdateTransform(identity);
    return pObject;
}
}  // namespace

GeomObject* AddBox(Scene& scene, const std::string& name, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
                   const std::vector<std::string>& bones)
{
    std::vector<TVertex> vertices;
    for (int i = 0; i < 8; ++i)
        vertices.push_back({i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z, 0, 0, 1, 0, 0});
    // Two triangles a face.
    const std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return AddMeshObject(scene, name, vertices, indices, bones);
}

GeomObject* AddQuad(Scene& scene, const std::string& name, float x0, float y0, float x1, float y1, float z)
{
    // Corners in the order (x0,y0), (x1,y0), (x0,y1), (x1,y1) with texture coordinates 0 to 1;
    // triangles 0,1,3 and 0,3,2 cover the rectangle.
    const std::vector<TVertex> vertices = {
        {x0, y0, z, 0, 0, 1, 0, 0}, {x1, y0, z, 0, 0, 1, 1, 0}, {x0, y1, z, 0, 0, 1, 0, 1}, {x1, y1, z, 0, 0, 1, 1, 1}};
    return AddMeshObject(scene, name, vertices, {0, 1, 3, 0, 3, 2}, {});
}

GeomObject* AddEmpty(Scene& scene, const std::string& name)
{
    return AddMeshObject(scene, name, {}, {}, {});
}

void SetBoxFrustum(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    // Each plane is positive inside: plane 0 gives x - lo.x, so a point at x = lo.x lies on it,
    // and plane 1 gives hi.x - x.
    CurrentFrustumPlanes[0] = D3DXPLANE(1, 0, 0, -lo.x);
    CurrentFrustumPlanes[1] = D3DXPLANE(-1, 0, 0, hi.x);
    CurrentFrustumPlanes[2] = D3DXPLANE(0, -1, 0, hi.y);
    CurrentFrustumPlanes[3] = D3DXPLANE(0, 1, 0, -lo.y);
    CurrentFrustumPlanes[4] = D3DXPLANE(0, 0, 1, -lo.z);
    CurrentFrustumPlanes[5] = D3DXPLANE(0, 0, -1, hi.z);
}

void Aim(Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    D3DXMATRIX view;
    // Up is +y when the view runs nearly along z (eye and target nearly share x and y), where +z
    // would be parallel to the view; otherwise +z.
    const D3DXVECTOR3 up = std::fabs(target.x - eye.x) + std::fabs(target.y - eye.y) < 1e-4f
                               ? D3DXVECTOR3(0, 1, 0)
                               : D3DXVECTOR3(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(1000.0f);
    camera.SetAspectRatio(1.0f);
    ObjectTest::SetView(camera, view);
}
}  // namespace SceneBoxes
