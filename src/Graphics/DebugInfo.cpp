/*
 * Collects debug drawing requests during a frame and renders them together in one Draw. The
 * requests are world lines and triangles, screen lines, text, 3D labels, console lines, timed
 * messages and value graphs, all held by the CDebugInfo singleton. Shapes are broken into AddLine
 * and AddTriangle calls that fill three SimpleMesh batches; each batch copies its arrays into
 * pooled dynamic buffers when drawn. Draw brackets its state changes with PushStates/PopStates and
 * draws in a fixed order: world lines, screen lines, triangles, timed messages, labels, the
 * console box, then text. Clear empties the per-frame batches, while graphs and timed messages
 * persist.
 */
#include "Graphics/DebugInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Graphics/DrawParts.h"
#include "Graphics/DXUtil.h"
#include "Graphics/PackColor.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningUtils.h"

namespace
{
// The colour used for console lines written by PrintLine.
const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A graph keeps its newest values only: nothing ever takes values out, and
// a graph fed every frame must not grow for the whole run.
const size_t MaxGraphValues = 16384;

// The two process-wide formatting buffers of Printf and PrintfTimed.
char s_PrintfBuffer[CDebugInfo::MaxFormattedLength + 2];
char s_TimedBuffer[CDebugInfo::MaxFormattedLength + 2];

// The buffer is zeroed, and vsnprintf is limited to MaxFormattedLength + 1 bytes. At most
// MaxFormattedLength characters are kept, and the extra last byte always stays 0.
void FormatInto(char* pBuffer, const char* format, va_list args)
{
    memset(pBuffer, 0, CDebugInfo::MaxFormattedLength + 2);
    vsnprintf(pBuffer, CDebugInfo::MaxFormattedLength + 1, format, args);
}

DebugWorldVertex WorldVertex(const D3DXVECTOR3& p, D3DCOLOR color)
{
    return {p.x, p.y, p.z, color};
}

D3DCOLOR Pack(const float color[4])
{
    return PackColor(color[0], color[1], color[2], color[3]);
}
}  // namespace

// ---------------------------------------------------------------------------
// SimpleMesh
// ---------------------------------------------------------------------------

template <class TVertex, D3DPRIMITIVETYPE Primitive>
void SimpleMesh<TVertex, Primitive>::Draw()
{
    // An empty batch draws nothing and creates no buffers.
    if (vertices.empty() || indices.empty())
        return;
    // The state cache and device are fetched again on every draw rather than kept from an earlier
    // one.
    states = CStateManager::Instance();
    device = states->GetDevice();
    if (!device)
        return;

    const uint32_t vertexCount = static_cast<uint32_t>(vertices.size());
    const uint32_t indexCount = static_cast<uint32_t>(indices.size());
    // A pool deleted under the mesh leaves parts that can never be drawn.
    if (vertexCapacity < vertexCount || !vertexBuffer || !vertexBuffer->GetBufferInfo())
    {
        // Capacity grows to 1.2 × the need and never shrinks: 100 vertices make room for 120, and
        // a later 130 gives max(120, 156) = 156. The previous part's pointer is dropped.
        vertexCapacity = std::max(vertexCapacity, static_cast<uint32_t>(vertexCount * 1.2));
        vertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
            vertexCapacity * static_cast<uint32_t>(sizeof(TVertex)), TVertex::Fvf,
            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "SimpleMesh");
    }
    if (indexCapacity < indexCount || !indexBuffer || !indexBuffer->GetBufferInfo())
    {
        indexCapacity = std::max(indexCapacity, static_cast<uint32_t>(indexCount * 1.2));
        // 32-bit indices, so the vertex count is not limited to 65536.
        indexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
            indexCapacity * static_cast<uint32_t>(sizeof(uint32_t)), D3DFMT_INDEX32,
            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
    // Every draw rewrites the whole batch into both buffers.
    memcpy(vertexBuffer->Lock(true), vertices.data(), vertexCount * sizeof(TVertex));
    memcpy(indexBuffer->Lock(true), indices.data(), indexCount * sizeof(uint32_t));

    // Incomplete pairs or triples at the end are not drawn: 7 line indices give 3 lines.
    const UINT primitives = Primitive == D3DPT_LINELIST ? indexCount / 2 : indexCount / 3;
    UINT startIndex = 0;
    // Nothing is drawn if the parts cannot be bound; the start index comes from BindParts.
    if (primitives > 0 && BindParts(device, *vertexBuffer, *indexBuffer, sizeof(TVertex), TVertex::Fvf, &startIndex))
        device->DrawIndexedPrimitive(Primitive, 0, 0, vertexCount, startIndex, primitives);
}

