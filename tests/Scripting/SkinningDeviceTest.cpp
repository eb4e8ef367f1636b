// The processor skinning on the real device: a bar on two bones drawn from
// above before and after its second bone turns by 90 degrees, read back from
// the render target; and a material whose passes read tangent frames, which
// the preparation builds.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <string>
#include <vector>

#include "../Scene/MeshEffectsTest.h"
#include "../Scene/MeshTestEffects.h"
#include "../Scene/ObjectTestSupport.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Scripting/AnimationController.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "SkinningTestSupport.h"
#include "TestSupport/D3DTestDevice.h"

using namespace SkinningTest;
using ObjectTest::Translation;

namespace
{

class SkinningDeviceTest : public CMeshEffectsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // The clock is reset so every test starts at time 0.
        ObjectTest::SetClock(0.0);
        m_pScene.reset(new Scene(m_pRealDevice));
        m_pController.reset(new AnimationController());
    }
    void TearDown() override
    {
        // The controller is released first, because its animations were created with a pointer to
        // the scene.
        m_pController.reset();
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    void Frame()
    {
        // Each frame advances the clock by 0.04 s and then updates the scene.
        GetGlobalTimer()->SetTime(static_cast<float>(GetGlobalTimer()->GetTime()) + 0.04f);
        UpdateScene(*m_pScene);
    }

    // Draws the mesh from above (x from -1 to 5, y from -3 to 3 across the
    // target) in white on black and reads it back.
    CD3DTestDevice::TPixels Draw(Mesh* pMesh, const std::string& picture)
    {
        D3DXMATRIX identity, view, projection;
        // The world matrix is the identity, so the mesh's vertices are drawn where they lie.
        D3DXMatrixIdentity(&identity);
        const D3DXVECTOR3 eye(2, 0, -10), at(2, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // A 6 by 6 view centred on x = 2 spans x from -1 to 5 and y from -3 to 3.
        D3DXMatrixOrthoLH(&projection, 6.0f, 6.0f, 0.1f, 100.0f);
        m_pCache->SetTransform(D3DTS_WORLD, &identity);
        m_pCache->SetTransform(D3DTS_VIEW, &view);
        m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
        m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // Colour comes from the vertex diffuse, so covered pixels read white.
        m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_pRealDevice->BeginScene();
        pMesh->Render(m_pDevice);
        m_pRealDevice->EndScene();
        CD3DTestDevice::TPixels pixels;
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, &pixels));
        CD3DTestDevice::SaveRenderTarget(m_pRealDevice, picture);
        return pixels;
    }
    // Whether the point of the plane z = 0 was drawn.
    static bool Covered(const CD3DTestDevice::TPixels& pixels, float x, float y)
    {
        // For example, on a 256 by 256 target, (1, 0) maps to column 85 and row 128.
        const UINT px = static_cast<UINT>((x + 1.0f) / 6.0f * pixels.width);
        const UINT py = static_cast<UINT>((3.0f - y) / 6.0f * pixels.height);
        return (pixels.At(px, py) & 0x00FFFFFF) == 0x00FFFFFF;
    }

    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<AnimationController> m_pController;
};

