/*
 * Implements the scene object: a node in a parent and child tree that holds a local matrix, a
 * world matrix, keyframe animation, time events and modifiers. Keys load from a scene pack into
 * shared vectors of key matrices and key times, plus a frame table that maps grid slots to key
 * indices. Starting an animation sets a window over these keys that runs on the object's timer. A
 * parent's Update runs its modifiers, then for each child evaluates the animation, builds the
 * child's world from its local matrix and the parent's world (turning billboards toward the
 * current camera), and recurses. Static objects skip the transform until unfrozen, and unfreezing
 * also unfreezes every descendant.
 */
#include "Engine/Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/Camera.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scene/ScenePackData.h"
#include "Utils/JsonLimits.h"
#include "Utils/Log.h"

namespace
{
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Normalises in place; false (vector untouched) when it has no direction.
bool Normalize(D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // The negated test also rejects NaN, and an infinite length is refused as well.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    v /= length;
    return true;
}

// A rotation whose rows are the three axes (fourth row 0, 0, 0, 1).
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& r0, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2)
{
    return D3DXMATRIX(r0.x, r0.y, r0.z, 0.0f, r1.x, r1.y, r1.z, 0.0f, r2.x, r2.y, r2.z, 0.0f, 0.0f, 0.0f, 0.0f,
                      1.0f);
}

