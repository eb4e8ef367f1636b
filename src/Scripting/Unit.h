// A scripted actor of a scene: a root dummy object that the unit moves and
// turns, a mesh object below it that gives its size, a position on the
// ground surface, a heading that follows its direction, its own path and its
// own animation controller. Scripts step it once per frame (move along a
// path, turn toward a point); the steps keep it off the other units of its
// manager: a lower-priority unit is pushed aside, otherwise the unit takes a
// detour arc, and units that meet head-on steer away early.
//
// Z is up: the ground lies in the X-Y plane, distances between units are
// planar unless noted, a heading is an angle about Z in [0, 2pi] (pi/2 for
// a direction along +X). Every time comes from the unit's own timer.
//
// A unit may lack a manager, a surface, a mesh or a root dummy (a script's
// bare unit): then nothing is occupied, nothing snaps to the ground, and
// matrix writes and hiding are skipped. Window thread only.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Scripting/AnimationController.h"
#include "Scripting/Path.h"
#include "Scripting/ScriptClass.h"
#include "Utils/Timer.h"

struct lua_State;
class CDebugInfo;
class GeomObject;
class Object;
class Scene;
class Surface;
class UnitManager;

enum class UnitState : int32_t
{
    Moving = 1,
    Resolve = 2,
    Avoid = 3,
};

enum AccelerationType : int32_t
{
    AccelerationAutomatic = 1,
    AccelerationManual = 2,
};

// Hands collision handling to the unit manager's pair pass. Off; only tests
// switch it on.
extern bool ManagerResolvedCollisions;

// The value of a ramp from min up to max over the first `accelerate` of a
// length and back down to min over its last `decelerate`; a length shorter
// than both splits in their proportion. A zone of length 0 is no ramp.
float RampProfile(float maxValue, float minValue, float accelerate, float decelerate, float position, float length);

class CUnit
{
public:
    struct UnitCoroutine
    {
        std::string name;
        int32_t reference;
    };
    struct SpeedDependentAnimation
    {
        AnimationEntry* animation;  // the controller's
        float baseSpeed;
    };
    struct SetAnimationSpeedRange
    {
        float startSpeed;
        float endSpeed;
    };

    static const float Unset;  // FLT_MAX: no goal, no heading, no point

    explicit CUnit(lua_State* L);
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // --- Model -----------------------------------------------------------------
    // Radius from the mesh's world box (the larger planar half extent); an
    // object without meshes gives 0.
    void SetMesh(GeomObject* pMesh);
    void UpdateBoundingBox();
    void SetBoundingBoxScale(float scale);
    // Also the path's; the height change speed becomes the net's mean cell.
    void SetSurface(Surface* pSurface);
    void SetRootDummy(Object* pDummy) { m_pRootDummy = pDummy; }
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetManager(UnitManager* pManager) { m_pManager = pManager; }
    void SetName(const std::string& name) { m_Name = name; }
    void SetId(int32_t id) { m_nId = id; }
    // Everything of the source's behaviour except its acceleration type, its
    // size, its animations and its variables.
    void CopySettings(const CUnit& source);
    void SetVariable(const std::string& name, const std::string& value) { m_Variables[name] = value; }
    bool GetVariable(const std::string& name, std::string& value) const;
    const char* GetStateName() const;
    void SetVisible(bool visible);
    // Hangs an object under the root dummy (Link) or back under the scene's
    // root (Unlink) where it stands in the world. The root dummy itself or
    // one of its ancestors is refused: the tree would loop.
    bool Link(Object* pObject);
    bool Unlink(Object* pObject);

    // Heading of a direction; a zero vector gives pi/2.
    static float HeadingFromDirection(const D3DXVECTOR3& direction);
    // One step of the heading toward a target at the rotation speed.
    float SmoothTurn(float target);
    // Snaps to the ground, turns the heading toward the direction, limits
    // the rate of height change from previousZ and writes the root dummy's
    // matrix.
    void UpdateTransform(float previousZ);

