/*
 * Generates one grass field: Init checks the record and both objects and takes the ground grid,
 * Build plants blades at random over that grid into sub-areas and writes their geometry into byte
 * arrays, and CreateBuffers copies those arrays into a pooled vertex buffer and index buffer.
 * Every random value comes from the program's single generator through NextFraction, so the order
 * of calls in Plant and AddBladeGeometry fixes the result. The byte arrays, blade lists and height
 * map exist only between Build and ReleaseBuildData. After that, only the buffers, sub-area
 * rectangles, counts and boxes remain.
 */
#include "GrassField.h"

#include <algorithm>
#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/StateManager.h"
#include "Graphics/TexMap.h"
#include "GrassController.h"
#include "Ground/Surface.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/TuningUtils.h"

namespace
{
// Byte offset of the third texture-coordinate component (the blade's scale)
// in a blade vertex.
const uint32_t ScaleOffset = 20;
// Every byte size of a field stays within this, whatever caps a device
// reports: the pools take 32-bit sizes.
const uint64_t MaxBufferBytes = 0x7FFFFFFF;

// A map counts as textured only when it exists and holds at least one texture.
bool HasTexture(const Map* pMap)
{
    return pMap && !pMap->GetTextures().empty();
}

bool HasDiffuseAlphaTexture(Material* pMaterial)
{
    return pMaterial && HasTexture(&pMaterial->GetMaterialEffect().GetDiffuseAlphaMap());
}

bool HasLightMap(Material* pMaterial)
{
    return pMaterial && HasTexture(pMaterial->GetMap(MAP_LIGHT));
}

// Height-map coordinates outside 0 to 1 are mirrored back into it.
float Fold(float value)
{
    // Mirrored once about each edge: -0.2 gives 0.2 and 1.3 gives 0.7.
    if (value < 0.0f)
        value = -value;
    if (value > 1.0f)
        value = 2.0f - value;
    return value;
}

double NextFraction()
{
    // Scales the shared generator's draw by 1/32767, so a draw of 32767 gives 1.0. Each call
    // advances that one generator, so adding or reordering calls changes every later blade.
    return RandomNext() / 32767.0;
}
}  // namespace

// The state manager and its device are taken once, here. The wave vectors and the eight bounds
// corners start at zero, and drawing sets them later.
GrassField::GrassField(GrassController* pController, Scene* pScene, const D3DCAPS9* pCaps)
    : m_pController(pController),
      m_pStateManager(CStateManager::Instance()),
      m_pDevice(m_pStateManager->GetDevice()),
      m_pCaps(pCaps),
      m_pScene(pScene),
      m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    for (D3DXVECTOR4& vector : m_WaveParams)
        vector = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    for (D3DXVECTOR3& corner : m_Bounds)
        corner = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

GrassField::~GrassField()
{
    Release();
}

bool GrassField::Generate(const GrassGenParams& params)
{
    // The record is copied first, because Init, Build and ReleaseBuildData all read and change
    // m_Params, not the caller's copy.
    m_Params = params;
    // Short-circuits, so a failing step skips the ones after it. ReleaseBuildData still runs
    // below, so no build arrays or height map outlive a failed generation.
    const bool generated = Init() && Build() && CreateBuffers();
    ReleaseBuildData();
    m_bGenerated = generated;
    return generated;
}

