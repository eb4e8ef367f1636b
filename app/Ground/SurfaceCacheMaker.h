// The build step's work (MakeSurfaceCache.cpp): the cache of one ground
// object of a loaded scene, generated and saved with the program's own code.
#pragma once

#include <cstdint>
#include <string>

class Scene;

// Generates the grid of the scene's geometry object groundName with the
// given cell counts and saves it to path. False, with the reason in
// *pError, when the object is missing, has other than one mesh (every such
// object hashes alike, so its cache would match any of them), gives no node
// or the file cannot be written. *pNodes receives the node count.
bool MakeSurfaceCache(Scene& scene, const std::string& groundName, int32_t cellsX, int32_t cellsY,
                      const std::string& path, uint32_t* pNodes, std::string* pError);
