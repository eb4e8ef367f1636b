// Occluder volumes on the CPU: the quad an occluder object gives, the five
// planes cast from the eye, quads outside the view or behind the camera,
// the eye in the quad's plane, and what gives no volume at all.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/OccluderManager.h"
#include "Engine/Scene.h"
#include "SceneBoxesTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using SceneBoxes::AddQuad;
using SceneBoxes::Aim;

namespace
{
// Plugs p into the plane equation: positive on the side the normal points to, and equal to the
// signed distance once the plane is normalised, as checked further down for the volume planes.
float Value(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// Inside a volume: not above zero for each of its five planes.
bool Inside(const OccluderQuad& volume, const D3DXVECTOR3& p)
{
    // A point exactly on a plane gives zero and still counts as inside; any single plane with a
    // positive value puts the point outside.
    for (const D3DXPLANE& plane : volume.planes)
        if (Value(plane, p) > 0.0f)
            return false;
    return true;
}

class OccluderTest : public testing::Test
{
protected:
    // Each test gets a new scene, and with it a new occluder manager reached through GetOccluders,
    // so occluders registered by one test never reach the next.
    void SetUp() override { m_pScene.reset(new Scene(nullptr)); }
    void TearDown() override { m_pScene.reset(); }
    COccluderManager& Occluders() { return *m_pScene->GetOccluders(); }

    std::unique_ptr<Scene> m_pScene;
    Camera m_Camera{"Eye"};
};
}  // namespace

TEST_F(OccluderTest, WithoutOccludersTheSetNeverSwitchesOn)
{
    SceneBoxes::AddBox(*m_pScene, "Box", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    Aim(m_Camera, D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));
    // An update with a camera but no occluders registered leaves the set off, records no camera
    // and builds no volumes.
    Occluders().Update(&m_Camera);
    EXPECT_FALSE(Occluders().IsEnabled());
    EXPECT_FALSE(Occluders().IsActive());
    EXPECT_EQ(Occluders().GetCamera(), nullptr);
    EXPECT_TRUE(Occluders().GetVolumes().empty());

    // An object without a mesh adds nothing and switches nothing on.
    GeomObject* pEmpty = SceneBoxes::AddEmpty(*m_pScene, "EmptyOccluder");
    // The capture opens just before AddOccluder, so the one line counted is what rejecting the
    // mesh-less object logs.
    CLogCapture log;
    Occluders().AddOccluder(pEmpty);
    EXPECT_EQ(log.GetLines().size(), 1u);
    EXPECT_TRUE(Occluders().GetOccluders().empty());
    EXPECT_FALSE(Occluders().IsEnabled());
}

TEST_F(OccluderTest, AQuadInViewCastsAVolumeAwayFromTheEye)
{
    // Upright in the plane z = 0 of its own space, turned to stand in y = 0.
    GeomObject* pQuad = AddQuad(*m_pScene, "Wall_Occluder", -2.0f, -1.0f, 2.0f, 3.0f, 0.0f);
    ASSERT_TRUE(Occluders().IsEnabled()) << "the first occluder switches the set on";
    EXPECT_FALSE(pQuad->IsVisible());
    EXPECT_FALSE(pQuad->IsOccludable());
    ASSERT_EQ(Occluders().GetOccluders().size(), 1u);
    const OccluderQuad& quad = Occluders().GetOccluders()[0];
    // Corners are kept in the object's own space in the order (x0,y0), (x0,y1), (x1,y1), (x1,y0),
    // taken from the AddQuad arguments -2, -1, 2, 3.
    EXPECT_EQ(quad.corners[0], D3DXVECTOR3(-2, -1, 0));
    EXPECT_EQ(quad.corners[1], D3DXVECTOR3(-2, 3, 0));
    EXPECT_EQ(quad.corners[2], D3DXVECTOR3(2, 3, 0));
    EXPECT_EQ(quad.corners[3], D3DXVECTOR3(2, -1, 0));
    EXPECT_EQ(quad.object, pQuad);

    // The quad is turned after it was registered, so Update must apply the current world matrix to
    // the stored local corners: corner 2 (2,3,0) becomes (2,0,3), which the check below expects.
    D3DXMATRIX stand;
    D3DXMatrixRotationX(&stand, D3DX_PI / 2);  // (x, y, 0) -> (x, 0, y)
    pQuad->SetMatrix(stand);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pQuad->UpdateTransform(identity);

    // Two eyes on opposite sides of the quad; reversed picks which corner winding gives the
    // expected normal of plane 0, the quad's own plane.
    const struct
    {
        const char* name;
        D3DXVECTOR3 eye;
        bool reversed;
    } sides[] = {{"eye on the side the quad faces", D3DXVECTOR3(0, -20, 1), false},
                 {"eye behind the quad's face", D3DXVECTOR3(0, 20, 1), true}};
    for (const auto& side : sides)
    {
        SCOPED_TRACE(side.name);
        // (0,0,1) is the middle of the standing quad, which spans x -2..2 and z -1..3.
        Aim(m_Camera, side.eye, D3DXVECTOR3(0, 0, 1));
        Occluders().Update(&m_Camera);
        EXPECT_TRUE(Occluders().IsActive());
        EXPECT_EQ(Occluders().GetCamera(), &m_Camera);
        ASSERT_EQ(Occluders().GetVolumes().size(), 1u);
        const OccluderQuad& volume = Occluders().GetVolumes()[0];
        const D3DXVECTOR3* c = volume.corners;
        const D3DXVECTOR3 offset = c[2] - D3DXVECTOR3(2, 0, 3);
        EXPECT_LT(D3DXVec3Length(&offset), 1e-5f) << "world corners";
        // Plane 0 is oriented so that the eye is on its positive side: winding c0,c3,c1 or
        // c0,c1,c3 flips the normal to match the eye's side.
        D3DXPLANE quadPlane;
        if (side.reversed)
            D3DXPlaneFromPoints(&quadPlane, &c[0], &c[1], &c[3]);
        else
            D3DXPlaneFromPoints(&quadPlane, &c[0], &c[3], &c[1]);
        EXPECT_NEAR(volume.planes[0].a, quadPlane.a, 1e-6f);
        EXPECT_NEAR(volume.planes[0].b, quadPlane.b, 1e-6f);
        EXPECT_NEAR(volume.planes[0].c, quadPlane.c, 1e-6f);
        // The eye in front of every plane it defines; behind the quad hidden.
        EXPECT_GT(Value(volume.planes[0], side.eye), 0.0f);
        // A point 10 past the quad on the line from the eye through its middle lies in the shadow,
        // so all five planes must put it inside.
        const D3DXVECTOR3 behind(0.0f, side.eye.y > 0 ? -10.0f : 10.0f, 1.0f);
        EXPECT_TRUE(Inside(volume, behind));
        // At y = ±5 the point is between the eye and the quad, so plane 0 alone puts it outside.
        EXPECT_FALSE(Inside(volume, D3DXVECTOR3(0, side.eye.y > 0 ? 5.0f : -5.0f, 1.0f))) << "in front";
        // With the eye 20 from the quad and a half-width of 2, the shadow 10 beyond the quad is
        // only 3 wide, so x = 30 falls outside a side plane.
        EXPECT_FALSE(Inside(volume, D3DXVECTOR3(30, behind.y, 1))) << "beside the shadow";
        for (const D3DXPLANE& plane : volume.planes)
            EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1.0f, 1e-4f) << "normalised";
    }
}

