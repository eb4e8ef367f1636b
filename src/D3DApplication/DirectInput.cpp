/*
 * Creates the DirectInput object and the system-mouse holder on first use, one of each, and keeps
 * them in file globals that a function-local static releases at program exit. GetDirectInput calls
 * GetDirectInputObject itself. Both functions return a non-null object even when creation fails;
 * the interface inside is then null, so every mouse method checks m_pMouse first. Poll adds
 * relative motion into m_MouseMove instead of reporting each poll's change on its own.
 */
#include "D3DApplication/DirectInput.h"

#include "Utils/Log.h"

CDirectInputObject* g_pDirectInput = nullptr;

namespace
{
HINSTANCE s_hInstance = nullptr;
CDirectInput* s_pMouse = nullptr;

// At the end of the program: the mouse holder first, then DirectInput.
struct CDirectInputRelease
{
    ~CDirectInputRelease()
    {
#if defined(__WINE__)
        // A Winelib program's static objects go after Wine has shut its DLLs
        // down; DirectInput would never answer. The process takes them along.
        return;
#endif
        if (s_pMouse)
        {
            // The mouse device was created from the DirectInput object, so it is released before
            // that object.
            s_pMouse->Release();
            delete s_pMouse;
            s_pMouse = nullptr;
        }
        if (g_pDirectInput)
        {
            if (g_pDirectInput->pDirectInput)
                g_pDirectInput->pDirectInput->Release();
            delete g_pDirectInput;
            g_pDirectInput = nullptr;
        }
    }
};
}  // namespace

void SetDirectInputInstance(HINSTANCE hInstance)
{
    s_hInstance = hInstance;
}

CDirectInputObject* GetDirectInputObject()
{
    if (g_pDirectInput)
        return g_pDirectInput;
    // Reached only on the first creation, so its destructor at exit releases exactly what these
    // functions made.
    static CDirectInputRelease s_Release;
    (void)s_Release;

    CDirectInputObject* pObject = new CDirectInputObject;
    // Without SetDirectInputInstance, the executable's own module is used.
    HINSTANCE hInstance = s_hInstance ? s_hInstance : GetModuleHandleA(nullptr);
    if (FAILED(DirectInput8Create(hInstance, 0x0800, IID_IDirectInput8A, reinterpret_cast<void**>(&pObject->pDirectInput),
                                  nullptr)))
    {
        CLog::Printf(&g_Log, "Failed to create DirectInput8\n");
        // Cleared so that later checks see null instead of whatever the failed call left in it.
        pObject->pDirectInput = nullptr;
    }
    g_pDirectInput = pObject;
    return g_pDirectInput;
}

CDirectInput* GetDirectInput()
{
    if (s_pMouse)
        return s_pMouse;
    IDirectInput8A* pDirectInput = GetDirectInputObject()->pDirectInput;
    CDirectInput* pHolder = new CDirectInput;
    // Without DirectInput the holder is still made with a null mouse, so its methods do nothing.
    if (pDirectInput && FAILED(pDirectInput->CreateDevice(GUID_SysMouse, &pHolder->m_pMouse, nullptr)))
        pHolder->m_pMouse = nullptr;
    pHolder->SetDataFormat();
    s_pMouse = pHolder;
    return s_pMouse;
}

const LONG* CDirectInput::Poll()
{
    if (m_pMouse)
    {
        DIMOUSESTATE state;
        if (m_pMouse->GetDeviceState(sizeof(state), &state) == DI_OK)
        {
            m_MouseMove[0] += state.lX;
            m_MouseMove[1] += state.lY;
            m_MouseMove[2] += state.lZ;
        }
    }
    return m_MouseMove;
}

void CDirectInput::SetDataFormat()
{
    if (m_pMouse)
        m_pMouse->SetDataFormat(&c_dfDIMouse);
}

void CDirectInput::Acquire()
{
    if (m_pMouse)
        m_pMouse->Acquire();
}

void CDirectInput::Release()
{
    if (m_pMouse)
    {
        // The pointer is cleared after release so that a second Release call does nothing.
        m_pMouse->Unacquire();
        m_pMouse->Release();
        m_pMouse = nullptr;
    }
}
