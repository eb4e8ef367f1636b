/*
 * Keeps a process-wide list of pickable objects, picks among them with the mouse and prints
 * details of the selected object through the debug overlay. Each CObjectInformation adds itself to
 * the manager when it is constructed, copies included, and removes itself when destroyed; removal
 * also resets the pick cycle and drops the selection if it was that object. The manager copies the
 * camera's view and projection in SetCamera and turns a pixel into a world ray in GetPickRay.
 * HandlePick selects the nearest hit or, on repeated clicks at the same pixel, the next farther
 * one. PrintInfo and DescribeVertexFormat render the selection's meshes, materials and vertex
 * layout as text lines.
 */
#include "Engine/ObjectInformation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Utils/FormatString.h"

// Created by the first GetInstance call and deleted by CObjectInformationManagerRelease at exit;
// null before that first call and after the release.
CObjectInformationManager* CObjectInformationManager::s_pInstance = nullptr;

// Deletes the manager at program exit; objects that go later find it gone.
struct CObjectInformationManagerRelease
{
    ~CObjectInformationManagerRelease()
    {
        delete CObjectInformationManager::s_pInstance;
        CObjectInformationManager::s_pInstance = nullptr;
    }
};

namespace
{
const char* const FontFile = "NewFont.fnt";

// Loads the font when the file is there; a missing file is no error.
void LoadFontIfPresent(GlyphFont& font)
{
    if (GetFileAttributesA(FontFile) != INVALID_FILE_ATTRIBUTES)
        font.LoadFromFile(FontFile);
}
}  // namespace

// --- CObjectInformation ------------------------------------------------------------

CObjectInformation::CObjectInformation()
{
    CObjectInformationManager::GetInstance()->Register(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation&)
{
    // A copy registers its own address, so the manager holds one entry per live object instead of
    // sharing the source's entry.
    CObjectInformationManager::GetInstance()->Register(this);
}

CObjectInformation::~CObjectInformation()
{
    // When GetExisting yields null, as after the release at exit, there is no list to unregister
    // from.
    if (CObjectInformationManager* pManager = CObjectInformationManager::GetExisting())
        pManager->Unregister(this);
}

// --- The manager ---------------------------------------------------------------------

CObjectInformationManager* CObjectInformationManager::GetInstance()
{
    if (!s_pInstance)
    {
        // The function-local static is built only with the first instance, so its destructor runs
        // at exit and frees the instance created on the next line.
        static CObjectInformationManagerRelease s_Release;
        (void)s_Release;
        s_pInstance = new CObjectInformationManager;
    }
    return s_pInstance;
}

CObjectInformationManager::CObjectInformationManager()
{
    // Identity until SetCamera copies the camera's real matrices.
    D3DXMatrixIdentity(&m_CameraView);
    D3DXMatrixIdentity(&m_CameraProjection);
    LoadFontIfPresent(m_Font);
    // The text block points at the member font, so the two must stay together; ReloadFont repeats
    // the same two steps.
    m_Text.SetFont(&m_Font);
}

void CObjectInformationManager::Register(CObjectInformation* pObject)
{
    // No duplicate check: each object calls this once, from its constructor.
    m_Objects.push_back(pObject);
}

void CObjectInformationManager::Unregister(CObjectInformation* pObject)
{
    // Only the first matching entry is removed.
    auto it = std::find(m_Objects.begin(), m_Objects.end(), pObject);
    if (it != m_Objects.end())
        m_Objects.erase(it);
    // The indices after it moved.
    m_PickIndex = -1;
    // The selection is dropped without ClearDebugFlags, because the object is being destroyed.
    if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == pObject)
        m_pSelected = nullptr;
}

void CObjectInformationManager::SetSelected(GeomObject* pObject)
{
    // The old selection loses SelectionDebugBits before the new one gains them; passing null just
    // clears the selection.
    if (m_pSelected)
        m_pSelected->ClearDebugFlags(SelectionDebugBits);
    m_pSelected = pObject;
    if (m_pSelected)
        m_pSelected->AddDebugFlags(SelectionDebugBits);
}

void CObjectInformationManager::SetCamera(Camera* pCamera)
{
    if (!pCamera)
        return;
    // The matrices are copies taken now. If the camera moves, picking keeps using the old view
    // until SetCamera runs again; a null camera changes nothing.
    m_pCamera = pCamera;
    m_CameraView = pCamera->GetViewMatrix();
    m_CameraProjection = pCamera->GetProjectionMatrix();
}

void CObjectInformationManager::ForgetCamera(const Camera* pCamera)
{
    // Only the pointer is cleared; GetPickRay fails while no camera is set.
    if (m_pCamera == pCamera)
        m_pCamera = nullptr;
}

