#include "Scene/TriangleCube.h"

#include <cmath>
#include <cstdint>

namespace
{
// Near-zero tolerance, compared in double precision.
const double Eps = 0.0001;

struct Point
{
    float x, y, z;
};

Point ToPoint(const float* v)
{
    return {v[0], v[1], v[2]};
}

Point Subtract(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point Cross(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Which of the cube's six face planes the point lies beyond.
uint32_t FaceCode(const Point& p)
{
    uint32_t code = 0;
    if (p.x > 0.5f) code |= 0x01;
    if (p.x < -0.5f) code |= 0x02;
    if (p.y > 0.5f) code |= 0x04;
    if (p.y < -0.5f) code |= 0x08;
    if (p.z > 0.5f) code |= 0x10;
    if (p.z < -0.5f) code |= 0x20;
    return code;
}

// Which of the twelve planes through pairs of the cube's edges it lies beyond.
uint32_t Bevel2dCode(const Point& p)
{
    uint32_t code = 0;
    if (p.x + p.y > 1.0f) code |= 0x001;
    if (p.x - p.y > 1.0f) code |= 0x002;
    if (-p.x + p.y > 1.0f) code |= 0x004;
    if (-p.x - p.y > 1.0f) code |= 0x008;
    if (p.x + p.z > 1.0f) code |= 0x010;
    if (p.x - p.z > 1.0f) code |= 0x020;
    if (-p.x + p.z > 1.0f) code |= 0x040;
    if (-p.x - p.z > 1.0f) code |= 0x080;
    if (p.y + p.z > 1.0f) code |= 0x100;
    if (p.y - p.z > 1.0f) code |= 0x200;
    if (-p.y + p.z > 1.0f) code |= 0x400;
    if (-p.y - p.z > 1.0f) code |= 0x800;
    return code;
}

// Which of the eight planes cutting the cube's corners it lies beyond.
uint32_t Bevel3dCode(const Point& p)
{
    uint32_t code = 0;
    if (p.x + p.y + p.z > 1.5f) code |= 0x01;
    if (p.x + p.y - p.z > 1.5f) code |= 0x02;
    if (p.x - p.y + p.z > 1.5f) code |= 0x04;
    if (p.x - p.y - p.z > 1.5f) code |= 0x08;
    if (-p.x + p.y + p.z > 1.5f) code |= 0x10;
    if (-p.x + p.y - p.z > 1.5f) code |= 0x20;
    if (-p.x - p.y + p.z > 1.5f) code |= 0x40;
    if (-p.x - p.y - p.z > 1.5f) code |= 0x80;
    return code;
}

// Whether the point where the edge's line crosses a face plane lies within
// that face (its own plane's bit is masked out).
bool CrossesFace(const Point& p, const Point& q, float t, uint32_t mask)
{
    const Point crossing = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
    return (FaceCode(crossing) & mask) == 0;
}

// The edge from p to q enters the cube through one of the faces it crosses.
// Each bit of faces is set for exactly one end, so the edge is never parallel
// to a face it is asked about.
bool EdgeEntersCube(const Point& p, const Point& q, uint32_t faces)
{
    if ((faces & 0x01) && CrossesFace(p, q, (0.5f - p.x) / (q.x - p.x), 0x3E)) return true;
    if ((faces & 0x02) && CrossesFace(p, q, (-0.5f - p.x) / (q.x - p.x), 0x3D)) return true;
    if ((faces & 0x04) && CrossesFace(p, q, (0.5f - p.y) / (q.y - p.y), 0x3B)) return true;
    if ((faces & 0x08) && CrossesFace(p, q, (-0.5f - p.y) / (q.y - p.y), 0x37)) return true;
    if ((faces & 0x10) && CrossesFace(p, q, (0.5f - p.z) / (q.z - p.z), 0x2F)) return true;
    if ((faces & 0x20) && CrossesFace(p, q, (-0.5f - p.z) / (q.z - p.z), 0x1F)) return true;
    return false;
}

// Per axis, a bit for a component below EPS and one for a component above
// -EPS: three cross products share a bit when they agree in sign on an axis.
uint32_t SignCode(const Point& c)
{
    uint32_t code = 0;
    if (c.x < Eps) code |= 4;
    if (c.x > -Eps) code |= 32;
    if (c.y < Eps) code |= 2;
    if (c.y > -Eps) code |= 16;
    if (c.z < Eps) code |= 1;
    if (c.z > -Eps) code |= 8;
    return code;
}

float Max3(float a, float b, float c)
{
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

float Min3(float a, float b, float c)
{
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}
}  // namespace

int PointInTriangle(const float* point, const float* v1, const float* v2, const float* v3)
{
    const Point p = ToPoint(point), a = ToPoint(v1), b = ToPoint(v2), c = ToPoint(v3);
    if (p.x > Max3(a.x, b.x, c.x) || p.y > Max3(a.y, b.y, c.y) || p.z > Max3(a.z, b.z, c.z))
        return 1;
    if (p.x < Min3(a.x, b.x, c.x) || p.y < Min3(a.y, b.y, c.y) || p.z < Min3(a.z, b.z, c.z))
        return 1;
    const uint32_t sign12 = SignCode(Cross(Subtract(a, b), Subtract(a, p)));
    const uint32_t sign23 = SignCode(Cross(Subtract(b, c), Subtract(b, p)));
    const uint32_t sign31 = SignCode(Cross(Subtract(c, a), Subtract(c, p)));
    return (sign12 & sign23 & sign31) != 0 ? 0 : 1;
}

int TriangleCubeIntersection(const float* v1, const float* v2, const float* v3)
{
    const Point a = ToPoint(v1), b = ToPoint(v2), c = ToPoint(v3);

    // A corner inside the cube.
    uint32_t codeA = FaceCode(a);
    if (codeA == 0)
        return 0;
    uint32_t codeB = FaceCode(b);
    if (codeB == 0)
        return 0;
    uint32_t codeC = FaceCode(c);
    if (codeC == 0)
        return 0;

    // All corners beyond one face, one bevel edge plane or one corner plane.
    if (codeA & codeB & codeC)
        return 1;
    codeA |= Bevel2dCode(a) << 8;
    codeB |= Bevel2dCode(b) << 8;
    codeC |= Bevel2dCode(c) << 8;
    if (codeA & codeB & codeC)
        return 1;
    codeA |= Bevel3dCode(a) << 24;
    codeB |= Bevel3dCode(b) << 24;
    codeC |= Bevel3dCode(c) << 24;
    if (codeA & codeB & codeC)
        return 1;

    // An edge entering the cube through a face.
    if ((codeA & codeB) == 0 && EdgeEntersCube(a, b, codeA | codeB))
        return 0;
    if ((codeA & codeC) == 0 && EdgeEntersCube(a, c, codeA | codeC))
        return 0;
    if ((codeB & codeC) == 0 && EdgeEntersCube(b, c, codeB | codeC))
        return 0;

    // The cube's interior pierces the triangle: one of its four diagonals
    // crosses the triangle's plane inside the cube and inside the triangle.
    const Point normal = Cross(Subtract(a, b), Subtract(a, c));
    const float d = normal.x * a.x + normal.y * a.y + normal.z * a.z;
    static const Point diagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    for (const Point& diagonal : diagonals)
    {
        const float denominator = normal.x * diagonal.x + normal.y * diagonal.y + normal.z * diagonal.z;
        if (!(std::fabs(static_cast<double>(denominator)) > Eps))
            continue;
        const float t = d / denominator;
        if (!(std::fabs(static_cast<double>(t)) <= 0.5))
            continue;
        const float hit[3] = {t * diagonal.x, t * diagonal.y, t * diagonal.z};
        if (PointInTriangle(hit, v1, v2, v3) == 0)
            return 0;
    }
    return 1;
}

namespace
{
// Vertex v in the space where the box is the unit cube at the origin.
void ToCubeSpace(const float* v, const D3DXVECTOR3& middle, const D3DXVECTOR3& size, float* out)
{
    out[0] = (v[0] - middle.x) / size.x;
    out[1] = (v[1] - middle.y) / size.y;
    out[2] = (v[2] - middle.z) / size.z;
}

bool MappedTriangleMeetsCube(const D3DXVECTOR3& middle, const D3DXVECTOR3& size, const float* v1, const float* v2,
                             const float* v3)
{
    float mapped[9];
    ToCubeSpace(v1, middle, size, mapped);
    ToCubeSpace(v2, middle, size, mapped + 3);
    ToCubeSpace(v3, middle, size, mapped + 6);
    return TriangleCubeIntersection(mapped, mapped + 3, mapped + 6) == 0;
}
}  // namespace

bool BoxTriangleIntersection(const BoxCorners& box, const float* triangle)
{
    const D3DXVECTOR3 middle = (box.first + box.second) * 0.5f;
    const D3DXVECTOR3 size = box.second - box.first;
    return MappedTriangleMeetsCube(middle, size, triangle, triangle + 3, triangle + 6);
}

bool BoxTriangleIntersection(const D3DXVECTOR3& corner1, const D3DXVECTOR3& corner2, const D3DXVECTOR3& v1,
                             const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    const D3DXVECTOR3 middle = (corner1 + corner2) * 0.5f;
    const D3DXVECTOR3 size = corner1 - corner2;
    return MappedTriangleMeetsCube(middle, size, &v1.x, &v2.x, &v3.x);
}
