// Cameras on the CPU: the parameters read from a pack's projection matrix,
// projections that give none, the view built from the node's world matrix,
// and the frustum planes with the point and cube tests.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <string>

#include "Engine/Camera.h"
#include "Graphics/DebugInfo.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/GTest.h"
#include "ObjectTestSupport.h"
#include "TestSupport/LogCapture.h"

namespace
{
ScenePack::Camera PackCamera(const std::string& name, const D3DXMATRIX& projection)
{
    ScenePack::Camera data;
    data.mutable_object()->set_name(name);
    ScenePack::MatrixFrame* pFrame = data.mutable_object()->add_matrixframe();
    pFrame->set_time(0);
    for (int i = 0; i < 16; ++i)
    {
        pFrame->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
        data.mutable_projectionmatrix()->add_values(projection[i]);
    }
    return data;
}

D3DXMATRIX Perspective(float fov, float aspect, float nearPlane, float farPlane)
{
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, nearPlane, farPlane);
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

using ObjectTest::SetView;
}  // namespace

TEST(CameraTest, TheNameConstructorsProjection)
{
    Camera camera("Free");
    EXPECT_EQ(camera.GetType(), OBJECT_TYPE_CAMERA);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 1.5707964f);
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 10.0f);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 10000.0f);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 1.3333334f);
    EXPECT_FALSE(camera.IsOrthographic());
    ExpectMatrixNear(camera.GetProjectionMatrix(), Perspective(1.5707964f, 1.3333334f, 10.0f, 10000.0f), 1e-6f,
                     "projection");

    camera.SetNearPlane(2.0f);
    camera.SetFarPlane(500.0f);
    camera.SetAspectRatio(1.78f);
    ExpectMatrixNear(camera.GetProjectionMatrix(), Perspective(1.5707964f, 1.78f, 2.0f, 500.0f), 1e-6f,
                     "rebuilt projection");
}

TEST(CameraTest, APackCamerasParametersComeFromItsProjection)
{
    // The tour's lens: P[0] and P[5] give the aspect and the field of view.
    D3DXMATRIX p = Perspective(0.851f, 4.0f / 3.0f, 11.0f, 817000.0f);
    p._11 = 1.655285f;
    p._22 = 2.2070467f;
    Camera tour(PackCamera("Camera01", p));
    EXPECT_EQ(tour.GetName(), "Camera01");
    EXPECT_NEAR(tour.GetAspectRatio(), 1.3333f, 1e-4f);
    EXPECT_NEAR(tour.GetFieldOfView(), 0.851f, 1e-3f);
    EXPECT_FALSE(tour.IsOrthographic());
    // Near and far come back from a perspective built by D3DX (far within
    // what a float's P[10] so close to 1 can carry).
    EXPECT_NEAR(tour.GetNearPlane(), 11.0f, 1e-3f);
    EXPECT_NEAR(tour.GetFarPlane(), 817000.0f, 817.0f);
    // The projection is rebuilt from the parameters.
    ExpectMatrixNear(tour.GetProjectionMatrix(),
                     Perspective(tour.GetFieldOfView(), tour.GetAspectRatio(), tour.GetNearPlane(), tour.GetFarPlane()),
                     1e-6f, "rebuilt");

    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 40.0f, 30.0f, 5.0f, 200.0f);
    Camera top(PackCamera("Top", ortho));
    EXPECT_TRUE(top.IsOrthographic());
    EXPECT_NEAR(top.GetOrthoWidth(), 40.0f, 1e-4f);
    EXPECT_NEAR(top.GetOrthoHeight(), 30.0f, 1e-4f);
    EXPECT_NEAR(top.GetNearPlane(), 5.0f, 1e-3f);
    EXPECT_NEAR(top.GetFarPlane(), 200.0f, 1e-2f);
    EXPECT_NEAR(top.GetAspectRatio(), 40.0f / 30.0f, 1e-4f);
    ExpectMatrixNear(top.GetProjectionMatrix(), ortho, 1e-5f, "orthographic");
}

