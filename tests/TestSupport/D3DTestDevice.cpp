/*
 * Provides the process-wide test device. GetDevice makes, on its first call only, a window with a
 * Width x Height client area, the Direct3D object and a HAL device; the other accessors go through
 * it, so the statics below are filled before they are read. A failed attempt is not repeated, and
 * later calls just return null. A gtest global environment, registered while the program loads,
 * releases the device, the Direct3D object and the window after the last test, and fails the run
 * if releasing the device leaves a count above zero. The read-back helpers copy render targets to
 * system memory, lock the copy and return 32-bit pixels.
 */
#include "TestSupport/D3DTestDevice.h"

#include <d3dx9.h>

#include <cstdio>
#include <cstring>

#include "TestSupport/GTest.h"

namespace
{
const char WindowClass[] = "TarnholmTestWindow";

IDirect3D9* s_pD3D = nullptr;
IDirect3DDevice9* s_pDevice = nullptr;
HWND s_hWnd = nullptr;
D3DPRESENT_PARAMETERS s_PresentParameters;
// Set before the first attempt, so a failed creation is not retried and GetDevice keeps returning
// null.
bool s_bTried = false;

void Report(const char* what, HRESULT hr)
{
    // The HRESULT is printed as eight hex digits, for example 0x8876086C.
    fprintf(stderr, "D3DTestDevice: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
}

bool CreateTestDevice()
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = WindowClass;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // A class already registered under this name is reused rather than treated as a failure.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    {
        Report("RegisterClassA", HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }

    RECT rect = {0, 0, static_cast<LONG>(CD3DTestDevice::Width), static_cast<LONG>(CD3DTestDevice::Height)};
    // Grows the rectangle by the frame and caption, so the client area, and with it the back
    // buffer, is exactly 256 x 256.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    // Right after the prefix starts, window creation can fail for a moment.
    for (int attempt = 0; attempt < 30 && !s_hWnd; ++attempt)
    {
        // At most 30 tries with 100 ms sleeps between them: about 3 seconds before giving up.
        s_hWnd = CreateWindowA(WindowClass, "Tarnholm test", WS_OVERLAPPEDWINDOW, 0, 0, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!s_hWnd)
            Sleep(100);
    }
    if (!s_hWnd)
    {
        Report("CreateWindowA", HRESULT_FROM_WIN32(GetLastError()));
        return false;
    }

    // Direct3DCreate9 returns no HRESULT, so a null result is reported as E_FAIL.
    s_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s_pD3D)
    {
        Report("Direct3DCreate9", E_FAIL);
        return false;
    }

    // Zeroes every field not set below, such as the multisample type and the refresh rate, which
    // must be 0 for a windowed device.
    memset(&s_PresentParameters, 0, sizeof(s_PresentParameters));
    s_PresentParameters.Windowed = TRUE;
    s_PresentParameters.BackBufferWidth = CD3DTestDevice::Width;
    s_PresentParameters.BackBufferHeight = CD3DTestDevice::Height;
    // One of the two formats ReadLockable accepts, so the back buffer can be read back.
    s_PresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    s_PresentParameters.BackBufferCount = 1;
    s_PresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    s_PresentParameters.hDeviceWindow = s_hWnd;
    s_PresentParameters.EnableAutoDepthStencil = TRUE;
    s_PresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    s_PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    // Hardware vertex processing is tried first, and software processing serves adapters without
    // it.
    const DWORD flags[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    HRESULT hr = E_FAIL;
    for (DWORD flag : flags)
    {
        // CreateDevice may write back into the parameters it is given. Passing a copy keeps
        // s_PresentParameters as first set, for GetPresentParameters, ResetDevice and the second
        // attempt.
        D3DPRESENT_PARAMETERS parameters = s_PresentParameters;
        // D3DCREATE_FPU_PRESERVE stops Direct3D from switching the thread's FPU to single
        // precision, which would change the float results the tests check.
        hr = s_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_hWnd, flag | D3DCREATE_FPU_PRESERVE,
                                  &parameters, &s_pDevice);
        if (SUCCEEDED(hr))
            return true;
    }
    // Reports the result of the last attempt, the software one.
    Report("CreateDevice", hr);
    return false;
}

// Releases the device after the last test and fails the run when something
// still holds it.
class CD3DTestEnvironment : public testing::Environment
{
public:
    void TearDown() override
    {
        if (s_pDevice)
        {
            // Release returns the count left after this program's reference goes. Anything above 0
            // is a texture, buffer or surface still holding the device.
            const ULONG remaining = s_pDevice->Release();
            s_pDevice = nullptr;
            EXPECT_EQ(remaining, 0u) << "Direct3D objects are still alive at the end of the tests";
        }
        if (s_pD3D)
        {
            s_pD3D->Release();
            s_pD3D = nullptr;
        }
        if (s_hWnd)
        {
            DestroyWindow(s_hWnd);
            s_hWnd = nullptr;
        }
    }
};

// The variable exists only to make the registration run while the program loads; gtest owns and
// deletes the environment.
testing::Environment* const s_pEnvironment = testing::AddGlobalTestEnvironment(new CD3DTestEnvironment);
}  // namespace

