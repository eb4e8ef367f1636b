// The woodland scene pack "tarnholm.SSS" and the files that go with it: the
// grass height map and the leaves list. The grass ground's surface cache is
// made by the program's own code in each build (app/Ground).
#pragma once
#include "Image.h"
#include "Preview.h"
#include "Math3.h"
#include "Scene.pb.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Woodland {

struct Output {
    ScenePack::Scene scene;
    std::vector<uint8_t> heightMapJpeg;   // "Grass_Surface01_01.jpg"
    std::string leavesList;               // "Leaves.txt"
    // Pictures for people to look at (texture previews, the top-down map),
    // filled only when asked for.
    std::vector<std::pair<std::string, Image>> previews;
    Preview::GrassInput grass;
};

void Build(Output& out, bool wantPreviews);

// Ground height (Z) at a point of the X-Y plane, scene units.
double GroundHeight(double x, double y);

} // namespace Woodland
