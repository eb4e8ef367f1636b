// The effect library's bump effects on a scene's mesh: a mesh drawn with one
// builds its tangent frames. (The woodland itself is drawn through the
// program's own path in the product's tests.)
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../Graphics/GraphicsTest.h"
#include "Effects/NormalizationCubeMap.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Scene/Scene.pb.h"

namespace
{
class WoodlandSceneTest : public CGraphicsTest
{
protected:
    // The library's shaders and the cube map go before the device.
    static void TearDownTestSuite()
    {
        EffectManager::DestroyInstance();
        ReleaseNormalizationCubeMap();
    }
    void TearDown() override
    {
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    std::unique_ptr<Scene> m_pScene;
};

// The library's bump effects declare the tangent frame in their vertex
// declarations: a mesh drawn with one builds its tangent frames.
TEST_F(WoodlandSceneTest, ALibraryBumpEffectMakesAMeshBuildItsTangentFrames)
{
    m_pScene.reset(new Scene(m_pRealDevice));
    auto pMaterial = std::make_shared<Material>("Bumpy");
    MaterialEffect& effect = pMaterial->GetMaterialEffect();
    effect.SetSlotPresent(MaterialEffect::SLOT_DIFFUSE, true);
    effect.SetSlotPresent(MaterialEffect::SLOT_BUMP, true);
    pMaterial->MarkDirty();
    m_pScene->AddMaterial("Bumpy", pMaterial);
    ASSERT_TRUE(pMaterial->GetTechnique());
    EXPECT_EQ("BasicDiffuseBump", pMaterial->GetMaterialEffect().GetEffect().GetName());
    EXPECT_TRUE(pMaterial->NeedsTangents());

    // A square of side 2 facing +z: position, normal, one texture set.
    const float vertices[4][8] = {
        {-1, -1, 0, 0, 0, 1, 0, 1}, {-1, 1, 0, 0, 0, 1, 0, 0}, {1, -1, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 0, 1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ScenePack::Mesh pack;
    pack.set_materialname("Bumpy");
    pack.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    pack.set_numvertices(4);
    pack.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    pack.set_numindices(6);
    pack.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    GeomObject owner("Slab");
    {
        boost::intrusive_ptr<Mesh> pMesh = Mesh::FromScenePack(pack, m_pScene.get(), &owner, 0, false);
        ASSERT_TRUE(pMesh);
        ASSERT_EQ(pMaterial.get(), pMesh->GetMaterial());
        EXPECT_FALSE(pMesh->GetTangentBuffer());
        m_pRealDevice->BeginScene();
        pMesh->Render(m_pDevice);
        m_pRealDevice->EndScene();
        EXPECT_TRUE(pMesh->GetTangentBuffer());
    }
    m_pScene.reset();
}
}  // namespace
