/*
 * Lays out a path of one kind at a time (curve, polyline, line or arc) and answers position and
 * direction lookups by distance along it. Builder methods set m_Kind and the matching geometry,
 * mostly from node-net searches, point lists, rounds about a centre or a transition onto another
 * path. GetPositionAt dispatches on m_Kind, returns whether the distance fell inside the path and,
 * as side state, updates m_vPosition and m_vDirection, which later steps read back. Build keeps
 * the inputs of its last net search in m_NetBuild, so an identical request skips the search.
 * Drawing and the sampling helpers turn m_bLoop off around their lookups so that distances past
 * the end fail instead of wrapping.
 */
#include "Scripting/Path.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Object.h"
#include "Graphics/DebugInfo.h"
#include "Ground/Surface.h"
#include "Scene/GeometryHelpers.h"
#include "Utils/Log.h"

namespace
{
// Overlay colours use a 0–255 scale for each of four components, the last kept at 255.
const float Red[4] = {255.0f, 0.0f, 0.0f, 255.0f};
const float Blue[4] = {0.0f, 0.0f, 255.0f, 255.0f};
const float Green[4] = {0.0f, 255.0f, 0.0f, 255.0f};

D3DXVECTOR3 NodePosition(const NetNode* pNode)
{
    return D3DXVECTOR3(pNode->m_fX, pNode->m_fY, pNode->m_fZ);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}
}  // namespace

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

bool CPath::GetPositionAt(float& distance, D3DXVECTOR3* pOut)
{
    // Non-finite distances are rejected before any kind is consulted, so no lookup ever sees NaN
    // or infinity through this entry.
    if (!std::isfinite(distance))
        return false;
    // Wrapping applies only past the end and only to a path with positive length. For example,
    // length 100 and distance 250 become 50, written back through the reference. A negative
    // distance, or one exactly equal to the length, is left as it is.
    if (m_Kind != PathNone && m_bLoop)
    {
        const float length = GetLength();
        if (distance > length && length > 0.0f)
            distance = std::fmod(distance, length);
    }
    switch (m_Kind)
    {
    case PathCurve:
        return CurvePositionAt(distance, pOut);
    case PathPolyline:
        return PolylinePositionAt(distance, pOut);
    case PathLine:
        return LinePositionAt(distance, pOut);
    case PathArc:
        return ArcPositionAt(distance, pOut);
    default:
        return false;
    }
}

bool CPath::CurvePositionAt(float distance, D3DXVECTOR3* pOut)
{
    // The curve is sampled lazily and its spline rebuilt when dirty, so the first lookup after
    // building pays for that work.
    if (!m_Curve.IsBuilt())
        m_Curve.Sample();
    CSpline& spline = m_Curve.GetSpline();
    if (spline.IsDirty())
        spline.Rebuild();
    const float length = spline.GetPointCount() ? spline.GetPoints().back().distance : 0.0f;
    // A distance equal to the length counts as inside here, while the polyline treats the same
    // distance as the end.
    const bool inside = !(distance > length);
    // A lookup that fails (a negative distance) keeps the last position.
    m_Curve.GetPosition(inside ? distance : length, &m_vPosition);
    *pOut = ReadByFloats(m_vPosition);
    m_vDirection = m_Curve.GetDirection();
    return inside;
}

