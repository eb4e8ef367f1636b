// The free camera through a scripted input: how it starts, every control of a
// poll, the saved views and their file, damaged files and the free-camera key.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Engine/ControlledCamera.h"
#include "Engine/GeomObject.h"
#include "Engine/ObjectInformation.h"
#include "Engine/Scene.h"
#include "Scene/FreeCameraKey.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Name of the saved-views file, relative to the working directory; SetUp and TearDown delete it so
// that no test starts from views written by an earlier one.
const char* const StatesFile = "ControlledCameraStates.bin";

// Input the test sets by hand: held keys, Caps Lock, the cursor, the window
// rectangle and the mouse totals; records where the cursor was put.
class CScriptedInput : public CControlledCamera::IInput
{
public:
    // Reports the scripted cursor, which stays at (100, 100) unless a test moves it; drags start
    // from this point.
    void GetCursorPos(POINT* pPoint) override { *pPoint = cursor; }
    // Only records the request, so tests can count how often the camera pinned or returned the
    // cursor and where it put it.
    void SetCursorPos(int x, int y) override { cursorSets.push_back({x, y}); }
    // Fails for a null handle or when windowKnown is false, which lets a test give the camera a
    // window whose rectangle cannot be read.
    bool GetWindowRect(HWND hWnd, RECT* pRect) override
    {
        if (!hWnd || !windowKnown)
            return false;
        *pRect = window;
        return true;
    }
    void GetScreenRect(RECT* pRect) override { *pRect = screen; }
    // Follows the GetKeyState convention: the high bit means held and the low bit means toggled,
    // and only Caps Lock is ever reported as toggled.
    SHORT GetKeyState(int key) override
    {
        unsigned short state = held.count(key) ? 0x8000 : 0;
        if (key == VK_CAPITAL && capsOn)
            state |= 1;
        return static_cast<SHORT>(state);
    }
    // Returns running totals rather than changes, so the camera has to subtract the totals of its
    // previous poll; this is why several tests make one poll before moving the mouse.
    const LONG* PollMouse() override
    {
        // Counts the calls, so a test can check that each Control makes exactly one poll.
        ++polls;
        return totals;
    }
    // Adds to the totals; the fourth total is never changed.
    void Move(LONG dx, LONG dy, LONG dz = 0)
    {
        totals[0] += dx;
        totals[1] += dy;
        totals[2] += dz;
    }

    // The default cursor lies inside both the window and the screen, so control is allowed unless
    // a test moves it out.
    POINT cursor = {100, 100};
    RECT window = {0, 0, 640, 480};
    bool windowKnown = true;
    // The limit used when the camera has no window.
    RECT screen = {0, 0, 1280, 720};
    std::set<int> held;
    bool capsOn = false;
    LONG totals[4] = {0, 0, 0, 0};
    int polls = 0;
    std::vector<POINT> cursorSets;
};

// A non-null handle that nothing dereferences; CScriptedInput only compares it with null.
HWND FakeWindow()
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
}

