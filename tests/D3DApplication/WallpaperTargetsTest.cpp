// The wallpaper mode without desktop composition: frames drawn into the
// wallpaper texture, converted to YUV by the overlay shader, read back and
// handed to the desktop renderer.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <string>
#include <vector>

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/d3dapp.h"
#include "TestApplication.h"
#include "TestDesktopShell.h"
#include "TestSupport/D3DCountingDevice.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

namespace
{
// A desktop renderer that keeps every frame it is handed.
class CRecordingRenderer : public DesktopRenderer
{
public:
    // Width and height fix how many pixels Draw copies from each frame, so they must match the
    // size of the buffer the caller hands over.
    CRecordingRenderer(int width, int height) : m_nWidth(width), m_nHeight(height) {}

    HRESULT Draw(const void* pBits) override
    {
        // Draw copies width × height DWORDs from pBits, so the buffer must hold at least that
        // many; a 1920 × 1080 renderer keeps 2,073,600 pixels for each frame.
        const DWORD* pPixels = static_cast<const DWORD*>(pBits);
        m_Frames.emplace_back(pPixels, pPixels + static_cast<size_t>(m_nWidth) * m_nHeight);
        return S_OK;
    }
    HRESULT SetColorKey(COLORREF key) override
    {
        m_Keys.push_back(key);
        // Records how many frames had arrived when the key was set: with two frames drawn before
        // the call the value is 2. A later call overwrites it with the later count.
        m_nFramesBeforeKey = m_Frames.size();
        return S_OK;
    }

    int m_nWidth;
    int m_nHeight;
    std::vector<std::vector<DWORD>> m_Frames;
    std::vector<COLORREF> m_Keys;
    size_t m_nFramesBeforeKey = 0;
};

// The factory is a plain function with no context, so the last renderer it made is kept here for
// the tests to read; SetUp clears it so a check never reaches a renderer from an earlier test.
CRecordingRenderer* s_pRenderer = nullptr;

DesktopRenderer* MakeRecordingRenderer(int width, int height)
{
    s_pRenderer = new CRecordingRenderer(width, height);
    return s_pRenderer;
}

struct TYuv
{
    int y, u, v;
};

// The BT.601 studio-range values the overlay expects, 0-255.
TYuv Expected(float r, float g, float b)
{
    // Worked values: white (1, 1, 1) gives Y = 0.921 × 255 ≈ 235 and U and V about 128; red (1, 0,
    // 0) gives Y = 0.319 × 255 ≈ 81, U = 0.352 × 255 ≈ 90 and V = 0.939 × 255 ≈ 239.
    return {static_cast<int>(std::lround((0.257f * r + 0.504f * g + 0.098f * b + 0.062f) * 255.0f)),
            static_cast<int>(std::lround((-0.148f * r - 0.291f * g + 0.439f * b + 0.5f) * 255.0f)),
            static_cast<int>(std::lround((0.439f * r - 0.368f * g - 0.071f * b + 0.5f) * 255.0f))};
}

// Y in the red byte, V in the green byte, U in the blue byte.
void ExpectYuv(DWORD pixel, const TYuv& expected, const char* what)
{
    // Each channel may be off by 2 steps from the rounded expectation; the message names the
    // colour and the channel that failed.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), expected.y, 2) << what << " Y";
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), expected.v, 2) << what << " V";
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), expected.u, 2) << what << " U";
}

// Writes a delivered frame as a picture to look at.
void SaveFrame(IDirect3DDevice9* pDevice, const std::vector<DWORD>& frame, int width, int height,
               const std::string& path)
{
    // A system-memory surface can be locked and written directly; if it can't be created, no file
    // is written and nothing is reported.
    IDirect3DSurface9* pSurface = nullptr;
    if (FAILED(pDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pSurface,
                                                    nullptr)))
        return;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(pSurface->LockRect(&locked, nullptr, 0)))
    {
        // Copies row by row because the locked Pitch may be wider than width × 4 bytes.
        for (int y = 0; y < height; ++y)
            memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &frame[static_cast<size_t>(y) * width],
                   width * 4);
        pSurface->UnlockRect();
        D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, pSurface, nullptr, nullptr);
    }
    pSurface->Release();
}

