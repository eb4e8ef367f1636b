// A node of the ground grid's net and the links between nodes. Nodes are
// made only by RegularNet::AddNode and owned by the net; a link points at a
// node of the same net.
#pragma once

#include <d3dx9.h>

#include <cfloat>
#include <cstdint>
#include <vector>

class NetNode;

struct NetLink
{
    float m_fCost;
    NetNode* m_pTarget;
};

class NetNode
{
public:
    NetNode(float x, float y, float z) : m_fX(x), m_fY(y), m_fZ(z) { m_Links.reserve(8); }

    // A link whose cost is the 3D distance to the target.
    void AddLink(NetNode* pTarget);

    D3DXVECTOR3 GetPosition() const { return D3DXVECTOR3(m_fX, m_fY, m_fZ); }
    float DistanceTo(const D3DXVECTOR3& point) const;

    float m_fX;
    float m_fY;
    float m_fZ;  // the ground height
    // Breadth-first wave number of the last path search.
    int32_t m_nWave = 0;
    std::vector<NetLink> m_Links;
    float m_fValue = FLT_MAX;
};
