#include "Engine/OctreeManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <regex>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"

namespace
{
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// A box with finite corners, its minimum not above its maximum.
bool FiniteBox(const float* max, const float* min)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(max[i]) || !std::isfinite(min[i]) || min[i] > max[i])
            return false;
    return true;
}

// The twelve edges of a box on the debug overlay.
void AddBox(CDebugInfo& overlay, const float* max, const float* min, const float* colour)
{
    const D3DXVECTOR3 lo(min[0], min[1], min[2]), hi(max[0], max[1], max[2]);
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        overlay.AddLine(c[edge[0]], c[edge[1]], colour);
}
}  // namespace

// --- Entry and Node ---------------------------------------------------------------

void COctreeManager::Entry::UpdateBounds()
{
    if (m_pObject->GetMeshCount() == 0)
    {
        CLog::Printf(&g_Log,
                     "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                     m_pObject->GetName().c_str());
        std::fill(m_Max, m_Max + 3, 0.0f);
        std::fill(m_Min, m_Min + 3, 0.0f);
        return;
    }
    m_pObject->GetBoundsMax(m_Max, false);
    m_pObject->GetBoundsMin(m_Min, false);
}

void COctreeManager::Node::DeleteChildren()
{
    for (Node* pChild : m_Children)
        delete pChild;
    m_Children.clear();
}

void COctreeManager::Node::SetMax(const float (&max)[3])
{
    std::copy(max, max + 3, m_Max);
}

void COctreeManager::Node::SetMin(const float (&min)[3])
{
    std::copy(min, min + 3, m_Min);
}

void COctreeManager::Node::UpdateCorners()
{
    const float* lo = m_Min;
    const float* hi = m_Max;
    const float corners[8][3] = {
        {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]}, {lo[0], hi[1], hi[2]},
        {hi[0], lo[1], hi[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
    };
    std::copy(&corners[0][0], &corners[0][0] + 24, &m_Corners[0][0]);
}

// --- The manager ------------------------------------------------------------------

COctreeManager::COctreeManager(Scene* pScene) : m_pScene(pScene), m_pRoot(new Node) {}

COctreeManager::~COctreeManager()
{
    for (Entry* pEntry : m_StaticObjects)
        pEntry->m_pObject->SetOctree(nullptr);
    ClearStaticObjects();
    delete m_pRoot;
}

void COctreeManager::ClearStaticObjects()
{
    for (Entry* pEntry : m_StaticObjects)
    {
        pEntry->m_pObject->SetOctreeHidden(false);
        delete pEntry;
    }
    m_StaticObjects.clear();
    m_pRoot->DeleteChildren();
    m_pRoot->m_Objects.clear();
}

void COctreeManager::Build(int kind, int depth)
{
    // A fresh list and tree: collecting again onto the old list would file
    // objects twice, and a leftover entry would go on culling an object
    // that has since been made dynamic.
    ClearStaticObjects();
    CollectStaticObjects();
    Rebuild(kind, depth);
}

void COctreeManager::Rebuild(int kind, int depth)
{
    for (Entry* pEntry : m_StaticObjects)
        pEntry->UpdateBounds();
    // A box that is not finite would make the root's box infinite.
    for (size_t i = 0; i < m_StaticObjects.size();)
    {
        Entry* pEntry = m_StaticObjects[i];
        if (FiniteBox(pEntry->m_Max, pEntry->m_Min))
        {
            ++i;
            continue;
        }
        CLog::Printf(&g_Log, "Error: COctreeManager::Build: static object %s has bounds that are not finite, not filed\n",
                     pEntry->m_pObject->GetName().c_str());
        pEntry->m_pObject->SetStatic(false);
        pEntry->m_pObject->SetOctreeHidden(false);
        RemoveFromNode(m_pRoot, pEntry);
        delete pEntry;
        m_StaticObjects.erase(m_StaticObjects.begin() + i);
    }
    BuildNode(m_pRoot, m_StaticObjects, kind, nullptr, depth);
}

void COctreeManager::CollectStaticObjects()
{
    ClearStaticObjects();
    static const auto s_pEverything = std::make_shared<const std::regex>(".*", std::regex::ECMAScript);
    std::vector<GeomObject*> boneObjects;
    for (Scene::ObjectIterator<GeomObject> it(m_pScene->GetRegistry(), s_pEverything); !it.IsEnd(); ++it)
    {
        GeomObject* pObject = *it;
        pObject->SetOctree(this);
        if (pObject->GetMeshCount() == 0 || pObject->IsBillboard())
            continue;
        bool boned = false;
        for (int m = 0; m < pObject->GetMeshCount(); ++m)
        {
            const Mesh* pMesh = pObject->GetMesh(m);
            for (uint32_t b = 0; b < pMesh->GetBoneCount(); ++b)
            {
                boned = true;
                GeomObject* pBone = m_pScene->GetGeomObject(pMesh->GetBone(b).name);
                if (pBone && std::find(boneObjects.begin(), boneObjects.end(), pBone) == boneObjects.end())
                    boneObjects.push_back(pBone);
            }
        }
        if (boned || std::find(m_ExcludedStaticObjects.begin(), m_ExcludedStaticObjects.end(), pObject) !=
                         m_ExcludedStaticObjects.end())
            continue;
        pObject->SetStatic(true);
        m_StaticObjects.push_back(new Entry(pObject));
    }
    for (GeomObject* pBone : boneObjects)
        pBone->Unfreeze();
    Object* pRoot = m_pScene->GetRoot();
    for (int i = 0; pRoot && i < pRoot->GetChildCount(); ++i)
    {
        Object* pChild = pRoot->GetChild(i);
        if (pChild && !pChild->IsStatic())
            pChild->Unfreeze();
    }
}

void COctreeManager::BuildNode(Node* pNode, const std::vector<Entry*>& entries, int kind, Node* pParent, int depth)
{
    if (!pParent)
    {
        pNode->m_Objects = entries;
        std::fill(pNode->m_Max, pNode->m_Max + 3, -FLT_MAX);
        std::fill(pNode->m_Min, pNode->m_Min + 3, FLT_MAX);
        for (const Entry* pEntry : entries)
        {
            for (int a = 0; a < 3; ++a)
            {
                pNode->m_Max[a] = std::max(pNode->m_Max[a], pEntry->m_Max[a]);
                pNode->m_Min[a] = std::min(pNode->m_Min[a], pEntry->m_Min[a]);
            }
        }
    }
    else
    {
        pNode->m_Objects.clear();
        for (Entry* pEntry : entries)
        {
            bool inside = true;
            for (int a = 0; a < 3 && inside; ++a)
                inside = pNode->m_Max[a] >= pEntry->m_Max[a] && pEntry->m_Min[a] >= pNode->m_Min[a];
            if (inside)
                pNode->m_Objects.push_back(pEntry);
        }
    }
    pNode->UpdateCorners();
    // Children of an earlier build would hold entries that are gone.
    pNode->DeleteChildren();
    if (depth <= 0)
        return;

    const int count = GetChildCount(kind);
    pNode->m_Children.resize(count, nullptr);
    for (int i = 0; i < count; ++i)
    {
        Node* pChild = new Node;
        pNode->m_Children[i] = pChild;
        float max[3], min[3];
        GetChildBox(pNode, kind, i, max, min);
        pChild->SetMax(max);
        pChild->SetMin(min);
        BuildNode(pChild, pNode->m_Objects, kind, pNode, depth - 1);
    }
}

int COctreeManager::GetChildCount(int kind)
{
    return kind == Octree ? 8 : kind == Quadtree ? 4 : 0;
}

void COctreeManager::GetChildBox(const Node* pNode, int kind, int index, float (&max)[3], float (&min)[3])
{
    std::copy(pNode->m_Max, pNode->m_Max + 3, max);
    std::copy(pNode->m_Min, pNode->m_Min + 3, min);
    if (kind != Octree && kind != Quadtree)
        return;
    float centre[3];
    for (int a = 0; a < 3; ++a)
        centre[a] = (pNode->m_Max[a] + pNode->m_Min[a]) * 0.5f;
    // x high on bit 0; y low on bit 1; z low on bit 2 (octree only).
    if (index & 1)
        min[0] = centre[0];
    else
        max[0] = centre[0];
    if (index & 2)
        max[1] = centre[1];
    else
        min[1] = centre[1];
    if (kind == Octree)
    {
        if (index & 4)
            max[2] = centre[2];
        else
            min[2] = centre[2];
    }
}

void COctreeManager::UpdateVisibility()
{
    if (m_StaticObjects.empty() || !m_Enabled)
        return;
    ClearCulledFlags();
    VisitNode(m_pRoot);
}

void COctreeManager::VisitNode(Node* pNode)
{
    if (pNode->m_Objects.empty())
        return;
    pNode->m_Visible = true;
    pNode->m_FullyInside = false;
    int inside = 0;
    for (const D3DXPLANE& plane : CurrentFrustumPlanes)
    {
        int count = 0;
        for (const float* c : pNode->m_Corners)
            if (plane.a * c[0] + plane.b * c[1] + (plane.c * c[2] + plane.d) > 0.0f)
                ++count;
        if (count == 0)
        {
            pNode->m_Visible = false;
            break;
        }
        inside += count;
    }
    if (pNode->m_Visible && inside == 48)
        pNode->m_FullyInside = true;

    if (!pNode->m_Visible)
    {
        for (Entry* pEntry : pNode->m_Objects)
            pEntry->m_pObject->SetOctreeHidden(true);
    }
    else if (pNode->m_FullyInside)
    {
        for (Entry* pEntry : pNode->m_Objects)
            pEntry->m_pObject->SetOctreeHidden(false);
    }
    else
    {
        for (Node* pChild : pNode->m_Children)
            VisitNode(pChild);
    }
}

void COctreeManager::RemoveFromNode(Node* pNode, const Entry* pEntry)
{
    auto it = std::find(pNode->m_Objects.begin(), pNode->m_Objects.end(), pEntry);
    // A child holds only entries of its parent's list.
    if (it == pNode->m_Objects.end())
        return;
    pNode->m_Objects.erase(it);
    for (Node* pChild : pNode->m_Children)
        RemoveFromNode(pChild, pEntry);
}

void COctreeManager::RemoveStaticObject(GeomObject* pObject)
{
    auto it = std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                           [pObject](const Entry* pEntry) { return pEntry->m_pObject == pObject; });
    if (it == m_StaticObjects.end())
        return;
    Entry* pEntry = *it;
    RemoveFromNode(m_pRoot, pEntry);
    m_StaticObjects.erase(it);
    delete pEntry;
    pObject->SetOctreeHidden(false);
}

void COctreeManager::RemoveStaticObject(Object* pObject)
{
    if (pObject && pObject->GetType() == OBJECT_TYPE_GEOMETRY)
        RemoveStaticObject(static_cast<GeomObject*>(pObject));
}

void COctreeManager::AddExcludedStaticObject(GeomObject* pObject)
{
    m_ExcludedStaticObjects.push_back(pObject);
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* pObject = m_pScene->GetGeomObject(name);
    if (!pObject)
    {
        CLog::Printf(&g_Log, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                     name.c_str());
        return;
    }
    m_ExcludedStaticObjects.push_back(pObject);
}

void COctreeManager::SetEnabled(bool enabled)
{
    if (m_Enabled && !enabled)
        ClearCulledFlags();
    m_Enabled = enabled;
}

int COctreeManager::GetCulledCount() const
{
    int count = 0;
    for (const Entry* pEntry : m_StaticObjects)
        count += pEntry->m_pObject->IsOctreeHidden() ? 1 : 0;
    return count;
}

void COctreeManager::ClearCulledFlags()
{
    for (Entry* pEntry : m_StaticObjects)
        pEntry->m_pObject->SetOctreeHidden(false);
}

void COctreeManager::SetMeshFrustumTests(bool test)
{
    for (Entry* pEntry : m_StaticObjects)
        for (int m = 0; m < pEntry->m_pObject->GetMeshCount(); ++m)
            pEntry->m_pObject->GetMesh(m)->SetCullTest(test);
}

void COctreeManager::RenderDebug()
{
    RenderDebug(*CDebugInfo::GetInstance());
}

void COctreeManager::RenderDebug(CDebugInfo& overlay)
{
    CDebugInfo* pOverlay = &overlay;
    // The C runtime's own printf, which the attribute assumes, lacks %zu;
    // the formatting in use has it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    pOverlay->AddText(200, 100, FormatString("Total object count: %zu", m_StaticObjects.size()), White, false);
#pragma GCC diagnostic pop
    pOverlay->AddText(200, 120, FormatString("Cctree occluded count: %d", GetCulledCount()), White, false);
    RenderNodeDebug(overlay, m_pRoot);
    for (const Entry* pEntry : m_StaticObjects)
        AddBox(overlay, pEntry->m_Max, pEntry->m_Min, White);
}

void COctreeManager::RenderNodeDebug(CDebugInfo& overlay, const Node* pNode)
{
    if (pNode->m_Children.empty() && pNode->m_Objects.empty())
        AddBox(overlay, pNode->m_Max, pNode->m_Min, Red);
    for (const Node* pChild : pNode->m_Children)
        RenderNodeDebug(overlay, pChild);
}

void COctreeManager::DumpStaticObjects() const
{
    CLog::Printf(&g_Log, "==================================================\n");
    CLog::Printf(&g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_StaticObjects.size()));
    for (size_t i = 0; i < m_StaticObjects.size(); ++i)
        CLog::Printf(&g_Log, "(% 4i) Static object: \"%s\"\n", static_cast<int>(i + 1),
                     m_StaticObjects[i]->m_pObject->GetName().c_str());
    CLog::Printf(&g_Log, "==================================================\n");
}
