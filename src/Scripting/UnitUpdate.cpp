// The unit's frame: its coroutines, frustum culling, the skeleton refresh
// and the debug overlay.
#include "Scripting/Unit.h"

#include <lua.hpp>

#include <cmath>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

using namespace UnitMath;

namespace
{
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float Blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Whether some geometry of the mesh is drawn by bones the controller moves:
// a mesh with meshes of which not every one is skinned on the GPU side.
bool NeedsSkeletonRefresh(const GeomObject* pMesh)
{
    const int count = pMesh->GetMeshCount();
    // With no meshes there is nothing to refresh.
    if (count < 1)
        return false;
    for (int i = 0; i < count; ++i)
        if (!pMesh->GetMesh(i)->GetSkinning())
            return true;
    return false;
}
}  // namespace

// Coroutines run before culling and the skeleton refresh, so what they move is drawn in this
// frame. The debug strings are cleared after drawing, so each string shows for one frame.
void CUnit::Update(lua_State* L)
{
    UpdateAnimationSet();
    ResumeCoroutines(L);

    if (m_bUseFrustumCulling)
    {
        m_bInFrustum = IsInFrustum();
        ShowMesh(m_bInFrustum);
    }

    // Refreshes the root dummy from its parent's world matrix, or identity without a parent, with
    // skeletal animation off during the refresh. Only visible units inside the frustum pay for
    // this.
    if (m_pMesh && m_pRootDummy && m_pMesh->IsVisible() && m_bInFrustum && NeedsSkeletonRefresh(m_pMesh))
    {
        m_pAnimationController->SetSkeletalEnabled(false);
        const Object* pParent = m_pRootDummy->GetParent();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_pRootDummy->UpdateTransform(pParent ? pParent->GetWorldMatrix() : identity);
        m_pRootDummy->Update();
        m_pAnimationController->SetSkeletalEnabled(true);
    }

    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    m_DebugStrings.clear();
}

void CUnit::ResumeCoroutines(lua_State* L)
{
    // Nothing runs without a state, a manager or the manager's resume function reference.
    if (!L || !m_pManager || m_pManager->GetResumeRef() == -1)
        return;
    // By index: a coroutine may add coroutines to its own unit.
    for (size_t i = 0; i < m_Coroutines.size(); ++i)
    {
        // Released when the unit was deleted during this frame.
        if (m_Coroutines[i].reference == LUA_NOREF)
            continue;
        if (m_nLuaReference == -1)
        {
            // The unit's global is referenced once, and only when there is a live coroutine;
            // luaL_ref pops it.
            LuaRawGetGlobal(L, m_Name.c_str());
            m_nLuaReference = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        // The coroutine may delete this unit (its destruction waits for the
        // end of the manager's loop) or add coroutines: entries are reached
        // by index, never held across the resume.
        if (!ResumeDirectly(L, i))
            ResumeThroughLua(L, i);
    }
}

bool CUnit::ResumeDirectly(lua_State* L, size_t index)
{
    // Returns false to send the coroutine through Lua. That happens when the reference is not a
    // thread, is the calling state itself, or is neither yielded nor new (status 0 with its
    // function still on the stack). Values left by a yield are dropped, and the unit is the only
    // argument. Errors are logged here and count as handled.
    const int reference = m_Coroutines[index].reference;
    // A suspended coroutine (new or yielded) is resumed in place, as
    // coroutine.resume would; anything else goes through the manager's
    // resume function, which gives Lua's own texts for it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_State* pThread = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!pThread || pThread == L)
        return false;
    const int status = lua_status(pThread);
    if (!(status == LUA_YIELD || (status == 0 && lua_gettop(pThread) > 0)))
        return false;
    if (status == LUA_YIELD)
        lua_settop(pThread, 0);
    if (!lua_checkstack(pThread, 2))
        return false;
    lua_rawgeti(pThread, LUA_REGISTRYINDEX, m_nLuaReference);
    const int result = lua_resume(pThread, 1);
    if (result == 0 || result == LUA_YIELD)
    {
        lua_settop(pThread, 0);
        return true;
    }
    CLog::Printf(&g_Log, "Error while updating units (coroutine %s).\n", m_Coroutines[index].name.c_str());
    CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(pThread, -1));
    return true;
}

