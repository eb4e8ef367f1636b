/*
 * Builds a chain of cubic Bezier segments from appended control points and answers position and
 * length queries by distance. AddControlPoint grows the chain and marks it unbuilt. GetPosition,
 * GetLength and DebugDraw then resample it into the inner spline on first use, while
 * SetSamplesPerSegment resamples at once. Evaluate reads the segments directly, and Sample uses it
 * to place the resampled points.
 */
#include "Scripting/BezierSpline.h"

#include <cfloat>

#include "Utils/Log.h"

namespace
{
// (b - a) x 0.5 + a in single precision, as the split is defined.
D3DXVECTOR3 Middle(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return (b - a) * 0.5f + a;
}
}  // namespace

D3DXVECTOR3 CBezierSpline::BezierPoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                       const D3DXVECTOR3& d, float t)
{
    // Bernstein weights of the cubic, summing to 1: at t = 0 only a counts and at t = 1 only d.
    const double s = t;
    const double r = 1.0 - s;
    const double wa = r * r * r;
    const double wb = 3.0 * s * r * r;
    const double wc = 3.0 * s * s * r;
    const double wd = s * s * s;
    return D3DXVECTOR3(static_cast<float>(wa * a.x + wb * b.x + wc * c.x + wd * d.x),
                       static_cast<float>(wa * a.y + wb * b.y + wc * c.y + wd * d.y),
                       static_cast<float>(wa * a.z + wb * b.z + wc * c.z + wd * d.z));
}

float CBezierSpline::EstimateLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                    const D3DXVECTOR3& d) const
{
    const float h = 1.0f / static_cast<float>(m_nLengthSteps);
    D3DXVECTOR3 previous = a;
    float sum = 0.0f;
    float t = h;
    do
    {
        const D3DXVECTOR3 q = BezierPoint(a, b, c, d, t);
        const D3DXVECTOR3 chord = q - previous;
        sum += D3DXVec3Length(&chord);
        previous = q;
        t += h;
    } while (t < 1.0f);
    const D3DXVECTOR3 chord = d - previous;
    return sum + D3DXVec3Length(&chord);
}

void CBezierSpline::AddControlPoint(const D3DXVECTOR3& point)
{
    m_bBuilt = false;
    m_ControlPoints.push_back(point);
    const size_t n = m_ControlPoints.size();
    // Below four points there is no segment yet, and the total length keeps its last value.
    if (n < 4)
        return;
    if (n == 4)
    {
        const D3DXVECTOR3* p = m_ControlPoints.data();
        const float length = EstimateLength(p[0], p[1], p[2], p[3]);
        m_Segments.push_back({0.0f, length, p[0], p[1], p[2], p[3]});
        m_fTotalLength = length;
        return;
    }
    // Cut the last segment at parameter 1/2: R is the curve point there and
    // Q2 lies on its tangent, so the new segment joins smoothly.
    const TBezierSegment last = m_Segments.back();
    // c and d are the two control points before the new one and equal the last segment's C and D,
    // while its A and B may already be a split point and a tangent point rather than control
    // points.
    const D3DXVECTOR3& c = m_ControlPoints[n - 3];
    const D3DXVECTOR3& d = m_ControlPoints[n - 2];
    const D3DXVECTOR3 m1 = Middle(last.A, last.B);
    const D3DXVECTOR3 m2 = Middle(last.B, c);
    const D3DXVECTOR3 m3 = Middle(c, d);
    const D3DXVECTOR3 q1 = Middle(m1, m2);
    const D3DXVECTOR3 q2 = Middle(m2, m3);
    const D3DXVECTOR3 r = Middle(q1, q2);
    TBezierSegment next;
    // The new segment starts at the middle of the last one's distance range, so the two overlap,
    // and Evaluate's newest-first search gives the overlap to the new one; for example, a first
    // segment of length 10 spans 0..10 and the next starts at 5.
    next.start = last.end - (last.end - last.start) * 0.5f;
    next.end = next.start + EstimateLength(r, q2, d, point);
    next.A = r;
    next.B = q2;
    next.C = d;
    next.D = point;
    m_Segments.push_back(next);
    m_fTotalLength = next.end;
}

void CBezierSpline::Clear()
{
    m_ControlPoints.clear();
    m_Segments.clear();
    m_Spline.Clear();
    m_bBuilt = false;
}

bool CBezierSpline::Evaluate(float distance, D3DXVECTOR3* pOut)
{
    // A distance that is not a number fails every comparison and is refused.
    if (m_ControlPoints.size() < 4 || !(0.0f <= distance && distance <= m_fTotalLength && distance <= FLT_MAX))
        return false;
    for (size_t i = m_Segments.size(); i-- > 0;)
    {
        const TBezierSegment& s = m_Segments[i];
        if (s.start <= distance && distance <= s.end)
        {
            const float t = s.end > s.start ? (distance - s.start) / (s.end - s.start) : 0.0f;
            *pOut = BezierPoint(s.A, s.B, s.C, s.D, t);
            // Beyond t = 1 this forward step extrapolates the cubic rather than entering the next
            // segment.
            const D3DXVECTOR3 ahead = BezierPoint(s.A, s.B, s.C, s.D, t + 0.01f) - *pOut;
            D3DXVec3Normalize(&m_vDirection, &ahead);
            return true;
        }
    }
    return false;
}

void CBezierSpline::Sample()
{
    m_Spline.Clear();
    m_bBuilt = true;
    if (m_ControlPoints.empty())
        return;
    // Below four points there are no segments, so count is 0 and step is infinite or not a number;
    // the test below then fails and only the last control point is added.
    const unsigned count = static_cast<unsigned>(m_Segments.size() * static_cast<size_t>(m_nSamplesPerSegment));
    const float step = m_fTotalLength / static_cast<float>(count);
    if (m_fTotalLength > step)
    {
        float c = 0.0f;
        D3DXVECTOR3 p = m_ControlPoints.front();
        // With 2 segments, 3 samples and total 12, step is 2 and samples land at 0, 2, 4, 6 and 8
        // before the last control point at 12; p keeps the previous sample if Evaluate refuses c.
        do
        {
            Evaluate(c, &p);
            m_Spline.AddPoint(p);
            const float next = c + step;
            // A step lost in the rounding of c would never reach the end.
            if (!(next > c))
                break;
            c = next;
        } while (m_fTotalLength - c > step);
    }
    m_Spline.AddPoint(m_ControlPoints.back());
}

bool CBezierSpline::GetPosition(float distance, D3DXVECTOR3* pOut)
{
    if (!m_bBuilt)
        Sample();
    if (!m_Spline.GetPosition(distance, pOut))
        return false;
    m_vDirection = m_Spline.GetDirection();
    return true;
}

float CBezierSpline::GetLength()
{
    if (!m_bBuilt)
        Sample();
    return m_Spline.GetLength();
}

void CBezierSpline::SetSamplesPerSegment(int count)
{
    if (count < 1)
    {
        CLog::Printf(&g_Log, "Warning: CBezierSpline::SetSamplesPerSegment: %d samples per segment held at 1\n", count);
        count = 1;
    }
    m_nSamplesPerSegment = count;
    Sample();
}

void CBezierSpline::DebugDraw(const float color[4], CDebugInfo* pOverlay)
{
    if (!m_bBuilt)
        Sample();
    m_Spline.DebugDraw(color, pOverlay);
}