bool CPath::PolylinePositionAt(float distance, D3DXVECTOR3* pOut)
{
    const size_t n = m_Polyline.size();
    // With fewer than two points or a negative distance, nothing is written and the previous
    // position and direction stay.
    if (n < 2 || distance < 0.0f)
        return false;
    const TSplinePoint& last = m_Polyline[n - 1];
    // At or past the end, the answer is the last point with the last segment's heading, but it
    // reports false so that callers can detect the end.
    if (distance >= last.distance)
    {
        m_vPosition = last.position;
        *pOut = m_vPosition;
        m_vDirection = Normalized(last.position - m_Polyline[n - 2].position);
        return false;
    }
    // The search finds the first point whose cumulative distance exceeds the request. Since the
    // previous point's distance is not above it, span is always positive, and zero-length segments
    // are stepped over.
    size_t k = 1;
    while (k < n && !(m_Polyline[k].distance > distance))
        ++k;
    // Points that are not numbers leave distances no lookup can place.
    if (k == n)
        return false;
    const TSplinePoint& a = m_Polyline[k - 1];
    const TSplinePoint& b = m_Polyline[k];
    const float span = b.distance - a.distance;
    // Linear blend by distance: with a at 10, b at 20 and distance 12, the weights are 0.8 for a
    // and 0.2 for b.
    m_vPosition = a.position * ((b.distance - distance) / span) + b.position * ((distance - a.distance) / span);
    *pOut = m_vPosition;
    m_vDirection = Normalized(b.position - a.position);
    return true;
}

bool CPath::LinePositionAt(float distance, D3DXVECTOR3* pOut)
{
    // A degenerate line reports false at its start point before the negative-distance test, and it
    // leaves the direction set by BuildLine.
    if (m_vStartPoint == m_vEndPoint)
    {
        m_vPosition = m_vStartPoint;
        *pOut = m_vPosition;
        return false;
    }
    // The direction is not updated by line lookups; it stays as BuildLine set it.
    if (distance < 0.0f)
        return false;
    const D3DXVECTOR3 v = m_vEndPoint - m_vStartPoint;
    const float length = Length(v);
    const D3DXVECTOR3 n = Normalized(v);
    const bool inside = length > distance;
    m_vPosition = m_vStartPoint + n * (inside ? distance : length);
    // Onto the ground where it can be found; the line goes on regardless.
    if (inside)
        PutOnGround(m_vPosition.x, m_vPosition.y, &m_vPosition);
    else
        PutOnGround(m_vEndPoint.x, m_vEndPoint.y, &m_vPosition);
    *pOut = m_vPosition;
    return inside;
}

bool CPath::ArcPositionAt(float distance, D3DXVECTOR3* pOut)
{
    // The distance is converted into a swept angle in radians; !(m_fArcSweep > a) also rejects
    // NaN.
    const float a = distance / m_fArcRadius;
    // A distance of exactly sweep times radius, the length, fails without writing, so an arc has
    // no answer at its end.
    if (!(m_fArcSweep > a) || distance < 0.0f)
        return false;
    float angle = m_fArcStartAngle;
    float s = 0.0f;
    // Side 1 sweeps toward decreasing angle and side 2 toward increasing angle. Any other side
    // leaves s at 0 and places the point at x = y = 0.
    if (m_nArcSide == 1)
    {
        angle -= a;
        s = 1.0f;
    }
    else if (m_nArcSide == 2)
    {
        angle += a;
        s = -1.0f;
    }
    if (s != 0.0f)
    {
        pOut->x = std::cos(angle) * m_fArcRadius + m_vArcCentre.x;
        pOut->y = std::sin(angle) * m_fArcRadius + m_vArcCentre.y;
    }
    else
    {
        pOut->x = 0.0f;
        pOut->y = 0.0f;
    }
    // If the ground rejects the point, pOut has already been overwritten but m_vPosition keeps its
    // old value. Without a surface, z stays whatever the caller's vector held.
    if (!PutOnGround(pOut->x, pOut->y, pOut))
        return false;
    m_vPosition = *pOut;
    const D3DXVECTOR3 r = m_vPosition - m_vArcCentre;
    // The tangent is the radius turned a quarter turn against the sweep. For side 1 with r = (1,
    // 0), it is (0, -1), matching a clockwise motion.
    m_vDirection = Normalized(D3DXVECTOR3(r.y * s, -r.x * s, 0.0f));
    return true;
}

