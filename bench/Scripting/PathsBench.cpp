// Figures of the node net and the paths on the woodland's grass ground
// (60 x 60 cells, loaded from the cache this build made):
// - RegularNet::FindPath over 1,000 seeded pairs of nodes and from corner to
//   corner, against a textbook Dijkstra with std::priority_queue over the
//   same nodes, links and costs;
// - the allocations of a search after the first;
// - CPath::GetPositionAt on a curve against the lookup of its inner spline.
#include <windows.h>

#include <d3dx9math.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchSupport/AllocationCount.h"
#include "BenchSupport/Bench.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "Utils/Random.h"

namespace
{
volatile size_t g_nSink = 0;
volatile float g_fSink = 0.0f;

// The net as index lists: the same nodes, links (in link order) and costs.
struct TGraph
{
    // The net's nodes in its own list order, so position i here is the net's node i.
    std::vector<NetNode*> nodes;
    // For each node, one (target position, cost) pair per entry of its m_Links, in the same order.
    std::vector<std::vector<std::pair<int, float>>> links;
    // Maps a node pointer back to its position, for link targets and for the corner nodes looked
    // up in main.
    std::unordered_map<const NetNode*, int> index;
};

// Two passes: every node gets its position in the index first, so the second pass can turn each
// link's target pointer into a position. Every link target is expected to be one of the net's
// listed nodes.
TGraph MakeGraph(const RegularNet& net)
{
    TGraph graph;
    for (uint32_t i = 0; i < net.GetNodeCount(); ++i)
    {
        graph.index[net.GetListNode(i)] = static_cast<int>(i);
        graph.nodes.push_back(net.GetListNode(i));
    }
    // Sized to match the node list, so links[i] belongs to nodes[i] before any links are pushed.
    graph.links.resize(graph.nodes.size());
    for (size_t i = 0; i < graph.nodes.size(); ++i)
        for (const NetLink& link : graph.nodes[i]->m_Links)
            graph.links[i].push_back({graph.index[link.m_pTarget], link.m_fCost});
    return graph;
}

// The best of five runs of a lookup at every distance.
template <class TLookup>
double TimeLookups(const std::vector<float>& distances, const TLookup& lookup)
{
    // The lookup loop summed into a volatile float, so the stored result depends on every lookup
    // made. Returns what Bench::BestOf gives for five runs.
    return Bench::BestOf(5, [&] {
        float sum = 0.0f;
        D3DXVECTOR3 out;
        for (float d : distances)
        {
            lookup(d, &out);
            sum += out.x;
        }
        g_fSink = sum;
    });
}

// Dijkstra from start to goal, stopping when the goal is settled; the path
// from the predecessors, start first.
class CDijkstra
{
public:
    // Keeps only a reference to the graph, which must outlive this object. The distance and
    // predecessor arrays are sized once here and refilled by each Find, so only the queue is built
    // again on each search.
    explicit CDijkstra(const TGraph& graph)
        : m_Graph(graph), m_Distance(graph.nodes.size()), m_Previous(graph.nodes.size())
    {
    }

