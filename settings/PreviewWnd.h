// The picture the display control panel shows in its small preview window:
// "JPEGFILE" 150 of this program, stretched over a child of that window.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include "DialogLayer.h"

class CPreviewWnd : public CWindowImpl<CPreviewWnd>
{
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId);
    // Loads the picture once; false, with no picture, when the resource is
    // missing or does not decode.
    bool LoadPicture();
    // Releases the picture while COM is still up.
    void ReleasePicture();

private:
    IPicture* m_pPicture = nullptr;
    OLE_XSIZE_HIMETRIC m_nWidth = 0;
    OLE_YSIZE_HIMETRIC m_nHeight = 0;
};

// Run mode "/p": a child over the parent's client area and its message loop
// until the window goes. Returns 0, also when the parent names no window.
int RunPreview(HWND hParent);
