// The screensaver file's start-up work against the bare platform calls it
// is made of: the adapter survey against enumerating the same modes, the
// settings load and survey against the bare Direct3D queries, and the
// settings table's registry round trip against as many raw value calls.
#include <windows.h>

#include <commctrl.h>
#include <d3d9.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/Direct3DCreate.h"
#include "D3DApplication/ProductLanguage.h"
#include "MonitorNames.h"
#include "PreviewWnd.h"
#include "SettingsDlg.h"
#include "TestSupport/D3DTestDirect3D.h"
#include "Utils/LanguageTable.h"
#include "Utils/SettingsNode.h"
#include "VideoMemorySize.h"

namespace
{
// A scratch key under HKEY_LOCAL_MACHINE that only BenchTable uses: it is filled once, rewritten
// every round and removed again at the end of that bench.
const char* const BenchKey = "Software\\Velmora\\Tarnholm 3D Screensaver Bench";

// No statistics while the bench runs: a hit per round would measure the network.
class CStatisticsOff
{
public:
    // Opens the key, or creates it when absent; neither call's result is checked, so later calls
    // run on whatever handle this leaves.
    CStatisticsOff()
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velmora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                        nullptr);
        DWORD size = 0;
        // With no buffer and only a size pointer, the query tests whether the value exists without
        // reading it; m_bHad records that so the destructor undoes only what this constructor
        // added.
        m_bHad = RegQueryValueExA(m_hKey, "DisableAnalytics", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
        if (!m_bHad)
            RegSetValueExA(m_hKey, "DisableAnalytics", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    }
    ~CStatisticsOff()
    {
        // A value that was already there is left as found; one set here is deleted again.
        if (!m_bHad)
            RegDeleteValueA(m_hKey, "DisableAnalytics");
        RegCloseKey(m_hKey);
    }

private:
    HKEY m_hKey = nullptr;
    bool m_bHad = false;
};

void BenchSurvey()
{
    // A made-up adapter for the test Direct3D object. The loops give 50 x 10 x 2 = 1000 modes,
    // from 640x480 at 50 Hz (r = 0, hz = 0) up to 640 + 32 x 49 = 2208 by 480 + 16 x 49 = 1264 at
    // 50 + 5 x 9 = 95 Hz.
    CD3DTestDirect3D::TAdapter adapter;
    adapter.bRealModes = false;
    // 50 resolutions at ten refresh rates in both formats.
    for (UINT r = 0; r < 50; ++r)
        for (UINT hz = 0; hz < 10; ++hz)
            for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
                adapter.modes.push_back(D3DDISPLAYMODE{640 + 32 * r, 480 + 16 * r, 50 + 5 * hz, format});
    // Reference counted: the single Release at the end frees it once every round is done.
    CD3DTestDirect3D* pProxy = new CD3DTestDirect3D();
    pProxy->SetAdapters({adapter});

    // The survey refills the first record each time: one dialog serves every round.
    CSettingsDlg dlg;
    // The figures come back in the order of the lambdas: [0] raw enumeration, [1] the dialog's
    // survey, [2] its per-adapter queries and [3] the two CheckDeviceType calls. They are in
    // seconds, hence the factor 1000 for milliseconds.
    const std::vector<double> times = Bench::BestOfEach(
        5, {[&]() {
                // 500 modes per format, so 1000 EnumAdapterModes calls in all, as many as the
                // survey walks.
                for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
                {
                    const UINT count = pProxy->GetAdapterModeCount(0, format);
                    for (UINT i = 0; i < count; ++i)
                    {
                        D3DDISPLAYMODE mode;
                        pProxy->EnumAdapterModes(0, format, i, &mode);
                    }
                }
            },
            [&]() { dlg.EnumerateAdapter(pProxy, 0); },
            // The queries the survey makes once per adapter and device,
            // whatever the number of modes.
            [&]() {
                D3DADAPTER_IDENTIFIER9 identifier;
                pProxy->GetAdapterIdentifier(0, 0, &identifier);
                D3DDISPLAYMODE desktop;
                pProxy->GetAdapterDisplayMode(0, &desktop);
                for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
                {
                    D3DCAPS9 caps;
                    pProxy->GetDeviceCaps(0, type, &caps);
                    pProxy->CheckDeviceType(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE);
                    D3DFORMAT depth;
                    ProbeDepthStencilFormat(pProxy, 0, type, D3DFMT_X8R8G8B8, &depth);
                }
            },
            // Of them, the full-screen device checks, the costliest under Wine.
            [&]() {
                for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
                    pProxy->CheckDeviceType(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE);
            }});
    Bench::PrintFigure("enumerating 1000 modes", times[0] * 1000.0, "ms");
    Bench::PrintFigure("the survey's per-adapter Direct3D queries", times[2] * 1000.0, "ms");
    Bench::PrintFigure("of them, CheckDeviceType for HAL and REF", times[3] * 1000.0, "ms");
    // The survey is measured against the raw walk of the same modes, with "<= 3" as its printed
    // target.
    Bench::PrintRatio("survey of an adapter with 1000 modes", times[1], times[0], "<= 3");
    // Each figure is a best of its own rounds, so the difference can drop below zero; it is
    // clamped to 0 before it is printed.
    const double modeWork = times[1] - times[2];
    Bench::PrintRatio("survey of an adapter with 1000 modes, without its per-adapter queries",
                      modeWork > 0 ? modeWork : 0.0, times[0], "(for comparison)");
    pProxy->Release();
}

void BenchStart()
{
    // [0] the bare Direct3D work, [1] the dialog's settings load and system survey, [2] the video
    // memory query and [3] the monitor name query. Both queries also run inside [1], which is why
    // they are subtracted from it below.
    const std::vector<double> times = Bench::BestOfEach(
        3, {[]() {
                IDirect3D9* pD3D = CreateDirect3D();
                D3DCAPS9 caps;
                pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
                // Walks every adapter, with only the X8R8G8B8 modes and the REF caps of each, as a
                // baseline for CollectSystemInfo.
                for (UINT a = 0; a < pD3D->GetAdapterCount(); ++a)
                {
                    D3DADAPTER_IDENTIFIER9 identifier;
                    pD3D->GetAdapterIdentifier(a, 0, &identifier);
                    D3DDISPLAYMODE desktop;
                    pD3D->GetAdapterDisplayMode(a, &desktop);
                    const UINT count = pD3D->GetAdapterModeCount(a, D3DFMT_X8R8G8B8);
                    for (UINT i = 0; i < count; ++i)
                    {
                        D3DDISPLAYMODE mode;
                        pD3D->EnumAdapterModes(a, D3DFMT_X8R8G8B8, i, &mode);
                    }
                    pD3D->GetDeviceCaps(a, D3DDEVTYPE_REF, &caps);
                }
                pD3D->Release();
            },
            []() {
                CSettingsDlg dlg;
                dlg.LoadSettings();
                dlg.CollectSystemInfo();
            },
            []() { GetVideoMemorySize(); },
            []() {
                // A null device name enumerates display adapters, and index 0 is the first one;
                // the second call, given that adapter's DeviceName, returns its first monitor,
                // which the WMI name query then receives.
                DISPLAY_DEVICEA device = {};
                device.cb = sizeof(device);
                EnumDisplayDevicesA(nullptr, 0, &device, 0);
                DISPLAY_DEVICEA monitor = {};
                monitor.cb = sizeof(monitor);
                EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0);
                QueryMonitorNamesWmi(&monitor);
            }});
    // The dialog's own share, once the memory and name queries are taken out; clamped at 0 for the
    // same reason as in BenchSurvey.
    const double rest = times[1] - times[2] - times[3];
    Bench::PrintFigure("bare Direct3D start (create, caps, identifier, modes)", times[0] * 1000.0, "ms");
    Bench::PrintFigure("video memory query (WMI, DirectDraw)", times[2] * 1000.0, "ms");
    Bench::PrintFigure("monitor name query (WMI)", times[3] * 1000.0, "ms");
    Bench::PrintFigure("LoadSettings + CollectSystemInfo, all", times[1] * 1000.0, "ms");
    Bench::PrintRatio("LoadSettings + CollectSystemInfo without the memory and name queries",
                      rest > 0 ? rest : 0.0, times[0], "<= 3");
}