bool CObjectInformationManager::GetPickRay(unsigned x, unsigned y, D3DXVECTOR3* pOrigin,
                                           D3DXVECTOR3* pDirection) const
{
    // Fails without a camera, a device, a non-empty viewport or invertible matrices, and then
    // leaves the outputs untouched.
    if (!m_pCamera)
        return false;
    CStateManager* pStates = CStateManager::ExistingInstance();
    IDirect3DDevice9* pDevice = pStates ? pStates->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport;
    if (!pDevice || FAILED(pDevice->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0)
        return false;
    D3DXMATRIX viewProjection = m_CameraView * m_CameraProjection, inverse, eyeWorld;
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) || !D3DXMatrixInverse(&eyeWorld, nullptr, &m_CameraView))
        return false;
    // The eye is where the view puts the origin; the far point under the
    // pixel lies on the same line.
    const D3DXVECTOR3 eye(eyeWorld._41, eyeWorld._42, eyeWorld._43);
    // Maps the pixel to clip space on the far plane (z = 1), flipping y because pixel rows grow
    // downward: in an 800x600 viewport, pixel (400, 300) gives (0, 0, 1) and (0, 0) gives (-1, 1,
    // 1).
    const D3DXVECTOR3 screen(2.0f * x / viewport.Width - 1.0f, 1.0f - 2.0f * y / viewport.Height, 1.0f);
    D3DXVECTOR3 farPoint;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverse);
    D3DXVECTOR3 direction = farPoint - eye;
    const float length = D3DXVec3Length(&direction);
    // A zero or non-finite direction, or an eye that is not finite, means the matrices were
    // degenerate.
    if (!std::isfinite(length) || length <= 0.0f || !std::isfinite(eye.x + eye.y + eye.z))
        return false;
    *pOrigin = eye;
    *pDirection = direction / length;
    return true;
}

void CObjectInformationManager::ReloadFont()
{
    LoadFontIfPresent(m_Font);
    m_Text.SetFont(&m_Font);
}

void CObjectInformationManager::HandlePick(int event, int x, int y)
{
    if (event == ToggleVisibilityEvent)
    {
        if (!m_pSelected)
            return;
        // Flips the selection's own visibility and forces that same state onto its direct geometry
        // children, whatever their state was before.
        const bool visible = !m_pSelected->IsVisible();
        m_pSelected->SetVisible(visible, false);
        for (int i = 0; i < m_pSelected->GetChildCount(); ++i)
        {
            Object* pChild = m_pSelected->GetChild(i);
            if (pChild && pChild->GetType() == OBJECT_TYPE_GEOMETRY)
                static_cast<GeomObject*>(pChild)->SetVisible(visible, true);
        }
        return;
    }
    if (event != PickEvent)
        return;

    // Moving to another pixel restarts the cycle at the nearest hit; the same pixel keeps
    // m_PickIndex so the search below can step past it.
    if (x != m_LastPickX || y != m_LastPickY)
        m_PickIndex = -1;
    std::vector<std::pair<float, int>> hits;
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        float distance = 0.0f;
        CObjectInformation* pObject = m_Objects[i];
        // Only pickable objects that report a positive hit distance count.
        if (pObject->m_Pickable && pObject->PickAt(static_cast<unsigned>(x), static_cast<unsigned>(y), &distance) &&
            distance > 0.0f)
            hits.emplace_back(distance, static_cast<int>(i));
    }
    if (hits.empty())
        return;
    // The stable sort keeps registration order among hits at equal distance, so the cycle repeats
    // the same way.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
    size_t chosen = 0;
    // Example: sorted hits (2, obj 5), (4, obj 1), (7, obj 3) with m_PickIndex 1 choose obj 3; the
    // next click at that pixel finds obj 3 last and wraps to obj 5. A previous pick that is not
    // among the hits falls back to the nearest.
    for (size_t r = 0; r < hits.size(); ++r)
    {
        if (hits[r].second == m_PickIndex)
        {
            chosen = r + 1 < hits.size() ? r + 1 : 0;
            break;
        }
    }
    m_PickIndex = hits[chosen].second;
    CObjectInformation* pEntry = m_Objects[m_PickIndex];
    // Picking the object that is already selected deselects it; m_PickIndex still points at it, so
    // the next click at that pixel moves on.
    if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == pEntry)
    {
        m_pSelected->ClearDebugFlags(SelectionDebugBits);
        m_pSelected = nullptr;
        return;
    }
    // dynamic_cast yields null for an entry that is not a GeomObject, and that clears the
    // selection.
    SetSelected(dynamic_cast<GeomObject*>(pEntry));
    m_LastPickX = x;
    m_LastPickY = y;
}

