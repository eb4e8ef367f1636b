/*
 * Shows the preview picture inside the display control panel's preview window. RunPreview creates
 * a child window over the parent's client area and loads the picture once from a JPEGFILE resource
 * into an IPicture through a stream over a global memory block. WM_PAINT stretches that picture
 * over the client area. WM_DESTROY ends the message loop, after which the picture is released
 * before the function returns.
 */
#include "PreviewWnd.h"

#include <cstring>

#include "Utils/Log.h"

namespace
{
const int PictureResource = 150;
}  // namespace

CPreviewWnd::~CPreviewWnd()
{
    ReleasePicture();
}

void CPreviewWnd::ReleasePicture()
{
    if (m_pPicture)
        m_pPicture->Release();
    // The pointer is set to null, so later calls and the destructor do nothing.
    m_pPicture = nullptr;
}

bool CPreviewWnd::LoadPicture()
{
    if (m_pPicture)
        return true;
    const HMODULE hModule = GetModuleHandleA(nullptr);
    const HRSRC hResource = FindResourceA(hModule, MAKEINTRESOURCEA(PictureResource), "JPEGFILE");
    if (!hResource)
    {
        CLog::Printf(&g_Log, "Warning: the preview picture is missing from the program\n");
        return false;
    }
    const DWORD size = SizeofResource(hModule, hResource);
    const HGLOBAL hData = LoadResource(hModule, hResource);
    // The resource memory belongs to the module, so it is copied into a movable global block,
    // which is what CreateStreamOnHGlobal takes.
    const void* pData = hData ? LockResource(hData) : nullptr;
    if (!pData || size == 0)
        return false;
    HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!hBlock)
        return false;
    void* pBlock = GlobalLock(hBlock);
    if (!pBlock)
    {
        GlobalFree(hBlock);
        return false;
    }
    memcpy(pBlock, pData, size);
    GlobalUnlock(hBlock);
    IStream* pStream = nullptr;
    // With TRUE the stream frees the block on its own release. Only when creating the stream fails
    // is the block still this function's to free.
    if (FAILED(CreateStreamOnHGlobal(hBlock, TRUE, &pStream)))
    {
        GlobalFree(hBlock);
        return false;
    }
    const HRESULT hr = OleLoadPicture(pStream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                      reinterpret_cast<void**>(&m_pPicture));
    pStream->Release();
    if (FAILED(hr) || !m_pPicture)
    {
        m_pPicture = nullptr;
        CLog::Printf(&g_Log, "Warning: the preview picture does not decode (0x%08lx)\n", static_cast<unsigned long>(hr));
        return false;
    }
    // Both sizes are in HIMETRIC units and are used only as the source area for Render.
    m_pPicture->get_Width(&m_nWidth);
    m_pPicture->get_Height(&m_nHeight);
    return true;
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND hWnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD)
{
    result = 0;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        const HDC hDC = BeginPaint(hWnd, &ps);
        RECT client = {};
        GetClientRect(hWnd, &client);
        if (m_pPicture)
            m_pPicture->Render(hDC, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_nHeight,
                               m_nWidth, -m_nHeight, nullptr);
        EndPaint(hWnd, &ps);
        return TRUE;
    }
    case WM_DESTROY:
        // This ends RunPreview's message loop.
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

int RunPreview(HWND hParent)
{
    // Static, so the window object outlives this function.
    static CPreviewWnd preview;
    if (!hParent || !IsWindow(hParent))
    {
        CLog::Printf(&g_Log, "Warning: the preview window %p does not exist\n", static_cast<void*>(hParent));
        return 0;
    }
    RECT rect = {};
    GetClientRect(hParent, &rect);
    AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    if (!preview.Create(hParent, rect, "", WS_CHILD | WS_VISIBLE, 0))
        return 0;
    // A failed load still shows the window, and painting then draws nothing.
    preview.LoadPicture();
    ShowWindow(preview.m_hWnd, SW_SHOW);
    MSG msg;
    // The loop ends on WM_QUIT, where GetMessageA returns 0, and on error, where it returns -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The window object outlives COM, which ends when this returns.
    preview.ReleasePicture();
    return 0;
}