    bool Find(int start, int goal, std::vector<NetNode*>& path)
    {
        // 3.4e38f is near the largest float and stands for "not reached". Both arrays are reset on
        // every call, so searches do not share state.
        std::fill(m_Distance.begin(), m_Distance.end(), 3.4e38f);
        std::fill(m_Previous.begin(), m_Previous.end(), -1);
        typedef std::pair<float, int> TEntry;
        // A min-heap: std::greater puts the smallest distance on top, and ties go to the lower
        // node position.
        std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> queue;
        m_Distance[start] = 0.0f;
        queue.push({0.0f, start});
        while (!queue.empty())
        {
            const TEntry top = queue.top();
            queue.pop();
            // Stale entries are skipped rather than removed. A node pushed at 7 and later improved
            // to 5 pops once at 5, and its 7 entry is dropped here.
            if (top.first > m_Distance[top.second])
                continue;
            // The goal's distance is final once it is popped, so the search stops there. Nodes
            // still in the queue keep their tentative distances.
            if (top.second == goal)
                break;
            for (const auto& link : m_Graph.links[top.second])
            {
                const float d = top.first + link.second;
                if (d < m_Distance[link.first])
                {
                    m_Distance[link.first] = d;
                    m_Previous[link.first] = top.second;
                    queue.push({d, link.first});
                }
            }
        }
        // A predecessor of -1 means the goal was never reached. It also makes start == goal return
        // false with nothing added, which is why main draws only distinct pairs.
        if (m_Previous[goal] < 0)
            return false;
        // Walks back from the goal until the start, whose predecessor stays -1. Nodes are appended
        // to what the caller passes in, so the caller clears the path first.
        for (int i = goal; i >= 0; i = m_Previous[i])
            path.push_back(m_Graph.nodes[i]);
        std::reverse(path.begin(), path.end());
        return true;
    }

private:
    const TGraph& m_Graph;
    std::vector<float> m_Distance;
    std::vector<int> m_Previous;
};
}  // namespace