TEST(CameraTest, AProjectionWithoutUsableParametersKeepsTheDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const D3DXMATRIX good = Perspective(0.8f, 1.5f, 3.0f, 900.0f);
    struct
    {
        const char* what;
        int element;
        float value;
    } cases[] = {
        {"P[0] zero", 0, 0.0f},
        {"P[5] zero", 5, 0.0f},
        {"P[10] zero", 10, 0.0f},
        {"P[10] one", 10, 1.0f},
        {"P[14] not a number", 14, nan},
        {"P[5] infinite", 5, inf},
        {"P[10] infinite", 10, inf},
        {"near beyond far", 14, 50.0f},
        {"orthographic with near beyond far", 15, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX p = good;
        p[c.element] = c.value;
        if (c.element == 15)
            D3DXMatrixOrthoLH(&p, 10.0f, 10.0f, 50.0f, 20.0f);
        CLogCapture log;
        Camera camera(PackCamera("Broken", p));
        EXPECT_EQ(ObjectTest::LinesContaining(log, "Camera Broken"), 1u) << log.GetText();
        EXPECT_FALSE(camera.IsOrthographic());
        EXPECT_FLOAT_EQ(camera.GetNearPlane(), 10.0f);
        EXPECT_FLOAT_EQ(camera.GetFarPlane(), 10000.0f);
        EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 1.5707964f);
        ExpectMatrixNear(camera.GetProjectionMatrix(), Perspective(1.5707964f, 1.3333334f, 10.0f, 10000.0f), 1e-6f,
                         "default projection");
    }

    // A matrix of the wrong size is refused by the matrix read (its line),
    // and the projection stays the default.
    ScenePack::Camera shortMatrix = PackCamera("Short", good);
    shortMatrix.mutable_projectionmatrix()->mutable_values()->RemoveLast();
    CLogCapture log;
    Camera camera(shortMatrix);
    EXPECT_EQ(ObjectTest::LinesContaining(log, "Short"), 1u) << log.GetText();
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 10.0f);
}

TEST(CameraTest, TheViewLooksAlongTheNodesNegativeZ)
{
    Camera camera("Eye");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateTransform(identity);
    D3DXVECTOR3 look, up, right;
    camera.GetLookDirection(look);
    camera.GetUpVector(up);
    camera.GetRightVector(right);
    EXPECT_EQ(look, D3DXVECTOR3(0, 0, -1));
    EXPECT_EQ(up, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(right, D3DXVECTOR3(1, 0, 0));
    // A point below the identity camera is in front of it.
    D3DXVECTOR3 inView;
    const D3DXVECTOR3 below(0, 0, -5);
    D3DXVec3TransformCoord(&inView, &below, &camera.GetViewMatrix());
    EXPECT_FLOAT_EQ(inView.z, 5.0f);

    // Moved and turned: the view is the inverse of the placed node.
    D3DXMATRIX turn, move, world;
    D3DXMatrixRotationX(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&move, 100, 200, 300);
    D3DXMatrixMultiply(&world, &turn, &move);
    camera.SetMatrix(world);
    camera.UpdateTransform(identity);
    camera.GetLookDirection(look);
    // Local -Z turned about x by 90 degrees: world +Y... in row-vector form.
    D3DXVECTOR3 expected;
    const D3DXVECTOR3 minusZ(0, 0, -1);
    D3DXVec3TransformNormal(&expected, &minusZ, &turn);
    EXPECT_NEAR(look.x, expected.x, 1e-6f);
    EXPECT_NEAR(look.y, expected.y, 1e-6f);
    EXPECT_NEAR(look.z, expected.z, 1e-6f);
    const D3DXVECTOR3 ahead(100 + 5 * expected.x, 200 + 5 * expected.y, 300 + 5 * expected.z);
    D3DXVec3TransformCoord(&inView, &ahead, &camera.GetViewMatrix());
    EXPECT_NEAR(inView.x, 0.0f, 1e-4f);
    EXPECT_NEAR(inView.y, 0.0f, 1e-4f);
    EXPECT_NEAR(inView.z, 5.0f, 1e-4f);
}

TEST(CameraTest, TheCameraMovesItsSubtreeWhenPlaced)
{
    Camera camera("Rig");
    Object lamp("Lamp");
    camera.AddChild(&lamp);
    lamp.SetPosition(D3DXVECTOR3(0, 0, -1));
    camera.SetPosition(D3DXVECTOR3(7, 8, 9));
    EXPECT_EQ(*camera.GetLocalPosition(), D3DXVECTOR3(7, 8, 9));
    // The camera's own world is its parent's business; its children follow it.
    EXPECT_EQ(*lamp.GetWorldPosition(), D3DXVECTOR3(0, 0, -1));
}

TEST(CameraTest, ADeletedCameraIsNeitherActiveNorCurrent)
{
    Camera* pCamera = new Camera("Gone");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pCamera->UpdateTransform(identity);
    pCamera->Apply(nullptr);
    g_pCurrentCamera = pCamera;
    EXPECT_EQ(Camera::GetActive(), pCamera);
    Camera other("Other");
    delete pCamera;
    EXPECT_EQ(Camera::GetActive(), nullptr);
    EXPECT_EQ(g_pCurrentCamera, nullptr);
    // Deleting a camera that is neither leaves the pointers alone.
    other.Apply(nullptr);
    g_pCurrentCamera = &other;
    {
        Camera bystander("Bystander");
    }
    EXPECT_EQ(Camera::GetActive(), &other);
    EXPECT_EQ(g_pCurrentCamera, &other);
    g_pCurrentCamera = nullptr;
}

namespace
{
// A camera at (10, 20, 30) of a Z-up world looking along +x, with a 90
// degree square view from 1 to 100 units: in its own space x is world y - 20,
// y is world z - 30 and the depth is world x - 10.
void LookAlongX(Camera& camera)
{
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(10, 20, 30), at(11, 20, 30), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);
    camera.SetAspectRatio(1.0f);
    SetView(camera, view);
}

D3DXVECTOR3 World(float x, float y, float depth)
{
    return D3DXVECTOR3(10 + depth, 20 + x, 30 + y);
}
}  // namespace