// Checks each component against the tolerance separately, not the distance, and names both vectors
// when it fails.
testing::AssertionResult Near(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-3f)
{
    const D3DXVECTOR3 d = actual - expected;
    if (std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of ("
                                       << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// The third row of the rotation is the direction of sight in frame coordinates, so an identity
// rotation gives (0, 0, 1) and a yaw of a gives (sin a, 0, cos a).
D3DXVECTOR3 Sight(const CControlledCamera& camera)
{
    const D3DXMATRIX& r = camera.GetRotation();
    return D3DXVECTOR3(r._31, r._32, r._33);
}

// The raw bytes of one record, padding included, which is the layout the tests expect in the file.
std::string StateBytes(const ControlledCameraState& state)
{
    return std::string(reinterpret_cast<const char*>(&state), sizeof(state));
}

ControlledCameraState StoredView(const D3DXVECTOR3& position, float yaw, float fov)
{
    ControlledCameraState state;
    // Zeroes the padding as well, so files built here compare byte for byte with what the camera
    // writes.
    std::memset(&state, 0, sizeof(state));
    state.position[0] = position.x;
    state.position[1] = position.y;
    state.position[2] = position.z;
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&rotation, yaw);
    std::memcpy(state.rotation, &rotation, sizeof(rotation));
    // A stored flag of 1 marks a live view; the loader treats 0 as empty and drops records with
    // other values.
    state.stored = 1;
    state.farPlane = 1000.0f;
    state.nearPlane = 1.0f;
    state.fieldOfView = fov;
    return state;
}

// Joins the records with nothing in between, so ten records make the 1280-byte file that the
// camera itself writes.
std::string FileOf(const std::vector<ControlledCameraState>& views)
{
    std::string bytes;
    for (const ControlledCameraState& view : views)
        bytes += StateBytes(view);
    return bytes;
}

// Ten zeroed records: a whole file with no view stored.
std::vector<ControlledCameraState> EmptyViews()
{
    ControlledCameraState empty;
    std::memset(&empty, 0, sizeof(empty));
    return std::vector<ControlledCameraState>(10, empty);
}

class ControlledCameraTest : public testing::Test
{
protected:
    // Deleting the camera writes its views to disk, so the file is deleted after it; both must
    // happen before GetInstance, which would otherwise return the old camera or read the old
    // views.
    void SetUp() override
    {
        delete CControlledCamera::GetExisting();
        DeleteFileA(StatesFile);
        // From here on every camera reads keys, the cursor and the mouse only through m_Input.
        CControlledCamera::SetInput(&m_Input);
    }
    void TearDown() override
    {
        // The input is cleared only once no camera is left that could still poll it.
        delete CControlledCamera::GetExisting();
        CControlledCamera::SetInput(nullptr);
        DeleteFileA(StatesFile);
    }
    // A camera from no file and no camera, limited to the scripted window.
    CControlledCamera* Fresh()
    {
        // A null start camera means no scene camera is copied, so the built-in defaults apply.
        CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
        pCamera->SetWindow(FakeWindow());
        return pCamera;
    }

    // Lives as long as the fixture; cases that reset it assign a new value in place, so the
    // pointer passed to SetInput stays valid.
    CScriptedInput m_Input;
};
}  // namespace

TEST_F(ControlledCameraTest, WithoutFileOrCameraItStartsAtTheOriginLookingAlongTheFrameZ)
{
    CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
    ASSERT_NE(pCamera, nullptr);
    EXPECT_EQ(pCamera->GetName(), "ControlledCamera");
    EXPECT_FLOAT_EQ(pCamera->GetNearPlane(), 100.0f);
    EXPECT_FLOAT_EQ(pCamera->GetFarPlane(), 260000.0f);
    EXPECT_FLOAT_EQ(pCamera->GetFieldOfView(), 1.0471976f);
    EXPECT_FLOAT_EQ(pCamera->GetMoveSpeed(), 40.0f);
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 0)));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(pCamera->GetRotation() == identity);
    // With no file, each of the ten views is empty.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pCamera->GetState(i).stored, 0) << i;

    // Frame +Z is world +Y: a point ahead in the world lies ahead in view space.
    pCamera->UpdateViewMatrix();
    // The view matrix maps world coordinates, so (0, 10, 0) lying ahead must come out at depth 10.
    D3DXVECTOR3 ahead(0.0f, 10.0f, 0.0f), inView;
    D3DXVec3TransformCoord(&inView, &ahead, &pCamera->GetViewMatrix());
    EXPECT_TRUE(Near(inView, D3DXVECTOR3(0, 0, 10)));
    // A second request returns the same camera and ignores its argument.
    Camera other("Other");
    // The existing camera keeps the near plane of 100 it started with, not anything from the
    // argument.
    EXPECT_EQ(CControlledCamera::GetInstance(&other), pCamera);
    EXPECT_FLOAT_EQ(pCamera->GetNearPlane(), 100.0f);
}

TEST_F(ControlledCameraTest, AStoredViewOneIsTheStartView)
{
    std::vector<ControlledCameraState> views = EmptyViews();
    // Only view 1 is stored; its planes of 1 and 1000 are not expected back, while its position,
    // turn and field of view are.
    views[1] = StoredView(D3DXVECTOR3(10.0f, 20.0f, 30.0f), 0.5f, 0.8f);
    ASSERT_TRUE(TestFiles::WriteFile(StatesFile, FileOf(views)));
    Camera from("Tour");
    CControlledCamera* pCamera = CControlledCamera::GetInstance(&from);
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(10, 20, 30)));
    // With a yaw of 0.5, the sight is the third row of D3DXMatrixRotationY, that is (sin 0.5, 0,
    // cos 0.5).
    EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(std::sin(0.5f), 0.0f, std::cos(0.5f))));
    EXPECT_FLOAT_EQ(pCamera->GetFieldOfView(), 0.8f);
    // The default far plane of 70000 x 0.0025.
    EXPECT_FLOAT_EQ(pCamera->GetMoveSpeed(), 175.0f);
    EXPECT_FLOAT_EQ(pCamera->GetNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(pCamera->GetFarPlane(), 70000.0f);
    // The scene graph sees the world position: y and z exchanged.
    pCamera->UpdateViewMatrix();
    // The translation row of the world matrix holds (10, 30, 20) for the frame position (10, 20,
    // 30).
    EXPECT_TRUE(Near(D3DXVECTOR3(pCamera->GetWorldMatrix()._41, pCamera->GetWorldMatrix()._42,
                                 pCamera->GetWorldMatrix()._43),
                     D3DXVECTOR3(10, 30, 20)));
}

