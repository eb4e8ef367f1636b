// One rectangle of a grass field's ground. Its blades lie next to each other
// in the field's buffers, so that it is culled and drawn on its own with one
// indexed draw.
#pragma once

#include <d3dx9.h>

#include <cfloat>
#include <cstdint>
#include <vector>

#include "GrassBlade.h"

class CDebugInfo;
class GeomObject;
class GrassField;
class Scene;

class GrassSubArea
{
public:
    GrassSubArea(Scene* pScene, GrassField* pField, float minX, float minY, float maxX, float maxY);

    // Edges included: the field asks its sub-areas in order, so a point on
    // a shared edge belongs to the earlier one.
    bool Contains(float x, float y) const
    {
        return m_fMinX <= x && x <= m_fMaxX && m_fMinY <= y && y <= m_fMaxY;
    }
    void AddBlade(const float (&point)[3], float scale);
    // The culling box: the rectangle widened by half the sample's larger
    // side, from the lowest foot to the highest foot plus the sample's
    // height.
    void ComputeCorners(const GeomObject& sample);
    // The culling box as twelve lines.
    void DrawBounds(CDebugInfo& overlay) const;

    Scene* m_pScene;
    GrassField* m_pField;
    int32_t m_nBladeCount = 0;
    // Emptied once the geometry is built; the count stays.
    std::vector<GrassBlade> m_Blades;
    float m_fMinX;
    float m_fMinY;
    float m_fMinZ = FLT_MAX;
    float m_fMaxX;
    float m_fMaxY;
    // The smallest positive float, not -FLT_MAX: a sub-area whose feet all
    // lie below zero keeps its box top at 0.
    float m_fMaxZ = FLT_MIN;
    D3DXVECTOR3 m_Corners[8];
    bool m_bVisible = true;
    float m_fDistance = 0.0f;
};

// Farther first by the nearest-corner distance.
bool GrassSubAreaFartherFirst(const GrassSubArea* a, const GrassSubArea* b);

// The twelve edges of a box of GrassBoxCorners' order in the debug colour
// (opaque white): bottom, top, then the uprights.
void GrassDrawBox(CDebugInfo& overlay, const D3DXVECTOR3 (&corners)[8]);

// The eight corners of a box in the order the grass culls them: the bottom
// rectangle (x0, y0), (x1, y0), (x1, y1), (x0, y1), then the top one.
void GrassBoxCorners(float x0, float y0, float x1, float y1, float bottom, float top, D3DXVECTOR3 (&corners)[8]);

// Half the larger of the sample's X and Y extents, and its Z extent (world
// box, not recursive).
void GrassSampleExtent(const GeomObject& sample, float* pHalfSide, float* pHeight);
