// The node of the scene graph. Geometry objects, cameras and lights derive
// from it; a plain Object is a group node. A node has a name, a parent and
// children (not owned), a local transform relative to its parent and a world
// transform, a keyframed transform animation, per-frame modifiers (not
// owned), billboard behaviour chosen by name, and free-form JSON properties.
//
// Each frame the scene calls Update on its root; a node never recomputes its
// own world matrix in its own Update: its parent does, through
// UpdateTransform, before it updates the node's children.
//
// Matrices are Direct3D's row-vector 4x4 floats (translation in the fourth
// row). Nodes are allocated 16-byte aligned. Window thread only.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Engine/ObjectModifier.h"
#include "Utils/Timer.h"

namespace ScenePack
{
class ObjectProperties;
}

enum ObjectType
{
    OBJECT_TYPE_GEOMETRY = 0,
    OBJECT_TYPE_LIGHT = 1,
    OBJECT_TYPE_CAMERA = 2,
    OBJECT_TYPE_OBJECT = 3,
};

// 16-byte alignment also places the elements of an array on 16 bytes.
class alignas(16) Object
{
public:
    typedef std::function<void()> KeyframeCallback;
    typedef std::function<void(int value, Object* pObject, float time)> TimeEventCallback;

    // Pack objects carry at most this many matrix frames; more are read all
    // the same, with a warning.
    static const int MaxPackFrames = 65535;
    // Grid slots of a key timeline beyond this are refused (no animation).
    static const int MaxFrameSlots = 1 << 22;
    // The frame update, destruction helpers, visibility, bounds and clones
    // walk the tree by recursion, one call per level: a pack's objects lie at
    // most this deep below the scene's root (the scene hangs deeper ones
    // under the root when it loads them).
    static constexpr int MaxTreeDepth = 128;

