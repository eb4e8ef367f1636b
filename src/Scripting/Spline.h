// The distance-parametrised curve of the scripting layer: a chain of
// Catmull-Rom pieces through control points, read by distance travelled.
// Every piece carries an arc-length table, so equal distances give nearly
// equal steps along the curve.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Scripting/CatmullRomSegment.h"

class CDebugInfo;

// A control point and the curve length up to it. Also the point of a
// polyline path.
struct TSplinePoint
{
    float distance;
    D3DXVECTOR3 position;
};

// Length of the x and y components alone.
float Vec2Length(const D3DXVECTOR3& v);
// Length of the cross product a x b.
float CrossLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

class CSpline
{
public:
    struct TSplineSegment
    {
        TSplineSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
            : segment(p0, p1, p2, p3)
        {
        }
        float start = 0.0f;
        float end = 0.0f;
        CCatmullRomSegment segment;
    };

    // Copies share the pieces.
    CSpline() = default;

    // Appends a point at distance 0; the pieces are rebuilt at the next lookup.
    void AddPoint(const D3DXVECTOR3& position);
    // Out-of-range indices are ignored.
    void RemovePoint(unsigned index);
    // Empties points and pieces; whether a rebuild is due stays as it was
    // (points added afterwards make it due).
    void Clear();
    unsigned GetPointCount() const { return static_cast<unsigned>(m_Points.size()); }
    // index < GetPointCount().
    const TSplinePoint& GetPoint(unsigned index) const { return m_Points[index]; }
    const std::vector<TSplinePoint>& GetPoints() const { return m_Points; }

    // Makes one piece per pair of neighbours, the end points doubled as
    // their own outer neighbours, and writes each piece's end distance into
    // the point it ends at. Fewer than two points log an error and leave the
    // rebuild due, so every later lookup tries (and logs) again.
    void Rebuild();
    bool IsDirty() const { return m_bDirty; }
    const std::vector<std::shared_ptr<TSplineSegment>>& GetSegments() const { return m_Segments; }

    // The distance of the last point (rebuilding first when due); 0 without points.
    float GetLength();
    // The position at a distance from the first point, and the direction
    // there (GetDirection). False, with both unchanged, outside 0..length or
    // without pieces. A distance on a shared end belongs to the earlier piece.
    bool GetPosition(float distance, D3DXVECTOR3* pOut);
    D3DXVECTOR3 GetDirection() const { return m_vDirection; }
    // The point further along the curve than `distance` whose straight-line
    // distance from the point at `distance` is `chord`; the last control
    // point when the curve ends first. A chord that is not positive and
    // finite gives the point at `distance`; a search that cannot advance
    // (a chord too small to step by, or 100,000 steps without a crossing)
    // gives the last point it reached.
    void GetPositionAtChordDistance(float distance, float chord, D3DXVECTOR3* pOut);

    // The curve in 1000 overlay lines plus a marker (size 5) at every control
    // point, in one colour (r, g, b, a in 0..1), into the given overlay or the
    // program's. Nothing without points.
    void DebugDraw(const float color[4], CDebugInfo* pOverlay = nullptr);
    // A line through the device from the position at `distance` along the
    // direction there, `scale` long; nothing when the distance is off the curve.
    void DrawDirection(float distance, float scale, const float color[4]);

private:
    void AddSegment(unsigned a, unsigned b, unsigned c, unsigned d);
    // The first of `count` rising ends that is not below `distance`; `count`
    // when none is.
    static size_t FirstReaching(const float* ends, size_t count, float distance);

    // What a lookup reads of one piece, all pieces side by side: the start
    // and the length that the fraction is taken of, and the arc-length table
    // as interval tops, bottoms and widths (the top of interval i is table
    // entry i + 1). `reach` holds, for every inner entry, the last distance
    // whose fraction does not pass it, so that the interval follows from the
    // distance alone, while the fraction is still being divided out. A piece
    // whose table does not rise, that has another sample count or whose
    // span is not a positive finite stretch from 0 on is looked up by the
    // piece itself (`counted` false).
    static constexpr uint32_t TableSamples = CCatmullRomSegment::DefaultSampleCount;
    // Whole groups of four, the rest +inf.
    static constexpr uint32_t ReachSlots = (TableSamples - 1 + 3) / 4 * 4;
    struct TPieceTable
    {
        float start;
        float length;
        float reach[ReachSlots];
        float upper[TableSamples];
        float lower[TableSamples];
        float width[TableSamples];
        CCatmullRomSegment* segment;
        bool counted;
    };
    // The last distance in [start, end] at which (d - start) / length, in
    // single precision, does not exceed `entry`: -inf when none, +inf when
    // all do.
    static float LastReaching(float start, float length, float entry, float end);

    std::vector<TSplinePoint> m_Points;
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bDirty = true;
    // The pieces' ends side by side, padded with +inf to whole groups of
    // four; searched by comparing them all (few pieces) or by halving, while
    // they rise.
    std::vector<float> m_Ends;
    std::vector<TPieceTable> m_Tables;
    bool m_bEndsSorted = false;
    // The piece that held the last lookup's distance, and the distances it
    // holds: above m_fLastAfter up to m_fLastEnd (an empty span when there
    // is no such piece).
    void ForgetLastPiece();
    size_t m_nLastPiece = 0;
    float m_fLastAfter = INFINITY;
    float m_fLastEnd = -INFINITY;
};

// Where the line from `previous` to `current` meets the sphere of radius
// `chord` around `origin`, given their distances from it.
D3DXVECTOR3 FindChordCrossing(const D3DXVECTOR3& previous, float previousDistance, const D3DXVECTOR3& current,
                              float currentDistance, const D3DXVECTOR3& origin, float chord);