// a x (1 - f) + b x f, element by element.
void Blend(D3DXMATRIX* pOut, const D3DXMATRIX& a, const D3DXMATRIX& b, float f)
{
    const float* __restrict pA = a;
    const float* __restrict pB = b;
    // Builds the result in a temporary before copying, so pOut may be a or b.
    float blended[16];
    for (int i = 0; i < 16; ++i)
        blended[i] = pA[i] * (1.0f - f) + pB[i] * f;
    std::memcpy(static_cast<float*>(*pOut), blended, sizeof(blended));
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

Object::Object(const std::string& name)
    : m_AnimationTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_Name(name),
      m_pKeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pKeyTimes(std::make_shared<std::vector<float>>()),
      m_FrameTable(1, 0)
{
    D3DXMatrixIdentity(&m_LocalMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
    D3DXMatrixIdentity(&m_BlendFromMatrix);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    // One frame period is 1/30 s.
    m_fFramePeriod = 1.0f / 30.0f;
    m_ParentName = properties.parentname();
    m_nBillboardKind = 1;
    m_fPreviousEventTime = 0.0f;
    // Names starting with "bb3" make camera-up billboards.
    if (m_Name.compare(0, 3, "bb3") == 0)
    {
        m_bBillboard = true;
        m_bCameraUpBillboard = true;
    }
    m_nAnimationStart = properties.animtimestart();
    m_nAnimationEnd = properties.animtimeend();
    BuildKeys(properties);

    if (properties.has_metadata() && !properties.metadata().empty())
    {
        // Nesting deeper than any property could would exhaust the stack
        // wherever the value is copied or read: taken as not JSON.
        std::string problem;
        nlohmann::json parsed;
        // With exceptions off, parse gives a discarded value on bad input instead of throwing. On
        // either failure m_pProperties stays null.
        if (!CheckJsonLimits(properties.metadata(), &problem))
            CLog::Printf(&g_Log, "ERROR: Object %s: metadata is %s, no properties\n", m_Name.c_str(),
                         problem.c_str());
        else if ((parsed = nlohmann::json::parse(properties.metadata(), nullptr, false)).is_discarded())
            CLog::Printf(&g_Log, "ERROR: Object %s: metadata is not JSON, no properties\n", m_Name.c_str());
        else
            m_pProperties.reset(new nlohmann::json(std::move(parsed)));
    }
}

// The key vectors are shared with the source, not duplicated, until MakeKeysUnique is called.
// Active modifiers, children and the parent link are not among the copied members. The copied
// queued modifiers join this copy's active list at its first Update.
Object::Object(const Object& source, const std::string& name)
    : m_LocalMatrix(source.m_LocalMatrix),
      m_WorldMatrix(source.m_WorldMatrix),
      m_BlendFromMatrix(source.m_BlendFromMatrix),
      m_bAnimationStarted(source.m_bAnimationStarted),
      m_nLoopCount(source.m_nLoopCount),
      m_fDuration(source.m_fDuration),
      m_fStartTime(source.m_fStartTime),
      m_bRewindAtEnd(source.m_bRewindAtEnd),
      m_fLastTimerValue(source.m_fLastTimerValue),
      m_AnimationTimer(source.m_AnimationTimer),
      m_bStartWithParent(source.m_bStartWithParent),
      m_bBlending(source.m_bBlending),
      m_fBlendDuration(source.m_fBlendDuration),
      m_bStatic(source.m_bStatic),
      m_Name(name),
      m_QueuedModifiers(source.m_QueuedModifiers),
      m_ParentName(source.m_ParentName),
      m_nAnimationStart(source.m_nAnimationStart),
      m_nAnimationEnd(source.m_nAnimationEnd),
      m_pKeyMatrices(source.m_pKeyMatrices),
      m_pKeyTimes(source.m_pKeyTimes),
      m_fFrameDuration(source.m_fFrameDuration),
      m_FrameTable(source.m_FrameTable),
      m_KeyframeCallbacks(source.m_KeyframeCallbacks),
      m_bBillboard(source.m_bBillboard),
      m_nBillboardKind(source.m_nBillboardKind),
      m_bCameraUpBillboard(source.m_bCameraUpBillboard),
      m_fFramePeriod(source.m_fFramePeriod),
      m_fPreviousEventTime(source.m_fPreviousEventTime),
      m_TimeEvents(source.m_TimeEvents),
      m_bKeysReversed(source.m_bKeysReversed),
      m_bDrawDebug(source.m_bDrawDebug)
{
    if (source.m_pProperties)
        m_pProperties.reset(new nlohmann::json(*source.m_pProperties));
    // A copy of a parentless object stays unattached.
    if (source.m_pParent)
        source.m_pParent->AddChild(this);
}

Object::~Object()
{
    // Either order of deleting a parent and its children stays safe.
    if (m_pParent)
        m_pParent->RemoveChild(this);
    // Children are orphaned, not deleted.
    for (Object* pChild : m_Children)
        pChild->m_pParent = nullptr;
}

void Object::BuildKeys(const ScenePack::ObjectProperties& properties)
{
    const int frames = properties.matrixframe_size();
    if (frames == 0)
    {
        CLog::Printf(&g_Log, "ERROR: Object %s: no matrix frame, identity used\n", m_Name.c_str());
        return;
    }
    // This is a warning only, and every frame is still read.
    if (frames > MaxPackFrames)
        CLog::Printf(&g_Log, "Warning: Object %s: %d matrix frames, more than %d\n", m_Name.c_str(), frames,
                     MaxPackFrames);

    // A refused matrix is logged once; later ones of the object read as the identity.
    bool bRefused = false;
    // Once a matrix is refused, any later frame whose matrix has a value count other than 16
    // becomes the identity without another log line. Frames with 16 values are still read.
    const auto readMatrix = [&](int frame) {
        D3DXMATRIX m;
        const ScenePack::Matrix& message = properties.matrixframe(frame).matrix();
        if (message.values_size() == 16 || !bRefused)
            bRefused |= !MatrixFromMessage(m, message, m_Name.c_str());
        else
            m = Identity();
        return m;
    };

    // Key 0 sits at time 0. With a single frame the object keeps this pose and has no animation.
    m_LocalMatrix = readMatrix(0);
    m_pKeyMatrices->assign(1, m_LocalMatrix);
    m_pKeyTimes->assign(1, 0.0f);
    if (frames < 2)
        return;

    // Any frame time that does not increase aborts the animation, leaving only key 0 and the
    // one-slot frame table.
    int64_t minStep = std::numeric_limits<int64_t>::max();
    for (int i = 1; i < frames; ++i)
    {
        const int64_t step = static_cast<int64_t>(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        if (step <= 0)
        {
            CLog::Printf(&g_Log, "ERROR: Object %s: matrix frame %d at %d ms does not follow %d ms, no animation\n",
                         m_Name.c_str(), i, properties.matrixframe(i).time(), properties.matrixframe(i - 1).time());
            return;
        }
        minStep = std::min(minStep, step);
    }
    if (m_nAnimationEnd <= 0)
    {
        CLog::Printf(&g_Log, "ERROR: Object %s: %d matrix frames end at %d ms, no animation\n", m_Name.c_str(), frames,
                     m_nAnimationEnd);
        return;
    }

    // Keys on a regular grid: 30 per second when they lie about 33 ms apart,
    // else the smallest spacing.
    const float step = std::llabs(minStep - 33) <= 1 ? 33.333332f : static_cast<float>(minStep);
    const auto slotsBetween = [&](int i) {
        const int64_t delta = static_cast<int64_t>(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        // For example, a gap of 100 ms on the 33.333 grid is 3 slots.
        return static_cast<int64_t>(std::round(static_cast<float>(delta) / step));
    };
    // Counts the grid positions from key 0 to the last key inclusive. For example, frames at 0,
    // 100 and 200 ms on the 33.333 grid give 1 + 3 + 3 = 7.
    int64_t slots = 1;
    for (int i = 1; i < frames; ++i)
    {
        slots += slotsBetween(i);
        if (slots > MaxFrameSlots)
        {
            CLog::Printf(&g_Log, "ERROR: Object %s: matrix frames span more than %d steps of %g ms, no animation\n",
                         m_Name.c_str(), MaxFrameSlots, step);
            return;
        }
    }

    m_FrameTable.assign(static_cast<size_t>(slots), 0);
    // A smallest step of exactly 33 ms keeps the grid step. Any other step spreads the animation
    // end over slots - 1 intervals, so an end of 1000 ms over 11 slots gives 100 ms.
    m_fFrameDuration = minStep == 33 ? step : static_cast<float>(m_nAnimationEnd) / static_cast<float>(slots - 1);
    m_pKeyMatrices->resize(frames);
    m_pKeyTimes->resize(frames);
    // Key i lies on its slot: its time is the slot's time, rounded to whole
    // milliseconds (a product, not a running sum, so long timelines keep
    // their keys on the grid).
    size_t slot = 1;
    for (int i = 1; i < frames; ++i)
    {
        // Slots between two keys map to the earlier one.
        for (int64_t n = slotsBetween(i); n > 1 && slot < m_FrameTable.size(); --n)
            m_FrameTable[slot++] = i - 1;
        if (slot < m_FrameTable.size())
            m_FrameTable[slot] = i;
        (*m_pKeyMatrices)[i] = readMatrix(i);
        const float v = static_cast<float>(static_cast<double>(slot) * m_fFrameDuration);
        (*m_pKeyTimes)[i] = std::round(v) / 1000.0f;
        ++slot;
    }
}

// ---------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------

void Object::AddChild(Object* pChild)
{
    if (!pChild)
        return;
    // A child is first removed from its old parent, so it sits in one child list at a time.
    if (pChild->m_pParent)
        pChild->m_pParent->RemoveChild(pChild);
    m_bHasChildren = true;
    pChild->m_pParent = this;
    pChild->m_ParentName = m_Name;
    m_Children.push_back(pChild);
}

void Object::RemoveChild(Object* pChild)
{
    const auto it = std::find(m_Children.begin(), m_Children.end(), pChild);
    if (it != m_Children.end())
    {
        m_Children.erase(it);
        if (pChild->m_pParent == this)
            pChild->m_pParent = nullptr;
    }
    // The flag is refreshed even when pChild was not found.
    m_bHasChildren = !m_Children.empty();
}

Object* Object::GetChild(int index) const
{
    return index >= 0 && index < GetChildCount() ? m_Children[index] : nullptr;
}

// Walks the tree breadth first with the root first. Null entries are kept in the list but not
// expanded. The count returned includes any entries the vector held before the call.
int CollectObjectTree(Object* pObject, std::vector<Object*>& objects)
{
    objects.push_back(pObject);
    size_t next = 0;
    for (; next < objects.size(); ++next)
        for (int i = 0; objects[next] && i < objects[next]->GetChildCount(); ++i)
            objects.push_back(objects[next]->GetChild(i));
    return static_cast<int>(objects.size());
}

// ---------------------------------------------------------------------------
// Transforms and the frame
// ---------------------------------------------------------------------------

void Object::SetMatrix(const D3DXMATRIX& local)
{
    m_LocalMatrix = local;
    // Unfreezing lets the new local matrix reach the world matrix and the children.
    if (m_bStatic)
        Unfreeze();
}

void Object::SetPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = position.y;
    m_LocalMatrix._43 = position.z;
    // Only this object's static flag is cleared, and its children keep theirs.
    m_bStatic = false;
}

void Object::Unfreeze()
{
    m_bStatic = false;
    for (Object* pChild : m_Children)
        pChild->Unfreeze();
}

void Object::RemoveModifier(ObjectModifier* pModifier)
{
    const auto it = std::find(m_Modifiers.begin(), m_Modifiers.end(), pModifier);
    if (it != m_Modifiers.end())
        m_Modifiers.erase(it);
}

ObjectModifier* Object::GetModifier(int index) const
{
    return index >= 0 && index < GetModifierCount() ? m_Modifiers[index] : nullptr;
}

void Object::Update()
{
    if (m_bDrawDebug)
        DrawDebugVisuals();

    if (!m_Modifiers.empty())
    {
        // The list as it stood when the step began: a modifier may change it.
        const std::vector<ObjectModifier*> modifiers(m_Modifiers);
        for (ObjectModifier* pModifier : modifiers)
            pModifier->Apply(this);
    }
    // Modifiers queued during this step join the active list afterwards, so their first Apply
    // happens at the next Update.
    if (!m_QueuedModifiers.empty())
    {
        m_Modifiers.insert(m_Modifiers.end(), m_QueuedModifiers.begin(), m_QueuedModifiers.end());
        m_QueuedModifiers.clear();
    }

    if (!m_bHasChildren)
        return;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Object* pChild = m_Children[i];
        // Each child's world is built from this object's world before the child's own Update, so
        // grandchildren always see a world matrix that is already current.
        pChild->UpdateAnimation();
        pChild->UpdateTransform(m_WorldMatrix);
        pChild->Update();
    }
}

void Object::UpdateTransform(const D3DXMATRIX& parentWorld)
{
    // A static object keeps its world matrix and does not evaluate its animation.
    if (m_bStatic)
        return;
    EvaluateAnimation();
    D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, &parentWorld);
    // The billboard turn is applied to the world matrix just composed.
    if (m_bBillboard && g_pCurrentCamera)
        TurnToCamera();
}

void Object::TurnToCamera()
{
    const Camera* pCamera = g_pCurrentCamera;
    const D3DXVECTOR3 cameraPosition = *pCamera->GetWorldPosition();
    D3DXMATRIX inverseWorld;
    const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);

    if (m_bCameraUpBillboard)
    {
        // The camera's up direction seen in object space, flattened onto the
        // object's XY plane.
        if (!D3DXMatrixInverse(&inverseWorld, nullptr, &m_WorldMatrix))
            return;
        const D3DXMATRIX& view = pCamera->GetViewMatrix();
        // The second column of the view matrix is the camera's up direction in world space.
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        // A camera at the origin makes upPoint equal to the camera position, so the direction has
        // no length and nothing turns.
        const D3DXVECTOR3 upPoint = cameraPosition + D3DXVec3Length(&cameraPosition) * up;
        D3DXVECTOR3 p, q;
        D3DXVec3TransformCoord(&p, &cameraPosition, &inverseWorld);
        D3DXVec3TransformCoord(&q, &upPoint, &inverseWorld);
        D3DXVECTOR3 direction = q - p, right, forward;
        if (!Normalize(direction))
            return;
        D3DXVec3Cross(&right, &zAxis, &direction);
        if (!Normalize(right))
            return;
        D3DXVec3Cross(&forward, &zAxis, &right);
        if (!Normalize(forward))
            return;
        const D3DXMATRIX turn = RowsMatrix(right, forward, zAxis);
        // The turn is premultiplied, so it rotates in object space.
        D3DXMatrixMultiply(&m_WorldMatrix, &turn, &m_WorldMatrix);
    }
    else if (m_nBillboardKind == 1)
    {
        // The local Y axis turns toward the camera about the local Z axis.
        if (!D3DXMatrixInverse(&inverseWorld, nullptr, &m_WorldMatrix))
            return;
        D3DXMATRIX cameraInObject;
        D3DXMatrixMultiply(&cameraInObject, &pCamera->GetWorldMatrix(), &inverseWorld);
        // These are the camera's x and y in object space. Right is forward turned a quarter turn
        // about Z, so a camera at x 0, y 1 gives forward (0, 1), right (1, 0) and an identity
        // turn.
        const float x = cameraInObject._41, y = cameraInObject._42;
        D3DXVECTOR3 forward(x, y, 0.0f), right(y, -x, 0.0f);
        // A camera exactly on the local Z axis gives no turn.
        if (!Normalize(forward) || !Normalize(right))
            return;
        const D3DXMATRIX turn = RowsMatrix(right, forward, zAxis);
        D3DXMatrixMultiply(&m_WorldMatrix, &turn, &m_WorldMatrix);
    }
    else if (m_nBillboardKind == 0)
    {
        // Faces the camera fully, keeping the scale and the position.
        D3DXVECTOR3 forward = cameraPosition - *GetWorldPosition(), right, up;
        if (!Normalize(forward))
            return;
        D3DXVec3Cross(&right, &forward, &pCamera->GetUp());
        if (!Normalize(right))
            return;
        D3DXVec3Cross(&up, &right, &forward);
        if (!Normalize(up))
            return;
        const D3DXMATRIX& w = m_WorldMatrix;
        // The new world is the turn, then scales taken from the lengths of the old world's first
        // three columns, then the old translation.
        const float sx = std::sqrt(w._11 * w._11 + w._21 * w._21 + w._31 * w._31);
        const float sy = std::sqrt(w._12 * w._12 + w._22 * w._22 + w._32 * w._32);
        const float sz = std::sqrt(w._13 * w._13 + w._23 * w._23 + w._33 * w._33);
        D3DXMATRIX scale, translation, turned;
        D3DXMatrixScaling(&scale, sx, sy, sz);
        D3DXMatrixTranslation(&translation, w._41, w._42, w._43);
        const D3DXMATRIX turn = RowsMatrix(right, forward, up);
        D3DXMatrixMultiply(&turned, &turn, &scale);
        D3DXMatrixMultiply(&m_WorldMatrix, &turned, &translation);
    }
}

