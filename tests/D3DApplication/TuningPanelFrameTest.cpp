// The tuning panel in a running frame: an application on the base draws its
// frames with the program's font, the panel and a few overlay lines, and
// takes the panel's keys from window messages posted to it, as the
// screensaver frame does: only while "EnableControl" is above 0, Escape
// saving a changed tree to "values.txt" and closing the window.
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/CachedText.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/GlyphFont.h"
#include "Graphics/TuningPanelCanvas.h"
#include "TestApplication.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "Utils/TuningControl.h"

namespace
{
const D3DCOLOR Background = D3DCOLOR_XRGB(0x18, 0x38, 0x20);
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Yellow[4] = {1.0f, 0.9f, 0.3f, 1.0f};
// The frame scales the panel's font to lines of 15 pixels.
const float TextScale = 15.0f / 43.0f;

std::string ResourceBytes(const char* name)
{
    HRSRC hInfo = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
    if (!hInfo)
        return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo))),
                       SizeofResource(nullptr, hInfo));
}

// The frame's part in the panel, on the test application.
class CPanelFrame : public CTestApplication
{
public:
    CPanelFrame()
    {
        m_dwWindowWidth = 800;
        m_dwWindowHeight = 600;
    }

    HRESULT InitDeviceObjects() override
    {
        CTestApplication::InitDeviceObjects();
        m_pFont.reset(new GlyphFont);
        if (!m_pFont->LoadFromResource("NEWFONT.FNT"))
            return E_FAIL;
        m_Text.SetFont(m_pFont.get());
        // The overlay reads SmallFont.fnt from the current folder.
        m_pOverlay.reset(new CDebugInfo);
        return S_OK;
    }

    HRESULT DestroyDeviceObjects() override
    {
        // Everything that holds the device goes before it.
        m_Text.SetFont(nullptr);
        m_pOverlay.reset();
        m_pFont.reset();
        CVertexBufferManager::Release();
        CIndexBufferManager::Release();
        return CTestApplication::DestroyDeviceObjects();
    }

    HRESULT Render() override
    {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, Background, 1.0f, 0);

        // A few overlay lines, drawn at once.
        m_pOverlay->AddText(560, 20, "Debug overlay", Yellow, true);
        m_pOverlay->AddText(560, 32, "frame " + std::to_string(m_nFramesDrawn), White, true);
        m_pOverlay->AddText(560, 44, "selected: " + m_Tuning.GetCurPath(), White, true);
        m_pOverlay->AddText(560, 56, "filter: " + m_Tuning.GetFilter().m_Text, White, true);

        if (*m_Tuning.GetValuePtr("Tuning.EnableDraw") > 0.5f && *m_Tuning.GetValuePtr("EnableControl") > 0.5f)
        {
            TuningControl::CPanelSettings settings = m_Tuning.ReadPanelSettings("Tuning");
            settings.m_FontScale *= TextScale;
            CTuningPanelCanvas canvas(m_Text);
            m_Tuning.DrawPanel(canvas, settings);
            ++m_nPanelFrames;
        }
        m_Text.Draw();
        m_Text.Clear();
        m_pd3dDevice->EndScene();

        if (!m_strScreenshot.empty())
        {
            CreateDirectoryA("screenshots", nullptr);
            CD3DTestDevice::SaveRenderTarget(m_pd3dDevice, "screenshots\\" + m_strScreenshot + ".png");
            m_strScreenshot.clear();
        }
        if (m_bCapture)
        {
            CD3DTestDevice::ReadRenderTarget(m_pd3dDevice, &m_Captured);
            m_bCapture = false;
        }
        return S_OK;
    }

    // The frame's tuning-panel keys.
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN && *m_Tuning.GetValuePtr("EnableControl") > 0.0f)
        {
            if (wParam == VK_ESCAPE)
            {
                if (m_Tuning.IsModified())
                    m_bSaved = m_Tuning.Save("values.txt");
                PostMessageA(hWnd, WM_CLOSE, 0, 0);
            }
            m_Tuning.OnKeyDown(static_cast<unsigned>(wParam));
            m_Keys.push_back(static_cast<unsigned>(wParam));
        }
        return CTestApplication::HandleMessage(hWnd, message, wParam, lParam);
    }

    TuningControl m_Tuning;
    CachedText m_Text;
    std::unique_ptr<GlyphFont> m_pFont;
    std::unique_ptr<CDebugInfo> m_pOverlay;
    std::string m_strScreenshot;
    bool m_bCapture = false;
    CD3DTestDevice::TPixels m_Captured;
    unsigned m_nPanelFrames = 0;
    bool m_bSaved = false;
    std::vector<unsigned> m_Keys;
};

