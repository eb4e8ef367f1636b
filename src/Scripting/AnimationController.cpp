/*
 * Keeps a list of named animations, each tied to an object and a frame range, and starts, stops,
 * changes speed of and queries them by name, including through Lua wrappers. An entry is one of
 * three kinds. An object entry plays through the object's own animation calls. A mesh entry plays
 * the GeomObject's morph animation. A skeletal entry plays on a bone object while a
 * SkeletalAnimationModifierSSE attached to the mesh deforms it. Start and StartBlended make an
 * entry current and record its start time and length. Speed changes reach the object only for the
 * current, running entry. Ranges are frame numbers turned into milliseconds with the object's
 * frame period, and StartOfPack and EndOfPack stand for the object's own range. The controller
 * owns the entries and the skeletal modifiers and detaches the modifiers when destroyed.
 */
#include "Scripting/AnimationController.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Utils/Log.h"

namespace
{
// Milliseconds for the scene model's unsigned mesh clock: below zero is zero.
uint32_t ToMeshMs(int32_t ms)
{
    // Negative times become 0 instead of wrapping: -5 gives 0, 250 gives 250.
    return ms < 0 ? 0u : static_cast<uint32_t>(ms);
}

// The matrix as the local matrix, with the world brought up to date from
// the parent's (the landed model keeps no stale-world flag).
void SetLocalMatrix(Object* pObject, const D3DXMATRIX& local)
{
    pObject->SetMatrix(local);
    D3DXMATRIX parentWorld;
    if (const Object* pParent = pObject->GetParent())
        parentWorld = pParent->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&parentWorld);
    pObject->UpdateTransform(parentWorld);
}
}  // namespace

AnimationController::AnimationController() : m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // The controller's clock starts at zero, so start times recorded by Start and StartBlended
    // count from the controller's creation.
    m_Timer.SetTime(0.0f);
}

AnimationController::~AnimationController()
{
    m_Animations.clear();
    for (const std::unique_ptr<SkeletalEntry>& pEntry : m_SkeletalEntries)
    {
        // Each modifier is detached before the clear below destroys it with its entry, so no mesh
        // keeps a pointer to it; the meshes must still exist at this point.
        pEntry->mesh->RemoveModifier(pEntry->modifier.get());
        for (int i = 0; i < pEntry->mesh->GetMeshCount(); ++i)
            pEntry->mesh->GetMesh(i)->SetCullTest(true);
    }
    m_SkeletalEntries.clear();
}

// ---------------------------------------------------------------------------
// Adding
// ---------------------------------------------------------------------------

void AnimationController::AddAnimation(const std::string& name, Object* pObject, int32_t start, int32_t end)
{
    if (!pObject)
    {
        CLog::Printf(&g_Log, "Error while adding animation \"%s\": no object.\n", name.c_str());
        return;
    }
    // Duplicate names are accepted, but FindAnimation returns the first one added, so later
    // duplicates cannot be reached by name.
    std::unique_ptr<AnimationEntry> pEntry(new AnimationEntry());
    pEntry->name = name;
    pEntry->object = pObject;
    pEntry->start = start;
    pEntry->end = end;
    pEntry->kind = AnimationEntry::KIND_OBJECT;
    m_Animations.push_back(std::move(pEntry));
}

