#include "Scripting/Spline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scripting/CurveDrawing.h"
#include "Utils/Log.h"

namespace
{
// Far more than a chord crossing on any curve of the ground needs.
const unsigned MaxChordSteps = 100000;

// Up to this many groups of four ends are compared all at once.
const size_t MaxEndGroups = 15;

// How many of the rising values, in `groups` groups of four (at most 16,
// not all of them below), lie below `value`. Those below come first, so
// their number is the lowest clear bit of the comparison mask: no branch
// on the data.
inline size_t CountBelow(const float* values, size_t groups, float value)
{
    const __m128 v = _mm_set1_ps(value);
    uint64_t below = 0;
    for (size_t g = 0; g < groups; ++g)
    {
        const int mask = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + 4 * g), v));
        below |= static_cast<uint64_t>(mask) << (4 * g);
    }
    return static_cast<size_t>(__builtin_ctzll(~below));
}

// The same for exactly four groups, unrolled.
inline size_t CountBelow16(const float* values, float value)
{
    const __m128 v = _mm_set1_ps(value);
    const unsigned below = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values), v))) |
                           static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + 4), v))) << 4 |
                           static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + 8), v))) << 8 |
                           static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + 12), v))) << 12;
    return static_cast<size_t>(__builtin_ctz(~below));
}

float FromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t ToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}
}  // namespace

float Vec2Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float CrossLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return D3DXVec3Length(&cross);
}

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    m_Points.push_back({0.0f, position});
    m_bDirty = true;
}

void CSpline::RemovePoint(unsigned index)
{
    if (index >= m_Points.size())
        return;
    m_Points.erase(m_Points.begin() + index);
    m_bDirty = true;
}

void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
    m_Ends.clear();
    m_Tables.clear();
    m_bEndsSorted = false;
    ForgetLastPiece();
}

void CSpline::Rebuild()
{
    m_Segments.clear();
    m_Ends.clear();
    m_Tables.clear();
    // Without pieces the scan finds none.
    m_bEndsSorted = false;
    ForgetLastPiece();
    const unsigned n = GetPointCount();
    if (n < 2)
    {
        CLog::Printf(&g_Log, "Error: spline must have more than one point!");
        return;
    }
    m_Segments.reserve(n - 1);
    m_Ends.reserve(std::max(16u, n + 2));
    m_Tables.reserve(n - 1);
    m_bDirty = false;
    // The end points stand in for their missing outer neighbours.
    for (unsigned i = 0; i + 1 < n; ++i)
        AddSegment(i == 0 ? 0 : i - 1, i, i + 1, i + 2 < n ? i + 2 : n - 1);
    // Piece lengths are never negative, so the ends rise unless a length
    // is not a number (points that are not); then lookups scan.
    m_bEndsSorted = true;
    for (size_t i = 0; i < m_Ends.size(); ++i)
        m_bEndsSorted = m_bEndsSorted && m_Ends[i] >= (i == 0 ? 0.0f : m_Ends[i - 1]);
    while (m_Ends.size() < 16 || m_Ends.size() % 4 != 0)
        m_Ends.push_back(INFINITY);
}

void CSpline::AddSegment(unsigned a, unsigned b, unsigned c, unsigned d)
{
    auto piece = std::make_shared<TSplineSegment>(m_Points[a].position, m_Points[b].position, m_Points[c].position,
                                                  m_Points[d].position);
    piece->start = m_Segments.empty() ? 0.0f : m_Segments.back()->end;
    piece->end = piece->start + piece->segment.GetLength();
    m_Points[c].distance = piece->end;
    m_Ends.push_back(piece->end);

    TPieceTable lookup = {};
    lookup.start = piece->start;
    lookup.length = piece->end - piece->start;
    lookup.segment = &piece->segment;
    // From 0 on the bits of the distances rise with them.
    lookup.counted = piece->segment.TableRises() && piece->segment.GetSampleCount() == TableSamples &&
                     ToBits(lookup.start) < ToBits(INFINITY) && lookup.length > 0.0f &&
                     piece->end <= FLT_MAX;
    if (lookup.counted)
    {
        const std::vector<float>& table = piece->segment.GetTable();
        for (uint32_t i = 0; i < TableSamples; ++i)
        {
            lookup.lower[i] = table[i];
            lookup.upper[i] = table[i + 1];
            lookup.width[i] = table[i + 1] - table[i];
        }
        for (uint32_t i = 0; i < ReachSlots; ++i)
        {
            lookup.reach[i] =
                i + 1 < TableSamples ? LastReaching(lookup.start, lookup.length, table[i + 1], piece->end) : INFINITY;
        }
    }
    m_Tables.push_back(lookup);
    m_Segments.push_back(std::move(piece));
}