bool CPath::PutOnGround(float x, float y, D3DXVECTOR3* pPosition) const
{
    // Without surface use or a surface, the position is left unchanged and counts as valid.
    if (!m_bUseSurface || !m_pSurface)
        return true;
    float point[3] = {pPosition->x, pPosition->y, pPosition->z};
    const bool valid = m_pSurface->IsValidPosition(x, y, point);
    *pPosition = D3DXVECTOR3(point[0], point[1], point[2]);
    return valid;
}

float CPath::GetLength()
{
    switch (m_Kind)
    {
    case PathCurve:
        return m_Curve.GetLength();
    case PathPolyline:
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case PathLine:
        return Length(m_vEndPoint - m_vStartPoint);
    case PathArc:
        // Sweep in radians times radius gives the arc length.
        return m_fArcSweep * m_fArcRadius;
    default:
        return 0.0f;
    }
}

void CPath::Clear()
{
    // Clear leaves m_bLoop and the line and arc fields untouched; callers reset the loop flag
    // themselves.
    m_bHoldsNetBuild = false;
    m_Kind = PathNone;
    m_Nodes.clear();
    m_Polyline.clear();
    m_Curve.Clear();
}

// ---------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------

void CPath::AppendPolylinePoint(const D3DXVECTOR3& point)
{
    // Each point stores its cumulative distance from the first. For example, (0,0,0), (3,4,0) and
    // (3,4,12) give 0, 5 and 17.
    const float distance = m_Polyline.empty() ? 0.0f : m_Polyline.back().distance + Length(point - m_Polyline.back().position);
    m_Polyline.push_back({distance, point});
}

void CPath::SetPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bHoldsNetBuild = false;
    m_Kind = PathPolyline;
    m_Polyline.clear();
    for (const D3DXVECTOR3& p : points)
        AppendPolylinePoint(p);
}

void CPath::SetCurve(const std::vector<D3DXVECTOR3>& points)
{
    m_bHoldsNetBuild = false;
    m_Kind = PathCurve;
    m_Curve.Clear();
    for (const D3DXVECTOR3& p : points)
        m_Curve.AddControlPoint(p);
}

bool CPath::HasGround(const char* function) const
{
    // Only a missing surface is logged; a surface that is not yet initialized fails silently.
    if (!m_pSurface)
    {
        CLog::Printf(&g_Log, "Error at function CPath::%s, the path has no surface.\n", function);
        return false;
    }
    return m_pSurface->IsInitialized();
}

// ---------------------------------------------------------------------------
// Node-net paths
// ---------------------------------------------------------------------------

bool CPath::BuildNodePath(NetNode* pStart, NetNode* pGoal)
{
    // The state is reset before any test, so every failure leaves the kind at PathNone and drops
    // the cached search.
    m_bHoldsNetBuild = false;
    m_Kind = PathNone;
    m_bLoop = false;
    if (!pGoal || !HasGround("BuildNodePath") || !pStart || pStart == pGoal)
        return false;
    if (!m_pSurface->FindPath(pStart, pGoal, m_Nodes, m_bSmooth))
        return false;
    // Five or more nodes become a curve and two to four a polyline. A single node fails but stays
    // in m_Nodes.
    if (m_Nodes.size() >= 5)
    {
        m_Kind = PathCurve;
        m_Curve.Clear();
        for (const NetNode* pNode : m_Nodes)
            m_Curve.AddControlPoint(NodePosition(pNode));
    }
    else if (m_Nodes.size() >= 2)
    {
        m_Kind = PathPolyline;
        m_Polyline.clear();
        for (const NetNode* pNode : m_Nodes)
            AppendPolylinePoint(NodePosition(pNode));
    }
    else
        return false;
    return true;
}

