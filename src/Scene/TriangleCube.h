// Whether a triangle and an axis-aligned box have a point in common: the
// classic triangle-cube test against the cube of edge 1 centred at the origin
// (faces, then two- and three-axis bevel planes, then the triangle's edges
// against the faces, then the cube's diagonals against the triangle), and
// the mapping of any box onto that cube. The mesh picking tree sorts
// triangles into its boxes with it.
#pragma once

#include <windows.h>

#include <d3dx9.h>

// 0 when the triangle meets the cube -0.5..0.5 on every axis (touching
// counts), 1 when they are disjoint.
int TriangleCubeIntersection(const float* v1, const float* v2, const float* v3);

// 0 when the point lies in the triangle, within 0.0001, else 1. Meant for
// points on the triangle's plane.
int PointInTriangle(const float* point, const float* v1, const float* v2, const float* v3);

// A box as two opposite corners, in either order.
struct BoxCorners
{
    D3DXVECTOR3 first;
    D3DXVECTOR3 second;
};

// The triangle (nine floats) against the box: true when they meet.
bool BoxTriangleIntersection(const BoxCorners& box, const float* triangle);
bool BoxTriangleIntersection(const D3DXVECTOR3& corner1, const D3DXVECTOR3& corner2, const D3DXVECTOR3& v1,
                             const D3DXVECTOR3& v2, const D3DXVECTOR3& v3);
