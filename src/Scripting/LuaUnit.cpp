// The Lua class "Unit": a script's view of one unit. Arguments are taken
// from the top of the stack, the last first; a missing or wrong argument
// logs its line (and the unit's name) and ends the call.
#include "Scripting/Unit.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Ground/Surface.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/UnitManager.h"
#include "Scripting/UnitMath.h"
#include "Utils/Log.h"

using namespace UnitMath;

namespace
{
// Scripts give angles in degrees and the unit keeps radians: SetRotationSpeed(90) stores about
// 1.5708, and GetRotationSpeed gives 90 back.
const float DegToRad = 0.017453294f;
const float RadToDeg = 57.295776f;

// n numbers, the last first, into out[0..n-1] in call order; the number of
// the first argument missing (counted from 1), or 0 when all were there.
int PopNumbers(lua_State* L, float* out, int n)
{
    // Reads from the top down and stops at the first miss. For SetPosition(1, "a", 3), 3 goes to
    // out[2], then "a" fails at i = 1 and 2 is returned, so x is never read.
    for (int i = n - 1; i >= 0; --i)
        if (!LuaPopNumber(L, out[i]))
            return i + 1;
    return 0;
}

D3DXVECTOR3 WorldPosition(const lua_Object* pObject)
{
    // Gives the origin when the binding or its object is absent, so TurnToObject with an unbound
    // binding turns toward (0, 0, 0).
    const Object* p = pObject ? pObject->GetObject() : nullptr;
    return p ? *p->GetWorldPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}
}  // namespace

const char CUnit::ClassName[] = "Unit";

// Script names as scripts call them, each paired with its member; the closing null pair ends the
// list.
const ScriptMethod<CUnit> CUnit::Methods[] = {
    {"SetPosition", &CUnit::LuaSetPosition},
    {"ForceSetPosition", &CUnit::LuaForceSetPosition},
    {"SetRandomPosition", &CUnit::LuaSetRandomPosition},
    {"GetPosition", &CUnit::LuaGetPosition},
    {"GetDirection", &CUnit::LuaGetDirection},
    {"GetName", &CUnit::LuaGetName},
    {"AddSkeletalAnimation", &CUnit::LuaAddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::LuaAddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::LuaAddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::LuaStartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::LuaStartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::LuaGetAnimationLength},
    {"StopAnimation", &CUnit::LuaStopAnimation},
    {"IsAnimationStarted", &CUnit::LuaIsAnimationStarted},
    {"BuildPath", &CUnit::LuaBuildPath},
    {"FollowPath", &CUnit::LuaFollowPath},
    {"FollowRoundPath", &CUnit::LuaFollowRoundPath},
    {"FollowRoundPathPos", &CUnit::LuaFollowRoundPathPos},
    {"MoveTo", &CUnit::LuaMoveTo},
    {"Move", &CUnit::LuaMove},
    {"OnPosition", &CUnit::LuaOnPosition},
    {"TurnToObject", &CUnit::LuaTurnToObject},
    {"c_TurnToUnit", &CUnit::Luac_TurnToUnit},
    {"TurnToPosition", &CUnit::LuaTurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::LuaTurnToPositionAtOnce},
    {"TurnToPathDirection", &CUnit::LuaTurnToPathDirection},
    {"GetDistanceToUnit", &CUnit::LuaGetDistanceToUnit},
    {"GetDistanceToObject", &CUnit::LuaGetDistanceToObject},
    {"Link", &CUnit::LuaLink},
    {"Unlink", &CUnit::LuaUnlink},
    {"SetSpeed", &CUnit::LuaSetSpeed},
    {"GetSpeed", &CUnit::LuaGetSpeed},
    {"SetUseSmoothRotation", &CUnit::LuaSetUseSmoothRotation},
    {"SetRotationSpeed", &CUnit::LuaSetRotationSpeed},
    {"GetRotationSpeed", &CUnit::LuaGetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::LuaSetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::LuaGetZPosChangeSpeed},
    {"GetRadius", &CUnit::LuaGetRadius},
    {"SetRadius", &CUnit::LuaSetRadius},
    {"SetGetPositionFromSurface", &CUnit::LuaSetGetPositionFromSurface},
    {"SetAllowPriorityWhileResolving", &CUnit::LuaSetAllowPriorityWhileResolving},
    {"SetAnimationSpeed", &CUnit::LuaSetAnimationSpeed},
    {"OutputDebugInfo", &CUnit::LuaOutputDebugInfo},
    {"AddDebugString", &CUnit::LuaAddDebugString},
    {"AllowAvoidingCollisions", &CUnit::LuaAllowAvoidingCollisions},
    {"SetVisible", &CUnit::LuaSetVisible},
    {"SetMaxSpeed", &CUnit::LuaSetMaxSpeed},
    {"SetMinSpeed", &CUnit::LuaSetMinSpeed},
    {"SetAccelerationDist", &CUnit::LuaSetAccelerationDist},
    {"SetDecelerationDist", &CUnit::LuaSetDecelerationDist},
    {"SetUseAcceleration", &CUnit::LuaSetUseAcceleration},
    {"SetAccelerationType", &CUnit::LuaSetAccelerationType},
    {"SetDestSpeed", &CUnit::LuaSetDestSpeed},
    {"SetMaxRotSpeed", &CUnit::LuaSetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::LuaSetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::LuaSetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::LuaSetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::LuaSetUseRotAcceleration},
    {"IsValidSurfacePosition", &CUnit::LuaIsValidSurfacePosition},
    {"PushLowerPriorityFromPath", &CUnit::LuaPushLowerPriorityFromPath},
    {"SetUsageFrustumCulling", &CUnit::LuaSetUsageFrustumCulling},
    {"LyingInFrustum", &CUnit::LuaLyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::LuaSetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::LuaGetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::LuaGetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::LuaGetPathLength},
    {"GetPositionOnPath", &CUnit::LuaGetPositionOnPath},
    {"SetPositionOnPath", &CUnit::LuaSetPositionOnPath},
    {"SetCustomPath", &CUnit::LuaSetCustomPath},
    {"SetPathLoop", &CUnit::LuaSetPathLoop},
    {"BuildIntermediatePath", &CUnit::LuaBuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::LuaAddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::LuaGetNearestUnit},
    {"IsInFOV", &CUnit::LuaIsInFOV},
    {"SetFOV", &CUnit::LuaSetFOV},
    {"GetGeomObjectName", &CUnit::LuaGetGeomObjectName},
    {"GetRootDummyName", &CUnit::LuaGetRootDummyName},
    {"SetVariable", &CUnit::LuaSetVariable},
    {"GetVariable", &CUnit::LuaGetVariable},
    {"SetCollisionExternalAnimation", &CUnit::LuaSetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::LuaEnableCollisionExtarnalAnimation},
    {"GetRandomSurfacePositionCollection", &CUnit::LuaGetRandomSurfacePositionCollection},
    {"SetUseSmoothPath", &CUnit::LuaSetUseSmoothPath},
    {"SetScale", &CUnit::LuaSetScale},
    {"GetScale", &CUnit::LuaGetScale},
    {"SetUseAnimationSet", &CUnit::LuaSetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::LuaAddAnimationToSet},
    {"ClearAnimationSet", &CUnit::LuaClearAnimationSet},
    {"AddSetAnimationParameters", &CUnit::LuaAddSetAnimationParameters},
    {"GetAnimationSpeed", &CUnit::LuaGetAnimationSpeed},
    {"SetAnimationSetLoop", &CUnit::LuaSetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::LuaGetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::LuaGetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::LuaGetCurrentSetAnimation},
    {"AddCoroutine", &CUnit::LuaAddCoroutine},
    {"GetUnitState", &CUnit::LuaGetUnitState},
    {"WasCollisionDetected", &CUnit::LuaWasCollisionDetected},
    {"SetUserAngles", &CUnit::LuaSetUserAngles},
    {"SetUserAngleX", &CUnit::LuaSetUserAngleX},
    {"SetUserAngleY", &CUnit::LuaSetUserAngleY},
    {"SetUserAngleZ", &CUnit::LuaSetUserAngleZ},
    {"GetCurrentMoveSpeed", &CUnit::LuaGetCurrentMoveSpeed},
    {"TurnByAngle", &CUnit::LuaTurnByAngle},
    {"SetPositionFromObject", &CUnit::LuaSetPositionFromObject},
    {nullptr, nullptr},
};

