// The grass's upkeep for a host or a tool: the quality keys between the
// lowest and the highest, one field generated again in place, triangles
// re-sorted by distance, fields looked up and counted, soft grass for all,
// and the debug view of nets, boxes and counts.
#include <cstdio>

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "GrassController.h"
#include "GrassField.h"
#include "Ground/Surface.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace
{
// Opaque white once the overlay saturates it.
const float DebugColor[4] = {255.0f, 255.0f, 255.0f, 255.0f};
}  // namespace

// ---------------------------------------------------------------------------
// Controller
// ---------------------------------------------------------------------------

void GrassController::InterpolateQualityKeys(const std::string& suffix)
{
    const std::string lowest = m_Name + ".Generation.Quality0." + suffix;
    const float a = ReadKey(lowest + ".GrassPerCell", 1.0f);
    const float b = ReadKey(m_Name + ".Generation.Quality4." + suffix + ".GrassPerCell", 1.0f);
    // Qualities 1 to 3 take GrassPerCell on a straight line from Quality0 to Quality4. Example: 2
    // and 6 give step 1, so qualities 1, 2 and 3 get 3, 4 and 5.
    const float step = (b - a) * 0.25f;
    for (int q = 1; q <= 3; ++q)
    {
        const std::string prefix = m_Name + FormatString(".Generation.Quality%i.", q) + suffix;
        // Rounded before the sum, never fused: the shipped values are these.
        volatile float product = static_cast<float>(q) * step;
        *m_pTuning->GetValuePtr(prefix + ".GrassPerCell") = product + a;
        // These four keys are not interpolated: each middle quality copies Quality0's value.
        for (const char* key : {".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
        {
            float* pTarget = m_pTuning->GetValuePtr(prefix + key);
            *pTarget = *m_pTuning->GetValuePtr(lowest + key);
        }
    }
}

void GrassController::InterpolateAllQualityKeys()
{
    // Only ground and sample pairs whose generation key reads above 0.5 are filled. The suffix
    // numbers the samples from 1 with two digits, as in ground name plus "_01".
    for (GeomObject* pGround : m_Surfaces)
        for (size_t j = 0; j < m_Samples.size(); ++j)
            if (ReadKey(m_Name + ".Generation." + pGround->GetName() + "." + m_Samples[j]->GetName(), 0.0f) > 0.5f)
                InterpolateQualityKeys(pGround->GetName() + FormatString("_%02i", static_cast<int>(j + 1)));
}

void GrassController::SortTriangles(const D3DXVECTOR3& eye, bool farFirst)
{
    // Each field sorts only its own buffers, and a field that is not generated leaves them as they
    // are.
    for (GrassField* pField : m_Fields)
        pField->SortTriangles(eye, farFirst);
}

GrassField* GrassController::FindField(const std::string& groundName) const
{
    for (GrassField* pField : m_Fields)
    {
        const GeomObject* pGround = pField->GetParams().m_pSurfaceObject;
        // The first field whose ground has the name wins. A field without a ground never matches.
        if (pGround && pGround->GetName() == groundName)
            return pField;
    }
    return nullptr;
}

void GrassController::EnableSoftGrass(bool on)
{
    for (GrassField* pField : m_Fields)
        pField->SetSoftGrass(on);
}

void GrassController::DrawDebug()
{
    // Takes the overlay singleton; the const overload does the drawing.
    DrawDebug(*CDebugInfo::GetInstance());
}

void GrassController::DrawDebug(CDebugInfo& overlay) const
{
    // One text line per field, at x = 400, starting at y = 100 and 20 pixels apart, in field
    // order.
    unsigned y = 100;
    for (const GrassField* pField : m_Fields)
    {
        pField->DrawDebug(overlay);
        const GeomObject* pGround = pField->GetParams().m_pSurfaceObject;
        // A long name cuts the line.
        char text[256];
        // A field with no ground prints an empty name before its count.
        std::snprintf(text, sizeof text, "%s Rendered sub areas: %d", pGround ? pGround->GetName().c_str() : "",
                      static_cast<int>(pField->GetDrawnSubAreas()));
        overlay.AddText(400, y, text, DebugColor, false);
        y += 20;
    }
}

// ---------------------------------------------------------------------------
// Field
// ---------------------------------------------------------------------------

bool GrassField::Recreate(const GrassGenParams& params)
{
    // The buffers and sub-areas go before Generate, so the new field starts from nothing.
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    Reset();
    for (GrassSubArea* pArea : m_SubAreas)
        delete pArea;
    m_SubAreas.clear();
    CLog::Printf(&g_Log, "Recreating grass.\n");
    return Generate(params);
}

void GrassField::Reset()
{
    // Re-reads the state manager and its device, and zeroes every cached vertex and index layout
    // value.
    m_pStateManager = CStateManager::Instance();
    m_pDevice = m_pStateManager->GetDevice();
    m_ObjectPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_fDistance = 0.0f;
    m_dwSampleFVF = 0;
    m_dwGrassFVF = 0;
    m_nTrianglesPerSample = 0;
    m_nSampleStride = 0;
    m_nVertexSize = 0;
    m_nVerticesPerSample = 0;
    m_nSampleVertexBytes = 0;
    m_nTotalVertexBytes = 0;
    m_IndexFormat = D3DFMT_UNKNOWN;
    m_nSourceIndexSize = 0;
    m_nIndexSize = 0;
    m_nIndicesPerSample = 0;
    m_nSampleIndexBytes = 0;
    m_nTotalIndexBytes = 0;
    m_pSampleMaterial = nullptr;
    m_pSurfaceMaterial = nullptr;
    m_bGenerated = false;
    m_bReady = false;
    // Set true, unlike the other two flags, which are cleared.
    m_bSwitchesChanged = true;
}

void GrassField::SortTriangles(const D3DXVECTOR3& eye, bool farFirst)
{
    if (!m_bGenerated || !m_pVertexBuffer || !m_pIndexBuffer || !m_Params.m_pSurfaceObject)
        return;
    // Computed in 64 bits so that a count times a stride cannot overflow before it is compared
    // with the buffer size.
    const uint64_t vertexBytes = static_cast<uint64_t>(m_nTotalVertices) * m_nVertexSize;
    const uint64_t indexBytes = static_cast<uint64_t>(m_nTotalTriangles) * 3 * m_nIndexSize;
    // Without the system copies (or with shorter ones) there is nothing to sort.
    if (m_pVertexBuffer->GetSize() < vertexBytes || m_pIndexBuffer->GetSize() < indexBytes || indexBytes == 0)
        return;
    const uint8_t* pVertices = m_pVertexBuffer->Lock(false);
    // Only the index lock passes true; the indices are the ones reordered in place, while the
    // vertices are only read.
    uint8_t* pIndices = m_pIndexBuffer->Lock(true);
    if (!pVertices || !pIndices)
        return;
    const D3DXMATRIX& world = m_Params.m_pSurfaceObject->GetWorldMatrix();
    uint64_t start = 0;
    // Sub-areas lie back to back in the index buffer in list order, so each one's triangles are
    // sorted only among themselves. Example: blade counts 10 and 20 with 2 triangles per sample
    // give triangle ranges 0 to 19 and 20 to 59.
    for (const GrassSubArea* pArea : m_SubAreas)
    {
        const uint64_t count = static_cast<uint64_t>(pArea->m_nBladeCount) * m_nTrianglesPerSample;
        // A sub-area that would run past the total ends the pass, and the ranges before it stay
        // sorted.
        if (start + count > m_nTotalTriangles)
            break;
        uint8_t* pRange = pIndices + 3 * m_nIndexSize * start;
        // An index size of 4 selects 32-bit indices; every other size is treated as 16-bit.
        if (m_nIndexSize == 4)
            SortTrianglesByDistance(eye, world, farFirst, pVertices, m_nTotalVertices, m_nVertexSize,
                                    reinterpret_cast<uint32_t*>(pRange), static_cast<uint32_t>(count));
        else
            SortTrianglesByDistance(eye, world, farFirst, pVertices, m_nTotalVertices, m_nVertexSize,
                                    reinterpret_cast<uint16_t*>(pRange), static_cast<uint32_t>(count));
        start += count;
    }
}

void GrassField::DrawBounds(CDebugInfo& overlay) const
{
    GrassDrawBox(overlay, m_Bounds);
}

void GrassField::DrawDebug(CDebugInfo& overlay) const
{
    // The net is drawn only when the field holds a surface; the field box and each sub-area box
    // are always drawn.
    if (m_pSurface)
        m_pSurface->DrawNet(overlay);
    DrawBounds(overlay);
    for (const GrassSubArea* pArea : m_SubAreas)
        pArea->DrawBounds(overlay);
}
