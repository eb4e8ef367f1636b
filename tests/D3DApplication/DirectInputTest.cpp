// The DirectInput mouse: one holder per process, relative movement summed
// over the polls, and real pointer movement injected into the X server.
#include <windows.h>

#include <string>

#include "D3DApplication/DirectInput.h"
#include "TestApplication.h"
#include "TestSupport/GTest.h"

namespace
{
// Takes every waiting window message: Wine reads the X server's pointer
// events on the window thread.
void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Moves the X pointer with xdotool (a Unix program Wine starts directly) and
// waits until Windows sees the pointer there.
testing::AssertionResult MovePointer(int x, int y)
{
    std::string commandLine = "Z:\\usr\\bin\\xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return testing::AssertionFailure() << "xdotool did not start: " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    POINT position = {-1, -1};
    for (int turn = 0; turn < 500; ++turn)
    {
        PumpMessages();
        GetCursorPos(&position);
        if (position.x == x && position.y == y)
            return testing::AssertionSuccess();
        Sleep(10);
    }
    return testing::AssertionFailure() << "the pointer stayed at " << position.x << "," << position.y;
}

// Takes window messages and polls until the sums satisfy `arrived`, or gives up
// after a generous wait; returns the sums then.
template <class TCheck>
const LONG* WaitForSums(CDirectInput* pMouse, TCheck arrived)
{
    const LONG* pSums = pMouse->Poll();
    for (int turn = 0; turn < 500 && !arrived(pSums); ++turn)
    {
        PumpMessages();
        Sleep(10);
        pSums = pMouse->Poll();
    }
    return pSums;
}
}  // namespace

TEST(DirectInput, OneHolderAndOneDirectInputObject)
{
    CDirectInputObject* pObject = GetDirectInputObject();
    ASSERT_NE(pObject, nullptr);
    EXPECT_NE(pObject->pDirectInput, nullptr);
    CDirectInput* pMouse = GetDirectInput();
    ASSERT_NE(pMouse, nullptr);
    EXPECT_EQ(GetDirectInput(), pMouse);
    EXPECT_EQ(GetDirectInputObject(), pObject);
    EXPECT_NE(pMouse->m_pMouse, nullptr);

    // Polls return the sums themselves; the spare value never moves.
    const LONG* pSums = pMouse->Poll();
    EXPECT_EQ(pSums, pMouse->m_MouseMove);
    EXPECT_EQ(pSums[3], 0);
}

TEST(DirectInput, InjectedPointerMovementChangesTheSums)
{
    CTestApplication app;
    ASSERT_EQ(app.CreateHere(), S_OK);
    CDirectInput* pMouse = GetDirectInput();
    ASSERT_NE(pMouse->m_pMouse, nullptr);

    ASSERT_TRUE(MovePointer(100, 100));
    // Settle: a few turns for the first move's events.
    int turns = 0;
    const LONG* pSums = WaitForSums(pMouse, [&turns](const LONG*) { return ++turns > 20; });
    const LONG x0 = pSums[0];
    const LONG y0 = pSums[1];

    // Right and down by 80 and 40 pixels: the sums move that way.
    ASSERT_TRUE(MovePointer(180, 140));
    pSums = WaitForSums(pMouse, [&](const LONG* p) { return p[0] > x0 && p[1] > y0; });
    EXPECT_GT(pSums[0], x0);
    EXPECT_GT(pSums[1], y0);
    EXPECT_EQ(pSums[3], 0);

    // And back left: the x sum falls again.
    const LONG x1 = pSums[0];
    ASSERT_TRUE(MovePointer(120, 140));
    pSums = WaitForSums(pMouse, [&](const LONG* p) { return p[0] < x1; });
    EXPECT_LT(pSums[0], x1);
}