class CWallpaperTargets : public testing::Test
{
protected:
    void SetUp() override
    {
        s_pRenderer = nullptr;
        RenderToDesktop::SetOverlayRendererFactory(MakeRecordingRenderer);
        // The wallpaper mode sets COLOR_BACKGROUND to the key colour, so the current value is
        // saved here and restored in TearDown.
        m_SavedBackground = GetSysColor(COLOR_BACKGROUND);
        // A shader file in the current folder replaces the built-in one and would change every
        // converted frame, so none may be left over from an earlier test.
        DeleteFileA("Overlay.psh");
    }
    void TearDown() override
    {
        // Puts the real overlay renderer back as the default for later tests.
        RenderToDesktop::SetOverlayRendererFactory(nullptr);
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &m_SavedBackground);
        DeleteFileA("Overlay.psh");
    }

    // A wallpaper-mode application: white frames, then red ones from the third.
    void RunWallpaper(CTestApplication& app, unsigned frames)
    {
        app.m_bWallpaperMode = true;
        app.m_ClearColor = D3DCOLOR_XRGB(255, 255, 255);
        // Runs once per frame; once two frames are drawn the clear colour turns red, which is why
        // the checks below take frames 0 and 1 as white and every later one as red.
        app.m_OnFrame = [](CTestApplication& a) {
            if (a.m_nFramesDrawn == 2)
                a.m_ClearColor = D3DCOLOR_XRGB(255, 0, 0);
        };
        ASSERT_EQ(app.CreateHere(), S_OK);
        ASSERT_TRUE(app.m_bWallpaperTarget);
        // The factory must have been called while the application was created, or there is no
        // renderer to inspect.
        ASSERT_NE(s_pRenderer, nullptr);
        EXPECT_EQ(app.RunFrames(frames), 0);
        EXPECT_FALSE(app.m_bGaveUp);
    }

    COLORREF m_SavedBackground = 0;
};
}  // namespace

TEST_F(CWallpaperTargets, FramesReachTheDesktopRendererInYuv)
{
    CTestApplication app;
    CLogCapture log;
    RunWallpaper(app, 5);
    ASSERT_NE(s_pRenderer, nullptr);
    // The window of this mode never shows: the desktop renderer does.
    EXPECT_FALSE(app.m_bDesktopComposition);
    EXPECT_EQ(app.m_dwWindowStyle & WS_VISIBLE, 0u);
    EXPECT_TRUE(s_pRenderer->m_bShaderConverted);
    // The wallpaper covers its monitor.
    EXPECT_EQ(s_pRenderer->m_nWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(s_pRenderer->m_nHeight, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(app.m_BackBufferDesc.Width, static_cast<UINT>(s_pRenderer->m_nWidth));

    const std::vector<std::vector<DWORD>>& frames = s_pRenderer->m_Frames;
    // At least four frames are needed because frames[3] is saved as a picture below.
    ASSERT_GE(frames.size(), 4u);
    const TYuv white = Expected(1, 1, 1);
    const TYuv red = Expected(1, 0, 0);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const TYuv& expected = i < 2 ? white : red;
        // Samples every 997th pixel of each frame instead of checking all of them.
        for (size_t p = 0; p < frames[i].size(); p += 997)
            ExpectYuv(frames[i][p], expected, i < 2 ? "white" : "red");
    }
    TestFiles::MakeCleanFolder("wallpaper");
    {
        // A device of its own for the picture: the application's is gone.
        CTestApplication viewer;
        ASSERT_EQ(viewer.CreateHere(), S_OK);
        SaveFrame(viewer.m_pd3dDevice, frames[3], s_pRenderer->m_nWidth, s_pRenderer->m_nHeight,
                  "wallpaper\\red-as-yuv.png");
    }

    // The key colour goes on with the second frame, on the renderer and the desktop.
    ASSERT_EQ(s_pRenderer->m_Keys.size(), 1u);
    EXPECT_EQ(s_pRenderer->m_Keys[0], RenderToDesktop::KeyColor);
    EXPECT_EQ(s_pRenderer->m_nFramesBeforeKey, 2u);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::KeyColor);
    EXPECT_EQ(log.FindLineStarting("Wallpaper render error"), -1);
}

TEST_F(CWallpaperTargets, AShaderFileInTheCurrentFolderWins)
{
    // The shader's constant comes out unconverted: 0.25 × 255 = 63.75 → 64 in the red byte, 0.5 ×
    // 255 = 127.5 → 128 in green and 0.75 × 255 = 191.25 → 191 in blue.
    ASSERT_TRUE(TestFiles::WriteFile("Overlay.psh", "ps.1.1\ndef c0, 0.25, 0.5, 0.75, 1.0\nmov r0, c0\n"));
    CTestApplication app;
    RunWallpaper(app, 3);
    ASSERT_NE(s_pRenderer, nullptr);
    ASSERT_FALSE(s_pRenderer->m_Frames.empty());
    for (const std::vector<DWORD>& frame : s_pRenderer->m_Frames)
    {
        const DWORD pixel = frame[frame.size() / 2];
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 64, 1);
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 1);
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 191, 1);
    }
}