// The template's members are defined only in this file, so these three batch kinds are the only
// ones that link.
template class SimpleMesh<DebugWorldVertex, D3DPT_LINELIST>;
template class SimpleMesh<DebugScreenVertex, D3DPT_LINELIST>;
template class SimpleMesh<DebugWorldVertex, D3DPT_TRIANGLELIST>;

// ---------------------------------------------------------------------------
// The overlay
// ---------------------------------------------------------------------------

CDebugInfo* CDebugInfo::GetInstance()
{
    // Created on the first call and destroyed at exit.
    static CDebugInfo s_Instance;
    return &s_Instance;
}

CDebugInfo::CDebugInfo()
    : states(CStateManager::Instance()),
      timer(1.0f, static_cast<float>(GetGlobalTimer()->GetTime()), GetGlobalTimer())
{
    // The second font is tried only when the first fails to load.
    if (!font.LoadFromFile("SmallFont.fnt") && !font.LoadFromFile("NewFont.fnt"))
        CLog::Printf(&g_Log, "CDebugInfo: FAILED to find any fonts\n");
    // The three text batches share the one font, all with point filtering.
    for (CachedText* pBatch : {&text, &immediateText, &labelText})
    {
        pBatch->SetFont(&font);
        pBatch->SetPointFiltering();
    }
}

CDebugInfo::~CDebugInfo() = default;

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float color[4])
{
    const D3DCOLOR packed = Pack(color);
    // A line list takes two vertices per segment, both in the same colour.
    lines3D.Add(WorldVertex(from, packed));
    lines3D.Add(WorldVertex(to, packed));
}

void CDebugInfo::AddLine2D(float x1, float y1, float x2, float y2, const float color[4])
{
    const D3DCOLOR packed = Pack(color);
    // Screen-space vertices: x and y in pixels, z 0 and rhw 1.
    lines2D.Add({x1, y1, 0.0f, 1.0f, packed});
    lines2D.Add({x2, y2, 0.0f, 1.0f, packed});
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float color[4])
{
    const D3DCOLOR packed = Pack(color);
    triangles3D.Add(WorldVertex(a, packed));
    triangles3D.Add(WorldVertex(b, packed));
    triangles3D.Add(WorldVertex(c, packed));
}

void CDebugInfo::AddText(unsigned x, unsigned y, const std::string& line, const float color[4], bool immediate)
{
    AddTextAligned(x, y, 0.0f, 0.0f, line, color, immediate);
}

void CDebugInfo::AddTextAligned(unsigned x, unsigned y, float alignX, float alignY, const std::string& line,
                                const float color[4], bool immediate)
{
    if (!HasFont())
        return;
    // Immediate text is drawn straight away under the device's current states. Its batch is
    // cleared first, so it holds only this line. Other text waits for Draw.
    CachedText& batch = immediate ? immediateText : text;
    if (immediate)
        batch.Clear();
    batch.AddTextAligned(line.c_str(), static_cast<float>(x), static_cast<float>(y), alignX, alignY, color, 1.0f);
    if (immediate)
        batch.Draw();
}

int CDebugInfo::GetTextWidth(const std::string& line) const
{
    // Measured at scale 1 with the deferred batch, whichever batch the line is later sent to.
    return static_cast<int>(text.MeasureText(line.c_str(), 1.0f));
}

void CDebugInfo::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(s_PrintfBuffer, format, args);
    va_end(args);
    consoleLines.push_back(s_PrintfBuffer);
}

void CDebugInfo::PrintfTimed(float seconds, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatInto(s_TimedBuffer, format, args);
    va_end(args);
    // Draw shows the message for the given number of seconds of frame time.
    timedMessages.push_back({seconds, s_TimedBuffer});
}

void CDebugInfo::AddLabel3D(const D3DXVECTOR3& position, const std::string& label, const float color[4], float scale)
{
    Label3D entry;
    entry.position = position;
    entry.text = label;
    // The colour is copied into the entry, so the caller's array may change afterwards; it must
    // hold at least as many floats as entry.color.
    memcpy(entry.color, color, sizeof(entry.color));
    entry.scale = scale;
    labels.push_back(entry);
}

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    // operator[] creates an empty series the first time a name is seen.
    std::vector<float>& values = graphs[name];
    if (values.size() >= MaxGraphValues)
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() - MaxGraphValues + 1));
    values.push_back(value);
}

