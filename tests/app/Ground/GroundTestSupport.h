// Grounds built in memory for the grid's tests: height fields of square
// cells as one mesh of a geometry object, registered with a scene that has
// no device (rays and boxes read the pooled buffers' copies).
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Scene;
class Surface;

namespace GroundTest
{
// A vertex of format 0x112: position, normal, one 2D texture set.
struct TVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

struct TMesh
{
    std::vector<TVertex> vertices;
    std::vector<uint16_t> indices;
    std::string material = "Ground";
};

// A geometry object of these meshes (none: an object without meshes)
// standing at `at`, registered with the scene, its world matrix up to date.
GeomObject* AddMeshObject(Scene& scene, const std::string& name, const std::vector<TMesh>& meshes,
                          const D3DXVECTOR3& at);

typedef std::function<float(float x, float y)> THeight;
typedef std::set<std::pair<int, int>> TCells;

// cells x cells squares of the given side from (x0, y0), two triangles each,
// vertices at the corners with heights from the function; the squares named
// in holes (row along Y, column along X) are left out. The object stands at
// `at` (its mesh is built around it, so the world positions are as given).
GeomObject* AddGround(Scene& scene, const std::string& name, float x0, float y0, int cells, float side,
                      const THeight& height, const TCells& holes = {}, const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0));
// A geometry object with `meshCount` copies of a flat 2 x 2 square at z.
GeomObject* AddSquares(Scene& scene, const std::string& name, int meshCount, float z);
// A 2 x 2 square standing upright in the X-Z plane: every downward ray runs
// along it.
GeomObject* AddWall(Scene& scene, const std::string& name);
// A box from lo to hi (an obstacle).
GeomObject* AddBox(Scene& scene, const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi);

// The woodland pack from the resources, loaded as the program loads it, its
// root updated.
std::unique_ptr<Scene> LoadWoodland();

// The two grids have the same extent, heights, nodes, links and costs.
void ExpectSameGrid(const Surface& expected, const Surface& actual);

// The plane z = 0.5 x + 0.25 y + 3.
float TiltedPlane(float x, float y);
}  // namespace GroundTest
