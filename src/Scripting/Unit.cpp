// The unit's model: construction, attachment to the scene, the matrix of
// its root dummy, settings, variables and destruction.
#include "Scripting/Unit.h"

#include <cfloat>
#include <cmath>

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Ground/Surface.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

#include <lua.hpp>

using namespace UnitMath;

// Compared by equality, as SmoothTurn does with the heading, so a value only counts as unset when
// it holds exactly FLT_MAX.
const float CUnit::Unset = FLT_MAX;

bool ManagerResolvedCollisions = false;

float RampProfile(float maxValue, float minValue, float accelerate, float decelerate, float position, float length)
{
    float accelerateLimit, decelerateZone;
    // The zones are disjoint in both branches: on a short length they split it exactly, so a
    // position can fall into at most one of the two ramps below.
    if (length > accelerate + decelerate)
    {
        accelerateLimit = accelerate;
        decelerateZone = decelerate;
    }
    else
    {
        const float both = accelerate + decelerate;
        // Example: length 10, accelerate 10, decelerate 10 gives both 20, an acceleration limit of
        // 5 and a deceleration zone of 5.
        accelerateLimit = both > 0.0f ? accelerate * length / both : 0.0f;
        decelerateZone = length - accelerateLimit;
    }
    float value = maxValue;
    // The acceleration zone divides by the whole distance even on a short
    // length; a zone of length 0 is no ramp.
    if (position < accelerateLimit && accelerate > 0.0f)
        value = (1.0f - position / accelerate) * minValue + maxValue * (position / accelerate);
    // Example: max 10, min 1, decelerate 10, length 30, position 25: k = 5 / 10 = 0.5, value = 0.5
    // * 1 + 10 * 0.5 = 5.5. The acceleration ramp at position 5 gives the same 5.5.
    if (length - position < decelerateZone && decelerate > 0.0f)
    {
        const float k = (length - position) / decelerate;
        value = (1.0f - k) * minValue + maxValue * k;
    }
    return value;
}

CUnit::CUnit(lua_State*)
    : m_pAnimationController(new AnimationController()),
      m_Timer(1.0f, 0.0f, GetGlobalTimer()),
      m_fRotationSpeed(Pi / 2.0f),
      m_fMaxRotationSpeed(Pi / 2.0f),
      m_fMinRotationSpeed(0.15707964f),
      m_fRotationAccelerationDistance(Pi / 4.0f),
      m_fRotationDecelerationDistance(Pi / 4.0f),
      m_BoundingBoxCorners(8, D3DXVECTOR3(0.0f, 0.0f, 0.0f)),
      m_fFieldOfView(Pi / 2.0f)
{
    // The first number drawn is y, the second x.
    const float y = RandomNext() / 32767.0f;
    // Two separate statements fix the order of the draws; inside one expression the order in which
    // the arguments are evaluated would be unspecified.
    const float x = RandomNext() / 32767.0f;
    m_vDirection = Normalized(D3DXVECTOR3(x, y, 0.0f));
    // The path gets the same default as the unit's flag, so the path and the flag agree from the
    // start.
    m_Path.SetUseSurface(m_bGetPositionFromSurface);
}

CUnit::~CUnit()
{
    if (m_pRootDummy)
    {
        // The root dummy is hidden with false as the second argument and its direct children with
        // true; only geometry objects can be hidden.
        if (m_pRootDummy->GetType() == OBJECT_TYPE_GEOMETRY)
            static_cast<GeomObject*>(m_pRootDummy)->SetVisible(false, false);
        for (int i = 0; i < m_pRootDummy->GetChildCount(); ++i)
        {
            Object* pChild = m_pRootDummy->GetChild(i);
            if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
                static_cast<GeomObject*>(pChild)->SetVisible(false, true);
        }
    }
    // The manager drops the unit before DetachFromScript, which still reads m_pManager to reach
    // the Lua state.
    if (m_pManager)
        m_pManager->RemoveUnit(this);
    DetachFromScript();
    if (m_bOutputDebugInfo)
        CLog::Printf(&g_Log, "\tUnit \"%s\" deleted.\n", m_Name.c_str());
    // The controller was made with new in the constructor and belongs to the unit alone.
    delete m_pAnimationController;
}

