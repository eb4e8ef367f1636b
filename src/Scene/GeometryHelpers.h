// Small geometry tests and conversions of the scene model: a ray and a sphere
// against boxes (picking, light-range culling), directions as yaw and pitch,
// and where the parts of a vertex lie for a flexible vertex format code.
// Left-handed space, row vectors (p' = p M). Stateless.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <cstdint>

// Where the parts of one vertex lie for an FVF code. The position is always
// the first 12 bytes; every texture-coordinate set counts as two floats.
struct VertexLayout
{
    uint8_t hasNormal;
    uint8_t normalOffset;
    // Colours are looked at only when the format has a texture set: a format
    // with a diffuse colour and no texture coordinates reports none.
    uint8_t hasDiffuse;
    uint8_t diffuseOffset;
    uint8_t texCoordCount;
    uint8_t texCoordOffset;
};

VertexLayout GetVertexLayout(DWORD fvf);

// True when the half-line from origin along direction (any length) meets the
// box; touching an edge or a corner counts. A direction component below 1e-5
// in magnitude is taken as parallel to that slab.
bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax);

// True when the sphere touches or overlaps the box.
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre);

// The same for a box in object space under world, the sphere in world space.
// The radius is carried into object space along world z alone, so under a
// non-uniform scale it is measured along that axis. A world matrix without
// inverse (a node scaled to nothing) reaches nothing.
bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& world, const D3DXVECTOR3& centre);

// Yaw about z from the x axis and pitch towards -z of a direction, so that it
// equals (cos pitch cos yaw, cos pitch sin yaw, -sin pitch) once normalised.
// The pitch is taken from the direction as given (not normalised). An angle
// that is not a number comes out as 0; a null output is skipped.
void DirectionToAngles(const D3DXVECTOR3& direction, float* pYaw, float* pPitch);

// From a towards b by t along the shorter arc.
float InterpolateAngle(float a, float b, float t);
// The unit direction of a yaw and a pitch (the inverse of DirectionToAngles).
D3DXVECTOR3 AnglesToDirection(float yaw, float pitch);
// Yaw and pitch of both directions interpolated separately.
D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);
