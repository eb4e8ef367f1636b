// The node net of the woodland's grass ground, loaded from the cache this
// build made, as the scripting layer finds it.
#include <windows.h>

#include <vector>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "GroundTestSupport.h"
#include "Ground/Surface.h"
#include "TestSupport/GTest.h"

namespace
{
class ShippedNodeNetTest : public testing::Test
{
protected:
    // Loads the scene and surface once for the whole suite; every test shares the same static
    // objects.
    static void SetUpTestSuite()
    {
        s_pScene = GroundTest::LoadWoodland().release();
        s_pSurface = new Surface;
        // The load result is stored rather than asserted here, so each test can report a failed
        // load itself.
        s_bLoaded = s_pSurface->Load("Grass_Surface01.bin", s_pScene->GetGeomObject("Grass_Surface01"), 60, 60);
    }
    static void TearDownTestSuite()
    {
        // The surface is deleted first, then the scene it was loaded from.
        delete s_pSurface;
        delete s_pScene;
    }
    void SetUp() override { ASSERT_TRUE(s_bLoaded); }

    static Scene* s_pScene;
    static Surface* s_pSurface;
    static bool s_bLoaded;
};
Scene* ShippedNodeNetTest::s_pScene = nullptr;
Surface* ShippedNodeNetTest::s_pSurface = nullptr;
bool ShippedNodeNetTest::s_bLoaded = false;
}  // namespace

TEST_F(ShippedNodeNetTest, CornerToCornerRunsDownTheDiagonal)
{
    std::vector<NetNode*> path;
    // Both ends lie one node inside the border, so the path avoids the higher-cost border nodes.
    ASSERT_TRUE(s_pSurface->FindPath(s_pSurface->GetNode(1, 1), s_pSurface->GetNode(59, 59), path, false));
    // 58 diagonal steps give 59 nodes, from (1, 1) to (59, 59).
    ASSERT_EQ(path.size(), 59u);
    for (int i = 0; i < 59; ++i)
        EXPECT_EQ(path[i], s_pSurface->GetNode(i + 1, i + 1)) << i;
    // Thinned, the straight line keeps only every other node or fewer.
    ASSERT_TRUE(s_pSurface->FindPath(s_pSurface->GetNode(1, 1), s_pSurface->GetNode(59, 59), path, true));
    EXPECT_LT(path.size(), 31u);
    EXPECT_EQ(path.front(), s_pSurface->GetNode(1, 1));
    EXPECT_EQ(path.back(), s_pSurface->GetNode(59, 59));
}

TEST_F(ShippedNodeNetTest, EveryInnerNodeIsReachableFromTheFirstInnerNode)
{
    NetNode* pStart = s_pSurface->GetNode(1, 1);
    ASSERT_NE(pStart, nullptr);
    std::vector<NetNode*> path;
    int unreachable = 0;
    for (int r = 1; r <= 59; ++r)
        for (int c = 1; c <= 59; ++c)
        {
            NetNode* pGoal = s_pSurface->GetNode(r, c);
            ASSERT_NE(pGoal, nullptr) << r << ", " << c;
            // The start itself is skipped because FindPath returns false when both ends are the
            // same node. That leaves 3480 goals to reach.
            if (pGoal != pStart && !s_pSurface->FindPath(pStart, pGoal, path, false))
                ++unreachable;
        }
    EXPECT_EQ(unreachable, 0);
}