int main()
{
    Scene scene(nullptr);
    scene.ParseSceneFile("tarnholm.SSS");
    scene.Load("tarnholm.SSS", nullptr);
    scene.GetRoot()->Update();
    Surface surface;
    if (!surface.Load("Grass_Surface01.bin", scene.GetGeomObject("Grass_Surface01"), 60, 60))
    {
        printf("the grass ground's cache did not load\n");
        return 1;
    }
    RegularNet& net = surface.GetNet();
    const TGraph graph = MakeGraph(net);
    CDijkstra dijkstra(graph);

    // 1,000 seeded pairs of distinct nodes.
    SeedRandom(4503);
    // Two draws are combined into one int for each end. Both ends are taken modulo the node count,
    // and a pair that lands on the same node is drawn again until there are 1,000.
    std::vector<std::pair<int, int>> pairs;
    while (pairs.size() < 1000)
    {
        const int a = RandomNext() * 32768 + RandomNext(), b = RandomNext() * 32768 + RandomNext();
        const int n = static_cast<int>(graph.nodes.size());
        if (a % n != b % n)
            pairs.push_back({a % n, b % n});
    }

    std::vector<NetNode*> path;
    // Reserved once, so paths of up to 256 nodes do not grow the vector inside the timed loops or
    // the allocation count.
    path.reserve(256);
    size_t waveLength = 0, dijkstraLength = 0;
    // The summed path lengths act as a check that both searchers return paths of comparable size,
    // printed as means below.
    const double dijkstraPairs = Bench::BestOf(3, [&] {
        dijkstraLength = 0;
        for (const auto& p : pairs)
        {
            path.clear();
            dijkstra.Find(p.first, p.second, path);
            dijkstraLength += path.size();
        }
    });
    // The first search sizes the wave lists; count what the later ones take.
    path.clear();
    net.FindPath(graph.nodes[pairs[0].first], graph.nodes[pairs[0].second], path, false);
    long long allocations = 0;
    const double wavePairs = Bench::BestOf(3, [&] {
        waveLength = 0;
        // Counted inside each run; allocations keeps the last of the three runs and is divided by
        // the pair count when printed.
        const long long before = Bench::AllocationCount();
        for (const auto& p : pairs)
        {
            path.clear();
            net.FindPath(graph.nodes[p.first], graph.nodes[p.second], path, false);
            waveLength += path.size();
        }
        allocations = Bench::AllocationCount() - before;
    });
    // Written to a volatile, so the summed lengths are stored and not discarded.
    g_nSink = waveLength + dijkstraLength;

    NetNode* pFrom = surface.GetNode(1, 1);
    NetNode* pTo = surface.GetNode(59, 59);
    // at() throws if a corner node is not in the net's list.
    const int from = graph.index.at(pFrom), to = graph.index.at(pTo);
    // Each timed run makes 200 corner searches; the printed figure divides by this count.
    const int repeats = 200;
    const double dijkstraCorner = Bench::BestOf(3, [&] {
        for (int i = 0; i < repeats; ++i)
        {
            path.clear();
            dijkstra.Find(from, to, path);
        }
    });
    const double waveCorner = Bench::BestOf(3, [&] {
        for (int i = 0; i < repeats; ++i)
        {
            path.clear();
            net.FindPath(pFrom, pTo, path, false);
        }
    });

    printf("RegularNet::FindPath on the woodland's %d x %d grid (%u nodes)\n", net.GetCellsX(), net.GetCellsY(),
           net.GetNodeCount());
    Bench::PrintFigure("Dijkstra, 1,000 seeded pairs (baseline)", dijkstraPairs * 1e6 / pairs.size(), "us per search");
    Bench::PrintFigure("FindPath, 1,000 seeded pairs", wavePairs * 1e6 / pairs.size(), "us per search");
    // FindPath's time over Dijkstra's time over the same pairs, printed with its target of at most
    // 1.5.
    Bench::PrintRatio("FindPath, 1,000 seeded pairs", wavePairs, dijkstraPairs, "<= 1.5");
    Bench::PrintFigure("mean path nodes, FindPath", static_cast<double>(waveLength) / pairs.size(), "");
    Bench::PrintFigure("mean path nodes, Dijkstra", static_cast<double>(dijkstraLength) / pairs.size(), "");
    Bench::PrintFigure("Dijkstra, (1, 1) to (59, 59) (baseline)", dijkstraCorner * 1e6 / repeats, "us per search");
    Bench::PrintFigure("FindPath, (1, 1) to (59, 59)", waveCorner * 1e6 / repeats, "us per search");
    Bench::PrintRatio("FindPath, (1, 1) to (59, 59)", waveCorner, dijkstraCorner, "<= 1.5");
    Bench::PrintFigure("allocations per search after the first", static_cast<double>(allocations) / pairs.size(),
                       "(target 0)");

    // A curve through 16 seeded points, read at 10^6 seeded distances.
    std::vector<D3DXVECTOR3> points;
    // Each step adds 2 to 10 on x, so x strictly increases along the 16 points, while y moves by
    // up to 5 and z by up to 1 either way.
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        points.push_back(p);
        // RandomFloat continues the sequence seeded before the pairs, so the curve and the
        // distances are the same on every run.
        p += D3DXVECTOR3(RandomFloat(2.0f, 10.0f), RandomFloat(-5.0f, 5.0f), RandomFloat(-1.0f, 1.0f));
    }
    CPath curve;
    curve.BuildCustomPath(points);
    const float length = curve.GetLength();
    // A reference into the curve's own spline, so the baseline reads the same data that
    // GetPositionAt uses.
    CSpline& spline = curve.GetCurve().GetSpline();
    const int lookups = 1000000;
    // The distances are drawn before timing, so random generation is not part of either figure.
    std::vector<float> distances(lookups);
    for (float& d : distances)
        d = RandomFloat(0.0f, length);
    const double splineLookups =
        TimeLookups(distances, [&](float d, D3DXVECTOR3* pOut) { spline.GetPosition(d, pOut); });
    const double pathLookups =
        TimeLookups(distances, [&](float d, D3DXVECTOR3* pOut) { curve.GetPositionAt(d, pOut); });
    printf("CPath::GetPositionAt on a curve of 16 points, %d seeded distances\n", lookups);
    // Times 1e9 over the lookup count gives nanoseconds per lookup.
    Bench::PrintFigure("its inner CSpline::GetPosition (baseline)", splineLookups * 1e9 / lookups, "ns");
    Bench::PrintFigure("CPath::GetPositionAt", pathLookups * 1e9 / lookups, "ns");
    Bench::PrintRatio("CPath::GetPositionAt", pathLookups, splineLookups, "<= 1.2");
    return 0;
}
