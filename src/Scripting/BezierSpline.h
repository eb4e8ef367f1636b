// A smooth, tangent-continuous curve through a list of control points, made
// of cubic Bezier segments and read by distance through a resampled CSpline.
//
// The first four points make the first segment. Every further point cuts the
// last segment at its middle and starts a new one there whose control polygon
// runs on over the previous end point to the new point: the curve needs no
// solve, stays smooth and ends at the last point, while the earlier end
// points become handles that the curve only approaches. A segment's parameter
// is not proportional to its length, so the chain is resampled at equal
// distances into an inner spline whose arc-length tables serve the lookups.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <vector>

#include "Scripting/Spline.h"

struct TBezierSegment
{
    float start;
    float end;
    D3DXVECTOR3 A, B, C, D;
};

class CBezierSpline
{
public:
    static constexpr int DefaultLengthSteps = 20;
    static constexpr int DefaultSamplesPerSegment = 3;

    CBezierSpline() = default;

    void AddControlPoint(const D3DXVECTOR3& point);
    // Empties the control points, the segments and the inner spline; the
    // total length stays until a fourth point replaces it.
    void Clear();

    // The position on the Bezier segments themselves, the distance mapped
    // linearly to the parameter of the latest segment that holds it. False,
    // with out unchanged, below 4 control points or outside 0..total length.
    bool Evaluate(float distance, D3DXVECTOR3* pOut);
    // Resamples the chain into the inner spline: samplesPerSegment points
    // per segment at equal steps of the total length, then the last control
    // point. Without control points the inner spline is left empty.
    void Sample();
    // Through the inner spline (sampled first when needed); the direction
    // follows a successful lookup.
    bool GetPosition(float distance, D3DXVECTOR3* pOut);
    // The inner spline's length: what the resampled curve measures.
    float GetLength();
    // Values below 1 are held at 1. Samples at once.
    void SetSamplesPerSegment(int count);
    void DebugDraw(const float color[4], CDebugInfo* pOverlay = nullptr);

    // The chain's estimate, the end of the last segment.
    float GetTotalLength() const { return m_fTotalLength; }
    D3DXVECTOR3 GetDirection() const { return m_vDirection; }
    bool IsBuilt() const { return m_bBuilt; }
    CSpline& GetSpline() { return m_Spline; }
    const std::vector<D3DXVECTOR3>& GetControlPoints() const { return m_ControlPoints; }
    const std::vector<TBezierSegment>& GetSegments() const { return m_Segments; }

    // The cubic at t, each component in double precision rounded to float.
    static D3DXVECTOR3 BezierPoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                   const D3DXVECTOR3& d, float t);
    // lengthSteps - 1 inner points, then the chord to d.
    float EstimateLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                         const D3DXVECTOR3& d) const;

private:
    std::vector<D3DXVECTOR3> m_ControlPoints;
    std::vector<TBezierSegment> m_Segments;
    float m_fTotalLength = 0.0f;
    int m_nLengthSteps = DefaultLengthSteps;
    CSpline m_Spline;
    bool m_bBuilt = false;
    int m_nSamplesPerSegment = DefaultSamplesPerSegment;
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};
