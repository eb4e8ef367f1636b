// The wallpaper mode's figures, each as a ratio to a baseline measured in the
// same run:
// - the overlay renderer's packing of a 1280 x 720 frame into 4:2:2 YUV over a
//   memcpy of the frame (integer target <= 4, shader-converted <= 2): the
//   packing alone and a whole Draw into Wine's real overlay surfaces (lock,
//   pack, unlock, flip) on the renderer the wallpaper test program uses;
// - a takeover: from the start of a second screensaver copy of the frame to the
//   end of the first, over the first copy's own shut-down after WM_CLOSE
//   (<= 1.3), the seconds printed beside 1.5 s (the polite wait of 1 s and
//   one retry after 0.5 s);
// - the CPU a wallpaper paused by a screensaver takes over the same instance
//   drawing (<= 0.05);
// - the wallpaper's frames per second while its tray menu is open over closed
//   (>= 0.9).
// The processes are the test programs beside the tests: the frame test program
// in screensaver mode and the wallpaper test program. Their logs go to the
// bench's working folder; the maker's key and the desktop are put back.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/CapableOverlay.h"
#include "D3DApplication/ReadyEvent.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/WallpaperProgramDriver.h"
#include "TestSupport/ChildProgram.h"
#include "TestSupport/RegistryFixture.h"

namespace
{
const char MakerKey[] = "Software\\Velmora";
const char FrameKey[] = "Software\\Velmora\\FrameTest 3D Screensaver";
const char DesktopKey[] = "Control Panel\\Desktop";
const char ScreensaverQuitEvent[] = "Velmora Screensaver event";
const DWORD StartBoundMs = 180000;
const DWORD EndBoundMs = 120000;
const int TakeoverRounds = 3;
const DWORD SpanMs = 5000;

std::string FullPath(const std::string& relative)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// A program of the test programs' folder, beside this one's.
std::string TestProgram(const char* name)
{
    return FullPath(GetSiblingProgramPath(std::string("..\\tests\\") + name));
}

void SignalEvent(const char* name)
{
    HANDLE hEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (hEvent)
    {
        SetEvent(hEvent);
        CloseHandle(hEvent);
    }
}

// User and kernel time of a process in seconds; < 0 when it cannot be read.
double ProcessCpu(HANDLE hProcess)
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(hProcess, &created, &ended, &kernel, &user))
        return -1.0;
    const auto Seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 1e-7;
    };
    return Seconds(kernel) + Seconds(user);
}

// Under Wine, GetProcessTimes of another process gives a figure that does
// not move (a child spinning 1.5 s read 0.05 s); the host's process table
// has the real one. CPU seconds of the host process whose command line names
// the program (all its threads); < 0 when there is none.
double HostProcessCpu(const std::string& programName)
{
    WIN32_FIND_DATAA entry;
    HANDLE hFind = FindFirstFileA("Z:\\proc\\*", &entry);
    if (hFind == INVALID_HANDLE_VALUE)
        return -1.0;
    double cpu = -1.0;
    do
    {
        if (entry.cFileName[0] < '1' || entry.cFileName[0] > '9')
            continue;
        const std::string folder = std::string("Z:\\proc\\") + entry.cFileName;
        std::string commandLine = WallpaperDriver::ReadSharedFile(folder + "\\cmdline");
        for (char& c : commandLine)
            c = c == '\0' ? ' ' : c;
        if (commandLine.find(programName) == std::string::npos || commandLine.find("wine-run") != std::string::npos)
            continue;
        const std::string stat = WallpaperDriver::ReadSharedFile(folder + "\\stat");
        const size_t end = stat.rfind(')');
        unsigned long long user = 0, system = 0;
        // After the name: state, then 10 fields up to utime and stime.
        if (end != std::string::npos &&
            sscanf(stat.c_str() + end + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) == 2)
            cpu = static_cast<double>(user + system) / 100.0;
    } while (cpu < 0 && FindNextFileA(hFind, &entry));
    FindClose(hFind);
    return cpu;
}

bool IsWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