bool GrassField::Init()
{
    if (!m_Params.Validate())
    {
        CLog::Printf(&g_Log, "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    GeomObject* pGround = m_Params.m_pSurfaceObject;
    // Its material would be read at mesh 0: a ground without meshes is
    // refused before its grid is asked for.
    if (pGround->GetMeshCount() == 0)
    {
        CLog::Printf(&g_Log, "Warning. Grass surface must contain one mesh. \"%s\"\n", pGround->GetName().c_str());
        return false;
    }
    // A grid carried by the record is used as it is, and then ComputeBounds is not called here.
    // Only a grid fetched from the controller recomputes the box.
    m_pSurface = m_Params.m_pSurface;
    if (!m_pSurface)
    {
        m_pSurface = m_pController ? m_pController->GetSurface(pGround, m_Params.m_nWidthCells,
                                                                m_Params.m_nHeightCells)
                                   : nullptr;
        if (!m_pSurface)
        {
            CLog::Printf(&g_Log, "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
        ComputeBounds();
    }

    GeomObject* pSample = m_Params.m_pSample;
    // Exactly one mesh is required for the sample, because its vertices and indices are read from
    // mesh 0 alone.
    if (pSample->GetMeshCount() != 1)
    {
        CLog::Printf(&g_Log,
                     "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh "
                     "required.\n",
                     pSample->GetName().c_str());
        return false;
    }
    const Mesh* pMesh = pSample->GetMesh(0);
    m_pSampleMaterial = pMesh->GetMaterial();
    if (!HasDiffuseAlphaTexture(m_pSampleMaterial))
        CLog::Printf(&g_Log, "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    m_pSurfaceMaterial = pGround->GetMesh(0)->GetMaterial();
    if (!HasLightMap(m_pSurfaceMaterial))
        CLog::Printf(&g_Log, "Warning. Grass surface must have a lightmap.\n");

    // Build divides by both.
    if (pMesh->GetVertexCount() == 0 || pMesh->GetTriangleCount() == 0)
    {
        CLog::Printf(&g_Log, "Error while generating grass. Grass sample(\"%s\") has no vertices or triangles.\n",
                     pSample->GetName().c_str());
        return false;
    }
    // The sample's source indices are always read as 16-bit. The output index size starts at 2
    // bytes, and CutBudget may raise it to 4.
    m_nVerticesPerSample = pMesh->GetVertexCount();
    m_nSampleStride = pMesh->GetStride();
    m_dwSampleFVF = pMesh->GetFVF();
    m_dwGrassFVF = GrassFVF;
    m_nVertexSize = D3DXGetFVFVertexSize(m_dwGrassFVF);
    m_nSourceIndexSize = 2;
    m_nIndicesPerSample = 3 * pMesh->GetTriangleCount();
    m_nTrianglesPerSample = m_nIndicesPerSample / 3;
    m_IndexFormat = D3DFMT_INDEX16;
    m_nIndexSize = 2;

    if (!HasLightMap(m_pSurfaceMaterial))
        CLog::Printf(&g_Log, "Warning. No lightmap on grass surface. \"%s\"\n", pGround->GetName().c_str());
    if (pGround->GetMeshCount() != 1)
        CLog::Printf(&g_Log, "Warning. Grass surface must contain one mesh. \"%s\"\n", pGround->GetName().c_str());
    return true;
}

void GrassField::ComputeBounds()
{
    float half = 0.0f, height = 0.0f;
    // The sample's half-extent widens the box on all four sides, so blades standing at the grid's
    // border stay inside it. Its height is added on top of the highest node.
    GrassSampleExtent(*m_Params.m_pSample, &half, &height);
    const RegularNet& net = m_pSurface->GetNet();
    GrassBoxCorners(net.GetOriginX() - half, net.GetOriginY() - half, m_pSurface->GetMaxX() + half,
                    m_pSurface->GetMaxY() + half, m_pSurface->GetMinHeight(), m_pSurface->GetMaxHeight() + height,
                    m_Bounds);
}

GrassSubArea* GrassField::FindSubArea(const float (&point)[3]) const
{
    // Sub-areas are searched in list order, so a point on a shared edge goes to the earlier one.
    // Because columns are outer in CreateSubAreas, that is the lower column, then the lower row.
    for (GrassSubArea* pArea : m_SubAreas)
        if (pArea->Contains(point[0], point[1]))
            return pArea;
    return nullptr;
}

uint32_t GrassField::CutBudget(uint32_t budget)
{
    // Without caps only the 16-bit reach applies: 8 vertices per blade allows 65535 / 8 = 8191
    // blades.
    if (!m_pCaps)
        return std::min<uint32_t>(budget, 65535u / m_nVerticesPerSample);
    const uint32_t maxIndex = m_pCaps->MaxVertexIndex;
    const uint32_t maxPrimitives = m_pCaps->MaxPrimitiveCount;
    if (m_nIndexSize == 2)
    {
        // For example, with MaxVertexIndex 0xFFFF and 8 vertices per blade, a budget above 8191 is
        // cut to 8191. With MaxVertexIndex 16777215, the field switches to 32-bit indices and the
        // limit becomes 2097151.
        const uint32_t limit16 = std::min<uint32_t>(maxIndex, 65535u) / m_nVerticesPerSample;
        if (budget > limit16)
        {
            if (maxIndex <= 65535u)
                budget = limit16;
            else
            {
                // 16-bit indices cannot reach the blades; this device can.
                m_nIndexSize = 4;
                m_IndexFormat = D3DFMT_INDEX32;
                budget = std::min(budget, maxIndex / m_nVerticesPerSample);
            }
        }
    }
    else
        budget = std::min(budget, maxIndex / m_nVerticesPerSample);
    // The product is taken in 64 bits so a large budget cannot wrap. With 4 triangles per blade
    // and MaxPrimitiveCount 65535, the budget falls to 16383.
    if (static_cast<uint64_t>(maxPrimitives) < static_cast<uint64_t>(m_nTrianglesPerSample) * budget)
        budget = maxPrimitives / m_nTrianglesPerSample;
    // The larger of one blade's vertex bytes and index bytes bounds the count: 24 x 8 = 192 bytes
    // allows 0x7FFFFFFF / 192 = 11184810 blades.
    const uint64_t bladeBytes = std::max<uint64_t>(static_cast<uint64_t>(m_nVertexSize) * m_nVerticesPerSample,
                                                   static_cast<uint64_t>(m_nIndexSize) * m_nIndicesPerSample);
    return static_cast<uint32_t>(std::min<uint64_t>(budget, MaxBufferBytes / bladeBytes));
}

void GrassField::CreateSubAreas()
{
    const RegularNet& net = m_pSurface->GetNet();
    const float originX = net.GetOriginX(), originY = net.GetOriginY();
    // The grid is split evenly. A 100 x 60 span with 2 x 3 sub-areas gives rectangles of 50 x 20,
    // stored at index c * rows + r.
    const float width = (m_pSurface->GetMaxX() - originX) / static_cast<float>(m_Params.m_nWidthSubAreas);
    const float height = (m_pSurface->GetMaxY() - originY) / static_cast<float>(m_Params.m_nHeightSubAreas);
    // Columns outer: the order in which a shared edge is decided.
    for (int32_t c = 0; c < m_Params.m_nWidthSubAreas; ++c)
        for (int32_t r = 0; r < m_Params.m_nHeightSubAreas; ++r)
            m_SubAreas.push_back(new GrassSubArea(m_pScene, this, originX + static_cast<float>(c) * width,
                                                  originY + static_cast<float>(r) * height,
                                                  originX + static_cast<float>(c + 1) * width,
                                                  originY + static_cast<float>(r + 1) * height));
}

void GrassField::Plant(uint32_t budget)
{
    const RegularNet& net = m_pSurface->GetNet();
    const float originX = net.GetOriginX(), originY = net.GetOriginY();
    const float sizeX = net.GetSizeX(), sizeY = net.GetSizeY();
    const float spanX = m_pSurface->GetMaxX() - originX, spanY = m_pSurface->GetMaxY() - originY;
    // Height-map levels run from 0 to 1, so m_nMinHeight is on a 0 to 255 scale: 64 gives a
    // threshold of about 0.251.
    const double threshold = m_Params.m_nMinHeight / 255.0;
    // A sparse height map cannot make the planting run long.
    const uint64_t maxAttempts = 10ull * budget;
    uint64_t attempts = 0;
    uint32_t placed = 0;
    while (attempts < maxAttempts && placed < budget)
    {
        ++attempts;
        const float x = static_cast<float>(NextFraction() * spanX + originX);
        const float y = static_cast<float>(NextFraction() * spanY + originY);
        float point[3] = {x, y, 0.0f};
        // An attempt whose point the grid gives no height for is skipped. It still counts toward
        // the limit of ten attempts per budgeted blade, so a budget of 2879 stops after 28790
        // attempts.
        if (!m_pSurface->GetHeight(x, y, point))
            continue;
        // v runs the other way: the map's first row lies at the ground's
        // largest Y.
        const float u = Fold((x - originX) / sizeX);
        const float v = Fold(1.0f - (y - originY) / sizeY);
        const float level = m_Params.SampleHeightMap(u, v);
        // A zero level is always refused, even when the threshold is 0.
        if (level == 0.0f || level < threshold)
            continue;
        GrassSubArea* pArea = FindSubArea(point);
        if (!pArea)
            continue;
        // The shrink takes up to m_fMaxScaleDelta of the level away. For example, level 0.8 with
        // delta 0.5 and a fraction of 0.5 gives a shrink of 0.25, so the scale is 0.6 x
        // m_fTotalScale.
        const double shrink = NextFraction() * m_Params.m_fMaxScaleDelta;
        const float scale = static_cast<float>((level - shrink * level) * m_Params.m_fTotalScale);
        pArea->AddBlade(point, scale);
        ++placed;
    }
    m_nAttempts = static_cast<uint32_t>(attempts);
    m_nBladeCount = placed;
}

bool GrassField::Build()
{
    const Mesh* pMesh = m_Params.m_pSample->GetMesh(0);
    m_nSampleVertexBytes = m_nVertexSize * m_nVerticesPerSample;
    m_SampleVertices.assign(m_nSampleVertexBytes, 0);
    pMesh->CopyVertices(m_SampleVertices.data(), m_nSampleVertexBytes, m_dwGrassFVF);
    m_nSampleIndexBytes = m_nIndicesPerSample * m_nSourceIndexSize;
    m_SampleIndices.assign(m_nSampleIndexBytes, 0);
    const Mesh::TIndexData& sourceIndices = pMesh->GetIndexData();
    // Copies at most the bytes the source holds. Any rest stays zero, so missing indices point at
    // the blade's first vertex.
    std::memcpy(m_SampleIndices.data(), sourceIndices.data(),
                std::min<size_t>(m_nSampleIndexBytes, sourceIndices.size() * sizeof(uint16_t)));
    m_Vertices.clear();
    m_Indices.clear();

    // Single precision, in this order: 60 x 0.79999995 x 60 gives 2879.
    const float wanted = static_cast<float>(m_Params.m_nWidthCells) * m_Params.m_fGrassPerCell *
                         static_cast<float>(m_Params.m_nHeightCells);
    m_nBudget = CutBudget(static_cast<uint32_t>(std::max(0, TuningTruncToInt(wanted))));

    CreateSubAreas();
    // An unlocked map reads 1 everywhere.
    if (m_Params.Validate())
        m_Params.LockHeightMap();
    Plant(m_nBudget);
    // Sized for the blades actually planted, not for the budget. AddBladeGeometry grows the arrays
    // if it is handed more.
    m_Vertices.assign(static_cast<size_t>(m_nVertexSize) * m_nVerticesPerSample * m_nBladeCount, 0);
    m_Indices.assign(static_cast<size_t>(m_nIndicesPerSample) * m_nIndexSize * m_nBladeCount, 0);
    // Unlocked once planting is done, because only Plant samples the map.
    m_Params.UnlockHeightMap();

    // Empty sub-areas go; the rest keep their order.
    std::vector<GrassSubArea*> kept;
    for (GrassSubArea* pArea : m_SubAreas)
    {
        if (pArea->m_nBladeCount > 0)
            kept.push_back(pArea);
        else
            delete pArea;
    }
    m_SubAreas.swap(kept);
    for (GrassSubArea* pArea : m_SubAreas)
        pArea->ComputeCorners(*m_Params.m_pSample);

    // Sub-area by sub-area, so that each is one range of the buffers.
    uint32_t n = 0;
    // Blades are numbered across sub-areas in list order. Sub-area k therefore covers one
    // contiguous range of vertices and indices, which lets it be drawn with one indexed draw.
    for (GrassSubArea* pArea : m_SubAreas)
        for (const GrassBlade& blade : pArea->m_Blades)
            AddBladeGeometry(blade, n++);
    if (n == 0)
    {
        CLog::Printf(&g_Log, "Error while generating grass. No grass were added to surface \"%s\". \n",
                     m_Params.m_pSurfaceObject->GetName().c_str());
        return false;
    }
    // m_nSampleIndexBytes counts 2 bytes per source index, so it is doubled when the buffer holds
    // 32-bit indices.
    m_nTotalIndexBytes = m_nSampleIndexBytes * n * (m_nIndexSize == 4 ? 2 : 1);
    m_nTotalVertexBytes = m_nVertexSize * m_nVerticesPerSample * n;
    m_nTotalTriangles = m_nTrianglesPerSample * n;
    m_nTotalVertices = m_nVerticesPerSample * n;
    return true;
}

void GrassField::AddBladeGeometry(const GrassBlade& blade, uint32_t n)
{
    // Stored relative to the ground, which is drawn with its own world matrix.
    const D3DXVECTOR3* pGround = m_Params.m_pSurfaceObject->GetWorldPosition();
    const D3DXVECTOR3 offset(blade.m_fX - pGround->x, blade.m_fY - pGround->y, blade.m_fZ - pGround->z);
    // A fresh draw per blade, in buffer order, from -pi to pi.
    const float angle = static_cast<float>(NextFraction() * 6.2831855 - 3.1415927);
    D3DXMATRIX rotation, scaling, transform;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, 0.0f, angle);
    D3DXMatrixScaling(&scaling, blade.m_fScale, blade.m_fScale, blade.m_fScale);
    // With D3DX row vectors this rotates about Z first, then scales evenly, and the offset is
    // added after.
    D3DXMatrixMultiply(&transform, &rotation, &scaling);

    const size_t vertexStart = static_cast<size_t>(n) * m_nSampleVertexBytes;
    if (m_Vertices.size() < vertexStart + m_nSampleVertexBytes)
        m_Vertices.resize(vertexStart + m_nSampleVertexBytes);
    uint8_t* pVertices = m_Vertices.data() + vertexStart;
    std::memcpy(pVertices, m_SampleVertices.data(), m_nSampleVertexBytes);
    for (uint32_t i = 0; i < m_nVerticesPerSample; ++i)
    {
        uint8_t* pVertex = pVertices + static_cast<size_t>(i) * m_nVertexSize;
        D3DXVECTOR3 position;
        std::memcpy(&position, pVertex, sizeof position);
        D3DXVec3TransformCoord(&position, &position, &transform);
        position += offset;
        std::memcpy(pVertex, &position, sizeof position);
        // Byte 20 is just past the 12-byte position and the two 4-byte u and v values. Only the
        // position and this component are rewritten; u and v stay the sample's.
        std::memcpy(pVertex + ScaleOffset, &blade.m_fScale, sizeof blade.m_fScale);
    }

    const size_t indexStart = static_cast<size_t>(n) * m_nIndicesPerSample * m_nIndexSize;
    if (m_Indices.size() < indexStart + static_cast<size_t>(m_nIndicesPerSample) * m_nIndexSize)
        m_Indices.resize(indexStart + static_cast<size_t>(m_nIndicesPerSample) * m_nIndexSize);
    uint8_t* pIndices = m_Indices.data() + indexStart;
    // Blade n's indices are shifted past the vertices before it. With 8 vertices per blade, blade
    // 3 starts at 24, so sample index 5 becomes 29.
    const uint32_t first = n * m_nVerticesPerSample;
    for (uint32_t j = 0; j < m_nIndicesPerSample; ++j)
    {
        uint16_t index;
        std::memcpy(&index, m_SampleIndices.data() + 2 * j, sizeof index);
        if (m_nIndexSize == 2)
        {
            // A 16-bit sum, as the buffer holds it.
            const uint16_t shifted = static_cast<uint16_t>(index + static_cast<uint16_t>(first));
            std::memcpy(pIndices + 2 * j, &shifted, sizeof shifted);
        }
        else
        {
            const uint32_t shifted = index + first;
            std::memcpy(pIndices + 4 * j, &shifted, sizeof shifted);
        }
    }
}

bool GrassField::CreateBuffers()
{
    // Both buffers are sized by the totals Build set, and each is filled with a single copy of the
    // matching array.
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_nTotalVertexBytes, m_dwGrassFVF, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    if (m_pVertexBuffer)
        if (uint8_t* pData = m_pVertexBuffer->Lock(true))
            std::memcpy(pData, m_Vertices.data(), m_nTotalVertexBytes);
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_nTotalIndexBytes, m_IndexFormat,
                                                                   D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                   "GrassArea");
    if (m_pIndexBuffer)
        if (uint8_t* pData = m_pIndexBuffer->Lock(true))
            std::memcpy(pData, m_Indices.data(), m_nTotalIndexBytes);
    return true;
}

void GrassField::ReleaseBuildData()
{
    // Swapped out, not cleared: the memory itself goes.
    std::vector<uint8_t>().swap(m_SampleIndices);
    std::vector<uint8_t>().swap(m_SampleVertices);
    std::vector<uint8_t>().swap(m_Indices);
    std::vector<uint8_t>().swap(m_Vertices);
    // Sub-areas keep their rectangles, counts and boxes. Only their blade lists are freed.
    for (GrassSubArea* pArea : m_SubAreas)
        std::vector<GrassBlade>().swap(pArea->m_Blades);
    m_Params.ReleaseHeightMap();
}

void GrassField::Release()
{
    // Runs from the destructor too. It returns the field to its freshly built state: default
    // record, no sub-areas, no buffers and not generated.
    ReleaseBuildData();
    for (GrassSubArea* pArea : m_SubAreas)
        delete pArea;
    m_SubAreas.clear();
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    m_Params = GrassGenParams();
    m_bGenerated = false;
}
