/*
 * Builds small test worlds in memory and compares grids. AddMeshObject is the single path into the
 * scene: it packs an object name, a translation matrix and any meshes into a ScenePack::GeomObject
 * message, constructs a GeomObject from it, registers the object and computes its world transform.
 * AddGround, AddSquares, AddWall and AddBox only fill TMesh vertex and index lists and hand them
 * to AddMeshObject. LoadWoodland loads the shipped woodland scene. ExpectSameGrid checks two
 * surfaces' nets node by node.
 */
#include "GroundTestSupport.h"

#include <cstdint>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Ground/Surface.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/GTest.h"

namespace GroundTest
{
namespace
{
// Copies the vertex and index arrays byte for byte into the message, so TVertex must match the
// declared position, normal and one-UV layout.
void AddMesh(ScenePack::MeshFrame* pFrame, const TMesh& mesh)
{
    ScenePack::Mesh* pMesh = pFrame->add_mesh();
    pMesh->set_materialname(mesh.material);
    pMesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    pMesh->set_numvertices(static_cast<int32_t>(mesh.vertices.size()));
    pMesh->set_vertices(std::string(reinterpret_cast<const char*>(mesh.vertices.data()),
                                    mesh.vertices.size() * sizeof(TVertex)));
    pMesh->set_numindices(static_cast<int32_t>(mesh.indices.size()));
    pMesh->set_indices(
        std::string(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * sizeof(uint16_t)));
}

}  // namespace

GeomObject* AddMeshObject(Scene& scene, const std::string& name, const std::vector<TMesh>& meshes,
                          const D3DXVECTOR3& at)
{
    ScenePack::GeomObject data;
    data.mutable_object()->set_name(name);
    // The single matrix frame at time 0 is the object's fixed placement.
    data.mutable_object()->add_matrixframe()->set_time(0);
    ScenePack::Matrix* pMatrix = data.mutable_object()->mutable_matrixframe(0)->mutable_matrix();
    // D3DX matrices are row-major with the translation in the fourth row, so this places the
    // object at `at`.
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1};
    for (float value : values)
        pMatrix->add_values(value);
    // An empty list adds no mesh frame at all, which leaves an object without geometry.
    if (!meshes.empty())
    {
        ScenePack::MeshFrame* pFrame = data.add_meshframe();
        pFrame->set_time(0);
        for (const TMesh& mesh : meshes)
            AddMesh(pFrame, mesh);
    }
    GeomObject* pObject = new GeomObject(data, &scene);
    scene.AddObject(pObject);
    // Updating against an identity parent makes the world matrix equal the local one at `at`.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pObject->UpdateTransform(identity);
    return pObject;
}

GeomObject* AddGround(Scene& scene, const std::string& name, float x0, float y0, int cells, float side,
                      const THeight& height, const TCells& holes, const D3DXVECTOR3& at)
{
    TMesh mesh;
    for (int r = 0; r <= cells; ++r)
        for (int c = 0; c <= cells; ++c)
        {
            // Vertices are laid out row by row; node (r, c) gets index r * (cells + 1) + c.
            const float x = x0 + c * side, y = y0 + r * side;
            // Subtracting `at` cancels the object's translation, so world positions equal (x, y,
            // height). The normal stays (0, 0, 1) even on slopes, and UV spans 0 to 1 across the
            // grid.
            mesh.vertices.push_back({x - at.x, y - at.y, height(x, y) - at.z, 0, 0, 1, float(c) / cells,
                                     float(r) / cells});
        }
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c)
        {
            // A hole drops only the cell's two triangles; its corner vertices stay in the mesh.
            if (holes.count({r, c}))
                continue;
            // With cells = 2, cell (1, 0) gives a = 3, b = 4, d = 6 and e = 7, so its triangles
            // are (3, 4, 7) and (3, 7, 6). All indices must fit in 16 bits, so (cells + 1)² may be
            // at most 65536.
            const uint16_t a = static_cast<uint16_t>(r * (cells + 1) + c), b = a + 1,
                           d = static_cast<uint16_t>(a + cells + 1), e = d + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, e, a, e, d});
        }
    return AddMeshObject(scene, name, {mesh}, at);
}

