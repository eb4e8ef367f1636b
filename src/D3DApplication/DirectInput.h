// The system mouse through DirectInput 8, for the controlled camera: relative
// movement summed over every poll since the holder was made. Both objects
// are made on first use and live until the program ends. Window thread only.
#pragma once

#include <windows.h>

#include <dinput.h>

// The DirectInput object (null inside when DirectInput could not be made).
struct CDirectInputObject
{
    IDirectInput8A* pDirectInput = nullptr;
};

class CDirectInput
{
public:
    // Adds the movement since the last poll to the sums and returns them:
    // x, y, wheel, and a fourth value that stays 0. A failed read leaves them.
    const LONG* Poll();
    // The standard mouse format (relative axes, DIMOUSESTATE).
    void SetDataFormat();
    void Acquire();
    void Release();

    IDirectInputDevice8A* m_pMouse = nullptr;
    LONG m_MouseMove[4] = {0, 0, 0, 0};
};

// The module instance DirectInput is created for; Create sets it first thing.
void SetDirectInputInstance(HINSTANCE hInstance);
CDirectInputObject* GetDirectInputObject();
CDirectInput* GetDirectInput();
