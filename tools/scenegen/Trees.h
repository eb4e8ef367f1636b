// Broad-leaved trees: a trunk with branches (one bark mesh) and a crown of
// leaf cards (one leaves mesh), in the tree's own space with its foot at the
// origin and Z up.
#pragma once
#include "Math3.h"
#include "PackBuilder.h"

#include <cstdint>
#include <vector>

enum class TreeSpecies { Oak, Beech };

struct TreeParams {
    TreeSpecies species = TreeSpecies::Oak;
    double height = 2000;      // scene units (centimetres)
    double trunkRadius = 40;
    bool detailed = true;      // near the camera paths: more rings, branches and cards
    uint32_t seed = 1;
};

struct TreeModel {
    MeshData wood;    // vertex format with two coordinate sets: bark, then shade
    MeshData leaves;  // two sets: leaf card, then shade
    V3 crownCentre;   // of the ellipsoid that casts the tree's shadow
    V3 crownRadii;
    double trunkRadius = 0;
    double height = 0;
    std::vector<V3> perches; // points on branches inside the crown
};

// `sun` is the unit vector toward the sun: it bakes the light into the shade
// coordinates.
TreeModel BuildTree(const TreeParams& params, const V3& sun);
