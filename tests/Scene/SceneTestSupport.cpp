/*
 * Builds small ScenePack::Scene messages in memory for the scene tests and writes them out as pack
 * files. SetObject gives every object, light or camera a name, a parent and a single matrix frame
 * at time 0 holding a D3DX translation. AddGeom fills a geometry object with AddSquare meshes. It
 * only names the material, so the caller adds that material, for example with AddPlainMaterial.
 * WritePack encodes the scene and writes the bytes with TestFiles::WriteFile, so a pack has to be
 * written before the main storage is asked for it.
 */
#include "SceneTestSupport.h"

#include "TestSupport/TestFiles.h"
#include "Utils/DiskStorage.h"
#include "Utils/MetaStorage.h"

namespace SceneTest
{
void SetObject(ScenePack::ObjectProperties* pObject, const std::string& name, const std::string& parent, float x,
               float y, float z)
{
    pObject->set_name(name);
    pObject->set_parentname(parent);
    ScenePack::MatrixFrame* pFrame = pObject->add_matrixframe();
    pFrame->set_time(0);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    // D3DXMATRIX indexes its 16 floats row by row, so the translation lands at elements 12 to 14:
    // x = 3 gives values[12] = 3.
    for (int i = 0; i < 16; ++i)
        pFrame->mutable_matrix()->add_values(m[i]);
}

ScenePack::Mesh* AddSquare(ScenePack::MeshFrame* pFrame, const std::string& material, float lift)
{
    struct TVertex
    {
        float x, y, z, nx, ny, nz, u, v;
    };
    // Each vertex is 8 floats (32 bytes), the layout that D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    // describes: position, a +z normal, then u and v with v = 1 on the y = -1 edge.
    const TVertex vertices[4] = {{-1, -1, lift, 0, 0, 1, 0, 1},
                                 {-1, 1, lift, 0, 0, 1, 0, 0},
                                 {1, -1, lift, 0, 0, 1, 1, 1},
                                 {1, 1, lift, 0, 0, 1, 1, 0}};
    // Two triangles, (0,1,2) and (2,1,3), share the diagonal from vertex 1 to vertex 2 and cover
    // the square.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ScenePack::Mesh* pMesh = pFrame->add_mesh();
    pMesh->set_materialname(material);
    pMesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    pMesh->set_numvertices(4);
    // Vertices and indices are stored as raw bytes: 4 × 32 = 128 bytes of vertices and 6 × 2 = 12
    // bytes of 16-bit indices, with the counts set alongside.
    pMesh->set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    pMesh->set_numindices(6);
    pMesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    return pMesh;
}

ScenePack::GeomObject* AddGeom(ScenePack::Scene* pPack, const std::string& name, const std::string& parent,
                               int meshes, const std::string& material)
{
    ScenePack::GeomObject* pObject = pPack->add_geomobject();
    SetObject(pObject->mutable_object(), name, parent);
    // Zero or negative `meshes` leaves the object with no mesh frame at all, not an empty one.
    if (meshes > 0)
    {
        ScenePack::MeshFrame* pFrame = pObject->add_meshframe();
        pFrame->set_time(0);
        // Square i is lifted to z = i, so three meshes sit at z 0, 1 and 2 instead of overlapping.
        for (int i = 0; i < meshes; ++i)
            AddSquare(pFrame, material, static_cast<float>(i));
    }
    return pObject;
}

ScenePack::Light* AddLight(ScenePack::Scene* pPack, const std::string& name, const std::string& parent, float range)
{
    ScenePack::Light* pLight = pPack->add_light();
    SetObject(pLight->mutable_object(), name, parent);
    // The colours and the attenuation (1, 0.5, 0.25) are fixed. Only the range comes from the
    // caller.
    pLight->set_type(ScenePack::Light::POINT);
    ScenePackTest::SetColor(pLight->mutable_diffuse(), 1.0f, 0.5f, 0.25f, 1.0f);
    ScenePackTest::SetColor(pLight->mutable_specular(), 1.0f, 1.0f, 1.0f, 1.0f);
    ScenePackTest::SetColor(pLight->mutable_ambient(), 0.0f, 0.0f, 0.0f, 1.0f);
    pLight->set_range(range);
    pLight->set_attenconst(1.0f);
    pLight->set_attenlinear(0.5f);
    pLight->set_attenquad(0.25f);
    return pLight;
}

ScenePack::Camera* AddCamera(ScenePack::Scene* pPack, const std::string& name, const std::string& parent)
{
    ScenePack::Camera* pCamera = pPack->add_camera();
    // The camera sits 10 units up the z axis, above the squares AddGeom lays in the z = 0 plane.
    SetObject(pCamera->mutable_object(), name, parent, 0.0f, 0.0f, 10.0f);
    D3DXMATRIX projection;
    // 1 radian field of view, aspect 1, near plane 1 and far plane 1000, written row by row like
    // the object matrices.
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 1000.0f);
    for (int i = 0; i < 16; ++i)
        pCamera->mutable_projectionmatrix()->add_values(projection[i]);
    return pCamera;
}

ScenePack::Material* AddPlainMaterial(ScenePack::Scene* pPack, const std::string& name)
{
    ScenePack::Material* pMaterial = pPack->add_material();
    pMaterial->set_name(name);
    ScenePackTest::SetColor(pMaterial->mutable_diffuse(), 1, 1, 1, 1);
    ScenePackTest::SetColor(pMaterial->mutable_ambient(), 1, 1, 1, 1);
    ScenePackTest::SetColor(pMaterial->mutable_specular(), 0, 0, 0, 1);
    ScenePackTest::SetColor(pMaterial->mutable_emissive(), 0, 0, 0, 1);
    pMaterial->set_power(0.0f);
    pMaterial->set_twosided(false);
    return pMaterial;
}

void WritePack(const std::string& fileName, const std::string& bytes)
{
    // The static keeps the storage alive for as long as the main storage holds its address. The
    // flag makes only the first call register it.
    static Storage::CDiskStorage s_WorkingFolder("");
    static bool s_bAdded = false;
    if (!s_bAdded)
    {
        Storage::GetMainStorage()->AddStorage(&s_WorkingFolder, false);
        s_bAdded = true;
    }
    TestFiles::WriteFile(fileName, bytes);
}

void WritePack(const std::string& fileName, const ScenePack::Scene& pack)
{
    WritePack(fileName, ScenePackTest::Encode(pack));
}
}  // namespace SceneTest