void CDebugInfo::DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                           const float barColor[4], const float frameColor[4])
{
    // The name and bars go into the deferred batches, so they appear at the next Draw.
    AddText(static_cast<unsigned>(x + 1), static_cast<unsigned>(y + 1), name, barColor, false);
    // The baseline sits in the middle of the inner area: y 100 and height 50 give 100 + 1 + 24 =
    // 125.
    const int middle = y + 1 + (height - 2) / 2;
    const auto it = graphs.find(name);
    if (it != graphs.end())
    {
        const std::vector<float>& values = it->second;
        const long long count = static_cast<long long>(values.size());
        // The newest value is at the right edge and older ones move leftwards, with at most width
        // - 2 bars; values beyond that are not drawn.
        for (long long i = 0; i < count && i < static_cast<long long>(width) - 2; ++i)
        {
            const float column = static_cast<float>(x + width - 2 - i);
            const float value = values[static_cast<size_t>(count - 1 - i)];
            // Bars go up by scale × value pixels, since screen y grows downwards; negative values
            // go down.
            AddLine2D(column, static_cast<float>(middle), column, static_cast<float>(middle) - scale * value,
                      barColor);
        }
    }
    const float l = static_cast<float>(x), t = static_cast<float>(y);
    const float r = static_cast<float>(x + width), b = static_cast<float>(y + height);
    // The frame and the name are drawn even when no graph of that name exists.
    AddLine2D(l, t, r, t, frameColor);
    AddLine2D(l, t, l, b, frameColor);
    AddLine2D(r, t, r, b, frameColor);
    AddLine2D(l, b, r, b, frameColor);
}

void CDebugInfo::SetTextArea(int x, int y, int step)
{
    areaX = x;
    areaY = y;
    lineStep = step;
    // Moving the area restarts the console at its first line.
    cursorY = y;
}

void CDebugInfo::BindTextArea(TuningControl& tuning)
{
    // The callback keeps this, which the singleton holds valid until exit.
    tuning.AddCallback3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                        [this](float x, float y, float lineHeight) {
                            SetTextArea(TuningTruncToInt(x), TuningTruncToInt(y), TuningTruncToInt(lineHeight));
                        });
}

void CDebugInfo::PrintLine(const std::string& line)
{
    AddText(static_cast<unsigned>(areaX), static_cast<unsigned>(cursorY), line, White, false);
    cursorY += lineStep;
    // areaWidth only grows and Clear does not reset it, so the box keeps the width of the widest
    // line seen.
    areaWidth = std::max(areaWidth, static_cast<int32_t>(GetTextWidth(line)));
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

void CDebugInfo::PlaneVectors(const D3DXVECTOR3& axis, D3DXVECTOR3* pU, D3DXVECTOR3* pV)
{
    // An axis near the reference vector would give no plane at all, so the
    // reference changes for axes close to z, pointing up or down.
    const D3DXVECTOR3 reference = std::fabs(axis.z) > 0.9f ? D3DXVECTOR3(0.0f, 1.0f, 0.0f) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    // Example: for axis (0, 0, 1), the reference is (0, 1, 0), u = (-1, 0, 0) and v = (0, -1, 0).
    // u and v are unit vectors, perpendicular to the axis and to each other.
    D3DXVec3Cross(pU, &axis, &reference);
    D3DXVec3Normalize(pU, pU);
    D3DXVec3Cross(pV, &axis, pU);
    D3DXVec3Normalize(pV, pV);
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ, const float color[4])
{
    const float hx = sizeX / 2, hy = sizeY / 2, hz = sizeZ / 2;
    // Corners 0-3 form the +z face and 4-7 the -z face, each going around its face in the same
    // order, which AddBoxCorners relies on.
    const D3DXVECTOR3 corners[8] = {
        centre + D3DXVECTOR3(-hx, -hy, hz),  centre + D3DXVECTOR3(-hx, hy, hz),  centre + D3DXVECTOR3(hx, hy, hz),
        centre + D3DXVECTOR3(hx, -hy, hz),   centre + D3DXVECTOR3(-hx, -hy, -hz), centre + D3DXVECTOR3(-hx, hy, -hz),
        centre + D3DXVECTOR3(hx, hy, -hz),   centre + D3DXVECTOR3(hx, -hy, -hz)};
    AddBoxCorners(corners, color);
}

void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 corners[8], const float color[4])
{
    // The four edges of each face, then the four edges joining corner i + 4 to corner i.
    static const int s_Edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    for (const auto& edge : s_Edges)
        AddLine(corners[edge[0]], corners[edge[1]], color);
}

