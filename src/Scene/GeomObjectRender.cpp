// Drawing a geometry object: its render-queue parts, one mesh at a time with
// the object's own states and light exclusions, and its debug visuals.
#include <windows.h>

#include <cmath>
#include <cstring>
#include <map>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Material.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scene/GeometryHelpers.h"

// The length in world units of each debug axis line drawn by DrawDebug; one value is shared by
// every object.
float GeomObject::s_fDebugAxisLength = 30.0f;

// --- Parts -----------------------------------------------------------------------

GeomObjectPart::GeomObjectPart(GeomObject* pOwner, int meshIndex)
    : m_pOwner(pOwner), m_nMeshIndex(meshIndex), m_bBlended(false)
{
    // A part whose mesh index is not below the owner's mesh count has no mesh and stays unblended.
    if (Mesh* pMesh = GetMesh())
        m_bBlended = pMesh->IsBlended();
    // Until UpdateSortKey assigns a vertex-buffer group, opaque parts share OpaqueGroup and
    // blended parts share BlendedGroup.
    m_nSortKey = m_bBlended ? BlendedGroup : OpaqueGroup;
}

Mesh* GeomObjectPart::GetMesh() const
{
    return m_nMeshIndex < m_pOwner->GetMeshCount() ? m_pOwner->GetMesh(m_nMeshIndex) : nullptr;
}

int32_t GeomObjectPart::GetVertexBufferGroup(IDirect3DVertexBuffer9* pBuffer)
{
    // One table serves every part and is never cleared, so each distinct vertex buffer, null
    // included, keeps the group number it first received.
    static std::map<IDirect3DVertexBuffer9*, int32_t> s_Groups;
    const auto it = s_Groups.find(pBuffer);
    if (it != s_Groups.end())
        return it->second;
    // Group numbers count up from OpaqueGroup in the order buffers are first seen: the first
    // buffer gets OpaqueGroup and the second OpaqueGroup + 1, so parts that draw from the same
    // buffer share a key.
    const int32_t group = OpaqueGroup + static_cast<int32_t>(s_Groups.size());
    s_Groups.emplace(pBuffer, group);
    return group;
}

