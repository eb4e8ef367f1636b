// The octree of a scene's static objects: objects it files are held still
// and hidden in frames in which they lie outside the view. It culls only
// once it holds objects; a scene that files none draws by the meshes' own
// frustum tests.
#pragma once

#include <vector>

class GeomObject;
class Scene;

class COctreeManager
{
public:
    // Culling on, nothing filed.
    explicit COctreeManager(Scene* pScene) : m_pScene(pScene) {}
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // The objects filed in the tree.
    const std::vector<GeomObject*>& GetObjects() const { return m_Objects; }
    bool IsEmpty() const { return m_Objects.empty(); }
    bool IsCullingEnabled() const { return m_bCulling; }
    void SetCulling(bool culling) { m_bCulling = culling; }
    // Flags every filed object outside the current frustum as hidden.
    void UpdateVisibility();

private:
    Scene* m_pScene;
    std::vector<GeomObject*> m_Objects;
    bool m_bCulling = true;
};
