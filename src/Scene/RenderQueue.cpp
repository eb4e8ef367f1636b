/*
 * Holds a flat list of object parts that each Render call refreshes, sorts and draws; Add and
 * Remove put an object's parts in and take them out.
 */
#include "Engine/RenderQueue.h"

#include <algorithm>

int RenderQueue::Add(RenderQueueObject* pObject)
{
    if (!pObject)
        return 0;
    int added = 0;
    // Adding the same object twice lists its parts twice; each Remove call takes out one
    // occurrence of each part.
    for (int i = 0; i < pObject->GetPartCount(); ++i, ++added)
        m_Parts.push_back(pObject->GetPart(i));
    return added;
}

void RenderQueue::Remove(RenderQueueObject* pObject)
{
    if (!pObject)
        return;
    for (int i = 0; i < pObject->GetPartCount(); ++i)
    {
        const auto it = std::find(m_Parts.begin(), m_Parts.end(), pObject->GetPart(i));
        if (it != m_Parts.end())
            m_Parts.erase(it);
    }
}

void RenderQueue::Render()
{
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->UpdateSortKey();
    // Parts are ordered by primary key, then by float key. std::sort is not stable, so exact ties
    // render in an unspecified order.
    std::sort(m_Parts.begin(), m_Parts.end(), [](const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
        if (a->GetSortKey() != b->GetSortKey())
            return a->GetSortKey() < b->GetSortKey();
        // A float key that is not a number sorts last: the order stays strict.
        const float fa = a->GetSortKeyFloat(), fb = b->GetSortKeyFloat();
        return fa < fb || (fb != fb && fa == fa);
    });
    for (RenderQueueObjectPart* pPart : m_Parts)
        pPart->Render();
}