TEST_F(ControlledCameraTest, FromAPackCameraItTakesPositionProjectionAndPlanes)
{
    ScenePack::Camera data;
    data.mutable_object()->set_name("Camera01");
    ScenePack::MatrixFrame* pFrame = data.mutable_object()->add_matrixframe();
    pFrame->set_time(0);
    D3DXMATRIX world, projection;
    D3DXMatrixTranslation(&world, 5.0f, 6.0f, 7.0f);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.5f, 5.0f, 5000.0f);
    for (int i = 0; i < 16; ++i)
    {
        // Both matrices are copied element by element in the same order, so the camera can be
        // checked against them without any conversion.
        pFrame->mutable_matrix()->add_values(world[i]);
        data.mutable_projectionmatrix()->add_values(projection[i]);
    }
    Camera from(data);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Updating with an identity parent gives the camera a world transform, which is where the
    // position (5, 6, 7) is taken from.
    from.UpdateTransform(identity);

    CControlledCamera* pCamera = CControlledCamera::GetInstance(&from);
    // World (5, 6, 7) becomes frame (5, 7, 6) because y and z swap.
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(5, 7, 6)));
    EXPECT_TRUE(pCamera->GetProjectionMatrix() == from.GetProjectionMatrix());
    EXPECT_NEAR(pCamera->GetNearPlane(), 5.0f, 1e-3f);
    // The planes are recovered from the projection, so they are compared with tolerances rather
    // than exactly.
    EXPECT_NEAR(pCamera->GetFarPlane(), 5000.0f, 1.0f);
    // 25 is 5000 x 0.005, a speed tied to the recovered far plane.
    EXPECT_NEAR(pCamera->GetMoveSpeed(), 25.0f, 0.01f);
    EXPECT_TRUE(pCamera->GetRotation() == identity);
    // The identity orientation: a = atan2(-0, 1) + pi/2, b = atan2(-0, 1).
    float angles[2];
    pCamera->GetAngles(angles);
    EXPECT_NEAR(angles[0], 1.5707964f, 1e-6f);
    EXPECT_NEAR(angles[1], 0.0f, 1e-6f);
}

TEST_F(ControlledCameraTest, AStartCameraWhoseProjectionGivesNoPlanesLeavesItsOwn)
{
    ScenePack::Camera data;
    data.mutable_object()->set_name("Plan");
    ScenePack::MatrixFrame* pFrame = data.mutable_object()->add_matrixframe();
    pFrame->set_time(0);
    D3DXMATRIX projection;
    D3DXMatrixOrthoLH(&projection, 100.0f, 100.0f, 1.0f, 500.0f);
    for (int i = 0; i < 16; ++i)
    {
        // Indices 0, 5, 10 and 15 are the diagonal, so the frame is the identity matrix.
        pFrame->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
        data.mutable_projectionmatrix()->add_values(projection[i]);
    }
    Camera from(data);
    CLogCapture log;
    CControlledCamera* pCamera = CControlledCamera::GetInstance(&from);
    // Exactly one line is logged for the orthographic projection, which yields no planes.
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    EXPECT_FLOAT_EQ(pCamera->GetNearPlane(), 2.0f);
    EXPECT_FLOAT_EQ(pCamera->GetFarPlane(), 70000.0f);
    // 350 is 70000 x 0.005, so the speed still follows the far plane that was kept.
    EXPECT_FLOAT_EQ(pCamera->GetMoveSpeed(), 350.0f);
}

TEST_F(ControlledCameraTest, ControlKeys)
{
    CControlledCamera* pCamera = Fresh();
    const struct
    {
        int key;
        bool accepted;
    } cases[] = {
        {0xFF, true},       {'0', true},        {'5', true},       {'9', true},       {VK_LBUTTON, true},
        {VK_RBUTTON, true}, {VK_MBUTTON, true}, {VK_SHIFT, true},  {VK_CONTROL, true}, {VK_CAPITAL, true},
        {VK_END, true},     {VK_LEFT, true},    {VK_UP, true},     {VK_RIGHT, true},  {VK_DOWN, true},
        {VK_INSERT, true},  {'W', false},       {'A', false},      {'S', false},      {'D', false},
        {'R', false},       {'F', false},       {VK_F2, false},    {VK_ESCAPE, false}, {VK_SPACE, false},
        {VK_HOME, false},   {VK_DELETE, false}, {'/', false},      {':', false},      {VK_XBUTTON1, false},
    };
    // The keys that IsControlKey accepts include the digits, the mouse buttons, the modifiers and
    // the arrow, End and Insert keys; letters, function keys and other keys are refused.
    for (const auto& c : cases)
        EXPECT_EQ(pCamera->IsControlKey(c.key), c.accepted) << c.key;
}

