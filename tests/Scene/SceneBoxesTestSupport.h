// Scenes of boxes built in memory for the culling and picking tests: each
// box one geometry object of one mesh whose vertices lie at its world
// corners (the object's transform is the identity), added to the scene under
// its root.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <string>
#include <vector>

class Camera;
class GeomObject;
class Scene;

namespace SceneBoxes
{
// A box from min to max; its mesh names the bones given. The mesh draws
// without a material (the test sets the device's states).
GeomObject* AddBox(Scene& scene, const std::string& name, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
                   const std::vector<std::string>& bones = {});
// A flat rectangle in the plane z, as occluders are made.
GeomObject* AddQuad(Scene& scene, const std::string& name, float x0, float y0, float x1, float y1, float z);
// A geometry object without meshes.
GeomObject* AddEmpty(Scene& scene, const std::string& name);

// Six planes (left, right, top, bottom, near, far as Camera keeps them)
// whose inside is the open box between lo and hi, put where the octree and
// the meshes read the current frustum.
void SetBoxFrustum(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi);

// A camera at eye looking at target, 90 degrees wide, near 1, far 1000,
// square; its world and view brought up to date (not applied).
void Aim(Camera& camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target);
}  // namespace SceneBoxes