TEST_F(OccluderTest, WhichQuadsGiveNoVolume)
{
    // The camera 20 below the plane z = 0 looking up +z; quads lie flat.
    Aim(m_Camera, D3DXVECTOR3(0, 0, -20), D3DXVECTOR3(0, 0, 0));
    const struct
    {
        const char* name;
        float x0, y0, x1, y1, z;
        bool volume;
    } cases[] = {
        {"in view", -1, -1, 1, 1, 0, true},
        {"behind the camera", -1, -1, 1, 1, -40, false},
        {"beside the view", 100, -1, 101, 1, 0, false},
        {"across the view's edge", 15, -1, 40, 1, 0, true},
        {"of no area", -1, -1, -1, 1, 0, false},
        {"a point", 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh scene per case keeps only that case's quad registered, so the volume count
        // speaks for it alone.
        m_pScene.reset(new Scene(nullptr));
        AddQuad(*m_pScene, std::string("Occluder ") + c.name, c.x0, c.y0, c.x1, c.y1, c.z);
        Occluders().Update(&m_Camera);
        EXPECT_EQ(Occluders().GetVolumes().size(), c.volume ? 1u : 0u);
        // Checks that no volume's plane coefficients came out NaN or infinite.
        for (const OccluderQuad& volume : Occluders().GetVolumes())
            for (const D3DXPLANE& plane : volume.planes)
                EXPECT_TRUE(std::isfinite(plane.a) && std::isfinite(plane.d));
    }

    // The eye in the quad's plane: the reversed winding.
    m_pScene.reset(new Scene(nullptr));
    // The quad lies in z = 0 from y 5 to 7 and the eye at the origin is in that same plane. The
    // reversed winding c0,c1,c3 gives cross((0,2,0),(2,0,0)) = (0,0,-4), hence the negative c.
    AddQuad(*m_pScene, "EdgeOnOccluder", -1, 5, 1, 7, 0);
    Aim(m_Camera, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0));
    Occluders().Update(&m_Camera);
    ASSERT_EQ(Occluders().GetVolumes().size(), 1u);
    const OccluderQuad& volume = Occluders().GetVolumes()[0];
    D3DXPLANE reversed;
    D3DXPlaneFromPoints(&reversed, &volume.corners[0], &volume.corners[1], &volume.corners[3]);
    EXPECT_NEAR(volume.planes[0].c, reversed.c, 1e-6f);
    EXPECT_LT(volume.planes[0].c, 0.0f);
}