void CDebugInfo::AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& sizes, const D3DXMATRIX& matrix,
                                const float color[4])
{
    const float hx = sizes.x / 2, hy = sizes.y / 2, hz = sizes.z / 2;
    D3DXVECTOR3 corners[8] = {{-hx, -hy, hz},  {-hx, hy, hz},  {hx, hy, hz},  {hx, -hy, hz},
                              {-hx, -hy, -hz}, {-hx, hy, -hz}, {hx, hy, -hz}, {hx, -hy, -hz}};
    for (D3DXVECTOR3& corner : corners)
    {
        // TransformNormal ignores the matrix's translation, so the box is turned and scaled about
        // its centre and then moved there.
        D3DXVec3TransformNormal(&corner, &corner, &matrix);
        corner += centre;
    }
    AddBoxCorners(corners, color);
}

void CDebugInfo::AddDiamond(const D3DXVECTOR3& centre, float size, const float color[4])
{
    const float h = size / 2;
    // A square in the xy plane, with tips 1.5 × the half-size above and below along z; 12 lines in
    // all.
    const D3DXVECTOR3 square[4] = {centre + D3DXVECTOR3(-h, -h, 0.0f), centre + D3DXVECTOR3(h, -h, 0.0f),
                                   centre + D3DXVECTOR3(h, h, 0.0f), centre + D3DXVECTOR3(-h, h, 0.0f)};
    const D3DXVECTOR3 top = centre + D3DXVECTOR3(0.0f, 0.0f, 1.5f * h);
    const D3DXVECTOR3 bottom = centre - D3DXVECTOR3(0.0f, 0.0f, 1.5f * h);
    for (int i = 0; i < 4; ++i)
    {
        AddLine(square[i], square[(i + 1) % 4], color);
        AddLine(square[i], top, color);
        AddLine(square[i], bottom, color);
    }
}

void CDebugInfo::AddAxisCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& axis, const float color[4],
                               float radius)
{
    D3DXVECTOR3 u, v;
    PlaneVectors(axis, &u, &v);
    // 40 steps of this angle make one full turn (40 × 0.15707964 ≈ 6.2832), so the circle closes
    // on its start point.
    const float step = 0.15707964f;
    D3DXVECTOR3 previous = centre + radius * u;
    for (int i = 1; i <= 40; ++i)
    {
        const float angle = step * static_cast<float>(i);
        const D3DXVECTOR3 point = centre + radius * (std::cos(angle) * u + std::sin(angle) * v);
        AddLine(previous, point, color);
        previous = point;
    }
}

void CDebugInfo::AddWireSphere(const D3DXVECTOR3& centre, const float color[4], float radius)
{
    // Three circles about the x, y and z axes, 120 lines in all.
    AddAxisCircle(centre, D3DXVECTOR3(1.0f, 0.0f, 0.0f), color, radius);
    AddAxisCircle(centre, D3DXVECTOR3(0.0f, 1.0f, 0.0f), color, radius);
    AddAxisCircle(centre, D3DXVECTOR3(0.0f, 0.0f, 1.0f), color, radius);
}