    // --- Turning -----------------------------------------------------------------
    float TurnStep(float target);
    bool TurnToPoint(const D3DXVECTOR3& point);
    bool TurnToPathDirectionStep(const D3DXVECTOR3& goal);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float angle);
    void SetUserAngles(float x, float y, float z);
    bool IsInFieldOfView(const CUnit* pOther) const;
    // Switching it off sets the rotation speed to the maximum.
    void SetUseRotationAcceleration(bool use);
    // The heading that the turning steps aim at for a direction.
    static float TurnTarget(const D3DXVECTOR3& direction);

    // --- Movement --------------------------------------------------------------------
    void UpdateSpeed();
    void FollowPathStep(const D3DXVECTOR3& goal);
    void MoveToStep(const D3DXVECTOR3& goal);
    void FollowRoundPathStep(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void FollowRoundPathObjects(Object* pCentre, Object* pEnd);
    void MoveAlongPath();
    bool BuildPath(const D3DXVECTOR3& goal);
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePath(const std::string& pathName, float& value);
    bool SetPositionOnPathChecked(float distance);
    bool SetPositionChecked(const D3DXVECTOR3& position);
    void SetPositionForced(const D3DXVECTOR3& position);
    bool SetRandomPositionAround(const D3DXVECTOR3& centre, float range);
    bool FindRandomSurfacePosition(D3DXVECTOR3& point);
    // A goal counts as changed beyond a float's epsilon in x or y.
    bool IsGoalChanged(const D3DXVECTOR3& goal) const;

    // --- Collisions -----------------------------------------------------------------------
    bool DetectCollisions() { return DetectCollisions(nullptr); }
    // With a target: the same pass also finds what FindAvoidTarget would
    // answer as things stand.
    bool DetectCollisions(CUnit** ppAvoidTarget);
    // True when a unit touched (the unit or the touched one may have moved).
    bool HandleStepCollision(float keptPathPosition, const D3DXVECTOR3& keptPosition,
                             const D3DXVECTOR3& keptDirection, float dist, CUnit** ppAvoidTarget = nullptr);
    bool CanPush(const CUnit* pOther) const;
    bool PushFromPath(CUnit* pOther);
    bool TryPushTo(const D3DXVECTOR3& point);
    void ResolveCollision(float dist);
    int32_t ComputeAvoidSide(const CUnit* pOther);
    bool BuildDetourArc(float extra, const CUnit* pOther, int32_t side);
    void UpdateCrowding();
    void CheckAvoid() { CheckAvoid(FindAvoidTarget()); }
    void CheckAvoid(CUnit* pTarget);
    CUnit* FindAvoidTarget() const { return FindAvoidTarget(0.0f, nullptr); }
    // The same pass also gathers in close, in the manager's order, the units
    // that a move of up to `step` may bring near or touching (all of them
    // when the move has no finite bound).
    CUnit* FindAvoidTarget(float step, std::vector<CUnit*>* pClose) const;
    bool CanAvoid(const CUnit* pOther) const;
    void AvoidStep();
    void SlowDown(float factor);
    void Halt();
    void RestoreSpeed();
    float GetUndisturbedSpeed() const { return m_bSpeedChangedByManager ? m_fKeptSpeed : m_fSpeed; }
    void Sidestep(const D3DXVECTOR3& offset);
    void SetDetourPath(const std::vector<D3DXVECTOR3>& points);
    // atan2(|a x b|, a . b), in [0, pi].
    static float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

    // --- Animations ------------------------------------------------------------------------
    void AddSkeletalAnimation(const std::string& name, const std::string& boneObjectName,
                              const std::string& meshName, float start, float end);
    void AddMeshAnimation(const std::string& name, float start, float end);
    void AddMatrixAnimation(const std::string& name, float start, float end);
    bool StartUnblockedAnimation(const std::string& name, float cycles, bool startChild, bool resetOnEnd);
    bool StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChild,
                                         bool resetOnEnd);
    void SetCollisionAnimation(const std::string& name, float cycles, float blendTime, bool startChild,
                               bool resetOnEnd);
    void EnableCollisionAnimation(bool enable) { m_bCollisionAnimationEnabled = enable; }
    void UpdateCollisionAnimation();
    void AddSpeedDependentAnimation(float baseSpeed, const std::string& name);
    void UpdateSpeedDependentAnimations();
    void SetUseAnimationSet(bool use);
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    void SetAnimationSetLoop(bool loop);
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    int GetNumAnimationsInSet() const { return static_cast<int>(m_AnimationSet.size()); }
    int GetNumAnimationsInSetName(const std::string& name) const;
    std::string GetCurrentSetAnimation() const;
    std::string NextSetAnimation();
    void UpdateAnimationSet();
    // The unit's column of the debug overlay, given on first use.
    int GetDebugColumn();
    // Cycles as scripts give them: truncated toward zero.
    static int32_t CyclesToLoopMode(float cycles);

    // --- Frame update, coroutines, culling, overlay ---------------------------------
    // Once per frame from the manager: the animation set, the coroutines,
    // the frustum test, the skeleton refresh of a visible skinned mesh, the
    // speed-dependent and collision animations, the overlay.
    void Update(lua_State* L);
    void CreateCoroutine(lua_State* L, const std::string& functionName);
    void AddCoroutine(lua_State* L, const std::string& functionName);
    void ResumeCoroutines(lua_State* L);
    void SetUsageFrustumCulling(bool use);
    bool GetUsageFrustumCulling() const { return m_bUseFrustumCulling; }
    // Some corner strictly in front of every plane of the current frustum.
    bool IsInFrustum() const;
    bool IsLyingInFrustum() const { return m_bUseFrustumCulling ? m_bInFrustum : IsInFrustum(); }
    void DrawDebugInfo();
    void DrawBoundingBox();
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }
    const std::vector<UnitCoroutine>& GetCoroutines() const { return m_Coroutines; }
    // The manager's deletion: the script's instance no longer reaches the
    // unit, and the unit's registry references are released.
    void DetachFromScript();

    // --- Lua "Unit" (arguments from the top of the stack, last first) ---------------
    int LuaSetPosition(lua_State* L);
    int LuaForceSetPosition(lua_State* L);
    int LuaSetRandomPosition(lua_State* L);
    int LuaGetPosition(lua_State* L);
    int LuaGetDirection(lua_State* L);
    int LuaGetName(lua_State* L);
    int LuaAddSkeletalAnimation(lua_State* L);
    int LuaAddMeshAnimation(lua_State* L);
    int LuaAddMatrixAnimation(lua_State* L);
    int LuaStartUnblockedAnimation(lua_State* L);
    int LuaStartUnblockedAnimationBlending(lua_State* L);
    int LuaGetAnimationLength(lua_State* L);
    int LuaStopAnimation(lua_State* L);
    int LuaIsAnimationStarted(lua_State* L);
    int LuaBuildPath(lua_State* L);
    int LuaFollowPath(lua_State* L);
    int LuaFollowRoundPath(lua_State* L);
    int LuaFollowRoundPathPos(lua_State* L);
    int LuaMoveTo(lua_State* L);
    int LuaMove(lua_State* L);
    int LuaOnPosition(lua_State* L);
    int LuaTurnToObject(lua_State* L);
    int Luac_TurnToUnit(lua_State* L);
    int LuaTurnToPosition(lua_State* L);
    int LuaTurnToPositionAtOnce(lua_State* L);
    int LuaTurnToPathDirection(lua_State* L);
    int LuaGetDistanceToUnit(lua_State* L);
    int LuaGetDistanceToObject(lua_State* L);
    int LuaLink(lua_State* L);
    int LuaUnlink(lua_State* L);
    int LuaSetSpeed(lua_State* L);
    int LuaGetSpeed(lua_State* L);
    int LuaSetUseSmoothRotation(lua_State* L);
    int LuaSetRotationSpeed(lua_State* L);
    int LuaGetRotationSpeed(lua_State* L);
    int LuaSetZPosChangeSpeed(lua_State* L);
    int LuaGetZPosChangeSpeed(lua_State* L);
    int LuaGetRadius(lua_State* L);
    int LuaSetRadius(lua_State* L);
    int LuaSetGetPositionFromSurface(lua_State* L);
    int LuaSetAllowPriorityWhileResolving(lua_State* L);
    int LuaSetAnimationSpeed(lua_State* L);
    int LuaOutputDebugInfo(lua_State* L);
    int LuaAddDebugString(lua_State* L);
    int LuaAllowAvoidingCollisions(lua_State* L);
    int LuaSetVisible(lua_State* L);
    int LuaSetMaxSpeed(lua_State* L);
    int LuaSetMinSpeed(lua_State* L);
    int LuaSetAccelerationDist(lua_State* L);
    int LuaSetDecelerationDist(lua_State* L);
    int LuaSetUseAcceleration(lua_State* L);
    int LuaSetAccelerationType(lua_State* L);
    int LuaSetDestSpeed(lua_State* L);
    int LuaSetMaxRotSpeed(lua_State* L);
    int LuaSetMinRotSpeed(lua_State* L);
    int LuaSetRotAccelerationDist(lua_State* L);
    int LuaSetRotDecelerationDist(lua_State* L);
    int LuaSetUseRotAcceleration(lua_State* L);
    int LuaIsValidSurfacePosition(lua_State* L);
    int LuaPushLowerPriorityFromPath(lua_State* L);
    int LuaSetUsageFrustumCulling(lua_State* L);
    int LuaLyingInFrustum(lua_State* L);
    int LuaSetBoundingBoxScale(lua_State* L);
    int LuaGetRandomSurfacePosition(lua_State* L);
    int LuaGetRandomSurfacePositionEx(lua_State* L);
    int LuaGetPathLength(lua_State* L);
    int LuaGetPositionOnPath(lua_State* L);
    int LuaSetPositionOnPath(lua_State* L);
    int LuaSetCustomPath(lua_State* L);
    int LuaSetPathLoop(lua_State* L);
    int LuaBuildIntermediatePath(lua_State* L);
    int LuaAddSpeedDependentAnimation(lua_State* L);
    int LuaGetNearestUnit(lua_State* L);
    int LuaIsInFOV(lua_State* L);
    int LuaSetFOV(lua_State* L);
    int LuaGetGeomObjectName(lua_State* L);
    int LuaGetRootDummyName(lua_State* L);
    int LuaSetVariable(lua_State* L);
    int LuaGetVariable(lua_State* L);
    int LuaSetCollisionExternalAnimation(lua_State* L);
    int LuaEnableCollisionExtarnalAnimation(lua_State* L);
    int LuaGetRandomSurfacePositionCollection(lua_State* L);
    int LuaSetUseSmoothPath(lua_State* L);
    int LuaSetScale(lua_State* L);
    int LuaGetScale(lua_State* L);
    int LuaSetUseAnimationSet(lua_State* L);
    int LuaAddAnimationToSet(lua_State* L);
    int LuaClearAnimationSet(lua_State* L);
    int LuaAddSetAnimationParameters(lua_State* L);
    int LuaGetAnimationSpeed(lua_State* L);
    int LuaSetAnimationSetLoop(lua_State* L);
    int LuaGetNumAnimationsInSet(lua_State* L);
    int LuaGetNumAnimationsInSetName(lua_State* L);
    int LuaGetCurrentSetAnimation(lua_State* L);
    int LuaAddCoroutine(lua_State* L);
    int LuaGetUnitState(lua_State* L);
    int LuaWasCollisionDetected(lua_State* L);
    int LuaSetUserAngles(lua_State* L);
    int LuaSetUserAngleX(lua_State* L);
    int LuaSetUserAngleY(lua_State* L);
    int LuaSetUserAngleZ(lua_State* L);
    int LuaGetCurrentMoveSpeed(lua_State* L);
    int LuaTurnByAngle(lua_State* L);
    int LuaSetPositionFromObject(lua_State* L);

    static const char ClassName[];
    static const ScriptMethod<CUnit> Methods[];

    // --- Accessors -------------------------------------------------------------------------
    const std::string& GetName() const { return m_Name; }
    Object* GetRootDummy() const { return m_pRootDummy; }
    GeomObject* GetMesh() const { return m_pMesh; }
    Scene* GetScene() const { return m_pScene; }
    UnitManager* GetManager() const { return m_pManager; }
    Surface* GetSurface() const { return m_pSurface; }
    AnimationController& GetAnimationController() { return *m_pAnimationController; }
    CPath& GetPath() { return m_Path; }
    CLocalTimer& GetTimer() { return m_Timer; }
    int32_t GetId() const { return m_nId; }
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float speed);
    float GetPathPosition() const { return m_fPathPosition; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    void SetPosition(const D3DXVECTOR3& position) { m_vPosition = position; }
    const D3DXVECTOR3& GetGoal() const { return m_vGoal; }
    const D3DXVECTOR3& GetDirection() const { return m_vDirection; }
    void SetDirection(const D3DXVECTOR3& direction) { m_vDirection = direction; }
    float GetHeading() const { return m_fHeading; }
    void SetHeading(float heading) { m_fHeading = heading; }
    UnitState GetState() const { return m_State; }
    void SetState(UnitState state) { m_State = state; }
    bool IsOnPosition() const { return m_bOnPosition; }
    float GetPauseUntil() const { return m_fPauseUntil; }
    float GetResolveTimeLeft() const { return m_fResolveTimeLeft; }
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    int32_t GetLuaReference() const { return m_nLuaReference; }
    void SetLuaReference(int32_t reference) { m_nLuaReference = reference; }
    void SetUseSmoothRotation(bool use) { m_bUseSmoothRotation = use; }
    float GetRotationSpeed() const { return m_fRotationSpeed; }
    void SetRotationSpeed(float speed) { m_fRotationSpeed = speed; }
    float GetHeightChangeSpeed() const { return m_fHeightChangeSpeed; }
    void SetHeightChangeSpeed(float speed) { m_fHeightChangeSpeed = speed; }
    int32_t GetAvoidSide() const { return m_nAvoidSide; }
    void SetAvoidSide(int32_t side) { m_nAvoidSide = side; }
    const std::vector<CUnit*>& GetTouchingUnits() const { return m_TouchingUnits; }
    const std::vector<CUnit*>& GetNearbyUnits() const { return m_NearbyUnits; }
    bool IsNearOtherUnit() const { return m_bNearOtherUnit; }
    void SetGetPositionFromSurface(bool use);
    void SetAllowPriorityWhileResolving(bool allow) { m_bAllowPriorityWhileResolving = allow; }
    void SetOutputDebugInfo(bool output) { m_bOutputDebugInfo = output; }
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }
    void SetAllowAvoidingCollisions(bool allow) { m_bAllowAvoidingCollisions = allow; }
    bool GetAllowAvoidingCollisions() const { return m_bAllowAvoidingCollisions; }
    float GetAvoidEndTime() const { return m_fAvoidEndTime; }
    void SetUseAcceleration(bool use) { m_bUseAcceleration = use; }
    int32_t GetAccelerationType() const { return m_nAccelerationType; }
    void SetAccelerationType(int32_t type) { m_nAccelerationType = type; }
    void SetDestSpeed(float speed);
    void SetMaxSpeed(float speed);
    void SetMinSpeed(float speed);
    void SetAccelerationDistance(float distance) { m_fAccelerationDistance = distance; }
    void SetDecelerationDistance(float distance) { m_fDecelerationDistance = distance; }
    void SetMaxRotationSpeed(float speed) { m_fMaxRotationSpeed = speed; }
    void SetMinRotationSpeed(float speed) { m_fMinRotationSpeed = speed; }
    void SetRotationAccelerationDistance(float angle) { m_fRotationAccelerationDistance = angle; }
    void SetRotationDecelerationDistance(float angle) { m_fRotationDecelerationDistance = angle; }
    const D3DXVECTOR3& GetTurnStartDirection() const { return m_vTurnStartDirection; }
    bool WasCollisionDetected() const { return m_bCollisionDetected; }
    void SetPushLowerPriorityFromPath(bool push) { m_bPushLowerPriorityFromPath = push; }
    float GetBoundingBoxScale() const { return m_fBoundingBoxScale; }
    const std::vector<D3DXVECTOR3>& GetBoundingBoxCorners() const { return m_BoundingBoxCorners; }
    float GetFieldOfView() const { return m_fFieldOfView; }
    void SetFieldOfView(float angle) { m_fFieldOfView = angle; }
    bool IsBlockedByCollision() const { return m_bBlockedByCollision; }
    bool GetRestoreUnblockedAnimation() const { return m_bRestoreUnblockedAnimation; }
    const AnimationStartParams& GetLastUnblockedAnimation() const { return m_LastUnblockedAnimation; }
    const std::vector<SpeedDependentAnimation>& GetSpeedDependentAnimations() const
    {
        return m_SpeedDependentAnimations;
    }
    const std::vector<std::string>& GetAnimationSet() const { return m_AnimationSet; }
    const AnimationStartParams& GetCurrentSetAnimationParams() const { return m_CurrentSetAnimation; }
    float GetCrowdFactor() const { return m_fCrowdFactor; }
    void SetCrowdFactor(float factor) { m_fCrowdFactor = factor; }
    float GetSlowDownTimer() const { return m_fSlowDownTimer; }
    bool IsSpeedChangedByManager() const { return m_bSpeedChangedByManager; }
    bool IsDetourActive() const { return m_bDetourActive; }
    float GetKeptSpeed() const { return m_fKeptSpeed; }
    std::vector<std::string>& GetDebugStrings() { return m_DebugStrings; }

