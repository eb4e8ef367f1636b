// The settings program's dialog and window bases: an object bound to its
// window at the first message, every message handed to the class's
// ProcessWindowMessage map.
//
//     class CMyDlg : public CDialogImpl<CMyDlg>
//     {
//     public:
//         enum { IDD = 2003 };
//         BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT& result, DWORD mapId);
//     };
//     CMyDlg dlg;
//     dlg.DoModal(hOwner);
#pragma once

#include <windows.h>

#include <cstdio>

// A modal dialog from the template T::IDD of the program's module.
template <class T>
class CDialogImpl
{
public:
    CDialogImpl() = default;
    virtual ~CDialogImpl() = default;
    CDialogImpl(const CDialogImpl&) = delete;
    CDialogImpl& operator=(const CDialogImpl&) = delete;

    INT_PTR DoModal(HWND hOwner = nullptr, LPARAM initParam = 0)
    {
        m_InitParam = initParam;
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(T::IDD), hOwner, DialogProc,
                               reinterpret_cast<LPARAM>(this));
    }
    BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

    HWND m_hWnd = nullptr;

protected:
    // The caller's parameter; WM_INITDIALOG's lParam carries the object.
    LPARAM m_InitParam = 0;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CDialogImpl* pThis = reinterpret_cast<CDialogImpl*>(GetWindowLongPtrA(hWnd, DWLP_USER));
        if (message == WM_INITDIALOG)
        {
            pThis = reinterpret_cast<CDialogImpl*>(lParam);
            pThis->m_hWnd = hWnd;
            SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(pThis));
            lParam = pThis->m_InitParam;
        }
        // Messages before WM_INITDIALOG (WM_SETFONT) have no object yet.
        if (!pThis)
            return FALSE;
        LRESULT result = 0;
        const BOOL bHandled =
            static_cast<T*>(pThis)->ProcessWindowMessage(hWnd, message, wParam, lParam, result, 0);
        if (message == WM_NCDESTROY)
        {
            SetWindowLongPtrA(hWnd, DWLP_USER, 0);
            pThis->m_hWnd = nullptr;
        }
        if (!bHandled)
            return FALSE;
        // WM_INITDIALOG answers by its return value, the rest by DWLP_MSGRESULT.
        if (message == WM_INITDIALOG)
            return static_cast<INT_PTR>(result);
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
};

// A window of a class registered once per T under a generated name.
template <class T>
class CWindowImpl
{
public:
    CWindowImpl() = default;
    virtual ~CWindowImpl() = default;
    CWindowImpl(const CWindowImpl&) = delete;
    CWindowImpl& operator=(const CWindowImpl&) = delete;

    HWND Create(HWND hParent, const RECT& rect, const char* name, DWORD style, DWORD exStyle)
    {
        const char* className = RegisterClassOnce();
        if (!className)
            return nullptr;
        return CreateWindowExA(exStyle, className, name ? name : "", style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, hParent, nullptr,
                               GetModuleHandleA(nullptr), this);
    }

    HWND m_hWnd = nullptr;

private:
    static const char* RegisterClassOnce()
    {
        static char className[64] = {};
        if (className[0])
            return className;
        char name[64];
        snprintf(name, sizeof(name), "Tarnholm:%p", reinterpret_cast<void*>(&WindowProc));
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = name;
        if (!RegisterClassExA(&wc))
            return nullptr;
        lstrcpynA(className, name, sizeof(className));
        return className;
    }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CWindowImpl* pThis = reinterpret_cast<CWindowImpl*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
        if (!pThis && message == WM_NCCREATE)
        {
            pThis = static_cast<CWindowImpl*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            pThis->m_hWnd = hWnd;
            SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
        }
        if (!pThis)
            return DefWindowProcA(hWnd, message, wParam, lParam);
        LRESULT result = 0;
        if (!static_cast<T*>(pThis)->ProcessWindowMessage(hWnd, message, wParam, lParam, result, 0))
            result = DefWindowProcA(hWnd, message, wParam, lParam);
        if (message == WM_NCDESTROY)
        {
            SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
            pThis->m_hWnd = nullptr;
        }
        return result;
    }
};
