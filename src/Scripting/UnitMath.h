// Small vector helpers of the units. The normalisation keeps a zero vector
// zero (D3DX's behaviour on a zero length differs between runtimes).
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cmath>

namespace UnitMath
{
const float Pi = 3.14159265358979f;
const float TwoPi = 6.28318530717959f;
const float Epsilon = 1.1920929e-7f;

inline float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline float PlanarDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = Length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

inline D3DXVECTOR3 Flat(const D3DXVECTOR3& v)
{
    return D3DXVECTOR3(v.x, v.y, 0.0f);
}

// Turned counter-clockwise about Z (x toward y), as the rotation matrix
// about Z turns a row vector.
inline D3DXVECTOR3 RotatedAboutZ(const D3DXVECTOR3& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return D3DXVECTOR3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

inline bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Into [0, 2pi] by one turn at most, as the headings are kept.
inline float WrapOnce(float angle)
{
    if (angle > TwoPi)
        angle -= TwoPi;
    if (angle < 0.0f)
        angle += TwoPi;
    return angle;
}
// Steps the heading toward the target, the short way over 0 or 2pi when
// they are at least pi apart, stopping at the target when it passes it.
inline float StepHeading(float heading, float target, float step)
{
    if (heading > target)
    {
        if (heading - target >= Pi)
            return heading + step;
        heading -= step;
        return target > heading ? target : heading;
    }
    if (target > heading)
    {
        if (target - heading >= Pi)
            return heading - step;
        heading += step;
        return heading > target ? target : heading;
    }
    return heading;
}
}  // namespace UnitMath
