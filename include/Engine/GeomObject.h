// A scene node that carries meshes: every drawn thing of a scene is one. To
// the node it adds its meshes, a morph-frame animation (the mesh animation),
// render-state overrides of its own, the lights that must not light it, flags
// for the octree and the occluders, debug visuals, and one render-queue part
// per mesh through which the queue draws it in sorted order.
//
// Window thread only; allocated 16-byte aligned like every node.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/ObjectInformation.h"
#include "Engine/RenderQueue.h"
#include "Utils/Timer.h"

namespace ScenePack
{
class GeomObject;
}
class GeomObject;
class Light;
class Scene;

// The clock of a morph-frame animation: a played range on the key-time axis,
// a loop count and a timer of its own.
class MeshAnimation
{
public:
    MeshAnimation() : m_Timer(1.0f, 0.0f, GetGlobalTimer()) {}

    // Samples the clock: the morph frame before the animation time and the
    // weight of the one after it. Index 0 and blend 0 when the time lies
    // outside the keys; when not started, index 0 and the rest untouched.
    // A finite loop count ends the animation at its first sample past the
    // last loop. Either pointer may be null.
    void GetFrame(int& index, float* pBlend, float* pTime);

    bool IsStarted() const { return m_bStarted; }
    void Stop() { m_bStarted = false; }

    float m_fDuration = 0.0f;
    float m_fStart = 0.0f;
    int m_nLoopCount = 0;
    bool m_bStarted = false;
    bool m_bRewindWhenDone = false;
    CLocalTimer m_Timer;
    std::vector<float> m_KeyTimes;
};

// One key frame of the morph animation: its time (seconds) and a software
// copy of every mesh of the object, in mesh order.
struct MorphFrame
{
    float time = 0.0f;
    std::vector<boost::intrusive_ptr<SoftwareMesh>> meshes;
};

typedef std::function<void(int userValue, GeomObject* pObject, float time)> MeshAnimationCallback;

struct MeshAnimationEvent
{
    float time;
    MeshAnimationCallback callback;
    int userValue;
};

// The render-queue part that draws one mesh of a geometry object. Opaque
// parts sort by the vertex buffer that holds their mesh, blended ones after
// all of them, far to near.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    static constexpr int32_t OpaqueGroup = 100000;
    static constexpr int32_t BlendedGroup = 200000;

    GeomObjectPart(GeomObject* pOwner, int meshIndex);

    void Render() override;
    void UpdateSortKey() override;

    void SetSortGroup(int32_t group)
    {
        m_nSortKey = group;
        m_bGroupAssigned = true;
    }
    bool IsBlended() const { return m_bBlended; }
    void SetBlended(bool blended) { m_bBlended = blended; }
    Mesh* GetMesh() const;
    GeomObject* GetOwner() const { return m_pOwner; }
    int GetMeshIndex() const { return m_nMeshIndex; }

    // The group number of a vertex buffer: the order in which buffers were
    // first met, process-wide, never forgotten.
    static int32_t GetVertexBufferGroup(IDirect3DVertexBuffer9* pBuffer);

private:
    GeomObject* m_pOwner;
    int m_nMeshIndex;
    bool m_bGroupAssigned = false;
    bool m_bBlended;
};