void CUnit::SetMesh(GeomObject* pMesh)
{
    m_pMesh = pMesh;
    // Reset first, so a null mesh or an empty box leaves a radius of 0.
    m_fRadius = 0.0f;
    if (pMesh)
    {
        float lo[3], hi[3];
        pMesh->GetBoundsMin(lo, false);
        pMesh->GetBoundsMax(hi, false);
        // Example: x from -2 to 4 and y from -1 to 1 give half extents 3 and 1, so the radius is
        // 3.
        const float rx = (hi[0] - lo[0]) / 2.0f, ry = (hi[1] - lo[1]) / 2.0f;
        const float r = ry > rx ? ry : rx;
        // An object without meshes reports an empty (inverted) box.
        if (std::isfinite(r) && r > 0.0f)
            m_fRadius = r;
    }
    // With a null mesh this returns at once and the previous corners stay.
    UpdateBoundingBox();
}

void CUnit::UpdateBoundingBox()
{
    if (!m_pMesh)
        return;
    float lo[3], hi[3];
    m_pMesh->GetLocalBoundsMin(lo);
    m_pMesh->GetLocalBoundsMax(hi);
    for (int i = 0; i < 3; ++i)
    {
        // Each axis is checked on its own: a bad axis collapses to 0, and the other axes are still
        // widened.
        if (!std::isfinite(lo[i]) || !std::isfinite(hi[i]) || hi[i] < lo[i] || std::fabs(lo[i]) == FLT_MAX ||
            std::fabs(hi[i]) == FLT_MAX)
        {
            // No meshes: the box collapses at the object's origin.
            lo[i] = hi[i] = 0.0f;
            continue;
        }
        // Widens about the centre. Example: lo 0, hi 2, scale 1.5: widen = 2 * 0.5 / 2 = 0.5,
        // giving -0.5..2.5, which is 1.5 times the width. A scale below 1 shrinks the box.
        const float widen = (hi[i] - lo[i]) * (m_fBoundingBoxScale - 1.0f) / 2.0f;
        lo[i] -= widen;
        hi[i] += widen;
    }
    // Corners 0 to 3 run lo-lo, hi-lo, hi-hi, lo-hi in x-y at the low z; corners 4 to 7 repeat
    // that order at the high z.
    m_BoundingBoxCorners[0] = D3DXVECTOR3(lo[0], lo[1], lo[2]);
    m_BoundingBoxCorners[1] = D3DXVECTOR3(hi[0], lo[1], lo[2]);
    m_BoundingBoxCorners[2] = D3DXVECTOR3(hi[0], hi[1], lo[2]);
    m_BoundingBoxCorners[3] = D3DXVECTOR3(lo[0], hi[1], lo[2]);
    m_BoundingBoxCorners[4] = D3DXVECTOR3(lo[0], lo[1], hi[2]);
    m_BoundingBoxCorners[5] = D3DXVECTOR3(hi[0], lo[1], hi[2]);
    m_BoundingBoxCorners[6] = D3DXVECTOR3(hi[0], hi[1], hi[2]);
    m_BoundingBoxCorners[7] = D3DXVECTOR3(lo[0], hi[1], hi[2]);
}

void CUnit::SetBoundingBoxScale(float scale)
{
    if (!std::isfinite(scale))
    {
        CLog::Printf(&g_Log, "Error at function CUnit::SetBoundingBoxScale, the scale is not a finite number (unit \"%s\").\n",
                     m_Name.c_str());
        // A rejected scale keeps the old scale and the old corners.
        return;
    }
    m_fBoundingBoxScale = scale;
    UpdateBoundingBox();
}

