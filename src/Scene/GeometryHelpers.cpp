/*
 * Looks up where the parts of a vertex lie for a flexible vertex format code, tests a ray or a
 * sphere against axis-aligned boxes, and turns directions into yaw and pitch and back.
 * SphereIntersectsTransformedBox maps the sphere into the box's object space and then reuses
 * SphereIntersectsBox. InterpolateDirection chains DirectionToAngles, InterpolateAngle and
 * AnglesToDirection. Nothing here keeps state between calls.
 */
#include "Scene/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

VertexLayout GetVertexLayout(DWORD fvf)
{
    // The fields are, in order, hasNormal, normalOffset, hasDiffuse, diffuseOffset, texCoordCount
    // and texCoordOffset, and every offset starts right after the 12-byte position; for XYZ |
    // NORMAL | DIFFUSE | TEX1 this gives the normal at 12, the diffuse colour at 24 and the
    // texture set at 28.
    VertexLayout layout = {0, 12, 0, 12, 0, 12};
    if (fvf & D3DFVF_NORMAL)
    {
        layout.hasNormal = 1;
        layout.diffuseOffset = 24;
        layout.texCoordOffset = 24;
    }
    layout.texCoordCount = static_cast<uint8_t>((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    if (layout.texCoordCount != 0)
    {
        if (fvf & D3DFVF_DIFFUSE)
        {
            layout.hasDiffuse = 1;
            layout.texCoordOffset += 4;
        }
        // A specular colour only pushes the texture sets 4 bytes further on; its own place is not
        // reported.
        if (fvf & D3DFVF_SPECULAR)
            layout.texCoordOffset += 4;
    }
    return layout;
}

bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax)
{
    float tNear = -3.4028235e38f;
    float tFar = 3.4028235e38f;
    const float* o = &origin.x;
    const float* d = &direction.x;
    const float* lo = &boxMin.x;
    const float* hi = &boxMax.x;
    for (int axis = 0; axis < 3; ++axis)
    {
        // On an axis the ray runs parallel to, the ray stays within that slab when the origin lies
        // between the two faces, and never enters the slab otherwise.
        if (std::fabs(d[axis]) < 1e-5f)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        // An origin outside the slab that moves away from it is rejected before any division.
        if ((lo[axis] > o[axis] && d[axis] < 0.0f) || (o[axis] > hi[axis] && d[axis] > 0.0f))
            return false;
        const float inverse = 1.0f / d[axis];
        float t1 = (lo[axis] - o[axis]) * inverse;
        float t2 = (hi[axis] - o[axis]) * inverse;
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        // An empty overlap is a miss, and tFar below 0 means the whole box lies behind the origin;
        // origin (0,0,0) with direction (1,0,0) against a box spanning x 2..4 keeps t in 2..4,
        // which is a hit.
        if (tNear > tFar || tFar < 0.0f)
            return false;
    }
    return true;
}

bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre)
{
    float distance2 = 0.0f;
    const float* c = &centre.x;
    const float* lo = &boxMin.x;
    const float* hi = &boxMax.x;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (c[axis] < lo[axis])
            distance2 += (c[axis] - lo[axis]) * (c[axis] - lo[axis]);
        else if (c[axis] > hi[axis])
            distance2 += (c[axis] - hi[axis]) * (c[axis] - hi[axis]);
    }
    // distance2 is the squared distance from the centre to the nearest point of the box; a box
    // 0..1 with centre (2, 0.5, 0.5) and radius 1 gives 1 >= 1, so touching counts.
    return radius * radius >= distance2;
}

bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& world, const D3DXVECTOR3& centre)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        return false;
    // The radius becomes the object-space length of a single world-z offset from the centre; under
    // a uniform scale of 2, a radius of 10 becomes 5.
    const D3DXVECTOR3 rim = centre + D3DXVECTOR3(0.0f, 0.0f, radius);
    D3DXVECTOR3 localCentre, localRim;
    D3DXVec3TransformCoord(&localCentre, &centre, &inverse);
    D3DXVec3TransformCoord(&localRim, &rim, &inverse);
    const D3DXVECTOR3 span = localRim - localCentre;
    return SphereIntersectsBox(boxMin, boxMax, D3DXVec3Length(&span), localCentre);
}

void DirectionToAngles(const D3DXVECTOR3& direction, float* pYaw, float* pPitch)
{
    if (pYaw)
    {
        // The asin covers only -pi/2..pi/2, so a negative x reflects the angle: (-1,0,0) gives pi;
        // a straight-up (0,0,1) divides 0 by 0 and its NaN is reported as 0.
        float yaw = std::asin(direction.y / std::sqrt(direction.x * direction.x + direction.y * direction.y));
        if (direction.x < 0.0f)
            yaw = static_cast<float>(3.14159265358979 - yaw);
        *pYaw = std::isnan(yaw) ? 0.0f : yaw;
    }
    if (pPitch)
    {
        const float pitch = -std::asin(direction.z);
        *pPitch = std::isnan(pitch) ? 0.0f : pitch;
    }
}

float InterpolateAngle(float a, float b, float t)
{
    float d = b - a;
    // A gap wider than pi is taken the other way round: a = 3 and b = -3 give d = 6.2831855 - 6,
    // about 0.283, so t = 0.5 lands near 3.14 rather than at 0.
    if (std::fabs(d) > 3.1415927f)
        d = (d < 0.0f ? 1.0f : -1.0f) * (6.2831855f - std::fabs(d));
    return a + d * t;
}

D3DXVECTOR3 AnglesToDirection(float yaw, float pitch)
{
    D3DXMATRIX pitchRotation, yawRotation, rotation;
    // With row vectors the x axis turns by the pitch about y first and by the yaw about z second.
    D3DXMatrixRotationY(&pitchRotation, pitch);
    D3DXMatrixRotationZ(&yawRotation, yaw);
    D3DXMatrixMultiply(&rotation, &pitchRotation, &yawRotation);
    const D3DXVECTOR3 axis(1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &axis, &rotation);
    return direction;
}

D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t)
{
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &from);
    D3DXVec3Normalize(&b, &to);
    float yawA, pitchA, yawB, pitchB;
    DirectionToAngles(a, &yawA, &pitchA);
    DirectionToAngles(b, &yawB, &pitchB);
    return AnglesToDirection(InterpolateAngle(yawA, yawB, t), InterpolateAngle(pitchA, pitchB, t));
}