void CUnit::ResumeThroughLua(lua_State* L, size_t index)
{
    const int reference = m_Coroutines[index].reference;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_pManager->GetResumeRef());
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nLuaReference);
    // Calls the manager's resume function with the coroutine and the unit. Both a raised error and
    // a returned (false, message) pair are logged, and the stack always goes back to top.
    const int status = lua_pcall(L, 2, LUA_MULTRET, 0);
    if (status != 0)
    {
        CLog::Printf(&g_Log, "Error while updating units (coroutine %s).\n",
                     m_Coroutines[index].name.c_str());
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    }
    else if (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1))
    {
        CLog::Printf(&g_Log, "Error while updating units (coroutine %s).\n",
                     m_Coroutines[index].name.c_str());
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, top + 2));
    }
    lua_settop(L, top);
}

void CUnit::MakeCoroutine(lua_State* L, const std::string& functionName, const std::string& globalName,
                          const char* errorFormat)
{
    if (!L)
        return;
    // The script may delete this unit; it stays valid until the call returns.
    UnitManager::ScriptCall call(m_pManager);
    // If the unit had a reference before and has none after the call, the unit was deleted during
    // it.
    const bool bReferenced = m_nLuaReference != -1;
    const int top = lua_gettop(L);
    LuaRawGetGlobal(L, "coroutine");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "create");
    else
        lua_pushnil(L);
    // Drops the coroutine table and leaves create, or nil, on the stack.
    lua_remove(L, -2);
    // The function as the unit's instance answers it: methods first, so AI
    // functions defined on the class table serve every unit.
    LuaRawGetGlobal(L, m_Name.c_str());
    if (lua_isuserdata(L, -1) || lua_istable(L, -1))
    {
        lua_pushstring(L, functionName.c_str());
        // A raising __index must not escape: the lookup runs protected.
        lua_pushcfunction(L, [](lua_State* S) -> int {
            lua_gettable(S, 1);
            return 1;
        });
        // The stack goes from [create, unit, name, cfunction] to [create, cfunction, unit, name],
        // and the call then runs unit[name] protected.
        lua_insert(L, -3);
        if (lua_pcall(L, 2, 1, 0) != 0)
        {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    }
    else
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        CLog::Printf(&g_Log, errorFormat, m_Name.c_str(), functionName.c_str());
        CLog::Printf(&g_Log, "LUA: %s\n", LuaErrorText(L, -1));
    }
    if (bReferenced && m_nLuaReference == -1)
    {
        // Deleted meanwhile: it keeps no coroutine.
        lua_settop(L, top);
        return;
    }
    // luaL_ref pops the new coroutine into the registry. It is pushed again so the global refers
    // to the same coroutine.
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    LuaRawSetGlobal(L, globalName.c_str());
    m_Coroutines.push_back(UnitCoroutine{globalName, reference});
    lua_settop(L, top);
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& functionName)
{
    MakeCoroutine(L, functionName, m_Name + "_coroutine", "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::AddCoroutine(lua_State* L, const std::string& functionName)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    // Numbers by count plus one: a unit that already has two coroutines gets "<name>_coroutine3".
    const std::string global = FormatString("%s_coroutine%zd", m_Name.c_str(), m_Coroutines.size() + 1);
#pragma GCC diagnostic pop
    MakeCoroutine(L, functionName, global, "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::ShowMesh(bool visible)
{
    if (m_pMesh)
    {
        m_pMesh->SetVisible(visible, false);
        for (int i = 0; i < m_pMesh->GetChildCount(); ++i)
        {
            Object* pChild = m_pMesh->GetChild(i);
            if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
                static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
        }
    }
    // Skeletal animation follows visibility even when there is no mesh.
    m_pAnimationController->SetSkeletalEnabled(visible);
}

void CUnit::SetUsageFrustumCulling(bool use)
{
    m_bUseFrustumCulling = use;
    // Turning culling on takes effect at the next Update; turning it off shows the unit at once.
    if (!use)
    {
        m_bInFrustum = true;
        ShowMesh(true);
    }
}

// The local bounding-box corners are moved by the root dummy's world matrix, or by identity
// without a root dummy.
void CUnit::GetWorldCorners(D3DXVECTOR3 (&corners)[8]) const
{
    D3DXMATRIX world;
    if (m_pRootDummy)
        world = m_pRootDummy->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&world);
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoundingBoxCorners[i], &world);
}

bool CUnit::IsInFrustum() const
{
    D3DXVECTOR3 corners[8];
    GetWorldCorners(corners);
    // The box is rejected only when all eight corners lie on the non-positive side of one plane.
    for (int p = 0; p < 6; ++p)
    {
        const D3DXPLANE& plane = CurrentFrustumPlanes[p];
        bool passes = false;
        for (int i = 0; i < 8 && !passes; ++i)
            passes = plane.a * corners[i].x + plane.b * corners[i].y + plane.c * corners[i].z + plane.d > 0.0f;
        if (!passes)
            return false;
    }
    return true;
}

void CUnit::DrawDebugTexts(CDebugInfo* pOverlay)
{
    CStateManager* pStates = CStateManager::ExistingInstance();
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    if (!pDevice)
        return;
    D3DVIEWPORT9 viewport;
    if (FAILED(pDevice->GetViewport(&viewport)))
        return;
    const D3DXMATRIX view(*reinterpret_cast<const D3DXMATRIX*>(pStates->GetTransform(D3DTS_VIEW)));
    const D3DXMATRIX projection(*reinterpret_cast<const D3DXMATRIX*>(pStates->GetTransform(D3DTS_PROJECTION)));
    D3DXVECTOR3 inView, p;
    D3DXVec3TransformCoord(&inView, &m_vPosition, &view);
    D3DXVec3TransformCoord(&p, &inView, &projection);
    // Drawn only when the projected point is strictly inside [-1, 1] on both axes and in front of
    // the camera.
    if (!(p.x > -1.0f && p.x < 1.0f && p.y > -1.0f && p.y < 1.0f && inView.z > 0.0f))
        return;
    // Maps -1..1 across the viewport, with y flipped. For example, p.x = 0 gives X + Width / 2.
    // The lines below are stacked 10 pixels apart.
    const float sx = viewport.X + (p.x + 1.0f) * viewport.Width / 2.0f;
    const float sy = viewport.Y + (1.0f - p.y) * viewport.Height / 2.0f;
    std::vector<std::string> lines;
    lines.push_back(m_Name);
    lines.push_back(FormatString("Angle: %f", m_fHeading * 180.0f / Pi));
    lines.push_back(FormatString("Speed: %f", m_fSpeed));
    lines.push_back(FormatString("State: %s", GetStateName()));
    lines.push_back(FormatString("Position: %.1f, %.1f, %.1f", m_vPosition.x, m_vPosition.y, m_vPosition.z));
    for (const std::string& text : m_DebugStrings)
        lines.push_back(text);
    for (const auto& variable : m_Variables)
        lines.push_back(variable.first + ": " + variable.second);
    for (size_t k = 0; k < lines.size(); ++k)
        pOverlay->AddText(static_cast<unsigned>(sx), static_cast<unsigned>(sy + 10.0f * k), lines[k], White, false);
}

void CUnit::DrawDebugInfo()
{
    if (!m_bOutputDebugInfo)
        return;
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    DrawDebugTexts(pOverlay);

    // The marker size is five radii, or 100 when the radius is negative. The red triangle joins
    // the forward and up points, and a blue one shows the turn start while it is set.
    float e = m_fRadius * 5.0f;
    if (e < 0.0f)
        e = 100.0f;
    const D3DXVECTOR3 up(0.0f, 0.0f, e * 0.5f);
    const D3DXVECTOR3 t = m_vPosition + e * m_vDirection;
    const D3DXVECTOR3 u = m_vPosition + up;
    pOverlay->AddLine(m_vPosition, t, Red);
    pOverlay->AddLine(m_vPosition, u, Red);
    pOverlay->AddLine(t, u, Red);
    if (m_vTurnStartDirection.x != Unset)
    {
        const D3DXVECTOR3 t2 = m_vPosition + e * m_vTurnStartDirection;
        pOverlay->AddLine(m_vPosition, t2, Blue);
        pOverlay->AddLine(m_vPosition, u, Blue);
        pOverlay->AddLine(t2, u, Blue);
    }
    m_Path.DrawDebug(pOverlay);
    if (m_vGoal.x != Unset)
        pOverlay->AddDiamond(m_vGoal, 10.0f, White);
    DrawBoundingBox();
}

void CUnit::DrawBoundingBox()
{
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    D3DXVECTOR3 c[8];
    GetWorldCorners(c);
    // Corners 0-3 and 4-7 are drawn as two rings, and each corner i is joined to corner 4+i.
    for (int i = 0; i < 4; ++i)
    {
        pOverlay->AddLine(c[i], c[(i + 1) % 4], White);
        pOverlay->AddLine(c[4 + i], c[4 + (i + 1) % 4], White);
        pOverlay->AddLine(c[i], c[4 + i], White);
    }
}