private:
    float Now() { return static_cast<float>(m_Timer.GetTime()); }
    float FrameTime() { return static_cast<float>(m_Timer.GetFrameTime()); }
    // False (pausing) while the pause lasts; clears an expired pause.
    bool PauseOver();
    // One advance along the path by speed x frame time; its distance.
    float Advance(float& keptPathPosition, D3DXVECTOR3& keptPosition, D3DXVECTOR3& keptDirection, bool& more);
    // Path builds that refuse an unset or non-finite goal before the net sees it.
    bool BuildNetPath();
    bool BuildLinePath();
    bool BuildRoundPath();
    // The Moving and Resolve parts of the straight and the round steps.
    void StepOnLineOrRound(bool round);
    // A turn takes the direction it starts from on its first step.
    void RememberTurnStart();
    // A heading step toward the direction and the matrix; true when there.
    bool FinishTurnStep();
    bool IsOccupied(const D3DXVECTOR3& position) const;
    // The ground height at the position when the unit keeps to the ground.
    bool SnapToSurface(D3DXVECTOR3& position) const;
    void WriteMatrix(float heading);
    // One log line naming the call when a number is not finite.
    bool CheckFinite(const char* function, const float* values, int count) const;
    bool CheckFinite(const char* function, const D3DXVECTOR3& point) const { return CheckFinite(function, &point.x, 3); }
    // DetectCollisions and HandleStepCollision over the given units (none
    // without a list) instead of all of the manager's.
    bool DetectCollisionsAmong(const std::vector<CUnit*>* pUnits, CUnit** ppAvoidTarget);
    bool HandleStepCollisionAmong(const std::vector<CUnit*>* pUnits, float keptPathPosition,
                                  const D3DXVECTOR3& keptPosition, const D3DXVECTOR3& keptDirection, float dist,
                                  CUnit** ppAvoidTarget);
    void LogWithName(const char* text) const;
    // The creation shared by CreateCoroutine and AddCoroutine.
    void MakeCoroutine(lua_State* L, const std::string& functionName, const std::string& globalName,
                       const char* errorFormat);
    // One resume of a suspended coroutine in place; false when it is not
    // one (dead, running, not a coroutine), which ResumeThroughLua reports.
    bool ResumeDirectly(lua_State* L, size_t index);
    void ResumeThroughLua(lua_State* L, size_t index);
    // The overlay's texts at the unit's screen position.
    void DrawDebugTexts(CDebugInfo* pOverlay);
    // Mesh and its geometry children shown or hidden, skeletons with them.
    void ShowMesh(bool visible);
    int LuaLinkOrUnlink(lua_State* L, bool link);
    int LuaAddRangeAnimation(lua_State* L, bool mesh);
    int LuaAnimationStart(lua_State* L, bool collision);
    // The bounding-box corners in the world.
    void GetWorldCorners(D3DXVECTOR3 (&corners)[8]) const;
    // Lua "Vector" result: {x, y, z} with the global Vector as metatable,
    // the stack cleared first.
    static int PushVector(lua_State* L, const D3DXVECTOR3& v);
    void ClearGoal() { m_vGoal = D3DXVECTOR3(Unset, Unset, Unset); }

    std::string m_Name;
    Object* m_pRootDummy = nullptr;
    GeomObject* m_pMesh = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimationController = nullptr;
    UnitManager* m_pManager = nullptr;
    Surface* m_pSurface = nullptr;
    CPath m_Path;
    float m_fSpeed = 10.0f;
    float m_fPathPosition = 0.0f;
    int32_t m_nId = 0;
    float m_fResolveTimeLeft = 0.0f;
    // What the other units' steps read of this one, side by side.
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fRadius = 0.0f;
    float m_fCrowdFactor = 1.0f;
    bool m_bAllowAvoidingCollisions = false;
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vGoal = D3DXVECTOR3(Unset, Unset, Unset);
    CLocalTimer m_Timer;
    std::vector<UnitCoroutine> m_Coroutines;
    float m_fPauseUntil = 0.0f;
    bool m_bOnPosition = true;
    bool m_bUseSmoothRotation = true;
    float m_fHeading = Unset;
    float m_fRotationSpeed;
    float m_fHeightChangeSpeed = 0.0f;
    UnitState m_State = UnitState::Moving;
    int32_t m_nAvoidSide = 1;
    std::vector<CUnit*> m_TouchingUnits;
    bool m_bGetPositionFromSurface = true;
    bool m_bAllowPriorityWhileResolving = false;
    D3DXVECTOR3 m_vRoundCentre = D3DXVECTOR3(Unset, Unset, Unset);
    D3DXVECTOR3 m_vRoundEnd = D3DXVECTOR3(Unset, Unset, Unset);
    bool m_bOutputDebugInfo = false;
    float m_fAvoidEndTime = 0.0f;
    bool m_bUseAcceleration = false;
    int32_t m_nAccelerationType = AccelerationAutomatic;
    float m_fDestSpeed = 10.0f;
    float m_fMaxSpeed = 10.0f;
    float m_fMinSpeed = 1.0f;
    float m_fAccelerationDistance = 10.0f;
    float m_fDecelerationDistance = 10.0f;
    bool m_bUseRotationAcceleration = false;
    float m_fMaxRotationSpeed;
    float m_fMinRotationSpeed;
    float m_fRotationAccelerationDistance;
    float m_fRotationDecelerationDistance;
    D3DXVECTOR3 m_vTurnStartDirection = D3DXVECTOR3(Unset, Unset, Unset);
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriorityFromPath = false;
    bool m_bUseFrustumCulling = false;
    bool m_bInFrustum = true;
    float m_fBoundingBoxScale = 1.0f;
    std::vector<D3DXVECTOR3> m_BoundingBoxCorners;
    std::vector<SpeedDependentAnimation> m_SpeedDependentAnimations;
    float m_fFieldOfView;
    std::map<std::string, std::string> m_Variables;
    bool m_bBlockedByCollision = false;
    bool m_bRestoreUnblockedAnimation = false;
    AnimationStartParams m_LastUnblockedAnimation;
    bool m_bCollisionAnimationEnabled = false;
    AnimationStartParams m_CollisionAnimation;
    float m_fScale = 1.0f;
    std::vector<std::string> m_AnimationSet;
    size_t m_nSetPosition = 0;
    std::map<std::string, SetAnimationSpeedRange> m_SetSpeedRanges;
    AnimationStartParams m_CurrentSetAnimation;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    bool m_bAnimationSetLoop = false;
    std::vector<std::string> m_DebugStrings;
    float m_fUserAngleX = 0.0f;
    float m_fUserAngleY = 0.0f;
    float m_fUserAngleZ = 0.0f;
    int32_t m_nLuaReference = -1;
    bool m_bNearOtherUnit = false;
    float m_fCrowdTimer = 0.0f;
    float m_fSlowDownTimer = 0.0f;
    // Each unit once; the order has no effect (a set without allocations
    // once it has grown).
    std::vector<CUnit*> m_NearbyUnits;
    // The avoid step's units within reach of its move (kept for its storage).
    std::vector<CUnit*> m_CloseUnits;
    float m_fKeptSpeed = 0.0f;
    bool m_bSpeedChangedByManager = false;
    bool m_bDetourActive = false;
    int m_nDebugColumn = -1;
};

// The manager owns the units it holds: a finalizer deletes only a unit no
// manager holds.
template <>
struct ScriptOwnership<CUnit>
{
    static void Release(CUnit* pUnit);
};

// False at the first unit of the range whose speed the manager changed.
template <class TIterator>
bool NoUnitHalted(TIterator first, TIterator last)
{
    for (; first != last; ++first)
        if ((*first)->IsSpeedChangedByManager())
            return false;
    return true;
}
