// Geometry objects: construction from packs, copies and clones, visibility,
// bounds and rays.
#include "Engine/GeomObject.h"

#include <cfloat>

#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Scene/ScenePackData.h"
#include "Utils/Log.h"

// Builds meshes from the first mesh frame only; further frames feed morph animation. The local box
// is computed last, from the meshes that were accepted.
GeomObject::GeomObject(const ScenePack::GeomObject& data, Scene* pScene) : Object(data.object())
{
    const int frameCount = data.meshframe_size();
    if (frameCount > 0)
    {
        // The optimise request stands exactly when there is one frame: morph
        // frames are blended into the vertices in their stored order.
        const bool optimise = frameCount == 1;
        const ScenePack::MeshFrame& first = data.meshframe(0);
        m_Meshes.reserve(first.mesh_size());
        for (int i = 0; i < first.mesh_size(); ++i)
        {
            // A refused mesh is left out; the rest are numbered by position.
            MeshPtr pMesh = Mesh::FromScenePack(first.mesh(i), pScene, this,
                                                static_cast<uint32_t>(m_Meshes.size()), optimise);
            // Since m_Meshes.size() gives the number, a refused mesh shifts later ones down: if
            // mesh 1 of 3 is refused, mesh 2 becomes 1. A refusal also makes LoadMorphFrames
            // reject every frame, because it compares against first.mesh_size().
            if (pMesh)
                m_Meshes.push_back(pMesh);
        }
        // Morph frames load only after all meshes exist, because they are checked against them.
        if (frameCount >= 2)
            LoadMorphFrames(data);
    }
    ComputeLocalBox();
}

GeomObject::GeomObject(const std::string& name) : Object(name)
{
    ComputeLocalBox();
}

// Copies the source's settings; m_Parts is not listed, so the copy's render parts start empty and
// GetPart makes them on demand.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshes)
    : Object(source, name),
      CObjectInformation(source),
      RenderQueueObject(),
      m_ExcludedLights(source.m_ExcludedLights),
      m_bHasExcludedLights(source.m_bHasExcludedLights),
      m_MeshAnimation(source.m_MeshAnimation),
      m_MorphFrames(source.m_MorphFrames),
      m_bVisible(source.m_bVisible),
      m_dwAmbient(source.m_dwAmbient),
      m_bAmbientSet(source.m_bAmbientSet),
      m_dwZWrite(source.m_dwZWrite),
      m_fDepthBias(source.m_fDepthBias),
      m_bDepthBiasSet(source.m_bDepthBiasSet),
      m_dwSrcBlend(source.m_dwSrcBlend),
      m_bSrcBlendSet(source.m_bSrcBlendSet),
      m_dwDestBlend(source.m_dwDestBlend),
      m_bDestBlendSet(source.m_bDestBlendSet),
      m_dwFogColor(source.m_dwFogColor),
      m_bFogColorSet(source.m_bFogColorSet),
      m_dwAlphaTest(source.m_dwAlphaTest),
      m_bAlphaTestSet(source.m_bAlphaTestSet),
      m_bAlphaBlendSet(source.m_bAlphaBlendSet),
      m_bAlphaBlend(source.m_bAlphaBlend),
      m_bFogEnableSet(source.m_bFogEnableSet),
      m_bFogEnable(source.m_bFogEnable),
      m_fLastEventTime(source.m_fLastEventTime),
      m_Events(source.m_Events),
      m_dwDebugFlags(source.m_dwDebugFlags),
      m_bOccludable(source.m_bOccludable),
      m_pOctreeNode(source.m_pOctreeNode),
      m_bOctreeCulling(source.m_bOctreeCulling),
      m_bOctreeHidden(source.m_bOctreeHidden),
      m_LocalMin(source.m_LocalMin),
      m_LocalMax(source.m_LocalMax),
      m_bLightRangeCulling(source.m_bLightRangeCulling),
      m_bFogDensitySet(source.m_bFogDensitySet),
      m_fFogDensity(source.m_fFogDensity),
      m_RenderStateOverrides(source.m_RenderStateOverrides)
{
    // Parts belong to one object each: the copy makes its own on request.
    m_Meshes.reserve(source.m_Meshes.size());
    for (const MeshPtr& pSource : source.m_Meshes)
    {
        // cloneMeshes picks Mesh::Clone, otherwise the Mesh copy constructor; SetOwner then binds
        // the new mesh to this copy at its index.
        MeshPtr pMesh(cloneMeshes ? pSource->Clone() : new Mesh(*pSource));
        pMesh->SetOwner(this, static_cast<uint32_t>(m_Meshes.size()));
        m_Meshes.push_back(pMesh);
    }
}

