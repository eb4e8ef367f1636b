// Figures of the scene model's frame work: the render queue's sort and draw
// of a woodland-sized frame against std::sort of the same keys in a plain
// array, the allocations it makes while rendering, and one frame of
// Object::Update over 300 animated children against the bare arithmetic of
// their interpolation, and over the same children made static.
#include <windows.h>

#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "BenchSupport/AllocationCount.h"
#include "BenchSupport/Bench.h"
#include "Engine/Object.h"
#include "Engine/RenderQueue.h"
#include "Scene/Scene.pb.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace
{
volatile long long g_nSink = 0;

// ---------------------------------------------------------------------------
// Render queue

const int PartCount = 2000;
const int Groups = 20;

// Opaque parts sort by buffer group, then near to far; a fifth are blended
// and drawn after them far to near. Distances drift a little every frame.
class CBenchPart : public RenderQueueObjectPart
{
public:
    CBenchPart(int group, bool blended, float distance) : m_nGroup(group), m_bBlended(blended), m_fDistance(distance)
    {
    }
    void Render() override { g_nSink = g_nSink + 1; }
    void UpdateSortKey() override
    {
        m_nSortKey = m_bBlended ? 1000000 : m_nGroup;
        m_fSortKey = m_bBlended ? -m_fDistance : m_fDistance;
    }
    int m_nGroup;
    bool m_bBlended;
    float m_fDistance;
};

class CBenchObject : public RenderQueueObject
{
public:
    int GetPartCount() override { return static_cast<int>(m_Parts.size()); }
    RenderQueueObjectPart* GetPart(int index) override { return m_Parts[index].get(); }
    std::vector<std::unique_ptr<CBenchPart>> m_Parts;
};

void QueueFigures()
{
    SeedRandom(2024);
    CBenchObject object;
    for (int i = 0; i < PartCount; ++i)
        object.m_Parts.emplace_back(
            new CBenchPart(RandomInt(0, Groups - 1), i % 5 == 0, RandomFloat(10.0f, 3000.0f)));
    RenderQueue queue;
    queue.Add(&object);
    queue.Render();  // the first frame's order is the start of the next

    // The baseline: the same keys as (integer, float) pairs in a plain array,
    // sorted from the last frame's order.
    std::vector<std::pair<int, float>> pairs;
    for (size_t i = 0; i < queue.GetPartCount(); ++i)
    {
        const RenderQueueObjectPart* pPart = queue.GetPart(i);
        pairs.emplace_back(pPart->GetSortKey(), pPart->GetSortKeyFloat());
    }

    const int frames = 20, repeats = 60;
    std::vector<float> drift(PartCount);
    for (float& d : drift)
        d = RandomFloat(-2.0f, 2.0f);

    const auto playFrames = [&] {
        for (int f = 0; f < frames; ++f)
        {
            for (int i = 0; i < PartCount; ++i)
                object.m_Parts[i]->m_fDistance += drift[(i + f) % PartCount];
            queue.Render();
        }
    };
    const long long allocationsBefore = Bench::AllocationCount();
    playFrames();
    const long long queueAllocations = Bench::AllocationCount() - allocationsBefore;
    const double queueTime = Bench::BestOf(repeats, playFrames);

    const double sortTime = Bench::BestOf(repeats, [&] {
        for (int f = 0; f < frames; ++f)
        {
            for (int i = 0; i < PartCount; ++i)
                pairs[i].second += pairs[i].first == 1000000 ? -drift[(i + f) % PartCount] : drift[(i + f) % PartCount];
            std::sort(pairs.begin(), pairs.end());
        }
    });
    Bench::PrintFigure("scene.render_queue.render_2000_parts", queueTime / frames * 1e6, "us");
    Bench::PrintFigure("scene.render_queue.sort_2000_pairs", sortTime / frames * 1e6, "us");
    Bench::PrintRatio("scene.render_queue.render_vs_sorting_pairs", queueTime, sortTime, "<= 2.5");
    Bench::PrintFigure("scene.render_queue.allocations_while_rendering", double(queueAllocations),
                       "allocations   target 0");
}

// ---------------------------------------------------------------------------
// Object::Update

ScenePack::ObjectProperties AnimatedChild(int index)
{
    ScenePack::ObjectProperties data;
    data.set_name("Child" + std::to_string(index));
    data.set_animtimestart(0);
    data.set_animtimeend(33300);
    for (int k = 0; k < 201; ++k)
    {
        ScenePack::MatrixFrame* pFrame = data.add_matrixframe();
        pFrame->set_time(static_cast<int>(k * 166.5));
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, 0.01f * k, 0.02f * index, 0.0f);
        m._41 = static_cast<float>(k);
        m._42 = static_cast<float>(index);
        for (int i = 0; i < 16; ++i)
            pFrame->mutable_matrix()->add_values(m[i]);
    }
    return data;
}

void UpdateFigures()
{
    EnableDebugTimer();
    CTimer* pClock = GetGlobalTimer();
    pClock->SetTime(0.0f);
    Object root("SceneRoot");
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 1.0f, 2.0f, 3.0f);
    root.SetMatrix(place);
    std::vector<std::unique_ptr<Object>> children;
    for (int i = 0; i < 300; ++i)
    {
        children.emplace_back(new Object(AnimatedChild(i)));
        root.AddChild(children.back().get());
    }
    root.StartAnimation(0, 33300, 1.0f, -1, true, false, 0);

    // Short runs, many of them: the best one is the one nothing interrupted.
    const int frames = 20, repeats = 60;
    const double animated = Bench::BestOf(repeats, [&] {
        for (int f = 0; f < frames; ++f)
        {
            pClock->Update();
            root.Update();
        }
    });

    // The baseline: per child an element-wise interpolation of two 4x4
    // matrices and a 4x4 product.
    std::vector<D3DXMATRIX> keys(402), worlds(300);
    for (size_t i = 0; i < keys.size(); ++i)
        D3DXMatrixRotationYawPitchRoll(&keys[i], 0.01f * i, 0.3f, 0.1f);
    const double bare = Bench::BestOf(repeats, [&] {
        for (int f = 0; f < frames; ++f)
        {
            const float t = 0.001f * f;
            for (int c = 0; c < 300; ++c)
            {
                D3DXMATRIX local;
                const D3DXMATRIX& a = keys[(c + f) % 401];
                const D3DXMATRIX& b = keys[(c + f) % 401 + 1];
                for (int i = 0; i < 16; ++i)
                    local[i] = a[i] * (1.0f - t) + b[i] * t;
                D3DXMatrixMultiply(&worlds[c], &local, &place);
            }
        }
    });

    for (auto& pChild : children)
        pChild->SetStatic(true);
    const double frozen = Bench::BestOf(repeats, [&] {
        for (int f = 0; f < frames; ++f)
        {
            pClock->Update();
            root.Update();
        }
    });
    g_nSink = g_nSink + static_cast<long long>(worlds[7]._41);

    Bench::PrintFigure("scene.object_update.300_animated_children", animated / frames * 1e6, "us");
    Bench::PrintFigure("scene.object_update.300_bare_interpolations", bare / frames * 1e6, "us");
    Bench::PrintRatio("scene.object_update.animated_vs_bare_interpolation", animated, bare, "<= 3");
    Bench::PrintFigure("scene.object_update.300_static_children", frozen / frames * 1e6, "us");
    Bench::PrintRatio("scene.object_update.static_vs_animated", frozen, animated, "<= 0.2");
}
}  // namespace

int main()
{
    QueueFigures();
    UpdateFigures();
    return 0;
}