void GeomObjectPart::Render()
{
    CStateManager* pStates = CStateManager::Instance();
    // Blended parts draw with source-alpha blending, and opaque parts turn blending off, so a
    // state left by the previous part does not carry over.
    if (m_bBlended)
    {
        pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        pStates->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        pStates->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    else
    {
        pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    // Alpha test follows the blend flag; ApplyRenderStates, which runs inside RenderMesh, can
    // still override these per object.
    pStates->SetRenderState(D3DRS_ALPHATESTENABLE, m_bBlended ? TRUE : FALSE);
    m_pOwner->RenderMesh(pStates->GetDevice(), m_nMeshIndex);
}

void GeomObjectPart::UpdateSortKey()
{
    // With no active camera the distance stays 0, and only the mesh-index offset sets the order.
    float d = 0.0f;
    if (Camera* pCamera = Camera::GetActive())
    {
        const D3DXVECTOR3 offset = *m_pOwner->GetWorldPosition() - *pCamera->GetWorldPosition();
        d = D3DXVec3Length(&offset);
        if (std::isnan(d))
            d = 0.0f;
    }
    // Each mesh index adds 0.0001, so meshes of one object at the same distance still sort apart:
    // distance 10 with mesh 2 gives 10.0002, or -10.0002 when blended, so the farther blended part
    // gets the smaller key.
    d += static_cast<float>(m_nMeshIndex) * 0.0001f;
    m_fSortKey = m_bBlended ? -d : d;

    // An opaque part takes its group once, on its first update, and keeps it even if the mesh's
    // buffer later changes.
    if (!m_bBlended && !m_bGroupAssigned)
    {
        m_bGroupAssigned = true;
        if (Mesh* pMesh = GetMesh())
            m_nSortKey = GetVertexBufferGroup(pMesh->GetVertexBuffer());
    }
}

// --- Drawing ---------------------------------------------------------------------

void GeomObject::RenderMesh(IDirect3DDevice9* pDevice, int meshIndex)
{
    CStateManager* pStates = CStateManager::Instance();
    // Out-of-range indices, invisible objects and objects hidden by the octree draw only their
    // debug visuals.
    const bool validIndex = meshIndex >= 0 && meshIndex < static_cast<int>(m_Meshes.size());
    if (!validIndex || !m_bVisible || (m_bOctreeCulling && m_bOctreeHidden))
    {
        if (m_dwDebugFlags != 0)
        {
            // The push and pop keep the world transform set for the debug drawing from outlasting
            // this call.
            pStates->PushStates();
            pStates->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
            DrawDebug(meshIndex);
            pStates->PopStates();
        }
        return;
    }

    // The world transform is set before the frustum test because Mesh::IsInFrustum keys its cache
    // on the device's current world transform.
    pStates->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    Mesh* pMesh = m_Meshes[meshIndex].get();
    // A mesh without the cull test skips both the frustum check and the occluder check.
    if (pMesh->GetCullTest())
    {
        if (!pMesh->IsInFrustum(true))
            return;
        if (pMesh->IsOccluded(pDevice))
            return;
    }

    // The object's own states and light exclusions last only until the matching pop, so they apply
    // to this one mesh.
    pStates->PushStates();
    ApplyRenderStates();
    std::set<Light*> switchedOff;
    // Collects every light this object switched off, so the loop after the draw can switch them
    // back on.
    ExcludeLights(switchedOff);
    pMesh->Render(pDevice);
    if (m_dwDebugFlags != 0)
        DrawDebug(meshIndex);
    // A light is switched back on only while it is still enabled, has a slot within range and that
    // slot is currently off; a light disabled during the draw stays dark.
    for (Light* pLight : switchedOff)
    {
        const int slot = pLight->GetSlot();
        if (pLight->IsEnabled() && slot >= 0 && slot < static_cast<int>(CStateManager::LightCount) &&
            !pStates->GetLightEnable(static_cast<DWORD>(slot)))
            pStates->LightEnable(static_cast<DWORD>(slot), TRUE);
    }
    pStates->PopStates();
}

namespace
{
// Float render states travel as their bits.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
}  // namespace

void GeomObject::ApplyRenderStates()
{
    CStateManager* pStates = CStateManager::Instance();
    // Z writing is set on every call; each of the other named states is set only when its flag
    // records that the object set it.
    pStates->SetRenderState(D3DRS_ZWRITEENABLE, m_dwZWrite);
    if (m_bAmbientSet)
        pStates->SetRenderState(D3DRS_AMBIENT, m_dwAmbient);
    if (m_bSrcBlendSet)
        pStates->SetRenderState(D3DRS_SRCBLEND, m_dwSrcBlend);
    if (m_bDestBlendSet)
        pStates->SetRenderState(D3DRS_DESTBLEND, m_dwDestBlend);
    if (m_bFogColorSet)
        pStates->SetRenderState(D3DRS_FOGCOLOR, m_dwFogColor);
    if (m_bAlphaTestSet)
        pStates->SetRenderState(D3DRS_ALPHATESTENABLE, m_dwAlphaTest);
    if (m_bFogEnableSet)
        pStates->SetRenderState(D3DRS_FOGENABLE, m_bFogEnable ? TRUE : FALSE);
    if (m_bDepthBiasSet)
        pStates->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_fDepthBias));
    if (m_bAlphaBlendSet)
        pStates->SetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
    if (m_bFogDensitySet)
        pStates->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fFogDensity));
    // The overrides go last, so an entry here wins over a named state above that sets the same
    // render state.
    for (const auto& entry : m_RenderStateOverrides)
        pStates->SetRenderState(entry.first, entry.second);
}

namespace
{
void SwitchOff(CStateManager* pStates, Light* pLight, std::set<Light*>& switchedOff)
{
    // The light goes into the set even when its slot is out of range or already off, so
    // RenderMesh's restore loop still visits it.
    const int slot = pLight->GetSlot();
    if (slot >= 0 && slot < static_cast<int>(CStateManager::LightCount) &&
        pStates->GetLightEnable(static_cast<DWORD>(slot)))
        pStates->LightEnable(static_cast<DWORD>(slot), FALSE);
    switchedOff.insert(pLight);
}
}  // namespace

void GeomObject::ExcludeLights(std::set<Light*>& switchedOff)
{
    CStateManager* pStates = CStateManager::Instance();
    // Lights on the object's own exclusion list are switched off first, whatever their range.
    if (m_bHasExcludedLights)
    {
        for (Light* pLight : m_ExcludedLights)
            if (pLight->IsEnabled())
                SwitchOff(pStates, pLight, switchedOff);
    }

    if (!m_bLightRangeCulling)
        return;
    // Range culling holds only for materials that light per light in omni mode.
    for (const MeshPtr& pMesh : m_Meshes)
    {
        // A mesh whose material is not in omni mode cancels range culling for the whole object; a
        // mesh with no material does not.
        const Material* pMaterial = pMesh->GetMaterial();
        if (pMaterial && !pMaterial->IsOmniMode())
            return;
    }
    // This is the list that CLightManager::UpdateDeviceLights registered as active; when there is
    // none, only the exclusion list applies.
    const CLightManager* pManager = static_cast<const CLightManager*>(pStates->GetActiveLightList());
    if (!pManager)
        return;
    for (Light* pLight : pManager->GetLights())
    {
        if (!pLight->IsEnabled())
            continue;
        // A light whose shader-range sphere misses the object's local box under its world matrix
        // is switched off; a light whose centre is 50 units from the box and whose range is 20
        // gets dropped.
        if (!SphereIntersectsTransformedBox(m_LocalMin, m_LocalMax, pLight->GetShaderRange(), GetWorldMatrix(),
                                            *pLight->GetWorldPosition()))
            SwitchOff(pStates, pLight, switchedOff);
    }
}