TEST_F(ControlledCameraTest, OnePollMovesByTheKeysTheWheelAndTheRightButton)
{
    const struct
    {
        const char* name;
        std::vector<int> keys;
        bool caps;
        LONG dx, dy, dz;
        D3DXVECTOR3 moved;
    } cases[] = {
        {"forward", {VK_UP}, false, 0, 0, 0, D3DXVECTOR3(0, 0, 40)},
        {"back", {VK_DOWN}, false, 0, 0, 0, D3DXVECTOR3(0, 0, -40)},
        {"left", {VK_LEFT}, false, 0, 0, 0, D3DXVECTOR3(-40, 0, 0)},
        {"right", {VK_RIGHT}, false, 0, 0, 0, D3DXVECTOR3(40, 0, 0)},
        {"left wins over right", {VK_LEFT, VK_RIGHT}, false, 0, 0, 0, D3DXVECTOR3(-40, 0, 0)},
        {"up", {VK_END}, false, 0, 0, 0, D3DXVECTOR3(0, 40, 0)},
        {"down", {VK_INSERT}, false, 0, 0, 0, D3DXVECTOR3(0, -40, 0)},
        {"Caps Lock gives a fifth", {VK_UP}, true, 0, 0, 0, D3DXVECTOR3(0, 0, 8)},
        {"forward and back: forward", {VK_UP, VK_DOWN}, false, 0, 0, 0, D3DXVECTOR3(0, 0, 40)},
        {"the wheel alone with forward held", {VK_UP}, false, 0, 0, 2, D3DXVECTOR3(0, 0, 4)},
        {"the wheel back", {}, false, 0, 0, -3, D3DXVECTOR3(0, 0, -6)},
        {"letters are not keys here", {'W', 'A', 'R'}, false, 0, 0, 0, D3DXVECTOR3(0, 0, 0)},
        {"mouse without a button", {}, false, 30, 40, 0, D3DXVECTOR3(0, 0, 0)},
        {"pan right", {VK_RBUTTON}, false, 10, 0, 0, D3DXVECTOR3(120, 0, 0)},
        {"pan with the mouse moving down", {VK_RBUTTON}, false, 0, 5, 0, D3DXVECTOR3(0, -60, 0)},
        {"strafe and height together", {VK_RIGHT, VK_END}, false, 0, 0, 0, D3DXVECTOR3(40, 40, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        delete CControlledCamera::GetExisting();
        // Resets the totals, poll count and cursor record in place, so the new camera starts from
        // zero totals and keeps a valid input pointer.
        m_Input = CScriptedInput();
        CControlledCamera* pCamera = Fresh();
        // This poll only records the current totals; the keys of the case are not yet held.
        pCamera->Control();  // the first totals
        m_Input.held.insert(c.keys.begin(), c.keys.end());
        m_Input.capsOn = c.caps;
        m_Input.Move(c.dx, c.dy, c.dz);
        pCamera->Control();
        EXPECT_TRUE(Near(pCamera->GetFramePosition(), c.moved));
    }
}

TEST_F(ControlledCameraTest, HeldKeysMoveAtEveryPoll)
{
    CControlledCamera* pCamera = Fresh();
    m_Input.held.insert(VK_UP);
    // Five polls at 40 each give 200 along +Z.
    for (int i = 0; i < 5; ++i)
        pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 200)));
    EXPECT_EQ(m_Input.polls, 5);
    // Turned a quarter to the right, forward follows the sight.
    m_Input.held.clear();
    m_Input.held.insert(VK_LBUTTON);
    // No baseline poll is needed here, because the five polls above already took the totals.
    m_Input.Move(785, 0);  // 785 x 0.002 = 1.57
    pCamera->Control();
    m_Input.held.clear();
    m_Input.held.insert(VK_UP);
    pCamera->Control();
    // After the turn, forward is (sin 1.57, 0, cos 1.57) x 40 added to (0, 0, 200).
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(40.0f * std::sin(1.57f), 0, 200 + 40.0f * std::cos(1.57f))));
}