void PrintPackingFigures()
{
    const int width = 1280;
    const int height = 720;
    std::vector<BYTE> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<BYTE>((i * 2654435761u) >> 24);
    std::vector<BYTE> copy(frame.size());
    std::vector<BYTE> packed(static_cast<size_t>(width) * height * 2);

    const int rounds = 30;
    for (PackingInstructions instructions : {PackingInstructions::SSE2, PackingInstructions::SSSE3})
    {
        if (!HasPackingInstructions(instructions))
            continue;
        const std::string set = instructions == PackingInstructions::SSE2 ? "SSE2" : "SSSE3";
        const std::vector<double> times = Bench::BestOfEach(
            rounds,
            {[&]() { memcpy(copy.data(), frame.data(), frame.size()); },
             [&]() { PackYuvRows(frame.data(), width, height, packed.data(), width * 2, false, true, instructions); },
             [&]() { PackYuvRows(frame.data(), width, height, packed.data(), width * 2, true, true, instructions); }});
        Bench::PrintFigure("memcpy of a 1280x720 frame", times[0] * 1000.0, "ms");
        Bench::PrintRatio("overlay packing alone (" + set + "), integer conversion", times[1], times[0], "<= 4");
        Bench::PrintRatio("overlay packing alone (" + set + "), shader-converted", times[2], times[0], "<= 2");
    }

    CCapableOverlay overlay;
    if (FAILED(overlay.Init(width, height)))
    {
        printf("(no overlay surfaces: no Draw figures)\n");
        return;
    }
    HRESULT drawn = S_OK;
    const std::vector<double> drawTimes = Bench::BestOfEach(
        rounds, {[&]() { memcpy(copy.data(), frame.data(), frame.size()); },
                 [&]() {
                     overlay.SetShaderConverted(false);
                     drawn |= overlay.Draw(frame.data());
                 },
                 [&]() {
                     overlay.SetShaderConverted(true);
                     drawn |= overlay.Draw(frame.data());
                 }});
    if (drawn != S_OK)
    {
        printf("(Draw failed: no Draw figures)\n");
        return;
    }
    Bench::PrintFigure("OverlayRenderer::Draw of a 1280x720 frame, integer", drawTimes[1] * 1000.0, "ms");
    Bench::PrintFigure("OverlayRenderer::Draw of a 1280x720 frame, shader-converted", drawTimes[2] * 1000.0, "ms");
    Bench::PrintRatio("OverlayRenderer::Draw, integer conversion", drawTimes[1], drawTimes[0], "<= 4");
    Bench::PrintRatio("OverlayRenderer::Draw, shader-converted", drawTimes[2], drawTimes[0], "<= 2");
}

// A screensaver copy of the frame, started and drawing.
bool StartScreensaver(CChildProcess& copy, const char* name)
{
    CReadyEvent ready(name);
    return copy.Start(TestProgram("FrameTestProgram.exe"), "--run " + ready.Switch(), "") &&
           ready.Wait(copy, StartBoundMs);
}

void PrintTakeoverFigures()
{
    double shutdown = 1e30, takeover = 1e30, bareStart = 1e30;
    int forced = 0;
    for (int round = 0; round < TakeoverRounds; ++round)
    {
        // The first copy's own shut-down once WM_CLOSE is posted.
        {
            CChildProcess copy;
            if (!StartScreensaver(copy, "WallpaperBenchAlone"))
                continue;
            const HWND hWindow = WallpaperDriver::FindProcessWindow(copy.GetId(), "Direct3D Window");
            const double start = Bench::Now();
            PostMessageA(hWindow, WM_CLOSE, 0, 0);
            const TChildResult ended = copy.Finish(EndBoundMs);
            const double elapsed = Bench::Now() - start;
            if (hWindow && ended.bFinished && ended.exitCode == 0 && elapsed < shutdown)
                shutdown = elapsed;
        }
        // A second copy's start until the first has ended.
        {
            CChildProcess first, second;
            if (!StartScreensaver(first, "WallpaperBenchFirst"))
                continue;
            CReadyEvent ready("WallpaperBenchSecond");
            const double start = Bench::Now();
            const bool bStarted = second.Start(TestProgram("FrameTestProgram.exe"), "--run " + ready.Switch(), "");
            const TChildResult ended = first.Finish(EndBoundMs);
            const double elapsed = Bench::Now() - start;
            if (bStarted && ended.bFinished && (ended.exitCode == 0 || ended.exitCode == 9) && elapsed < takeover)
                takeover = elapsed;
            forced += ended.exitCode == 9 ? 1 : 0;
            ready.Wait(second, StartBoundMs);
            SignalEvent(ScreensaverQuitEvent);
            second.Finish(EndBoundMs);
        }
        // What the platform takes to start and end a process of the same program.
        const double start = Bench::Now();
        const TChildResult run = RunChildProgram(TestProgram("FrameTestProgram.exe"), "", "", EndBoundMs);
        const double elapsed = Bench::Now() - start;
        if (run.bFinished && run.exitCode == 0 && elapsed < bareStart)
            bareStart = elapsed;
    }
    if (shutdown >= 1e30 || takeover >= 1e30)
    {
        printf("(a screensaver copy failed: no takeover figures)\n");
        return;
    }
    Bench::PrintFigure("shut-down of a screensaver copy after WM_CLOSE", shutdown, "s");
    Bench::PrintFigure("takeover, second start to first exit (against 1.5 s)", takeover, "s");
    Bench::PrintRatio("takeover over the first copy's own shut-down", takeover, shutdown, "<= 1.3");
    if (bareStart < 1e30)
        Bench::PrintFigure("start and end of the same program returning at once", bareStart, "s");
    printf("takeovers that ended the first copy by force (exit code 9): %i of %i\n", forced, TakeoverRounds);
}

// The wallpaper's process CPU over a span, as CPU seconds per second; < 0
// when it cannot be read.
double CpuShare(HANDLE hProcess, DWORD spanMs)
{
    const auto Cpu = [hProcess]() {
        return IsWine() ? HostProcessCpu("WallpaperTestProgram.exe") : ProcessCpu(hProcess);
    };
    const double cpuStart = Cpu();
    const double start = Bench::Now();
    Sleep(spanMs);
    const double cpuEnd = Cpu();
    const double elapsed = Bench::Now() - start;
    return (cpuStart < 0 || cpuEnd < 0) ? -1.0 : (cpuEnd - cpuStart) / elapsed;
}

