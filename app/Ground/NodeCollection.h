// A named list of nodes of one net, from which scripts pick destinations.
// The nodes are the net's; a node may be listed more than once.
#pragma once

#include <d3dx9.h>

#include <string>
#include <vector>

class GeomObject;
class NetNode;
class RegularNet;

class NodeCollection
{
public:
    NodeCollection(RegularNet* pOwner, const std::string& name) : m_pOwner(pOwner), m_Name(name) {}

    // Appends the node (a null node is ignored).
    void AddNode(NetNode* pNode);
    // Appends, in the owner's node-list order, every node within `radius`
    // (3D distance) of the centre; twice lists them twice.
    void CollectNodesInRadius(float radius, const D3DXVECTOR3& centre);
    // Nodes inside an object's box: not available; logs.
    void AddNodes(GeomObject* pAreaBoundingBox);
    // A node drawn with the program's random generator; null when empty.
    NetNode* GetRandomNode() const;
    std::string GetName() const { return m_Name; }
    // For the net, when its nodes are deleted.
    void RemoveAllNodes() { m_Nodes.clear(); }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }

private:
    RegularNet* m_pOwner;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};