void CUnit::SetSurface(Surface* pSurface)
{
    m_pSurface = pSurface;
    m_Path.SetSurface(pSurface);
    // Example: cells 2 and 4 wide give 3. A null surface keeps the previous height change speed.
    if (pSurface)
        m_fHeightChangeSpeed = (pSurface->GetNet().GetCellX() + pSurface->GetNet().GetCellY()) / 2.0f;
}

void CUnit::SetGetPositionFromSurface(bool use)
{
    m_bGetPositionFromSurface = use;
    m_Path.SetUseSurface(use);
}

void CUnit::CopySettings(const CUnit& source)
{
    m_fSpeed = source.m_fSpeed;
    m_fResolveTimeLeft = source.m_fResolveTimeLeft;
    m_fPauseUntil = source.m_fPauseUntil;
    m_fHeading = source.m_fHeading;
    m_fRotationSpeed = source.m_fRotationSpeed;
    m_fHeightChangeSpeed = source.m_fHeightChangeSpeed;
    m_State = source.m_State;
    m_nAvoidSide = source.m_nAvoidSide;
    // Set through the setter so that the path's flag follows as well.
    SetGetPositionFromSurface(source.m_bGetPositionFromSurface);
    m_bAllowPriorityWhileResolving = source.m_bAllowPriorityWhileResolving;
    m_bOutputDebugInfo = source.m_bOutputDebugInfo;
    m_bAllowAvoidingCollisions = source.m_bAllowAvoidingCollisions;
    m_fAvoidEndTime = source.m_fAvoidEndTime;
    m_bUseAcceleration = source.m_bUseAcceleration;
    m_fMaxSpeed = source.m_fMaxSpeed;
    m_fMinSpeed = source.m_fMinSpeed;
    m_fAccelerationDistance = source.m_fAccelerationDistance;
    m_fDecelerationDistance = source.m_fDecelerationDistance;
    m_bUseRotationAcceleration = source.m_bUseRotationAcceleration;
    m_fMaxRotationSpeed = source.m_fMaxRotationSpeed;
    m_fMinRotationSpeed = source.m_fMinRotationSpeed;
    m_fRotationAccelerationDistance = source.m_fRotationAccelerationDistance;
    m_fRotationDecelerationDistance = source.m_fRotationDecelerationDistance;
    m_bPushLowerPriorityFromPath = source.m_bPushLowerPriorityFromPath;
    m_bUseFrustumCulling = source.m_bUseFrustumCulling;
    m_fBoundingBoxScale = source.m_fBoundingBoxScale;
    m_fScale = source.m_fScale;
}

bool CUnit::GetVariable(const std::string& name, std::string& value) const
{
    auto it = m_Variables.find(name);
    // On a miss, value is left as it was.
    if (it == m_Variables.end())
        return false;
    value = it->second;
    return true;
}

const char* CUnit::GetStateName() const
{
    switch (m_State)
    {
    case UnitState::Moving:
        return "Moving";
    case UnitState::Resolve:
        return "Resolve";
    case UnitState::Avoid:
        return "Avoid";
    }
    // The answer for a state value outside the three named ones.
    return "";
}

void CUnit::SetVisible(bool visible)
{
    // Nothing happens unless the mesh is a geometry object and a root dummy exists.
    if (!m_pMesh || m_pMesh->GetType() != OBJECT_TYPE_GEOMETRY || !m_pRootDummy)
        return;
    if (m_pRootDummy->GetType() == OBJECT_TYPE_GEOMETRY)
        static_cast<GeomObject*>(m_pRootDummy)->SetVisible(visible, false);
    for (int i = 0; i < m_pRootDummy->GetChildCount(); ++i)
    {
        Object* pChild = m_pRootDummy->GetChild(i);
        if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
    }
}

