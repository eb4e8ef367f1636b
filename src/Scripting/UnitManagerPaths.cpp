// The unit manager's named custom paths: points gathered by a script, then
// built as a curve, a polyline, a chain of node-net searches or a rounded
// rectangle, and kept by name.
#include "Scripting/UnitManager.h"

#include <algorithm>
#include <cmath>

#include "Graphics/DebugInfo.h"
#include "Ground/RegularNet.h"
#include "Ground/Surface.h"
#include "Scripting/Path.h"
#include "Utils/Log.h"

namespace
{
bool IsFinitePoint(const D3DXVECTOR3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The angle of the horizontal part of v: 0 for a vertical or zero vector.
float Azimuth(const D3DXVECTOR3& v)
{
    // Yields the asin of y over the horizontal length, in [-pi/2, pi/2], and mirrors it to pi - t
    // for negative x, so every direction maps into [-pi/2, 3pi/2). For example, (-1, 0, 0) gives
    // asin(0) = 0, then pi. A zero horizontal part divides 0 by 0 into NaN, which is caught below.
    float t = std::asin(v.y / std::sqrt(v.x * v.x + v.y * v.y));
    if (std::isnan(t))
        return 0.0f;
    if (v.x < 0.0f)
        t = 3.1415927f - t;
    return t;
}
}  // namespace

// Points pile up here until a build uses them. Every build that reaches BuildInto clears them, and
// so do most of the error returns.
void UnitManager::AddCustomPathPoint(float x, float y, float z)
{
    m_PathPoints.push_back(D3DXVECTOR3(x, y, z));
}

void UnitManager::ReversePathPoints()
{
    std::reverse(m_PathPoints.begin(), m_PathPoints.end());
}

// An empty or taken name throws away the gathered points. With no points, or with an unknown type,
// the points are left in place.
void UnitManager::BuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n");
        m_PathPoints.clear();
        return;
    }
    if (m_CustomPaths.count(name))
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already exist.\n",
                     name.c_str());
        m_PathPoints.clear();
        return;
    }
    if (m_PathPoints.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    if (!BuildByType(name, type, false))
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
}

// Unlike BuildCustomPath, a name that is taken is not an error. A name not yet known is entered by
// BuildInto and built from scratch.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is empty string.\n");
        m_PathPoints.clear();
        return;
    }
    if (m_PathPoints.empty())
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    if (!BuildByType(name, type, true))
        CLog::Printf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
}

// The type strings must match exactly, including case.
bool UnitManager::BuildByType(const std::string& name, const std::string& type, bool rebuild)
{
    if (type == "Points")
        BuildCustomPathPoints(name, rebuild);
    else if (type == "Polyline")
        BuildCustomPathPolyline(name, rebuild);
    else if (type == "PointsSurface")
        BuildCustomPathPointsSurface(name, rebuild);
    else if (type == "FilletRect")
        BuildCustomPathFilletRect(name, rebuild);
    else
        return false;
    return true;
}

// `build` fills the path from the gathered points and reports success. Every outcome ends with the
// points cleared.
template <class TBuild>
void UnitManager::BuildInto(const std::string& name, bool rebuild, const char* failure, TBuild build)
{
    CPath* pPath = nullptr;
    if (rebuild)
    {
        // Enters the name without a path when it is new.
        CPath*& entry = m_CustomPaths[name];
        pPath = entry;
        // While it is rebuilt the entry holds nothing: a failure leaves it so.
        entry = nullptr;
    }
    // A new path is made when this is not a rebuild, or when the entry was new or held nothing.
    if (!pPath)
        pPath = new CPath();
    // The surface is set again on a reused path too, so it follows the manager's current surface.
    pPath->SetSurface(m_pSurface);
    bool built = false;
    if (std::all_of(m_PathPoints.begin(), m_PathPoints.end(), IsFinitePoint))
        built = build(*pPath);
    else
        CLog::Printf(&g_Log, "Error: a point of the custom path \"%s\" is not a finite number.\n", name.c_str());
    // On success the entry holds the path. A failed rebuild leaves the name mapped to null, which
    // drawing and clearing skip.
    if (built)
        m_CustomPaths[name] = pPath;
    else
    {
        CLog::Printf(&g_Log, "%s", failure);
        delete pPath;
    }
    m_PathPoints.clear();
}

void UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild)
{
    BuildInto(name, rebuild, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n",
              [this](CPath& path) { return path.BuildCustomPath(m_PathPoints); });
}

void UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild)
{
    BuildInto(name, rebuild, "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n",
              [this](CPath& path) { return path.BuildCustomPathPolyline(m_PathPoints); });
}