void CDebugInfo::AddCircle(const D3DXVECTOR3& point, const D3DXVECTOR3& normal, float hubDistance,
                           const float color[4], float radius)
{
    D3DXVECTOR3 u, v;
    PlaneVectors(normal, &u, &v);
    const D3DXVECTOR3 hub = point + normal * hubDistance;
    D3DXVECTOR3 previous;
    // 21 ring points joined by 20 steps of 0.31415927, one full turn. Each ring point also gets a
    // spoke to the hub at normal × hubDistance, so the first and last spokes coincide.
    for (int i = 0; i <= 20; ++i)
    {
        const float angle = 0.31415927f * static_cast<float>(i);
        const D3DXVECTOR3 ring = point + radius * (std::cos(angle) * u + std::sin(angle) * v);
        if (i > 0)
            AddLine(previous, ring, color);
        AddLine(ring, hub, color);
        previous = ring;
    }
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float radius, float height,
                             bool spokesToTop, bool spokesToBase, const float color[4], float startAngle)
{
    D3DXVECTOR3 u, v;
    PlaneVectors(axis, &u, &v);
    const D3DXVECTOR3 top = base + height * axis;
    // 80 steps close the circle. Each step draws a segment of both rims and one vertical line,
    // plus spokes from the base centre to the top rim or to the base rim as asked.
    const float step = 0.07853982f;
    for (int i = 0; i < 80; ++i)
    {
        const float a0 = startAngle + step * static_cast<float>(i);
        const float a1 = startAngle + step * static_cast<float>(i + 1);
        const D3DXVECTOR3 r0 = radius * (std::cos(a0) * u + std::sin(a0) * v);
        const D3DXVECTOR3 r1 = radius * (std::cos(a1) * u + std::sin(a1) * v);
        AddLine(base + r0, base + r1, color);
        AddLine(top + r0, top + r1, color);
        AddLine(base + r0, top + r0, color);
        if (spokesToTop)
            AddLine(base, top + r0, color);
        if (spokesToBase)
            AddLine(base, base + r0, color);
    }
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& centre, float width, float height, int columns, int rows,
                         const float color[4])
{
    // Zero or negative counts draw nothing, which also avoids dividing by zero below.
    if (columns < 1 || rows < 1)
        return;
    const float left = centre.x - width / 2, right = centre.x + width / 2;
    const float near_ = centre.y - height / 2, far_ = centre.y + height / 2;
    for (int i = 0; i <= columns; ++i)
    {
        // Example: centre x 0, width 10 and 2 columns give lines at x -5, 0 and 5, each running
        // the full height along y at the centre's z.
        const float x = left + width * static_cast<float>(i) / static_cast<float>(columns);
        AddLine(D3DXVECTOR3(x, near_, centre.z), D3DXVECTOR3(x, far_, centre.z), color);
    }
    for (int i = 0; i <= rows; ++i)
    {
        const float y = near_ + height * static_cast<float>(i) / static_cast<float>(rows);
        AddLine(D3DXVECTOR3(left, y, centre.z), D3DXVECTOR3(right, y, centre.z), color);
    }
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float color[4])
{
    D3DXVECTOR3 dir = to - from;
    D3DXVec3Normalize(&dir, &dir);
    // An arrow along z, up or down, takes its side from y instead.
    const D3DXVECTOR3 reference =
        std::fabs(dir.z) < 0.99f ? D3DXVECTOR3(0.0f, 0.0f, 1.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 side, up;
    D3DXVec3Cross(&side, &dir, &reference);
    D3DXVec3Normalize(&side, &side);
    D3DXVec3Cross(&up, &dir, &side);
    D3DXVec3Normalize(&up, &up);
    // The shaft's half-width in world units. The shaft is two crossed quads, one across side and
    // one across up, so it shows from every angle.
    const float halfWidth = 0.099999994f;
    for (const D3DXVECTOR3& across : {side, up})
    {
        const D3DXVECTOR3 offset = across * halfWidth;
        AddTriangle(from - offset, from + offset, to + offset, color);
        AddTriangle(from - offset, to + offset, to - offset, color);
        // Each head triangle is one unit wide, since across is a unit vector, and reaches one unit
        // past `to` along the direction.
        AddTriangle(to - across / 2, to + across / 2, to + dir, color);
    }
}

D3DXVECTOR3 CDebugInfo::ProjectToScreen(const D3DXVECTOR3& point)
{
    D3DXMATRIX viewProjection;
    // Uses the transforms cached in the state manager.
    D3DXMatrixMultiply(&viewProjection, static_cast<const D3DXMATRIX*>(states->GetTransform(D3DTS_VIEW)),
                       static_cast<const D3DXMATRIX*>(states->GetTransform(D3DTS_PROJECTION)));
    D3DXVECTOR4 projected;
    D3DXVec3Transform(&projected, &point, &viewProjection);
    // Without a device, the viewport stays 0 × 0 and every point projects to x 0, y 0.
    D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    if (IDirect3DDevice9* pDevice = states->GetDevice())
        pDevice->GetViewport(&viewport);
    // A point in the camera's plane has no place on the screen.
    if (projected.w == 0.0f)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Example: with an 800-pixel-wide viewport, x/w 0 gives 400; y/w 1 gives 0, the top, because
    // clip space has y up and screen space has y down.
    const float x = (projected.x / projected.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    const float y = (0.5f - projected.y / projected.w * 0.5f) * static_cast<float>(viewport.Height);
    // z is the clip-space z before the divide; Draw treats only points with z above 0 as being in
    // front.
    return D3DXVECTOR3(x, y, projected.z);
}

bool IsCubeInFrustum(Camera* pCamera, const D3DXVECTOR3& centre, float halfSize)
{
    // pCamera must not be null.
    const D3DXPLANE* planes = pCamera->GetFrustumPlanes();
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bits 0, 1 and 2 of the corner number choose the sign on x, y and z, so corner 5 is (+,
        // -, +).
        const D3DXVECTOR3 point(centre.x + (corner & 1 ? halfSize : -halfSize),
                                centre.y + (corner & 2 ? halfSize : -halfSize),
                                centre.z + (corner & 4 ? halfSize : -halfSize));
        // Returns true as soon as any corner is inside; only the eight corners are tested.
        if (PointInFrustum(planes, point))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

void CDebugInfo::SetLineStates()
{
    device = states->GetDevice();
    if (!device)
        return;
    // No pixel shader, no blending or alpha test, and colour taken straight from the vertex
    // diffuse, unlit; texture 0 is unbound.
    device->SetPixelShader(nullptr);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    states->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    // LASTPIXEL TRUE also draws the end pixel of each line.
    states->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
}

void CDebugInfo::UpdateTimedMessages()
{
    // Example: a 2-second message with 0.5-second frames is shown at 1.5, 1.0 and 0.5 seconds
    // left, and is erased when it reaches 0.
    const float frameTime = static_cast<float>(timer.GetFrameTime());
    for (auto it = timedMessages.begin(); it != timedMessages.end();)
    {
        it->secondsLeft -= frameTime;
        if (it->secondsLeft > 0.0f)
        {
            // The message is printed into the console before the box and text are drawn, so its
            // lines count towards the box.
            PrintLine(it->text);
            ++it;
        }
        else
            it = timedMessages.erase(it);
    }
}

void CDebugInfo::Draw()
{
    states->PushStates();
    device = states->GetDevice();
    // Without a device nothing is drawn, but the states are still pushed and popped.
    if (device)
    {
        SetLineStates();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The world matrix is identity, so world lines and triangles are given directly in world
        // coordinates.
        states->SetTransform(D3DTS_WORLD, &identity);
        states->SetRenderState(D3DRS_ZENABLE, TRUE);
        lines3D.Draw();
        lines2D.Draw();

        device->SetPixelShader(nullptr);
        // Triangles blend with whatever blend factors are in effect. Culling is off, so both faces
        // of the arrow quads show.
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states->SetRenderState(D3DRS_FOGENABLE, FALSE);
        states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
        states->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        states->SetRenderState(D3DRS_LIGHTING, FALSE);
        states->SetRenderState(D3DRS_LASTPIXEL, TRUE);
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        triangles3D.Draw();

        UpdateTimedMessages();

        // Labels are rebuilt every frame from the list. A label is skipped when there is no font
        // or when it is not in front of the camera; the negated test also skips NaN.
        labelText.Clear();
        for (const Label3D& label : labels)
        {
            const D3DXVECTOR3 screen = ProjectToScreen(label.position);
            if (!HasFont() || !(screen.z > 0.0f))
                continue;
            size_t start = 0;
            for (int line = 0;; ++line)
            {
                const size_t end = label.text.find('\n', start);
                // One text line per '\n'-separated piece, each lineStep pixels below the one
                // before; positions are floored to whole pixels.
                labelText.AddText(label.text.substr(start, end == std::string::npos ? end : end - start),
                                  std::floor(screen.x), std::floor(screen.y) + static_cast<float>(line * lineStep),
                                  label.color, label.scale);
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        labelText.Draw();

        // The console's box behind its lines: no texture, no blending.
        if (cursorY != areaY)
        {
            // The box is drawn only when console lines were printed this frame: it extends 5
            // pixels left, above and right, and 3 below the last line advance.
            const RECT box = {areaX - 5, areaY - 5, areaX + areaWidth + 5, cursorY + 3};
            // No texture, blending off, and colour 0.
            DXUtil::DrawTexturedRect(device, box, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0);
        }
        // The deferred text is drawn last, so it lies over the box.
        text.Draw();
    }
    // Restores every cached state changed above.
    states->PopStates();
}

void CDebugInfo::Clear()
{
    lines3D.Clear();
    lines2D.Clear();
    triangles3D.Clear();
    text.Clear();
    labels.clear();
    // The console restarts at its first line. Timed messages and graphs survive, and immediate
    // text stays until the next immediate call.
    cursorY = areaY;
    consoleLines.clear();
}