TEST_F(ControlledCameraTest, LookingTurnsHoldsTheCursorAndStopsShortOfVertical)
{
    CControlledCamera* pCamera = Fresh();
    pCamera->Control();  // the first poll only takes the totals
    m_Input.held.insert(VK_LBUTTON);
    m_Input.Move(100, 0);
    pCamera->Control();
    // 100 counts x 0.002 give a turn of 0.2 radians.
    EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(std::sin(0.2f), 0.0f, std::cos(0.2f))));
    // The drag began at the cursor: it is kept there while the button is held
    // and put back when it is let go.
    ASSERT_EQ(m_Input.cursorSets.size(), 1u);
    EXPECT_EQ(m_Input.cursorSets[0].x, 100);
    m_Input.cursor = {150, 130};
    pCamera->Control();
    // Moving the cursor while the button is held sends it back to the start point again.
    ASSERT_EQ(m_Input.cursorSets.size(), 2u);
    EXPECT_EQ(m_Input.cursorSets[1].x, 100);
    EXPECT_EQ(m_Input.cursorSets[1].y, 100);
    m_Input.held.clear();
    pCamera->Control();
    ASSERT_EQ(m_Input.cursorSets.size(), 3u);
    EXPECT_EQ(m_Input.cursorSets[2].y, 100);
    pCamera->Control();
    EXPECT_EQ(m_Input.cursorSets.size(), 3u) << "released once";

    // Dragging up and down: the sight stops short of the vertical.
    for (const LONG step : {-40, 40})
    {
        m_Input.held.insert(VK_LBUTTON);
        // Each poll turns 40 x 0.002 = 0.08 radians, so 200 polls reach the limit whichever way
        // the drag goes.
        float last = -1.0f;
        for (int i = 0; i < 200; ++i)
        {
            m_Input.Move(0, step);
            pCamera->Control();
            const D3DXVECTOR3 sight = Sight(*pCamera);
            // The angle between the sight and frame +Y, which the asserts keep between about 0.01
            // and pi - 0.01.
            const float tilt = std::acos(sight.y / D3DXVec3Length(&sight));
            EXPECT_GE(tilt, 0.0099f);
            EXPECT_LE(tilt, 3.1316f);
            last = tilt;
        }
        if (step < 0)
        {
            // The limit is 0.01, and the last step can land up to 0.08 short of it, hence the
            // margin of 0.081.
            EXPECT_LT(last, 0.01f + 0.081f) << "it went as far up as it could";
        }
        else
        {
            EXPECT_GT(last, 3.1315927f - 0.081f) << "it went as far down as it could";
        }
    }
}

TEST_F(ControlledCameraTest, TheMiddleButtonOrbitsTheOrigin)
{
    CControlledCamera* pCamera = Fresh();
    // Starting 100 behind the origin and looking along +Z, the camera is facing the origin.
    pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, -100.0f));
    pCamera->Control();  // the first poll only takes the totals
    m_Input.held.insert(VK_MBUTTON);
    // 785 counts x 0.002 give about 1.57 radians.
    m_Input.Move(785, 0);  // a quarter turn
    pCamera->Control();
    // Still 100 from the origin and still looking at it.
    const D3DXVECTOR3 position = pCamera->GetFramePosition();
    EXPECT_NEAR(D3DXVec3Length(&position), 100.0f, 1e-2f);
    // After the quarter turn the camera stands on the -X side.
    EXPECT_NEAR(position.x, -100.0f, 0.1f);
    D3DXVECTOR3 toCentre = -position;
    D3DXVec3Normalize(&toCentre, &toCentre);
    EXPECT_TRUE(Near(Sight(*pCamera), toCentre, 1e-2f));
}

TEST_F(ControlledCameraTest, TheMiddleButtonOrbitsTheSelectedObject)
{
    // The selection stands at world (0, 100, 0): frame (0, 0, 100).
    GeomObject target("Target");
    D3DXMATRIX place;
    // A world translation on Y is a frame translation on Z, because y and z swap.
    D3DXMatrixTranslation(&place, 0.0f, 100.0f, 0.0f);
    target.SetMatrix(place);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    target.UpdateTransform(identity);
    // The selected object becomes the orbit centre instead of the origin.
    CObjectInformationManager::GetInstance()->SetSelected(&target);

    CControlledCamera* pCamera = Fresh();
    pCamera->Control();  // the first poll only takes the totals
    m_Input.held.insert(VK_MBUTTON);
    // 1571 counts x 0.002 give about pi, half a turn around the point 100 ahead.
    m_Input.Move(1571, 0);  // half a turn
    pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 200), 0.1f)) << "round to the far side";
    EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(0, 0, -1), 1e-3f)) << "still facing it";

    // Once it is gone the origin is the centre again.
    CObjectInformationManager::GetInstance()->SetSelected(nullptr);
    // The same half turn around the origin takes (0, 0, 200) to (0, 0, -200).
    m_Input.Move(1571, 0);
    pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, -200), 0.2f));
}