int CUnit::PushVector(lua_State* L, const D3DXVECTOR3& v)
{
    // Returns the count LuaPushVector reports, which becomes the Lua method's result count.
    return LuaPushVector(L, v);
}

// Numbers, the last first: on a miss, `message` with the unit line.
#define POP_NUMBERS(values, count, message)          \
    if (PopNumbers(L, values, count) != 0)           \
    {                                                \
        LogWithName(message);                        \
        return 0;                                    \
    }

int CUnit::LuaSetPosition(lua_State* L)
{
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::SetPosition\n");
    // Goes through SetPositionChecked, while ForceSetPosition uses SetPositionForced; this variant
    // does no stack check.
    SetPositionChecked(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::LuaForceSetPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::ForceSetPosition\n");
    // Three numbers consumed and nothing pushed yet, so the stack should be three below its entry
    // height.
    CheckStackSize(L, "CUnit::ForceSetPosition", entry - 3);
    SetPositionForced(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::LuaSetRandomPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[4];
    // Three coordinates followed by a fourth number, all passed to SetRandomPositionAround.
    const int missing = PopNumbers(L, v, 4);
    bool done = false;
    if (missing != 0)
    {
        char text[96];
        // The argument number is put into the text, for example "bad parameter(2)" when y was not
        // a number; the buffer truncates the text rather than overrunning.
        std::snprintf(text, sizeof(text), "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n", missing);
        LogWithName(text);
        lua_pushboolean(L, 0);
        return 1;
    }
    done = SetRandomPositionAround(D3DXVECTOR3(v[0], v[1], v[2]), v[3]);
    lua_pushboolean(L, done);
    // Four numbers popped and one boolean pushed, hence three below the entry height.
    CheckStackSize(L, "Unit::SetRandomPosition", entry - 3);
    return 1;
}

int CUnit::LuaGetPosition(lua_State* L) { return PushVector(L, m_vPosition); }
// The stored direction is normalized first, so scripts always get a unit-length vector.
int CUnit::LuaGetDirection(lua_State* L) { return PushVector(L, Normalized(m_vDirection)); }

int CUnit::LuaGetName(lua_State* L)
{
    lua_pushstring(L, m_Name.c_str());
    return 1;
}

int CUnit::LuaAddSkeletalAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float range[2];
    std::string meshName, boneName, name;
    // Popped from the top: end, start, mesh name, bone name, then name, so the script order is
    // (name, bone, mesh, start, end). The chain stops at the first miss.
    if (PopNumbers(L, range, 2) != 0 || !LuaPopString(L, -1, meshName) || !LuaPopString(L, -1, boneName) ||
        !LuaPopString(L, -1, name))
    {
        LogWithName("Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        return 0;
    }
    // Five arguments consumed with nothing pushed.
    CheckStackSizeOld(L, "ERROR: Function Unit:InitAnimation stack size error. \n", entry - 5);
    AddSkeletalAnimation(name, boneName, meshName, range[0], range[1]);
    return 0;
}

// (name, start, end) for a mesh or a matrix animation of the unit.
int CUnit::LuaAddRangeAnimation(lua_State* L, bool mesh)
{
    const int entry = lua_gettop(L);
    float range[2];
    std::string name;
    // The script order is (name, start, end); the end is popped first.
    if (PopNumbers(L, range, 2) != 0 || !LuaPopString(L, -1, name))
    {
        LogWithName(mesh ? "Units Error: bad parameters at function Unit::AddMeshAnimation\n"
                         : "Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        return 0;
    }
    CheckStackSizeOld(L,
                      mesh ? "ERROR: Function Unit:AddMeshAnimation stack size error. \n"
                           : "ERROR: Function Unit:AddMatrixAnimation stack size error. \n",
                      entry - 3);
    if (mesh)
        AddMeshAnimation(name, range[0], range[1]);
    else
        AddMatrixAnimation(name, range[0], range[1]);
    return 0;
}

int CUnit::LuaAddMeshAnimation(lua_State* L)
{
    return LuaAddRangeAnimation(L, true);
}

int CUnit::LuaAddMatrixAnimation(lua_State* L)
{
    return LuaAddRangeAnimation(L, false);
}

int CUnit::LuaStartUnblockedAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool resetOnEnd = false, startChild = false;
    float cycles = 0.0f;
    std::string name;
    // Popped in reverse of the script order (name, cycles, start child, reset on end); each
    // message gives the position of the argument that failed.
    if (!LuaPopBoolean(L, resetOnEnd))
    {
        LogWithName("Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n");
        return 0;
    }
    if (!LuaPopBoolean(L, startChild))
    {
        LogWithName("Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n");
        return 0;
    }
    if (!LuaPopNumber(L, cycles))
    {
        LogWithName("Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n");
        return 0;
    }
    CheckStackSizeOld(L, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", entry - 4);
    StartUnblockedAnimation(name, cycles, startChild, resetOnEnd);
    return 0;
}

// name, cycles, blend time, start child, reset on end; the number of the
// first argument missing, or 0.
static int PopAnimationStart(lua_State* L, std::string& name, float& cycles, float& blend, bool& startChild,
                             bool& resetOnEnd)
{
    // Each return value is the 1-based position of the failed argument; for example, a non-number
    // blend time returns 3.
    if (!LuaPopBoolean(L, resetOnEnd))
        return 5;
    if (!LuaPopBoolean(L, startChild))
        return 4;
    if (!LuaPopNumber(L, blend))
        return 3;
    if (!LuaPopNumber(L, cycles))
        return 2;
    if (!LuaPopString(L, -1, name))
        return 1;
    return 0;
}

// (name, cycles, blend time, start child, reset on end) for a blended start
// or the collision animation.
int CUnit::LuaAnimationStart(lua_State* L, bool collision)
{
    // The flag chooses both the texts and the member called; both use the same five arguments.
    const char* function = collision ? "SetCollisionExternalAnimation" : "StartUnblockedAnimationBlending";
    const int entry = lua_gettop(L);
    std::string name;
    float cycles = 0.0f, blend = 0.0f;
    bool startChild = false, resetOnEnd = false;
    const int missing = PopAnimationStart(L, name, cycles, blend, startChild, resetOnEnd);
    if (missing != 0)
    {
        char text[112];
        // For example, "Units Error: bad parameter 3 at function
        // Unit::StartUnblockedAnimationBlending" when the blend time was wrong.
        std::snprintf(text, sizeof(text), "Units Error: bad parameter %d at function Unit::%s\n", missing, function);
        LogWithName(text);
        return 0;
    }
    char check[64];
    std::snprintf(check, sizeof(check), "CUnit::%s", function);
    // Five arguments consumed, nothing pushed yet.
    CheckStackSize(L, check, entry - 5);
    if (collision)
        SetCollisionAnimation(name, cycles, blend, startChild, resetOnEnd);
    else
        StartUnblockedAnimationBlending(name, cycles, blend, startChild, resetOnEnd);
    return 0;
}

int CUnit::LuaStartUnblockedAnimationBlending(lua_State* L)
{
    return LuaAnimationStart(L, false);
}

int CUnit::LuaGetAnimationLength(lua_State* L)
{
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        // Logs without the unit line and still returns 0, so the script always receives a number.
        CLog::Printf(&g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, m_pAnimationController->GetAnimationLength(name));
    return 1;
}

int CUnit::LuaStopAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool flag = false;
    std::string name;
    // Two arguments, a name and a boolean, are required; the boolean is popped first.
    if (!LuaPopBoolean(L, flag) || !LuaPopString(L, -1, name))
    {
        LogWithName("Units Error: bad parameters at function Unit::StopAnimation\n");
        return 0;
    }
    CheckStackSizeOld(L, "ERROR: Function Unit:StopAnimation stack size error. \n", entry - 2);
    m_pAnimationController->Stop(name);
    return 0;
}

int CUnit::LuaIsAnimationStarted(lua_State* L)
{
    std::string name;
    // With no string on top, the answer is whether any animation at all is running, and nothing is
    // logged.
    if (LuaPopString(L, -1, name))
        lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
    else
        lua_pushboolean(L, m_pAnimationController->IsAnyAnimationStarted());
    return 1;
}

int CUnit::LuaBuildPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::BuildPath\n");
    // Pushes BuildPath's result before the check, so the expected height is three popped plus one
    // pushed, entry - 2.
    lua_pushboolean(L, BuildPath(D3DXVECTOR3(v[0], v[1], v[2])));
    CheckStackSize(L, "CUnit::BuildPath", entry - 2);
    return 1;
}

int CUnit::LuaFollowPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n");
    CheckStackSize(L, "CUnit::FollowPath", entry - 3);
    // The stack is checked before the step runs.
    FollowPathStep(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::LuaFollowRoundPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* pEnd = nullptr;
    lua_Object* pCentre = nullptr;
    // The script order is (centre, end), so the end comes off first. A binding that holds no
    // pointer passes a null object on.
    if (!LuaPopLuaObject(L, pEnd))
    {
        CLog::Printf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        return 0;
    }
    if (!LuaPopLuaObject(L, pCentre))
    {
        CLog::Printf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    CheckStackSize(L, "CUnit::FollowRoundPath", entry - 2);
    FollowRoundPathObjects(pCentre ? pCentre->GetObject() : nullptr, pEnd ? pEnd->GetObject() : nullptr);
    return 0;
}

int CUnit::LuaFollowRoundPathPos(lua_State* L)
{
    float v[6];
    // The first three numbers form the first point and the last three the second, in the order
    // FollowRoundPathStep takes them.
    const int missing = PopNumbers(L, v, 6);
    if (missing != 0)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n", missing);
        LogWithName(text);
        return 0;
    }
    FollowRoundPathStep(D3DXVECTOR3(v[0], v[1], v[2]), D3DXVECTOR3(v[3], v[4], v[5]));
    return 0;
}

int CUnit::LuaMoveTo(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n");
    CheckStackSize(L, "CUnit::MoveTo", entry - 3);
    // MoveToStep runs after the stack check, so any stack change it makes is not checked here.
    MoveToStep(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

// Takes no arguments and advances along the current path.
int CUnit::LuaMove(lua_State*)
{
    MoveAlongPath();
    return 0;
}

int CUnit::LuaOnPosition(lua_State* L)
{
    // Reports the unit's stored flag; nothing is computed here.
    lua_pushboolean(L, m_bOnPosition);
    return 1;
}

int CUnit::LuaTurnToObject(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* pObject = nullptr;
    if (!LuaPopLuaObject(L, pObject))
    {
        LogWithName("Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    CheckStackSizeOld(L, "ERROR: Function Unit:TurnTo stack size error. \n", entry - 1);
    // Pushes TurnToPoint's boolean for the object's world position.
    lua_pushboolean(L, TurnToPoint(WorldPosition(pObject)));
    return 1;
}

int CUnit::Luac_TurnToUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* pOther = nullptr;
    if (!LuaPopUnit(L, pOther))
    {
        LogWithName("Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    CheckStackSizeOld(L, "ERROR: Function Unit:TurnToUnit stack size error. \n", entry - 1);
    // Turns toward the other unit's root dummy; false when there is no unit or no dummy.
    const Object* pDummy = pOther ? pOther->GetRootDummy() : nullptr;
    lua_pushboolean(L, pDummy ? TurnToPoint(*pDummy->GetWorldPosition()) : false);
    return 1;
}

int CUnit::LuaTurnToPosition(lua_State* L)
{
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
    // No stack check in this variant.
    lua_pushboolean(L, TurnToPoint(D3DXVECTOR3(v[0], v[1], v[2])));
    return 1;
}

int CUnit::LuaTurnToPositionAtOnce(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    static const char* const messages[] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n",
    };
    const int missing = PopNumbers(L, v, 3);
    if (missing != 0)
    {
        // missing is 1, 2 or 3 here, naming X, Y or Z; these messages are logged without the unit
        // line.
        CLog::Printf(&g_Log, "%s", messages[missing - 1]);
        return 0;
    }
    CheckStackSize(L, "CUnit::TurnToPositionAtOnce", entry - 3);
    TurnToPositionAtOnce(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

int CUnit::LuaTurnToPathDirection(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (PopNumbers(L, v, 3) != 0)
    {
        LogWithName("Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    CheckStackSize(L, "CUnit::TurnToPathDirection", entry - 3);
    // Pushes the step's boolean; the check above ran before the push.
    lua_pushboolean(L, TurnToPathDirectionStep(D3DXVECTOR3(v[0], v[1], v[2])));
    return 1;
}

int CUnit::LuaGetDistanceToUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* pOther = nullptr;
    if (!LuaPopUnit(L, pOther))
    {
        LogWithName("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        // A bad argument gives false here, not a number.
        lua_pushboolean(L, 0);
        return 1;
    }
    CheckStackSizeOld(L, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n", entry - 1);
    // The straight-line distance between positions: a unit at (0, 0, 0) and one at (3, 4, 0) gives
    // 5. A null unit gives 0.
    lua_pushnumber(L, pOther ? Length(pOther->GetPosition() - m_vPosition) : 0.0f);
    return 1;
}

int CUnit::LuaGetDistanceToObject(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* pObject = nullptr;
    if (!LuaPopLuaObject(L, pObject))
    {
        LogWithName("Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushnumber(L, Length(WorldPosition(pObject) - m_vPosition));
    // One argument popped and one number pushed, so the height equals the entry height.
    CheckStackSize(L, "CUnit::GetDistanceToObject", entry);
    return 1;
}

// Link and Unlink: the binding must hold an object; three texts.
int CUnit::LuaLinkOrUnlink(lua_State* L, bool link)
{
    lua_Object* pObject = nullptr;
    // Three failures in turn, each logging its own text: not a binding, a null binding, a binding
    // without an object.
    if (!LuaPopLuaObject(L, pObject))
    {
        LogWithName(link ? "Units Error: bad parameters at function Unit::Link\n"
                         : "Units Error: bad parameters at function Unit::UnLink\n");
        return 0;
    }
    if (!pObject)
    {
        LogWithName(link ? "CUnit::Link wrong argument passed\n" : "CUnit::Unlink wrong argument passed\n");
        return 0;
    }
    if (!pObject->GetObject())
    {
        LogWithName(link ? "CUnit::Link lua_Object does not have attached Object\n"
                         : "CUnit::Unlink lua_Object does not have attached Object\n");
        return 0;
    }
    if (link)
        Link(pObject->GetObject());
    else
        Unlink(pObject->GetObject());
    return 0;
}

int CUnit::LuaLink(lua_State* L)
{
    return LuaLinkOrUnlink(L, true);
}

int CUnit::LuaUnlink(lua_State* L)
{
    return LuaLinkOrUnlink(L, false);
}

// One number into a setter: on a miss `message` with the unit line; with
// a check name, the stack check (entry - 1) before the setter.
#define NUMBER_SETTER(method, message, checkName, statement)         \
    int CUnit::method(lua_State* L)                                 \
    {                                                               \
        const int entry = lua_gettop(L);                            \
        (void)entry;                                                \
        float value = 0.0f;                                         \
        if (!LuaPopNumber(L, value))                                \
        {                                                           \
            LogWithName(message);                                   \
            return 0;                                               \
        }                                                           \
        if (checkName)                                              \
            CheckStackSize(L, checkName ? checkName : "", entry - 1); \
        statement;                                                  \
        return 0;                                                   \
    }

// Same shape as the number setter, with a boolean. A null check name skips the stack check.
#define BOOL_SETTER(method, message, checkName, statement)           \
    int CUnit::method(lua_State* L)                                 \
    {                                                               \
        const int entry = lua_gettop(L);                            \
        (void)entry;                                                \
        bool value = false;                                         \
        if (!LuaPopBoolean(L, value))                               \
        {                                                           \
            LogWithName(message);                                   \
            return 0;                                               \
        }                                                           \
        if (checkName)                                              \
            CheckStackSize(L, checkName ? checkName : "", entry - 1); \
        statement;                                                  \
        return 0;                                                   \
    }

// Pushes one number; with a check name, the expected height is one above the entry.
#define NUMBER_GETTER(method, expression, checkName)                 \
    int CUnit::method(lua_State* L)                                 \
    {                                                               \
        const int entry = lua_gettop(L);                            \
        (void)entry;                                                \
        lua_pushnumber(L, expression);                              \
        if (checkName)                                              \
            CheckStackSize(L, checkName ? checkName : "", entry + 1); \
        return 1;                                                   \
    }

// Passing this as the check name makes the condition false, so that method does no stack check.
static const char* const NoCheck = nullptr;

// The rotation speed is stored in radians and reported back in degrees.
NUMBER_SETTER(LuaSetSpeed, "Units Error: bad parameters at function Unit::SetSpeed \n", NoCheck, SetSpeed(value))
NUMBER_GETTER(LuaGetSpeed, m_fSpeed, NoCheck)
BOOL_SETTER(LuaSetUseSmoothRotation, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
            "CUnit::SetUseSmoothRotation", m_bUseSmoothRotation = value)
NUMBER_SETTER(LuaSetRotationSpeed, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", NoCheck,
              m_fRotationSpeed = value * DegToRad)
NUMBER_GETTER(LuaGetRotationSpeed, m_fRotationSpeed * RadToDeg, NoCheck)

int CUnit::LuaSetZPosChangeSpeed(lua_State* L)
{
    float value = 0.0f;
    if (!LuaPopNumber(L, value))
    {
        LogWithName("Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n");
        return 0;
    }
    // Zero is accepted; a negative value is refused without the unit line and the old speed kept.
    if (value < 0.0f)
    {
        CLog::Printf(&g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
        return 0;
    }
    m_fHeightChangeSpeed = value;
    return 0;
}

NUMBER_GETTER(LuaGetZPosChangeSpeed, m_fHeightChangeSpeed, NoCheck)
NUMBER_GETTER(LuaGetRadius, m_fRadius, NoCheck)
NUMBER_SETTER(LuaSetRadius, "Units Error: bad parameters at function Unit::SetRadius \n", NoCheck, m_fRadius = value)
BOOL_SETTER(LuaSetGetPositionFromSurface, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n",
            NoCheck, SetGetPositionFromSurface(value))
BOOL_SETTER(LuaSetAllowPriorityWhileResolving,
            "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", NoCheck,
            m_bAllowPriorityWhileResolving = value)

int CUnit::LuaSetAnimationSpeed(lua_State* L)
{
    float speed = 0.0f;
    std::string name;
    // The script order is (name, speed); the speed is popped first.
    if (!LuaPopNumber(L, speed))
    {
        LogWithName("Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
        return 0;
    }
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

// Of the setters that follow, the two acceleration distances are raised to at least 0.1, so 0
// stores 0.1, and switching acceleration off sets the speed to the maximum speed.
BOOL_SETTER(LuaOutputDebugInfo, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
            NoCheck, m_bOutputDebugInfo = value)

// One string: on a miss `message` with the unit line; the stack check
// (entry - 1) before the statement.
#define STRING_SETTER(method, message, checkName, statement)         \
    int CUnit::method(lua_State* L)                                 \
    {                                                               \
        const int entry = lua_gettop(L);                            \
        std::string value;                                          \
        if (!LuaPopString(L, -1, value))                            \
        {                                                           \
            LogWithName(message);                                   \
            return 0;                                               \
        }                                                           \
        CheckStackSize(L, checkName, entry - 1);                    \
        statement;                                                  \
        return 0;                                                   \
    }

STRING_SETTER(LuaAddDebugString, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n",
              "CUnit::AddDebugString", AddDebugString(value))
BOOL_SETTER(LuaAllowAvoidingCollisions,
            "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", NoCheck,
            m_bAllowAvoidingCollisions = value)
BOOL_SETTER(LuaSetVisible, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", NoCheck,
            SetVisible(value))
NUMBER_SETTER(LuaSetMaxSpeed, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
              "CUnit::SetMaxSpeed", SetMaxSpeed(value))
NUMBER_SETTER(LuaSetMinSpeed, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
              "CUnit::SetMinSpeed", SetMinSpeed(value))
NUMBER_SETTER(LuaSetAccelerationDist,
              "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
              "CUnit::SetAccelerationDist", m_fAccelerationDistance = value < 0.1f ? 0.1f : value)
NUMBER_SETTER(LuaSetDecelerationDist,
              "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
              "CUnit::SetDecelerationDist", m_fDecelerationDistance = value < 0.1f ? 0.1f : value)
BOOL_SETTER(LuaSetUseAcceleration, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
            "CUnit::SetUseAcceleration", if (m_bUseAcceleration && !value) m_fSpeed = m_fMaxSpeed;
            m_bUseAcceleration = value)

int CUnit::LuaSetAccelerationType(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type;
    if (!LuaPopString(L, -1, type))
    {
        LogWithName("Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
        return 0;
    }
    CheckStackSize(L, "CUnit::SetAccelerationType", entry - 1);
    // The match is exact and case-sensitive, so "automatic" is rejected and the current type is
    // kept.
    if (type == "Automatic")
        m_nAccelerationType = AccelerationAutomatic;
    else if (type == "Manual")
        m_nAccelerationType = AccelerationManual;
    else
        CLog::Printf(&g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, Manual).\n");
    return 0;
}

// Unlike the two acceleration distances, the rotation limits and distances are stored exactly as
// given.
NUMBER_SETTER(LuaSetDestSpeed, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
              "CUnit::SetDestSpeed", SetDestSpeed(value))
NUMBER_SETTER(LuaSetMaxRotSpeed, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
              "CUnit::SetMaxRotSpeed", m_fMaxRotationSpeed = value)
NUMBER_SETTER(LuaSetMinRotSpeed, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
              "CUnit::SetMinRotSpeed", m_fMinRotationSpeed = value)
NUMBER_SETTER(LuaSetRotAccelerationDist,
              "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
              "CUnit::SetRotAccelerationDist", m_fRotationAccelerationDistance = value)
NUMBER_SETTER(LuaSetRotDecelerationDist,
              "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
              "CUnit::SetRotDecelerationDist", m_fRotationDecelerationDistance = value)
BOOL_SETTER(LuaSetUseRotAcceleration,
            "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
            "CUnit::SetUseRotAcceleration", SetUseRotationAcceleration(value))

int CUnit::LuaIsValidSurfacePosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    const int missing = PopNumbers(L, v, 3);
    bool valid = false;
    if (missing != 0)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", missing);
        LogWithName(text);
        lua_pushboolean(L, 0);
        return 1;
    }
    // Only x and y reach the height query, and z is ignored. Non-finite x or y, or a unit without
    // a surface, answers false without asking.
    if (m_pSurface && std::isfinite(v[0]) && std::isfinite(v[1]))
    {
        float point[3];
        valid = m_pSurface->GetHeight(v[0], v[1], point);
    }
    lua_pushboolean(L, valid);
    // Three numbers popped and one boolean pushed.
    CheckStackSize(L, "CUnit::IsValidSurfacePosition", entry - 2);
    return 1;
}

BOOL_SETTER(LuaPushLowerPriorityFromPath,
            "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
            "CUnit::PushLowerPriorityFromPath", m_bPushLowerPriorityFromPath = value)
BOOL_SETTER(LuaSetUsageFrustumCulling,
            "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
            "CUnit::SetUsageFrustumCulling", SetUsageFrustumCulling(value))

int CUnit::LuaLyingInFrustum(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushboolean(L, IsLyingInFrustum());
    // Nothing is taken and one boolean is pushed.
    CheckStackSize(L, "CUnit::LyingInFrustum", entry + 1);
    return 1;
}

NUMBER_SETTER(LuaSetBoundingBoxScale,
              "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
              "CUnit::SetBoundingBoxScale", SetBoundingBoxScale(value))

int CUnit::LuaGetRandomSurfacePosition(lua_State* L)
{
    // A single non-nil argument must be a number and is then discarded. With no position found the
    // result is nil rather than a vector.
    if (lua_gettop(L) == 1 && !lua_isnil(L, 1))
    {
        float ignored = 0.0f;
        if (!LuaPopNumber(L, ignored))
        {
            LogWithName("Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
            return 0;
        }
    }
    D3DXVECTOR3 point;
    if (!FindRandomSurfacePosition(point))
    {
        lua_pushnil(L);
        return 1;
    }
    return PushVector(L, point);
}

int CUnit::LuaGetRandomSurfacePositionEx(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[5];
    const int missing = PopNumbers(L, v, 5);
    if (missing != 0)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n", missing);
        LogWithName(text);
        return 0;
    }
    D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 centre(v[0], v[1], v[2]);
    NetNode* pNode = nullptr;
    // Only when all five numbers are finite is the surface asked, with the centre and the fourth
    // and fifth numbers. Without a node the result stays at the origin.
    if (m_pSurface && CheckFinite("CUnit::GetRandomSurfacePositionEx", v, 5))
        pNode = m_pSurface->GetRandomNodeInRange(centre, v[3], v[4]);
    if (pNode)
        point = pNode->GetPosition();
    // The vector is built at slot 1 after the stack is cleared.
    const int results = PushVector(L, point);
    // With five arguments the entry height is 5, so the expected height is 1; the floor of 1
    // covers calls with fewer.
    CheckStackSize(L, "CUnit::GetRandomSurfacePositionEx", entry - 4 < 1 ? 1 : entry - 4);
    return results;
}

// Path length and current position on the path, each checked for one pushed value.
NUMBER_GETTER(LuaGetPathLength, m_Path.GetLength(), "CUnit::GetPathLength")
NUMBER_GETTER(LuaGetPositionOnPath, m_fPathPosition, "CUnit::GetPositionOnPath")

int CUnit::LuaSetPositionOnPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    if (!LuaPopNumber(L, value))
    {
        LogWithName("Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
        return 0;
    }
    // Pushes whether the position was accepted; one popped and one pushed leaves the entry height.
    lua_pushboolean(L, SetPositionOnPathChecked(value));
    CheckStackSize(L, "CUnit::SetPositionOnPath", entry);
    return 1;
}

STRING_SETTER(LuaSetCustomPath, "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n",
              "CUnit::SetCustomPath", SetCustomPath(value))
BOOL_SETTER(LuaSetPathLoop, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
            "CUnit::SetPathLoop", m_Path.SetLoop(value))

int CUnit::LuaBuildIntermediatePath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value = 0.0f;
    std::string name;
    if (!LuaPopNumber(L, value))
    {
        LogWithName("Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
        return 0;
    }
    // On success the number given is returned to the script; otherwise nil is returned.
    if (BuildIntermediatePath(name, value))
        lua_pushnumber(L, value);
    else
        lua_pushnil(L);
    CheckStackSize(L, "CUnit::BuildIntermediatePath", entry - 1);
    return 1;
}

int CUnit::LuaAddSpeedDependentAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float baseSpeed = 0.0f;
    std::string name;
    // The script order is (name, base speed); the number is popped first.
    if (!LuaPopNumber(L, baseSpeed))
    {
        LogWithName("Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n");
        return 0;
    }
    CheckStackSize(L, "CUnit::AddSpeedDependentAnimation", entry - 2);
    AddSpeedDependentAnimation(baseSpeed, name);
    return 0;
}

int CUnit::LuaGetNearestUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* pNearest = m_pManager ? m_pManager->FindNearestUnit(this) : nullptr;
    // Answers the Lua global named after the nearest unit, read raw without metamethods. A unit
    // never stored under its name gives nil, as does having no manager or no nearest unit.
    if (pNearest)
        LuaRawGetGlobal(L, pNearest->GetName().c_str());
    else
        lua_pushnil(L);
    CheckStackSize(L, "CUnit::GetNearestUnit", entry + 1);
    return 1;
}

int CUnit::LuaIsInFOV(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* pOther = nullptr;
    if (!LuaPopUnit(L, pOther))
    {
        LogWithName("Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    // A binding that holds no unit gives false.
    lua_pushboolean(L, pOther ? IsInFieldOfView(pOther) : false);
    CheckStackSize(L, "CUnit::IsInfront", entry);
    return 1;
}

NUMBER_SETTER(LuaSetFOV, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", "CUnit::SetFOV",
              m_fFieldOfView = value)

int CUnit::LuaGetGeomObjectName(lua_State* L)
{
    const int entry = lua_gettop(L);
    // An empty string stands for no mesh; the next method does the same for no root dummy.
    lua_pushstring(L, m_pMesh ? m_pMesh->GetName().c_str() : "");
    CheckStackSize(L, "CUnit::GetGeomObjectName", entry + 1);
    return 1;
}

int CUnit::LuaGetRootDummyName(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushstring(L, m_pRootDummy ? m_pRootDummy->GetName().c_str() : "");
    CheckStackSize(L, "CUnit::GetRootDummyName", entry + 1);
    return 1;
}

int CUnit::LuaSetVariable(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name, value;
    // The script order is (name, value); the value is popped first.
    if (!LuaPopString(L, -1, value))
    {
        LogWithName("Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
        return 0;
    }
    CheckStackSize(L, "CUnit::SetVariable", entry - 2);
    SetVariable(name, value);
    return 0;
}

int CUnit::LuaGetVariable(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name, value;
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // nil when the name has no value.
    if (GetVariable(name, value))
        lua_pushstring(L, value.c_str());
    else
        lua_pushnil(L);
    CheckStackSize(L, "CUnit::GetVariable", entry);
    return 1;
}

int CUnit::LuaSetCollisionExternalAnimation(lua_State* L)
{
    return LuaAnimationStart(L, true);
}

BOOL_SETTER(LuaEnableCollisionExtarnalAnimation,
            "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
            "CUnit::EnableCollisionExtarnalAnimation", EnableCollisionAnimation(value))

int CUnit::LuaGetRandomSurfacePositionCollection(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        return 0;
    }
    // Gives the origin when the unit has no manager.
    const D3DXVECTOR3 point = m_pManager ? m_pManager->GetRandomCollectionPosition(name) : D3DXVECTOR3(0, 0, 0);
    const int results = PushVector(L, point);
    // Stack floored at 1 in the same way as GetRandomSurfacePositionEx.
    CheckStackSize(L, "CUnit::GetRandomSurfacePositionCollection", entry < 1 ? 1 : entry);
    return results;
}

// SetScale re-runs the transform at once, passing the current height.
BOOL_SETTER(LuaSetUseSmoothPath, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
            "CUnit::SetUseSmoothPath", m_Path.SetSmoothNodePath(value))
NUMBER_SETTER(LuaSetScale, "Error at function CUnit::SetScale bad parameter 1, expected float.\n", "CUnit::SetScale",
              m_fScale = value;
              UpdateTransform(m_vPosition.z))
NUMBER_GETTER(LuaGetScale, m_fScale, NoCheck)
BOOL_SETTER(LuaSetUseAnimationSet, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
            "CUnit::SetUseAnimationSet", SetUseAnimationSet(value))
STRING_SETTER(LuaAddAnimationToSet, "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n",
              "CUnit::AddAnimationToSet", AddAnimationToSet(value))

int CUnit::LuaClearAnimationSet(lua_State*)
{
    ClearAnimationSet();
    return 0;
}

int CUnit::LuaAddSetAnimationParameters(lua_State* L)
{
    const int entry = lua_gettop(L);
    float speeds[2];
    std::string name;
    // Two numbers follow the name. A miss on the last gives 2 and is reported as parameter 3; a
    // miss on the one before gives 1 and is reported as parameter 2.
    const int missing = PopNumbers(L, speeds, 2);
    if (missing == 2)
    {
        LogWithName("Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n");
        return 0;
    }
    if (missing == 1)
    {
        LogWithName("Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n");
        return 0;
    }
    CheckStackSize(L, "CUnit::AddSetAnimationParameters", entry - 3);
    AddSetAnimationParameters(name, speeds[0], speeds[1]);
    return 0;
}

int CUnit::LuaGetAnimationSpeed(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
        return 0;
    }
    const AnimationEntry* pEntry = m_pAnimationController->FindAnimation(name);
    // 0 for an animation the controller does not know.
    lua_pushnumber(L, pEntry ? pEntry->speed : 0.0f);
    CheckStackSize(L, "CUnit::GetAnimationSpeed", entry);
    return 1;
}

BOOL_SETTER(LuaSetAnimationSetLoop, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
            "CUnit::SetAnimationSetLoop", SetAnimationSetLoop(value))
NUMBER_GETTER(LuaGetNumAnimationsInSet, static_cast<float>(GetNumAnimationsInSet()), "CUnit::GetNumAnimationsInSet")

int CUnit::LuaGetNumAnimationsInSetName(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        LogWithName("Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
        return 0;
    }
    // One argument popped and one number pushed.
    lua_pushnumber(L, GetNumAnimationsInSetName(name));
    CheckStackSize(L, "CUnit::GetNumAnimationsInSetName", entry);
    return 1;
}

int CUnit::LuaGetCurrentSetAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushstring(L, GetCurrentSetAnimation().c_str());
    CheckStackSize(L, "CUnit::GetCurrentSetAnimation", entry + 1);
    return 1;
}

// Passes the calling state along with the function name.
STRING_SETTER(LuaAddCoroutine, "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n",
              "CUnit::AddCoroutine", AddCoroutine(L, value))

int CUnit::LuaGetUnitState(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushstring(L, GetStateName());
    CheckStackSize(L, "CUnit::GetUnitState", entry + 1);
    return 1;
}

int CUnit::LuaWasCollisionDetected(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushboolean(L, m_bCollisionDetected);
    CheckStackSize(L, "CUnit::WasCollisiontDetected", entry + 1);
    return 1;
}

int CUnit::LuaSetUserAngles(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    POP_NUMBERS(v, 3, "Units Error: bad parameters at function Unit::SetUserAngles\n");
    CheckStackSize(L, "CUnit::SetUserAngles", entry - 3);
    // All three angles are converted to radians; 180 becomes about 3.1416.
    SetUserAngles(v[0] * DegToRad, v[1] * DegToRad, v[2] * DegToRad);
    return 0;
}

// Each single-axis setter keeps the other two stored angles, which are already in radians and are
// not converted again.
NUMBER_SETTER(LuaSetUserAngleX, "Units Error: bad parameters at function Unit::SetUserAngleX \n", "CUnit::SetUserAngleX",
              SetUserAngles(value * DegToRad, m_fUserAngleY, m_fUserAngleZ))
NUMBER_SETTER(LuaSetUserAngleY, "Units Error: bad parameters at function Unit::SetUserAngleY \n", "CUnit::SetUserAngleY",
              SetUserAngles(m_fUserAngleX, value * DegToRad, m_fUserAngleZ))
NUMBER_SETTER(LuaSetUserAngleZ, "Units Error: bad parameters at function Unit::SetUserAngleZ \n", "CUnit::SetUserAngleZ",
              SetUserAngles(m_fUserAngleX, m_fUserAngleY, value * DegToRad))
NUMBER_GETTER(LuaGetCurrentMoveSpeed, m_fSpeed, NoCheck)
NUMBER_SETTER(LuaTurnByAngle, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
              "CUnit::TurnByAngle", TurnByAngle(value))

int CUnit::LuaSetPositionFromObject(lua_State* L)
{
    // Raises the argument error for anything but a lua_Object instance.
    ScriptUserdata* pData = static_cast<ScriptUserdata*>(luaL_checkudata(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1, lua_Object::ClassName));
    // The checked argument is taken off the stack; the method returns no result.
    lua_pop(L, 1);
    const lua_Object* pBinding = static_cast<const lua_Object*>(pData->object);
    const Object* pObject = pBinding ? pBinding->GetObject() : nullptr;
    // A binding without an object leaves the unit unchanged.
    if (!pObject)
        return 0;
    const D3DXMATRIX& world = pObject->GetWorldMatrix();
    float angles[3];
    pBinding->ComputeEulerAngles(angles);
    // The translation row of the world matrix gives the object's position.
    const D3DXVECTOR3 position(world._41, world._42, world._43);
    // Non-finite position or heading angle leaves the unit unchanged.
    if (!CheckFinite("CUnit::SetPositionFromObject", position) || !std::isfinite(angles[1]))
        return 0;
    D3DXMATRIX turn;
    // Rotates the x axis about z by the angle minus a quarter turn: an angle of π/2 gives
    // direction (1, 0, 0), and an angle of π gives (0, 1, 0).
    D3DXMatrixRotationZ(&turn, angles[1] - Pi / 2.0f);
    D3DXVECTOR3 direction;
    const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
    D3DXVec3TransformNormal(&direction, &x, &turn);
    const float previousZ = m_vPosition.z;
    m_vPosition = position;
    m_vDirection = direction;
    const bool smooth = m_bUseSmoothRotation;
    // Smooth rotation is switched off for this one update so the new direction applies at once,
    // then restored to the script's setting.
    m_bUseSmoothRotation = false;
    UpdateTransform(previousZ);
    m_bUseSmoothRotation = smooth;
    return 0;
}
