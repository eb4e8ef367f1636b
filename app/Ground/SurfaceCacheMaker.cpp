/*
 * Builds one ground cache. It looks the object up by name, refuses any object whose mesh count is
 * not one, generates its grid, and saves the grid only when at least one node exists. Each failure
 * returns false with its reason in *pError.
 */
#include "Ground/SurfaceCacheMaker.h"

#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Ground/Surface.h"

bool MakeSurfaceCache(Scene& scene, const std::string& groundName, int32_t cellsX, int32_t cellsY,
                      const std::string& path, uint32_t* pNodes, std::string* pError)
{
    *pNodes = 0;
    GeomObject* pGround = scene.GetGeomObject(groundName);
    if (!pGround)
    {
        *pError = "the scene has no ground object \"" + groundName + "\"";
        return false;
    }
    if (pGround->GetMeshCount() != 1)
    {
        *pError = "the ground object \"" + groundName + "\" has " + std::to_string(pGround->GetMeshCount()) +
                  " meshes, not one";
        return false;
    }
    Surface surface;
    // The object is already known to be non-null here, so success is judged by the node count read
    // next.
    surface.Generate(pGround, cellsX, cellsY);
    *pNodes = surface.GetNet().GetNodeCount();
    if (*pNodes == 0)
    {
        *pError = "no ray met the ground object \"" + groundName + "\": its grid has no node";
        return false;
    }
    if (!surface.Save(path))
    {
        *pError = "cannot write " + path;
        return false;
    }
    return true;
}