TEST_F(ControlledCameraTest, DigitsStoreClearAndRestoreViews)
{
    CControlledCamera* pCamera = Fresh();
    pCamera->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // Ctrl+3 stores view 3.
    m_Input.held = {VK_CONTROL, '3'};
    pCamera->Control();
    const ControlledCameraState& view = pCamera->GetState(3);
    EXPECT_EQ(view.stored, 1);
    EXPECT_FLOAT_EQ(view.position[2], 3.0f);
    // A stored view records the camera's current planes and field of view, here the defaults.
    EXPECT_FLOAT_EQ(view.farPlane, 260000.0f);
    EXPECT_FLOAT_EQ(view.nearPlane, 100.0f);
    EXPECT_FLOAT_EQ(view.fieldOfView, 1.0471976f);
    // 3 alone brings it back after a move.
    pCamera->SetPosition(D3DXVECTOR3(50.0f, 0.0f, 0.0f));
    m_Input.held = {'3'};
    pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(1, 2, 3)));
    // Shift+3 clears it; 3 then does nothing.
    m_Input.held = {VK_SHIFT, '3'};
    pCamera->Control();
    EXPECT_EQ(pCamera->GetState(3).stored, 0);
    pCamera->SetPosition(D3DXVECTOR3(50.0f, 0.0f, 0.0f));
    m_Input.held = {'3'};
    // A digit with no stored view leaves the position where it was.
    pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(50, 0, 0)));
    // Ctrl and Shift together store.
    m_Input.held = {VK_CONTROL, VK_SHIFT, '7'};
    pCamera->Control();
    EXPECT_EQ(pCamera->GetState(7).stored, 1);
}

TEST_F(ControlledCameraTest, ACursorOutsideTheAreaStopsControl)
{
    const struct
    {
        const char* name;
        bool window;
        bool windowKnown;
        POINT cursor;
        bool moves;
    } cases[] = {
        {"inside the window", true, true, {320, 240}, true},
        {"on the window's far corner", true, true, {640, 480}, true},
        {"right of the window", true, true, {641, 100}, false},
        {"above the window", true, true, {100, -1}, false},
        {"no window: the whole screen counts", false, true, {1000, 600}, true},
        {"no window: outside the screen", false, true, {1281, 600}, false},
        {"a window whose rectangle is unknown", true, false, {1000, 600}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        delete CControlledCamera::GetExisting();
        m_Input = CScriptedInput();
        // Built without Fresh, so that each case can give either a window or none.
        CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
        pCamera->SetWindow(c.window ? FakeWindow() : nullptr);
        m_Input.windowKnown = c.windowKnown;
        m_Input.cursor = c.cursor;
        m_Input.held = {VK_UP};
        // No button is held, so these counts must not turn the camera, inside or outside.
        m_Input.Move(500, 0);
        pCamera->Control();
        EXPECT_EQ(pCamera->IsCursorOutside(), !c.moves);
        // Up is held, so any movement along Z shows that control was allowed.
        EXPECT_EQ(pCamera->GetFramePosition().z != 0.0f, c.moves);
        EXPECT_EQ(m_Input.polls, 1) << "the mouse is polled either way";
        // Back inside, movement made outside does not count.
        m_Input.cursor = {10, 10};
        m_Input.held = {VK_LBUTTON};
        pCamera->Control();
        EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(0, 0, 1)));
    }
}

// The mouse totals belong to the process: a camera made after another one
// was turned and wheeled must not jump by that history on its first poll.
TEST_F(ControlledCameraTest, ANewCameraMeasuresTheMouseFromItsFirstPoll)
{
    // The totals already hold movement from before this camera existed.
    m_Input.Move(800, -300, 240);
    CControlledCamera* pCamera = Fresh();
    m_Input.held = {VK_LBUTTON};
    pCamera->Control();
    // The first poll takes these totals as its baseline even with the left button held, so neither
    // the wheel nor the drag counts.
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 0))) << "no wheel movement";
    EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(0, 0, 1))) << "no turn";
    m_Input.Move(0, 0, 20);
    pCamera->Control();
    // 20 notches x 0.05 x speed 40 give 40 forward.
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 40.0f * 20 * 0.05f))) << "then it follows";
}

