// The free camera under real input: keys and the pointer from xdotool into the
// focused test window, polled by the camera's own timer while the message
// loop runs; the free-camera key in the window; the saved views across a
// restart of the program; a picture through the camera before and after a
// move.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../Graphics/GraphicsTest.h"
#include "ColouredTrianglesTestSupport.h"
#include "D3DApplication/DirectInput.h"
#include "Engine/ControlledCamera.h"
#include "Engine/Scene.h"
#include "Scene/FreeCameraKey.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/TestFiles.h"

namespace
{
const char* const StatesFile = "ControlledCameraStates.bin";

// At most a bounded batch: a timer whose handler outlasts its period is due
// again at every look, and the loop's own clock must get its turn.
void PumpMessages()
{
    MSG message;
    for (int n = 0; n < 200 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++n)
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Runs the message loop (and with it the camera's timer) for a while.
void RunLoop(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds)
    {
        PumpMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    PumpMessages();
}

// Runs xdotool (a Unix program Wine starts directly) and waits for it while
// taking messages.
bool Xdotool(const std::string& arguments)
{
    std::string commandLine = "Z:\\usr\\bin\\xdotool " + arguments;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && GetTickCount() - start < 10000)
        RunLoop(5);
    CloseHandle(process.hProcess);
    return true;
}

// Waits until Windows sees the key's state as wanted.
bool WaitForKey(int key, SHORT mask, bool set)
{
    for (int turn = 0; turn < 200; ++turn)
    {
        RunLoop(10);
        if (((GetKeyState(key) & mask) != 0) == set)
            return true;
    }
    return false;
}

bool MovePointer(int x, int y)
{
    Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    for (int turn = 0; turn < 200; ++turn)
    {
        RunLoop(10);
        POINT p;
        GetCursorPos(&p);
        if (p.x == x && p.y == y)
            return true;
    }
    return false;
}

// The system's input, with a record of every poll: the keys the poll read
// and the mouse totals it got.
class CRecordingInput : public CControlledCamera::IInput
{
public:
    struct TPoll
    {
        bool keysRead;
        bool up;
        bool caps;
        LONG totals[3];
    };

    void GetCursorPos(POINT* p) override { m_pSystem->GetCursorPos(p); }
    void SetCursorPos(int x, int y) override { m_pSystem->SetCursorPos(x, y); }
    bool GetWindowRect(HWND h, RECT* r) override { return m_pSystem->GetWindowRect(h, r); }
    void GetScreenRect(RECT* r) override { m_pSystem->GetScreenRect(r); }
    SHORT GetKeyState(int key) override
    {
        SHORT state = m_pSystem->GetKeyState(key);
        m_bKeysRead = true;
        // A held Up counts for at most upPollLimit polls: how far the camera
        // goes then does not depend on how fast a busy machine lets go.
        if (key == VK_UP && upPollLimit >= 0 && (static_cast<unsigned short>(state) & 0x8000) != 0 &&
            m_UpPolls++ >= upPollLimit)
            state = 0;
        if (key == VK_UP)
            m_bUp = (static_cast<unsigned short>(state) & 0xF000) != 0;
        if (key == VK_CAPITAL)
            m_bCaps = (state & 0x000F) != 0;
        return state;
    }
    const LONG* PollMouse() override
    {
        const LONG* p = m_pSystem->PollMouse();
        polls.push_back({m_bKeysRead, m_bUp, m_bCaps, {p[0], p[1], p[2]}});
        m_bKeysRead = m_bUp = m_bCaps = false;
        return p;
    }

    std::vector<TPoll> polls;
    int upPollLimit = -1;

private:
    int m_UpPolls = 0;
    CControlledCamera::IInput* m_pSystem = CControlledCamera::GetSystemInput();
    bool m_bKeysRead = false;
    bool m_bUp = false;
    bool m_bCaps = false;
};

class ControlledCameraInputTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        delete CControlledCamera::GetExisting();
        DeleteFileA(StatesFile);
        CControlledCamera::SetInput(&m_Input);
        // The program acquires the mouse when it makes its device.
        GetDirectInput()->Acquire();
        m_hWnd = CD3DTestDevice::GetWindow();
        ShowWindow(m_hWnd, SW_SHOW);
        SetForegroundWindow(m_hWnd);
        const HANDLE xWindow = GetPropA(m_hWnd, "__wine_x11_whole_window");
        if (xWindow)
            Xdotool("windowfocus --sync " + std::to_string(reinterpret_cast<uintptr_t>(xWindow)));
        RunLoop(50);
        GetWindowRect(m_hWnd, &m_Rect);
        m_bPointerInside = MovePointer((m_Rect.left + m_Rect.right) / 2, (m_Rect.top + m_Rect.bottom) / 2);
    }
    void TearDown() override
    {
        delete CControlledCamera::GetExisting();
        CControlledCamera::SetInput(nullptr);
        DeleteFileA(StatesFile);
        if (GetKeyState(VK_CAPITAL) & 1)
            Xdotool("key Caps_Lock");
        Xdotool("keyup Up ctrl shift 3");
        ShowWindow(m_hWnd, SW_HIDE);
        RunLoop(20);
        CGraphicsTest::TearDown();
    }

