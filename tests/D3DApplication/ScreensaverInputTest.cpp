// The frame's timed messages and help overlay on a clock of the test's, the
// screenshot names in folders of the test's, and the input rules of the
// window procedure on a frame that has the test program's device and window.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/HelpOverlay.h"
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/Screenshot.h"
#include "Graphics/CachedText.h"
#include "Graphics/StateManager.h"
#include "TestFrame.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/RegistryFixture.h"
#include "TestSupport/TestFiles.h"
#include "Utils/Timer.h"

namespace
{
// A clock the test moves by hand.
class CHandClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    void SetTime(float time) override { m_dTime = time; }
    void Advance(double seconds) { m_dTime += seconds; }

private:
    double m_dTime = 0.0;
};

COnScreenMessages::Request Message(const char* text, float delay, float duration, float alpha = 1.0f)
{
    COnScreenMessages::Request request;
    request.text = text;
    request.x = 100.0f;
    request.y = 50.0f;
    request.colour[0] = 1.0f;
    request.colour[1] = 0.5f;
    request.colour[2] = 0.25f;
    request.colour[3] = alpha;
    request.scale = 1.0f;
    request.delay = delay;
    request.duration = duration;
    return request;
}

std::vector<HotKey> HelpKeys(int count)
{
    std::vector<HotKey> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(HotKey{'A' + i, WM_KEYDOWN, nullptr, std::string(1, static_cast<char>('A' + i)),
                              "- Key " + std::to_string(i), 'A' + i});
    // Entries without a key text or a description are not listed.
    keys.push_back(HotKey{'Z', WM_KEYDOWN, nullptr, "", "- Hidden", 'Z'});
    keys.push_back(HotKey{'Y', WM_KEYDOWN, nullptr, "Y", "", 'Y'});
    return keys;
}

CHelpOverlay::Layout HelpLayout()
{
    CHelpOverlay::Layout layout;
    layout.scaleX = 1.25f;   // 1280 x 960 over the 1024 x 768 design space
    layout.scaleY = 1.25f;
    layout.helpTop = 0;
    layout.lineScale = 1.0f;
    layout.textScale = 0.5f;
    layout.colour = D3DCOLOR_XRGB(44, 200, 10);
    return layout;
}
}  // namespace

TEST(FrameOnScreenMessages, AMessageWaitsRampsStaysFadesAndGoes)
{
    CHandClock clock;
    COnScreenMessages messages(&clock);
    messages.shadowOffsetX = 2.0f;
    messages.shadowOffsetY = 3.0f;
    messages.Add(Message("Hello", 0.3f, 2.0f));
    struct TCase
    {
        double time;
        size_t left;       // messages after the draw
        size_t texts;      // texts added (shadow and text)
        int alpha;         // of the message after the draw
    } const cases[] = {
        {0.1, 1, 0, 0},                                      // before its start
        {0.3 + 0.125, 1, 2, 127},                            // half way through the fade-in
        {0.3 + 0.25 + 0.01, 1, 2, 255},                      // fully shown
        {0.3 + 1.0, 1, 2, 255},
        {0.3 + 2.0 - 0.0625, 1, 2, 63},                      // a quarter of the fade-out left
        {0.3 + 2.1, 0, 0, 63},                               // expired: erased
    };
    for (const TCase& c : cases)
    {
        clock.SetTime(static_cast<float>(c.time));
        CachedText text;
        EXPECT_EQ(messages.Draw(text), c.left) << c.time;
        ASSERT_EQ(text.GetEntries().size(), c.texts) << c.time;
        if (!messages.messages.empty())
        {
            EXPECT_NEAR(messages.messages[0].alpha, c.alpha, 1) << c.time;
        }
        if (c.texts == 2)
        {
            // The black shadow at the position, the text up and left of it.
            const CachedText::TextEntry& shadow = text.GetEntries()[0];
            const CachedText::TextEntry& colour = text.GetEntries()[1];
            EXPECT_EQ(shadow.text, "Hello");
            EXPECT_FLOAT_EQ(shadow.color[0], 0.0f);
            EXPECT_NEAR(shadow.color[3], c.alpha / 255.0f, 0.01f) << c.time;
            EXPECT_FLOAT_EQ(colour.color[0], 1.0f);
            EXPECT_FLOAT_EQ(colour.color[2], 0.25f);
            EXPECT_NEAR(shadow.x - colour.x, 2.0f, 0.5f);
            EXPECT_NEAR(shadow.y - colour.y, 3.0f, 0.5f);
        }
    }

    // A message's own alpha scales its ramp; two messages expire in one
    // draw only when the second does not move into the first one's place.
    messages.Add(Message("Half", 0.0f, 1.0f, 0.5f));
    clock.Advance(0.5);
    CachedText text;
    messages.Draw(text);
    EXPECT_EQ(messages.messages[0].alpha, 127);
    messages.Add(Message("Second", 0.0f, 0.1f));
    clock.Advance(2.0);
    EXPECT_EQ(messages.Draw(text), 1u);
    EXPECT_EQ(messages.Draw(text), 0u);
}

