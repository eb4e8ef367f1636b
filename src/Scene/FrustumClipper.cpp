/*
 * Clips an indexed triangle mesh against a camera's view frustum on the CPU. Init copies the
 * source's 16-bit indices and sizes the output buffers at 1.5 times the source counts. Clip copies
 * every source vertex to the output, keeps triangles wholly inside by their original indices and
 * hands the rest to ClipTriangle. ClipTriangle cuts each one plane by plane, appending
 * interpolated vertices after the copied ones, and returns a polygon that Clip writes as a fan.
 * Clip must follow Init and SetCamera; the output counts hold until the next Clip or Init.
 */
#include "Scene/FrustumClipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Camera.h"
#include "Utils/Log.h"

namespace
{
// One triangle clipped at six planes has at most nine corners; the scratch
// polygon also takes the doubled corners that points exactly on a plane or
// undefined coordinates can produce.
const uint32_t MaxPolygon = 30;
// Output vertices a 16-bit index can name.
const uint32_t MaxIndexedVertices = 65536;

// Reads the first three floats of a vertex as its position. Because the planes come from
// world-view-projection, the result equals a clip-space value such as x + w without transforming
// the vertex.
float PlaneValue(const D3DXPLANE& plane, const float* position)
{
    return plane.a * position[0] + plane.b * position[1] + plane.c * position[2] + plane.d;
}

// A value of 0 (on the plane) is not counted as inside by ClipTriangle. Neither is NaN, since both
// comparisons fail.
int Side(float value)
{
    return value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
}

// Lerps floats values at offset from A to B into the target. A range that would run past the
// stride is skipped whole, and floats 0 writes nothing; memcpy keeps unaligned reads defined.
void Interpolate(uint8_t* pTarget, const uint8_t* pA, const uint8_t* pB, uint32_t offset, uint32_t floats,
                 uint32_t stride, float t)
{
    if (offset + floats * sizeof(float) > stride)
        return;
    for (uint32_t i = 0; i < floats; ++i)
    {
        float a, b;
        std::memcpy(&a, pA + offset + i * sizeof(float), sizeof a);
        std::memcpy(&b, pB + offset + i * sizeof(float), sizeof b);
        const float value = a + (b - a) * t;
        std::memcpy(pTarget + offset + i * sizeof(float), &value, sizeof value);
    }
}
}  // namespace

FrustumClipper::FrustumClipper() = default;

FrustumClipper::~FrustumClipper() = default;

void FrustumClipper::Init(const std::shared_ptr<CManagedVertexBuffer>& pVertexSource,
                          const std::shared_ptr<CManagedIndexBuffer>& pIndexSource)
{
    // Everything is reset first, so an Init that returns early leaves the clipper empty and Clip
    // returns at once.
    m_pVertexSource.reset();
    m_SourceIndices.clear();
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    m_SourceVertexCount = m_SourceIndexCount = m_VertexCapacity = m_IndexCapacity = 0;
    m_OutputVertexCount = m_OutputIndexCount = 0;
    if (!pVertexSource || !pIndexSource)
        return;
    // The index copy and the output indices are uint16_t, so any other format leaves the clipper
    // empty.
    if (pIndexSource->GetFormat() != D3DFMT_INDEX16)
    {
        CLog::Printf(&g_Log, "ERROR: FrustumClipper::Init: index format %d is not 16-bit, nothing to clip\n",
                     static_cast<int>(pIndexSource->GetFormat()));
        return;
    }

    m_pVertexSource = pVertexSource;
    m_Layout = GetVertexLayout(pVertexSource->GetFormat());
    m_Stride = pVertexSource->GetStride();
    // A stride of 0 yields zero vertices instead of a division by zero.
    m_SourceVertexCount = m_Stride ? pVertexSource->GetSize() / m_Stride : 0;
    m_SourceIndexCount = pIndexSource->GetSize() / 2;
    // For example, 1000 source vertices and 3000 indices give room for 1500 vertices and 4500
    // indices; new clip vertices and fan indices must fit in the extra half.
    m_VertexCapacity = static_cast<uint32_t>(m_SourceVertexCount * 1.5);
    m_IndexCapacity = static_cast<uint32_t>(m_SourceIndexCount * 1.5);

    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_VertexCapacity * m_Stride, pVertexSource->GetFormat(), D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
        "FrustumClipping");
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_IndexCapacity * 2, D3DFMT_INDEX16,
                                                                   D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                   "FrustumClipping");
    const uint8_t* pIndices = pIndexSource->Lock(false);
    if (pIndices)
    {
        m_SourceIndices.resize(m_SourceIndexCount);
        std::memcpy(m_SourceIndices.data(), pIndices, m_SourceIndexCount * 2);
    }
    else
    {
        // With the lock failed no indices are copied, so Clip writes no triangles.
        m_SourceIndexCount = 0;
    }
}