GeomObject::~GeomObject() = default;

// Reads each frame's meshes as SoftwareMesh and keeps them only if every frame matches. Otherwise
// it logs, leaving m_MorphFrames and the key times as they were.
void GeomObject::LoadMorphFrames(const ScenePack::GeomObject& data)
{
    const int frameCount = data.meshframe_size();
    const ScenePack::MeshFrame& first = data.meshframe(0);
    std::vector<MorphFrame> frames(frameCount);
    std::vector<float> keyTimes;
    keyTimes.reserve(frameCount);
    // Blending walks the meshes of the object and the vertices of each: every
    // frame must hold exactly those, and frame 0 must have lost none.
    bool matches = first.mesh_size() == static_cast<int>(m_Meshes.size());
    for (int b = 0; b < frameCount && matches; ++b)
    {
        const ScenePack::MeshFrame& frame = data.meshframe(b);
        // Stored times are scaled by 0.001: a stored 1500 becomes 1.5.
        const float t = static_cast<float>(frame.time()) * 0.001f;
        keyTimes.push_back(t);
        frames[b].time = t;
        if (frame.mesh_size() != first.mesh_size())
        {
            matches = false;
            break;
        }
        for (int i = 0; i < frame.mesh_size(); ++i)
        {
            boost::intrusive_ptr<SoftwareMesh> pSoftware(
                new SoftwareMesh(frame.mesh(i), GetName().c_str(), static_cast<uint32_t>(i)));
            // A single count difference rejects the whole animation, not just this frame.
            if (pSoftware->GetVertexCount() != m_Meshes[i]->GetFullVertexCount())
            {
                matches = false;
                break;
            }
            frames[b].meshes.push_back(pSoftware);
        }
    }
    if (!matches)
    {
        CLog::Printf(&g_Log, "ERROR: morph frames of object %s do not match its meshes, the mesh animation is left out\n",
                     GetName().c_str());
        return;
    }
    // Swapped in only on success, so a rejected load keeps any earlier frames.
    m_MorphFrames.swap(frames);
    m_MeshAnimation.m_KeyTimes.swap(keyTimes);
}

void GeomObject::ComputeLocalBox()
{
    float box[3];
    GetLocalBoundsMin(box);
    m_LocalMin = D3DXVECTOR3(box[0], box[1], box[2]);
    GetLocalBoundsMax(box);
    m_LocalMax = D3DXVECTOR3(box[0], box[1], box[2]);
}

// True only when the first mesh has a material with an alpha map. Other meshes are not looked at,
// and an object without meshes gives false.
bool GeomObject::HasMaterial() const
{
    if (m_Meshes.empty())
        return false;
    const Material* pMaterial = m_Meshes[0]->GetMaterial();
    return pMaterial && pMaterial->HasAlphaMap();
}

// Parts are made on demand: asking for index 3 with none made creates parts 0 to 3. Each is held
// by shared_ptr, so returned pointers stay valid when the vector grows.
RenderQueueObjectPart* GeomObject::GetPart(int index)
{
    if (index < 0)
        return nullptr;
    while (static_cast<int>(m_Parts.size()) <= index)
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<int>(m_Parts.size())));
    return m_Parts[index].get();
}

// Recursion descends only through geometry children. A non-geometry child stops it, so geometry
// below that child keeps its visibility.
void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    for (int i = 0; i < GetChildCount(); ++i)
    {
        Object* pChild = GetChild(i);
        if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
            static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
    }
}

namespace
{
// Lowers (or raises, for a maximum) each component of out towards v.
void Widen(float (&out)[3], const D3DXVECTOR3& v, bool maximum)
{
    const float c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i)
        out[i] = (maximum ? c[i] > out[i] : c[i] < out[i]) ? c[i] : out[i];
}
}  // namespace

// Starts at +FLT_MAX for a minimum or -FLT_MAX for a maximum, so with no meshes and no geometry
// children the result stays at that extreme. local swaps the world matrix for the identity for
// this object's own meshes.
void GeomObject::GetBounds(float (&out)[3], bool recursive, bool maximum, bool local) const
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXMATRIX& matrix = local ? identity : GetWorldMatrix();
    out[0] = out[1] = out[2] = maximum ? -FLT_MAX : FLT_MAX;
    for (const MeshPtr& pMesh : m_Meshes)
        Widen(out, maximum ? pMesh->GetBoundsMax(matrix) : pMesh->GetBoundsMin(matrix), maximum);
    if (!recursive)
        return;
    // Geometry children are measured recursively with local false, so their world matrices apply.
    // Their results are folded in by the same min/max rule.
    for (int i = 0; i < GetChildCount(); ++i)
    {
        const Object* pChild = GetChild(i);
        if (pChild->GetType() != OBJECT_TYPE_GEOMETRY)
            continue;
        float child[3];
        static_cast<const GeomObject*>(pChild)->GetBounds(child, true, maximum, false);
        Widen(out, D3DXVECTOR3(child[0], child[1], child[2]), maximum);
    }
}