    CControlledCamera* Fresh()
    {
        CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
        pCamera->SetWindow(m_hWnd);
        return pCamera;
    }

    // Holds a key (with its modifiers, as in "ctrl+3") down while the loop
    // runs for a while and at least two of the camera's polls, then lets it
    // go. A busy machine is slow to deliver the key: its state is waited for
    // both ways, so that no poll is missed or left over.
    void Hold(const std::string& key, DWORD milliseconds)
    {
        const std::string last = key.substr(key.rfind('+') + 1);
        const int vk = last == "Up" ? VK_UP : static_cast<unsigned char>(last[0]);
        ASSERT_TRUE(Xdotool("keydown " + key));
        ASSERT_TRUE(WaitForKey(vk, static_cast<SHORT>(0x8000), true)) << key << " reached the window";
        const size_t polls = m_Input.polls.size();
        RunLoop(milliseconds);
        for (int turn = 0; turn < 1000 && m_Input.polls.size() < polls + 2; ++turn)
            RunLoop(10);
        ASSERT_TRUE(Xdotool("keyup " + key));
        ASSERT_TRUE(WaitForKey(vk, static_cast<SHORT>(0x8000), false)) << key << " was let go";
        RunLoop(60);
    }

    int CountPolls(bool (*which)(const CRecordingInput::TPoll&)) const
    {
        int n = 0;
        for (const CRecordingInput::TPoll& poll : m_Input.polls)
            n += which(poll) ? 1 : 0;
        return n;
    }

    CRecordingInput m_Input;
    HWND m_hWnd = nullptr;
    RECT m_Rect = {0, 0, 0, 0};
    bool m_bPointerInside = false;
};

float Tilt(const CControlledCamera& camera)
{
    const D3DXMATRIX& r = camera.GetRotation();
    D3DXVECTOR3 f(r._31, r._32, r._33);
    D3DXVec3Normalize(&f, &f);
    return std::acos(f.y);
}
}  // namespace

TEST_F(ControlledCameraInputTest, HeldUpAdvancesTheSpeedAtEveryPollThatSawIt)
{
    ASSERT_TRUE(m_bPointerInside);
    CControlledCamera* pCamera = Fresh();
    Hold("Up", 400);
    const int held = CountPolls([](const CRecordingInput::TPoll& p) { return p.keysRead && p.up; });
    EXPECT_GT(held, 5) << "the timer polled while the key was down";
    EXPECT_GT(m_Input.polls.size(), static_cast<size_t>(held)) << "and after it was let go";
    EXPECT_NEAR(pCamera->GetFramePosition().z, 40.0f * held, 1e-2f);
    EXPECT_FLOAT_EQ(pCamera->GetFramePosition().x, 0.0f);
}

TEST_F(ControlledCameraInputTest, CapsLockGivesAFifthOfTheSpeed)
{
    ASSERT_TRUE(m_bPointerInside);
    ASSERT_TRUE(Xdotool("key Caps_Lock"));
    ASSERT_TRUE(WaitForKey(VK_CAPITAL, 1, true));
    CControlledCamera* pCamera = Fresh();
    Hold("Up", 300);
    const int held = CountPolls([](const CRecordingInput::TPoll& p) { return p.keysRead && p.up; });
    const int slow = CountPolls([](const CRecordingInput::TPoll& p) { return p.keysRead && p.up && p.caps; });
    EXPECT_GT(held, 3);
    EXPECT_EQ(slow, held);
    EXPECT_NEAR(pCamera->GetFramePosition().z, 8.0f * held, 1e-2f);
    ASSERT_TRUE(Xdotool("key Caps_Lock"));
    EXPECT_TRUE(WaitForKey(VK_CAPITAL, 1, false));
}

