// The octree and the occluders deciding what a scene of boxes draws on the
// device: pictures read back and draw calls counted.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/OccluderManager.h"
#include "Engine/OctreeManager.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "SceneBoxesTestSupport.h"
#include "TestSupport/TestFiles.h"

using SceneBoxes::AddBox;
using SceneBoxes::AddQuad;
using SceneBoxes::Aim;

namespace
{
// The program's overlay font, put in the working folder, where an overlay
// reads it when it is made.
void WriteOverlayFont()
{
    // Each step yields null once an earlier one has failed, so a missing resource ends at the
    // assertion below rather than in a crash.
    HRSRC hInfo = FindResourceA(nullptr, "SMALLFONT.FNT", RT_RCDATA);
    HGLOBAL hData = hInfo ? LoadResource(nullptr, hInfo) : nullptr;
    const char* pBytes = hData ? static_cast<const char*>(LockResource(hData)) : nullptr;
    ASSERT_NE(pBytes, nullptr);
    // The resource's size bounds the copy, not a terminator, so every byte is written as it is,
    // zeros included.
    ASSERT_TRUE(TestFiles::WriteFile("SmallFont.fnt", std::string(pBytes, SizeofResource(nullptr, hInfo))));
}

// CountBoxPixels and the centre-pixel check mask both colours to their low 24 bits, so read-back
// pixels are compared without their alpha byte.
const D3DCOLOR Background = 0xFF203040;
const D3DCOLOR BoxColour = 0xFFE0A020;

// Each test gets a fresh Scene on the counting device m_pDevice, with m_Camera as its active
// camera. Clearing and reading back go through m_pRealDevice.
class CullingDeviceTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_pScene.reset(new Scene(m_pDevice));
        m_pScene->SetActiveCamera(&m_Camera);
    }
    void TearDown() override
    {
        // The scene goes before the base class tears the device down, so the scene lets go of the
        // device first.
        m_pScene.reset();
        CGraphicsTest::TearDown();
    }

    // One frame of the scene in one flat colour; the draws it made.
    unsigned Draw(CD3DTestDevice::TPixels* pPixels)
    {
        // With lighting off and colour and alpha both taken from the texture factor, every box
        // pixel is exactly BoxColour, whatever its face or normal. Culling off draws faces of
        // either winding.
        m_pCache->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_pCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_pCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_pCache->SetRenderState(D3DRS_TEXTUREFACTOR, BoxColour);
        m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        m_pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        m_pRealDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0);
        // Counts are reset after the clear, so only draw calls made during Update are counted.
        m_pDevice->ResetCounts();
        m_pRealDevice->BeginScene();
        m_pScene->Update();
        m_pRealDevice->EndScene();
        // Read before the read-back, so the read-back adds nothing to the count.
        const unsigned draws = m_pDevice->GetCount(ED3DCall::DrawIndexedPrimitive);
        EXPECT_TRUE(CD3DTestDevice::ReadRenderTarget(m_pRealDevice, pPixels));
        return draws;
    }

    static int CountBoxPixels(const CD3DTestDevice::TPixels& pixels)
    {
        int n = 0;
        // Only exact matches count. A blended edge pixel is not a box pixel.
        for (uint32_t p : pixels.data)
            n += p == (BoxColour & 0x00FFFFFF) ? 1 : 0;
        return n;
    }

    std::unique_ptr<Scene> m_pScene;
    Camera m_Camera{"Viewer"};
};
}  // namespace

