// The octree on scenes of boxes: what is filed, the tree's boxes, the
// per-frame culling against box-shaped frusta, removal, exclusions and the
// dump.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/OctreeManager.h"
#include "Engine/Scene.h"
#include "SceneBoxesTestSupport.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using SceneBoxes::AddBox;
using SceneBoxes::SetBoxFrustum;

namespace
{
typedef COctreeManager::Node Node;

// Looks only at the node's own entry list, not at its children.
bool Holds(const Node* pNode, const GeomObject* pObject)
{
    for (const COctreeManager::Entry* pEntry : pNode->m_Objects)
        if (pEntry->m_pObject == pObject)
            return true;
    return false;
}

// Entries of the object anywhere in the tree.
int CountInTree(const Node* pNode, const GeomObject* pObject)
{
    // Counts the nodes, at any depth, that hold an entry for the object.
    int n = Holds(pNode, pObject) ? 1 : 0;
    for (const Node* pChild : pNode->m_Children)
        n += CountInTree(pChild, pObject);
    return n;
}

int CountNodes(const Node* pNode)
{
    // The node itself plus all its descendants.
    int n = 1;
    for (const Node* pChild : pNode->m_Children)
        n += CountNodes(pChild);
    return n;
}

class OctreeTest : public testing::Test
{
protected:
    // A new scene per test gives each test an empty octree manager reached through GetOctree.
    void SetUp() override { m_pScene.reset(new Scene(nullptr)); }
    void TearDown() override { m_pScene.reset(); }
    COctreeManager& Octree() { return *m_pScene->GetOctree(); }
    GeomObject* Box(const std::string& name, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
    {
        return AddBox(*m_pScene, name, min, max);
    }

    std::unique_ptr<Scene> m_pScene;
};
}  // namespace

TEST_F(OctreeTest, NothingFiledNothingChanges)
{
    GeomObject* pBox = Box("Box", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    pBox->SetOctreeHidden(true);
    // Build is never called, so the frustum far from the box must not clear the hidden flag set by
    // hand, nor make the box static.
    SetBoxFrustum(D3DXVECTOR3(10, 10, 10), D3DXVECTOR3(20, 20, 20));
    Octree().UpdateVisibility();
    EXPECT_TRUE(pBox->IsOctreeHidden()) << "an object the tree does not hold is left alone";
    EXPECT_TRUE(Octree().IsEmpty());
    EXPECT_FALSE(pBox->IsStatic());
}

TEST_F(OctreeTest, WhatIsFiledAndWhatIsMadeDynamic)
{
    GeomObject* pPlain = Box("Plain", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    GeomObject* pBillboard = Box("bb_Ray01", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    GeomObject* pBillboard2 = Box("bb2_Ray01", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    GeomObject* pEmpty = SceneBoxes::AddEmpty(*m_pScene, "Marker");
    GeomObject* pBone = Box("Bone01", D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(3, 1, 1));
    GeomObject* pSkinned = AddBox(*m_pScene, "Skin", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), {"Bone01", "Nobody"});
    GeomObject* pExcluded = Box("Excluded", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    // A static child under a moving top-level node goes dynamic with it.
    GeomObject* pChild = Box("Child", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    pBone->AddChild(pChild);

    // Only lines logged from here on are counted: an unknown name logs exactly the one line below
    // and adds nothing to the exclusion list.
    CLogCapture log;
    Octree().AddExcludedStaticObject("Excluded");
    Octree().AddExcludedStaticObject("NoSuchObject");
    EXPECT_EQ(log.GetLines(),
              std::vector<std::string>{"Error at function COctreeManager::AddExcludedStaticObject no object with name "
                                       "NoSuchObject"});
    ASSERT_EQ(Octree().GetExcludedStaticObjects().size(), 1u);
    EXPECT_EQ(Octree().GetExcludedStaticObjects()[0], pExcluded);

    // Only Plain ends up filed. Every other object here is kept out of the tree, and the bone, its
    // child and the skin are left dynamic.
    Octree().Build(COctreeManager::Octree, 2);
    std::vector<std::string> filed;
    for (const COctreeManager::Entry* pEntry : Octree().GetStaticObjects())
        filed.push_back(pEntry->m_pObject->GetName());
    // Registry (name) order; the bone's child was filed, then made dynamic
    // with the bone.
    EXPECT_EQ(filed, (std::vector<std::string>{"Plain"}));
    EXPECT_TRUE(pPlain->IsStatic());
    EXPECT_EQ(pPlain->GetOctree(), &Octree());
    // Objects kept out of the tree still point back at this manager.
    for (GeomObject* pObject : {pBillboard, pBillboard2, pEmpty, pBone, pSkinned, pExcluded, pChild})
    {
        EXPECT_EQ(CountInTree(Octree().GetRoot(), pObject), 0) << pObject->GetName();
        EXPECT_EQ(pObject->GetOctree(), &Octree()) << pObject->GetName() << ": collected all the same";
    }
    EXPECT_FALSE(pBone->IsStatic());
    EXPECT_FALSE(pChild->IsStatic());
    EXPECT_FALSE(pSkinned->IsStatic());
}

TEST_F(OctreeTest, ChildBoxesOfBothKinds)
{
    // The node spans 0..8, 10..18 and 20..28, so each axis splits at 4, 14 and 24.
    Node node;
    node.SetMin({0.0f, 10.0f, 20.0f});
    node.SetMax({8.0f, 18.0f, 28.0f});
    // x, y, z low (0) or high (1) per child.
    const int octree[8][3] = {{0, 1, 1}, {1, 1, 1}, {0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    const float lo[3] = {0.0f, 10.0f, 20.0f}, mid[3] = {4.0f, 14.0f, 24.0f}, hi[3] = {8.0f, 18.0f, 28.0f};
    for (int i = 0; i < 8; ++i)
    {
        float max[3], min[3];
        // The outputs come in max, min order.
        COctreeManager::GetChildBox(&node, COctreeManager::Octree, i, max, min);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_EQ(min[a], octree[i][a] ? mid[a] : lo[a]) << "child " << i << " axis " << a;
            EXPECT_EQ(max[a], octree[i][a] ? hi[a] : mid[a]) << "child " << i << " axis " << a;
        }
    }
    // The quadtree uses the first four children of the same layout for x and y and keeps the full
    // z range. For example, child 2 is x 0..4, y 10..14, z 20..28.
    for (int i = 0; i < 4; ++i)
    {
        float max[3], min[3];
        COctreeManager::GetChildBox(&node, COctreeManager::Quadtree, i, max, min);
        for (int a = 0; a < 2; ++a)
        {
            EXPECT_EQ(min[a], octree[i][a] ? mid[a] : lo[a]) << "child " << i << " axis " << a;
            EXPECT_EQ(max[a], octree[i][a] ? hi[a] : mid[a]) << "child " << i << " axis " << a;
        }
        EXPECT_EQ(min[2], 20.0f) << "the quadtree keeps z";
        EXPECT_EQ(max[2], 28.0f);
    }
    EXPECT_EQ(COctreeManager::GetChildCount(1), 8);
    EXPECT_EQ(COctreeManager::GetChildCount(2), 4);
    // Kinds 3 and 0 have no children, which is why they build a root alone below.
    EXPECT_EQ(COctreeManager::GetChildCount(3), 0);
    EXPECT_EQ(COctreeManager::GetChildCount(0), 0);

    // The corners come out as min, then max, then the other six in the order listed.
    node.UpdateCorners();
    const float corners[8][3] = {{0, 10, 20}, {8, 18, 28}, {0, 10, 28}, {0, 18, 28},
                                 {8, 10, 28}, {8, 10, 20}, {8, 18, 20}, {0, 18, 20}};
    for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(node.m_Corners[c][a], corners[c][a]) << "corner " << c;
}

TEST_F(OctreeTest, TheTreeIsBuiltToItsDepthAndTheRootBoxHoldsEverything)
{
    Box("A", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    Box("B", D3DXVECTOR3(7, 7, 7), D3DXVECTOR3(8, 8, 8));
    const struct
    {
        int kind, depth, nodes;
    } cases[] = {{1, 0, 1}, {1, 1, 9}, {1, 2, 73}, {2, 1, 5}, {2, 3, 85}, {3, 4, 1}, {0, 2, 1}};
    for (const auto& c : cases)
    {
        Octree().Build(c.kind, c.depth);
        EXPECT_EQ(CountNodes(Octree().GetRoot()), c.nodes) << "kind " << c.kind << " depth " << c.depth;
        EXPECT_EQ(Octree().GetStaticObjects().size(), 2u) << "a second build files nothing twice";
    }
    // The root box is the union of the filed bounds, here 0..8 from A and B.
    const Node* pRoot = Octree().GetRoot();
    EXPECT_EQ(pRoot->GetMin()[0], 0.0f);
    EXPECT_EQ(pRoot->GetMax()[2], 8.0f);
}

TEST_F(OctreeTest, CullingDecidesAtTheFirstNodeWhollyInsideOrOutside)
{
    // Boxes in the eight octants of (0..8)^3, one across the x split, one
    // lying in the x split plane.
    GeomObject* pLow = Box("Low", D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(1.5f, 1.5f, 1.5f));
    GeomObject* pHigh = Box("High", D3DXVECTOR3(6.5f, 0.5f, 0.5f), D3DXVECTOR3(7.5f, 1.5f, 1.5f));
    GeomObject* pAcross = Box("Across", D3DXVECTOR3(3.0f, 0.5f, 0.5f), D3DXVECTOR3(5.0f, 1.5f, 1.5f));
    GeomObject* pInPlane = Box("InPlane", D3DXVECTOR3(4.0f, 0.5f, 0.5f), D3DXVECTOR3(4.0f, 1.5f, 1.5f));
    // Corner and Far pin the root box to exactly 0..8 on each axis, so the x split lies at 4. This
    // is where InPlane sits with zero thickness and what Across spans from 3 to 5.
    Box("Corner", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.1f, 0.1f, 0.1f));
    Box("Far", D3DXVECTOR3(7.9f, 7.9f, 7.9f), D3DXVECTOR3(8, 8, 8));

    // The object in the split plane belongs to the children on both sides;
    // the one across it stays with the root.
    Octree().Build(COctreeManager::Octree, 1);
    const Node* pRoot = Octree().GetRoot();
    ASSERT_EQ(pRoot->m_Children.size(), 8u);
    // Children 6 (x low) and 7 (x high) hold y and z low.
    EXPECT_TRUE(Holds(pRoot->m_Children[6], pInPlane));
    EXPECT_TRUE(Holds(pRoot->m_Children[7], pInPlane));
    // Across straddles the split, so the root is its only node.
    EXPECT_EQ(CountInTree(pRoot, pAcross), 1);
    EXPECT_TRUE(Holds(pRoot->m_Children[6], pLow));
    EXPECT_TRUE(Holds(pRoot->m_Children[7], pHigh));

    const struct
    {
        const char* name;
        int depth;
        D3DXVECTOR3 lo, hi;
        bool low, high, across;
        int culled;
    } cases[] = {
        {"depth 0, everything inside", 0, D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(9, 9, 9), false, false, false, 0},
        {"depth 0, everything outside", 0, D3DXVECTOR3(20, 20, 20), D3DXVECTOR3(30, 30, 30), true, true, true, 6},
        {"depth 0, straddling: the root decides nothing", 0, D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(2, 2, 2), false,
         false, false, 0},
        {"depth 1, the low half in view", 1, D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(3.5f, 9, 9), false, true, false, 3},
        {"depth 1, the high half in view", 1, D3DXVECTOR3(4.5f, -1, -1), D3DXVECTOR3(9, 9, 9), true, false, false,
         3},
        // Corners on a plane are not inside: the root's corners all lie on
        // or behind x = 8.
        {"depth 0, the root touching the view at a face", 0, D3DXVECTOR3(8, -1, -1), D3DXVECTOR3(20, 9, 9), true,
         true, true, 6},
    };
    // The object in the split plane is culled by the child beyond it even
    // while the other child straddles the view.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Octree().Build(COctreeManager::Octree, c.depth);
        SetBoxFrustum(c.lo, c.hi);
        Octree().UpdateVisibility();
        EXPECT_EQ(pLow->IsOctreeHidden(), c.low);
        EXPECT_EQ(pHigh->IsOctreeHidden(), c.high);
        EXPECT_EQ(pAcross->IsOctreeHidden(), c.across) << "never culled while the root straddles";
        EXPECT_EQ(Octree().GetCulledCount(), c.culled);
    }
    EXPECT_FALSE(Octree().GetRoot()->IsFullyInside());

    // Switched off: the flags are cleared and stay so.
    EXPECT_GT(Octree().GetCulledCount(), 0);
    // Disabling clears the culled flags at once, and updates while disabled cull nothing. Enabled
    // again, the tree culls with the last frustum; ClearCulledFlags resets the count by hand.
    Octree().SetEnabled(false);
    EXPECT_EQ(Octree().GetCulledCount(), 0);
    Octree().UpdateVisibility();
    EXPECT_EQ(Octree().GetCulledCount(), 0);
    Octree().SetEnabled(true);
    Octree().UpdateVisibility();
    EXPECT_GT(Octree().GetCulledCount(), 0);
    Octree().ClearCulledFlags();
    EXPECT_EQ(Octree().GetCulledCount(), 0);
}

TEST_F(OctreeTest, RemovalMovesAndDestructionTakeObjectsOut)
{
    GeomObject* pA = Box("A", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    GeomObject* pB = Box("B", D3DXVECTOR3(7, 7, 7), D3DXVECTOR3(8, 8, 8));
    GeomObject* pC = Box("C", D3DXVECTOR3(7, 0, 0), D3DXVECTOR3(8, 1, 1));
    GeomObject* pOutside = Box("Outside", D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(21, 1, 1));
    // Removing an object before any Build finds no entry and changes nothing.
    Octree().RemoveStaticObject(pOutside);  // not filed yet: nothing
    Octree().Build(COctreeManager::Octree, 3);
    ASSERT_EQ(Octree().GetStaticObjects().size(), 4u);
    // At depth 3, A sits in one node per level, depths 0 to 3.
    EXPECT_EQ(CountInTree(Octree().GetRoot(), pA), 4) << "root and one node a level";

    SetBoxFrustum(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(2, 2, 2));
    Octree().UpdateVisibility();
    EXPECT_TRUE(pB->IsOctreeHidden());
    // Removing the object through its base-class pointer takes it out of every node and the static
    // list and clears its hidden flag.
    Octree().RemoveStaticObject(static_cast<Object*>(pB));
    EXPECT_EQ(CountInTree(Octree().GetRoot(), pB), 0);
    EXPECT_FALSE(pB->IsOctreeHidden());
    EXPECT_EQ(Octree().GetStaticObjects().size(), 3u);
    Octree().RemoveStaticObject(pB);  // again: nothing
    EXPECT_EQ(Octree().GetStaticObjects().size(), 3u);

    // A static object that is moved leaves the tree and is culled no more.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, -7.0f, -7.0f, -7.0f);
    // Moving a filed object makes it dynamic and drops its entries, so UpdateVisibility no longer
    // hides it.
    pC->SetMatrix(moved);
    EXPECT_FALSE(pC->IsStatic());
    EXPECT_EQ(CountInTree(Octree().GetRoot(), pC), 0);
    Octree().UpdateVisibility();
    EXPECT_FALSE(pC->IsOctreeHidden());

    // Built again, the moved object is filed afresh, once.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The move is applied to the world transform, then the rebuild files C once more and not a
    // second time.
    pC->UpdateTransform(identity);
    Octree().Build(COctreeManager::Octree, 3);
    int entriesOfC = 0;
    for (const COctreeManager::Entry* pEntry : Octree().GetStaticObjects())
        entriesOfC += pEntry->m_pObject == pC ? 1 : 0;
    EXPECT_EQ(entriesOfC, 1);

    // An object destroyed while filed leaves the tree first.
    m_pScene->RemoveObject(pOutside);
    delete pOutside;
    for (const COctreeManager::Entry* pEntry : Octree().GetStaticObjects())
        EXPECT_NE(pEntry->m_pObject->GetName(), "Outside");
    Octree().UpdateVisibility();
    EXPECT_EQ(Octree().GetStaticObjects().size(), 3u);
}

TEST_F(OctreeTest, BoundsThatAreNotFiniteAreNotFiled)
{
    GeomObject* pGood = Box("Good", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    GeomObject* pBad = Box("Bad", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    D3DXMATRIX broken;
    D3DXMatrixIdentity(&broken);
    broken._41 = std::numeric_limits<float>::quiet_NaN();
    broken._43 = std::numeric_limits<float>::infinity();
    // A NaN translation and an infinite one give bounds that are not finite.
    pBad->SetWorldMatrix(broken);
    CLogCapture log;
    // Build logs one line for the bad object, leaves it dynamic and sizes the root box from Good
    // alone, 0..1.
    Octree().Build(COctreeManager::Octree, 2);
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
    ASSERT_EQ(Octree().GetStaticObjects().size(), 1u);
    EXPECT_EQ(Octree().GetStaticObjects()[0]->m_pObject, pGood);
    EXPECT_FALSE(pBad->IsStatic());
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(Octree().GetRoot()->GetMin()[a], 0.0f);
        EXPECT_EQ(Octree().GetRoot()->GetMax()[a], 1.0f);
    }
}

TEST_F(OctreeTest, EntriesOfObjectsWithoutMeshesGetZeroBoundsAndALine)
{
    GeomObject* pEmpty = SceneBoxes::AddEmpty(*m_pScene, "Marker");
    // The bound is set to 5 first so the check can see UpdateBounds overwrite it with zero.
    COctreeManager::Entry entry(pEmpty);
    entry.m_Max[0] = 5.0f;
    CLogCapture log;
    entry.UpdateBounds();
    EXPECT_TRUE(log.HasLine(
        "Error while updating bounding points for static object Marker, object doesn't contain meshes."));
    EXPECT_EQ(entry.m_Max[0], 0.0f);
    EXPECT_EQ(entry.m_Min[2], 0.0f);
}

TEST_F(OctreeTest, DumpAndMeshFrustumTests)
{
    GeomObject* pA = Box("Alder", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    Box("Birch", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    Octree().Build(COctreeManager::Quadtree, 1);
    CLogCapture log;
    // The dump prints a rule, a header with the count, one line per filed object with its index
    // padded to four places, then another rule.
    Octree().DumpStaticObjects();
    EXPECT_EQ(log.GetLines(), (std::vector<std::string>{
                                  "==================================================",
                                  "= Scene static objects (2)",
                                  "(   1) Static object: \"Alder\"",
                                  "(   2) Static object: \"Birch\"",
                                  "==================================================",
                              }));
    // The switch reaches the meshes of filed objects, whose cull test follows it both ways.
    Octree().SetMeshFrustumTests(false);
    EXPECT_FALSE(pA->GetMesh(0)->GetCullTest());
    Octree().SetMeshFrustumTests(true);
    EXPECT_TRUE(pA->GetMesh(0)->GetCullTest());
}