void CObjectInformationManager::PrintInfo()
{
    GeomObject* pObject = m_pSelected;
    if (!pObject)
        return;
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    m_Text.Clear();
    const D3DXVECTOR3 position = pObject->GetPosition();
    pOverlay->Printf("Object: %s", pObject->GetName().c_str());
    pOverlay->Printf("Position: %f, %f, %f", position.x, position.y, position.z);
    pOverlay->Printf("Animation time: %f", pObject->GetAnimationTime());
    if (m_pCamera)
    {
        // The distance is measured from the camera's world position and is printed only when a
        // camera is set.
        const D3DXVECTOR3 offset = position - *m_pCamera->GetWorldPosition();
        pOverlay->Printf("Distance from camera: %f", D3DXVec3Length(&offset));
    }
    if (pObject->GetParent())
        pOverlay->Printf("Parent: %s", pObject->GetParent()->GetName().c_str());
    pOverlay->Printf("Visible: %s", pObject->IsVisible() ? "true" : "false");

    // Indexed by map kind, one code per kind below MAP_UNKNOWN; codes of the maps present are
    // appended with no separator.
    static const char* const mapCodes[MAP_UNKNOWN] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
    for (int i = 0; i < pObject->GetMeshCount(); ++i)
    {
        Mesh* pMesh = pObject->GetMesh(i);
        Material* pMaterial = pMesh->GetMaterial();
        // Faces are the index count divided by three, as in triangle lists: 36 indices print 12
        // faces.
        std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", static_cast<unsigned>(i),
                                        static_cast<unsigned>(pMesh->GetIndexCount() / 3),
                                        static_cast<unsigned>(pMesh->GetVertexCount()));
        if (pMaterial)
        {
            line += FormatString("   material: %s", pMaterial->GetName().c_str());
            line += "   maps: ";
            for (int kind = 0; kind < MAP_UNKNOWN; ++kind)
                if (pMaterial->HasMap(kind))
                    line += mapCodes[kind];
            pOverlay->Printf("%s", line.c_str());
            // Once the mesh line with material and maps is printed, the variable is reused for the
            // effect name, which the next Printf prints.
            line = "   effect: " + pMaterial->GetMaterialEffect().GetEffect().GetName();
        }
        pOverlay->Printf("%s", line.c_str());
        const bool tangents = pMaterial && pMaterial->NeedsTangents();
        const std::string format =
            "   format: " + DescribeVertexFormat(pMesh->GetFVF(), tangents, !pMesh->GetSkinWeights().empty()) + "\n";
        pOverlay->Printf("%s", format.c_str());
        // A mesh with a material closes with its colours and metadata; one
        // without repeats its mesh line.
        if (pMaterial)
        {
            const D3DMATERIAL9& colors = pMaterial->GetColors();
            const auto rgba = [](const D3DCOLORVALUE& c) {
                return FormatString("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a);
            };
            // The labels are the panel's own: D shows the ambient colour and A the diffuse.
            line = "   material props: (D " + rgba(colors.Ambient) + ", A " + rgba(colors.Diffuse) + ", S " +
                   rgba(colors.Specular) + ")";
            pOverlay->Printf("%s", line.c_str());
            line.clear();
            // Null properties print no metadata; dump with replace turns invalid UTF-8 into
            // replacement characters instead of throwing.
            if (!pMaterial->GetProperties().is_null())
                line = "   metadata: " + pMaterial->GetProperties().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        // Closes the bracket opened by the mesh line, after the metadata, on its own, or on the
        // repeated mesh line of a mesh with no material.
        line += "]";
        pOverlay->Printf("%s", line.c_str());
    }
}

// Builds text like "S: POSITION NORMAL TEXCOORD0(2) " from an FVF code, with one token per element
// in stream order; extra streams for tangents and blend data each begin with " S: ".
std::string DescribeVertexFormat(DWORD fvf, bool tangents, bool separateBlendStream)
{
    std::string text = "S: ";
    // Position kinds are exclusive values under the mask, not flags; a value not listed adds no
    // position token.
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        text += "POSITION ";
        break;
    case D3DFVF_XYZRHW:
        text += "POSITION_RHW ";
        break;
    case D3DFVF_XYZB1:
        text += "POSITION_B1 ";
        break;
    case D3DFVF_XYZB2:
        text += "POSITION_B2 ";
        break;
    case D3DFVF_XYZB3:
        text += "POSITION_B3 ";
        break;
    case D3DFVF_XYZB4:
        text += "POSITION_B4 ";
        break;
    case D3DFVF_XYZB5:
        text += "POSITION_B5 ";
        break;
    case D3DFVF_XYZW:
        text += "POSITION_W ";
        break;
    default:
        break;
    }
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    // The texture-set count has its own bit field. Each set's size is the 2-bit field at bit 16 +
    // 2*set, where 0 means two floats, 1 three, 2 four and 3 one, which gives the order of sizes.
    // Example: two sets with set 1 sized 3 give TEXCOORD0(2) TEXCOORD1(3).
    const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    static const char* const sizes[4] = {"(2) ", "(3) ", "(4) ", "(1) "};
    for (int i = 0; i < sets; ++i)
        text += FormatString("TEXCOORD%i", i) + sizes[(fvf >> (16 + 2 * i)) & 3];
    if (tangents)
        text += " S: TANGENT BINORMAL ";
    if (separateBlendStream)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}