enum GeomObjectDebugFlags : uint32_t
{
    DebugAxes = 0x01,
    DebugBox = 0x02,
    DebugLabel = 0x08,
    DebugLabelPinned = 0x10,
    DebugMesh = 0x20,
};

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    typedef boost::intrusive_ptr<Mesh> MeshPtr;

    // From a pack: one frame gives the meshes (reordered for the vertex
    // cache), several give the meshes of frame 0 and a morph frame each. A
    // mesh whose data is refused is left out (one log line); morph frames
    // that do not match frame 0 mesh for mesh and vertex for vertex leave the
    // object without morph data (one log line).
    GeomObject(const ScenePack::GeomObject& data, Scene* pScene);
    // Empty: the scene's root is one.
    explicit GeomObject(const std::string& name);
    // A copy under a new name among the children of the source's parent,
    // without children, modifiers or parts; its meshes are copies sharing
    // the source's data, or clones with vertex buffers of their own.
    GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshes);
    ~GeomObject() override;
    GeomObject(const GeomObject&) = delete;
    GeomObject& operator=(const GeomObject&) = delete;

    // --- Object ----------------------------------------------------------------
    ObjectType GetType() const override { return OBJECT_TYPE_GEOMETRY; }
    bool HasGeometry() const override { return true; }
    // Blended: the first mesh's material has an alpha map.
    bool HasMaterial() const override;
    // Events, then the blend of the two morph frames around the animation
    // time into the meshes. Nothing while static or stopped.
    void UpdateAnimation() override;
    bool IsVisible() const override { return m_bVisible; }

    // --- Render queue ------------------------------------------------------------
    int GetPartCount() override { return static_cast<int>(m_Meshes.size()); }
    // Made on first request, in ascending order.
    RenderQueueObjectPart* GetPart(int index) override;

    // --- Drawing -----------------------------------------------------------------
    // Draws one mesh with the object's states and light exclusions, once per
    // pass of its material. An invisible, empty or octree-hidden object draws
    // only its debug visuals.
    void RenderMesh(IDirect3DDevice9* pDevice, int meshIndex);
    void ApplyRenderStates();
    // Switches off the excluded lights and those whose range misses the box,
    // and collects them for switching on again.
    void ExcludeLights(std::set<Light*>& switchedOff);
    void DrawDebug(int meshIndex);
    static void SetDebugAxisLength(float length) { s_fDebugAxisLength = length; }
    static float GetDebugAxisLength() { return s_fDebugAxisLength; }

    // --- Visibility, bounds, rays ----------------------------------------------
    // With recursive, geometry children and their geometry subtrees too;
    // other children are skipped with their subtrees.
    void SetVisible(bool visible, bool recursive);
    // World box of the meshes (and of geometry children with recursive);
    // (FLT_MAX...) and (-FLT_MAX...) when there is nothing.
    void GetBoundsMin(float (&out)[3], bool recursive) const { GetBounds(out, recursive, false, false); }
    void GetBoundsMax(float (&out)[3], bool recursive) const { GetBounds(out, recursive, true, false); }
    void GetLocalBoundsMin(float (&out)[3]) const { GetBounds(out, false, false, true); }
    void GetLocalBoundsMax(float (&out)[3]) const { GetBounds(out, false, true, true); }
    // The hit nearest to origin over the meshes; hit untouched without one.
    bool IntersectRay(float (&hit)[3], const float (&origin)[3], const float (&direction)[3]) const;

    // --- Meshes --------------------------------------------------------------------
    int GetMeshCount() const { return static_cast<int>(m_Meshes.size()); }
    Mesh* GetMesh(int i) const { return m_Meshes[i].get(); }
    void RemoveMesh(Mesh* pMesh);
    void ReplaceMaterial(Material* pNewMaterial, Material* pOldMaterial);
    // A copy under name + suffix with materials named + suffix (reused when
    // the scene has them); with attach it hangs under parent (else under this
    // object's parent) and is registered; with recursive the geometry
    // children are cloned under it first.
    GeomObject* Clone(const std::string& suffix, Scene* pScene, Object* pParent, bool cloneMeshes, bool attach,
                      bool recursive);

    // --- Mesh animation -------------------------------------------------------------
    // Plays [startMs, endMs] of the key times; needs two keys and startMs <
    // endMs. Unfreezes the object and makes the vertex buffers dynamic.
    void StartMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t offsetMs, float speed, int loopCount,
                            bool rewindWhenDone);
    void StopMeshAnimation() { m_MeshAnimation.Stop(); }
    bool IsMeshAnimationStarted() const { return m_MeshAnimation.IsStarted(); }
    // Events of an empty callback are skipped.
    void AddMeshAnimationEvent(float time, const MeshAnimationCallback& callback, int userValue);
    MeshAnimation& GetMeshAnimation() { return m_MeshAnimation; }
    const std::vector<MorphFrame>& GetMorphFrames() const { return m_MorphFrames; }

    // --- Lights ----------------------------------------------------------------------
    void AddExcludedLight(Light* pLight);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    void SetLightRangeCulling(bool culling) { m_bLightRangeCulling = culling; }

    // --- Overrides ------------------------------------------------------------------
    void SetAmbient(DWORD ambient)
    {
        m_dwAmbient = ambient;
        m_bAmbientSet = true;
    }
    void ClearAmbient() { m_bAmbientSet = false; }
    bool IsAmbientSet() const { return m_bAmbientSet; }
    DWORD GetAmbient() const { return m_dwAmbient; }
    void SetZWrite(DWORD zWrite) { m_dwZWrite = zWrite; }
    void SetDepthBias(float bias)
    {
        m_fDepthBias = bias;
        m_bDepthBiasSet = true;
    }
    void SetFogColor(DWORD color)
    {
        m_dwFogColor = color;
        m_bFogColorSet = true;
    }
    void SetFogEnable(bool enable)
    {
        m_bFogEnable = enable;
        m_bFogEnableSet = true;
    }
    void SetFogDensity(float density)
    {
        m_fFogDensity = density;
        m_bFogDensitySet = true;
    }
    // Additive blending: source alpha, destination one.
    void SetAdditiveBlend()
    {
        m_dwSrcBlend = D3DBLEND_SRCALPHA;
        m_bSrcBlendSet = true;
        m_dwDestBlend = D3DBLEND_ONE;
        m_bDestBlendSet = true;
    }
    void SetAlphaTestOff()
    {
        m_dwAlphaTest = FALSE;
        m_bAlphaTestSet = true;
    }
    void SetAlphaBlendOn()
    {
        m_bAlphaBlend = true;
        m_bAlphaBlendSet = true;
    }
    void SetRenderStateOverride(D3DRENDERSTATETYPE state, DWORD value) { m_RenderStateOverrides[state] = value; }
    void RemoveRenderStateOverride(D3DRENDERSTATETYPE state) { m_RenderStateOverrides.erase(state); }

    // --- Flags -----------------------------------------------------------------------
    void AddDebugFlags(uint32_t mask) { m_dwDebugFlags |= mask; }
    void ClearDebugFlags(uint32_t mask) { m_dwDebugFlags &= ~mask; }
    uint32_t GetDebugFlags() const { return m_dwDebugFlags; }
    bool IsOccludable() const { return m_bOccludable; }
    void SetOccludable(bool occludable) { m_bOccludable = occludable; }
    void SetOctreeCulling(bool culling) { m_bOctreeCulling = culling; }
    bool GetOctreeCulling() const { return m_bOctreeCulling; }
    void SetOctreeHidden(bool hidden) { m_bOctreeHidden = hidden; }
    bool IsOctreeHidden() const { return m_bOctreeHidden; }
    void SetOctreeNode(void* pNode) { m_pOctreeNode = pNode; }
    void* GetOctreeNode() const { return m_pOctreeNode; }