void Object::DrawDebugVisuals()
{
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    const D3DXVECTOR3 position = *GetWorldPosition();
    // Red, green and blue arrows, 10 units long, for the world X, Y and Z axes.
    static const float axisColors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis)
    {
        // Row axis of the world matrix is that local axis in world space.
        D3DXVECTOR3 direction(m_WorldMatrix(axis, 0), m_WorldMatrix(axis, 1), m_WorldMatrix(axis, 2));
        if (Normalize(direction))
            pOverlay->AddArrow(position, position + 10.0f * direction, axisColors[axis]);
    }

    // The name at the object's place on the screen, or at the screen's edge
    // in its direction when it is out of view.
    D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    if (IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice())
        pDevice->GetViewport(&viewport);
    const float width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    if (width > 0.0f && height > 0.0f)
    {
        const D3DXVECTOR3 screen = pOverlay->ProjectToScreen(position);
        if (screen.z > 0.0f && screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height)
        {
            static const float white[4] = {1, 1, 1, 1};
            pOverlay->AddText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name, white, false);
        }
        else
        {
            static const float offScreen[4] = {1.0f, 0.7f, 0.7f, 1.0f};
            // Behind the camera the projection mirrors the point.
            const float sign = screen.z > 0.0f ? 1.0f : -1.0f;
            float dx = sign * (screen.x - 0.5f * width), dy = sign * (screen.y - 0.5f * height);
            // An unusable offset points along positive y.
            if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f))
            {
                dx = 0.0f;
                dy = 1.0f;
            }
            // Scales the offset until it meets the nearer edge. For example, at 800 by 600 with dx
            // 800 and dy 100, the scale is min(0.5, 3) = 0.5, giving (800, 350), which is then
            // clamped to x 799.
            const float scale = std::min(dx != 0.0f ? 0.5f * width / std::fabs(dx) : 1e30f,
                                         dy != 0.0f ? 0.5f * height / std::fabs(dy) : 1e30f);
            const float x = std::min(std::max(0.5f * width + dx * scale, 0.0f), width - 1.0f);
            const float y = std::min(std::max(0.5f * height + dy * scale, 0.0f), height - 1.0f);
            // The alignment factor on each axis is 1 when the offset there is positive and 0
            // otherwise.
            pOverlay->AddTextAligned(static_cast<unsigned>(x), static_cast<unsigned>(y), dx > 0.0f ? 1.0f : 0.0f,
                                     dy > 0.0f ? 1.0f : 0.0f, m_Name, offScreen, false);
        }
    }

    // The key path in the parent's space.
    if (GetKeyCount() >= 2)
    {
        static const float pathColor[4] = {1.0f, 1.0f, 1.0f, 0.5f};
        // A root object draws its path with the identity as parent world.
        const D3DXMATRIX parentWorld = m_pParent ? m_pParent->m_WorldMatrix : Identity();
        D3DXVECTOR3 previous;
        for (int k = 0; k < GetKeyCount(); ++k)
        {
            const D3DXMATRIX& key = GetKeyMatrix(k);
            const D3DXVECTOR3 local(key._41, key._42, key._43);
            D3DXVECTOR3 point;
            D3DXVec3TransformCoord(&point, &local, &parentWorld);
            if (k > 0)
                pOverlay->AddLine(previous, point, pathColor);
            previous = point;
        }
    }
}