TEST_F(ControlledCameraInputTest, CtrlDigitStoresShiftDigitClearsAndTheViewsSurviveARestart)
{
    ASSERT_TRUE(m_bPointerInside);
    CControlledCamera* pCamera = Fresh();
    pCamera->SetPosition(D3DXVECTOR3(11.0f, 22.0f, 33.0f));
    Hold("ctrl+3", 150);
    EXPECT_EQ(pCamera->GetState(3).stored, 1);
    EXPECT_FLOAT_EQ(pCamera->GetState(3).position[1], 22.0f);

    pCamera->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    Hold("3", 150);
    EXPECT_FLOAT_EQ(pCamera->GetFramePosition().z, 33.0f) << "3 brings view 3 back";

    Hold("shift+3", 150);
    EXPECT_EQ(pCamera->GetState(3).stored, 0);
    pCamera->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    Hold("3", 150);
    EXPECT_FLOAT_EQ(pCamera->GetFramePosition().z, 3.0f) << "3 does nothing now";

    // Stored again, written at the end, read by the next run of the program.
    pCamera->SetPosition(D3DXVECTOR3(-5.0f, 6.0f, 7.5f));
    Hold("ctrl+3", 150);
    delete pCamera;
    ASSERT_EQ(TestFiles::ReadFile(StatesFile).size(), 1280u);
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    const TChildResult run = RunChildProgram(GetSiblingProgramPath("ControlledCameraInputTests.exe"),
                                             "--gtest_also_run_disabled_tests "
                                             "--gtest_filter=ControlledCameraRestart.DISABLED_ReadsViewThree",
                                             folder, 60000);
    ASSERT_TRUE(run.bStarted);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(TestFiles::ReadFile("restart.txt"), "-5.0 6.0 7.5");
}

// Run only by the test above, as a program of its own.
TEST(ControlledCameraRestart, DISABLED_ReadsViewThree)
{
    CControlledCamera* pCamera = CControlledCamera::GetInstance(nullptr);
    ASSERT_EQ(pCamera->GetState(3).stored, 1);
    pCamera->RestoreState(3);
    const D3DXVECTOR3 p = pCamera->GetFramePosition();
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f %.1f %.1f", p.x, p.y, p.z);
    ASSERT_TRUE(TestFiles::WriteFile("restart.txt", text));
    delete pCamera;
}

TEST_F(ControlledCameraInputTest, ALeftDragTurnsAndStopsShortOfTheVertical)
{
    ASSERT_TRUE(m_bPointerInside);
    CControlledCamera* pCamera = Fresh();
    ASSERT_TRUE(Xdotool("mousedown 1"));
    float lowest = Tilt(*pCamera);
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE(Xdotool("mousemove_relative -- 0 -60"));
        RunLoop(40);
        lowest = std::fmin(lowest, Tilt(*pCamera));
    }
    ASSERT_TRUE(Xdotool("mouseup 1"));
    RunLoop(60);
    EXPECT_LT(Tilt(*pCamera), 1.0f) << "the drag turned the camera up";
    EXPECT_GE(lowest, 0.0099f) << "never past 0.01 of straight up";
}

TEST_F(ControlledCameraInputTest, WithForwardHeldTheWheelAloneMoves)
{
    ASSERT_TRUE(m_bPointerInside);
    CControlledCamera* pCamera = Fresh();
    ASSERT_TRUE(Xdotool("keydown Up"));
    RunLoop(100);
    ASSERT_TRUE(Xdotool("click 4"));
    RunLoop(100);
    ASSERT_TRUE(Xdotool("keyup Up"));
    RunLoop(60);
    // What the rule gives for the recorded polls.
    float expected = 0.0f;
    int wheelPolls = 0;
    // The camera's first poll only takes the totals.
    LONG last = m_Input.polls.empty() ? 0 : m_Input.polls.front().totals[2];
    for (const CRecordingInput::TPoll& poll : m_Input.polls)
    {
        const LONG dz = poll.totals[2] - last;
        last = poll.totals[2];
        if (!poll.keysRead)
            continue;
        if (dz != 0)
        {
            expected += 40.0f * dz * 0.05f;
            ++wheelPolls;
        }
        else if (poll.up)
        {
            expected += 40.0f;
        }
    }
    EXPECT_GE(wheelPolls, 1) << "the wheel turned during a poll";
    EXPECT_NEAR(pCamera->GetFramePosition().z, expected, 1e-2f);
}