TEST_F(CWallpaperTargets, ABrokenShaderFileFallsBackToTheResource)
{
    // Covers an empty file, text that is no shader, a cut-off def, binary bytes and an oversized
    // file; the fourth entry gets an explicit length so its zero bytes stay in the string instead
    // of ending it.
    const std::string broken[] = {
        "",
        "ps.1.1\nthis is no shader\n",
        "ps.1.1\ndef c0, 0.25",                     // cut off
        std::string("\x00\xFF\x13\x37ps.1.1\x00", 11),
        std::string(100000, 'x'),
    };
    for (const std::string& contents : broken)
    {
        ASSERT_TRUE(TestFiles::WriteFile("Overlay.psh", contents));
        CTestApplication app;
        // A fresh capture for each contents, so a log line from one run can't satisfy the check
        // for the next.
        CLogCapture log;
        RunWallpaper(app, 3);
        ASSERT_NE(s_pRenderer, nullptr);
        ASSERT_FALSE(s_pRenderer->m_Frames.empty());
        // A first pixel that is white as the built-in shader converts it shows that the resource
        // took over from the file.
        ExpectYuv(s_pRenderer->m_Frames[0][0], Expected(1, 1, 1), "white");
        EXPECT_EQ(log.FindLineStarting("Failed to assemble overlay shader."), -1);
    }
}

TEST_F(CWallpaperTargets, WithoutAnOverlayTheTargetsAreNotUsable)
{
    // The real overlay renderer: Wine's DirectDraw reports no overlay.
    RenderToDesktop::SetOverlayRendererFactory(nullptr);
    CTestDesktopShell shell;
    shell.m_bComposition = true;
    CTestApplication app;
    app.SetDesktopShell(&shell);
    ASSERT_EQ(app.CreateHere(), S_OK);
    CLogCapture log;
    EXPECT_EQ(app.InitWallpaperTargets(), E_FAIL);
    EXPECT_FALSE(app.m_bWallpaperTarget);
    EXPECT_TRUE(log.HasLine("Bad overlay caps.")) << log.GetText();
    EXPECT_TRUE(log.HasLine("Failed to initialize RenderToDesktop object: E_FAIL")) << log.GetText();
    // Composition went off for the overlay and stays off.
    EXPECT_EQ(shell.m_Switches, std::vector<bool>{false});
    EXPECT_FALSE(shell.m_bComposition);
    ASSERT_NE(app.m_pRenderToDesktop, nullptr);
    EXPECT_TRUE(app.m_pRenderToDesktop->m_bDesktopSaved);
}

TEST_F(CWallpaperTargets, AFailedLockableTextureIsReported)
{
    // Devices from this Direct3D are wrapped so that single calls can be made to fail.
    CD3DTestDirect3D* pD3D = new CD3DTestDirect3D;
    pD3D->WrapDevices(true);
    CD3DTestDirect3D::Install(pD3D);
    {
        CTestApplication app;
        ASSERT_EQ(app.CreateHere(), S_OK);
        // Makes the next CreateTexture on the application's device return E_OUTOFMEMORY;
        // InitWallpaperTargets must pass that code on, log it and leave no RenderToDesktop object.
        pD3D->GetLastDevice()->FailNext(ED3DCall::CreateTexture, E_OUTOFMEMORY);
        CLogCapture log;
        EXPECT_EQ(app.InitWallpaperTargets(), E_OUTOFMEMORY);
        EXPECT_FALSE(app.m_bWallpaperTarget);
        EXPECT_TRUE(log.HasLine("Failed to create wallpaper lockable texture: E_OUTOFMEMORY"));
        EXPECT_EQ(app.m_pRenderToDesktop, nullptr);
    }
    // The application lives in the inner block so that it is destroyed before the test Direct3D is
    // uninstalled and released.
    CD3DTestDirect3D::Install(nullptr);
    pD3D->Release();
}

TEST_F(CWallpaperTargets, ANotReadyDesktopIsReportedOnceAndRefusedEveryFrame)
{
    CTestApplication app;
    app.m_bWallpaperMode = true;
    ASSERT_EQ(app.CreateHere(), S_OK);
    // The desktop is marked not ready after creation, so every later present must be refused.
    app.m_pRenderToDesktop->m_bReady = false;
    CLogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(app.PresentToDesktop(), E_FAIL);
    // Three refused frames leave a single log line: the error is logged once while every call
    // still returns E_FAIL.
    EXPECT_EQ(log.GetLines(),
              std::vector<std::string>{"Wallpaper render error: render to desktop is not initialized."});
    // A refused frame never reaches the desktop renderer.
    EXPECT_TRUE(s_pRenderer->m_Frames.empty());
}