// ---------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------

void Object::EvaluateAnimation()
{
    if (!m_bAnimationStarted)
        return;
    float now = static_cast<float>(m_AnimationTimer.GetTime());
    // A timer that has not moved by more than 1e-5 skips the whole evaluation, events included.
    if (std::fabs(m_fLastTimerValue - now) <= 0.00001f)
        return;
    m_fLastTimerValue = now;

    if (m_bBlending && now > m_fBlendDuration)
    {
        // The timer is moved back by the blend time, so the pass starts at 0. For example, a 0.5 s
        // blend with now at 0.52 sets the timer to 0.02.
        m_AnimationTimer.SetTime(now - m_fBlendDuration);
        m_bBlending = false;
        m_fBlendDuration = 0.0f;
        D3DXMatrixIdentity(&m_BlendFromMatrix);
        now = static_cast<float>(m_AnimationTimer.GetTime());
        m_fLastTimerValue = now;
    }

    float t = 0.0f;
    if (!m_bBlending)
    {
        // For example, a duration of 2 with now at 5.3 gives t 1.3, and now at -0.5 gives 1.5.
        t = std::fmod(now, m_fDuration);
        if (t < 0.0f)
            t += m_fDuration;
        // A loop count of -1 loops endlessly. With 2 loops of 2 s, now at 4.1 stops the animation
        // and leaves the pose at the end, or at the start when rewinding.
        if (m_nLoopCount != -1 && std::floor(now / m_fDuration) >= static_cast<float>(m_nLoopCount))
        {
            m_bAnimationStarted = false;
            t = m_bRewindAtEnd ? 0.0f : m_fDuration;
        }
    }
    // While blending, t stays 0, so T is the start time.
    const float T = m_fStartTime + t;

    // Time events: fired when the timeline passed them since the last
    // evaluation, also across the wrap of a loop.
    const float p = m_fPreviousEventTime;
    for (size_t i = 0; i < m_TimeEvents.size(); ++i)
    {
        const float e = m_TimeEvents[i].time;
        // Events outside the played window never fire.
        if (e < m_fStartTime || e > m_fStartTime + m_fDuration)
            continue;
        // Going forward from p 1.0 to T 1.5 fires events in (1.0, 1.5]. A wrap from p 1.9 to T 0.2
        // fires events after 1.9 or at or before 0.2. An unchanged time fires only an event
        // exactly at T.
        const bool fire = T > p ? (p < e && e <= T) : T < p ? (e > p || e <= T) : e == T;
        if (fire && m_TimeEvents[i].callback)
        {
            // A copy: the callback may add or clear events while it runs.
            const TTimeEvent event = m_TimeEvents[i];
            event.callback(event.value, this, T);
        }
    }
    m_fPreviousEventTime = T;

    const std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    const std::vector<float>& times = *m_pKeyTimes;
    if (keys.empty())
        return;
    // Past the animation end the last key is held, and keyframe callbacks are not run.
    if (T >= static_cast<float>(static_cast<uint32_t>(m_nAnimationEnd)) / 1000.0f)
    {
        m_LocalMatrix = keys.back();
        return;
    }

    // The grid slot of T, kept inside the table; its key, kept inside the keys.
    double slot = m_fFrameDuration > 0.0f ? static_cast<double>(T) * 1000.0 / m_fFrameDuration : 0.0;
    if (!(slot >= 0.0))
        slot = 0.0;
    slot = std::min(slot, static_cast<double>(m_FrameTable.size() - 1));
    const int32_t k = std::min<int32_t>(std::max<int32_t>(m_FrameTable[static_cast<size_t>(slot)], 0),
                                        static_cast<int32_t>(keys.size()) - 1);
    if (k == static_cast<int32_t>(keys.size()) - 1)
        m_LocalMatrix = keys.back();
    else if (m_bBlending)
    {
        // While blending, the pose goes from the matrix held when the blend began toward the key
        // after k, over the blend time.
        const float b = m_fBlendDuration > 0.0f ? std::min(std::max(now / m_fBlendDuration, 0.0f), 1.0f) : 1.0f;
        Blend(&m_LocalMatrix, m_BlendFromMatrix, keys[k + 1], b);
    }
    else
    {
        // Kept between the two keys: keys added or reversed by hand may no
        // longer match the grid, and a pose beyond them would be made up.
        const float span = times[k + 1] - times[k];
        // For example, keys at 0.1 and 0.2 s with T 0.15 give 0.5.
        const float f = span > 0.0f ? std::min(std::max((T - times[k]) / span, 0.0f), 1.0f) : 0.0f;
        Blend(&m_LocalMatrix, keys[k], keys[k + 1], f);
    }

    // A callback runs on every evaluation whose key is k, not only on reaching it. It is copied
    // first, so it may change the callback list while running.
    for (size_t i = 0; i < m_KeyframeCallbacks.size(); ++i)
        if (m_KeyframeCallbacks[i].first == k && m_KeyframeCallbacks[i].second)
        {
            const KeyframeCallback callback = m_KeyframeCallbacks[i].second;
            callback();
        }
}

