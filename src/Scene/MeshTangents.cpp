// Tangent frames: the generator's run over the mesh's vertices, and the
// buffers and data rebuilt in its vertex order.
#include <algorithm>
#include <cstring>

#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/GeometryHelpers.h"
#include "Scene/MeshMender.h"
#include "Utils/Log.h"

void Mesh::BuildTangentFrames()
{
    ComputeTangentFrames(m_bUseSmoothedSet);
}

// Feeds every mesh vertex, read through the current remap, to the tangent generator. When the
// generator's output still fits 16-bit indices, the vertex and index buffers, skin weights and
// vertex data are rebuilt in the generator's order. In either case a tangent buffer of 32 bytes
// per vertex is filled and stored in slot 1 for the smoothed set or slot 0 for the plain one. If
// the generator fails, the method returns before any buffer or tangent slot is touched.
void Mesh::ComputeTangentFrames(bool smoothedSet)
{
    // An empty smoothed set falls back to the plain data, even when the smoothed set is asked for.
    const TVertexData& source = (smoothedSet && !m_SmoothedVertexData.empty()) ? m_SmoothedVertexData : *m_pVertexData;
    const VertexLayout layout = GetVertexLayout(m_dwFVF);
    // Set 1 only where the format has it; every other format reads set 0 (or
    // nothing without texture coordinates).
    const bool secondSet = m_pMaterial && m_pMaterial->GetBumpTexCoordIndex() != 0 && layout.texCoordCount >= 2;
    // Counts only whole vertices, and the stride is clamped to 1 so a zero stride cannot divide by
    // zero. For example, 1000 bytes at stride 32 gives 31 vertices, and the trailing 8 bytes are
    // ignored.
    const uint32_t sourceCount = static_cast<uint32_t>(source.size() / std::max<uint32_t>(1, m_dwStride));

    std::vector<MeshMender::Vertex> records(m_dwVertexCount);
    m_Indices32.assign(m_pIndexData->begin(), m_pIndexData->end());
    for (uint32_t j = 0; j < m_dwVertexCount; ++j)
    {
        // An empty remap means mesh vertex j is source vertex j. A vertex whose source index lies
        // past the set keeps its default record.
        const uint32_t from = m_VertexRemap.empty() ? j : m_VertexRemap[j];
        if (from >= sourceCount)
            continue;
        const uint8_t* pVertex = source.data() + static_cast<size_t>(from) * m_dwStride;
        MeshMender::Vertex& record = records[j];
        // The first 12 bytes of each vertex are read as the position's three floats.
        std::memcpy(&record.position, pVertex, 12);
        if (layout.hasNormal)
            std::memcpy(&record.normal, pVertex + layout.normalOffset, 12);
        // A normal no longer than the float epsilon is replaced by +Z, so the generator always
        // gets a direction.
        if (D3DXVec3Length(&record.normal) <= 1.1920929e-7f)
            record.normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        if (layout.texCoordCount > 0)
        {
            // Each texture coordinate set is two floats, so set 1 begins 8 bytes after set 0.
            const float* pUV = reinterpret_cast<const float*>(pVertex + layout.texCoordOffset + (secondSet ? 8 : 0));
            record.s = pUV[0];
            record.t = pUV[1];
        }
    }

    // The generator refills the remap so that, for each output vertex, it names the vertex that
    // output vertex came from. It may also grow the records and rewrite m_Indices32.
    m_VertexRemap.clear();
    MeshMender mender;
    if (!mender.BuildTangentSpace(records, m_Indices32, m_VertexRemap))
        return;

    // This can exceed m_dwVertexCount when the generator splits vertices.
    const uint32_t newCount = static_cast<uint32_t>(records.size());
    const std::string name = GetBufferName("_mesh%02u");
    const DWORD usage = GetVertexUsage() | D3DUSAGE_WRITEONLY;
    // 16-bit indices reach only the first 65,536 vertices: above that the
    // mesh keeps its buffers and its own vertices take the frames.
    const bool fits = newCount <= 65536;
    if (!fits)
    {
        CLog::Printf(&g_Log, "Object %s mesh %u: %u vertices after the tangent frames, kept at %u\n",
                     m_pOwner ? m_pOwner->GetName().c_str() : "", m_dwMeshIndex, newCount, m_dwVertexCount);
    }
    else
    {
        std::shared_ptr<CManagedVertexBuffer> pVertices = CVertexBufferManager::Instance()->CreateBuffer(
            m_dwStride * newCount, m_dwFVF, usage, D3DPOOL_DEFAULT, false, name);
        uint8_t* pV = pVertices->Lock(true);
        for (uint32_t i = 0; i < newCount; ++i)
        {
            // Copies each new vertex whole from the vertex it came from. Entries naming a vertex
            // past the source leave that slot as the lock returned it.
            const uint32_t from = m_VertexRemap[i];
            if (from < sourceCount)
            {
                std::memcpy(pV + static_cast<size_t>(i) * m_dwStride,
                            source.data() + static_cast<size_t>(from) * m_dwStride, m_dwStride);
            }
        }
        if (!m_SkinWeights.empty())
        {
            // The weights follow the same remap. Entries with no weight stay default-constructed.
            std::vector<TSkinWeight> weights(newCount);
            for (uint32_t i = 0; i < newCount; ++i)
                if (m_VertexRemap[i] < m_SkinWeights.size())
                    weights[i] = m_SkinWeights[m_VertexRemap[i]];
            m_SkinWeights = std::move(weights);
        }

        // Each index takes 2 bytes.
        std::shared_ptr<CManagedIndexBuffer> pIndices = CIndexBufferManager::Instance()->CreateBuffer(
            static_cast<uint32_t>(2 * m_Indices32.size()), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            name);
        uint16_t* pS = reinterpret_cast<uint16_t*>(pIndices->Lock(true));
        for (size_t k = 0; k < m_Indices32.size(); ++k)
            pS[k] = static_cast<uint16_t>(m_Indices32[k]);

        // The plain data (and the smoothed set when there is one) follow the
        // generator's order; the 16-bit index data still names the same
        // vertices, which keep their numbers.
        const TVertexData plain = *m_pVertexData;
        const uint32_t plainCount = static_cast<uint32_t>(plain.size() / m_dwStride);
        // Builds newCount vertices from a set. Slots whose remap entry lies outside the set stay
        // as constructed.
        auto reorder = [&](const TVertexData& from, uint32_t fromCount) {
            TVertexData out(static_cast<size_t>(newCount) * m_dwStride);
            for (uint32_t i = 0; i < newCount; ++i)
                if (m_VertexRemap[i] < fromCount)
                    std::memcpy(out.data() + static_cast<size_t>(i) * m_dwStride,
                                from.data() + static_cast<size_t>(m_VertexRemap[i]) * m_dwStride, m_dwStride);
            return out;
        };
        m_pVertexData = std::make_shared<TVertexData>(reorder(plain, plainCount));
        if (!m_SmoothedVertexData.empty())
            m_SmoothedVertexData =
                reorder(m_SmoothedVertexData, static_cast<uint32_t>(m_SmoothedVertexData.size() / m_dwStride));

        m_pVertexBuffer = pVertices;
        m_pIndexBuffer = pIndices;
        m_dwVertexCount = newCount;
        // Three indices make one triangle.
        m_dwTriangleCount = static_cast<uint32_t>(m_Indices32.size() / 3);
    }

    // When the mesh kept its buffers, only the first m_dwVertexCount records are written, matching
    // the vertex count that stayed.
    const uint32_t frames = fits ? newCount : m_dwVertexCount;
    std::shared_ptr<CManagedVertexBuffer> pTangents = CVertexBufferManager::Instance()->CreateBuffer(
        frames * 32, D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1), usage, D3DPOOL_DEFAULT, false,
        name);
    float* pT = reinterpret_cast<float*>(pTangents->Lock(true));
    for (uint32_t i = 0; i < frames; ++i)
    {
        const MeshMender::Vertex& record = records[i];
        float* pFrame = pT + 8 * static_cast<size_t>(i);
        pFrame[0] = record.tangent.x;
        pFrame[1] = record.tangent.y;
        pFrame[2] = record.tangent.z;
        pFrame[3] = 1.0f;
        pFrame[4] = record.binormal.x;
        pFrame[5] = record.binormal.y;
        pFrame[6] = record.binormal.z;
        pFrame[7] = record.binormal.w;
    }
    m_pTangentBuffers[smoothedSet ? 1 : 0] = pTangents;
}