TEST_F(ControlledCameraTest, DisabledInputStillTakesTheTotals)
{
    CControlledCamera* pCamera = Fresh();
    pCamera->Control();  // the first poll only takes the totals
    pCamera->SetInputDisabled(true);
    m_Input.held = {VK_UP, VK_LBUTTON};
    m_Input.Move(300, 0);
    // While input is disabled, the poll still takes the totals but moves nothing.
    pCamera->Control();
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(0, 0, 0)));
    pCamera->SetInputDisabled(false);
    m_Input.held = {VK_LBUTTON};
    pCamera->Control();
    // Once input is enabled again, the 300 counts polled while disabled must not turn the camera.
    EXPECT_TRUE(Near(Sight(*pCamera), D3DXVECTOR3(0, 0, 1))) << "the old movement was taken while disabled";
}

TEST_F(ControlledCameraTest, TheFileIsWholeRecordsWithZerosWhereNoFieldIs)
{
    CControlledCamera* pCamera = Fresh();
    pCamera->SetPosition(D3DXVECTOR3(4.0f, 5.0f, 6.0f));
    // Marks view 2 as stored; deleting the camera writes the file.
    pCamera->StoreState(2);
    delete pCamera;
    EXPECT_EQ(CControlledCamera::GetExisting(), nullptr);
    const std::string bytes = TestFiles::ReadFile(StatesFile);
    // Ten records of 128 bytes each.
    ASSERT_EQ(bytes.size(), 1280u);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const size_t record = i / 128, offset = i % 128;
        // The byte ranges that record 2 may fill: the position at the start, a 64-byte block, the
        // stored flag at byte 108 and a 12-byte block. Every other byte, padding included, must be
        // zero.
        const bool field = record == 2 && (offset < 12 || (offset >= 36 && offset < 100) || offset == 108 ||
                                           (offset >= 112 && offset < 124));
        if (!field)
        {
            ASSERT_EQ(bytes[i], 0) << "record " << record << " byte " << offset;
        }
    }
    // A write must not leave behind the side file it goes through.
    EXPECT_FALSE(TestFiles::Exists("ControlledCameraStates.bin.new"));

    // The views come back with the next camera.
    pCamera = CControlledCamera::GetInstance(nullptr);
    EXPECT_EQ(pCamera->GetState(2).stored, 1);
    EXPECT_FLOAT_EQ(pCamera->GetState(2).position[1], 5.0f);
    pCamera->RestoreState(2);
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(4, 5, 6)));
}

TEST_F(ControlledCameraTest, AFailedWriteKeepsTheEarlierViews)
{
    std::vector<ControlledCameraState> views = EmptyViews();
    views[4] = StoredView(D3DXVECTOR3(1.0f, 1.0f, 1.0f), 0.0f, 1.0f);
    const std::string earlier = FileOf(views);
    ASSERT_TRUE(TestFiles::WriteFile(StatesFile, earlier));
    // A folder where the new file would go: it cannot be written.
    ASSERT_TRUE(CreateDirectoryA("ControlledCameraStates.bin.new", nullptr));
    EXPECT_FALSE(CControlledCamera::SaveStates(StatesFile, EmptyViews()));
    EXPECT_EQ(TestFiles::ReadFile(StatesFile), earlier);
    RemoveDirectoryA("ControlledCameraStates.bin.new");
    EXPECT_TRUE(CControlledCamera::SaveStates(StatesFile, EmptyViews()));
    // Once the way is clear, ten empty records write out as 1280 zero bytes.
    EXPECT_EQ(TestFiles::ReadFile(StatesFile), std::string(1280, '\0'));
}

