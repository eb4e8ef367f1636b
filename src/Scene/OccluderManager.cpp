/*
 * Collects occluder quads built from objects' mesh bounds. Once any occluder exists, each frame it
 * resets the occlusion volumes and records the camera and its eye position.
 */
#include "Engine/OccluderManager.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"

void COccluderManager::AddOccluder(GeomObject* pObject)
{
    // Objects without meshes are ignored; only the first mesh's bounds, taken in its own space
    // through the identity matrix, shape the quad.
    if (!pObject || pObject->GetMeshCount() == 0)
        return;
    const Mesh* pMesh = pObject->GetMesh(0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 m = pMesh->GetBoundsMin(identity);
    const D3DXVECTOR3 M = pMesh->GetBoundsMax(identity);
    // A quad flat in its own z.
    OccluderQuad quad;
    quad.corners[0] = D3DXVECTOR3(m.x, m.y, m.z);
    quad.corners[1] = D3DXVECTOR3(m.x, M.y, M.z);
    quad.corners[2] = D3DXVECTOR3(M.x, M.y, M.z);
    quad.corners[3] = D3DXVECTOR3(M.x, m.y, M.z);
    quad.object = pObject;
    m_Occluders.push_back(quad);
    m_bEnabled = true;
}

void COccluderManager::Update(Camera* pCamera)
{
    if (!m_bEnabled)
        return;
    m_Volumes.clear();
    m_pCamera = pCamera;
    // A null camera keeps the previous eye position.
    if (pCamera)
        m_EyePosition = *pCamera->GetWorldPosition();
}