void BenchTable()
{
    // Starts from the defaults, then adds 3 monitors x 4 names = 12 per-monitor keys and a
    // language, and saves once, so that the key and all its values exist before the first timed
    // round.
    CSettingsDlg dlg;
    dlg.SetDefaultSettings();
    Node& tree = dlg.GetSettings();
    // A table as large as a used one: the defaults, the per-monitor keys, a playlist.
    for (int m = 1; m < 4; ++m)
        for (const char* name : {"UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat"})
            tree.GetValue(name + std::to_string(m)) = Node::Value(1024);
    tree.GetValue("Language") = Node::Value("en");
    tree.SaveToRegistry(HKEY_LOCAL_MACHINE, BenchKey);

    std::vector<std::pair<std::string, std::string>> values;
    // One raw value for each table item, all with the same fixed text, so both lambdas touch the
    // same number of registry values.
    for (const auto& item : tree.GetItems())
        values.emplace_back(item.first, "2: 1024");
    const std::vector<double> times = Bench::BestOfEach(
        10, {[&]() {
                HKEY hKey = nullptr;
                RegCreateKeyExA(HKEY_LOCAL_MACHINE, BenchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                nullptr);
                char data[2048];
                for (const auto& value : values)
                {
                    // RegQueryValueExA overwrites the size with the length it returned, so it is
                    // reset to the full buffer before each query.
                    DWORD size = sizeof(data);
                    RegQueryValueExA(hKey, value.first.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                     &size);
                }
                for (const auto& value : values)
                    RegSetValueExA(hKey, value.first.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.second.c_str()),
                                   static_cast<DWORD>(value.second.size()));
                // The flush is counted in the raw figure, so the table is measured against a load
                // and a save that reach the disk.
                RegFlushKey(hKey);
                RegCloseKey(hKey);
            },
            [&]() {
                // A fresh node each round, so that every load starts from an empty table.
                Node loaded;
                loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, BenchKey);
                loaded.SaveToRegistry(HKEY_LOCAL_MACHINE, BenchKey);
            }});
    // The scratch key is removed once the timing is over, leaving nothing of the bench behind in
    // the registry.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, BenchKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, BenchKey);
    Bench::PrintFigure("raw query and set of " + std::to_string(values.size()) + " values", times[0] * 1000.0,
                       "ms");
    Bench::PrintRatio("settings table load and save", times[1], times[0], "<= 2");
}
// Starts "program arguments" and waits for its end.
void RunAndWait(const std::string& program, const std::string& arguments)
{
    // The program path is quoted because it may contain spaces. CreateProcessA may write into its
    // command line, so it gets the string's own buffer and not a literal.
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        std::printf("could not start %s: %lu\n", program.c_str(), static_cast<unsigned long>(GetLastError()));
        return;
    }
    // Blocks until the child exits, so a round's time covers the whole run of the program; both
    // handles are then closed to avoid leaking them.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

