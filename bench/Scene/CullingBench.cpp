// Figures of the scene's culling and look-ups: the octree's per-frame pass
// over 10,000 static boxes against testing every box's corners against the
// frustum, the occluders' volumes of 50 quads against transforming their
// corners, and the name-pattern iterator against std::regex_match over the
// same names.
#include <windows.h>

#include <d3dx9.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/OccluderManager.h"
#include "Engine/OctreeManager.h"
#include "Engine/Scene.h"
#include "Scene/SceneBoxesTestSupport.h"

namespace
{
// Results are added into this volatile, so the compiler cannot drop loops whose outputs are
// otherwise unused.
volatile long long g_nSink = 0;

void OctreeFigures()
{
    Scene scene(nullptr);
    // 100 x 100 boxes 10 apart; the view takes the tenth with x below -400.
    for (int i = 0; i < 10000; ++i)
    {
        // For example, i = 250 gives column 50 and row 2, so x = 0 and y = -480; each box is 4
        // wide in x and y, and 4 to 10 tall.
        const float x = -500.0f + 10.0f * (i % 100), y = -500.0f + 10.0f * (i / 100);
        // The numbering starts at 10000, so every name has the same width, from Box10000 to
        // Box19999, and all of them match "Box.*" below.
        SceneBoxes::AddBox(scene, "Box" + std::to_string(10000 + i), D3DXVECTOR3(x, y, 0.0f),
                           D3DXVECTOR3(x + 4.0f, y + 4.0f, 4.0f + (i % 7)));
    }
    // An x range of -510 to -401 takes the ten columns from x = -500 to -410 in full; the column
    // at -400 starts past -401, which leaves 1000 boxes inside.
    SceneBoxes::SetBoxFrustum(D3DXVECTOR3(-510.0f, -510.0f, -10.0f), D3DXVECTOR3(-401.0f, 510.0f, 100.0f));

    // The boxes taken once, as the octree takes them when it is built.
    struct TBox
    {
        GeomObject* pObject;
        float lo[3], hi[3];
    };
    std::vector<TBox> boxes;
    // Bounds are read once here, outside the timing, so the baseline times only the plane tests.
    for (Scene::ObjectIterator<GeomObject> it(scene.GetRegistry(), "Box.*"); !it.IsEnd(); ++it)
    {
        TBox box;
        box.pObject = *it;
        box.pObject->GetBoundsMin(box.lo, false);
        box.pObject->GetBoundsMax(box.hi, false);
        boxes.push_back(box);
    }
    // Every box's eight corners against the six planes.
    const auto everyBox = [&] {
        for (const TBox& box : boxes)
        {
            const float* lo = box.lo;
            const float* hi = box.hi;
            bool outside = false;
            for (const D3DXPLANE& plane : CurrentFrustumPlanes)
            {
                int inside = 0;
                for (int c = 0; c < 8; ++c)
                {
                    // Bits 0, 1 and 2 of c choose hi or lo for x, y and z, so c covers all eight
                    // corners; c = 5 takes hi x, lo y and hi z.
                    const float x = c & 1 ? hi[0] : lo[0], y = c & 2 ? hi[1] : lo[1], z = c & 4 ? hi[2] : lo[2];
                    inside += plane.a * x + plane.b * y + plane.c * z + plane.d > 0.0f ? 1 : 0;
                }
                // A box is culled once all eight of its corners fall on the negative side of a
                // single plane; a box that is inside or straddles every plane stays visible.
                if (inside == 0)
                {
                    outside = true;
                    break;
                }
            }
            box.pObject->SetOctreeHidden(outside);
        }
    };
    const int frames = 20;
    const double baseline = Bench::BestOf(5, [&] {
        for (int f = 0; f < frames; ++f)
            everyBox();
    });
    // The culled count from the baseline goes into the sink, which keeps the hidden flags it wrote
    // observable.
    int culled = 0;
    for (const TBox& box : boxes)
        culled += box.pObject->IsOctreeHidden() ? 1 : 0;
    g_nSink = g_nSink + culled;

    COctreeManager& octree = *scene.GetOctree();
    for (int kind : {COctreeManager::Octree, COctreeManager::Quadtree})
    {
        // Each tree kind is rebuilt before it is timed, then run for the same 20 frames per repeat
        // as the baseline.
        octree.Build(kind, 4);
        const double tree = Bench::BestOf(5, [&] {
            for (int f = 0; f < frames; ++f)
                octree.UpdateVisibility();
        });
        g_nSink = g_nSink + octree.GetCulledCount();
        const std::string name = kind == COctreeManager::Octree ? "octree" : "quadtree";
        Bench::PrintFigure("scene." + name + ".update_visibility_10000_boxes", tree / frames * 1e6, "us");
        Bench::PrintFigure("scene." + name + ".culled_of_10000", octree.GetCulledCount(), "boxes");
        // Tree time over baseline time for equal frame counts; the last argument is the target
        // printed beside the ratio.
        Bench::PrintRatio("scene." + name + ".update_visibility_vs_every_box_corners", tree, baseline,
                          kind == COctreeManager::Octree ? "<= 0.3" : "printed");
    }
    Bench::PrintFigure("scene.octree.every_box_corners_10000_boxes", baseline / frames * 1e6, "us");
}

void OccluderFigures()
{
    Scene scene(nullptr);
    Camera camera("Eye");
    // The camera sits 100 units in front of the origin, looking at it, so the quads in the plane z
    // = 0 face it.
    SceneBoxes::Aim(camera, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0));
    // 50 quads in view, in the plane z = 0.
    for (int i = 0; i < 50; ++i)
    {
        // For example, i = 23 gives column 3 and row 2, a quad from (-15, -5) to (-11, -1).
        const float x = -45.0f + 10.0f * (i % 10), y = -25.0f + 10.0f * (i / 10);
        SceneBoxes::AddQuad(scene, "Occluder" + std::to_string(100 + i), x, y, x + 4.0f, y + 4.0f, 0.0f);
    }
    COccluderManager& occluders = *scene.GetOccluders();
    occluders.Update(&camera);
    Bench::PrintFigure("scene.occluders.volumes", static_cast<double>(occluders.GetVolumes().size()), "of 50");