bool Object::StartOwnAnimation(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool rewindAtEnd,
                               int32_t offsetMs)
{
    // An object needs at least two keys and distinct bounds to animate.
    if (GetKeyCount() < 2 || startMs == endMs)
        return false;
    const uint32_t start = static_cast<uint32_t>(startMs), end = static_cast<uint32_t>(endMs);
    // An end before the start plays from the start to the last key time, shortened by the gap. For
    // example, start 800, end 200 and a last key at 1.0 s give 0.4 s.
    const float duration = end > start ? static_cast<float>(end - start) / 1000.0f
                                       : m_pKeyTimes->back() - static_cast<float>(start - end) / 1000.0f;
    if (!(duration > 0.0f) || !std::isfinite(duration))
    {
        // A pass without length cannot be played.
        CLog::Printf(&g_Log, "Warning: Object %s: animation from %d to %d ms has no length, not started\n",
                     m_Name.c_str(), startMs, endMs);
        return false;
    }
    m_nLoopCount = loopCount;
    m_fStartTime = static_cast<float>(start) / 1000.0f;
    m_fDuration = duration;
    m_AnimationTimer.SetSpeed(speed);
    m_bAnimationStarted = true;
    m_AnimationTimer.SetTime(static_cast<float>(offsetMs) / 1000.0f);
    m_bRewindAtEnd = rewindAtEnd;
    // Events exactly at the start time do not fire on the first evaluation, since a forward step
    // needs the event to lie after p.
    m_fPreviousEventTime = m_fStartTime;
    m_bBlending = false;
    m_fBlendDuration = 0.0f;
    return true;
}

