// Skinned meshes and their objects built in memory for the skinning and
// controller tests: pack meshes in the skinned format (position, three
// weights, four bone bytes, then a normal and texture sets), geometry
// objects made of them and registered in a scene, and plain bone objects.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Scene/Scene.pb.h"

class GeomObject;
class Object;
class Scene;

namespace SkinningTest
{
struct TVertex
{
    D3DXVECTOR3 position;
    float weights[3];
    uint8_t bones[4];
    D3DXVECTOR3 normal;
    float sets[3][2];
};

// XYZB4 | LASTBETA_UBYTE4 with a normal (unless `normal` is false) and
// `sets` 2D texture sets; `extra` is ORed into the format (a diffuse colour,
// wider sets) and its bytes are written as zeros.
ScenePack::Mesh MakeSkinnedMesh(const std::vector<TVertex>& vertices, const std::vector<uint16_t>& indices,
                                const std::vector<std::pair<std::string, int>>& bones, int sets = 1,
                                bool normal = true, DWORD extra = 0);

// A vertex on one bone with weight 1.
TVertex OnBone(float x, float y, float z, uint8_t bone);

// A geometry object of the meshes under the scene's root, registered (the
// scene owns it); its local matrix is *pLocal (the identity without). Its
// meshes draw without a material unless keepMaterials is set.
GeomObject* AddSkinnedObject(Scene& scene, const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                             const D3DXMATRIX* pLocal = nullptr, bool keepMaterials = false);
// A geometry object of one triangle with a morph frame at each time
// (milliseconds), registered.
GeomObject* AddMorphingObject(Scene& scene, const std::string& name, const std::vector<int>& timesMs);
// A plain object under the root at the matrix, registered.
Object* AddBone(Scene& scene, const std::string& name, const D3DXMATRIX& local);

// Updates the tree from the root: transforms, then modifiers.
void UpdateScene(Scene& scene);

// The position and normal of vertex i in a block of vertices.
D3DXVECTOR3 PositionAt(const uint8_t* pVertices, uint32_t stride, uint32_t i);
D3DXVECTOR3 NormalAt(const uint8_t* pVertices, uint32_t stride, uint32_t i);
}  // namespace SkinningTest