void FrustumClipper::Clip(const D3DXMATRIX& world)
{
    if (!m_pCamera || !m_pVertexSource || !m_pVertexBuffer || !m_pIndexBuffer || m_Stride == 0)
        return;
    const uint8_t* pSource = m_pVertexSource->Lock(false);
    // The source must still hold the vertex count measured at Init, or the copy below would read
    // past it.
    if (!pSource || m_pVertexSource->GetSize() < m_SourceVertexCount * m_Stride)
        return;
    if (m_pVertexBuffer->GetSize() == 0 || m_pIndexBuffer->GetSize() == 0)
        return;
    uint8_t* pVertices = m_pVertexBuffer->Lock(true);
    uint16_t* pIndices = reinterpret_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    if (!pVertices || !pIndices)
        return;

    D3DXMATRIX worldView, clip;
    // D3DX row-vector order: world, then view, then projection, so clip maps model-space positions
    // straight to clip space.
    D3DXMatrixMultiply(&worldView, &world, &m_pCamera->GetViewMatrix());
    D3DXMatrixMultiply(&clip, &worldView, &m_pCamera->GetProjectionMatrix());
    // Left, right, top, bottom, near, far; inside at >= 0, not normalised.
    const auto plane = [&clip](int c, float sign, float w) {
        // The plane is w times column 3 plus sign times column c of clip. For example, plane(0, 1,
        // 1) is x + w >= 0, and plane(2, 1, 0) is z >= 0, the 0..w depth range.
        return D3DXPLANE(w * clip(0, 3) + sign * clip(0, c), w * clip(1, 3) + sign * clip(1, c),
                         w * clip(2, 3) + sign * clip(2, c), w * clip(3, 3) + sign * clip(3, c));
    };
    const D3DXPLANE planes[6] = {plane(0, 1.0f, 1.0f),  plane(0, -1.0f, 1.0f), plane(1, -1.0f, 1.0f),
                                 plane(1, 1.0f, 1.0f),  plane(2, 1.0f, 0.0f),  plane(2, -1.0f, 1.0f)};

    m_OutputVertexCount = m_SourceVertexCount;
    m_OutputIndexCount = 0;
    // The full copy lets kept triangles reuse their original indices, with new vertices appended
    // after it.
    std::memcpy(pVertices, pSource, m_SourceVertexCount * m_Stride);

    uint32_t dropped = 0;
    for (uint32_t first = 0; first + 3 <= m_SourceIndexCount; first += 3)
    {
        const uint16_t* triangle = &m_SourceIndices[first];
        // A triangle naming a vertex past the source is skipped without counting as dropped.
        if (triangle[0] >= m_SourceVertexCount || triangle[1] >= m_SourceVertexCount ||
            triangle[2] >= m_SourceVertexCount)
            continue;
        bool inside = true;
        for (int corner = 0; corner < 3 && inside; ++corner)
        {
            const float* position = reinterpret_cast<const float*>(pVertices + triangle[corner] * m_Stride);
            for (const D3DXPLANE& plane : planes)
            {
                // The negated test also treats NaN positions as outside, so such triangles go to
                // the clipper.
                if (!(PlaneValue(plane, position) >= 0.0f))
                {
                    inside = false;
                    break;
                }
            }
        }
        if (inside)
        {
            // A wholly inside triangle is copied unchanged; once index room runs out it is counted
            // as dropped.
            if (m_OutputIndexCount + 3 > m_IndexCapacity)
            {
                ++dropped;
                continue;
            }
            std::copy(triangle, triangle + 3, pIndices + m_OutputIndexCount);
            m_OutputIndexCount += 3;
            continue;
        }

        // Kept so that a failed clip can discard the vertices it already appended.
        const uint32_t vertexCountBefore = m_OutputVertexCount;
        uint32_t polygon[MaxPolygon];
        uint32_t count = 0;
        const bool fits = ClipTriangle(triangle, planes, pVertices, polygon, &count);
        // A polygon of n corners becomes n - 2 fan triangles: 5 corners give 3 triangles and 9
        // indices. Fewer than 3 corners (fully outside) give none.
        const uint32_t fanIndices = count >= 3 ? 3 * (count - 2) : 0;
        if (!fits || m_OutputIndexCount + fanIndices > m_IndexCapacity)
        {
            m_OutputVertexCount = vertexCountBefore;
            ++dropped;
            continue;
        }
        for (uint32_t k = 1; k + 1 < count; ++k)
        {
            // Fans around polygon[0]; each index fits 16 bits because ClipTriangle keeps new
            // vertices below 65536.
            pIndices[m_OutputIndexCount++] = static_cast<uint16_t>(polygon[0]);
            pIndices[m_OutputIndexCount++] = static_cast<uint16_t>(polygon[k]);
            pIndices[m_OutputIndexCount++] = static_cast<uint16_t>(polygon[k + 1]);
        }
    }
    if (dropped)
        CLog::Printf(&g_Log, "Warning: FrustumClipper::Clip: %u triangles dropped, the output buffers are full\n",
                     dropped);
}

