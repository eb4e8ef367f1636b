/*
 * Lua methods of lua_Object, the binding between a script value and an engine Object, reached
 * through the Methods table with each member wrapped by Guarded. Every instance has its own
 * AnimationController, to which the animation methods hand the stack. Methods read arguments last
 * first, log failures with LogNameLine and compare heights with CheckStackSize. Transform methods
 * edit the local matrix, and Link and Unlink move an object in the tree while keeping its world
 * placement. With debug output on, Update draws a label and a box, and s_DebugOutputCount counts
 * the instances that have it on.
 */
#include "Scripting/LuaObject.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"

#include <cmath>
#include <string>
#include <vector>

// Lua errors (luaL_checkudata, metamethods of the globals) unwind through
// these methods: no object with a destructor is alive where Lua may raise.

const char lua_Object::ClassName[] = "lua_Object";

const ScriptMethod<lua_Object> lua_Object::Methods[] = {
    {"GetPosition", &lua_Object::Guarded<lua_Object, &lua_Object::GetPosition>},
    {"SetPosition", &lua_Object::Guarded<lua_Object, &lua_Object::SetPosition>},
    {"AddAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::AddAnimation>},
    {"StartAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StartAnimation>},
    {"StopAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StopAnimation>},
    {"Link", &lua_Object::Guarded<lua_Object, &lua_Object::Link>},
    {"Unlink", &lua_Object::Guarded<lua_Object, &lua_Object::Unlink>},
    {"Clone", &lua_Object::Guarded<lua_Object, &lua_Object::Clone>},
    {"GetName", &lua_Object::Guarded<lua_Object, &lua_Object::GetName>},
    {"IsAnimationStarted", &lua_Object::Guarded<lua_Object, &lua_Object::IsAnimationStarted>},
    {"StartUnblockedAnimation", &lua_Object::Guarded<lua_Object, &lua_Object::StartAnimation>},
    {"OutputDebugInfo", &lua_Object::Guarded<lua_Object, &lua_Object::OutputDebugInfo>},
    {"SetBoundingBoxSize", &lua_Object::Guarded<lua_Object, &lua_Object::SetBoundingBoxSize>},
    {"SetStartAnimationFromParent", &lua_Object::Guarded<lua_Object, &lua_Object::SetStartAnimationFromParent>},
    {"GetDistanceToUnit", &lua_Object::Guarded<lua_Object, &lua_Object::GetDistanceToUnit>},
    {"GetDistanceToCamera", &lua_Object::Guarded<lua_Object, &lua_Object::GetDistanceToCamera>},
    {"SetAnimationSpeed", &lua_Object::Guarded<lua_Object, &lua_Object::SetAnimationSpeed>},
    {"PrintHierarchyToLog", &lua_Object::Guarded<lua_Object, &lua_Object::PrintHierarchyToLog>},
    {"SetMatrixFromObject", &lua_Object::Guarded<lua_Object, &lua_Object::SetMatrixFromObject>},
    {"SetMatrixFromObjectAbs", &lua_Object::Guarded<lua_Object, &lua_Object::SetMatrixFromObjectAbs>},
    {"RotateX", &lua_Object::Guarded<lua_Object, &lua_Object::RotateX>},
    {"RotateY", &lua_Object::Guarded<lua_Object, &lua_Object::RotateY>},
    {"RotateZ", &lua_Object::Guarded<lua_Object, &lua_Object::RotateZ>},
    {"RotateParentZ", &lua_Object::Guarded<lua_Object, &lua_Object::RotateParentZ>},
    {"SetScale", &lua_Object::Guarded<lua_Object, &lua_Object::SetScale>},
    {"GetEulerAngles", &lua_Object::Guarded<lua_Object, &lua_Object::GetEulerAngles>},
    {"GetParentName", &lua_Object::Guarded<lua_Object, &lua_Object::GetParentName>},
    {nullptr, nullptr},
};

namespace
{
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Turns degrees into radians for Rotate, e.g. 90 gives about 1.5708.
const float DegreesToRadians = 0.017453294f;

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
}  // namespace

lua_Object::lua_Object() : m_pAnimationController(new AnimationController()) {}

lua_Object::~lua_Object()
{
    // The flag is read before it is cleared; clearing it through SetOutputDebugInfo takes this
    // instance out of s_DebugOutputCount when it still had debug output on.
    const bool logDeletion = m_bOutputDebugInfo;
    SetOutputDebugInfo(false);
    if (logDeletion)
        CLog::Printf(&g_Log, m_Kind == LUA_OBJECT_KIND_GEOM_OBJECT ? "\t\tLuaObject \"%s\" deleted.\n"
                                                                   : "\tLuaObject \"%s\" deleted.\n",
                     m_pObject ? m_pObject->GetName().c_str() : "");
}

// Only the first two angles are derived, in radians (Rotate takes degrees), and the third stays 0.
// The identity gives (0, 0, 0). A rotation about Z by θ has _21 = -sin θ and _22 = cos θ, so t =
// -θ and the second angle comes out as θ.
void lua_Object::ComputeEulerAngles(float (&angles)[3]) const
{
    angles[0] = angles[1] = angles[2] = 0.0f;
    if (!m_pObject)
        return;
    const D3DXMATRIX& w = m_pObject->GetWorldMatrix();
    const float a = static_cast<float>(std::asin(static_cast<double>(w._13)));
    const float t = std::atan2(w._21, w._22);
    angles[0] = a;
    // asin returns at most about 1.5707964, so this test fails only at that edge, where t is used
    // as is instead of negated.
    angles[1] = a < 1.5707964f ? 0.0f - t : t - 0.0f;
}

void lua_Object::LogNameLine() const
{
    CLog::Printf(&g_Log, "\tObject name: \"%s\"\n", m_pObject ? m_pObject->GetName().c_str() : "");
}

void lua_Object::SetOutputDebugInfo(bool output)
{
    // The count changes only on a real change, so repeated calls with the same value count once.
    if (output != m_bOutputDebugInfo)
        s_DebugOutputCount += output ? 1 : -1;
    m_bOutputDebugInfo = output;
}

void lua_Object::LogUnbound()
{
    CLog::Printf(&g_Log, "Object Error: the binding has no object\n");
}

// Goes through view, then projection. The point is kept only when its projected x and y lie
// strictly inside (-1, 1) and its view-space z is positive, that is, in front of the camera. Also
// false without a device or a viewport.
bool lua_Object::ProjectLabel(const D3DXVECTOR3& point, unsigned& x, unsigned& y)
{
    CStateManager* pStates = CStateManager::ExistingInstance();
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport;
    if (!pDevice || FAILED(pDevice->GetViewport(&viewport)))
        return false;
    const D3DXMATRIX view(*reinterpret_cast<const D3DXMATRIX*>(pStates->GetTransform(D3DTS_VIEW)));
    const D3DXMATRIX projection(*reinterpret_cast<const D3DXMATRIX*>(pStates->GetTransform(D3DTS_PROJECTION)));
    D3DXVECTOR3 q, s;
    D3DXVec3TransformCoord(&q, &point, &view);
    D3DXVec3TransformCoord(&s, &q, &projection);
    if (!(s.x > -1.0f && s.x < 1.0f && s.y > -1.0f && s.y < 1.0f && q.z > 0.0f))
        return false;
    // Projected coordinates become pixels with y flipped: on an 800 by 600 viewport at 0,0, (0, 0)
    // maps to (400, 300) and (0.5, 0.5) maps to (600, 150).
    x = static_cast<unsigned>(viewport.X + (s.x + 1.0f) * viewport.Width / 2.0f);
    y = static_cast<unsigned>(viewport.Y + (1.0f - s.y) * viewport.Height / 2.0f);
    return true;
}

void lua_Object::Update()
{
    if (!m_bOutputDebugInfo || !m_pObject)
        return;
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    const D3DXVECTOR3 p = *m_pObject->GetWorldPosition();
    unsigned x = 0, y = 0;
    if (ProjectLabel(p, x, y))
        pOverlay->AddText(x, y, m_pObject->GetName(), White, false);

    // The box is centred on the world position and aligned with the world axes whatever the
    // object's rotation; its edge length is m_fBoundingBoxSize.
    const float h = m_fBoundingBoxSize * 0.5f;
    const D3DXVECTOR3 c[8] = {
        p + D3DXVECTOR3(-h, -h, -h), p + D3DXVECTOR3(+h, -h, -h), p + D3DXVECTOR3(+h, +h, -h),
        p + D3DXVECTOR3(-h, +h, -h), p + D3DXVECTOR3(-h, -h, +h), p + D3DXVECTOR3(+h, -h, +h),
        p + D3DXVECTOR3(+h, +h, +h), p + D3DXVECTOR3(-h, +h, +h),
    };
    // Corners 0 to 3 form the z = -h face and corners 4 to 7 the z = +h face; the edges are those
    // two rings plus the four that join them.
    static const int Edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : Edges)
        pOverlay->AddLine(c[edge[0]], c[edge[1]], White);
}

// --- Position and naming -------------------------------------------------------------

int lua_Object::GetPosition(lua_State* L)
{
    // LuaPushVector clears the stack, so the result table is the only value returned.
    return LuaPushVector(L, *m_pObject->GetWorldPosition());
}

int lua_Object::SetPosition(lua_State* L)
{
    float z = 0.0f, y = 0.0f, x = 0.0f;
    if (!LuaPopNumber(L, z) || !LuaPopNumber(L, y) || !LuaPopNumber(L, x))
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function Object::SetPosition\n");
        LogNameLine();
        return 0;
    }
    // A parent is required because the world matrix is recomputed from the parent's world matrix.
    Object* pParent = m_pObject->GetParent();
    if (!pParent)
    {
        CLog::Printf(&g_Log, "Object Error: object without parent at function Object::SetPosition\n");
        LogNameLine();
        return 0;
    }
    D3DXMATRIX m;
    // The local matrix becomes a pure translation: any rotation or scale the object had is
    // dropped, and x, y, z are relative to the parent.
    D3DXMatrixTranslation(&m, x, y, z);
    m_pObject->SetMatrix(m);
    m_pObject->UpdateTransform(pParent->GetWorldMatrix());
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::GetParentName(lua_State* L)
{
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* pUnit = nullptr;
    // A cleared Unit instance passes with a null pUnit and yields distance 0 below; a value that
    // is not a userdata is reported and answered with 0.
    if (!LuaPopUnit(L, pUnit))
    {
        CLog::Printf(&g_Log, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogNameLine();
        lua_pushnumber(L, 0.0);
        return 1;
    }
    const float distance = pUnit ? Distance(*m_pObject->GetWorldPosition(), pUnit->GetPosition()) : 0.0f;
    lua_pushnumber(L, distance);
    CheckStackSize(L, "lua_Object::GetDistanceToUnit", entry);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    // Without a scene or an active camera the answer is 0, with a log line.
    const Camera* pCamera = m_pScene ? m_pScene->GetActiveCamera() : nullptr;
    if (!pCamera)
    {
        CLog::Printf(&g_Log, "Error at function lua_Object::GetDistanceToCamera: the scene has no camera.\n");
        LogNameLine();
        lua_pushnumber(L, 0.0);
        return 1;
    }
    lua_pushnumber(L, Distance(*m_pObject->GetWorldPosition(), *pCamera->GetWorldPosition()));
    return 1;
}

// --- Transform -------------------------------------------------------------------------

void lua_Object::MultiplyLocal(const D3DXMATRIX& m, bool left)
{
    // D3DX uses row vectors, so with left = true, m * local applies m in the object's own space
    // before the local transform; otherwise local * m applies it afterwards, in the parent's
    // space.
    D3DXMATRIX local;
    if (left)
        D3DXMatrixMultiply(&local, &m, &m_pObject->GetLocalMatrix());
    else
        D3DXMatrixMultiply(&local, &m_pObject->GetLocalMatrix(), &m);
    m_pObject->SetMatrix(local);
}

// Shared body of the rotate and scale methods. An axis of -1 builds a uniform scale; 0 to 2 build
// a rotation about X, Y or Z from degrees. The matrix multiplies the current local matrix instead
// of replacing it, so SetScale(2) called twice scales by 4 and RotateX(30) called twice turns by
// 60 degrees.
int lua_Object::Rotate(lua_State* L, const char* function, int axis, bool parent)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    if (!LuaPopNumber(L, value))
    {
        CLog::Printf(&g_Log, "Object Error: bad parameter (1) at function %s expected number\n", function);
        LogNameLine();
        return 0;
    }
    D3DXMATRIX m;
    if (axis < 0)
        D3DXMatrixScaling(&m, value, value, value);
    else
    {
        const float angle = value * DegreesToRadians;
        if (axis == 0)
            D3DXMatrixRotationX(&m, angle);
        else if (axis == 1)
            D3DXMatrixRotationY(&m, angle);
        else
            D3DXMatrixRotationZ(&m, angle);
    }
    // With parent = false the matrix multiplies on the left, about the object's own axes;
    // RotateParentZ multiplies on the right, about the parent's Z axis.
    MultiplyLocal(m, !parent);
    CheckStackSize(L, function, entry - 1);
    return 0;
}

int lua_Object::RotateX(lua_State* L) { return Rotate(L, "lua_Object::RotateX", 0, false); }
int lua_Object::RotateY(lua_State* L) { return Rotate(L, "lua_Object::RotateY", 1, false); }
int lua_Object::RotateZ(lua_State* L) { return Rotate(L, "lua_Object::RotateZ", 2, false); }
int lua_Object::RotateParentZ(lua_State* L) { return Rotate(L, "lua_Object::RotateParentZ", 2, true); }
int lua_Object::SetScale(lua_State* L) { return Rotate(L, "lua_Object::SetScale", -1, false); }

int lua_Object::SetMatrixFrom(lua_State* L, const char* function, bool world)
{
    const int entry = lua_gettop(L);
    // luaL_checkudata raises for anything on top that is not a lua_Object instance; on an empty
    // stack it checks slot 1, which holds no value, and so raises as well.
    const lua_Object* pOther = static_cast<const lua_Object*>(
        static_cast<ScriptUserdata*>(luaL_checkudata(L, entry > 0 ? entry : 1, ClassName))->object);
    // A cleared instance returns at once and leaves its argument on the stack.
    if (!pOther)
        return 0;
    lua_pop(L, 1);
    if (const Object* pSource = pOther->GetObject())
        m_pObject->SetMatrix(world ? pSource->GetWorldMatrix() : pSource->GetLocalMatrix());
    CheckStackSize(L, function, entry - 1);
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L)
{
    return SetMatrixFrom(L, "lua_Object::SetMatrixFromObject", false);
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    return SetMatrixFrom(L, "lua_Object::SetMatrixFromObjectAbs", true);
}

int lua_Object::GetEulerAngles(lua_State* L)
{
    float angles[3];
    ComputeEulerAngles(angles);
    // The table goes to slot 1, after whatever was passed: the report
    // compares with an empty stack plus the table.
    const int results = LuaPushVector(L, D3DXVECTOR3(angles[0], angles[1], angles[2]));
    CheckStackSize(L, "lua_Object::GetEulerAngles", 1);
    return results;
}

// --- Hierarchy ---------------------------------------------------------------------------

namespace
{
// Walks up from pObject and is true when pCandidate is pObject itself or one of its ancestors.
bool IsAncestorOrSelf(const Object* pCandidate, const Object* pObject)
{
    for (const Object* p = pObject; p; p = p->GetParent())
        if (p == pCandidate)
            return true;
    return false;
}
}  // namespace

void lua_Object::Reparent(lua_State* L, const char* function, Object* pNewParent, const D3DXMATRIX& newParentWorld,
                          bool fromThis)
{
    const int top = lua_gettop(L);
    // The object to move is the argument on top. A wrong class raises; a cleared instance is
    // logged and its argument is left on the stack.
    const lua_Object* pChildBinding = static_cast<const lua_Object*>(
        static_cast<ScriptUserdata*>(luaL_checkudata(L, top > 0 ? top : 1, ClassName))->object);
    if (!pChildBinding)
    {
        CLog::Printf(&g_Log, "%s wrong argument passed\n", function);
        return;
    }
    lua_pop(L, 1);
    Object* pChild = pChildBinding->GetObject();
    if (!pChild)
    {
        CLog::Printf(&g_Log, "%s lua_Object does not have attached Object\n", function);
        return;
    }
    Object* pOldParent = pChild->GetParent();
    if (!pNewParent || !pOldParent || IsAncestorOrSelf(pChild, pNewParent))
    {
        // The scene root, an object without parent, or a loop in the tree.
        CLog::Printf(&g_Log, "%s cannot move \"%s\" there\n", function, pChild->GetName().c_str());
        return;
    }
    D3DXMATRIX inverse;
    // D3DXMatrixInverse returns null for a singular matrix, e.g. one with a zero scale.
    if (!D3DXMatrixInverse(&inverse, nullptr, &newParentWorld))
    {
        CLog::Printf(&g_Log, "%s the new parent's matrix cannot be inverted\n", function);
        return;
    }
    D3DXMATRIX local;
    // New local = old local × old parent's world × inverse of the new parent's world, so the world
    // placement is kept. With the old parent at translation (5, 0, 0) and a local of (1, 0, 0),
    // the world is (6, 0, 0); under a new parent at (2, 0, 0) the local becomes (4, 0, 0).
    D3DXMatrixMultiply(&local, &pChild->GetLocalMatrix(), &pOldParent->GetWorldMatrix());
    D3DXMatrixMultiply(&local, &local, &inverse);
    pChild->SetMatrix(local);
    (fromThis ? m_pObject : pOldParent)->RemoveChild(pChild);
    pNewParent->AddChild(pChild);
}

int lua_Object::Link(lua_State* L)
{
    // The argument becomes a child of this object, placed against this object's world matrix.
    Reparent(L, "lua_Object::Link", m_pObject, m_pObject->GetWorldMatrix(), false);
    return 0;
}

int lua_Object::Unlink(lua_State* L)
{
    Object* pRoot = m_pScene ? m_pScene->GetRoot() : nullptr;
    // The argument moves under the scene root, whose local matrix serves as its world matrix; with
    // no scene, pRoot is null and Reparent only logs.
    Reparent(L, "lua_Object::Unlink", pRoot, pRoot ? pRoot->GetLocalMatrix() : m_pObject->GetWorldMatrix(), true);
    return 0;
}

int lua_Object::Clone(lua_State* L)
{
    std::string suffix;
    if (!LuaPopString(L, -1, suffix) || !m_pScene)
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogNameLine();
        return 0;
    }
    // The copy's name is the original name with the suffix appended, e.g. "Door" and "_2" give
    // "Door_2".
    Object* pCopy = new Object(*m_pObject, m_pObject->GetName() + suffix);
    if (!m_pScene->AddObject(pCopy))
        m_pScene->KeepUnregistered(pCopy);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State*)
{
    std::vector<Object*> list(1, m_pObject);
    std::vector<int> depth(1, 0);
    // Builds a depth-first preorder in place. Each node's children are inserted right after it, in
    // order, and the loop re-reads the size, so they are visited in turn. A with children B and C,
    // where B has D, gives [A, B, D, C], printed as "A", "-B", "--D", "-C".
    for (size_t i = 0; i < list.size(); ++i)
    {
        Object* pParent = list[i];
        for (int k = 0; k < pParent->GetChildCount(); ++k)
        {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1 + k), pParent->GetChild(k));
            depth.insert(depth.begin() + static_cast<std::ptrdiff_t>(i + 1 + k), depth[i] + 1);
        }
    }
    CLog::Printf(&g_Log, "Hierarchy.\n");
    for (size_t i = 0; i < list.size(); ++i)
    {
        for (int d = 0; d < depth[i]; ++d)
            CLog::Printf(&g_Log, "-");
        CLog::Printf(&g_Log, "\"%s\"\n", list[i]->GetName().c_str());
    }
    return 0;
}

