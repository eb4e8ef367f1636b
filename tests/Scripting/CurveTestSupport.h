// Reference curves of the curve tests, computed by the tests' own formulas
// in double precision, and vector helpers.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cmath>
#include <string>
#include <vector>

#include "Graphics/DebugInfo.h"

namespace CurveTest
{
struct TVec
{
    double x, y, z;
};

inline TVec ToVec(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}
inline TVec Add(TVec a, TVec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVec Scale(TVec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double Distance(TVec a, TVec b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
inline double Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return Distance(ToVec(a), ToVec(b));
}

// The uniform Catmull-Rom curve between p1 (t = 0) and p2 (t = 1).
inline TVec CatmullRom(TVec p0, TVec p1, TVec p2, TVec p3, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    auto one = [&](double a, double b, double c, double d) {
        return 0.5 * (2.0 * b + (c - a) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t2 + (3.0 * b - a - 3.0 * c + d) * t3);
    };
    return {one(p0.x, p1.x, p2.x, p3.x), one(p0.y, p1.y, p2.y, p3.y), one(p0.z, p1.z, p2.z, p3.z)};
}

// The cubic Bezier curve with control polygon a, b, c, d.
inline TVec Bezier(TVec a, TVec b, TVec c, TVec d, double t)
{
    const double r = 1.0 - t;
    auto one = [&](double pa, double pb, double pc, double pd) {
        return r * r * r * pa + 3.0 * t * r * r * pb + 3.0 * t * t * r * pc + t * t * t * pd;
    };
    return {one(a.x, b.x, c.x, d.x), one(a.y, b.y, c.y, d.y), one(a.z, b.z, c.z, d.z)};
}

// A curve through control points as a chain of Catmull-Rom pieces, each end
// point standing in for its own missing neighbour, finely sampled: arc
// length and nearest point by dense chords.
class CReferenceSpline
{
public:
    explicit CReferenceSpline(const std::vector<D3DXVECTOR3>& points, int samplesPerPiece = 4000)
    {
        const size_t n = points.size();
        for (size_t i = 0; i + 1 < n; ++i)
        {
            const TVec p0 = ToVec(points[i == 0 ? 0 : i - 1]);
            const TVec p1 = ToVec(points[i]);
            const TVec p2 = ToVec(points[i + 1]);
            const TVec p3 = ToVec(points[i + 2 < n ? i + 2 : n - 1]);
            for (int k = (i == 0 ? 0 : 1); k <= samplesPerPiece; ++k)
            {
                const TVec q = CatmullRom(p0, p1, p2, p3, static_cast<double>(k) / samplesPerPiece);
                m_Arc.push_back(m_Samples.empty() ? 0.0 : m_Arc.back() + Distance(m_Samples.back(), q));
                m_Samples.push_back(q);
            }
            m_PieceEnds.push_back(m_Arc.back());
        }
    }
    double GetLength() const { return m_Arc.empty() ? 0.0 : m_Arc.back(); }
    const std::vector<double>& GetPieceEnds() const { return m_PieceEnds; }
    // The distance from p to the nearest sample, and that sample's arc length.
    double Nearest(const D3DXVECTOR3& p, double* pArc) const
    {
        double best = 1e300;
        for (size_t i = 0; i < m_Samples.size(); ++i)
        {
            const double d = Distance(m_Samples[i], ToVec(p));
            if (d < best)
            {
                best = d;
                *pArc = m_Arc[i];
            }
        }
        return best;
    }
    // The unit tangent at the sample nearest to p.
    TVec TangentNear(const D3DXVECTOR3& p) const
    {
        double arc = 0.0;
        Nearest(p, &arc);
        size_t i = 0;
        while (i + 1 < m_Arc.size() && m_Arc[i] < arc)
            ++i;
        const size_t a = i == 0 ? 0 : i - 1;
        const size_t b = i + 1 < m_Samples.size() ? i + 1 : i;
        const TVec d = Add(m_Samples[b], Scale(m_Samples[a], -1.0));
        const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return l > 0.0 ? Scale(d, 1.0 / l) : d;
    }

private:
    std::vector<TVec> m_Samples;
    std::vector<double> m_Arc;
    std::vector<double> m_PieceEnds;
};

// The colour of every 3D line of an overlay, in order.
inline std::vector<D3DCOLOR> LineColors(const CDebugInfo& overlay)
{
    std::vector<D3DCOLOR> colors;
    const auto& vertices = overlay.GetLines3D().GetVertices();
    for (size_t i = 0; i + 1 < vertices.size(); i += 2)
        colors.push_back(vertices[i].color);
    return colors;
}

// How often `what` occurs in `text`.
inline size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}
}  // namespace CurveTest
