// Names animations of scene objects and starts, stops and queries them by
// name. Three kinds: the keyframed transform animation of an object, the
// morph-frame animation of a geometry object, and a skeletal animation: the
// transform animation of a bone hierarchy whose skin a
// SkeletalAnimationModifierSSE on the skinned object follows.
//
// Times in the entries are frame numbers of the object's frame period; two
// sentinels stand for the object's own range from the scene pack: start
// StartOfPack and end EndOfPack. The controller plays nothing itself: it
// turns an entry into calls of the scene model and remembers the entry it
// started last. Names are not unique; every lookup takes the first entry.
//
// The controller must go before the scene: its destructor takes its
// modifiers off the skinned objects.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"

struct lua_State;
class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

struct AnimationEntry
{
    enum Kind
    {
        KIND_OBJECT = 1,
        KIND_MESH = 2,
        KIND_SKELETAL = 3,
    };

    std::string name;
    Object* object = nullptr;  // not owned
    int32_t start = 0;
    int32_t end = 0;
    float speed = 1.0f;
    int32_t kind = KIND_OBJECT;
};

struct SkeletalEntry
{
    std::string meshName;
    GeomObject* mesh = nullptr;  // not owned
    boost::shared_ptr<SkeletalAnimationModifierSSE> modifier;
};

// A start as a unit asks for it.
struct AnimationStartParams
{
    AnimationStartParams() = default;
    // A start of a script's: no offset.
    AnimationStartParams(const std::string& startName, int32_t startLoopMode, bool startRecursive, bool startHold,
                         float startBlendTime)
        : name(startName),
          loopMode(startLoopMode),
          blendTime(startBlendTime),
          recursive(startRecursive),
          holdFlag(startHold)
    {
    }
    // A start of an animation set: once, recursive, at an offset.
    AnimationStartParams(const std::string& startName, float startOffset)
        : name(startName), loopMode(1), timeOffset(startOffset)
    {
    }

    std::string name;
    int32_t loopMode = -1;
    float blendTime = 0.0f;
    float timeOffset = 0.0f;  // seconds
    bool recursive = true;
    bool holdFlag = false;    // rewind at the end
    float startedAt = 0.0f;   // the controller's time of a successful start
};

class AnimationController
{
public:
    static const int32_t StartOfPack = -10000000;
    static const int32_t EndOfPack = -10000001;

    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // --- Adding (appended; a null object is refused with a log line) -----------
    void AddAnimation(const std::string& name, Object* pObject, int32_t start, int32_t end);
    // The object must be a geometry object.
    void AddMeshAnimation(const std::string& name, Object* pObject, int32_t start, int32_t end);
    // Attaches one skinning modifier to the mesh object (once per mesh name,
    // and only when some mesh of it is not skinned by the device), then adds
    // a skeletal entry for the bone object, the root of the bone hierarchy.
    void AddSkeletalAnimation(const std::string& name, int32_t start, int32_t end, Scene* pScene,
                              const std::string& boneObjectName, const std::string& meshName);

    // --- Playing -----------------------------------------------------------------
    // Loop mode, recursive and hold go to the scene model as they are (hold
    // is its rewind-at-end flag); the offset is in seconds.
    bool Start(const std::string& name, int32_t loopMode, bool recursive, bool holdFlag, float timeOffset);
    // Transform and skeletal entries only; a mesh entry becomes current all
    // the same and is refused.
    bool StartBlended(float blendTime, const std::string& name, int32_t loopMode, float timeOffset, bool recursive,
                      bool holdFlag);
    bool StartWithParams(AnimationStartParams& params);
    // Freezes the entry's object and its children where they are.
    void Stop(const std::string& name);
    void SetAnimationSpeed(const std::string& name, float speed);
    void SetEntrySpeed(AnimationEntry* pEntry, float speed);

    // --- Queries -------------------------------------------------------------------
    AnimationEntry* FindAnimation(const std::string& name) const;
    // (end - start) x frame period / speed, in seconds.
    float GetAnimationLength(const std::string& name) const;
    float GetEntryLength(const AnimationEntry* pEntry) const;
    // False until this controller started something.
    bool IsAnimationStarted(const std::string& name) const;
    bool IsEntryStarted(const AnimationEntry* pEntry, bool recursive) const;
    bool IsAnyAnimationStarted() const;
    // The fraction of the current pass, 0 to 1.
    float GetAnimationProgress(const std::string& name) const;
    float GetEntryProgress(const AnimationEntry* pEntry) const;
    float GetTime() { return static_cast<float>(m_Timer.GetTime()); }
    void SetSkeletalEnabled(bool enabled);

    AnimationEntry* GetCurrent() const { return m_pCurrent; }
    float GetStartTime() const { return m_fStartTime; }
    float GetDuration() const { return m_fDuration; }
    int GetAnimationCount() const { return static_cast<int>(m_Animations.size()); }
    const std::vector<std::unique_ptr<SkeletalEntry>>& GetSkeletalEntries() const { return m_SkeletalEntries; }

    // --- Lua entries: arguments from the top of the stack, the last first ---------
    // (name, start, end): a transform animation of the object.
    void LuaAddAnimation(lua_State* L, Object* pObject);
    // (name, loop mode, recursive, hold): Start without offset.
    void LuaStart(lua_State* L);
    // (name, flag): the flag is taken and not used.
    void LuaStop(lua_State* L);
    // (name) -> length; returns the number of results (1).
    int LuaGetAnimationLength(lua_State* L);

private:
    bool IsStartedTest(const AnimationEntry* pEntry, bool recursive) const;

    AnimationEntry* m_pCurrent = nullptr;
    std::vector<std::unique_ptr<AnimationEntry>> m_Animations;
    std::vector<std::unique_ptr<SkeletalEntry>> m_SkeletalEntries;
    CLocalTimer m_Timer;
    float m_fStartTime = 0.0f;
    float m_fDuration = 0.0f;
};
