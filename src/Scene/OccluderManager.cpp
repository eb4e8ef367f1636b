#include "Engine/OccluderManager.h"

#include <cmath>

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Utils/Log.h"

namespace
{
float Value(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// The plane D3DXPlaneFromPoints gives (normal = normalised (b - a) x (c - a),
// d = -normal . a), computed here: it is made six times per occluder and
// frame. Too short a normal stays as it is, as there.
D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    D3DXVECTOR3 n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f)
        n /= length;
    return D3DXPLANE(n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z));
}

// A plane from three points that lie on one line has no normal: it would
// put every point on its non-positive side.
bool Usable(const D3DXPLANE& plane)
{
    const float length = plane.a * plane.a + plane.b * plane.b + plane.c * plane.c;
    return std::isfinite(length) && std::isfinite(plane.d) && length > 0.5f;
}
}  // namespace

void COccluderManager::AddOccluder(GeomObject* pObject)
{
    if (!pObject || pObject->GetMeshCount() == 0)
    {
        CLog::Printf(&g_Log, "Error: COccluderManager::AddOccluder: %s has no mesh, no occluder added\n",
                     pObject ? pObject->GetName().c_str() : "(null)");
        return;
    }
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
    if (!pCamera)
    {
        m_pFrustumPlanes = nullptr;
        return;
    }
    m_pFrustumPlanes = pCamera->GetFrustumPlanes();
    m_EyePosition = *pCamera->GetWorldPosition();
    const D3DXVECTOR3& eye = m_EyePosition;

    for (const OccluderQuad& occluder : m_Occluders)
    {
        OccluderQuad volume;
        volume.object = occluder.object;
        const D3DXMATRIX& world = occluder.object->GetWorldMatrix();
        bool finite = true;
        for (int i = 0; i < 4; ++i)
        {
            D3DXVec3TransformCoord(&volume.corners[i], &occluder.corners[i], &world);
            const D3DXVECTOR3& c = volume.corners[i];
            finite = finite && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
        }
        if (!finite)
            continue;

        bool outside = false;
        for (int p = 0; p < 6 && !outside; ++p)
        {
            outside = true;
            for (int i = 0; i < 4 && outside; ++i)
                outside = Value(m_pFrustumPlanes[p], volume.corners[i]) <= 0.0f;
        }
        if (outside)
            continue;

        const D3DXVECTOR3* c = volume.corners;
        const D3DXPLANE quadPlane = PlaneThrough(c[0], c[3], c[1]);
        if (!Usable(quadPlane))
            continue;
        D3DXPLANE* planes = volume.planes;
        if (Value(quadPlane, eye) > 0.0f)
        {
            planes[0] = quadPlane;
            planes[1] = PlaneThrough(eye, c[1], c[0]);
            planes[2] = PlaneThrough(eye, c[3], c[2]);
            planes[3] = PlaneThrough(eye, c[2], c[1]);
            planes[4] = PlaneThrough(eye, c[0], c[3]);
        }
        else
        {
            // (c0, c1, c3) winds the other way round: the quad's plane turned.
            planes[0] = -quadPlane;
            planes[1] = PlaneThrough(eye, c[2], c[3]);
            planes[2] = PlaneThrough(eye, c[0], c[1]);
            planes[3] = PlaneThrough(eye, c[1], c[2]);
            planes[4] = PlaneThrough(eye, c[3], c[0]);
        }
        m_Volumes.push_back(volume);
    }
}
