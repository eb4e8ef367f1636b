/*
 * Saves a JPEG of what one monitor shows. A file name is chosen first, from a single listing of
 * the target folder. The device's front buffer is then read into a system-memory A8R8G8B8 surface
 * of the display-mode size. Under Wine, where that read gives black, the pixels are replaced by a
 * GDI copy of the screen over the monitor. The COM objects are held by CScreenshotObjects, so
 * every throw between creation and saving releases them.
 */
#include "D3DApplication/Screenshot.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <set>
#include <stdexcept>
#include <string>

#include "Utils/FormatString.h"

namespace
{
const int MaxScreenshotNumber = 999;

// Only A to Z change, and every other byte, including bytes above 127, compares as it is.
std::string LowerCase(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Wine answers a front-buffer read with black pixels: what the monitor shows
// is read from the screen there instead.
bool IsFrontBufferUnreadable()
{
    HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    // Wine is recognised by ntdll exporting wine_get_version.
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

// Copies the screen's pixels over the monitor into the A8R8G8B8 surface.
HRESULT CopyScreen(HMONITOR hMonitor, IDirect3DSurface9* pSurface)
{
    MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoA(hMonitor, &monitor))
        return E_FAIL;
    D3DSURFACE_DESC desc;
    pSurface->GetDesc(&desc);
    const int width = static_cast<int>(desc.Width);
    const int height = static_cast<int>(desc.Height);

    BITMAPINFO info;
    ZeroMemory(&info, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The screen DC covers the whole virtual screen, so the copy starts at the monitor's top-left
    // corner. The copy is the surface's size, which is the display-mode size.
    HDC hScreen = GetDC(nullptr);
    HDC hMemory = hScreen ? CreateCompatibleDC(hScreen) : nullptr;
    void* pBits = nullptr;
    HBITMAP hBitmap = hMemory ? CreateDIBSection(hMemory, &info, DIB_RGB_COLORS, &pBits, nullptr, 0) : nullptr;
    HRESULT hr = E_FAIL;
    if (hBitmap)
    {
        HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
        if (BitBlt(hMemory, 0, 0, width, height, hScreen, monitor.rcMonitor.left, monitor.rcMonitor.top, SRCCOPY))
        {
            // Pending GDI drawing must finish before the DIB section's memory is read directly.
            GdiFlush();
            D3DLOCKED_RECT locked;
            hr = pSurface->LockRect(&locked, nullptr, 0);
            if (SUCCEEDED(hr))
            {
                for (int y = 0; y < height; ++y)
                {
                    // 32-bit DIB rows have no padding, so the source row is width pixels long.
                    // Target rows use the locked pitch, which may be wider.
                    const DWORD* pSource = static_cast<const DWORD*>(pBits) + static_cast<size_t>(y) * width;
                    DWORD* pTarget = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                    for (int x = 0; x < width; ++x)
                        pTarget[x] = pSource[x] | 0xFF000000;
                }
                pSurface->UnlockRect();
            }
        }
        SelectObject(hMemory, hOld);
        DeleteObject(hBitmap);
    }
    if (hMemory)
        DeleteDC(hMemory);
    if (hScreen)
        ReleaseDC(nullptr, hScreen);
    // Stays E_FAIL when any GDI step fails; a failed lock returns its own code.
    return hr;
}

// Releases the COM objects the copy holds on every way out, the thrown ones included.
struct CScreenshotObjects
{
    IDirect3D9* pD3D = nullptr;
    IDirect3DSurface9* pSurface = nullptr;
    // The surface is released before the Direct3D object.
    ~CScreenshotObjects()
    {
        if (pSurface)
            pSurface->Release();
        if (pD3D)
            pD3D->Release();
    }
};
}  // namespace

// For folder "D:\Pics\" and prefix "Game", tries "D:\Pics\Game Screenshot 01.jpg" onwards. Only
// the name after the last backslash is compared, in lower case, with the listing. %02i pads to two
// digits, so 1 gives "01" and 100 gives "100".
std::string GetScreenshotFileNameIn(const std::string& folder, const std::string& prefix)
{
    const std::string stem = (folder.empty() ? std::string("C:\\") : folder) + prefix;
    // One listing of what is there instead of a search per number: the same
    // answer (names compare without case, as the file system's do) at a
    // fraction of the cost when many screenshots exist.
    std::set<std::string> present;
    WIN32_FIND_DATAA found;
    HANDLE hFind = FindFirstFileA((stem + " Screenshot *.jpg").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
            present.insert(LowerCase(found.cFileName));
        while (FindNextFileA(hFind, &found));
        FindClose(hFind);
    }
    // With no backslash at all, npos + 1 wraps to 0, so the whole candidate is compared.
    const size_t nameStart = stem.find_last_of('\\') + 1;
    std::string candidate;
    for (int number = 1; number <= MaxScreenshotNumber; ++number)
    {
        candidate = stem + FormatString(" Screenshot %02i.jpg", number);
        if (!present.count(LowerCase(candidate.substr(nameStart))))
            return candidate;
    }
    // Every number is taken: the last one is written over.
    return candidate;
}

std::string GetScreenshotFileName(const std::string& prefix)
{
    char folder[MAX_PATH] = {};
    // When the pictures folder cannot be found, the empty folder makes GetScreenshotFileNameIn use
    // "C:\".
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return GetScreenshotFileNameIn(std::string(), prefix);
    return GetScreenshotFileNameIn(std::string(folder) + "\\", prefix);
}

void Screenshot(UINT adapter, bool bSwapChainOfAdapter, IDirect3DDevice9* pDevice, const char* prefix,
                const char* fileName)
{
    if (!pDevice)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    std::string chosen;
    // chosen lives until the function returns, so fileName stays valid while it points into it.
    if (!fileName || !*fileName)
    {
        chosen = GetScreenshotFileName(prefix ? prefix : "");
        fileName = chosen.c_str();
    }

    // Declared before the first call that can throw, so its destructor releases whatever was
    // created.
    CScreenshotObjects objects;
    D3DDISPLAYMODE mode = {};
    if (FAILED(pDevice->GetDirect3D(&objects.pD3D)) || FAILED(objects.pD3D->GetAdapterDisplayMode(adapter, &mode)))
        throw std::runtime_error("Function \"Screenshot\": IDirect3D9::GetAdapterDisplayMode failed.");
    if (FAILED(pDevice->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &objects.pSurface, nullptr)))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    // The swap chain is the adapter's own index only when bSwapChainOfAdapter is set; otherwise
    // swap chain 0 is read.
    HRESULT hr = pDevice->GetFrontBufferData(bSwapChainOfAdapter ? adapter : 0, objects.pSurface);
    // The screen copy replaces the front-buffer pixels only after that read succeeded, and its
    // result becomes the outcome.
    if (SUCCEEDED(hr) && IsFrontBufferUnreadable())
        hr = CopyScreen(objects.pD3D->GetAdapterMonitor(adapter), objects.pSurface);
    if (FAILED(hr))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    if (FAILED(D3DXSaveSurfaceToFileA(fileName, D3DXIFF_JPG, objects.pSurface, nullptr, nullptr)))
        throw std::runtime_error(
            std::string("Function \"Screenshot\": The file \"") + fileName + "\" could not be created.");
}