// Tests every mesh against the ray under the world matrix and keeps the hit nearest to origin. hit
// is written only when something is found and is otherwise left untouched.
bool GeomObject::IntersectRay(float (&hit)[3], const float (&origin)[3], const float (&direction)[3]) const
{
    const D3DXVECTOR3 o(origin[0], origin[1], origin[2]);
    const D3DXVECTOR3 d(direction[0], direction[1], direction[2]);
    bool found = false;
    D3DXVECTOR3 nearest;
    float nearestDistance = 0.0f;
    for (const MeshPtr& pMesh : m_Meshes)
    {
        D3DXVECTOR3 point;
        uint32_t triangle = 0;
        if (!pMesh->IntersectRay(&point, &triangle, o, d, GetWorldMatrix()))
            continue;
        const D3DXVECTOR3 offset = point - o;
        const float distance = D3DXVec3Length(&offset);
        // Only a strictly nearer hit replaces the kept one.
        if (!found || distance < nearestDistance)
        {
            found = true;
            nearest = point;
            nearestDistance = distance;
        }
    }
    if (found)
    {
        hit[0] = nearest.x;
        hit[1] = nearest.y;
        hit[2] = nearest.z;
    }
    return found;
}

// Erases only the first entry holding pMesh; a mesh not in the list is ignored.
void GeomObject::RemoveMesh(Mesh* pMesh)
{
    for (auto it = m_Meshes.begin(); it != m_Meshes.end(); ++it)
    {
        if (it->get() == pMesh)
        {
            m_Meshes.erase(it);
            return;
        }
    }
}

// Matches by pointer: passing null as pOldMaterial gives every mesh without a material the new
// one.
void GeomObject::ReplaceMaterial(Material* pNewMaterial, Material* pOldMaterial)
{
    for (const MeshPtr& pMesh : m_Meshes)
    {
        if (pMesh->GetMaterial() != pOldMaterial)
            continue;
        // Through SetMaterial the blended flag follows a new material.
        pMesh->SetMaterial(pNewMaterial);
    }
}

// Nothing checks for duplicates, so a light added twice is listed twice. The flag stays true from
// then on and passes to copies.
void GeomObject::AddExcludedLight(Light* pLight)
{
    m_ExcludedLights.push_back(pLight);
    m_bHasExcludedLights = true;
}

// Copies this object with suffix appended to its name. Each mesh gets a material named with the
// same suffix, found in the scene or created once as a copy, so clones made with one suffix share
// materials.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* pScene, Object* pParent, bool cloneMeshes,
                              bool attach, bool recursive)
{
    GeomObject* pClone = new GeomObject(*this, GetName() + suffix, cloneMeshes);

    for (const MeshPtr& pMesh : pClone->m_Meshes)
    {
        Material* pSource = pMesh->GetMaterial();
        // Without a scene, meshes keep the source's material.
        if (!pSource || !pScene)
            continue;
        const std::string name = pSource->GetName() + suffix;
        Material* pMaterial = pScene->FindMaterial(name);
        if (!pMaterial)
        {
            // Looked up again after adding, so the pointer used is the one the scene holds.
            pScene->AddMaterial(name, std::make_shared<Material>(*pSource, name));
            pMaterial = pScene->FindMaterial(name);
        }
        pMesh->SetMaterial(pMaterial);
    }

    if (attach)
    {
        // Uses pParent, else this object's own parent; with neither, the clone stays unattached.
        Object* pNewParent = pParent ? pParent : GetParent();
        if (pNewParent)
            pNewParent->AddChild(pClone);
    }

    if (recursive)
    {
        // Only geometry children are cloned: other nodes are no GeomObject.
        // The list is copied first: clones attached here would join it.
        std::vector<Object*> children;
        for (int i = 0; i < GetChildCount(); ++i)
            children.push_back(GetChild(i));
        // Each child clone gets pClone as its parent, so with attach the copied hierarchy mirrors
        // the source's.
        for (Object* pChild : children)
            if (pChild->GetType() == OBJECT_TYPE_GEOMETRY)
                static_cast<GeomObject*>(pChild)->Clone(suffix, pScene, pClone, cloneMeshes, attach, recursive);
    }

    // The clone is registered with the scene only when attached, and is returned either way.
    if (pScene && attach)
        pScene->AddObject(pClone);
    return pClone;
}
