// The free camera the user steers with the keyboard and the mouse. There is
// one, made on first request from the camera active then; a 20 ms timer on
// the window thread polls the input. It keeps ten saved views on the digit
// keys in "ControlledCameraStates.bin" in the current folder, read when it is
// made and written when it is destroyed; view 1 is the start view.
//
// The camera keeps its position and orientation in a Y-up frame: frame
// (x, y, z) is world (x, z, y), y the height. Window thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Camera.h"

// One saved view as the states file holds it, little-endian, 128 bytes.
// Bytes no field covers are zero in every record this program makes.
struct ControlledCameraState
{
    float position[3];
    uint8_t reserved0[24];
    float rotation[16];
    uint8_t reserved1[8];
    uint8_t stored;
    uint8_t reserved2[3];
    float farPlane;
    float nearPlane;
    float fieldOfView;
    uint8_t reserved3[4];
};
static_assert(sizeof(ControlledCameraState) == 128, "a saved view is 128 bytes");
static_assert(offsetof(ControlledCameraState, position) == 0, "position at 0");
static_assert(offsetof(ControlledCameraState, rotation) == 36, "rotation at 36");
static_assert(offsetof(ControlledCameraState, stored) == 108, "stored byte at 108");
static_assert(offsetof(ControlledCameraState, farPlane) == 112, "far plane at 112");
static_assert(offsetof(ControlledCameraState, nearPlane) == 116, "near plane at 116");
static_assert(offsetof(ControlledCameraState, fieldOfView) == 120, "field of view at 120");

class CControlledCamera : public Camera
{
public:
    static const int ViewCount = 10;
    static const char* const StatesFileName;

    // What the camera reads of the input, so that a test can script it.
    class IInput
    {
    public:
        virtual ~IInput() = default;
        virtual void GetCursorPos(POINT* pPoint) = 0;
        virtual void SetCursorPos(int x, int y) = 0;
        // False when the rectangle is not known.
        virtual bool GetWindowRect(HWND hWnd, RECT* pRect) = 0;
        // The virtual screen: the area that counts when there is no window.
        virtual void GetScreenRect(RECT* pRect) = 0;
        virtual SHORT GetKeyState(int virtualKey) = 0;
        // The DirectInput mouse's running totals: x, y, wheel and a spare.
        virtual const LONG* PollMouse() = 0;
    };
    // The system's input: Win32 and the DirectInput mouse.
    static IInput* GetSystemInput();
    // Null gives the system's input back. The input is not owned.
    static void SetInput(IInput* pInput);

    // The single instance, made on the first call from pFrom (which later
    // calls ignore). Delete it at exit: that writes the saved views.
    static CControlledCamera* GetInstance(Camera* pFrom);
    // The instance, or null when there is none.
    static CControlledCamera* GetExisting() { return s_pInstance; }

    // Stops the timer, writes the views and clears the instance.
    ~CControlledCamera() override;

    // The stored position, in frame coordinates.
    const D3DXVECTOR3* GetWorldPosition() const override { return &m_Position; }
    // Stores the position (frame coordinates).
    void SetPosition(const D3DXVECTOR3& position) override;
    // World = rotation x translation x (y and z exchanged); view = its inverse.
    void UpdateViewMatrix() override;

    // One input poll; the timer calls it every 20 ms.
    virtual void Control();
    virtual bool IsControlKey(int virtualKey) const;
    virtual void GetAngles(float (&out)[2]) const;

    void StoreState(int index);
    void RestoreState(int index);
    // The window whose rectangle limits the control; without one (or when
    // its rectangle cannot be read) the virtual screen counts.
    void SetWindow(HWND hWnd) { m_hWindow = hWnd; }
    void SetInputDisabled(bool disabled);

    const D3DXMATRIX& GetRotation() const { return m_Rotation; }
    const D3DXVECTOR3& GetFramePosition() const { return m_Position; }
    float GetMoveSpeed() const { return m_MoveSpeed[0]; }
    const ControlledCameraState& GetState(int index) const { return m_Views[index]; }
    bool IsCursorOutside() const { return m_bCursorOutside; }

    // Fills ten views from the bytes of a states file: the whole records it
    // covers, each taken only when it is marked stored and its numbers are
    // finite; every other view is empty. False (one log line) when the size
    // is not ten records.
    static bool ParseStates(const void* pData, size_t size, std::vector<ControlledCameraState>* pViews);
    // Reads the states file (missing: empty views, silently).
    static void LoadStates(const char* path, std::vector<ControlledCameraState>* pViews);
    // Writes the ten records beside the file first, then replaces it.
    static bool SaveStates(const char* path, const std::vector<ControlledCameraState>& views);

private:
    CControlledCamera();
    void StartFrom(Camera* pFrom);
    // The orbit's centre: the selected object's position in the frame.
    D3DXVECTOR3 GetOrbitPivot() const;
    static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);

    bool m_bSaveOnExit = true;
    D3DXVECTOR3 m_Position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX m_Rotation;
    float m_Angles[2] = {0.0f, 0.0f};
    float m_MoveSpeed[3] = {40.0f, 40.0f, 40.0f};
    float m_FurtherSpeeds[3] = {0.0001f, 0.0001f, 0.0001f};
    std::vector<ControlledCameraState> m_Views;
    bool m_bLetterKeys = false;
    LONG m_LastTotals[4] = {0, 0, 0, 0};
    // The mouse totals run for the whole process: a camera measures its
    // first movement from the totals of its own first poll.
    bool m_bTotalsRead = false;
    bool m_bInputDisabled = false;
    HWND m_hWindow = nullptr;
    bool m_bCursorOutside = false;
    UINT_PTR m_nTimer = 0;

    static CControlledCamera* s_pInstance;
    static IInput* s_pInput;
};