// Holds Ctrl down for the keys posted while it lives: posted messages do not
// change the keyboard state, so the state is set for this thread directly.
void SetCtrl(bool down)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

void PostKeys(HWND hWnd, const std::string& keys)
{
    for (char key : keys)
        PostMessageA(hWnd, WM_KEYDOWN, static_cast<WPARAM>(static_cast<unsigned char>(key)), 0);
}

void PostKey(HWND hWnd, unsigned key)
{
    PostMessageA(hWnd, WM_KEYDOWN, key, 0);
}

// Pixels that differ from the background inside a rectangle.
int InkIn(const CD3DTestDevice::TPixels& pixels, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = std::max(top, 0); y < std::min<int>(bottom, pixels.height); ++y)
        for (int x = std::max(left, 0); x < std::min<int>(right, pixels.width); ++x)
            count += (pixels.At(x, y) & 0xFFFFFF) != (Background & 0xFFFFFF);
    return count;
}

class TuningPanelFrame : public testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of each test's own: the screenshots of one stay.
        const std::string folder = testing::UnitTest::GetInstance()->current_test_info()->name();
        TestFiles::MakeCleanFolder(folder);
        GetCurrentDirectoryA(sizeof(m_Previous), m_Previous);
        SetCurrentDirectoryA(folder.c_str());
        ASSERT_TRUE(TestFiles::WriteFile("SmallFont.fnt", ResourceBytes("SMALLFONT.FNT")));
    }
    void TearDown() override { SetCurrentDirectoryA(m_Previous); }

    char m_Previous[MAX_PATH];
};
}  // namespace