GeomObject* AddSquares(Scene& scene, const std::string& name, int meshCount, float z)
{
    TMesh square;
    square.vertices = {{0, 0, z, 0, 0, 1, 0, 0}, {2, 0, z, 0, 0, 1, 1, 0}, {0, 2, z, 0, 0, 1, 0, 1},
                       {2, 2, z, 0, 0, 1, 1, 1}};
    square.indices = {0, 1, 3, 0, 3, 2};
    // Each copy is a separate mesh in the same frame.
    return AddMeshObject(scene, name, std::vector<TMesh>(static_cast<size_t>(meshCount), square), D3DXVECTOR3(0, 0, 0));
}

GeomObject* AddWall(Scene& scene, const std::string& name)
{
    TMesh wall;
    wall.vertices = {{0, 0, 0, 0, 1, 0, 0, 0}, {2, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 2, 0, 1, 0, 0, 1},
                     {2, 0, 2, 0, 1, 0, 1, 1}};
    wall.indices = {0, 1, 3, 0, 3, 2};
    return AddMeshObject(scene, name, {wall}, D3DXVECTOR3(0, 0, 0));
}

GeomObject* AddBox(Scene& scene, const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    TMesh box;
    // Bits 0, 1 and 2 of i pick hi or lo for x, y and z; vertex 7, for example, is hi on every
    // axis.
    for (int i = 0; i < 8; ++i)
        box.vertices.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 0, 0, 1, 0, 0});
    // Six faces of two triangles each; the first face (0, 1, 3, 2) is the bottom at lo.z.
    box.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return AddMeshObject(scene, name, {box}, D3DXVECTOR3(0, 0, 0));
}

std::unique_ptr<Scene> LoadWoodland()
{
    std::unique_ptr<Scene> pScene(new Scene(nullptr));
    // The file is parsed before it is loaded.
    pScene->ParseSceneFile("tarnholm.SSS");
    pScene->Load("tarnholm.SSS", nullptr);
    // Updating the root brings every object's transform up to date before the scene is used.
    pScene->GetRoot()->Update();
    return pScene;
}

void ExpectSameGrid(const Surface& expected, const Surface& actual)
{
    const RegularNet& a = expected.GetNet();
    const RegularNet& b = actual.GetNet();
    EXPECT_EQ(a.GetOriginX(), b.GetOriginX());
    EXPECT_EQ(a.GetOriginY(), b.GetOriginY());
    EXPECT_EQ(a.GetCellX(), b.GetCellX());
    EXPECT_EQ(a.GetCellY(), b.GetCellY());
    EXPECT_EQ(a.GetMinHeight(), b.GetMinHeight());
    EXPECT_EQ(a.GetMaxHeight(), b.GetMaxHeight());
    // ASSERT stops the test before indexing nodes past the shorter list.
    ASSERT_EQ(a.GetNodeCount(), b.GetNodeCount());
    for (uint32_t i = 0; i < a.GetNodeCount(); ++i)
    {
        const NetNode* p = a.GetListNode(i);
        const NetNode* q = b.GetListNode(i);
        EXPECT_EQ(p->GetPosition(), q->GetPosition()) << "node " << i;
        // Only the actual grid's node values are checked, and they must be zero.
        EXPECT_EQ(q->m_fValue, 0.0f);
        ASSERT_EQ(p->m_Links.size(), q->m_Links.size()) << "node " << i;
        for (size_t k = 0; k < p->m_Links.size(); ++k)
        {
            EXPECT_EQ(p->m_Links[k].m_fCost, q->m_Links[k].m_fCost);
            // The targets belong to different nets, so they are compared by position, not by
            // pointer.
            EXPECT_EQ(p->m_Links[k].m_pTarget->GetPosition(), q->m_Links[k].m_pTarget->GetPosition());
        }
    }
}

float TiltedPlane(float x, float y)
{
    // For example, (2, 4) gives 1 + 1 + 3 = 5.
    return 0.5f * x + 0.25f * y + 3.0f;
}
}  // namespace GroundTest