TEST_F(CullingDeviceTest, TheOctreeDrawsTheSamePicturesWithFewerDraws)
{
    // 500 boxes of several heights on a 25 x 20 grid.
    for (int i = 0; i < 500; ++i)
    {
        // Row-major over 25 columns, 40 apart. For i = 26: column 1 and row 1 give x = -440 and y
        // = -340, and h = 5 + 182 % 30 = 7. Heights run from 5 to 34, and each box is 16 wide.
        const float x = -480.0f + 40.0f * (i % 25);
        const float y = -380.0f + 40.0f * (i / 25);
        const float h = 5.0f + static_cast<float>((i * 7) % 30);
        AddBox(*m_pScene, "Box" + std::to_string(1000 + i), D3DXVECTOR3(x - 8, y - 8, 0), D3DXVECTOR3(x + 8, y + 8, h));
    }
    COctreeManager& octree = *m_pScene->GetOctree();
    octree.Build(COctreeManager::Octree, 4);
    // Every box must land in the octree as a static object before culling can be compared against
    // all 500.
    ASSERT_EQ(octree.GetStaticObjects().size(), 500u);
    // The boxes' own frustum tests off: the octree alone decides.
    octree.SetMeshFrustumTests(false);

    const struct
    {
        D3DXVECTOR3 eye, target;
    } views[] = {
        {D3DXVECTOR3(0, -300, 40), D3DXVECTOR3(0, 0, 0)},
        {D3DXVECTOR3(300, 250, 60), D3DXVECTOR3(480, 380, 0)},
        {D3DXVECTOR3(-100, 50, 150), D3DXVECTOR3(-100, 51, 0)},
    };
    for (const auto& view : views)
    {
        Aim(m_Camera, view.eye, view.target);
        // The same view is drawn twice. With the octree off and the mesh tests off, nothing culls,
        // so all 500 boxes are drawn.
        octree.SetEnabled(false);
        CD3DTestDevice::TPixels without, with;
        const unsigned drawsWithout = Draw(&without);
        octree.SetEnabled(true);
        const unsigned drawsWith = Draw(&with);
        EXPECT_EQ(drawsWithout, 500u);
        EXPECT_LT(drawsWith, drawsWithout);
        EXPECT_GT(drawsWith, 0u);
        EXPECT_GT(CountBoxPixels(with), 1000) << "the view holds boxes";
        // The pictures must match exactly, so the octree may drop only boxes that add no pixels to
        // the view.
        EXPECT_TRUE(with.data == without.data) << "the same picture";
        // Each box is either drawn once or counted as culled, never both.
        EXPECT_EQ(static_cast<unsigned>(octree.GetCulledCount()), 500u - drawsWith);
    }
}

TEST_F(CullingDeviceTest, BoxesBehindAnOccluderAreNotDrawn)
{
    // The eye 20 before the plane y = 0, looking along +y.
    Aim(m_Camera, D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0));
    // Each quad stands in its own plane y = d, facing the eye at y = -20. For example, {-5, -5, 5,
    // 5, -30} puts a 10 x 10 quad 10 behind the eye, where it can hide nothing.
    const struct
    {
        const char* name;
        std::vector<std::vector<float>> quads;  // x0, z0, x1, z1 standing in y (y = 0 unless a fifth value)
        D3DXVECTOR3 min, max;
        bool drawn;
    } cases[] = {
        {"behind the quad", {{-5, -5, 5, 5}}, D3DXVECTOR3(-1, 5, -1), D3DXVECTOR3(1, 7, 1), false},
        {"one corner peeking out above", {{-5, -5, 5, 5}}, D3DXVECTOR3(-1, 5, 4), D3DXVECTOR3(1, 7, 8), true},
        {"in front of the quad", {{-5, -5, 5, 5}}, D3DXVECTOR3(-1, -7, -1), D3DXVECTOR3(1, -5, 1), true},
        {"two quads covering it together", {{-5, -5, 0, 5}, {0, -5, 5, 5}}, D3DXVECTOR3(-1, 5, -1),
         D3DXVECTOR3(1, 7, 1), true},
        {"a quad reaching out of the view", {{-500, -500, 500, 500}}, D3DXVECTOR3(-1, 5, -1), D3DXVECTOR3(1, 7, 1),
         false},
        {"a quad behind the camera", {{-5, -5, 5, 5, -30}}, D3DXVECTOR3(-1, 5, -1), D3DXVECTOR3(1, 7, 1), true},
        {"no occluder", {}, D3DXVECTOR3(-1, 5, -1), D3DXVECTOR3(1, 7, 1), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so no occluder or box is left over from the last case.
        m_pScene.reset(new Scene(m_pDevice));
        m_pScene->SetActiveCamera(&m_Camera);
        int n = 0;
        for (const std::vector<float>& q : c.quads)
        {
            GeomObject* pQuad =
                AddQuad(*m_pScene, "Occluder" + std::to_string(n++), q[0], q[1], q[2], q[3], 0.0f);
            // (x, y, 0) stands up as (x, d, y).
            D3DXMATRIX stand, shift;
            D3DXMatrixRotationX(&stand, D3DX_PI / 2);
            // The fifth value, where given, moves the stood-up quad to y = q[4].
            D3DXMatrixTranslation(&shift, 0.0f, q.size() > 4 ? q[4] : 0.0f, 0.0f);
            // Row vectors: stand rotates first, then shift moves it along y.
            pQuad->SetMatrix(stand * shift);
        }
        AddBox(*m_pScene, "Box", c.min, c.max);
        // Adding an occluder quad turns the occluder manager on. With no quads it stays off.
        EXPECT_EQ(m_pScene->GetOccluders()->IsEnabled(), !c.quads.empty());
        CD3DTestDevice::TPixels pixels;
        const unsigned draws = Draw(&pixels);
        // One box means one draw when it is seen and none when it is occluded.
        EXPECT_EQ(draws, c.drawn ? 1u : 0u) << "the quads themselves are never drawn";
        EXPECT_EQ(CountBoxPixels(pixels) > 0, c.drawn);
        if (!c.drawn)
        {
            // The box sits on the eye's line of sight, so when it is occluded the centre pixel
            // keeps the clear colour.
            EXPECT_EQ(pixels.At(128, 128), Background & 0x00FFFFFF);
        }
    }
}

