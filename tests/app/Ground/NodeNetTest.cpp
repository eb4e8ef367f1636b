// The node net on grids built in memory: the wave search and its trace,
// thinning, the start from a position, random picks against the Windows
// generator's sequence, collections, and the surface's shortcuts.
#include <windows.h>

#include <d3dx9.h>

#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Scene.h"
#include "GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/Spline.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Random.h"

namespace
{
typedef std::pair<int, int> TCell;  // row, column
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The first numbers the Windows C runtime's rand() draws after srand(1).
const int WindowsRandAfterSeed1[] = {41, 18467, 6334, 26500, 19169};

// A grid of rows x columns nodes, cells of the given size from (0, 0), flat,
// without the listed nodes; linked and gathered as a built surface is.
void MakeNet(RegularNet& net, int rows, int columns, const std::set<TCell>& missing = {}, float cell = 1.0f)
{
    net.InitGrid(0.0f, 0.0f, cell * (columns - 1), cell * (rows - 1), columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!missing.count({r, c}))
                net.AddNode(r, c, 0.0f);
    net.LinkNodes();
    net.GatherNodes();
}

std::vector<TCell> Cells(const RegularNet& net, const std::vector<NetNode*>& path)
{
    std::vector<TCell> cells;
    for (const NetNode* pNode : path)
        cells.push_back({static_cast<int>(std::lround(pNode->m_fY / net.GetCellY())),
                         static_cast<int>(std::lround(pNode->m_fX / net.GetCellX()))});
    return cells;
}

std::vector<TCell> Search(RegularNet& net, TCell from, TCell to, bool simplify)
{
    std::vector<NetNode*> path;
    EXPECT_TRUE(net.FindPath(net.GetNode(from.first, from.second), net.GetNode(to.first, to.second), path, simplify));
    return Cells(net, path);
}
}  // namespace

TEST(NodeNetTest, NeighboursGiveStartAndGoalAlone)
{
    RegularNet net;
    MakeNet(net, 4, 4);
    for (bool simplify : {false, true})
    {
        EXPECT_EQ(Search(net, {1, 1}, {1, 2}, simplify), (std::vector<TCell>{{1, 1}, {1, 2}}));
        EXPECT_EQ(Search(net, {1, 1}, {2, 2}, simplify), (std::vector<TCell>{{1, 1}, {2, 2}}));
    }
}

TEST(NodeNetTest, ARowOfFiveIsThinnedToEveryOtherNode)
{
    // One row of five nodes one cell apart (the second row is missing).
    RegularNet net;
    MakeNet(net, 2, 5, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}});
    EXPECT_EQ(Search(net, {0, 0}, {0, 4}, false), (std::vector<TCell>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(Search(net, {0, 0}, {0, 4}, true), (std::vector<TCell>{{0, 0}, {0, 2}, {0, 4}}));
    // Wider cells: every gap of two cells reaches the threshold, nothing goes.
    RegularNet wide;
    MakeNet(wide, 2, 5, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}, 1.5f);
    EXPECT_EQ(Search(wide, {0, 0}, {0, 4}, true).size(), 3u);
}

TEST(NodeNetTest, FewestStepsFirstThenTheCheaperLinkThenTheFirstInLinkOrder)
{
    RegularNet net;
    MakeNet(net, 5, 5);
    // From the goal, (1, 2) above, (1, 1) and (1, 3) on the diagonals all lie
    // in the first wave and cost 1 to enter: the one linked first (up) wins.
    EXPECT_EQ(Search(net, {0, 2}, {2, 2}, false), (std::vector<TCell>{{0, 2}, {1, 2}, {2, 2}}));
    // Along the border entering a border node costs 4, an inner node 1: the
    // trace takes the inner diagonal although the border node is linked first.
    EXPECT_EQ(Search(net, {0, 0}, {2, 1}, false), (std::vector<TCell>{{0, 0}, {1, 1}, {2, 1}}));
    // The wave takes diagonals as single steps.
    EXPECT_EQ(Search(net, {0, 0}, {4, 4}, false).size(), 5u);
}

