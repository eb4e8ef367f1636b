/*
 * Marks as hidden each managed object whose bounding box lies wholly outside one plane of the
 * current view frustum.
 */
#include "Engine/OctreeManager.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"

void COctreeManager::UpdateVisibility()
{
    for (GeomObject* pObject : m_Objects)
    {
        float boxMin[3], boxMax[3];
        pObject->GetBoundsMin(boxMin, false);
        pObject->GetBoundsMax(boxMax, false);
        // Hidden when the whole box lies outside one plane.
        for (const D3DXPLANE& plane : CurrentFrustumPlanes)
        {
            // Takes the box corner farthest along the plane normal, so a = 1 picks boxMax[0]. If
            // even that corner is on the negative side, every corner is.
            const float x = plane.a >= 0.0f ? boxMax[0] : boxMin[0];
            const float y = plane.b >= 0.0f ? boxMax[1] : boxMin[1];
            const float z = plane.c >= 0.0f ? boxMax[2] : boxMin[2];
            if (plane.a * x + plane.b * y + plane.c * z + plane.d < 0.0f)
            {
                pObject->SetOctreeHidden(true);
                break;
            }
        }
    }
}
