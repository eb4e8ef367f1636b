#include <cmath>

#include "Graphics/ArcBall.h"
#include "TestSupport/GTest.h"

namespace
{
D3DXVECTOR3 Rotate(ArcBall& ball, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, ball.GetRotationMatrix());
    return out;
}

TEST(ArcBallTest, LeftDragTurnsAboutTheAxisAcrossTheDrag)
{
    ArcBall ball;
    ball.SetWindow(200, 200, 1.0f);
    EXPECT_TRUE(ball.HandleMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100)));
    EXPECT_TRUE(ball.IsDragging());
    // From the centre half way to the right edge: the sphere point (0.5, 0,
    // 0.866), 30 degrees from the front.
    ball.HandleMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 100));
    const D3DXQUATERNION rotation = ball.GetRotation();
    EXPECT_NEAR(D3DXQuaternionLength(&rotation), 1.0f, 1e-5);
    // About the vertical axis only; the arc ball turns by twice the arc.
    EXPECT_NEAR(rotation.x, 0.0f, 1e-6);
    EXPECT_NEAR(rotation.z, 0.0f, 1e-6);
    EXPECT_NEAR(std::fabs(rotation.y), std::sin(D3DX_PI / 6.0f), 1e-5);
    const D3DXVECTOR3 up = Rotate(ball, D3DXVECTOR3(0, 1, 0));
    EXPECT_NEAR(up.y, 1.0f, 1e-5);
    const D3DXVECTOR3 front = Rotate(ball, D3DXVECTOR3(0, 0, 1));
    EXPECT_NEAR(front.z, std::cos(D3DX_PI / 3.0f), 1e-5);

    // Moving without the button, or after it is up, turns nothing further.
    ball.HandleMessage(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(150, 100));
    EXPECT_FALSE(ball.IsDragging());
    ball.HandleMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(ball.GetRotation(), rotation);

    // A second drag adds to the first: back to where it started.
    ball.HandleMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 100));
    ball.HandleMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 100));
    const D3DXVECTOR3 back = Rotate(ball, D3DXVECTOR3(0, 0, 1));
    EXPECT_NEAR(back.z, 1.0f, 1e-5);

    ball.Reset();
    EXPECT_EQ(ball.GetRotation(), D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_FALSE(ball.HandleMessage(nullptr, WM_KEYDOWN, 0, 0));
}

TEST(ArcBallTest, RightDragMovesAcrossMiddleDragInDepth)
{
    ArcBall ball;
    ball.SetWindow(100, 50);
    ball.SetTranslationRadius(3.0f);
    ball.HandleMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    ball.HandleMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(20, 15));
    const D3DXMATRIX* pMove = ball.GetTranslationMatrix();
    // Twice the drag in window fractions, scaled by the radius; y upwards.
    EXPECT_NEAR(pMove->_41, 2.0f * 3.0f * 10 / 100, 1e-6);
    EXPECT_NEAR(pMove->_42, -2.0f * 3.0f * 5 / 50, 1e-6);
    EXPECT_NEAR(pMove->_43, 0.0f, 1e-6);

    ball.HandleMessage(nullptr, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(0, 0));
    ball.HandleMessage(nullptr, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(0, 10));
    EXPECT_NEAR(pMove->_43, 5.0f * 3.0f * 10 / 50, 1e-6);
    EXPECT_NEAR(pMove->_41, 0.6f, 1e-6);
    // The rotation is untouched by either.
    EXPECT_EQ(ball.GetRotation(), D3DXQUATERNION(0, 0, 0, 1));
}
}  // namespace