TEST_F(ControlledCameraInputTest, APointerOutsideTheWindowStopsControlUnlessNoWindowIsSet)
{
    ASSERT_TRUE(MovePointer(m_Rect.right + 100, m_Rect.bottom + 50));
    CControlledCamera* pCamera = Fresh();
    Hold("Up", 200);
    EXPECT_TRUE(pCamera->IsCursorOutside());
    EXPECT_FLOAT_EQ(pCamera->GetFramePosition().z, 0.0f);
    EXPECT_GT(m_Input.polls.size(), 3u) << "the mouse is polled all the same";

    // Without a window the whole screen counts.
    pCamera->SetWindow(nullptr);
    Hold("Up", 200);
    EXPECT_FALSE(pCamera->IsCursorOutside());
    EXPECT_GT(pCamera->GetFramePosition().z, 0.0f);
}

namespace
{
CFreeCameraKey* s_pKeys = nullptr;
Scene* s_pScene = nullptr;
std::vector<std::pair<WPARAM, bool>> s_KeysSeen;
WNDPROC s_OldProc = nullptr;

LRESULT CALLBACK KeyProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && s_pKeys)
    {
        s_KeysSeen.push_back({wParam, s_pKeys->OnKeyDown(wParam, *s_pScene)});
        return 0;
    }
    return CallWindowProcA(s_OldProc, hWnd, message, wParam, lParam);
}

bool Handled(WPARAM key)
{
    for (const auto& seen : s_KeysSeen)
        if (seen.first == key)
            return seen.second;
    return false;
}

bool Seen(WPARAM key)
{
    for (const auto& seen : s_KeysSeen)
        if (seen.first == key)
            return true;
    return false;
}

// Runs the loop until the window has seen the key (a busy machine is slow to
// deliver it), for ten seconds at most.
bool WaitUntilSeen(WPARAM key)
{
    for (int turn = 0; turn < 1000 && !Seen(key); ++turn)
        RunLoop(10);
    return Seen(key);
}

// Puts the key procedure on the window for a scope: on every way out, a
// failed assertion's too, the window gets its own procedure back before the
// keys and the scene it points at are gone.
class CKeyProcScope
{
public:
    CKeyProcScope(HWND hWnd, CFreeCameraKey* pKeys, Scene* pScene) : m_hWnd(hWnd)
    {
        s_pKeys = pKeys;
        s_pScene = pScene;
        s_KeysSeen.clear();
        s_OldProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeyProc)));
    }
    ~CKeyProcScope()
    {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_OldProc));
        s_pKeys = nullptr;
        s_pScene = nullptr;
    }

private:
    HWND m_hWnd;
};
}  // namespace