TEST(FrustumTest, PointsInsideTheCamerasSixPlanes)
{
    Camera camera("AlongX");
    LookAlongX(camera);
    const D3DXPLANE* planes = camera.GetFrustumPlanes();
    struct
    {
        const char* what;
        D3DXVECTOR3 point;
        bool inside;
    } cases[] = {
        {"ahead", World(0, 0, 50), true},
        {"behind", World(0, 0, -50), false},
        {"before the near plane", World(0, 0, 0.75f), false},
        {"just past the near plane", World(0, 0, 1.01f), true},
        {"before the far plane", World(0, 0, 99), true},
        {"beyond the far plane", World(0, 0, 101), false},
        {"inside the left edge", World(-49, 0, 50), true},
        {"left of the view", World(-51, 0, 50), false},
        {"right of the view", World(51, 0, 50), false},
        {"inside the bottom edge", World(0, -49, 50), true},
        {"below the view", World(0, -51, 50), false},
        {"above the view", World(0, 51, 50), false},
        {"in the corner", World(49, 49, 50), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointInFrustum(planes, c.point), c.inside) << c.what;

    // The planes in order left, right, top, bottom, near, far: each one
    // alone leaves out the point beyond its own edge.
    const D3DXVECTOR3 beyond[6] = {World(-51, 0, 50), World(51, 0, 50), World(0, 51, 50),
                                   World(0, -51, 50), World(0, 0, 0.5f), World(0, 0, 101)};
    for (int i = 0; i < 6; ++i)
    {
        const D3DXPLANE& p = planes[i];
        const auto side = [&p](const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; };
        EXPECT_LT(side(beyond[i]), 0.0f) << "plane " << i;
        EXPECT_GT(side(World(0, 0, 50)), 0.0f) << "plane " << i;
    }

    // The planes follow the camera: turned round, it sees what was behind.
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(10, 20, 30), at(9, 20, 30), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    SetView(camera, view);
    EXPECT_EQ(camera.GetFrustumPlanes(), planes) << "kept in the camera";
    EXPECT_TRUE(PointInFrustum(planes, World(0, 0, -50)));
    EXPECT_FALSE(PointInFrustum(planes, World(0, 0, 50)));

    // A point on a plane counts as inside.
    Camera straight("Straight");
    straight.SetNearPlane(1.0f);
    straight.SetFarPlane(100.0f);
    straight.SetAspectRatio(1.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetView(straight, identity);
    EXPECT_TRUE(PointInFrustum(straight.GetFrustumPlanes(), D3DXVECTOR3(0, 0, 1)));
}

TEST(FrustumTest, ACubeIsInTheFrustumWhenOneOfItsCornersIs)
{
    Camera camera("AlongX");
    LookAlongX(camera);
    struct
    {
        const char* what;
        D3DXVECTOR3 centre;
        float half;
        bool inside;
    } cases[] = {
        {"wholly inside", World(0, 0, 50), 1, true},
        {"wholly behind", World(0, 0, -20), 5, false},
        {"one corner inside the right edge", World(60, 0, 50), 10, true},
        {"wholly right of the view", World(80, 0, 50), 10, false},
        {"mostly behind the camera, one corner ahead", World(4, 4, -1), 5, true},
        // Only the corners count: a cube around the whole view has none inside.
        {"around the whole view", World(0, 0, 50), 1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCubeInFrustum(&camera, c.centre, c.half), c.inside) << c.what;
}