void Object::StartAnimation(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool recursive,
                            bool rewindAtEnd, int32_t offsetMs)
{
    // The result is ignored, so children still start even when this object cannot animate.
    StartOwnAnimation(startMs, endMs, speed, loopCount, rewindAtEnd, offsetMs);
    if (recursive)
        for (Object* pChild : m_Children)
            if (pChild->m_bStartWithParent)
                pChild->StartAnimation(startMs, endMs, speed, loopCount, recursive, rewindAtEnd, offsetMs);
    if (m_bStatic)
        Unfreeze();
}

void Object::StartAnimationBlended(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool recursive,
                                   bool rewindAtEnd, int32_t offsetMs, float blendTime)
{
    // A blend shorter than 5 ms starts the animation plainly.
    if (blendTime < 0.005f)
    {
        StartAnimation(startMs, endMs, speed, loopCount, recursive, rewindAtEnd, offsetMs);
        return;
    }
    if (StartOwnAnimation(startMs, endMs, speed, loopCount, rewindAtEnd, offsetMs))
    {
        // The blend starts from the current local pose.
        m_BlendFromMatrix = m_LocalMatrix;
        m_bBlending = true;
        m_fBlendDuration = blendTime;
    }
    if (recursive)
        for (Object* pChild : m_Children)
            if (pChild->m_bStartWithParent)
                pChild->StartAnimationBlended(startMs, endMs, speed, loopCount, recursive, rewindAtEnd, offsetMs,
                                              blendTime);
    if (m_bStatic)
        Unfreeze();
}

