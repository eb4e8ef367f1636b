/*
 * Checks LookAtCamera: its default parameters, that the view matrix moves the eye to the origin
 * looking along +z towards the target, that the inverse view matrix undoes it, and that the
 * projection maps the near plane to depth 0 and the far one to 1.
 */
#include <cmath>

#include "Graphics/LookAtCamera.h"
#include "TestSupport/GTest.h"

namespace
{
// D3DXVec3TransformCoord divides by w, which the projected depths below need.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

TEST(LookAtCameraTest, ViewsFromTheEyeTowardsThePoint)
{
    LookAtCamera camera;
    EXPECT_EQ(camera.GetEye(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(camera.GetLookAt(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(camera.GetUp(), D3DXVECTOR3(0, 1, 0));
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), D3DX_PI / 4.0f);
    EXPECT_EQ(camera.GetAspect(), 1.0f);
    EXPECT_EQ(camera.GetNearPlane(), 1.0f);
    EXPECT_EQ(camera.GetFarPlane(), 1000.0f);

    // Eye and target differ only in z, by 10, so in view space the target lies at (0, 0, 10) and
    // the inverse view brings it back to z = 7.
    const D3DXVECTOR3 eye(10, 5, -3);
    const D3DXVECTOR3 target(10, 5, 7);
    camera.SetViewParams(eye, target, D3DXVECTOR3(0, 1, 0));
    const D3DXVECTOR3 origin = Transform(eye, camera.GetViewMatrix());
    EXPECT_NEAR(D3DXVec3Length(&origin), 0.0f, 1e-5);
    const D3DXVECTOR3 ahead = Transform(target, camera.GetViewMatrix());
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5);
    EXPECT_NEAR(ahead.z, 10.0f, 1e-5);
    const D3DXVECTOR3 back = Transform(ahead, camera.GetInverseViewMatrix());
    EXPECT_NEAR(back.z, 7.0f, 1e-5);
    EXPECT_NEAR(camera.GetViewDirection().z, 1.0f, 1e-6);
    EXPECT_NEAR(D3DXVec3Length(&camera.GetViewDirection()), 1.0f, 1e-6);

    // The projection maps the near plane to depth 0 and the far one to 1.
    camera.SetProjParams(D3DX_PI / 3.0f, 2.0f, 2.0f, 50.0f);
    // Points on the near (z = 2) and far (z = 50) planes of the projection set just above.
    const D3DXVECTOR3 nearPoint = Transform(D3DXVECTOR3(0, 0, 2), camera.GetProjMatrix());
    const D3DXVECTOR3 farPoint = Transform(D3DXVECTOR3(0, 0, 50), camera.GetProjMatrix());
    EXPECT_NEAR(nearPoint.z, 0.0f, 1e-5);
    EXPECT_NEAR(farPoint.z, 1.0f, 1e-5);
    EXPECT_EQ(camera.GetAspect(), 2.0f);
}
}  // namespace
