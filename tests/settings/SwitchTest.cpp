// The built screensaver file run as a child with each switch Windows gives
// it: the settings dialog, the preview inside a window of this test, and the
// switches that end at once.
#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PreviewWnd.h"
#include "SettingsTestSupport.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/GTest.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/Xdotool.h"

namespace
{
const char* const ScrName = "Tarnholm 3D Screensaver.scr";
const char* const Caption = "Tarnholm 3D Screensaver 1.0 Configuration";
// Caps for a loaded machine; a passing run needs a few seconds.
const DWORD ChildWaitMs = 120000;

struct TFound
{
    DWORD processId;
    HWND hWnd;
};

BOOL CALLBACK FindDialogOf(HWND hWnd, LPARAM lParam)
{
    TFound* pFound = reinterpret_cast<TFound*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    char text[256] = {};
    GetWindowTextA(hWnd, text, sizeof(text));
    if (processId != pFound->processId || std::string(text) != Caption || !IsWindowVisible(hWnd))
        return TRUE;
    pFound->hWnd = hWnd;
    return FALSE;
}

// Handles this thread's messages for up to ms (a child's window may send to ours).
void Pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms)
    {
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Handles messages until the child ends (its owned dialog sends to our
// windows as it goes), at most ChildWaitMs.
void PumpUntilEnded(const CChildProcess& child)
{
    for (DWORD waited = 0; waited < ChildWaitMs && child.IsRunning(); waited += 100)
        Pump(100);
}

// The process's shown settings dialog, waited for at most ChildWaitMs.
HWND WaitForSettingsDialog(DWORD processId)
{
    TFound found = {processId, nullptr};
    for (DWORD waited = 0; waited < ChildWaitMs && !found.hWnd; waited += 100)
    {
        Pump(100);
        EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&found));
    }
    return found.hWnd;
}

class CSwitchTest : public CSettingsStartTest
{
protected:
    void SetUp() override
    {
        CSettingsStartTest::SetUp();
        m_Folder = MakeFullFolder("Tarnholm 3D-Saver");
        m_Scr = m_Folder + "\\x.scr";
        ASSERT_TRUE(CopyFileA((GetBinFolder() + OnDisk(ScrName)).c_str(), m_Scr.c_str(), FALSE)) << GetLastError();
    }

    std::string m_Folder;
    std::string m_Scr;
};
}  // namespace

TEST_F(CSwitchTest, SettingsSwitchesShowTheDialog)
{
    HWND hOwner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(hOwner, nullptr);
    const std::string withOwner = "/c:" + std::to_string(reinterpret_cast<ULONG_PTR>(hOwner));
    HWND hGone = CreateWindowExA(0, "STATIC", "gone", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(hGone, nullptr);
    const std::string withGoneOwner = "/c:" + std::to_string(reinterpret_cast<ULONG_PTR>(hGone));
    DestroyWindow(hGone);
    for (const std::string& arguments : {std::string("/c"), std::string(), withOwner, withGoneOwner})
    {
        CChildProcess child;
        ASSERT_TRUE(child.Start(m_Scr, arguments, m_Folder)) << child.GetStartError();
        const HWND hDialog = WaitForSettingsDialog(child.GetId());
        ASSERT_NE(hDialog, nullptr) << arguments;
        EXPECT_EQ(GetWindow(hDialog, GW_OWNER), arguments == withOwner ? hOwner : nullptr) << arguments;
        PostMessageA(hDialog, WM_CLOSE, 0, 0);
        PumpUntilEnded(child);
        const TChildResult result = child.Finish(ChildWaitMs);
        EXPECT_TRUE(result.bFinished) << arguments;
        EXPECT_EQ(result.exitCode, 0u) << arguments;
    }
    DestroyWindow(hOwner);
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "<missing>") << "closing writes nothing";
}