namespace
{
// Whether hanging the object under the new parent would close a loop.
bool WouldLoop(const Object* pObject, const Object* pNewParent)
{
    // Walks up from the new parent. Meeting the object means the new parent is the object itself
    // or lies below it.
    for (const Object* p = pNewParent; p; p = p->GetParent())
        if (p == pObject)
            return true;
    return false;
}

bool Reparent(Object* pObject, Object* pNewParent, const D3DXMATRIX& newParentMatrix)
{
    D3DXMATRIX inverse, parentWorld;
    // A singular matrix fails before anything changes.
    if (!D3DXMatrixInverse(&inverse, nullptr, &newParentMatrix))
        return false;
    if (pObject->GetParent())
        parentWorld = pObject->GetParent()->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    // D3DX uses row vectors, so world = local * parent. The new local satisfies new local *
    // newParentMatrix = old world, which keeps the object where it stands.
    const D3DXMATRIX local = pObject->GetLocalMatrix() * parentWorld * inverse;
    // A non-finite result is rejected before the object is touched, so a failure leaves the object
    // and its parent unchanged.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(local[i]))
            return false;
    // The matrix is written before the object is hung under the new parent; both happen only after
    // every check has passed.
    pObject->SetMatrix(local);
    pNewParent->AddChild(pObject);
    return true;
}
}  // namespace

bool CUnit::Link(Object* pObject)
{
    if (!pObject || !m_pRootDummy)
    {
        CLog::Printf(&g_Log, "CUnit::Link wrong argument passed\n");
        LogWithName("");
        return false;
    }
    if (WouldLoop(pObject, m_pRootDummy))
    {
        CLog::Printf(&g_Log, "CUnit::Link refused: \"%s\" is the root dummy of unit \"%s\" or above it.\n",
                     pObject->GetName().c_str(), m_Name.c_str());
        return false;
    }
    if (!Reparent(pObject, m_pRootDummy, m_pRootDummy->GetWorldMatrix()))
    {
        CLog::Printf(&g_Log, "CUnit::Link failed: the root dummy of unit \"%s\" has no inverse matrix.\n",
                     m_Name.c_str());
        return false;
    }
    return true;
}