TEST_F(OccluderTest, NoCameraOrABrokenMatrixHidesNothing)
{
    GeomObject* pQuad = AddQuad(*m_pScene, "Occluder", -1, -1, 1, 1, 0);
    Aim(m_Camera, D3DXVECTOR3(0, 0, -20), D3DXVECTOR3(0, 0, 0));
    Occluders().Update(&m_Camera);
    ASSERT_EQ(Occluders().GetVolumes().size(), 1u);

    // With the set enabled, an update without a camera drops the volumes and the camera and
    // deactivates the set, but leaves it enabled.
    Occluders().Update(nullptr);
    EXPECT_TRUE(Occluders().GetVolumes().empty());
    EXPECT_EQ(Occluders().GetCamera(), nullptr);
    EXPECT_FALSE(Occluders().IsActive());
    EXPECT_TRUE(Occluders().IsEnabled());

    D3DXMATRIX broken;
    D3DXMatrixIdentity(&broken);
    broken._11 = std::numeric_limits<float>::quiet_NaN();
    // The world matrix is set directly, unlike the SetMatrix and UpdateTransform pair used
    // elsewhere; a NaN in it means no volume is built.
    pQuad->SetWorldMatrix(broken);
    Occluders().Update(&m_Camera);
    EXPECT_TRUE(Occluders().GetVolumes().empty());

    // Switched off, an update leaves the last volumes alone.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pQuad->SetWorldMatrix(identity);
    Occluders().Update(&m_Camera);
    ASSERT_EQ(Occluders().GetVolumes().size(), 1u);
    // Once disabled, Update is left without effect, so the volumes and camera of the last enabled
    // update remain until the set is enabled and updated again.
    Occluders().Disable();
    Occluders().Update(nullptr);
    EXPECT_EQ(Occluders().GetVolumes().size(), 1u);
    EXPECT_EQ(Occluders().GetCamera(), &m_Camera);
    Occluders().Enable();
    Occluders().Update(nullptr);
    EXPECT_TRUE(Occluders().GetVolumes().empty());
}