TEST(NodeNetTest, AGoalOnAnIslandCannotBeReached)
{
    // Column 2 is missing: two islands of 2 x 2 nodes.
    RegularNet net;
    MakeNet(net, 2, 5, {{0, 2}, {1, 2}});
    std::vector<NetNode*> path = {net.GetNode(0, 0)};
    EXPECT_FALSE(net.FindPath(net.GetNode(0, 0), net.GetNode(1, 4), path, true));
    EXPECT_EQ(path.size(), 1u);
    CLogCapture log;
    EXPECT_FALSE(net.AllNodeReachable());
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{"Warning not all nodes are reachable."});

    RegularNet whole;
    MakeNet(whole, 3, 3);
    EXPECT_TRUE(whole.AllNodeReachable());
    RegularNet none;
    CLogCapture emptyLog;
    EXPECT_FALSE(none.AllNodeReachable());
    EXPECT_EQ(emptyLog.GetLines(), std::vector<std::string>{"Error at RegularNet::AllNodeReachable nodes list is empty."});
}

TEST(NodeNetTest, MissingOrEqualEndsFindNothing)
{
    RegularNet net;
    MakeNet(net, 3, 3);
    NetNode* a = net.GetNode(0, 0);
    std::vector<NetNode*> path;
    EXPECT_FALSE(net.FindPath(nullptr, a, path, false));
    EXPECT_FALSE(net.FindPath(a, nullptr, path, false));
    EXPECT_FALSE(net.FindPath(a, a, path, false));
    EXPECT_TRUE(path.empty());
}

TEST(NodeNetTest, TheStartFromAPositionIsTheCornerTowardsTheGoal)
{
    RegularNet net;
    MakeNet(net, 4, 4);
    NetNode* goal = net.GetNode(3, 3);
    struct
    {
        D3DXVECTOR3 position;
        NetNode* goal;
        TCell expected;  // (-1, -1): none
    } const cases[] = {
        // Towards (3, 3) from the middle of cell (1, 1): the far corner.
        {D3DXVECTOR3(1.5f, 1.5f, 0.0f), goal, {2, 2}},
        // On a corner: that corner at once, though another points better.
        {D3DXVECTOR3(1.0f, 1.0f, 0.0f), goal, {1, 1}},
        // Straight along +x from the cell's lower edge: (1, 2) ahead, and
        // (2, 2) at a worse angle; (1, 1) behind.
        {D3DXVECTOR3(1.5f, 1.0f, 0.0f), net.GetNode(1, 3), {1, 2}},
        // At the goal's own position: no direction, no node.
        {D3DXVECTOR3(3.0f, 3.0f, 0.0f), goal, {-1, -1}},
        {D3DXVECTOR3(NaN, 1.0f, 0.0f), goal, {-1, -1}},
        {D3DXVECTOR3(1.0f, 1.0f, 0.0f), nullptr, {-1, -1}},
    };
    for (const auto& c : cases)
    {
        NetNode* pNode = net.FindNearestNode(c.position, c.goal);
        if (c.expected.first < 0)
            EXPECT_EQ(pNode, nullptr) << c.position.x << ", " << c.position.y;
        else
            EXPECT_EQ(pNode, net.GetNode(c.expected.first, c.expected.second))
                << c.position.x << ", " << c.position.y;
    }
    // Equal scores: the later corner wins. Towards (3, 3) without (2, 2),
    // the corners (1, 2) and (2, 1) both stand at a right angle (score 0,
    // which is enough); (2, 1) comes later.
    RegularNet gap;
    MakeNet(gap, 4, 4, {{2, 2}});
    EXPECT_EQ(gap.FindNearestNode(D3DXVECTOR3(1.5f, 1.5f, 0.0f), gap.GetNode(3, 3)), gap.GetNode(2, 1));
}

TEST(NodeNetTest, WithEveryCornerBehindTheNearestNodeServes)
{
    // Cell (1, 1) keeps only its corner (2, 1); the goal lies along +x, so
    // that corner is behind. The ring search around the empty (1, 1) finds
    // (0, 0) first.
    RegularNet net;
    MakeNet(net, 4, 6, {{1, 1}, {1, 2}, {2, 2}});
    NetNode* pNode = net.FindNearestNode(D3DXVECTOR3(1.5f, 1.5f, 0.0f), net.GetNode(1, 5));
    EXPECT_EQ(pNode, net.GetNode(0, 0));
}

TEST(NodeNetTest, APathFromAPositionStartsAtItsCornerOrIsTheGoalAlone)
{
    RegularNet net;
    MakeNet(net, 4, 4);
    std::vector<NetNode*> path;
    EXPECT_TRUE(net.FindPathFromPosition(D3DXVECTOR3(2.6f, 2.6f, 0.0f), net.GetNode(3, 3), path, false));
    EXPECT_EQ(Cells(net, path), (std::vector<TCell>{{3, 3}}));
    path.clear();
    EXPECT_TRUE(net.FindPathFromPosition(D3DXVECTOR3(0.5f, 0.5f, 0.0f), net.GetNode(3, 3), path, false));
    EXPECT_EQ(Cells(net, path), (std::vector<TCell>{{1, 1}, {2, 2}, {3, 3}}));
    path.clear();
    EXPECT_FALSE(net.FindPathFromPosition(D3DXVECTOR3(3.0f, 3.0f, 0.0f), net.GetNode(3, 3), path, false));
}