void GeomObject::DrawDebug(int meshIndex)
{
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const D3DXMATRIX& world = GetWorldMatrix();
    const D3DXVECTOR3 position = *GetWorldPosition();

    // Vectors are drawn only for a valid index, because RenderMesh's invalid-index path also comes
    // here.
    if ((m_dwDebugFlags & DebugMesh) && meshIndex >= 0 && meshIndex < static_cast<int>(m_Meshes.size()))
        m_Meshes[meshIndex]->DrawVectors();

    if (m_dwDebugFlags & DebugAxes)
    {
        static const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Each row of the world matrix is one of the object's own axes in world space;
            // normalising removes the scale, so each red, green or blue line is exactly
            // s_fDebugAxisLength long.
            D3DXVECTOR3 direction(world(axis, 0), world(axis, 1), world(axis, 2));
            D3DXVec3Normalize(&direction, &direction);
            pDebug->AddLine(position, position + direction * s_fDebugAxisLength, colors[axis]);
        }
    }

    // Only mesh 0 draws the label, so an object with several meshes shows its name once.
    if ((m_dwDebugFlags & (DebugLabel | DebugLabelPinned)) && meshIndex == 0)
    {
        // Without a device the viewport stays zeroed, so its width and height are 0 and no point
        // counts as on screen.
        D3DVIEWPORT9 viewport = {};
        if (IDirect3DDevice9* pDevice = CStateManager::Instance()->GetDevice())
            pDevice->GetViewport(&viewport);
        const D3DXVECTOR3 screen = pDebug->ProjectToScreen(position);
        const int x = static_cast<int>(screen.x);
        const int y = static_cast<int>(screen.y);
        const int width = static_cast<int>(viewport.Width);
        const int height = static_cast<int>(viewport.Height);
        // On screen means inside the viewport and in front of the camera, which is a positive z.
        const bool onScreen = x >= 0 && x < width && y >= 0 && y < height && screen.z > 0.0f;
        if (onScreen)
        {
            // A point that is on screen but has only the pinned flag draws no label.
            if (m_dwDebugFlags & DebugLabel)
            {
                static const float white[4] = {1, 1, 1, 1};
                pDebug->AddText(static_cast<unsigned>(x), static_cast<unsigned>(y), GetName(), white, false);
            }
        }
        else if ((m_dwDebugFlags & DebugLabelPinned) && screen.z > 0.0f)
        {
            // A pinned label for a point in front of the camera is clamped to the viewport edge,
            // and aligned from that edge when its text would run past it; with width 1280, x =
            // 2000 clamps to 1280 and alignX becomes 1.
            static const float pink[4] = {1.0f, 0.7f, 0.7f, 1.0f};
            const int px = x < 0 ? 0 : (x > width ? width : x);
            const int py = y < 0 ? 0 : (y > height ? height : y);
            const float alignX = px + pDebug->GetTextWidth(GetName()) > width ? 1.0f : 0.0f;
            const float alignY = py + pDebug->GetLineHeight() > height ? 1.0f : 0.0f;
            pDebug->AddTextAligned(static_cast<unsigned>(px), static_cast<unsigned>(py), alignX, alignY, GetName(),
                                   pink, false);
        }
    }

    if (m_dwDebugFlags & DebugBox)
    {
        static const float white[4] = {1, 1, 1, 1};
        const D3DXVECTOR3& m = m_LocalMin;
        const D3DXVECTOR3& M = m_LocalMax;
        // Corners 0-3 trace the min-z face and 4-7 the max-z face in the same order, so the edges
        // go around each face and then join each corner i to i + 4.
        D3DXVECTOR3 corners[8] = {{m.x, m.y, m.z}, {M.x, m.y, m.z}, {M.x, M.y, m.z}, {m.x, M.y, m.z},
                                  {m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, M.y, M.z}, {m.x, M.y, M.z}};
        for (D3DXVECTOR3& corner : corners)
            D3DXVec3TransformCoord(&corner, &corner, &world);
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                         {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        for (const auto& edge : edges)
            pDebug->AddLine(corners[edge[0]], corners[edge[1]], white);
    }
}