void AnimationController::AddMeshAnimation(const std::string& name, Object* pObject, int32_t start, int32_t end)
{
    if (!pObject || pObject->GetType() != OBJECT_TYPE_GEOMETRY)
    {
        CLog::Printf(&g_Log, "Error while adding mesh animation \"%s\": no GeomObject.\n", name.c_str());
        return;
    }
    AddAnimation(name, pObject, start, end);
    // The null-object check above means AddAnimation always appends here, so back() is the new
    // entry.
    m_Animations.back()->kind = AnimationEntry::KIND_MESH;
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int32_t start, int32_t end, Scene* pScene,
                                               const std::string& boneObjectName, const std::string& meshName)
{
    GeomObject* pMesh = pScene ? pScene->GetGeomObject(meshName) : nullptr;
    if (!pMesh)
    {
        CLog::Printf(&g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", meshName.c_str());
        return;
    }

    // True only when every mesh reports skinning; a mesh count of zero also leaves it true, though
    // the check below rejects that case anyway.
    bool deviceSkinnedOnly = true;
    for (int i = 0; i < pMesh->GetMeshCount(); ++i)
        deviceSkinnedOnly = deviceSkinnedOnly && pMesh->GetMesh(i)->GetSkinning();
    const bool known = std::any_of(m_SkeletalEntries.begin(), m_SkeletalEntries.end(),
                                   [&](const std::unique_ptr<SkeletalEntry>& p) { return p->meshName == meshName; });
    // A modifier is created only once per mesh name; a second skeletal animation for the same mesh
    // reuses it and only adds its bone entry.
    if (pMesh->GetMeshCount() > 0 && !deviceSkinnedOnly && !known)
    {
        std::unique_ptr<SkeletalEntry> pSkeletal(new SkeletalEntry());
        pSkeletal->meshName = meshName;
        pSkeletal->mesh = pMesh;
        pSkeletal->modifier.reset(new SkeletalAnimationModifierSSE(pScene));
        pMesh->AddModifier(pSkeletal->modifier.get());
        pMesh->SetVisible(true, true);

        // The modifier prepares itself on the bind pose at the identity.
        const D3DXMATRIX saved = pMesh->GetWorldMatrix();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        SetLocalMatrix(pMesh, identity);
        // Update runs while the object sits at the identity, so the modifier sees the bind pose
        // there; the saved matrix is put back afterwards.
        pMesh->Update();
        SetLocalMatrix(pMesh, saved);

        // The deformed meshes lie elsewhere than their boxes say.
        for (int i = 0; i < pMesh->GetMeshCount(); ++i)
            pMesh->GetMesh(i)->SetCullTest(false);
        m_SkeletalEntries.push_back(std::move(pSkeletal));
    }

    // pScene is non-null here, since a null scene returns above. A missing bone object leaves any
    // modifier just attached in place but adds no animation.
    Object* pBones = pScene->FindObject(boneObjectName);
    if (!pBones)
    {
        CLog::Printf(&g_Log, "Error while adding animation no object with name \"%s\"\n", boneObjectName.c_str());
        return;
    }
    AddAnimation(name, pBones, start, end);
    m_Animations.back()->kind = AnimationEntry::KIND_SKELETAL;
}

// ---------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------

bool AnimationController::Start(const std::string& name, int32_t loopMode, bool recursive, bool holdFlag,
                                float timeOffset)
{
    AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                     name.c_str());
        return false;
    }
    m_pCurrent = pEntry;
    const float now = static_cast<float>(m_Timer.GetTime());
    // The recorded start lies the offset in the past: now 10 s with offset 2 s records 8 s.
    m_fStartTime = now - timeOffset;
    m_fDuration = GetEntryLength(pEntry);

    Object* pObject = pEntry->object;
    // Milliseconds per frame: with a period of 1/30 s, h is about 33.3, so frames 30..60 become
    // about 1000..2000 ms.
    const float h = pObject->GetFramePeriod() * 1000.0f;
    const int32_t offsetMs = LuaNumberToInt32(timeOffset * 1000.0f);
    const int32_t startMs = LuaNumberToInt32(static_cast<float>(pEntry->start) * h);
    const int32_t endMs = LuaNumberToInt32(static_cast<float>(pEntry->end) * h);
    if (pEntry->kind == AnimationEntry::KIND_MESH)
    {
        // The sentinels stand for the morph range, first to last key.
        GeomObject* pGeom = static_cast<GeomObject*>(pObject);
        const std::vector<float>& keys = pGeom->GetMeshAnimation().m_KeyTimes;
        // Key times are seconds turned into milliseconds; with no keys the range is 0..0.
        const int32_t first = keys.empty() ? 0 : LuaNumberToInt32(keys.front() * 1000.0f);
        const int32_t last = keys.empty() ? 0 : LuaNumberToInt32(keys.back() * 1000.0f);
        // The sentinels are compared against the raw frame numbers, not the converted ones;
        // recursive is not passed to the mesh animation.
        pGeom->StartMeshAnimation(ToMeshMs(pEntry->start == StartOfPack ? first : startMs),
                                  ToMeshMs(pEntry->end == EndOfPack ? last : endMs), ToMeshMs(offsetMs),
                                  pEntry->speed, loopMode, holdFlag);
        return true;
    }
    // Object and skeletal entries both start here, with the sentinels replaced by the object's own
    // start and end in milliseconds.
    pObject->StartAnimation(pEntry->start == StartOfPack ? pObject->GetAnimationStartMs() : startMs,
                            pEntry->end == EndOfPack ? pObject->GetAnimationEndMs() : endMs, pEntry->speed, loopMode,
                            recursive, holdFlag, offsetMs);
    return true;
}