TEST_F(CullingDeviceTest, AMeshUnderAWorldThatIsNotFiniteIsNeverOccluded)
{
    Aim(m_Camera, D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0));
    GeomObject* pQuad = AddQuad(*m_pScene, "Occluder", -5, -5, 5, 5, 0.0f);
    D3DXMATRIX stand;
    D3DXMatrixRotationX(&stand, D3DX_PI / 2);
    pQuad->SetMatrix(stand);
    GeomObject* pBox = AddBox(*m_pScene, "Box", D3DXVECTOR3(-1, 5, -1), D3DXVECTOR3(1, 7, 1));
    CD3DTestDevice::TPixels pixels;
    // With an identity world the box lies behind the quad, and the draw count of zero shows it
    // occluded before IsOccluded is asked directly.
    ASSERT_EQ(Draw(&pixels), 0u);
    ASSERT_EQ(m_pScene->GetOccluders()->GetVolumes().size(), 1u);

    Mesh* pMesh = pBox->GetMesh(0);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    m_pRealDevice->SetTransform(D3DTS_WORLD, &world);
    // IsOccluded takes the mesh's placement from the device's world transform, so the tests set
    // that transform rather than the node's matrix.
    EXPECT_TRUE(pMesh->IsOccluded(m_pRealDevice));
    // _42 is the y translation. A NaN there makes every transformed point NaN.
    world._42 = std::numeric_limits<float>::quiet_NaN();
    m_pRealDevice->SetTransform(D3DTS_WORLD, &world);
    EXPECT_FALSE(pMesh->IsOccluded(m_pRealDevice)) << "a world that places it nowhere hides it behind nothing";
    // Back to identity, so the device is not left with a NaN world for teardown.
    D3DXMatrixIdentity(&world);
    m_pRealDevice->SetTransform(D3DTS_WORLD, &world);
}

TEST_F(CullingDeviceTest, TheOctreeOnTheDebugOverlay)
{
    AddBox(*m_pScene, "Low", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    AddBox(*m_pScene, "High", D3DXVECTOR3(7, 7, 0), D3DXVECTOR3(8, 8, 1));
    COctreeManager& octree = *m_pScene->GetOctree();
    // A quadtree with 1 gives the four children counted in the line data below.
    octree.Build(COctreeManager::Quadtree, 1);
    // The box frustum takes in Low only, so High, at 7..8, is the one culled.
    SceneBoxes::SetBoxFrustum(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(2, 2, 2));
    octree.UpdateVisibility();
    ASSERT_EQ(octree.GetCulledCount(), 1);

    WriteOverlayFont();
    // The overlay reads SmallFont.fnt as it is made, so the file must already be written here.
    std::unique_ptr<CDebugInfo> pOverlay(new CDebugInfo);
    // The program's own overlay, made later, must not hold a font texture
    // past the device.
    DeleteFileA("SmallFont.fnt");
    ASSERT_TRUE(pOverlay->GetFont().HasGlyphs());
    // The octree's debug drawing writes its text entries and 3D lines into the overlay, and the
    // checks below read them back.
    octree.RenderDebug(*pOverlay);
    std::vector<std::string> texts;
    for (const CachedText::TextEntry& entry : pOverlay->GetText().GetEntries())
        texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Total object count: 2", "Cctree occluded count: 1"}));
    // Twelve edges a box: the two children that hold nothing (red) and the
    // two entries (white).
    const auto& vertices = pOverlay->GetLines3D().GetVertices();
    // 96 vertices: four boxes, twelve edges each, two vertices an edge.
    ASSERT_EQ(vertices.size(), 4u * 12u * 2u);
    size_t red = 0;
    for (const auto& vertex : vertices)
        red += vertex.color == 0xFFFF0000 ? 1 : 0;
    // Half the 96 are red: the two empty children's boxes.
    EXPECT_EQ(red, 2u * 12u * 2u);
}