    const int updates = 2000;
    const double update = Bench::BestOf(5, [&] {
        for (int u = 0; u < updates; ++u)
            occluders.Update(&camera);
    });
    // Each corner is paired with its quad's world matrix once, outside the timing, so the baseline
    // times only the transforms.
    std::vector<D3DXVECTOR3> corners;
    std::vector<const D3DXMATRIX*> worlds;
    for (const OccluderQuad& quad : occluders.GetOccluders())
        for (const D3DXVECTOR3& corner : quad.corners)
        {
            corners.push_back(corner);
            worlds.push_back(&quad.object->GetWorldMatrix());
        }
    std::vector<D3DXVECTOR3> out(corners.size());
    const double transform = Bench::BestOf(5, [&] {
        for (int u = 0; u < updates; ++u)
        {
            for (size_t c = 0; c < corners.size(); ++c)
                D3DXVec3TransformCoord(&out[c], &corners[c], worlds[c]);
            // One output is read per update, a different one each time, so the transforms cannot
            // be discarded.
            g_nSink = g_nSink + static_cast<long long>(out[u % out.size()].x);
        }
    });
    Bench::PrintFigure("scene.occluders.update_50_quads", update / updates * 1e6, "us");
    Bench::PrintFigure("scene.occluders.transform_200_corners", transform / updates * 1e6, "us");
    Bench::PrintRatio("scene.occluders.update_vs_transforming_corners", update, transform, "<= 8");
}

void IteratorFigures()
{
    Scene::Registry registry;
    for (int i = 0; i < 5000; ++i)
    {
        // i % 3 picks the prefix: 3 gives bb_Ray3, 4 gives Tree4 and 5 gives Dummy_sound_5, so
        // 1667 of the 5000 names match "bb_Ray.*".
        const std::string name = (i % 3 == 0 ? "bb_Ray" : i % 3 == 1 ? "Tree" : "Dummy_sound_") + std::to_string(i);
        registry.emplace(name, new Object(name));
    }
    // Both loops share one compiled expression, so neither pays to compile it inside its timing.
    const auto pExpression = std::make_shared<const std::regex>("bb_Ray.*");
    const int walks = 20;
    const double iterator = Bench::BestOf(5, [&] {
        for (int w = 0; w < walks; ++w)
            for (Scene::ObjectIterator<Object> it(registry, pExpression); !it.IsEnd(); ++it)
                g_nSink = g_nSink + 1;
    });
    const double plain = Bench::BestOf(5, [&] {
        for (int w = 0; w < walks; ++w)
            for (const auto& entry : registry)
                if (std::regex_match(entry.first, *pExpression))
                    g_nSink = g_nSink + 1;
    });
    Bench::PrintFigure("scene.object_iterator.walk_5000_names", iterator / walks * 1e6, "us");
    Bench::PrintRatio("scene.object_iterator.vs_regex_match_loop", iterator, plain, "<= 1.2");
    // The objects made with new above are deleted here, after both timings have finished.
    for (auto& entry : registry)
        delete entry.second;
}
}  // namespace

int main()
{
    OctreeFigures();
    OccluderFigures();
    IteratorFigures();
    return 0;
}