private:
    void ComputeLocalBox();
    // Over the meshes under the world matrix (or the identity for local),
    // and over the geometry children with recursive.
    void GetBounds(float (&out)[3], bool recursive, bool maximum, bool local) const;
    void LoadMorphFrames(const ScenePack::GeomObject& data);

    static float s_fDebugAxisLength;

    std::vector<MeshPtr> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_bHasExcludedLights = false;
    MeshAnimation m_MeshAnimation;
    std::vector<MorphFrame> m_MorphFrames;
    bool m_bVisible = true;
    DWORD m_dwAmbient = 0;
    bool m_bAmbientSet = false;
    DWORD m_dwZWrite = 1;
    float m_fDepthBias = 0.0f;
    bool m_bDepthBiasSet = false;
    DWORD m_dwSrcBlend = 0;
    bool m_bSrcBlendSet = false;
    DWORD m_dwDestBlend = 0;
    bool m_bDestBlendSet = false;
    DWORD m_dwFogColor = 0;
    bool m_bFogColorSet = false;
    DWORD m_dwAlphaTest = 0;
    bool m_bAlphaTestSet = false;
    bool m_bAlphaBlendSet = false;
    bool m_bAlphaBlend = false;
    bool m_bFogEnableSet = false;
    bool m_bFogEnable = true;
    float m_fLastEventTime = 0.0f;
    std::vector<MeshAnimationEvent> m_Events;
    uint32_t m_dwDebugFlags = 0;
    bool m_bOccludable = true;
    void* m_pOctreeNode = nullptr;
    bool m_bOctreeCulling = true;
    bool m_bOctreeHidden = false;
    D3DXVECTOR3 m_LocalMin;
    D3DXVECTOR3 m_LocalMax;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightRangeCulling = true;
    bool m_bFogDensitySet = false;
    float m_fFogDensity = 0.0f;
    std::map<D3DRENDERSTATETYPE, DWORD> m_RenderStateOverrides;
};