TEST_F(ControlledCameraInputTest, F2InTheWindowHandsTheViewToTheFreeCamera)
{
    Camera tour("Tour");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    tour.SetMatrix(world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    tour.UpdateTransform(identity);
    Scene scene(m_pDevice);
    scene.SetActiveCamera(&tour);
    {
        CFreeCameraKey keys;
        CKeyProcScope keyProc(m_hWnd, &keys, &scene);
        ASSERT_TRUE(Xdotool("key F2"));
        ASSERT_TRUE(WaitUntilSeen(VK_F2));
        EXPECT_TRUE(Handled(VK_F2));
        ASSERT_NE(scene.GetActiveCamera(), nullptr);
        EXPECT_EQ(scene.GetActiveCamera()->GetName(), "ControlledCamera");
        EXPECT_EQ(scene.GetActiveCamera(), CControlledCamera::GetExisting());
        // From the tour camera: its position with y and z exchanged.
        EXPECT_FLOAT_EQ(CControlledCamera::GetExisting()->GetFramePosition().y, 3.0f);

        ASSERT_TRUE(Xdotool("key Insert"));
        ASSERT_TRUE(Xdotool("key q"));
        ASSERT_TRUE(WaitUntilSeen(VK_INSERT));
        ASSERT_TRUE(WaitUntilSeen('Q'));
        EXPECT_TRUE(Handled(VK_INSERT)) << "a control key counts as handled";
        EXPECT_FALSE(Handled('Q')) << "another key passes on";
        scene.SetActiveCamera(&tour);
    }
    // The holder's end deleted the camera, which wrote the views.
    EXPECT_EQ(CControlledCamera::GetExisting(), nullptr);
    EXPECT_EQ(TestFiles::ReadFile(StatesFile).size(), 1280u);
}

TEST_F(ControlledCameraInputTest, APictureThroughTheCameraBeforeAndAfterAMove)
{
    ASSERT_TRUE(m_bPointerInside);
    // Far 1000: five units a poll.
    Camera start("Start");
    start.SetNearPlane(1.0f);
    start.SetFarPlane(1000.0f);
    start.SetAspectRatio(1.0f);
    CControlledCamera* pCamera = CControlledCamera::GetInstance(&start);
    pCamera->SetWindow(m_hWnd);
    ASSERT_NEAR(pCamera->GetMoveSpeed(), 5.0f, 1e-4f);

    // Three upright triangles 400 ahead along world +Y (Z up): red left,
    // green in the middle, blue right, and a grey ground below.
    const TColouredVertex scene[] = {
        {-160.0f, 400.0f, -10.0f, 0xFFE02020}, {-80.0f, 400.0f, -10.0f, 0xFFE02020}, {-120.0f, 400.0f, 60.0f, 0xFFE02020},
        {-40.0f, 400.0f, -10.0f, 0xFF20E020},  {40.0f, 400.0f, -10.0f, 0xFF20E020},  {0.0f, 400.0f, 60.0f, 0xFF20E020},
        {80.0f, 400.0f, -10.0f, 0xFF2020E0},   {160.0f, 400.0f, -10.0f, 0xFF2020E0}, {120.0f, 400.0f, 60.0f, 0xFF2020E0},
        {-900.0f, 0.0f, -10.0f, 0xFF808080},   {900.0f, 0.0f, -10.0f, 0xFF808080},   {-900.0f, 900.0f, -10.0f, 0xFF606060},
        {900.0f, 0.0f, -10.0f, 0xFF808080},    {900.0f, 900.0f, -10.0f, 0xFF606060}, {-900.0f, 900.0f, -10.0f, 0xFF606060},
    };
    const auto draw = [&](const char* file) {
        pCamera->Apply(nullptr);
        const CD3DTestDevice::TPixels pixels = DrawColouredTriangles(m_pRealDevice, m_pCache, scene, 5, 0xFF87A8C8);
        EXPECT_TRUE(CD3DTestDevice::SaveRenderTarget(m_pRealDevice, file));
        return pixels;
    };
    const auto count = [](const CD3DTestDevice::TPixels& pixels, uint32_t colour) {
        int n = 0;
        for (uint32_t p : pixels.data)
            n += p == (colour & 0x00FFFFFF) ? 1 : 0;
        return n;
    };
    const CD3DTestDevice::TPixels before = draw("controlled-camera-before.png");
    const int greenBefore = count(before, 0xFF20E020);
    EXPECT_GT(greenBefore, 0);
    EXPECT_GT(count(before, 0xFFE02020), 0);
    EXPECT_GT(count(before, 0xFF2020E0), 0);
    // The middle triangle is straight ahead: green at the centre column.
    EXPECT_EQ(before.At(before.width / 2, before.height / 2), 0x0020E020u);

    // Twenty polls of 5 at most: the triangles stay well ahead.
    m_Input.upPollLimit = 20;
    Hold("Up", 500);
    ASSERT_GT(pCamera->GetFramePosition().z, 40.0f);
    ASSERT_LE(pCamera->GetFramePosition().z, 100.01f);
    const CD3DTestDevice::TPixels after = draw("controlled-camera-after.png");
    EXPECT_GT(count(after, 0xFF20E020), greenBefore * 3 / 2) << "closer, the triangle is larger";
    EXPECT_EQ(after.At(after.width / 2, after.height / 2), 0x0020E020u);
}
