// MakeSurfaceCache <output file>
//
// Writes the height-grid cache of the woodland's grass ground, which the
// screensaver program carries as "GRASS_SURFACE01.BIN", with the program's
// own code: the woodland pack and the tuning text come from this program's
// resources as the screensaver finds them in its own, the scene is loaded
// and its root updated, and the grid is generated with the tuning's cell
// counts and saved. A cache made any other way would differ in the last bits
// of its heights or in the nodes at its border, and the program would warn
// and cast the rays again at every start.
//
// Each build runs its own copy under Wine before its resource script
// compiles. The build stops with one line when the ground is missing, has
// other than one mesh (all such grounds hash alike, so a cache of one would
// match any of them), or gives no node.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Ground/SurfaceCacheMaker.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

namespace
{
const char* const PackName = "tarnholm.SSS";
const char* const GroundName = "Grass_Surface01";
const char* const CellKeyPrefix = "Grass.Generation.Grass_Surface01.Subdivisions.";
// What the grass reads when the tuning text lacks a key.
const float DefaultCells = 10.0f;
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: MakeSurfaceCache <output file>\n");
        return 2;
    }
    TuningControl tuning;
    if (!tuning.LoadFromResource())
    {
        std::fprintf(stderr, "MakeSurfaceCache: the tuning text in the resources does not load\n");
        return 1;
    }
    const std::string prefix = CellKeyPrefix;
    const int32_t cellsX = TuningTruncToInt(*tuning.GetValue(prefix + "WidthCells", DefaultCells));
    const int32_t cellsY = TuningTruncToInt(*tuning.GetValue(prefix + "HeightCells", DefaultCells));

    // Only the geometry matters here: no device.
    Scene scene(nullptr);
    scene.ParseSceneFile(PackName);
    scene.Load(PackName, nullptr);
    scene.GetRoot()->Update();
    uint32_t nodes = 0;
    std::string error;
    if (!MakeSurfaceCache(scene, GroundName, cellsX, cellsY, argv[1], &nodes, &error))
    {
        std::fprintf(stderr, "MakeSurfaceCache: %s\n", error.c_str());
        return 1;
    }
    std::printf("MakeSurfaceCache: %s, %i x %i cells, %u nodes\n", GroundName, cellsX, cellsY, nodes);
    return 0;
}