TEST_F(SkinningDeviceTest, ABarOnTwoBonesReadsBackBent)
{
    // From x = 0 to 4, half a unit wide; the first bone holds x <= 2.
    std::vector<TVertex> vertices;
    std::vector<uint16_t> indices;
    for (int i = 0; i <= 4; ++i)
    {
        // Columns x = 0, 1 and 2 follow bone 0, and x = 3 and 4 follow bone 1, so the segment from
        // 2 to 3 stretches when the second bone turns.
        vertices.push_back(OnBone(float(i), -0.25f, 0.0f, i <= 2 ? 0 : 1));
        vertices.push_back(OnBone(float(i), 0.25f, 0.0f, i <= 2 ? 0 : 1));
        if (i > 0)
        {
            // Segment i joins columns i-1 and i, which are vertices 2i-2 to 2i+1, as two
            // triangles. Four segments give 24 indices.
            const uint16_t a = static_cast<uint16_t>(2 * i - 2);
            indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 2), uint16_t(a + 1),
                                           uint16_t(a + 3)});
        }
    }
    Object* pFirst = AddBone(*m_pScene, "Bar_Bone01", Translation(0, 0, 0));
    Object* pSecond = AddBone(*m_pScene, "Bar_Bone02", Translation(2, 0, 0));
    // The second bone sits at x = 2 as a child of the first, so it turns about that joint.
    pFirst->AddChild(pSecond);
    GeomObject* pBar = AddSkinnedObject(
        *m_pScene, "Bar", {MakeSkinnedMesh(vertices, indices, {{"Bar_Bone01", 0}, {"Bar_Bone02", 1}})});
    // The scene is updated before the animation is added, so the bones' world matrices already
    // exist.
    UpdateScene(*m_pScene);
    m_pController->AddSkeletalAnimation("bend", 0, 30, m_pScene.get(), "Bar_Bone01", "Bar");
    // Adding the animation attaches exactly one modifier to the bar.
    ASSERT_EQ(1, pBar->GetModifierCount());

    Frame();
    const CD3DTestDevice::TPixels straight = Draw(pBar->GetMesh(0), "bar-straight.png");
    EXPECT_TRUE(Covered(straight, 1.0f, 0.0f));
    EXPECT_TRUE(Covered(straight, 3.5f, 0.0f));
    // The straight bar is a horizontal strip through y = 0, so the point (2, 1.8) is empty.
    EXPECT_FALSE(Covered(straight, 2.0f, 1.8f));

    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DXToRadian(90.0f));
    // With row vectors, the rotation applies before the translation, so the bar turns about (2,
    // 0). The vertex (4, 0.25) becomes (1.75, 2), which puts the outer half of the bar on x ≈ 2
    // from y 0 up to 2.
    pSecond->SetMatrix(turn * Translation(2, 0, 0));
    Frame();
    const CD3DTestDevice::TPixels bent = Draw(pBar->GetMesh(0), "bar-bent.png");
    EXPECT_TRUE(Covered(bent, 1.0f, 0.0f));
    EXPECT_FALSE(Covered(bent, 3.5f, 0.0f));
    EXPECT_TRUE(Covered(bent, 2.0f, 1.8f));
    // A positive turn about z takes +x to +y, so nothing is drawn below the joint.
    EXPECT_FALSE(Covered(bent, 2.0f, -1.8f));
}

TEST_F(SkinningDeviceTest, PassesThatReadTangentFramesGetThemAtPreparation)
{
    auto pMaterial = std::make_shared<Material>("Skin");
    m_pScene->AddMaterial("Skin", pMaterial);
    // The material's need for tangents is checked further down.
    MeshTestEffects::Choose(*pMaterial, 2, true);
    AddBone(*m_pScene, "Root", Translation(0, 0, 0));
    GeomObject* pObject = AddSkinnedObject(
        *m_pScene, "Tangents",
        {MakeSkinnedMesh({OnBone(0, 0, 0, 0), OnBone(1, 0, 0, 0), OnBone(0, 1, 0, 0)}, {0, 1, 2}, {{"Root", 0}})},
        nullptr, true);
    UpdateScene(*m_pScene);
    ASSERT_EQ(pMaterial.get(), pObject->GetMesh(0)->GetMaterial());
    // There is no tangent buffer before the animation, so building one is the work of the
    // animation's preparation.
    ASSERT_FALSE(pObject->GetMesh(0)->GetTangentBuffer());
    m_pController->AddSkeletalAnimation("still", 0, 30, m_pScene.get(), "Root", "Tangents");
    ASSERT_EQ(1u, m_pController->GetSkeletalEntries().size());
    // The one skeletal entry holds one skin record, matching the single mesh.
    const SkeletalAnimationModifierSSE* pModifier = m_pController->GetSkeletalEntries()[0]->modifier.get();
    ASSERT_EQ(1u, pModifier->GetSkinRecords().size());
    EXPECT_TRUE(pMaterial->NeedsTangents());
    EXPECT_TRUE(pObject->GetMesh(0)->GetTangentBuffer());
    // The record's tangent store is sized from the mesh's full vertex count.
    EXPECT_EQ(8u * pObject->GetMesh(0)->GetFullVertexCount(), pModifier->GetSkinRecords()[0].tangents.size());
}
}  // namespace