// --- Animation ---------------------------------------------------------------------------

int lua_Object::AddAnimation(lua_State* L)
{
    // The stack is handed over as it is; this method reads no arguments itself.
    m_pAnimationController->LuaAddAnimation(L, m_pObject);
    return 0;
}

int lua_Object::StartAnimation(lua_State* L)
{
    m_pAnimationController->LuaStart(L);
    return 0;
}

int lua_Object::StopAnimation(lua_State* L)
{
    m_pAnimationController->LuaStop(L);
    return 0;
}

int lua_Object::IsAnimationStarted(lua_State* L)
{
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log,
                     "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogNameLine();
        // False is still pushed on a bad argument, so the method always returns one value.
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name) ? 1 : 0);
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L)
{
    float speed = 0.0f;
    // The speed, parameter 2, is on top and is popped before the animation name.
    if (!LuaPopNumber(L, speed))
    {
        CLog::Printf(&g_Log, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogNameLine();
        return 0;
    }
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogNameLine();
        return 0;
    }
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool recursive = false, value = false;
    if (!LuaPopBoolean(L, recursive))
    {
        CLog::Printf(&g_Log,
                     "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
        LogNameLine();
        return 0;
    }
    if (!LuaPopBoolean(L, value))
    {
        CLog::Printf(&g_Log,
                     "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogNameLine();
        return 0;
    }
    // A height mismatch is only logged; the flags are applied either way.
    CheckStackSize(L, "lua_Object::SetStartAnimationFromParent", entry - 2);
    m_pObject->SetStartAnimationFromParent(value, recursive);
    return 0;
}

// --- Debug settings ----------------------------------------------------------------------

int lua_Object::OutputDebugInfo(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool value = false;
    if (!LuaPopBoolean(L, value))
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogNameLine();
        return 0;
    }
    // Goes through SetOutputDebugInfo so that s_DebugOutputCount follows the change.
    SetOutputDebugInfo(value);
    CheckStackSize(L, "lua_Object::OutputDebugInfo", entry - 1);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    if (!LuaPopNumber(L, value))
    {
        CLog::Printf(&g_Log, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogNameLine();
        return 0;
    }
    // This value is the full edge length of the debug box, e.g. 2 puts its corners 1 away from the
    // position along each axis, and 0 draws the box as a point.
    m_fBoundingBoxSize = value;
    CheckStackSize(L, "lua_Object::SetBoundingBoxSize", entry - 1);
    return 0;
}