// Each pair of neighbouring points becomes one leg of a node-net search, from the node nearest p
// to the node under q. The legs' node positions are chained into one point list and built as a
// curve.
void UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    // Too few points returns early and keeps them.
    if (m_PathPoints.size() < 2)
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return;
    }
    if (!std::all_of(m_PathPoints.begin(), m_PathPoints.end(), IsFinitePoint) || !m_pSurface)
    {
        // The net indexes cells by these numbers; no ground, no search.
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
        m_PathPoints.clear();
        return;
    }
    std::vector<D3DXVECTOR3> collected;
    RegularNet& net = m_pSurface->GetNet();
    for (size_t i = 0; i + 1 < m_PathPoints.size(); ++i)
    {
        const D3DXVECTOR3& p = m_PathPoints[i];
        const D3DXVECTOR3& q = m_PathPoints[i + 1];
        NetNode* pDestination = m_pSurface->FindNode(q.x, q.y);
        // A leg whose end has no node is skipped, so a path can still come from the remaining
        // legs.
        if (!pDestination)
        {
            CLog::Printf(&g_Log, "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        NetNode* pStart = net.FindNearestNode(p, pDestination);
        std::vector<NetNode*> piece;
        bool found = pStart != nullptr;
        // When start and end are the same node, the leg is just that node, with no search.
        if (pStart == pDestination)
            piece.push_back(pDestination);
        else if (pStart)
            found = net.FindPath(pStart, pDestination, piece, true);
        if (!found)
        {
            // A reused path keeps what it held; the entry is not touched.
            CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            m_PathPoints.clear();
            return;
        }
        for (const NetNode* pNode : piece)
            collected.push_back(pNode->GetPosition());
    }
    const D3DXVECTOR3& first = m_PathPoints.front();
    const D3DXVECTOR3& last = m_PathPoints.back();
    // A closed input (first point equal to last) gets a closed node list. The first node is
    // appended unless the list already ends on it.
    if (!collected.empty() && first == last && collected.front() != collected.back())
        collected.push_back(collected.front());
    BuildInto(name, rebuild, "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n",
              [&collected](CPath& path) { return path.BuildCustomPath(collected); });
}

// p0 and p1 are the centres of the two round ends. Only x and y of the third point are read: x is
// the radius r, and y is the count N. The outline is put into the gathered points and built as a
// "Points" path.
void UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild)
{
    if (m_PathPoints.size() < 3)
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of points for fillet rect path must be 3.\n");
        return;
    }
    const D3DXVECTOR3 p0 = m_PathPoints[0], p1 = m_PathPoints[1], p2 = m_PathPoints[2];
    // The three inputs are copied first, so every return after this leaves no gathered points.
    m_PathPoints.clear();
    const D3DXVECTOR3 axis = p1 - p0;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!IsFinitePoint(p0) || !IsFinitePoint(p1) || !std::isfinite(p2.x) || !std::isfinite(p2.y) ||
        !(length > 0.0f) || !std::isfinite(length))
    {
        // A zero axis has no direction to run along.
        CLog::Printf(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, the axis has no length or a point is not finite.\n");
        return;
    }
    const float r = p2.x;
    // Large counts are clamped: the outline's size follows N.
    const float count = std::min(std::max(p2.y, 5.0f), 10000.0f);
    // Truncates, so 7.9 becomes 7. Then half = 3 by integer division.
    const int n = static_cast<int>(count);
    const int half = n / 2;
    const D3DXVECTOR3 d = axis / length;
    // This is d turned a quarter turn in the xy plane. The two long sides lie at r along -side and
    // +side.
    const D3DXVECTOR3 side(d.y, -d.x, 0.0f);
    const D3DXVECTOR3 middle = (p0 + p1) / 2.0f;
    // The start side runs from the middle to p1 in half steps. The long return side runs in N
    // steps of length/N.
    const float step = (length / 2.0f) / static_cast<float>(half);
    // Each arc step is pi/(N+2). The arc around p1 takes N+1 steps and the arc around p0 takes
    // N+2, so the second arc ends back on the -side line.
    const float a = 3.1415927f / static_cast<float>(n + 2);

    std::vector<D3DXVECTOR3>& out = m_PathPoints;
    // The outline is traced in this order: middle of the -side line to p1, the arc around p1, the
    // +side line back to p0, the arc around p0, then toward the start. For example, N = 6 gives 4
    // + 7 + 7 + 8 + 2 points plus the closing copy, 29 in all.
    for (int i = 0; i <= half; ++i)
        out.push_back(middle - r * side + static_cast<float>(i) * step * d);
    const float t0 = Azimuth(-side);
    for (int j = 1; j <= n + 1; ++j)
        out.push_back(D3DXVECTOR3(p1.x + r * std::cos(t0 - j * a), p1.y + r * std::sin(t0 - j * a), p1.z));
    for (int k = 0; k <= n; ++k)
        out.push_back(middle + r * side + (length / 2.0f) * d - static_cast<float>(k) * (length / n) * d);
    const float t1 = Azimuth(side);
    for (int k = 1; k <= n + 2; ++k)
        out.push_back(D3DXVECTOR3(p0.x + r * std::cos(t1 - k * a), p0.y + r * std::sin(t1 - k * a), p0.z));
    for (int k = 1; k <= half - 1; ++k)
        out.push_back(p0 - r * side + static_cast<float>(k) * step * d);
    // Repeating the first point closes the outline.
    out.push_back(out.front());
    BuildCustomPathPoints(name, rebuild);
}

// An unknown name is ignored without a log line.
void UnitManager::SetPathLoop(const std::string& name, bool loop)
{
    CPath* pPath = GetCustomPath(name);
    if (pPath)
        pPath->SetLoop(loop);
}

// An unknown name gives 0 and one log line.
float UnitManager::GetCustomPathLength(const std::string& name) const
{
    CPath* pPath = GetCustomPath(name);
    if (!pPath)
    {
        CLog::Printf(&g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        return 0.0f;
    }
    return pPath->GetLength();
}

void UnitManager::DrawCustomPaths() const
{
    CDebugInfo* pOverlay = CDebugInfo::GetInstance();
    for (const auto& entry : m_CustomPaths)
        if (entry.second)
            entry.second->DrawDebug(pOverlay);
}

void UnitManager::DrawCustomPathsIfEnabled() const
{
    // Drawing follows the manager's OutputDebugInfo setting.
    if (m_bOutputDebugInfo)
        DrawCustomPaths();
}

void UnitManager::ClearCustomPaths()
{
    // Null entries left by failed rebuilds go through delete harmlessly. Clearing removes their
    // names as well.
    for (auto& entry : m_CustomPaths)
        delete entry.second;
    m_CustomPaths.clear();
}
