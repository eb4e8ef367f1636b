/*
 * Implements a free-flying camera driven by keyboard and mouse from a 20 ms thread timer. A single
 * instance is created on demand and takes its start either from a saved view slot or from another
 * camera. It moves in a Y-up frame whose y and z are exchanged when the view is built. Input goes
 * through an IInput interface, which defaults to the Windows calls. Numbered view slots are
 * stored, cleared and restored with digit keys. They are loaded from and saved to a fixed-size
 * binary file, which is written to a temporary file and renamed over the old one.
 */
#include "Engine/ControlledCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "D3DApplication/DirectInput.h"
#include "Engine/GeomObject.h"
#include "Engine/ObjectInformation.h"
#include "Utils/Log.h"
#include "Utils/Win32File.h"

const char* const CControlledCamera::StatesFileName = "ControlledCameraStates.bin";
CControlledCamera* CControlledCamera::s_pInstance = nullptr;
CControlledCamera::IInput* CControlledCamera::s_pInput = nullptr;

namespace
{
const float Pi = 3.14159265f;
// The file holds exactly ViewCount raw ControlledCameraState records and has no header.
const size_t StatesFileSize = CControlledCamera::ViewCount * sizeof(ControlledCameraState);

class CSystemInput : public CControlledCamera::IInput
{
public:
    void GetCursorPos(POINT* pPoint) override
    {
        // A failed GetCursorPos gives (0, 0) rather than leaving the point unset.
        if (!::GetCursorPos(pPoint))
            pPoint->x = pPoint->y = 0;
    }
    void SetCursorPos(int x, int y) override { ::SetCursorPos(x, y); }
    // A null window counts as having no rectangle, so Control falls back to the screen rectangle.
    bool GetWindowRect(HWND hWnd, RECT* pRect) override { return hWnd && ::GetWindowRect(hWnd, pRect); }
    void GetScreenRect(RECT* pRect) override
    {
        // The virtual screen spans all monitors, so without a window the cursor counts as inside
        // anywhere on the desktop.
        pRect->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        pRect->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        pRect->right = pRect->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        pRect->bottom = pRect->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    SHORT GetKeyState(int virtualKey) override { return ::GetKeyState(virtualKey); }
    const LONG* PollMouse() override { return GetDirectInput()->Poll(); }
};

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

bool UsableFieldOfView(float fov)
{
    // Only angles strictly between 0 and Pi pass. A stored view with any other angle leaves the
    // current field of view in place.
    return fov > 0.0f && fov < Pi;
}

ControlledCameraState EmptyState()
{
    ControlledCameraState state;
    // Zeroing every byte also clears stored, which marks the slot as empty, and gives empty slots
    // the same bytes in the saved file.
    std::memset(&state, 0, sizeof(state));
    return state;
}

// The direction of sight, (0, 0, 1) carried by the rotation.
D3DXVECTOR3 SightOf(const D3DXMATRIX& rotation)
{
    const D3DXVECTOR3 ahead(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 f;
    // TransformNormal ignores translation, so only the rotation turns the vector.
    D3DXVec3TransformNormal(&f, &ahead, &rotation);
    return f;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

// The horizontal vector to the right of a direction of sight.
D3DXVECTOR3 SideOf(const D3DXVECTOR3& f)
{
    // This turns (x, z) a quarter turn in the horizontal plane, so a sight of (0, 0, 1) gives (1,
    // 0, 0). A vertical sight gives a zero vector, which is why Control keeps the tilt away from
    // straight up and straight down.
    return Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
}
}  // namespace

CControlledCamera::IInput* CControlledCamera::GetSystemInput()
{
    // A single function-local object serves every caller as the default input.
    static CSystemInput s_System;
    return &s_System;
}

void CControlledCamera::SetInput(IInput* pInput)
{
    // With a null input, Control falls back to the system input.
    s_pInput = pInput;
}

CControlledCamera::CControlledCamera() : Camera("ControlledCamera")
{
    D3DXMatrixIdentity(&m_Rotation);
    // These are set before the first rebuild so the projection starts with them. StartFrom may
    // still replace near and far.
    m_fFieldOfView = 1.0471976f;
    m_fNear = 2.0f;
    m_fFar = 70000.0f;
    RebuildProjection();
    // Every slot is empty until StartFrom loads the file.
    m_Views.assign(ViewCount, EmptyState());
}

// Later calls return the existing instance and ignore pFrom.
CControlledCamera* CControlledCamera::GetInstance(Camera* pFrom)
{
    if (s_pInstance)
        return s_pInstance;
    s_pInstance = new CControlledCamera;
    s_pInstance->StartFrom(pFrom);
    return s_pInstance;
}

void CControlledCamera::StartFrom(Camera* pFrom)
{
    LoadStates(StatesFileName, &m_Views);

    // Slot 1 is the start view. If it holds a stored view, the camera resumes from it.
    const ControlledCameraState& start = m_Views[1];
    if (start.stored == 1)
    {
        std::memcpy(&m_Rotation, start.rotation, sizeof(m_Rotation));
        UpdateViewMatrix();
        SetPosition(D3DXVECTOR3(start.position[0], start.position[1], start.position[2]));
        if (UsableFieldOfView(start.fieldOfView))
            m_fFieldOfView = start.fieldOfView;
        // Move speed scales with the far plane, so far 70000 gives 175 per tick.
        m_MoveSpeed[0] = m_MoveSpeed[1] = m_MoveSpeed[2] = m_fFar * 0.0025f;
    }
    else if (!pFrom)
    {
        // With no source camera, the setters widen near and far and rebuild the projection.
        SetNearPlane(100.0f);
        SetFarPlane(260000.0f);
    }
    else
    {
        pFrom->UpdateViewMatrix();
        m_Projection = pFrom->GetProjectionMatrix();
        const D3DXMATRIX& m = pFrom->GetWorldMatrix();
        // The source camera is Z-up and this frame is Y-up, so the y and z of the translation are
        // swapped.
        SetPosition(D3DXVECTOR3(m._41, m._43, m._42));
        float a, b;
        // The angles are read from the third-column term _13. At 1 or -1 the two angles cannot be
        // separated, so the second is set to 0 and the first is read from the remaining terms.
        if (m._13 >= 1.0f)
        {
            a = std::atan2(m._21, m._22);
            b = 0.0f;
        }
        else if (m._13 > -1.0f)
        {
            a = std::atan2(-m._23, m._33);
            b = std::atan2(-m._12, m._11);
        }
        else
        {
            a = -std::atan2(m._21, m._22);
            b = 0.0f;
        }
        UpdateViewMatrix();
        m_Angles[0] = a + 1.5707964f;
        m_Angles[1] = b;
        const D3DXMATRIX& p = m_Projection;
        // This inverts PerspectiveFovLH's _33 = f / (f - n) and _43 = -n * _33. For example, _33 =
        // 1.001 and _43 = -1.001 give near 1 and far 1001.
        const float nearPlane = -p._43 / p._33;
        const float farPlane = p._33 * nearPlane / (p._33 - 1.0f);
        // An orthographic or broken projection gives no planes: keep ours.
        if (std::isfinite(nearPlane) && std::isfinite(farPlane) && nearPlane > 0.0f && farPlane > nearPlane)
        {
            m_fNear = nearPlane;
            m_fFar = farPlane;
        }
        else
        {
            CLog::Printf(&g_Log, "Warning: CControlledCamera::GetInstance: camera %s gives no near and far planes\n",
                         pFrom->GetName().c_str());
        }
        // Far 1001 gives a speed of about 5 per tick.
        m_MoveSpeed[0] = m_MoveSpeed[1] = m_MoveSpeed[2] = m_fFar * 0.005f;
    }

    // With no window, the timer is a thread timer: the thread's message loop calls TimerProc every
    // 20 ms. The returned id is kept for KillTimer.
    m_nTimer = SetTimer(nullptr, 0, 20, &CControlledCamera::TimerProc);
}

CControlledCamera::~CControlledCamera()
{
    if (m_nTimer)
        KillTimer(nullptr, m_nTimer);
    // Views are written only when m_bSaveOnExit is set.
    if (m_bSaveOnExit)
        SaveStates(StatesFileName, m_Views);
    // Clearing the pointer stops TimerProc from calling a destroyed camera and lets GetInstance
    // create a new one.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CALLBACK CControlledCamera::TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_pInstance)
        s_pInstance->Control();
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    // Only the position is stored. The view picks it up on the next UpdateViewMatrix, whereas
    // Camera::SetPosition calls Update at once.
    m_Position = position;
}

void CControlledCamera::UpdateViewMatrix()
{
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // Frame to world: y and z exchanged.
    D3DXMATRIX exchange(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        1.0f);
    // Rotation is applied first, then translation, then the y/z exchange into the Z-up world. The
    // world matrix gets the same position with y and z swapped.
    SetViewFromWorld(m_Rotation * translation * exchange);
    D3DXMatrixTranslation(&m_WorldMatrix, m_Position.x, m_Position.z, m_Position.y);
}

bool CControlledCamera::IsControlKey(int virtualKey) const
{
    // Digits select view slots. The letter keys count only while m_bLetterKeys is set.
    if (virtualKey >= '0' && virtualKey <= '9')
        return true;
    switch (virtualKey)
    {
    case 0xFF:
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bLetterKeys;
    default:
        return false;
    }
}

void CControlledCamera::GetAngles(float (&out)[2]) const
{
    out[0] = m_Angles[0];
    out[1] = m_Angles[1];
}

void CControlledCamera::SetInputDisabled(bool disabled)
{
    m_bInputDisabled = disabled;
    // Dropping the capture flag makes the next drag save a fresh cursor position instead of
    // returning to an old one.
    m_bCursorCaptured = false;
}

D3DXVECTOR3 CControlledCamera::GetOrbitPivot() const
{
    // With nothing selected, the orbit turns about the origin.
    const GeomObject* pSelected = CObjectInformationManager::GetInstance()->GetSelected();
    if (!pSelected)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The world is Z-up, the camera's frame Y-up.
    const D3DXVECTOR3 world = pSelected->GetPosition();
    return D3DXVECTOR3(world.x, world.z, world.y);
}

void CControlledCamera::Control()
{
    IInput& input = s_pInput ? *s_pInput : *GetSystemInput();

    POINT cursor;
    input.GetCursorPos(&cursor);
    RECT area;
    if (!input.GetWindowRect(m_hWindow, &area))
        input.GetScreenRect(&area);
    // Outside the area, the totals are still read, so movement made out there does not count as a
    // jump once the cursor comes back.
    if (cursor.x < area.left || cursor.x > area.right || cursor.y < area.top || cursor.y > area.bottom)
    {
        m_bCursorOutside = true;
        const LONG* pTotals = input.PollMouse();
        std::memcpy(m_LastTotals, pTotals, sizeof(m_LastTotals));
        m_bTotalsRead = true;
        return;
    }
    m_bCursorOutside = false;

    // GetKeyState sets the high bit while a key is down. The mask tests the top four bits of the
    // 16-bit result.
    const auto held = [&input](int key) { return (static_cast<unsigned short>(input.GetKeyState(key)) & 0xF000) != 0; };
    const bool letters = m_bLetterKeys;
    const bool left = held(VK_LEFT) || (letters && held('A'));
    const bool right = held(VK_RIGHT) || (letters && held('D'));
    const bool forward = held(VK_UP) || (letters && held('W'));
    const bool back = held(VK_DOWN) || (letters && held('S'));
    const bool up = held(VK_END) || (letters && held('R'));
    const bool down = held(VK_INSERT) || (letters && held('F'));
    float speed = m_MoveSpeed[0];
    // The low bits carry the toggle state, so with Caps Lock on, movement drops to a fifth of its
    // speed.
    if (static_cast<unsigned short>(input.GetKeyState(VK_CAPITAL)) & 0x000F)
        speed *= 0.2f;

    const LONG* pTotals = input.PollMouse();
    // The first poll only records the totals, so the first tick sees no movement.
    if (!m_bTotalsRead)
    {
        std::memcpy(m_LastTotals, pTotals, sizeof(m_LastTotals));
        m_bTotalsRead = true;
    }
    // The poll returns running totals for x, y and the wheel. The change since the last tick
    // drives the movement below.
    const float dx = static_cast<float>(pTotals[0] - m_LastTotals[0]);
    const float dy = static_cast<float>(pTotals[1] - m_LastTotals[1]);
    const float dz = static_cast<float>(pTotals[2] - m_LastTotals[2]);
    std::memcpy(m_LastTotals, pTotals, sizeof(m_LastTotals));

    // The totals are updated even while input is disabled, so enabling input again does not replay
    // that movement.
    if (m_bInputDisabled)
        return;

    const bool leftButton = held(VK_LBUTTON);
    const bool middleButton = held(VK_MBUTTON);
    if (leftButton || middleButton)
    {
        const D3DXVECTOR3 f = Normalized(SightOf(m_Rotation));
        // Each count of mouse travel turns by 0.002 radians, so dx = 50 yaws by 0.1.
        const float yaw = dx * 0.002f;
        float pitch = dy * 0.002f;
        // tilt is the angle between the sight and +Y, and is 0 when looking straight up.
        const float tilt = std::acos(std::fmax(-1.0f, std::fmin(1.0f, f.y)));
        // Straight up or down would leave no horizontal axis to turn about.
        if (tilt + pitch < 0.01f || tilt + pitch > 3.1315927f)
            pitch = 0.0f;
        const D3DXVECTOR3 axis = SideOf(f);
        D3DXMATRIX tiltTurn, yawTurn;
        D3DXMatrixRotationAxis(&tiltTurn, &axis, pitch);
        D3DXMatrixRotationY(&yawTurn, yaw);
        // Pitch about the current side axis, then yaw about Y, both applied after the existing
        // rotation.
        const D3DXMATRIX q = tiltTurn * yawTurn;
        m_Rotation = m_Rotation * q;
        // A middle drag also turns the position about the pivot by the same rotation, so the
        // camera keeps its bearing to the pivot.
        if (middleButton)
        {
            const D3DXVECTOR3 pivot = GetOrbitPivot();
            const D3DXVECTOR3 offset = m_Position - pivot;
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &offset, &q);
            m_Position = turned + pivot;
        }
        // The cursor stays where the drag began.
        if (m_bCursorCaptured)
        {
            input.SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
        }
        else
        {
            m_bCursorCaptured = true;
            m_nSavedCursorX = cursor.x;
            m_nSavedCursorY = cursor.y;
            input.SetCursorPos(cursor.x, cursor.y);
        }
    }
    else if (m_bCursorCaptured)
    {
        // When the drag ends, the cursor goes back to the spot saved when it began.
        m_bCursorCaptured = false;
        input.SetCursorPos(m_nSavedCursorX, m_nSavedCursorY);
    }

    if (held(VK_RBUTTON))
    {
        const D3DXVECTOR3 f = SightOf(m_Rotation);
        const D3DXVECTOR3 r = SideOf(f);
        D3DXVECTOR3 u;
        // Side crossed with sight gives the camera's own up, so a right drag pans in the view
        // plane. With speed 10 and dx = 4, the camera moves 12 units sideways.
        D3DXVec3Cross(&u, &r, &f);
        u = Normalized(u);
        m_Position += r * (speed * dx * 0.3f) + u * (speed * dy * 0.3f);
    }

    if (left || right)
    {
        const float s = left ? -1.0f : 1.0f;
        // When both keys are held, left wins.
        m_Position += SideOf(SightOf(m_Rotation)) * (speed * s);
    }

    // k is -1 unless forward is held, so holding back alone moves backward, and holding both moves
    // forward.
    const float k = forward ? 1.0f : -1.0f;
    const bool wheel = std::fabs(dz) >= 1.0f;
    if (forward || back || wheel)
    {
        const D3DXVECTOR3 f = Normalized(SightOf(m_Rotation));
        // On a tick where the wheel moves, it replaces the keys. With speed 10 and dz = 120, the
        // camera moves 60 along the sight.
        if (wheel)
            m_Position += f * (speed * dz * 0.05f);
        else
            m_Position += f * (speed * k);
    }

    // Vertical moves use the frame's y axis, whatever way the camera looks.
    if (up)
        m_Position.y += speed;
    if (down)
        m_Position.y -= speed;

    const bool control = held(VK_CONTROL);
    const bool shift = held(VK_SHIFT);
    // Each held digit below ViewCount acts on its slot. With Control it stores the current view,
    // with Shift it clears the slot, and with neither it restores the slot. A key that stays down
    // repeats its action every tick.
    for (int d = 0; d < ViewCount; ++d)
    {
        if (!held('0' + d))
            continue;
        if (control)
            StoreState(d);
        else if (shift)
            m_Views[d].stored = 0;
        else
            RestoreState(d);
    }
}

void CControlledCamera::StoreState(int index)
{
    if (index < 0 || index >= ViewCount)
        return;
    ControlledCameraState& view = m_Views[index];
    std::memcpy(view.position, &m_Position, sizeof(view.position));
    std::memcpy(view.rotation, &m_Rotation, sizeof(view.rotation));
    // Near and far are recorded in the slot. RestoreState reads back only rotation, position and
    // field of view.
    view.farPlane = m_fFar;
    view.nearPlane = m_fNear;
    view.fieldOfView = m_fFieldOfView;
    view.stored = 1;
}

void CControlledCamera::RestoreState(int index)
{
    if (index < 0 || index >= ViewCount)
        return;
    const ControlledCameraState& view = m_Views[index];
    // An empty slot leaves the camera as it is, as does an index out of range above.
    if (view.stored != 1)
        return;
    std::memcpy(&m_Rotation, view.rotation, sizeof(m_Rotation));
    m_Position = D3DXVECTOR3(view.position[0], view.position[1], view.position[2]);
    if (UsableFieldOfView(view.fieldOfView))
        m_fFieldOfView = view.fieldOfView;
}

bool CControlledCamera::ParseStates(const void* pData, size_t size, std::vector<ControlledCameraState>* pViews)
{
    pViews->assign(ViewCount, EmptyState());
    // Only whole records are read, and never more than ViewCount. A file of two and a half records
    // yields two views, and the rest stay empty.
    const size_t covered = std::min<size_t>(size, StatesFileSize) / sizeof(ControlledCameraState);
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    for (size_t i = 0; i < covered; ++i)
    {
        ControlledCameraState state;
        std::memcpy(&state, pBytes + i * sizeof(state), sizeof(state));
        // A record must be marked stored and hold only finite numbers, or its slot stays empty.
        // The range of the field of view is checked later, on restore.
        if (state.stored == 1 && AllFinite(state.position, 3) && AllFinite(state.rotation, 16) &&
            std::isfinite(state.fieldOfView))
            (*pViews)[i] = state;
    }
    // Any other size logs a warning and returns false, but the views that were read are kept.
    if (size == StatesFileSize)
        return true;
    CLog::Printf(&g_Log, "Warning: %s holds %llu bytes instead of %u; %u views read\n", StatesFileName,
                 static_cast<unsigned long long>(size), static_cast<unsigned>(StatesFileSize),
                 static_cast<unsigned>(covered));
    return false;
}

void CControlledCamera::LoadStates(const char* path, std::vector<ControlledCameraState>* pViews)
{
    // The slots are emptied first, so a missing file leaves every view empty.
    pViews->assign(ViewCount, EmptyState());
    CWin32File file;
    if (!file.OpenRead(path))
        return;
    // At most StatesFileSize bytes are read, so a longer file is cut to ViewCount records.
    std::string bytes(StatesFileSize, '\0');
    const uint32_t count = file.Read(&bytes[0], static_cast<uint32_t>(bytes.size()));
    // The size reported names a longer file; the bytes read bound the parse.
    int64_t size = file.GetSize();
    // A short read with a different reported size, or a reported size below the bytes read, uses
    // the read count. A full read with a larger reported size passes that size on, so ParseStates
    // warns about the length.
    if (size < static_cast<int64_t>(count) || (count < StatesFileSize && size != static_cast<int64_t>(count)))
        size = count;
    ParseStates(bytes.data(), static_cast<size_t>(size), pViews);
}

bool CControlledCamera::SaveStates(const char* path, const std::vector<ControlledCameraState>& views)
{
    std::string bytes(StatesFileSize, '\0');
    // Slots beyond views.size() stay zero, which marks them empty in the file.
    for (size_t i = 0; i < views.size() && i < static_cast<size_t>(ViewCount); ++i)
        std::memcpy(&bytes[i * sizeof(ControlledCameraState)], &views[i], sizeof(ControlledCameraState));
    // A failed write must not cost the views saved before.
    const std::string temporary = std::string(path) + ".new";
    bool written;
    {
        CWin32File file;
        // The file is closed at the end of this block, before the rename.
        written = file.Create(temporary.c_str()) && file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // MOVEFILE_REPLACE_EXISTING puts the new file in place of the old one in a single call. If
    // creating, writing or renaming fails, the temporary file is deleted and the old file stays.
    if (written && MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileA(temporary.c_str());
    return false;
}