bool CPath::BuildNodePathFromPosition(const D3DXVECTOR3* pFrom, NetNode* pGoal)
{
    m_bHoldsNetBuild = false;
    m_bLoop = false;
    m_Kind = PathNone;
    if (!pGoal || !HasGround("BuildNodePathFromPosition"))
        return false;
    // pFrom is dereferenced without a check, so it must point to a position.
    if (!m_pSurface->FindPathFromPosition(*pFrom, pGoal, m_Nodes, m_bSmooth) || m_Nodes.empty())
        return false;
    // Six or more nodes give the start, then nodes 1 to n-2, as control points. Build then adds
    // the target, so 6 nodes become 6 control points.
    if (m_Nodes.size() >= 6)
    {
        // The nearest node lies by the start and the goal is where the
        // caller goes on to: the curve runs over the nodes between.
        m_Kind = PathCurve;
        m_Curve.Clear();
        m_Curve.AddControlPoint(*pFrom);
        for (size_t i = 1; i + 1 < m_Nodes.size(); ++i)
            m_Curve.AddControlPoint(NodePosition(m_Nodes[i]));
    }
    else
    {
        // A short route keeps every node, starting with the given position itself; one node still
        // yields a two-point polyline.
        m_Kind = PathPolyline;
        m_Polyline.clear();
        AppendPolylinePoint(*pFrom);
        for (const NetNode* pNode : m_Nodes)
            AppendPolylinePoint(NodePosition(pNode));
    }
    return true;
}

bool CPath::HoldsNetBuild(const D3DXVECTOR3& from, const float target[2]) const
{
    const TNetBuild& b = m_NetBuild;
    // A cached search counts only for the same surface, still initialized, an unchanged net
    // version, the same smoothing, and exactly equal start and target floats.
    return m_bHoldsNetBuild && b.pSurface == m_pSurface && m_pSurface->IsInitialized() &&
           b.changes == m_pSurface->GetNet().GetVersion() && b.smooth == m_bSmooth && b.from == from &&
           b.target[0] == target[0] && b.target[1] == target[1];
}

bool CPath::Build(const D3DXVECTOR3* pFrom, const float target[2])
{
    m_bLoop = false;
    if (!m_pSurface)
    {
        m_bHoldsNetBuild = false;
        m_Kind = PathNone;
        HasGround("Build");
        return false;
    }
    // A unit that builds again where it stands (its detour over, its
    // resolve time out, its goal then cleared) asks the same search: the
    // path holds its answer already.
    if (HoldsNetBuild(*pFrom, target))
        return true;
    NetNode* pGoal = m_pSurface->FindNode(target[0], target[1]);
    if (!pGoal || !BuildNodePathFromPosition(pFrom, pGoal))
        return false;
    // The end takes the target's x and y with the goal node's height.
    const D3DXVECTOR3 end(target[0], target[1], pGoal->m_fZ);
    if (m_Kind == PathPolyline)
    {
        // A polyline ends at the goal node, so the target is appended only when it differs in x or
        // y, which avoids a zero-length last segment.
        if (Vec2Length(end - NodePosition(pGoal)) > 0.0f)
            AppendPolylinePoint(end);
    }
    else
        m_Curve.AddControlPoint(end);
    // The search inputs are recorded only after success; failures leave m_bHoldsNetBuild as the
    // failed step set it.
    m_NetBuild = {m_pSurface, m_pSurface->GetNet().GetVersion(), *pFrom, {target[0], target[1]}, m_bSmooth};
    m_bHoldsNetBuild = true;
    return true;
}

// ---------------------------------------------------------------------------
// Lines and arcs
// ---------------------------------------------------------------------------

bool CPath::BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    m_bHoldsNetBuild = false;
    m_bLoop = false;
    m_vStartPoint = from;
    m_vEndPoint = to;
    m_Kind = PathLine;
    // A zero-length line keeps whatever direction was set before.
    if (from != to)
        m_vDirection = Normalized(to - from);
    return true;
}

bool CPath::BuildArc(const D3DXVECTOR3* pFrom, const D3DXVECTOR3* pCentre, int side, float sweep)
{
    m_bHoldsNetBuild = false;
    m_bLoop = false;
    m_Kind = PathArc;
    m_vArcCentre = *pCentre;
    m_vStartPoint = *pFrom;
    m_fArcSweep = sweep;
    m_nArcSide = side;
    const D3DXVECTOR3 v = *pFrom - *pCentre;
    // The radius is 1% larger than the start's distance, so the arc runs just outside the start
    // point.
    m_fArcRadius = Length(v) * 1.01f;
    float yaw = 0.0f;
    DirectionToAngles(Normalized(v), &yaw, nullptr);
    m_fArcStartAngle = yaw;
    // The kind is already PathArc when a start on the centre yields a zero radius and this returns
    // false.
    return m_fArcRadius > 0.0f;
}

