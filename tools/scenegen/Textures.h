// The procedural pictures of the woodland: ground, bark, leaves, grass
// samples, the sun ray, the far tree line and the light-gradient map.
#pragma once
#include "Image.h"

#include <cstdint>

namespace Textures {

enum class BarkKind { Oak, Beech };
enum class LeafKind { Oak, Beech };
enum class GrassKind { Blades, Fern, Flowers, Tall };

Image ForestFloor(int size, uint32_t seed);   // tiles in both directions
Image GladeGround(int size, uint32_t seed);   // tiles; grassy soil under the grass
Image Bark(BarkKind kind, int width, int height, uint32_t seed); // tiles
Image LeafSprig(LeafKind kind, int size, uint32_t seed);        // alpha: leaf cover, stem at the bottom
Image GrassClump(GrassKind kind, int width, int height, uint32_t seed); // alpha: blades, roots at the bottom
Image SunRay(int width, int height, uint32_t seed);             // soft shaft, alpha = strength
Image TreeLine(int width, int height, uint32_t seed);           // distant crowns; tiles horizontally
Image ShadeRamp(int width, int height);                         // dark (u = 0) to sunlit (u = 1)

} // namespace Textures