void Object::StopAnimation(bool recursive, bool resetToFirstKey)
{
    // Objects with fewer than two keys keep their started flag and pose, but their children are
    // still visited.
    if (GetKeyCount() >= 2)
    {
        if (resetToFirstKey)
        {
            m_LocalMatrix = m_pKeyMatrices->front();
            if (m_bStatic)
                Unfreeze();
        }
        m_bAnimationStarted = false;
    }
    if (recursive)
        for (Object* pChild : m_Children)
            pChild->StopAnimation(recursive, resetToFirstKey);
}

bool Object::IsAnimationStarted(bool recursive) const
{
    if (m_bAnimationStarted)
        return true;
    if (recursive)
        for (const Object* pChild : m_Children)
            if (pChild->IsAnimationStarted(true))
                return true;
    return false;
}

float Object::GetAnimationTime()
{
    if (!m_bAnimationStarted)
        return 0.0f;
    // The time is returned in milliseconds on the timeline.
    return (std::fmod(static_cast<float>(m_AnimationTimer.GetTime()), m_fDuration) + m_fStartTime) * 1000.0f;
}

// The speed reaches every descendant, whatever their start-with-parent flag.
void Object::SetAnimationSpeed(float speed)
{
    m_AnimationTimer.SetSpeed(speed);
    for (Object* pChild : m_Children)
        pChild->SetAnimationSpeed(speed);
}

