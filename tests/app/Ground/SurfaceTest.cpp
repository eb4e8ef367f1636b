// The ground grid on grounds built in memory: rays and holes, heights from
// the cells' triangles, the queries' fallbacks, links and their costs,
// hashes, degenerate counts, obstacles and the overlay's lines.
#include <windows.h>

#include <d3dx9.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Graphics/DebugInfo.h"
#include "GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using namespace GroundTest;

namespace
{
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The float's raw bit pattern, XOR-ed into the expected hash words the same way the hash takes
// vertex coordinates.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class SurfaceTest : public testing::Test
{
protected:
    // 8 x 8 squares of side 1 over (0, 0) to (8, 8) on the tilted plane.
    GeomObject* Plane() { return AddGround(m_Scene, "Plane", 0, 0, 8, 1.0f, TiltedPlane); }
    // 4 x 4 squares of side 2 on the plane, without the four around (4, 4):
    // no triangle holds that point.
    GeomObject* Holed()
    {
        // With 4 cells per side, node (2, 2) lies at (4, 4), which no remaining triangle covers.
        return AddGround(m_Scene, "Holed", 0, 0, 4, 2.0f, TiltedPlane, {{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    }
    // z = x y / 4: the two triangles of a cell are not in one plane.
    GeomObject* Saddle()
    {
        // A curved surface, used to check which triangle of a cell a point is taken from.
        return AddGround(m_Scene, "Saddle", 0, 0, 8, 1.0f, [](float x, float y) { return x * y / 4; });
    }

    Scene m_Scene{nullptr};
};

TEST_F(SurfaceTest, RaysFindEveryNodeOfAGroundAndLeaveItsHolesOpen)
{
    Surface plane, holed;
    // 4 x 4 cells over the 8 x 8 ground: cells of 2, and node (r, c) sits at (2c, 2r).
    ASSERT_TRUE(plane.Generate(Plane(), 4, 4));
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    EXPECT_TRUE(plane.IsInitialized());
    EXPECT_EQ(25u, plane.GetNet().GetNodeCount());
    // 24 is the plane's 25 nodes without (2, 2).
    EXPECT_EQ(24u, holed.GetNet().GetNodeCount());
    EXPECT_FALSE(holed.GetNode(2, 2));
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 4; ++c)
        {
            const NetNode* pNode = plane.GetNode(r, c);
            ASSERT_TRUE(pNode) << r << "," << c;
            EXPECT_EQ(2.0f * c, pNode->m_fX);
            EXPECT_EQ(2.0f * r, pNode->m_fY);
            // The expected heights in these tests fit z = 3 + x / 2 + y / 4; for example, node (1,
            // 1) at (2, 2) has 4.5.
            EXPECT_FLOAT_EQ(TiltedPlane(2.0f * c, 2.0f * r), pNode->m_fZ);
            EXPECT_EQ(0.0f, pNode->m_fValue);
            EXPECT_EQ(0, pNode->m_nWave);
        }
    // By that fit, the lowest node is (0, 0) at 3 and the highest is (4, 4) at (8, 8) with 3 + 4 +
    // 2 = 9.
    EXPECT_FLOAT_EQ(3.0f, plane.GetMinHeight());
    EXPECT_FLOAT_EQ(9.0f, plane.GetMaxHeight());
    EXPECT_EQ(8.0f, plane.GetMaxX());
    EXPECT_EQ(8.0f, plane.GetMaxY());
    // Indices outside 0..4 give null rather than reading past the grid.
    EXPECT_FALSE(plane.GetNode(5, 0));
    EXPECT_FALSE(plane.GetNode(0, -1));
}

TEST_F(SurfaceTest, HeightsComeFromTheTriangleOfTheCellThatHoldsThePoint)
{
    Surface plane, holed, saddle;
    ASSERT_TRUE(plane.Generate(Plane(), 4, 4));
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    // Cells of 2 x 1: the split follows the cell's own diagonal.
    ASSERT_TRUE(saddle.Generate(Saddle(), 4, 8));
    // The cell is the coordinate over the cell side truncated toward zero. So (-1, 1) falls in
    // cell 0 and gets 2.75 from the plane of its triangle, while (-2, 1) falls in cell -1 and has
    // no height; (8, 8) lies past the last cell. On the saddle, (1, 0.6) lies above A to C, and
    // the plane through A, C and E gives z = x / 4 = 0.25. Below it, A, C and B give z = y / 2 =
    // 0.2.
    struct
    {
        const char* what;
        const Surface* pSurface;
        float x, y;
        bool found;
        float z;
    } const cases[] = {
        {"on node A", &plane, 2.0f, 2.0f, true, 4.5f},
        {"on the diagonal", &plane, 3.0f, 3.0f, true, 5.25f},
        {"upper half", &plane, 2.5f, 3.5f, true, 5.125f},
        {"lower half", &plane, 3.5f, 2.5f, true, 5.375f},
        {"last corner", &plane, 8.0f, 8.0f, false, 0.0f},
        {"less than a cell before the origin", &plane, -1.0f, 1.0f, true, 2.75f},
        {"a cell before the origin", &plane, -2.0f, 1.0f, false, 0.0f},
        {"missing corner C", &holed, 3.0f, 3.0f, false, 0.0f},
        {"missing corner A", &holed, 5.0f, 5.0f, false, 0.0f},
        {"beside the hole", &holed, 1.0f, 1.0f, true, 3.75f},
        // A = (0, 0, 0), B = (2, 0, 0), C = (2, 1, 0.5), E = (0, 1, 0).
        {"A, C, E by the cell's ratio", &saddle, 1.0f, 0.6f, true, 0.25f},
        {"A, C, B by the cell's ratio", &saddle, 1.0f, 0.4f, true, 0.2f},
        {"not a number", &plane, NaN, 2.0f, false, 0.0f},
        {"far away", &plane, 3e38f, -3e38f, false, 0.0f},
    };
    for (const auto& test : cases)
    {
        // -7 marks the point, showing that it stays untouched when no height is found.
        float point[3] = {-7.0f, -7.0f, -7.0f};
        ASSERT_EQ(test.found, test.pSurface->GetHeight(test.x, test.y, point)) << test.what;
        if (test.found)
        {
            // Only z is written; x and y come back as given.
            EXPECT_EQ(test.x, point[0]) << test.what;
            EXPECT_EQ(test.y, point[1]) << test.what;
            EXPECT_NEAR(test.z, point[2], 1e-5f) << test.what;
        }
        else
            EXPECT_EQ(-7.0f, point[0]) << test.what;
    }
}

TEST_F(SurfaceTest, APositionOffTheGroundIsValidWithinACellOfANode)
{
    Surface plane, holed;
    ASSERT_TRUE(plane.Generate(Plane(), 4, 4));
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    // On the ground the height replaces z. Off it, z stays as it was, and validity depends on the
    // 3D distance to the node the search finds: (-2, 4, 3) is 2.87 from (0, 2, 3.5), and (-4, 4,
    // 2) is sqrt(33) = 5.74 from (0, 0, 3). In the hole, (4.5, 4.5, 4.5) is 3.54 from node (1, 1)
    // at (2, 2, 4.5), but height 70 puts it far above.
    struct
    {
        const char* what;
        const Surface* pSurface;
        float x, y, z;
        bool valid;
        float zAfter;
    } const cases[] = {
        {"on the ground: the height replaces z", &plane, 3.0f, 3.0f, 100.0f, true, 5.25f},
        // Node (1, 0) at (0, 2, 3.5) lies 2.87 away.
        {"one cell outside", &plane, -2.0f, 4.0f, 3.0f, true, 3.0f},
        // The ring search meets node (0, 0) first, 5.74 away.
        {"two cells outside", &plane, -4.0f, 4.0f, 2.0f, false, 2.0f},
        {"in the hole, near its nodes", &holed, 4.5f, 4.5f, 4.5f, true, 4.5f},
        {"in the hole, high above it", &holed, 4.5f, 4.5f, 70.0f, false, 70.0f},
    };
    for (const auto& test : cases)
    {
        float position[3] = {test.x, test.y, test.z};
        EXPECT_EQ(test.valid, test.pSurface->IsValidPosition(test.x, test.y, position)) << test.what;
        EXPECT_NEAR(test.zAfter, position[2], 1e-5f) << test.what;
    }
}

// With cell side 2: (4.5, 4.5) is cell (2, 2), the missing node, so (3, 2) is taken. (9, 4) is
// column 4, row 2. (20, 4) is column 10, where every neighbour lies outside the grid.
TEST_F(SurfaceTest, FindNodeTakesTheCellsNodeElseTheFirstAroundIt)
{
    Surface holed;
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    struct
    {
        const char* what;
        float x, y;
        int row, column;  // -1: none
    } const cases[] = {
        {"the cell's own node", 2.5f, 2.5f, 1, 1},
        {"(r, c) missing: (r + 1, c)", 4.5f, 4.5f, 3, 2},
        {"truncated toward zero", -1.5f, -1.5f, 0, 0},
        {"the last column", 9.0f, 4.0f, 2, 4},
        // (2, 5), (3, 5), (3, 6), (2, 6), (1, 6), (1, 5) lie outside.
        {"(r - 1, c - 1) from beyond the last column", 10.5f, 4.5f, 1, 4},
        {"nothing around", 20.0f, 4.0f, -1, -1},
    };
    for (const auto& test : cases)
    {
        const NetNode* pNode = holed.FindNode(test.x, test.y);
        if (test.row < 0)
            EXPECT_FALSE(pNode) << test.what;
        else
            EXPECT_EQ(holed.GetNode(test.row, test.column), pNode) << test.what;
    }
}

// The ring search runs while the rings checked (rings squared) are fewer than the grid's 25 nodes.
// Beyond that, every node is compared by 3D distance.
TEST_F(SurfaceTest, FindNodeNearSearchesRingsAndFromFarAwayTakesTheNearestNode)
{
    Surface plane, holed;
    ASSERT_TRUE(plane.Generate(Plane(), 4, 4));
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    // The cell's own node.
    EXPECT_EQ(plane.GetNode(1, 1), plane.FindNodeNear(D3DXVECTOR3(3.0f, 3.0f, 0.0f)));
    // (2, 2) is missing: ring 1 starts at column 1, row 1 before row 3.
    EXPECT_EQ(holed.GetNode(1, 1), holed.FindNodeNear(D3DXVECTOR3(4.5f, 4.5f, 0.0f)));
    // Two cells before the origin (2 x 2 < 25 nodes): the ring order finds
    // (0, 0), although (2, 0) is nearer.
    EXPECT_EQ(plane.GetNode(0, 0), plane.FindNodeNear(D3DXVECTOR3(-4.0f, 4.0f, 0.0f)));
    // 46 columns beyond the grid (46 x 46 >= 25): the nearest node of all,
    // in 3D.
    EXPECT_EQ(plane.GetNode(2, 4), plane.FindNodeNear(D3DXVECTOR3(100.0f, 4.0f, 8.0f)));
    // At z = 0, node (1, 4) at (8, 2, 7.5) is nearer than (2, 4) at (8, 4, 8): squared distances
    // 8524.25 against 8528. At z = 8 the order flips.
    EXPECT_EQ(plane.GetNode(1, 4), plane.FindNodeNear(D3DXVECTOR3(100.0f, 4.0f, 0.0f)));
    // Coordinates near the float limit still find a node, here the grid's first corner.
    EXPECT_EQ(plane.GetNode(0, 0), plane.FindNodeNear(D3DXVECTOR3(-3e38f, -3e38f, 0.0f)));
    // A NaN coordinate gives no node from either search.
    EXPECT_FALSE(plane.FindNodeNear(D3DXVECTOR3(NaN, 4.0f, 0.0f)));
    EXPECT_FALSE(plane.FindNode(NaN, NaN));
}

// One expected link: the target node by grid position, and the exact cost.
struct TLinkExpectation
{
    int row, column;
    float cost;
};

// Checks the links in order, so both their number and their sequence (up, right, down, left, then
// diagonals) must match.
void ExpectLinks(const Surface& surface, int row, int column, const std::vector<TLinkExpectation>& expected)
{
    const NetNode* pNode = surface.GetNode(row, column);
    ASSERT_TRUE(pNode);
    ASSERT_EQ(expected.size(), pNode->m_Links.size()) << row << "," << column;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(surface.GetNode(expected[i].row, expected[i].column), pNode->m_Links[i].m_pTarget)
            << "link " << i << " of " << row << "," << column;
        EXPECT_EQ(expected[i].cost, pNode->m_Links[i].m_fCost) << "link " << i << " of " << row << "," << column;
    }
}

// The expected costs follow 9 minus the target's link count: a target with 8 links costs 1, 7
// links cost 2, 5 links cost 4.
TEST_F(SurfaceTest, LinksGoUpRightDownLeftThenToDiagonalsBesideExistingNodes)
{
    Surface plane, holed;
    ASSERT_TRUE(plane.Generate(Plane(), 4, 4));
    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    // An inner node among inner nodes: eight links, each entering a node of
    // eight links.
    ExpectLinks(plane, 2, 2,
                {{1, 2, 1}, {2, 3, 1}, {3, 2, 1}, {2, 1, 1}, {1, 1, 1}, {1, 3, 1}, {3, 1, 1}, {3, 3, 1}});
    // A corner; its border neighbours have five links.
    ExpectLinks(plane, 0, 0, {{0, 1, 4}, {1, 0, 4}, {1, 1, 1}});
    // Up (2, 2) is missing: no upper diagonals. (3, 1) and (3, 3) lost
    // their link to (2, 2): 7 links each.
    ExpectLinks(holed, 3, 2, {{3, 3, 2}, {4, 2, 4}, {3, 1, 2}, {4, 1, 4}, {4, 3, 4}});
    // Every link from every node must have a link back from its target.
    for (uint32_t i = 0; i < plane.GetNet().GetNodeCount(); ++i)
        for (const NetLink& link : plane.GetNet().GetListNode(i)->m_Links)
        {
            bool back = false;
            for (const NetLink& reverse : link.m_pTarget->m_Links)
                back = back || reverse.m_pTarget == plane.GetNet().GetListNode(i);
            EXPECT_TRUE(back) << "links are symmetric";
        }
}

// XOR makes the hash independent of vertex order. An object of 0 meshes, or none, leaves the start
// words, and 2 or 3 meshes give all zeros.
TEST_F(SurfaceTest, HashesTakeTheFirstMeshOfAOneMeshObjectOnly)
{
    const SurfaceHash start = {{0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu}};
    // The plane's 81 vertices, XOR-ed independently of the mesh's order.
    SurfaceHash plane = start;
    // The plane's 9 x 9 vertices at unit spacing, each XOR-ed in once.
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c)
        {
            plane.m_Words[0] ^= Bits(float(c));
            plane.m_Words[1] ^= Bits(float(r));
            plane.m_Words[2] ^= Bits(TiltedPlane(float(c), float(r)));
        }
    const SurfaceHash zero = {{0, 0, 0}};
    EXPECT_EQ(start, Surface::ComputeHash(nullptr));
    EXPECT_EQ(start, Surface::ComputeHash(AddSquares(m_Scene, "NoMesh", 0, 1.0f)));
    EXPECT_EQ(plane, Surface::ComputeHash(Plane()));
    EXPECT_EQ(zero, Surface::ComputeHash(AddSquares(m_Scene, "TwoMeshes", 2, 1.0f)));
    EXPECT_EQ(zero, Surface::ComputeHash(AddSquares(m_Scene, "ThreeMeshes", 3, 5.0f)));
}

// Counts of 0 or below, and counts too large, give an initialised surface with no nodes. Only the
// too-large ones (4097 and INT_MAX here) log a line, and every query on such a surface fails.
TEST_F(SurfaceTest, DegenerateCellCountsBuildAnInitialisedGridWithoutNodes)
{
    GeomObject* pPlane = Plane();
    struct
    {
        int32_t cellsX, cellsY;
        bool tooLarge;
    } const cases[] = {{0, 4, false},        {4, 0, false},       {-1, 4, false},
                       {-5, -5, false},      {INT_MIN, 4, false}, {4097, 4, true},
                       {INT_MAX, INT_MAX, true}};
    for (const auto& test : cases)
    {
        CLogCapture log;
        Surface surface;
        ASSERT_TRUE(surface.Generate(pPlane, test.cellsX, test.cellsY));
        EXPECT_TRUE(surface.IsInitialized());
        EXPECT_EQ(0u, surface.GetNet().GetNodeCount());
        float point[3] = {1.0f, 1.0f, 1.0f};
        EXPECT_FALSE(surface.GetHeight(1.0f, 1.0f, point));
        EXPECT_FALSE(surface.IsValidPosition(1.0f, 1.0f, point));
        EXPECT_FALSE(surface.FindNode(1.0f, 1.0f));
        EXPECT_FALSE(surface.FindNodeNear(D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
        EXPECT_EQ(test.tooLarge ? 1u : 0u, log.GetLines().size()) << test.cellsX << " x " << test.cellsY;
    }
    // A single 8 x 8 cell has its four corners as nodes, and (4, 2) lies inside it.
    Surface one;
    ASSERT_TRUE(one.Generate(pPlane, 1, 1));
    EXPECT_EQ(4u, one.GetNet().GetNodeCount());
    float point[3];
    ASSERT_TRUE(one.GetHeight(4.0f, 2.0f, point));
    EXPECT_NEAR(TiltedPlane(4.0f, 2.0f), point[2], 1e-5f);
}

TEST_F(SurfaceTest, ObstaclesRemoveTheNodesUnderThemButNeverInTheLastRowOrColumn)
{
    // A null obstacle is accepted without effect. The rock over (3..5, 3..5) covers node (2, 2) at
    // (4, 4).
    GeomObject* pPlane = Plane();
    Surface surface;
    surface.AddObstacle(nullptr);
    surface.AddObstacle(AddBox(m_Scene, "Rock", D3DXVECTOR3(3, 3, 20), D3DXVECTOR3(5, 5, 21)));
    // Over node (2, 4), in the last column.
    surface.AddObstacle(AddBox(m_Scene, "Stump", D3DXVECTOR3(7, 3, 20), D3DXVECTOR3(9, 5, 21)));
    ASSERT_TRUE(surface.Generate(pPlane, 4, 4));
    EXPECT_FALSE(surface.GetNode(2, 2));
    // The stump covers (8, 4), node (2, 4), but a node in the last column is kept.
    EXPECT_TRUE(surface.GetNode(2, 4));
    EXPECT_EQ(24u, surface.GetNet().GetNodeCount());
    // The remaining nodes are linked around the hole.
    EXPECT_EQ(5u, surface.GetNode(3, 2)->m_Links.size());
}

// Links run both ways, so each edge of the net is drawn twice, once from each end.
TEST_F(SurfaceTest, TheNetDrawsOneWhiteLinePerLink)
{
    Surface holed;
    CDebugInfo overlay;
    // Drawing before any grid exists adds no vertices.
    holed.DrawNet(overlay);
    EXPECT_TRUE(overlay.GetLines3D().GetVertices().empty()) << "nothing before the grid exists";

    ASSERT_TRUE(holed.Generate(Holed(), 4, 4));
    holed.DrawNet(overlay);
    const std::vector<DebugWorldVertex>& lines = overlay.GetLines3D().GetVertices();
    size_t links = 0;
    size_t line = 0;
    // The overlay's pairs follow the nodes row by row, column by column, and each node's links in
    // their stored order, two vertices per link.
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 4; ++c)
            if (const NetNode* pNode = holed.GetNode(r, c))
                for (const NetLink& link : pNode->m_Links)
                {
                    ++links;
                    ASSERT_LT(2 * line + 1, lines.size());
                    const DebugWorldVertex& from = lines[2 * line];
                    const DebugWorldVertex& to = lines[2 * line + 1];
                    ++line;
                    EXPECT_EQ(pNode->GetPosition(), D3DXVECTOR3(from.x, from.y, from.z));
                    EXPECT_EQ(link.m_pTarget->GetPosition(), D3DXVECTOR3(to.x, to.y, to.z));
                    // Both ends of every line are white.
                    EXPECT_EQ(0xFFFFFFFFu, from.color);
                    EXPECT_EQ(0xFFFFFFFFu, to.color);
                }
    EXPECT_EQ(2 * links, lines.size());
}

// Before Generate or Load, every position counts as ground: the height and validity queries return
// true and leave the point as given. The node queries return null and the height range is 0.
TEST_F(SurfaceTest, BeforeItIsMadeTheGroundIsEverywhere)
{
    CLogCapture log;
    Surface surface;
    float point[3] = {4.0f, 5.0f, 6.0f};
    EXPECT_TRUE(surface.GetHeight(1.0f, 2.0f, point));
    EXPECT_TRUE(surface.IsValidPosition(1.0f, 2.0f, point));
    EXPECT_EQ(4.0f, point[0]);
    EXPECT_EQ(5.0f, point[1]);
    EXPECT_EQ(6.0f, point[2]);
    EXPECT_FALSE(surface.FindNode(1.0f, 2.0f));
    EXPECT_FALSE(surface.GetNode(0, 0));
    EXPECT_EQ(0.0f, surface.GetMinHeight());
    EXPECT_EQ(0.0f, surface.GetMaxHeight());
    EXPECT_FALSE(surface.Save("never.bin"));
    EXPECT_FALSE(surface.Generate(nullptr, 4, 4));
    EXPECT_FALSE(surface.IsInitialized());
    // The two failures log in call order; Generate with a null object leaves the surface
    // uninitialised.
    EXPECT_EQ((std::vector<std::string>{"Error while saving surface. Trying to save uninitialized surface.",
                                        "Error while generating surface. Object to generate surface does not exist."}),
              log.GetLines());
}
}  // namespace
