// The noise and flutter modifiers on a box's vertices, driven by a timer
// with a fixed step.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/BufferManager.h"
#include "Scene/VertexModifiers.h"
#include "SceneBoxesTestSupport.h"
#include "TestSupport/GTest.h"

namespace
{
// Reads the first three floats of each vertex in mesh 0's managed buffer as positions; the count
// is buffer size over stride, e.g. 768 bytes at stride 32 gives 24.
std::vector<D3DXVECTOR3> Positions(GeomObject* pObject)
{
    Mesh* pMesh = pObject->GetMesh(0);
    const uint8_t* pVertices = pMesh->GetManagedVertexBuffer()->Lock(false);
    std::vector<D3DXVECTOR3> positions(pMesh->GetManagedVertexBuffer()->GetSize() / pMesh->GetStride());
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&positions[i], pVertices + i * pMesh->GetStride(), sizeof(D3DXVECTOR3));
    return positions;
}

class VertexModifiersTest : public testing::Test
{
protected:
    // Every test gets a fresh scene with a box from (-2, -1, 0) to (2, 1, 3), and its rest
    // positions are taken before any modifier touches it.
    void SetUp() override
    {
        m_pScene.reset(new Scene(nullptr));
        m_pBox = SceneBoxes::AddBox(*m_pScene, "Box", D3DXVECTOR3(-2, -1, 0), D3DXVECTOR3(2, 1, 3));
        m_Rest = Positions(m_pBox);
    }
    // The scene is released in TearDown, while the fixture's clock still exists.
    void TearDown() override { m_pScene.reset(); }

    // The modifiers read time from this clock; each Update advances it.
    CGlobalDebugTimer m_Clock;
    std::unique_ptr<Scene> m_pScene;
    GeomObject* m_pBox = nullptr;
    std::vector<D3DXVECTOR3> m_Rest;
};
}  // namespace

TEST_F(VertexModifiersTest, NoiseStaysWithinTheStrengthAndRestsAtZero)
{
    MaxNoiseModifier noise(&m_Clock);
    EXPECT_EQ(noise.GetTypeName(), "Undefined");
    noise.SetStrength(0.5f, 1.0f, 2.0f);
    noise.SetScale(0.7f);
    // Each axis has its own bound, and 1.0001 allows for float rounding.
    const float strength[3] = {0.5f, 1.0f, 2.0f};
    float largest[3] = {0.0f, 0.0f, 0.0f};
    for (int frame = 0; frame < 200; ++frame)
    {
        m_Clock.Update();
        noise.Apply(m_pBox);
        const std::vector<D3DXVECTOR3> now = Positions(m_pBox);
        for (size_t i = 0; i < now.size(); ++i)
        {
            const float d[3] = {now[i].x - m_Rest[i].x, now[i].y - m_Rest[i].y, now[i].z - m_Rest[i].z};
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_LE(std::fabs(d[a]), strength[a] * 1.0001f) << "vertex " << i << " axis " << a;
                largest[a] = std::fmax(largest[a], std::fabs(d[a]));
            }
        }
    }
    for (int a = 0; a < 3; ++a)
        EXPECT_GT(largest[a], strength[a] * 0.1f) << "axis " << a << " moved";
    // After the noise has been applied, mesh 0's vertex buffer has dynamic usage.
    EXPECT_TRUE(m_pBox->GetMesh(0)->GetManagedVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC);

    // No time passed: the vertices stay where they are.
    const std::vector<D3DXVECTOR3> before = Positions(m_pBox);
    // Apply with no Update in between leaves the vertices as they are, even with the strength now
    // 0.
    noise.SetStrength(0.0f, 0.0f, 0.0f);
    noise.Apply(m_pBox);
    EXPECT_TRUE(Positions(m_pBox) == before);
    // Strength 0: back at rest.
    m_Clock.Update();
    noise.Apply(m_pBox);
    EXPECT_TRUE(Positions(m_pBox) == m_Rest);

    // Re-weighting keeps the rest positions it took first.
    noise.SetStrength(1.0f, 1.0f, 1.0f);
    m_Clock.Update();
    noise.Apply(m_pBox);
    noise.SetWeightByDistance(true);
    noise.SetStrength(0.0f, 0.0f, 0.0f);
    m_Clock.Update();
    noise.Apply(m_pBox);
    EXPECT_TRUE(Positions(m_pBox) == m_Rest);
}