IDirect3DDevice9* CD3DTestDevice::GetDevice()
{
    // Run once per process; a device released by TearDown is not made again.
    if (!s_bTried)
    {
        s_bTried = true;
        CreateTestDevice();
    }
    return s_pDevice;
}

HWND CD3DTestDevice::GetWindow()
{
    // Fills s_hWnd first; before creation it would still be null.
    GetDevice();
    return s_hWnd;
}

D3DPRESENT_PARAMETERS CD3DTestDevice::GetPresentParameters()
{
    // Before creation the statics are zero-filled, so this call first fills them in.
    GetDevice();
    return s_PresentParameters;
}

HRESULT CD3DTestDevice::ResetDevice()
{
    IDirect3DDevice9* pDevice = GetDevice();
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    // Reset can write into its argument, so a copy protects the stored parameters.
    D3DPRESENT_PARAMETERS parameters = s_PresentParameters;
    return pDevice->Reset(&parameters);
}

ULONG CD3DTestDevice::GetRefCount(IUnknown* pObject)
{
    // The AddRef and Release pair cancels out; Release's return is the count as it was before. For
    // an object held 3 times: AddRef gives 4, Release returns 3.
    pObject->AddRef();
    return pObject->Release();
}

namespace
{
// A system-memory copy of a render target; null on failure.
IDirect3DSurface9* CopyTargetSurface(IDirect3DDevice9* pDevice, IDirect3DSurface9* pTarget)
{
    D3DSURFACE_DESC desc;
    pTarget->GetDesc(&desc);
    IDirect3DSurface9* pCopy = nullptr;
    // A system-memory surface of the same size and format, since GetRenderTargetData copies only
    // between matching surfaces into system memory. The caller owns the one reference on the
    // result.
    HRESULT hr = pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                      nullptr);
    if (SUCCEEDED(hr))
        hr = pDevice->GetRenderTargetData(pTarget, pCopy);
    if (FAILED(hr))
    {
        if (pCopy)
            pCopy->Release();
        Report("reading the render target", hr);
        return nullptr;
    }
    return pCopy;
}

// A system-memory copy of render target 0; null on failure.
IDirect3DSurface9* CopyRenderTarget(IDirect3DDevice9* pDevice)
{
    IDirect3DSurface9* pTarget = nullptr;
    // GetRenderTarget adds a reference to the surface, which is dropped once the copy exists.
    if (FAILED(pDevice->GetRenderTarget(0, &pTarget)))
        return nullptr;
    IDirect3DSurface9* pCopy = CopyTargetSurface(pDevice, pTarget);
    pTarget->Release();
    return pCopy;
}

bool ReadLockable(IDirect3DSurface9* pSurface, CD3DTestDevice::TPixels* pPixels)
{
    D3DSURFACE_DESC desc;
    pSurface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    const bool bFourBytes = desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8;
    // Other formats return false and leave pPixels untouched.
    if (!bFourBytes || FAILED(pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    // The X8 byte is undefined, so it is masked off: 0xFF123456 becomes 0x00123456. A8R8G8B8 keeps
    // its alpha.
    const uint32_t mask = desc.Format == D3DFMT_X8R8G8B8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    pPixels->width = desc.Width;
    pPixels->height = desc.Height;
    pPixels->data.resize(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
    {
        // Rows are stepped by Pitch, which can exceed Width * 4 bytes, not by the width.
        const uint32_t* pRow =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x)
            pPixels->data[y * desc.Width + x] = pRow[x] & mask;
    }
    pSurface->UnlockRect();
    return true;
}
}  // namespace

bool CD3DTestDevice::ReadRenderTarget(IDirect3DDevice9* pDevice, TPixels* pPixels)
{
    IDirect3DSurface9* pCopy = CopyRenderTarget(pDevice);
    if (!pCopy)
        return false;
    const bool bRead = ReadLockable(pCopy, pPixels);
    pCopy->Release();
    return bRead;
}

bool CD3DTestDevice::ReadSurface(IDirect3DDevice9* pDevice, IDirect3DSurface9* pSurface, TPixels* pPixels)
{
    D3DSURFACE_DESC desc;
    if (FAILED(pSurface->GetDesc(&desc)))
        return false;
    // A surface without render-target usage is locked directly, so it must be lockable itself, for
    // example a system-memory surface.
    if (!(desc.Usage & D3DUSAGE_RENDERTARGET))
        return ReadLockable(pSurface, pPixels);
    IDirect3DSurface9* pCopy = CopyTargetSurface(pDevice, pSurface);
    if (!pCopy)
        return false;
    const bool bRead = ReadLockable(pCopy, pPixels);
    pCopy->Release();
    return bRead;
}

bool CD3DTestDevice::SaveRenderTarget(IDirect3DDevice9* pDevice, const std::string& path)
{
    IDirect3DSurface9* pCopy = CopyRenderTarget(pDevice);
    if (!pCopy)
        return false;
    // The null palette and rectangle save the whole surface.
    const HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, pCopy, nullptr, nullptr);
    pCopy->Release();
    return SUCCEEDED(hr);
}