    // Every node type is allocated 16-byte aligned and freed to match.
    static void* operator new(size_t size) { return ::operator new(size, std::align_val_t(16)); }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t(16)); }
    static void* operator new[](size_t size) { return ::operator new[](size, std::align_val_t(16)); }
    static void operator delete[](void* p) { ::operator delete[](p, std::align_val_t(16)); }

    // Identity transforms, no keys, null properties; frame period 0.
    explicit Object(const std::string& name);
    // A pack object: name, parent name, billboard flags from the name, the
    // first matrix frame as local matrix, the keys and the JSON metadata.
    // Bad data gives one log line naming the object and no animation (or
    // null properties).
    explicit Object(const ScenePack::ObjectProperties& properties);
    // A copy under a new name: keys shared, no children, no modifiers (the
    // queued ones kept), attached to the source's parent when it has one.
    Object(const Object& source, const std::string& name);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // --- Virtual operations, in table order ---------------------------------
    virtual ObjectType GetType() const { return OBJECT_TYPE_OBJECT; }
    virtual bool HasGeometry() const { return false; }
    // Geometry objects answer from the material of their first mesh.
    virtual bool HasMaterial() const { return false; }
    // Evaluates the animation, then world := local x parent world, then the
    // billboard turn. Static objects are left alone.
    virtual void UpdateTransform(const D3DXMATRIX& parentWorld);
    // Geometry objects step their mesh animation here.
    virtual void UpdateAnimation() {}
    // Detaches the node from its parent and its children from it.
    virtual ~Object();
    virtual bool IsVisible() const { return true; }
    virtual const D3DXVECTOR3* GetWorldPosition() const
    {
        return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
    }
    virtual const D3DXVECTOR3* GetLocalPosition() const
    {
        return reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
    }
    // Clears the static flag here and in every descendant.
    virtual void Unfreeze();
    virtual bool SetDrawDebug(bool drawDebug)
    {
        m_bDrawDebug = drawDebug;
        return true;
    }
    virtual bool GetDrawDebug() const { return m_bDrawDebug; }

    // --- Hierarchy -----------------------------------------------------------
    // Takes the child from its old parent; its parent name becomes this name.
    void AddChild(Object* pChild);
    // Removes the first occurrence; nothing when absent.
    void RemoveChild(Object* pChild);
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    // Null outside the list.
    Object* GetChild(int index) const;
    bool HasChildren() const { return m_bHasChildren; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }

    // --- Transforms ----------------------------------------------------------
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    // For modifiers that change this frame's world after the parent set it;
    // the next transform update rebuilds it from the local matrix.
    void SetWorldMatrix(const D3DXMATRIX& world) { m_WorldMatrix = world; }
    // Sets the local matrix; a static object is unfrozen (with its subtree).
    void SetMatrix(const D3DXMATRIX& local);
    // Sets the local translation and clears this object's static flag only.
    void SetPosition(const D3DXVECTOR3& position);
    void SetStatic(bool bStatic) { m_bStatic = bStatic; }
    bool IsStatic() const { return m_bStatic; }

    // --- Billboards ----------------------------------------------------------
    // Kind 1 turns about the local Z axis toward the camera, kind 0 faces it;
    // the camera-up variant (names beginning "bb3") is checked before the kind.
    void SetBillboard(bool billboard) { m_bBillboard = billboard; }
    bool IsBillboard() const { return m_bBillboard; }
    void SetBillboardKind(uint8_t kind) { m_nBillboardKind = kind; }
    uint8_t GetBillboardKind() const { return m_nBillboardKind; }
    void SetCameraUpBillboard(bool cameraUp) { m_bCameraUpBillboard = cameraUp; }
    bool IsCameraUpBillboard() const { return m_bCameraUpBillboard; }
    float GetFramePeriod() const { return m_fFramePeriod; }

    // --- Frame ---------------------------------------------------------------
    // Debug visuals, the modifiers as the list stood when the call began, the
    // queued modifiers moved into the list, then per child: UpdateAnimation,
    // UpdateTransform with this world, Update.
    void Update();

    // --- Modifiers (not owned) -----------------------------------------------
    void AddModifier(ObjectModifier* pModifier) { m_Modifiers.push_back(pModifier); }
    // Joins the list after the next application of the list.
    void QueueModifier(ObjectModifier* pModifier) { m_QueuedModifiers.push_back(pModifier); }
    // Removes the first occurrence from the list.
    void RemoveModifier(ObjectModifier* pModifier);
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    // Null for a negative or too large index.
    ObjectModifier* GetModifier(int index) const;
    int GetQueuedModifierCount() const { return static_cast<int>(m_QueuedModifiers.size()); }

    // --- Animation -----------------------------------------------------------
    // Plays the keys from start to end (milliseconds; end below start plays
    // to the last key and wraps) at the speed, loopCount passes (-1: for
    // ever), then stops on the end pose or, with rewindAtEnd, the start pose.
    // The timer starts at offset milliseconds. Needs two keys; recursive
    // starts reach the children that start with their parent either way.
    void StartAnimation(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool recursive,
                        bool rewindAtEnd, int32_t offsetMs);
    // The same, gliding from the current pose for blendTime seconds first.
    void StartAnimationBlended(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool recursive,
                               bool rewindAtEnd, int32_t offsetMs, float blendTime);
    void StopAnimation(bool recursive, bool resetToFirstKey);
    bool IsAnimationStarted(bool recursive) const;
    // Milliseconds into the key timeline while started, else 0.
    float GetAnimationTime();
    // Sets the speed here and in every descendant.
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return static_cast<float>(m_AnimationTimer.GetSpeed()); }
    // What the last start stored: where the pass begins on the key timeline
    // and how long it lasts (seconds).
    float GetAnimationStartTime() const { return m_fStartTime; }
    float GetAnimationDuration() const { return m_fDuration; }
    void SetStartAnimationFromParent(bool startWithParent, bool recursive);
    bool GetStartAnimationFromParent() const { return m_bStartWithParent; }
    CTimer& GetAnimationTimer() { return m_AnimationTimer; }

    // Keys are shared with the object's copies until MakeKeysUnique.
    void AddKeyframe(float timeMs, const D3DXMATRIX& matrix);
    void SetKeysReversed(bool reversed);
    bool GetKeysReversed() const { return m_bKeysReversed; }
    void MakeKeysUnique();
    // The first key's time in seconds and its matrix; 0 and identity without keys.
    float GetFirstKey(D3DXMATRIX* pMatrix) const;
    int GetKeyCount() const { return static_cast<int>(m_pKeyTimes->size()); }
    const D3DXMATRIX& GetKeyMatrix(int index) const { return (*m_pKeyMatrices)[index]; }
    float GetKeyTime(int index) const { return (*m_pKeyTimes)[index]; }
    bool SharesKeysWith(const Object& other) const { return m_pKeyTimes == other.m_pKeyTimes; }
    // Milliseconds per grid slot, and the key of every slot.
    float GetFrameDuration() const { return m_fFrameDuration; }
    const std::vector<int32_t>& GetFrameTable() const { return m_FrameTable; }
    int32_t GetAnimationStartMs() const { return m_nAnimationStart; }
    int32_t GetAnimationEndMs() const { return m_nAnimationEnd; }

    // Called while the evaluated key interval starts at the key.
    void AddKeyframeCallback(int32_t key, const KeyframeCallback& callback);
    // Called with the value, the object and the timeline time whenever the
    // animation passes the time (seconds on the key timeline).
    void AddTimeEvent(float time, const TimeEventCallback& callback, int32_t value);
    void ClearTimeEvents() { m_TimeEvents.clear(); }

    // --- Properties ----------------------------------------------------------
    // The pack's JSON metadata; null when there was none or it did not parse.
    const nlohmann::json& GetProperties() const;

    // --- Debugging -----------------------------------------------------------
    // Logs the subtree, one name a line, indented by a tab per level.
    void Dump(int level = 0) const;

