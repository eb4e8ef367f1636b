// Behaviour that ends the process, watched from outside: the start-up
// failures with their error box and exit code, and the testing mode that
// saves its screenshots and ends by itself.
#include <windows.h>

#include <d3dx9.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport/ChildProgram.h"
#include "TestSupport/D3DTestDevice.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Everything one child run leaves behind: how it ended, its log split into lines, and the text of
// the error boxes it recorded.
struct TRun
{
    TChildResult result;
    std::vector<std::string> log;
    std::string boxes;
};

// Runs the test program in a fresh folder of its own with these switches.
TRun RunProgram(const std::string& folder, const std::string& switches)
{
    // A clean folder, so files from an earlier run can't satisfy the checks.
    TestFiles::MakeCleanFolder(folder);
    char full[MAX_PATH] = {};
    // The child runs with this folder as its working directory, so its relative child.log and
    // boxes.txt land there; they are read back through the full path.
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    const std::string work = full;
    TRun run;
    run.result = RunChildProgram(GetSiblingProgramPath("D3DAppTestProgram.exe"),
                                 switches + " --log=child.log --boxes=boxes.txt", work, 120000);
    run.log = CLogCapture::SplitLog(TestFiles::ReadFile(work + "\\child.log"));
    run.boxes = TestFiles::ReadFile(work + "\\boxes.txt");
    return run;
}

bool HasLine(const TRun& run, const std::string& line)
{
    for (const std::string& logged : run.log)
    {
        if (logged == line)
            return true;
    }
    return false;
}

