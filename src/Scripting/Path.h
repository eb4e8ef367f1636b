// The route of a unit or a named path of the unit manager, read by distance
// travelled: a smooth curve, a polyline, a straight line or an arc around a
// centre. Built from node-net searches over the ground, from point lists,
// as lines and arcs for detours, and as short smooth transitions from one
// path onto another. Z is up; with a surface, lines and arcs keep to the
// ground.
//
// Every build clears the loop flag; the owner sets it again when wanted.
// Window thread only.
#pragma once

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

#include "Scripting/BezierSpline.h"
#include "Scripting/Spline.h"

class CDebugInfo;
class CUnit;
class NetNode;
class Object;
class Surface;
class UnitManager;

enum PathKind
{
    PathNone = 0,
    PathCurve = 1,
    PathPolyline = 2,
    PathLine = 3,
    PathArc = 4,
};

class CPath
{
public:
    CPath() = default;
    // Member-wise; a curve's inner spline shares its pieces with the source's.
    void CopyFrom(const CPath& source) { *this = source; }

    void SetSurface(Surface* pSurface) { m_pSurface = pSurface; }
    Surface* GetSurface() const { return m_pSurface; }
    void SetUseSurface(bool use) { m_bUseSurface = use; }
    bool GetUseSurface() const { return m_bUseSurface; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetLoop() const { return m_bLoop; }
    // Whether node-net searches thin their paths out.
    void SetSmoothNodePath(bool smooth) { m_bSmooth = smooth; }
    bool GetSmoothNodePath() const { return m_bSmooth; }
    D3DXVECTOR3 GetDirection() const { return m_vDirection; }
    PathKind GetKind() const { return m_Kind; }

    // The position at a distance and the direction of travel there
    // (GetDirection). False at and past the end: curves, polylines and lines
    // then give their end position, arcs nothing. A looping path wraps a
    // distance beyond its length and writes the wrapped value back. A
    // distance that is not finite gives false and nothing; one below zero
    // leaves a curve where it was (true) and is off the other kinds (false).
    bool GetPositionAt(float& distance, D3DXVECTOR3* pOut);
    float GetLength();
    // Kind none, everything emptied.
    void Clear();

    // --- Node-net paths (need a surface) -------------------------------------
    // From node to node: a curve through the nodes from five nodes on, else
    // a polyline.
    bool BuildNodePath(NetNode* pStart, NetNode* pGoal);
    // From a position to a node: with six nodes or more a curve from the
    // position over the inner nodes (the nearest node and the goal left
    // out), else a polyline from the position over every node.
    bool BuildNodePathFromPosition(const D3DXVECTOR3* pFrom, NetNode* pGoal);
    // From a position to a point of the ground: to the point's node, then on
    // to the point itself at that node's height.
    bool Build(const D3DXVECTOR3* pFrom, const float target[2]);

    // --- Lines and arcs ---------------------------------------------------------
    bool BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    // Around the centre from `from`, side 1 turning clockwise (the angle
    // falls with distance), side 2 counter-clockwise, at most `sweep` radians.
    // The radius is 1.01 times the start's distance, so the arc runs just
    // outside the start. False (and every lookup fails) for a zero radius.
    bool BuildArc(const D3DXVECTOR3* pFrom, const D3DXVECTOR3* pCentre, int side, float sweep);
    // A curve of 11 points around the vertical axis through the centre, the
    // smaller way from `from` to `to`, its radius changing evenly between theirs.
    bool BuildRound(const D3DXVECTOR3* pFrom, const D3DXVECTOR3* pCentre, const D3DXVECTOR3* pTo);
    // The same around two objects' world positions; false when either is
    // missing or both are one.
    bool BuildRoundFromObjects(const D3DXVECTOR3* pFrom, Object* pCentre, Object* pEnd);

    // --- Point lists ------------------------------------------------------------
    // Two or three points: a polyline; four or more: a curve.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    // `count` points at equal distances along the source (plus its start
    // again when it loops), built as a custom path; the loop flag is the
    // source's. False for fewer than 3 points.
    bool BuildResampled(const CPath* pSource, unsigned count);

    // The nearest of 31 samples at equal distances from the start to the end.
    bool FindNearestPosition(D3DXVECTOR3* pOut, float* pOutDistance, const D3DXVECTOR3* pPoint);
    // Replaces this path by a transition that leaves it at `distance` and
    // joins newPath: a straight line to newPath's nearest sample when
    // `transition` is 0, else one Bezier segment that leaves along this
    // path's direction and meets newPath `transition` further on along its
    // direction, where the caller carries on (*pOutDistance).
    bool BuildIntermediatePath(CPath* pNewPath, float* pOutDistance, float transition, float distance);

    // Whether the path ends within `range` (count samples, ignoring the loop flag).
    bool EndsWithin(float range, int count);
    // Whether the unit would meet another within `range` (count samples; a
    // looping path wraps). Defined with the unit manager, whose occupancy
    // test it asks.
    bool IsBlockedAhead(const CUnit* pUnit, const UnitManager* pManager, float range, int count);

    // The path on the overlay: a curve in blue with red end markers, a
    // polyline in alternating blue and red with red end markers, a line in
    // blue, nine tenths of an arc in green.
    void DrawDebug(CDebugInfo* pOverlay);
    // Seven lines: a post of height h and a cross of arms h/4 at its top.
    static void DrawPathMarker(CDebugInfo* pOverlay, const D3DXVECTOR3& p, float h, const float color[4]);

    // --- Inspection -------------------------------------------------------------
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    // The curve for changing: the path no longer counts as a net search's answer.
    CBezierSpline& GetCurve()
    {
        m_bHoldsNetBuild = false;
        return m_Curve;
    }
    const std::vector<TSplinePoint>& GetPolyline() const { return m_Polyline; }
    const D3DXVECTOR3& GetStartPoint() const { return m_vStartPoint; }
    const D3DXVECTOR3& GetEndPoint() const { return m_vEndPoint; }
    const D3DXVECTOR3& GetPosition() const { return m_vPosition; }
    const D3DXVECTOR3& GetArcCentre() const { return m_vArcCentre; }
    float GetArcRadius() const { return m_fArcRadius; }
    float GetArcStartAngle() const { return m_fArcStartAngle; }
    float GetArcSweep() const { return m_fArcSweep; }
    int GetArcSide() const { return m_nArcSide; }

private:
    // False (one log line) without a surface, or when it is not initialised.
    bool HasGround(const char* function) const;
    void SetPolyline(const std::vector<D3DXVECTOR3>& points);
    void SetCurve(const std::vector<D3DXVECTOR3>& points);
    void AppendPolylinePoint(const D3DXVECTOR3& point);
    // Puts a position on the ground when the path keeps to it; false off it.
    bool PutOnGround(float x, float y, D3DXVECTOR3* pPosition) const;
    bool CurvePositionAt(float distance, D3DXVECTOR3* pOut);
    bool PolylinePositionAt(float distance, D3DXVECTOR3* pOut);
    bool LinePositionAt(float distance, D3DXVECTOR3* pOut);
    bool ArcPositionAt(float distance, D3DXVECTOR3* pOut);
    // Whether the path holds the answer of a net build from `from` to
    // `target` over the net as it stands.
    bool HoldsNetBuild(const D3DXVECTOR3& from, const float target[2]) const;

    Surface* m_pSurface = nullptr;
    std::vector<NetNode*> m_Nodes;
    CBezierSpline m_Curve;
    std::vector<TSplinePoint> m_Polyline;
    D3DXVECTOR3 m_vEndPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vStartPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vDirection = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    PathKind m_Kind = PathNone;
    D3DXVECTOR3 m_vArcCentre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fArcRadius = 0.0f;
    float m_fArcStartAngle = 0.0f;
    float m_fArcSweep = 0.0f;
    int m_nArcSide = 1;
    bool m_bUseSurface = true;
    bool m_bLoop = false;
    bool m_bSmooth = true;
    // The inputs of the last net build, while the path still holds its result.
    struct TNetBuild
    {
        Surface* pSurface;
        uint32_t changes;
        D3DXVECTOR3 from;
        float target[2];
        bool smooth;
    };
    TNetBuild m_NetBuild = {};
    bool m_bHoldsNetBuild = false;
};
