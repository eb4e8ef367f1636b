/*
 * Builds a grass sub-area's blade list and culling box, and draws boxes for the debug overlay.
 * AddBlade records each blade's foot and scale and widens the sub-area's Z range. ComputeCorners
 * has to run after the last blade, because it reads that range together with the sample's extent.
 * It fills the eight corners that DrawBounds and the culling use.
 */
#include "GrassSubArea.h"

#include <algorithm>

#include "Engine/GeomObject.h"
#include "Graphics/DebugInfo.h"

GrassSubArea::GrassSubArea(Scene* pScene, GrassField* pField, float minX, float minY, float maxX, float maxY)
    : m_pScene(pScene), m_pField(pField), m_fMinX(minX), m_fMinY(minY), m_fMaxX(maxX), m_fMaxY(maxY)
{
}

void GrassSubArea::AddBlade(const float (&point)[3], float scale)
{
    m_Blades.push_back({point[0], point[1], point[2], scale});
    ++m_nBladeCount;
    m_fMaxZ = std::max(m_fMaxZ, point[2]);
    m_fMinZ = std::min(m_fMinZ, point[2]);
}

void GrassSubArea::ComputeCorners(const GeomObject& sample)
{
    float half = 0.0f, height = 0.0f;
    // Example: a sample 2 wide in X and 4 in Y gives half = 2, so a 10 by 10 rectangle grows to 14
    // by 14. With no blades, m_fMinZ stays at FLT_MAX, above the box top.
    GrassSampleExtent(sample, &half, &height);
    GrassBoxCorners(m_fMinX - half, m_fMinY - half, m_fMaxX + half, m_fMaxY + half, m_fMinZ, m_fMaxZ + height,
                    m_Corners);
}

void GrassBoxCorners(float x0, float y0, float x1, float y1, float bottom, float top, D3DXVECTOR3 (&corners)[8])
{
    corners[0] = D3DXVECTOR3(x0, y0, bottom);
    corners[1] = D3DXVECTOR3(x1, y0, bottom);
    corners[2] = D3DXVECTOR3(x1, y1, bottom);
    corners[3] = D3DXVECTOR3(x0, y1, bottom);
    corners[4] = D3DXVECTOR3(x0, y0, top);
    corners[5] = D3DXVECTOR3(x1, y0, top);
    corners[6] = D3DXVECTOR3(x1, y1, top);
    corners[7] = D3DXVECTOR3(x0, y1, top);
}

void GrassSampleExtent(const GeomObject& sample, float* pHalfSide, float* pHeight)
{
    float lo[3], hi[3];
    sample.GetBoundsMin(lo, false);
    sample.GetBoundsMax(hi, false);
    *pHalfSide = std::max(hi[0] - lo[0], hi[1] - lo[1]) / 2.0f;
    *pHeight = hi[2] - lo[2];
}

bool GrassSubAreaFartherFirst(const GrassSubArea* a, const GrassSubArea* b)
{
    // The strict greater-than keeps this a strict weak ordering for sorting, so equal distances
    // compare as neither before the other.
    return a->m_fDistance > b->m_fDistance;
}

void GrassDrawBox(CDebugInfo& overlay, const D3DXVECTOR3 (&corners)[8])
{
    // The overlay saturates the colour: opaque white.
    static const float Color[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    // Indices into GrassBoxCorners' order: 0 to 3 loop the bottom, 4 to 7 loop the top, and each
    // upright joins corner i to i + 4.
    static const int Edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : Edges)
        overlay.AddLine(corners[edge[0]], corners[edge[1]], Color);
}

void GrassSubArea::DrawBounds(CDebugInfo& overlay) const
{
    GrassDrawBox(overlay, m_Corners);
}