void Object::SetStartAnimationFromParent(bool startWithParent, bool recursive)
{
    m_bStartWithParent = startWithParent;
    if (recursive)
        for (Object* pChild : m_Children)
            pChild->SetStartAnimationFromParent(startWithParent, true);
}

void Object::AddKeyframe(float timeMs, const D3DXMATRIX& matrix)
{
    // The key is appended unsorted, and the frame table stays as it was. The vectors may be shared
    // with copies, so an edit shows in every copy until MakeKeysUnique is called.
    m_pKeyMatrices->push_back(matrix);
    m_pKeyTimes->push_back(timeMs / 1000.0f);
}

void Object::SetKeysReversed(bool reversed)
{
    if (reversed == m_bKeysReversed)
        return;
    std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    std::vector<float>& times = *m_pKeyTimes;
    std::reverse(keys.begin(), keys.end());
    std::reverse(times.begin(), times.end());
    if (!times.empty())
    {
        // The first entry is the old last time.
        const float last = times.front();
        for (float& time : times)
            time = last - time;
    }
    m_bKeysReversed = reversed;
}

void Object::MakeKeysUnique()
{
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pKeyMatrices);
    m_pKeyTimes = std::make_shared<std::vector<float>>(*m_pKeyTimes);
}

float Object::GetFirstKey(D3DXMATRIX* pMatrix) const
{
    if (m_pKeyTimes->empty() || m_pKeyMatrices->empty())
    {
        if (pMatrix)
            D3DXMatrixIdentity(pMatrix);
        return 0.0f;
    }
    if (pMatrix)
        *pMatrix = m_pKeyMatrices->front();
    // With no keys, the identity and time 0 are returned.
    return m_pKeyTimes->front();
}

void Object::AddKeyframeCallback(int32_t key, const KeyframeCallback& callback)
{
    // The key index is compared with the key k chosen in EvaluateAnimation.
    m_KeyframeCallbacks.emplace_back(key, callback);
}

void Object::AddTimeEvent(float time, const TimeEventCallback& callback, int32_t value)
{
    m_TimeEvents.push_back(TTimeEvent{time, callback, value});
}

// ---------------------------------------------------------------------------
// Properties and debugging
// ---------------------------------------------------------------------------

const nlohmann::json& Object::GetProperties() const
{
    static const nlohmann::json s_Null;
    // Objects without properties share one null value.
    return m_pProperties ? *m_pProperties : s_Null;
}

void Object::Dump(int level) const
{
    // Indents by one tab per level, and a negative level indents nothing.
    CLog::Printf(&g_Log, "%s%s\n", std::string(static_cast<size_t>(std::max(level, 0)), '\t').c_str(), m_Name.c_str());
    for (const Object* pChild : m_Children)
        pChild->Dump(level + 1);
}
