// The woodland's start as a process of its own, for the woodland's figures.
// Argument: the mode, then "--out=<file>", where it writes what it measured
// as "name<TAB>value" lines.
//   woodland --quality=<n>  the product as the screensaver program starts it
//                           (the frame's Create, settings, display set-up and
//                           loading), ended once its first frame is presented
//   bare                    a window and a 1280x720 device, one frame presented
// Figures: "start" (seconds from the process's creation to the first frame),
// "load" (seconds from the start of LoadScene to the first frame), "peak"
// (the peak working set then, in bytes) and, for the woodland, "packs" (the
// bytes of the scene packs it loaded). The woodland also writes "<file>.trace":
// its working set and peak at the steps of LoadScene, the first and last
// progress report of each loader and every 8 MB change between them.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport/Bench.h"
#include "BenchSupport/BenchDevice.h"
#include "Tarnholm.h"
#include "TestSupport/ChildProgram.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"

namespace
{
typedef BOOL(WINAPI* TGetProcessMemoryInfo)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);

PROCESS_MEMORY_COUNTERS MemoryCounters()
{
    TGetProcessMemoryInfo pGet = reinterpret_cast<TGetProcessMemoryInfo>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo"));
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!pGet || !pGet(GetCurrentProcess(), &counters, sizeof(counters)))
        return PROCESS_MEMORY_COUNTERS{};
    return counters;
}

double PeakWorkingSet()
{
    return static_cast<double>(MemoryCounters().PeakWorkingSetSize);
}

// Seconds since this process was created.
double SecondsSinceCreation()
{
    FILETIME creation, exitTime, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exitTime, &kernel, &user))
        return 0.0;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG from = (static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    const ULONGLONG to = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return to > from ? static_cast<double>(to - from) * 1e-7 : 0.0;
}

double PackBytes(const char* name)
{
    Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(name);
    if (!pFile)
        return 0.0;
    const double size = pFile->GetSize();
    Storage::GetMainStorage()->CloseFile(pFile);
    return size;
}

class CStartTarnholm : public CTarnholm
{
public:
    CStartTarnholm(const std::string& commandLine, int quality) : CTarnholm(commandLine), m_nQuality(quality) {}

    void ReadSettings() override
    {
        CTarnholm::ReadSettings();
        m_Settings.GetValue("GraphicsQuality") = Node::Value(m_nQuality);
    }
    void LoadScene() override
    {
        m_dLoadStart = Bench::Now();
        Mark("load start");
        CTarnholm::LoadScene();
        Mark("load end");
    }
    void OnLoadingProgress(int current, int total) override
    {
        CTarnholm::OnLoadingProgress(current, total);
        const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
        const double ws = static_cast<double>(counters.WorkingSetSize);
        if (current == 0 || current + 1 == total || ws > m_dLastTraced + 8.0 * 1048576.0 ||
            ws + 8.0 * 1048576.0 < m_dLastTraced)
        {
            char line[160];
            snprintf(line, sizeof(line), "%.3f s  item %d/%d  ws %.1f MB  peak %.1f MB\n", Bench::Now() - m_dLoadStart,
                     current, total, ws / 1048576.0, counters.PeakWorkingSetSize / 1048576.0);
            m_Trace += line;
            m_dLastTraced = ws;
        }
    }
    void InitSounds() override
    {
        Mark("before sounds");
        CTarnholm::InitSounds();
        Mark("after sounds");
    }
    void Mark(const char* what)
    {
        const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
        char line[160];
        snprintf(line, sizeof(line), "%.3f s  %s  ws %.1f MB  peak %.1f MB\n", Bench::Now() - m_dLoadStart, what,
                 counters.WorkingSetSize / 1048576.0, counters.PeakWorkingSetSize / 1048576.0);
        m_Trace += line;
    }
    void CheckPause() override
    {
        // The turn after the first present.
        if (m_dwFrameCount > 0 && m_bPresentedLastTurn && m_dStart == 0.0)
        {
            m_dLoad = Bench::Now() - m_dLoadStart;
            m_dStart = SecondsSinceCreation();
            m_dPeak = PeakWorkingSet();
            Mark("first frame");
            m_dPacks = PackBytes("tarnholm.SSS") + PackBytes(m_bSkybox2048 ? "Skybox2048.sss" : "Skybox1024.sss");
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        }
    }

    int m_nQuality;
    double m_dLoadStart = 0.0;
    double m_dLoad = 0.0;
    double m_dStart = 0.0;
    double m_dPeak = 0.0;
    double m_dPacks = 0.0;
    double m_dLastTraced = 0.0;
    std::string m_Trace;
};

bool WriteFigures(const std::string& path, const std::string& text)
{
    FILE* pFile = fopen(path.c_str(), "w");
    if (!pFile)
        return false;
    fputs(text.c_str(), pFile);
    fclose(pFile);
    return true;
}

std::string Line(const char* name, double value)
{
    char line[128];
    snprintf(line, sizeof(line), "%s\t%.6f\n", name, value);
    return line;
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR commandLineText, int)
{
    const std::string commandLine = commandLineText ? commandLineText : "";
    const std::string out = GetSwitchValue(commandLine, "out");
    int result = 4;
    if (commandLine.compare(0, 4, "bare") == 0)
    {
        IDirect3DDevice9* pDevice = Bench::CreateDevice(1280, 720);
        if (!pDevice)
            return 4;
        pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        pDevice->BeginScene();
        pDevice->EndScene();
        pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        const std::string figures = Line("start", SecondsSinceCreation()) + Line("peak", PeakWorkingSet());
        Bench::ReleaseDevice();
        return WriteFigures(out, figures) ? 0 : 5;
    }

    const int quality = atoi(GetSwitchValue(commandLine, "quality").c_str());
    {
        CStartTarnholm application(commandLine, quality);
        if (SUCCEEDED(application.Create(hInstance)))
            result = application.Run();
        application.DestroyWindowAndDevice();
        if (application.m_dStart > 0.0 &&
            !WriteFigures(out, Line("start", application.m_dStart) + Line("load", application.m_dLoad) +
                                   Line("peak", application.m_dPeak) + Line("packs", application.m_dPacks)))
            result = 5;
        WriteFigures(out + ".trace", application.m_Trace);
    }
    g_Log.SetLineLimit(-1);
    return result;
}
