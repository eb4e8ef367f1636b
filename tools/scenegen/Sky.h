// The sky of the woodland: one function of the view direction (gradient,
// sun and clouds) that paints both sky-box packs and the preview's background.
#pragma once
#include "Image.h"
#include "Math3.h"
#include "Scene.pb.h"

#include <cstdint>

namespace Sky {

// Unit vector toward the sun (world, Z up); the woodland's light and the
// sun-ray billboards use the same one.
V3 SunDirection();

Rgba Colour(const V3& dir);

// "Skybox2048.sss": one 3000 x 750 24-bit TGA panorama on a dome.
void BuildDomePack(ScenePack::Scene& scene, Image* previewOut);
// "Skybox1024.sss": five 1024 x 1024 JPEG faces of a cube without its floor.
void BuildCubePack(ScenePack::Scene& scene, Image* previewOut);

} // namespace Sky