void CSpline::ForgetLastPiece()
{
    m_nLastPiece = 0;
    m_fLastAfter = INFINITY;
    m_fLastEnd = -INFINITY;
}

float CSpline::GetLength()
{
    if (m_bDirty)
        Rebuild();
    return m_Points.empty() ? 0.0f : m_Points.back().distance;
}

bool CSpline::GetPosition(float distance, D3DXVECTOR3* pOut)
{
    if (m_bDirty)
        Rebuild();
    // An infinite curve would otherwise take an infinite distance.
    if (!(std::fabs(distance) <= FLT_MAX))
        return false;
    size_t k = 0;
    if (m_bEndsSorted)
    {
        // The pieces join end to end: the first whose end reaches the
        // distance is the first that holds it, if any does. A walker asks
        // about the piece of its last lookup again and again.
        const float* ends = m_Ends.data();
        const size_t count = m_Tables.size();
        // One branch, taken only on a change of piece: both sides are
        // always compared.
        k = m_nLastPiece;
        if (!((m_fLastAfter < distance) & (distance <= m_fLastEnd)))
        {
            k = count <= 16                 ? CountBelow16(ends, distance)
                : count <= 4 * MaxEndGroups ? CountBelow(ends, m_Ends.size() / 4, distance)
                                            : FirstReaching(ends, count, distance);
            if (k >= count || !(m_Tables[k].start <= distance))
                return false;
            m_nLastPiece = k;
            // The first piece also holds 0 and -0: everything above the
            // negative float closest to 0.
            m_fLastAfter = k == 0 ? -std::numeric_limits<float>::denorm_min() : ends[k - 1];
            m_fLastEnd = ends[k];
        }
    }
    else
    {
        while (k < m_Tables.size() && !(m_Tables[k].start <= distance && distance <= m_Ends[k]))
            ++k;
        if (k == m_Tables.size())
            return false;
    }
    const TPieceTable& piece = m_Tables[k];
    const float fraction = (distance - piece.start) / piece.length;
    if (piece.counted)
    {
        // The piece's own lookup, on the copy of its table: the interval is
        // the first whose top reaches the fraction. The tops below it are
        // counted on the distance, beside the division.
        const size_t below = CountBelow(piece.reach, ReachSlots / 4, distance);
        if (piece.upper[below] >= fraction)
        {
            const float before = static_cast<float>(static_cast<int>(below));
            const float t =
                ((fraction - piece.lower[below]) / piece.width[below] + before) / static_cast<float>(TableSamples);
            piece.segment->GetPositionAtParameter(t, pOut);
            m_vDirection = ReadByFloats(piece.segment->GetDirection());
            return true;
        }
    }
    // The piece logs what it cannot map.
    piece.segment->GetPosition(fraction, pOut);
    m_vDirection = ReadByFloats(piece.segment->GetDirection());
    return true;
}

float CSpline::LastReaching(float start, float length, float entry, float end)
{
    const auto passes = [&](uint32_t bits) { return entry < (FromBits(bits) - start) / length; };
    uint32_t lo = ToBits(start), hi = ToBits(end);
    if (passes(lo))
        return -INFINITY;
    if (!passes(hi))
        return INFINITY;
    // Between lo, which does not pass, and hi, which does: gallop out from
    // where the entry puts the distance, then halve.
    const float guess = start + entry * length;
    uint32_t g = ToBits(std::min(std::max(guess, start), end));
    g = std::min(std::max(g, lo + 1), hi - 1);
    if (g > lo && g < hi)
    {
        if (passes(g))
        {
            hi = g;
            for (uint32_t step = 1; hi - lo > step; step *= 2)
            {
                if (!passes(hi - step))
                {
                    lo = hi - step;
                    break;
                }
                hi -= step;
            }
        }
        else
        {
            lo = g;
            for (uint32_t step = 1; hi - lo > step; step *= 2)
            {
                if (passes(lo + step))
                {
                    hi = lo + step;
                    break;
                }
                lo += step;
            }
        }
    }
    while (hi - lo > 1)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (passes(mid))
            hi = mid;
        else
            lo = mid;
    }
    return FromBits(lo);
}