// Frames the wallpaper logged per second over a span.
double FrameRate(const std::string& logPath, DWORD spanMs)
{
    const size_t before = WallpaperDriver::ReadFrames(logPath).size();
    const double start = Bench::Now();
    Sleep(spanMs);
    const size_t after = WallpaperDriver::ReadFrames(logPath).size();
    return static_cast<double>(after - before) / (Bench::Now() - start);
}

// True once no frame came for 1.5 s.
bool WaitUntilFramesStop(const std::string& logPath)
{
    size_t count = WallpaperDriver::ReadFrames(logPath).size();
    DWORD quiet = 0;
    for (DWORD waited = 0; waited < 60000; waited += 100)
    {
        Sleep(100);
        const size_t now = WallpaperDriver::ReadFrames(logPath).size();
        quiet = now == count ? quiet + 100 : 0;
        count = now;
        if (quiet >= 1500)
            return true;
    }
    return false;
}

void PrintWallpaperFigures(const std::string& logFolder)
{
    const std::string logPath = logFolder + "\\WallpaperTest.log";
    CChildProcess wallpaper;
    HWND hWindow = nullptr;
    if (!WallpaperDriver::Start(wallpaper, TestProgram("WallpaperTestProgram.exe"), "", StartBoundMs, &hWindow))
    {
        printf("(the wallpaper test program did not start: no wallpaper figures)\n");
        return;
    }
    // Past the first frames and the key colour.
    Sleep(2000);

    // Frames with the tray menu closed, open, and closed again.
    const double closedBefore = FrameRate(logPath, SpanMs);
    const HWND hMenu = WallpaperDriver::OpenTrayMenu(hWindow, wallpaper.GetId());
    const double open = hMenu ? FrameRate(logPath, SpanMs) : -1.0;
    if (hMenu)
    {
        WallpaperDriver::PressMenuKey(hMenu, VK_ESCAPE);
        WallpaperDriver::WaitForMenu(wallpaper.GetId(), false);
    }
    const double closedAfter = FrameRate(logPath, SpanMs);
    const double closed = (closedBefore + closedAfter) / 2;
    if (open < 0)
    {
        printf("(the tray menu did not open: no menu figure)\n");
    }
    else
    {
        Bench::PrintFigure("wallpaper frames per second, tray menu closed", closed, "/s");
        Bench::PrintFigure("wallpaper frames per second, tray menu open", open, "/s");
        Bench::PrintRatio("wallpaper frame rate with the tray menu open over closed", open, closed, ">= 0.9");
    }

    // CPU drawing, then paused by a screensaver copy.
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, wallpaper.GetId());
    const double drawing = hProcess ? CpuShare(hProcess, SpanMs) : -1.0;
    CChildProcess screensaver;
    double paused = -1.0;
    if (StartScreensaver(screensaver, "WallpaperBenchPause") && WaitUntilFramesStop(logPath))
        paused = hProcess ? CpuShare(hProcess, SpanMs) : -1.0;
    SignalEvent(ScreensaverQuitEvent);
    screensaver.Finish(EndBoundMs);
    if (hProcess)
        CloseHandle(hProcess);
    if (drawing <= 0 || paused < 0)
    {
        printf("(no process times of the wallpaper (%g drawing), or no pause: no CPU figure)\n", drawing);
    }
    else
    {
        Bench::PrintFigure("wallpaper CPU drawing", drawing * 100.0, "% of a core");
        Bench::PrintFigure("wallpaper CPU paused by a screensaver", paused * 100.0, "% of a core");
        Bench::PrintRatio("wallpaper CPU paused over drawing", paused, drawing, "<= 0.05");
    }

    DWORD_PTR result = 0;
    SendMessageTimeoutA(hWindow, WM_COMMAND, 1001, 0, SMTO_BLOCK, 60000, &result);
    wallpaper.Finish(EndBoundMs);
}
}  // namespace

int main()
{
    PrintPackingFigures();

    const std::string logFolder = FullPath("wallpaper-bench");
    CreateDirectoryA(logFolder.c_str(), nullptr);
    CRegistryValue logs(HKEY_LOCAL_MACHINE, MakerKey, "LogsRootDir");
    logs.SetText(logFolder);
    CRegistryKeySnapshot product(HKEY_LOCAL_MACHINE, FrameKey);
    PrintTakeoverFigures();

    // The wallpaper changes the desktop; it comes back as it was.
    CRegistryValue style(HKEY_CURRENT_USER, DesktopKey, "WallpaperStyle");
    CRegistryValue wallpaperValue(HKEY_CURRENT_USER, DesktopKey, "WallPaper");
    char current[MAX_PATH + 1] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, current, 0);
    const COLORREF colour = GetSysColor(COLOR_BACKGROUND);
    PrintWallpaperFigures(logFolder);
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, current, 0);
    const INT element = COLOR_BACKGROUND;
    SetSysColors(1, &element, &colour);
    return 0;
}
