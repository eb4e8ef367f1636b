// Small vector and matrix types of the generator. Matrices follow Direct3D:
// row vectors, a point is transformed as p x M, translation in the fourth row.
#pragma once
#include <cmath>

struct V3 {
    double x = 0, y = 0, z = 0;
    V3() = default;
    V3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    V3 operator-() const { return {-x, -y, -z}; }
    V3& operator+=(const V3& o) { x += o.x; y += o.y; z += o.z; return *this; }
};

inline double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const V3& a) { return std::sqrt(Dot(a, a)); }
inline V3 Normalize(const V3& a)
{
    double l = Length(a);
    return l > 1e-12 ? a * (1.0 / l) : V3(0, 0, 1);
}
inline V3 LerpV(const V3& a, const V3& b, double t) { return a + (b - a) * t; }

struct M4 {
    double m[4][4];
    static M4 Identity()
    {
        M4 r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = i == j ? 1.0 : 0.0;
        return r;
    }
    // Rows: the local X, Y, Z axes in world space, then the position.
    static M4 FromAxes(const V3& x, const V3& y, const V3& z, const V3& p)
    {
        M4 r = Identity();
        const V3* rows[4] = {&x, &y, &z, &p};
        for (int i = 0; i < 4; ++i) {
            r.m[i][0] = rows[i]->x;
            r.m[i][1] = rows[i]->y;
            r.m[i][2] = rows[i]->z;
        }
        return r;
    }
    V3 Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    V3 TransformPoint(const V3& p) const
    {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }
    V3 TransformVector(const V3& p) const
    {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
    }
};

inline M4 Mul(const M4& a, const M4& b)
{
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Inverse of a rigid transform (rotation rows orthonormal) plus translation.
inline M4 InverseRigid(const M4& w)
{
    M4 r = M4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = w.m[j][i];
    V3 p = w.Row(3);
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(p.x * r.m[0][j] + p.y * r.m[1][j] + p.z * r.m[2][j]);
    return r;
}

// A frame whose local Z points along `z`, local X as near `xHint` as possible.
inline M4 FrameAlongZ(const V3& z, const V3& xHint, const V3& pos)
{
    V3 zz = Normalize(z);
    V3 y = Normalize(Cross(zz, xHint));
    if (Length(Cross(zz, xHint)) < 1e-6)
        y = Normalize(Cross(zz, V3(0, 1, 0.3)));
    V3 x = Cross(y, zz);
    return M4::FromAxes(x, y, zz, pos);
}

constexpr double kPi = 3.14159265358979323846;