TEST(FrameOnScreenMessages, TheHelpOverlayShowsFadesEarlyAndShowsAnew)
{
    CHandClock clock;
    COnScreenMessages messages(&clock);
    CHelpOverlay overlay(&clock);
    const std::vector<HotKey> keys = HelpKeys(3);

    // The first F1: two messages per listed key, 0.1 s apart, each a quarter
    // second shorter than the one before.
    overlay.Show(keys, HelpLayout(), messages);
    ASSERT_EQ(messages.messages.size(), 6u);
    const int keyX = static_cast<int>(37 * 1.25f);
    const int descriptionX = static_cast<int>(keyX + 20 * 1.25f);
    const int rowStep = static_cast<int>(15 * 1.25f + 2.0f);
    for (int line = 0; line < 3; ++line)
    {
        const OnScreenMessage& key = messages.messages[line * 2];
        const OnScreenMessage& description = messages.messages[line * 2 + 1];
        EXPECT_EQ(key.text, std::string(1, static_cast<char>('A' + line)));
        EXPECT_EQ(description.text, "- Key " + std::to_string(line));
        EXPECT_FLOAT_EQ(key.x, static_cast<float>(keyX));
        EXPECT_FLOAT_EQ(description.x, static_cast<float>(descriptionX));
        EXPECT_FLOAT_EQ(key.y, static_cast<float>(static_cast<int>(100 * 1.25f) + line * rowStep));
        EXPECT_NEAR(key.start, 0.1f * line, 1e-5f);
        EXPECT_NEAR(key.duration, 7.0f - 0.25f * line, 1e-5f);
        EXPECT_NEAR(key.colour[0], 44 / 255.0f, 1e-6f);
        EXPECT_NEAR(key.colour[1], 200 / 255.0f, 1e-6f);
        EXPECT_FLOAT_EQ(key.colour[3], 1.0f);
        EXPECT_FLOAT_EQ(key.scale, 0.5f);
    }

    // A second F1 during the fade-in changes nothing.
    clock.SetTime(0.2f);
    overlay.Show(keys, HelpLayout(), messages);
    EXPECT_EQ(messages.messages.size(), 6u);
    EXPECT_NEAR(messages.messages[0].start, 0.0f, 1e-5f);

    // During the full display every line moves forward by the same shift:
    // the last line (delay 0.3 after the loop, length 6.25) to its fade-out.
    clock.SetTime(2.0f);
    overlay.Show(keys, HelpLayout(), messages);
    ASSERT_EQ(messages.messages.size(), 6u);
    const float shift = 6.25f - (2.0f - (0.25f + 0.3f)) - 0.25f;
    for (int line = 0; line < 3; ++line)
        EXPECT_NEAR(messages.messages[line * 2].start, 0.1f * line - shift, 1e-4f) << line;
    EXPECT_NEAR(overlay.m_Timer.GetTime(), 2.0 + shift, 1e-4);

    // Once the fade-out has begun a further F1 changes nothing.
    clock.SetTime(2.3f);
    overlay.Show(keys, HelpLayout(), messages);
    ASSERT_EQ(messages.messages.size(), 6u);
    EXPECT_NEAR(messages.messages[0].start, -shift, 1e-4f);

    // All gone by 2.5 s (each draw erases every other expired message);
    // the overlay's 7 s are over as well, so F1 shows the list anew.
    clock.SetTime(2.5f);
    CachedText text;
    for (int i = 0; i < 6 && !messages.messages.empty(); ++i)
        messages.Draw(text);
    EXPECT_TRUE(messages.messages.empty());
    overlay.Show(keys, HelpLayout(), messages);
    ASSERT_EQ(messages.messages.size(), 6u);
    EXPECT_NEAR(messages.messages[0].start, 2.5f, 1e-4f);

    // An empty list adds nothing but restarts the 7 s.
    CHelpOverlay empty(&clock);
    COnScreenMessages none(&clock);
    empty.Show({}, HelpLayout(), none);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_NEAR(empty.m_Timer.GetTime(), 0.0, 1e-6);
    clock.Advance(8.0);
    empty.Show(keys, HelpLayout(), none);
    EXPECT_EQ(none.messages.size(), 6u);
}