size_t CSpline::FirstReaching(const float* ends, size_t count, float distance)
{
    if (count == 0)
        return 0;
    // Halving without a branch on the data: the pick between the halves
    // compiles to a conditional move, which random distances cannot mislead.
    const float* base = ends;
    size_t n = count;
    while (n > 1)
    {
        const size_t half = n / 2;
        base = base[half] < distance ? base + half : base;
        n -= half;
    }
    return static_cast<size_t>(base - ends) + (*base < distance ? 1 : 0);
}

void CSpline::GetPositionAtChordDistance(float distance, float chord, D3DXVECTOR3* pOut)
{
    if (m_Points.empty())
    {
        // Only to log as every lookup does.
        GetPosition(distance, pOut);
        return;
    }
    const D3DXVECTOR3 last = m_Points.back().position;
    D3DXVECTOR3 origin = m_Points.front().position;
    const bool originFound = GetPosition(distance, &origin);
    if (!(chord > 0.0f && chord <= FLT_MAX))
    {
        *pOut = originFound ? origin : last;
        return;
    }

    // No point closer along the curve than the chord can lie that far away
    // in a straight line: start one step short of it.
    const float step = 0.05f * chord;
    float f = distance + chord - step;
    D3DXVECTOR3 previous = origin;
    GetPosition(f, &previous);
    D3DXVECTOR3 offset = previous - origin;
    float previousDistance = D3DXVec3Length(&offset);
    for (unsigned steps = 1;; ++steps)
    {
        const float next = f + step;
        // A step lost in the rounding of f would never get anywhere; and on
        // a curve whose positions round to the same point for step after
        // step (far from the origin) the walk would take as long.
        const bool stalled = !(next > f) || steps >= MaxChordSteps;
        f = next;
        D3DXVECTOR3 current;
        if (!GetPosition(f, &current))
        {
            *pOut = last;
            return;
        }
        offset = current - origin;
        const float currentDistance = D3DXVec3Length(&offset);
        if (previousDistance <= chord && currentDistance >= chord)
        {
            *pOut = FindChordCrossing(previous, previousDistance, current, currentDistance, origin, chord);
            return;
        }
        if (stalled)
        {
            *pOut = current;
            return;
        }
        previous = current;
        previousDistance = currentDistance;
    }
}

D3DXVECTOR3 FindChordCrossing(const D3DXVECTOR3& previous, float previousDistance, const D3DXVECTOR3& current,
                              float currentDistance, const D3DXVECTOR3& origin, float chord)
{
    D3DXVECTOR3 n;
    const D3DXVECTOR3 back = previous - current;
    D3DXVec3Normalize(&n, &back);
    if (previousDistance < FLT_EPSILON)
        return previous - n * chord;
    const D3DXVECTOR3 w = (origin - current) / currentDistance;
    const D3DXVECTOR3 u = (origin - previous) / previousDistance;
    // Rounding can carry a sine just past 1.
    const float alpha = std::asin(std::clamp(CrossLength(n, w) * currentDistance / chord, -1.0f, 1.0f));
    const float beta = std::asin(std::clamp(CrossLength(n, u), -1.0f, 1.0f));
    const float k = std::cos(alpha) * chord - std::cos(beta) * previousDistance;
    return previous - n * k;
}

void CSpline::DebugDraw(const float color[4], CDebugInfo* pOverlay)
{
    if (m_Points.empty())
        return;
    CStateManager::Instance();
    if (!pOverlay)
        pOverlay = CDebugInfo::GetInstance();
    // With fewer than two points every lookup would fail (and log): only the
    // markers are drawn.
    if (m_Points.size() >= 2)
    {
        const float length = GetLength();
        D3DXVECTOR3 from = m_Points.front().position;
        for (int i = 0; i < 1000; ++i)
        {
            D3DXVECTOR3 to;
            if (GetPosition(static_cast<float>(i) * 0.001f * length, &to))
            {
                pOverlay->AddLine(from, to, color);
                from = to;
            }
        }
    }
    for (const TSplinePoint& point : m_Points)
        pOverlay->AddDiamond(point.position, 5.0f, color);
}

void CSpline::DrawDirection(float distance, float scale, const float color[4])
{
    D3DXVECTOR3 line[2];
    if (!GetPosition(distance, &line[0]))
        return;
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_vDirection);
    line[1] = line[0] + direction * scale;
    DrawFlatLines(line, 1, color);
}
