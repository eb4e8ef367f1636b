// Three-dimensional gradient noise (the improved noise of 2002, single
// precision): smooth, about -1..1, 0 at every integer lattice point and
// periodic with 256 on each axis. The leaves sway with it and the noise
// modifiers move objects by it.
#pragma once

float ImprovedPerlinNoise(float x, float y, float z);

// The 512-entry permutation table the noise hashes with: the reference
// permutation of 0..255, twice.
const int* GetImprovedPerlinNoisePermutation();