TEST_F(ControlledCameraTest, DamagedFilesGiveTheWholeRecordsTheyHoldAndOneLine)
{
    std::vector<ControlledCameraState> views = EmptyViews();
    for (int i = 0; i < 10; ++i)
        views[i] = StoredView(D3DXVECTOR3(static_cast<float>(i), 0.0f, 0.0f), 0.0f, 1.0f);
    const std::string whole = FileOf(views);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    std::string random(1280, '\0');
    unsigned seed = 12345;
    for (char& c : random)
    {
        seed = seed * 214013u + 2531011u;
        c = static_cast<char>(seed >> 16);
    }
    std::string notFinite = whole;
    {
        // The file is edited in place as records; each of the first four changes must cause its
        // record to be dropped.
        ControlledCameraState* p = reinterpret_cast<ControlledCameraState*>(&notFinite[0]);
        p[0].position[1] = nan;
        p[1].rotation[5] = inf;
        p[2].fieldOfView = nan;
        p[3].stored = 2;
        p[4].farPlane = nan;  // never read back: the view stays
    }
    const struct
    {
        const char* name;
        std::string bytes;
        int storedViews;
        bool logged;
    } cases[] = {
        {"empty", "", 0, true},
        {"one byte", whole.substr(0, 1), 0, true},
        {"127 bytes", whole.substr(0, 127), 0, true},
        {"129 bytes", whole.substr(0, 129), 1, true},
        {"1279 bytes", whole.substr(0, 1279), 9, true},
        {"1281 bytes", whole + "x", 10, true},
        {"twice the size", whole + whole, 10, true},
        {"whole", whole, 10, false},
        {"random bytes", random, -1, false},
        {"numbers that are not finite", notFinite, 6, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestFiles::WriteFile(StatesFile, c.bytes));
        CLogCapture log;
        std::vector<ControlledCameraState> read;
        CControlledCamera::LoadStates(StatesFile, &read);
        ASSERT_EQ(read.size(), 10u);
        int stored = 0;
        for (const ControlledCameraState& view : read)
        {
            // An empty view is not checked further; each view that is kept must have a stored flag
            // of exactly 1 and finite numbers.
            if (view.stored == 0)
                continue;
            EXPECT_EQ(view.stored, 1);
            ++stored;
            for (float v : view.position)
                EXPECT_TRUE(std::isfinite(v));
            for (float v : view.rotation)
                EXPECT_TRUE(std::isfinite(v));
            EXPECT_TRUE(std::isfinite(view.fieldOfView));
        }
        if (c.storedViews >= 0)
        {
            EXPECT_EQ(stored, c.storedViews);
        }
        EXPECT_EQ(log.GetLines().size(), c.logged ? 1u : 0u) << log.GetText();
    }

    // A missing file: empty views, nothing logged.
    DeleteFileA(StatesFile);
    CLogCapture log;
    std::vector<ControlledCameraState> read;
    CControlledCamera::LoadStates(StatesFile, &read);
    EXPECT_EQ(read.size(), 10u);
    EXPECT_TRUE(log.GetLines().empty());

    // A field of view outside (0, pi) is not taken.
    views[1].fieldOfView = 4.0f;
    ASSERT_TRUE(TestFiles::WriteFile(StatesFile, FileOf(views)));
    CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
    EXPECT_FLOAT_EQ(pCamera->GetFieldOfView(), 1.0471976f);
    EXPECT_TRUE(Near(pCamera->GetFramePosition(), D3DXVECTOR3(1, 0, 0)));
}

TEST_F(ControlledCameraTest, TheFreeCameraKeyMakesItActiveAndLetsItClaimItsKeys)
{
    Scene scene(nullptr);
    Camera tour("Tour");
    scene.SetActiveCamera(&tour);
    {
        // The holder owns the free camera for its scope and makes it only on the first F2.
        CFreeCameraKey keys;
        // While another camera is active, even a control key goes unclaimed and no camera is made.
        EXPECT_FALSE(keys.OnKeyDown(VK_UP, scene)) << "not yet the free camera";
        EXPECT_EQ(CControlledCamera::GetExisting(), nullptr);
        EXPECT_TRUE(keys.OnKeyDown(VK_F2, scene));
        ASSERT_NE(CControlledCamera::GetExisting(), nullptr);
        EXPECT_EQ(scene.GetActiveCamera(), CControlledCamera::GetExisting());
        EXPECT_EQ(scene.GetActiveCamera()->GetName(), "ControlledCamera");
        EXPECT_TRUE(keys.OnKeyDown(VK_UP, scene));
        EXPECT_TRUE(keys.OnKeyDown('4', scene));
        // Escape and letters are not control keys, so they pass on even while the free camera is
        // active.
        EXPECT_FALSE(keys.OnKeyDown(VK_ESCAPE, scene));
        EXPECT_FALSE(keys.OnKeyDown('W', scene));
        CControlledCamera::GetExisting()->StoreState(6);
        // With the tour camera active again, the keys pass on.
        Camera* pFree = scene.GetActiveCamera();
        scene.SetActiveCamera(&tour);
        EXPECT_FALSE(keys.OnKeyDown(VK_UP, scene));
        EXPECT_TRUE(keys.OnKeyDown(VK_F2, scene));
        // F2 again makes the existing camera active rather than building a new one.
        EXPECT_EQ(scene.GetActiveCamera(), pFree) << "the same camera again";
        // The tour camera is made active again before the holder deletes the free camera at the
        // end of the block.
        scene.SetActiveCamera(&tour);
    }
    // The holder deleted it at its end, which wrote the views.
    EXPECT_EQ(CControlledCamera::GetExisting(), nullptr);
    const std::string bytes = TestFiles::ReadFile(StatesFile);
    ASSERT_EQ(bytes.size(), 1280u);
    // Byte 108 of record 6 is its stored flag, which was set by StoreState(6) and written out when
    // the holder deleted the camera.
    EXPECT_EQ(bytes[6 * 128 + 108], 1);
}