TEST_F(VertexModifiersTest, NoiseFadesWithTheCameraAndLeavesOtherObjectsAlone)
{
    MaxNoiseModifier noise(&m_Clock);
    noise.SetStrength(1.0f, 1.0f, 1.0f);
    // Full noise up to distance 10 from the camera and none beyond 50.
    noise.SetCameraFade(true, 10.0f, 50.0f);
    Object plain("Plain");
    noise.Apply(&plain);  // not geometry: nothing

    // The global camera is saved here and restored at the end; with no camera the box stays at
    // rest.
    Camera* pBefore = g_pCurrentCamera;
    g_pCurrentCamera = nullptr;
    m_Clock.Update();
    noise.Apply(m_pBox);
    EXPECT_TRUE(Positions(m_pBox) == m_Rest) << "no camera, no motion";

    Camera camera("Far");
    // The camera is 80 from the box's centre, beyond the fade distance of 50.
    SceneBoxes::Aim(camera, D3DXVECTOR3(0, -80, 0), D3DXVECTOR3(0, 0, 0));
    g_pCurrentCamera = &camera;
    m_Clock.Update();
    noise.Apply(m_pBox);
    EXPECT_TRUE(Positions(m_pBox) == m_Rest) << "beyond the fade";

    // At distance 40 the weight is (50 - 40) / (50 - 10) = 0.25 of strength 1.
    SceneBoxes::Aim(camera, D3DXVECTOR3(0, -40, 0), D3DXVECTOR3(0, 0, 0));
    float largest = 0.0f;
    for (int frame = 0; frame < 100; ++frame)
    {
        m_Clock.Update();
        noise.Apply(m_pBox);
        const std::vector<D3DXVECTOR3> now = Positions(m_pBox);
        for (size_t i = 0; i < now.size(); ++i)
        {
            const D3DXVECTOR3 d = now[i] - m_Rest[i];
            largest = std::fmax(largest, std::fmax(std::fabs(d.x), std::fmax(std::fabs(d.y), std::fabs(d.z))));
        }
    }
    EXPECT_GT(largest, 0.0f);
    EXPECT_LE(largest, 0.25f * 1.0001f) << "a quarter of the strength at 40 between 10 and 50";
    g_pCurrentCamera = pBefore;
}

TEST_F(VertexModifiersTest, TheFlutterStaysWithinItsAmplitude)
{
    // Up to 0.3 units at 0.001 to 0.002 units a millisecond, x and z only.
    VertexFlutter flutter(0.1f, 0.3f, 0.001f, 0.002f, true, false, true, &m_Clock);
    // The first Apply happens before any time has passed.
    flutter.Apply(m_pBox);
    float largest = 0.0f;
    for (int frame = 0; frame < 500; ++frame)
    {
        m_Clock.Update();
        flutter.Apply(m_pBox);
        const std::vector<D3DXVECTOR3> now = Positions(m_pBox);
        for (size_t i = 0; i < now.size(); ++i)
        {
            EXPECT_LE(std::fabs(now[i].x - m_Rest[i].x), 0.3f * 1.0001f);
            EXPECT_LE(std::fabs(now[i].z - m_Rest[i].z), 0.3f * 1.0001f);
            // Exact equality is required: the disabled y axis is never written with a changed
            // value.
            EXPECT_EQ(now[i].y, m_Rest[i].y) << "the y axis is not enabled";
            largest = std::fmax(largest, std::fabs(now[i].x - m_Rest[i].x));
        }
    }
    // Over 500 frames at least one vertex moved more than 0.05 along x.
    EXPECT_GT(largest, 0.05f) << "the vertices fluttered";
}