std::string BesideThisProgram(const std::string& relative)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // With no backslash in the path, find_last_of gives npos, npos + 1 wraps to 0, and only the
    // relative part is returned.
    return folder.substr(0, folder.find_last_of('\\') + 1) + relative;
}

// "/t" from start to exit against an empty program's.
void BenchNothingSwitch()
{
    // Found relative to the folder of the bench's own executable.
    const std::string scr = BesideThisProgram("..\\bin\\Tarnholm 3D Screensaver.scr");
    const std::string empty = BesideThisProgram("EmptyProgram.exe");
    const std::vector<double> times =
        Bench::BestOfEach(5, {[&]() { RunAndWait(empty, ""); }, [&]() { RunAndWait(scr, "/t"); }});
    Bench::PrintFigure("empty program start to exit", times[0] * 1000.0, "ms");
    Bench::PrintRatio("\"/t\" start to exit", times[1], times[0], "<= 1.5");
}

// The settings dialog ends itself once shown.
class CTimedSettingsDlg : public CSettingsDlg
{
public:
    // A thread timer callback receives no object, hence the static pointer. It ends the dialog on
    // the first tick on which its window exists and is visible, and kills its timer so it fires no
    // more.
    static void CALLBACK EndWhenShown(HWND, UINT, UINT_PTR id, DWORD)
    {
        if (s_pDialog && s_pDialog->m_hWnd && IsWindowVisible(s_pDialog->m_hWnd))
        {
            KillTimer(nullptr, id);
            ::EndDialog(s_pDialog->m_hWnd, 0);
        }
    }
    static CTimedSettingsDlg* s_pDialog;
};
CTimedSettingsDlg* CTimedSettingsDlg::s_pDialog = nullptr;

void BenchSettingsDialog()
{
    const std::vector<double> times = Bench::BestOfEach(
        3, {[]() {
                CSettingsDlg dlg;
                dlg.LoadSettings();
                dlg.CollectSystemInfo();
            },
            []() {
                CTimedSettingsDlg dlg;
                CTimedSettingsDlg::s_pDialog = &dlg;
                // With no window, SetTimer picks the id and delivers the ticks through the message
                // loop that DoModal runs; the callback ends that modal loop.
                const UINT_PTR timer = SetTimer(nullptr, 0, 1, CTimedSettingsDlg::EndWhenShown);
                dlg.DoModal(nullptr);
                // Covers the case where the dialog returned before the callback could kill the
                // timer.
                KillTimer(nullptr, timer);
                CTimedSettingsDlg::s_pDialog = nullptr;
                MSG msg;
                // Removes up to 8 WM_QUIT messages still waiting in the queue, so that a quit left
                // over from this round cannot end the next round's modal loop.
                for (int i = 0; i < 8 && PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); ++i)
                {
                }
            },
            // The desktop mode that the video-mode list asks of a Direct3D object of its own.
            []() {
                IDirect3D9* pD3D = CreateDirect3D();
                if (!pD3D)
                    return;
                D3DDISPLAYMODE desktop;
                pD3D->GetAdapterDisplayMode(0, &desktop);
                pD3D->Release();
            }});
    Bench::PrintFigure("LoadSettings + CollectSystemInfo", times[0] * 1000.0, "ms");
    Bench::PrintFigure("of the dialog's own work: the mode list's Direct3D object", times[2] * 1000.0, "ms");
    Bench::PrintRatio("dialog 2003 from DialogBoxParamA to shown (ends by a 1 ms timer)", times[1], times[0], "<= 1.3");
}