TEST(NodeNetTest, InsideMeansAllFourCornersOfTheCell)
{
    RegularNet net;
    MakeNet(net, 4, 4, {{2, 2}});
    EXPECT_TRUE(net.IsInside(D3DXVECTOR3(0.5f, 0.5f, 0.0f)));
    EXPECT_FALSE(net.IsInside(D3DXVECTOR3(1.5f, 1.5f, 0.0f)));
    EXPECT_TRUE(net.IsInside(D3DXVECTOR3(2.5f, 0.5f, 0.0f)));
    EXPECT_FALSE(net.IsInside(D3DXVECTOR3(2.5f, 2.5f, 0.0f)));
    EXPECT_FALSE(net.IsInside(D3DXVECTOR3(3.0f, 0.5f, 0.0f)));  // the last column has no cell
    for (const D3DXVECTOR3& outside : {D3DXVECTOR3(-0.5f, -1.5f, 0.0f), D3DXVECTOR3(NaN, 0.5f, 0.0f),
                                   D3DXVECTOR3(1e30f, 0.5f, 0.0f), D3DXVECTOR3(-1e30f, -1e30f, 0.0f)})
        EXPECT_FALSE(net.IsInside(outside));
}

TEST(NodeNetTest, RandomPicksFollowTheWindowsSequence)
{
    RegularNet net;
    MakeNet(net, 3, 4);
    SeedRandom(1);
    for (int expected : WindowsRandAfterSeed1)
        EXPECT_EQ(net.GetRandomNode(), net.GetListNode(static_cast<uint32_t>(expected % 12)));
    RegularNet empty;
    EXPECT_EQ(empty.GetRandomNode(), nullptr);
}