bool AnimationController::StartBlended(float blendTime, const std::string& name, int32_t loopMode, float timeOffset,
                                       bool recursive, bool holdFlag)
{
    AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log,
                     "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                     name.c_str());
        return false;
    }
    m_pCurrent = pEntry;
    m_fStartTime = static_cast<float>(m_Timer.GetTime());
    m_fDuration = GetEntryLength(pEntry);
    if (pEntry->kind == AnimationEntry::KIND_MESH)
    {
        CLog::Printf(&g_Log,
                     "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                     "blending.\n");
        return false;
    }
    Object* pObject = pEntry->object;
    const float h = pObject->GetFramePeriod() * 1000.0f;
    // Frame range and offset go out in milliseconds as in Start, with the blend time passed
    // through unchanged.
    pObject->StartAnimationBlended(LuaNumberToInt32(static_cast<float>(pEntry->start) * h),
                                   LuaNumberToInt32(static_cast<float>(pEntry->end) * h), pEntry->speed, loopMode,
                                   recursive, holdFlag, LuaNumberToInt32(timeOffset * 1000.0f), blendTime);
    return true;
}

bool AnimationController::StartWithParams(AnimationStartParams& params)
{
    if (params.name.empty())
    {
        CLog::Printf(&g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // Any nonzero blend time starts blended, and exactly 0 uses Start; the two calls take their
    // arguments in different orders.
    const bool started = params.blendTime != 0.0f
                             ? StartBlended(params.blendTime, params.name, params.loopMode, params.timeOffset,
                                            params.recursive, params.holdFlag)
                             : Start(params.name, params.loopMode, params.recursive, params.holdFlag,
                                     params.timeOffset);
    if (!started)
        return false;
    // The time is stamped only when a start succeeded.
    params.startedAt = GetTime();
    return true;
}

void AnimationController::Stop(const std::string& name)
{
    AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                     name.c_str());
        return;
    }
    // Stopping sets speed 0 instead of resetting, so the animation holds its current pose; only
    // the object and its direct children are set.
    pEntry->object->GetAnimationTimer().SetSpeed(0.0f);
    for (int i = 0; i < pEntry->object->GetChildCount(); ++i)
        pEntry->object->GetChild(i)->SetAnimationSpeed(0.0f);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log,
                     "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                     name.c_str());
        return;
    }
    SetEntrySpeed(pEntry, speed);
}

void AnimationController::SetEntrySpeed(AnimationEntry* pEntry, float speed)
{
    if (!pEntry)
        return;
    // The speed is stored in every case, so it affects the next Start and GetEntryLength; it
    // reaches the object now only for the current, running entry.
    pEntry->speed = speed;
    if (pEntry != m_pCurrent || !IsStartedTest(pEntry, pEntry->kind == AnimationEntry::KIND_SKELETAL))
        return;
    if (pEntry->kind == AnimationEntry::KIND_MESH)
        static_cast<GeomObject*>(pEntry->object)->GetMeshAnimation().m_Timer.SetSpeed(speed);
    else
        pEntry->object->SetAnimationSpeed(speed);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

AnimationEntry* AnimationController::FindAnimation(const std::string& name) const
{
    // Linear search by name; the first match wins.
    for (const std::unique_ptr<AnimationEntry>& pEntry : m_Animations)
        if (pEntry->name == name)
            return pEntry.get();
    return nullptr;
}

float AnimationController::GetAnimationLength(const std::string& name) const
{
    const AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log, "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                     name.c_str());
        return 0.0f;
    }
    return GetEntryLength(pEntry);
}

float AnimationController::GetEntryLength(const AnimationEntry* pEntry) const
{
    // The difference in 64 bits: saturated frame numbers would overflow.
    const float frames = static_cast<float>(static_cast<int64_t>(pEntry->end) - pEntry->start);
    // 60 frames at a period of 1/30 s and speed 2 give 1 s; a negative range gives a negative
    // length.
    return frames * pEntry->object->GetFramePeriod() / pEntry->speed;
}

bool AnimationController::IsStartedTest(const AnimationEntry* pEntry, bool recursive) const
{
    // Until an animation has been started through this controller, every entry reports not
    // started, whatever its object is doing.
    if (!m_pCurrent)
        return false;
    if (pEntry->kind == AnimationEntry::KIND_MESH)
        return static_cast<const GeomObject*>(pEntry->object)->IsMeshAnimationStarted();
    return pEntry->object->IsAnimationStarted(recursive);
}

bool AnimationController::IsAnimationStarted(const std::string& name) const
{
    const AnimationEntry* pEntry = FindAnimation(name);
    if (!pEntry)
    {
        CLog::Printf(&g_Log,
                     "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                     "animation \"%s\".\n",
                     name.c_str());
        return false;
    }
    // Skeletal entries are checked recursively, so bones further down the hierarchy count as
    // playing.
    return IsStartedTest(pEntry, pEntry->kind == AnimationEntry::KIND_SKELETAL);
}