// The preview's first paint against a bare decode and draw of the same bytes.
// The window's teardown comes after its first paint: it is printed apart.
void BenchPreview()
{
    // A visible popup of the same 152 by 112 size as the preview, to serve as its parent.
    HWND hParent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 152, 112, nullptr,
                                   nullptr, nullptr, nullptr);
    // Copies JPEG resource 150 into a movable global block that the stream owns (TRUE), so
    // releasing the stream frees it. Render is given a source y of h and a height of -h, the usual
    // way to draw HIMETRIC pictures upright.
    const auto bare = []() {
        const HMODULE hModule = GetModuleHandleA(nullptr);
        const HRSRC hResource = FindResourceA(hModule, MAKEINTRESOURCEA(150), "JPEGFILE");
        const DWORD size = SizeofResource(hModule, hResource);
        HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(hBlock), LockResource(LoadResource(hModule, hResource)), size);
        GlobalUnlock(hBlock);
        IStream* pStream = nullptr;
        CreateStreamOnHGlobal(hBlock, TRUE, &pStream);
        IPicture* pPicture = nullptr;
        OleLoadPicture(pStream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&pPicture));
        pStream->Release();
        if (!pPicture)
            return;
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        pPicture->get_Width(&w);
        pPicture->get_Height(&h);
        const HDC hDC = GetDC(nullptr);
        pPicture->Render(hDC, 0, 0, 152, 112, 0, h, w, -h, nullptr);
        ReleaseDC(nullptr, hDC);
        pPicture->Release();
    };
    double bestBare = 1e30;
    double bestPaint = 1e30;
    double bestTeardown = 1e30;
    // Taken in turn, as BestOfEach does, so both see the same moments of a busy machine.
    for (int round = 0; round < 5; ++round)
    {
        // One timing of the bare path per round; the best of the five rounds is kept.
        bestBare = std::min(bestBare, Bench::BestOf(1, bare));
        CPreviewWnd preview;
        const double start = Bench::Now();
        RECT rect = {0, 0, 152, 112};
        preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE, 0);
        preview.LoadPicture();
        // UpdateWindow sends any pending paint at once, so the figure ends at the first paint
        // rather than at whenever the queue gets to it.
        UpdateWindow(preview.m_hWnd);
        const double painted = Bench::Now();
        DestroyWindow(preview.m_hWnd);
        MSG msg;
        for (int i = 0; i < 8 && PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); ++i)
        {
        }
        // The teardown figure covers DestroyWindow, the queue drain and the picture's release, all
        // outside the paint figure.
        preview.ReleasePicture();
        const double gone = Bench::Now();
        bestPaint = std::min(bestPaint, painted - start);
        bestTeardown = std::min(bestTeardown, gone - painted);
    }
    DestroyWindow(hParent);
    Bench::PrintFigure("bare OleLoadPicture + Render", bestBare * 1000.0, "ms");
    Bench::PrintFigure("preview window teardown (not in the figure)", bestTeardown * 1000.0, "ms");
    Bench::PrintRatio("preview window to its first paint", bestPaint, bestBare, "<= 2");
}
}  // namespace

int main()
{
    // Lives for the whole of main; its destructor removes the value only after the last bench has
    // run.
    const CStatisticsOff statisticsOff;
    BenchSurvey();
    BenchStart();
    BenchTable();
    // COM and the bar and list-view controls are set up only for the benches that follow; the
    // registry and Direct3D benches run before this.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    BenchNothingSwitch();
    // The dialog translates itself with the table the program loads before it.
    LoadLanguageTable(11);
    // The dialog's texts come from this table, set to the product's saved language and to the
    // dialog's text block before the dialog is first shown.
    GetLanguageTable()->SetLanguage(GetLanguage(SettingsProductKey).c_str());
    GetLanguageTable()->SetTextBlock("Screensaver Settings Dialog");
    BenchSettingsDialog();
    BenchPreview();
    return 0;
}