TEST(NodeNetTest, RandomNodesInRangeAreMeasuredBetweenCellIndices)
{
    RegularNet net;
    MakeNet(net, 6, 6);
    const D3DXVECTOR3 at(2.5f, 2.5f, 0.0f);  // cell (2, 2)
    // Only the own cell lies at distance 0.
    SeedRandom(1);
    EXPECT_EQ(net.GetRandomNodeInRange(at, 0.0f, 0.0f), net.GetNode(2, 2));
    EXPECT_EQ(net.GetRandomNodeInRange(at, 2.0f, 1.0f), nullptr);
    // Distance exactly 1: the four cells beside it, columns outer, rows
    // inner: (2, 1), (1, 2), (3, 2), (2, 3); picked by the Windows sequence.
    const TCell ring[4] = {{2, 1}, {1, 2}, {3, 2}, {2, 3}};
    SeedRandom(1);
    for (int i = 0; i < 3; ++i)
    {
        const TCell& expected = ring[WindowsRandAfterSeed1[i] % 4];
        EXPECT_EQ(net.GetRandomNodeInRange(at, 1.0f, 1.0f), net.GetNode(expected.first, expected.second));
    }
    // A huge range scans the whole grid but its last row and column.
    std::set<NetNode*> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(net.GetRandomNodeInRange(at, 0.0f, 1e30f));
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_FALSE(seen.count(net.GetNode(5, 0)) || seen.count(net.GetNode(0, 5)) || seen.count(nullptr));
    for (float bad : {NaN, -1.0f, -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(net.GetRandomNodeInRange(at, 0.0f, bad), nullptr);
    EXPECT_EQ(net.GetRandomNodeInRange(D3DXVECTOR3(NaN, 0, 0), 0.0f, 1e30f), nullptr);
    EXPECT_EQ(net.GetRandomNodeInRange(D3DXVECTOR3(1e30f, 1e30f, 0), 0.0f, 10.0f), nullptr);
    EXPECT_NE(net.GetRandomNodeInRange(D3DXVECTOR3(1e30f, 1e30f, 0), 0.0f, 1e38f), nullptr);
}

TEST(NodeNetTest, CollectionsAreFoundByExactNameAndListWhatWasAdded)
{
    RegularNet net;
    MakeNet(net, 4, 4);
    EXPECT_EQ(net.FindNodeCollection("Trees"), nullptr);
    EXPECT_EQ(net.GetRandomCollectionNode("Trees"), nullptr);

    // Within radius 1 of node (1, 1): itself and its four orthogonal
    // neighbours, in node-list order; twice lists them twice.
    net.AddNodesToCollectionByPosition("Trees", 1.0f, D3DXVECTOR3(1.0f, 1.0f, 0.0f));
    net.AddNodesToCollectionByPosition("Trees", 1.0f, D3DXVECTOR3(1.0f, 1.0f, 0.0f));
    NodeCollection* pTrees = net.FindNodeCollection("Trees");
    ASSERT_NE(pTrees, nullptr);
    EXPECT_EQ(pTrees->GetName(), "Trees");
    const TCell once[5] = {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}};
    ASSERT_EQ(pTrees->GetNodes().size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(pTrees->GetNodes()[i], net.GetNode(once[i % 5].first, once[i % 5].second)) << i;
    EXPECT_EQ(net.FindNodeCollection("trees"), nullptr);
    EXPECT_EQ(net.GetCollectionCount(), 1u);

    // Picks follow the Windows sequence.
    SeedRandom(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(net.GetRandomCollectionNode("Trees"), pTrees->GetNodes()[WindowsRandAfterSeed1[i] % 10]);

    // A second collection of the same name is appended; the first serves.
    NodeCollection* pSecond = net.AddNodeCollection("Trees");
    EXPECT_NE(pSecond, pTrees);
    EXPECT_EQ(net.FindNodeCollection("Trees"), pTrees);
    EXPECT_EQ(net.GetCollectionCount(), 2u);

    net.AddNodeToCollection("Gate", net.GetNode(3, 3));
    net.AddNodeToCollection("Gate", nullptr);
    ASSERT_NE(net.FindNodeCollection("Gate"), nullptr);
    EXPECT_EQ(net.FindNodeCollection("Gate")->GetNodes(), std::vector<NetNode*>{net.GetNode(3, 3)});
    EXPECT_EQ(net.GetRandomCollectionNode("Gate"), net.GetNode(3, 3));
    net.AddNodeCollection("Empty");
    EXPECT_EQ(net.GetRandomCollectionNode("Empty"), nullptr);

    CLogCapture log;
    net.AddNodesToCollection("Area", nullptr);
    EXPECT_EQ(log.GetLines(),
              std::vector<std::string>{"NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. "});
    EXPECT_TRUE(net.FindNodeCollection("Area")->GetNodes().empty());

    // Radii that are not numbers or below zero take nothing.
    net.AddNodesToCollectionByPosition("Odd", NaN, D3DXVECTOR3(1, 1, 0));
    net.AddNodesToCollectionByPosition("Odd", -1.0f, D3DXVECTOR3(1, 1, 0));
    net.AddNodesToCollectionByPosition("Odd", 1e30f, D3DXVECTOR3(NaN, 1, 0));
    EXPECT_TRUE(net.FindNodeCollection("Odd")->GetNodes().empty());
}

TEST(NodeNetTest, ARebuiltGridLeavesNoCollectionPointingAtOldNodes)
{
    RegularNet net;
    MakeNet(net, 3, 3);
    net.AddNodesToCollectionByPosition("All", 10.0f, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(net.FindNodeCollection("All")->GetNodes().size(), 9u);
    MakeNet(net, 3, 3);
    EXPECT_TRUE(net.FindNodeCollection("All")->GetNodes().empty());
    EXPECT_EQ(net.GetRandomCollectionNode("All"), nullptr);
}

// A path remembers the net's version to keep a searched answer: a net built
// the same way later, even in the very memory of a freed one, must not give
// a version seen before.
TEST(NodeNetTest, EveryChangeOfAnyNetGivesANewVersion)
{
    std::set<uint32_t> seen;
    alignas(RegularNet) unsigned char place[sizeof(RegularNet)];
    for (int round = 0; round < 3; ++round)
    {
        RegularNet* pNet = new (place) RegularNet;
        EXPECT_TRUE(seen.insert(pNet->GetVersion()).second) << "round " << round << ", new net";
        MakeNet(*pNet, 2, 2);
        EXPECT_TRUE(seen.insert(pNet->GetVersion()).second) << "round " << round << ", built";
        pNet->RemoveNode(0, 0);
        EXPECT_TRUE(seen.insert(pNet->GetVersion()).second) << "round " << round << ", node removed";
        const uint32_t before = pNet->GetVersion();
        pNet->RemoveNode(0, 0);  // nothing there: no change
        EXPECT_EQ(pNet->GetVersion(), before) << "round " << round;
        pNet->~RegularNet();
    }
}

// ----------------------------------------------------------------------------
// The surface's shortcuts, on a ground built in memory

class SurfaceNodeNetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // 6 x 6 cells of side 2, flat at height 1.
        GeomObject* pGround =
            GroundTest::AddGround(m_Scene, "Flat", 0, 0, 6, 2.0f, [](float, float) { return 1.0f; });
        ASSERT_TRUE(m_Surface.Generate(pGround, 6, 6));
        ASSERT_EQ(m_Surface.GetNet().GetNodeCount(), 49u);
    }

    Scene m_Scene{nullptr};
    Surface m_Surface;
};

TEST_F(SurfaceNodeNetTest, APathBecomesASplineWithOnePointPerNode)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(100, 100, 100));
    // Along the first inner row (entering a border node costs more, so the
    // path keeps off the border).
    NetNode* pStart = m_Surface.GetNode(1, 1);
    NetNode* pGoal = m_Surface.GetNode(1, 5);
    ASSERT_TRUE(m_Surface.FindPathToSpline(pStart, pGoal, spline, false));
    ASSERT_EQ(spline.GetPointCount(), 5u);
    for (unsigned i = 0; i < 5; ++i)
    {
        EXPECT_EQ(spline.GetPoint(i).position, m_Surface.GetNode(1, static_cast<int32_t>(i + 1))->GetPosition());
        EXPECT_EQ(spline.GetPoint(i).distance, 0.0f);
    }
    EXPECT_TRUE(spline.IsDirty());
    EXPECT_NEAR(spline.GetLength(), 8.0f, 1e-3);
    // Thinned: every other node.
    ASSERT_TRUE(m_Surface.FindPathToSpline(pStart, pGoal, spline, true));
    EXPECT_EQ(spline.GetPointCount(), 3u);
    // From the border corner the path steps onto the inner row at once.
    ASSERT_TRUE(m_Surface.FindPathToSpline(m_Surface.GetNode(0, 0), m_Surface.GetNode(0, 5), spline, false));
    ASSERT_EQ(spline.GetPointCount(), 6u);
    EXPECT_EQ(spline.GetPoint(1).position, m_Surface.GetNode(1, 1)->GetPosition());
    EXPECT_EQ(spline.GetPoint(4).position, m_Surface.GetNode(1, 4)->GetPosition());

    // Nothing to find: the spline stays.
    EXPECT_FALSE(m_Surface.FindPathToSpline(pStart, pStart, spline, false));
    EXPECT_FALSE(m_Surface.FindPathToSpline(nullptr, pGoal, spline, false));
    EXPECT_EQ(spline.GetPointCount(), 6u);
}