TEST(FrameScreenshots, TheFirstFreeNumberInThePicturesFolder)
{
    const std::string folder = TestFiles::MakeCleanFolder("screenshot-names") + "\\";
    auto make = [&](const std::string& name) { TestFiles::WriteFile(folder + name, "x"); };
    auto name = [&](int number) {
        char text[64];
        snprintf(text, sizeof(text), "P Screenshot %02i.jpg", number);
        return std::string(text);
    };
    EXPECT_EQ(GetScreenshotFileNameIn(folder, "P"), folder + name(1));
    make(name(1));
    make(name(2));
    EXPECT_EQ(GetScreenshotFileNameIn(folder, "P"), folder + name(3));
    DeleteFileA((folder + name(2)).c_str());
    make(name(3));
    EXPECT_EQ(GetScreenshotFileNameIn(folder, "P"), folder + name(2));
    for (int i = 1; i <= 999; ++i)
        make(name(i));
    EXPECT_EQ(GetScreenshotFileNameIn(folder, "P"), folder + "P Screenshot 999.jpg");
    // Only the number is formatted.
    EXPECT_EQ(GetScreenshotFileNameIn(folder + "%s\\", "50%"), folder + "%s\\50% Screenshot 01.jpg");
    // No folder from the system: the root of drive C.
    EXPECT_EQ(GetScreenshotFileNameIn("", "Tarnholm").substr(0, 23), "C:\\Tarnholm Screenshot ");
}

namespace
{
// A frame with the test program's device and window: the window procedure
// runs on it, and a close request shows as a WM_CLOSE posted to the window
// (taken off the queue again, so the base never cleans up).
class CInputFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(CD3DTestDevice::GetDevice(), nullptr);
        m_Frame.m_pd3dDevice = CD3DTestDevice::GetDevice();
        m_Frame.m_hWnd = CD3DTestDevice::GetWindow();
        m_Frame.m_bActive = TRUE;
        m_Frame.AddHotKeys();
        TakeClose();
    }
    void TearDown() override
    {
        TakeClose();
        m_Frame.m_pd3dDevice = nullptr;
        m_Frame.m_hWnd = nullptr;
    }

    // True when a close request was posted since the last call.
    bool TakeClose()
    {
        bool bPosted = false;
        MSG message;
        while (PeekMessageA(&message, m_Frame.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE))
            bPosted = true;
        return bPosted;
    }

    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return m_Frame.HandleMessage(m_Frame.m_hWnd, message, wParam, lParam);
    }

    CTestFrame m_Frame;
};

// Holds a Ctrl key down in this thread's keyboard state.
class CCtrlHeld
{
public:
    explicit CCtrlHeld(int vkey)
    {
        GetKeyboardState(m_Saved);
        BYTE state[256];
        memcpy(state, m_Saved, sizeof(state));
        state[vkey] = 0x80;
        SetKeyboardState(state);
    }
    ~CCtrlHeld() { SetKeyboardState(m_Saved); }

private:
    BYTE m_Saved[256];
};
}  // namespace

TEST_F(CInputFrameTest, KeysAndButtonsEndTheScreensaverOnlyAfterTheFirstFrame)
{
    struct TCase
    {
        const char* what;
        bool bFirstFrame;
        UINT message;
        WPARAM key;
        int ctrl;           // VK_LCONTROL, VK_RCONTROL or 0
        bool bClose;
        bool bHotKey;       // the frame's hot-key handler was called
    } const cases[] = {
        {"a key while loading", false, WM_KEYDOWN, 'Q', 0, false, false},
        {"a button while loading", false, WM_LBUTTONDOWN, 0, 0, false, false},
        {"a key", true, WM_KEYDOWN, 'Q', 0, true, false},
        {"Print Screen", true, WM_KEYDOWN, VK_SNAPSHOT, 0, false, false},
        {"F1", true, WM_KEYDOWN, VK_F1, 0, false, true},
        {"F1 while loading", false, WM_KEYDOWN, VK_F1, 0, false, true},
        {"left Ctrl with F1", true, WM_KEYDOWN, VK_F1, VK_LCONTROL, true, false},
        {"right Ctrl with P", true, WM_KEYDOWN, 'P', VK_RCONTROL, true, false},
        {"the right button", true, WM_RBUTTONDOWN, 0, 0, true, false},
        {"the middle button", true, WM_MBUTTONDOWN, 0, 0, true, false},
    };
    for (const TCase& c : cases)
    {
        m_Frame.m_bFirstFrameRendered = c.bFirstFrame ? 1 : 0;
        m_Frame.m_HotKeysCalled.clear();
        {
            std::unique_ptr<CCtrlHeld> pCtrl(c.ctrl ? new CCtrlHeld(c.ctrl) : nullptr);
            Send(c.message, c.key);
        }
        EXPECT_EQ(TakeClose(), c.bClose) << c.what;
        EXPECT_EQ(!m_Frame.m_HotKeysCalled.empty(), c.bHotKey) << c.what;
    }

    // In the wallpaper with its rendering on, no input ends anything.
    m_Frame.m_bFirstFrameRendered = 1;
    m_Frame.m_bWallpaperMode = true;
    m_Frame.m_bWallpaperTarget = true;
    Send(WM_KEYDOWN, 'Q');
    Send(WM_LBUTTONDOWN, 0);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_FALSE(TakeClose());
    m_Frame.m_bWallpaperMode = false;
    m_Frame.m_bWallpaperTarget = false;
}