bool CUnit::Unlink(Object* pObject)
{
    // Without a scene there is no root to hang the object under, and the call is refused as a
    // wrong argument.
    GeomObject* pRoot = m_pScene ? m_pScene->GetRoot() : nullptr;
    if (!pObject || !pRoot)
    {
        CLog::Printf(&g_Log, "CUnit::Unlink wrong argument passed\n");
        LogWithName("");
        return false;
    }
    if (WouldLoop(pObject, pRoot))
    {
        CLog::Printf(&g_Log, "CUnit::Unlink refused: \"%s\" is the scene's root or above it (unit \"%s\").\n",
                     pObject->GetName().c_str(), m_Name.c_str());
        return false;
    }
    // The root's local matrix serves as its placement in the world.
    if (!Reparent(pObject, pRoot, pRoot->GetLocalMatrix()))
    {
        CLog::Printf(&g_Log, "CUnit::Unlink failed: the scene's root has no inverse matrix (unit \"%s\").\n",
                     m_Name.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Heading and matrix
// ---------------------------------------------------------------------------

float CUnit::HeadingFromDirection(const D3DXVECTOR3& d)
{
    // asin of the sine of the planar angle lies in [-pi/2, pi/2]. A zero planar length gives 0/0,
    // a NaN. Examples: (0,1) gives pi; (0,-1) gives 0; (-1,0) is mirrored to pi and gives 3pi/2.
    float a = std::asin(d.y / std::sqrt(d.x * d.x + d.y * d.y));
    if (std::isnan(a))
        return Pi / 2.0f;
    if (d.x < 0.0f)
        a = Pi - a;
    float heading = a + Pi / 2.0f;
    if (heading < 0.0f)
        heading += TwoPi;
    return heading;
}

float CUnit::SmoothTurn(float target)
{
    if (!m_bUseSmoothRotation)
        return m_fHeading = target;
    float c = m_fRotationSpeed;
    if (m_bUseAcceleration && m_bUseRotationAcceleration)
    {
        const float range = m_fMaxSpeed - m_fMinSpeed;
        // k is not clamped, so a speed outside min..max blends beyond the two rotation speeds.
        // Example: speeds 1..10 at 5.5 give k = 0.5, halfway between the rotation speeds.
        const float k = range != 0.0f ? (m_fSpeed - m_fMinSpeed) / range : 1.0f;
        c = (1.0f - k) * m_fMinRotationSpeed + k * m_fMaxRotationSpeed;
    }
    // The first turn after the heading was unset snaps straight to the target.
    if (m_fHeading == Unset)
        m_fHeading = target;
    m_fHeading = WrapOnce(m_fHeading);
    target = WrapOnce(target);
    const float step = c * FrameTime();
    const float diff = std::fabs(target - m_fHeading);
    // The step is checked against both the direct gap and the one around the circle. Example:
    // heading 0.1, target 6.2: the gap is 6.1, around the circle it is about 0.18, so a step of
    // 0.2 snaps.
    if (step >= diff || step >= std::fabs(TwoPi - diff))
        return m_fHeading = target;
    return m_fHeading = StepHeading(m_fHeading, target, step);
}

void CUnit::WriteMatrix(float heading)
{
    if (!m_pRootDummy)
        return;
    D3DXMATRIX world;
    if (m_fUserAngleX == 0.0f && m_fUserAngleY == 0.0f && m_fUserAngleZ == 0.0f)
    {
        // Without user angles: the scaled rotation about Z with the position
        // below it, written out (the library's calls cost more than the
        // unit's whole step).
        const float c = std::cos(heading) * m_fScale, s = std::sin(heading) * m_fScale;
        // The rows are the scaled X axis (c, s), the scaled Y axis (-s, c), the Z scale and the
        // translation, the same as scaling * rotation about Z * translation.
        world = D3DXMATRIX(c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, m_fScale, 0.0f, m_vPosition.x,
                           m_vPosition.y, m_vPosition.z, 1.0f);
    }
    else
    {
        D3DXMATRIX scaling, yawPitchRoll, rotation, translation;
        D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
        D3DXMatrixRotationYawPitchRoll(&yawPitchRoll, m_fUserAngleY, m_fUserAngleX, m_fUserAngleZ);
        D3DXMatrixRotationZ(&rotation, heading);
        D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
        // With row vectors the order of application is scale, then the user yaw-pitch-roll, then
        // the heading about Z, then the translation.
        world = scaling * (yawPitchRoll * rotation) * translation;
    }
    // A non-finite matrix is skipped and the dummy keeps its last matrix.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(world[i]))
            return;
    m_pRootDummy->SetMatrix(world);
}

bool CUnit::SnapToSurface(D3DXVECTOR3& position) const
{
    // Without a surface, or for a non-finite position, the position stays as it is and counts as
    // valid.
    if (!m_pSurface || !IsFinite(position))
        return true;
    float p[3] = {position.x, position.y, position.z};
    const bool valid = m_pSurface->IsValidPosition(position.x, position.y, p);
    // The position takes what the surface wrote back, whether the position is valid or not.
    position = D3DXVECTOR3(p[0], p[1], p[2]);
    return valid;
}

void CUnit::UpdateTransform(float previousZ)
{
    // Snapping comes first, so the height limit below works on the snapped height; UpdateTransform
    // ignores the validity result.
    if (m_bGetPositionFromSurface)
        SnapToSurface(m_vPosition);
    m_vDirection = Normalized(m_vDirection);
    SmoothTurn(HeadingFromDirection(m_vDirection));
    if (m_bGetPositionFromSurface && m_vPosition.z != previousZ && std::isfinite(previousZ))
    {
        // Example: previousZ 0, snapped z 5, speed 2, frame time 0.5: step 1, so z becomes 1 this
        // frame. A non-finite previousZ skips the limit.
        const float step = FrameTime() * m_fHeightChangeSpeed;
        if (m_vPosition.z > previousZ)
        {
            if (step < m_vPosition.z - previousZ)
                m_vPosition.z = previousZ + step;
        }
        else if (step < previousZ - m_vPosition.z)
            m_vPosition.z = previousZ - step;
    }
    WriteMatrix(m_fHeading);
}

void CUnit::SetSpeed(float speed)
{
    const float values[] = {speed};
    // A non-finite speed is logged and the old value kept; the three setters below follow the same
    // rule.
    if (CheckFinite("SetSpeed", values, 1))
        m_fSpeed = speed;
}

void CUnit::SetDestSpeed(float speed)
{
    const float values[] = {speed};
    if (CheckFinite("SetDestSpeed", values, 1))
        m_fDestSpeed = speed;
}

void CUnit::SetMaxSpeed(float speed)
{
    const float values[] = {speed};
    if (CheckFinite("SetMaxSpeed", values, 1))
        m_fMaxSpeed = speed;
}

void CUnit::SetMinSpeed(float speed)
{
    const float values[] = {speed};
    if (CheckFinite("SetMinSpeed", values, 1))
        m_fMinSpeed = speed;
}

bool CUnit::CheckFinite(const char* function, const float* values, int count) const
{
    // Stops at the first non-finite value, so a call writes at most one log line.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
        {
            CLog::Printf(&g_Log, "Error at function CUnit::%s, a number is not finite (unit \"%s\").\n", function,
                         m_Name.c_str());
            return false;
        }
    return true;
}

void CUnit::LogWithName(const char* text) const
{
    // An empty text prints only the line with the name.
    if (*text)
        CLog::Printf(&g_Log, "%s", text);
    CLog::Printf(&g_Log, "\tUnit name: \"%s\"\n", m_Name.c_str());
}

bool CUnit::IsOccupied(const D3DXVECTOR3& position) const
{
    // Without a manager no position is occupied.
    return m_pManager && m_pManager->IsPositionOccupied(position, this);
}

void CUnit::DetachFromScript()
{
    // The manager's state (a bare unit of a script holds no references):
    // the thread that made the unit may be gone.
    lua_State* L = m_pManager ? m_pManager->GetLuaState() : nullptr;
    if (!L)
        return;
    // -1 means the unit holds no reference to its instance.
    if (m_nLuaReference != -1)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaReference);
        // Its instance lets go at once of what it holds: once the script
        // drops it, one collection frees it.
        ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_testudata(L, -1, ClassName));
        // Cleared only when the registry's value is still this unit's instance: luaL_testudata
        // gives null for any other type.
        if (pData && pData->object == this)
            ScriptClass<CUnit>::Clear(L, -1);
        // The pop restores the stack to its height on entry.
        lua_pop(L, 1);
        luaL_unref(L, LUA_REGISTRYINDEX, m_nLuaReference);
        m_nLuaReference = -1;
    }
    for (UnitCoroutine& coroutine : m_Coroutines)
    {
        // Unreferencing LUA_NOREF does nothing in Lua, so a second detach is harmless. The
        // coroutine entries themselves stay in the list.
        luaL_unref(L, LUA_REGISTRYINDEX, coroutine.reference);
        coroutine.reference = LUA_NOREF;
    }
}

void ScriptOwnership<CUnit>::Release(CUnit* pUnit)
{
    // A unit its manager holds is the manager's to destroy (at lua_close the
    // manager's own finalizer may still come); the script's instance has
    // let go of it already.
    if (pUnit && pUnit->GetManager() && pUnit->GetManager()->FindUnitPointer(pUnit))
        return;
    // Reached only by a unit that no manager holds, or by a null pointer, which delete ignores.
    delete pUnit;
}