TEST_F(SurfaceNodeNetTest, ShortcutsEmptyTheirListsAndRefuseBeforeTheGroundExists)
{
    std::vector<NetNode*> path(3, nullptr);
    ASSERT_TRUE(m_Surface.FindPath(m_Surface.GetNode(0, 0), m_Surface.GetNode(2, 2), path, false));
    EXPECT_EQ(path.size(), 3u);
    EXPECT_EQ(path.front(), m_Surface.GetNode(0, 0));
    path.assign(2, nullptr);
    ASSERT_TRUE(m_Surface.FindPathFromPosition(D3DXVECTOR3(1, 1, 1), m_Surface.GetNode(0, 3), path, false));
    EXPECT_EQ(path.front(), m_Surface.GetNode(0, 1));
    EXPECT_EQ(path.back(), m_Surface.GetNode(0, 3));
    SeedRandom(1);
    EXPECT_EQ(m_Surface.GetRandomNode(), m_Surface.GetNet().GetListNode(WindowsRandAfterSeed1[0] % 49));
    EXPECT_NE(m_Surface.GetRandomNodeInRange(D3DXVECTOR3(5, 5, 0), 0.0f, 4.0f), nullptr);

    Surface bare;
    CSpline spline;
    path.assign(1, nullptr);
    EXPECT_FALSE(bare.FindPath(m_Surface.GetNode(0, 0), m_Surface.GetNode(2, 2), path, false));
    EXPECT_FALSE(bare.FindPathFromPosition(D3DXVECTOR3(1, 1, 1), m_Surface.GetNode(2, 2), path, false));
    EXPECT_EQ(path.size(), 1u);
    EXPECT_FALSE(bare.FindPathToSpline(m_Surface.GetNode(0, 0), m_Surface.GetNode(2, 2), spline, false));
    EXPECT_EQ(bare.GetRandomNode(), nullptr);
    EXPECT_EQ(bare.GetRandomNodeInRange(D3DXVECTOR3(0, 0, 0), 0.0f, 10.0f), nullptr);
}
