// A small software renderer for looking at the generated scene without the
// program: it draws a pack's textured meshes as one camera sees them.
#pragma once
#include "Image.h"
#include "Scene.pb.h"

#include <functional>
#include <string>

namespace Preview {

// What the grass needs to be planted as the program would: the height map
// over the grass ground's square and the ground height.
struct GrassInput {
    Image heightMap;
    double minX = 0, minY = 0, size = 0;
    std::function<double(double, double)> ground;
};

// Draws `scene` (with the sky as background) through the named camera at its
// first key; a missing camera gives a black image.
Image RenderCamera(const ScenePack::Scene& scene, const std::string& cameraName, int width, int height,
                   const GrassInput* grass);

// A map of the scene seen from above: terrain light, trees, the cameras'
// paths, the rays and the sound dummies.
Image TopDownMap(const ScenePack::Scene& scene, int size, double centreX, double centreY, double halfExtent);

} // namespace Preview