TEST_F(TuningPanelFrame, KeysPostedToTheWindowDriveThePanelAndEscapeSavesTheValues)
{
    CPanelFrame app;
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    *app.m_Tuning.GetValuePtr("EnableControl") = 1.0f;
    ASSERT_EQ(*app.m_Tuning.GetValuePtr("Tuning.EnableDraw"), 0.0f) << "the built-in text keeps the panel off";
    std::vector<float> farPlanes;
    app.m_Tuning.AddCallback("ControlledCamera.FarPlane", [&](float value) { farPlanes.push_back(value); });
    const float farPlane = farPlanes.at(0);
    farPlanes.clear();
    ASSERT_EQ(app.CreateHere(), S_OK);

    // What the frames see, step by step; each step posts its keys after the
    // frame that checked the step before.
    std::map<std::string, CD3DTestDevice::TPixels> frames;
    std::map<std::string, std::string> paths;
    int step = 0;
    bool branchOpen = false;
    unsigned nextFrame = 5;
    const HWND hWnd = app.m_hWnd;
    app.m_OnFrame = [&](CTestApplication&) {
        if (app.m_nFramesDrawn < nextFrame)
            return;
        nextFrame = app.m_nFramesDrawn + 3;
        switch (step++)
        {
        case 0:
            app.m_bCapture = true;  // the frame before the panel is on
            break;
        case 1:
            frames["off"] = app.m_Captured;
            PostKeys(hWnd, "X");
            break;
        case 2:
            app.m_bCapture = true;
            app.m_strScreenshot = "tuning-panel-frame";
            paths["on"] = app.m_Tuning.GetCurPath();
            break;
        case 3:
            frames["on"] = app.m_Captured;
            // Down two lines, then fold everything and open the first branch.
            PostKeys(hWnd, "AA");
            break;
        case 4:
            paths["down"] = app.m_Tuning.GetCurPath();
            PostKey(hWnd, VK_F6);
            PostKeys(hWnd, "A");
            PostKey(hWnd, VK_TAB);
            break;
        case 5:
            paths["branch"] = app.m_Tuning.GetCurPath();
            branchOpen = app.m_Tuning.GetRoot().FindBranch("Tuning")->IsOpen();
            // Ctrl+FARPLANE filters the names.
            SetCtrl(true);
            PostKeys(hWnd, "FARPLANE");
            break;
        case 6:
            SetCtrl(false);
            paths["filter"] = app.m_Tuning.GetFilter().m_Text;
            // Lines: root, ControlledCamera, FarPlane, FarPlaneSpeedScale.
            PostKey(hWnd, VK_F6);
            PostKeys(hWnd, "AAW");
            break;
        case 7:
            paths["edited"] = app.m_Tuning.GetCurPath();
            app.m_strScreenshot = "tuning-panel-frame-filtered";
            PostKeys(hWnd, "50");
            PostKey(hWnd, VK_RETURN);
            break;
        case 8:
            PostKey(hWnd, VK_ESCAPE);
            break;
        default:
            break;
        }
    };
    app.RunFrames(0);
    EXPECT_FALSE(app.m_bGaveUp) << "Escape closed the window";
    ASSERT_GE(step, 9);

    // X turned the panel on: the frames before show none of it.
    EXPECT_GT(app.m_nPanelFrames, 0u);
    const CD3DTestDevice::TPixels& off = frames["off"];
    const CD3DTestDevice::TPixels& on = frames["on"];
    ASSERT_EQ(off.width, 800u);
    EXPECT_EQ(InkIn(off, 0, 0, 540, 600), 0);
    EXPECT_GT(InkIn(on, 0, 0, 540, 600), 2000) << "the panel's lines and boxes";
    EXPECT_GT(InkIn(off, 560, 20, 800, 70), 0) << "the overlay's lines";
    // The selected line stands at the panel's position, on its black box.
    EXPECT_EQ(on.At(38, 244) & 0xFFFFFF, 0u);

    // A moved the selection; F6, A and Tab opened the first branch.
    EXPECT_EQ(paths["on"], "ControlledCamera.Enable");
    EXPECT_EQ(paths["down"], "ControlledCamera.NearPlane");
    EXPECT_EQ(paths["branch"], "Tuning");
    EXPECT_TRUE(branchOpen);
    EXPECT_EQ(paths["filter"], "FARPLANE");
    EXPECT_EQ(paths["edited"], "ControlledCamera.FarPlane");

    // W stepped the value by its step, then 5, 0 and Enter set it; the
    // callback heard both.
    EXPECT_EQ(farPlanes, std::vector<float>({farPlane + 1000.0f, 50.0f}));

    // Escape saved the changed tree as tuning text and closed the window.
    EXPECT_TRUE(app.m_bSaved);
    const std::string saved = TestFiles::ReadFile("values.txt");
    EXPECT_NE(saved.find("\r\nControlledCamera.FarPlane 50.0000000000 1000.0000000000\r\n"), std::string::npos);
    EXPECT_NE(saved.find("(ControlledCamera.FarPlane) \r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nTuning.EnableDraw 1.0000000000 (bool)\r\n"), std::string::npos);
    EXPECT_FALSE(TestFiles::Exists("values.txt.tmp"));
}

TEST_F(TuningPanelFrame, WithoutEnableControlTheKeysLeaveThePanelAlone)
{
    CPanelFrame app;
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    ASSERT_EQ(*app.m_Tuning.GetValuePtr("EnableControl"), 0.0f);
    ASSERT_EQ(app.CreateHere(), S_OK);
    const HWND hWnd = app.m_hWnd;
    app.m_OnFrame = [&](CTestApplication&) {
        if (app.m_nFramesDrawn == 3)
        {
            PostKeys(hWnd, "XAW");
            PostKey(hWnd, VK_ESCAPE);
        }
    };
    app.RunFrames(10);
    EXPECT_EQ(app.m_nFramesDrawn, 10u) << "Escape did not close the window";
    EXPECT_TRUE(app.m_Keys.empty());
    EXPECT_EQ(app.m_nPanelFrames, 0u);
    EXPECT_EQ(*app.m_Tuning.GetValuePtr("Tuning.EnableDraw"), 0.0f);
    EXPECT_EQ(app.m_Tuning.GetCurPath(), "ControlledCamera.Enable");
    EXPECT_FALSE(TestFiles::Exists("values.txt"));
}