bool CPath::BuildRound(const D3DXVECTOR3* pFrom, const D3DXVECTOR3* pCentre, const D3DXVECTOR3* pTo)
{
    m_bHoldsNetBuild = false;
    m_bLoop = false;
    m_Kind = PathCurve;
    m_Curve.Clear();
    D3DXVECTOR3 u = *pFrom - *pCentre;
    D3DXVECTOR3 w = *pTo - *pCentre;
    const float rFrom = Length(u);
    const float rTo = Length(w);
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Normalize(&w, &w);
    // The angle between the start and end rays, from the cross length and the dot product of the
    // unit vectors.
    const float sweep = std::atan2(CrossLength(u, w), D3DXVec3Dot(&u, &w));
    // p points to the clockwise side of w: a start on that side turns
    // counter-clockwise (rising angle) to reach w the short way.
    const D3DXVECTOR3 p(w.y, -w.x, 0.0f);
    const float beta = std::atan2(CrossLength(p, u), D3DXVec3Dot(&p, &u));
    // 1.5707964 is π/2. The sweep is split into ten steps; for example, a 90° sweep puts the nine
    // inner points at 9°, 18°, …, 81° from u.
    const float step = beta < 1.5707964f ? sweep / 10.0f : -sweep / 10.0f;

    m_Curve.AddControlPoint(*pFrom);
    float angle = 0.0f;
    for (int i = 1; i <= 9; ++i)
    {
        angle += step;
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, angle);
        D3DXVECTOR3 v;
        D3DXVec3TransformNormal(&v, &u, &rotation);
        const float f = static_cast<float>(i) / 10.0f;
        // The radius blends linearly from the start radius to the end radius, so the fifth point
        // lies at their average. The rotation is about z only.
        m_Curve.AddControlPoint(*pCentre + v * ((1.0f - f) * rFrom + f * rTo));
    }
    m_Curve.AddControlPoint(*pTo);
    return true;
}

bool CPath::BuildRoundFromObjects(const D3DXVECTOR3* pFrom, Object* pCentre, Object* pEnd)
{
    m_bLoop = false;
    // Null, or identical centre and end objects, fail with the geometry unchanged.
    if (!pCentre || !pEnd || pCentre == pEnd)
        return false;
    const D3DXVECTOR3 centre = *pCentre->GetWorldPosition();
    const D3DXVECTOR3 end = *pEnd->GetWorldPosition();
    return BuildRound(pFrom, &centre, &end);
}