protected:
    struct TTimeEvent
    {
        float time;
        TimeEventCallback callback;
        int32_t value;
    };

    // The first step of UpdateTransform: may rewrite the local matrix.
    void EvaluateAnimation();
    void TurnToCamera();
    void DrawDebugVisuals();
    void BuildKeys(const ScenePack::ObjectProperties& properties);
    // Starts this object's own animation; false when it cannot play.
    bool StartOwnAnimation(int32_t startMs, int32_t endMs, float speed, int32_t loopCount, bool rewindAtEnd,
                           int32_t offsetMs);

    D3DXMATRIX m_LocalMatrix;
    D3DXMATRIX m_WorldMatrix;
    D3DXMATRIX m_BlendFromMatrix;
    bool m_bAnimationStarted = false;
    int32_t m_nLoopCount = 0;
    float m_fDuration = 0.0f;
    float m_fStartTime = 0.0f;
    bool m_bRewindAtEnd = false;
    float m_fLastTimerValue = 0.0f;
    CLocalTimer m_AnimationTimer;
    bool m_bStartWithParent = true;
    bool m_bBlending = false;
    float m_fBlendDuration = 0.0f;
    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_QueuedModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    int32_t m_nAnimationStart = 0;
    int32_t m_nAnimationEnd = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pKeyMatrices;
    std::shared_ptr<std::vector<float>> m_pKeyTimes;
    float m_fFrameDuration = 0.0f;
    std::vector<int32_t> m_FrameTable;
    std::vector<std::pair<int32_t, KeyframeCallback>> m_KeyframeCallbacks;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    uint8_t m_nBillboardKind = 1;
    bool m_bCameraUpBillboard = false;
    float m_fFramePeriod = 0.0f;
    float m_fPreviousEventTime = 0.0f;
    std::vector<TTimeEvent> m_TimeEvents;
    bool m_bKeysReversed = false;
    bool m_bDrawDebug = false;
    std::unique_ptr<nlohmann::json> m_pProperties;
};

// Appends the object, then the children of every entry of the list in turn
// from the list's start: the hierarchy flattened breadth first. Returns the
// list's final size.
int CollectObjectTree(Object* pObject, std::vector<Object*>& objects);
