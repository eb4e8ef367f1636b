/*
 * Fills a collection from single nodes or from the owner's node list, and draws random picks from
 * it.
 */
#include "Ground/NodeCollection.h"

#include "Ground/RegularNet.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

void NodeCollection::AddNode(NetNode* pNode)
{
    if (pNode)
        m_Nodes.push_back(pNode);
}

void NodeCollection::CollectNodesInRadius(float radius, const D3DXVECTOR3& centre)
{
    const uint32_t count = m_pOwner->GetNodeCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        NetNode* pNode = m_pOwner->GetListNode(i);
        // A distance equal to the radius includes the node; a NaN radius or distance excludes it.
        if (radius >= pNode->DistanceTo(centre))
            m_Nodes.push_back(pNode);
    }
}

void NodeCollection::AddNodes(GeomObject*)
{
    CLog::Printf(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode() const
{
    if (m_Nodes.empty())
        return nullptr;
    // The pick is taken modulo the list size, so a node listed twice is twice as likely.
    return m_Nodes[RandomNext() % m_Nodes.size()];
}