TEST_F(CInputFrameTest, MouseMovesEndItOnlyWhenTheUserAskedForIt)
{
    m_Frame.m_bFirstFrameRendered = 1;
    // The default of the settings: no end on a move.
    m_Frame.m_Settings.GetValue("DisableOnMouseActivate") = Node::Value(1);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 10));
    EXPECT_FALSE(TakeClose());

    // "2: 0": the first position is only recorded, a move to the same place
    // is none, one pixel away ends it.
    m_Frame.m_Settings.GetValue("DisableOnMouseActivate") = Node::Value(0);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    EXPECT_FALSE(TakeClose());
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(101, 50));
    EXPECT_TRUE(TakeClose());

    // A first position of (-1, -1) stays unknown: the next position is the
    // first one.
    CTestFrame fresh;
    fresh.m_pd3dDevice = m_Frame.m_pd3dDevice;
    fresh.m_hWnd = m_Frame.m_hWnd;
    fresh.m_bFirstFrameRendered = 1;
    fresh.m_Settings.GetValue("DisableOnMouseActivate") = Node::Value(0);
    fresh.HandleMessage(fresh.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 0xFFFF));
    EXPECT_FALSE(TakeClose());
    fresh.HandleMessage(fresh.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(TakeClose());
    fresh.HandleMessage(fresh.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    EXPECT_TRUE(TakeClose());
    // Before the first frame nothing counts.
    fresh.m_bFirstFrameRendered = 0;
    fresh.HandleMessage(fresh.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(9, 9));
    EXPECT_FALSE(TakeClose());
    fresh.m_pd3dDevice = nullptr;
    fresh.m_hWnd = nullptr;
}

TEST_F(CInputFrameTest, TrayCommandsAndOtherMessages)
{
    // The autorun switch below writes the log-on start value with this
    // program's path: left behind, every later start of the Wine prefix
    // would run this program in the background.
    CRegistryValue run(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       "VelmoraAnimatedWallpaper");
    m_Frame.m_bWallpaperMode = true;
    m_Frame.m_bWallpaperTarget = true;
    // 0 (the menu closed without a choice) and unknown ids do nothing.
    for (WPARAM id : {WPARAM(0), WPARAM(1010), WPARAM(1005)})
    {
        EXPECT_EQ(Send(WM_COMMAND, id), 0) << id;
        EXPECT_FALSE(TakeClose()) << id;
    }
    // The autorun switch flips and is marked for writing.
    Send(WM_COMMAND, 1006);
    EXPECT_EQ(m_Frame.m_bAutorun, 1);
    EXPECT_EQ(m_Frame.m_bAutorunChanged, 1);
    // Exit: a close request, with the active flag cleared.
    EXPECT_EQ(Send(WM_COMMAND, 1001), 0);
    EXPECT_TRUE(TakeClose());
    EXPECT_FALSE(m_Frame.m_bActive);
    m_Frame.m_bWallpaperMode = false;
    m_Frame.m_bWallpaperTarget = false;

    // Outside the wallpaper: the system's close and screensaver commands are
    // swallowed, the cursor message answers 1, strange messages pass.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE), 0);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_CLOSE), 0);
    EXPECT_EQ(Send(WM_SETCURSOR, 0), 1);
    Send(WM_USER + 7, 0);
    Send(WM_COMMAND, 0);
    EXPECT_FALSE(TakeClose());

    // Losing the activation ends it, also while loading.
    m_Frame.m_bFirstFrameRendered = 0;
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(TakeClose());
    Send(WM_ACTIVATEAPP, TRUE);
    EXPECT_FALSE(TakeClose());
}