bool AnimationController::IsEntryStarted(const AnimationEntry* pEntry, bool recursive) const
{
    // The recursive request is honoured only for skeletal entries; other kinds are always tested
    // non-recursively.
    return pEntry && IsStartedTest(pEntry, pEntry->kind == AnimationEntry::KIND_SKELETAL && recursive);
}

bool AnimationController::IsAnyAnimationStarted() const
{
    if (!m_pCurrent)
        return false;
    for (const std::unique_ptr<AnimationEntry>& pEntry : m_Animations)
        if (IsStartedTest(pEntry.get(), pEntry->kind == AnimationEntry::KIND_SKELETAL))
            return true;
    return false;
}

float AnimationController::GetAnimationProgress(const std::string& name) const
{
    return GetEntryProgress(FindAnimation(name));
}

float AnimationController::GetEntryProgress(const AnimationEntry* pEntry) const
{
    if (!pEntry || !IsStartedTest(pEntry, pEntry->kind == AnimationEntry::KIND_SKELETAL))
        return 0.0f;
    float progress;
    if (pEntry->kind == AnimationEntry::KIND_MESH)
    {
        MeshAnimation& animation = static_cast<GeomObject*>(pEntry->object)->GetMeshAnimation();
        int index = 0;
        float t = 0.0f;
        // GetFrame fills t with the time reached within the mesh animation, and progress is t over
        // its duration.
        animation.GetFrame(index, nullptr, &t);
        progress = t / animation.m_fDuration;
    }
    else
    {
        Object* pObject = pEntry->object;
        const float start = pObject->GetAnimationStartTime();
        const float duration = pObject->GetAnimationDuration();
        float t = 0.0f;
        if (pObject->IsAnimationStarted(false))
            t = std::fmod(static_cast<float>(pObject->GetAnimationTimer().GetTime()), duration) + start;
        progress = (t - start) / duration;
    }
    // Not a number (a pass without length) counts as the beginning.
    if (!(progress >= 0.0f))
        return 0.0f;
    // Progress is capped at 1.
    return std::min(progress, 1.0f);
}

void AnimationController::SetSkeletalEnabled(bool enabled)
{
    // Every skeletal modifier is switched together; there is no per-mesh switch.
    for (const std::unique_ptr<SkeletalEntry>& pEntry : m_SkeletalEntries)
        pEntry->modifier->SetEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Lua entries
// ---------------------------------------------------------------------------

void AnimationController::LuaAddAnimation(lua_State* L, Object* pObject)
{
    const int entry = lua_gettop(L);
    float start = 0.0f, end = 0.0f;
    std::string name;
    // Arguments are popped from the top, so a script call (name, start, end) yields end first and
    // name last.
    if (!LuaPopNumber(L, end) || !LuaPopNumber(L, start) || !LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    AddAnimation(name, pObject, LuaNumberToInt32(start), LuaNumberToInt32(end));
    // The stack must have shrunk by the three arguments; on bad parameters the method returns
    // before this check.
    CheckStackSizeOld(L, "ERROR: Function AnimationController:AddAnimation stack size error. \n", entry - 3);
}

void AnimationController::LuaStart(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool hold = false, recursive = false;
    float loopMode = 0.0f;
    std::string name;
    // Script order is (name, loopMode, recursive, hold); the time offset is always 0 from Lua.
    if (!LuaPopBoolean(L, hold) || !LuaPopBoolean(L, recursive) || !LuaPopNumber(L, loopMode) ||
        !LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    Start(name, LuaNumberToInt32(loopMode), recursive, hold, 0.0f);
    CheckStackSizeOld(L, "ERROR: Function AnimationController:Start stack size error. \n", entry - 4);
}

void AnimationController::LuaStop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool flag = false;
    std::string name;
    // Script order is (name, flag); the animation is stopped by name.
    if (!LuaPopBoolean(L, flag) || !LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return;
    }
    Stop(name);
    CheckStackSizeOld(L, "ERROR: Function AnimationController:Stop stack size error. \n", entry - 2);
}

int AnimationController::LuaGetAnimationLength(lua_State* L)
{
    std::string name;
    if (!LuaPopString(L, -1, name))
    {
        CLog::Printf(&g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        // A number is pushed even on bad arguments, so the script always gets exactly one result.
        lua_pushnumber(L, 0.0);
        return 1;
    }
    lua_pushnumber(L, GetAnimationLength(name));
    return 1;
}