bool HasLineStarting(const TRun& run, const std::string& prefix)
{
    for (const std::string& logged : run.log)
    {
        // A logged line shorter than the prefix compares unequal here, so it never counts as a
        // match.
        if (logged.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

std::string Box(const std::string& text)
{
    // The expected text of one recorded box: a title line, the message, a fixed closing sentence
    // and a "----" line that ends the record.
    return "Tarnholm test application\n" + text + "\n\nThis screensaver will now exit.\n----\n";
}

// "Error in <source of the application base>, line <n>".
bool HasAssertion(const TRun& run, unsigned line)
{
    const std::string end = ", line " + std::to_string(line);
    for (const std::string& logged : run.log)
    {
        // The size check keeps the suffix offset inside the string and rejects a line that is
        // nothing but the suffix.
        if (logged.compare(0, 9, "Error in ") == 0 && logged.find("d3dapp") != std::string::npos &&
            logged.size() > end.size() && logged.compare(logged.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}
}  // namespace

TEST(WholeProcess, StartFailuresEndTheProcessWithTheirBoxAndCodeOne)
{
    struct TCase
    {
        const char* name;
        const char* switches;
        DWORD exitCode;
        std::string box;           // empty: no box
        unsigned assertionLine;    // 0: none
        const char* line;          // a line the log must hold
    };
    // Each case's switches go to the test program as written; the case pairs them with the exit
    // code, box text, assertion line and log line the run must show.
    const TCase cases[] = {
        {"videomemory", "--windowed=0 --fail-create=3,8876017C", 1,
         Box("Not enough video memory for selected mode."), 0,
         "       Trying to create device in 640x480x16 mode"},
        {"outofmemory", "--fail-create=2,8007000E", 1, Box("Not enough memory."), 0,
         "Can't CreateDevice: E_OUTOFMEMORY!"},
        {"generic", "--windowed=0 --fail-create=3,80004005", 1, "", 1571, "Can't CreateDevice: E_FAIL!"},
        {"generichook", "--windowed=0 --fail-create=3,80004005 --crash-hook", 7, "", 1571, "crash hook"},
        // A lost device: neither a box nor an assertion line.
        {"lost", "--fail-create=1,88760868", 1, "", 0, "Can't CreateDevice: D3DERR_DEVICELOST!"},
        {"noadapter", "--small-modes", 1,
         Box("No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.velmora.com/help/"), 0,
         "Adapter description: Test adapter"},
        // Without a crash hook a failed InitApplication ends Create only.
        {"initapplication", "--fail-init-application", 3, "", 1555, "Create failed"},
        {"initapplicationhook", "--fail-init-application --crash-hook", 7, "", 1555, "crash hook"},
        // Failures after the device exists end the process the same way.
        {"wallpaper", "--wallpaper", 1, "Error\nFailed to setup wallpaper\n----\n", 0,
         "Failed to initialize RenderToDesktop object: E_FAIL"},
        {"multiheaddepth", "--multihead --fail-create=1,80004005 --fail-depth=8007000E", 1, "", 0,
         "ERROR: Failed to create depth stencil surface: E_OUTOFMEMORY"},
    };
    for (const TCase& c : cases)
    {
        // Each case runs in its own folder, named start- followed by the case name.
        const TRun run = RunProgram(std::string("start-") + c.name, c.switches);
        ASSERT_TRUE(run.result.bStarted) << c.name;
        ASSERT_TRUE(run.result.bFinished) << c.name;
        EXPECT_EQ(run.result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.boxes, c.box) << c.name;
        // A case without an assertion line must log no line starting "Error in " at all.
        if (c.assertionLine)
            EXPECT_TRUE(HasAssertion(run, c.assertionLine)) << c.name;
        else
            EXPECT_FALSE(HasLineStarting(run, "Error in ")) << c.name;
        EXPECT_TRUE(HasLine(run, c.line)) << c.name << ": " << c.line;
        // A start that fails never reaches the loop.
        EXPECT_FALSE(HasLine(run, "FinalCleanup")) << c.name;
    }
}

TEST(WholeProcess, NoAdapterLogsEveryAdapterItFound)
{
    const TRun run = RunProgram("start-noadapter-log", "--small-modes");
    ASSERT_TRUE(run.result.bFinished);
    bool bFound = false;
    // Writing i + 3 < size skips the loop for logs shorter than four lines, where size() - 3 on a
    // size_t would wrap around.
    for (size_t i = 0; i + 3 < run.log.size(); ++i)
    {
        if (run.log[i] == "No hardware-accelerated Direct3D devices" && run.log[i + 1] == "" &&
            run.log[i + 2] == "Device 0:" && run.log[i + 3] == "Adapter description: Test adapter")
            bFound = true;
    }
    EXPECT_TRUE(bFound);
}

TEST(WholeProcess, TestingModeSavesNumberedScreenshotsAndEnds)
{
    // The run must save screenshots 01 and 02 and no 03, then end on its own with exit code 0.
    const TRun run = RunProgram("testing-mode", "/TESTINGMODE=2,1,1");
    ASSERT_TRUE(run.result.bFinished);
    EXPECT_EQ(run.result.exitCode, 0u);
    EXPECT_EQ(run.boxes, "");
    EXPECT_TRUE(HasLine(run, "Release m_pd3dDevice"));
    EXPECT_TRUE(HasLine(run, "Release m_pD3D"));
    EXPECT_TRUE(HasLine(run, "FinalCleanup"));
    EXPECT_FALSE(HasLineStarting(run, "Error"));
    EXPECT_FALSE(TestFiles::Exists("testing-mode\\TarnholmTest03.jpg"));

    // The device only serves to create a scratch surface the JPEG files are decoded into.
    IDirect3DDevice9* pDevice = CD3DTestDevice::GetDevice();
    ASSERT_NE(pDevice, nullptr);
    for (const char* name : {"testing-mode\\TarnholmTest01.jpg", "testing-mode\\TarnholmTest02.jpg"})
    {
        ASSERT_TRUE(TestFiles::Exists(name)) << name;
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileA(name, &info), S_OK) << name;
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        EXPECT_EQ(info.Width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));
        EXPECT_EQ(info.Height, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));

        IDirect3DSurface9* pSurface = nullptr;
        // A D3DPOOL_SCRATCH surface can be created and locked whatever the device's capabilities.
        ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                      &pSurface, nullptr),
                  S_OK);
        // D3DX_FILTER_NONE copies the decoded pixels as they are; the surface has the image's own
        // size, so nothing is resampled.
        ASSERT_EQ(D3DXLoadSurfaceFromFileA(pSurface, nullptr, nullptr, name, nullptr, D3DX_FILTER_NONE, 0, nullptr),
                  S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        // The window sits in the top-left corner of the screen, 400 x 300,
        // cleared to 20 80 C0; JPEG moves a channel by a few steps.
        for (const POINT& point : {POINT{200, 150}, POINT{20, 20}, POINT{380, 280}})
        {
            // In X8R8G8B8 each pixel takes 4 bytes at y × Pitch + x × 4, with red in bits 16–23,
            // green in 8–15 and blue in 0–7.
            const DWORD pixel = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                                point.y * locked.Pitch + point.x * 4);
            EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x20, 6) << name;
            EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 0x80, 6) << name;
            EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0xC0, 6) << name;
        }
        pSurface->UnlockRect();
        pSurface->Release();
    }
}
