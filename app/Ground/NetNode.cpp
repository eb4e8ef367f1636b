/*
 * Gives each link its Euclidean length as cost, measured once when the link is added.
 */
#include "Ground/NetNode.h"

void NetNode::AddLink(NetNode* pTarget)
{
    m_Links.push_back({DistanceTo(pTarget->GetPosition()), pTarget});
}

float NetNode::DistanceTo(const D3DXVECTOR3& point) const
{
    const D3DXVECTOR3 offset = point - GetPosition();
    return D3DXVec3Length(&offset);
}
