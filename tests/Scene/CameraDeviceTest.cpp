// Camera::Apply on the real device: what reaches the device and the
// render-state cache, the published frustum, and a triangle drawn through
// the applied camera read back from the render target.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <memory>

#include "../Graphics/GraphicsTest.h"
#include "ColouredTrianglesTestSupport.h"
#include "Engine/Camera.h"
#include "Graphics/DebugInfo.h"

namespace
{
const D3DCOLOR Background = 0xFF102030;
const D3DCOLOR TriangleColour = 0xFFE04010;

class CameraDeviceTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_Camera.SetNearPlane(1.0f);
        m_Camera.SetFarPlane(100.0f);
        m_Camera.SetAspectRatio(1.0f);
    }

    // Places the camera's node and applies it.
    void Place(const D3DXMATRIX& world)
    {
        m_Camera.SetMatrix(world);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_Camera.UpdateTransform(identity);
        m_Camera.Apply(nullptr);
    }

    // Clears and draws the triangle (identity world) through the cache.
    CD3DTestDevice::TPixels Draw()
    {
        return DrawColouredTriangles(m_pRealDevice, m_pCache, m_Triangle, 1, Background);
    }

    // A triangle in the plane z = 0 around (3, 2, 0).
    const TColouredVertex m_Triangle[3] = {
        {1.0f, 0.0f, 0.0f, TriangleColour}, {5.0f, 0.0f, 0.0f, TriangleColour}, {3.0f, 6.0f, 0.0f, TriangleColour}};
    const D3DXVECTOR3 m_Centre{3.0f, 2.0f, 0.0f};
    Camera m_Camera{"Viewer"};
};
}  // namespace

TEST_F(CameraDeviceTest, ApplyHandsViewAndProjectionToTheDeviceAndPublishesTheFrustum)
{
    D3DXMATRIX turn, move, world;
    D3DXMatrixRotationYawPitchRoll(&turn, 0.3f, -0.2f, 0.1f);
    D3DXMatrixTranslation(&move, 4.0f, -3.0f, 12.0f);
    D3DXMatrixMultiply(&world, &turn, &move);
    Place(world);

    EXPECT_EQ(Camera::GetActive(), &m_Camera);
    D3DMATRIX deviceView, deviceProjection;
    ASSERT_EQ(m_pRealDevice->GetTransform(D3DTS_VIEW, &deviceView), D3D_OK);
    ASSERT_EQ(m_pRealDevice->GetTransform(D3DTS_PROJECTION, &deviceProjection), D3D_OK);
    EXPECT_EQ(D3DXMATRIX(deviceView), m_Camera.GetViewMatrix());
    EXPECT_EQ(D3DXMATRIX(*m_pCache->GetTransform(D3DTS_VIEW)), m_Camera.GetViewMatrix());
    EXPECT_EQ(D3DXMATRIX(deviceProjection), m_Camera.GetProjectionMatrix());
    EXPECT_EQ(D3DXMATRIX(*m_pCache->GetTransform(D3DTS_PROJECTION)), m_Camera.GetProjectionMatrix());
    // The view went to the device directly, the projection through the cache.
    EXPECT_EQ(m_pDevice->GetCount(ED3DCall::SetTransform), 2u);
    // The view is the inverse of the placed node with its Z axis turned
    // round: world x view turns the Z axis round and nothing else.
    D3DXMATRIX product, flip;
    D3DXMatrixMultiply(&product, &world, &m_Camera.GetViewMatrix());
    D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], flip[i], 1e-5f) << i;

    const D3DXPLANE* planes = m_Camera.GetFrustumPlanes();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(CurrentFrustumPlanes[i], planes[i]) << "plane " << i;

    // A second camera applied takes both over; the first keeps its own planes.
    Camera other("Other");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    other.UpdateTransform(identity);
    other.Apply(nullptr);
    EXPECT_EQ(Camera::GetActive(), &other);
    EXPECT_EQ(CurrentFrustumPlanes[4], other.GetFrustumPlanes()[4]);
    EXPECT_FALSE(CurrentFrustumPlanes[4] == planes[4]);
}

TEST_F(CameraDeviceTest, ATriangleInFrontOfTheCameraIsDrawnWhereItProjects)
{
    // Ten units above the triangle's plane, looking down (along -Z).
    D3DXMATRIX above;
    D3DXMatrixTranslation(&above, 2.0f, 1.0f, 10.0f);
    Place(above);
    CD3DTestDevice::TPixels pixels = Draw();
    std::unique_ptr<CDebugInfo> pOverlay(new CDebugInfo);
    const D3DXVECTOR3 screen = pOverlay->ProjectToScreen(m_Centre);
    pOverlay.reset();
    EXPECT_GT(screen.z, 0.0f) << "in front";
    ASSERT_GE(screen.x, 0.0f);
    ASSERT_GE(screen.y, 0.0f);
    ASSERT_LT(screen.x, static_cast<float>(pixels.width));
    ASSERT_LT(screen.y, static_cast<float>(pixels.height));
    const UINT x = static_cast<UINT>(screen.x), y = static_cast<UINT>(screen.y);
    EXPECT_EQ(pixels.At(x, y), TriangleColour & 0x00FFFFFF) << "at " << x << ", " << y;
    // Off the triangle: the background.
    EXPECT_EQ(pixels.At(2, 2), Background & 0x00FFFFFF);
    EXPECT_TRUE(PointInFrustum(CurrentFrustumPlanes, m_Centre));

    // Turned round (looking along +Z, away from the triangle): nothing.
    D3DXMATRIX turned, away;
    D3DXMatrixRotationX(&turned, D3DX_PI);
    D3DXMatrixMultiply(&away, &turned, &above);
    Place(away);
    pixels = Draw();
    EXPECT_EQ(pixels.At(x, y), Background & 0x00FFFFFF);
    EXPECT_FALSE(PointInFrustum(CurrentFrustumPlanes, m_Centre));
    EXPECT_FALSE(IsCubeInFrustum(&m_Camera, m_Centre, 1.0f));
}
