// The octree of a scene's static geometry: objects that never move, filed
// in a tree of axis-aligned boxes (eight children a node, or four that split
// x and y only). Once a frame the boxes are tested against the current
// frustum and the objects of boxes wholly outside are flagged culled, so
// that their meshes are not drawn. Filed objects are held still (static)
// until they are made dynamic, which takes them out of the tree.
//
// Nothing is filed until a caller builds the tree after loading:
//
//     scene.GetOctree()->Build(COctreeManager::Octree, 4);
//
// Window thread only.
#pragma once

#include <string>
#include <vector>

class CDebugInfo;
class GeomObject;
class Object;
class Scene;

class COctreeManager
{
public:
    // Child kinds: eight children, or four that keep the parent's z.
    static const int Octree = 1;
    static const int Quadtree = 2;

    // One filed object and its world box.
    class Entry
    {
    public:
        explicit Entry(GeomObject* pObject) : m_pObject(pObject) {}
        // The object's own world box (its meshes only); zero for an object
        // without meshes (one log line).
        void UpdateBounds();

        GeomObject* m_pObject;
        float m_Max[3] = {0.0f, 0.0f, 0.0f};
        float m_Min[3] = {0.0f, 0.0f, 0.0f};
    };

    class Node
    {
    public:
        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        ~Node() { DeleteChildren(); }
        void DeleteChildren();

        const float* GetMax() const { return m_Max; }
        const float* GetMin() const { return m_Min; }
        void SetMax(const float (&max)[3]);
        void SetMin(const float (&min)[3]);
        bool IsVisible() const { return m_Visible; }
        bool IsFullyInside() const { return m_FullyInside; }
        // Corners: (min x, min y, min z), max, (min, min, max z),
        // (min, max y, max z), (max x, min, max z), (max, min, min z),
        // (max, max, min z), (min, max y, min z).
        void UpdateCorners();

        std::vector<Node*> m_Children;
        std::vector<Entry*> m_Objects;
        float m_Corners[8][3] = {};
        float m_Max[3] = {0.0f, 0.0f, 0.0f};
        float m_Min[3] = {0.0f, 0.0f, 0.0f};
        bool m_Visible = true;
        bool m_FullyInside = false;
    };

    // Enabled, an empty tree.
    explicit COctreeManager(Scene* pScene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Files the scene's static objects and builds the tree to the depth
    // (depth + 1 levels). A second build starts again from nothing.
    void Build(int kind, int depth);
    // Takes the filed objects' boxes again and rebuilds the tree.
    void Rebuild(int kind, int depth);
    // Goes through the scene's geometry in name order: objects with meshes,
    // neither billboards nor boned nor excluded, are filed and made static;
    // the objects their bones name and the scene root's children that are
    // not static are made dynamic.
    void CollectStaticObjects();
    // Fills the node from the entries (the root from all of them, a child
    // with those wholly inside its box) and subdivides to the depth.
    void BuildNode(Node* pNode, const std::vector<Entry*>& entries, int kind, Node* pParent, int depth);
    static int GetChildCount(int kind);
    static void GetChildBox(const Node* pNode, int kind, int index, float (&max)[3], float (&min)[3]);

    // Per frame: clears every culled flag, then culls the objects of boxes
    // wholly outside the current frustum. Nothing while empty or disabled.
    void UpdateVisibility();

    // Takes the object out of the tree and clears its culled flag; nothing
    // for an object that is not filed.
    void RemoveStaticObject(GeomObject* pObject);
    void RemoveStaticObject(Object* pObject);
    // Objects never to be filed by a later collection.
    void AddExcludedStaticObject(GeomObject* pObject);
    void AddExcludedStaticObject(const std::string& name);

    // Switching off clears every culled flag.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }
    int GetCulledCount() const;
    void ClearCulledFlags();
    // The own frustum test of every mesh of every filed object.
    void SetMeshFrustumTests(bool test);

    // Counts and boxes on the debug overlay (the program's, or another).
    void RenderDebug();
    void RenderDebug(CDebugInfo& overlay);
    void DumpStaticObjects() const;

    const std::vector<Entry*>& GetStaticObjects() const { return m_StaticObjects; }
    const std::vector<GeomObject*>& GetExcludedStaticObjects() const { return m_ExcludedStaticObjects; }
    Node* GetRoot() const { return m_pRoot; }
    bool IsEmpty() const { return m_StaticObjects.empty(); }

private:
    void ClearStaticObjects();
    void VisitNode(Node* pNode);
    static void RemoveFromNode(Node* pNode, const Entry* pEntry);
    static void RenderNodeDebug(CDebugInfo& overlay, const Node* pNode);

    Scene* m_pScene;
    std::vector<Entry*> m_StaticObjects;
    std::vector<GeomObject*> m_ExcludedStaticObjects;
    Node* m_pRoot;
    bool m_Enabled = true;
};
