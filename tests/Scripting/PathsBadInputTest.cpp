// What scripts can pass to paths and to the node net: positions, distances,
// ranges and counts that are NaN, infinite, huge or tiny, and point lists
// that are empty, short, duplicate or collinear. Builds and lookups over
// them stay inside their lists, and the answers that cannot be given are
// false, null or an unchanged output.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Scene.h"
#include "Ground/GroundTestSupport.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "TestSupport/GTest.h"
#include "Utils/Random.h"

namespace
{
// Any comparison with NaN is false, so a guard built only from < or > lets these values through;
// the finite checks below use std::isfinite instead.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// About one call in three (RandomNext() % 3 == 0) returns an entry from the hostile table; the
// rest return RandomFloat(-4.0f, 14.0f).
float AnyValue()
{
    static const float s_Hostile[] = {NaN, Infinity, -Infinity, 1e30f, -1e30f, 0.0f, 1e-30f, -1.0f, 3e38f};
    if (RandomNext() % 3 == 0)
        return s_Hostile[RandomNext() % (sizeof(s_Hostile) / sizeof(s_Hostile[0]))];
    return RandomFloat(-4.0f, 14.0f);
}

D3DXVECTOR3 AnyPoint()
{
    // z is 0 in half the calls, so flat points are common; x and y, and the other half of the z
    // values, come from AnyValue and may be hostile.
    return D3DXVECTOR3(AnyValue(), AnyValue(), RandomNext() % 2 ? 0.0f : AnyValue());
}

bool IsFinite(const D3DXVECTOR3& p)
{
    // isfinite is false for NaN and both infinities, but 1e30f and 3e38f pass, so "finite" here
    // still includes huge coordinates.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Builds 0 to 7 points. Each point after the first has a 1 in 4 chance of copying the previous
// point. If that is not drawn, a point from the third on has a 1 in 4 chance of extending the last
// segment: b * 2 - a mirrors a through b, so a = (0,0,0) and b = (1,2,0) give (2,4,0), which is
// collinear.
std::vector<D3DXVECTOR3> AnyPoints()
{
    std::vector<D3DXVECTOR3> points;
    // A count of 0 leaves the list empty, which covers builds from no points.
    const int count = RandomNext() % 8;
    for (int i = 0; i < count; ++i)
    {
        if (!points.empty() && RandomNext() % 4 == 0)
            points.push_back(points.back());
        else if (points.size() >= 2 && RandomNext() % 4 == 0)
            points.push_back(points.back() * 2.0f - points[points.size() - 2]);
        else
            points.push_back(AnyPoint());
    }
    return points;
}
}  // namespace

// Runs 10000 rounds. Each round builds one of nine path kinds with random flags and inputs, then
// queries the path and the net. Only non-finite distances and positions have asserted answers;
// every other call passes as long as it returns.
TEST(PathsBadInputTest, RandomBuildsLookupsAndQueriesStayInBounds)
{
    // 10 x 10 cells with a hole and an island corner.
    Scene scene(nullptr);
    GeomObject* pGround = GroundTest::AddGround(scene, "Ground", 0, 0, 10, 1.0f, GroundTest::TiltedPlane,
                                                {{4, 4}, {4, 5}, {5, 4}, {5, 5}, {8, 0}, {8, 1}, {9, 1}});
    Surface surface;
    // The surface must generate and yield at least one node, so the node picks below have real
    // nodes to choose from.
    ASSERT_TRUE(surface.Generate(pGround, 10, 10));
    RegularNet& net = surface.GetNet();
    const uint32_t nodes = net.GetNodeCount();
    ASSERT_GT(nodes, 0u);

    // A fixed seed makes every run draw the same sequence, so a failing round repeats exactly.
    SeedRandom(4502);
    // other outlives the loop. The default case rebuilds it from new points before passing it to
    // BuildIntermediatePath.
    CPath other;
    other.SetSurface(&surface);
    // Written into each output before a lookup, so an output the call left alone can be told apart
    // from one it wrote.
    const D3DXVECTOR3 sentinel(7.0f, 8.0f, 9.0f);
    for (int round = 0; round < 10000; ++round)
    {
        CPath path;
        // One path in eight gets no surface.
        path.SetSurface(RandomNext() % 8 ? &surface : nullptr);
        path.SetUseSurface(RandomNext() % 2 != 0);
        path.SetSmoothNodePath(RandomNext() % 2 != 0);
        // The modulo by nodes + 2 reaches the indices nodes and nodes + 1, which lie past the node
        // list.
        NetNode* pNode = net.GetListNode(static_cast<uint32_t>(RandomNext()) % (nodes + 2));  // sometimes null
        NetNode* pOther = net.GetListNode(static_cast<uint32_t>(RandomNext()) % (nodes + 2));
        const D3DXVECTOR3 from = AnyPoint(), centre = AnyPoint(), to = AnyPoint();
        switch (RandomNext() % 9)
        {
        case 0:
            path.BuildNodePath(pNode, pOther);
            break;
        case 1:
            path.BuildNodePathFromPosition(&from, pOther);
            break;
        case 2:
        {
            // Build takes its target as two floats; both may be hostile.
            const float target[2] = {AnyValue(), AnyValue()};
            path.Build(&from, target);
            break;
        }
        case 3:
            path.BuildLine(from, to);
            break;
        case 4:
            path.BuildArc(&from, &centre, RandomNext() % 4, AnyValue());
            break;
        case 5:
            path.BuildRound(&from, &centre, &to);
            break;
        case 6:
            path.BuildCustomPath(AnyPoints());
            break;
        case 7:
            path.BuildCustomPathPolyline(AnyPoints());
            break;
        default:
        {
            float outDistance = 0.0f;
            other.BuildCustomPath(AnyPoints());
            path.BuildCustomPath(AnyPoints());
            // One call in eight passes no other path; outDistance starts at 0.
            path.BuildIntermediatePath(RandomNext() % 8 ? &other : nullptr, &outDistance, AnyValue(), AnyValue());
            break;
        }
        }
        // The loop flag is set after the build, so the queries see both looped and open versions
        // of each path kind.
        path.SetLoop(RandomNext() % 2 != 0);
        path.GetLength();
        for (int i = 0; i < 3; ++i)
        {
            float d = AnyValue();
            const bool finite = std::isfinite(d);
            D3DXVECTOR3 out = sentinel;
            const bool found = path.GetPositionAt(d, &out);
            // Only non-finite distances must fail and leave out unchanged; finite ones, even 1e30
            // or -1, may or may not find a position.
            if (!finite)
            {
                ASSERT_FALSE(found);
                ASSERT_EQ(out, sentinel);
            }
        }
        D3DXVECTOR3 nearest;
        float nearestDistance = 0.0f;
        const D3DXVECTOR3 point = AnyPoint();
        path.FindNearestPosition(&nearest, &nearestDistance, &point);
        path.EndsWithin(AnyValue(), RandomNext() % 12 - 2);
        if (RandomNext() % 16 == 0)
        {
            CPath resampled;
            // The requested sample count ranges from 0 to 11, so a count of zero is included.
            resampled.BuildResampled(&path, RandomNext() % 12);
        }

        // The net's queries from anywhere.
        const D3DXVECTOR3 position = AnyPoint();
        // A non-finite position must find no node; finite but huge positions have no asserted
        // answer.
        NetNode* pNear = net.FindNearestNode(position, pOther);
        if (!IsFinite(position))
        {
            ASSERT_EQ(pNear, nullptr);
        }
        std::vector<NetNode*> list;
        net.FindPathFromPosition(position, pOther, list, RandomNext() % 2 != 0);
        net.IsInside(position);
        NetNode* pInRange = net.GetRandomNodeInRange(position, AnyValue(), AnyValue());
        if (!IsFinite(position))
        {
            ASSERT_EQ(pInRange, nullptr);
        }
        net.FindNodeNear(position);
        // About one round in 64 touches collections. "None" is never filled, so its lookup always
        // runs on an empty collection.
        if (RandomNext() % 64 == 0)
        {
            net.AddNodesToCollectionByPosition("Any", AnyValue(), position);
            net.AddNodeToCollection("Any", pNode);
            net.GetRandomCollectionNode("Any");
            net.GetRandomCollectionNode("None");
        }
        // valid starts as a copy of the position and is passed as the third argument together with
        // x and y.
        float valid[3] = {position.x, position.y, position.z};
        surface.IsValidPosition(position.x, position.y, valid);
    }
}