// ---------------------------------------------------------------------------
// Point lists
// ---------------------------------------------------------------------------

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    // The path is already cleared to PathNone when too few points fail.
    if (points.size() < 2)
    {
        CLog::Printf(&g_Log, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    // Two or three points become a polyline and four or more a curve.
    if (points.size() <= 3)
        SetPolyline(points);
    else
        SetCurve(points);
    return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    if (points.size() < 2)
    {
        CLog::Printf(&g_Log,
                     "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    SetPolyline(points);
    return true;
}

bool CPath::BuildResampled(const CPath* pSource, unsigned count)
{
    if (count < 3)
        return false;
    // Lookups move the reader's position and may sample its curve.
    CPath reader(*pSource);
    // count samples run from 0 to the full length inclusive. For example, length 90 and count 10
    // give a step of 10 and samples at 0, 10, …, 90.
    const float step = reader.GetLength() / static_cast<float>(count - 1);
    std::vector<D3DXVECTOR3> points;
    points.reserve(count + 1);
    // A lookup that writes nothing repeats the previous sample; the first sample falls back to the
    // source's current position.
    D3DXVECTOR3 p = reader.m_vPosition;
    for (unsigned i = 0; i < count; ++i)
    {
        float d = static_cast<float>(i) * step;
        reader.GetPositionAt(d, &p);
        points.push_back(p);
    }
    if (pSource->m_bLoop)
        points.push_back(points.front());
    const bool loop = pSource->m_bLoop;
    const bool built = BuildCustomPath(points);
    // BuildCustomPath clears m_bLoop, so the source's flag is restored afterwards.
    m_bLoop = loop;
    return built;
}

// ---------------------------------------------------------------------------
// Transitions
// ---------------------------------------------------------------------------

bool CPath::FindNearestPosition(D3DXVECTOR3* pOut, float* pOutDistance, const D3DXVECTOR3* pPoint)
{
    const float length = GetLength();
    // The path is probed at 31 evenly spaced distances, and the closest sample's position and
    // distance along the path are reported.
    const float step = length / 30.0f;
    float best = FLT_MAX;
    // bestPosition starts from the caller's vector; when the loop completes, sample 0 has
    // succeeded, so a real sample replaces it.
    D3DXVECTOR3 bestPosition = *pOut;
    float bestDistance = 0.0f;
    for (int i = 0; i <= 30; ++i)
    {
        // The last sample exactly at the end, which rounding of 30 steps misses.
        float d = i == 30 ? length : static_cast<float>(i) * step;
        D3DXVECTOR3 p;
        if (!GetPositionAt(d, &p))
        {
            // At the end a curve, polyline or line answers false with its end
            // position, which counts; an arc answers nothing there.
            if (i < 30)
                return false;
            if (m_Kind == PathArc)
                continue;
        }
        const float distance = Length(p - *pPoint);
        if (distance < best)
        {
            best = distance;
            bestPosition = p;
            bestDistance = d;
        }
    }
    *pOut = bestPosition;
    *pOutDistance = bestDistance;
    return true;
}

bool CPath::BuildIntermediatePath(CPath* pNewPath, float* pOutDistance, float transition, float distance)
{
    if (!pNewPath)
    {
        CLog::Printf(&g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 p;
    if (!GetPositionAt(distance, &p))
    {
        CLog::Printf(&g_Log,
                     "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    // The leaving direction is read now, since Clear and the rebuild below reuse this path.
    const D3DXVECTOR3 leaving = m_vDirection;
    D3DXVECTOR3 q;
    float joinDistance = 0.0f;
    if (!pNewPath->FindNearestPosition(&q, &joinDistance, &p))
    {
        CLog::Printf(&g_Log,
                     "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    if (transition == 0.0f)
        return BuildLine(p, q);

    m_bLoop = false;
    Clear();
    m_Kind = PathCurve;
    // Handles a third of the transition long: a Hermite blend with tangents
    // of the transition's length.
    const float handle = transition / 3.0f;
    m_Curve.AddControlPoint(p);
    m_Curve.AddControlPoint(p + leaving * handle);
    // The join lies one transition length past the nearest point on the new path, and that
    // distance is where the caller continues.
    joinDistance += transition;
    D3DXVECTOR3 e;
    if (!pNewPath->GetPositionAt(joinDistance, &e))
    {
        CLog::Printf(&g_Log,
                     "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        // This path is left cleared, its old geometry lost, when the join lookup fails.
        Clear();
        return false;
    }
    // The joining direction is the one the new path's lookup just stored.
    const D3DXVECTOR3 joining = pNewPath->GetDirection();
    m_Curve.AddControlPoint(e - joining * handle);
    m_Curve.AddControlPoint(e);
    *pOutDistance = joinDistance;
    return true;
}

bool CPath::EndsWithin(float range, int count)
{
    // A negative range always reports an end, and a count below 1 never does.
    if (range < 0.0f)
        return true;
    const float r = std::min(GetLength(), range);
    if (count < 1)
        return false;
    const bool loop = m_bLoop;
    // Looping is turned off so that distances past the end fail instead of wrapping.
    m_bLoop = false;
    // count samples are taken at r/count, 2r/count, …, r. For example, range 50, count 5 and a
    // length of 200 probe 10, 20, 30, 40 and 50.
    const float step = r / static_cast<float>(count);
    float d = 0.0f;
    bool ends = false;
    for (int i = 0; i < count && !ends; ++i)
    {
        d += step;
        D3DXVECTOR3 p;
        ends = !GetPositionAt(d, &p);
    }
    m_bLoop = loop;
    return ends;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void CPath::DrawPathMarker(CDebugInfo* pOverlay, const D3DXVECTOR3& p, float h, const float color[4])
{
    // A marker is a pole of height h, with lines from the base to four points h/4 out along ±x and
    // ±y at the top, and two bars joining opposite points.
    const D3DXVECTOR3 top = p + D3DXVECTOR3(0.0f, 0.0f, h);
    const D3DXVECTOR3 arms[4] = {top + D3DXVECTOR3(h / 4, 0.0f, 0.0f), top - D3DXVECTOR3(h / 4, 0.0f, 0.0f),
                                 top + D3DXVECTOR3(0.0f, h / 4, 0.0f), top - D3DXVECTOR3(0.0f, h / 4, 0.0f)};
    pOverlay->AddLine(p, top, color);
    for (const D3DXVECTOR3& arm : arms)
        pOverlay->AddLine(p, arm, color);
    pOverlay->AddLine(arms[0], arms[1], color);
    pOverlay->AddLine(arms[2], arms[3], color);
}

void CPath::DrawDebug(CDebugInfo* pOverlay)
{
    float size = 100.0f;
    // Markers scale to the larger net cell size, or 100 without a surface.
    if (m_pSurface)
        size = std::max(m_pSurface->GetNet().GetCellX(), m_pSurface->GetNet().GetCellY());
    const bool loop = m_bLoop;
    m_bLoop = false;
    switch (m_Kind)
    {
    case PathCurve:
        if (!m_Curve.GetControlPoints().empty())
        {
            m_Curve.DebugDraw(Blue, pOverlay);
            D3DXVECTOR3 p;
            if (m_Curve.GetPosition(0.0f, &p))
                DrawPathMarker(pOverlay, p, size, Red);
            // The end marker sits 0.01 before the length, just inside the curve.
            if (m_Curve.GetPosition(m_Curve.GetLength() - 0.01f, &p))
                DrawPathMarker(pOverlay, p, size, Red);
        }
        break;
    case PathPolyline:
        if (m_Polyline.size() >= 2)
        {
            DrawPathMarker(pOverlay, m_Polyline.front().position, size, Red);
            for (size_t i = 0; i + 1 < m_Polyline.size(); ++i)
                pOverlay->AddLine(m_Polyline[i].position, m_Polyline[i + 1].position, i % 2 == 0 ? Blue : Red);
            DrawPathMarker(pOverlay, m_Polyline.back().position, size, Red);
        }
        break;
    case PathLine:
        pOverlay->AddLine(m_vStartPoint, m_vEndPoint, Blue);
        break;
    case PathArc:
    {
        // The arc is cut into tenths of its length. Only nine are drawn because a lookup at the
        // full length fails for an arc.
        const float f = m_fArcSweep * m_fArcRadius / 10.0f;
        for (int i = 1; i <= 9; ++i)
        {
            float from = static_cast<float>(i - 1) * f;
            float to = static_cast<float>(i) * f;
            D3DXVECTOR3 a = m_vStartPoint, b = m_vStartPoint;
            // These lookups move m_vPosition and m_vDirection, so drawing an arc changes that
            // state. A failed lookup skips only its own segment.
            if (GetPositionAt(from, &a) && GetPositionAt(to, &b))
                pOverlay->AddLine(a, b, Green);
        }
        break;
    }
    default:
        break;
    }
    m_bLoop = loop;
}