bool FrustumClipper::ClipTriangle(const uint16_t* triangle, const D3DXPLANE* planes, uint8_t* pVertices,
                                  uint32_t* pPolygon, uint32_t* pCount)
{
    // New vertices are bounded by both the output capacity and what a 16-bit index can name.
    const uint32_t vertexLimit = std::min(m_VertexCapacity, MaxIndexedVertices);
    const uint32_t normalFloats = m_Layout.hasNormal ? 3 : 0;
    // At most three texture sets of two floats are interpolated; no other attribute of a new
    // vertex is written here.
    const uint32_t texFloats = 2 * std::min<uint32_t>(m_Layout.texCoordCount, 3);
    uint32_t scratch[MaxPolygon];
    // pIn and pOut swap after each plane, so the result may end in scratch and is copied back at
    // the end.
    uint32_t* pIn = pPolygon;
    uint32_t* pOut = scratch;
    uint32_t count = 3;
    pIn[0] = triangle[0];
    pIn[1] = triangle[1];
    pIn[2] = triangle[2];

    // Sutherland–Hodgman: each plane keeps the inside corners and inserts a crossing point on
    // every edge that enters or leaves. The loop stops early once the polygon is empty.
    for (int p = 0; p < 6 && count > 0; ++p)
    {
        float values[MaxPolygon];
        for (uint32_t i = 0; i < count; ++i)
            values[i] = PlaneValue(planes[p], reinterpret_cast<const float*>(pVertices + pIn[i] * m_Stride));
        uint32_t outCount = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            // j wraps so the last corner pairs with the first, closing the polygon.
            const uint32_t j = (i + 1) % count;
            const int sideA = Side(values[i]);
            const int sideB = Side(values[j]);
            if (sideA == 1)
            {
                if (outCount == MaxPolygon)
                    return false;
                pOut[outCount++] = pIn[i];
            }
            // A corner exactly on the plane counts as outside, so its crossing lands on it with t
            // 0 or 1 and duplicates it.
            if ((sideA == 1) != (sideB == 1))
            {
                if (outCount == MaxPolygon || m_OutputVertexCount >= vertexLimit)
                    return false;
                const float da = std::fabs(values[i]);
                const float db = std::fabs(values[j]);
                // Values 2 and -6 give t = 2/8 = 0.25, a quarter of the way from A to B. One value
                // is above zero, so the sum is not zero.
                const float t = da / (da + db);
                const uint8_t* pA = pVertices + pIn[i] * m_Stride;
                const uint8_t* pB = pVertices + pIn[j] * m_Stride;
                uint8_t* pNew = pVertices + m_OutputVertexCount * m_Stride;
                Interpolate(pNew, pA, pB, 0, 3, m_Stride, t);
                Interpolate(pNew, pA, pB, m_Layout.normalOffset, normalFloats, m_Stride, t);
                Interpolate(pNew, pA, pB, m_Layout.texCoordOffset, texFloats, m_Stride, t);
                // The new vertex takes the next output slot, and its index joins the polygon.
                pOut[outCount++] = m_OutputVertexCount++;
            }
        }
        std::swap(pIn, pOut);
        count = outCount;
    }
    // When the result ended in scratch it is copied into the caller's array.
    if (pIn != pPolygon)
        std::copy(pIn, pIn + count, pPolygon);
    *pCount = count;
    return true;
}