TEST_F(CSwitchTest, AnUnquotedPathWithBlanksAndADashOpensTheSettings)
{
    // Windows may hand the file its own path unquoted: the "-" of the folder
    // is no switch.
    const std::string folder = MakeFullFolder("My Savers") + "\\Tarnholm 3D-Saver";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    const std::string scr = folder + "\\x.scr";
    ASSERT_TRUE(CopyFileA(m_Scr.c_str(), scr.c_str(), FALSE)) << GetLastError();
    std::string commandLine = scr + " /c";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    BOOL bStarted = FALSE;
    {
        // Started by hand for its unquoted command line: a Winelib child
        // needs the sanitizer runtime given as CChildProcess gives it.
        CSanitizerPreloadScope preload;
        bStarted = CreateProcessA(scr.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                  &startup, &process);
    }
    ASSERT_TRUE(bStarted) << GetLastError();
    const HWND hDialog = WaitForSettingsDialog(process.dwProcessId);
    EXPECT_NE(hDialog, nullptr);
    if (hDialog)
        PostMessageA(hDialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, ChildWaitMs), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(CSwitchTest, PreviewLivesInTheGivenWindowUntilItGoes)
{
    HWND hParent = CreateWindowExA(0, "STATIC", "preview area", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 160, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(hParent, nullptr);
    CChildProcess child;
    ASSERT_TRUE(child.Start(m_Scr, "/p " + std::to_string(reinterpret_cast<ULONG_PTR>(hParent)), m_Folder))
        << child.GetStartError();
    // The child becomes visible once its creation has finished.
    HWND hPreview = nullptr;
    for (DWORD waited = 0; waited < ChildWaitMs && !(hPreview && IsWindowVisible(hPreview)); waited += 100)
    {
        Pump(100);
        hPreview = GetWindow(hParent, GW_CHILD);
    }
    ASSERT_NE(hPreview, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(hPreview, &processId);
    EXPECT_EQ(processId, child.GetId());
    RECT parent = {}, preview = {};
    GetClientRect(hParent, &parent);
    GetClientRect(hPreview, &preview);
    EXPECT_EQ(preview.right, parent.right);
    EXPECT_EQ(preview.bottom, parent.bottom);
    EXPECT_EQ(GetWindowLongA(hPreview, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    DestroyWindow(hParent);
    PumpUntilEnded(child);
    const TChildResult result = child.Finish(ChildWaitMs);
    EXPECT_TRUE(result.bFinished);
    EXPECT_EQ(result.exitCode, 0u);
}

TEST_F(CSwitchTest, SwitchesThatEndAtOnce)
{
    for (const char* arguments : {"/t", "/T 5", "/a 123", "/p 0", "/p abc", "/p 99999999999"})
    {
        const TChildResult result = RunChildProgram(m_Scr, arguments, m_Folder, ChildWaitMs);
        ASSERT_TRUE(result.bStarted) << arguments << ": " << result.startError;
        EXPECT_TRUE(result.bFinished) << arguments;
        EXPECT_EQ(result.exitCode, 0u) << arguments;
    }
}

TEST_F(CSwitchTest, ClickingOkStoresTheSettings)
{
    CChildProcess child;
    ASSERT_TRUE(child.Start(m_Scr, "/c", m_Folder)) << child.GetStartError();
    const HWND hDialog = WaitForSettingsDialog(child.GetId());
    ASSERT_NE(hDialog, nullptr);
    SetForegroundWindow(hDialog);
    RECT button = {};
    GetWindowRect(GetDlgItem(hDialog, IDOK), &button);
    EXPECT_TRUE(ClickWithXdotool((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    PumpUntilEnded(child);
    const TChildResult result = child.Finish(ChildWaitMs);
    EXPECT_TRUE(result.bFinished) << "the click did not end the dialog";
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(GetText(ProductKey, "GammaControl"), "2: 50");
    EXPECT_EQ(GetText(ProductKey, "DisableOnMouseActivate"), "2: 1");
}

namespace
{
// What `draw` puts into a w x h 32-bit picture (BGRA, top row first); it
// gets the picture's DC and the DC of hWnd (the screen's for null).
std::vector<DWORD> DrawPixels(HWND hWnd, int width, int height, const std::function<void(HDC, HDC)>& draw)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pBits = nullptr;
    const HDC hWindow = GetDC(hWnd);
    const HDC hMemory = CreateCompatibleDC(hWindow);
    const HBITMAP hBitmap = CreateDIBSection(hWindow, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    std::vector<DWORD> pixels;
    if (hBitmap && pBits)
    {
        const HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
        draw(hMemory, hWindow);
        GdiFlush();
        pixels.assign(static_cast<const DWORD*>(pBits), static_cast<const DWORD*>(pBits) + width * height);
        SelectObject(hMemory, hOld);
        DeleteObject(hBitmap);
    }
    DeleteDC(hMemory);
    ReleaseDC(hWnd, hWindow);
    return pixels;
}

// The picture as this test decodes and draws it itself, w x h pixels (BGRA).
std::vector<DWORD> DrawResourcePicture(HMODULE hScr, int width, int height)
{
    std::vector<DWORD> pixels;
    const HRSRC hResource = FindResourceA(hScr, MAKEINTRESOURCEA(150), "JPEGFILE");
    const DWORD size = hResource ? SizeofResource(hScr, hResource) : 0;
    const void* pData = hResource ? LockResource(LoadResource(hScr, hResource)) : nullptr;
    IPicture* pPicture = nullptr;
    if (pData && size)
    {
        HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(hBlock), pData, size);
        GlobalUnlock(hBlock);
        IStream* pStream = nullptr;
        if (SUCCEEDED(CreateStreamOnHGlobal(hBlock, TRUE, &pStream)))
        {
            OleLoadPicture(pStream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&pPicture));
            pStream->Release();
        }
    }
    if (!pPicture)
        return pixels;
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    pPicture->get_Width(&w);
    pPicture->get_Height(&h);
    pixels = DrawPixels(nullptr, width, height,
                        [&](HDC hMemory, HDC) { pPicture->Render(hMemory, 0, 0, width, height, 0, h, w, -h, nullptr); });
    pPicture->Release();
    return pixels;
}

// What the window shows, w x h pixels (BGRA).
std::vector<DWORD> ReadWindowPixels(HWND hWnd, int width, int height)
{
    return DrawPixels(hWnd, width, height,
                      [&](HDC hMemory, HDC hWindow) { BitBlt(hMemory, 0, 0, width, height, hWindow, 0, 0, SRCCOPY); });
}
}  // namespace

// The preview window in this process over the same picture (this program
// carries JPEGFILE 150 too): the picture upright and stretched to the window,
// loaded once and painted the same each time. (Under Wine a child window of
// another process paints into that process's own copy of the parent's
// surface, so the "/p" child's pixels cannot be read back from here.)
TEST(PreviewWindow, PaintsThePictureUprightAndStretched)
{
    const int width = 200, height = 160;
    HWND hParent = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, width,
                                   height, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hParent, nullptr);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::vector<DWORD> expected = DrawResourcePicture(GetModuleHandleA(nullptr), width, height);
    ASSERT_EQ(expected.size(), static_cast<size_t>(width * height));
    CPreviewWnd preview;
    RECT rect = {0, 0, width, height};
    ASSERT_NE(preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE, 0), nullptr);
    ASSERT_TRUE(preview.LoadPicture());
    ASSERT_TRUE(preview.LoadPicture()) << "a second load keeps the first picture";
    Pump(300);
    const std::vector<DWORD> first = ReadWindowPixels(preview.m_hWnd, width, height);
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differing += (first[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " pixels";
    // Upright: the woodland's sky (blue over red) lies at the top, its grass at the bottom.
    auto BlueOverRed = [&](int firstRow, int rows) {
        long sum = 0;
        for (int y = firstRow; y < firstRow + rows; ++y)
            for (int x = 0; x < width; ++x)
            {
                const DWORD p = first[static_cast<size_t>(y) * width + x];
                sum += static_cast<long>(p & 0xFF) - static_cast<long>((p >> 16) & 0xFF);
            }
        return sum;
    };
    EXPECT_GT(BlueOverRed(0, height / 10), BlueOverRed(height - height / 10, height / 10));

    InvalidateRect(preview.m_hWnd, nullptr, TRUE);
    Pump(300);
    EXPECT_TRUE(ReadWindowPixels(preview.m_hWnd, width, height) == first) << "the same picture again";
    DestroyWindow(hParent);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the window's end posts the quit";
}
